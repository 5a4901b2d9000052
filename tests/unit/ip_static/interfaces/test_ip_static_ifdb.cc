// Interface database: per-table records, Null0 records, handles, the
// representative and its hand-over, and records freed with their last path.
//
// Registrations and error counters are observed through recorders put in
// the database's registration seam and the error counters' observer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <map>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "ip_static_fridb.h"
#include "ip_static_im.h"
#include "ip_static_notif_utils.h"
#include "ip_static_stats.h"
#include "ip_static_zap.h"
#include "private_rundir.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
// Filled through operator[], so reading a counter that was not incremented since the last clear
// yields 0 instead of failing.
std::map<uint32_t, uint32_t> g_counters;
std::vector<std::string> g_registrations;  // "+name@table" or "-name@table"
}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

// Stands in for the real table registration: it answers 0, so the database goes on as if the
// registration had succeeded. A non-zero reg is written as "+", zero as "-", and the table id in
// decimal, which is why the expectations build their strings with std::to_string.
static ekkono table_register_recorded(uint32_t, const char *ifname, uint32_t tableid, uint64_t, uint32_t reg, uint32_t)
{
    g_registrations.push_back(std::string(reg ? "+" : "-") + ifname + "@" + std::to_string(tableid));
    return 0;
}
// The seam is set as a side effect of initialising the constant; the comma expression just
// supplies its value. Nothing puts the old function back, so the recorder stays in place for the
// whole program.
[[maybe_unused]] const bool g_registrations_recorded =
    (ip_static_ifdb_table_register_fn = table_register_recorded, true);

namespace {

const char *const GI = "GigabitEthernet0/0/0/1";

// Records are reference-held by their paths: a test makes a record with idb(), attaches a path
// with use(), and dropping the last path frees the record. The live-record counts at the end of
// the tests depend on this pairing.
struct IfdbTest : ::testing::Test, Process {
    void SetUp() override
    {
        // The recorders are globals and outlive a test, so entries left by an earlier one would
        // spoil exact comparisons.
        g_counters.clear();
        g_registrations.clear();
    }
    void TearDown() override { stop(); }

    // Returns null when the create fails, after noting the failure. The new record has no path
    // yet, so the test must either give it one or delete it itself.
    ip_static_idb_td *idb(ip_static_tdb_td *tdb, const char *name, uint32_t reg = 0)
    {
        ip_static_idb_td *out = nullptr;
        EXPECT_EQ(ip_static_ifdb_idb_create(tdb, name, reg, 0, &out), 0u);
        return out;
    }
    // A route of the table through the interface, and its path.
    ip_static_path_td *use(ip_static_tdb_td *tdb, ip_static_idb_td *rec, const char *v6, const char *v4)
    {
        // The address family is fixed when the program is built, so callers pass both spellings
        // and one is picked: a /24 in the IPv4 build, a /64 in the IPv6 build.
        return path(route(tdb, addr(v6, v4), IP_STATIC_ADDR_LEN == 4 ? 24 : 64), 1, rec,
                    IP_STATIC_PATH_FLAG_INTF_ONLY);
    }
    // The return code is dropped on purpose: a miss leaves out at null, and null is what the tests
    // compare with when a name has no representative.
    ip_static_idb_td *rep(const char *name = GI)
    {
        ip_static_idb_td *out = nullptr;
        (void)ip_static_ifdb_lookup_gl_by_name(name, &out);
        return out;
    }
    ip_static_idb_td *by_gl_handle(uint32_t ifh)
    {
        ip_static_idb_td *out = nullptr;
        (void)ip_static_ifdb_lookup_gl_by_handle(ifh, &out);
        return out;
    }
    // Keeps the order of the list, so a comparison with the result checks the order of the set as
    // well as its members.
    static std::vector<uint32_t> ids(const ip_static_if_tblid_td *set)
    {
        std::vector<uint32_t> out;
        for (; set != nullptr; set = set->next)
            out.push_back(set->tableid);
        return out;
    }
    // An interface-manager notification carrying an address list and a state.
    void notify(uint32_t ifh, uint32_t im_state)
    {
        // Expects a representative for GI to exist. Without one the list stays in the
        // notification, the check at the end fails and nobody frees the list.
        notif_if_record_t n{};
        ip_static_copy_str(n.ifname, sizeof n.ifname, GI);
        n.if_handle = ifh;
        n.attr = IP_STATIC_IF_ATTR_ADDRS | IP_STATIC_IF_ATTR_UP;
        n.im_state = im_state;
        // Allocated on the heap because ownership moves to the representative, which frees it when
        // the last record of the name goes. Zeroed, it holds no address.
        n.curr_addr = static_cast<adrp_al *>(calloc(1, sizeof(adrp_al)));
        ip_static_ifdb_update_info(&n);
        EXPECT_EQ(n.curr_addr, nullptr);  // the representative took it
    }
};

// Red's record comes first and becomes the representative, so the table ids of both tables are
// collected in its sets while blue's record keeps its own sets empty. When red's record goes,
// blue's takes the role.
TEST_F(IfdbTest, OneRecordPerTableTheFirstWithATableIdRepresentsTheName)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_tdb_td *blue = table("blue", 9);
    ip_static_idb_td *r = idb(red, GI, 1);
    ip_static_path_td *rp = use(red, r, "2001:db8:1::", "10.1.0.0");
    ip_static_idb_td *b = idb(blue, GI, 1);
    ip_static_path_td *bp = use(blue, b, "2001:db8:2::", "10.2.0.0");
    EXPECT_NE(r, b);
    EXPECT_EQ(rep(), r);
    EXPECT_EQ(g_registrations, (std::vector<std::string>{std::string("+") + GI + "@" + std::to_string(red->tableid),
                                                         std::string("+") + GI + "@" + std::to_string(blue->tableid)}));
    // A static process asked for both tables; nothing is confirmed yet.
    EXPECT_EQ(ids(r->fr_tblid_db), (std::vector<uint32_t>{red->tableid, blue->tableid}));
    EXPECT_EQ(r->tblid_db, nullptr);
    EXPECT_EQ(b->fr_tblid_db, nullptr);

