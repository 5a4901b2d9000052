// Static paths through SR policies, against platformd's SR path
// computation: names that give a colour and end-point, the start and its
// failures, the connection's replay and ends, notifications by name and by
// colour and end-point, what the RIB holds through an up policy, and the
// policy's operational record.
#include <arpa/inet.h>
#include <string.h>

#include <map>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_oper.h"
#include "ip_static_ptv.h"
#include "ip_static_ptv_db.h"
#include "ip_static_trace_catalogue.h"
#include "rib_scenario.h"
#include "srpce/srpce_service.h"
#include "tlog.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

const ip_static_addr_td NET_C = addr("2001:db8:c::", "203.0.113.0");
const char *const POL = "p_c_10_ep_192.0.2.9";
// Handles and labels come in pairs so that a test can change one and keep the other, and see from
// the RIB's row which values arrived.
constexpr uint32_t IFH = 0x2000, IFH2 = 0x2001;
constexpr uint32_t LABEL = 16001, LABEL2 = 16002;

// The length of the result tells the family: 4 bytes when the text reads as IPv4, otherwise 16 for
// IPv6. IPv4 is tried first, and text that reads as neither fails the running test.
std::string ep_bytes(const char *text)
{
    unsigned char b[16];
    if (inet_pton(AF_INET, text, b) == 1)
        return std::string(reinterpret_cast<char *>(b), 4);
    EXPECT_EQ(inet_pton(AF_INET6, text, b), 1) << text;
    return std::string(reinterpret_cast<char *>(b), 16);
}

// One trace record reduced to its message number and the slots that count for it. The defaulted
// comparison lets a test compare a whole vector of records with one EXPECT_EQ.
struct trace_rec {
    uint32_t msg;
    std::vector<uint64_t> slots;
    bool operator==(const trace_rec &) const = default;
};

// GoogleTest prints values through this operator when a comparison fails, for example 77(36, 0)
// for message 77 with two slots.
std::ostream &operator<<(std::ostream &os, const trace_rec &t)
{
    os << t.msg << "(";
    for (size_t i = 0; i < t.slots.size(); i++)
        os << (i ? ", " : "") << t.slots[i];
    return os << ")";
}

// The client's traces and how many of their slots count (texts are left out).
const std::map<uint32_t, unsigned> k_traced = {
    {IP_STATIC_TRC_TOPO_TABLE, 2},
    {IP_STATIC_TRC_PTV_CONNECT_SUCCESS, 0},
    {IP_STATIC_TRC_PTV_CONNECT_FAILED_LOC, 1},
    {IP_STATIC_TRC_PTV_POLICY_REG_FAILED, 1},
    {IP_STATIC_TRC_PTV_POLICY_REGISTRATION_SUCCESS, 0},
    {IP_STATIC_TRC_PTV_CONN_CALLBACK, 1},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NULL, 0},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NOT, 1},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_INVALID, 0},
    {IP_STATIC_TRC_PTV_STATIC_PTV_DB_EMPTY, 0},
    {IP_STATIC_TRC_PTV_STATE, 1},
    {IP_STATIC_TRC_PTV_EOD_FAILED, 2},
};

// The library's calls as the client made them, when the test's table is in.
std::vector<std::string> g_calls;
// The start step whose call fails (0: none), with this code.
uint32_t g_fail_step = 0;
// The start hands this code back unchanged from the role call that triggered it, which is how a
// test tells an injected failure from a real one.
constexpr ekkono STEP_FAILED = 0x43758600;

// Stands in front of one library call of the start. When the step is chosen to fail, the real call
// is not made at all, so the library's state stays as the earlier steps left it. The argument
// types are deduced from both the function and the arguments, so the two must match exactly.
template <uint32_t Step, class... A> ekkono step_call(ekkono (*real)(A...), A... args)
{
    if (g_fail_step == Step)
        return STEP_FAILED;
    return real(args...);
}

std::string key_text(const ptv_api_policy_reg_key_t *key)
{
    std::string s = key->unregister ? "unreg " : "reg ";
    if (key->present & PTV_API_REG_NAME)
        return s + key->name;
    char ep[INET6_ADDRSTRLEN] = "";
    if (key->present & PTV_API_REG_ENDPOINT)
        inet_ntop(key->endpoint_len == 4 ? AF_INET : AF_INET6, key->endpoint, ep, sizeof(ep));
    return s + std::to_string(key->color) + "/" + ep;
}

