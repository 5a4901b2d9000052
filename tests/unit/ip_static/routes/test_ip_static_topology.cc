// Route topology: distance order, the path key, masked connected prefixes,
// the address list of a connected path, walks, and records freed with their
// owners.
//
// The records a path depends on are observed through recorders put in the
// topology's table of them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ip_static_addr_text.h"
#include "ip_static_nhdb.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_stats.h"
#include "ip_static_tedb.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
// Counts add up from the program's start, across tests. A test that checks an exact number clears
// the map first, as the impossible-length test does before its four refusals.
std::map<uint32_t, uint32_t> g_counters;
std::vector<std::string> g_released;  // back-references removed, in order
}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);
// The back-references a freed path lets go of are recorded, in order.
static void nhdb_released(ip_static_tdb_td *, ip_static_nhdb_node_td *, ip_static_path_td *)
{
    g_released.push_back("nhdb");
}
static void otdb_released(ip_static_otdb_td *, ip_static_path_td *)
{
    g_released.push_back("otdb");
}
static void tedb_released(ip_static_tedb_td *, ip_static_path_td *)
{
    g_released.push_back("tedb");
}
static void ptv_db_released(ip_static_ptv_db_td *, ip_static_path_td *)
{
    g_released.push_back("ptv_db");
}
[[maybe_unused]] const bool g_releases_recorded =
    (ip_static_path_deps.nhdb_path_delete = nhdb_released, ip_static_path_deps.otdb_path_delete = otdb_released,
     ip_static_path_deps.tedb_path_delete = tedb_released, ip_static_path_deps.ptv_db_path_delete = ptv_db_released,
     true);

namespace {

// Distinct stand-ins for records the key compares by identity only.
char g_nh_a, g_nh_b, g_te, g_ptv, g_ot;
// These pointers lead to one-byte objects, so they may be compared, stored and handed on but not
// followed. Each points at its own char, which keeps the addresses distinct.
auto *const NH_A = reinterpret_cast<ip_static_nhdb_node_td *>(&g_nh_a);
auto *const NH_B = reinterpret_cast<ip_static_nhdb_node_td *>(&g_nh_b);
auto *const TE = reinterpret_cast<ip_static_tedb_td *>(&g_te);
auto *const PTV = reinterpret_cast<ip_static_ptv_db_td *>(&g_ptv);
auto *const OT = reinterpret_cast<ip_static_otdb_td *>(&g_ot);

// Each test calls start() itself because the protocol differs between them. stop() sits in
// TearDown so that it also runs when an ASSERT leaves a test early. A test that stops its own
// process reaches it a second time here.
struct TopologyTest : ::testing::Test, Process {
    void TearDown() override { stop(); }
};

// A path's extra fields, to be set.
ip_static_path_extra_td &extra(ip_static_path_td *p)
{
    ip_static_path_extra_td *x = nullptr;
    // EXPECT is used because ASSERT needs a function returning void. Callers rely on repeated
    // calls for one path giving the same record: the key test sets nh_tdb and otdb of one path
    // through separate calls.
    EXPECT_EQ(ip_static_topology_path_extra_make(p, &x), 0);
    return *x;
}

// Copies the list in link order from its head, so that one vector comparison checks the order, the
// length and the identity of the paths together.
std::vector<ip_static_path_td *> paths_of(const ip_static_route_td *r)
{
    std::vector<ip_static_path_td *> out;
    for (ip_static_path_td *p = r->paths.head; p != nullptr; p = p->next)
        out.push_back(p);
    return out;
}

// A new path goes in ahead of the first one whose distance is not smaller. After 1, 5 and 10, a
// second 5 passes the 1 and stops before the older 5, giving 1, new 5, old 5, 10.
TEST_F(TopologyTest, PathsGoInByDistanceTheNewestFirstAmongEquals)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    ip_static_route_td *r = route(t, addr("2001:db8::", "10.0.0.0"), 24);
    ip_static_path_td *d1 = path(r, 1);
    ip_static_path_td *d5a = path(r, 5);
    ip_static_path_td *d10 = path(r, 10);
    ip_static_path_td *d5b = path(r, 5);
    EXPECT_EQ(paths_of(r), (std::vector<ip_static_path_td *>{d1, d5b, d5a, d10}));
    // These three cover the remaining places: the front of a run of equals, the tail (20) and the
    // head (0).
    ip_static_path_td *d5c = path(r, 5);
    ip_static_path_td *d20 = path(r, 20);
    ip_static_path_td *d0 = path(r, 0);
    EXPECT_EQ(paths_of(r), (std::vector<ip_static_path_td *>{d0, d1, d5c, d5b, d5a, d10, d20}));
    EXPECT_EQ(r->paths.count, 7u);

