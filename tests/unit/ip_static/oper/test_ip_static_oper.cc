// Operational data of tables, co-location lists, routes, interfaces and next
// hops: records made in-process through topology events, read back through
// the provider's tree as a reader's path reaches them, and decoded.
//
// The registry and RIB calls the topology makes are stood in for here, and
// so are the producer's co-location calls, which are recorded: each through
// the seam of its module (the table's parts, the path sink, the registry
// client's calls).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "bag.h"
#include "evt_hist_bags.h"
#include "ip_static_bags.h"
#include "ip_static_colocation.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_kestore.h"
#include "ip_static_nhdb.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_vtr.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
// Sums increments by counter index. It outlives a single test, so the fixture empties it before
// each one, and tests that expect a count clear it again just before the request, so that set-up
// work is not counted. Looking up an index that was never raised gives 0.
std::map<uint32_t, uint32_t> g_counters;
// Tests compare the whole vector, so an extra, missing or reordered call fails them, not only a
// wrong argument.
std::vector<std::string> g_vtr;  // "op 1", "mod 2 <table> <ids...>"
}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);
// Answers 0, the success code, and records nothing, so table registrations leave no trace in the
// lists the tests compare.
static ekkono table_reg_ignored(const char *, const char *, uint32_t, uint32_t)
{
    return 0;
}
static ekkono table_unreg_ignored(uint64_t)
{
    return 0;
}
// Serves both the register and the unregister entry of the path sink. The last argument, 1 or 0,
// tells the two apart for a reader and has no effect here.
static ekkono sink_next_hop(ip_static_tdb_td *, const ip_static_addr_td *, uint32_t)
{
    return 0;
}
// Shares one vector with modify_tdl_recorded, so the position of the "op" entries among the "mod"
// entries shows where a burst was opened and closed.
static ekkono tdl_op_recorded(vtr_p_handle_t *, uint32_t, uint32_t op)
{
    g_vtr.push_back("op " + std::to_string(op));
    return 0;
}
// Turns the call into text at once, so the caller's id array need not outlive it, and ids is not
// read when count is 0. Operation 2 on table 0x5 with ids 0x3 and 0x7 becomes "mod 2 0x5 0x3 0x7".
// ColocationTest::mod builds the same text for the expected side, so the two formats must change
// together.
static ekkono modify_tdl_recorded(vtr_p_handle_t *, uint32_t, uint32_t op, uint32_t tableid, uint32_t count,
                                  const uint32_t *ids)
{
    // One buffer serves the head and then each id. The longest head is 25 characters: "mod ", ten
    // decimal digits, " 0x" and eight hex digits.
    char head[64];
    snprintf(head, sizeof head, "mod %u 0x%x", op, tableid);
    std::string s = head;
    for (uint32_t i = 0; i < count; i++) {
        snprintf(head, sizeof head, " 0x%x", ids[i]);
        s += head;
    }
    g_vtr.push_back(s);
    return 0;
}
// The stand-ins are in their seams from the program's start.
[[maybe_unused]] const bool g_seams_set =
    (ip_static_tdb_parts.reg_enqueue = table_reg_ignored, ip_static_tdb_parts.unreg_enqueue = table_unreg_ignored,
     ip_static_vtr_calls.tdl_op = tdl_op_recorded, ip_static_vtr_calls.modify_tdl = modify_tdl_recorded, true);

namespace {

#ifdef IP_STATIC_IPV4
// The family element of the paths. A build covers one family, so expected names and addresses are
// chosen the same way through IP_STATIC_ADDR_LEN, and a test that needs the other family must
// write that address as text.
const char *FAM = "1";
#else
const char *FAM = "2";
#endif
// Must agree with the length written in PREFIX_NAME: 24 in the IPv4 build, 64 otherwise. The bits
// of PREFIX beyond this length are zero.
const uint32_t PLEN = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
const ip_static_addr_td PREFIX = addr("2001:db8::", "10.1.0.0");
const ip_static_addr_td ZERO = addr("::", "0.0.0.0");
const ip_static_addr_td NH1 = addr("2001:db8::1", "10.0.0.1");
const std::string PREFIX_NAME = IP_STATIC_ADDR_LEN == 4 ? "10.1.0.0,24" : "2001:db8::,64";

// What a callback answered: its code and its entries (a get's record has no name).
struct served {
    // Stays 0 when the path has no callback for the operation, so a 0 alone does not prove that
    // something was served. Tests that expect data also check the entries.
    ekkono rc = 0;
    std::vector<std::pair<std::string, std::string>> entries;
    // Keeps the order in which the entries were served, so comparing the result with a vector
    // checks order and duplicates as well as content.
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (auto &e : entries)
            n.push_back(e.first);
        return n;
    }
};

// Holds one record for as long as the test looks at it. The strings, arrays and pointers inside it
// are released with this object, so references into the record, such as a path element, must not
// be used after it goes out of scope. T must be the type that the descriptor describes.
template <typename T>
struct decoded {
    // Starts zeroed, so fields that a failed decode never reached read as null or 0 instead of
    // garbage.
    T rec{};
    const bag_descriptor_td *d;
    decoded(const std::string &data, const bag_descriptor_td *desc) : d(desc)
    {
        // A constructor cannot use the ASSERT macros, since they return a value-less result from
        // the function. A failed decode is therefore reported here and the test goes on with
        // whatever was filled in.
        EXPECT_EQ(bag_decode(data.data(), (uint32_t)data.size(), &rec, d), 0u);
    }
    // Releases only what hangs off the record. The record itself is part of this object.
    ~decoded() { bag_free_indirections(&rec, d); }
    const T *operator->() const { return &rec; }
};

