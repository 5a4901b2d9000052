// Static routes configured through the store: a static process started as
// its launcher starts it, against platformd in a thread of the test, takes
// whole batches, refuses a batch whole, keeps the route maximum across
// batches and refuses loops through fallback VRFs. What it holds is read
// from its tables, and what reaches the RIB from the RIB's control face,
// where routes of another protocol cover the next hops.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_static_config.h"
#include "rib/rib_service.h"
#include "unit/ip_static/static_process_fixture.h"
#include "vtr.h"

namespace {

using static_process::fallback_path;
using static_process::fam;
using static_process::max_path;
using static_process::route_path;
using static_process::del;
using static_process::set;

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

const uint32_t T_DFLT = IP_STATIC_AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
// The subnet of both next hops.
const std::string NH_NET = fam("2001:db8::/64", "192.0.2.0/24");

using Rows = std::vector<std::string>;

struct ConfigScenario : static_process::Fixture {
    rib_service &rib() { return *fx.server().service<rib_service>(); }

    static sr_rib_addr raddr(const std::string &text)
    {
        ip_static_addr_td a = static_process::addr(text);
        sr_rib_addr r;
        r.set(a.bytes, (uint8_t)IP_STATIC_ADDR_LEN);
        return r;
    }
    // A connected route of "address/length" in the default table.
    void cover(const std::string &net)
    {
        size_t slash = net.find('/');
        sr_rib_route_ctl c;
        c.table_id = T_DFLT;
        c.protocol = "connected";
        c.prefix = raddr(net.substr(0, slash));
        c.length = (uint32_t)std::stoul(net.substr(slash + 1));
        c.ifhandle = 5;
        ASSERT_EQ(fx.get([&] { return rib().state().route_add(c); }), 0u);
        pump->run_until_idle();
    }
    // The static paths of a table in the RIB: "prefix/length via next hop distance".
    Rows in_rib(uint32_t tableid = T_DFLT)
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = tableid;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        Rows out;
        char p[64], n[64];
        int family = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;
        for (const sr_rib_show_row &r : rep.rows) {
            if (r.protocol != "static")
                continue;
            inet_ntop(family, r.prefix.bytes, p, sizeof p);
            inet_ntop(family, r.next_hop.bytes, n, sizeof n);
            out.push_back(std::string(p) + "/" + std::to_string(r.length) + " via " + n + " " +
                          std::to_string(r.distance));
        }
        return out;
    }
    // The number of static paths the RIB holds in the default table.
    uint32_t static_paths()
    {
        return fx.get([&] {
            const sr_services::rib_table *t = rib().state().table(T_DFLT);
            uint32_t n = 0;
            if (t != nullptr)
                for (const auto &reg : t->regs)
                    if (reg != nullptr && reg->protocol == "static")
                        n += reg->paths;
            return n;
        });
    }
};

std::string row(int i, const std::string &nh, int distance)
{
    return prefix(i) + " via " + nh + " " + std::to_string(distance);
}

TEST_F(ConfigScenario, RoutesAreCreatedChangedAndDeleted)
{
    start();
    cover(NH_NET);
    store_commit_outcome out =
        commit(set(via(1, NH1), "index=one") + set(via(2, NH1), "distance=20") + set(via(3, NH2, "red")));
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_route_count, 3u);
    ASSERT_NE(path("default", prefix(1)), nullptr);
    ASSERT_NE(path("red", prefix(3)), nullptr);
    EXPECT_EQ(path("default", prefix(2))->distance, 20u);
    EXPECT_EQ(in_rib(), (Rows{row(1, NH1, 1), row(2, NH1, 20)}));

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
    // The RIB holds the re-created path at its new distance, the other as
    // it was.
    EXPECT_EQ(in_rib(), (Rows{row(1, NH1, 3), row(2, NH1, 20)}));
    EXPECT_TRUE(ip_static_topology_is_path_install(r->paths.head));

    // A change to a worse distance than the other path's: that one takes over.
    out = commit(set(via(1, NH1), "distance=9"));
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(in_rib(), (Rows{row(1, NH2, 5), row(2, NH1, 20)}));
    EXPECT_STREQ(ip_static_topology_path_index(route("default", prefix(1))->paths.head->next), "one");
    // And back: the better path is installed again; deleted, the other.
    ASSERT_EQ(commit(set(via(1, NH1), "distance=2")).code, 0u);
    EXPECT_EQ(in_rib(), (Rows{row(1, NH1, 2), row(2, NH1, 20)}));
    ASSERT_EQ(commit(del(via(1, NH1))).code, 0u);
    EXPECT_EQ(in_rib(), (Rows{row(1, NH2, 5), row(2, NH1, 20)}));

    out = commit(del(second) + del(via(2, NH1)) + del(via(3, NH2, "red")));
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_route_count, 0u);
    EXPECT_EQ(route("default", prefix(1)), nullptr);
    EXPECT_EQ(route("default", prefix(2)), nullptr);
    EXPECT_EQ(route("red", prefix(3)), nullptr);
    EXPECT_TRUE(in_rib().empty());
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
    cover(NH_NET);
    ASSERT_EQ(commit(set(via(1, NH1)) + set(via(2, NH1))).code, 0u);
    EXPECT_EQ(ip_static_config_route_count, 2u);
    const Rows before{row(1, NH1, 1), row(2, NH1, 1)};
    ASSERT_EQ(in_rib(), before);

    // A refused batch of a deletion, a change and a creation changes
    // nothing in the process or in the RIB, whichever item is refused.
    const std::string good = del(via(1, NH1)) + set(via(2, NH1), "distance=7") + set(via(4, NH1));
    struct Case {
        const char *what;
        std::string batch;
        uint32_t item;
        ekkono code;
    } cases[] = {
        {"last", good + set(bad), 4, IP_STATIC_ERR(IP_STATIC_ERR_ROW_HOST_BITS)},
        {"first", set(via(5, NH1), "distance=255") + good, 1, IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_DISTANCE)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        out = commit(c.batch);
        EXPECT_EQ(out.code, c.code) << out.text;
        EXPECT_EQ(out.item, c.item);
        EXPECT_EQ(ip_static_config_route_count, 2u);
        EXPECT_EQ(path("default", prefix(2))->distance, 1u);
        EXPECT_EQ(route("default", prefix(4)), nullptr);
        EXPECT_EQ(in_rib(), before);
    }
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