    // One path is taken from the middle and one from the tail. The 30 added next must link behind
    // the 10, which shows that the end of the list is still right after its last path went.
    drop(d5b);
    drop(d20);
    ip_static_path_td *d30 = path(r, 30);
    EXPECT_EQ(paths_of(r), (std::vector<ip_static_path_td *>{d0, d1, d5c, d5a, d10, d30}));
    for (ip_static_path_td *p : {d0, d1, d5c, d5a, d10, d30})
        drop(p);
    // No call deletes the route here: it goes with its last path, so r must not be used after the
    // loop.
    EXPECT_EQ(t->topology->total_routes, 0u);
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

// One path of a route with a next hop, a next-hop VRF and a tracked object;
// which look-ups find it.
TEST_F(TopologyTest, ThePathKeyIsTableNextHopInterfaceExplicitPathPolicyFlagAndNextHopTable)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = table("red", 7);
    ip_static_tdb_td *red_other = table("red", 8, "other");  // same VRF, another table
    ip_static_tdb_td *blue = table("blue", 9);
    ip_static_addr_td prefix = addr("2001:db8::", "10.0.0.0");
    ip_static_route_td *r = route(red, prefix, 24);

    // The key fields are written straight into the inserted path, so no next-hop, object or
    // explicit-path record has to be created. The permanent flag and the object are set to show
    // that look-ups ignore them: the first row passes flags 0, and the look-up takes no object at
    // all.
    ip_static_path_td *cross = path(r, 1);
    cross->nhdb = NH_A;
    extra(cross).nh_tdb = blue;
    extra(cross).otdb = OT;
    cross->path_flags = IP_STATIC_PATH_FLAG_PERMANENT;
    // This path gets no next-hop table of its own. The look-ups that are to find it pass red, the
    // path's own table, in that place.
    ip_static_path_td *local = path(r, 3, nullptr, IP_STATIC_PATH_FLAG_INTF_ONLY);
    extra(local).tedb = TE;
    extra(local).ptv_db = PTV;

    // A null found means the look-up must miss. Each missing row changes one argument of a row
    // that hits, so a wrong hit points to the one field that was left out of the comparison.
    struct Case {
        const char *what;
        ip_static_tdb_td *tdb;
        ip_static_nhdb_node_td *nhdb;
        ip_static_tedb_td *tedb;
        ip_static_ptv_db_td *ptv;
        uint32_t flags;
        ip_static_tdb_td *nh_tdb;
        ip_static_path_td *found;
    };
    const Case cases[] = {
        {"the same key", red, NH_A, nullptr, nullptr, 0, blue, cross},
        {"permanence and object are not in the key", red, NH_A, nullptr, nullptr, 0x800, blue, cross},
        {"another table of the VRF", red_other, NH_A, nullptr, nullptr, 0, blue, nullptr},
        {"another VRF", blue, NH_A, nullptr, nullptr, 0, blue, nullptr},
        {"another next hop", red, NH_B, nullptr, nullptr, 0, blue, nullptr},
        {"the interface-only flag", red, NH_A, nullptr, nullptr, IP_STATIC_PATH_FLAG_INTF_ONLY, blue, nullptr},
        {"no next-hop VRF", red, NH_A, nullptr, nullptr, 0, red, nullptr},
        {"another next-hop VRF", red, NH_A, nullptr, nullptr, 0, red_other, nullptr},
        {"explicit path and policy", red, nullptr, TE, PTV, 0x1000, red, local},
        {"policy missing", red, nullptr, TE, nullptr, 0x1000, red, nullptr},
    };
    for (const Case &c : cases) {
        // The route starts as null so that the look-up has to search for it by prefix. The path
        // starts as a non-null pointer, so a miss passes only if the look-up itself writes null.
        ip_static_route_td *found_route = nullptr;
        ip_static_path_td *found = reinterpret_cast<ip_static_path_td *>(&g_ot);
        // The topology is red's in each row, even where the table argument is another one. The
        // route is therefore found each time, and a wrong table has to be noticed when the paths
        // are compared. A miss still returns 0: it is an answer, not an error.
        EXPECT_EQ(ip_static_topology_lookup(c.tdb, red->topology, &prefix, 24, &found_route, c.nhdb, nullptr, c.tedb,
                                            c.ptv, c.flags, c.nh_tdb, &found),
                  0u);
        EXPECT_EQ(found_route, r) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
    }

