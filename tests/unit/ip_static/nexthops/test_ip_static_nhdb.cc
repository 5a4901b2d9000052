// Next-hop records: sharing, BFD settings, RIB registration, the life of a
// record in a table with and without an id, clear and sweep.
//
// The RIB registrations and BFD session actions are observed through
// recorders put in the path sink and the BFD session actions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
std::map<uint32_t, uint32_t> g_counters;
// "+addr" registered, "-addr" unregistered, in order.
std::vector<std::string> g_rib;
ekkono g_rib_result;
// "action:addr:ifh", in order.
std::vector<std::string> g_bfd;
}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

// Registrations with the table registry are not looked at here.
static ekkono table_reg_ignored(const char *, const char *, uint32_t, uint32_t)
{
    return 0;
}

static ekkono sink_next_hop(ip_static_tdb_td *, const ip_static_addr_td *a, uint32_t reg)
{
    g_rib.push_back((reg != 0 ? "+" : "-") + text(*a));
    return g_rib_result;
}

static ekkono bfd_recorded(ip_static_nh_bfd_session_event_td action, ip_static_tdb_td *, ip_static_nhdb_node_td *nhdb,
                           uint32_t ifh)
{
    g_bfd.push_back(std::to_string(action) + ":" + text(nhdb->addr) + ":" + std::to_string(ifh));
    return 0;
}
static const ip_static_nhdb_bfd_ops_td bfd_recorder = {bfd_recorded};
// The recorders stand in their seams from the program's start.
[[maybe_unused]] const bool g_recorders_set =
    (ip_static_tdb_parts.reg_enqueue = table_reg_ignored, ip_static_nhdb_set_bfd_ops(&bfd_recorder), true);

namespace {

const ip_static_addr_td NH1 = addr("2001:db8::1", "10.0.0.1");
const ip_static_addr_td NH2 = addr("2001:db8::2", "10.0.0.2");
const ip_static_addr_td ZERO{};
const uint32_t PLEN = IP_STATIC_ADDR_LEN == 4 ? 16 : 48;

// The entries of the path sink these tests replace.
static void use_test_sink(ip_static_path_sink_td &t)
{
    t.next_hop_register = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 1); };
    t.next_hop_unregister = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 0); };
}

struct NhdbTest : ::testing::Test, Process {
    TestPathSink sink;
    NhdbTest() { use_test_sink(sink.table); }
    void SetUp() override
    {
        g_counters.clear();
        g_rib.clear();
        g_bfd.clear();
        g_rib_result = 0;
        start(IP_STATIC_PROTO_STATIC);
        ASSERT_EQ(ip_static_nhdb_evt_hist_init(), 0u);
    }
    void TearDown() override { stop(); }

    ip_static_nhdb_node_td *create(ip_static_tdb_td *t, const ip_static_addr_td &a, uint32_t bfd = 0,
                                   uint32_t interval = 0, uint32_t mult = 0)
    {
        ip_static_nhdb_node_td *n = nullptr;
        EXPECT_EQ(ip_static_nhdb_create(t, &a, &n, bfd, interval, mult, 0, &ZERO), 0u);
        return n;
    }
    // A table the registry has not given an id yet.
    ip_static_tdb_td *undefined_table(const char *vrf)
    {
        ip_static_tdb_td *t = nullptr;
        EXPECT_EQ(ip_static_tdb_create(vrf, 0, "default", 0, IP_STATIC_AFI, 1, &t), 0u);
        return t;
    }
};

ip_static_path_td make_path(ip_static_route_td *r, bool bfd)
{
    ip_static_path_td p{};
    p.route = r;
    p.status = bfd ? (uint32_t)IP_STATIC_PATH_BFD_ENABLE : 0u;
    return p;
}