// Reads a path of the provider's tree as the store would hand it over: the
// path parsed by the tree, the request sent to the terminal's callback.
served serve(uint32_t op, const std::string &path, const char *filter = "")
{
    const zorb_data_td &tree = ip_static_dpx_zorb_data;
    kestore_dpx_req_t req{};
    req.op = op;
    req.path = path.c_str();
    req.filter = filter;
    req.tree = &tree;
    // The key slots are initialised before the walk because the walk writes the values it parses
    // from the path into them. Numbers are read in base 16; the family and SAFI digits used here,
    // 1 to 3, are the same in either base.
    kestore::path_values_init(req.keys);
    kestore::walk_end end;
    served out;
    EXPECT_EQ(kestore::tree_walk(tree, path, kestore::number_base::hex, req.keys, end), 0u) << path;
    kestore::target target;
    // The same end point can lead to different terminals, so the operation takes part in the
    // choice.
    EXPECT_EQ(kestore::tree_target(tree, end, op, target), 0u) << path;
    // No terminal serves this operation here. The result is then code 0 with no entries, and no
    // callback runs.
    if (target.term < 0)
        return out;
    req.node = target.node;
    req.term = target.term;
    const zorb_term_td &t = tree.terms[target.term];
    kestore::entry_list::entry e;
    size_t offset = 0;
    // Each branch copies what the callback produced into strings and then frees the callback's own
    // result, so the returned value depends on nothing in the store.
    if (op == KESTORE_OP_GET) {
        kestore_item_t item{};
        out.rc = t.get(&item, &req);
        // A get can answer 0 without data, which leaves the entries empty. The string is built
        // from the length and not from a terminator, because encoded bytes may contain zeros. The
        // free that follows also runs after an error, where a null pointer does no harm.
        if (out.rc == 0 && item.data != nullptr)
            out.entries.emplace_back("", std::string(static_cast<char *>(item.data), item.length));
        free(item.data);
    } else if (op == KESTORE_OP_LIST) {
        kestore_dpx_list_t *l = nullptr;
        out.rc = t.list(&l, &req);
        // The list pointer stays null when the callback made no list, hence the test before each
        // step. The offset carries the position from one step to the next and must start at 0.
        while (l != nullptr && l->entries.next(offset, e))
            out.entries.emplace_back(std::string(e.name), "");
        kestore_dpx_list_free(l);
    } else {
        // Works like the list branch but keeps the data with each name, so a test can decode the
        // entries afterwards.
        kestore_dpx_datalist_t *d = nullptr;
        out.rc = t.datalist(&d, &req);
        while (d != nullptr && d->entries.next(offset, e))
            out.entries.emplace_back(std::string(e.name),
                                     std::string(static_cast<const char *>(e.data), e.length));
        kestore_dpx_datalist_free(d);
    }
    return out;
}

// In the IPv4 build table_path("red") gives "vrf/red/default/1/1/". The caller appends the branch,
// such as "topology/" and an item name; under "ifdb" the interface key follows directly. The table
// name is fixed to "default", so paths with another table name are spelled out by the test.
std::string table_path(const char *vrf, const char *top = "vrf", const char *safi = "1")
{
    return std::string(top) + "/" + vrf + "/default/" + FAM + "/" + safi + "/";
}

// The entries of the path sink these tests replace.
static void use_test_sink(ip_static_path_sink_td &t)
{
    t.next_hop_register = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 1); };
    t.next_hop_unregister = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 0); };
}

struct OperDataTest : ::testing::Test, Process {
    TestPathSink sink;
    OperDataTest() { use_test_sink(sink.table); }
    // Every argument structure made by args() points to this buffer. It belongs to the fixture so
    // that the pointer still holds after args() has returned.
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    ip_static_tdb_td *red = nullptr;

    void SetUp() override
    {
        // These two are globals, while the fixture object is new for each test. Without the
        // clearing, records of an earlier test would show up in this one.
        g_counters.clear();
        g_vtr.clear();
        // A failed ASSERT in SetUp makes gtest skip the test body, so a test never runs on a
        // half-started process. The later steps rely on the earlier ones: the table can only be
        // made once the process has started.
        ASSERT_EQ(ip_static_kestore_load(), 0u);
        start(IP_STATIC_PROTO_STATIC);
        ASSERT_EQ(ip_static_nhdb_evt_hist_init(), 0u);
        red = table("red", 3);
    }
    void TearDown() override
    {
        // Both marks are process-wide. They are put back before stop() so that the dismantling
        // runs with the producer marked as not connected, and so that the next test starts without
        // an open burst.
        ip_static_vtr_prod_connected = 0;
        ip_static_vtr_colocation_op_status = 0;
        stop();
    }

    // A static path of a VRF's default table (made when missing).
    ip_static_topology_event_args_td args(const char *vrf, uint32_t tableid, const ip_static_addr_td *prefix,
                                          uint32_t len, const ip_static_addr_td *nh, uint16_t distance = 1,
                                          uint32_t safi = 1)
    {
        // Starts zeroed, so everything not set below, such as the interface, the cross-VRF target,
        // the tag and the path flags, is null or 0 and can be set on the returned copy. The names,
        // prefix and next hop are kept as pointers and must live until the event has been handled.
        // A table id of 0 makes a table that still waits for its id.
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = tableid;
        a.vrf_name = vrf;
        a.table_name = "default";
        a.afi = IP_STATIC_AFI;
        a.safi = safi;
        a.prefix = prefix;
        a.prefix_len = len;
        a.nexthop = nh;
        a.distance = distance;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        return a;
    }
    // Takes the arguments by value, so the event works on its own copy. A failed ASSERT ends only
    // this helper and not the calling test, which carries on with the failure recorded.
    void add(ip_static_topology_event_args_td a) { ASSERT_EQ(ip_static_topology_event(&a), 0u); }
    // Looks a table up again by its id, for tables whose pointer the test did not keep. Gives null
    // when no table has that id, so the caller must check or be sure that it exists.
    static ip_static_tdb_td *now(uint32_t index)
    {
        ip_static_tdb_td *t = nullptr;
        return ip_static_tdb_lookup_table(table_id(index), &t) == 0 ? t : nullptr;
    }
};

// --- Routes ---------------------------------------------------------------------

TEST_F(OperDataTest, RoutesListInTreeOrderAndGetByTheirNames)
{
    // Added in the opposite order to the one expected below, so the list check fails if routes
    // were served in order of creation.
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1));
    add(args("red", table_id(3), &ZERO, 0, &NH1));
    const std::string base = table_path("red") + "topology/";
    served l = serve(KESTORE_OP_LIST, base);
    ASSERT_EQ(l.rc, 0u);
    EXPECT_EQ(l.names(), (std::vector<std::string>{IP_STATIC_ADDR_LEN == 4 ? "0.0.0.0,0" : "::,0", PREFIX_NAME}));

    // The length is written in decimal, as the show program writes it.
    served g = serve(KESTORE_OP_GET, base + PREFIX_NAME);
    ASSERT_EQ(g.rc, 0u);
    ASSERT_EQ(g.entries.size(), 1u);
    decoded<IP_STATIC_BD(route_bd)> r(g.entries[0].second, &IP_STATIC_BD(route_bd_bag));
    EXPECT_STREQ(r->vrf_name, "red");
    EXPECT_EQ(r->table_id, table_id(3));
    EXPECT_EQ(r->afi, IP_STATIC_AFI);
    EXPECT_EQ(r->safi, 1u);
    ASSERT_EQ(r->paths.paths_len, 1u);
    EXPECT_EQ(r->evt_hist.evt_entry.evt_entry_len, 1u) << "the route's creation";
}