    // A route given is not searched again; without a route nothing is done.
    ip_static_route_td *given = r;
    ip_static_path_td *found = nullptr;
    // No route was made for this prefix, so finding the path below proves that the given route was
    // used and the prefix was not searched.
    ip_static_addr_td elsewhere = addr("3001:db8::", "10.9.9.0");
    ip_static_topology_lookup(red, red->topology, &elsewhere, 24, &given, NH_A, nullptr, nullptr, nullptr, 0, blue,
                              &found);
    EXPECT_EQ(found, cross);
    ip_static_route_td *none = nullptr;
    ip_static_topology_lookup(red, red->topology, &elsewhere, 24, &none, NH_A, nullptr, nullptr, nullptr, 0, blue,
                              &found);
    // With no route to start from and none under the prefix, the route stays null, and found,
    // which still held the path of the previous look-up, is set back to null.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(found, nullptr);

    // Freeing a path releases each record it points at, in order.
    g_released.clear();
    // The path gets the two records it lacked, so that one drop shows all four releases. This
    // waits until the look-ups are over, since an explicit path and a policy would change its key.
    extra(cross).tedb = TE;
    extra(cross).ptv_db = PTV;
    drop(cross);
    EXPECT_EQ(g_released, (std::vector<std::string>{"nhdb", "otdb", "tedb", "ptv_db"}));
    // Dropped after the comparison, because this path holds an explicit path and a policy too and
    // its releases would add to the recorded list.
    drop(local);
}

TEST_F(TopologyTest, AConnectedProcessStoresAndSearchesPrefixesMasked)
{
    struct Case {
        uint32_t protocol;
        const char *stored;
    };
    for (const Case &c : {Case{IP_STATIC_PROTO_CONNECTED, IP_STATIC_ADDR_LEN == 4 ? "10.1.2.0" : "2001:db8::"},
                          Case{IP_STATIC_PROTO_STATIC, IP_STATIC_ADDR_LEN == 4 ? "10.1.2.3" : "2001:db8::1"}}) {
        SCOPED_TRACE(c.protocol);
        start(c.protocol);
        ip_static_tdb_td *t = table("default", 1 + c.protocol);
        uint32_t len = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
        ip_static_addr_td reported = addr("2001:db8::1", "10.1.2.3");
        ip_static_route_td *r = route(t, reported, len);
        EXPECT_EQ(text(r->prefix), c.stored);
        ip_static_addr_td other_host = addr("2001:db8::7", "10.1.2.7");
        EXPECT_EQ(ip_static_topology_route_search(t->topology, &other_host, len), r);
        // Differs from the stored prefix in the very last bit that counts, bit 24 of IPv4 (10.1.2
        // against 10.1.3) or bit 64 of IPv6. A mask one bit too short would find the route here.
        ip_static_addr_td next_net = addr("2001:db8:0:1::1", "10.1.3.1");
        EXPECT_EQ(ip_static_topology_route_search(t->topology, &next_net, len), nullptr);
        // The route never had a path, so no dropped path takes it away and it has to be deleted by
        // hand. The process is then stopped so that the next round can start with the other
        // protocol.
        ip_static_topology_route_delete(t->topology, r);
        stop();
    }
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
}

