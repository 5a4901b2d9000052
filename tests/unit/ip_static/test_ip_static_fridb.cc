// Table-id sets and the forward-referenced interface database: bindings
// held per handle, replayed when the interface appears, and nothing left
// behind once they are gone.
//
// The per-table handling that a replay calls is observed through a recorder
// defined here (the test program's definition takes precedence over the
// route library's).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_stats.h"
#include "vtr.h"

namespace {
// Shared by the tests: error increments summed per counter index, and the table ids of replay
// calls in call order. SetUp empties both. Reading a counter that was never raised through [] adds
// it as 0, so a missing increment shows up as 0 against the expected 1.
std::map<uint32_t, uint32_t> g_counters;
std::vector<uint32_t> g_replayed;
}  // namespace

void ip_static_ship_stats_error_inc(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}

// Stands in for the per-table handler during a replay. It keeps only the table id, ignores the
// interface record and reports success, so the replay tests check which tables are called and in
// what order, not what the handling does.
ekkono ip_static_if_callback_handler(uint32_t tableid, notif_if_record_t *)
{
    g_replayed.push_back(tableid);
    return 0;
}

namespace {

// The address family is fixed, so T(4) and T(4, 2) share an index but are different ids, because
// the SAFI is part of the id.
uint32_t T(uint32_t index, uint32_t safi = 1)
{
    return VTR_TBL_ID(IP_STATIC_AFI, safi, index);
}

// Copies the ids in link order, which lets a test compare both membership and sorting at once. A
// null set gives an empty vector.
std::vector<uint32_t> ids(const ip_static_if_tblid_td *set)
{
    std::vector<uint32_t> out;
    for (; set != nullptr; set = set->next)
        out.push_back(set->tableid);
    return out;
}

// Inserts in the order given, so a test can pass ids unsorted. The caller owns the result and has
// to free it or hand it on, or the member count in TearDown will not return to zero.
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
    // Runs after each test and requires that no entry and no set member is left. That is why the
    // tests free every set they still hold, and how a set handed to a callee is shown to have been
    // released.
    void TearDown() override
    {
        EXPECT_EQ(ip_static_fridb_live_entries(), 0u);
        EXPECT_EQ(ip_static_if_tblid_live_members(), 0u);
    }
};

TEST_F(FridbTest, ASetHoldsEachIdOnceInAscendingOrder)
{
    ip_static_if_tblid_td *set = set_of({T(9), T(3), T(5)});
    EXPECT_EQ(ids(set), (std::vector<uint32_t>{T(3), T(5), T(9)}));
    // A duplicate is refused with an error and counted under the NO_MEMORY counter; the count of 3
    // below shows that the set did not grow.
    EXPECT_EQ(ip_static_if_tbldb_insert_tblid(&set, T(5)), IP_STATIC_ERR(32));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_MEMORY], 1u);
    EXPECT_EQ(ip_static_if_tbldb_count(set), 3u);

    ip_static_if_tblid_td *m = nullptr;
    EXPECT_EQ(ip_static_if_tbldb_lookup_tblid(set, T(5), &m), 0u);
    EXPECT_EQ(m->tableid, T(5));
    // m still points at T(5) from the lookup above, so the null check below proves that a failed
    // lookup clears the result.
    EXPECT_EQ(ip_static_if_tbldb_lookup_tblid(set, T(4), &m), IP_STATIC_ERR(19));
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_TDB], 1u);

    // T(4) is in no way part of set, so the delete has to fail and leave other intact; other is
    // freed on its own at the end.
    ip_static_if_tblid_td *other = set_of({T(4)});
    EXPECT_EQ(ip_static_if_tbldb_delete_tblid(&set, other), IP_STATIC_ERR(19));  // not a member of this set
    // Fetches the member again, since the failed lookup left m null, and deletes by that pointer.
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
    // The target already holds T(5), which is also in the source. The split must still return 0
    // and give {T(3), T(5)}, with no second T(5) and without T(4, 2).
    ip_static_if_tblid_td *ucast = set_of({T(5)});
    EXPECT_EQ(ip_static_if_tbldb_get_by_safi(set, 1, &ucast), 0u);
    EXPECT_EQ(ids(ucast), (std::vector<uint32_t>{T(3), T(5)}));
    ip_static_if_tbldb_delete_all(&ucast);

    // Confirmed {2, 4} into requested {4}: requested {2, 4}, confirmed empty.
    ip_static_idb_td rec{};
    ip_static_if_tblid_td *confirmed = set_of({T(2), T(4)});
    // The requested set is passed as a temporary and the test keeps no pointer to it, so the
    // callee takes it over. T(4) is in both sets and must end up as one member, with the spare one
    // freed.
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
    // {2, 3, 4} less {2, 4} leaves {3}. The set naming the ids is the record's own requested set
    // and is only read, as the check after next shows.
    ip_static_if_tbldb_delete_by_db(&rec, rec.fr_tblid_db);
    EXPECT_EQ(ids(rec.tblid_db), (std::vector<uint32_t>{T(3)}));
    EXPECT_EQ(ids(rec.fr_tblid_db), (std::vector<uint32_t>{T(2), T(4)}));
    ip_static_if_tbldb_delete_all(&rec.fr_tblid_db);
    ip_static_if_tbldb_delete_all(&rec.tblid_db);
    ip_static_if_tbldb_delete_all(&set);
}