// The table is filled by position, so its entries must keep the order of the structure's members.
// Steps 1 to 12 set parameters, 13 is the init and 14 the connect; freeing the parameters has no
// step. Entries without a step only note the call in g_calls and pass it on.
const ip_static_ptv_api_ops_td k_recording_ops = {
    [](ptv_api_params_t **p) { return step_call<1>(ptv_api_params_init, p); },
    [](ptv_api_params_t *p, event_manager_t *e) { return step_call<2>(ptv_api_param_set_evm, p, e); },
    [](ptv_api_params_t *p, uint32_t r) { return step_call<3>(ptv_api_param_set_ha_role, p, r); },
    [](ptv_api_params_t *p, uint32_t r) { return step_call<4>(ptv_api_param_set_issu_role, p, r); },
    [](ptv_api_params_t *p, uint32_t t) { return step_call<5>(ptv_api_param_set_proto_type, p, t); },
    [](ptv_api_params_t *p, const char *n) { return step_call<6>(ptv_api_param_set_instance_name, p, n); },
    [](ptv_api_params_t *p, ptv_api_conn_cb_v2_t cb) {
        return step_call<7>(ptv_api_param_set_client_connection_cb_v2, p, cb);
    },
    [](ptv_api_params_t *p, ptv_api_eod_cb_t cb) { return step_call<8>(ptv_api_param_set_eod_cb, p, cb); },
    [](ptv_api_params_t *p, ptv_api_policy_notif_cb_t cb) {
        return step_call<9>(ptv_api_param_set_p2p_auto_policy_notif_cb, p, cb);
    },
    [](ptv_api_params_t *p, ptv_api_replay_cb_t cb) {
        return step_call<10>(ptv_api_param_set_p2p_auto_policy_replay_cb, p, cb);
    },
    [](ptv_api_params_t *p, ptv_api_flush_cb_t cb) {
        return step_call<11>(ptv_api_param_set_p2p_auto_policy_flush_cb, p, cb);
    },
    [](ptv_api_params_t *p, ptv_api_dbg_cb_t cb) { return step_call<12>(ptv_api_param_set_dbg_cb, p, cb); },
    [](const ptv_api_params_t *p) {
        // Noted before the step is checked, so an init made to fail still shows in g_calls. The
        // start failure test counts on this for step 13.
        g_calls.push_back("init");
        return step_call<13>(ptv_api_init, p);
    },
    ptv_api_params_free,
    [] { return step_call<14>(ptv_api_connect); },
    [](const ptv_api_policy_reg_key_t *k) {
        // Registrations are noted whether or not they are accepted. Refusals are injected in the
        // service instead, so this list shows what the client asked and regs() shows what the
        // service holds.
        g_calls.push_back(key_text(k));
        return ptv_api_policy_register(k);
    },
    [] {
        g_calls.push_back("igp-eoc");
        return ptv_api_igp_eod_cfg();
    },
    [] {
        g_calls.push_back("eod");
        return ptv_api_eod();
    },
    [](uint32_t r) {
        g_calls.push_back("ha-role " + std::to_string(r));
        return ptv_api_ha_role_change(r);
    },
    [](uint32_t r) {
        g_calls.push_back("issu-role " + std::to_string(r));
        return ptv_api_issu_role_change(r);
    },
};

// A notification as the library hands it to the client.
struct notif {
    // Holds raw pointers into the two strings below, so it is valid only as long as this object
    // is.
    ptv_api_policy_notif_t n;
    std::string ep;
    std::string name;
    notif(uint32_t color, const char *endpoint, uint8_t state, uint32_t ifh, uint32_t label,
          uint32_t event = PTV_API_EVENT_UPDATE)
        : ep(ep_bytes(endpoint))
    {
        // The structure has no initialiser, so it is cleared before the setters fill it; clearing
        // later would undo them.
        ptv_api_policy_notif_clear(&n);
        ptv_api_policy_notif_set_color(&n, color);
        ptv_api_policy_notif_set_endpoint(&n, reinterpret_cast<const uint8_t *>(ep.data()), (uint32_t)ep.size());
        ptv_api_policy_notif_set_state(&n, state);
        ptv_api_policy_notif_set_ifh(&n, ifh);
        n.binding_label = label;
        ptv_api_policy_notif_set_event(&n, event);
    }
    // A copy points at its own end-point and name.
    notif(const notif &o) : n(o.n), ep(o.ep), name(o.name)
    {
        // A null pointer stays null in the copy. The case without an end-point depends on this,
        // because it is copied into the table of refused notifications.
        if (n.endpoint != nullptr)
            n.endpoint = reinterpret_cast<const uint8_t *>(ep.data());
        if (n.name != nullptr)
            n.name = name.c_str();
    }
    // A member-wise assignment would leave the end-point and name pointing into the other object's
    // strings.
    notif &operator=(const notif &) = delete;
    // Returns the object so that a name can be added to a temporary inside a call. Where the
    // result initialises a table entry, the copy constructor runs and points the entry at its own
    // name.
    notif &named(const char *text)
    {
        // The string is stored first because the notification keeps the pointer taken from it on
        // the next line.
        name = text;
        ptv_api_policy_notif_set_name(&n, name.c_str());
        return *this;
    }
};

