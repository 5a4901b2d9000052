// Configuration items, their checks and the route maximum: a static process
// in-process against the store of a platformd thread. Each batch is
// committed whole and its outcome (the refused item's code) and the routes
// the process then holds are checked.
//
// Error counters are observed through the counters' observer, and the BFD
// timer updates of the next-hop records through the configuration's seam.
#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ip_static_config.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_otdb.h"
#include "ip_static_stats.h"
#include "ip_static_vtr.h"
#include "qel_errmsg.h"
#include "sr_paths.h"
#include "static_process_fixture.h"
#include "control/control_service.h"
#include "registry/registry_service.h"

namespace {

// Commits batches of set and delete lines to a running static process and checks the result code,
// the counters and the paths left behind. via_nh and via_if describe a path, set and del turn it
// into batch lines, commit applies them, and path, route and table look up what the process then
// holds. Two hooks installed before main write into g_counters and g_bfd_updates, which SetUp
// clears before it starts the process. The tests build for either address family: fam takes the
// IPv6 text first and the IPv4 text second, and IP_STATIC_IPV4 selects the cases that exist in one
// family only.
std::map<uint32_t, uint32_t> g_counters;
std::vector<uint32_t> g_bfd_updates;  // new intervals of the BFD timer updates

}  // namespace

static void count_error(uint32_t index, uint32_t n)
{
    // An index seen for the first time starts from 0, because operator[] creates the entry.
    g_counters[index] += n;
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);

static ekkono bfd_update_recorded(struct ip_static_tdb_td *, const ip_static_addr_td *, uint32_t, uint32_t, uint32_t,
                                  uint32_t new_interval, uint32_t, uint32_t, const ip_static_addr_td *,
                                  const ip_static_addr_td *)
{
    // Takes the place of the configured update function, keeps just the new interval and reports
    // success. The length of g_bfd_updates therefore tells how many timer-only updates were asked
    // for.
    g_bfd_updates.push_back(new_interval);
    return 0;
}
// The comma expression makes the assignment while globals are initialised, and the bool exists
// only to carry it. g_bfd_updates is defined earlier in the same file and so is already
// constructed.
[[maybe_unused]] const bool g_bfd_updates_recorded = (ip_static_config_bfd_update_fn = bfd_update_recorded, true);

namespace {

using static_process::fam;
using static_process::fallback_path;
using static_process::max_path;
using static_process::route_path;
using static_process::del;
using static_process::set;

// Marks a refusal for which expect_refused should leave the counters unchecked.
constexpr int NO_COUNTER = -1;

const std::string P1 = fam("2001:db8:1::/64", "10.1.0.0/16");
const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");
const std::string P3 = fam("2001:db8:3::/64", "10.3.0.0/16");
const std::string NH = fam("2001:db8::1", "192.0.2.1");
const std::string SRC_HEX = fam("20010db8000000000000000000000009", "c0000209");

// Describes a path with a next-hop address and no interface; callers change single fields of the
// result to build their special cases.
route_path via_nh(const std::string &prefix, const std::string &vrf = "default")
{
    route_path r;
    r.vrf = vrf;
    r.prefix = prefix;
    r.nexthop = NH;
    return r;
}

// Describes a path with an interface and no next-hop address, which the process flags as
// IP_STATIC_PATH_FLAG_INTF_ONLY once it is configured.
route_path via_if(const std::string &prefix, const std::string &ifname, const std::string &vrf = "default",
                  const std::string &table = "default")
{
    route_path r;
    r.vrf = vrf;
    r.prefix = prefix;
    r.ifname = ifname;
    r.table = table;
    return r;
}

struct StaticConfigTest : static_process::Fixture {
    void SetUp() override
    {
        // Cleared before start(), so that whatever is recorded while the process starts belongs to
        // this test.
        g_counters.clear();
        g_bfd_updates.clear();
        start();
    }