TEST_F(TopologyTest, RoutesStartWithoutLabelOrInstalledDistanceAndRefuseImpossibleLengths)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("default", 1);
    // Length 0 is the lowest valid length and the host length below is the highest. Both must be
    // accepted, so that the refusals further down begin exactly one past the end.
    ip_static_route_td *r = route(t, addr("::", "0.0.0.0"), 0);
    EXPECT_EQ(r->best_distance, IP_STATIC_NO_BEST_DISTANCE);
    EXPECT_EQ(r->local_label, IP_STATIC_NO_LABEL);
    EXPECT_EQ(r->tdb, t);
    EXPECT_EQ(r->paths.count, 0u);
    ip_static_route_td *host = route(t, addr("2001:db8::1", "10.0.0.1"), IP_STATIC_HOST_LEN);
    EXPECT_EQ(t->topology->total_routes, 2u);

    g_counters.clear();
    // Starts as a non-null pointer, so the first refusal has to set the result to null itself.
    ip_static_route_td *bad = reinterpret_cast<ip_static_route_td *>(&g_ot);
    ip_static_addr_td any = addr("2001:db8::", "10.0.0.0");
    // The values catch a length that is narrowed or taken as signed before it is checked: 256 cut
    // to eight bits would be 0, a valid length, and 0xffffffff read as signed would be -1, below
    // the limit.
    for (uint32_t len : {IP_STATIC_HOST_LEN + 1, 255u, 256u, 0xffffffffu}) {
        EXPECT_EQ(ip_static_topology_route_alloc(t, &bad, &any, len, 0), IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH))
            << len;
        EXPECT_EQ(bad, nullptr);
    }
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_INVLD_LEN], 4u);
    // The search has its own length check and answers null. Cut to eight bits, 300 would be 44.
    EXPECT_EQ(ip_static_topology_route_search(t->topology, &any, 300), nullptr);

    ip_static_topology_route_delete(t->topology, r);
    ip_static_topology_route_delete(t->topology, host);
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
}

TEST_F(TopologyTest, TheAddressListKeepsTheLargestTagAsThePathTag)
{
    start(IP_STATIC_PROTO_CONNECTED);
    ip_static_tdb_td *t = table("default", 1);
    ip_static_path_td *p = path(route(t, addr("2001:db8::", "10.1.2.0"), 24), 0, nullptr,
                                IP_STATIC_PATH_FLAG_INTF_ONLY | IP_STATIC_PATH_FLAG_CONNECTED);
    // A path without addresses answers null instead of an empty address.
    EXPECT_EQ(ip_static_topology_if_addr_from_path(p), nullptr);

    ip_static_addr_td a1 = addr("2001:db8::1", "10.1.2.1");
    ip_static_addr_td a2 = addr("2001:db8::2", "10.1.2.2");
    ip_static_addr_td a3 = addr("2001:db8::3", "10.1.2.3");
    // The tags go in as 5, 9, 2, with the largest in the middle, so that neither the first nor the
    // last one added can pass for the maximum.
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a1, 24, 5), 0u);
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a2, 24, 9), 0u);
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a3, 24, 2), 0u);
    EXPECT_EQ(p->path_tag, 9u);
    EXPECT_EQ(ip_static_path_extra(p).if_addr_count, 3u);
    EXPECT_EQ(text(*ip_static_topology_if_addr_from_path(p)), text(a3));  // the newest first

    // A known address only takes the new tag; its length stays.
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a1, 20, 11), 0u);
    EXPECT_EQ(ip_static_path_extra(p).if_addr_count, 3u);
    EXPECT_EQ(ip_static_topology_find_if_address(p, &a1)->prefix_len, 24u);
    EXPECT_EQ(p->path_tag, 11u);
    // Lowering the tag of the entry that held the maximum means looking through the whole list
    // again. With a1 back at 5 the tags are 5, 9 and 2, so the path tag falls from 11 to 9, not to
    // 5.
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a1, 24, 5), 0u);
    EXPECT_EQ(p->path_tag, 9u);

    // The carrier of the largest tag going lowers it; another going does not.
    EXPECT_EQ(ip_static_topology_delete_if_address(p, &a2, 24), 0u);
    // Tags 5 and 2 remain once the 9 is gone, so the path takes 5.
    EXPECT_EQ(p->path_tag, 5u);
    EXPECT_EQ(ip_static_topology_delete_if_address(p, &a2, 24), 0u);  // not there: nothing
    EXPECT_EQ(ip_static_topology_delete_if_address(p, &a3, 24), 0u);
    EXPECT_EQ(p->path_tag, 5u);
    // The last entry leaves the tag the path was installed with.
    EXPECT_EQ(ip_static_topology_delete_if_address(p, &a1, 24), 0u);
    EXPECT_EQ(p->path_tag, 5u);
    EXPECT_EQ(ip_static_path_extra(p).if_addr_count, 0u);
    EXPECT_EQ(ip_static_topology_find_if_address(p, &a1), nullptr);
    EXPECT_EQ(ip_static_topology_live_if_addresses(), 0u);

    // Entries still held go with the path.
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a1, 24, 1), 0u);
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a2, 24, 1), 0u);
    // The address is already in the list, but the length is checked before that matters: a bad
    // length is refused even where it would not have been stored.
    EXPECT_EQ(ip_static_topology_create_if_address(p, &a2, 300, 1), IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH));
    drop(p);
    EXPECT_EQ(ip_static_topology_live_if_addresses(), 0u);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

