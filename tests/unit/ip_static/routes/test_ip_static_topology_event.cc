// Topology events: create, re-create, delete, the compare of a modify, the
// roll-back of a failed create, cross-VRF fallback copies and local labels.
//
// The RIB client's calls, the label requests and the explicit-path records
// are stood in for by definitions here (the test program's definitions take
// precedence over the route library's).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ip_static_lblm.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tedb.h"
#include "ip_static_zap.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
std::map<uint32_t, uint32_t> g_counters;
std::vector<std::string> g_rib;  // "new dist", "old dist"
uint32_t g_new_tag;              // the path tag of the last path offered
ekkono g_nh_register_result;
std::vector<std::string> g_labels;  // "alloc <label the route had>", "free <label>"
char g_te_record;
ekkono g_tedb_create_result;
ekkono g_tedb_path_add_result;
int32_t g_covering_addresses;  // interface addresses that cover any next hop
std::set<uint32_t> g_faults;   // fault points that fire
}  // namespace

bool ip_static_zap_fire(uint32_t k)
{
    return g_faults.count(k) != 0;
}
int32_t ip_static_ifdb_covers_nexthop_count(ip_static_tdb_td *, const char *, const ip_static_addr_td *)
{
    return g_covering_addresses;
}

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);
// Registrations with the table registry are not looked at here.
ekkono ip_static_table_reg_enqueue(const char *, const char *, uint32_t, uint32_t)
{
    return 0;
}
ekkono ip_static_table_unreg_enqueue(uint64_t)
{
    return 0;
}
static ekkono sink_next_hop(ip_static_tdb_td *, const ip_static_addr_td *, uint32_t)
{
    return g_nh_register_result;
}
static ekkono sink_new_path(ip_static_tdb_td *, ip_static_path_td *path)
{
    g_rib.push_back("new " + std::to_string(path->distance));
    g_new_tag = path->path_tag;
    return 0;
}
static ekkono sink_old_path(ip_static_tdb_td *, ip_static_path_td *path)
{
    g_rib.push_back("old " + std::to_string(path->distance));
    return 0;
}
ekkono ip_static_lblm_alloc_local_label(ip_static_tdb_td *, ip_static_route_td *route)
{
    g_labels.push_back("alloc " + std::to_string(route->local_label));
    return 0;
}
ekkono ip_static_lblm_free_local_label(uint32_t label)
{
    g_labels.push_back("free " + std::to_string(label));
    return 0;
}
ekkono ip_static_tedb_create(const char *, ip_static_tedb_td **tedb)
{
    *tedb = g_tedb_create_result == 0 ? reinterpret_cast<ip_static_tedb_td *>(&g_te_record) : nullptr;
    return g_tedb_create_result;
}
ekkono ip_static_tedb_lookup(const char *, ip_static_tedb_td **tedb)
{
    *tedb = reinterpret_cast<ip_static_tedb_td *>(&g_te_record);
    return 0;
}
ekkono ip_static_tedb_path_add(ip_static_tedb_td *, ip_static_path_td *)
{
    return g_tedb_path_add_result;
}
void ip_static_tedb_path_delete(ip_static_tedb_td *, ip_static_path_td *)
{
}
ekkono ip_static_tedb_delete(ip_static_tedb_td *)
{
    return 0;
}
const char *ip_static_tedb_name_from_tedb(const ip_static_tedb_td *)
{
    return "te1";
}
// No tracked object or SR policy can be made here.
ekkono ip_static_otdb_create(const char *, ip_static_otdb_td **otdb)
{
    *otdb = nullptr;
    return IP_STATIC_ERR_NO_MEMORY;
}
ekkono ip_static_ptv_db_create(const char *, ip_static_ptv_db_td **ptv_db)
{
    *ptv_db = nullptr;
    return IP_STATIC_ERR_NO_MEMORY;
}

namespace {

const uint32_t PLEN = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
const ip_static_addr_td PREFIX = addr("2001:db8:1::", "10.1.0.0");
const ip_static_addr_td NH1 = addr("2001:db8::1", "10.0.0.1");
const ip_static_addr_td NH2 = addr("2001:db8::2", "10.0.0.2");

// The entries of the path sink these tests replace.
static void use_test_sink(ip_static_path_sink_td &t)
{
    t.new_path = sink_new_path;
    t.old_path = sink_old_path;
    t.next_hop_register = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 1); };
    t.next_hop_unregister = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 0); };
}