    // Asking again finds the record and adds to its history.
    EXPECT_EQ(idb(red, GI), r);
    EXPECT_EQ(r->evt_hist.count, 2u);

    ip_static_idb_td *found = nullptr;
    EXPECT_EQ(ip_static_ifdb_lookup_by_name(blue, GI, &found), 0u);
    EXPECT_EQ(found, b);
    // Cleared so that the 1 below belongs to this one failed look-up.
    g_counters.clear();
    EXPECT_EQ(ip_static_ifdb_lookup_by_name(blue, "Gi9", &found), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_IDB], 1u);

    // Each record goes with its last path; asked to, it unregisters.
    g_registrations.clear();
    // The route is read from the path now because the path is gone after the free, while the route
    // still has to be deleted.
    ip_static_route_td *rr = rp->route;
    ASSERT_TRUE(ip_static_topology_path_unqueue(rr, rp));
    // The last argument asks for the unregistration, which is why the path is taken apart by hand
    // here: drop() leaves the registration alone, as the unchanged size of 1 after drop(bp) shows.
    // The path has to leave its route's queue before it is freed.
    ip_static_topology_path_free(red, red, rp, 1);
    ip_static_topology_route_delete(red->topology, rr);
    EXPECT_EQ(g_registrations, (std::vector<std::string>{std::string("-") + GI + "@" + std::to_string(red->tableid)}));
    EXPECT_EQ(rep(), b);
    drop(bp);
    EXPECT_EQ(g_registrations.size(), 1u);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    // Set members are allocated apart from the records, so they are counted separately; a
    // hand-over that lost a set would show here.
    EXPECT_EQ(ip_static_if_tblid_live_members(), 0u);
    EXPECT_EQ(rep(), nullptr);
}