    // A commit refused with `row`, counting `counter` once (when there is
    // one), and nothing configured by it.
    void expect_refused(const std::string &batch, uint32_t row, int counter, const std::string &what)
    {
        uint32_t routes = ip_static_config_route_count;
        // Has to be a copy, because the commit changes g_counters through the observer. An index
        // missing from either map reads as 0, so a counter's first increment is seen as 0 to 1.
        auto before = g_counters;
        store_commit_outcome out = commit(batch);
        EXPECT_EQ(out.code, IP_STATIC_ERR(row)) << what << ": " << out.text;
        if (counter != NO_COUNTER) {
            EXPECT_EQ(g_counters[(uint32_t)counter], before[(uint32_t)counter] + 1) << what << ": counter " << counter;
        }
        // The refused batch must not have moved the route count, even if some of its items passed
        // their own checks.
        EXPECT_EQ(ip_static_config_route_count, routes) << what;
    }
};

// --- Checks of an item --------------------------------------------------------------

struct check_case {
    // Label shown in failure messages.
    const char *what;
    std::string batch;
    // Passed through IP_STATIC_ERR to get the code the commit must return.
    uint32_t row;
    int counter;
};

std::vector<check_case> check_cases()
{
    // Used by the IPv6 cases only, as martian below is used by the IPv4 ones.
    route_path link_local = via_nh(P1);
    link_local.nexthop = "fe80::1";
    // Has a prefix but neither next hop nor interface.
    route_path nowhere;
    nowhere.prefix = P1;
    route_path tunnel_ep = via_if(P1, "Tunnel1");
    tunnel_ep.explicit_path = "ep1";
    route_path reserved = via_nh(P1, "all");
    route_path cross_reserved = via_nh(P1);
    cross_reserved.nh_vrf = "global";
    route_path same_vrf = via_nh(P1, "red");
    same_vrf.nh_vrf = "red";
    route_path martian = via_nh(P1);
    martian.nexthop = "127.0.0.1";
    // The arguments to fam are swapped on purpose, which gives a prefix of the family this build
    // does not handle, while the next hop stays in the right one.
    route_path other_family = via_nh(fam("10.1.0.0/16", "2001:db8::/64"));
    // Values sit close to their limits where there is one: 129 and 33 are one bit longer than an
    // IPv6 and an IPv4 address. The last two entries need two items, since Tunnel1 in red is fine
    // alone and only the second use clashes with it.
    std::vector<check_case> cases = {
        {"length beyond the family", set(via_nh(fam("2001:db8::/129", "10.0.0.0/33"))),
         IP_STATIC_ERR_ROW_INVALID_LENGTH, IP_STATIC_ERRCNT_INVLD_LEN},
        {"distance 255", set(via_nh(P1), "distance=255"), IP_STATIC_ERR_ROW_INVALID_DISTANCE,
         IP_STATIC_ERRCNT_INVLD_DISTANCE},
        {"host bits set", set(via_nh(fam("2001:db8::1/64", "10.1.0.1/16"))), IP_STATIC_ERR_ROW_HOST_BITS,
         IP_STATIC_ERRCNT_HOST_BITS_SET},
        {"multihop BFD with an interface", set(via_if(P1, "Tunnel1"), "bfd_multihop=1 bfd_source=" + SRC_HEX),
         IP_STATIC_ERR_ROW_BFD_MH_INTERFACE, IP_STATIC_ERRCNT_BFD_MH_WITH_INTF},
        {"multihop given as 0 without a source", set(via_nh(P1), "bfd_multihop=0"),
         IP_STATIC_ERR_ROW_BFD_MH_NO_SOURCE, IP_STATIC_ERRCNT_BFD_MH_NO_SRC_IP},
        {"neither next hop nor interface", set(nowhere), IP_STATIC_ERR_ROW_NO_NEXTHOP,
         IP_STATIC_ERRCNT_NO_FRWRDNG_INFO},
        {"interface without Eth and an explicit path", set(tunnel_ep), IP_STATIC_ERR_ROW_INVALID_CONFIG,
         IP_STATIC_ERRCNT_INVALID_CONF},
        {"reserved VRF name", set(reserved), IP_STATIC_ERR_ROW_RESERVED_VRF, IP_STATIC_ERRCNT_RESTRICTED_VRF},
        {"reserved next-hop VRF name", set(cross_reserved), IP_STATIC_ERR_ROW_RESERVED_VRF,
         IP_STATIC_ERRCNT_RESTRICTED_VRF},
        {"next-hop VRF is its own", set(same_vrf), IP_STATIC_ERR_ROW_SAME_VRF, IP_STATIC_ERRCNT_FALLBACK_VRF},
        {"BFD without a next-hop address", set(via_if(P1, "Tunnel1"), "bfd_enable=1"),
         IP_STATIC_ERR_ROW_BFD_NO_NEXTHOP, NO_COUNTER},
        {"permanent and tracked", set(via_nh(P1), "permanent=1 object_name=t1"), IP_STATIC_ERR_ROW_INVALID_CONFIG,
         IP_STATIC_ERRCNT_INVALID_CONF},
        {"prefix of the other family", set(other_family), IP_STATIC_ERR_ROW_ADDRESS_FAMILY,
         IP_STATIC_ERRCNT_INVLD_AFI},
        {"same interface in two VRFs of one batch",
         set(via_if(P1, "Tunnel1", "red")) + set(via_if(P2, "Tunnel1", "blue")), IP_STATIC_ERR_ROW_IF_OTHER_VRF,
         NO_COUNTER},
        {"same interface in two tables of one VRF",
         set(via_if(P1, "Tunnel1", "red")) + set(via_if(P2, "Tunnel1", "red", "t2")),
         IP_STATIC_ERR_ROW_INVALID_CONFIG, NO_COUNTER},
    };
#ifdef IP_STATIC_IPV4
    cases.push_back({"multicast prefix", set(via_nh("224.1.0.0/16")), IP_STATIC_ERR_ROW_PREFIX_MCAST,
                     IP_STATIC_ERRCNT_INVLD_MCAST});
    // Class E and 0/8 share one code and one counter, while multicast above has its own pair.
    cases.push_back({"class E prefix", set(via_nh("240.0.0.0/8")), IP_STATIC_ERR_ROW_INVALID_PREFIX,
                     IP_STATIC_ERRCNT_INVLD_PREFIX});
    cases.push_back({"prefix in 0/8", set(via_nh("0.1.0.0/16")), IP_STATIC_ERR_ROW_INVALID_PREFIX,
                     IP_STATIC_ERRCNT_INVLD_PREFIX});
    cases.push_back({"martian next hop", set(martian), IP_STATIC_ERR_ROW_INVALID_NEXTHOP,
                     IP_STATIC_ERRCNT_INVLD_NEXTHOP});
    // The same algorithm=128 is accepted by the IPv6 build in the default VRF, so here the refusal
    // comes from the family.
    cases.push_back({"any algorithm", set(via_nh(P1), "algorithm=128"), IP_STATIC_ERR_ROW_INVALID_CONFIG, NO_COUNTER});
#else
    // The same kind of next hop passes in ItemsThatPassTheChecks, where an interface is given with
    // it.
    cases.push_back({"link-local next hop without interface", set(link_local), IP_STATIC_ERR_ROW_LINK_LOCAL,
                     NO_COUNTER});
    // 127 and 256 are refused, while ItemsThatPassTheChecks has 128 accepted in the default VRF.
    cases.push_back({"algorithm 127", set(via_nh(P1), "algorithm=127"), IP_STATIC_ERR_ROW_INVALID_CONFIG, NO_COUNTER});
    cases.push_back({"algorithm 256", set(via_nh(P1), "algorithm=256"), IP_STATIC_ERR_ROW_INVALID_CONFIG, NO_COUNTER});
    // 128 is a valid algorithm, which leaves the VRF as the only ground for refusal.
    cases.push_back({"algorithm in a named VRF", set(via_nh(P1, "red"), "algorithm=128"),
                     IP_STATIC_ERR_ROW_INVALID_CONFIG, NO_COUNTER});
#endif
    return cases;
}

TEST_F(StaticConfigTest, EachCheckRefusesWithItsCodeAndCounter)
{
    // The cases run one after another against the same process, so a refused batch that left
    // something behind could upset a later case. Several of them use Tunnel1 in red, for example.
    for (const check_case &c : check_cases()) {
        expect_refused(c.batch, c.row, c.counter, c.what);
        EXPECT_EQ(route("default", P1), nullptr) << c.what;
    }
}

TEST_F(StaticConfigTest, ItemsThatPassTheChecks)
{
    route_path eth = via_if(P1, "GigE0");
    std::vector<std::pair<const qel_msg_rec_t *, std::string>> messages;
    // The lambda captures nothing so that it can be passed as a plain function pointer; the vector
    // reaches it through the void pointer given as second argument.
    qel_errmsg_set_sink(
        [](const qel_msg_rec_t *rec, int, const char *text, void *sink) {
            static_cast<std::vector<std::pair<const qel_msg_rec_t *, std::string>> *>(sink)->emplace_back(rec, text);
        },
        &messages);
    store_commit_outcome out = commit(set(eth) + set(via_nh(P3)));
    // The sink is removed before the first ASSERT, which could leave the test early while the sink
    // still pointed at the local vector.
    qel_errmsg_set_sink(nullptr, nullptr);
    ASSERT_EQ(out.code, 0u) << out.text;
    // The route through an Ethernet-like interface without next hop is
    // only remarked on.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, qel_msg_rec_ip_static_config_nexthop_ether_interface_getfn());
    // The message is searched for the address part of P1 alone, the text before the slash, such as
    // 10.1.0.0.
    EXPECT_NE(messages[0].second.find(P1.substr(0, P1.find('/'))), std::string::npos) << messages[0].second;
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_EQ(path("default", P1)->path_flags, (uint32_t)IP_STATIC_PATH_FLAG_INTF_ONLY);
    ASSERT_NE(path("default", P3), nullptr);
    EXPECT_EQ(path("default", P3)->path_flags, 0u);
    // An explicit path goes with an Ethernet-like interface.
    ip_static_addr_td p2 = static_process::addr(P2.substr(0, P2.find('/')));
    EXPECT_EQ(ip_static_config_check_item("default", "ord_d", nullptr, &p2, (uint32_t)std::stoul(P2.substr(P2.find('/') + 1)), 0, nullptr, "HundredGigE1", 1, "ep1",
                                          nullptr, 0, 0),
              0u);
#ifndef IP_STATIC_IPV4
    // The IPv4 text can stay empty because this block is compiled for IPv6 only.
    route_path ll = via_if(fam("2001:db8:4::/64", ""), "Tunnel1");
    ll.nexthop = "fe80::1";
    EXPECT_EQ(commit(set(ll) + set(via_nh("2001:db8:5::/64"), "algorithm=128")).code, 0u);
    EXPECT_EQ(path("default", "2001:db8:5::/64")->algorithm, 128u);
#endif
}

TEST_F(StaticConfigTest, NoMessageInSatelliteMode)
{
    std::string why;
    // The setting belongs to the platformd side, so it is changed through fx.get and must be in
    // place before the commit below.
    ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting("satellite_mode", "1", &why); }),
              0u);
    int count = 0;
    qel_errmsg_set_sink([](const qel_msg_rec_t *, int, const char *, void *c) { ++*static_cast<int *>(c); }, &count);
    // The same route draws exactly one message in ItemsThatPassTheChecks, so a count of 0 here is
    // due to the setting.
    EXPECT_EQ(commit(set(via_if(P1, "GigE0"))).code, 0u);
    qel_errmsg_set_sink(nullptr, nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(StaticConfigTest, AnInterfaceOfAnotherVrfIsRefusedAcrossBatches)
{
    ASSERT_EQ(commit(set(via_if(P1, "Tunnel1", "red"))).code, 0u);
    // Against a path from an earlier batch the clash raises IP_STATIC_ERRCNT_INVALID_VRF. Within a
    // single batch the same code is expected without a counter, as in check_cases.
    expect_refused(set(via_if(P2, "Tunnel1", "blue")), IP_STATIC_ERR_ROW_IF_OTHER_VRF, IP_STATIC_ERRCNT_INVALID_VRF,
                   "Tunnel1 in blue");
    // A cross-VRF path's interface belongs to the next-hop VRF.
    route_path cross = via_if(P2, "Tunnel1", "blue");
    // The path lives in blue, but its interface now counts as red's, which agrees with the first
    // commit.
    cross.nh_vrf = "red";
    EXPECT_EQ(commit(set(cross)).code, 0u);
    // Null0 may be used anywhere; once red's path is gone, so may Tunnel1.
    EXPECT_EQ(commit(set(via_if(P3, "Null0", "red")) + set(via_if(P3, "Null0", "blue"))).code, 0u);
    // Both paths tie Tunnel1 to red, the second through its next-hop VRF, so both have to go
    // before blue can take the interface.
    ASSERT_EQ(commit(del(via_if(P1, "Tunnel1", "red")) + del(cross)).code, 0u);
    EXPECT_EQ(commit(set(via_if(P2, "Tunnel1", "blue"))).code, 0u);
}

// --- The six patterns --------------------------------------------------------------

TEST_F(StaticConfigTest, EveryPatternCreatesAndDeletesItsRoutes)
{
    route_path named = via_nh(P1, "red");
    route_path dflt = via_nh(P1);
    route_path in_table = via_if(P2, "Tunnel1", "default", "t1");
    in_table.table_form = "ord_f";
    std::string fb_default = fallback_path("default", P3, "red");
    std::string fb_named = fallback_path("blue", P3, "default");
    // Six items but five routes: the line for the maximum is configuration of its own and does not
    // add to the route count checked below.
    std::string batch = "set " + max_path() + " maximum=10\n" + set(named, "distance=7") + set(dflt) +
                        set(in_table) + "set " + fb_default + "\n" + "set " + fb_named + "\n";
    store_commit_outcome out = commit(batch);
    ASSERT_EQ(out.code, 0u) << out.item << " " << out.path << ": " << out.text;
    EXPECT_EQ(ip_static_config_max_get(), 10u);
    EXPECT_EQ(ip_static_config_route_count, 5u);
    ASSERT_NE(path("red", P1), nullptr);
    EXPECT_EQ(path("red", P1)->distance, 7u);
    ASSERT_NE(path("default", P1), nullptr);
    // A path through a next hop alone has none of the rarely set fields.
    EXPECT_EQ(path("default", P1)->extra, nullptr);
    ASSERT_NE(path("default", P2, "t1"), nullptr);
    EXPECT_EQ(path("default", P2, "t1")->path_flags, (uint32_t)IP_STATIC_PATH_FLAG_INTF_ONLY);
    EXPECT_NE(path("default", P2, "t1")->extra, nullptr);
    // Fallback routes lead to the fallback VRF's default table.
    ASSERT_NE(path("default", P3), nullptr);
    // The next-hop table of the default VRF's fallback route must be red's table, and that of
    // blue's route below the default VRF's.
    EXPECT_EQ(ip_static_path_extra(path("default", P3)).nh_tdb, table("red"));
    ASSERT_NE(path("blue", P3), nullptr);
    EXPECT_EQ(ip_static_path_extra(path("blue", P3)).nh_tdb, table("default"));

    // The delete lines carry paths without values. Deleting the maximum brings back
    // IP_STATIC_CONFIG_MAX_DEFAULT, not an absence of any limit.
    out = commit("delete " + max_path() + "\n" + del(named) + del(dflt) + del(in_table) + "delete " + fb_default +
                 "\ndelete " + fb_named + "\n");
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_max_get(), IP_STATIC_CONFIG_MAX_DEFAULT);
    EXPECT_EQ(ip_static_config_route_count, 0u);
    // Looks up the route and not just its path, so an empty route left in a table would fail here.
    EXPECT_EQ(route("red", P1), nullptr);
    EXPECT_EQ(route("default", P1), nullptr);
    EXPECT_EQ(route("default", P2, "t1"), nullptr);
    EXPECT_EQ(route("default", P3), nullptr);
    EXPECT_EQ(route("blue", P3), nullptr);
}