// Walk callback. It must read its arguments in the order and with the types the tests pass after
// the function: list, topology, int. A stop_at of 0 deletes each route visited and never ends the
// walk, since the list has at least one entry when it is compared. Another value ends the walk
// with 42 on that visit.
int record_and_maybe_delete(ip_static_route_td *r, va_list ap)
{
    auto *seen = va_arg(ap, std::vector<std::string> *);
    auto *topology = va_arg(ap, ip_static_topology_table_td *);
    int stop_at = va_arg(ap, int);
    // The text is taken before the route may be deleted, as r must not be read afterwards.
    seen->push_back(text(r->prefix) + "/" + std::to_string(r->prefix_len));
    if (stop_at == 0)
        ip_static_topology_route_delete(topology, r);
    return (int)seen->size() == stop_at ? 42 : 0;
}

TEST_F(TopologyTest, WalksVisitInTreeOrderStopOnAResultAndSurviveDeletion)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    // Inserted out of tree order, so the expected sequence cannot come from the order of
    // insertion.
    const char *v6[] = {"2001:db8:1::", "2001:db8::", "::", "2001:db8::1"};
    const char *v4[] = {"10.1.0.0", "10.0.0.0", "0.0.0.0", "10.0.0.1"};
    const uint32_t lens6[] = {48, 32, 0, 128};
    const uint32_t lens4[] = {16, 8, 0, 32};
    for (int i = 0; i < 4; i++)
        route(t, addr(v6[i], v4[i]), IP_STATIC_ADDR_LEN == 4 ? lens4[i] : lens6[i]);
    std::vector<std::string> expect = IP_STATIC_ADDR_LEN == 4
                                          ? std::vector<std::string>{"0.0.0.0/0", "10.0.0.0/8", "10.0.0.1/32",
                                                                     "10.1.0.0/16"}
                                          : std::vector<std::string>{"::/0", "2001:db8::/32", "2001:db8::1/128",
                                                                     "2001:db8:1::/48"};
    std::vector<std::string> seen;
    // The callback's 42 must come back as the result of the walk, and the third route must not be
    // visited. Nothing is deleted in this pass, so the next one still meets four routes.
    EXPECT_EQ(ip_static_topology_walk(t->topology, record_and_maybe_delete, &seen, t->topology, 2), 42);
    EXPECT_EQ(seen, std::vector<std::string>(expect.begin(), expect.begin() + 2));

    seen.clear();
    // Each route is deleted inside its own visit, so the walk must not need the visited route to
    // find the next one. Seeing the full list again shows that none was skipped.
    EXPECT_EQ(ip_static_topology_walk(t->topology, record_and_maybe_delete, &seen, t->topology, 0), 0);
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(t->topology->total_routes, 0u);
    EXPECT_EQ(ip_static_topology_live_routes(), 0u);
}