// Names are as long as the longest address with its length needs: no two
// routes share a name, and each name reads its own route back.
TEST_F(OperDataTest, LongestNamesAreWholeAndDistinct)
{
    // The last byte is zero, so the address is a proper prefix with eight bits fewer as well as
    // with the full length: 24 and 32, or 120 and 128. The two routes then differ only after the
    // comma, and a name cut short would make them equal. The longest name here has 42 characters,
    // 38 for the IPv6 address and 4 for ",128".
    const ip_static_addr_td longest = addr("2001:db8:aaaa:bbbb:cccc:dddd:eeee:ff00", "255.255.255.0");
    const uint32_t host = IP_STATIC_HOST_LEN;
    add(args("red", table_id(3), &longest, host - 8, &NH1));
    add(args("red", table_id(3), &longest, host, &NH1));
    const std::string text = IP_STATIC_ADDR_LEN == 4 ? "255.255.255.0" : "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ff00";
    const std::vector<std::string> want = {text + "," + std::to_string(host - 8), text + "," + std::to_string(host)};
    const std::string base = table_path("red") + "topology/";
    EXPECT_EQ(serve(KESTORE_OP_LIST, base).names(), want);
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, base).names(), want);
    for (const std::string &name : want)
        EXPECT_EQ(serve(KESTORE_OP_GET, base + name).rc, 0u) << name;
}

TEST_F(OperDataTest, RouteRequestsRefuseBadKeysAndMissingItems)
{
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1));
    const std::string other_family = IP_STATIC_ADDR_LEN == 4 ? "2001:db8::,64" : "10.1.0.0,24";
    // One more than the family allows: 33 against 32, or 129 against 128.
    const std::string too_long = IP_STATIC_ADDR_LEN == 4 ? "10.1.0.0,33" : "2001:db8::,129";
    const std::string tail = std::string(FAM) + "/1/topology/";
    // Each row spoils one part of a path that would otherwise be served: no VRF, no table name,
    // SAFI 3, an address of the other family, a length out of range, an unknown VRF, and a known
    // address with a length that has no route. The last two differ in their answer: a missing
    // table gives KESTORE_ERR_NOENT_KEY, a missing route KESTORE_ERR_NOENT.
    struct {
        std::string path;
        ekkono rc;
        uint32_t counter;  // counted once when not IP_STATIC_ERRCNT_COUNT
    } cases[] = {
        {"vrf//default/" + tail + PREFIX_NAME, IP_STATIC_ERR_NO_VRF, IP_STATIC_ERRCNT_NO_VRF},
        {"vrf/red//" + tail + PREFIX_NAME, IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI), IP_STATIC_ERRCNT_NO_TABLE},
        {"vrf/red/default/" + std::string(FAM) + "/3/topology/" + PREFIX_NAME, IP_STATIC_ERR_NO_VRF,
         IP_STATIC_ERRCNT_NO_VRF},
        {table_path("red") + "topology/" + other_family, IP_STATIC_ERR(IP_STATIC_ERR_ROW_ADDRESS_FAMILY),
         IP_STATIC_ERRCNT_COUNT},
        {table_path("red") + "topology/" + too_long, IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH),
         IP_STATIC_ERRCNT_INVLD_LEN},
        {table_path("blue") + "topology/" + PREFIX_NAME, KESTORE_ERR_NOENT_KEY, IP_STATIC_ERRCNT_COUNT},
        {table_path("red") + "topology/" + (IP_STATIC_ADDR_LEN == 4 ? "10.1.0.0,16" : "2001:db8::,48"),
         KESTORE_ERR_NOENT, IP_STATIC_ERRCNT_COUNT},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        g_counters.clear();
        EXPECT_EQ(serve(KESTORE_OP_GET, c.path).rc, c.rc);
        // For rows marked with IP_STATIC_ERRCNT_COUNT the counters are left unchecked; the mark
        // does not claim that they stayed at 0.
        if (c.counter != IP_STATIC_ERRCNT_COUNT) {
            EXPECT_EQ(g_counters[c.counter], 1u);
        }
    }
    // A table without routes has no list and no datalist.
    table("green", 4);
    // The same empty table gives two different codes, one for each operation, so a lookup shared
    // by both must keep them apart.
    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("green") + "topology/").rc, IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("green") + "topology/").rc, KESTORE_ERR_NOENT_KEY);
    // A datalist refuses a filter instead of narrowing its result. In the IPv4 build no name could
    // match this one, and the answer is still KESTORE_ERR_FILTERED and not an empty list.
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("red") + "topology/", "2001*").rc, KESTORE_ERR_FILTERED);
}

// A next-hop path and an interface-only path of one route, and a cross-VRF
// path of another table: each element is filled from its own records.
TEST_F(OperDataTest, PathElementsCarryTheirRecordsState)
{
    // The distances 1 and 2 tell the two paths apart in the record, where the next-hop path is
    // expected first.
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1, 1));
    auto intf = args("red", table_id(3), &PREFIX, PLEN, nullptr, 2);
    intf.if_name = "Gi0/0/0/1";
    intf.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY;
    intf.tag = 7;
    add(intf);
    ip_static_nhdb_node_td *nh = nullptr;
    ASSERT_EQ(ip_static_nhdb_lookup(red->nhdb, &NH1, &nh), 0u);
    // State is written straight into the next-hop record because no RIB or BFD event runs here.
    // The record's times are compared only with 0, not with the 5 and 6 stored here, while the BFD
    // state has to come through unchanged.
    nh->last_rib_time = 5;
    nh->last_bfd_time = 6;
    nh->last_bfd_state = 2;
    ip_static_nhdb_set_resolved(nh, IP_STATIC_NHDB_SRC_RIB);

    served g = serve(KESTORE_OP_GET, table_path("red") + "topology/" + PREFIX_NAME);
    ASSERT_EQ(g.rc, 0u);
    decoded<IP_STATIC_BD(route_bd)> r(g.entries[0].second, &IP_STATIC_BD(route_bd_bag));
    ASSERT_EQ(r->paths.paths_len, 2u);
    // These refer into the decoded record and hold as long as r does.
    const auto &p0 = r->paths.paths_val[0];
    const auto &p1 = r->paths.paths_val[1];
    EXPECT_STREQ(p0.vrf_name, "red");
    EXPECT_STREQ(p0.interface, "None");
    EXPECT_STREQ(p0.object, "None");
    EXPECT_STREQ(p0.exp_path, "None");
    ASSERT_NE(p0.next_hop, nullptr);
    EXPECT_EQ(memcmp(p0.next_hop, &NH1, sizeof NH1), 0);
    EXPECT_EQ(p0.nh_resolved, 1u);
    EXPECT_NE(p0.last_rib_time, 0u);
    EXPECT_EQ(p0.last_bfd_state, 2u);
    EXPECT_NE(p0.last_bfd_time, 0u);
    EXPECT_EQ(p0.distance, 1u);
    EXPECT_EQ(p0.local_label, IP_STATIC_NO_LABEL);

    // This path has no next-hop record behind it, so the fields that would come from one are 0 and
    // the address pointer is null. Missing names are served differently: the first path reports
    // them as the text "None".
    EXPECT_STREQ(p1.interface, "Gi0/0/0/1");
    EXPECT_EQ(p1.if_resolved, 0u);
    EXPECT_EQ(p1.next_hop, nullptr);
    EXPECT_EQ(p1.nh_resolved, 0u);
    EXPECT_EQ(p1.last_rib_time, 0u);
    EXPECT_EQ(p1.last_bfd_state, 0u);
    EXPECT_EQ(p1.last_bfd_time, 0u);
    EXPECT_EQ(p1.last_notif_time, 0u);
    EXPECT_EQ(p1.path_tag, 7u);
    EXPECT_EQ(p1.path_flags, IP_STATIC_PATH_FLAG_INTF_ONLY);

    // VRF blue falls back to VRF red: the path names red.
    ip_static_tdb_td *blue = table("blue", 5);
    auto fb = args("blue", table_id(5), &ZERO, 0, nullptr);
    fb.cross_vrf = 1;
    fb.nh_vrf_name = "red";
    fb.nh_table_name = "default";
    add(fb);
    served b = serve(KESTORE_OP_DATALIST, table_path("blue") + "topology/");
    ASSERT_EQ(b.rc, 0u);
    ASSERT_EQ(b.entries.size(), 1u);
    decoded<IP_STATIC_BD(route_bd)> rb(b.entries[0].second, &IP_STATIC_BD(route_bd_bag));
    // The record names the VRF that owns the route, while the path element names the VRF it leads
    // to. Checking both shows that neither is copied from the other.
    EXPECT_STREQ(rb->vrf_name, "blue");
    ASSERT_EQ(rb->paths.paths_len, 1u);
    EXPECT_STREQ(rb->paths.paths_val[0].vrf_name, "red");
    (void)blue;
}