// A record whose insert fails is freed, and the registration made for it
// is taken back: no path uses the interface.
TEST_F(IfdbTest, ARecordThatCannotBeInsertedTakesItsRegistrationBack)
{
    private_rundir rundir;
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_zap_init("sr_ifdb_test");
    // With a count of 0 the next pass through the insert point fails, so the first record created
    // runs into it.
    ASSERT_EQ(zap_arm("sr_ifdb_test", IP_STATIC_ZAP_IDB_INSERT, 0, ZAP_MODE_COUNTDOWN), 0u);
    ip_static_idb_td *out = nullptr;
    EXPECT_EQ(ip_static_ifdb_idb_create(red, GI, 1, 0, &out), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    const std::string at = std::string(GI) + "@" + std::to_string(red->tableid);
    // The registration is made before the insert is tried, hence a "+" first and the matching "-"
    // once the insert has failed.
    EXPECT_EQ(g_registrations, (std::vector<std::string>{"+" + at, "-" + at}));
}

// The VRF check looks the name up in every table of another VRF; each miss
// counts as a look-up miss does.
TEST_F(IfdbTest, TheVrfCheckCountsItsLookUpMisses)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    table("blue", 9);
    table("green", 11);
    use(red, idb(red, GI), "2001:db8:1::", "10.1.0.0");
    g_counters.clear();
    // The VRF being asked for is skipped: with tables red, blue and green and a check for green,
    // two tables are searched, giving two misses. The answer 1 means that no other VRF has the
    // name.
    EXPECT_EQ(ip_static_ifdb_check_idb("Gi9", "green", "default"), 1);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_IDB], 2u) << "red and blue";
    g_counters.clear();
    // Red has a record of this name, so a check on behalf of blue is refused with 0 and counted
    // once as an invalid VRF.
    EXPECT_EQ(ip_static_ifdb_check_idb(GI, "blue", "default"), 0);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_INVALID_VRF], 1u);
}

// The registry's bindings of an interface a static process uses: each moves
// a table from the requested set to the confirmed one and back; a binding
// that was never asked for and a duplicate are refused and change nothing;
// removing every table of one sub-family leaves the others confirmed.
TEST_F(IfdbTest, RegistryBindingsMoveTablesBetweenTheRequestedAndConfirmedSets)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_tdb_td *blue = table("blue", 9);
    ip_static_tdb_td *mcast = nullptr;
    // A second table of VRF red, but of sub-family 2, so that the removal of a whole sub-family
    // can be told apart from the removal of single tables.
    ASSERT_EQ(ip_static_tdb_create("red", 0x60000007u, "default", table_id(8, 2), IP_STATIC_AFI, 2, &mcast), 0u);
    ip_static_idb_td *r = idb(red, GI, 1);
    use(red, r, "2001:db8:1::", "10.1.0.0");
    use(blue, idb(blue, GI, 1), "2001:db8:2::", "10.2.0.0");
    use(mcast, idb(mcast, GI, 1), "2001:db8:3::", "10.3.0.0");
    // The registry's events name the interface by handle alone, so the handle must be learnt
    // before the first step.
    ASSERT_EQ(ip_static_ifdb_insert_handle(r, "red", red, 0x41, 5, 0), 0u);
    notify(0x41, 3);  // the interface's (empty) address list
    const uint32_t R = red->tableid, B = blue->tableid, M = mcast->tableid;
    // The sets are ordered by table id, and the multicast table made from 8 comes after blue's 9:
    // the sub-family weighs more in the id than the number does.
    ASSERT_EQ(ids(rep()->fr_tblid_db), (std::vector<uint32_t>{R, B, M}));

    const ekkono dup = IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_DUPLICATE);
    const ekkono not_asked = IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_NOT_ASKED);
    // One event and the state expected after it. Change 1 binds and 2 unbinds; table id 0 with
    // change 2 stands for every table of the sub-family.
    struct step {
        const char *what;
        uint32_t tableid, safi, change;
        ekkono rc;
        std::vector<uint32_t> confirmed, requested;
    };
    // The steps share one interface and build on each other, so their order matters. Binding red
    // moves R from {R, B, M} into the confirmed set and leaves {B, M}; the three refused steps
    // after it repeat exactly that state; the last step puts R back at its sorted place in front
    // of B.
    const step steps[] = {
        {"red bound", R, 1, 1, 0, {R}, {B, M}},
        {"red bound again", R, 1, 1, dup, {R}, {B, M}},
        {"a table never asked for", table_id(12), 1, 1, not_asked, {R}, {B, M}},
        {"blue unbound before it was bound", B, 1, 2, dup, {R}, {B, M}},
        {"the multicast table bound", M, 2, 1, 0, {R, M}, {B}},
        {"every multicast table unbound", 0, 2, 2, 0, {R}, {B, M}},
        {"red unbound", R, 1, 2, 0, {}, {R, B, M}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(ip_static_process_if_table_event(IP_STATIC_AFI, 0x41, s.tableid, s.safi, s.change), s.rc);
        // An ASSERT, since the next two lines read through the pointer.
        ASSERT_NE(rep(), nullptr);
        EXPECT_EQ(ids(rep()->tblid_db), s.confirmed);
        EXPECT_EQ(ids(rep()->fr_tblid_db), s.requested);
    }
}

