// The printers against a table of records held in memory: formats, titles
// and headers, empty and absent forms, and the paths the displays read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_show.h"
#include "kestore.h"

namespace {

typedef IP_STATIC_BD(route_bd) route_bd;
typedef IP_STATIC_BD(path_bd) path_bd;
typedef IP_STATIC_BD(idb_bd) idb_bd;
typedef IP_STATIC_BD(nhdb_bd) nhdb_bd;
typedef IP_STATIC_BD(nhdb_bfd_bd) nhdb_bfd_bd;

#ifdef IP_STATIC_IPV4
// The texts and kFamily must change together, since addr() parses with kFamily and fails on a text
// of the other family. The expected titles say IPv6 in both builds, because they follow the AFI
// number 2 used in the settings and records and not the build's family.
const char kNh[] = "10.0.0.1";
const char kPrefix[] = "10.1.0.0";
const char kPrefix2[] = "10.2.0.0";
const int kFamily = AF_INET;
#else
const char kNh[] = "2001:db8::1";
const char kPrefix[] = "2001:db8:1::";
const char kPrefix2[] = "2001:db8:2::";
const int kFamily = AF_INET6;
#endif

ip_static_addr_td addr(const char *text)
{
    // Zeroed first, so that bytes inet_pton does not write still have a known value when the
    // record is encoded. inet_pton returns 1 only for a text it could parse.
    ip_static_addr_td a{};
    EXPECT_EQ(inet_pton(kFamily, text, a.bytes), 1) << text;
    return a;
}

// Turns a record into the bytes a store would hold. The encoder allocates the buffer and the
// caller frees it; the string is built with an explicit length because encoded data may contain
// zero bytes.
template <typename T>
std::string encode(const T &rec, const bag_descriptor_td *d)
{
    uint8_t *data = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(bag_encode(&data, &len, &rec, d), 0);
    std::string r(reinterpret_cast<char *>(data), len);
    free(data);
    return r;
}

// Items and lists by path, and the paths asked for.
class table_source : public ip_static_show_source {
public:
    std::map<std::string, std::string> items;
    std::map<std::string, std::vector<ip_static_show_entry>> lists;
    // Holds every path requested, found or not, in call order, so a test can check the path a
    // display built even when the store has nothing there.
    std::vector<std::string> asked;
    // Handed out through the err argument of datalist, apart from its return value, to imitate a
    // walk that starts well and then fails.
    ekkono next_error = 0;

    // On a miss the kind and value are left untouched, so the caller has to look at the return
    // code first. Everything in items is served as a record.
    ekkono get(const std::string &path, int32_t *kind, std::string *value) override
    {
        asked.push_back(path);
        auto it = items.find(path);
        if (it == items.end())
            return KESTORE_ERR_NOENT_KEY;
        *kind = KESTORE_KIND_RECORD;
        *value = it->second;
        return 0;
    }
    // Reports in two ways: the return value says whether the path exists, and err carries a
    // failure of the walk. A path with an empty list returns 0 without calling visit, unlike a
    // path that is absent. When visit returns false the walk stops early and the result is still
    // 0.
    ekkono datalist(const std::string &path, const ip_static_show_visit &visit, ekkono *err) override
    {
        asked.push_back(path);
        *err = next_error;
        auto it = lists.find(path);
        if (it == lists.end())
            return KESTORE_ERR_NO_PATH;
        for (const auto &e : it->second)
            if (!visit({e.name, e.kind, e.data}))
                break;
        return 0;
    }
};

// Each test fills src with encoded records, chooses settings in s and compares the text that run()
// returns. Nothing is read from a real store.
class ShowPrint : public ::testing::Test {
protected:
    ip_static_show_settings s;
    table_source src;

    void SetUp() override
    {
        // The printers remember across calls which titles and headers they have printed, so a test
        // must not inherit that state from the one before it.
        ip_static_show_reset_printers();
        // AFI 2 and SAFI 1 give the "/2/1/" part of the paths below and the words IPv6 and Unicast
        // in the titles.
        s.reg_afi = 2;
        s.reg_safi = 1;
    }

    // Runs one display and returns what it printed. The printers are not reset here, so two calls
    // in one test show what state carries over. The SAFI of the run is passed on its own and
    // leaves s.reg_safi as it was. The display must return 0 even when the store has nothing or a
    // record is bad.
    std::string run(int cmd, uint32_t safi = 1)
    {
        s.cmd = cmd;
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        ip_static_show_run r{&s, safi, &src, f, 0, nullptr};
        EXPECT_EQ(ip_static_show_call_display_function(&r), 0);
        // The stream has to be closed before buf and len are used, and the buffer is then freed
        // here.
        fclose(f);
        std::string out(buf, len);
        free(buf);
        return out;
    }

