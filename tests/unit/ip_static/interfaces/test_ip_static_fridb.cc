// Table-id sets and the forward-referenced interface database: bindings
// held per handle, replayed when the interface appears, and nothing left
// behind once they are gone.
//
// The per-table handling that a replay calls is observed through a recorder,
// and the interface manager's names and handles are the test's, both put in
// the database's seams.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_stats.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "vtr.h"

namespace {
std::map<uint32_t, uint32_t> g_counters;
std::vector<uint32_t> g_replayed;
}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

// Reports success and keeps just the table id, so a test can compare which tables were replayed
// and in what order.
static ekkono replay_recorded(uint32_t tableid, notif_if_record_t *)
{
    g_replayed.push_back(tableid);
    return 0;
}

// The interface manager knows one interface.
static ekkono ifname_of(uint32_t ifh, char *name)
{
    // Handle 0x42, used by later tests, falls in here and so counts as stale.
    if (ifh != 0x41)
        return IP_STATIC_IM_ERR_UNKNOWN_IFH;
    strcpy(name, "Gi0/1");
    return 0;
}
// Knows one name more than ifname_of knows handles: "Gi0/3" gives 0x43, which lets a get pass name
// resolution and still find no entry. An unknown name leaves *ifh unwritten.
static ekkono ifhandle_of(const char *ifname, uint32_t *ifh)
{
    if (strcmp(ifname, "Gi0/1") == 0)
        *ifh = 0x41;
    else if (strcmp(ifname, "Gi0/3") == 0)
        *ifh = 0x43;
    else
        return IP_STATIC_IM_ERR_UNKNOWN_IFH;
    return 0;
}
// The initialiser is positional: replay, handle to name, name to handle. The bool exists so that
// the assignment runs during static initialisation.
[[maybe_unused]] const bool g_seams_set = (ip_static_fridb_calls = {replay_recorded, ifname_of, ifhandle_of}, true);

namespace {

// Tests write bare indexes and get full ids for the address family of the build. Ids with the same
// safi are expected to sort by index.
uint32_t T(uint32_t index, uint32_t safi = 1)
{
    return VTR_TBL_ID(IP_STATIC_AFI, safi, index);
}

// A null set yields an empty vector. The set is only read and stays with the caller.
std::vector<uint32_t> ids(const ip_static_if_tblid_td *set)
{
    std::vector<uint32_t> out;
    for (; set != nullptr; set = set->next)
        out.push_back(set->tableid);
    return out;
}

// Goes through the real insert, so the list may be in any order, but a repeated id fails the
// expectation. The caller must delete the set or hand it over.
ip_static_if_tblid_td *set_of(std::initializer_list<uint32_t> list)
{
    ip_static_if_tblid_td *set = nullptr;
    for (uint32_t id : list)
        EXPECT_EQ(ip_static_if_tbldb_insert_tblid(&set, id), 0u);
    return set;
}

struct FridbTest : ::testing::Test {
    void SetUp() override
    {
        g_counters.clear();
        g_replayed.clear();
    }
    void TearDown() override
    {
        // Catches leaks: a set or entry left over by the test body shows up here as a count above
        // zero.
        EXPECT_EQ(ip_static_fridb_live_entries(), 0u);
        EXPECT_EQ(ip_static_if_tblid_live_members(), 0u);
    }
};

TEST_F(FridbTest, ASetHoldsEachIdOnceInAscendingOrder)
{
    ip_static_if_tblid_td *set = set_of({T(9), T(3), T(5)});
    EXPECT_EQ(ids(set), (std::vector<uint32_t>{T(3), T(5), T(9)}));
    // A duplicate is refused with the no-memory code and counted under it; the set keeps its three
    // members.
    EXPECT_EQ(ip_static_if_tbldb_insert_tblid(&set, T(5)), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_MEMORY], 1u);
    EXPECT_EQ(ip_static_if_tbldb_count(set), 3u);