TEST_F(TopologyTest, StatusBitsAndTheirCompanions)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    ip_static_path_td *p = path(route(t, addr("2001:db8::", "10.0.0.0"), 24), 1);
    // Holding the path out sets withdraw first; otherwise the check that install clears it would
    // prove nothing.
    ip_static_path_rib_hold_out(p, true);
    ip_static_topology_set_path_install(p);
    EXPECT_TRUE(ip_static_topology_is_path_install(p));
    EXPECT_FALSE(ip_static_topology_is_path_withdraw(p));  // install clears withdraw
    ip_static_topology_set_path_status_flag(p, IP_STATIC_PATH_IF_COUNTED | IP_STATIC_PATH_BFD_HOST_ROUTE);
    ip_static_topology_reset_path_install(p);
    // Exact equality shows both that the two unrelated bits survive and that no withdraw bit came
    // back when install was taken away.
    EXPECT_EQ(p->status, (uint32_t)(IP_STATIC_PATH_IF_COUNTED | IP_STATIC_PATH_BFD_HOST_ROUTE));

    EXPECT_TRUE(ip_static_topology_path_match_bfd_enable(p, 0));
    EXPECT_FALSE(ip_static_topology_path_match_bfd_enable(p, 1));
    ip_static_topology_path_bfd_enable(p);
    // The argument counts as on or off, not as a number to compare: 7 matches an enabled path just
    // as 1 would.
    EXPECT_TRUE(ip_static_topology_path_match_bfd_enable(p, 7));
    EXPECT_FALSE(ip_static_topology_path_match_bfd_enable(p, 0));

    ip_static_topology_set_path_version(p);
    ip_static_topology_set_path_version(p);
    EXPECT_EQ(p->version, 2u);
    ip_static_path_rib_delete_queued(p);
    EXPECT_EQ(p->last_op, (uint8_t)IP_STATIC_LAST_OP_DELETE);
    ip_static_topology_path_set_index(p, "##Gi0/0/0/1##");
    EXPECT_STREQ(ip_static_topology_path_index(p), "##Gi0/0/0/1##");
    ip_static_topology_path_set_index(p, "");
    EXPECT_STREQ(ip_static_topology_path_index(p), "");
    // A text that is too long is cut, not refused: of 300 characters 127 remain, still ended by a
    // null character.
    ip_static_topology_path_set_index(p, std::string(300, 'x').c_str());
    EXPECT_EQ(strlen(ip_static_topology_path_index(p)), 127u);
    drop(p);
}

