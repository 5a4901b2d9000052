// Table database: lookups, create, up, down, delete and walks, in static and
// connected processes.
//
// Error counters, the interface-manager start, the other modules' per-table
// parts and the drain's table registrations are observed through recorders
// put in their seams.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "event_manager.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_nhdb.h"
#include "ip_static_main.h"
#include "ip_static_notif_utils.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_vtr.h"
#include "vtr.h"

namespace {

// These recorders are process-wide, and neither start() nor TearDown() resets them. An exact
// comparison therefore holds only if the test cleared the recorder itself or nothing wrote to it
// earlier in the process.
std::map<uint32_t, uint32_t> g_counters;
int g_im_starts;
std::vector<uint32_t> g_rib_up;

}  // namespace

// Adds n rather than one, so a single call may raise a counter by several. An index seen for the
// first time starts from zero, because the map creates it on access.
static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

namespace {

// Answers success without starting a client, so bringing a table up carries on as normal and a
// test need only check how often the start was asked for.
ekkono im_started(void)
{
    g_im_starts++;
    return 0;
}

// The drain's table registrations, by VRF name, in the order it makes them.
std::vector<std::string> g_registered;
// Runs when the event loop drains the request queue, not when a table is created. A test must run
// the loop before it reads g_registered.
ekkono table_registered(const char *vrf, const char *, uint32_t, uint32_t)
{
    g_registered.push_back(vrf);
    return 0;
}

// Saves the id the table holds at the moment of the call. A test that expects T_RED here also
// proves that the id was stored in the record before the RIB was told.
int rib_up(ip_static_tdb_td *tdb, va_list)
{
    g_rib_up.push_back(tdb->tableid);
    return 0;
}

// Per-table parts of other modules: which one fails, and what is undone.
std::string g_fail_part;
// Build and undo calls share this one list, the undo ones marked with a leading "-", so a single
// comparison checks both which parts ran and in what order.
std::vector<std::string> g_parts;
// The name is recorded before the failure is decided, so a failing part still shows up in the
// list: with "nhdb" failing, "nhdb" appears between "rib" and "-rib".
ekkono part(const char *name)
{
    g_parts.push_back(name);
    return g_fail_part == name ? IP_STATIC_ERR_RIB_CONNECTION : 0;
}

ekkono rib_init(ip_static_tdb_td *, bool)
{
    return part("rib");
}
ekkono rib_deinit(ip_static_tdb_td *, bool, bool)
{
    return part("-rib");
}
ekkono nhdb_init(ip_static_tdb_td *)
{
    return part("nhdb");
}
// The delete seams return nothing, so the result of part() is dropped and only the record of the
// call matters.
void nhdb_delete(ip_static_tdb_td *)
{
    part("-nhdb");
}
ekkono ifdb_init(ip_static_tdb_td *)
{
    return part("ifdb");
}
void ifdb_delete(ip_static_tdb_td *)
{
    part("-ifdb");
}

// The recorders stand in the table's seams from the start; the topology
// parts and the RIB's down walk stay the modules' own.
[[maybe_unused]] const bool g_parts_set =
    (ip_static_tdb_parts.rib_init = rib_init, ip_static_tdb_parts.rib_deinit = rib_deinit,
     ip_static_tdb_parts.rib_up = rib_up, ip_static_tdb_parts.nhdb_init = nhdb_init,
     ip_static_tdb_parts.nhdb_delete = nhdb_delete, ip_static_tdb_parts.ifdb_init = ifdb_init,
     ip_static_tdb_parts.ifdb_delete = ifdb_delete, ip_static_tdb_parts.im_start = im_started,
     ip_static_req_handlers.table_register = table_registered, true);

}  // namespace

