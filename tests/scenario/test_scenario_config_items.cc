// Configuration items against a whole static process: values out of their
// range, a change of one field, and a failure half-way through a path's
// creation. What the process holds is read from its tables, what reaches
// the RIB from the RIB's control face.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_static_config.h"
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

route_path via_nh(const std::string &prefix, const std::string &nh)
{
    route_path r;
    r.prefix = prefix;
    r.nexthop = nh;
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

}  // namespace
