// platformctl bfd: the BFD server's sessions and its control face.
//
//   bfd list                                         one line per session
//   bfd state <destination|all> <up|down|unconfig> [ifh <h>] [vrf <id>]
//   bfd unsupported <ifh> [on|off]
//   bfd auto <on|off>                                every session taken comes up at once
//   bfd restart                                      every session forgotten, every client dropped
//   bfd inject <create|delete> <status> [count]      the next entries answered with a status
//   bfd rebind <process> [event]                     ask a client to bind again
#include "platformctl_bfd.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platformctl_verb.h"

#include "bfd_api.h"
#include "sr_bfd_proto.h"

namespace {

using namespace platformctl_verb;
using bfd_ctx = platformctl_verb::ctx;

// Fixes the service to SR_SVC_BFD so the handlers below pass just an operation and its message.
// The call inside is qualified because the unqualified name would mean this template. Requests
// that expect no typed answer leave Reply at nothing and answer at null.
template <class Request, class Reply = nothing>
int ask(const bfd_ctx &c, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    return platformctl_verb::ask(c, SR_SVC_BFD, op, request, answer);
}

// Matches the two words exactly, so "ON" or "1" fails, and leaves *on untouched on failure.
bool parse_on_off(std::string_view text, bool *on)
{
    if (text != "on" && text != "off")
        return false;
    *on = text == "on";
    return true;
}

// A kind outside the four known ones prints as "?", which keeps the number of fields in a list
// line the same.
const char *kind_name(uint32_t kind)
{
    switch (kind) {
    case BFD_API_KIND_IPV4_SINGLEHOP:
        return "v4-single";
    case BFD_API_KIND_IPV6_SINGLEHOP:
        return "v6-single";
    case BFD_API_KIND_IPV4_MULTIHOP:
        return "v4-multi";
    case BFD_API_KIND_IPV6_MULTIHOP:
        return "v6-multi";
    default:
        return "?";
    }
}

// Admin-down is spelled "unconfig", the same word set_state accepts, so that state can be typed
// back as it was listed. "init" is display only: set_state refuses it.
const char *state_name(uint32_t state)
{
    switch (state) {
    case SR_BFD_SESSION_INIT:
        return "init";
    case SR_BFD_SESSION_UP:
        return "up";
    case SR_BFD_SESSION_DOWN:
        return "down";
    case SR_BFD_SESSION_ADMIN_DOWN:
        return "unconfig";
    default:
        return "?";
    }
}

int list(const bfd_ctx &c)
{
    sr_bfd_list_reply out;
    // A non-zero result from ask becomes the exit status before any row is printed.
    if (int rc = ask(c, SR_BFD_OP_LIST, nothing{}, &out))
        return rc;
    for (const sr_bfd_session_row &s : out.sessions) {
        char dest[64], src[64];
        ip_addr_ntop(&s.key.dest, dest, sizeof(dest));
        // A source is shown just for a multihop session whose source has an address family.
        // Single-hop sessions print "-" even if a source is present in the key.
        if (s.key.src.family == 0 || s.key.kind == BFD_API_KIND_IPV4_SINGLEHOP ||
            s.key.kind == BFD_API_KIND_IPV6_SINGLEHOP)
            snprintf(src, sizeof(src), "-");
        else
            ip_addr_ntop(&s.key.src, src, sizeof(src));
        printf("%s vrf 0x%x ifh 0x%x dest %s src %s state %s client %s\n", kind_name(s.key.kind), s.key.vrf_id,
               s.key.ifh, dest, src, state_name(s.state), sr_escape_controls(s.client).c_str());
    }
    return EXIT_OK;
}

int set_state(const bfd_ctx &c)
{
    // A valid count is odd: the sub-command, destination and state make three, and each option
    // adds a keyword and a value. "state all up ifh 5" has five arguments and passes; dropping the
    // 5 leaves four and is refused here.
    if (c.args.size() < 3 || c.args.size() % 2 == 0)
        return say(c, EXIT_USAGE, "state takes a destination (or all), a state and optionally ifh <h> and vrf <id>");
    sr_bfd_set_state_msg m;
    std::string dest(c.args[1]);
    // ip_addr_pton gives 0 on success. For "all" it is skipped, and m.dest goes out as the
    // message's constructor left it.
    if (dest != "all" && ip_addr_pton(dest.c_str(), &m.dest) != 0)
        return say(c, EXIT_USAGE, "'%s' is neither an address nor all", dest.c_str());
    std::string_view state = c.args[2];
    if (state == "up")
        m.state = SR_BFD_SESSION_UP;
    else if (state == "down")
        m.state = SR_BFD_SESSION_DOWN;
    else if (state == "unconfig")
        m.state = SR_BFD_SESSION_ADMIN_DOWN;
    else
        return say(c, EXIT_USAGE, "expected up, down or unconfig, not '%.*s'", (int)state.size(), state.data());
    // The odd count checked above means each keyword here has its value. The options may come in
    // either order, and a repeated one overwrites the earlier value.
    for (size_t i = 3; i + 1 < c.args.size(); i += 2) {
        // A null field marks an unknown keyword, so it shares one error with a number that does
        // not parse. The precision in "%.*s" is needed because a string_view need not end in a
        // NUL.
        uint32_t *field = c.args[i] == "ifh" ? &m.ifh : c.args[i] == "vrf" ? &m.vrf_id : nullptr;
        if (field == nullptr || !parse_u32(c.args[i + 1], field))
            return say(c, EXIT_USAGE, "expected ifh <handle> or vrf <id>, not '%.*s %.*s'", (int)c.args[i].size(),
                       c.args[i].data(), (int)c.args[i + 1].size(), c.args[i + 1].data());
    }
    sr_bfd_value_msg changed;
    if (int rc = ask(c, SR_BFD_OP_SET_STATE, m, &changed))
        return rc;
    printf("%u session(s) changed\n", changed.value);
    return EXIT_OK;
}

int unsupported(const bfd_ctx &c)
{
    sr_bfd_unsupported_msg m;
    // Omitting the last argument means on, so "unsupported 5" and "unsupported 5 on" send the same
    // message.
    bool on = true;
    if (c.args.size() < 2 || c.args.size() > 3 || !parse_u32(c.args[1], &m.ifh) ||
        (c.args.size() == 3 && !parse_on_off(c.args[2], &on)))
        return say(c, EXIT_USAGE, "unsupported takes an interface handle and optionally on or off");
    m.on = on ? 1 : 0;
    return ask(c, SR_BFD_OP_UNSUPPORTED, m);
}

int auto_up(const bfd_ctx &c)
{
    // Left unset here because the test below returns unless parse_on_off has filled it.
    bool on;
    if (c.args.size() != 2 || !parse_on_off(c.args[1], &on))
        return say(c, EXIT_USAGE, "auto takes on or off");
    return ask(c, SR_BFD_OP_AUTO_UP, sr_bfd_value_msg{on ? 1u : 0u});
}

int inject(const bfd_ctx &c)
{
    sr_bfd_inject_msg m;
    // Set before parsing so that it stands when no count is given; a fourth argument overwrites
    // it.
    m.count = 1;
    // The size tests come first because the later terms index args[1] to args[3]; the order of
    // this condition must be kept.
    if (c.args.size() < 3 || c.args.size() > 4 || (c.args[1] != "create" && c.args[1] != "delete") ||
        !parse_u32(c.args[2], &m.status) || (c.args.size() == 4 && !parse_u32(c.args[3], &m.count)))
        return say(c, EXIT_USAGE, "inject takes create or delete, a status and optionally a count");
    // The check above let through just "create" and "delete", so anything other than "create" is a
    // delete here.
    m.operation = c.args[1] == "create" ? SR_BFD_OP_CREATE : SR_BFD_OP_DELETE;
    return ask(c, SR_BFD_OP_INJECT, m);
}

int rebind(const bfd_ctx &c)
{
    sr_bfd_rebind_msg m;
    // With no third argument, m.event keeps the value the message was constructed with.
    if (c.args.size() < 2 || c.args.size() > 3 || (c.args.size() == 3 && !parse_u32(c.args[2], &m.event)))
        return say(c, EXIT_USAGE, "rebind takes a process and optionally an event word");
    // The process name is passed on as typed; nothing on this side checks that such a client
    // exists.
    m.process = c.args[1];
    return ask(c, SR_BFD_OP_REBIND, m);
}

}  // namespace

// Picks the handler by the first argument, which is read without a size check, so callers must
// pass at least one. Handlers receive the whole list with the sub-command still at index 0, which
// is why their own arguments start at 1.
int platformctl_bfd(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    bfd_ctx c{verb, args, conn};
    std::string_view what = args[0];
    // list and restart have no handler check of their own, so the count is tested here; "list x"
    // falls through to the usage error at the end.
    if (what == "list" && args.size() == 1)
        return list(c);
    if (what == "state")
        return set_state(c);
    if (what == "unsupported")
        return unsupported(c);
    if (what == "auto")
        return auto_up(c);
    if (what == "inject")
        return inject(c);
    if (what == "rebind")
        return rebind(c);
    if (what == "restart" && args.size() == 1) {
        return ask(c, SR_BFD_OP_RESTART, nothing{});
    }
    return say(c, EXIT_USAGE, "expected list, state, unsupported, auto, inject, rebind or restart, not '%.*s'",
               (int)what.size(), what.data());
}
