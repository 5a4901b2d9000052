// A static process's routes in the RIB of platformd: the process started as
// a launcher starts it, routes given as topology events, the process loop
// pumped by the test on a virtual clock, and what the RIB holds read on its
// control face. Next hops resolve through routes the test puts into the RIB
// under the "connected" protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control_service.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "sysmgr/sysmgr_service.h"
#include "unit/ip_static/route_fixture.h"
#include "vtr.h"

using route_fixture::addr;

// Next-hop resolution as the RIB reports it, reduced to what these
// scenarios need: a report marks the next hop resolved or not and offers or
// withdraws the paths through it.
static int scenario_nh_walk(ip_static_route_td *route, va_list ap)
{
    ip_static_nhdb_node_td *nhdb = va_arg(ap, ip_static_nhdb_node_td *);
    int up = va_arg(ap, int);
    for (ip_static_path_td *p = route->paths.head; p != nullptr;) {
        ip_static_path_td *next = p->next;
        if (p->nhdb == nhdb)
            (void)(up ? ip_static_rib_new_path(route->tdb, p) : ip_static_rib_old_path(route->tdb, p));
        p = next;
    }
    return 0;
}

static std::vector<uint32_t> g_nh_codes;

ekkono ip_static_nhdb_state_event(ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb, const ip_static_addr_td *,
                                  uint32_t ifh, uint32_t code, const char *, uint32_t, uint32_t rib_nfn)
{
    g_nh_codes.push_back(code);
    bool up = code != 65535;
    bool was = ip_static_nhdb_nhdb_resolved(nhdb, rib_nfn) != 0;
    if (up) {
        ip_static_nhdb_set_resolved(nhdb, rib_nfn);
        ip_static_nhdb_set_ifh(nhdb, ifh, rib_nfn);
    } else {
        ip_static_nhdb_set_unresolved(nhdb, rib_nfn);
    }
    if (up != was && tdb->topology != nullptr)
        (void)ip_static_topology_walk(tdb->topology, scenario_nh_walk, nhdb, up ? 1 : 0);
    return 0;
}

namespace {

constexpr uint64_t SEC = 1000000000ull;
constexpr uint64_t MS = 1000000ull;
const uint32_t AFI = IP_STATIC_AFI;
const uint32_t ALEN = IP_STATIC_ADDR_LEN;
const uint32_t T_DFLT = AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
const uint32_t PLEN = ALEN == 4 ? 24 : 64;
const uint32_t HOST = ALEN * 8;

const ip_static_addr_td P1 = addr("2001:db8:1::", "10.1.0.0");
const ip_static_addr_td P2 = addr("2001:db8:2::", "10.2.0.0");
const ip_static_addr_td NET_A = addr("2001:db8:a::", "192.0.2.0");
const ip_static_addr_td NET_B = addr("2001:db8:b::", "198.51.100.0");
const ip_static_addr_td NH_A = addr("2001:db8:a::1", "192.0.2.1");
const ip_static_addr_td NH_B = addr("2001:db8:b::1", "198.51.100.1");

struct Row {
    std::string prefix;
    std::string nh;
    uint32_t distance;
    bool selected;
};

struct RibScenario : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        g_nh_codes.clear();
    }

    void setting(const char *name, const char *value)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting(name, value, &why); }), 0u)
            << why;
    }

    void start()
    {
        static std::string trace = std::string("static/") + IP_STATIC_AFI_NAME;
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "static_rib_scn";
        ctx.name_prefix = "static/";
        ctx.trace_name = trace.c_str();
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        pump->run_until_idle();
    }

    rib_service &rib() { return *fx.server().service<rib_service>(); }

    static sr_rib_addr raddr(const ip_static_addr_td &a)
    {
        sr_rib_addr r;
        r.set(a.bytes, (uint8_t)ALEN);
        return r;
    }

    // A route of another protocol in the default table; the next hops
    // inside it resolve through it.
    void connected(const ip_static_addr_td &net, uint32_t ifh, bool add = true)
    {
        sr_rib_route_ctl c;
        c.table_id = T_DFLT;
        c.protocol = "connected";
        c.prefix = raddr(net);
        c.length = PLEN;
        c.ifhandle = ifh;
        EXPECT_EQ(fx.get([&] { return add ? rib().state().route_add(c) : rib().state().route_del(c); }), 0u);
        pump->run_until_idle();
    }

    // Results for a prefix (and next hop) come back with a code, `count` times.
    void refuse(const ip_static_addr_td &prefix, const ip_static_addr_td *nh, int32_t code, int32_t count = 1)
    {
        sr_rib_refuse_req r;
        r.table_id = T_DFLT;
        r.has_prefix = 1;
        r.prefix = raddr(prefix);
        r.length = PLEN;
        if (nh != nullptr)
            r.next_hop = raddr(*nh);
        r.code = code;
        r.count = count;
        EXPECT_EQ(fx.get([&] { return rib().state().refuse(r); }), 0u);
    }

    // The static paths the RIB holds in the default table, in prefix order.
    std::vector<Row> rows()
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<Row> out;
        for (auto &r : rep.rows) {
            if (r.protocol != "static")
                continue;
            ip_static_addr_td p{}, n{};
            memcpy(p.bytes, r.prefix.bytes, ALEN);
            memcpy(n.bytes, r.next_hop.bytes, ALEN);
            out.push_back({route_fixture::text(p) + "/" + std::to_string(r.length), route_fixture::text(n), r.distance,
                           r.selected != 0});
        }
        return out;
    }
    static std::string pfx(const ip_static_addr_td &p) { return route_fixture::text(p) + "/" + std::to_string(PLEN); }

    ip_static_topology_event_args_td args(const ip_static_addr_td &prefix, const ip_static_addr_td &nh,
                                          uint16_t distance)
    {
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = T_DFLT;
        a.vrf_name = "default";
        a.table_name = "default";
        a.afi = AFI;
        a.safi = 1;
        a.prefix = &prefix;
        a.prefix_len = PLEN;
        a.nexthop = &nh;
        a.distance = distance;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        return a;
    }
    // A route change as the configuration makes it: one event, then the
    // loop's flush.
    void route(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, uint16_t distance, bool add = true)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, distance);
        if (!add) {
            a.create = 0;
            a.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }

    ip_static_tdb_td *dflt()
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(T_DFLT, &tdb) == 0 ? tdb : nullptr;
    }
    ip_static_path_td *path(const ip_static_addr_td &prefix, uint16_t distance)
    {
        ip_static_route_td *r = ip_static_topology_route_search(dflt()->topology, &prefix, PLEN);
        for (ip_static_path_td *p = r != nullptr ? r->paths.head : nullptr; p != nullptr; p = p->next)
            if (p->distance == distance)
                return p;
        return nullptr;
    }
    void set_role(uint32_t role)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<sysmgr_service>()->set_role(ctx.process_name, role, &why); }),
                  0u)
            << why;
        pump->run_until_idle();
    }
};

