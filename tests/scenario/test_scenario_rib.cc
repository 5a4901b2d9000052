// A static process's routes in the RIB of platformd: installs when active,
// the standby roles with and without co-location, a RIB restart, refusals
// and their retries, a better distance over and back, clears and timers.
#include <string.h>

#include <algorithm>
#include <map>

#include "ip_static_trace_catalogue.h"
#include "rib_scenario.h"
#include "tlog.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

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

// Equal-cost paths of one route, step by step: each joins without flushing
// the others and the route carries the best tag among them; the path with
// the best tag leaves and the next best tag is the route's; a better path
// replaces them all with one flushing header, and gives them back.
TEST_F(RibScenario, EqualCostPathsCarryTheBestTagAmongThem)
{
    const ip_static_addr_td NET_C = addr("2001:db8:c::", "203.0.113.0");
    const ip_static_addr_td NH_C = addr("2001:db8:c::1", "203.0.113.1");
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    connected(NET_C, 7);
    const std::string a = route_fixture::text(NH_A), b = route_fixture::text(NH_B), c = route_fixture::text(NH_C);
    struct Step {
        const ip_static_addr_td *nh;
        uint16_t distance;
        uint32_t tag;
        bool add;
        std::vector<std::string> rib;  // "next hop distance tag", one per path
    } steps[] = {
        {&NH_A, 5, 5, true, {a + " 5 5"}},
        {&NH_B, 5, 9, true, {a + " 5 9", b + " 5 9"}},
        {&NH_C, 5, 3, true, {a + " 5 9", b + " 5 9", c + " 5 9"}},
        {&NH_B, 5, 9, false, {a + " 5 5", c + " 5 5"}},
        {&NH_B, 1, 2, true, {b + " 1 2"}},
        {&NH_B, 1, 2, false, {a + " 5 5", c + " 5 5"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE((s.add ? "+" : "-") + route_fixture::text(*s.nh) + " " + std::to_string(s.distance));
        ip_static_topology_event_args_td e = args(P1, *s.nh, s.distance);
        e.tag = s.tag;
        if (!s.add) {
            e.create = 0;
            e.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&e), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<std::string> held;
        for (auto &r : rep.rows) {
            ip_static_addr_td n{};
            memcpy(n.bytes, r.next_hop.bytes, ALEN);
            if (r.protocol == "static")
                held.push_back(route_fixture::text(n) + " " + std::to_string(r.distance) + " " + std::to_string(r.tag));
        }
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, s.rib);
        // Only the paths at the best distance carry the best tag's bit.
        ip_static_route_td *route = ip_static_topology_route_search(dflt()->topology, &P1, PLEN);
        ASSERT_NE(route, nullptr);
        for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
            if (ip_static_topology_is_path_best_tag(p)) {
                EXPECT_EQ(p->distance, route->best_distance);
            }
        }
    }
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

// A batch the RIB fails while a large delete fills batch after batch: every
// delete goes through, the deletes of the lost batch, whose paths are gone
// by then, are sent again by the table's retry, and the RIB keeps only the
// route that stays (it keeps the table registered).
TEST_F(RibScenario, DeletesOfALostBatchAreSentAgain)
{
    // A route header needs room for that many paths: batches of about a
    // hundred routes.
    setting("max_lb_paths", "6500");
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    std::vector<ip_static_addr_td> many(600, addr("2001:db8::", "10.0.0.0"));
    for (uint32_t i = 0; i < many.size(); i++) {
        uint32_t at = ALEN == 4 ? 1 : 4;
        many[i].bytes[at] = (uint8_t)(0x10 + (i >> 8));
        many[i].bytes[at + 1] = (uint8_t)i;
    }
    auto all = [&](bool add) {
        uint32_t failed = 0;
        for (const ip_static_addr_td &p : many) {
            ip_static_topology_event_args_td a = args(p, NH_A, 1);
            if (!add) {
                a.create = 0;
                a.delete_ = 1;
            }
            failed += ip_static_topology_event(&a) != 0 ? 1 : 0;
        }
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
        return failed;
    };
    ASSERT_EQ(all(true), 0u);
    ASSERT_EQ(rows().size(), many.size() + 1);

    fail("rib", "batch", 1, 0x42001600);
    EXPECT_EQ(all(false), 0u);
    EXPECT_EQ(ip_static_topology_route_search(dflt()->topology, &many[0], PLEN), nullptr);
    EXPECT_NE(ip_static_rib_gone_count(dflt()), 0u);
    ASSERT_NE(dflt()->rib->retry_timer, nullptr);
    pump->advance(5 * SEC);
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].prefix, pfx(P1));
    EXPECT_EQ(ip_static_rib_gone_count(dflt()), 0u);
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

