// Interface state and address events: the walks that offer and withdraw an
// interface's paths, next hops resolved by the interface's own addresses,
// the covering count, the VRF check; and the per-table handling of a
// notification that carries no primary address.
//
// The RIB client, the next-hop resolution and the topology events are
// observed through recorders put in their seams (the path sink, the
// resolution report and the per-table handling's topology events).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "adrp_al.h"
#include "ip_static_fridb.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_rib.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
std::vector<std::pair<char, const ip_static_path_td *>> g_rib;  // '+' offered, '-' withdrawn
struct Report {
    bool resolved;
    uint32_t ifh;
    uint32_t code;
    std::string word;
};
std::vector<Report> g_reports;
uint32_t g_events;  // topology events
}  // namespace

namespace {

ekkono topology_event_counted(const ip_static_topology_event_args_td *args)
{
    g_events++;
    return ip_static_topology_event(args);
}

// Keeps the interface-address handle as the resolution would.
ekkono state_event_recorded(ip_static_tdb_td *, ip_static_nhdb_node_td *nhdb, const ip_static_addr_td *resolved,
                            uint32_t ifh, uint32_t code, const char *word, uint32_t, ip_static_nhdb_source_td rib_nfn)
{
    if (rib_nfn == IP_STATIC_NHDB_SRC_CONN)
        nhdb->conn_ifh = ifh;
    g_reports.push_back({resolved != nullptr, ifh, code, word});
    return 0;
}

// The recorders stand in their seams from the start.
[[maybe_unused]] const bool g_recorders_set = (ip_static_notif_topology_event_fn = topology_event_counted,
                                               ip_static_nhdb_conn_state_event_fn = state_event_recorded, true);

}  // namespace

namespace {

const ip_static_addr_td ZERO{};

ekkono offered(ip_static_tdb_td *, ip_static_path_td *path)
{
    g_rib.push_back({'+', path});
    return 0;
}

ekkono withdrawn(ip_static_tdb_td *, ip_static_path_td *path)
{
    g_rib.push_back({'-', path});
    return 0;
}

struct IfEventsTest : ::testing::Test, Process {
    TestPathSink sink;
    void SetUp() override
    {
        sink.table.new_path = offered;
        sink.table.old_path = withdrawn;
        g_rib.clear();
        g_reports.clear();
        g_events = 0;
    }
    void TearDown() override { stop(); }

    ip_static_idb_td *idb(ip_static_tdb_td *tdb, const char *name)
    {
        ip_static_idb_td *out = nullptr;
        EXPECT_EQ(ip_static_ifdb_idb_create(tdb, name, 0, 0, &out), 0u);
        return out;
    }
    std::string rib() const
    {
        std::string s;
        for (auto &[op, p] : g_rib)
            s += std::string(1, op) + (p->path_flags & IP_STATIC_PATH_FLAG_PERMANENT ? "perm " : "path ");
        return s;
    }
};

TEST_F(IfEventsTest, StateChangesWalkThePathsOnlyWhenTheStateChanges)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 1);
    ip_static_idb_td *gi = idb(t, "Gi0");
    path(route(t, addr("2001:db8::", "10.0.0.0"), IP_STATIC_ADDR_LEN == 4 ? 24 : 64), 1, gi);
    path(route(t, addr("2001:db9::", "10.9.0.0"), IP_STATIC_ADDR_LEN == 4 ? 24 : 64), 1, gi,
         IP_STATIC_PATH_FLAG_PERMANENT);

    // The handle comes: the permanent path is offered, whatever the state.
    ASSERT_EQ(ip_static_ifdb_insert_handle(gi, "red", t, 0x50, 0, 0), 0u);
    EXPECT_EQ(rib(), "+perm ");
    EXPECT_EQ(gi->state, IP_STATIC_IDB_STATE_DOWN);

    struct {
        uint32_t up;
        const char *walk;
        ip_static_idb_state_td after;
    } steps[] = {
        {0, "", IP_STATIC_IDB_STATE_DOWN},      // down while down
        {1, "+path ", IP_STATIC_IDB_STATE_UP},  // up
        {1, "", IP_STATIC_IDB_STATE_UP},        // up while up
        {0, "-path ", IP_STATIC_IDB_STATE_DOWN},
    };
    uint64_t last = 0;
    for (const auto &s : steps) {
        g_rib.clear();
        ip_static_ifdb_state_event(gi, s.up);
        EXPECT_EQ(rib(), s.walk);
        EXPECT_EQ(gi->state, s.after);
        EXPECT_EQ(gi->last_if_state, s.up ? 2u : 1u);
        EXPECT_NE(gi->notif_time, 0u);
        EXPECT_GE(gi->notif_time, last);
        last = gi->notif_time;
    }

    // Up, then the interface goes: withdrawn, the permanent path too.
    ip_static_ifdb_state_event(gi, 1);
    g_rib.clear();
    ip_static_ifdb_delete_handle(gi, 1);
    EXPECT_EQ(rib(), "-path -perm ");
    EXPECT_EQ(gi->state, IP_STATIC_IDB_STATE_NONE);
}