// A batch that changes which tables a table's routes lead to sends that
// change to the registry when it ends: the first such route adds the
// table's list, the last one's deletion empties it.
TEST_F(StaticConfigTest, CoLocationChangesReachTheRegistryWhenTheBatchEnds)
{
    // The process produces co-location lists where the platform downloads
    // them.
    std::string why;
    ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting("qdl_supported", "1", &why); }),
              0u)
        << why;
    ASSERT_EQ(ip_static_vtr_init(evm, &ctx), 0u);
    pump->run_until_idle();
    registry_service &reg = *fx.server().service<registry_service>();
    uint32_t red = 0;
    // Defines red and its table in the registry first, so that its id is known here and can be
    // compared with the list the process sends.
    ASSERT_EQ(fx.get([&] {
        reg.vrf_define("red", nullptr);
        return reg.table_define("red", "default", IP_STATIC_AFI, 1, &red);
    }),
              0u);
    pump->run_until_idle();
    auto lists = [&] {
        // Copies the producers out through fx.get and takes the first one's lists. With no
        // producer yet the result is an empty map, so the comparison fails without indexing an
        // empty container.
        auto p = fx.get([&] { return reg.state().producers(); });
        return p.empty() ? std::map<uint32_t, std::vector<uint32_t>>{} : p[0].colocation;
    };
    // A route of its own keeps the table while the fallback route comes and goes.
    ASSERT_EQ(commit(set(via_nh(P1)) + "set " + fallback_path("default", P3, "red") + "\n").code, 0u);
    ASSERT_NE(table("default"), nullptr);
    const uint32_t dflt = table("default")->tableid;
    ASSERT_NE(dflt, 0u);
    EXPECT_EQ(lists()[dflt], std::vector<uint32_t>{red});

    ASSERT_EQ(commit("delete " + fallback_path("default", P3, "red") + "\n").code, 0u);
    // The entry itself must be gone; a table left with an empty list would still count as 1.
    EXPECT_EQ(lists().count(dflt), 0u);
}

