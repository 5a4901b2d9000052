// The OpenConfig overlays and telemetry events of a static process started
// as its launcher starts it, against platformd in a thread of the test:
// routes configured through the store are read back through the two
// overlays by a reader of its own (the process loop pumped meanwhile), and
// the telemetry service shows the events each commit published.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ip_static_ocni_bags.h"
#include "ip_static_ocni_lr.h"
#include "ip_static_ocni_tables.h"
#include "kestore.h"
#include "telemetry/telemetry_service.h"
#include "unit/ip_static/static_process_fixture.h"
#include "zap.h"

namespace {

using static_process::del;
using static_process::fam;
using static_process::route_path;
using static_process::set;

// The two roots that read() binds to. Paths handed to read() are relative to them, while a
// telemetry event carries root and path joined, which is why the event tests build their expected
// names as LR or TABLES plus a path. Both end in a slash so that joining needs none.
const std::string LR = "/oper/overlays/gl/ocni/openconfig-network-instance/" IP_STATIC_AFI_NAME "/";
const std::string TABLES = "/oper/overlays/gl/" OCNI_TABLES_OVERLAY "/openconfig-network-instance/";
const std::string NH1 = fam("2001:db8::1", "192.0.2.1");
const std::string NH2 = fam("2001:db8::2", "192.0.2.2");
// P48 and P64 share one address and differ only in length (48 and 64, or 8 and 16 in the IPv4
// pair), so a lookup that ignored the length would return the wrong route. The names fit the IPv6
// lengths only.
const std::string P48 = fam("2001:db8::/48", "10.0.0.0/8");
const std::string P64 = fam("2001:db8::/64", "10.0.0.0/16");
const std::string P_IF = fam("2001:db8:1::/64", "10.1.0.0/16");
const std::string P_X = fam("3000::/64", "30.0.0.0/16");

// The text of a route key in a path.
std::string enc(const std::string &key)
{
    // The encoder hands back a buffer that the caller must free, and its length. The text is
    // copied by that length before the buffer is released.
    char *e = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(kestore_string_encode(key.c_str(), &e, &n), 0u);
    std::string out(e, n);
    free(e);
    return out;
}

std::string vrf_path(const std::string &vrf)
{
    return "network-instances/network-instance__list_S/" + vrf + "/";
}
std::string protocol_path(const std::string &vrf, const std::string &protocol = OCNI_PROTOCOL_KEY)
{
    // The result ends in a slash right after the protocol key. Two tests cut that tail off again
    // by length, so a change to this ending must be matched there.
    return vrf_path(vrf) + "protocols/protocol__list_SS/" + protocol + "/";
}
std::string routes_path(const std::string &vrf, const std::string &protocol = OCNI_PROTOCOL_KEY)
{
    return protocol_path(vrf, protocol) + "static-routes/static__list_S/";
}
std::string hops_path(const std::string &vrf, const std::string &prefix)
{
    return routes_path(vrf) + enc(prefix) + "/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/";
}

route_path via(const std::string &prefix, const std::string &nh, const std::string &ifname = "")
{
    // An empty next hop or interface leaves that part out: via(P64, "", "Null0") is a route by
    // interface alone. VRF, table and next-hop VRF keep the defaults of route_path until a test
    // sets them.
    route_path r;
    r.prefix = prefix;
    r.nexthop = nh;
    r.ifname = ifname;
    return r;
}

// For a get the name is the path asked for; for the other reads it is the name the store returned.
// The data is the still encoded record, empty where the store gave none.
struct entry {
    std::string name;
    std::string data;
};

// A read that finds nothing can still have rc 0, so a test for absence has to look at the entries
// and not only at rc.
struct read_result {
    ekkono rc = 0;
    std::vector<entry> entries;
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const entry &e : entries)
            out.push_back(e.name);
        return out;
    }
};