// Adds the SR policy side to the RIB fixture. Tests drive the client in two ways: policy() changes
// the service and lets it notify, while notify() calls the client's callback directly. Results are
// read from the client's record, the service's registrations, the RIB's rows and the traces.
struct SrpceScenario : RibScenario {
    // Sequence number of the last trace record already read. Each traces() call moves it on, so a
    // call whose result is dropped serves to discard everything written so far.
    uint64_t mark = 0;

    void TearDown() override
    {
        RibScenario::TearDown();
        // Taken out only after the base fixture has torn down, so calls made during that still go
        // through the table the test used. The globals cleared below outlive a test, and a
        // leftover failing step would break the next one's start.
        ip_static_ptv_set_api_ops(nullptr);
        g_calls.clear();
        g_fail_step = 0;
    }
    // Service state is reached from inside fx.call or fx.get, as every caller here does.
    srpce_service &pce() { return *fx.server().service<srpce_service>(); }

    // Starts with the upgrade role the platform gives (0: none, so that the
    // client waits), the library's calls recorded.
    void start_with(uint32_t upgrade_role)
    {
        // Must come before start(), which can already start the client when both roles are known;
        // calls made before the table is in would go unrecorded.
        ip_static_ptv_set_api_ops(&k_recording_ops);
        fx.call([&] { fx.server().settings().upgrade_role = upgrade_role; });
        start();
        connected(NET_A, 5);
        connected(NET_B, 6);
        if (upgrade_role != 0) {
            // A failed ASSERT leaves only this helper, not the test that called it.
            ASSERT_TRUE(pump->run_until([] { return ip_static_ptv_connected(); }));
        }
        pump->run_until_idle();
    }
    // Changes a policy in the service, which then notifies the client by itself. The end-point
    // travels as raw bytes, not text. Handle and label default to 0, which suits taking a policy
    // down.
    void policy(uint32_t color, const char *ep, uint32_t op, uint32_t ifh = 0, uint32_t label = 0,
                const char *name = nullptr)
    {
        std::string bytes = ep_bytes(ep);
        sr_pce_policy_ctl m;
        m.color = color;
        m.endpoint = bytes;
        m.op = op;
        m.ifh = ifh;
        m.label = label;
        if (name != nullptr) {
            m.has_name = 1;
            m.name = name;
        }
        std::string why;
        ASSERT_EQ(fx.get([&] { return pce().policy(m, &why); }), 0u) << why;
        // Lets the service's notification and the RIB work it causes finish, so a test can check
        // the result straight after the call.
        pump->run_until_idle();
    }
    // A path through the policy (its next hop only for the RIB's row), made
    // or deleted as a configuration batch does it.
    void sr_route(const ip_static_addr_td &prefix, uint16_t distance, const char *name, bool add = true)
    {
        // Several policies can share one prefix in a test because each path is given its own
        // distance. A delete repeats the distance and name of its add.
        ip_static_topology_event_args_td a = args(prefix, NH_A, distance);
        a.sr_policy_name = name;
        if (!add) {
            a.create = 0;
            a.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    void notify(const notif &x)
    {
        // Goes past the service, so a test can deliver malformed or contradictory notifications.
        // The service's own view of the policy does not change.
        ip_static_ptv_notif_cb(&x.n);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    // Gives null when the lookup fails. The pointer is the client's own record, which is freed
    // with its last path, so tests look it up again instead of keeping it.
    ip_static_ptv_db_td *record(const char *name)
    {
        ip_static_ptv_db_td *p = nullptr;
        return ip_static_ptv_db_lookup(name, &p) == 0 ? p : nullptr;
    }
    // The static rows of a prefix as the RIB holds them.
    std::vector<sr_rib_show_row> rib_rows(const ip_static_addr_td &prefix)
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        sel.has_prefix = 1;
        sel.prefix = raddr(prefix);
        sel.length = PLEN;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<sr_rib_show_row> out;
        for (const sr_rib_show_row &r : rep.rows)
            if (r.protocol == "static")
                out.push_back(r);
        return out;
    }
    // The selected row's interface handle and binding label, or (0, 0).
    std::pair<uint32_t, uint32_t> installed(const ip_static_addr_td &prefix)
    {
        // Only a selected row at distance 1 counts. With the policy path gone and a backup
        // selected at distance 5, the result is (0, 0) although the prefix still has a route.
        for (const sr_rib_show_row &r : rib_rows(prefix))
            if (r.selected && r.distance == 1)
                return {r.ifhandle, r.has_binding_label ? r.binding_label : 0};
        return {0, 0};
    }
    // Registrations as the service holds them, over all its clients: the plain name, or colour and
    // end-point such as 7/2001:db8::7.
    std::vector<std::string> regs()
    {
        std::vector<std::string> out;
        fx.call([&] {
            for (const sr_pce_client_row &c : pce().clients().clients)
                for (const sr_pce_reg_row &r : c.regs) {
                    char ep[INET6_ADDRSTRLEN] = "";
                    if (!r.by_name)
                        inet_ntop(r.endpoint.size() == 4 ? AF_INET : AF_INET6, r.endpoint.data(), ep, sizeof(ep));
                    out.push_back(r.by_name ? std::string(r.name) : std::to_string(r.color) + "/" + ep);
                }
        });
        return out;
    }

    // The client's traces written since the mark, oldest first.
    std::vector<trace_rec> traces()
    {
        // The reader takes a plain callback with a context pointer, so the lambda cannot capture
        // and its state travels in this structure. The last sequence number starts at the mark, so
        // an empty log leaves the mark where it was.
        struct walk {
            uint64_t from;
            std::map<uint64_t, uint32_t> by_id;
            std::vector<trace_rec> out;
            uint64_t last;
        } w{mark, {}, {}, mark};
        // Tests name messages by number but records carry the catalogue's id, so the map runs from
        // id back to number.
        for (auto &[n, slots] : k_traced)
            w.by_id[ip_static_trace_catalogue_find(n)->id] = n;
        tlog_reader_t *r = nullptr;
        if (tlog_reader_open((std::string("static/") + IP_STATIC_AFI_NAME).c_str(), &r) != 0)
            return {};
        (void)tlog_reader_walk(
            r,
            [](const tlog_record_t *rec, void *arg) {
                auto *seen = static_cast<walk *>(arg);
                // Taken before the filter, so records of other messages move the mark too.
                seen->last = rec->seq;
                auto it = seen->by_id.find(rec->id);
                // The walk also passes over older records, which are skipped here. A kept record
                // contributes only its first counted slots, two for message 77 and none for 234.
                if (rec->seq > seen->from && it != seen->by_id.end())
                    seen->out.push_back(
                        {it->second, std::vector<uint64_t>(rec->slots, rec->slots + k_traced.at(it->second))});
                return 0;
            },
            &w, nullptr);
        tlog_reader_close(r);
        mark = w.last;
        return w.out;
    }
};

// The first half checks the parser by itself, the second what the client does with its result when
// paths are added and removed.
TEST_F(SrpceScenario, NamesGiveAColourAndEndPointOrRegisterByName)
{
    // The colour is read first and kept when the rest fails: "p_c_10" lacks the end-point marker
    // yet gives 10, and so does the end-point with a trailing x. The value 99999999999 does not
    // fit 32 bits. In the last case the end-point stands before the colour and is not found.
    const struct {
        const char *name;
        ekkono rc;
        uint32_t color;
        uint8_t family;
    } cases[] = {
        {"plain", IP_STATIC_PTV_PARSE_NO_MARKER, 0, 0},
        {"p_c_x_ep_192.0.2.9", IP_STATIC_PTV_PARSE_BAD, 0, 0},
        {"p_c__ep_192.0.2.9", IP_STATIC_PTV_PARSE_BAD, 0, 0},
        {"p_c_99999999999_ep_192.0.2.9", IP_STATIC_PTV_PARSE_BAD, 0, 0},
        {"p_c_10", IP_STATIC_PTV_PARSE_NO_MARKER, 10, 0},
        {"p_c_10_ep_", IP_STATIC_PTV_PARSE_BAD, 10, 0},
        {"p_c_10_ep_192.0.2.9", 0, 10, IP_STATIC_PTV_AF_INET},
        {"p_c_20_ep_2001:db8::9", 0, 20, IP_STATIC_PTV_AF_INET6},
        {"p_c_10_ep_192.0.2.9x", IP_STATIC_PTV_PARSE_BAD, 10, 0},
        {"p_ep_192.0.2.9_c_10", IP_STATIC_PTV_PARSE_NO_MARKER, 10, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so an output the parser leaves alone reads as 0 and not as the
        // previous case's value.
        uint32_t color = 0;
        ip_static_ptv_ep_td ep{};
        EXPECT_EQ(ip_static_parse_ptv_c_ep_from_name(c.name, &color, &ep), c.rc);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(ep.family, c.family);
    }

    // What reaches the service: the name, or the colour and end-point; a
    // name that does not parse sends nothing and keeps colour 0.
    start_with(1);
    // Discards the traces of the start and the connection, so that the comparison below sees the
    // three registrations only.
    traces();
    sr_route(P1, 1, "plain");
    sr_route(P1, 2, "q_c_7_ep_2001:db8::7");
    sr_route(P1, 3, "bad_c_x_ep_1.2.3.4");
    EXPECT_EQ(regs(), (std::vector<std::string>{"plain", "7/2001:db8::7"}));
    // Message 234 marks each accepted registration; 233 carries the code of the one that failed,
    // here the parser's, since nothing was sent for that name.
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{234, {}}, {234, {}}, {233, {IP_STATIC_PTV_PARSE_BAD}}}));
    EXPECT_EQ(record("bad_c_x_ep_1.2.3.4")->color, 0u);
    EXPECT_EQ(record("q_c_7_ep_2001:db8::7")->endpoint.family, IP_STATIC_PTV_AF_INET6);
    EXPECT_TRUE(record("plain")->test_flag(IP_STATIC_DEP_REGISTERED));