// A path of the table through Gi0 to the next hop, counted as one with both.
struct Counted {
    ip_static_nhdb_node_td *nh = nullptr;
    ip_static_path_td *p = nullptr;
};

TEST_F(IfEventsTest, AddressesResolveTheNextHopsInsideThem)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 1);
    ip_static_idb_td *gi = idb(t, "Gi0");
    const ip_static_addr_td nh_addr = addr("2001:db8::5", "10.0.0.5");
    ip_static_nhdb_node_td *nh = nullptr;
    ASSERT_EQ(ip_static_nhdb_create(t, &nh_addr, &nh, 0, 0, 0, 0, &ZERO), 0u);
    ip_static_path_td *p = path(route(t, addr("2001:db9::", "10.9.0.0"), 24), 1, gi);
    p->nhdb = nh;
    p->status |= IP_STATIC_PATH_IF_COUNTED;
    const uint32_t len = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;

    // An address elsewhere: nothing.
    ip_static_ifdb_address_event(gi, addr("2001:db7::1", "10.7.0.1"), len, 0x50, 1);
    EXPECT_TRUE(g_reports.empty());

    // Two covering addresses: reported once, counted twice.
    ip_static_ifdb_address_event(gi, addr("2001:db8::1", "10.0.0.1"), len, 0x50, 1);
    ip_static_ifdb_address_event(gi, addr("2001:db8::2", "10.0.0.2"), len, 0x50, 1);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].code, 65534u);
    EXPECT_EQ(g_reports[0].word, "connected");
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nh), 2);
    EXPECT_FALSE(ip_static_is_nexthop_local_ip(nh));

    // The next hop's own address: local.
    ip_static_ifdb_address_event(gi, nh_addr, len, 0x50, 1);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].code, 65535u);
    EXPECT_EQ(g_reports[1].word, "local");
    EXPECT_TRUE(ip_static_is_nexthop_local_ip(nh));

    // Removing them: unresolved when the last goes.
    ip_static_ifdb_address_event(gi, nh_addr, len, 0x50, 0);
    EXPECT_FALSE(ip_static_is_nexthop_local_ip(nh));
    ip_static_ifdb_address_event(gi, addr("2001:db8::1", "10.0.0.1"), len, 0x50, 0);
    EXPECT_EQ(g_reports.size(), 2u);
    ip_static_ifdb_address_event(gi, addr("2001:db8::2", "10.0.0.2"), len, 0x50, 0);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_FALSE(g_reports[2].resolved);
    EXPECT_EQ(g_reports[2].code, 65535u);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nh), 0);
    // A removal that finds nothing counted does not go below zero.
    ip_static_ifdb_address_event(gi, addr("2001:db8::2", "10.0.0.2"), len, 0x50, 0);
    EXPECT_EQ(ip_static_nhdb_get_conn_ref_count(nh), 0);
    p->nhdb = nullptr;
}

adrp_al_entry_t *entry(const ip_static_addr_td &a, uint8_t len, uint32_t flags)
{
    auto *e = static_cast<adrp_al_entry_t *>(calloc(1, sizeof(adrp_al_entry_t)));
    memcpy(e->addr, a.bytes, IP_STATIC_ADDR_LEN);
    e->prefix_len = len;
    e->flags = flags;
    return e;
}