TEST_F(NhdbTest, PathsOfOneAddressShareARecordRegisteredOnceWithTheRib)
{
    ip_static_tdb_td *t = table("red", 3);
    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_nhdb_node_td *n = create(t, NH1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(create(t, NH1), n);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"+" + text(NH1)}));
    EXPECT_TRUE(n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED);

    ip_static_path_td p1 = make_path(r, false), p2 = make_path(r, false);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &p1, nullptr), 0u);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &p2, nullptr), 0u);
    ip_static_nhdb_path_delete(t, n, &p1);
    EXPECT_EQ(ip_static_nhdb_count(t), 1u);
    // The last path takes the record with it, unregistered first.
    ip_static_nhdb_path_delete(t, n, &p2);
    EXPECT_EQ(ip_static_nhdb_count(t), 0u);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"+" + text(NH1), "-" + text(NH1)}));
    ip_static_nhdb_node_td *found = nullptr;
    EXPECT_EQ(ip_static_nhdb_lookup(t->nhdb, &NH1, &found), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_NHDB));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_NHDB], 1u);
}

TEST_F(NhdbTest, RegistrationResults)
{
    ip_static_tdb_td *t = table("red", 3);
    // No RIB connection: the record stays, unregistered, for the reconnect.
    g_rib_result = IP_STATIC_ERR_RIB_CONNECTION;
    ip_static_nhdb_node_td *n = create(t, NH1);
    ASSERT_NE(n, nullptr);
    EXPECT_FALSE(n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED);
    // Any other refusal fails the create and leaves no record.
    g_rib_result = IP_STATIC_ERR_EVENTS;
    ip_static_nhdb_node_td *m = nullptr;
    EXPECT_EQ(ip_static_nhdb_create(t, &NH2, &m, 0, 0, 0, 0, &ZERO), IP_STATIC_ERR_EVENTS);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(ip_static_nhdb_count(t), 1u);
    // Re-registration stops at the first record the RIB does not take.
    g_rib_result = 0;
    ip_static_nhdb_node_td *n2 = create(t, NH2);
    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_path_td p1 = make_path(r, false), p2 = make_path(r, false);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &p1, nullptr), 0u);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n2, &p2, nullptr), 0u);
    g_rib.clear();
    g_rib_result = IP_STATIC_ERR_RIB_CONNECTION;
    EXPECT_EQ(ip_static_nhdb_rib_reconnect(t), IP_STATIC_ERR_RIB_CONNECTION);
    EXPECT_EQ(g_rib.size(), 1u);
    g_rib_result = 0;
    EXPECT_EQ(ip_static_nhdb_rib_reconnect(t), 0u);
    EXPECT_TRUE(n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED);
    ip_static_nhdb_path_delete(t, n, &p1);
    ip_static_nhdb_path_delete(t, n2, &p2);
}

TEST_F(NhdbTest, WithoutTableIdAPathlessRecordStaysUntilTheIdArrivesOrTheTableGoes)
{
    ip_static_tdb_td *t = undefined_table("blue");
    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_nhdb_node_td *n1 = create(t, NH1);
    ip_static_nhdb_node_td *n2 = create(t, NH2);
    EXPECT_TRUE(g_rib.empty());
    ip_static_path_td p1 = make_path(r, false), p2 = make_path(r, false);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n1, &p1, nullptr), 0u);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n2, &p2, nullptr), 0u);
    ip_static_nhdb_path_delete(t, n1, &p1);
    EXPECT_EQ(ip_static_nhdb_count(t), 2u);
    // The next path reuses the kept record.
    EXPECT_EQ(create(t, NH1), n1);
    ip_static_nhdb_path_delete(t, n2, &p2);

    // The id arrives: the record without paths goes, the other is registered.
    t->tableid = table_id(9);
    ip_static_path_td p3 = make_path(r, false);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n1, &p3, nullptr), 0u);
    EXPECT_EQ(ip_static_nhdb_tdb_up(t), 0u);
    EXPECT_EQ(ip_static_nhdb_count(t), 1u);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"+" + text(NH1)}));

    // The table goes with records still in it: they are unregistered and freed
    // (the leak checker sees any that is not).
    t->tableid = 0;
    ip_static_nhdb_table_delete(t);
    EXPECT_EQ(g_rib.back(), "-" + text(NH1));
    EXPECT_EQ(t->nhdb, nullptr);
    EXPECT_EQ(ip_static_nhdb_table_init(t), 0u);
}