namespace {

// The walk test expects T_DFLT, then T_RED, then T_BLUE. Changing the numbers 7 and 9 below must
// keep that ascending order.
const uint32_t T_DFLT = IP_STATIC_AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
const uint32_t T_RED = VTR_TBL_ID(IP_STATIC_AFI, 1, 7);
const uint32_t T_BLUE = VTR_TBL_ID(IP_STATIC_AFI, 1, 9);
// The middle argument matches the sub-family: this id is brought up and down with safi 2, while
// the three above go with safi 1.
const uint32_t T_MCAST = VTR_TBL_ID(IP_STATIC_AFI, 2, 3);

// One fixture serves both TEST_F and TEST_P cases. GetParam() has a value only in the TEST_P ones,
// so a TEST_F case must name its protocol when it calls start().
struct TdbTest : ::testing::TestWithParam<uint32_t> {
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    // The protocol chosen here decides what the tests see: a static process refuses an update for
    // names it never created, while a connected or local one makes the table on the spot. A failed
    // ASSERT in here leaves only this function, and the test body still goes on.
    void start(uint32_t protocol)
    {
        ctx.protocol = protocol;
        ctx.process_name = "sr_test";
        ctx.afi = IP_STATIC_AFI;
        // The context lives in the fixture and every test gets a new fixture object, so the global
        // pointer has to be set again on each start, before the init calls below.
        ip_static_main_context = &ctx;
        evm = event_create_manager(0, 0, 8);
        ASSERT_EQ(ip_static_tdb_evt_hist_init(), 0u);
        ASSERT_EQ(ip_static_tdb_init(), 0u);
        ASSERT_EQ(ip_static_notif_init(evm), 0u);
    }
    // The manager is made in start(), so each test has to call that first.
    void TearDown() override { event_destroy_manager(evm); }

    uint32_t counter(uint32_t index) { return g_counters[index]; }

    // With tableid 0 the record waits on the undefined list until up() gives it an id; a nonzero
    // id makes it defined at once. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    ip_static_tdb_td *create(const char *vrf, const char *table, uint32_t tableid = 0, uint32_t safi = 1)
    {
        ip_static_tdb_td *tdb = nullptr;
        EXPECT_EQ(ip_static_tdb_create(vrf, 0, table, tableid, IP_STATIC_AFI, safi, &tdb), 0u);
        return tdb;
    }
    // The VRF id is fixed at 0x60000001, the value that tests later compare with vrfid. The code
    // is returned unchecked, since several tests expect a refusal.
    ekkono up(const char *vrf, const char *table, uint32_t tableid, uint64_t handle = 0x51, uint32_t safi = 1)
    {
        return ip_static_tdb_up(vrf, 0x60000001, table, tableid, IP_STATIC_AFI, safi, handle);
    }
    // from_vtr tells two cases apart: 1 is the registry withdrawing the table, which keeps a
    // record that still has routes, and 0 is the table's own last route going away.
    ekkono down(const char *vrf, const char *table, uint32_t tableid, uint32_t from_vtr, uint32_t safi = 1)
    {
        return ip_static_tdb_down(vrf, table, tableid, IP_STATIC_AFI, safi, from_vtr);
    }
    // A miss here also raises IP_STATIC_ERRCNT_NO_TDB, so do not call this between clearing the
    // counters and checking an exact count of that one.
    ip_static_tdb_td *defined(uint32_t tableid)
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(tableid, &tdb) == 0 ? tdb : nullptr;
    }
    // Returns the records in list order, newest first, as pointers, so a test can check that a
    // record is the same one as before and not a copy.
    std::vector<ip_static_tdb_td *> undefined()
    {
        std::vector<ip_static_tdb_td *> out;
        for (ip_static_tdb_td *t = ip_static_tdb_get_first_undefined_tdb_list(); t != nullptr; t = t->next)
            out.push_back(t);
        return out;
    }
};