    ip_static_if_tblid_td *m = nullptr;
    EXPECT_EQ(ip_static_if_tbldb_lookup_tblid(set, T(5), &m), 0u);
    EXPECT_EQ(m->tableid, T(5));
    // A miss also clears the out pointer, which is why T(5) is looked up again before it is
    // deleted.
    EXPECT_EQ(ip_static_if_tbldb_lookup_tblid(set, T(4), &m), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TABLE_IN_IDB));
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_TDB], 1u);

    // Deletion takes a member, not an id, so a member of another set is needed to provoke the
    // refusal.
    ip_static_if_tblid_td *other = set_of({T(4)});
    // not a member of this set
    EXPECT_EQ(ip_static_if_tbldb_delete_tblid(&set, other), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TABLE_IN_IDB));
    EXPECT_EQ(ip_static_if_tbldb_lookup_tblid(set, T(5), &m), 0u);
    EXPECT_EQ(ip_static_if_tbldb_delete_tblid(&set, m), 0u);
    EXPECT_EQ(ids(set), (std::vector<uint32_t>{T(3), T(9)}));
    ip_static_if_tbldb_delete_all(&set);
    ip_static_if_tbldb_delete_all(&other);
    EXPECT_EQ(set, nullptr);
}

TEST_F(FridbTest, SetsSplitBySafiAndMoveBackToRequested)
{
    ip_static_if_tblid_td *set = set_of({T(3), T(4, 2), T(5)});
    ip_static_if_tblid_td *ucast = set_of({T(5)});
    // ucast already holds T(5), so the matching ids are merged in: T(3) is added, T(5) stays
    // single and T(4, 2) is skipped for its safi. The source set remains the caller's and is
    // deleted at the end.
    EXPECT_EQ(ip_static_if_tbldb_get_by_safi(set, 1, &ucast), 0u);
    EXPECT_EQ(ids(ucast), (std::vector<uint32_t>{T(3), T(5)}));
    ip_static_if_tbldb_delete_all(&ucast);

    // Confirmed {2, 4} into requested {4}: requested {2, 4}, confirmed empty.
    ip_static_idb_td rec{};
    ip_static_if_tblid_td *confirmed = set_of({T(2), T(4)});
    // The requested set is passed as a temporary with no pointer kept here, so from now on it is
    // reachable only through rec.fr_tblid_db. Id 4 is in both sets and must end up once, with the
    // spare member freed, or TearDown would count it.
    ip_static_update_fr_tbldb_by_db(&rec, &confirmed, set_of({T(4)}));
    EXPECT_EQ(confirmed, nullptr);
    EXPECT_EQ(ids(rec.fr_tblid_db), (std::vector<uint32_t>{T(2), T(4)}));
    ip_static_if_tbldb_delete_all(&rec.fr_tblid_db);

    // Nothing requested yet: the confirmed set becomes the requested one.
    confirmed = set_of({T(2), T(4)});
    ip_static_update_fr_tbldb_by_db(&rec, &confirmed, nullptr);
    EXPECT_EQ(confirmed, nullptr);
    EXPECT_EQ(ids(rec.fr_tblid_db), (std::vector<uint32_t>{T(2), T(4)}));

    // Removing a set's ids from a record's confirmed set.
    rec.tblid_db = set_of({T(2), T(3), T(4)});
    // {2, 3, 4} less {2, 4} leaves {3}. The second set is only read, even though it belongs to the
    // same record.
    ip_static_if_tbldb_delete_by_db(&rec, rec.fr_tblid_db);
    EXPECT_EQ(ids(rec.tblid_db), (std::vector<uint32_t>{T(3)}));
    EXPECT_EQ(ids(rec.fr_tblid_db), (std::vector<uint32_t>{T(2), T(4)}));
    ip_static_if_tbldb_delete_all(&rec.fr_tblid_db);
    ip_static_if_tbldb_delete_all(&rec.tblid_db);
    ip_static_if_tbldb_delete_all(&set);
}

