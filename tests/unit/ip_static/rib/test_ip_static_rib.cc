// The RIB client against platformd's RIB: the handle and next-hop table a
// path is added, deleted and matched with, a protocol registration the RIB
// refuses, and a batch the RIB does not answer.
#include <string.h>

#include "ip_static_ifdb.h"
#include "ip_static_tedb.h"
#include "ip_static_trace.h"
#include "scenario/rib_scenario.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

// Explicit paths: one record, always up, behind tunnel handle 0x7700.
int g_te_record;
ekkono tedb_create(const char *, ip_static_tedb_td **tedb)
{
    *tedb = reinterpret_cast<ip_static_tedb_td *>(&g_te_record);
    return 0;
}
[[maybe_unused]] const bool g_te_set =
    (ip_static_path_deps.tedb_create = tedb_create, ip_static_path_deps.tedb_lookup = tedb_create,
     ip_static_path_deps.tedb_path_add = [](ip_static_tedb_td *, ip_static_path_td *) -> ekkono { return 0; },
     ip_static_path_deps.tedb_path_delete = [](ip_static_tedb_td *, ip_static_path_td *) {},
     ip_static_path_deps.tedb_name = [](const ip_static_tedb_td *) { return "te1"; },
     ip_static_path_deps.tedb_ifh = [](const ip_static_tedb_td *) -> uint32_t { return 0x7700; },
     ip_static_path_deps.tedb_resolved = [](const ip_static_tedb_td *) { return 1; },
     ip_static_path_deps.tedb_binding_label = [](const ip_static_tedb_td *) -> uint32_t { return 24001; }, true);

}  // namespace

namespace {

// Sends answered "unreadable" while this is above 0.
int g_unreadable_sends;
int send_unreadable(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out)
{
    if (g_unreadable_sends > 0) {
        g_unreadable_sends--;
        (void)ip_rib_batch_buffer_init2(conn, bb);
        return IP_RIB_SEND_MSG_ERROR;
    }
    return ip_rib_batch_buffer_send(conn, bb, out);
}

// Batches sent ahead answered "unreadable" while this is above 0.
int g_unreadable_finishes;
int finish_unreadable(ip_rib_conn_t *conn, ip_rib_batch_args_out_t *out)
{
    int res = ip_rib_batch_buffer_send_finish(conn, out);
    if (g_unreadable_finishes > 0 && res == IP_RIB_SEND_OK) {
        g_unreadable_finishes--;
        return IP_RIB_SEND_MSG_ERROR;
    }
    return res;
}

// Registrations answered with a failure (or with success and no client id)
// while these are above 0; the client ids of update completes and
// unregistrations sent.
int g_register_fails, g_register_no_id;
std::vector<uint16_t> g_ids_sent;
ekkono register_failing(ip_rib_conn_t *conn, ip_rib_register_args_t *args)
{
    if (g_register_fails > 0) {
        g_register_fails--;
        return IP_RIB_ERR_FULL;
    }
    if (g_register_no_id > 0) {
        g_register_no_id--;
        return 0;
    }
    return ip_rib_register_protocol_2(conn, args);
}
ekkono update_complete_recorded(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id)
{
    g_ids_sent.push_back(client_id);
    return ip_rib_update_complete(conn, client_id, table_id);
}
ekkono unregister_recorded(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id)
{
    g_ids_sent.push_back(client_id);
    return ip_rib_protocol_unregister(conn, client_id, table_id);
}

// The texts of trace message 100, which the results of a batch write.
std::vector<std::string> g_path_traces;
void path_traced(uint32_t msgno, const ip_static_trace_arg *args, size_t count)
{
    if (msgno == IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH && count > 0 && args[0].kind == ip_static_trace_arg::TEXT)
        g_path_traces.emplace_back(args[0].text);
}

// The recorders stand in the RIB client's and the trace's seams from the start.
[[maybe_unused]] const bool g_recorders_set =
    (ip_static_rib_calls.send = send_unreadable, ip_static_rib_calls.send_finish = finish_unreadable,
     ip_static_rib_calls.register_protocol = register_failing,
     ip_static_rib_calls.update_complete = update_complete_recorded,
     ip_static_rib_calls.unregister = unregister_recorded, ip_static_trace_observer = path_traced, true);

}  // namespace

