// Configuration items against a whole static process: values out of their
// range, a change of one field, a failure half-way through a path's
// creation, and items of two forms naming one path. What the process holds
// is read from its tables, what reaches the RIB from the RIB's control face.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "ip_static_config.h"
#include "kestore_path.h"
#include "kestore_text.h"
#include "registry/registry_service.h"
#include "rib/rib_service.h"
#include "store/store_state.h"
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

// A change of one of the values the modify compares, alone, makes the path
// again with the new value.
TEST_F(ConfigItems, AChangeOfOneComparedValueAloneReachesThePath)
{
    start();
    cover(NH_NET);
    struct Case {
        const char *field;
        uint32_t first, second;
        uint32_t (*read)(const ip_static_path_td *);
    } cases[] = {
        {"vrf_label", 100, 200, [](const ip_static_path_td *p) { return ip_static_path_extra(p).vrf_label; }},
        {"rib_path_arg", 5, 7, [](const ip_static_path_td *p) { return ip_static_path_extra(p).rib_path_arg; }},
        {"prefer_rib_over_ldp", 0, 1,
         [](const ip_static_path_td *p) { return (uint32_t)ip_static_path_extra(p).prefer_rib_over_ldp; }},
#ifndef IP_STATIC_IPV4
        {"algorithm", 128, 129, [](const ip_static_path_td *p) { return (uint32_t)p->algorithm; }},
#endif
    };
    route_path r = via_nh(P1, NH1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        auto fields = [&](uint32_t v) { return std::string(c.field) + "=" + std::to_string(v); };
        ASSERT_EQ(commit(set(r, fields(c.first))).code, 0u);
        ASSERT_NE(path("default", P1), nullptr);
        EXPECT_EQ(c.read(path("default", P1)), c.first);
        store_commit_outcome out = commit(set(r, fields(c.second)));
        ASSERT_EQ(out.code, 0u) << out.text;
        ASSERT_NE(path("default", P1), nullptr);
        EXPECT_EQ(c.read(path("default", P1)), c.second) << "the change did not reach the path";
        EXPECT_EQ(ip_static_config_route_count, 1u);
        ASSERT_EQ(commit(del(r)).code, 0u);
    }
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

// The text a second item naming a configured path is refused with.
const char *const NAMED_TWICE = "Another configuration item configures the same static path; delete that item first";

// A route item whose element before the comma (which the process does not
// read) is `unused`.
std::string with_unused(const route_path &r, const std::string &unused)
{
    std::string p = r.text();
    size_t at = p.find("/," + r.nh_vrf);
    return p.substr(0, at + 1) + unused + p.substr(at + 1);
}

// Two items that name one path: the default table through ord_c and
// through ord_f, a route to a next-hop VRF and a fallback item to that VRF,
// the fallback items of the default VRF in both VRF forms, two route items
// that differ in the element before the comma, and two spellings of one
// prefix. The second is refused with its own reason, alone or in the batch
// of the first, and the first keeps its values; once the batch deletes the
// first, the second takes its place with its own values.
TEST_F(ConfigItems, ASecondItemNamingAPathIsRefused)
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
    route_path through_c = via_nh(P1, NH1);
    const std::string fallback = fallback_path("default", P1, "blue");
    const std::string named_vrf_fallback = "/cfg/gl/static/router/ord_v/default/address/" IP_STATIC_AFI_NAME
                                           "/unicast/ord_c/default/route/" + P1 + "/ord_z/blue";
    // Another spelling of P1: its IPv6 address with a zero group written
    // out, an IPv4 length in hexadecimal.
    route_path respelt = via_nh(fam("2001:db8:1:0::/64", "10.1.0.0/0x10"), NH1);
    struct Case {
        const char *what;
        std::string a, b;  // the paths of the two items, a first in the store's order
        const char *fields_a, *fields_b;
    } cases[] = {
        {"ord_c and ord_f", through_c.text(), via_nh(P1, NH1, "ord_f").text(), "distance=3", "distance=7"},
        {"route to a VRF and fallback", to_vrf(P1, "blue").text(), fallback, "distance=3", ""},
        {"fallback of both VRF forms", fallback, named_vrf_fallback, "", ""},
        {"unused element", through_c.text(), with_unused(through_c, "x"), "distance=3", "distance=7"},
        {"two spellings of one prefix", through_c.text(), respelt.text(), "distance=3", "distance=7"},
    };
    auto distance = [&]() { return path("default", P1) != nullptr ? (int)path("default", P1)->distance : -1; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string set_a = "set " + c.a + " " + c.fields_a + "\n", del_a = "delete " + c.a + "\n";
        const std::string set_b = "set " + c.b + " " + c.fields_b + "\n", del_b = "delete " + c.b + "\n";
        const bool values = c.fields_b[0] != '\0';

        store_commit_outcome out = commit(set_a + set_b);
        EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_NAMED_TWICE)) << out.text;
        EXPECT_EQ(route("default", P1), nullptr);

        ASSERT_EQ(commit(set_a).code, 0u);
        out = commit(set_b);
        EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_NAMED_TWICE)) << out.text;
        EXPECT_NE(out.text.find(NAMED_TWICE), std::string::npos) << out.text;
        if (values) {
            EXPECT_EQ(distance(), 3);
        }
        EXPECT_EQ(ip_static_config_route_count, 1u);

        // The first deleted in the batch before the second is set.
        out = commit(del_a + set_b);
        ASSERT_EQ(out.code, 0u) << out.text;
        ASSERT_NE(path("default", P1), nullptr);
        if (values) {
            EXPECT_EQ(distance(), 7) << "the second item's values are not in force";
        }
        EXPECT_EQ(ip_static_config_route_count, 1u);
        EXPECT_EQ(in_rib(), std::vector<std::string>{P1});

        out = commit(del_b);
        EXPECT_EQ(out.code, 0u) << out.text;
        EXPECT_EQ(route("default", P1), nullptr);
        EXPECT_EQ(ip_static_config_route_count, 0u);
        EXPECT_TRUE(in_rib().empty());
    }
}