struct IfdbProtocolTest : IfdbTest, ::testing::WithParamInterface<uint32_t> {};

TEST_P(IfdbProtocolTest, AStaticProcessAsksForTheTableOthersHaveItConfirmed)
{
    // The static process waits for the registry to confirm a table it asked for; the other
    // protocols have the table in the confirmed set at once. The record is created with reg 0, so
    // the id enters a set whether or not a registration is sent.
    bool confirmed = GetParam() != IP_STATIC_PROTO_STATIC;
    start(GetParam());
    ip_static_tdb_td *t = table("red", 7);
    ip_static_idb_td *r = idb(t, GI);
    ip_static_path_td *p = use(t, r, "2001:db8:1::", "10.1.0.0");
    EXPECT_EQ(ids(confirmed ? r->tblid_db : r->fr_tblid_db), (std::vector<uint32_t>{t->tableid}));
    EXPECT_EQ(confirmed ? r->fr_tblid_db : r->tblid_db, nullptr);
    drop(p);
    EXPECT_EQ(ip_static_if_tblid_live_members(), 0u);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, IfdbProtocolTest,
                         ::testing::Values(IP_STATIC_PROTO_STATIC, IP_STATIC_PROTO_CONNECTED, IP_STATIC_PROTO_LOCAL));

// The record that learns the handle is not the representative: the GL
// handle index still answers with the representative, also after that
// record went.
TEST_F(IfdbTest, ALookupByHandleFindsTheRepresentativeWhoeverLearntTheHandle)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_tdb_td *blue = table("blue", 9);
    ip_static_idb_td *r = idb(red, GI);
    ip_static_path_td *rp = use(red, r, "2001:db8:1::", "10.1.0.0");
    ip_static_idb_td *b = idb(blue, GI);
    ip_static_path_td *bp = use(blue, b, "2001:db8:2::", "10.2.0.0");

    // Blue's record learns the handle, but the global index is filled with red's record, the
    // representative of the same name.
    EXPECT_EQ(ip_static_ifdb_insert_handle(b, "blue", blue, 0x41, 5, 0), 0u);
    EXPECT_EQ(b->state, IP_STATIC_IDB_STATE_DOWN);
    EXPECT_EQ(by_gl_handle(0x41), r);
    // gl_ifh is set in the record that the global index holds, so it stays 0 here although b knows
    // its own handle.
    EXPECT_EQ(b->gl_ifh, 0u);
    ip_static_idb_td *found = nullptr;
    EXPECT_EQ(ip_static_ifdb_lookup_by_handle(blue, 0x41, &found), 0u);
    EXPECT_EQ(found, b);
    // The per-table index knows the handle just where a record of that table learnt it; red's
    // record did not, so the look-up misses even though red's record represents the name.
    EXPECT_EQ(ip_static_ifdb_lookup_by_handle(red, 0x41, &found), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));

    drop(bp);  // not the representative: the index is untouched
    EXPECT_EQ(by_gl_handle(0x41), r);
    // Blue's table id leaves the representative's set together with blue's record.
    EXPECT_EQ(ids(r->fr_tblid_db), (std::vector<uint32_t>{red->tableid}));
    drop(rp);
    EXPECT_EQ(by_gl_handle(0x41), nullptr);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
}