namespace {

struct RibClient : RibScenario {
    uint32_t define(const char *vrf)
    {
        uint32_t id = 0;
        registry_service &reg = *fx.server().service<registry_service>();
        EXPECT_EQ(fx.get([&] {
            reg.vrf_define(vrf, nullptr);
            return reg.table_define(vrf, "default", AFI, 1, &id);
        }),
                  0u);
        pump->run_until_idle();
        return id;
    }
    // The RIB's static rows of a table.
    std::vector<sr_rib_show_row> rib_rows(uint32_t tableid)
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = tableid;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<sr_rib_show_row> out;
        for (auto &r : rep.rows)
            if (r.protocol == "static")
                out.push_back(r);
        return out;
    }
    ip_static_path_td *only_path(uint32_t tableid, const ip_static_addr_td &prefix)
    {
        ip_static_tdb_td *tdb = nullptr;
        EXPECT_EQ(ip_static_tdb_lookup_table(tableid, &tdb), 0u);
        ip_static_route_td *r = ip_static_topology_route_search(tdb->topology, &prefix, PLEN);
        return r != nullptr ? r->paths.head : nullptr;
    }
};

// A path through an explicit path is added and deleted with the tunnel's
// handle and its own table as next-hop table, also when it names an
// interface and outside the default table; both results find the path.
TEST_F(RibClient, ExplicitPathIsAddedDeletedAndMatchedAlike)
{
    start();
    uint32_t red = define("red");
    ASSERT_NE(red, 0u);
    struct Case {
        const char *vrf;
        uint32_t tableid;
        const char *ifname;
    } cases[] = {{"red", red, nullptr}, {"default", T_DFLT, "Gi0/0/0/1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vrf);
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = c.tableid;
        a.vrf_name = c.vrf;
        a.table_name = "default";
        a.afi = AFI;
        a.safi = 1;
        a.prefix = &P1;
        a.prefix_len = PLEN;
        a.if_name = c.ifname;
        a.explicit_path_name = "te1";
        a.distance = 1;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_path_td *p = only_path(c.tableid, P1);
        ASSERT_NE(p, nullptr);
        if (p->idb != nullptr) {
            // The interface decides a path that has one: bring it up.
            p->idb->ifh = 0x500;
            p->idb->state = IP_STATIC_IDB_STATE_UP;
            ASSERT_EQ(ip_static_rib_new_path(ip_static_path_tdb(p), p), 0u);
        }
        g_path_traces.clear();
        ip_static_main_after_event(nullptr);
        auto rows = rib_rows(c.tableid);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].ifhandle, 0x7700u);
        EXPECT_TRUE(ip_static_topology_is_path_install(p));
        EXPECT_EQ(g_path_traces, (std::vector<std::string>{"installpath", "update path attributes"}));

        g_path_traces.clear();
        ASSERT_EQ(ip_static_rib_old_path(ip_static_path_tdb(p), p), 0u);
        ip_static_main_after_event(nullptr);
        EXPECT_TRUE(rib_rows(c.tableid).empty());
        EXPECT_FALSE(ip_static_topology_is_path_withdraw(p));
        EXPECT_EQ(g_path_traces, (std::vector<std::string>{"delete path", "update path attributes"}));
        EXPECT_EQ(p->last_rib_result, (uint32_t)IP_RIB_PATH_RES_OK);
    }
}