// Verify keeps the paths a batch creates for the whole batch: among many
// creations, the last item naming the path of the first, in another form,
// is refused; without it every path of the batch is taken.
TEST_F(ConfigItems, ALateItemOfABigBatchNamingAnEarlyPathIsRefused)
{
    start();
    cover(NH_NET);
    constexpr int ROUTES = 600;
    auto prefix = [](int i) {
        return fam(("2001:db8:100:" + std::to_string(i) + "::/64").c_str(),
                   ("10.100." + std::to_string(i % 256) + "." + std::to_string(i / 256 * 64) + "/26").c_str());
    };
    std::string batch;
    for (int i = 0; i < ROUTES; i++)
        batch += "set " + via_nh(prefix(i), NH1).text() + "\n";
    const std::string again = "set " + via_nh(prefix(0), NH1, "ord_f").text() + "\n";

    store_commit_outcome out = commit(batch + again);
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_NAMED_TWICE)) << out.text;
    EXPECT_EQ(ip_static_config_route_count, 0u);

    out = commit(batch);
    ASSERT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(ip_static_config_route_count, (uint32_t)ROUTES);
}

// Applies an item as the store does when it replays what it keeps: apply
// alone, without verify, as a batch of one.
ekkono replay(static_process::Fixture &f, const std::string &line)
{
    std::vector<kestore::commit_line> lines;
    EXPECT_EQ(kestore::parse_commit_text(line, lines), "");
    if (lines.size() != 1)
        return IP_STATIC_ERR_INVALID_ARGS;
    const std::string rel = lines[0].path.substr(strlen(IP_STATIC_CONFIG_ROOT));
    const zorb_data_td *tree = rel.find("/ord_f/") != std::string::npos ? &ip_static_config_vrf_default_table_zorb_data
                               : rel.rfind("router/ord_v/", 0) == 0  ? &ip_static_config_vrf_zorb_data
                                                                      : &ip_static_config_vrf_default_zorb_data;
    kestore_path_t values{};
    int32_t term = 0;
    EXPECT_EQ(kestore::tree_parse_item(*tree, rel, values, term), 0u) << rel;
    kestore_tuple_t tuple{reinterpret_cast<const uint8_t *>(lines[0].tuple.data()), (uint32_t)lines[0].tuple.size()};
    kestore_mox_event_t ev{nullptr, &tuple, 1, 1, rel.c_str()};
    ekkono rc = ip_static_config_apply_vrf_route(&ev, &values);
    ip_static_main_after_event(nullptr);
    f.pump->run_until_idle();
    return rc;
}

