// Static routes configured through the store: a static process started as
// its launcher starts it, against platformd in a thread of the test, takes
// whole batches, refuses a batch whole, keeps the route maximum across
// batches and refuses loops through fallback VRFs. What it holds is read
// from its tables.
#include <gtest/gtest.h>

#include <string>

#include "ip_static_config.h"
#include "unit/ip_static/static_process_fixture.h"

namespace {

using static_process::fallback_path;
using static_process::fam;
using static_process::max_path;
using static_process::route_path;

const std::string NH1 = fam("2001:db8::1", "192.0.2.1");
const std::string NH2 = fam("2001:db8::2", "192.0.2.2");

std::string prefix(int i)
{
    return fam(("2001:db8:" + std::to_string(i) + "::/64").c_str(), ("10." + std::to_string(i) + ".0.0/16").c_str());
}

route_path via(int i, const std::string &nh, const std::string &vrf = "default")
{
    route_path r;
    r.vrf = vrf;
    r.prefix = prefix(i);
    r.nexthop = nh;
    return r;
}

std::string set(const route_path &r, const std::string &fields = "")
{
    return "set " + r.text() + " " + fields + "\n";
}

std::string del(const route_path &r)
{
    return "delete " + r.text() + "\n";
}

using ConfigScenario = static_process::Fixture;

TEST_F(ConfigScenario, RoutesAreCreatedChangedAndDeleted)
{
    start();
    store_commit_outcome out =
        commit(set(via(1, NH1), "index=one") + set(via(2, NH1), "distance=20") + set(via(3, NH2, "red")));
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_route_count, 3u);
    ASSERT_NE(path("default", prefix(1)), nullptr);
    ASSERT_NE(path("red", prefix(3)), nullptr);
    EXPECT_EQ(path("default", prefix(2))->distance, 20u);

    // A second next hop for one route, and a new distance for another: the
    // changed path is made anew and keeps its index.
    route_path second = via(1, NH2);
    out = commit(set(second, "distance=5") + set(via(1, NH1), "distance=3 index=two"));
    ASSERT_EQ(out.code, 0u) << out.text;
    ip_static_route_td *r = route("default", prefix(1));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->paths.count, 2u);
    EXPECT_EQ(r->paths.head->distance, 3u);
    EXPECT_STREQ(ip_static_topology_path_index(r->paths.head), "one");
    EXPECT_EQ(r->paths.head->next->distance, 5u);

    out = commit(del(via(1, NH1)) + del(second) + del(via(2, NH1)) + del(via(3, NH2, "red")));
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_route_count, 0u);
    EXPECT_EQ(route("default", prefix(1)), nullptr);
    EXPECT_EQ(route("default", prefix(2)), nullptr);
    EXPECT_EQ(route("red", prefix(3)), nullptr);
}

TEST_F(ConfigScenario, ARefusedBatchLeavesNothingApplied)
{
    start();
    route_path bad = via(3, NH1);
    bad.prefix = fam("2001:db8:3::1/64", "10.3.0.1/16");
    store_commit_outcome out = commit(set(via(1, NH1)) + set(via(2, NH1)) + set(bad));
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_HOST_BITS));
    EXPECT_EQ(out.item, 3u);
    EXPECT_EQ(out.text, "Inconsistent address and mask: Destination network address may not have host bits set");
    EXPECT_EQ(ip_static_config_route_count, 0u);
    EXPECT_EQ(route("default", prefix(1)), nullptr);
    EXPECT_EQ(route("default", prefix(2)), nullptr);

    // The same batch without the bad item goes through.
    ASSERT_EQ(commit(set(via(1, NH1)) + set(via(2, NH1))).code, 0u);
    EXPECT_EQ(ip_static_config_route_count, 2u);
}

TEST_F(ConfigScenario, TheMaximumHoldsAcrossBatches)
{
    start();
    ASSERT_EQ(commit("set " + max_path() + " maximum=3\n" + set(via(1, NH1)) + set(via(2, NH1))).code, 0u);
    store_commit_outcome out = commit(set(via(3, NH1)) + set(via(4, NH1)));
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_ROUTES));
    EXPECT_EQ(out.item, 2u);
    EXPECT_EQ(route("default", prefix(3)), nullptr);
    // Lowering the maximum below what is configured is refused; raising it
    // in the same batch as the routes lets them in.
    EXPECT_EQ(commit("set " + max_path() + " maximum=1\n").code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES));
    ASSERT_EQ(commit("set " + max_path() + " maximum=4\n" + set(via(3, NH1)) + set(via(4, NH1))).code, 0u);
    EXPECT_EQ(ip_static_config_route_count, 4u);
    EXPECT_EQ(ip_static_config_max_get(), 4u);
}

TEST_F(ConfigScenario, LoopsThroughFallbackVrfsAreRefused)
{
    start();
    ASSERT_EQ(commit("set " + fallback_path("red", prefix(1), "blue") + "\n" + "set " +
                     fallback_path("blue", prefix(1), "green") + "\n")
                  .code,
              0u);
    ASSERT_NE(path("red", prefix(1)), nullptr);
    EXPECT_EQ(path("red", prefix(1))->nh_tdb, table("blue"));

    store_commit_outcome out = commit("set " + fallback_path("green", prefix(1), "red") + "\n");
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP));
    EXPECT_EQ(route("green", prefix(1)), nullptr);
    // Another prefix has no loop.
    EXPECT_EQ(commit("set " + fallback_path("green", prefix(2), "red") + "\n").code, 0u);
}

}  // namespace
