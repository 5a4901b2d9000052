// Operational-data provider: the path tree as the store walks it, the fixed
// lists and the modules' callbacks called directly, and the provider's
// start-up and shutdown against the store in a platformd thread.
//
// Trace records and error counters are observed through their observers;
// the provider's unbinds through a recorder put in the route library's table
// of the store's entry points, which passes the call on; the tables overlay's
// start is the test's own, put in the provider's seam.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_colocation.h"
#include "ip_static_dpx.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_kestore.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_ocni_tables.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_paths.h"
#include "sr_store_proto.h"
#include "store/store_service.h"
#include "vtr.h"

namespace {

// Sums increments by error index over the whole program. The fixtures do not clear it, so a test
// that expects an absolute count depends on which tests ran earlier in the same process.
std::map<uint32_t, uint32_t> g_counters;
// Filled by traced_record in the order of arrival. Tests clear it just before the step they
// examine, so that records from set-up or an earlier step cannot satisfy a check.
std::vector<std::pair<uint32_t, uint64_t>> g_traces;  // message number, first slot
int g_unbinds;  // the route library's: a reader's own unbind goes to the store's library directly
// Null until count_unbinds first saves the library's entry here. It keeps its value after that
// test, which is why read_list checks it before use.
decltype(ip_static_kestore._kestore_unbind) g_real_unbind;

}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    // An index seen for the first time starts from zero, because the map's subscript operator
    // creates the entry.
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

static void traced_record(uint32_t msgno, const ip_static_trace_arg *args, size_t count)
{
    // A record without arguments is stored with slot value 0, so a 0 in the pair does not tell a
    // missing argument from an argument that is zero.
    g_traces.emplace_back(msgno, count > 0 ? args[0].value : 0);
}

// The tables overlay of a static process, failing on demand to bind or
// register (its real start always succeeds for now).
static ekkono g_tables_overlay_rc;
static ekkono tables_overlay_init(event_manager_t *, const char *, ip_static_main_context_td *)
{
    // The code is read at each call, so a test sets the global before it starts the provider and
    // puts it back to 0 afterwards.
    return g_tables_overlay_rc;
}
// The comma expression installs both hooks while the program's globals are initialised, before
// main runs a test. The bool exists only to give those assignments an initialiser to run in.
[[maybe_unused]] const bool g_seams_set =
    (ip_static_trace_observer = traced_record, ip_static_dpx_tables_overlay_init_fn = tables_overlay_init, true);

