// platformctl telemetry: the telemetry service's producers and their events.
//
//   telemetry                          producer NAME[PID] templates N events N
//   telemetry events [producer] [count]  <seq> <update|delete> <path>
//   telemetry clear                    forget every event and count
#include "platformctl_telemetry.h"

#include <stdio.h>

#include <string>

#include "platformctl_verb.h"

#include "sr_telemetry_proto.h"

namespace {

using namespace platformctl_verb;

// Accepts one to nine decimal digits. The length limit keeps the value at or below 999999999, so
// std::stoul cannot throw and the cast to uint32_t loses nothing. On false *out is untouched,
// which list_events relies on to keep the default count.
bool parse_count(std::string_view text, uint32_t *out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    *out = (uint32_t)std::stoul(std::string(text));
    return true;
}

int list_producers(const ctx &c)
{
    sr_telemetry_list_reply list;
    if (int status = ask(c, SR_SVC_TELEMETRY, SR_TELEMETRY_OP_LIST, nothing{}, &list))
        return status;
    for (const sr_telemetry_producer_row &p : list.producers)
        printf("producer %.*s[%u] templates %u events %llu\n", (int)p.name.size(), p.name.data(), p.pid, p.templates,
               (unsigned long long)p.events);
    return EXIT_OK;
}

// [producer] [count]: a lone argument of digits is the count.
int list_events(const ctx &c)
{
    sr_telemetry_events_msg m;
    size_t n = c.args.size();
    if (n > 3)
        return say(c, EXIT_USAGE, "usage: telemetry events [producer] [count]");
    if (n == 3 && !parse_count(c.args[2], &m.count))
        return say(c, EXIT_USAGE, "bad count '%.*s'", (int)c.args[2].size(), c.args[2].data());
    // With two arguments the parse decides: "events 20" sets the count, while "events bgp" leaves
    // it at its default and names the producer. A ten-digit word fails parse_count and so becomes
    // a producer too. A producer named in nine digits or fewer can only be given with a count
    // after it, as in "events 42 10".
    if (n == 2 && !parse_count(c.args[1], &m.count))
        m.producer = c.args[1];
    if (n == 3)
        m.producer = c.args[1];
    sr_telemetry_events_reply events;
    if (int status = ask(c, SR_SVC_TELEMETRY, SR_TELEMETRY_OP_EVENTS, m, &events))
        return status;
    // Any operation other than SR_TELEMETRY_DELETE prints as "update". The path is a view, so its
    // length bounds the print.
    for (const sr_telemetry_event_row &e : events.events)
        printf("%llu %s %.*s\n", (unsigned long long)e.seq, e.operation == SR_TELEMETRY_DELETE ? "delete" : "update",
               (int)e.path.size(), e.path.data());
    return EXIT_OK;
}

}  // namespace

int platformctl_telemetry(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    ctx c{verb, args, conn};
    if (args.empty())
        return list_producers(c);
    if (args[0] == "events")
        return list_events(c);
    // Extra words after "clear" fall through to the usage error, so a mistyped command erases
    // nothing.
    if (args[0] == "clear" && args.size() == 1) {
        return ask(c, SR_SVC_TELEMETRY, SR_TELEMETRY_OP_CLEAR, nothing{});
    }
    return say(c, EXIT_USAGE, "usage: telemetry [events [producer] [count] | clear]");
}