// VRF "all": the tables of the requested SAFI that have an id, then every
// table still waiting for its id, whatever its SAFI.
TEST_F(OperDataTest, AllVrfsDatalistTakesTheSafiAndTheUndefinedTables)
{
    // The three tables cover the rule for a request with SAFI 1: red matches and has an id, blue
    // has an id but SAFI 2 and is left out, and green has SAFI 2 too but is served because it has
    // no id.
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1));
    add(args("blue", table_id(5, 2), &PREFIX, PLEN, &NH1, 1, 2));
    add(args("green", 0, &ZERO, 0, &NH1, 1, 2));  // no id yet
    served d = serve(KESTORE_OP_DATALIST, table_path("all") + "topology/");
    ASSERT_EQ(d.rc, 0u);
    std::vector<std::string> vrfs;
    for (auto &[name, data] : d.entries) {
        // The entry's name holds only the prefix, so the VRF has to be taken from the decoded
        // record to tell which table the route came from.
        decoded<IP_STATIC_BD(route_bd)> r(data, &IP_STATIC_BD(route_bd_bag));
        vrfs.push_back(std::string(r->vrf_name) + " " + name);
    }
    EXPECT_EQ(vrfs, (std::vector<std::string>{"red " + PREFIX_NAME,
                                              std::string("green ") + (IP_STATIC_ADDR_LEN == 4 ? "0.0.0.0,0" : "::,0")}));
    // Even a filter that would match every name is refused.
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("all") + "topology/", "*").rc, KESTORE_ERR_FILTERED);
}

// Holds the store's own entry while the refusing one is in its place. It must be set before the
// exchange, since every name that is not refused is passed on through it.
decltype(ip_static_kestore.kestore_dpx_datalist_add) g_real_datalist_add;
std::string g_refused_name;
ekkono refusing_datalist_add(kestore_dpx_datalist_t *d, const char *name, int32_t kind, uint32_t flags,
                             const void *data, uint32_t length)
{
    // Only an exact match is refused, so a test can make one table fail and let the others
    // succeed.
    if (g_refused_name == name)
        return KESTORE_ERR_TOO_LARGE;
    return g_real_datalist_add(d, name, kind, flags, data, length);
}

// A failure among the tables with an id is the answer even when the tables
// without id that follow are served.
TEST_F(OperDataTest, AllVrfsDatalistReportsTheFirstFailure)
{
    // Red has an id and its route is the one refused. Green has none, comes later and holds only
    // the default route, which is accepted. Its success must not replace red's error with 0.
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1));
    add(args("green", 0, &ZERO, 0, &NH1));
    g_real_datalist_add = ip_static_kestore.kestore_dpx_datalist_add;
    ip_static_kestore.kestore_dpx_datalist_add = refusing_datalist_add;
    g_refused_name = PREFIX_NAME;
    served d = serve(KESTORE_OP_DATALIST, table_path("all") + "topology/");
    // Put back straight after the request, because the call table is shared by the whole program.
    // The checks in between do not end the test early, so this line is reached.
    ip_static_kestore.kestore_dpx_datalist_add = g_real_datalist_add;
    EXPECT_EQ(d.rc, KESTORE_ERR_TOO_LARGE);
    // Entries collected beside the failure are not handed out with the error.
    EXPECT_TRUE(d.entries.empty());
}

// --- Tables ----------------------------------------------------------------------