// The arguments are read by type and position: a walk using this callback must pass a vector
// pointer and then a uint32_t. The id is stored before the stop check, so the table that stops the
// walk is in the list too.
int collect_ids(ip_static_tdb_td *tdb, va_list ap)
{
    auto *ids = va_arg(ap, std::vector<uint32_t> *);
    uint32_t stop_at = va_arg(ap, uint32_t);
    ids->push_back(tdb->tableid);
    // 77 is just a nonzero value that can be recognised when the walk hands it back. A stop_at of
    // 0 never matches, since a walk visits defined tables only and those have nonzero ids.
    return tdb->tableid == stop_at ? 77 : 0;
}

// --- Lookups ---------------------------------------------------------------------

TEST_F(TdbTest, LookupsAnswerTheirCodesAndCountTheirCounters)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");
    ASSERT_EQ(up("red", "default", T_RED), 0u);
    ip_static_tdb_td *blue = create("blue", "default");
    // Cleared after the setup, so the counts below come from the lookups alone.
    g_counters.clear();

    ip_static_tdb_td *tdb = nullptr;
    EXPECT_EQ(ip_static_tdb_lookup_table(T_RED, &tdb), 0u);
    EXPECT_EQ(tdb, red);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 0u);
    // blue was created but never brought up, so no table carries T_BLUE yet.
    EXPECT_EQ(ip_static_tdb_lookup_table(T_BLUE, &tdb), IP_STATIC_ERR_NO_TDB);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 1u);
    EXPECT_EQ(ip_static_tdb_lookup("x", "y", T_BLUE, IP_STATIC_AFI, 1, &tdb), IP_STATIC_ERR_NO_TDB);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 2u);

    // By names with id 0: the undefined list, each search counted.
    EXPECT_EQ(ip_static_tdb_lookup("blue", "default", 0, IP_STATIC_AFI, 1, &tdb), 0u);
    EXPECT_EQ(tdb, blue);
    EXPECT_EQ(ip_static_tdb_lookup("blue", "default", 0, IP_STATIC_AFI, 2, &tdb), IP_STATIC_ERR_NO_TDB);
    // red does exist, but it is defined, and a search by names with id 0 looks only among the
    // undefined tables.
    EXPECT_EQ(ip_static_tdb_lookup("red", "default", 0, IP_STATIC_AFI, 1, &tdb), IP_STATIC_ERR_NO_TDB);
    // Two misses by id came before; the three searches by name add one each, the successful one
    // included, which gives 5.
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 5u);

    // By table name: defined first, else undefined; a miss is "No VRF".
    EXPECT_EQ(ip_static_tdb_lookup_by_table_name("red", "default", IP_STATIC_AFI, 1, &tdb), 0u);
    EXPECT_EQ(tdb, red);
    EXPECT_EQ(ip_static_tdb_lookup_by_table_name("blue", "default", IP_STATIC_AFI, 1, &tdb), 0u);
    EXPECT_EQ(tdb, blue);
    EXPECT_EQ(ip_static_tdb_lookup_by_table_name("green", "default", IP_STATIC_AFI, 1, &tdb), IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_VRF), 1u);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 5u);

    // Ids by names: those of a defined table, 0 and 0 otherwise.
    uint32_t tableid = 1, vrfid = 1;
    EXPECT_EQ(ip_static_tdb_tableid_lookup("red", "default", &tableid, &vrfid, IP_STATIC_AFI, 1), 0u);
    EXPECT_EQ(tableid, T_RED);
    EXPECT_EQ(vrfid, 0x60000001u);
    EXPECT_EQ(ip_static_tdb_tableid_lookup("blue", "default", &tableid, &vrfid, IP_STATIC_AFI, 1), 0u);
    // Both variables still held red's values from the call before, so the zeros prove that the
    // function writes its outputs for an undefined table.
    EXPECT_EQ(tableid, 0u);
    EXPECT_EQ(vrfid, 0u);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 5u);
    // An unknown name returns success as well; only the counter, going from 5 to 6, sets it apart
    // from an undefined table.
    EXPECT_EQ(ip_static_tdb_tableid_lookup("green", "default", &tableid, &vrfid, IP_STATIC_AFI, 1), 0u);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_TDB), 6u);
    EXPECT_EQ(ip_static_tdb_tableid_lookup(nullptr, "default", &tableid, &vrfid, IP_STATIC_AFI, 1), IP_STATIC_ERR_INVALID_ARGS);
    EXPECT_EQ(ip_static_tdb_tableid_lookup("red", "default", nullptr, &vrfid, IP_STATIC_AFI, 1), IP_STATIC_ERR_INVALID_ARGS);
}