TEST_F(StaticConfigTest, FallbackLoopsAreRefused)
{
    // Accepted, as red falling back to blue is no loop yet. Only the reverse direction for the
    // same prefix closes it.
    ASSERT_EQ(commit("set " + fallback_path("red", P1, "blue") + "\n").code, 0u);
    expect_refused("set " + fallback_path("blue", P1, "red") + "\n", IP_STATIC_ERR_ROW_LOOP, NO_COUNTER,
                   "blue back to red");
    // Uses P2, for which no fallback exists, so the refusal rests on red pointing at itself. That
    // has its own code and counter, unlike the loop above.
    expect_refused("set " + fallback_path("red", P2, "red") + "\n", IP_STATIC_ERR_ROW_SAME_VRF,
                   IP_STATIC_ERRCNT_FALLBACK_VRF, "red to itself");
}

// --- Changes -------------------------------------------------------------------------

TEST_F(StaticConfigTest, AChangeRecreatesThePathAndKeepsItsIndex)
{
    ASSERT_EQ(commit(set(via_nh(P1), "distance=5 index=a")).code, 0u);
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_STREQ(ip_static_topology_path_index(path("default", P1)), "a");

    // Distance and index change together: the new distance 9 takes effect, but the path keeps
    // index a from when it was first made.
    ASSERT_EQ(commit(set(via_nh(P1), "distance=9 index=b")).code, 0u);
    ip_static_path_td *p = path("default", P1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->distance, 9u);
    EXPECT_STREQ(ip_static_topology_path_index(p), "a");
    EXPECT_EQ(ip_static_config_route_count, 1u);

    // Nothing of the path changes: it stays as it is.
    ASSERT_EQ(commit(set(via_nh(P1), "distance=9 index=c")).code, 0u);
    // The same pointer as before shows that the path was not made again; a different index by
    // itself does not count as a change.
    EXPECT_EQ(path("default", P1), p);
    EXPECT_EQ(ip_static_config_route_count, 1u);

    ASSERT_EQ(commit(del(via_nh(P1))).code, 0u);
    EXPECT_EQ(route("default", P1), nullptr);
    EXPECT_EQ(ip_static_config_route_count, 0u);
}

