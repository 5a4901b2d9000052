// Static paths through explicit paths, against platformd's TE service on
// the virtual clock: the client starts once both roles are known; a tunnel
// up installs its paths through the tunnel's interface with its binding
// label and down lets the backup in; TE's reports by the table; requests
// while TE is away or disabled; replays and their end of data; auto mode.
#include <string.h>

#include <algorithm>

#include "im/im_service.h"
#include "labels/labels_service.h"
#include "ip_static_tedb.h"
#include "ip_static_te.h"
#include "rib_scenario.h"
#include "te/te_service.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

constexpr uint32_t PROTO = IP_STATIC_AFI == 2 ? SR_TE_PROTO_IPV6 : SR_TE_PROTO_IPV4;
// What selected() gives for the backup: it goes by its next hop, with no interface.
const std::string BACKUP = "0";

// A static path of the default table as the RIB holds it.
struct TePath {
    uint32_t ifhandle;
    bool selected;
    bool has_binding;
    uint32_t binding;
};

struct TeScenario : RibScenario {
    te_service &te() { return *fx.server().service<te_service>(); }

    sr_te_clients_reply clients()
    {
        return fx.get([&] { return te().clients(); });
    }
    // The only client's tunnels as "name state ifh label".
    std::vector<std::string> tunnels()
    {
        std::vector<std::string> out;
        for (const sr_te_client_row &c : clients().clients)
            for (const sr_te_tunnel_row &t : c.tunnels)
                out.push_back(std::string(t.name) + " " + std::to_string(t.state) + " " + std::to_string(t.ifhandle) +
                              " " + std::to_string(t.binding_label));
        return out;
    }
    void set_tunnel(const char *name, bool up, uint32_t ifh = 0, uint32_t label = 0)
    {
        std::string why;
        uint32_t told = 0;
        ASSERT_EQ(fx.get([&] { return te().set_tunnel(sr_te_tunnel_set_msg{name, up, ifh, label}, &told, &why); }), 0u)
            << why;
        settle();
    }
    void settle()
    {
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    // A path through an explicit path, made as the configuration makes it.
    ekkono explicit_path(const ip_static_addr_td &prefix, uint16_t distance, const char *name)
    {
        ip_static_topology_event_args_td a = args(prefix, NH_A, distance);
        a.nexthop = nullptr;
        a.explicit_path_name = name;
        ekkono rc = ip_static_topology_event(&a);
        settle();
        return rc;
    }
    ip_static_tedb_td *record(const char *name)
    {
        ip_static_tedb_td *t = nullptr;
        return ip_static_tedb_lookup(name, &t) == 0 ? t : nullptr;
    }
    // The static paths of a prefix in the RIB.
    std::vector<TePath> paths(const ip_static_addr_td &prefix)
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<TePath> out;
        for (auto &r : rep.rows)
            if (r.protocol == "static" && memcmp(r.prefix.bytes, prefix.bytes, ALEN) == 0)
                out.push_back({r.ifhandle, r.selected != 0, r.has_binding_label != 0, r.binding_label});
        return out;
    }
    // The selected path's interface handle and binding label ("none" without one).
    std::string selected(const ip_static_addr_td &prefix)
    {
        for (const TePath &p : paths(prefix))
            if (p.selected)
                return std::to_string(p.ifhandle) + (p.has_binding ? " binding " + std::to_string(p.binding) : "");
        return "none";
    }
    void report(const char *name, bool up, uint32_t ifh, int32_t label)
    {
        te_api_p2p_tun_notif_t n{};
        n.name = name;
        n.up = up ? 1 : 0;
        n.ifhandle = ifh;
        n.binding_label = label;
        ip_static_te_api_p2p_auto_tun_notif_cb(&n);
        settle();
    }
    uint64_t adds() { return fx.get([&] { return te().adds_received(); }); }
    uint64_t eods() { return fx.get([&] { return te().eods_received(); }); }
};

// --- The client's start ------------------------------------------------------------------------

// Without a process: the roles as the role handling and the upgrade role give them.
struct TeRoles : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        evm = event_create_manager(0, 0, 8);
        pump = std::make_unique<sr_loop_pump>(evm);
    }
    void TearDown() override
    {
        pump.reset();
        event_destroy_manager(evm);
    }
    std::vector<sr_te_client_row> rows()
    {
        pump->run_until_idle();
        return fx.get([&] { return fx.server().service<te_service>()->clients().clients; });
    }
    // The first role changes nothing; the second starts the client with both.
    void check_start(bool node_role_first)
    {
        EXPECT_EQ(node_role_first ? ip_static_te_register_ha_role(evm, 2) : ip_static_te_register_issu_role(evm, 2), 0u);
        EXPECT_TRUE(rows().empty()) << "nothing goes to TE before both roles are known";
        EXPECT_EQ(node_role_first ? ip_static_te_register_issu_role(evm, 2) : ip_static_te_register_ha_role(evm, 2), 0u);
        std::vector<sr_te_client_row> r = rows();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].proto_type, PROTO);
        EXPECT_EQ(r[0].ha_role, 2u);
        EXPECT_EQ(r[0].issu_role, 2u);
        EXPECT_TRUE(ip_static_te_connected());

        // Later changes are told to TE, on the same connection.
        EXPECT_EQ(ip_static_te_register_ha_role(evm, 1), 0u);
        EXPECT_EQ(ip_static_te_register_issu_role(evm, 1), 0u);
        r = rows();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].ha_role, 1u);
        EXPECT_EQ(r[0].issu_role, 1u);
    }
};