// A new handle takes two calls: the first forgets the old one and reports the change, the second
// learns the new one. A caller that stops after the error is left with a record without handle.
TEST_F(IfdbTest, AChangedHandleIsForgottenThenLearntAndIndexedOnceOnly)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_idb_td *r = idb(red, GI);
    ip_static_path_td *rp = use(red, r, "2001:db8:1::", "10.1.0.0");
    EXPECT_EQ(ip_static_ifdb_insert_handle(r, "red", red, 0x41, 5, 0), 0u);
    EXPECT_EQ(ip_static_ifdb_insert_handle(r, "red", red, 0x41, 5, 0), 0u);  // the same: nothing to learn
    EXPECT_EQ(by_gl_handle(0x41), r);

    g_counters.clear();
    EXPECT_EQ(ip_static_ifdb_insert_handle(r, "red", red, 0x42, 5, 0), IP_STATIC_ERR(IP_STATIC_ERR_ROW_HANDLE_CHANGED));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_IFH_CHANGED], 1u);
    // The value 0 means no handle; 0x42 is not stored by the call that detects the change.
    EXPECT_EQ(r->ifh, 0u);
    ip_static_idb_td *found = nullptr;
    EXPECT_EQ(ip_static_ifdb_lookup_by_handle(red, 0x41, &found), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));

    EXPECT_EQ(ip_static_ifdb_insert_handle(r, "red", red, 0x42, 5, 0), 0u);
    EXPECT_EQ(r->ifh, 0x42u);
    EXPECT_EQ(by_gl_handle(0x42), r);
    // The old entry must have left the global index, or 0x41 would keep pointing to a record that
    // is freed further down.
    EXPECT_EQ(by_gl_handle(0x41), nullptr);
    EXPECT_EQ(r->gl_ifh, 0x42u);

    drop(rp);
    EXPECT_EQ(by_gl_handle(0x42), nullptr);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
}

TEST_F(IfdbTest, TheRoleMovesWithItsSetsAddressesAndStateToTheNextTableThatHasARecord)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t3 = table("red", 3);
    ip_static_tdb_td *t5 = table("blue", 5);
    ip_static_tdb_td *t9 = table("green", 9);
    ip_static_idb_td *r3 = idb(t3, GI);
    ip_static_path_td *p3 = use(t3, r3, "2001:db8:3::", "10.3.0.0");
    ip_static_idb_td *r9 = idb(t9, GI);
    ip_static_path_td *p9 = use(t9, r9, "2001:db8:9::", "10.9.0.0");
    // The interface is bound to table 5 as well, which has no record of it,
    // and to a table id that has no table at all.
    ASSERT_EQ(ip_static_if_tbldb_insert_tblid(&r3->tblid_db, t5->tableid), 0u);
    ASSERT_EQ(ip_static_if_tbldb_insert_tblid(&r3->tblid_db, table_id(4)), 0u);
    // Sorted by id, not by arrival: the ids came in as 3, 9, 5 and 4 and are expected as 3, 4, 5,
    // 9.
    EXPECT_EQ(ids(r3->tblid_db), (std::vector<uint32_t>{t3->tableid, table_id(4), t5->tableid, t9->tableid}));
    ASSERT_EQ(ip_static_ifdb_insert_handle(r3, "red", t3, 0x41, 5, 0), 0u);
    notify(0x41, IP_STATIC_IM_STATE_UP);
    // Remembered to show that the hand-over moves the very same list, not a copy of it.
    adrp_al *list = r3->addr_info;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(r3->im_state, IP_STATIC_IM_STATE_UP);

    // The successor is searched through the confirmed set: 3 is leaving, 4 has no table, 5 has a
    // table but no record of the name, so 9 gets the role.
    drop(p3);
    EXPECT_EQ(rep(), r9);
    EXPECT_EQ(ids(r9->tblid_db), (std::vector<uint32_t>{table_id(4), t5->tableid, t9->tableid}));
    EXPECT_EQ(r9->addr_info, list);
    EXPECT_EQ(r9->im_state, IP_STATIC_IM_STATE_UP);
    // r9 did not learn a handle itself; the index entry is carried over with the role.
    EXPECT_EQ(by_gl_handle(0x41), r9);

    // The last record of the name: nothing to hand over to.
    drop(p9);
    EXPECT_EQ(rep(), nullptr);
    EXPECT_EQ(by_gl_handle(0x41), nullptr);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    EXPECT_EQ(ip_static_if_tblid_live_members(), 0u);
}