std::string hex(uint32_t v)
{
    // The longest text needs 11 bytes with its end: "0x", eight digits and the terminator. The
    // result is used both as a key in paths and as the expected name, so it has to match the
    // served spelling, for example "0x1a" for 26.
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

TEST_F(OperDataTest, TablesAreServedOnlyOnceDefined)
{
    // A name of 32 characters shows that the table record and the VRF lists carry long names
    // whole.
    const std::string long_vrf(32, 'v');
    table(long_vrf.c_str(), 4);
    add(args("green", 0, &ZERO, 0, &NH1));  // waits for its id
    ip_static_tdb_td *mc = nullptr;
    // A table with an id but SAFI 2: it belongs in the table lists and must be absent from the VRF
    // names checked at the end.
    ASSERT_EQ(ip_static_tdb_create("blue", 0x60000005u, "default", table_id(5, 2), IP_STATIC_AFI, 2, &mc), 0u);

    // Green is missing on purpose, because its table has no id yet.
    const std::vector<std::string> ids = {hex(table_id(3)), hex(table_id(4)), hex(table_id(5, 2))};
    EXPECT_EQ(serve(KESTORE_OP_LIST, "table/").names(), ids);
    // As a datalist key, 0 stands for all tables. A get for the same key is refused below, since
    // no single table can have it.
    served d = serve(KESTORE_OP_DATALIST, "table/0");
    ASSERT_EQ(d.rc, 0u);
    EXPECT_EQ(d.names(), ids);
    decoded<ip_static_tdb_bd> t(d.entries[1].second, &ip_static_tdb_bd_bag);
    EXPECT_STREQ(t->vrf_name, long_vrf.c_str());
    EXPECT_STREQ(t->table_name, "default");
    EXPECT_EQ(t->table_id, table_id(4));
    EXPECT_EQ(t->afi, IP_STATIC_AFI);
    EXPECT_EQ(t->safi, 1u);

    served g = serve(KESTORE_OP_GET, "table/" + hex(table_id(3)));
    ASSERT_EQ(g.rc, 0u);
    // The temporary record lives until the end of the whole expression, so the string is still
    // valid while it is compared.
    EXPECT_STREQ(decoded<ip_static_tdb_bd>(g.entries[0].second, &ip_static_tdb_bd_bag)->vrf_name, "red");
    EXPECT_EQ(serve(KESTORE_OP_GET, "table/0").rc, IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(serve(KESTORE_OP_GET, "table/" + hex(table_id(9))).rc, KESTORE_ERR_NOENT_KEY);

    // Each table's history: its creation.
    served e = serve(KESTORE_OP_DATALIST, "table_events");
    ASSERT_EQ(e.rc, 0u);
    EXPECT_EQ(e.names(), ids);
    g = serve(KESTORE_OP_GET, "table_events/" + hex(table_id(3)));
    ASSERT_EQ(g.rc, 0u);
    decoded<evt_hist_info> h(g.entries[0].second, &evt_hist_info_bag);
    ASSERT_EQ(h->evt_entry.evt_entry_len, 1u);

    // VRF names of the unicast tables with an id, each ending in a slash.
    for (const char *top : {"ifdb/", "vrf/", "fridb/"})
        EXPECT_EQ(serve(KESTORE_OP_LIST, top).names(), (std::vector<std::string>{"red/", long_vrf + "/"})) << top;
    EXPECT_EQ(serve(KESTORE_OP_LIST, "vrf/", "r*").rc, KESTORE_ERR_FILTERED);
}

// --- Co-location lists ------------------------------------------------------------

struct ColocationTest : OperDataTest {
    ip_static_tdb_td *blue = nullptr;
    void SetUp() override
    {
        // The base sets up the process and clears the records first. The producer is marked as
        // connected only after blue exists, so making the tables happens while nothing can be
        // sent.
        OperDataTest::SetUp();
        blue = table("blue", 5);
        ip_static_vtr_prod_connected = 1;
    }
    // A fallback route of VRF `vrf` to VRF `to`.
    void fallback(const char *vrf, uint32_t tableid, const ip_static_addr_td *prefix, uint32_t len, const char *to)
    {
        // There is no next hop, only a target VRF and its table "default". That table need not
        // exist yet; a list entry then carries id 0 until the table gets one.
        auto a = args(vrf, tableid, prefix, len, nullptr);
        a.cross_vrf = 1;
        a.nh_vrf_name = to;
        a.nh_table_name = "default";
        add(a);
    }
    // Builds the text that modify_tdl_recorded writes for the same call. Without ids it ends after
    // the table, as for an emptying.
    std::string mod(uint32_t op, uint32_t table, std::vector<uint32_t> ids = {})
    {
        std::string s = "mod " + std::to_string(op) + " " + hex(table);
        for (uint32_t id : ids)
            s += " " + hex(id);
        return s;
    }
    // Runs the sender once over the tables. It can leave a burst open, as nothing here closes it:
    // a test that wants a second burst must send VTR_P_TDL_OP_END itself, and TearDown clears the
    // mark otherwise.
    void send_pending() { (void)ip_static_tdb_walk(ip_static_tdb_send_colocation_lists); }
};

// A batch opens a burst for its first change and the batch's close clears
// the mark, so the next batch opens its own burst again.
TEST_F(ColocationTest, EachBatchOpensItsOwnBurst)
{
    fallback("blue", table_id(5), &ZERO, 0, "red");
    send_pending();
    // A list with a single id goes out as operation 1. Only the opening call is recorded so far,
    // because the walk does not close the burst.
    EXPECT_EQ(g_vtr, (std::vector<std::string>{"op 1", mod(1, table_id(5), {table_id(3)})}));
    EXPECT_EQ(ip_static_vtr_colocation_op_status, 1u);
    ASSERT_EQ(ip_static_vtr_colocation_op(VTR_P_TDL_OP_END), 0u);  // the end of the batch
    EXPECT_EQ(ip_static_vtr_colocation_op_status, 0u);

    table("white", 7);
    fallback("blue", table_id(5), &PREFIX, PLEN, "white");
    // Also drops the record of the call that closed the first batch, so what follows belongs to
    // the second batch alone.
    g_vtr.clear();
    send_pending();
    // With two ids the operation is 2 and the whole list is sent, including red, which had already
    // gone out in the first batch.
    EXPECT_EQ(g_vtr, (std::vector<std::string>{"op 1", mod(2, table_id(5), {table_id(3), table_id(7)})}));
    // The value -1 means that nothing is pending, which is why the next walk records no call and
    // opens no burst.
    EXPECT_EQ(blue->colocation_op, -1);
    g_vtr.clear();
    send_pending();  // nothing pending any more
    EXPECT_TRUE(g_vtr.empty());
}

TEST_F(ColocationTest, AListOfTablesWithoutIdSendsOnlyItsEmptying)
{
    fallback("blue", table_id(5), &ZERO, 0, "grey");  // grey has no id yet
    ASSERT_EQ(blue->colocation_op, 1);
    // The pending change is used up although there was no id to send, and no burst is opened for
    // it.
    send_pending();
    EXPECT_TRUE(g_vtr.empty());
    EXPECT_EQ(blue->colocation_op, -1);
    // An emptying names just the table and needs no ids, so it goes out even though the only entry
    // of the list still has id 0.
    blue->colocation_op = VTR_P_TDL_MOD_EMPTY;
    send_pending();
    EXPECT_EQ(g_vtr, (std::vector<std::string>{"op 1", mod(4, table_id(5))}));
}

// A table that comes up refreshes its id in the lists of the tables that
// fall back to it and sends them in one burst: one id with operation 1,
// several with operation 2.
TEST_F(ColocationTest, ATableThatComesUpRefreshesItsDependants)
{
    table("green", 6);
    table("white", 7);
    fallback("blue", table_id(5), &ZERO, 0, "red");
    fallback("green", table_id(6), &PREFIX, PLEN, "red");
    fallback("green", table_id(6), &ZERO, 0, "white");
    // Puts the lists back into the state they would have if red had come up last. White's id in
    // green's list stays as it is, so the refresh has to find the right entry and leave the other
    // alone.
    for (ip_static_tdb_td *t : {blue, now(6)})
        for (ip_static_colocation_node_td *e = t->colocation_list.head; e != nullptr; e = e->next)
            if (strcmp(e->vrf_name, "red") == 0)
                e->table_id = 0;  // as while red had no id

    // Without a connection the call still succeeds and still corrects the ids; only the sending is
    // left out.
    ip_static_vtr_prod_connected = 0;
    EXPECT_EQ(ip_static_fallback_send_colocation_lists(red, 1), 0u);
    EXPECT_TRUE(g_vtr.empty());
    EXPECT_EQ(blue->colocation_list.head->table_id, table_id(3)) << "refreshed even while nothing is sent";

    // The ids are already right after the first call, yet the lists are sent now. Sending
    // therefore depends on the lists naming red and not on an id having changed. Unlike the walk
    // in send_pending, this call closes its burst, hence the final "op 2".
    ip_static_vtr_prod_connected = 1;
    EXPECT_EQ(ip_static_fallback_send_colocation_lists(red, 1), 0u);
    EXPECT_EQ(g_vtr, (std::vector<std::string>{"op 1", mod(1, table_id(5), {table_id(3)}),
                                               mod(2, table_id(6), {table_id(3), table_id(7)}), "op 2"}));
}

// Two tables of one VRF that fall back to the table are two dependants.
TEST_F(ColocationTest, EveryTableOfAVrfIsADependant)
{
    // The same VRF as blue's default table, but with another name and id, so a search for
    // dependants that stops at the first table of a VRF would miss it.
    table("blue", 8, "second");
    fallback("blue", table_id(5), &ZERO, 0, "red");
    // Written out because fallback() can only place routes in a table named "default".
    auto a = args("blue", table_id(8), &PREFIX, PLEN, nullptr);
    a.table_name = "second";
    a.cross_vrf = 1;
    a.nh_vrf_name = "red";
    a.nh_table_name = "default";
    add(a);
    for (ip_static_tdb_td *t : {blue, now(8)}) {
        ASSERT_NE(t, nullptr);
        t->colocation_list.head->table_id = 0;  // as while red had no id
    }

    EXPECT_EQ(ip_static_fallback_send_colocation_lists(red, 1), 0u);
    EXPECT_EQ(now(8)->colocation_list.head->table_id, table_id(3));
    EXPECT_EQ(g_vtr, (std::vector<std::string>{"op 1", mod(1, table_id(5), {table_id(3)}),
                                               mod(1, table_id(8), {table_id(3)}), "op 2"}));
}

TEST_F(ColocationTest, ListsAreServedUnderTheTablesOwnId)
{
    // Three routes give two entries: both routes to red share one with a reference count of 2, and
    // the route to grey adds its own with id 0. The third prefix is 16 or 56 bits long, so it does
    // not clash with the second.
    fallback("blue", table_id(5), &ZERO, 0, "red");
    fallback("blue", table_id(5), &PREFIX, PLEN, "red");
    fallback("blue", table_id(5), &PREFIX, PLEN - 8, "grey");
    const std::string base = table_path("blue") + "colocation/";
    served g = serve(KESTORE_OP_GET, base + hex(table_id(5)));
    ASSERT_EQ(g.rc, 0u);
    decoded<ip_static_colocation_bd> c(g.entries[0].second, &ip_static_colocation_bd_bag);
    ASSERT_EQ(c->colocation.colocation_len, 2u);
    const ip_static_colocation_node_bd &n0 = c->colocation.colocation_val[0];
    const ip_static_colocation_node_bd &n1 = c->colocation.colocation_val[1];
    EXPECT_STREQ(n0.vrf_name, "red");
    EXPECT_STREQ(n0.table_name, "default");
    EXPECT_EQ(n0.table_id, table_id(3));
    EXPECT_EQ(n0.ref_count, 2u);
    EXPECT_STREQ(n1.vrf_name, "grey");
    EXPECT_EQ(n1.table_id, 0u) << "entries without id are served too";

    EXPECT_EQ(serve(KESTORE_OP_LIST, base).names(), (std::vector<std::string>{hex(table_id(5))}));
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, base).names(), (std::vector<std::string>{hex(table_id(5))}));
    // The key has to be the id of the table named in the path. Red's id is refused under blue even
    // though red is an entry of blue's list.
    EXPECT_EQ(serve(KESTORE_OP_GET, base + hex(table_id(3))).rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_EQ(serve(KESTORE_OP_GET, base + "0").rc, IP_STATIC_ERR_NO_VRF);
    // Red depends on nothing: no name, and a get answers 61 with nothing encoded.
    const std::string red_base = table_path("red") + "colocation/";
    served empty = serve(KESTORE_OP_LIST, red_base);
    EXPECT_EQ(empty.rc, 0u);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(serve(KESTORE_OP_GET, red_base + hex(table_id(3))).rc, 61u);
    // For an unknown table the two operations differ: the datalist reports an error, while the
    // list just has no names.
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("nosuch") + "colocation/").rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_TRUE(serve(KESTORE_OP_LIST, table_path("nosuch") + "colocation/").entries.empty());

    // One clearing is enough for both requests below because they raise different counters.
    g_counters.clear();
    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("blue", "vrf", "3") + "colocation/").rc,
              IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_OTHER_VRF));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_TABLE], 1u);
    EXPECT_EQ(serve(KESTORE_OP_LIST, "vrf//default/" + std::string(FAM) + "/1/colocation/").rc, IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_VRF], 1u);
}

