// Configuration items against a whole static process: values out of their
// range, a change of one field, a failure half-way through a path's
// creation, and items of two forms naming one path. What the process holds
// is read from its tables, what reaches the RIB from the RIB's control face.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_static_config.h"
#include "registry/registry_service.h"
#include "rib/rib_service.h"
#include "unit/ip_static/static_process_fixture.h"
#include "ip_static_zap.h"
#include "vtr.h"
#include "zap.h"

namespace {

using static_process::fallback_path;
using static_process::fam;
using static_process::route_path;
using static_process::del;
using static_process::set;

const std::string NH1 = fam("2001:db8::1", "192.0.2.1");
const std::string NH_NET = fam("2001:db8::/64", "192.0.2.0/24");
const std::string P1 = fam("2001:db8:1::/64", "10.1.0.0/16");
const uint32_t T_DFLT = IP_STATIC_AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
// The store's code of a batch kept but not applied everywhere.
constexpr ekkono NOT_APPLIED = 0x4082a800u;

route_path via_nh(const std::string &prefix, const std::string &nh, const char *table_form = "ord_c")
{
    route_path r;
    r.prefix = prefix;
    r.nexthop = nh;
    r.table_form = table_form;
    return r;
}

route_path to_vrf(const std::string &prefix, const std::string &nh_vrf, const std::string &table = "default",
                  const std::string &table_form = "ord_c")
{
    route_path r;
    r.prefix = prefix;
    r.nh_vrf = nh_vrf;
    r.table = table;
    r.table_form = table_form;
    return r;
}

struct ConfigItems : static_process::Fixture {
    rib_service &rib() { return *fx.server().service<rib_service>(); }

    void cover(const std::string &net)
    {
        size_t slash = net.find('/');
        ip_static_addr_td a = static_process::addr(net.substr(0, slash));
        sr_rib_route_ctl c;
        c.table_id = T_DFLT;
        c.protocol = "connected";
        c.prefix.set(a.bytes, (uint8_t)IP_STATIC_ADDR_LEN);
        c.length = (uint32_t)std::stoul(net.substr(slash + 1));
        c.ifhandle = 5;
        ASSERT_EQ(fx.get([&] { return rib().state().route_add(c); }), 0u);
        pump->run_until_idle();
    }
    // The static routes of the default table in the RIB, "prefix/length".
    std::vector<std::string> in_rib()
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<std::string> out;
        char p[64];
        for (const sr_rib_show_row &r : rep.rows) {
            if (r.protocol != "static")
                continue;
            inet_ntop(IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6, r.prefix.bytes, p, sizeof p);
            out.push_back(std::string(p) + "/" + std::to_string(r.length));
        }
        return out;
    }
};

// A prefix length beyond the address is refused, however far beyond: it is
// never read as another, shorter length.
TEST_F(ConfigItems, APrefixLengthBeyondTheAddressIsRefused)
{
    start();
    cover(NH_NET);
    const std::string base = fam("2001:db8:1::", "10.1.0.0");
    const uint32_t host = IP_STATIC_ADDR_LEN * 8;
    struct Case {
        uint32_t length;
        uint32_t read_as;  // what a length cut to 8 bits would be
    } cases[] = {
        {host + 1, host + 1},
        {256 + host / 2, host / 2},
        {256 + host, host},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_EQ(ip_static_config_route_count, 0u);
        store_commit_outcome out = commit(set(via_nh(base + "/" + std::to_string(c.length), NH1)));
        EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH)) << out.text;
        EXPECT_EQ(route("default", base + "/" + std::to_string(c.read_as)), nullptr);
        EXPECT_EQ(ip_static_config_route_count, 0u);
        EXPECT_TRUE(in_rib().empty());
        (void)commit("delete " + via_nh(base + "/" + std::to_string(c.length), NH1).text() + "\n");
    }
}

// A sub-family other than unicast or multicast names no table: refused.
TEST_F(ConfigItems, AnUnknownSubFamilyIsRefused)
{
    start();
    route_path r = via_nh(P1, NH1);
    r.safi = "anycast";
    store_commit_outcome out = commit(set(r));
    EXPECT_NE(out.code, 0u) << "accepted";
    EXPECT_EQ(ip_static_config_route_count, 0u);
    ip_static_tdb_td *tdb = nullptr;
    EXPECT_NE(ip_static_tdb_lookup_by_table_name("default", "default", IP_STATIC_AFI, 0, &tdb), 0u)
        << "a table of sub-family 0 was made";
}