TEST_F(IfEventsTest, CoveringCountTakesThePrimaryAndTheActiveAddressesOfTheTable)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("red", 1);
    ip_static_tdb_td *other = table("blue", 2);
    ip_static_idb_td *gi = idb(t, "Gi0");
    ASSERT_NE(gi->tblid_db, nullptr);
    const uint32_t len = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
    ASSERT_EQ(ip_static_ifdb_set_primary_addr(gi, &ZERO, 0, 0), 0u);
    auto *list = static_cast<adrp_al_t *>(calloc(1, sizeof(adrp_al_t)));
    list->af = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;
    list->head = entry(addr("2001:db8:1::1", "10.1.0.1"), len, 0);
    list->head->next = entry(addr("2001:db8:2::1", "10.2.0.1"), len, ADRP_AL_ADDR_INACTIVE);
    list->tail = list->head->next;
    list->count = 2;
    gi->addr_info = list;

    struct {
        const char *v6, *v4;
        ip_static_tdb_td *tdb;
        int32_t count;
    } cases[] = {
        {"2001:db8:1::9", "10.1.0.9", t, 1},      // an active address covers it
        {"2001:db8:2::9", "10.2.0.9", t, 0},      // only an inactive one
        {"2001:db8:1::9", "10.1.0.9", other, 0},  // the interface is not in that table
    };
    for (const auto &c : cases) {
        ip_static_addr_td nh = addr(c.v6, c.v4);
        EXPECT_EQ(ip_static_ifdb_covers_nexthop_count(c.tdb, "Gi0", &nh), c.count) << c.v4;
    }
    if (IP_STATIC_ADDR_LEN == 4) {
        // The stored primary counts too.
        ip_static_addr_td pri = addr("", "10.1.0.1");
        ASSERT_EQ(ip_static_ifdb_set_primary_addr(gi, &pri, 16, 0), 0u);
        ip_static_addr_td nh = addr("", "10.1.0.9");
        EXPECT_EQ(ip_static_ifdb_covers_nexthop_count(t, "Gi0", &nh), 2);
    }
}

TEST_F(IfEventsTest, AnInterfaceOfOneVrfIsRefusedInAnotherNull0Anywhere)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *a = table("A", 1);
    idb(a, "Gi0");
    // A table of VRF C without an id yet uses Gi1.
    ip_static_tdb_td *c = nullptr;
    ASSERT_EQ(ip_static_tdb_create("C", 0, "default", 0, IP_STATIC_AFI, 1, &c), 0u);
    idb(c, "Gi1");

    EXPECT_EQ(ip_static_ifdb_check_idb("Gi0", "A", "default"), 1);
    EXPECT_EQ(ip_static_ifdb_check_idb("Gi0", "B", "default"), 0);
    EXPECT_EQ(ip_static_ifdb_check_idb("Gi1", "B", "default"), 0);
    EXPECT_EQ(ip_static_ifdb_check_idb("Gi2", "B", "default"), 1);
    EXPECT_EQ(ip_static_ifdb_check_idb("Null0", "B", "default"), 1);
    EXPECT_EQ(ip_static_ifdb_tdb_check_idb(a, "B", "default", "Gi0"), IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_OTHER_VRF));
}

// A notification without a primary address raises no event for one, and a
// refused event leaves no interface record behind.
TEST_F(IfEventsTest, NoPrimaryNoEventAndARefusedEventLeavesNoRecord)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("red", 1);
    notif_if_record_t rec{};
    ip_static_copy_str(rec.ifname, sizeof rec.ifname, "Gi0");
    rec.if_handle = 0x50;
    rec.event = 1;
    rec.attr = IP_STATIC_IF_ATTR_UP;
    rec.im_state = 3;
    EXPECT_EQ(ip_static_if_callback_handler(t->tableid, &rec), 0u);
    EXPECT_EQ(g_events, 0u);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    EXPECT_EQ(t->topology->total_routes, 0u);

    ip_static_topology_event_args_td args{};
    args.create = 1;
    args.tableid = t->tableid;
    args.vrfid = t->vrfid;
    args.vrf_name = "red";
    args.table_name = "default";
    args.afi = IP_STATIC_AFI;
    args.safi = 1;
    args.prefix = &ZERO;
    args.prefix_len = 0;
    args.primary = 1;
    args.if_name = "Gi0";
    args.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY | IP_STATIC_PATH_FLAG_CONNECTED;
    args.vrf_label = IP_STATIC_NO_LABEL;
    EXPECT_EQ(ip_static_topology_event(&args), IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS));
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
}

}  // namespace