struct TopologyEventTest : ::testing::Test, Process {
    TestPathSink sink;
    TopologyEventTest() { use_test_sink(sink.table); }
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    void SetUp() override
    {
        g_counters.clear();
        g_rib.clear();
        g_labels.clear();
        g_nh_register_result = 0;
        g_tedb_create_result = 0;
        g_tedb_path_add_result = 0;
        g_covering_addresses = 0;
        g_faults.clear();
        start(IP_STATIC_PROTO_STATIC);
        ASSERT_EQ(ip_static_nhdb_evt_hist_init(), 0u);
        red = table("red", 3);
    }
    void TearDown() override { stop(); }

    ip_static_tdb_td *red = nullptr;

    // A static path of VRF red through a next hop.
    ip_static_topology_event_args_td args(const ip_static_addr_td *nh, uint16_t distance)
    {
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = table_id(3);
        a.vrfid = 0x60000003u;
        a.vrf_name = "red";
        a.table_name = "default";
        a.afi = IP_STATIC_AFI;
        a.safi = 1;
        a.prefix = &PREFIX;
        a.prefix_len = PLEN;
        a.nexthop = nh;
        a.distance = distance;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        return a;
    }
    static ip_static_topology_event_args_td deleting(ip_static_topology_event_args_td a)
    {
        a.create = 0;
        a.delete_ = 1;
        return a;
    }
    static ip_static_topology_event_args_td modifying(ip_static_topology_event_args_td a)
    {
        a.delete_ = 1;
        return a;
    }
    // The table of that index as it is now (a static table goes with its last route).
    static ip_static_tdb_td *now(uint32_t index)
    {
        ip_static_tdb_td *t = nullptr;
        return ip_static_tdb_lookup_table(table_id(index), &t) == 0 ? t : nullptr;
    }
    static ip_static_route_td *route_of(uint32_t index)
    {
        ip_static_tdb_td *t = now(index);
        return t != nullptr ? ip_static_topology_route_search(t->topology, &PREFIX, PLEN) : nullptr;
    }
};

TEST_F(TopologyEventTest, CreateRecreateAndDelete)
{
    auto a = args(&NH1, 5);
    ip_static_copy_str(index, sizeof index, "7");
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    ip_static_route_td *r = route_of(3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->paths.count, 1u);
    EXPECT_EQ(ip_static_nhdb_count(red), 1u);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"new 5"}));
    // The same path again changes nothing and reaches no RIB.
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    EXPECT_EQ(r->paths.count, 1u);
    EXPECT_EQ(g_rib.size(), 1u);

    index[0] = '\0';
    auto d = deleting(a);
    ASSERT_EQ(ip_static_topology_event(&d), 0u);
    EXPECT_STREQ(index, "7");  // the deleted path's index comes back
    EXPECT_EQ(g_rib.back(), "old 5");
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
}

TEST_F(TopologyEventTest, DeletingAMissingPathIsRow6CountedOnce)
{
    auto a = args(&NH1, 5);
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    auto d = deleting(args(&NH1, 5));
    d.if_name = nullptr;
    d.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY;  // another key
    EXPECT_EQ(ip_static_topology_event(&d), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MATCHING_ROUTE));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_ROUTE], 1u);
    // Through a next hop the table does not know: the next-hop lookup refuses first.
    auto other = deleting(args(&NH2, 5));
    EXPECT_EQ(ip_static_topology_event(&other), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_NHDB));
    auto d2 = deleting(a);
    EXPECT_EQ(ip_static_topology_event(&d2), 0u);
}

TEST_F(TopologyEventTest, ModifyComparesAndDeletesOnlyAChangedPath)
{
    auto a = args(&NH1, 5);
    ip_static_copy_str(index, sizeof index, "2");
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    auto keep = args(&NH2, 1);  // keeps the table while the other path comes and goes
    ASSERT_EQ(ip_static_topology_event(&keep), 0u);
    auto same = modifying(a);
    EXPECT_EQ(ip_static_topology_event(&same), IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_PATH_EXISTS], 1u);
    EXPECT_EQ(route_of(3)->paths.count, 2u);

    struct {
        const char *what;
        void (*change)(ip_static_topology_event_args_td &);
    } cases[] = {
        {"distance", [](ip_static_topology_event_args_td &x) { x.distance = 9; }},
        {"tag", [](ip_static_topology_event_args_td &x) { x.tag = 4; }},
        {"metric", [](ip_static_topology_event_args_td &x) { x.metric = 4; }},
        {"permanent", [](ip_static_topology_event_args_td &x) { x.path_flags |= IP_STATIC_PATH_FLAG_PERMANENT; }},
        {"object", [](ip_static_topology_event_args_td &x) { x.object_name = "ot1"; }},
    };
    for (const auto &c : cases) {
        auto m = modifying(a);
        c.change(m);
        index[0] = '\0';
        EXPECT_EQ(ip_static_topology_event(&m), 0u) << c.what;
        EXPECT_STREQ(index, "2") << c.what;
        EXPECT_EQ(route_of(3)->paths.count, 1u) << c.what;
        // The caller creates it anew with the index it got back.
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
    }
    auto da = deleting(a), dk = deleting(keep);
    EXPECT_EQ(ip_static_topology_event(&da), 0u);
    EXPECT_EQ(ip_static_topology_event(&dk), 0u);
}

