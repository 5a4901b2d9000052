// Next-hop resolution of a whole static process against platformd's RIB:
// what reaches the RIB as the routes covering next hops come and go, as the
// router's own interface addresses cover them, as the RIB clears a table or
// converges after a restart, and as its timers run on the virtual clock.
#include <string.h>

#include "adrp_al.h"
#include "control/control_service.h"
#include "im/im_service.h"
#include "imc.h"
#include "rib_scenario.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

const ip_static_addr_td NH_C = addr("2001:db8:c::1", "203.0.113.1");
const ip_static_addr_td P3 = addr("2001:db8:3::", "10.3.0.0");

struct NextHopScenario : RibScenario {
    im_service &im() { return *fx.server().service<im_service>(); }

    // An interface of the default table, up.
    uint32_t interface(const char *name)
    {
        uint32_t ifh = 0;
        EXPECT_EQ(fx.get([&] { return im().create(name, 0, IMC_NODE_NONE, &ifh); }), 0u);
        EXPECT_EQ(fx.get([&] { return im().set_state(name, IMC_STATE_UP); }), 0u);
        pump->run_until_idle();
        return ifh;
    }
    void address(const char *name, const ip_static_addr_td &a, bool add = true, bool primary = true)
    {
        if (add) {
            sr_im_addr x;
            memcpy(x.addr, a.bytes, ALEN);
            x.prefix_len = (uint8_t)PLEN;
            x.flags = ALEN == 4 && primary ? ADRP_AL_ADDR_PRIMARY : 0;
            EXPECT_EQ(fx.get([&] { return im().addr_add(name, AFI, x); }), 0u);
        } else {
            EXPECT_EQ(fx.get([&] { return im().addr_del(name, AFI, a.bytes, (uint8_t)PLEN); }), 0u);
        }
        pump->run_until_idle();
    }
    // A route through an interface and a next hop.
    void route_via(const ip_static_addr_td &prefix, const char *ifname, const ip_static_addr_td &nh, bool add = true,
                   uint16_t distance = 1)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, distance);
        a.if_name = ifname;
        if (!add) {
            a.create = 0;
            a.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    std::vector<std::string> next_hops_in_rib()
    {
        std::vector<std::string> out;
        for (const Row &r : rows())
            out.push_back(r.prefix + " via " + r.nh + " " + std::to_string(r.distance));
        return out;
    }
    std::string row(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, uint32_t distance)
    {
        return pfx(prefix) + " via " + route_fixture::text(nh) + " " + std::to_string(distance);
    }
};

using Rows = std::vector<std::string>;