    // The last path's removal unregisters and frees the record.
    sr_route(P1, 2, "q_c_7_ep_2001:db8::7", false);
    EXPECT_EQ(record("q_c_7_ep_2001:db8::7"), nullptr);
    EXPECT_EQ(regs(), std::vector<std::string>{"plain"});
}

// Fails each of the 14 start steps in turn. A failed start must hand back the step's code, trace
// the step number once and stay failed when roles arrive later.
TEST_F(SrpceScenario, AStartFailureAtEachStepIsTracedAndNotRetried)
{
    start_with(0);
    for (uint32_t step = 1; step <= 14; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Makes the client forget the previous round, so that the next pair of roles starts it
        // afresh.
        ip_static_ptv_reset();
        g_fail_step = step;
        g_calls.clear();
        traces();
        // The start needs both roles. The first one returns 0 without starting, and the second
        // triggers the start and so receives its failure.
        EXPECT_EQ(ip_static_ptv_register_ha_role(evm, 1), 0u) << "no upgrade role yet";
        EXPECT_EQ(ip_static_ptv_register_issu_role(evm, 1), STEP_FAILED);
        EXPECT_EQ(traces(), (std::vector<trace_rec>{{230, {step}}}));
        // Cleared before the later roles arrive, so a second start attempt would get through and
        // show up as an extra "init".
        g_fail_step = 0;
        (void)ip_static_ptv_register_issu_role(evm, 2);
        (void)ip_static_ptv_register_ha_role(evm, 2);
        std::vector<std::string> want = {"issu-role 2", "ha-role 2"};
        // Steps 1 to 12 fail before the init is reached. Step 13 is the init itself, noted
        // although it fails, and step 14 comes after it.
        if (step >= 13)
            want.insert(want.begin(), "init");
        EXPECT_EQ(g_calls, want) << "later roles only report the change";
        pump->run_until_idle();
        EXPECT_FALSE(ip_static_ptv_connected());
    }
}