// The message numbers of the trace records a run wrote after `from`, of
// the given numbers only, oldest first.
static std::vector<uint32_t> traced_since(uint64_t from, std::initializer_list<uint32_t> numbers)
{
    std::map<uint64_t, uint32_t> by_id;
    for (uint32_t n : numbers)
        by_id[ip_static_trace_catalogue_find(n)->id] = n;
    struct walk {
        uint64_t from;
        const std::map<uint64_t, uint32_t> *ids;
        std::vector<uint32_t> out;
    } seen{from, &by_id, {}};
    tlog_reader_t *r = nullptr;
    if (tlog_reader_open((std::string("static/") + IP_STATIC_AFI_NAME).c_str(), &r) != 0)
        return {};
    (void)tlog_reader_walk(
        r,
        [](const tlog_record_t *rec, void *ctx) {
            auto *w = static_cast<walk *>(ctx);
            auto it = w->ids->find(rec->id);
            if (rec->seq > w->from && it != w->ids->end())
                w->out.push_back(it->second);
            return 0;
        },
        &seen, nullptr);
    tlog_reader_close(r);
    return seen.out;
}

static uint64_t last_trace_seq()
{
    uint64_t last = 0;
    tlog_reader_t *r = nullptr;
    if (tlog_reader_open((std::string("static/") + IP_STATIC_AFI_NAME).c_str(), &r) != 0)
        return 0;
    (void)tlog_reader_walk(
        r,
        [](const tlog_record_t *rec, void *ctx) {
            *static_cast<uint64_t *>(ctx) = rec->seq;
            return 0;
        },
        &last, nullptr);
    tlog_reader_close(r);
    return last;
}

// A retry and the update complete of a table due in one run (the process
// was busy past both): the adds the retry offers again reach the RIB before
// the update complete (which ends a resynchronisation by sweeping what was
// not sent again), and are not left behind in the buffer.
TEST_F(RibScenario, AnUpdateCompleteFollowsTheAddsOfItsRun)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    pump->advance(15 * SEC);  // the first update complete: later delays are 10 ms
    ASSERT_EQ(dflt()->rib->sent_once, 1u);
    refuse(P2, &NH_A, IP_RIB_PATH_RES_NO_MEMORY);
    route(P2, NH_A, 1);  // refused: retried in 5 seconds
    ASSERT_NE(dflt()->rib->retry_timer, nullptr);
    pump->advance(4995 * MS);
    route(P1, NH_A, 1, false);  // a clean batch: the update complete 10 ms later
    ASSERT_TRUE(qtm_timer_leaf_running(dflt()->rib->delay_timer));

    uint64_t from = last_trace_seq();
    sr_clock_advance_ns(SEC);
    pump->run_until_idle();
    EXPECT_EQ(traced_since(from, {IP_STATIC_TRC_RIB_SENDING_BATCH_RIB, IP_STATIC_TRC_RIB_SENDING_UPDATE_COMPLETE}),
              (std::vector<uint32_t>{IP_STATIC_TRC_RIB_SENDING_BATCH_RIB, IP_STATIC_TRC_RIB_SENDING_UPDATE_COMPLETE}));
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].prefix, pfx(P2));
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

// With combined high availability (as the capability plug-in reports it), a
// standby that becomes active with the RIB on its node replays: its table
// registers again and sends its routes, and then runs without the
// update-complete timers it had.
TEST_F(RibScenario, ActivationWithTheRibCollocatedReplaysUnderCombinedHighAvailability)
{
    setting("node_role", "2");
    start();
    ip_static_rp_and_lc_combined_ha = 1;
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    ASSERT_EQ(rows().size(), 1u);
    ASSERT_NE(dflt()->rib->delay_timer, nullptr);
    set_role(1);
    ip_static_rp_and_lc_combined_ha = 0;
    EXPECT_EQ(rows().size(), 1u);
    ASSERT_NE(dflt()->rib, nullptr);
    EXPECT_EQ(dflt()->rib->delay_timer, nullptr) << "not replayed";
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

// A metric the RIB reports never reads as one of the reserved codes: a
// resolving route of metric 65535 resolves the next hop.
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
    ASSERT_NE(nh(NH_A), nullptr);
    EXPECT_EQ(nh(NH_A)->state, 1u);
    EXPECT_EQ(nh(NH_A)->ifh, 5u);
    EXPECT_EQ(nh(NH_A)->last_rib_state, 1u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(fx.get([&] { return rib().state().route_del(c); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(nh(NH_A)->state, 0u);
    EXPECT_EQ(nh(NH_A)->ifh, 0u);
    EXPECT_EQ(nh(NH_A)->last_rib_state, 0u);
    EXPECT_TRUE(rows().empty());
}

// The replay after a failover registers every table again and sends its
// routes; the table then runs without update-complete timers.
TEST_F(RibScenario, ReplayAfterFailoverSendsEverythingAgain)
{
    start();
    connected(NET_A, 5);
    route(P1, NH_A, 1);
    route(P2, NH_A, 1);
    ASSERT_EQ(ip_static_replay_to_rib_post_rpfo(), 0u);
    pump->run_until_idle();
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_NE(dflt()->rib, nullptr);
    EXPECT_EQ(dflt()->rib->delay_timer, nullptr);
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P1, 1)));
    EXPECT_TRUE(ip_static_topology_is_path_install(path(P2, 1)));
}

}  // namespace