// One batch for two tables, the first of which the RIB has not created: the
// other table's results are applied as any, and it arms its update complete
// instead of retrying.
TEST_F(RibClient, ATableNotCreatedLeavesTheOtherTableOfItsBatchAlone)
{
    start();
    uint32_t red = define("red");
    ASSERT_NE(red, 0u);
    ip_static_addr_td nh = addr("2001:db8::1", "10.0.0.1");
    auto add = [&](const char *vrf, uint32_t tableid) {
        ip_static_topology_event_args_td a = args(P1, nh, 1);
        a.tableid = tableid;
        a.vrf_name = vrf;
        a.path_flags = IP_STATIC_PATH_FLAG_PERMANENT;  // offered without resolution
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
    };
    add("red", red);  // the red table is made and registered
    ip_static_main_after_event(nullptr);
    pump->run_until_idle();
    ASSERT_EQ(rib_rows(red).size(), 1u);
    fx.call([&] {
        sr_rib_table_state_req q;
        q.table_id = T_DFLT;
        q.what = SR_RIB_TABLE_ABSENT;  // answered "not created", the process not told
        EXPECT_EQ(rib().state().table_state(q), 0u);
    });
    ip_static_tdb_td *tdb = nullptr;
    ASSERT_EQ(ip_static_tdb_lookup_table(red, &tdb), 0u);
    ASSERT_EQ(ip_static_rib_old_path(tdb, only_path(red, P1)), 0u);
    ip_static_main_after_event(nullptr);
    pump->advance(IP_STATIC_RIB_UC_DELAY_FIRST_MS * MS);  // the update complete goes
    ASSERT_EQ(tdb->rib->retry_parent, nullptr);

    add("default", T_DFLT);
    ASSERT_EQ(ip_static_rib_new_path(tdb, only_path(red, P1)), 0u);
    ASSERT_EQ(ip_static_rib_bb->sent_count, 2u) << "one batch for both tables";
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(rib_rows(red).size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_install(only_path(red, P1)));
    EXPECT_EQ(tdb->rib->retry_parent, nullptr) << "the red table does not retry";
    EXPECT_TRUE(qtm_timer_leaf_running(tdb->rib->delay_timer)) << "its update complete is armed";
    EXPECT_TRUE(ip_static_rib_is_tdb_not_created(dflt()));
}

// A registration the RIB refuses (or answers without a client id) leaves
// the table without RIB state, sends nothing under the unregistered id, and
// is tried again.
TEST_F(RibClient, RefusedRegistrationIsRetried)
{
    for (int *fault : {&g_register_fails, &g_register_no_id}) {
        SCOPED_TRACE(fault == &g_register_fails ? "refused" : "no client id");
        if (evm == nullptr) {
            start();
            connected(NET_A, 5);
        }
        g_ids_sent.clear();
        *fault = 1;
        route(P1, NH_A, 1);
        ASSERT_NE(dflt(), nullptr);
        EXPECT_EQ(dflt()->rib, nullptr);
        EXPECT_TRUE(rows().empty());
        pump->advance(IP_STATIC_RIB_REGISTER_RETRY_MS * MS);
        ASSERT_NE(dflt()->rib, nullptr);
        EXPECT_NE(dflt()->rib->client_id, IP_RIB_CLIENT_ID_NONE);
        EXPECT_EQ(rows().size(), 1u);
        for (uint16_t id : g_ids_sent)
            EXPECT_NE(id, IP_RIB_CLIENT_ID_NONE);
        // The table goes with its last route and comes back for the next case.
        route(P1, NH_A, 1, false);
        ASSERT_EQ(dflt(), nullptr);
    }
}

// A batch the RIB cannot read loses nothing: its adds are forgotten, the
// route's best distance follows, and the retry sends them again.
TEST_F(RibClient, UnansweredBatchIsRetried)
{
    start();
    connected(NET_A, 5);
    g_unreadable_sends = 1;
    route(P1, NH_A, 1);
    EXPECT_TRUE(rows().empty());
    ip_static_path_td *p = path(P1, 1);
    EXPECT_FALSE(ip_static_topology_is_path_add_in_buffer(p));
    EXPECT_EQ(p->route->best_distance, IP_STATIC_NO_BEST_DISTANCE);
    pump->advance(IP_STATIC_RIB_RETRY_MS * MS);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(ip_static_topology_is_path_install(p));
}

// More routes in one event than one batch holds: the buffer goes out ahead
// when full, before the next route header, and every result comes back by
// the flush after the event, also for a route deleted while the batch that
// added it was in flight, and for a batch in flight that goes unanswered.
struct RibBatchesAhead : RibClient {
    static constexpr uint32_t n = 40000;
    std::vector<ip_static_addr_td> prefixes = std::vector<ip_static_addr_td>(n);
    ip_static_addr_td nh = addr("2001:db8::1", "10.0.0.1");
    ip_static_topology_event_args_td a = args(nh, nh, 1);