// Uses three paths added out of name order, then checks which calls each connection, repeated
// callback and replay request produces.
TEST_F(SrpceScenario, EachConnectionReplaysInNameOrderThenEndsOnce)
{
    start_with(0);
    sr_route(P1, 1, "b_pol");
    sr_route(P1, 2, POL);
    sr_route(P1, 3, "a_pol");
    EXPECT_EQ(record("a_pol")->flags, 0u) << "refused while the client has not started";
    traces();

    // The node role came at start; the upgrade role starts the client.
    g_calls.clear();
    EXPECT_EQ(ip_static_ptv_register_issu_role(evm, 1), 0u);
    ASSERT_TRUE(pump->run_until([] { return ip_static_ptv_connected(); }));
    pump->run_until_idle();
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"init", "reg a_pol", "reg b_pol", "reg 10/192.0.2.9", "igp-eoc", "eod"}));
    EXPECT_EQ(record("a_pol")->flags, (uint32_t)IP_STATIC_DEP_REGISTERED);
    fx.call([&] {
        const sr_pce_clients_reply all = pce().clients();
        // Inside the lambda a failed ASSERT returns from the lambda only; here it guards the
        // access to the first client below.
        ASSERT_EQ(all.clients.size(), 1u);
        const sr_pce_client_row &c = all.clients[0];
        EXPECT_TRUE(c.igp_eoc && c.eod);
        EXPECT_EQ(c.instance, IP_STATIC_AFI == 2 ? "ipv6_static" : "ipv4_static");
        EXPECT_EQ(c.proto, IP_STATIC_AFI == 2 ? 6u : 5u);
    });

    // The cases run in sequence, each from the state the one before left. Every callback is a
    // pair: whether the connection is up, and whether end of data may be sent. The last case
    // leaves the IGP end sent and end of data held back, which the replay check afterwards relies
    // on.
    const struct {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> callbacks;
        std::vector<std::string> ends;
        std::vector<trace_rec> skipped;
    } cases[] = {
        {"a second up", {{1, 1}}, {}, {{249, {1}}, {249, {1}}}},
        {"down, then up", {{0, 0}, {1, 1}}, {"igp-eoc", "eod"}, {}},
        {"down, then up without end of data", {{0, 0}, {1, 0}}, {"igp-eoc"}, {{249, {3}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        traces();
        for (auto [up, second] : c.callbacks)
            ip_static_ptv_conn_cb(up, second);
        std::vector<std::string> ends;
        // Registrations may be recorded in between; only the two ends are compared here.
        for (const std::string &s : g_calls)
            if (s == "igp-eoc" || s == "eod")
                ends.push_back(s);
        EXPECT_EQ(ends, c.ends);
        std::vector<trace_rec> skipped;
        for (const trace_rec &t : traces())
            if (t.msg == IP_STATIC_TRC_PTV_STATE)
                skipped.push_back(t);
        EXPECT_EQ(skipped, c.skipped);
    }

    // A replay request registers everything again behind the same guards:
    // the IGP end of configuration went, end of data may not.
    g_calls.clear();
    traces();
    // The callbacks above were simulated, so the service's connection is still there and the
    // request reaches the client over it.
    fx.call([&] { EXPECT_EQ(pce().replay(), 1u); });
    pump->run_until_idle();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"reg a_pol", "reg b_pol", "reg 10/192.0.2.9"}));
    std::vector<trace_rec> skipped;
    for (const trace_rec &t : traces())
        if (t.msg == IP_STATIC_TRC_PTV_STATE)
            skipped.push_back(t);
    // Slot 2 is the IGP end skipped because it was already sent, slot 3 the end of data that the
    // last callback did not allow.
    EXPECT_EQ(skipped, (std::vector<trace_rec>{{249, {2}}, {249, {3}}}));
}

