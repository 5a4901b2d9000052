// platformctl srpce: the SR policies of SR path computation and its control face.
//
//   srpce                                          each client with its registrations, then each policy
//   srpce policy <color> <endpoint> [name <n>] up <ifh> <label>|down|delete
//   srpce set <color>,<endpoint>... up|down        one notification per client
//   srpce names on|off                             whether notifications name every named policy
//   srpce replay                                   a replay request to every client
//   srpce restart                                  every connection dropped; policies stay
#include "platformctl_srpce.h"

#include <arpa/inet.h>
#include <stdio.h>

#include <string>

#include "platformctl_verb.h"

#include "sr_srpce_proto.h"

namespace {

using namespace platformctl_verb;
using pce_ctx = platformctl_verb::ctx;

// Fixes the service to SR_SVC_SRPCE. Its separate name lets the call inside reach the shared ask
// without qualification.
template <class Request, class Reply = nothing>
int ask_pce(const pce_ctx &c, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    return ask(c, SR_SVC_SRPCE, op, request, answer);
}

// An end-point's text to its bytes (4 for IPv4, 16 for IPv6) in *out.
bool parse_endpoint(std::string_view text, std::string *out)
{
    // inet_pton needs a NUL-terminated string, so the view is copied first.
    std::string t(text);
    unsigned char buf[16];
    if (inet_pton(AF_INET, t.c_str(), buf) == 1) {
        out->assign(reinterpret_cast<const char *>(buf), 4);
        return true;
    }
    if (inet_pton(AF_INET6, t.c_str(), buf) == 1) {
        out->assign(reinterpret_cast<const char *>(buf), 16);
        return true;
    }
    return false;
}

// The reverse of parse_endpoint: the family is judged by size alone, 4 bytes for IPv4 and 16 for
// IPv6. Any other size leaves the initial "?" in place.
std::string endpoint_text(std::string_view ep)
{
    char buf[INET6_ADDRSTRLEN] = "?";
    if (ep.size() == 4 || ep.size() == 16)
        inet_ntop(ep.size() == 4 ? AF_INET : AF_INET6, ep.data(), buf, sizeof(buf));
    return buf;
}

// Makes two separate requests. The clients are printed before the policies are asked for, so if
// the second request fails the first half is already on the output.
int show(const pce_ctx &c)
{
    sr_pce_clients_reply clients;
    if (int st = ask_pce(c, SR_PCE_OP_CLIENTS, nothing{}, &clients))
        return st;
    for (const sr_pce_client_row &r : clients.clients) {
        printf("client %.*s[%u] instance %.*s proto %u igp-eoc %s eod %s\n", (int)r.name.size(), r.name.data(), r.pid,
               (int)r.instance.size(), r.instance.data(), r.proto, r.igp_eoc ? "yes" : "no", r.eod ? "yes" : "no");
        for (const sr_pce_reg_row &g : r.regs) {
            // A registration is listed either by policy name or by color and endpoint, never both.
            if (g.by_name)
                printf("  reg %.*s\n", (int)g.name.size(), g.name.data());
            else
                printf("  reg color %u endpoint %s\n", g.color, endpoint_text(g.endpoint).c_str());
        }
    }
    sr_pce_policies_reply policies;
    if (int st = ask_pce(c, SR_PCE_OP_POLICIES, nothing{}, &policies))
        return st;
    for (const sr_pce_policy_row &p : policies.policies) {
        // An unnamed policy prints "-", so the fields after it keep their positions.
        std::string name = p.has_name ? std::string(p.name) : "-";
        // Any state other than SR_PCE_STATE_UP is printed as down.
        printf("policy %s color %u endpoint %s %s ifh 0x%x label %u\n", name.c_str(), p.color,
               endpoint_text(p.endpoint).c_str(), p.state == SR_PCE_STATE_UP ? "up" : "down", p.ifh, p.label);
    }
    return EXIT_OK;
}

int policy(const pce_ctx &c)
{
    const char *synopsis = "policy takes <color> <endpoint> [name <n>] and up <ifh> <label>, down or delete";
    sr_pce_policy_ctl m;
    // Holds the endpoint bytes for m and is declared at this level so that it lives until the
    // request has been sent.
    std::string ep;
    size_t n = c.args.size();
    if (n < 4 || !parse_u32(c.args[1], &m.color) || !parse_endpoint(c.args[2], &ep))
        return say(c, EXIT_USAGE, "%s", synopsis);
    m.endpoint = ep;
    size_t i = 3;
    if (c.args[i] == "name" && n > i + 1) {
        m.has_name = 1;
        m.name = c.args[i + 1];
        i += 2;
    }
    std::string_view what = i < n ? c.args[i] : std::string_view();
    // Each action demands its exact argument count, so extra words after it are refused, not
    // ignored.
    if (what == "up" && n == i + 3 && parse_u32(c.args[i + 1], &m.ifh) && parse_u32(c.args[i + 2], &m.label))
        m.op = SR_PCE_POLICY_UP;
    else if (what == "down" && n == i + 1)
        m.op = SR_PCE_POLICY_DOWN;
    else if (what == "delete" && n == i + 1)
        m.op = SR_PCE_POLICY_DELETE;
    else
        return say(c, EXIT_USAGE, "%s", synopsis);
    return ask_pce(c, SR_PCE_OP_POLICY, m);
}

int set_state(const pce_ctx &c)
{
    const char *synopsis = "set takes one or more <color>,<endpoint> and up or down";
    size_t n = c.args.size();
    // The state comes last, after a variable number of pairs. Three arguments is the minimum: set,
    // one pair and the state.
    if (n < 3 || (c.args[n - 1] != "up" && c.args[n - 1] != "down"))
        return say(c, EXIT_USAGE, "%s", synopsis);
    sr_pce_set_msg m;
    m.state = c.args[n - 1] == "up" ? SR_PCE_STATE_UP : SR_PCE_STATE_DOWN;
    // One slot for each argument between "set" and the state, sized at once so that no string
    // moves while the keys are being built. The strings stay alive until the request below is
    // done.
    std::vector<std::string> eps(n - 2);
    // Stops before the last argument, the state. Pair i fills slot i - 1. All pairs are parsed
    // before anything is sent, so one bad pair means no policy is touched.
    for (size_t i = 1; i + 1 < n; i++) {
        std::string_view a = c.args[i];
        size_t comma = a.find(',');
        sr_pce_key k;
        if (comma == std::string_view::npos || !parse_u32(a.substr(0, comma), &k.color) ||
            !parse_endpoint(a.substr(comma + 1), &eps[i - 1]))
            return say(c, EXIT_USAGE, "%s", synopsis);
        k.endpoint = eps[i - 1];
        m.keys.push_back(k);
    }
    sr_pce_value_msg out;
    if (int st = ask_pce(c, SR_PCE_OP_SET, m, &out))
        return st;
    printf("%u policy(ies) changed\n", out.value);
    return EXIT_OK;
}

int names(const pce_ctx &c)
{
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
        return say(c, EXIT_USAGE, "names takes on or off");
    // The switch travels as a number in the general value message, 1 for on and 0 for off.
    return ask_pce(c, SR_PCE_OP_NAMES, sr_pce_value_msg{c.args[1] == "on" ? 1u : 0u});
}

int replay(const pce_ctx &c)
{
    sr_pce_value_msg out;
    if (int st = ask_pce(c, SR_PCE_OP_REPLAY, nothing{}, &out))
        return st;
    // The count comes from the server's answer, not from anything known on this side.
    printf("%u client(s) asked\n", out.value);
    return EXIT_OK;
}

}  // namespace

// An empty argument list is valid here and selects show, so that test must precede the read of
// args[0]. replay and restart are matched only when they stand alone; policy, set and names check
// their own counts.
int platformctl_srpce(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    pce_ctx c{verb, args, conn};
    if (args.empty())
        return show(c);
    std::string_view what = args[0];
    if (what == "policy")
        return policy(c);
    if (what == "set")
        return set_state(c);
    if (what == "names")
        return names(c);
    if (what == "replay" && args.size() == 1)
        return replay(c);
    if (what == "restart" && args.size() == 1)
        return ask_pce(c, SR_PCE_OP_RESTART, nothing{});
    return say(c, EXIT_USAGE, "expected policy, set, names, replay or restart, not '%.*s'", (int)what.size(),
               what.data());
}