// --- Static tables -----------------------------------------------------------------

TEST_F(TdbTest, StaticCreateIsFoundAgainAndRegisteredOnce)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *a = create("red", "default");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tableid, 0u);
    EXPECT_EQ(a->colocation_op, -1);
    EXPECT_EQ(a->registered, 1u);
    // Creating a table only queues its registration. The event loop is not run in this test, so
    // the queue length counts the requests made.
    EXPECT_EQ(ip_static_req_queue_count(), 1u);

    EXPECT_EQ(create("red", "default"), a);
    EXPECT_EQ(ip_static_req_queue_count(), 1u);
    // Another sub-family is another table.
    EXPECT_NE(create("red", "default", 0, 2), a);
    EXPECT_EQ(ip_static_req_queue_count(), 2u);
    EXPECT_EQ(undefined().size(), 2u);
    std::vector<uint32_t> ids;
    // Both tables are still undefined, so the walk finds nothing to visit and returns 0.
    EXPECT_EQ(ip_static_tdb_walk(collect_ids, &ids, 0u), 0);
    EXPECT_TRUE(ids.empty());
}

// A part that cannot be built undoes those built before it, and nothing is
// created or registered.
TEST_F(TdbTest, CreateUndoesThePartsBuiltBeforeAFailure)
{
    start(IP_STATIC_PROTO_STATIC);
    struct {
        const char *fail;
        std::vector<std::string> calls;
        // Only a failure of the RIB part itself raises the RIB table counter; the later parts
        // return their error without touching it.
        uint32_t rib_counter;
    } cases[] = {
        {"rib", {"rib"}, 1},
        {"nhdb", {"rib", "nhdb", "-rib"}, 0},
        {"ifdb", {"rib", "nhdb", "ifdb", "-nhdb", "-rib"}, 0},
    };
    // The undo runs in reverse order and leaves out the part that failed. When "ifdb" fails,
    // "-nhdb" and then "-rib" follow, with no "-ifdb".
    for (auto &c : cases) {
        g_fail_part = c.fail;
        g_parts.clear();
        g_counters.clear();
        ip_static_tdb_td *tdb = nullptr;
        EXPECT_EQ(ip_static_tdb_create("red", 0, "default", 0, IP_STATIC_AFI, 1, &tdb), IP_STATIC_ERR_RIB_CONNECTION) << c.fail;
        EXPECT_EQ(g_parts, c.calls) << c.fail;
        EXPECT_EQ(counter(IP_STATIC_ERRCNT_FAIL_RIB_TABLE), c.rib_counter) << c.fail;
        EXPECT_TRUE(undefined().empty());
        EXPECT_EQ(ip_static_req_queue_count(), 0u);
    }
    g_fail_part.clear();
    g_parts.clear();
    // The same names succeed after three failed attempts, which shows that none of them left a
    // half-built record to be found again.
    ip_static_tdb_td *tdb = create("red", "default");
    ASSERT_NE(tdb, nullptr);
    EXPECT_EQ(g_parts, (std::vector<std::string>{"rib", "nhdb", "ifdb"}));
}