TEST_F(TeRoles, NodeRoleFirstStartsOnceTheUpgradeRoleArrives)
{
    check_start(true);
}

TEST_F(TeRoles, UpgradeRoleFirstStartsOnceTheNodeRoleArrives)
{
    check_start(false);
}

// --- Paths through explicit paths ------------------------------------------------------------

TEST_F(TeScenario, UpInstallsThroughTheTunnelAndDownSelectsTheBackup)
{
    start();
    ASSERT_TRUE(ip_static_te_connected());
    ASSERT_TRUE(ip_static_te_enabled());
    connected(NET_B, 6);
    EXPECT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    route(P1, NH_B, 5);
    ASSERT_NE(record("ep1"), nullptr);
    EXPECT_TRUE(record("ep1")->test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_EQ(tunnels(), std::vector<std::string>{"ep1 0 0 0"}) << "pending until TE says more";
    EXPECT_EQ(selected(P1), BACKUP);

    set_tunnel("ep1", true, 0x500, 24005);
    EXPECT_EQ(record("ep1")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(selected(P1), std::to_string(0x500) + " binding 24005");

    // A new handle and label while up: reported down, then up.
    set_tunnel("ep1", true, 0x501, 24006);
    EXPECT_EQ(record("ep1")->ifh, 0x501u);
    EXPECT_EQ(selected(P1), std::to_string(0x501) + " binding 24006");

    set_tunnel("ep1", false);
    EXPECT_EQ(record("ep1")->state, (uint32_t)IP_STATIC_DEP_STATE_DOWN);
    EXPECT_EQ(record("ep1")->last_state, 2u);
    EXPECT_EQ(selected(P1), BACKUP);

    // The last path goes: the tunnel is withdrawn and the record freed.
    ip_static_topology_event_args_td a = args(P1, NH_A, 1);
    a.nexthop = nullptr;
    a.explicit_path_name = "ep1";
    a.create = 0;
    a.delete_ = 1;
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    settle();
    EXPECT_EQ(record("ep1"), nullptr);
    EXPECT_TRUE(tunnels().empty());
}

// TE's reports, one after another, on one record with one path.
TEST_F(TeScenario, ReportsByTheTable)
{
    start();
    ASSERT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    const struct {
        const char *what;
        bool up;
        uint32_t ifh;
        int32_t label;
        uint32_t state, last_state, rec_ifh, rec_label;
        std::string selected;
    } steps[] = {
        {"down while unknown", false, 0, 0, 0, 2, 0, 0, "none"},
        {"up", true, 0x10, 100, 1, 1, 0x10, 100, "16 binding 100"},
        {"up while up keeps handle and label", true, 0x20, 200, 1, 1, 0x10, 100, "16 binding 100"},
        {"down", false, 0, 0, 2, 2, 0x10, 100, "none"},
        {"down while down", false, 0, 0, 2, 2, 0x10, 100, "none"},
        {"up again takes the new ones", true, 0x30, 300, 1, 1, 0x30, 300, "48 binding 300"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        uint64_t before = record("ep1")->last_time;
        report("ep1", s.up, s.ifh, s.label);
        ip_static_tedb_td *r = record("ep1");
        EXPECT_EQ(r->state, s.state);
        EXPECT_EQ(r->last_state, s.last_state);
        EXPECT_GE(r->last_time, before);
        EXPECT_NE(r->last_time, 0u);
        EXPECT_EQ(r->ifh, s.rec_ifh);
        EXPECT_EQ(r->binding_label, s.rec_label);
        EXPECT_EQ(selected(P1), s.selected);
    }
    report("nobody", true, 0x40, 400);  // only debugged
    EXPECT_EQ(record("nobody"), nullptr);
}

// --- Requests while TE is away or disabled ---------------------------------------------------

TEST_F(TeScenario, ACreationWhileTeIsAwaySucceedsAndTheReconnectionAsksForIt)
{
    start();
    fail("te", "init", sr_fault_face::ALWAYS, SR_ERR_INJECTED);
    fx.call([&] { te().restart(); });
    pump->run_until_idle();
    ASSERT_FALSE(ip_static_te_connected());

    EXPECT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    EXPECT_EQ(record("ep1")->flags, 0u);
    EXPECT_EQ(ip_static_te_api_p2p_auto_tun_add(record("ep1")), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TE));

    fail("te", "init", 0, 0);
    uint64_t eod = eods();
    pump->advance(TE_API_RETRY_SEC * SEC);
    ASSERT_TRUE(ip_static_te_connected());
    EXPECT_TRUE(record("ep1")->test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_EQ(tunnels(), std::vector<std::string>{"ep1 0 0 0"});
    EXPECT_EQ(eods(), eod + 1);
}

TEST_F(TeScenario, DisabledAutoTunnelsDropTheTunnelsAndBringNoReplay)
{
    start();
    ASSERT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    set_tunnel("ep1", true, 0x500, 24005);
    ASSERT_EQ(selected(P1), std::to_string(0x500) + " binding 24005");

    uint64_t add = adds(), eod = eods();
    fx.call([&] { te().set_enabled(false); });
    settle();
    EXPECT_FALSE(ip_static_te_enabled());
    EXPECT_TRUE(ip_static_te_connected());
    EXPECT_EQ(record("ep1")->state, (uint32_t)IP_STATIC_DEP_STATE_DOWN) << "reported down";
    EXPECT_EQ(selected(P1), "none");
    EXPECT_TRUE(tunnels().empty());
    EXPECT_EQ(adds(), add) << "no replay";
    EXPECT_EQ(eods(), eod) << "no end of data";
    EXPECT_EQ(explicit_path(P2, 1, "ep2"), 0u);
    EXPECT_EQ(record("ep2")->flags, 0u);

    fx.call([&] { te().set_enabled(true); });
    settle();
    EXPECT_EQ(adds(), add + 2) << "both explicit paths replayed";
    EXPECT_EQ(eods(), eod + 1);
    EXPECT_EQ(tunnels(), (std::vector<std::string>{"ep1 1 1280 24005", "ep2 0 0 0"}));
    EXPECT_EQ(selected(P1), std::to_string(0x500) + " binding 24005");
}

TEST_F(TeScenario, AReplayStopsAtItsFirstRefusalThenEndsItsData)
{
    start();
    for (const char *name : {"ep1", "ep2", "ep3"})
        ASSERT_EQ(explicit_path(P1, 1, name), 0u);
    uint64_t eod = eods();
    fail("te", "tun_add", 1, SR_ERR_INJECTED);
    uint64_t add = adds();
    fx.call([&] { (void)te().replay(); });
    pump->run_until_idle();
    EXPECT_EQ(adds(), add) << "ep1 refused; ep2 and ep3 not sent";
    EXPECT_EQ(eods(), eod + 1);

    fx.call([&] { (void)te().replay(); });
    pump->run_until_idle();
    EXPECT_EQ(adds(), add + 3);
    EXPECT_EQ(eods(), eod + 2);
}

// A tunnel changed while the process was away comes back with another
// handle: the process hears down, then up, and installs through the new one.
TEST_F(TeScenario, ATunnelChangedWhileAwayIsInstalledThroughItsNewHandle)
{
    start();
    ASSERT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    set_tunnel("ep1", true, 0x500, 24005);
    ASSERT_EQ(record("ep1")->ifh, 0x500u);

    fail("te", "init", sr_fault_face::ALWAYS, SR_ERR_INJECTED);
    fx.call([&] { te().restart(); });
    pump->run_until_idle();
    set_tunnel("ep1", true, 0x600, 24006);
    fail("te", "init", 0, 0);
    pump->advance(TE_API_RETRY_SEC * SEC);
    settle();
    ASSERT_TRUE(ip_static_te_connected());
    EXPECT_EQ(record("ep1")->ifh, 0x600u);
    EXPECT_EQ(selected(P1), std::to_string(0x600) + " binding 24006");
}

TEST_F(TeScenario, AutoModeBringsATunnelUpAtOnceOnAnInterfaceOfItsOwn)
{
    start();
    fx.call([&] { te().set_auto(true); });
    ASSERT_EQ(explicit_path(P1, 1, "ep1"), 0u);
    ASSERT_EQ(explicit_path(P2, 1, "ep2"), 0u);
    uint32_t ifh1 = fx.get([&] {
        sr_im_show_reply r = fx.server().service<im_service>()->show("tunnel-te1");
        return r.intfs.empty() ? 0u : r.intfs[0].ifhandle;
    });
    ASSERT_NE(ifh1, 0u);
    EXPECT_EQ(record("ep1")->ifh, ifh1);
    uint32_t label1 = record("ep1")->binding_label, label2 = record("ep2")->binding_label;
    EXPECT_EQ(selected(P1), std::to_string(ifh1) + " binding " + std::to_string(label1));
    // Both binding labels are the label database's, held by TE, and differ.
    EXPECT_NE(label1, label2);
    sr_lbl_list_reply held = fx.get([&] { return fx.server().service<labels_service>()->list(); });
    for (uint32_t label : {label1, label2}) {
        auto it = std::find_if(held.labels.begin(), held.labels.end(),
                               [&](const sr_lbl_row &r) { return r.label == label; });
        ASSERT_NE(it, held.labels.end()) << label;
        EXPECT_EQ(it->owner, te_service::TE_LABEL_OWNER);
    }
}

}  // namespace