// A route with a better path through a next hop nothing resolves and a
// backup of higher distance through one that resolves: the backup is in
// the RIB until a route covering the better next hop appears, then the
// better path, and the backup again once that route goes. Whatever kind of
// route resolves the next hop, connected or not.
TEST_F(NextHopScenario, CoveringRoutesInstallAndWithdrawThePathsThroughThem)
{
    struct Case {
        const char *protocol;
        uint32_t connected_flag;
    } cases[] = {{"connected", IP_STATIC_NHDB_FLAG_CONNECTED}, {"ospf", 0}};
    start();
    connected(NET_A, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        route(P1, NH_B, 1);
        route(P1, NH_A, 5);
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_A, 5)});
        ASSERT_NE(nh(NH_B), nullptr);
        EXPECT_EQ(nh(NH_B)->state, 0u);
        EXPECT_FALSE(ip_static_topology_is_path_install(path(P1, 1)));

        sr_rib_route_ctl cover;
        cover.table_id = T_DFLT;
        cover.protocol = c.protocol;
        cover.prefix = raddr(NET_B);
        cover.length = PLEN;
        cover.ifhandle = 6;
        cover.distance = 110;
        EXPECT_EQ(fx.get([&] { return rib().state().route_add(cover); }), 0u);
        pump->run_until_idle();
        EXPECT_EQ(nh(NH_B)->state, 1u);
        EXPECT_EQ(nh(NH_B)->ifh, 6u);
        EXPECT_EQ(nh(NH_B)->flags & IP_STATIC_NHDB_FLAG_CONNECTED, c.connected_flag);
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_B, 1)});
        EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
        EXPECT_FALSE(ip_static_topology_is_path_install(path(P1, 5)));

        // A narrower route through another interface takes over the next
        // hop: the path without interface stays in; and back.
        sr_rib_route_ctl narrower = cover;
        narrower.length = PLEN + 4;
        narrower.ifhandle = 7;
        EXPECT_EQ(fx.get([&] { return rib().state().route_add(narrower); }), 0u);
        pump->run_until_idle();
        EXPECT_EQ(nh(NH_B)->ifh, 7u);
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_B, 1)});
        EXPECT_EQ(fx.get([&] { return rib().state().route_del(narrower); }), 0u);
        pump->run_until_idle();
        EXPECT_EQ(nh(NH_B)->ifh, 6u);
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_B, 1)});

        EXPECT_EQ(fx.get([&] { return rib().state().route_del(cover); }), 0u);
        pump->run_until_idle();
        EXPECT_EQ(nh(NH_B)->state, 0u);
        EXPECT_EQ(nh(NH_B)->flags & IP_STATIC_NHDB_FLAG_CONNECTED, 0u);
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_A, 5)});
        EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 5)));

        route(P1, NH_B, 1, false);
        route(P1, NH_A, 5, false);
        EXPECT_TRUE(rows().empty());
    }
}

// A path through an interface and a next hop in one of its subnets is
// resolved by the interface's address alone, with nothing in the RIB
// covering the next hop; it goes with the address, and a next hop that is
// the interface's own address is never installed.
TEST_F(NextHopScenario, TheRoutersOwnAddressesResolveWithoutTheRib)
{
    start();
    uint32_t gi0 = interface("Gi0");
    const ip_static_addr_td own = addr("2001:db8:c::2", "203.0.113.2");
    route_via(P1, "Gi0", NH_C);
    EXPECT_TRUE(rows().empty());
    address("Gi0", own);
    ASSERT_NE(nh(NH_C), nullptr);
    EXPECT_EQ(nh(NH_C)->state, 0u);
    EXPECT_EQ(nh(NH_C)->conn_state, 1u);
    EXPECT_EQ(nh(NH_C)->conn_ifh, gi0);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_C, 1)});

    address("Gi0", own, false);
    EXPECT_EQ(nh(NH_C)->conn_state, 0u);
    EXPECT_TRUE(rows().empty());

    // The path found the address already there when it was made.
    address("Gi0", own);
    route_via(P2, "Gi0", NH_C);
    EXPECT_EQ(rows().size(), 2u);
    route_via(P1, "Gi0", NH_C, false);
    route_via(P2, "Gi0", NH_C, false);

    // A next hop that is the router's own address.
    route_via(P1, "Gi0", own);
    ASSERT_NE(nh(own), nullptr);
    EXPECT_TRUE(ip_static_is_nexthop_local_ip(nh(own)));
    EXPECT_TRUE(rows().empty());
}

// A path through an interface resolved by both sources on that interface
// stays installed while either still resolves it.
TEST_F(NextHopScenario, EitherSourceKeepsAPathThroughAnInterface)
{
    start();
    uint32_t gi0 = interface("Gi0");
    const ip_static_addr_td own = addr("2001:db8:c::2", "203.0.113.2");
    address("Gi0", addr("2001:db8:d::2", "100.64.0.2"));  // keeps the interface up
    address("Gi0", own, true, false);
    sr_rib_route_ctl cover;
    cover.table_id = T_DFLT;
    cover.protocol = "ospf";
    cover.prefix = raddr(own);
    cover.length = PLEN - 8;
    cover.ifhandle = gi0;
    cover.distance = 110;
    EXPECT_EQ(fx.get([&] { return rib().state().route_add(cover); }), 0u);
    pump->run_until_idle();
    route_via(P1, "Gi0", NH_C);
    EXPECT_EQ(nh(NH_C)->state, 1u);
    EXPECT_EQ(nh(NH_C)->conn_state, 1u);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_C, 1)});
    address("Gi0", own, false);
    EXPECT_EQ(nh(NH_C)->conn_state, 0u);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_C, 1)});
    address("Gi0", own, true, false);
    EXPECT_EQ(fx.get([&] { return rib().state().route_del(cover); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(nh(NH_C)->state, 0u);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_C, 1)});
}