TEST_F(TdbTest, NamesAreCutToThirtyTwoCharacters)
{
    start(IP_STATIC_PROTO_STATIC);
    std::string long_name(40, 'v');
    ip_static_tdb_td *tdb = create(long_name.c_str(), "default");
    // Building a string from the field reads up to its terminator, so this checks both the cut
    // from 40 to 32 characters and that the name is still terminated.
    EXPECT_EQ(std::string(tdb->vrf_name), std::string(32, 'v'));
}

TEST_F(TdbTest, StaticUpDefinesOnlyAnUndefinedTableAndOffersItsRoutes)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");

    // Never configured: refused.
    EXPECT_EQ(up("blue", "default", T_BLUE), IP_STATIC_ERR_NO_TDB);
    EXPECT_EQ(defined(T_BLUE), nullptr);

    // The handle differs from the default of up(), so the check below proves that the one passed
    // in was stored.
    ASSERT_EQ(up("red", "default", T_RED, 0x99), 0u);
    EXPECT_EQ(defined(T_RED), red);
    EXPECT_EQ(red->tableid, T_RED);
    EXPECT_EQ(red->vrfid, 0x60000001u);
    EXPECT_EQ(red->vtr_handle, 0x99u);
    EXPECT_TRUE(undefined().empty());
    EXPECT_EQ(g_rib_up, std::vector<uint32_t>{T_RED});

    // A second update for a table already defined changes nothing.
    EXPECT_EQ(up("red", "default", T_BLUE, 0x77), IP_STATIC_ERR_NO_TDB);
    // A static process looks for the names among undefined tables only. red has left that list, so
    // the second update ends in an error before its id or handle could change.
    EXPECT_EQ(red->tableid, T_RED);
    EXPECT_EQ(red->vtr_handle, 0x99u);
    EXPECT_EQ(defined(T_BLUE), nullptr);
}

// An update whose id already belongs to another defined table must leave the
// undefined record, and its routes, where they were.
TEST_F(TdbTest, UpWithAnIdInUseLeavesTheRecordUndefined)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");
    ip_static_tdb_td *blue = create("blue", "default");
    // Setting the count by hand makes the table look as if it holds routes without adding any. The
    // value 3 must survive the failed update, which shows that the topology was left alone.
    blue->topology->total_routes = 3;
    ASSERT_EQ(up("red", "default", T_RED), 0u);
    g_counters.clear();

    // An id collision is reported as out of memory, and it raises that counter too.
    EXPECT_EQ(up("blue", "default", T_RED), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_NO_MEMORY), 1u);
    EXPECT_EQ(defined(T_RED), red);
    EXPECT_EQ(undefined(), std::vector<ip_static_tdb_td *>{blue});
    EXPECT_EQ(blue->tableid, 0u);
    EXPECT_EQ(blue->state, IP_STATIC_TDB_UNDEFINED);
    EXPECT_EQ(blue->topology->total_routes, 3u);

    // Its own id later defines it.
    EXPECT_EQ(up("blue", "default", T_BLUE), 0u);
    EXPECT_EQ(defined(T_BLUE), blue);
}