TEST_F(FridbTest, BindingsAreHeldPerHandleAndGoWithTheirLastTable)
{
    ip_static_fridb_table_add(0x41, T(3));
    ip_static_fridb_table_add(0x41, T(3));  // twice: one member
    ip_static_fridb_table_add(0x41, T(5));
    ip_static_fridb_table_add(0x42, T(3));
    EXPECT_EQ(ip_static_fridb_live_entries(), 2u);
    EXPECT_EQ(ids(ip_static_fridb_lookup(0x41)->tblid_db), (std::vector<uint32_t>{T(3), T(5)}));

    // Neither removal may change anything: the first names a table the entry lacks, the second a
    // handle with no entry.
    ip_static_fridb_table_remove(0x41, T(9));  // not held: the entry stays
    ip_static_fridb_table_remove(0x43, T(3));  // no entry
    EXPECT_EQ(ip_static_if_tbldb_count(ip_static_fridb_lookup(0x41)->tblid_db), 2u);
    // The entry holds T(3) and T(5); taking out both empties it, and the entry itself must then be
    // gone.
    ip_static_fridb_table_remove(0x41, T(3));
    ip_static_fridb_table_remove(0x41, T(5));
    EXPECT_EQ(ip_static_fridb_lookup(0x41), nullptr);

    ip_static_fridb_table_add(0x42, T(7));
    ip_static_fridb_entry_remove(0x42);  // every table at once
    // Repeating the removal on a handle without an entry must do no harm.
    ip_static_fridb_entry_remove(0x42);
    EXPECT_EQ(ip_static_fridb_lookup(0x42), nullptr);
}

TEST_F(FridbTest, TheInterfaceAppearingReplaysTheOtherTablesAndDropsTheEntry)
{
    // Held out of order, yet replayed ascending. The record arrives for T(5), so that table is
    // left out of the replay and {T(3), T(9)} remains.
    for (uint32_t id : {T(9), T(3), T(5)})
        ip_static_fridb_table_add(0x41, id);
    notif_if_record_t record{};
    record.if_handle = 0x41;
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
    // The handle already has an entry, so this set is refused. The test has no pointer to {T(5)},
    // so the insert must free it even when it fails; TearDown would count the member otherwise.
    EXPECT_EQ(ip_static_fridb_insert_with_tbldb(0x41, set_of({T(5)})), IP_STATIC_ERR(22));
    EXPECT_EQ(ids(ip_static_fridb_lookup(0x41)->tblid_db), (std::vector<uint32_t>{T(3), T(4)}));
    ip_static_fridb_entry_remove(0x41);
}

}  // namespace