TEST_F(IfdbTest, ANotificationWithoutRepresentativeKeepsItsListAndTheSameListIsNotFreed)
{
    start(IP_STATIC_PROTO_CONNECTED);
    notif_if_record_t n{};
    ip_static_copy_str(n.ifname, sizeof n.ifname, GI);
    n.attr = IP_STATIC_IF_ATTR_ADDRS;
    n.curr_addr = static_cast<adrp_al *>(calloc(1, sizeof(adrp_al)));
    // No record has this name yet, so nobody takes the list and it remains with the caller.
    ip_static_ifdb_update_info(&n);
    EXPECT_NE(n.curr_addr, nullptr);

    ip_static_tdb_td *t = table("red", 3);
    ip_static_path_td *p = use(t, idb(t, GI), "2001:db8:3::", "10.3.0.0");
    adrp_al *list = n.curr_addr;
    ip_static_ifdb_update_info(&n);
    EXPECT_EQ(rep()->addr_info, list);
    // The earlier call moved the pointer out of the notification, so it is put back. The database
    // has to notice that old and new list are the same; freeing the old one first would leave it
    // holding freed memory.
    n.curr_addr = list;  // the same list once more
    ip_static_ifdb_update_info(&n);
    EXPECT_EQ(rep()->addr_info, list);
    drop(p);  // frees the list once
}

// A table's binding hands the representative's own list on as the
// interface's addresses; a list without an active address is not taken
// over, and must still not be freed under the representative.
TEST_F(IfdbTest, ABindingNotificationLeavesTheRepresentativesListAlone)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 3);
    ip_static_path_td *p = use(t, idb(t, GI, 1), "2001:db8:3::", "10.3.0.0");
    notify(0x55, IP_STATIC_IM_STATE_UP);
    ASSERT_NE(rep(), nullptr);
    adrp_al *list = rep()->addr_info;
    ASSERT_NE(list, nullptr);
    // The zeroed list gets a family but still no address, which makes it a list without an active
    // address.
    list->af = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;

    ip_static_if_notify_req_td request{};
    request.tableid = t->tableid;
    ip_static_copy_str(request.ifname, sizeof request.ifname, GI);
    request.ifhandle = 0x55;
    request.event = 1;         // create
    request.change_type = 1;   // a table added
    request.im_state = IP_STATIC_IM_STATE_UP;
    request.family = IP_STATIC_ADDR_LEN == 4 ? 1 : 2;
    // The request borrows the pointer; the representative remains the owner.
    request.curr_addr = list;
    request.safi = 1;
    (void)ip_static_if_notify_update(&request);
    ASSERT_EQ(rep()->addr_info, list);
    // Reads through the pointer, so a list freed by the notification would be touched here. The
    // count is still the 0 it was allocated with.
    EXPECT_EQ(rep()->addr_info->count, 0u);  // still the representative's, whole
    drop(p);  // frees the list once
}

TEST_F(IfdbTest, Null0IsOneRecordForEveryTableOutsideTheGlobalDatabase)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_tdb_td *blue = table("blue", 9);
    ip_static_idb_td *n = idb(red, "Null0", 1);
    // Blue gets the record that red's request created. It belongs to no single table, which is why
    // its tdb is null.
    EXPECT_EQ(idb(blue, "Null0"), n);
    EXPECT_EQ(n->tdb, nullptr);
    // Registered once and with table id 0, because the second request was made without reg and the
    // record has no table of its own.
    EXPECT_EQ(g_registrations, (std::vector<std::string>{"+Null0@0"}));
    EXPECT_TRUE(ip_static_ifdb_is_null0("Null0.5"));
    ip_static_path_td *rp = use(red, n, "2001:db8:1::", "10.1.0.0");
    ip_static_path_td *bp = use(blue, n, "2001:db8:2::", "10.2.0.0");
    EXPECT_EQ(rep("Null0"), nullptr);

    EXPECT_EQ(ip_static_ifdb_insert_handle(n, "red", red, 0x99, 1, 0), 0u);
    ip_static_idb_td *found = nullptr;
    // Null0 records are looked up with a null table, as they are kept in neither a table's
    // database nor the global one.
    EXPECT_EQ(ip_static_ifdb_lookup_by_handle(nullptr, 0x99, &found), 0u);
    EXPECT_EQ(found, n);
    EXPECT_EQ(by_gl_handle(0x99), nullptr);

    drop(rp);
    // Blue's path still uses the shared record, so it outlives red's path and goes with the second
    // drop.
    EXPECT_EQ(ip_static_ifdb_live_records(), 1u);
    drop(bp);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    EXPECT_EQ(ip_static_ifdb_lookup_by_handle(nullptr, 0x99, &found), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));
}