TEST_F(StaticConfigTest, OnlyATimerChangeOfBfdLeavesThePathAlone)
{
    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=100")).code, 0u);
    ip_static_path_td *p = path("default", P1);
    ASSERT_NE(p, nullptr);

    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=300")).code, 0u);
    // Exactly one update with the new interval, and the unchanged pointer below shows that the
    // path was not rebuilt for it.
    EXPECT_EQ(g_bfd_updates, std::vector<uint32_t>{300});
    EXPECT_EQ(path("default", P1), p);

    // With the distance, the path is made again with the new timers.
    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=400 distance=3")).code, 0u);
    // Still 1, so this change went through making the path again and not through the update hook;
    // the interval 400 is then read from the new path's next-hop record.
    EXPECT_EQ(g_bfd_updates.size(), 1u);
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_EQ(path("default", P1)->distance, 3u);
    EXPECT_EQ(path("default", P1)->nhdb->bfd_interval, 400u);
}

TEST_F(StaticConfigTest, ATimerChangeWithAnotherTrackedObjectOrIndexIsNotBfdOnly)
{
    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=100 object_name=t1 index=a")).code, 0u);
    // The interval changes along with the tracked object here, and along with the index in the
    // next commit. Either one is enough to rule out the timer-only update, so the hook must stay
    // unused.
    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=200 object_name=t2 index=a")).code, 0u);
    ASSERT_EQ(commit(set(via_nh(P1), "bfd_enable=1 interval=300 object_name=t2 index=b")).code, 0u);
    EXPECT_TRUE(g_bfd_updates.empty());
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_STREQ(ip_static_topology_object_name_from_path(path("default", P1)), "t2");
    EXPECT_EQ(path("default", P1)->nhdb->bfd_interval, 300u);
}

