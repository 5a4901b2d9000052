// platformctl rib: what the RIB holds, and its control face.
//
//   rib <table-id> [prefix]       one line per path, routes in prefix order
//   rib summary                   one line per table
//   rib add <table-id> <prefix> <protocol> [via <nh>] [dev <ifh>] [distance <d>] [metric <m>]
//   rib del <table-id> <prefix> <protocol> [via <nh>] [dev <ifh>]
//   rib collocated <on|off>
//   rib refuse <table-id> [<prefix> [via <nh>]] <code> [once|<n>|always|off]
//   rib restart
//   rib clear <table-id> [prefix]
//   rib table <table-id> <created|absent|limit <n>>
//
// A prefix is an address with /length (the host length without one).
#include "platformctl_rib.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platformctl_verb.h"

#include "sr_rib_proto.h"

namespace {

using namespace platformctl_verb;
using rib_ctx = platformctl_verb::ctx;

// Fixes the service to SR_SVC_RIB, as every request in this tool's rib verb goes there. The
// qualified call inside picks the shared helper over this template.
template <class Request, class Reply = nothing>
int ask(const rib_ctx &c, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    return platformctl_verb::ask(c, SR_SVC_RIB, op, request, answer);
}

// Base 0 lets the text choose its radix: "16", "0x10" and "020" all give 16. The bounds are
// inclusive, and *out is written on success only. Twenty characters is enough for the longest
// 64-bit decimal, a minus sign and 19 digits.
bool parse_number(std::string_view text, int64_t lo, int64_t hi, int64_t *out)
{
    if (text.empty() || text.size() > 20)
        return false;
    // strtoll needs a terminating NUL, which a string_view does not promise.
    std::string copy(text);
    char *end = nullptr;
    // strtoll reports overflow through errno but never clears it, so a stale value would make a
    // good number fail.
    errno = 0;
    long long v = strtoll(copy.c_str(), &end, 0);
    // Requiring the end of the string rejects trailing text such as "12x", and also text with no
    // digits, where end stays at the start.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// The explicit minus test catches "-0", which would otherwise pass the range check as 0.
bool parse_rib_u32(std::string_view text, uint32_t *out)
{
    int64_t v;
    if (text.empty() || text[0] == '-' || !parse_number(text, 0, UINT32_MAX, &v))
        return false;
    *out = (uint32_t)v;
    return true;
}

// IPv4 is tried first, and the byte count given to set, 4 or 16, is what later tells the families
// apart. Text that is neither leaves *out unchanged.
bool parse_addr(std::string_view text, sr_rib_addr *out)
{
    std::string s(text);
    uint8_t buf[16];
    if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
        out->set(buf, 4);
        return true;
    }
    if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
        out->set(buf, 16);
        return true;
    }
    return false;
}

bool parse_prefix(std::string_view text, sr_rib_addr *addr, uint32_t *len)
{
    size_t slash = text.find('/');
    if (!parse_addr(text.substr(0, slash), addr))
        return false;
    uint32_t max = addr->len * 8u;
    if (slash == std::string_view::npos) {
        *len = max;
        return true;
    }
    return parse_rib_u32(text.substr(slash + 1), len) && *len <= max;
}

// An unset and an all-zero address both become "-", which suits a next hop that is absent. A
// default route's prefix is also all zero, so show has to print that itself.
std::string addr_text(const sr_rib_addr &a)
{
    if (a.len == 0 || a.is_zero())
        return "-";
    char buf[INET6_ADDRSTRLEN];
    if (inet_ntop(a.len == 4 ? AF_INET : AF_INET6, a.bytes, buf, sizeof(buf)) == nullptr)
        return "?";
    return buf;
}

// Hands back what say returns, so a parser can report the offending argument and leave in one
// statement.
int bad(const rib_ctx &c, const char *what, std::string_view text)
{
    return say(c, EXIT_USAGE, "%s, not '%.*s'", what, (int)text.size(), text.data());
}