// A decoded next-hop record, as text: "index nexthop metric [interface sub]".
std::string next_hop_text(const std::string &data)
{
    overlay_ocni_next_hop rec;
    if (bag_decode(data.data(), (uint32_t)data.size(), &rec, overlay_ocni_next_hop_bag_getfn()) != 0)
        return "(undecodable)";
    std::string out = std::string(*rec.State.Index) + " " + *rec.State.NextHop + " " + std::to_string(*rec.State.Metric);
    if (rec.InterfaceRef.State.Interface != nullptr)
        out += " " + std::string(*rec.InterfaceRef.State.Interface) + " " +
               std::to_string(*rec.InterfaceRef.State.Subinterface);
    // Releases what the decode allocated behind the record's pointers. It has to come after the
    // text is built, since the fields are read through those pointers.
    bag_free_indirections(&rec, overlay_ocni_next_hop_bag_getfn());
    return out;
}

// A decoded static-state record: "prefix tag" ("-" for no tag).
std::string static_state_text(const std::string &data)
{
    overlay_ocni_static_state rec;
    if (bag_decode(data.data(), (uint32_t)data.size(), &rec, overlay_ocni_static_state_bag_getfn()) != 0)
        return "(undecodable)";
    // A null SetTag and a tag of "0" give different texts, "-" and "0", and the tests rely on
    // telling them apart.
    std::string out = std::string(*rec.Prefix) + " " + (rec.SetTag != nullptr ? *rec.SetTag : "-");
    bag_free_indirections(&rec, overlay_ocni_static_state_bag_getfn());
    return out;
}

struct OcniScenario : static_process::Fixture {
    // GET fetches one item by its full path, LIST and DATALIST take a directory, and FIND and
    // FINDDATA take a pattern. DATALIST and FINDDATA are the forms whose record data the tests
    // decode.
    enum op { GET, LIST, DATALIST, FIND, FINDDATA };

    // One read by a reader thread of its own while the process loop runs.
    read_result read(op what, const std::string &root, const std::string &path)
    {
        // The reader thread fills this through a reference and the test thread touches it only
        // after the join, so it needs no lock. Only the done flag is shared while both run, hence
        // the atomic.
        read_result out;
        std::atomic<bool> done{false};
        // The read needs a thread of its own because the process under test answers it from the
        // loop that this thread pumps. Reading here directly would block the loop that has to
        // produce the answer.
        std::thread reader([&] {
            kestore_handle_t *h = nullptr;
            out.rc = _kestore_bind(&h, root.c_str(), KESTORE_BIND_READ);
            kestore_datalist_t *dl = nullptr;
            uint32_t count = 0;
            if (out.rc == 0 && what == GET) {
                int32_t kind = 0;
                void *data = nullptr;
                uint32_t length = 0;
                out.rc = kestore_item_get(h, path.c_str(), &kind, &data, &length, 0);
                // An item of length zero adds no entry, so "no such item" shows as rc 0 with empty
                // entries.
                if (out.rc == 0 && length != 0)
                    out.entries.push_back({path, std::string((const char *)data, length)});
                free(data);
            } else if (out.rc == 0) {
                out.rc = what == LIST       ? kestore_list(h, path.c_str(), "", &count, &dl, 0)
                         : what == DATALIST ? kestore_datalist(h, path.c_str(), "", &count, &dl, 0)
                         : what == FIND     ? kestore_find(h, path.c_str(), &count, &dl, 0)
                                            : kestore_finddata(h, path.c_str(), &count, &dl, 0);
                const char *name;
                int32_t kind;
                const void *data;
                uint32_t length;
                // The end of the list is a null name, not an error code. An entry without data is
                // stored as an empty string, whatever its length says.
                while (out.rc == 0 && kestore_datalist_next(dl, &name, &kind, &data, &length) == 0 && name != nullptr)
                    out.entries.push_back({name, std::string((const char *)data, data != nullptr ? length : 0)});
                kestore_datalist_free(dl);
            }
            _kestore_unbind(h);
            // Set last, after the handle is released, because it stops the pump: everything the
            // reader does with the store happens while the loop still runs.
            done = true;
        });
        pump->run_until([&] { return done.load(); }, 15000);
        reader.join();
        return out;
    }