TEST_F(TopologyEventTest, FailedCreateReleasesOnlyWhatTheEventMade)
{
    // A next hop the RIB refuses: the interface this event made goes, the
    // table (defined) stays, nothing is left behind.
    auto a = args(&NH1, 5);
    a.if_name = "Gi0/0/0/1";
    g_nh_register_result = IP_STATIC_ERR_EVENTS;
    EXPECT_EQ(ip_static_topology_event(&a), IP_STATIC_ERR_EVENTS);
    ip_static_idb_td *idb = nullptr;
    EXPECT_NE(ip_static_ifdb_lookup_by_name(red, "Gi0/0/0/1", &idb), 0u);
    EXPECT_EQ(ip_static_nhdb_count(red), 0u);

    // An interface another path uses stays when a later path fails.
    g_nh_register_result = 0;
    auto keep = args(&NH2, 5);
    keep.if_name = "Gi0/0/0/1";
    ASSERT_EQ(ip_static_topology_event(&keep), 0u);
    g_nh_register_result = IP_STATIC_ERR_EVENTS;
    EXPECT_EQ(ip_static_topology_event(&a), IP_STATIC_ERR_EVENTS);
    EXPECT_EQ(ip_static_ifdb_lookup_by_name(red, "Gi0/0/0/1", &idb), 0u);
    EXPECT_EQ(ip_static_nhdb_count(red), 1u);

    // A back-reference refused inside the insert: the path, its next-hop
    // record and the route made for it all go.
    g_nh_register_result = 0;
    auto te = args(&NH1, 7);
    te.explicit_path_name = "te1";
    g_tedb_path_add_result = IP_STATIC_ERR_NO_MEMORY;
    EXPECT_EQ(ip_static_topology_event(&te), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(route_of(3)->paths.count, 1u);
    EXPECT_EQ(ip_static_nhdb_count(red), 1u);
    EXPECT_EQ(ip_static_topology_live_paths(), 1u);
    g_tedb_path_add_result = 0;
    auto dk = deleting(keep);
    EXPECT_EQ(ip_static_topology_event(&dk), 0u);
}

TEST_F(TopologyEventTest, AFailureAtAnyStepTakesBackEveryRecordTheEventMade)
{
    // A path of a VRF without a table yet, through a next hop of another
    // VRF without one either, on an interface: before the failing step the
    // event has made both tables and whatever records come before it.
    struct {
        const char *step;
        void (*arrange)(ip_static_topology_event_args_td &);
    } cases[] = {
        {"idb", [](ip_static_topology_event_args_td &) { g_faults = {IP_STATIC_ZAP_IDB_ALLOC}; }},
        {"tedb",
         [](ip_static_topology_event_args_td &x) {
             x.explicit_path_name = "te1";
             g_tedb_create_result = IP_STATIC_ERR_NO_MEMORY;
         }},
        {"ptv_db", [](ip_static_topology_event_args_td &x) { x.sr_policy_name = "pol1"; }},
        {"nhdb", [](ip_static_topology_event_args_td &) { g_faults = {IP_STATIC_ZAP_NHDB_ALLOC}; }},
        {"otdb",
         [](ip_static_topology_event_args_td &x) {
             x.track = 1;
             x.object_name = "ot1";
         }},
        {"path", [](ip_static_topology_event_args_td &) { g_faults = {IP_STATIC_ZAP_PATH_ALLOC}; }},
        {"back-reference",
         [](ip_static_topology_event_args_td &x) {
             x.explicit_path_name = "te1";
             g_tedb_path_add_result = IP_STATIC_ERR_NO_MEMORY;
         }},
    };
    for (const auto &c : cases) {
        auto a = args(&NH1, 5);
        a.tableid = 0;
        a.vrfid = 0;
        a.vrf_name = "green";
        a.cross_vrf = 1;
        a.nh_vrf_name = "yellow";
        a.nh_table_name = "default";
        a.if_name = "Gi0/0/0/9";
        g_covering_addresses = 1;
        c.arrange(a);
        EXPECT_NE(ip_static_topology_event(&a), 0u) << c.step;
        g_faults.clear();
        g_tedb_create_result = g_tedb_path_add_result = 0;

        ip_static_tdb_td *t = nullptr;
        EXPECT_NE(ip_static_tdb_lookup("green", "default", 0, IP_STATIC_AFI, 1, &t), 0u) << c.step;
        EXPECT_NE(ip_static_tdb_lookup("yellow", "default", 0, IP_STATIC_AFI, 1, &t), 0u) << c.step;
        EXPECT_EQ(ip_static_ifdb_live_records(), 0u) << c.step;
        EXPECT_EQ(ip_static_topology_live_paths(), 0u) << c.step;
        EXPECT_EQ(ip_static_topology_live_routes(), 0u) << c.step;
        EXPECT_TRUE(g_rib.empty()) << c.step;
    }
    // The defined table red was never touched.
    EXPECT_EQ(now(3), red);
}

TEST_F(TopologyEventTest, InterfaceAddressesCoveringTheNextHopResolveItThroughTheInterface)
{
    ip_static_idb_td *idb = nullptr;
    ASSERT_EQ(ip_static_ifdb_idb_create(red, "Gi0/0/0/1", 0, 0, &idb), 0u);
    ASSERT_EQ(ip_static_ifdb_insert_handle(idb, "red", red, 0x41, 5, 0), 0u);
    auto a = args(&NH1, 5);
    a.if_name = "Gi0/0/0/1";
    g_covering_addresses = 2;
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    ip_static_nhdb_node_td *nhdb = route_of(3)->paths.head->nhdb;
    ASSERT_NE(nhdb, nullptr);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 2);
    EXPECT_TRUE(ip_static_nhdb_nhdb_resolved(nhdb, IP_STATIC_NHDB_SRC_CONN));
    EXPECT_EQ(ip_static_nhdb_get_ifh(nhdb, IP_STATIC_NHDB_SRC_CONN), 0x41u);
    EXPECT_EQ(ip_static_nhdb_get_ifh(nhdb, IP_STATIC_NHDB_SRC_RIB), 0u);  // the RIB's resolution is its own

    // A path of another route on the interface through the same next hop
    // counts again.
    static const ip_static_addr_td OTHER = addr("2001:db8:2::", "10.2.0.0");
    auto b = a;
    b.prefix = &OTHER;
    ASSERT_EQ(ip_static_topology_event(&b), 0u);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 4);

    // A path whose insert fails after the count was raised takes its share back.
    auto te = a;
    te.explicit_path_name = "te1";
    g_tedb_path_add_result = IP_STATIC_ERR_NO_MEMORY;
    EXPECT_EQ(ip_static_topology_event(&te), IP_STATIC_ERR_NO_MEMORY);
    g_tedb_path_add_result = 0;
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 4);

    // Deleting lowers it; the next hop is unresolved once nothing covers it.
    auto db = deleting(b);
    ASSERT_EQ(ip_static_topology_event(&db), 0u);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 2);
    EXPECT_TRUE(ip_static_nhdb_nhdb_resolved(nhdb, IP_STATIC_NHDB_SRC_CONN));
    // Without an interface nothing is counted.
    auto plain = args(&NH1, 9);
    ASSERT_EQ(ip_static_topology_event(&plain), 0u);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 2);
    auto da = deleting(a);
    ASSERT_EQ(ip_static_topology_event(&da), 0u);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 0);
    EXPECT_FALSE(ip_static_nhdb_nhdb_resolved(nhdb, IP_STATIC_NHDB_SRC_CONN));
    EXPECT_EQ(ip_static_nhdb_get_ifh(nhdb, IP_STATIC_NHDB_SRC_CONN), 0u);
    auto dp = deleting(plain);
    EXPECT_EQ(ip_static_topology_event(&dp), 0u);
}