// Changing a path's RIB argument alone re-makes the path with the new value.
TEST_F(ConfigItems, AChangedRibPathArgumentReachesThePath)
{
    start();
    cover(NH_NET);
    route_path r = via_nh(P1, NH1);
    ASSERT_EQ(commit(set(r, "rib_path_arg=5")).code, 0u);
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_EQ(ip_static_path_extra(path("default", P1)).rib_path_arg, 5u);

    store_commit_outcome out = commit(set(r, "rib_path_arg=7"));
    ASSERT_EQ(out.code, 0u) << out.text;
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_EQ(ip_static_path_extra(path("default", P1)).rib_path_arg, 7u);
    EXPECT_EQ(ip_static_config_route_count, 1u);
}

// A cross-VRF route whose fallback copy cannot be made fails to apply; the
// route count stays that of the paths held, so that every route deleted
// later leaves the process and the RIB.
TEST_F(ConfigItems, AFailedFallbackCopyKeepsTheCountOfPathsHeld)
{
    start();
    cover(NH_NET);
    const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");
    ASSERT_EQ(commit(set(via_nh(P2, NH1))).code, 0u);
    ASSERT_EQ(in_rib(), std::vector<std::string>{P2});

    // The path itself is made; its fallback copy, the second path record
    // of the event, is not.
    ASSERT_EQ(zap_arm(ctx.process_name, IP_STATIC_ZAP_PATH_ALLOC, 2, ZAP_MODE_COUNTDOWN), 0u);
    route_path cross = to_vrf(P1, "blue");
    store_commit_outcome out = commit(set(cross));
    zap_disarm(ctx.process_name, IP_STATIC_ZAP_PATH_ALLOC);
    EXPECT_EQ(out.code, NOT_APPLIED) << out.text;
    uint32_t held = path("default", P1) != nullptr ? 2u : 1u;
    EXPECT_EQ(ip_static_config_route_count, held) << "paths held and routes counted differ";

    // The store kept the item although it was not applied; whether its
    // deletion finds a path depends on where the creation failed.
    (void)commit(del(cross));
    out = commit(del(via_nh(P2, NH1)));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(route("default", P2), nullptr);
    EXPECT_TRUE(in_rib().empty()) << "a deleted route stays in the RIB";
}

// Routes of two tables of one VRF through the same next-hop VRF: each is
// deleted on its own, whichever goes first.
TEST_F(ConfigItems, CrossVrfRoutesOfTwoTablesOfOneVrfAreDeletedApart)
{
    start();
    route_path in_default = to_vrf(P1, "blue");
    route_path in_t1 = to_vrf(P1, "blue", "t1", "ord_f");
    ASSERT_EQ(commit(set(in_default) + set(in_t1)).code, 0u);
    ASSERT_NE(path("default", P1), nullptr);
    ASSERT_NE(path("default", P1, "t1"), nullptr);
    ASSERT_EQ(ip_static_config_route_count, 2u);

    store_commit_outcome out = commit(del(in_t1));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(path("default", P1, "t1"), nullptr);
    // The route of the default table still leads to blue: a fallback of
    // green to the default VRF walks it in the loop check.
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_NE(table("blue"), nullptr);
    out = commit("set " + fallback_path("green", P1, "default") + "\n");
    EXPECT_EQ(out.code, 0u) << out.text;
    out = commit("delete " + fallback_path("green", P1, "default") + "\n");
    EXPECT_EQ(out.code, 0u) << out.text;
    out = commit(del(in_default));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(path("default", P1), nullptr);
    EXPECT_EQ(ip_static_config_route_count, 0u);
}