TEST_F(NhdbTest, BfdSettingsOfASharedRecord)
{
    ip_static_tdb_td *t = table("red", 3);
    ip_static_nhdb_node_td *n = create(t, NH1, 1, 300, 3);
    // A path without BFD leaves the settings alone; a BFD path with others replaces them.
    create(t, NH1, 0, 50, 5);
    EXPECT_EQ(n->bfd_interval, 300u);
    create(t, NH1, 1, 50, 5);
    EXPECT_EQ(n->bfd_interval, 50u);
    EXPECT_EQ(n->bfd_multiplier, 5u);

    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_path_td bfd = make_path(r, true), plain = make_path(r, false);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &bfd, nullptr), 0u);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &plain, nullptr), 0u);

    struct {
        uint32_t mode, interval, mult;
        bool ok;
    } cases[] = {
        {IP_STATIC_NHDB_MATCH_BFD, 50, 5, true},   {IP_STATIC_NHDB_MATCH_BFD, 50, 6, false},
        {IP_STATIC_NHDB_MATCH_NO_BFD, 0, 0, false}, {IP_STATIC_NHDB_MATCH_ANY, 1, 1, true},
    };
    for (const auto &c : cases) {
        ip_static_nhdb_node_td *found = nullptr;
        ekkono rc = ip_static_nhdb_lookup_exact(t->nhdb, &NH1, &found, c.mode, c.interval, c.mult, 0, &ZERO);
        EXPECT_EQ(rc == 0, c.ok) << c.mode << " " << c.mult;
        EXPECT_EQ(found, n);  // handed back even when refused
    }

    // The last BFD path going ends the session though a plain path remains.
    n->flags |= IP_STATIC_NHDB_FLAG_BFD_SESSION;
    ip_static_nhdb_path_delete(t, n, &bfd);
    EXPECT_EQ(g_bfd, (std::vector<std::string>{"4:" + text(NH1) + ":0"}));
    EXPECT_EQ(n->bfd_interval, 0u);
    EXPECT_EQ(ip_static_nhdb_count(t), 1u);
    ip_static_nhdb_path_delete(t, n, &plain);
}

TEST_F(NhdbTest, ClearWithMarkKeepsSessionsAndTheSweepEndsThoseNotResolvedAgain)
{
    ip_static_tdb_td *t = table("red", 3);
    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_nhdb_node_td *n1 = create(t, NH1, 1, 300, 3);
    ip_static_nhdb_node_td *n2 = create(t, NH2, 1, 300, 3);
    ip_static_path_td p1 = make_path(r, true), p2 = make_path(r, true);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n1, &p1, nullptr), 0u);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n2, &p2, nullptr), 0u);
    for (ip_static_nhdb_node_td *n : {n1, n2}) {
        n->flags |= IP_STATIC_NHDB_FLAG_BFD_SESSION | IP_STATIC_NHDB_FLAG_CONNECTED;
        ip_static_nhdb_set_resolved(n, IP_STATIC_NHDB_SRC_RIB);
        ip_static_nhdb_set_ifh(n, 7, IP_STATIC_NHDB_SRC_RIB);
    }
    EXPECT_EQ(ip_static_nhdb_clear(t, true), 0u);
    EXPECT_TRUE(g_bfd.empty());
    for (ip_static_nhdb_node_td *n : {n1, n2}) {
        EXPECT_EQ(n->flags & (IP_STATIC_NHDB_FLAG_MARKED | IP_STATIC_NHDB_FLAG_CONNECTED), IP_STATIC_NHDB_FLAG_MARKED);
        EXPECT_EQ(ip_static_nhdb_get_ifh(n, IP_STATIC_NHDB_SRC_RIB), 0u);
    }
    ip_static_nhdb_set_resolved(n1, IP_STATIC_NHDB_SRC_RIB);
    EXPECT_EQ(ip_static_nhdb_sweep(t), 0u);
    EXPECT_EQ(g_bfd, (std::vector<std::string>{"3:" + text(NH2) + ":0"}));
    EXPECT_FALSE(n1->flags & IP_STATIC_NHDB_FLAG_MARKED);
    // Without mark the sessions go at once.
    g_bfd.clear();
    EXPECT_EQ(ip_static_nhdb_clear(t, false), 0u);
    EXPECT_EQ(g_bfd.size(), 2u);
    ip_static_nhdb_path_delete(t, n1, &p1);
    ip_static_nhdb_path_delete(t, n2, &p2);
}