TEST_F(FridbTest, BindingsAreHeldPerHandleAndGoWithTheirLastTable)
{
    // The first table added for a handle creates its entry; later ones join that entry's set.
    ip_static_fridb_table_add(0x41, T(3));
    ip_static_fridb_table_add(0x41, T(3));  // twice: one member
    ip_static_fridb_table_add(0x41, T(5));
    ip_static_fridb_table_add(0x42, T(3));
    EXPECT_EQ(ip_static_fridb_live_entries(), 2u);
    EXPECT_EQ(ids(ip_static_fridb_lookup(0x41)->tblid_db), (std::vector<uint32_t>{T(3), T(5)}));

    ip_static_fridb_table_remove(0x41, T(9));  // not held: the entry stays
    ip_static_fridb_table_remove(0x43, T(3));  // no entry
    EXPECT_EQ(ip_static_if_tbldb_count(ip_static_fridb_lookup(0x41)->tblid_db), 2u);
    ip_static_fridb_table_remove(0x41, T(3));
    ip_static_fridb_table_remove(0x41, T(5));
    // Removing the last table removed the entry too, so no empty entry lingers.
    EXPECT_EQ(ip_static_fridb_lookup(0x41), nullptr);

    ip_static_fridb_table_add(0x42, T(7));
    ip_static_fridb_entry_remove(0x42);  // every table at once
    // Removing an entry that is already gone does nothing.
    ip_static_fridb_entry_remove(0x42);
    EXPECT_EQ(ip_static_fridb_lookup(0x42), nullptr);
}

TEST_F(FridbTest, TheInterfaceAppearingReplaysTheOtherTablesAndDropsTheEntry)
{
    for (uint32_t id : {T(9), T(3), T(5)})
        ip_static_fridb_table_add(0x41, id);
    notif_if_record_t record{};
    record.if_handle = 0x41;
    // The record's own table is left out of the replay: of {3, 5, 9} only 3 and 9 are replayed, in
    // ascending order rather than the order added.
    record.tableid = T(5);
    ip_static_if_process_fridb(&record);
    EXPECT_EQ(g_replayed, (std::vector<uint32_t>{T(3), T(9)}));
    EXPECT_EQ(ip_static_fridb_lookup(0x41), nullptr);

    g_replayed.clear();
    ip_static_if_process_fridb(&record);  // nothing held any more
    EXPECT_TRUE(g_replayed.empty());
}

TEST_F(FridbTest, ParkingASecondEntryForAHandleIsRefusedAndItsSetFreed)
{
    EXPECT_EQ(ip_static_fridb_insert_with_tbldb(0x41, set_of({T(3), T(4)})), 0u);
    // The insert takes over the set even when it refuses it. The caller must not delete it
    // afterwards, and TearDown would count T(5) if it were left behind.
    EXPECT_EQ(ip_static_fridb_insert_with_tbldb(0x41, set_of({T(5)})), IP_STATIC_ERR(IP_STATIC_ERR_ROW_FR_CREATE));
    EXPECT_EQ(ids(ip_static_fridb_lookup(0x41)->tblid_db), (std::vector<uint32_t>{T(3), T(4)}));
    ip_static_fridb_entry_remove(0x41);
}

// --- Operational data ------------------------------------------------------------

// A request for fridb/{vrf}/default/{afi}/{safi}/{interface}.
struct fr_request {
    kestore_dpx_req_t req{};
    // Fills key slots 2 to 6 of seven. A null vrf or ifname leaves its slot marked absent, which
    // is how a test asks without that key.
    fr_request(const char *vrf, uint32_t afi, uint32_t safi, const char *ifname = nullptr, const char *filter = "")
    {
        req.filter = filter;
        kestore::path_values_init(req.keys);
        req.keys.count = 7;
        auto text = [&](uint32_t i, const char *t) {
            if (t == nullptr)
                return;
            req.keys.value[i].type = KESTORE_VALUE_TEXT;
            req.keys.value[i].text = t;
            // Bit i of absent stands for slot i, so a filled slot must clear its bit: slot 4
            // clears 0x10.
            req.keys.absent &= ~(1u << i);
        };
        auto number = [&](uint32_t i, uint32_t n) {
            req.keys.value[i].type = KESTORE_VALUE_NUMBER;
            req.keys.value[i].number = n;
            req.keys.absent &= ~(1u << i);
        };
        text(2, vrf);
        text(3, "default");
        number(4, afi);
        number(5, safi);
        text(6, ifname);
    }
};