    void commit_ok(const std::string &text)
    {
        // A failed ASSERT here leaves only this helper, not the test that called it, so the test
        // goes on and may report further failures that follow from the refused commit.
        store_commit_outcome out = commit(text);
        ASSERT_EQ(out.code, 0u) << out.path << ": " << out.text;
    }

    // The events the telemetry service kept, "update <path>" or "delete <path>".
    std::vector<std::string> events()
    {
        // Pumping until idle first lets events that the last commit has still under way reach the
        // service before they are read.
        pump->run_until_idle();
        // The strings are built inside the call, so that no pointer to an event of the service
        // leaves it.
        return fx.get([&] {
            std::vector<std::string> out;
            for (const telemetry_event *e : fx.server().service<telemetry_service>()->events("", 0))
                out.push_back(std::string(e->operation == 1 ? "delete " : "update ") + e->path);
            return out;
        });
    }
    void clear_events()
    {
        // Without this drain, late events of an earlier commit could arrive after the clear and be
        // counted with those of the next one.
        pump->run_until_idle();
        fx.call([&] { fx.server().service<telemetry_service>()->clear(); });
    }
};

// Four routes cover the forms a next hop can take here: an address, a drop through Null0, a
// subinterface, and a route in a second table of the same VRF. Each is read back by key or by
// listing its directory.
TEST_F(OcniScenario, RoutesAndNextHopsAreServedByKey)
{
    start();
    route_path tagged = via(P48, NH1);
    route_path drop = via(P64, "", "Null0");
    route_path link = via(P_IF, "", "GigabitEthernet0_0_0_0.100");
    route_path other_table = via(P_X, NH2);
    other_table.table = "t1";
    other_table.table_form = "ord_f";
    commit_ok(set(tagged, "path_tag=7 distance=3") + set(drop) + set(link) + set(other_table));

    // The longer prefix of the same address is the one asked for.
    read_result r = read(GET, LR, routes_path("default") + enc(P64) + "/state__bag_overlay_ocni_static_state");
    ASSERT_EQ(r.rc, 0u);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(static_state_text(r.entries[0].data), P64 + " -");
    r = read(GET, LR, routes_path("default") + enc(P48) + "/state__bag_overlay_ocni_static_state");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(static_state_text(r.entries[0].data), P48 + " 7");

    r = read(LIST, LR, routes_path("default"));
    // Four routes were committed, but the one in table t1 does not show, which leaves three.
    EXPECT_EQ(r.names().size(), 3u) << "the routes of the table \"default\" only";

    r = read(DATALIST, LR, hops_path("default", P64));
    ASSERT_EQ(r.entries.size(), 1u);
    // The index is built from the parts of the path between ## marks. With no next-hop address the
    // record says DROP for Null0 and LOCAL_LINK for another interface, and the metric is 1 when no
    // distance was given.
    EXPECT_EQ(next_hop_text(r.entries[0].data), "##Null0## DROP 1 Null0 0");
    r = read(DATALIST, LR, hops_path("default", P_IF));
    ASSERT_EQ(r.entries.size(), 1u);
    // The configured name GigabitEthernet0_0_0_0.100 stays as it is in the index, while the
    // interface reference splits it: underscores become slashes and the part after the dot becomes
    // subinterface 100.
    EXPECT_EQ(next_hop_text(r.entries[0].data),
              "##GigabitEthernet0_0_0_0.100## LOCAL_LINK 1 GigabitEthernet0/0/0/0 100");
    r = read(GET, LR, hops_path("default", P48) + enc("##" + NH1 + "##"));
    ASSERT_EQ(r.entries.size(), 1u);
    // The metric is the configured distance, 3.
    EXPECT_EQ(next_hop_text(r.entries[0].data), "##" + NH1 + "## " + NH1 + " 3");

    // Another protocol instance answers nothing.
    r = read(GET, LR, routes_path("default", "OSPF,DEFAULT") + enc(P64) + "/state__bag_overlay_ocni_static_state");
    EXPECT_EQ(r.rc, 0u);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_TRUE(read(LIST, LR, routes_path("default", "OSPF,DEFAULT")).entries.empty());

    // A VRF with two tables is one network instance.
    EXPECT_EQ(read(LIST, LR, "network-instances/network-instance__list_S/").names(),
              (std::vector<std::string>{"default/"}));
    // The 15 characters cut off are the protocol key and its final slash, leaving the directory
    // that lists the protocols. This holds only while the key is 14 characters long.
    EXPECT_EQ(read(LIST, LR, protocol_path("default").substr(0, protocol_path("default").size() - 15)).names(),
              (std::vector<std::string>{OCNI_PROTOCOL_KEY "/"}));
}