// A next hop that moves to the interface of a better path of its routes:
// the better path takes over and the path through the interface the next
// hop left goes out of the RIB, whichever of the two the next hop's walk
// reaches first (the paths of P1 were made better one first, those of P2
// the other way round).
TEST_F(NextHopScenario, APathThroughTheInterfaceItsNextHopLeftGoesOut)
{
    start();
    uint32_t gi0 = interface("Gi0"), gi1 = interface("Gi1");
    address("Gi0", addr("2001:db8:d::2", "100.64.0.2"));
    address("Gi1", addr("2001:db8:e::2", "100.64.1.2"));
    route_via(P1, "Gi1", NH_A, true, 1);
    route_via(P1, "Gi0", NH_A, true, 5);
    route_via(P2, "Gi0", NH_A, true, 5);
    route_via(P2, "Gi1", NH_A, true, 1);
    connected(NET_A, gi0);
    EXPECT_EQ(next_hops_in_rib(), (Rows{row(P1, NH_A, 5), row(P2, NH_A, 5)}));
    // The case that matters: the walk goes in path order.
    ASSERT_TRUE(path(P1, 1) < path(P1, 5) || path(P2, 1) < path(P2, 5));

    sr_rib_route_ctl narrower;
    narrower.table_id = T_DFLT;
    narrower.protocol = "connected";
    narrower.prefix = raddr(NET_A);
    narrower.length = PLEN + 4;
    narrower.ifhandle = gi1;
    EXPECT_EQ(fx.get([&] { return rib().state().route_add(narrower); }), 0u);
    pump->run_until_idle();
    ASSERT_EQ(nh(NH_A)->ifh, gi1);
    EXPECT_EQ(next_hops_in_rib(), (Rows{row(P1, NH_A, 1), row(P2, NH_A, 1)}));
    for (const ip_static_addr_td *p : {&P1, &P2}) {
        SCOPED_TRACE(route_fixture::text(*p));
        EXPECT_TRUE(ip_static_topology_is_path_install(path(*p, 1)));
        EXPECT_FALSE(ip_static_topology_is_path_install(path(*p, 5)));
        EXPECT_EQ(path(*p, 1)->route->best_distance, 1u);
    }

    // And back: the path through Gi0 returns at its own distance.
    EXPECT_EQ(fx.get([&] { return rib().state().route_del(narrower); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(next_hops_in_rib(), (Rows{row(P1, NH_A, 5), row(P2, NH_A, 5)}));
}

// A RIB result names a path by interface handle; a path whose interface the
// process knows only by name yet (handle 0) is matched by the name of the
// result's handle. A result naming another interface clears the path's
// install, withdraw and queued bits (the RIB does not hold it through its
// interface); one without a handle does not match it.
TEST_F(NextHopScenario, AResultMatchesAPathWithoutAHandleByItsInterfaceName)
{
    start();
    route_via(P1, "Gi9", NH_A);
    ip_static_path_td *p = path(P1, 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ip_static_topology_ifh_from_path(p), 0u);
    // The interface manager has them; the process has not heard of them yet.
    uint32_t gi8 = 0, gi9 = 0;
    EXPECT_EQ(fx.get([&] { return im().create("Gi8", 0, IMC_NODE_NONE, &gi8); }), 0u);
    EXPECT_EQ(fx.get([&] { return im().create("Gi9", 0, IMC_NODE_NONE, &gi9); }), 0u);
    const uint16_t bits = IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_WITHDRAW | IP_STATIC_PATH_ADD_IN_BUFFER;
    struct {
        const char *what;
        uint32_t ifh;
        int found;
        uint16_t bits_after;
    } cases[] = {{"another interface", gi8, 0, 0}, {"no handle", 0, 0, bits}, {"its interface", gi9, 1, bits}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ip_static_path_rib_add_answered(p);
        ip_static_path_rib_hold_out(p, true);
        ip_static_path_rib_add_queued(p, 0);
        ip_static_path_td *found = nullptr, *copy = nullptr;
        EXPECT_EQ(ip_static_topology_path_lookup(T_DFLT, &P1, PLEN, &NH_A, c.ifh, T_DFLT, &found, &copy), c.found);
        EXPECT_EQ(found, c.found != 0 ? p : nullptr);
        EXPECT_EQ(p->status & bits, c.bits_after);
    }
    ip_static_path_rib_dropped(p);
}

#ifndef IP_STATIC_IPV4
// A link-local next hop is resolved by its interface alone: installed while
// the RIB answers that nothing covers it, and kept when the RIB's answer
// changes.
TEST_F(NextHopScenario, ALinkLocalNextHopNeedsOnlyItsInterface)
{
    start();
    interface("Gi0");
    address("Gi0", addr("2001:db8:c::2", "0.0.0.0"));  // the interface runs IPv6
    const ip_static_addr_td ll = addr("fe80::1", "0.0.0.0");
    route_via(P1, "Gi0", ll);
    ASSERT_NE(nh(ll), nullptr);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, ll, 1)});
    sr_rib_route_ctl any;
    any.table_id = T_DFLT;
    any.protocol = "ospf";
    any.prefix = raddr(addr("::", "0.0.0.0"));
    any.length = 0;
    any.ifhandle = 9;
    for (bool add : {true, false}) {
        EXPECT_EQ(fx.get([&] { return add ? rib().state().route_add(any) : rib().state().route_del(any); }), 0u);
        pump->run_until_idle();
        EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, ll, 1)}) << (add ? "covered" : "uncovered");
    }
}
#endif