// Also the landing place for any word the dispatcher does not know, which is why the first error
// mentions sub-commands as well as a table id.
int show(const rib_ctx &c)
{
    sr_rib_prefix_sel sel;
    if (!parse_rib_u32(c.args[0], &sel.table_id))
        return bad(c, "expected a table id, summary or a sub-command", c.args[0]);
    if (c.args.size() > 2)
        return say(c, EXIT_USAGE, "expected a table id and at most a prefix");
    if (c.args.size() == 2) {
        if (!parse_prefix(c.args[1], &sel.prefix, &sel.length))
            return bad(c, "expected a prefix", c.args[1]);
        sel.has_prefix = 1;
    }
    sr_rib_show_rep rep;
    if (int rc = ask(c, SR_RIB_OP_SHOW, sel, &rep))
        return rc;
    for (const sr_rib_show_row &row : rep.rows) {
        char dev[16] = "-";
        if (row.ifhandle != 0)
            snprintf(dev, sizeof(dev), "0x%x", row.ifhandle);
        std::string prefix = row.prefix.is_zero() ? (row.prefix.len == 4 ? "0.0.0.0" : "::") : addr_text(row.prefix);
        // The tag, label and binding texts start empty and carry their own leading space, so the
        // final printf can join them without gaps. The longest, " binding " with a ten-digit
        // number, takes 19 characters and fits in 24.
        char tag[24] = "";
        if (row.tag != 0)
            snprintf(tag, sizeof(tag), " tag %u", row.tag);
        char label[24] = "";
        // A value outside the local label range is taken as no label and left out.
        if (row.local_label >= SR_RIB_LOCAL_LABEL_MIN && row.local_label <= SR_RIB_LOCAL_LABEL_MAX)
            snprintf(label, sizeof(label), " label %u", row.local_label);
        char binding[24] = "";
        if (row.has_binding_label)
            snprintf(binding, sizeof(binding), " binding %u", row.binding_label);
        printf("%s/%u %s distance %u metric %u via %s dev %s %s%s%s%s\n", prefix.c_str(), row.length,
               row.protocol.c_str(), row.distance, row.metric, addr_text(row.next_hop).c_str(), dev,
               row.selected ? "selected" : "backup", tag, label, binding);
    }
    return EXIT_OK;
}

int summary(const rib_ctx &c)
{
    sr_rib_summary_rep rep;
    if (int rc = ask(c, SR_RIB_OP_SUMMARY, nothing{}, &rep))
        return rc;
    for (const sr_rib_summary_table &t : rep.tables) {
        printf("0x%08x routes %u paths %u", t.table_id, t.routes, t.paths);
        // The protocol counts continue the table's line, which is closed after the loop.
        for (const auto &[name, n] : t.per_protocol)
            printf(" %s %u", name.c_str(), n);
        printf("\n");
    }
    return EXIT_OK;
}

// rib add|del <table-id> <prefix> <protocol> [via <nh>] [dev <ifh>] [distance <d>] [metric <m>]
int route(const rib_ctx &c, bool add)
{
    if (c.args.size() < 4)
        return say(c, EXIT_USAGE, "expected %s <table-id> <prefix> <protocol> [options]", add ? "add" : "del");
    sr_rib_route_ctl ctl;
    if (!parse_rib_u32(c.args[1], &ctl.table_id))
        return bad(c, "expected a table id", c.args[1]);
    if (!parse_prefix(c.args[2], &ctl.prefix, &ctl.length))
        return bad(c, "expected a prefix", c.args[2]);
    ctl.protocol = std::string(c.args[3]);
    // Options are read in keyword and value pairs, in any order, and a repeated one replaces the
    // earlier value.
    for (size_t i = 4; i < c.args.size(); i += 2) {
        std::string_view opt = c.args[i];
        if (i + 1 >= c.args.size())
            return say(c, EXIT_USAGE, "'%.*s' needs a value", (int)opt.size(), opt.data());
        std::string_view val = c.args[i + 1];
        // Set by each branch that parses a value; the last branch returns instead. Distance and
        // metric are accepted for add alone, so for del they are reported as unknown options.
        bool ok;
        if (opt == "via")
            ok = parse_addr(val, &ctl.next_hop);
        else if (opt == "dev")
            ok = parse_rib_u32(val, &ctl.ifhandle);
        else if (opt == "distance" && add)
            ok = parse_rib_u32(val, &ctl.distance);
        else if (opt == "metric" && add)
            ok = parse_rib_u32(val, &ctl.metric);
        else
            return bad(c, add ? "expected via, dev, distance or metric" : "expected via or dev", opt);
        if (!ok)
            return bad(c, "bad value", val);
    }
    return ask(c, add ? SR_RIB_OP_ROUTE_ADD : SR_RIB_OP_ROUTE_DEL, ctl);
}

int collocated(const rib_ctx &c)
{
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
        return say(c, EXIT_USAGE, "expected collocated on or off");
    return ask(c, SR_RIB_OP_SET_COLLOCATED, sr_rib_collocated_msg{(uint8_t)(c.args[1] == "on" ? 1 : 0)});
}

