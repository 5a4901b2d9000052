// platformctl track: the objects of object tracking and its control face.
//
//   track                                          one line per object
//   track define <name> [up|down|interface <ifname>]
//   track delete <name>                            its clients are told down
//   track state <up|down> <name>...
//   track clients                                  each client and its registrations
//   track sod                                      start of day (event 3) to every client
//   track restart                                  every connection dropped; objects stay
#include "platformctl_track.h"

#include <stdio.h>

#include <string>

#include "platformctl_verb.h"

#include "sr_objtrack_proto.h"

namespace {

using namespace platformctl_verb;
using track_ctx = platformctl_verb::ctx;

// Fixes the service for every request here. With no answer pointer, Reply falls back to nothing
// and ask skips decoding the body, so the caller learns only success or refusal.
template <class Request, class Reply = nothing>
int ask_ot(const track_ctx &c, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    return ask(c, SR_SVC_OBJTRACK, op, request, answer);
}

// Matches the two lowercase words exactly and writes *state only on a match, so a refused word
// leaves the message's default in place.
bool parse_state(std::string_view text, uint32_t *state)
{
    if (text != "up" && text != "down")
        return false;
    *state = text == "up" ? SR_OT_STATE_UP : SR_OT_STATE_DOWN;
    return true;
}

int list(const track_ctx &c)
{
    sr_ot_list_reply out;
    if (int st = ask_ot(c, SR_OT_OP_LIST, nothing{}, &out))
        return st;
    for (const sr_ot_object_row &o : out.objects) {
        // Held in a named string because follow.c_str() must stay valid through the printf below.
        // It is empty unless the object follows an interface.
        std::string follow = o.follow == SR_OT_FOLLOW_INTERFACE ? " interface " + std::string(o.ifname) : "";
        printf("%.*s %s%s clients %u\n", (int)o.name.size(), o.name.data(), o.state == SR_OT_STATE_UP ? "up" : "down",
               follow.c_str(), o.clients);
    }
    return EXIT_OK;
}

int define(const track_ctx &c)
{
    sr_ot_define_msg m;
    size_t n = c.args.size();
    // Each count test runs before args[2] is read, so a short command never indexes past the end.
    // "define x up" has three words and sets the state; "define x interface" also has three, but
    // parse_state refuses "interface", so it gets the usage error.
    bool ok = n == 2 || (n == 3 && parse_state(c.args[2], &m.state)) || (n == 4 && c.args[2] == "interface");
    if (!ok)
        return say(c, EXIT_USAGE, "define takes a name and optionally up, down or interface <ifname>");
    m.name = c.args[1];
    // Only the interface form sets follow and ifname; here m.state was never parsed and goes out
    // at its default.
    if (n == 4) {
        m.follow = SR_OT_FOLLOW_INTERFACE;
        m.ifname = c.args[3];
    }
    return ask_ot(c, SR_OT_OP_DEFINE, m);
}

int remove(const track_ctx &c)
{
    // Takes exactly one name, unlike state: "delete a b" is refused before anything is sent.
    if (c.args.size() != 2)
        return say(c, EXIT_USAGE, "delete takes a name");
    return ask_ot(c, SR_OT_OP_DELETE, sr_ot_name_msg{0, c.args[1]});
}

int set_state(const track_ctx &c)
{
    sr_ot_set_state_msg m;
    // Three words is the least that holds "state", the new state and one name; the size test must
    // come first because it guards args[1].
    if (c.args.size() < 3 || !parse_state(c.args[1], &m.state))
        return say(c, EXIT_USAGE, "state takes up or down and one or more names");
    // Skips "state" and the up or down word, so "state down a b" sends a and b in a single
    // request. Repeated names are sent as typed.
    m.names.assign(c.args.begin() + 2, c.args.end());
    sr_ot_value_msg out;
    if (int st = ask_ot(c, SR_OT_OP_SET_STATE, m, &out))
        return st;
    // The number comes from the service's answer, not from how many names were sent.
    printf("%u object(s) changed\n", out.value);
    return EXIT_OK;
}

int clients(const track_ctx &c)
{
    sr_ot_clients_reply out;
    if (int st = ask_ot(c, SR_OT_OP_CLIENTS, nothing{}, &out))
        return st;
    // A client with no registrations still gets its own line, with objects 0 and nothing indented
    // below it.
    for (const sr_ot_client_row &r : out.clients) {
        printf("client %.*s[%u] handle %u objects %zu\n", (int)r.name.size(), r.name.data(), r.pid, r.handle,
               r.objects.size());
        for (std::string_view o : r.objects)
            printf("  %.*s\n", (int)o.size(), o.data());
    }
    return EXIT_OK;
}

int start_of_day(const track_ctx &c)
{
    sr_ot_value_msg out;
    if (int st = ask_ot(c, SR_OT_OP_SOD, nothing{}, &out))
        return st;
    printf("%u client(s) told\n", out.value);
    return EXIT_OK;
}

}  // namespace

int platformctl_track(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    track_ctx c{verb, args, conn};
    if (args.empty())
        return list(c);
    std::string_view what = args[0];
    if (what == "define")
        return define(c);
    if (what == "delete")
        return remove(c);
    if (what == "state")
        return set_state(c);
    // The size test sends "clients" with extra words to the usage error at the end; define, delete
    // and state check their own argument counts instead.
    if (what == "clients" && args.size() == 1)
        return clients(c);
    if (what == "sod" && args.size() == 1)
        return start_of_day(c);
    if (what == "restart" && args.size() == 1) {
        return ask_ot(c, SR_OT_OP_RESTART, nothing{});
    }
    return say(c, EXIT_USAGE, "expected define, delete, state, clients, sod or restart, not '%.*s'", (int)what.size(),
               what.data());
}