// A restart of the RIB whose next-hop registrations then fail leaves the
// next hops marked and unresolved: the route is not sent again, and the
// RIB drops it at the update complete; convergence sweeps the marks. A
// whole-table clear registers the next hops again and the route returns.
TEST_F(NextHopScenario, ClearAndConvergenceSettleMarkedNextHops)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    pump->advance(15 * SEC);
    ASSERT_EQ(rows().size(), 1u);

    fail("rib", "nh_register", 1, 0x409b0800);
    fx.with<rib_service>([](rib_service &s) { s.restart(); });
    pump->run_until_idle();
    ASSERT_TRUE(ip_static_rib_bound());
    ASSERT_NE(nh(NH_A), nullptr);
    EXPECT_NE(nh(NH_A)->flags & IP_STATIC_NHDB_FLAG_MARKED, 0u);
    EXPECT_EQ(nh(NH_A)->state, 0u);
    EXPECT_FALSE(ip_static_topology_is_path_install(path(P1, 1)));
    EXPECT_EQ(rows().size(), 1u);  // kept by the RIB until the update complete

    pump->advance(15 * SEC);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(nh(NH_A)->flags & IP_STATIC_NHDB_FLAG_MARKED, 0u);

    sr_rib_prefix_sel sel;
    sel.table_id = T_DFLT;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(nh(NH_A)->state, 1u);
    EXPECT_NE(nh(NH_A)->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED, 0u);
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_A, 1)});
}