    static size_t count(const std::string &hay, const std::string &needle)
    {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // occurs twice in "aaa".
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
            n++;
        return n;
    }
};

TEST_F(ShowPrint, EmptyAndAbsentForms)
{
    // The single-item commands need something to look up. The store is empty, so each of them
    // takes its absent form.
    s.name = "x";
    s.ifname = "Gi0/0/0/1";
    s.addr_text = kNh;
    struct {
        int cmd;
        const char *text;
    } cases[] = {
        {STATIC_SH_INTERFACE, "The interface is not present in any topology \n"},
        {STATIC_SH_INTERFACES, "No routes with interfaces in this topology\n"},
        {STATIC_SH_OBJECT, "This object is not being tracked by any of the route in thisAFI\n"},
        {STATIC_SH_OBJECTS, "No routes with objects in this AFI\n"},
        {STATIC_SH_EXPLICIT_PATH, "This explicit path is not configured in any of the route in this AFI\n"},
        {STATIC_SH_EXPLICIT_PATHS, "No routes with explicit paths in this AFI\n"},
        {STATIC_SH_POLICY, "The SR Policy is not present in any Topology"},
        {STATIC_SH_POLICIES, "No routes with sr policyin this topology\n"},
        {STATIC_SH_NEXT_HOP, "The nexthop is not present in this topology \n"},
        {STATIC_SH_NEXT_HOPS, "No routes with nexthops in this topology \n"},
        {STATIC_SH_ROUTE, "The route is not present in this topology \n"},
        {STATIC_SH_ROUTES, "No routes in this topology"},
        {STATIC_SH_BFD, ""},
        {STATIC_SH_TABLES, "No tables created by the process \n"},
        {STATIC_SH_COLOCATION,
         "No table created by the process for                 \n VRF:default AFI:IPv6 SAFI:Unicast\n"},
        {STATIC_SH_FR_INTERFACE, "The interface is not present in forward reference DB \n"},
        {STATIC_SH_FR_INTERFACES, "No routes with interfaces in this topology\n"},
    };
    // The texts are compared whole, so spacing, wording and line ends are all part of what these
    // cases fix.
    for (const auto &c : cases)
        EXPECT_EQ(run(c.cmd), c.text) << c.cmd;
    // An empty list is empty too.
    src.lists["otdb/"] = {};
    // The same text is reached by another way: the earlier run got KESTORE_ERR_NO_PATH, while this
    // one gets 0 and no visited record.
    EXPECT_EQ(run(STATIC_SH_OBJECTS), "No routes with objects in this AFI\n");
}

TEST_F(ShowPrint, LongNamesReachTheStoreWhole)
{
    // Everything is at full length: 32 characters for the names, as many as the option parser
    // keeps of a VRF, and 39 for an IPv6 address with all its digits. A path buffer that is too
    // short would show up as a cut path.
    s.vrf = std::string(32, 'v');
    s.table = std::string(32, 't');
    s.addr_text = "1111:2222:3333:4444:5555:6666:7777:8888";
    s.prefix_len = 128;
    s.ifname = "HundredGigE0/0/0/0.1234567";
    run(STATIC_SH_ROUTE);
    run(STATIC_SH_NEXT_HOP);
    run(STATIC_SH_INTERFACE);
    const std::string t = s.vrf + "/" + s.table + "/2/1/";
    // One request per display, in the order of the runs above; the printed text is of no interest
    // here.
    ASSERT_EQ(src.asked.size(), 3u);
    EXPECT_EQ(src.asked[0], "vrf/" + t + "topology/" + s.addr_text + ",128");
    EXPECT_EQ(src.asked[1], "vrf/" + t + "nhdb/" + s.addr_text);
    // Interface names are one path component: their slashes are escaped.
    EXPECT_EQ(src.asked[2], "ifdb/" + t + "HundredGigE0%2F0%2F0%2F0.1234567");
}

// A route with one path per kind of value: with an interface only, with a
// next hop only and a label, and a fallback path of another VRF.
route_bd sample_route(const ip_static_addr_td *nh, path_bd *paths, uint32_t table_id, const char *vrf)
{
    // Callers pass uninitialized arrays, which must have room for three paths. Clearing them
    // leaves null pointers and zeros in all fields not set below, and the rows print such absent
    // texts as "None". The returned route points into paths and nh, so both must outlive the
    // encoding.
    memset(paths, 0, 3 * sizeof(path_bd));
    paths[0].vrf_name = vrf;
    paths[0].interface = "Gi0/0/0/1";
    paths[0].if_resolved = 1;
    // Shown as "No label" in the expected row, whereas 24005 on the next path is printed as a
    // number.
    paths[0].local_label = 0x100001;
    paths[0].distance = 1;
    // The two bits together are the 0x21 that the detail output shows as path status.
    paths[0].status = 0x1 | 0x20;
    paths[0].path_tag = 7;
    paths[0].version = 3;
    paths[0].last_rib_result = (uint64_t)(int64_t)3;
    paths[1].vrf_name = vrf;
    paths[1].next_hop = nh;
    paths[1].nh_resolved = 1;
    paths[1].object = "trk";
    paths[1].local_label = 24005;
    // Cast through a signed 64-bit type, so that -1 fills all 64 bits and reads back as -1 instead
    // of 4294967295.
    paths[1].last_rib_result = (uint64_t)(int64_t)-1;
    paths[1].status = 0x2;
    paths[2].vrf_name = "blue";
    paths[2].next_hop = nh;
    paths[2].local_label = 0x100001;
    route_bd r{};
    r.vrf_name = vrf;
    r.table_id = table_id;
    r.afi = 2;
    r.safi = 1;
    r.paths.paths_len = 3;
    r.paths.paths_val = paths;
    return r;
}

TEST_F(ShowPrint, RouteListPlainRows)
{
    ip_static_addr_td nh = addr(kNh);
    path_bd p1[3], p2[3];
    route_bd r1 = sample_route(&nh, p1, 0xe0000000, "default");
    route_bd r2 = sample_route(&nh, p2, 0xe0000000, "default");
    route_bd r3 = sample_route(&nh, p2, 0xe0000011, "red");
    const bag_descriptor_td *d = &IP_STATIC_BD(route_bd_bag);
    // The first two entries share a table and a VRF, the third has a key without a comma, and the
    // fourth changes both table and VRF. That calls for two titles, each followed by the column
    // header.
    src.lists["vrf/default/default/2/1/topology/"] = {
        {std::string(kPrefix) + ",48", KESTORE_KIND_RECORD, encode(r1, d)},
        {std::string(kPrefix2) + ",48", KESTORE_KIND_RECORD, encode(r2, d)},
        {"nocomma", KESTORE_KIND_RECORD, encode(r2, d)},
        {std::string(kPrefix) + ",64", KESTORE_KIND_RECORD, encode(r3, d)},
    };
    std::string out = run(STATIC_SH_ROUTES);
    // A title per table or VRF change, and the header again after it.
    EXPECT_EQ(count(out, "\nVRF: default Table Id: 0xe0000000 AFI: IPv6 SAFI: Unicast\n"), 1u);
    EXPECT_EQ(count(out, "\nVRF: red Table Id: 0xe0000011 AFI: IPv6 SAFI: Unicast\n"), 1u);
    EXPECT_EQ(count(out, "Prefix/Len          Interface"), 2u);
    char want[512];
    // In the brackets, the 7 is the path tag and the 1 in third place is the distance set by
    // sample_route. The second path has neither, so its brackets hold only zeros.
    snprintf(want, sizeof(want), "%-20s%-25s%-20s%-33s%-20s[7/0/1/0/0]\t%-10s\n",
             (std::string(kPrefix) + "/48 ").c_str(), "Gi0/0/0/1", "None", "None", "None", "No label");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // Only the first path of a route shows the prefix; on later rows that column is blank.
    snprintf(want, sizeof(want), "%-20s%-25s%-20s%-33s%-20s[0/0/0/0/0]\t%-10s\n", "", "None", kNh, "trk", "None",
             "24005");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    snprintf(want, sizeof(want), "%-20sfallback to VRF blue\n", "");
    // One fallback row for each of the three routes printed, since the third path of each names
    // VRF blue.
    EXPECT_EQ(count(out, want), 3u);
    // A key is split at its comma into prefix and length, so an entry without one is left out and
    // the list goes on.
    EXPECT_EQ(out.find("nocomma"), std::string::npos);
    // Routes after the first are set apart by an empty line.
    EXPECT_EQ(count(out, "\n\n" + std::string(kPrefix2)), 1u);
}

TEST_F(ShowPrint, RouteStatusAndDetail)
{
    ip_static_addr_td nh = addr(kNh);
    path_bd p[3];
    route_bd r = sample_route(&nh, p, 0xe0000000, "default");
    s.addr_text = kPrefix;
    s.prefix_len = 48;
    s.status = true;
    s.detail = true;
    // The store key joins prefix and length with a comma, while the printed history line further
    // down uses a slash.
    src.items[std::string("vrf/default/default/2/1/topology/") + kPrefix + ",48"] =
        encode(r, &IP_STATIC_BD(route_bd_bag));
    std::string out = run(STATIC_SH_ROUTE);
    EXPECT_NE(out.find("  Last path event occured at "), std::string::npos);
    char want[256];
    snprintf(want, sizeof(want), "%-25s%-20s%-20s%-25s%-35s\n", "UP", "DOWN", "Not Ready", "Unknown", "YES");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_NE(out.find("  Last return value from RIB: BATCH_PATH_ACTIVE\n"), std::string::npos);
    EXPECT_NE(out.find("  Last return value from RIB: BATCH_PATH_NOMEM"), std::string::npos);
    EXPECT_NE(out.find("  Route is removed from RIB at "), std::string::npos);
    EXPECT_NE(out.find("  Path is installed into RIB at "), std::string::npos);
    EXPECT_NE(out.find("  Path has best tag: 7\n"), std::string::npos);
    // The version is the 3 set on the first path, and 0x21 is its status, 0x1 | 0x20.
    EXPECT_NE(out.find("  Path version: 3, Path status: 0x21\n"), std::string::npos);
    EXPECT_NE(out.find("  Path is configured at "), std::string::npos);
    // A single route ends with its event history.
    EXPECT_NE(out.find(std::string(" Path     : ") + kPrefix + "/48"), std::string::npos);
}

TEST_F(ShowPrint, NextHopWithoutPathsAndTitles)
{
    // Fields not set below stay zero, which is why the expected row shows a connected ifh of 0x0
    // beside the RIB's 0x20, and "None" where paths would be listed.
    nhdb_bd n{};
    n.vrf_name = "default";
    n.table_id = 0xe0000000;
    n.afi = 2;
    n.safi = 1;
    n.state = 1;
    n.ifh = 0x20;
    // The second entry is a plain item and not a record, to reach the message about an invalid
    // datatype.
    src.lists["vrf/default/default/2/1/nhdb/"] = {{kNh, KESTORE_KIND_RECORD, encode(n, &IP_STATIC_BD(nhdb_bd_bag))},
                                                  {"x", KESTORE_KIND_ITEM, ""}};
    std::string out = run(STATIC_SH_NEXT_HOPS);
    EXPECT_NE(out.find("\nVRF: default Table Id: 0xe0000000 AFI: IPv6 SAFI: Unicast\n"), std::string::npos);
    char want[256];
    // The last argument is an empty text printed at width 20, which only indents the second line.
    snprintf(want, sizeof(want), "%-25s%-11s%-11sNone\n%20sRIB notified ifh = 0x20, Connected ifh = 0x0\n", kNh,
             "Resolved", "Unresolved", "");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // A record of another kind is reported and the list goes on.
    EXPECT_NE(out.find("Invalid datatype from kestore_datalist_next\n"), std::string::npos);
    // The header is armed again for the next run.
    std::string again = run(STATIC_SH_NEXT_HOPS);
    EXPECT_EQ(count(again, "Nexthop"), 1u);
}

TEST_F(ShowPrint, InterfaceTableIdsWrapAfterTheFourth)
{
    // Nine ids show that the line breaks once and not after every four: the first line takes ids 1
    // to 4 and the second takes all five that remain.
    uint32_t ids[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    idb_bd i{};
    i.vrf_name = "default";
    i.state = 2;
    i.tblid_db.tblid_db_len = 9;
    i.tblid_db.tblid_db_val = ids;
    src.lists["ifdb/default/default/2/1/"] = {{"Gi0/0/0/1", KESTORE_KIND_RECORD, encode(i, &IP_STATIC_BD(idb_bd_bag))}};
    std::string out = run(STATIC_SH_INTERFACES);
    char want[512];
    snprintf(want, sizeof(want),
             "%-5s%-20s: 0x00000001 0x00000002 0x00000003 0x00000004 \n%-5s%-20s  0x00000005 0x00000006 0x00000007 "
             "0x00000008 0x00000009 \n",
             "", "Table IDs", "", "");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // State 2 is printed as "Up".
    snprintf(want, sizeof(want), "%-25s%-20s%-10s\n", "Gi0/0/0/1", "default", "Up");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // The record is zeroed apart from the fields set above, so it has no forward reference ids and
    // their heading must be missing altogether.
    EXPECT_EQ(out.find("FR Table IDs"), std::string::npos);
}

TEST_F(ShowPrint, BfdRowsNarrowWideAndFiltered)
{
    // The fields left at zero appear in the expected rows as 0, "N" and "NA".
    nhdb_bfd_bd b{};
    b.vrf_name = "default";
    b.table_id = 0xe0000000;
    b.afi = 2;
    b.safi = 1;
    b.ifh = 0x40;
    b.bfd_state = 7;
    b.bfd_interval = 300;
    b.bfd_multiplier = 3;
    std::string data = encode(b, &IP_STATIC_BD(nhdb_bfd_bd_bag));
    // 39 characters, the length of a fully written IPv6 address and one more than the narrow
    // column of 38 can hold. That row moves to the wide layout of 46 and 48 columns, while the
    // short address in the same list keeps the narrow one, so the width is chosen row by row.
    const std::string wide(39, '1');
    src.lists["vrf/default/default/2/1/bfd/"] = {{kNh, KESTORE_KIND_RECORD, data}, {wide, KESTORE_KIND_RECORD, data}};
    std::string out = run(STATIC_SH_BFD);
    char want[256];
    // State 7 gives "Unknown " with its own trailing space, which fills the column of eight
    // exactly. The interface handle is printed in hex without a prefix, so 0x40 appears as 40.
    snprintf(want, sizeof(want), "%-38s%-9x%-8s%-6u%-6u%-6u%-7u%-6s%-38s\n", kNh, 0x40, "Unknown ", 300, 3, 0, 0, "N",
             "NA");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    snprintf(want, sizeof(want), "%-46s%-9x%-8s%-6u%-6u%-6u%-7u%-6s%-48s\n", wide.c_str(), 0x40, "Unknown ", 300, 3, 0,
             0, "N", "NA");
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // With an address set, the display shows only the entry whose key matches it; with none it
    // shows the whole list.
    s.addr_text = wide;
    out = run(STATIC_SH_BFD);
    EXPECT_EQ(out.find(kNh), std::string::npos);
    EXPECT_NE(out.find(wide), std::string::npos);
}

TEST_F(ShowPrint, ColocationAllOrTheFirstTableOfAVrf)
{
    ip_static_tdb_bd t1{"red", "default", 0xe0000011, 2, 1};
    ip_static_tdb_bd t2{"red", "t2", 0xe0000012, 2, 1};
    ip_static_tdb_bd t3{"blue", "default", 0xe0000013, 2, 1};
    // The display first walks this list of tables, then fetches one colocation item per table,
    // under a path made from that table's VRF, name, AFI, SAFI and id.
    src.lists["table/0"] = {{"0xe0000011", KESTORE_KIND_RECORD, encode(t1, &ip_static_tdb_bd_bag)},
                            {"0xe0000012", KESTORE_KIND_RECORD, encode(t2, &ip_static_tdb_bd_bag)},
                            {"0xe0000013", KESTORE_KIND_RECORD, encode(t3, &ip_static_tdb_bd_bag)}};
    ip_static_colocation_node_bd node{"default", "default", 0xe0000000, 2};
    ip_static_colocation_bd c{};
    c.colocation.colocation_len = 1;
    c.colocation.colocation_val = &node;
    std::string data = encode(c, &ip_static_colocation_bd_bag);
    // Both tables of red have an item and blue has none, so blue is the case of a missing list.
    src.items["vrf/red/default/2/1/colocation/0xe0000011"] = data;
    src.items["vrf/red/t2/2/1/colocation/0xe0000012"] = data;
    s.vrf = "red";
    std::string out = run(STATIC_SH_COLOCATION);
    EXPECT_NE(out.find("\nVRF: red Table: default Table Id: 0xe0000011 AFI: IPv6 SAFI: Unicast\nDepends upon:\n"),
              std::string::npos)
        << out;
    char want[128];
    // The total counts nodes: the single node gives 1, although the last field in its row is 2.
    snprintf(want, sizeof(want), "%-20s%-20s0x%-13x%-10d\nTotal dependency count = 1\n", "default", "default",
             0xe0000000, 2);
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // t2 belongs to red as well and has data, so its absence shows that a named VRF stops at its
    // first matching table.
    EXPECT_EQ(out.find("t2"), std::string::npos);
    s.vrf = "all";
    out = run(STATIC_SH_COLOCATION);
    // With "all", every table is tried: the two of red print their lists, and blue gets the
    // message for a missing one.
    EXPECT_EQ(count(out, "Depends upon:"), 2u);
    EXPECT_NE(out.find("Colocation List not present for vrf blue"), std::string::npos);
}

TEST_F(ShowPrint, TablesAndDecodeFailure)
{
    ip_static_tdb_bd t1{"default", "default", 0xe0000000, 1, 2};
    // The third entry is a good record placed behind the broken one. It holds the same table as
    // the first, so the single 0xe0000000 counted below shows that the walk ended at the broken
    // record.
    src.lists["table/0"] = {{"0xe0000000", KESTORE_KIND_RECORD, encode(t1, &ip_static_tdb_bd_bag)},
                            {"0xe0000001", KESTORE_KIND_RECORD, "garbage"},
                            {"0xe0000002", KESTORE_KIND_RECORD, encode(t1, &ip_static_tdb_bd_bag)}};
    std::string out = run(STATIC_SH_TABLES);
    char want[256];
    snprintf(want, sizeof(want), "%-20s%-20s%-15s%-10s%-10s\n%-20s%-20s0x%-13x%-10s%-10s\n", "VRF", "Table",
             "Table ID", "AFI", "SAFI", "default", "default", 0xe0000000, "IPv4", "Multicast");
    // rfind from position 0 is a test for a prefix: the header and the first row must open the
    // output with nothing before them.
    EXPECT_EQ(out.rfind(want, 0), 0u) << out;
    // A record that does not decode ends the table list after its message.
    EXPECT_NE(out.find("bag_decode failed: 0x"), std::string::npos);
    EXPECT_EQ(count(out, "0xe0000000"), 1u);
    // datalist still finds the path and returns 0; the failure arrives through err alone and must
    // be reported with the path and the code.
    src.next_error = KESTORE_ERR_PEER_LOST;
    out = run(STATIC_SH_TABLES);
    EXPECT_NE(out.find("kestore_datalist_next failed at path table/0 with error: 0x40829200, "), std::string::npos)
        << out;
}

TEST_F(ShowPrint, ForwardReferencedInterface)
{
    uint32_t ids[5] = {0xe0000000, 0xe0000001, 0xe0000002, 0xe0000003, 0xe0000004};
    // The braces at the end give the number of ids and the array. The flags value 0x1c0 is printed
    // with eight digits, as 0x000001c0.
    ip_static_fridb_bd f{"Gi0/0/0/3", 0x1c0, {5, ids}};
    s.ifname = "Gi0/0/0/3";
    // The key escapes each slash of the interface name as %2F, while the record carries the plain
    // name that is printed.
    src.items["fridb/default/default/2/1/Gi0%2F0%2F0%2F3"] = encode(f, &IP_STATIC_BD(fridb_bd_bag));
    std::string out = run(STATIC_SH_FR_INTERFACE);
    char want[256];
    // Here too the line breaks after four ids, so the fifth stands alone. The output is compared
    // whole, including the empty line at its end.
    snprintf(want, sizeof(want), "%-25s (0x000001c0)\nTable IDs:\n0xe0000000 0xe0000001 0xe0000002 0xe0000003 \n0xe0000004 \n\n",
             "Gi0/0/0/3");
    EXPECT_EQ(out, want);
}

TEST_F(ShowPrint, BothSafisArmTheHeadersAgain)
{
    // Both lists hold the same record, with the same VRF and table id, so no change in the data
    // could bring out the second title; it appears only if the printers start afresh after a run.
    nhdb_bd n{};
    n.vrf_name = "default";
    n.table_id = 0xe0000000;
    std::string data = encode(n, &IP_STATIC_BD(nhdb_bd_bag));
    src.lists["vrf/default/default/2/1/nhdb/"] = {{kNh, KESTORE_KIND_RECORD, data}};
    src.lists["vrf/default/default/2/2/nhdb/"] = {{kNh, KESTORE_KIND_RECORD, data}};
    // C++ does not fix which operand of + runs first, so the checks count occurrences and do not
    // depend on the order of the two runs.
    std::string out = run(STATIC_SH_NEXT_HOPS, 1) + run(STATIC_SH_NEXT_HOPS, 2);
    EXPECT_EQ(count(out, "Conn-State"), 2u);
    EXPECT_EQ(count(out, "\nVRF: default Table Id: 0xe0000000"), 2u);
}

}  // namespace