namespace {

// Stands in for the library's unbind in the route library's table. g_real_unbind must be set
// before this is put there, as the call is passed on without a null check.
ekkono record_unbind(kestore_handle_t *handle)
{
    g_unbinds++;
    return g_real_unbind(handle);
}

#ifdef IP_STATIC_IPV4
const char *ADDR = "10.1.2.3";
const char *ROOT = "/oper/connected/gl/ipv4/";
#else
const char *ADDR = "2001:db8::1";
const char *ROOT = "/oper/connected/gl/ipv6/";
#endif
// The address family constant picks the table id: 2 gives the IPv6 unicast default table, any
// other value the IPv4 one.
const uint32_t T_DFLT = IP_STATIC_AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();

// Tells whether a message was recorded at least once since the last clear. It says nothing about
// order or number; a test that needs those looks at g_traces itself.
bool traced(uint32_t msgno)
{
    for (auto &[n, slot] : g_traces)
        if (n == msgno)
            return true;
    return false;
}

// --- The tree ------------------------------------------------------------------

struct tree_case {
    std::string path;
    // Given to tree_target with the end of the walk, so a row checks the pair of path and
    // operation, not the path alone.
    uint32_t op;
    // The three callbacks are compared by address with those of the terminal; nullptr means that
    // the terminal must have none of that kind.
    zorb_get_cb get;
    zorb_list_cb list;
    zorb_datalist_cb datalist;
    const char *record;  // record name of the terminal; nullptr none
    int32_t kind;        // slot 0
};

// One row for each path to be walked. The names in the paths, such as red or tunnel-1, need not
// exist: the tree tests run without a fixture and only parse them, calling no callback.
std::vector<tree_case> tree_cases()
{
    // Ends in a slash so that a branch can be appended directly: adding "bfd/" gives
    // "vrf/red/default/2/1/bfd/", and adding ADDR after that names a single record.
    const std::string rec = std::string("vrf/red/default/2/1/");
    const char *tdb = "ip_static_tdb_bd";
    // The rows vary the spelling on purpose: 0x2 and 2 are both accepted for the same key, and
    // table_events is tried with and without its slash. %2F is an escaped slash, which keeps the
    // interface name one path component, and %20 is an escaped space, so track%201 spells "track
    // 1".
    return {
        {"", KESTORE_OP_LIST, nullptr, ip_static_dpx_list, nullptr, nullptr, 0},
        {"sr_policy/pol1", KESTORE_OP_GET, ip_static_ptv_db_dpx_get, ip_static_ptv_db_dpx_list,
         ip_static_ptv_db_dpx_datalist, IP_STATIC_BD(ptv_db_bd_bag).name, 7},
        {"sr_policy/", KESTORE_OP_DATALIST, ip_static_ptv_db_dpx_get, ip_static_ptv_db_dpx_list,
         ip_static_ptv_db_dpx_datalist, IP_STATIC_BD(ptv_db_bd_bag).name, 7},
        {"ifdb/", KESTORE_OP_LIST, nullptr, ip_static_vrfdb_dpx_list, nullptr, nullptr, 0},
        {"ifdb/red/", KESTORE_OP_LIST, nullptr, ip_static_table_name_dpx_list, nullptr, nullptr, 0},
        {"ifdb/red/default/", KESTORE_OP_LIST, nullptr, ip_static_afi_dpx_list, nullptr, nullptr, 0},
        {"ifdb/red/default/0x2/", KESTORE_OP_LIST, nullptr, ip_static_safi_dpx_list, nullptr, nullptr, 0},
        {"ifdb/red/default/2/1/", KESTORE_OP_DATALIST, ip_static_ifdb_dpx_get, ip_static_ifdb_dpx_list,
         ip_static_ifdb_dpx_datalist, IP_STATIC_BD(idb_bd_bag).name, 7},
        {"ifdb/red/default/2/1/GigabitEthernet0%2F0%2F0%2F0", KESTORE_OP_GET, ip_static_ifdb_dpx_get,
         ip_static_ifdb_dpx_list, ip_static_ifdb_dpx_datalist, IP_STATIC_BD(idb_bd_bag).name, 7},
        {"vrf/", KESTORE_OP_LIST, nullptr, ip_static_vrfdb_dpx_list, nullptr, nullptr, 0},
        {"vrf/red/", KESTORE_OP_LIST, nullptr, ip_static_table_name_dpx_list, nullptr, nullptr, 0},
        {"vrf/red/default/", KESTORE_OP_LIST, nullptr, ip_static_afi_dpx_list, nullptr, nullptr, 0},
        {"vrf/red/default/2/", KESTORE_OP_LIST, nullptr, ip_static_safi_dpx_list, nullptr, nullptr, 0},
        {rec + "bfd/" + ADDR, KESTORE_OP_GET, ip_static_nhdb_bfd_dpx_get, ip_static_nhdb_bfd_dpx_list,
         ip_static_nhdb_bfd_dpx_datalist, IP_STATIC_BD(nhdb_bfd_bd_bag).name, 7},
        {rec + "bfd/", KESTORE_OP_DATALIST, ip_static_nhdb_bfd_dpx_get, ip_static_nhdb_bfd_dpx_list,
         ip_static_nhdb_bfd_dpx_datalist, IP_STATIC_BD(nhdb_bfd_bd_bag).name, 7},
        {rec + "topology/" + ADDR + ",64", KESTORE_OP_GET, ip_static_topology_dpx_get, ip_static_topology_dpx_list,
         ip_static_topology_dpx_datalist, IP_STATIC_BD(route_bd_bag).name, 7},
        {rec + "topology/", KESTORE_OP_LIST, ip_static_topology_dpx_get, ip_static_topology_dpx_list,
         ip_static_topology_dpx_datalist, IP_STATIC_BD(route_bd_bag).name, 7},
        {rec + "nhdb/" + ADDR, KESTORE_OP_GET, ip_static_nhdb_dpx_get, ip_static_nhdb_dpx_list,
         ip_static_nhdb_dpx_datalist, IP_STATIC_BD(nhdb_bd_bag).name, 7},
        {rec + "nhdb/", KESTORE_OP_DATALIST, ip_static_nhdb_dpx_get, ip_static_nhdb_dpx_list,
         ip_static_nhdb_dpx_datalist, IP_STATIC_BD(nhdb_bd_bag).name, 7},
        {rec + "colocation/0x21000000", KESTORE_OP_GET, ip_static_colocation_dpx_get, ip_static_colocation_dpx_list,
         ip_static_colocation_dpx_datalist, "ip_static_colocation_bd", 7},
        {rec + "colocation/", KESTORE_OP_LIST, ip_static_colocation_dpx_get, ip_static_colocation_dpx_list,
         ip_static_colocation_dpx_datalist, "ip_static_colocation_bd", 7},
        {"table/", KESTORE_OP_DATALIST, ip_static_tdb_dpx_get, ip_static_tdb_dpx_list, ip_static_tdb_dpx_datalist,
         tdb, 0},
        {"table/0", KESTORE_OP_DATALIST, ip_static_tdb_dpx_get, ip_static_tdb_dpx_list, ip_static_tdb_dpx_datalist,
         tdb, 0},
        {"table/0x21000000", KESTORE_OP_GET, ip_static_tdb_dpx_get, ip_static_tdb_dpx_list,
         ip_static_tdb_dpx_datalist, tdb, 0},
        {"table/0x21000000/default", KESTORE_OP_LIST, nullptr, ip_static_dpx_table_list, nullptr, nullptr, 0},
        {"table_events/", KESTORE_OP_LIST, ip_static_tdb_evt_hist_dpx_get, ip_static_tdb_dpx_list,
         ip_static_tdb_dpx_evt_hist, "evt_hist_info", 0},
        {"table_events", KESTORE_OP_DATALIST, ip_static_tdb_evt_hist_dpx_get, ip_static_tdb_dpx_list,
         ip_static_tdb_dpx_evt_hist, "evt_hist_info", 0},
        {"table_events/0x21000000", KESTORE_OP_GET, ip_static_tdb_evt_hist_dpx_get, ip_static_tdb_dpx_list,
         ip_static_tdb_dpx_evt_hist, "evt_hist_info", 0},
        {"otdb/track%201", KESTORE_OP_GET, ip_static_otdb_dpx_get, ip_static_otdb_dpx_list,
         ip_static_otdb_dpx_datalist, IP_STATIC_BD(otdb_bd_bag).name, 7},
        {"otdb/", KESTORE_OP_DATALIST, ip_static_otdb_dpx_get, ip_static_otdb_dpx_list, ip_static_otdb_dpx_datalist,
         IP_STATIC_BD(otdb_bd_bag).name, 7},
        {"tedb/tunnel-1", KESTORE_OP_GET, ip_static_tedb_dpx_get, ip_static_tedb_dpx_list,
         ip_static_tedb_dpx_datalist, IP_STATIC_BD(tedb_bd_bag).name, 7},
        {"tedb/", KESTORE_OP_LIST, ip_static_tedb_dpx_get, ip_static_tedb_dpx_list, ip_static_tedb_dpx_datalist,
         IP_STATIC_BD(tedb_bd_bag).name, 7},
        {"fridb/", KESTORE_OP_LIST, nullptr, ip_static_vrfdb_dpx_list, nullptr, nullptr, 0},
        {"fridb/red/", KESTORE_OP_LIST, nullptr, ip_static_table_name_dpx_list, nullptr, nullptr, 0},
        {"fridb/red/default/", KESTORE_OP_LIST, nullptr, ip_static_afi_dpx_list, nullptr, nullptr, 0},
        {"fridb/red/default/2/", KESTORE_OP_LIST, nullptr, ip_static_safi_dpx_list, nullptr, nullptr, 0},
        {"fridb/red/default/2/1/Gi0", KESTORE_OP_GET, ip_static_fridb_dpx_get, ip_static_fridb_dpx_list,
         ip_static_fridb_dpx_datalist, "ip_static_fridb_bd", 7},
        {"fridb/red/default/2/1/", KESTORE_OP_DATALIST, ip_static_fridb_dpx_get, ip_static_fridb_dpx_list,
         ip_static_fridb_dpx_datalist, "ip_static_fridb_bd", 7},
    };
}

// Checks the tree in both directions: each row must reach a terminal with the expected contents,
// and each terminal must be reached by some row. A terminal added to the tree therefore needs a
// row in tree_cases.
TEST(DpxTree, EveryPathReachesItsTerminalAndRecord)
{
    const zorb_data_td &tree = ip_static_dpx_zorb_data;
    EXPECT_EQ(kestore::tree_node_count(tree), IP_STATIC_DPX_PARSE_NODES);
    EXPECT_EQ(tree.term_count, IP_STATIC_DPX_TERMS);
    // Indexed by terminal number. Several rows may mark the same terminal, as a record path and
    // its listing often share one.
    std::vector<bool> reached(IP_STATIC_DPX_TERMS, false);
    for (const tree_case &c : tree_cases()) {
        SCOPED_TRACE(c.path);
        kestore_path_t keys;
        kestore::path_values_init(keys);
        kestore::walk_end end;
        ASSERT_EQ(kestore::tree_walk(tree, c.path, kestore::number_base::hex, keys, end), 0u);
        kestore::target target;
        ASSERT_EQ(kestore::tree_target(tree, end, c.op, target), 0u);
        // These two checks are assertions because the term is used as an index into the terminals
        // just below; going on with a negative one would read outside the array.
        ASSERT_FALSE(target.literal_listing);
        ASSERT_GE(target.term, 0);
        const zorb_term_td &t = tree.terms[target.term];
        reached[size_t(target.term)] = true;
        EXPECT_EQ(t.get, c.get);
        EXPECT_EQ(t.list, c.list);
        EXPECT_EQ(t.datalist, c.datalist);
        EXPECT_EQ(t.kind, c.kind);
        if (c.record == nullptr) {
            EXPECT_EQ(t.record_name, nullptr);
        } else {
            // Compared by content, since equal names may be held in different string objects.
            EXPECT_STREQ(t.record_name, c.record);
        }
    }
    for (size_t i = 0; i < reached.size(); i++)
        EXPECT_TRUE(reached[i]) << "terminal " << i << " is reached by no path";
}

// Keys reach the callbacks at index 2 on, in path order, each of its kind.
TEST(DpxTree, KeysOfARouteAndOfATablePath)
{
    const zorb_data_td &tree = ip_static_dpx_zorb_data;
    kestore_path_t keys;
    kestore::path_values_init(keys);
    kestore::walk_end end;
    // Fixed components such as vrf and topology take no key slot. The six variable ones, red,
    // default, 2, 1, the address and the length, fill slots 2 to 7, which makes the count 8.
    std::string route = std::string("vrf/red/default/2/1/topology/") + ADDR + ",20";
    ASSERT_EQ(kestore::tree_walk(tree, route, kestore::number_base::hex, keys, end), 0u);
    ASSERT_EQ(keys.count, 8u);
    EXPECT_STREQ(keys.value[2].text, "red");
    EXPECT_STREQ(keys.value[3].text, "default");
    EXPECT_EQ(keys.value[4].number, 2u);
    EXPECT_EQ(keys.value[5].number, 1u);
    EXPECT_EQ(keys.value[6].type, KESTORE_VALUE_ADDRESS);
    EXPECT_STREQ(keys.value[6].text, ADDR);
    // Numbers without a prefix are read as hexadecimal in this walk, so the "20" of the path
    // arrives as 0x20, which is 32 in decimal.
    EXPECT_EQ(keys.value[7].number, 0x20u);

    // The same key storage is walked into again: slot 2, which held the text "red", must now hold
    // a number.
    ASSERT_EQ(kestore::tree_walk(tree, "table/0x21000000/default", kestore::number_base::hex, keys, end), 0u);
    EXPECT_EQ(keys.value[2].number, 0x21000000u);
    EXPECT_STREQ(keys.value[3].text, "default");
}

// --- Callbacks called directly -------------------------------------------------

std::vector<std::pair<std::string, int32_t>> names_of(kestore_dpx_list_t *list)
{
    // Each name is copied into a string of its own because the caller frees the list right after
    // this returns. A null list gives an empty result.
    std::vector<std::pair<std::string, int32_t>> out;
    size_t offset = 0;
    kestore::entry_list::entry e;
    while (list != nullptr && list->entries.next(offset, e))
        out.emplace_back(std::string(e.name), e.kind);
    return out;
}

// The least request a callback can be given: a list operation with initialised but unfilled keys.
// The filter is kept as a pointer, so the caller's text must outlive the request; the tests pass
// literals.
struct plain_request {
    kestore_dpx_req_t req{};
    plain_request(const char *filter = "", uint32_t flags = 0)
    {
        req.op = KESTORE_OP_LIST;
        req.path = "";
        req.filter = filter;
        req.flags = flags;
        req.tree = &ip_static_dpx_zorb_data;
        kestore::path_values_init(req.keys);
    }
};

// Gives the callbacks a process context, an event manager and initialised table modules without a
// store, so that they can be called as plain functions.
struct DpxCallbacks : ::testing::Test {
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    void SetUp() override
    {
        ctx.protocol = IP_STATIC_PROTO_CONNECTED;
        ctx.process_name = "sr_test";
        ctx.name_prefix = "connected/";
        ctx.afi = IP_STATIC_AFI;
        ip_static_main_context = &ctx;
        evm = event_create_manager(0, 0, 8);
        ASSERT_EQ(ip_static_tdb_evt_hist_init(), 0u);
        ASSERT_EQ(ip_static_tdb_init(), 0u);
        // Drops whatever the initialisation above recorded; the table list test expects exactly
        // one record after its call.
        g_traces.clear();
    }
    void TearDown() override { event_destroy_manager(evm); }