// Two items of different forms that name one path: the default table
// through ord_c and through ord_f, a route to a next-hop VRF and a fallback
// item to that VRF, and the fallback items of the default VRF in both VRF
// forms. The path is counted once, and stays in the process and the RIB
// until the last item naming it is deleted, whichever goes first.
TEST_F(ConfigItems, APathNamedByTwoItemsStaysUntilBothAreDeleted)
{
    start();
    cover(NH_NET);
    // The next-hop VRF is defined, so that its routes reach the RIB.
    ekkono defined = fx.get([&] {
        uint32_t id = 0;
        registry_service &reg = *fx.server().service<registry_service>();
        reg.vrf_define("blue", nullptr);
        return reg.table_define("blue", "default", IP_STATIC_AFI, 1, &id);
    });
    ASSERT_EQ(defined, 0u);
    pump->run_until_idle();
    route_path through_f = via_nh(P1, NH1, "ord_f");
    const std::string fallback = "set " + fallback_path("default", P1, "blue") + "\n";
    const std::string named_vrf_fallback = "/cfg/gl/static/router/ord_v/default/address/" IP_STATIC_AFI_NAME
                                           "/unicast/ord_c/default/route/" + P1 + "/ord_z/blue";
    struct Case {
        const char *what;
        std::string set_a, del_a, set_b, del_b;
    } cases[] = {
        {"ord_c and ord_f", set(via_nh(P1, NH1)), del(via_nh(P1, NH1)), set(through_f), del(through_f)},
        {"route to a VRF and fallback", set(to_vrf(P1, "blue")), del(to_vrf(P1, "blue")), fallback,
         "delete " + fallback_path("default", P1, "blue") + "\n"},
        {"fallback of both VRF forms", fallback, "delete " + fallback_path("default", P1, "blue") + "\n",
         "set " + named_vrf_fallback + "\n", "delete " + named_vrf_fallback + "\n"},
    };
    for (const Case &c : cases) {
        for (bool a_first : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (a_first ? ", first deleted first" : ", second deleted first"));
            store_commit_outcome out = commit(c.set_a);
            ASSERT_EQ(out.code, 0u) << out.text;
            out = commit(c.set_b);
            ASSERT_EQ(out.code, 0u) << out.text;
            ASSERT_NE(path("default", P1), nullptr);
            EXPECT_EQ(ip_static_config_route_count, 1u);
            EXPECT_EQ(in_rib(), std::vector<std::string>{P1});

            out = commit(a_first ? c.del_a : c.del_b);
            EXPECT_EQ(out.code, 0u) << out.text;
            EXPECT_NE(path("default", P1), nullptr) << "the path went with one of the items naming it";
            EXPECT_EQ(ip_static_config_route_count, 1u);
            EXPECT_EQ(in_rib(), std::vector<std::string>{P1});

            out = commit(a_first ? c.del_b : c.del_a);
            EXPECT_EQ(out.code, 0u) << out.text;
            EXPECT_EQ(route("default", P1), nullptr);
            EXPECT_EQ(ip_static_config_route_count, 0u);
            EXPECT_TRUE(in_rib().empty());
        }
    }
}

// A change of one of two items naming a path makes the path again with the
// new value; the other item still names it.
TEST_F(ConfigItems, AChangedItemLeavesThePathNamedByTheOther)
{
    start();
    cover(NH_NET);
    route_path through_c = via_nh(P1, NH1);
    route_path through_f = via_nh(P1, NH1, "ord_f");
    ASSERT_EQ(commit(set(through_c) + set(through_f)).code, 0u);
    store_commit_outcome out = commit(set(through_c, "distance=5"));
    ASSERT_EQ(out.code, 0u) << out.text;
    ASSERT_NE(path("default", P1), nullptr);
    EXPECT_EQ(path("default", P1)->distance, 5u);

    out = commit(del(through_c));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_NE(path("default", P1), nullptr) << "the path went with the changed item";
    EXPECT_EQ(ip_static_config_route_count, 1u);
    out = commit(del(through_f));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(route("default", P1), nullptr);
    EXPECT_EQ(ip_static_config_route_count, 0u);
}

// platformd started again under the running process replays the committed
// configuration, both items naming the path among it: the path is counted
// once still, and the deletion of one item leaves it.
TEST_F(ConfigItems, APathNamedByTwoItemsOutlivesOneOfThemAfterAReplay)
{
    start();
    cover(NH_NET);
    route_path through_c = via_nh(P1, NH1);
    route_path through_f = via_nh(P1, NH1, "ord_f");
    ASSERT_EQ(commit(set(through_c) + set(through_f)).code, 0u);
    ASSERT_EQ(ip_static_config_route_count, 1u);

    fx.restart();
    // Commits for the process are refused until it registered again.
    ASSERT_TRUE(pump->run_until(
        [&] { return fx.get([&] { return fx.server().service<store_service>()->config().known_missing(); }) == 0; },
        20000));
    // A route committed now reaches the process after the replay: once the
    // process holds it, the replay was applied.
    const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");
    ASSERT_EQ(commit(set(via_nh(P2, NH1))).code, 0u);
    ASSERT_TRUE(pump->run_until([&] { return path("default", P2) != nullptr; }, 20000)) << "no replay";
    EXPECT_EQ(ip_static_config_route_count, 2u) << "a replayed path was counted again";

    store_commit_outcome out = commit(del(through_f));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_NE(path("default", P1), nullptr) << "the path went with one of the items naming it";
    EXPECT_EQ(ip_static_config_route_count, 2u);
    out = commit(del(through_c));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(route("default", P1), nullptr);
    EXPECT_EQ(ip_static_config_route_count, 1u);
}

}  // namespace