TEST_F(FridbTest, EntriesAreServedByInterfaceNameAndStaleOnesLeftOut)
{
    ip_static_fridb_table_add(0x41, T(5));
    ip_static_fridb_table_add(0x41, T(3));
    ip_static_fridb_table_add(0x42, T(7));  // a handle the interface manager no longer knows

    // The same entry answers afi 2 here and afi 1 in the datalist below, although its table ids
    // carry only the build's own family.
    fr_request get("red", 2, 1, "Gi0/1");
    kestore_item_t item{};
    ASSERT_EQ(ip_static_fridb_dpx_get(&item, &get.req), 0u);
    EXPECT_EQ(item.kind, KESTORE_KIND_RECORD);
    ip_static_fridb_bd bd{};
    ASSERT_EQ(bag_decode(item.data, item.length, &bd, IP_STATIC_BD(fridb_bd_bag_getfn)()), 0u);
    EXPECT_STREQ(bd.if_name, "Gi0/1");
    EXPECT_EQ(bd.if_handle, 0x41u);
    ASSERT_EQ(bd.tblid_db.tblid_db_len, 2u);
    EXPECT_EQ(bd.tblid_db.tblid_db_val[0], T(3));
    EXPECT_EQ(bd.tblid_db.tblid_db_val[1], T(5));
    // Two separate releases: first what decoding allocated inside bd, then the encoded buffer the
    // get returned.
    bag_free_indirections(&bd, IP_STATIC_BD(fridb_bd_bag_getfn)());
    free(item.data);

    struct Case {
        fr_request r;
        ekkono rc;
        uint32_t counter;
    };
    // In order: a name without a handle, a handle without an entry, no VRF key, an afi outside the
    // accepted ones, and safi 0. A counter of 0 means no counter is checked for that case.
    Case refused[] = {
        {fr_request("red", 2, 1, "Gi0/9"), IP_STATIC_IM_ERR_UNKNOWN_IFH, 0},
        {fr_request("red", 2, 1, "Gi0/3"), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB), 0},
        {fr_request(nullptr, 2, 1, "Gi0/1"), IP_STATIC_ERR_NO_VRF, IP_STATIC_ERRCNT_NO_VRF},
        {fr_request("red", 3, 1, "Gi0/1"), IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI), IP_STATIC_ERRCNT_NO_TABLE},
        {fr_request("red", 2, 0, "Gi0/1"), IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI), IP_STATIC_ERRCNT_NO_TABLE},
    };
    for (Case &c : refused) {
        // Cleared per case, since two cases expect exactly one increment of the same counter.
        g_counters.clear();
        kestore_item_t none{};
        EXPECT_EQ(ip_static_fridb_dpx_get(&none, &c.r.req), c.rc);
        EXPECT_EQ(none.data, nullptr);
        if (c.counter != 0) {
            EXPECT_EQ(g_counters[c.counter], 1u);
        }
    }

    fr_request all("red", 1, 1);
    kestore_dpx_datalist_t *d = nullptr;
    ASSERT_EQ(ip_static_fridb_dpx_datalist(&d, &all.req), 0u);
    ASSERT_EQ(d->entries.count(), 1u);  // the stale entry is left out
    size_t offset = 0;
    kestore::entry_list::entry e;
    ASSERT_TRUE(d->entries.next(offset, e));
    EXPECT_EQ(std::string(e.name), "Gi0/1");
    kestore_dpx_datalist_free(d);

    // Listed by the names they were last served with; never served: "".
    kestore_dpx_list_t *l = nullptr;
    // Depends on the calls above: 0x41 has been served and has a name by now, while 0x42 never
    // resolved and is listed with an empty one.
    ASSERT_EQ(ip_static_fridb_dpx_list(&l, &all.req), 0u);
    std::vector<std::string> names;
    // next advances the offset, so a new list has to start from 0 again.
    offset = 0;
    while (l->entries.next(offset, e))
        names.emplace_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Gi0/1", ""}));
    kestore_dpx_list_free(l);

    fr_request filtered("red", 2, 1, nullptr, "Gi*");
    EXPECT_EQ(ip_static_fridb_dpx_datalist(&d, &filtered.req), KESTORE_ERR_FILTERED);
    EXPECT_EQ(ip_static_fridb_dpx_list(&l, &filtered.req), KESTORE_ERR_FILTERED);
    // Both the missing VRF and the filter are grounds for refusal here; the VRF error is the one
    // returned.
    fr_request no_vrf(nullptr, 2, 1, nullptr, "Gi*");
    EXPECT_EQ(ip_static_fridb_dpx_list(&l, &no_vrf.req), IP_STATIC_ERR_NO_VRF);

    ip_static_fridb_entry_remove(0x41);
    ip_static_fridb_entry_remove(0x42);
}

}  // namespace