// One policy is registered by name on P1 and one by colour and end-point on P2, so the RIB rows of
// each prefix show which record a notification found.
TEST_F(SrpceScenario, NotificationsFindTheirPolicyByNameThenColourAndEndPoint)
{
    start_with(1);
    connected(NET_C, 7);
    sr_route(P1, 1, "n_pol");
    sr_route(P2, 1, POL);
    traces();

    notif no_color(10, "192.0.2.9", 1, IFH, LABEL);
    // Only the presence bit goes; the colour value 10 stays and would match the policy if it were
    // read without checking the bit. The expression assumes that the bit lies in byte 1.
    no_color.n.present[1] &= (uint8_t) ~(1u << (PTV_API_NOTIF_COLOR % 8));
    notif no_endpoint(10, "192.0.2.9", 1, IFH, LABEL);
    no_endpoint.n.endpoint = nullptr;
    // In message 77 the first slot is 35 for the lookup by name and 36 for the one by colour and
    // end-point. The second slot of 36 is 0 when no name was tried, and the not-found code when a
    // name lookup failed before it.
    const struct {
        const char *what;
        notif x;
        std::vector<trace_rec> traced;
    } refused[] = {
        {"no colour", no_color, {{245, {0}}}},
        {"no end-point", no_endpoint, {{245, {1}}}},
        {"unknown colour", notif(11, "192.0.2.9", 1, IFH, LABEL), {{77, {36, 0}}}},
        {"unknown name, unknown colour",
         notif(11, "192.0.2.9", 1, IFH, LABEL).named("nope"),
         {{77, {35, IP_STATIC_PTV_DB_NOT_FOUND}}, {77, {36, IP_STATIC_PTV_DB_NOT_FOUND}}}},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        notify(c.x);
        EXPECT_EQ(traces(), c.traced);
        EXPECT_EQ(record(POL)->state, (uint32_t)IP_STATIC_DEP_STATE_UNKNOWN);
    }
    // Called directly because notify() always passes the address of a real notification.
    ip_static_ptv_notif_cb(nullptr);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{244, {}}}));

    // By name: the notified colour and end-point overwrite the record's, and
    // a notification without a name then finds it by them.
    notify(notif(77, "2001:db8::77", 1, IFH, LABEL).named("n_pol"));
    EXPECT_EQ(record("n_pol")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(record("n_pol")->color, 77u);
    EXPECT_EQ(installed(P1), std::make_pair(IFH, LABEL));
    notify(notif(77, "2001:db8::77", 0, IFH, LABEL, PTV_API_EVENT_DOWN));
    EXPECT_EQ(record("n_pol")->state, (uint32_t)IP_STATIC_DEP_STATE_DOWN);
    EXPECT_EQ(record("n_pol")->last_state, (uint32_t)IP_STATIC_PTV_LAST_DOWN);
    EXPECT_TRUE(rib_rows(P1).empty());
    // The withdrawal has gone out by now, so no path may still be marked as waiting for one.
    for (ip_static_path_td *p : record("n_pol")->paths)
        EXPECT_FALSE(ip_static_topology_is_path_need_withdraw(p));

    // A name that misses falls back on colour and end-point.
    traces();
    notify(notif(10, "192.0.2.9", 1, IFH2, LABEL2).named("nope"));
    // One record only: the name lookup missed, and the lookup by colour and end-point that
    // followed found the policy.
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{77, {35, IP_STATIC_PTV_DB_NOT_FOUND}}}));
    EXPECT_EQ(installed(P2), std::make_pair(IFH2, LABEL2));

    // Label 0: up but not resolvable. Another event: traced only.
    notify(notif(10, "192.0.2.9", 1, IFH2, 0));
    // State and resolvability are separate: the record stays up with label 0, yet its path may not
    // be in the RIB.
    EXPECT_EQ(record(POL)->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(ip_static_ptv_db_path_resolved(record(POL)), 0);
    EXPECT_TRUE(rib_rows(P2).empty());
    traces();
    // Carries a usable label on purpose. Had the event been applied, the path would be back in the
    // RIB, so the empty rows below show that it was ignored.
    notify(notif(10, "192.0.2.9", 1, IFH2, LABEL2, 3));
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{246, {}}}));
    EXPECT_TRUE(rib_rows(P2).empty());
}