TEST_F(OcniScenario, FindMatchesTheStartOfEachName)
{
    start();
    commit_ok(set(via(P48, NH1), "path_tag=7") + set(via(P64, NH1), "path_tag=3") + set(via(P64, NH2), "path_tag=4 distance=9") +
              set(via(P_IF, NH1)));
    std::string prefix = LR.substr(0, 0) + routes_path("default");
    // Only P_IF starts this way: the other routes begin with 2001:db8:: or 10.0. The pattern is
    // matched against the plain key, while the names found come back encoded.
    const std::string start = fam("2001:db8:1", "10.1");
    struct {
        const char *what;
        std::string path;
        std::vector<std::string> found;
    } cases[] = {
        {"a prefix of keys", prefix + start + "*", {prefix + enc(P_IF)}},
        {"a leading *", "*", {"default"}},
        {"a trailing /", prefix, {}},
        {"over 256 characters", prefix + std::string(260, 'x') + "*", {}},
        {"protocols", protocol_path("default").substr(0, protocol_path("default").size() - 15) + "S*",
         {protocol_path("default").substr(0, protocol_path("default").size() - 1)}},
        {"another protocol", routes_path("default", "OSPF,DEFAULT") + "*", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(FIND, LR, c.path).names(), c.found) << c.what;

    // finddata carries each route with the tag of its last path.
    read_result r = read(FINDDATA, LR, prefix + "*");
    ASSERT_EQ(r.entries.size(), 3u);
    std::vector<std::string> states;
    for (const entry &e : r.entries)
        states.push_back(static_state_text(e.data));
    EXPECT_NE(std::find(states.begin(), states.end(), P64 + " 4"), states.end());
    // P_IF was set without a tag, and finddata reports that as 0. A get of an untagged route
    // leaves the tag out instead, as the "-" in RoutesAndNextHopsAreServedByKey shows.
    EXPECT_NE(std::find(states.begin(), states.end(), P_IF + " 0"), states.end());
    r = read(FINDDATA, LR, hops_path("default", P64) + "*");
    ASSERT_EQ(r.entries.size(), 2u);
    // NH1 comes first and has the default metric 1; the path through NH2 was given distance 9.
    EXPECT_EQ(next_hop_text(r.entries[0].data), "##" + NH1 + "## " + NH1 + " 1");
}

// Two paths of one route through two next-hop VRFs are two next hops, each
// with its own index, and each is read and deleted on its own.
TEST_F(OcniScenario, PathsThroughOtherVrfsHaveAnIndexEach)
{
    start();
    route_path red = via(P64, NH1);
    red.nh_vrf = "red";
    route_path blue = via(P64, NH1);
    blue.nh_vrf = "blue";
    route_path given = via(P48, NH1);
    route_path both = via(P_IF, NH1, "GigabitEthernet0_0_0_1");
    // An index given in the configuration, "mine", replaces the built one. The path with both
    // interface and address gets both in its index, interface first.
    commit_ok(set(red) + set(blue) + set(given, "index=mine") + set(both));

    struct {
        std::string prefix;
        std::vector<std::string> indexes;
    } cases[] = {
        {P64, {"##" + NH1 + "##blue##", "##" + NH1 + "##red##"}},
        {P48, {"mine"}},
        {P_IF, {"##GigabitEthernet0_0_0_1##" + NH1 + "##"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> want;
        for (const std::string &i : c.indexes)
            want.push_back(enc(i));
        // Only the names read are sorted, so each case must list its indexes in sorted order
        // already, as blue before red.
        std::vector<std::string> got = read(LIST, LR, hops_path("default", c.prefix)).names();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.prefix;
    }
    read_result r = read(GET, LR, hops_path("default", P64) + enc("##" + NH1 + "##red##"));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(next_hop_text(r.entries[0].data), "##" + NH1 + "##red## " + NH1 + " 1");

    clear_events();
    commit_ok(del(red));
    std::vector<std::string> ev = events();
    // Three events and not four: the VRF still has static routes, so no tables event is published.
    // The event of the next hop comes last, which is why ev[2] is checked for the index through
    // red.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_NE(ev[2].find("/" + enc("##" + NH1 + "##red##")), std::string::npos) << ev[2];
    EXPECT_EQ(read(LIST, LR, hops_path("default", P64)).names(), (std::vector<std::string>{enc("##" + NH1 + "##blue##")}));
}

// The route lives in red and resolves its next hop in blue, so red has a tables record and blue
// has none. A VRF that was never configured, green, does not even list the key.
TEST_F(OcniScenario, TablesEntryTellsWhetherTheVrfHasStaticRoutes)
{
    start();
    route_path crossing = via(P64, NH1);
    crossing.vrf = "red";
    crossing.nh_vrf = "blue";
    commit_ok(set(crossing));
    std::string red_tables = vrf_path("red") + "tables/table__list_S__bag_" OCNI_TABLES_RECORD "/";
    std::string blue_tables = vrf_path("blue") + "tables/table__list_S__bag_" OCNI_TABLES_RECORD "/";

    EXPECT_EQ(read(GET, TABLES, red_tables + OCNI_TABLES_KEY).entries.size(), 1u);
    EXPECT_EQ(read(DATALIST, TABLES, red_tables).names(), (std::vector<std::string>{OCNI_TABLES_KEY}));
    // blue's table "default" holds only the fallback copy: listed, no record.
    EXPECT_EQ(read(LIST, TABLES, blue_tables).names(), (std::vector<std::string>{OCNI_TABLES_KEY}));
    EXPECT_TRUE(read(GET, TABLES, blue_tables + OCNI_TABLES_KEY).entries.empty());
    EXPECT_TRUE(read(DATALIST, TABLES, blue_tables).entries.empty());
    EXPECT_TRUE(read(LIST, TABLES, vrf_path("green") + "tables/table__list_S__bag_" OCNI_TABLES_RECORD "/").entries.empty());
    EXPECT_EQ(read(FIND, TABLES, red_tables + "S*").names(), (std::vector<std::string>{red_tables + OCNI_TABLES_KEY}));
    EXPECT_EQ(read(FINDDATA, TABLES, blue_tables + "*").entries.size(), 0u);
}

// Each "tdb = NULL" point answers as if the table did not exist; each
// "total_routes = 0" point only says so and the answer stays.
TEST_F(OcniScenario, FaultPointsOfTheOverlay)
{
    start();
    commit_ok(set(via(P64, NH1)));
    std::string routes = routes_path("default");
    std::string hops = hops_path("default", P64);
    std::string state = routes + enc(P64) + "/state__bag_overlay_ocni_static_state";
    struct {
        uint32_t point;
        op what;
        std::string path;
    } cases[] = {
        {10, FIND, hops + "*"},     {12, FIND, routes + "*"}, {14, FINDDATA, routes + "*"},
        {16, GET, state},           {18, LIST, routes},       {20, FINDDATA, hops + "*"},
    };
    for (const auto &c : cases) {
        // The single route with its single next hop makes each of these reads return exactly one
        // entry. Checking that first shows that a later count of zero comes from the armed point
        // and not from a wrong path.
        size_t before = read(c.what, LR, c.path).entries.size();
        ASSERT_EQ(before, 1u) << c.point;
        ASSERT_EQ(zap_arm("static_test", c.point, 0, 0), 0u);
        EXPECT_EQ(read(c.what, LR, c.path).entries.size(), 0u) << "point " << c.point;
        ASSERT_EQ(zap_disarm("static_test", c.point), 0u);
        // Points come in pairs for each read: 10 and 11 belong to the find of next hops, 12 and 13
        // to the find of routes, and so on. The first of a pair is disarmed before the second is
        // armed, so that only one acts at a time.
        ASSERT_EQ(zap_arm("static_test", c.point + 1, 0, 0), 0u);
        EXPECT_EQ(read(c.what, LR, c.path).entries.size(), 1u) << "point " << c.point + 1;
        ASSERT_EQ(zap_disarm("static_test", c.point + 1), 0u);
    }
}

// The tables event marks only the change between no static route and some in the VRF: the first
// commit publishes it as an update, the last delete as a delete. The expected order runs from the
// outside in: tables, protocol state, route state, next hop.
TEST_F(OcniScenario, CommitsPublishPathAndTableEvents)
{
    start();
    clear_events();
    route_path first = via(P64, NH1);
    commit_ok(set(first));
    std::string proto = LR + protocol_path("default");
    std::string route = proto + "static-routes/static__list_S/" + enc(P64);
    std::string tables = TABLES + vrf_path("default") + "tables/table__list_S__bag_" OCNI_TABLES_RECORD "/" +
                         OCNI_TABLES_KEY;
    std::string hop = route + "/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/" + enc("##" + NH1 + "##");
    EXPECT_EQ(events(), (std::vector<std::string>{"update " + tables, "update " + proto + "state__bag_overlay_ocni_state",
                                                  "update " + route + "/state__bag_overlay_ocni_static_state",
                                                  "update " + hop}));

    // Routes in between, and routes of another table of the VRF, publish no
    // tables event.
    clear_events();
    route_path second = via(P48, NH1);
    route_path other_table = via(P_X, NH2);
    other_table.table = "t1";
    other_table.table_form = "ord_f";
    commit_ok(set(second) + set(other_table));
    // The route called first stays configured here, so the VRF never runs out of static routes.
    commit_ok(del(other_table) + del(second));
    for (const std::string &e : events())
        EXPECT_EQ(e.find(TABLES), std::string::npos) << e;

    clear_events();
    commit_ok(del(first));
    std::vector<std::string> ev = events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0], "delete " + tables);
    EXPECT_EQ(ev[3], "delete " + hop);
}

// The producer goes with platformd; the process starts it again on the new
// one with its next event.
TEST_F(OcniScenario, AProducerLostWithPlatformdIsStartedAgain)
{
    start();
    commit_ok(set(via(P64, NH1)));
    fx.restart();
    store_commit_outcome out;
    for (int i = 0; i < 100; i++) {
        // The condition is never true, so the pump runs for its whole limit and the process gets
        // time to connect to the new platformd before the commit is tried again.
        pump->run_until([] { return false; }, 100);
        if ((out = commit(set(via(P48, NH1)))).code == 0)
            break;
    }
    ASSERT_EQ(out.code, 0u) << out.text;
    // The route through P64 is still configured, so the VRF already had static routes and the
    // commit adds no tables event: protocol state, route state and next hop remain.
    EXPECT_EQ(events().size(), 3u) << "the new route's three events";
}

}  // namespace