// --- Interfaces -------------------------------------------------------------------

typedef IP_STATIC_BD(idb_bd) idb_rec;

// Zeroed on the heap, so the entry starts without a successor and ends a chain unless the test
// links another one behind it. The caller either hangs it into a list or copies it and frees it.
adrp_al_entry_t *al_entry(const ip_static_addr_td &a, uint8_t len, uint32_t tag, uint32_t flags, uint32_t sid = 0)
{
    auto *e = static_cast<adrp_al_entry_t *>(calloc(1, sizeof(adrp_al_entry_t)));
    memcpy(e->addr, a.bytes, IP_STATIC_ADDR_LEN);
    e->prefix_len = len;
    e->tag = tag;
    e->flags = flags;
    e->prefix_sid = sid;
    return e;
}

struct InterfaceTest : OperDataTest {
    const char *IF = "Gi0/0/0/1";
    // A slash separates path elements, so the slashes of the name are written as %2F in a key.
    // Lists give the plain name back, which is why expected names use IF and requests use IF_KEY.
    const std::string IF_KEY = "Gi0%2F0%2F0%2F1";
    ip_static_tdb_td *blue = nullptr;
    void SetUp() override
    {
        OperDataTest::SetUp();
        blue = table("blue", 5);
    }
    void intf_path(const char *vrf, uint32_t tableid, const ip_static_addr_td &prefix, uint32_t len,
                   const char *ifname)
    {
        auto a = args(vrf, tableid, &prefix, len, nullptr);
        a.if_name = ifname;
        a.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY;
        add(a);
    }
    // Finds the record by name alone, without a table. Several tables can have a record of one
    // name, and this gives the one that stands for them all; null, with the test marked as failed,
    // when the name is unknown.
    ip_static_idb_td *rep()
    {
        ip_static_idb_td *idb = nullptr;
        EXPECT_EQ(ip_static_ifdb_lookup_gl_by_name(IF, &idb), 0u);
        return idb;
    }
};