// Leaves items in the store's file as a platformd of before the rule could
// have kept them (unverified, one more committed batch at the end of its
// journal), and starts platformd again; it replays them to the process with
// the rest of the configuration.
void keep_unverified(static_process::Fixture &f, const std::string &text)
{
    std::vector<kestore::commit_line> lines;
    ASSERT_EQ(kestore::parse_commit_text(text, lines), "");
    f.fx.stop();
    store_state_batch record;
    for (const kestore::commit_line &l : lines)
        record.set(l.path, l.tuple);
    std::ofstream file(f.fx.rundir() + "/state/config", std::ios::binary | std::ios::app);
    ASSERT_TRUE(file.good());
    file.write(record.bytes().data(), (std::streamsize)record.bytes().size());
    file.close();
    f.fx.restart();
}

// Waits until the path of P1 is named by both route forms of the default
// VRF's default table, as the replay of a kept pair leaves it.
bool named_by_both(static_process::Fixture &f, const std::string &prefix)
{
    constexpr uint32_t both = IP_STATIC_NAMED_BY_DEFAULT_ROUTE | IP_STATIC_NAMED_BY_DEFAULT_TABLE_ROUTE;
    return f.pump->run_until(
        [&] {
            const ip_static_path_td *p = static_process::Fixture::path("default", prefix);
            return p != nullptr && p->named_by == both;
        },
        20000);
}

// A configuration kept from before such pairs were refused holds two items
// of different forms naming one path; its replay makes the path once, and
// the deletion of one item leaves the path to the other.
TEST_F(ConfigItems, APathNamedByTwoKeptItemsStaysUntilBothAreDeleted)
{
    start();
    cover(NH_NET);
    route_path through_c = via_nh(P1, NH1);
    route_path through_f = via_nh(P1, NH1, "ord_f");
    for (bool c_first : {true, false}) {
        SCOPED_TRACE(c_first ? "ord_c deleted first" : "ord_f deleted first");
        ASSERT_EQ(commit(set(through_c)).code, 0u);
        keep_unverified(*this, set(through_f));
        ASSERT_TRUE(named_by_both(*this, P1)) << "no replay";
        EXPECT_EQ(ip_static_config_route_count, 1u) << "a path named twice was counted twice";

        store_commit_outcome out = commit(del(c_first ? through_c : through_f));
        EXPECT_EQ(out.code, 0u) << out.text;
        EXPECT_NE(path("default", P1), nullptr) << "the path went with one of the items naming it";
        EXPECT_EQ(ip_static_config_route_count, 1u);
        out = commit(del(c_first ? through_f : through_c));
        EXPECT_EQ(out.code, 0u) << out.text;
        EXPECT_EQ(route("default", P1), nullptr);
        EXPECT_EQ(ip_static_config_route_count, 0u);
    }
}

// A change of one of two kept items naming a path makes the path again
// with the new value; the other item still names it.
TEST_F(ConfigItems, AChangedItemLeavesThePathNamedByTheOther)
{
    start();
    cover(NH_NET);
    route_path through_c = via_nh(P1, NH1);
    route_path through_f = via_nh(P1, NH1, "ord_f");
    ASSERT_EQ(commit(set(through_c)).code, 0u);
    keep_unverified(*this, set(through_f));
    ASSERT_TRUE(named_by_both(*this, P1)) << "no replay";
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

// At the maximum, a batch that deletes one of two items naming a path
// frees nothing: a route it adds is refused at verify, not left unapplied.
TEST_F(ConfigItems, TheBalanceAtTheMaximumCountsOnlyDeletionsThatFreeAPath)
{
    start();
    cover(NH_NET);
    route_path through_c = via_nh(P1, NH1);
    route_path through_f = via_nh(P1, NH1, "ord_f");
    ASSERT_EQ(commit("set " + static_process::max_path() + " maximum=1\n" + set(through_c)).code, 0u);
    keep_unverified(*this, set(through_f));
    ASSERT_TRUE(named_by_both(*this, P1)) << "no replay";
    ASSERT_EQ(ip_static_config_route_count, 1u);
    const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");

    store_commit_outcome out = commit(del(through_c) + set(via_nh(P2, NH1)));
    EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_ROUTES)) << out.text;
    EXPECT_NE(path("default", P1), nullptr);
    EXPECT_EQ(route("default", P2), nullptr);

    // Both deleted, the path is free and the new route fits. It goes
    // through ord_f: the store hands a verifier its items pattern by
    // pattern, so it comes after both deletions.
    out = commit(del(through_c) + del(through_f) + set(via_nh(P2, NH1, "ord_f")));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(route("default", P1), nullptr);
    EXPECT_NE(path("default", P2), nullptr);
    EXPECT_EQ(ip_static_config_route_count, 1u);
}