TEST_F(TdbTest, RegistryDeleteKeepsAStaticTableWithRoutesUntilItIsDefinedAgain)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");
    EXPECT_EQ(red->state, IP_STATIC_TDB_UNDEFINED);
    ASSERT_EQ(up("red", "default", T_RED), 0u);
    EXPECT_EQ(red->state, IP_STATIC_TDB_DEFINED);
    red->topology->total_routes = 1;
    // Taken as a baseline: a table kept for its routes stays registered, so the withdrawal must
    // queue neither a new registration nor an unregistration.
    size_t queued = ip_static_req_queue_count();

    EXPECT_EQ(down("red", "default", T_RED, 1), 0u);
    EXPECT_EQ(defined(T_RED), nullptr);
    EXPECT_EQ(undefined(), std::vector<ip_static_tdb_td *>{red});
    ASSERT_EQ(red->evt_hist.count, 2u);
    EXPECT_EQ(red->evt_hist.event[0], 1u);  // tdb-create
    EXPECT_EQ(red->evt_hist.event[1], 2u);  // tdb-delete
    EXPECT_EQ(red->tableid, 0u);
    EXPECT_EQ(red->vrfid, 0u);
    EXPECT_EQ(red->state, IP_STATIC_TDB_UNDEFINED);
    EXPECT_EQ(red->registered, 1u);
    EXPECT_EQ(ip_static_req_queue_count(), queued);

    // The table's delete for an id no longer defined.
    EXPECT_EQ(down("red", "default", T_RED, 1), IP_STATIC_ERR_NO_TDB);

    // Cleared so that the check below sees only the offer made by the second definition: the
    // routes kept meanwhile have to be offered to the RIB again.
    g_rib_up.clear();
    EXPECT_EQ(up("red", "default", T_RED), 0u);
    EXPECT_EQ(defined(T_RED), red);
    EXPECT_EQ(g_rib_up, std::vector<uint32_t>{T_RED});
}

TEST_F(TdbTest, LastRouteGoneFreesAStaticTableAndQueuesItsUnregistration)
{
    start(IP_STATIC_PROTO_STATIC);
    // The returned pointers are not kept, because the down() calls below free the records.
    create("red", "default");
    ASSERT_EQ(up("red", "default", T_RED, 0x1234), 0u);
    create("blue", "default");
    size_t queued = ip_static_req_queue_count();

    EXPECT_EQ(down("red", "default", T_RED, 0), 0u);
    EXPECT_EQ(defined(T_RED), nullptr);
    EXPECT_EQ(ip_static_req_queue_count(), queued + 1);
    // An undefined one goes the same way.
    EXPECT_EQ(down("blue", "default", 0, 0), 0u);
    EXPECT_TRUE(undefined().empty());
    EXPECT_EQ(ip_static_req_queue_count(), queued + 2);
}

TEST_F(TdbTest, DeleteKeepsADefinedTableOrOneWithRoutes)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");
    ip_static_tdb_td *blue = create("blue", "default");
    ASSERT_EQ(up("red", "default", T_RED), 0u);
    // Routes in the fallback topology alone are enough to keep a table, even with the main
    // topology empty.
    blue->fallback_topology->total_routes = 1;
    size_t queued = ip_static_req_queue_count();

    // The delete returns 0 even when it keeps the table, so a caller cannot take success to mean
    // that the record is gone.
    EXPECT_EQ(ip_static_tdb_delete(red), 0u);
    EXPECT_EQ(ip_static_tdb_delete(blue), 0u);
    EXPECT_EQ(defined(T_RED), red);
    EXPECT_EQ(undefined(), std::vector<ip_static_tdb_td *>{blue});
    EXPECT_EQ(ip_static_req_queue_count(), queued);
}

// The registry gives new handles on every bind; a table that is already
// defined keeps the newest.
TEST_F(TdbTest, RegistrationHandleGoesToTheTableOfThoseNames)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = create("red", "default");
    ip_static_tdb_td *blue = create("blue", "default");
    ASSERT_EQ(up("red", "default", T_RED, 0x10), 0u);

    EXPECT_EQ(ip_static_tdb_update_reg_handle("blue", "default", IP_STATIC_AFI, 1, 0x20), 0u);
    EXPECT_EQ(blue->vtr_handle, 0x20u);
    // Unlike a repeated up(), which leaves the old handle in place, this call replaces the handle
    // of a defined table: 0x10 becomes 0x30.
    EXPECT_EQ(ip_static_tdb_update_reg_handle("red", "default", IP_STATIC_AFI, 1, 0x30), 0u);
    EXPECT_EQ(red->vtr_handle, 0x30u);
    EXPECT_EQ(ip_static_tdb_update_reg_handle("green", "default", IP_STATIC_AFI, 1, 0x40), IP_STATIC_ERR_NO_TDB);
}