TEST_F(InterfaceTest, ARecordCarriesItsTableItsPathsAndTheRepresentativesSets)
{
    // The order matters: red's path comes first, so red's record becomes the representative and
    // blue's does not.
    intf_path("red", table_id(3), PREFIX, PLEN, IF);
    intf_path("red", table_id(3), ZERO, 0, IF);
    intf_path("blue", table_id(5), PREFIX, PLEN, IF);
    // The two tables get opposite values so that the check of vtr_register shows which table each
    // record reads it from.
    red->registered = 1;
    blue->registered = 0;
    ip_static_idb_td *r = rep();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->tdb, red) << "the first record of the name stands for it";
    r->state = IP_STATIC_IDB_STATE_UP;
    r->ifh = 0x40;
    r->notif_time = 9;
    r->last_if_state = 2;
    // The address list as the interface manager reports it: in the IPv4
    // build a primary apart from the chain.
    auto *al = static_cast<adrp_al_t *>(calloc(1, sizeof(adrp_al_t)));
    al->af = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;
    al->head = al_entry(addr("2001:db8:1::1", "10.9.0.1"), 64, 1, 0, 16000);
    // The second entry is both the successor of the head and the tail, which keeps the chain and
    // its tail pointer in agreement. The count of 2 covers the chain and leaves out the separate
    // primary.
    al->tail = al->head->next = al_entry(addr("2001:db8:2::1", "10.9.1.1"), 64, 2, ADRP_AL_ADDR_INACTIVE);
    al->count = 2;
    if (IP_STATIC_ADDR_LEN == 4) {
        al->flags = ADRP_AL_HAS_PRIMARY;
        adrp_al_entry_t *p = al_entry(addr("::", "10.8.0.1"), 24, 3, ADRP_AL_ADDR_PRIMARY);
        // The list holds its primary by value, so the temporary entry is copied and can be freed
        // at once.
        al->primary = *p;
        free(p);
    }
    r->addr_info = al;

    served g = serve(KESTORE_OP_GET, table_path("red", "ifdb") + IF_KEY);
    ASSERT_EQ(g.rc, 0u);
    decoded<idb_rec> rec(g.entries[0].second, &IP_STATIC_BD(idb_bd_bag));
    EXPECT_STREQ(rec->vrf_name, "red");
    EXPECT_EQ(rec->table_id, table_id(3));
    EXPECT_EQ(rec->state, 2u);
    EXPECT_EQ(rec->ifh, 0x40u);
    EXPECT_NE(rec->last_notif_time, 0u);
    EXPECT_EQ(rec->vtr_register, 1u) << "the table's registration, not the interface's";
    ASSERT_EQ(rec->paths.paths_len, 2u);
    EXPECT_GE(rec->evt_hist.evt_entry.evt_entry_len, 1u);
    // Blue's id is here although this is red's record: the representative gathers the tables that
    // asked for the name in any VRF.
    ASSERT_EQ(rec->fr_tblid_db.fr_tblid_db_len, 2u) << "tables asked for, in ascending order";
    EXPECT_EQ(rec->fr_tblid_db.fr_tblid_db_val[0], table_id(3));
    EXPECT_EQ(rec->fr_tblid_db.fr_tblid_db_val[1], table_id(5));

    std::vector<std::string> addrs;
    for (uint32_t i = 0; i < rec->addr_info.addr_info_len; i++) {
        const ip_static_addr_info_bd &a = rec->addr_info.addr_info_val[i];
        addrs.push_back(text(a.addr) + "/" + std::to_string(a.prefix_len) + " tag " + std::to_string(a.route_tag) +
                        (a.inactive ? " inactive" : "") + (a.prefix_sid ? " sid" : ""));
    }
    // The primary is served ahead of the chain. The first chained address was given a prefix SID
    // in both builds, but the IPv4 record is expected without it; only the IPv6 text ends in
    // "sid".
    if (IP_STATIC_ADDR_LEN == 4) {
        EXPECT_EQ(addrs, (std::vector<std::string>{"10.8.0.1/24 tag 3", "10.9.0.1/64 tag 1",
                                                   "10.9.1.1/64 tag 2 inactive"}));
    } else {
        EXPECT_EQ(addrs, (std::vector<std::string>{"2001:db8:1::1/64 tag 1 sid", "2001:db8:2::1/64 tag 2 inactive"}));
    }

    // Blue's record of the name is not the representative.
    g = serve(KESTORE_OP_GET, table_path("blue", "ifdb") + IF_KEY);
    ASSERT_EQ(g.rc, 0u);
    // A record that does not represent the name still has its own table's data, but its table sets
    // and its address list are empty.
    decoded<idb_rec> other(g.entries[0].second, &IP_STATIC_BD(idb_bd_bag));
    EXPECT_STREQ(other->vrf_name, "blue");
    EXPECT_EQ(other->vtr_register, 0u);
    EXPECT_EQ(other->tblid_db.tblid_db_len, 0u);
    EXPECT_EQ(other->fr_tblid_db.fr_tblid_db_len, 0u);
    EXPECT_EQ(other->addr_info.addr_info_len, 0u);
}