    std::vector<std::pair<std::string, int32_t>> list(zorb_list_cb fn, kestore_dpx_req_t &req, ekkono *rc)
    {
        // Stays null if the callback fails without making a list, and the result is then empty.
        // The names are taken before the list is freed.
        kestore_dpx_list_t *l = nullptr;
        *rc = fn(&l, &req);
        auto names = names_of(l);
        kestore_dpx_list_free(l);
        return names;
    }
};

using names = std::vector<std::pair<std::string, int32_t>>;

TEST_F(DpxCallbacks, FixedListsNameTheirComponents)
{
    struct {
        zorb_list_cb fn;
        names expected;
        // Expected count in the request after the call. The two lists of text names leave it at
        // its initial 0, while the two lists of numbers set it to 2, their number of entries.
        uint32_t count;
    } cases[] = {
        {ip_static_dpx_list, {{"ifdb/", -3}, {"table/", -3}, {"otdb/", -3}, {"tedb/", -3}, {"sr_policy/", -3}}, 0},
        {ip_static_table_name_dpx_list, {{"default/", -3}}, 0},
        {ip_static_afi_dpx_list, {{"0x1/", 1}, {"0x2/", 1}}, 2},
        {ip_static_safi_dpx_list, {{"0x1/", 1}, {"0x2/", 1}}, 2},
    };
    for (auto &c : cases) {
        // A new request for each case, so that a count left by the previous callback cannot pass
        // for this one's.
        plain_request p;
        g_traces.clear();
        ekkono rc;
        EXPECT_EQ(list(c.fn, p.req, &rc), c.expected);
        EXPECT_EQ(rc, 0u);
        EXPECT_EQ(p.req.count, c.count);
        EXPECT_TRUE(traced(IP_STATIC_TRC_DPX_LIST_ROOT));
    }
}

TEST_F(DpxCallbacks, TableListNeedsADefinedTable)
{
    plain_request p;
    // Slot 2 is filled by hand as a walk of a table path would fill it. The callback needs no more
    // than this id to look for the table.
    p.req.keys.value[2].type = KESTORE_VALUE_NUMBER;
    p.req.keys.value[2].number = T_DFLT;
    ekkono rc;
    EXPECT_TRUE(list(ip_static_dpx_table_list, p.req, &rc).empty());
    EXPECT_EQ(rc, IP_STATIC_ERR_NO_TDB);
    // Pins the numeric value as well as the name, so that a change to the constant's definition
    // shows up here.
    EXPECT_EQ(rc, 0x4375DC00u);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_TDB], 1u);
    ASSERT_EQ(g_traces.size(), 1u);
    EXPECT_EQ(g_traces[0], std::make_pair(uint32_t(IP_STATIC_TRC_DPX_LIST_TABLE), uint64_t(T_DFLT)));
    EXPECT_FALSE(traced(IP_STATIC_TRC_DPX_LIST_ROOT));

    ip_static_tdb_td *tdb = nullptr;
    // Defines a table under the id already in the request. The same request, refused above, must
    // now succeed, which shows that the missing table was the cause.
    ASSERT_EQ(ip_static_tdb_create("default", 0x60000000, "default", T_DFLT, IP_STATIC_AFI, 1, &tdb), 0u);
    EXPECT_EQ(list(ip_static_dpx_table_list, p.req, &rc), (names{{"nhdb/", -3}, {"topology/", -3}}));
    EXPECT_EQ(rc, 0u);
}