// Every event of a path's install state, from every state: the state it
// adds and takes away, its last operation, and the one refusal (a flush of
// a path neither held nor queued changes nothing). Bits outside the state
// stay as they were.
TEST_F(TopologyTest, EveryInstallStateEventFromEveryState)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    ip_static_path_td *p = path(route(t, addr("2001:db8::", "10.0.0.0"), 24), 1);
    // I, W and B are the bits of the install state, so counting from 0 to 7 covers each
    // combination. KEEP marks a row that leaves the last operation alone and must stay different
    // from the operation values the other rows name.
    enum : uint8_t { I = 1, W = 2, B = 4, KEEP = 3 };  // KEEP: last operation unchanged
    // The expected state is (from | add) & ~take. For "withdrawn" from I|B, which is 5, that is (5
    // | 2) & ~5 = 2, withdraw alone. Functions with a second argument or a result are wrapped in
    // lambdas without captures, which convert to the plain function pointer.
    struct {
        const char *event;
        void (*fn)(ip_static_path_td *);
        uint8_t add, take;
        uint8_t last_op;
        bool refused_when_neither_held_nor_queued;
    } rows[] = {
        {"add queued", [](ip_static_path_td *q) { ip_static_path_rib_add_queued(q, 1); }, B, 0,
         IP_STATIC_LAST_OP_ADD, false},
        {"add answered", ip_static_path_rib_add_answered, I, W, KEEP, false},
        {"withdrawn", ip_static_path_rib_withdrawn, W, I | B, KEEP, false},
        {"delete queued", ip_static_path_rib_delete_queued, 0, 0, IP_STATIC_LAST_OP_DELETE, false},
        {"delete answered", ip_static_path_rib_delete_answered, 0, I | W, KEEP, false},
        {"answer seen", ip_static_path_rib_answer_seen, 0, B, KEEP, false},
        {"forgotten", ip_static_path_rib_forgotten, 0, I | B, KEEP, false},
        {"flushed", [](ip_static_path_td *q) { (void)ip_static_path_rib_flushed(q); }, 0, I | B,
         IP_STATIC_LAST_OP_NONE, true},
        {"offered afresh", ip_static_path_rib_offer_afresh, 0, I | W, KEEP, false},
        {"dropped", ip_static_path_rib_dropped, 0, I | W | B, KEEP, false},
        {"held out", [](ip_static_path_td *q) { ip_static_path_rib_hold_out(q, true); }, W, 0, KEEP, false},
        {"let in", [](ip_static_path_td *q) { ip_static_path_rib_hold_out(q, false); }, 0, W, KEEP, false},
        {"uninstalled", ip_static_topology_reset_path_install, 0, I, KEEP, false},
        {"withdraw lifted", ip_static_topology_reset_path_withdraw, 0, W, KEEP, false},
    };
    // These bits lie outside the install state. They are set once, before the loops, and each
    // later comparison of the status word expects them unchanged.
    const ip_static_path_status_td others = IP_STATIC_PATH_IF_COUNTED | IP_STATIC_PATH_BFD_ENABLE;
    ip_static_topology_set_path_status_flag(p, others);
    for (const auto &row : rows) {
        for (uint8_t from = 0; from < 8; from++) {
            SCOPED_TRACE(std::string(row.event) + " from " +
                         ip_static_path_rib_state_name((ip_static_path_rib_state_td)from));
            // Reach the state through its events; the last operation is
            // then delete, which no row but the queuing ones keeps.
            ip_static_path_rib_dropped(p);
            // This has to come before the hold-out, because an answered add takes withdraw away.
            // For 7 the state goes 0, 1, 3, 7; with the first two swapped, withdraw would be lost.
            if (from & I)
                ip_static_path_rib_add_answered(p);
            if (from & W)
                ip_static_path_rib_hold_out(p, true);
            if (from & B)
                ip_static_path_rib_add_queued(p, 0);
            // Changes the last operation and no state bit. It comes last because queuing an add,
            // needed for states with B, also writes the last operation.
            ip_static_path_rib_delete_queued(p);
            // The starting state is built with the same events that are under test, so a wrong
            // start ends the test instead of giving misleading results below.
            ASSERT_EQ(ip_static_path_rib_state(p), from);

            row.fn(p);
            bool refused = row.refused_when_neither_held_nor_queued && (from & (I | B)) == 0;
            uint8_t to = refused ? from : (uint8_t)((from | row.add) & ~row.take);
            EXPECT_EQ(ip_static_path_rib_state(p), to);
            EXPECT_EQ(p->last_op, refused || row.last_op == KEEP ? (uint8_t)IP_STATIC_LAST_OP_DELETE : row.last_op);
            EXPECT_EQ(p->status, others | ip_static_path_rib_state_bits((ip_static_path_rib_state_td)to))
                << "the status word carries the state's bits";
        }
    }
    ip_static_path_rib_dropped(p);
    EXPECT_FALSE(ip_static_path_rib_flushed(p)) << "neither held nor queued";
    ip_static_path_rib_add_queued(p, 1);
    EXPECT_EQ(p->add_batch, 1u) << "the batch that carries the add";
    EXPECT_TRUE(ip_static_path_rib_flushed(p));

    // The bits of other meaning cannot write the state.
    ip_static_topology_set_path_status_flag(p, IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER);
    // The flush just above left the path idle, and the general flag setter must drop the two state
    // bits it was given. The reset below is held to the same rule from the installed state: the
    // state moves through its own functions, not through this pair.
    EXPECT_EQ(ip_static_path_rib_state(p), IP_STATIC_PATH_RIB_IDLE);
    ip_static_path_rib_add_answered(p);
    ip_static_topology_reset_path_status_flag(p, IP_STATIC_PATH_INSTALL);
    EXPECT_EQ(ip_static_path_rib_state(p), IP_STATIC_PATH_RIB_INSTALLED);
    ip_static_path_rib_dropped(p);
    drop(p);
}

TEST_F(TopologyTest, ARouteHistoryServesItsCreationAndEveryLaterEvent)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *t = table("red", 7);
    ip_static_route_td *r = route(t, addr("2001:db8::", "10.0.0.0"), 24);
    evt_hist_info info;
    ASSERT_EQ(ip_static_topology_route_evt_hist_fill(r, &info), 0u);
    // ASSERT, because the next line reads entry 0, which exists only if the length is right.
    ASSERT_EQ(info.evt_entry.evt_entry_len, 1u);
    EXPECT_STREQ(info.evt_entry.evt_entry_val[0].evt_name, "topo-create");
    // The filled entries belong to the caller and are released before info is filled again;
    // otherwise the second fill would overwrite the pointer to them.
    evt_hist_free_evt_hist_info_elements(&info);

    // The same event twice must give two entries, so the history holds three in all, oldest first:
    // the creation at 0 and the later delete at 2.
    ip_static_topology_route_evt_hist_add(r, IP_STATIC_TOPO_EVT_DELETE);
    ip_static_topology_route_evt_hist_add(r, IP_STATIC_TOPO_EVT_DELETE);
    ASSERT_EQ(ip_static_topology_route_evt_hist_fill(r, &info), 0u);
    ASSERT_EQ(info.evt_entry.evt_entry_len, 3u);
    EXPECT_STREQ(info.evt_entry.evt_entry_val[0].evt_name, "topo-create");
    EXPECT_STREQ(info.evt_entry.evt_entry_val[2].evt_name, "topo-delete");
    evt_hist_free_evt_hist_info_elements(&info);
    // The delete events above were just notes in the history. The route itself is still in the
    // topology until this call.
    ip_static_topology_route_delete(t->topology, r);
}

}  // namespace