// A clear marks nothing: next hops that the RIB still resolves keep their
// paths in after a whole-table clear, and a prefix clear re-installs only
// that prefix.
TEST_F(NextHopScenario, ClearedNextHopsResolveAgain)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    route(P1, NH_A, 1);
    route(P2, NH_B, 1);
    sr_rib_prefix_sel sel;
    sel.table_id = T_DFLT;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(next_hops_in_rib(), (Rows{row(P1, NH_A, 1), row(P2, NH_B, 1)}));
    for (const ip_static_addr_td *a : {&NH_A, &NH_B}) {
        EXPECT_EQ(nh(*a)->state, 1u);
        EXPECT_EQ(nh(*a)->flags & IP_STATIC_NHDB_FLAG_MARKED, 0u);
    }
    // The covering route of one goes while the table is being cleared.
    EXPECT_EQ(fx.get([&] {
        sr_rib_route_ctl c;
        c.table_id = T_DFLT;
        c.protocol = "connected";
        c.prefix = raddr(NET_B);
        c.length = PLEN;
        c.ifhandle = 6;
        (void)rib().state().route_del(c);
        return rib().state().clear(sel);
    }),
              0u);
    pump->run_until_idle();
    EXPECT_EQ(next_hops_in_rib(), Rows{row(P1, NH_A, 1)});
    EXPECT_EQ(nh(NH_B)->state, 0u);
}

// The update-complete delay and timeout and the retry timer run on the
// virtual clock: a steady stream of batches holds the first update
// complete back until the 120-second timeout has fired and the delay then
// runs out; a refused add is offered again 5 seconds later.
TEST_F(NextHopScenario, TimersRunOnTheVirtualClock)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    ip_static_rib_table_td *rib_state = dflt()->rib;
    ASSERT_NE(rib_state, nullptr);
    // A batch every 10 seconds: the delay never runs out.
    for (int i = 0; i < 12; i++) {
        pump->advance(10 * SEC);
        route(P2, NH_A, 1, i % 2 == 0);
    }
    // The timeout fired at 120 seconds; the delay restarted at 110 runs out
    // at 125, whatever batch comes now.
    EXPECT_EQ(rib_state->sent_once, 0u);
    EXPECT_EQ(rib_state->timeout_fired, 1u);
    route(P2, NH_A, 1);
    pump->advance(4 * SEC);
    EXPECT_EQ(rib_state->sent_once, 0u);
    pump->advance(1 * SEC);
    EXPECT_EQ(rib_state->sent_once, 1u);
    EXPECT_EQ(rib_state->timeout_fired, 0u);

    refuse(P3, &NH_A, IP_RIB_PATH_RES_NO_MEMORY);
    route(P3, NH_A, 1);
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_NE(dflt()->rib->retry_timer, nullptr);
    pump->advance(4 * SEC);
    EXPECT_EQ(rows().size(), 2u);
    pump->advance(1 * SEC);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(dflt()->rib->retry_timer, nullptr);
}

}  // namespace

namespace {

// The RIB's table events: a table it does not have takes no routes until it
// is created, which offers them all; a full table takes no new route until
// it is no longer full, which offers every path again.
TEST_F(NextHopScenario, TableEventsOfferThePathsAgain)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    auto state = [&](uint32_t what, uint32_t limit) {
        EXPECT_EQ(fx.get([&] { return rib().state().table_state(sr_rib_table_state_req{T_DFLT, what, limit}); }), 0u);
        pump->run_until_idle();
    };
    state(SR_RIB_TABLE_ABSENT, 0);
    route(P2, NH_A, 1);
    EXPECT_FALSE(ip_static_topology_is_path_install(path(P2, 1)));
    state(SR_RIB_TABLE_CREATED, 0);
    EXPECT_EQ(next_hops_in_rib(), (Rows{row(P1, NH_A, 1), row(P2, NH_A, 1)}));
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P2, 1)));

    // Full at the routes it holds (the connected route and the two).
    state(SR_RIB_TABLE_LIMIT, 3);
    route(P3, NH_A, 1);
    EXPECT_FALSE(ip_static_topology_is_path_install(path(P3, 1)));
    EXPECT_EQ(rows().size(), 2u);
    state(SR_RIB_TABLE_LIMIT, 0);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P3, 1)));
}

}  // namespace