TEST_F(IfdbTest, ATableWithoutIdRegistersNothingAndNamesNoRepresentative)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *pending = nullptr;
    // The table is created with id 0, meaning that its id is not known yet. Registrations and the
    // table sets are keyed by that id, so the record is made without either, even though reg is 1.
    ASSERT_EQ(ip_static_tdb_create("red", 0, "default", 0, IP_STATIC_AFI, 1, &pending), 0u);
    ip_static_idb_td *r = idb(pending, GI, 1);
    EXPECT_EQ(r->registered, 0u);
    EXPECT_EQ(g_registrations, (std::vector<std::string>{}));
    EXPECT_EQ(rep(), nullptr);
    ip_static_path_td *p = use(pending, r, "2001:db8:1::", "10.1.0.0");
    drop(p);
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
}

TEST_F(IfdbTest, PrimaryAddressesAreKeptInTheIpv4BuildOnlyAndChecked)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("red", 3);
    ip_static_idb_td *r = idb(t, GI);
    ip_static_path_td *p = use(t, r, "2001:db8:3::", "10.3.0.0");
    ip_static_addr_td a = addr("2001:db8:3::1", "10.3.0.1");
    // Succeeds in both builds; the IPv6 build keeps nothing, so the look-up below then leaves the
    // length at 0.
    EXPECT_EQ(ip_static_ifdb_set_primary_addr(r, &a, 24, 7), 0u);
    ip_static_addr_td got{};
    uint8_t len = 0;
    uint32_t tag = 0;
    EXPECT_EQ(ip_static_ifdb_lookup_primary_addr(t, GI, &got, &len, &tag), 0u);
    if (IP_STATIC_AFI == 1) {
        EXPECT_EQ(text(got), "10.3.0.1");
        EXPECT_EQ(len, 24u);
        EXPECT_EQ(tag, 7u);
        // An IPv4 prefix has at most 32 bits. The length is checked before anything is stored, so
        // the earlier 24 survives the refused 33.
        EXPECT_EQ(ip_static_ifdb_set_primary_addr(r, &a, 33, 7), IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH));
        EXPECT_EQ(r->primary_prefix_len, 24u);
        ip_static_ifdb_reset_primary_addr(r);
        EXPECT_EQ(r->primary_prefix_len, 0u);
        // The reset clears the length but leaves the tag, so a length of 0 is the sign that there
        // is no address.
        EXPECT_EQ(r->primary_tag, 7u);
    } else {
        EXPECT_EQ(len, 0u);
    }
    drop(p);
}

TEST_F(IfdbTest, RegistrationHandlesAreFoundByHandleOrElseByName)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    ip_static_idb_td *r = idb(t, GI);
    ip_static_path_td *p = use(t, r, "2001:db8:1::", "10.1.0.0");
    uint64_t handle = 0;
    // No handle learnt yet: the name finds the record.
    EXPECT_EQ(ip_static_ifdb_set_tbl_reg_handle(t->tableid, 0x41, GI, 0x5001), 0u);
    EXPECT_EQ(r->tbl_reg_handle, 0x5001u);
    // This call takes no name to fall back on, so it misses until the handle is learnt, although
    // the value 0x5001 is already stored in the record.
    EXPECT_EQ(ip_static_ifdb_get_tbl_reg_handle(t->tableid, 0x41, &handle), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));
    ASSERT_EQ(ip_static_ifdb_insert_handle(r, "red", t, 0x41, 5, 0), 0u);
    // With the handle learnt the name is not needed and may be null.
    EXPECT_EQ(ip_static_ifdb_set_tbl_reg_handle(t->tableid, 0x41, nullptr, 0x5002), 0u);
    EXPECT_EQ(ip_static_ifdb_get_tbl_reg_handle(t->tableid, 0x41, &handle), 0u);
    EXPECT_EQ(handle, 0x5002u);
    EXPECT_EQ(ip_static_ifdb_set_tbl_reg_handle(table_id(99), 0x41, GI, 1), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));
    drop(p);
}