// Every list and datalist of the tree, the fixed ones and the modules' own.
TEST_F(DpxCallbacks, EveryListRefusesFilteredAndMissingRequests)
{
    for (int32_t i = 0; i < IP_STATIC_DPX_TERMS; i++) {
        const zorb_term_td &t = ip_static_dpx_term_arr[i];
        SCOPED_TRACE("terminal " + std::to_string(i));
        // Forward-referenced interfaces check their keys first (their own tests).
        if (t.get == ip_static_fridb_dpx_get)
            continue;
        // The filter text and the flags are tried one at a time, so a callback that looks at only
        // one of them fails one of the two passes.
        for (plain_request p : {plain_request("a*"), plain_request("", 1)}) {
            // Keys that every callback accepts, so that the filter is what it refuses.
            kestore::walk_end end;
            // Fills slots 2 to 5 with red, default, 2 and 1. Without valid keys, a callback could
            // fail on those first and never get to the filter.
            ASSERT_EQ(kestore::tree_walk(ip_static_dpx_zorb_data, "vrf/red/default/2/1/", kestore::number_base::hex,
                                         p.req.keys, end),
                      0u);
            if (t.list != nullptr) {
                kestore_dpx_list_t *l = nullptr;
                EXPECT_EQ(t.list(&l, &p.req), KESTORE_ERR_FILTERED);
                // A refusal must also leave the output untouched, so the caller has nothing to
                // free.
                EXPECT_EQ(l, nullptr);
            }
            if (t.datalist != nullptr) {
                kestore_dpx_datalist_t *d = nullptr;
                EXPECT_EQ(t.datalist(&d, &p.req), KESTORE_ERR_FILTERED);
                EXPECT_EQ(d, nullptr);
            }
        }
        kestore_dpx_list_t *l = nullptr;
        kestore_dpx_datalist_t *d = nullptr;
        if (t.list != nullptr) {
            EXPECT_EQ(t.list(&l, nullptr), KESTORE_ERR_NO_REQUEST);
        }
        if (t.datalist != nullptr) {
            EXPECT_EQ(t.datalist(&d, nullptr), KESTORE_ERR_NO_REQUEST);
        }
    }
}