    void SetUp() override
    {
        RibClient::SetUp();
        a.prefix_len = ALEN * 8;
        a.path_flags = IP_STATIC_PATH_FLAG_PERMANENT;  // offered without resolution
        for (uint32_t i = 0; i < n; i++) {
            prefixes[i] = addr("2001:db8:1::", "10.0.0.0");
            prefixes[i].bytes[ALEN - 2] = (uint8_t)(i >> 8);
            prefixes[i].bytes[ALEN - 1] = (uint8_t)i;
            if (ALEN == 4)
                prefixes[i].bytes[1] = (uint8_t)(i >> 16) + 1;
        }
    }
    // The event's answer: a route whose add fills the buffer carries the
    // answer of the batch in flight before it.
    ekkono set(uint32_t i, bool create)
    {
        a.create = create ? 1 : 0;
        a.delete_ = create ? 0 : 1;
        a.prefix = &prefixes[i];
        return ip_static_topology_event(&a);
    }
    uint32_t held() { return fx.get([&] { return (uint32_t)rib().state().table(T_DFLT)->routes(); }); }
    ip_static_route_td *found(uint32_t i)
    {
        return ip_static_topology_route_search(dflt()->topology, &prefixes[i], ALEN * 8);
    }
    // The RIB answers route i's next batch record (its path through `hop`,
    // or without one the route itself) with `code`, once.
    void refuse_once(uint32_t i, const ip_static_addr_td *hop, int32_t code)
    {
        sr_rib_refuse_req q;
        q.table_id = T_DFLT;
        q.has_prefix = 1;
        q.prefix.set(prefixes[i].bytes, (uint8_t)ALEN);
        q.length = ALEN * 8;
        if (hop != nullptr)
            q.next_hop.set(hop->bytes, (uint8_t)ALEN);
        q.code = code;
        q.count = 1;
        EXPECT_EQ(fx.get([&] { return rib().state().refuse(q); }), 0u);
    }
    // The static paths the RIB holds for route i, "next hop distance".
    std::vector<std::string> held_paths(uint32_t i)
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        sel.has_prefix = 1;
        sel.prefix.set(prefixes[i].bytes, (uint8_t)ALEN);
        sel.length = ALEN * 8;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<std::string> out;
        for (auto &row : rep.rows) {
            ip_static_addr_td hop{};
            memcpy(hop.bytes, row.next_hop.bytes, ALEN);
            if (row.protocol == "static")
                out.push_back(route_fixture::text(hop) + " " + std::to_string(row.distance));
        }
        return out;
    }
};

TEST_F(RibBatchesAhead, EveryResultComesBackByTheFlushAfterTheEvent)
{
    start();
    bool deleted_in_flight = false;
    for (uint32_t i = 0; i < n; i++) {
        ASSERT_EQ(set(i, true), 0u);
        if (!deleted_in_flight && ip_static_rib_bb->in_flight != 0) {
            ASSERT_EQ(set(0, false), 0u);  // its add is in flight
            deleted_in_flight = true;
        }
    }
    ASSERT_TRUE(deleted_in_flight);
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(ip_static_rib_bb->in_flight, 0u) << "nothing stays in flight between events";
    EXPECT_EQ(held(), n - 1);
    EXPECT_EQ(found(0), nullptr);
    for (uint32_t i = 1; i < n; i += 997) {
        ip_static_route_td *r = found(i);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(ip_static_topology_is_path_install(r->paths.head));
    }
}

TEST_F(RibBatchesAhead, AnUnansweredBatchSentAheadIsRetried)
{
    start();
    g_unreadable_finishes = 1;
    for (uint32_t i = 0; i < n; i++)
        (void)set(i, true);
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(g_unreadable_finishes, 0);
    EXPECT_FALSE(ip_static_topology_is_path_install(found(0)->paths.head)) << "its first batch went unanswered";
    pump->advance(IP_STATIC_RIB_RETRY_MS * MS);
    EXPECT_EQ(held(), n);
    for (uint32_t i = 0; i < n; i += 997)
        EXPECT_TRUE(ip_static_topology_is_path_install(found(i)->paths.head));
}