// At the maximum, the replay of a route the process holds is applied (it
// adds nothing to the count); one it lacks is still refused.
TEST_F(ConfigItems, AtTheMaximumAReplayedRouteTheProcessHoldsIsApplied)
{
    start();
    cover(NH_NET);
    const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");
    const std::string P3 = fam("2001:db8:3::/64", "10.3.0.0/16");
    ASSERT_EQ(commit("set " + static_process::max_path() + " maximum=2\n" + set(via_nh(P1, NH1)) +
                     set(via_nh(P2, NH1)))
                  .code,
              0u);
    ASSERT_EQ(ip_static_config_route_count, 2u);
    EXPECT_EQ(replay(*this, set(via_nh(P1, NH1))), 0u);
    EXPECT_EQ(replay(*this, set(via_nh(P2, NH1))), 0u);
    EXPECT_EQ(ip_static_config_route_count, 2u);
    EXPECT_EQ(replay(*this, set(via_nh(P3, NH1))), IP_STATIC_ERR(IP_STATIC_ERR_ROW_MAX_ROUTES));
    EXPECT_EQ(route("default", P3), nullptr);
}

// Fallback items of one batch that make a loop between them are refused by
// verify, as the loop check of their apply would refuse the last of them:
// nothing of the batch is applied. A batch that deletes one side of a loop
// before it adds the other is accepted.
TEST_F(ConfigItems, ALoopBetweenItemsOfOneBatchIsRefusedAtVerify)
{
    start();
    const std::string P8 = fam("2001:db8::/32", "10.0.0.0/8");
    const std::string P16 = fam("2001:db8:1::/48", "10.1.0.0/16");
    auto fb = [](const std::string &vrf, const std::string &prefix, const std::string &to) {
        return "set " + fallback_path(vrf, prefix, to) + "\n";
    };
    struct Case {
        const char *what;
        std::string before;  // committed first
        std::string batch;
    } cases[] = {
        {"two VRFs", "", fb("red", P8, "blue") + fb("blue", P8, "red")},
        {"three VRFs", "", fb("red", P8, "blue") + fb("blue", P8, "green") + fb("green", P8, "red")},
        {"through a route configured before", fb("red", P8, "blue"), fb("blue", P8, "green") + fb("green", P8, "red")},
        {"through a covering route", "", fb("red", P8, "blue") + fb("blue", P16, "red")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.before.empty()) {
            ASSERT_EQ(commit(c.before).code, 0u);
        }
        store_commit_outcome out = commit(c.batch);
        EXPECT_EQ(out.code, IP_STATIC_ERR(IP_STATIC_ERR_ROW_LOOP)) << out.text;
        EXPECT_EQ(route("blue", P8), nullptr);
        EXPECT_EQ(route("green", P8), nullptr);
        EXPECT_EQ(route("blue", P16), nullptr);
        EXPECT_EQ(ip_static_config_route_count, c.before.empty() ? 0u : 1u);
        if (!c.before.empty()) {
            ASSERT_EQ(commit("delete " + fallback_path("red", P8, "blue") + "\n").code, 0u);
        }
    }
    ASSERT_EQ(commit(fb("red", P8, "blue")).code, 0u);
    store_commit_outcome out = commit("delete " + fallback_path("red", P8, "blue") + "\n" + fb("blue", P8, "red"));
    EXPECT_EQ(out.code, 0u) << out.text;
    EXPECT_EQ(route("red", P8), nullptr);
    EXPECT_NE(route("blue", P8), nullptr);
}

}  // namespace

namespace {

// The BFD check of a cross-VRF path looks at the next-hop record the apply
// changes, in the next-hop VRF's default table: a second path to the same
// next hop with other timers is refused there as it is within one VRF.
TEST_F(ConfigItems, BfdCheckOfACrossVrfPathLooksInTheNextHopVrf)
{
    start();
    const std::string P2 = fam("2001:db8:2::/64", "10.2.0.0/16");
    route_path first = to_vrf(P1, "blue");
    first.nexthop = NH1;
    route_path second = to_vrf(P2, "blue");
    second.nexthop = NH1;
    ASSERT_EQ(commit(set(first, "bfd_enable=1 interval=300 multiplier=3")).code, 0u);
    store_commit_outcome out = commit(set(second, "bfd_enable=1 interval=500 multiplier=3"));
    EXPECT_EQ(out.code, (ekkono)0x4375A000) << out.text;
    EXPECT_NE(out.text.find("Nexthop is already configured with different interval or multiplier or multihop"),
              std::string::npos)
        << out.text;
}

}  // namespace