// --- The provider against the store ------------------------------------------------

struct read_result {
    ekkono rc = 0;
    std::vector<std::string> names;
};

// Adds a running store to the callback fixture, and a pump that drives the process's event loop
// while a reader waits for its answer.
struct DpxProvider : DpxCallbacks {
    std::unique_ptr<sr_platformd_fixture> fx;
    std::unique_ptr<sr_loop_pump> pump;

    void SetUp() override
    {
        // The store is started before the event manager and the pump, and TearDown goes the other
        // way: the pump ends before the manager it was built on, and the store goes last.
        fx = std::make_unique<sr_platformd_fixture>();
        DpxCallbacks::SetUp();
        pump = std::make_unique<sr_loop_pump>(evm);
        g_unbinds = 0;
    }
    // Loads the store's library into the route library and counts its unbinds.
    void count_unbinds()
    {
        ASSERT_EQ(ip_static_kestore_load(), 0u);
        // Saved after the load has filled the table and before the entry is replaced. In the
        // opposite order record_unbind would be saved as the real one and would call itself
        // without end.
        g_real_unbind = ip_static_kestore._kestore_unbind;
        ip_static_kestore._kestore_unbind = record_unbind;
    }
    void TearDown() override
    {
        pump.reset();
        DpxCallbacks::TearDown();
        fx.reset();
    }