// A batch in flight that goes unanswered forgets its own adds only, not
// those of the full batch that goes out behind it: a route of that batch
// deleted while it is in flight leaves the RIB, and another keeps the
// distance it is installed at, so that a worse path given to it later stays
// out of the RIB.
TEST_F(RibBatchesAhead, AnUnansweredBatchLeavesTheAddsOfTheNextAlone)
{
    start();
    g_unreadable_finishes = 1;
    uint32_t next = 0;  // the first route of the batch filled while the first was in flight
    bool deleted = false;
    for (uint32_t i = 0; i < n; i++) {
        (void)set(i, true);
        if (next == 0 && ip_static_rib_bb->in_flight != 0)
            next = i;
        if (!deleted && g_unreadable_finishes == 0) {
            // The first batch went unanswered as the one holding `next` went out.
            ASSERT_EQ(set(next + 1, false), 0u);
            deleted = true;
        }
    }
    ASSERT_TRUE(deleted);
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(found(next + 1), nullptr);
    EXPECT_EQ(held_paths(next + 1), std::vector<std::string>{}) << "the deleted route stays in the RIB";
    ip_static_route_td *r = found(next);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ip_static_topology_is_path_install(r->paths.head)) << "its own batch was answered";
    EXPECT_EQ(r->best_distance, 1u);

    ip_static_addr_td worse_nh = addr("2001:db8::2", "10.0.0.2");
    ip_static_topology_event_args_td worse = a;
    worse.create = 1;
    worse.delete_ = 0;
    worse.prefix = &prefixes[next];
    worse.nexthop = &worse_nh;
    worse.distance = 5;
    ASSERT_EQ(ip_static_topology_event(&worse), 0u);
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(held_paths(next), std::vector<std::string>{route_fixture::text(nh) + " 1"})
        << "the worse path stays out of the RIB";
}

// A route the RIB refuses in a batch in flight forgets that batch's adds of
// it only: a second path of the route, queued in the batch behind and
// deleted once the refusal is known, leaves the RIB, and the first takes
// its place.
TEST_F(RibBatchesAhead, ARefusedRouteLeavesTheAddsOfTheNextBatchAlone)
{
    start();
    refuse_once(0, nullptr, IP_RIB_ROUTE_RES_BAD_PREFIX);
    ip_static_addr_td nh2 = addr("2001:db8::2", "10.0.0.2");
    ip_static_topology_event_args_td second = a;
    second.prefix = &prefixes[0];
    second.nexthop = &nh2;
    ip_static_path_td *first = nullptr;
    bool added = false, deleted = false;
    for (uint32_t i = 0; i < n; i++) {
        (void)set(i, true);
        if (i == 0)
            first = found(0)->paths.head;
        if (!added && ip_static_rib_bb->in_flight != 0) {
            second.create = 1;
            ASSERT_EQ(ip_static_topology_event(&second), 0u);  // behind the batch with the first
            added = true;
        } else if (added && !deleted && !ip_static_topology_is_path_add_in_buffer(first)) {
            // The refusal was applied as the batch with the second went out.
            second.create = 0;
            second.delete_ = 1;
            ASSERT_EQ(ip_static_topology_event(&second), 0u);
            deleted = true;
        }
    }
    ASSERT_TRUE(deleted);
    ip_static_main_after_event(nullptr);
    // The first path takes the place of the second as its partner goes.
    EXPECT_EQ(held_paths(0), std::vector<std::string>{route_fixture::text(nh) + " 1"})
        << "the deleted path stays in the RIB";
}