// The maximum's range, and the default of 4000 routes: a batch that would
// go past it is refused whole and the RIB keeps the 4000 it has; deleting
// the maximum with more routes than the default is refused.
TEST_F(ConfigScenario, TheDefaultMaximumAndTheRange)
{
    start();
    cover(NH_NET);
    struct Case {
        const char *value;
        ekkono code;
    } cases[] = {
        {"0", IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_RANGE)},
        {"140001", IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_RANGE)},
        {"1", 0},
        {"140000", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(commit("set " + max_path() + " maximum=" + c.value + "\n").code, c.code);
    }
    EXPECT_EQ(ip_static_config_max_get(), 140000u);
    ASSERT_EQ(commit("delete " + max_path() + "\n").code, 0u);
    EXPECT_EQ(ip_static_config_max_get(), IP_STATIC_CONFIG_MAX_DEFAULT);

    // Host routes through one next hop, numbered from 1.
    auto host = [](uint32_t i) {
        route_path r;
        char text[64];
        if (IP_STATIC_ADDR_LEN == 4)
            snprintf(text, sizeof text, "10.%u.%u.%u/32", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
        else
            snprintf(text, sizeof text, "2001:db8:ff::%x/128", i);
        r.prefix = text;
        r.nexthop = NH1;
        return r;
    };
    std::string batch;
    for (uint32_t i = 1; i <= 3999; i++)
        batch += set(host(i));
    ASSERT_EQ(commit(batch).code, 0u);
    store_commit_outcome out = commit(set(host(4000)) + set(host(4001)));
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_ROUTES));
    EXPECT_EQ(out.item, 2u);
    EXPECT_EQ(static_paths(), 3999u);
    ASSERT_EQ(commit(set(host(4000))).code, 0u);
    EXPECT_EQ(ip_static_config_route_count, 4000u);
    EXPECT_EQ(static_paths(), 4000u);

    // Raised in the batch that needs it; the default can then not come back.
    ASSERT_EQ(commit("set " + max_path() + " maximum=4001\n" + set(host(4001))).code, 0u);
    EXPECT_EQ(static_paths(), 4001u);
    EXPECT_EQ(commit("delete " + max_path() + "\n").code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES));
    EXPECT_EQ(ip_static_config_max_get(), 4001u);
}

TEST_F(ConfigScenario, LoopsThroughFallbackVrfsAreRefused)
{
    start();
    ASSERT_EQ(commit("set " + fallback_path("red", prefix(1), "blue") + "\n" + "set " +
                     fallback_path("blue", prefix(1), "green") + "\n")
                  .code,
              0u);
    ASSERT_NE(path("red", prefix(1)), nullptr);
    EXPECT_EQ(ip_static_path_extra(path("red", prefix(1))).nh_tdb, table("blue"));

    store_commit_outcome out = commit("set " + fallback_path("green", prefix(1), "red") + "\n");
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP));
    EXPECT_EQ(route("green", prefix(1)), nullptr);
    // Another prefix has no loop.
    EXPECT_EQ(commit("set " + fallback_path("green", prefix(2), "red") + "\n").code, 0u);
}

}  // namespace