TEST_F(TdbTest, UndefinedTablesRegisterAgainInListOrder)
{
    start(IP_STATIC_PROTO_STATIC);
    create("red", "default");
    create("blue", "default");
    // The id makes green defined from the start. It registers once on creation like the others,
    // but is missing when only undefined tables register again.
    create("green", "default", T_RED);
    event_run_until_idle(evm, nullptr, nullptr);
    EXPECT_EQ(g_registered, (std::vector<std::string>{"red", "blue", "green"})) << "in creation order";
    g_registered.clear();
    ip_static_undefined_tdb_register_all();
    event_run_until_idle(evm, nullptr, nullptr);
    EXPECT_EQ(g_registered, (std::vector<std::string>{"blue", "red"})) << "newest first, undefined ones only";
}

// --- Connected and local tables ------------------------------------------------------

TEST_P(TdbTest, ConnectedProcessLearnsTablesAndStartsTheInterfaceClientOnTheDefaultOne)
{
    start(GetParam());
    // No create() comes first: here the update itself makes the table.
    EXPECT_EQ(up("red", "default", T_RED), 0u);
    ip_static_tdb_td *red = defined(T_RED);
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->registered, 0u);
    EXPECT_EQ(red->vtr_handle, 0x51u);
    EXPECT_EQ(g_im_starts, 0);
    // Nothing is registered table by table in a connected or local process.
    EXPECT_EQ(ip_static_req_queue_count(), 0u);
    EXPECT_TRUE(g_rib_up.empty());

    EXPECT_EQ(up("default", "default", T_DFLT), 0u);
    EXPECT_EQ(g_im_starts, 1);
    // A repeated update changes nothing.
    EXPECT_EQ(up("default", "default", T_DFLT, 0x52), 0u);
    EXPECT_EQ(g_im_starts, 1);
    // The repeated update succeeds, where a static process would return an error, yet 0x52 is
    // ignored and the first handle stays.
    EXPECT_EQ(defined(T_DFLT)->vtr_handle, 0x51u);
    // The default multicast table starts nothing.
    EXPECT_EQ(up("default", "default", VTR_TBL_ID(IP_STATIC_AFI, 2, 0), 0x51, 2), 0u);
    EXPECT_EQ(g_im_starts, 1);
}

TEST_P(TdbTest, ConnectedTableWithdrawnGoesAtOnceUnlessItHoldsRoutes)
{
    start(GetParam());
    ASSERT_EQ(up("red", "default", T_RED), 0u);
    ASSERT_EQ(up("blue", "default", T_BLUE), 0u);
    ip_static_tdb_td *blue = defined(T_BLUE);
    blue->topology->total_routes = 2;

    EXPECT_EQ(down("red", "default", T_RED, 1), 0u);
    EXPECT_EQ(defined(T_RED), nullptr);
    // Without routes the record goes away entirely instead of moving to the undefined list, as
    // blue does below.
    EXPECT_TRUE(undefined().empty());

    EXPECT_EQ(down("blue", "default", T_BLUE, 1), 0u);
    EXPECT_EQ(defined(T_BLUE), nullptr);
    EXPECT_EQ(undefined(), std::vector<ip_static_tdb_td *>{blue});
    EXPECT_EQ(blue->tableid, 0u);

    // The next update for the same names defines the same record again.
    EXPECT_EQ(up("blue", "default", T_BLUE, 0x60), 0u);
    EXPECT_EQ(defined(T_BLUE), blue);
    EXPECT_EQ(blue->vtr_handle, 0x60u);
    EXPECT_TRUE(undefined().empty());
    EXPECT_EQ(ip_static_req_queue_count(), 0u);
}