// A path withdrawn and added again behind the batch in flight that carries
// its first add: the refusal of that add leaves the second queued, so that
// a deletion of the route while the second is in flight withdraws it.
TEST_F(RibBatchesAhead, ARefusedAddLeavesTheSameAddQueuedBehindIt)
{
    start();
    refuse_once(0, &nh, IP_RIB_PATH_RES_TOO_MANY);
    ip_static_path_td *again = nullptr, *witness = nullptr;
    bool deleted = false;
    for (uint32_t i = 0; i < n; i++) {
        (void)set(i, true);
        if (i == 1)
            witness = found(1)->paths.head;  // in the first batch with the path
        if (again == nullptr && ip_static_rib_bb->in_flight != 0) {
            again = found(0)->paths.head;
            ASSERT_EQ(ip_static_rib_old_path(dflt(), again), 0u);
            ASSERT_EQ(ip_static_rib_new_path(dflt(), again), 0u);
        } else if (again != nullptr && !deleted && !ip_static_topology_is_path_add_in_buffer(witness)) {
            // The first batch was answered as the one with the second add went out.
            ASSERT_EQ(set(0, false), 0u);
            deleted = true;
        }
    }
    ASSERT_TRUE(deleted);
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(held_paths(0), std::vector<std::string>{}) << "the deleted route stays in the RIB";
}

#ifndef IP_STATIC_IPV4
// An IPv4-mapped next hop is keyed in an opaque record of the table; any
// other next hop is not.
TEST_F(RibClient, MappedNextHopGetsAnOpaqueRecord)
{
    start();
    ip_static_addr_td mapped = addr("::ffff:192.0.2.1", "0.0.0.0");
    ip_static_addr_td plain = addr("2001:db8::1", "0.0.0.0");
    for (const ip_static_addr_td *nh : {&plain, &mapped}) {
        ip_static_topology_event_args_td a = args(nh == &plain ? P1 : P2, *nh, 1);
        a.path_flags = IP_STATIC_PATH_FLAG_PERMANENT;
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
    }
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(rows().size(), 2u);
    auto keys = fx.get([&] {
        std::vector<std::pair<uint32_t, size_t>> out;
        for (auto &[k, v] : rib().state().table(T_DFLT)->opaques)
            out.push_back({k.first, k.second.size()});
        return out;
    });
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].first, 2u);
    EXPECT_EQ(keys[0].second, 20u);
}
#endif

}  // namespace

// A table's RIB state from every state through every event: what each makes
// of it, and the events refused because the table is already where they
// would put it.
TEST(RibTableState, EveryEventFromEveryState)
{
    enum : uint32_t { O = IP_STATIC_RIB_TBL_OPEN, F = IP_STATIC_RIB_TBL_FULL, N = IP_STATIC_RIB_TBL_NOT_CREATED };
    struct {
        const char *event;
        bool (*fn)(ip_static_rib_table_td *);
        uint32_t to[4];  // from OPEN, FULL, NOT_CREATED, FULL_NOT_CREATED; O + 4 refused
    } rows[] = {
        {"registered", [](ip_static_rib_table_td *r) { ip_static_rib_table_registered(r); return true; }, {O, O, O, O}},
        {"full", ip_static_rib_table_full, {F, 4 + F, N | F, 4 + (N | F)}},
        {"not full", ip_static_rib_table_not_full, {4 + O, O, 4 + N, N}},
        {"not created", [](ip_static_rib_table_td *r) { ip_static_rib_table_not_created(r); return true; },
         {N, F | N, N, F | N}},
        {"created", ip_static_rib_table_created, {4 + O, 4 + F, O, F}},
    };
    for (const auto &row : rows) {
        for (uint32_t from = 0; from < 4; from++) {
            SCOPED_TRACE(std::string(row.event) + " from " + std::to_string(from));
            ip_static_rib_table_td rib{};
            ip_static_rib_table_registered(&rib);
            if (from & F) {
                EXPECT_TRUE(ip_static_rib_table_full(&rib));
            }
            if (from & N)
                ip_static_rib_table_not_created(&rib);
            ASSERT_EQ((uint32_t)rib.state, from);
            bool refused = row.to[from] >= 4;
            EXPECT_EQ(row.fn(&rib), !refused);
            EXPECT_EQ((uint32_t)rib.state, refused ? from : row.to[from]);
        }
    }
}