// The record's operational data as a reader gets it.
struct policy_record {
    IP_STATIC_BD(ptv_db_bd) rec{};
    ekkono rc = 0;
    explicit policy_record(const char *name)
    {
        kestore_dpx_req_t req{};
        // The policy's name travels in the VRF key's place, and the count must reach past that
        // index for the key to be seen.
        req.keys.count = IP_STATIC_OPER_KEY_VRF + 1;
        req.keys.value[IP_STATIC_OPER_KEY_VRF].type = KESTORE_VALUE_TEXT;
        req.keys.value[IP_STATIC_OPER_KEY_VRF].text = name;
        kestore_item_t item{};
        rc = ip_static_ptv_db_dpx_get(&item, &req);
        // Without a record there is nothing to decode: the fields stay zero and the code tells the
        // reader why.
        if (rc == 0) {
            EXPECT_EQ(bag_decode(item.data, item.length, &rec, IP_STATIC_BD(ptv_db_bd_bag_getfn)()), 0u);
        }
        // The getter's encoded buffer belongs to the caller and is no longer needed once decoded.
        // On a failed get it may be null, which free accepts.
        free(item.data);
    }
    // Releases what the decoder allocated, such as the array of paths. A copy of this object would
    // share that memory and release it twice, so it is used only as a local or a temporary.
    ~policy_record() { bag_free_indirections(&rec, IP_STATIC_BD(ptv_db_bd_bag_getfn)()); }
};

TEST_F(SrpceScenario, ThePolicyOfAServiceUpdateServesItsPathsAndItsRecord)
{
    start_with(1);
    sr_route(P1, 1, POL);
    route(P1, NH_B, 5);
    {
        policy_record r(POL);
        ASSERT_EQ(r.rc, 0u);
        EXPECT_EQ(r.rec.state, 0u);
        EXPECT_EQ(r.rec.flags, (uint32_t)IP_STATIC_DEP_REGISTERED) << "the service accepted it";
        EXPECT_EQ(r.rec.last_policy_time, 0u);
    }
    // Defined after the registration: the change reaches the client.
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH, LABEL);
    EXPECT_EQ(installed(P1), std::make_pair(IFH, LABEL));
    {
        policy_record r(POL);
        EXPECT_EQ(r.rec.state, 1u) << "SR_POLICY_STATE_UP";
        EXPECT_EQ(r.rec.srte_ifh, IFH);
        EXPECT_EQ(r.rec.binding_label, LABEL);
        EXPECT_EQ(r.rec.last_policy_state, 1u);
        EXPECT_NE(r.rec.last_policy_time, 0u);
        // The prefix also has a backup through NH_B, but the record lists only paths that go
        // through the policy.
        ASSERT_EQ(r.rec.paths.paths_len, 1u);
        EXPECT_EQ(r.rec.paths.paths_val[0].prefix_len, PLEN);
    }
    policy(10, "192.0.2.9", SR_PCE_POLICY_DOWN);
    // The backup now selected has distance 5, which installed() does not count, hence the separate
    // check of the row.
    EXPECT_EQ(installed(P1), std::make_pair(0u, 0u));
    ASSERT_EQ(rib_rows(P1).size(), 1u);
    EXPECT_EQ(rib_rows(P1)[0].distance, 5u) << "the backup";
    EXPECT_EQ(policy_record("no-such-policy").rc, IP_STATIC_PTV_DB_NOT_FOUND);

    // A restart of the service: the client reconnects and registers again;
    // the service answers with the policy's state.
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH, LABEL);
    fx.call([&] { pce().restart(); });
    // A registration seen in the restarted service shows that the client has both reconnected and
    // replayed.
    ASSERT_TRUE(pump->run_until([&] { return !regs().empty(); }));
    pump->run_until_idle();
    EXPECT_TRUE(ip_static_ptv_connected());
    EXPECT_EQ(installed(P1), std::make_pair(IFH, LABEL));
}