TEST_F(InterfaceTest, ListsDatalistsAndNull0)
{
    // Red's interfaces are created in the opposite order to the one expected below, so being
    // served by order of creation would fail the checks.
    intf_path("red", table_id(3), PREFIX, PLEN, IF);
    intf_path("red", table_id(3), ZERO, 0, "Gi0/0/0/0");
    intf_path("blue", table_id(5), PREFIX, PLEN, "Null0");
    intf_path("blue", table_id(5), ZERO, 0, IF);

    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("red", "ifdb")).names(),
              (std::vector<std::string>{"Gi0/0/0/0", IF}));
    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("blue", "ifdb")).names(), (std::vector<std::string>{IF}))
        << "Null0 belongs to no table";
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("red", "ifdb")).names(),
              (std::vector<std::string>{"Gi0/0/0/0", IF}));
    std::vector<std::string> all;
    // The table name "all" widens the request to every table, even outside the VRF in the path, so
    // blue's record appears under "red". The loop refers to a member of the returned temporary,
    // which keeps that temporary alive until the loop ends.
    for (auto &[name, data] : serve(KESTORE_OP_DATALIST, "ifdb/red/all/" + std::string(FAM) + "/1/").entries)
        all.push_back(std::string(decoded<idb_rec>(data, &IP_STATIC_BD(idb_bd_bag))->vrf_name) + " " + name);
    EXPECT_EQ(all, (std::vector<std::string>{"red Gi0/0/0/0", "red " + std::string(IF), "blue " + std::string(IF)}));

    // Null0 under any table: a record of no table.
    served g = serve(KESTORE_OP_GET, table_path("red", "ifdb") + "Null0");
    ASSERT_EQ(g.rc, 0u);
    decoded<idb_rec> n(g.entries[0].second, &IP_STATIC_BD(idb_bd_bag));
    EXPECT_EQ(n->vrf_name, nullptr);
    EXPECT_EQ(n->table_id, 0u);
    EXPECT_EQ(n->afi, 0u);
    EXPECT_EQ(n->safi, 0u);
    // The path was added through blue but is served here under red, because all tables share the
    // one Null0 record.
    ASSERT_EQ(n->paths.paths_len, 1u);

    g_counters.clear();
    EXPECT_EQ(serve(KESTORE_OP_GET, table_path("red", "ifdb", "3") + IF_KEY).rc, IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_VRF], 1u);
    EXPECT_EQ(serve(KESTORE_OP_GET, table_path("red", "ifdb") + "Gi0%2F9").rc, IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB));
    EXPECT_EQ(serve(KESTORE_OP_GET, table_path("nosuch", "ifdb") + IF_KEY).rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("nosuch", "ifdb")).rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("red", "ifdb"), "G*").rc, KESTORE_ERR_FILTERED);
}

// --- Next hops --------------------------------------------------------------------

typedef IP_STATIC_BD(nhdb_bd) nhdb_rec;

TEST_F(OperDataTest, NextHopsCarryTheirStateAndPaths)
{
    const ip_static_addr_td nh2 = addr("2001:db8::2", "10.0.0.2");
    // Next hop 1 is used by two routes and next hop 2 by one, so the record of the first must
    // gather paths from different prefixes.
    add(args("red", table_id(3), &PREFIX, PLEN, &NH1));
    auto bfd = args("red", table_id(3), &ZERO, 0, &NH1, 2);
    add(bfd);
    add(args("red", table_id(3), &ZERO, 0, &nh2, 3));
    ip_static_nhdb_node_td *nh = nullptr;
    ASSERT_EQ(ip_static_nhdb_lookup(red->nhdb, &NH1, &nh), 0u);
    nh->state = (ip_static_nhdb_resolution_td)7;  // no state of the record's enumeration: served as 0
    ip_static_nhdb_set_resolved(nh, IP_STATIC_NHDB_SRC_CONN);
    nh->bfd_state = 2;
    nh->ifh = 0x41;
    nh->last_rib_time = 3;
    nh->last_rib_state = 1;
    ip_static_route_td *dflt = ip_static_topology_route_search(red->topology, &ZERO, 0);
    ASSERT_NE(dflt, nullptr);
    // Marks only the default route's first path, the one through next hop 1. Of that next hop's
    // two paths, exactly one may then report BFD.
    dflt->paths.head->status |= IP_STATIC_PATH_BFD_ENABLE;

    const std::string base = table_path("red") + "nhdb/";
    const std::string nh1 = IP_STATIC_ADDR_LEN == 4 ? "10.0.0.1" : "2001:db8::1";
    served g = serve(KESTORE_OP_GET, base + nh1);
    ASSERT_EQ(g.rc, 0u);
    decoded<nhdb_rec> r(g.entries[0].second, &IP_STATIC_BD(nhdb_bd_bag));
    EXPECT_STREQ(r->vrf_name, "red");
    EXPECT_EQ(r->table_id, table_id(3));
    EXPECT_EQ(r->state, 0u);
    EXPECT_EQ(r->conn_state, 1u);
    EXPECT_EQ(r->bfd_state, 2u);
    EXPECT_EQ(r->ifh, 0x41u);
    EXPECT_NE(r->last_rib_time, 0u);
    EXPECT_EQ(r->last_bfd_time, 0u) << "never: 0";
    ASSERT_EQ(r->paths.paths_len, 2u);
    ASSERT_EQ(r->bfds.bfds_len, 2u);
    // The paths and the BFD marks are parallel arrays: element i of one belongs to element i of
    // the other. Joining them into one text before sorting keeps each pair together.
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < 2; i++)
        paths.push_back(text(*r->paths.paths_val[i].prefix) + "/" + std::to_string(r->paths.paths_val[i].prefix_len) +
                        (r->bfds.bfds_val[i].enable ? " bfd" : ""));
    std::vector<std::string> want = {text(ZERO) + "/0 bfd", text(PREFIX) + "/" + std::to_string(PLEN)};
    // Both sides are sorted because the order of the paths within a next hop is not part of what
    // is checked.
    std::sort(paths.begin(), paths.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths, want);

    const std::string nh2_text = text(nh2);
    EXPECT_EQ(serve(KESTORE_OP_LIST, base).names(), (std::vector<std::string>{nh1, nh2_text}));
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, base).names(), (std::vector<std::string>{nh1, nh2_text}));

    // VRF "all": every table's next hops, each named by its address only.
    ip_static_tdb_td *blue = table("blue", 5);
    add(args("blue", table_id(5), &PREFIX, PLEN, &nh2));
    // The second address appears twice, once for red and once for blue. Names need not be unique
    // in this answer, and the table has to be read from each record.
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("all") + "nhdb/").names(),
              (std::vector<std::string>{nh1, nh2_text, nh2_text}));
    (void)blue;

    g_counters.clear();
    // An address of the wrong family is refused before any search, with a code different from the
    // one for a well-formed address that has no next hop; the check for the latter also expects
    // one count.
    const std::string other_family = IP_STATIC_ADDR_LEN == 4 ? "2001:db8::1" : "10.0.0.1";
    EXPECT_EQ(serve(KESTORE_OP_GET, base + other_family).rc, IP_STATIC_ERR(IP_STATIC_ERR_ROW_ADDRESS_FAMILY));
    EXPECT_EQ(serve(KESTORE_OP_GET, base + (IP_STATIC_ADDR_LEN == 4 ? "10.0.0.9" : "2001:db8::9")).rc,
              IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_NHDB));
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_NO_NHDB], 1u);
    EXPECT_EQ(serve(KESTORE_OP_GET, table_path("nosuch") + "nhdb/" + nh1).rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, table_path("nosuch") + "nhdb/").rc, KESTORE_ERR_NOENT_KEY);
    EXPECT_EQ(serve(KESTORE_OP_LIST, table_path("red", "vrf", "3") + "nhdb/").rc, IP_STATIC_ERR_NO_VRF);
    EXPECT_EQ(serve(KESTORE_OP_DATALIST, base, "*").rc, KESTORE_ERR_FILTERED);
}

}  // namespace