// Walk callback that removes the record it was called for. It expects one path on the record and
// no other path on that path's route. The name is copied first, since freeing the path frees the
// record as well; rec and p must not be used after that.
int names_and_delete(ip_static_idb_td *rec, va_list ap)
{
    auto *seen = va_arg(ap, std::vector<std::string> *);
    seen->push_back(rec->ifname);
    ip_static_path_td *p = rec->paths;
    ip_static_route_td *r = p->route;
    ip_static_topology_path_unqueue(r, p);
    ip_static_topology_path_free(r->tdb, r->tdb, p, 0);
    ip_static_topology_route_delete(r->tdb->topology, r);
    // Zero lets the walk go on to the next record.
    return 0;
}

// Enough names for the name index to grow several times and for their
// places to collide; records leave in a scattered order and come back.
TEST_F(IfdbTest, ManyRecordsAreEachFoundByNameUntilTheyGoAndAgainWhenTheyComeBack)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("red", 3);
    const int n = 500;
    auto name = [](int i) { return "Gi0/0/" + std::to_string(i); };
    std::vector<ip_static_idb_td *> recs;
    for (int i = 0; i < n; i++)
        recs.push_back(idb(t, name(i).c_str()));
    std::vector<bool> live(n, true);
    for (int i = 0; i < n; i += 3) {
        // 7 and 500 share no factor, so the 167 values of i (0, 3, ... 498) hit 167 different
        // records: i = 3 removes 21 and i = 72 removes 504 % 500 = 4. That leaves 333 in the
        // index.
        int k = (i * 7) % n;  // scattered
        if (!live[k])
            continue;
        EXPECT_EQ(ip_static_ifdb_idb_delete(t, recs[k], 0), 0u);
        live[k] = false;
    }
    // Compares both the table's name index and the global one with what should be there. A removal
    // that cut off other names sharing a place would show up as a live name that is no longer
    // found.
    auto check = [&] {
        for (int i = 0; i < n; i++) {
            ip_static_idb_td *found = nullptr;
            bool there = ip_static_ifdb_lookup_by_name(t, name(i).c_str(), &found) == 0;
            // The cast turns the proxy that vector<bool> returns into a plain bool for the
            // comparison. ASSERT leaves the lambda, not the test.
            ASSERT_EQ(there, (bool)live[i]) << name(i);
            if (there) {
                EXPECT_EQ(found, recs[i]) << name(i);
                EXPECT_EQ(rep(name(i).c_str()), recs[i]) << name(i);
            } else {
                EXPECT_EQ(rep(name(i).c_str()), nullptr) << name(i);
            }
        }
    };
    check();
    for (int i = 0; i < n; i++) {
        if (!live[i]) {
            // The record is a new one, possibly at another address, so the remembered pointer has
            // to be replaced.
            recs[i] = idb(t, name(i).c_str());
            live[i] = true;
        }
    }
    check();
    EXPECT_EQ(ip_static_ifdb_live_records(), (uint32_t)n);
    // These records have no paths, so there is no last path to take them along and they are
    // deleted one by one.
    for (ip_static_idb_td *r : recs)
        EXPECT_EQ(ip_static_ifdb_idb_delete(t, r, 0), 0u);
}

// Names are compared character by character, not by number: Gi0/1 is a prefix of Gi0/10 and comes
// first, and Gi0/10 precedes Gi0/2 because '1' is less than '2'. The walk must not depend on the
// current record once its callback has returned.
TEST_F(IfdbTest, AWalkGoesInNameOrderWhileItsCallbackDeletesRecords)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("red", 3);
    use(t, idb(t, "Gi0/2"), "2001:db8:2::", "10.2.0.0");
    use(t, idb(t, "Gi0/10"), "2001:db8:10::", "10.10.0.0");
    use(t, idb(t, "Gi0/1"), "2001:db8:1::", "10.1.0.0");
    std::vector<std::string> seen;
    EXPECT_EQ(ip_static_ifdb_walk(ip_static_ifdb_of_table(t), names_and_delete, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"Gi0/1", "Gi0/10", "Gi0/2"}));
    EXPECT_EQ(ip_static_ifdb_live_records(), 0u);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

}  // namespace