// --- Batches and the maximum --------------------------------------------------------

TEST_F(StaticConfigTest, TheMaximumHoldsAcrossBatches)
{
    ASSERT_EQ(commit("set " + max_path() + " maximum=2\n").code, 0u);
    // None of the three is too many by itself; the batch as a whole is, and the counter goes up
    // once for it.
    expect_refused(set(via_nh(P1)) + set(via_nh(P2)) + set(via_nh(P3)), IP_STATIC_ERR_ROW_MAX_ROUTES,
                   IP_STATIC_ERRCNT_MAX_ROUTES, "three routes over a maximum of 2");
    EXPECT_EQ(route("default", P1), nullptr);

    ASSERT_EQ(commit(set(via_nh(P1)) + set(via_nh(P2))).code, 0u);
    expect_refused(set(via_nh(P3)), IP_STATIC_ERR_ROW_MAX_ROUTES, IP_STATIC_ERRCNT_MAX_ROUTES, "a third later");
    // A deletion in the same batch makes room.
    EXPECT_EQ(commit(del(via_nh(P1)) + set(via_nh(P3))).code, 0u);
    // Two routes, less one deleted, plus one set, stays at the maximum of 2.
    EXPECT_EQ(ip_static_config_route_count, 2u);
    // A maximum raised in the batch counts for the batch's own routes.
    EXPECT_EQ(commit("set " + max_path() + " maximum=3\n" + set(via_nh(P1))).code, 0u);
    EXPECT_EQ(ip_static_config_route_count, 3u);
    // Three routes exist, so two more make five, over the maximum of 4 set in the same batch.
    expect_refused("set " + max_path() + " maximum=4\n" + set(via_nh(P1, "red")) + set(via_nh(P2, "red")),
                   IP_STATIC_ERR_ROW_MAX_ROUTES, IP_STATIC_ERRCNT_MAX_ROUTES, "two more over 4");
    // The raise to 4 was part of the refused batch, so it must be undone with it.
    EXPECT_EQ(ip_static_config_max_get(), 3u);
}