TEST_F(RibScenario, ActiveProcessInstallsItsResolvableRoutes)
{
    start();
    ASSERT_TRUE(ip_static_rib_bound());
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    route(P2, NH_B, 1);  // NH_B resolves through nothing

    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].prefix, pfx(P1));
    EXPECT_EQ(r[0].nh, route_fixture::text(NH_A));
    EXPECT_TRUE(r[0].selected);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
    EXPECT_FALSE(ip_static_topology_is_path_add_in_buffer(path(P1, 1)));

    // The next hop's route appears: the waiting route goes in.
    connected(NET_B, 6);
    ASSERT_EQ(rows().size(), 2u);
    route(P1, NH_A, 1, false);
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].prefix, pfx(P2));
}

TEST_F(RibScenario, BetterDistanceTakesOverAndGivesBack)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    route(P1, NH_B, 5);
    ASSERT_EQ(rows().size(), 1u);
    route(P1, NH_A, 1);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nh, route_fixture::text(NH_A));
    EXPECT_EQ(r[0].distance, 1u);
    EXPECT_FALSE(ip_static_topology_is_path_install(path(P1, 5)));

    // The better path's next hop goes: the backup comes in at its distance.
    connected(NET_A, 5, false);
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nh, route_fixture::text(NH_B));
    EXPECT_EQ(r[0].distance, 5u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 5)));

    // And back.
    connected(NET_A, 5);
    r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nh, route_fixture::text(NH_A));
    EXPECT_EQ(path(P1, 1)->route->best_distance, 1u);
}

// A refused add of the best path, a table cleared in the RIB and a lost
// connection each leave the best distance at what the RIB holds, so the
// backup still comes in when the best path's next hop goes.
TEST_F(RibScenario, BestDistanceFollowsWhatTheRibHolds)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    route(P1, NH_B, 5);
    refuse(P1, &NH_A, -7);  // a refusal the process does not retry
    route(P1, NH_A, 1);
    EXPECT_EQ(path(P1, 1)->last_rib_result, (uint32_t)-7);
    EXPECT_EQ(path(P1, 1)->route->best_distance, IP_STATIC_NO_BEST_DISTANCE);
    connected(NET_A, 5, false);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].nh, route_fixture::text(NH_B));
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 5)));
}

TEST_F(RibScenario, RefusedAddsAndDeletesAreRetried)
{
    start();
    connected(NET_A, 5);
    refuse(P1, &NH_A, IP_RIB_PATH_RES_NO_MEMORY);
    route(P1, NH_A, 1);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(ip_static_topology_is_path_install(path(P1, 1)));
    ASSERT_NE(dflt()->rib->retry_timer, nullptr);
    pump->advance(5 * SEC);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
    EXPECT_EQ(dflt()->rib->retry_timer, nullptr);

    // The delete is refused: the path stays marked and the retry sends it.
    refuse(P1, &NH_A, IP_RIB_PATH_RES_NO_MEMORY);
    connected(NET_A, 5, false);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_withdraw(path(P1, 1)));
    pump->advance(5 * SEC);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(ip_static_topology_is_path_withdraw(path(P1, 1)));
}