// A connected process: the addresses of one subnet on an interface are the
// entries of one path, which carries the greatest of their tags; a change of
// that greatest tag offers the path again.
struct ConnectedTagTest : ::testing::Test, Process {
    TestPathSink sink;
    ConnectedTagTest() { use_test_sink(sink.table); }
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    ip_static_path_td *path = nullptr;
    void SetUp() override
    {
        g_counters.clear();
        g_rib.clear();
        g_faults.clear();
        start(IP_STATIC_PROTO_CONNECTED);
        table("red", 3);
    }
    void TearDown() override { stop(); }

    // The event of an address of 2001:db8:1::/64 on Gi0 (create, or delete).
    ekkono address(const char *v6, const char *v4, uint32_t tag, bool create = true)
    {
        const ip_static_addr_td a = addr(v6, v4);
        ip_static_topology_event_args_td e{};
        e.create = create ? 1 : 0;
        e.delete_ = create ? 0 : 1;
        e.tableid = table_id(3);
        e.vrf_name = "red";
        e.table_name = "default";
        e.afi = IP_STATIC_AFI;
        e.safi = 1;
        e.prefix = &a;
        e.prefix_len = PLEN;
        e.if_name = "Gi0";
        e.tag = tag;
        e.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY | IP_STATIC_PATH_FLAG_CONNECTED;
        e.vrf_label = IP_STATIC_NO_LABEL;
        e.index = index;
        g_rib.clear();
        ekkono rc = ip_static_topology_event(&e);
        ip_static_tdb_td *t = nullptr;
        ip_static_route_td *r = ip_static_tdb_lookup_table(table_id(3), &t) == 0
                                    ? ip_static_topology_route_search(t->topology, &PREFIX, PLEN)
                                    : nullptr;
        path = r != nullptr ? r->paths.head : nullptr;
        return rc;
    }
};