TEST_F(StaticConfigTest, TheMaximumItself)
{
    ASSERT_EQ(commit(set(via_nh(P1)) + set(via_nh(P2))).code, 0u);
    // 0 and 140001 lie just outside the accepted range; 140000 is committed successfully further
    // down.
    expect_refused("set " + max_path() + " maximum=0\n", IP_STATIC_ERR_ROW_MAX_RANGE, IP_STATIC_ERRCNT_INVLD_MAX, "0");
    expect_refused("set " + max_path() + " maximum=140001\n", IP_STATIC_ERR_ROW_MAX_RANGE, IP_STATIC_ERRCNT_INVLD_MAX,
                   "140001");
    // 1 is within the range but below the two routes already configured, which gives a different
    // code. A maximum equal to the route count is accepted next.
    expect_refused("set " + max_path() + " maximum=1\n", IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES,
                   IP_STATIC_ERRCNT_CONFLICTING_MAX, "below the routes");
    EXPECT_EQ(commit("set " + max_path() + " maximum=2\n").code, 0u);

    std::vector<std::string> changes;
    qel_errmsg_set_sink([](const qel_msg_rec_t *, int, const char *text, void *c) {
        static_cast<std::vector<std::string> *>(c)->push_back(text);
    }, &changes);
    EXPECT_EQ(commit("set " + max_path() + " maximum=140000\n").code, 0u);
    // Setting the same value again succeeds but must draw no message, which is why one text is
    // expected for two commits.
    EXPECT_EQ(commit("set " + max_path() + " maximum=140000\n").code, 0u);
    qel_errmsg_set_sink(nullptr, nullptr);
    EXPECT_EQ(changes, std::vector<std::string>{
                           "The maximum number of configurations for static routes has been changed from 2 to 140000"});
}