    // A list read by a reader of its own while the process loop is pumped.
    read_result read_list(const std::string &path)
    {
        read_result out;
        // Set by the reader as its last act and polled by the pump. It is atomic because the two
        // run in different threads.
        std::atomic<bool> done{false};
        // The reader needs its own thread: its list call waits for the provider's callbacks, which
        // run from the loop pumped here. Made from this thread, the call would wait for a loop
        // that nobody drives.
        std::thread reader([&] {
            kestore_handle_t *h = nullptr;
            out.rc = _kestore_bind(&h, ROOT, KESTORE_BIND_READ);
            kestore_datalist_t *dl = nullptr;
            uint32_t count = 0;
            if (out.rc == 0)
                out.rc = kestore_list(h, path.c_str(), "", &count, &dl, 0);
            const char *name;
            int32_t kind;
            const void *data;
            uint32_t length;
            // The walk ends on an error or on a null name, which marks the end of the list. A
            // failed bind or list skips it and leaves the names empty.
            while (out.rc == 0 && kestore_datalist_next(dl, &name, &kind, &data, &length) == 0 && name != nullptr)
                out.names.push_back(name);
            kestore_datalist_free(dl);
            // The reader is another program: its unbind goes to the store's
            // library itself, not through the provider's counted one (the
            // test links the route library's objects, whose entry points
            // these names reach).
            (g_real_unbind != nullptr ? g_real_unbind : _kestore_unbind)(h);
            done = true;
        });
        pump->run_until([&] { return done.load(); }, 15000);
        // Joined before the result is returned, since the reader writes into this function's
        // locals by reference.
        reader.join();
        return out;
    }
    size_t providers()
    {
        // Asked through the fixture, because the store belongs to the platformd thread and not to
        // the test's.
        return fx->get([&] { return fx->server().service<store_service>()->oper().providers(); });
    }
};