TEST_F(ConnectedTagTest, ThePathCarriesTheGreatestTagOfItsAddresses)
{
    const std::vector<std::string> again{"old 0", "new 0"};
    const ekkono exists = IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS);
    ASSERT_EQ(address("2001:db8:1::2", "10.1.0.2", 5), 0u);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->path_tag, 5u);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"new 0"}));

    struct step {
        const char *what, *v6, *v4;
        uint32_t tag;
        bool create;
        ekkono rc;
        uint32_t path_tag;
        bool offered_again;
    };
    const step steps[] = {
        {"a greater tag is offered again", "2001:db8:1::1", "10.1.0.1", 7, true, 0, 7, true},
        {"a lesser tag joins quietly", "2001:db8:1::3", "10.1.0.3", 3, true, 0, 7, false},
        {"the same address and tag again", "2001:db8:1::3", "10.1.0.3", 3, true, exists, 7, false},
        {"another tag of a lesser address", "2001:db8:1::3", "10.1.0.3", 4, true, exists, 7, false},
        {"the greatest tag lowered", "2001:db8:1::1", "10.1.0.1", 2, true, 0, 5, true},
        {"the carrier of the tag goes", "2001:db8:1::2", "10.1.0.2", 5, false, 0, 4, true},
        {"another address goes", "2001:db8:1::1", "10.1.0.1", 2, false, 0, 4, false},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(address(s.v6, s.v4, s.tag, s.create), s.rc);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->path_tag, s.path_tag);
        EXPECT_EQ(g_rib, s.offered_again ? again : std::vector<std::string>{});
        if (s.offered_again) {
            EXPECT_EQ(g_new_tag, s.path_tag);
        }
    }
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_PATH_EXISTS], 2u);

    // The last address withdraws the path with the tag it was offered with.
    EXPECT_EQ(address("2001:db8:1::3", "10.1.0.3", 4, false), 0u);
    EXPECT_EQ(path, nullptr);
    EXPECT_EQ(g_rib, (std::vector<std::string>{"old 0"}));
}