TEST_F(NhdbTest, BfdSessionIsCreatedForAResolvedNextHopOfABfdPath)
{
    ip_static_tdb_td *t = table("red", 3);
    ip_static_route_td *r = route(t, addr("2001:db8:1::", "10.1.0.0"), PLEN);
    ip_static_nhdb_node_td *n = create(t, NH1, 1, 300, 3);
    n->flags |= IP_STATIC_NHDB_FLAG_CONNECTED;
    ip_static_nhdb_set_resolved(n, IP_STATIC_NHDB_SRC_RIB);
    ip_static_nhdb_set_ifh(n, 0x44, IP_STATIC_NHDB_SRC_RIB);
    ip_static_path_td p = make_path(r, true);
    ASSERT_EQ(ip_static_nhdb_path_add(t, n, &p, nullptr), 0u);
    EXPECT_EQ(g_bfd, (std::vector<std::string>{"1:" + text(NH1) + ":68"}));
    EXPECT_EQ(n->bfd_ref_count, 1u);
    ip_static_nhdb_path_delete(t, n, &p);
}

TEST_F(NhdbTest, ResolutionSources)
{
    ip_static_tdb_td *t = table("red", 3);
    ip_static_nhdb_node_td *n = create(t, NH1);
    ip_static_nhdb_set_resolved(n, IP_STATIC_NHDB_SRC_CONN);
    ip_static_nhdb_set_ifh(n, 9, IP_STATIC_NHDB_SRC_CONN);
    EXPECT_TRUE(ip_static_nhdb_nhdb_resolved(n, IP_STATIC_NHDB_SRC_CONN));
    EXPECT_FALSE(ip_static_nhdb_nhdb_resolved(n, IP_STATIC_NHDB_SRC_RIB));
    EXPECT_EQ(n->conn_state, IP_STATIC_NHDB_RESOLVED);
    EXPECT_EQ(n->state, IP_STATIC_NHDB_UNRESOLVED) << "each source has its own";
    ip_static_nhdb_set_unresolved(n, IP_STATIC_NHDB_SRC_CONN);
    EXPECT_EQ(n->conn_state, IP_STATIC_NHDB_UNRESOLVED);
    EXPECT_EQ(ip_static_nhdb_get_ifh(n, IP_STATIC_NHDB_SRC_CONN), 0u);
#ifndef IP_STATIC_IPV4
    // A link-local next hop counts as resolved by both sources from its creation.
    ip_static_nhdb_node_td *ll = create(t, addr("fe80::1", "0.0.0.0"));
    EXPECT_TRUE(ip_static_nhdb_nhdb_resolved(ll, IP_STATIC_NHDB_SRC_RIB));
    EXPECT_TRUE(ip_static_nhdb_nhdb_resolved(ll, IP_STATIC_NHDB_SRC_CONN));
#endif
}

}  // namespace