TEST_F(DpxProvider, ServesTheTreeUntilShutdown)
{
    // The entry is replaced before start-up, so that the provider's later unbind goes through the
    // counter.
    count_unbinds();
    ASSERT_EQ(ip_static_dpx_init(evm, "connected/", &ctx), 0u);
    EXPECT_NE(bag_registered(IP_STATIC_BD(route_bd_bag).name), nullptr);
    EXPECT_TRUE(traced(IP_STATIC_TRC_DPX_BIND));
    EXPECT_TRUE(traced(IP_STATIC_TRC_DPX_REGISTER));
    EXPECT_EQ(providers(), 1u);

    read_result r = read_list("");
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"ifdb/", "table/", "otdb/", "tedb/", "sr_policy/"}));
    r = read_list("ifdb/default/default/0x2/");
    EXPECT_EQ(r.names, (std::vector<std::string>{"0x1/", "0x2/"}));
    r = read_list("table/0x5/default");
    // The callback's own error code must reach the reader unchanged through the store.
    EXPECT_EQ(r.rc, IP_STATIC_ERR_NO_TDB);

    g_traces.clear();
    ip_static_dpx_shutdown();
    EXPECT_TRUE(traced(IP_STATIC_TRC_MAIN_DPX_CLEANUP));
    EXPECT_EQ(g_unbinds, 1);
    EXPECT_EQ(providers(), 0u);
    EXPECT_EQ(read_list("").rc, KESTORE_ERR_NO_PATH);
    // A second cleanup finds nothing to end.
    ip_static_dpx_shutdown();
    EXPECT_EQ(g_unbinds, 1);
}