// A path whose BFD session cannot be made is not made, and its next hop
// keeps nothing of it: no reference, no BFD or coverage count; a next hop
// only that path used goes with it.
TEST_F(TopologyEventTest, APathWhoseSessionFailsLeavesItsNextHopAsItWas)
{
    static const ip_static_nhdb_bfd_ops_td failing = {
        [](ip_static_nh_bfd_session_event_td, ip_static_tdb_td *, ip_static_nhdb_node_td *, uint32_t) {
            return IP_STATIC_ERR_NO_MEMORY;
        }};
    for (uint32_t i : {1u, 2u}) {
        std::string name = "Gi0/0/0/" + std::to_string(i);
        ip_static_idb_td *idb = nullptr;
        ASSERT_EQ(ip_static_ifdb_idb_create(red, name.c_str(), 0, 0, &idb), 0u);
        ASSERT_EQ(ip_static_ifdb_insert_handle(idb, "red", red, 0x40 + i, 5, 0), 0u);
    }
    g_covering_addresses = 2;
    auto plain = args(&NH1, 9);
    plain.if_name = "Gi0/0/0/1";
    ASSERT_EQ(ip_static_topology_event(&plain), 0u);
    ip_static_nhdb_node_td *nhdb = route_of(3)->paths.head->nhdb;
    ASSERT_NE(nhdb, nullptr);

    ip_static_nhdb_set_bfd_ops(&failing);
    // Through the next hop of the other path (on another interface), and
    // through one of its own.
    struct {
        const ip_static_addr_td *nh;
        const char *if_name;
    } cases[] = {{&NH1, "Gi0/0/0/2"}, {&NH2, "Gi0/0/0/1"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(text(*c.nh));
        auto bfd = args(c.nh, 5);
        bfd.if_name = c.if_name;
        bfd.bfd_enable = 1;
        bfd.bfd_interval = 300;
        bfd.bfd_multiplier = 3;
        bfd.bfd_multihop = 1;  // a multihop session is asked for at once
        EXPECT_EQ(ip_static_topology_event(&bfd), IP_STATIC_ERR_NO_MEMORY);
        EXPECT_EQ(route_of(3)->paths.count, 1u);
        EXPECT_EQ(ip_static_nhdb_count(red), 1u);
        EXPECT_EQ(ip_static_nhdb_path_count(nhdb), 1u);
        EXPECT_EQ(nhdb->bfd_ref_count, 0u);
        EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nhdb), 2);
    }
    ip_static_nhdb_set_bfd_ops(nullptr);
    auto dp = deleting(plain);
    ASSERT_EQ(ip_static_topology_event(&dp), 0u);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

TEST_F(TopologyEventTest, ColocationEntriesSetTheTablesPendingOperation)
{
    table("blue", 4);
    table("green", 5);
    auto via = [&](const char *vrf, const ip_static_addr_td *nh) {
        auto x = args(nh, 5);
        x.cross_vrf = 1;
        x.nh_vrf_name = vrf;
        x.nh_table_name = "default";
        return x;
    };
    auto b1 = via("blue", &NH1), b2 = via("blue", &NH2), g1 = via("green", &NH1);
    ASSERT_EQ(ip_static_topology_event(&b1), 0u);
    EXPECT_EQ(red->colocation_op, 1);  // the first entry
    ASSERT_EQ(ip_static_topology_event(&g1), 0u);
    EXPECT_EQ(red->colocation_op, 1);  // not sent yet: stays 1
    red->colocation_op = 0;            // as once the list has been sent
    ASSERT_EQ(ip_static_topology_event(&b2), 0u);
    EXPECT_EQ(red->colocation_op, 0);  // one more reference to an entry changes nothing
    EXPECT_EQ(red->colocation_list.count, 2u);

    auto dg1 = deleting(g1), db1 = deleting(b1), db2 = deleting(b2);
    ASSERT_EQ(ip_static_topology_event(&dg1), 0u);
    EXPECT_EQ(red->colocation_op, 2);  // an entry went, others remain
    red->colocation_op = 0;
    ASSERT_EQ(ip_static_topology_event(&db1), 0u);
    EXPECT_EQ(red->colocation_op, 0);
    ASSERT_EQ(red->colocation_list.head->ref_count, 1u);
    // The last entry goes with the last path, and with it the table; the
    // pending operation was 4 then, seen through a path that keeps the table.
    auto keep = args(&NH1, 1);
    ASSERT_EQ(ip_static_topology_event(&keep), 0u);
    ASSERT_EQ(ip_static_topology_event(&db2), 0u);
    EXPECT_EQ(red->colocation_list.count, 0u);
    EXPECT_EQ(red->colocation_op, 4);
    auto dk = deleting(keep);
    EXPECT_EQ(ip_static_topology_event(&dk), 0u);
}