TEST_F(StaticConfigTest, ABatchThatEndsPartWayLeavesNothingForTheNext)
{
    // The last item never reaches the process: its next hop is no address.
    route_path bad = via_nh(P2, "red");
    bad.nexthop = "not-an-address";
    // The first item is good and the second is refused, so the process has begun a batch that will
    // not be completed.
    store_commit_outcome out = commit(set(via_if(P1, "Tunnel1", "red")) + set(bad));
    ASSERT_NE(out.code, 0u);
    // Items are counted from 1, so this is the second line.
    EXPECT_EQ(out.item, 2u);
    EXPECT_EQ(route("red", P1), nullptr);
    // Tunnel1 was never configured in red.
    out = commit(set(via_if(P1, "Tunnel1", "blue")));
    // Had the abandoned use of Tunnel1 in red been remembered, this commit would be refused as an
    // interface of another VRF.
    EXPECT_EQ(out.code, 0u) << out.text;

    // A batch begun by the maximum's item, after a refused one.
    ASSERT_EQ(commit("set " + max_path() + " maximum=2\n").code, 0u);
    // Blue already holds one route from above, so two more make three.
    expect_refused(set(via_nh(P1)) + set(via_nh(P2)), IP_STATIC_ERR_ROW_MAX_ROUTES, IP_STATIC_ERRCNT_MAX_ROUTES,
                   "over 2");
    // One existing route and one new one just fit the maximum of 2. Routes still counted from the
    // refused batch would push this over.
    EXPECT_EQ(commit("set " + max_path() + " maximum=2\n" + set(via_nh(P2))).code, 0u);
}

// --- Start-up ------------------------------------------------------------------------

// Without its error catalogue the configuration does not start, and so the
// process does not either.
TEST(StaticConfigInit, NoCatalogueNoStart)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/sr-noroot-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("SR_ROOT", dir, 1);
    // Must follow the setenv, so that paths are worked out again from the new, empty root.
    sr_paths_reset();
    event_manager_t *evm = event_create_manager(0, 0, 8);
    // The missing catalogue must come back as the plain errno value ENOENT, not as one of the
    // IP_STATIC_ERR codes.
    EXPECT_EQ(ip_static_config_init(IP_STATIC_AFI_NAME "/", evm), (ekkono)ENOENT);
    event_destroy_manager(evm);
    rmdir(dir);
}

}  // namespace