TEST_F(DpxProvider, ARefusedRegistrationUnbindsAndStartUpGoesOn)
{
    count_unbinds();
    // Only the registration is made to fail. The bind before it succeeds, so start-up has a handle
    // that it must give back itself, before any shutdown.
    fx->with<store_service>([](store_service &s) { s.faults().arm(SR_STORE_OP_REG_DPX, 1, IP_STATIC_ERR_RIB_CONNECTION); });
    EXPECT_EQ(ip_static_dpx_init(evm, "connected/", &ctx), 0u);
    EXPECT_EQ(g_unbinds, 1);
    EXPECT_EQ(providers(), 0u);
    EXPECT_EQ(read_list("").rc, KESTORE_ERR_NO_PATH);
    ip_static_dpx_shutdown();
    // Still 1: shutdown must not unbind again the handle that start-up has already released.
    EXPECT_EQ(g_unbinds, 1);
}

TEST_F(DpxProvider, AnOverlayThatCannotBindDoesNotEndStartUp)
{
    // The static protocol brings in the overlays, and so the test's tables overlay start, which is
    // told to fail on the next line.
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    g_tables_overlay_rc = KESTORE_ERR_NO_PATH;
    EXPECT_EQ(ip_static_dpx_init(evm, "static/", &ctx), 0u);
    // Reset at once because the global outlives the test and would make later starts of the
    // overlay fail too.
    g_tables_overlay_rc = 0;
    // The provider itself and the local-routing overlay stay registered.
    EXPECT_EQ(providers(), 2u);
    ip_static_dpx_shutdown();
}

TEST_F(DpxProvider, ADescriptorThatCannotRegisterEndsStartUp)
{
    ASSERT_EQ(bag_register_start(), 0u);  // a set left open: the next start is refused
    EXPECT_EQ(ip_static_dpx_init(evm, "connected/", &ctx), BAG_ERR_REG_STATE);
    // Closes the set opened above, so that later tests can register their descriptors.
    bag_register_abort();
    EXPECT_EQ(bag_registered(IP_STATIC_BD(route_bd_bag).name), nullptr);
    // Descriptors are registered before the bind, so a failure there must end start-up without an
    // attempt to reach the store.
    EXPECT_FALSE(traced(IP_STATIC_TRC_DPX_BIND));
    EXPECT_EQ(read_list("").rc, KESTORE_ERR_NO_PATH);
}

// A root without the store's library, then one whose file is no library:
// either way the bind fails with the absent library's code, nothing is
// registered or unbound, and start-up goes on.
TEST_F(DpxProvider, WithoutAUsableStoreLibraryThereIsNoProvider)
{
    const std::string root = fx->rundir() + "/root";
    std::filesystem::create_directories(root + "/pkg/lib");
    // The paths are reset after the variable is changed, so that the library is looked for under
    // the new root.
    setenv("SR_ROOT", root.c_str(), 1);
    sr_paths_reset();
    // The order matters: the first pass needs the directory still empty, and the second writes a
    // text file under the library's name. That stream is a temporary, closed at the end of its
    // statement, so the file is complete before the load.
    for (const char *state : {"absent", "not a library"}) {
        SCOPED_TRACE(state);
        if (std::string(state) == "not a library")
            std::ofstream(root + "/pkg/lib/libkestore.so") << "not an object file\n";
        g_traces.clear();
        EXPECT_EQ(ip_static_dpx_init(evm, "connected/", &ctx), 0u);
        EXPECT_EQ(ip_static_kestore_load(), KESTORE_ERR_NO_LIBRARY);
        EXPECT_EQ(ip_static_kestore._kestore_bind, nullptr);
        // A bind record without a registration record shows how far start-up went: the bind was
        // attempted, and its failure stopped the provider there.
        EXPECT_TRUE(traced(IP_STATIC_TRC_DPX_BIND));
        EXPECT_FALSE(traced(IP_STATIC_TRC_DPX_REGISTER));
        EXPECT_EQ(providers(), 0u);
        ip_static_dpx_shutdown();
    }
}

}  // namespace