TEST_F(TopologyEventTest, CrossVrfPathLeavesACopyAndAColocationEntry)
{
    ip_static_tdb_td *blue = table("blue", 4);
    auto x = args(&NH1, 5);
    x.cross_vrf = 1;
    x.nh_vrf_name = "blue";
    x.nh_table_name = "default";
    x.explicit_path_name = "te1";
    auto y = x;
    y.nexthop = &NH2;
    ASSERT_EQ(ip_static_topology_event(&x), 0u);
    ASSERT_EQ(ip_static_topology_event(&y), 0u);
    ip_static_route_td *r = route_of(3);
    ip_static_route_td *fb = ip_static_topology_route_search(blue->fallback_topology, &PREFIX, PLEN);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(r->waker, 2u);
    EXPECT_EQ(fb->paths.count, 2u);
    EXPECT_EQ(fb->paths.head->route, r);
    EXPECT_EQ(blue->fallback_topology->total_routes, 1u);
    ASSERT_EQ(red->colocation_list.count, 1u);
    EXPECT_EQ(red->colocation_list.head->ref_count, 2u);
    EXPECT_EQ(red->colocation_op, 1);
    EXPECT_EQ(ip_static_nhdb_count(blue), 2u);

    // A failure after the fallback route was made but before the path
    // joined: the waker it raised goes down again.
    auto z = x;
    z.nexthop = nullptr;
    z.if_name = nullptr;
    z.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY;
    g_tedb_path_add_result = IP_STATIC_ERR_NO_MEMORY;
    EXPECT_EQ(ip_static_topology_event(&z), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(r->waker, 2u);
    g_tedb_path_add_result = 0;

    // RIB results name the path and its copy; a result whose table is its
    // own next-hop table names no copy.
    ip_static_path_td *p = nullptr, *c = nullptr;
    ASSERT_EQ(ip_static_topology_path_lookup(table_id(3), &PREFIX, PLEN, &NH2, 0, table_id(4), &p, &c), 1);
    EXPECT_EQ(ip_static_topology_nh_from_path(p)->bytes[IP_STATIC_ADDR_LEN - 1], 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nhdb, p->nhdb);
    EXPECT_EQ(ip_static_topology_path_lookup(table_id(3), &PREFIX, PLEN, &NH2, 0, table_id(3), &p, &c), 0);
    ip_static_topology_fallback_path_lookup(table_id(4), &PREFIX, PLEN, &NH2, 0, table_id(4), &c);
    EXPECT_EQ(c, nullptr);

    // Deleting finds each copy by the path's own explicit path.
    auto dx = deleting(x), dy = deleting(y);
    ASSERT_EQ(ip_static_topology_event(&dx), 0u);
    EXPECT_EQ(r->waker, 1u);
    EXPECT_EQ(fb->paths.count, 1u);
    EXPECT_EQ(red->colocation_list.head->ref_count, 1u);
    ASSERT_EQ(ip_static_topology_event(&dy), 0u);
    // Both tables went with the last route and the last fallback route.
    EXPECT_EQ(now(3), nullptr);
    EXPECT_EQ(now(4), nullptr);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
}

// Two tables with one cross-VRF path each into the same next-hop table, for
// the same prefix and next hop: their copies share one fallback route, and
// a RIB result for one table's path names that table's copy.
TEST_F(TopologyEventTest, ARibResultNamesTheCopyOfItsOwnTable)
{
    table("blue", 4);
    table("green", 5);
    auto from = [&](const char *vrf, uint32_t i, uint16_t distance) {
        auto x = args(&NH1, distance);
        x.tableid = table_id(i);
        x.vrfid = 0x60000000u + i;
        x.vrf_name = vrf;
        x.cross_vrf = 1;
        x.nh_vrf_name = "blue";
        x.nh_table_name = "default";
        return x;
    };
    // Red's copy comes first in the fallback route.
    auto r = from("red", 3, 1), g = from("green", 5, 5);
    ASSERT_EQ(ip_static_topology_event(&r), 0u);
    ASSERT_EQ(ip_static_topology_event(&g), 0u);
    for (uint32_t i : {3u, 5u}) {
        SCOPED_TRACE(i);
        ip_static_path_td *p = nullptr, *c = nullptr;
        ASSERT_EQ(ip_static_topology_path_lookup(table_id(i), &PREFIX, PLEN, &NH1, 0, table_id(4), &p, &c), 1);
        EXPECT_EQ(ip_static_path_tdb(p), now(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(ip_static_path_tdb(c), now(i));
        EXPECT_EQ(c->distance, p->distance);
    }
    auto dr = deleting(r), dg = deleting(g);
    ASSERT_EQ(ip_static_topology_event(&dr), 0u);
    ASSERT_EQ(ip_static_topology_event(&dg), 0u);
}

TEST_F(TopologyEventTest, NoLabelAnswerFreesTheOldLabelAndAsksAgainWithoutOne)
{
    auto a = args(&NH1, 5);
    ASSERT_EQ(ip_static_topology_event(&a), 0u);
    ip_static_route_td *r = route_of(3);
    ip_static_topology_update_local_label(table_id(3), &PREFIX, PLEN, 0x123);
    EXPECT_EQ(r->local_label, 0x123u);
    ip_static_topology_update_local_label(table_id(3), &PREFIX, PLEN, IP_STATIC_NO_LABEL);
    EXPECT_EQ(g_labels, (std::vector<std::string>{"free 291", "alloc " + std::to_string(IP_STATIC_NO_LABEL)}));
    EXPECT_EQ(r->local_label, IP_STATIC_NO_LABEL);
    // A label for a route that is not there goes back at once.
    g_labels.clear();
    ip_static_topology_update_local_label(table_id(3), &NH2, IP_STATIC_HOST_LEN, 0x77);
    EXPECT_EQ(g_labels, (std::vector<std::string>{"free 119"}));
    auto d = deleting(a);
    EXPECT_EQ(ip_static_topology_event(&d), 0u);
}

// A fallback route of VRF `from` (table index i) to VRF `to`: no next hop, no interface.
static ip_static_topology_event_args_td fallback(const char *from, uint32_t i, const char *to, uint32_t create)
{
    ip_static_topology_event_args_td a{};
    a.create = create;
    a.delete_ = create == 0;
    a.tableid = table_id(i);
    a.vrfid = 0x60000000u + i;
    a.vrf_name = from;
    a.table_name = "default";
    a.afi = IP_STATIC_AFI;
    a.safi = 1;
    a.prefix = &PREFIX;
    a.prefix_len = PLEN;
    a.cross_vrf = 1;
    a.nh_vrf_name = to;
    a.nh_table_name = "default";
    a.vrf_label = IP_STATIC_NO_LABEL;
    return a;
}

TEST_F(TopologyEventTest, LoopsThroughFallbackVrfsAreFound)
{
    table("a", 11);
    table("b", 12);
    table("c", 13);
    auto check = [](const char *vrf, const char *to) {
        return ip_static_topology_loop_detection(vrf, "default", IP_STATIC_AFI, 1, &PREFIX, PLEN, to, "default");
    };
    const ekkono LOOP = IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP);
    auto ab = fallback("a", 11, "b", 1);
    ASSERT_EQ(ip_static_topology_event(&ab), 0u);
    EXPECT_EQ(check("b", "a"), LOOP);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_LOOP_FOUND], 1u);
    EXPECT_EQ(check("b", "c"), 0u);
    EXPECT_EQ(check("b", "nowhere"), 0u);  // no table yet: no loop

    // Through a longer chain: a -> b -> c, then c -> a closes it.
    auto bc = fallback("b", 12, "c", 1);
    ASSERT_EQ(ip_static_topology_event(&bc), 0u);
    EXPECT_EQ(check("c", "a"), LOOP);
    // A cycle that does not come back to the checked VRF ends: c -> b
    // closes b <-> c, and d -> b must still be answered.
    auto cb = fallback("c", 13, "b", 1);
    ASSERT_EQ(ip_static_topology_event(&cb), 0u);
    EXPECT_EQ(check("d", "b"), 0u);

    for (auto *e : {&ab, &bc, &cb}) {
        auto d = *e;
        d.create = 0;
        d.delete_ = 1;
        EXPECT_EQ(ip_static_topology_event(&d), 0u);
    }
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

// Under the checked prefix, the fallback VRF's deepest fallback route is
// where the check starts, and it climbs from there: a loop through a more
// specific route under another fallback route is found.
TEST_F(TopologyEventTest, ALoopThroughAMoreSpecificFallbackRouteIsFound)
{
    table("a", 11);
    table("b", 12);
    table("c", 13);
    static const ip_static_addr_td WIDE = addr("2001:db8::", "10.0.0.0"), MID = addr("2001:db8:1::", "10.1.0.0"),
                                   DEEP = addr("2001:db8:1:1::", "10.1.1.0");
    const uint32_t wide = IP_STATIC_ADDR_LEN == 4 ? 8 : 32, mid = IP_STATIC_ADDR_LEN == 4 ? 16 : 48,
                   deep = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
    auto to_c = fallback("a", 11, "c", 1), to_b = fallback("a", 11, "b", 1);
    to_c.prefix = &MID;
    to_c.prefix_len = mid;
    to_b.prefix = &DEEP;
    to_b.prefix_len = deep;
    ASSERT_EQ(ip_static_topology_event(&to_c), 0u);
    ASSERT_EQ(ip_static_topology_event(&to_b), 0u);
    EXPECT_EQ(ip_static_topology_loop_detection("b", "default", IP_STATIC_AFI, 1, &WIDE, wide, "a", "default"),
              IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP));

    for (auto *e : {&to_c, &to_b}) {
        auto d = *e;
        d.create = 0;
        d.delete_ = 1;
        EXPECT_EQ(ip_static_topology_event(&d), 0u);
    }
}

}  // namespace