// The address text is what inet_ntop writes, for the forms it treats
// specially (runs of zeros at either end, in the middle, ties between runs,
// single zero groups, dotted IPv4 endings) and for addresses with random
// zero groups.
TEST(TopologyAddressText, MatchesInetNtop)
{
#ifdef IP_STATIC_IPV4
    const int family = AF_INET;
    std::vector<std::string> texts = {"0.0.0.0", "255.255.255.255", "10.0.0.1", "192.0.2.99", "100.20.3.0"};
#else
    const int family = AF_INET6;
    std::vector<std::string> texts = {
        "::",           "::1",          "::2",           "1::",          "1::1",           "2001:db8::1",
        "2001:db8:0:0:1:0:0:1", "1:0:1:0:1:0:1:0", "1:0:0:1:0:0:0:1", "0:0:1:0:0:1:0:0", "::ffff:192.0.2.1",
        "::192.0.2.1",  "::fffe:1.2.3.4", "::1:ffff:1.2.3.4", "1:2:3:4:5:6:7:8", "abcd:ef01:2345:6789:a:bc:def:f00",
        "fe80::1:2",    "::ffff:0:1"};
#endif
    ip_static_addr_td a;
    char want[INET6_ADDRSTRLEN], got[IP_STATIC_ADDR_TEXT_SIZE];
    // Checks the two ways of getting the text, one into the caller's buffer and one returning a
    // string, against inet_ntop. The ASSERT leaves only this lambda, not the test.
    auto same = [&](const char *what) {
        ASSERT_NE(inet_ntop(family, a.bytes, want, sizeof want), nullptr);
        EXPECT_STREQ(ip_static_addr_text(&a, got), want) << what;
        EXPECT_STREQ(ip_static_topology_addr_str(&a), want) << what;
    };
    for (const std::string &t : texts) {
        // The listed texts are just a way to write the bytes and need not be in the shortest form,
        // because the expected text is made from the bytes again.
        ASSERT_EQ(inet_pton(family, t.c_str(), a.bytes), 1) << t;
        same(t.c_str());
    }
    // A fixed seed gives the same 20000 addresses on each run, so a failure can be repeated. The
    // multiplication relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    for (int n = 0; n < 20000; n++) {
        for (unsigned i = 0; i < IP_STATIC_ADDR_LEN; i += 2) {
            seed = seed * 1103515245u + 12345u;
            // The upper half is used because the low bits of such a generator repeat after short
            // periods. The value then decides the group: 0x0478 has its two low bits clear and
            // 0x11e % 3 is 1, so 0x47 is masked to 0x0478 >> 8 = 4 bits and gives 7. The varying
            // mask width yields groups of one to four hex digits.
            unsigned r = seed >> 16;
            // Mostly zero groups, so runs of every length and place occur.
            unsigned v = (r & 3) != 0 ? 0 : (r >> 2) % 3 == 0 ? 0xffff : (r >> 4) & ((1u << ((r >> 8) % 17)) - 1);
            // High byte first, the network order inet_ntop expects: 0x1234 is stored as 0x12,
            // 0x34.
            a.bytes[i] = (uint8_t)(v >> 8);
            a.bytes[i + 1] = (uint8_t)v;
        }
        same("random");
    }
    // A null address gives this fixed text, so a caller can print the result without checking
    // first.
    EXPECT_STREQ(ip_static_topology_addr_str(nullptr), "ERROR");
}
