// platformctl te: the clients of the TE service and its control face.
//
//   te                                        each client, then one line per tunnel it asked for
//   te tunnel <name> up <ifh> <label>         sets a tunnel up by hand
//   te tunnel <name> down                     sets a tunnel down by hand
//   te auto on|off                            requested tunnels come up at once (tunnel-te<N>)
//   te enable on|off                          auto-tunnels enabled; off drops every client's tunnels
//   te replay                                 asks every client to send its requests again
//   te restart                                every client connection dropped
#include "platformctl_te.h"

#include <stdio.h>

#include <string>

#include "platformctl_verb.h"
#include "sr_te_proto.h"

namespace {

using namespace platformctl_verb;
using te_ctx = platformctl_verb::ctx;

template <class Request, class Reply = nothing>
int ask_te(const te_ctx &c, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    return ask(c, SR_SVC_TE, op, request, answer);
}

const char *state_text(uint32_t state)
{
    switch (state) {
    case SR_TE_TUNNEL_UP:
        return "up";
    case SR_TE_TUNNEL_DOWN:
        return "down";
    default:
        return "pending";
    }
}

int list(const te_ctx &c)
{
    sr_te_clients_reply out;
    if (int st = ask_te(c, SR_TE_OP_CLIENTS, nothing{}, &out))
        return st;
    for (const sr_te_client_row &r : out.clients) {
        printf("client %.*s[%u] proto %u role %u issu %u enabled %s\n", (int)r.name.size(), r.name.data(), r.pid,
               r.proto_type, r.ha_role, r.issu_role, r.enabled ? "yes" : "no");
        for (const sr_te_tunnel_row &t : r.tunnels)
            printf("  tunnel %.*s %s ifh 0x%x label %u\n", (int)t.name.size(), t.name.data(), state_text(t.state),
                   t.ifhandle, t.binding_label);
    }
    return EXIT_OK;
}

int tunnel(const te_ctx &c)
{
    sr_te_tunnel_set_msg m;
    size_t n = c.args.size();
    bool up = n == 5 && c.args[2] == "up";
    bool down = n == 3 && c.args[2] == "down";
    if (!up && !down)
        return say(c, EXIT_USAGE, "tunnel takes a name and up <ifh> <label>, or down");
    m.name = c.args[1];
    m.up = up;
    if (up && (!parse_u32(c.args[3], &m.ifhandle) || m.ifhandle == 0))
        return say(c, EXIT_USAGE, "expected a non-zero interface handle, not '%.*s'", (int)c.args[3].size(),
                   c.args[3].data());
    if (up && !parse_u32(c.args[4], &m.binding_label))
        return say(c, EXIT_USAGE, "expected a label, not '%.*s'", (int)c.args[4].size(), c.args[4].data());
    sr_te_value_msg out;
    if (int st = ask_te(c, SR_TE_OP_TUNNEL, m, &out))
        return st;
    printf("%u client(s) told\n", out.value);
    return EXIT_OK;
}

int on_off(const te_ctx &c, uint16_t op)
{
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
        return say(c, EXIT_USAGE, "%.*s takes on or off", (int)c.args[0].size(), c.args[0].data());
    return ask_te(c, op, sr_te_value_msg{c.args[1] == "on" ? 1u : 0u});
}

}  // namespace

int platformctl_te(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    te_ctx c{verb, args, conn};
    if (args.empty())
        return list(c);
    std::string_view what = args[0];
    if (what == "tunnel")
        return tunnel(c);
    if (what == "auto")
        return on_off(c, SR_TE_OP_AUTO);
    if (what == "enable")
        return on_off(c, SR_TE_OP_ENABLE);
    if (what == "replay" && args.size() == 1) {
        sr_te_value_msg out;
        if (int st = ask_te(c, SR_TE_OP_REPLAY, nothing{}, &out))
            return st;
        printf("%u client(s) asked\n", out.value);
        return EXIT_OK;
    }
    if (what == "restart" && args.size() == 1)
        return ask_te(c, SR_TE_OP_RESTART, nothing{});
    return say(c, EXIT_USAGE, "expected tunnel, auto, enable, replay or restart, not '%.*s'", (int)what.size(),
               what.data());
}
