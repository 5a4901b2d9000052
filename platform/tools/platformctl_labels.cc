// platformctl labels: the label database's labels and its control face.
//
//   labels                         one line per held label:
//                                  <label> NAME[PID] <active|stale> <table-id> <prefix>/<len> <vrf>
//                                  (a label a service took for itself: "- -/- -" for the route fields)
//   labels range <min> <max>       the range new labels come from
//   labels restart                 every client dropped; their labels go stale
#include "platformctl_labels.h"

#include <stdio.h>

#include "platformctl_verb.h"
#include "sr_labels_proto.h"

namespace {

using namespace platformctl_verb;

int list(const ctx &c)
{
    sr_lbl_list_reply out;
    if (int st = ask(c, SR_SVC_LABELS, SR_LBL_OP_LIST, nothing{}, &out))
        return st;
    for (const sr_lbl_row &r : out.labels) {
        const char *state = r.state == SR_LBL_STALE ? "stale" : "active";
        if (r.prefix.empty())
            printf("%u %s[%u] %s - -/- -\n", r.label, r.owner.c_str(), r.pid, state);
        else
            printf("%u %s[%u] %s 0x%x %s/%u %s\n", r.label, r.owner.c_str(), r.pid, state, r.table_id,
                   r.prefix.c_str(), r.prefix_len, r.vrf.c_str());
    }
    return EXIT_OK;
}

int range(const ctx &c)
{
    sr_lbl_range_msg m;
    if (c.args.size() != 3 || !parse_u32(c.args[1], &m.min) || !parse_u32(c.args[2], &m.max))
        return say(c, EXIT_USAGE, "range takes the lowest and the highest label");
    return ask(c, SR_SVC_LABELS, SR_LBL_OP_RANGE, m);
}

}  // namespace

int platformctl_labels(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    ctx c{verb, args, conn};
    if (args.empty())
        return list(c);
    std::string_view what = args[0];
    if (what == "range")
        return range(c);
    if (what == "restart" && args.size() == 1)
        return ask(c, SR_SVC_LABELS, SR_LBL_OP_RESTART, nothing{});
    return say(c, EXIT_USAGE, "expected range or restart, not '%.*s'", (int)what.size(), what.data());
}