TEST_P(TdbTest, ConnectedUpWithAnIdInUseLeavesTheWaitingRecordAlone)
{
    start(GetParam());
    ASSERT_EQ(up("blue", "default", T_BLUE), 0u);
    ip_static_tdb_td *blue = defined(T_BLUE);
    // The route makes the withdrawal below keep the record, which leaves blue waiting on the
    // undefined list when red takes T_RED.
    blue->topology->total_routes = 1;
    ASSERT_EQ(down("blue", "default", T_BLUE, 1), 0u);
    ASSERT_EQ(up("red", "default", T_RED), 0u);

    EXPECT_EQ(up("blue", "default", T_RED), IP_STATIC_ERR_NO_MEMORY);
    EXPECT_EQ(undefined(), std::vector<ip_static_tdb_td *>{blue});
    EXPECT_EQ(defined(T_RED)->vrf_name, std::string("red"));
}

// Runs each TEST_P case twice, once per protocol. The TEST_F cases are not affected and run once.
INSTANTIATE_TEST_SUITE_P(ConnectedAndLocal, TdbTest,
                         ::testing::Values(uint32_t{IP_STATIC_PROTO_CONNECTED}, uint32_t{IP_STATIC_PROTO_LOCAL}));

// --- Walks ---------------------------------------------------------------------------------

TEST_F(TdbTest, WalkVisitsDefinedTablesInIdOrderAndStopsAtTheFirstNonzero)
{
    start(IP_STATIC_PROTO_CONNECTED);
    // The ids are brought up out of order on purpose, so the sorted result below cannot come from
    // the order of insertion. Each VRF is named after its id to keep the names distinct.
    for (uint32_t id : {T_BLUE, T_MCAST, T_RED, T_DFLT})
        ASSERT_EQ(up(std::to_string(id).c_str(), "default", id, 1, id == T_MCAST ? 2 : 1), 0u);
    ip_static_tdb_td *held = defined(T_MCAST);
    // With a route the multicast table is moved to the undefined list rather than freed, so the
    // walk must skip a record that still exists.
    held->topology->total_routes = 1;
    ASSERT_EQ(down(held->vrf_name, "default", T_MCAST, 1, 2), 0u);

    std::vector<uint32_t> ids;
    EXPECT_EQ(ip_static_tdb_walk(collect_ids, &ids, 0u), 0);
    EXPECT_EQ(ids, (std::vector<uint32_t>{T_DFLT, T_RED, T_BLUE}));

    ids.clear();
    EXPECT_EQ(ip_static_tdb_walk(collect_ids, &ids, T_RED), 77);
    EXPECT_EQ(ids, (std::vector<uint32_t>{T_DFLT, T_RED}));
}

// A callback may take its own table out of the tree.
int withdraw_table(ip_static_tdb_td *tdb, va_list ap)
{
    auto *ids = va_arg(ap, std::vector<uint32_t> *);
    // The id is saved before the table is taken down, because a table without routes does not
    // outlive that call.
    ids->push_back(tdb->tableid);
    // Success is 0, which lets the walk go on; an error code would end it and show up as the
    // walk's result.
    return (int)ip_static_tdb_down(tdb->vrf_name, tdb->table_name, tdb->tableid, tdb->afi, tdb->safi, 1);
}

TEST_F(TdbTest, WalkGoesOnWhenTheCallbackRemovesItsTable)
{
    start(IP_STATIC_PROTO_CONNECTED);
    for (uint32_t id : {T_BLUE, T_RED, T_DFLT})
        ASSERT_EQ(up(std::to_string(id).c_str(), "default", id), 0u);
    std::vector<uint32_t> ids;
    // The callback reads a single argument, so only the vector is passed. Reaching all three
    // tables shows that the walk does not depend on the record just removed to find the next one.
    EXPECT_EQ(ip_static_tdb_walk(withdraw_table, &ids), 0);
    EXPECT_EQ(ids, (std::vector<uint32_t>{T_DFLT, T_RED, T_BLUE}));
    EXPECT_EQ(defined(T_RED), nullptr);
}

}  // namespace