// rib refuse <table-id> [<prefix> [via <nh>]] <code> [once|<n>|always|off]
int refuse(const rib_ctx &c)
{
    sr_rib_refuse_req req;
    size_t i = 1;
    if (i >= c.args.size() || !parse_rib_u32(c.args[i], &req.table_id))
        return say(c, EXIT_USAGE, "expected refuse <table-id> [<prefix> [via <nh>]] <code> [once|N|always|off]");
    i++;
    // A prefix and a code can both stand here. A dot, slash or colon marks a prefix, since no
    // number that parse_number accepts contains one.
    if (i < c.args.size() && c.args[i].find_first_of("./:") != std::string_view::npos) {
        if (!parse_prefix(c.args[i], &req.prefix, &req.length))
            return bad(c, "expected a prefix", c.args[i]);
        req.has_prefix = 1;
        i++;
        if (i + 1 < c.args.size() && c.args[i] == "via") {
            if (!parse_addr(c.args[i + 1], &req.next_hop))
                return bad(c, "expected a next hop", c.args[i + 1]);
            i += 2;
        }
    }
    int64_t code;
    // The range covers both the signed and the unsigned 32-bit spelling of a code. The cast below
    // folds them together: 0x80000001 and -2147483647 are sent as the same value.
    if (i >= c.args.size() || !parse_number(c.args[i], INT32_MIN, UINT32_MAX, &code))
        return say(c, EXIT_USAGE, "expected a result code");
    req.code = (int32_t)code;
    i++;
    // Without a mode the refusal applies once. Otherwise the count carries the mode: -1 for
    // always, 0 for off, and a positive number as given. A typed "0" is refused, so off has one
    // spelling, and INT32_MAX is the ceiling because the field is signed.
    req.count = 1;
    if (i < c.args.size()) {
        std::string_view mode = c.args[i];
        uint32_t n;
        if (mode == "once")
            req.count = 1;
        else if (mode == "always")
            req.count = -1;
        else if (mode == "off")
            req.count = 0;
        else if (parse_rib_u32(mode, &n) && n > 0 && n <= INT32_MAX)
            req.count = (int32_t)n;
        else
            return bad(c, "expected once, a count, always or off", mode);
        i++;
    }
    // The steps above never move i beyond the argument count, so a mismatch means args[i] exists
    // and can be named in the error.
    if (i != c.args.size())
        return bad(c, "unexpected argument", c.args[i]);
    return ask(c, SR_RIB_OP_REFUSE, req);
}

int clear(const rib_ctx &c)
{
    sr_rib_prefix_sel sel;
    if (c.args.size() < 2 || c.args.size() > 3 || !parse_rib_u32(c.args[1], &sel.table_id))
        return say(c, EXIT_USAGE, "expected clear <table-id> [prefix]");
    if (c.args.size() == 3) {
        if (!parse_prefix(c.args[2], &sel.prefix, &sel.length))
            return bad(c, "expected a prefix", c.args[2]);
        // Stays at its default when just a table id is given, as in show.
        sel.has_prefix = 1;
    }
    return ask(c, SR_RIB_OP_CLEAR, sel);
}

int table(const rib_ctx &c)
{
    sr_rib_table_state_req req;
    // Checks the smallest count only; each state below tests its exact count, because limit takes
    // a number and the other two take nothing more.
    if (c.args.size() < 3 || !parse_rib_u32(c.args[1], &req.table_id))
        return say(c, EXIT_USAGE, "expected table <table-id> <created|absent|limit N>");
    std::string_view what = c.args[2];
    if (what == "created" && c.args.size() == 3)
        req.what = SR_RIB_TABLE_CREATED;
    else if (what == "absent" && c.args.size() == 3)
        req.what = SR_RIB_TABLE_ABSENT;
    else if (what == "limit" && c.args.size() == 4 && parse_rib_u32(c.args[3], &req.limit))
        req.what = SR_RIB_TABLE_LIMIT;
    else
        return say(c, EXIT_USAGE, "expected created, absent or limit N (0: none)");
    return ask(c, SR_RIB_OP_TABLE_STATE, req);
}

}  // namespace

// Keywords are tried first and everything else is handed to show as a table id. "summary x"
// therefore fails there, as "summary" is not a number. args[0] is read without a size check, so
// callers must pass at least one argument.
int platformctl_rib(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    rib_ctx c{verb, args, conn};
    std::string_view what = args[0];
    if (what == "summary" && args.size() == 1)
        return summary(c);
    if (what == "add" || what == "del")
        return route(c, what == "add");
    if (what == "collocated")
        return collocated(c);
    if (what == "refuse")
        return refuse(c);
    if (what == "restart" && args.size() == 1) {
        return ask(c, SR_RIB_OP_RESTART, nothing{});
    }
    if (what == "clear")
        return clear(c);
    if (what == "table")
        return table(c);
    return show(c);
}