// A new handle or label of an up policy reaches the paths the RIB holds.
TEST_F(SrpceScenario, ANewLabelOrHandleOfAnUpPolicyReachesTheRib)
{
    start_with(1);
    sr_route(P1, 1, POL);
    route(P1, NH_B, 5);
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH, LABEL);
    ASSERT_EQ(installed(P1), std::make_pair(IFH, LABEL));
    // First the label alone changes, then the handle alone, so a client that compares just one of
    // them would fail at one of the two steps.
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH, LABEL2);
    EXPECT_EQ(installed(P1), std::make_pair(IFH, LABEL2));
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH2, LABEL2);
    EXPECT_EQ(installed(P1), std::make_pair(IFH2, LABEL2));
    EXPECT_EQ(rib_rows(P1).size(), 1u) << "one path through the policy, the backup gone";
}

// An update whose state is down withdraws what the RIB holds, even with the
// handle and label unchanged; the record keeps what the update says.
TEST_F(SrpceScenario, AnUpdateWithADownStateWithdrawsThePaths)
{
    start_with(1);
    sr_route(P1, 1, POL);
    route(P1, NH_B, 5);
    policy(10, "192.0.2.9", SR_PCE_POLICY_UP, IFH, LABEL);
    ASSERT_EQ(installed(P1), std::make_pair(IFH, LABEL));
    uint64_t before = record(POL)->last_time;
    // Moves the clock on so that the update's time is strictly later than the one saved.
    pump->advance(SEC);
    // Handle and label are those already installed, so the state field is the only sign that the
    // paths must go.
    notify(notif(10, "192.0.2.9", 0, IFH, LABEL, PTV_API_EVENT_UPDATE));
    EXPECT_EQ(record(POL)->state, (uint32_t)IP_STATIC_DEP_STATE_DOWN);
    // The current state comes from the notification's state field, the last state from its event:
    // an update that says down gives down and update.
    EXPECT_EQ(record(POL)->last_state, (uint32_t)IP_STATIC_PTV_LAST_UPDATE);
    EXPECT_GT(record(POL)->last_time, before);
    ASSERT_EQ(rib_rows(P1).size(), 1u);
    EXPECT_EQ(rib_rows(P1)[0].distance, 5u) << "the backup";
}

// The library connects again by itself after a refused connect; a refused
// registration is only traced, and the next replay request makes it.
TEST_F(SrpceScenario, RefusedConnectsAndRegistrationsAreMadeLater)
{
    // Starting without the upgrade role leaves time to arm the failure before the first connect.
    start_with(0);
    fail("srpce", "connect", 1, SR_ERR_INJECTED);
    // A connect refused by the service does not fail the start, unlike a connect call that itself
    // returns an error, which is step 14 of the start failure test.
    EXPECT_EQ(ip_static_ptv_register_issu_role(evm, 1), 0u) << "the library holds the parameters";
    pump->run_until_idle();
    EXPECT_FALSE(ip_static_ptv_connected());
    pump->advance(PTV_API_RETRY_SEC * SEC);
    EXPECT_TRUE(ip_static_ptv_connected());

    // Armed for one call only, so the registration made by the replay request below is accepted.
    fail("srpce", "policy_register", 1, SR_ERR_INJECTED);
    traces();
    sr_route(P1, 1, POL);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{233, {SR_ERR_INJECTED}}}));
    // The path and its record remain after the refusal, without the registered flag, which gives
    // the replay something to register.
    EXPECT_EQ(record(POL)->flags, 0u);
    EXPECT_TRUE(regs().empty());
    fx.call([&] { (void)pce().replay(); });
    pump->run_until_idle();
    EXPECT_EQ(record(POL)->flags, (uint32_t)IP_STATIC_DEP_REGISTERED);
    EXPECT_EQ(regs(), std::vector<std::string>{"10/192.0.2.9"});
}

}  // namespace