// A table the RIB refuses loses nothing: its adds are offered again by the
// retry.
TEST_F(RibScenario, RefusedTableIsRetried)
{
    start();
    connected(NET_A, 5);
    ip_static_topology_event_args_td a = args(P1, NH_A, 1);
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    // The RIB refuses the table outright: no route or path results.
    sr_rib_refuse_req t;
    t.table_id = T_DFLT;
    t.code = IP_RIB_TBL_RES_NOT_REGISTERED;
    t.count = 1;
    EXPECT_EQ(fx.get([&] { return rib().state().refuse(t); }), 0u);
    ip_static_main_after_event(nullptr);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(ip_static_topology_is_path_add_in_buffer(path(P1, 1)));
    pump->advance(5 * SEC);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(RibScenario, RibRestartReregistersReplaysAndSweeps)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    route(P2, NH_A, 1);
    ASSERT_EQ(rows().size(), 2u);
    pump->advance(15 * SEC);  // the first update complete
    uint16_t id = dflt()->rib->client_id;

    // A delete queued but not yet sent when the connection drops must not
    // go out on the next connection: the replay decides what the RIB keeps.
    ip_static_topology_event_args_td a = args(P2, NH_A, 1);
    a.create = 0;
    a.delete_ = 1;
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    fx.with<rib_service>([](rib_service &s) { s.restart(); });
    pump->run_until_idle();
    ASSERT_TRUE(ip_static_rib_bound());
    ASSERT_NE(dflt()->rib, nullptr);
    EXPECT_EQ(dflt()->rib->client_id, id);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
    // Until the update complete the RIB keeps what the old connection gave.
    EXPECT_EQ(rows().size(), 2u);
    pump->advance(15 * SEC);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].prefix, pfx(P1));
}

TEST_F(RibScenario, UpdateCompleteWaitsFifteenSecondsThenTenMilliseconds)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    ip_static_rib_table_td *rib = dflt()->rib;
    ASSERT_NE(rib, nullptr);
    pump->advance(14 * SEC);
    EXPECT_EQ(rib->sent_once, 0u);
    route(P2, NH_A, 1);  // restarts the delay
    pump->advance(14 * SEC);
    EXPECT_EQ(rib->sent_once, 0u);
    pump->advance(1 * SEC);
    EXPECT_EQ(rib->sent_once, 1u);
    route(P2, NH_A, 1, false);
    EXPECT_TRUE(qtm_timer_leaf_running(rib->delay_timer));
    pump->advance(10 * MS);
    EXPECT_FALSE(qtm_timer_leaf_running(rib->delay_timer));
}

TEST_F(RibScenario, StandbyWithRemoteRibOffersNothingUntilActive)
{
    setting("node_role", "2");
    fx.call([&] { rib().set_collocated(false); });
    start();
    EXPECT_EQ(ip_static_main_role, 2u);
    // The standby bind found the RIB elsewhere: it binds the ordinary way.
    pump->advance(IP_STATIC_RIB_RECONNECT_SEC * SEC);
    ASSERT_TRUE(ip_static_rib_bound());
    EXPECT_EQ(ip_static_rib_client.standby_given_up, 1u);
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    EXPECT_TRUE(rows().empty());
    set_role(1);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
}

// With the RIB on its own node a standby process keeps its standby binding
// and feeds it; becoming active replays nothing (no combined high
// availability) and leaves the routes where they are.
TEST_F(RibScenario, StandbyWithCollocatedRibKeepsItsStandbyBinding)
{
    setting("node_role", "2");
    start();
    ASSERT_TRUE(ip_static_rib_bound());
    EXPECT_EQ(ip_static_rib_client.standby_given_up, 0u);
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    ASSERT_EQ(rows().size(), 1u);
    set_role(1);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
}

// The first open comes before the role; the role's arrival opens again at
// once rather than after the 900-second retry.
TEST_F(RibScenario, RoleArrivalBindsAtOnce)
{
    setting("node_role", "0");
    start();
    EXPECT_FALSE(ip_static_rib_bound());
    set_role(1);
    EXPECT_TRUE(ip_static_rib_bound());
}

TEST_F(RibScenario, ClearedTableAndPrefixAreInstalledAgain)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    route(P2, NH_A, 1);
    sr_rib_prefix_sel sel;
    sel.table_id = T_DFLT;
    sel.has_prefix = 1;
    sel.prefix = raddr(P1);
    sel.length = PLEN;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(rows().size(), 2u);
    sel.has_prefix = 0;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P2, 1)));
}

// A metric the RIB reports never reads as one of the reserved codes.
TEST_F(RibScenario, RibMetricsStayBelowTheReservedCodes)
{
    start();
    sr_rib_route_ctl c;
    c.table_id = T_DFLT;
    c.protocol = "ospf";
    c.prefix = raddr(NET_A);
    c.length = PLEN;
    c.ifhandle = 5;
    c.distance = 110;
    c.metric = 65535;
    EXPECT_EQ(fx.get([&] { return rib().state().route_add(c); }), 0u);
    pump->run_until_idle();
    route(P1, NH_A, 1);
    ASSERT_FALSE(g_nh_codes.empty());
    EXPECT_EQ(g_nh_codes.back(), IP_STATIC_RIB_METRIC_MAX);
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
