// Interfaces of whole connected and local processes, started as a launcher
// starts them, against platformd in a thread of the test: the addresses of
// interfaces in two tables become connected (masked prefix) and local (host)
// routes with the addresses' tags; state changes offer and withdraw the
// paths; removing an address removes only its route; moving an interface
// moves its routes; bindings known before the interface, deleting an
// interface and an interface-manager restart. Each case is checked in the
// process's records and in what platformd's RIB then holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "im/im_service.h"
#include "imc.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_main.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "unit/ip_static/test_path_sink.h"
#include "vtr.h"

namespace {

// What the routes offered to and withdrawn from the RIB were, by prefix text.
std::map<std::string, int> g_offered;
std::map<std::string, int> g_withdrawn;

std::string route_key(const ip_static_path_td *path)
{
    if (path == nullptr || path->route == nullptr)
        return "?";
    return std::string(ip_static_topology_addr_str(&path->route->prefix)) + "/" +
           std::to_string(path->route->prefix_len);
}

}  // namespace

namespace {

// Every offer and withdrawal is counted, then passed to the RIB client.
ekkono counted_new_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    g_offered[route_key(path)]++;
    return ip_static_rib_path_sink.new_path(tdb, path);
}

ekkono counted_old_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    g_withdrawn[route_key(path)]++;
    return ip_static_rib_path_sink.old_path(tdb, path);
}

}  // namespace

namespace {

constexpr uint64_t SEC = 1000000000ull;
const uint32_t AFI = IP_STATIC_AFI;
const bool V4 = IP_STATIC_AFI == 1;
const uint32_t T_DFLT = AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();

// One address of the build's family: the IPv6 text or the IPv4 text.
struct Addr {
    const char *v6;
    const char *v4;
    uint8_t len6;
    uint8_t len4;
    const char *text() const { return V4 ? v4 : v6; }
    uint8_t len() const { return V4 ? len4 : len6; }
};

const Addr A_GI0{"2001:db8:0:1::1", "10.0.1.1", 64, 24};
const Addr A_GI0_NET{"2001:db8:0:1::", "10.0.1.0", 64, 24};
const Addr A_GI0_SEC{"2001:db8:0:9::1", "10.0.9.1", 64, 24};
const Addr A_GI0_SEC_NET{"2001:db8:0:9::", "10.0.9.0", 64, 24};
const Addr A_GI1{"2001:db8:0:2::1", "10.0.2.1", 64, 24};
const Addr A_GI1_NET{"2001:db8:0:2::", "10.0.2.0", 64, 24};

ip_static_addr_td parse(const char *text)
{
    ip_static_addr_td a{};
    EXPECT_EQ(inet_pton(V4 ? AF_INET : AF_INET6, text, a.bytes), 1) << text;
    return a;
}

struct IntfScenario : ::testing::Test {
    TestPathSink sink;
    IntfScenario()
    {
        sink.table.new_path = counted_new_path;
        sink.table.old_path = counted_old_path;
    }
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    uint32_t protocol = 0;

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        g_offered.clear();
        g_withdrawn.clear();
    }

    void start(uint32_t proto)
    {
        static const char *prefix[] = {"static/", "connected/", "local/"};
        static std::string trace;
        protocol = proto;
        trace = std::string(prefix[proto]) + IP_STATIC_AFI_NAME;
        ctx.protocol = proto;
        static const char *names[] = {"static_scn", "conn_scn", "local_scn"};
        ctx.process_name = names[proto];
        ctx.name_prefix = prefix[proto];
        ctx.trace_name = trace.c_str();
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        settle();
        ASSERT_EQ(ip_static_im_connected, 1u);
    }
    void settle() { pump->run_until_idle(); }

    im_service &im() { return *fx.server().service<im_service>(); }
    registry_service &reg() { return *fx.server().service<registry_service>(); }

    uint32_t define(const char *vrf)
    {
        uint32_t id = 0;
        EXPECT_EQ(fx.get([&] {
            reg().vrf_define(vrf, nullptr);
            return reg().table_define(vrf, "default", AFI, 1, &id);
        }),
                  0u);
        return id;
    }
    uint32_t create(const char *name)
    {
        uint32_t ifh = 0;
        EXPECT_EQ(fx.get([&] { return im().create(name, 0, IMC_NODE_NONE, &ifh); }), 0u);
        return ifh;
    }
    void bind(uint32_t ifh, uint32_t tableid, const char *name)
    {
        EXPECT_EQ(fx.get([&] { return reg().intf_bind(ifh, tableid, name); }), 0u);
    }
    void add(const char *name, const Addr &a, uint32_t tag, bool primary = true)
    {
        sr_im_addr x;
        ip_static_addr_td p = parse(a.text());
        memcpy(x.addr, p.bytes, IP_STATIC_ADDR_LEN);
        x.prefix_len = a.len();
        x.tag = tag;
        x.flags = V4 && primary ? ADRP_AL_ADDR_PRIMARY : 0;
        EXPECT_EQ(fx.get([&] { return im().addr_add(name, AFI, x); }), 0u);
    }
    void del(const char *name, const Addr &a)
    {
        ip_static_addr_td p = parse(a.text());
        EXPECT_EQ(fx.get([&] { return im().addr_del(name, AFI, p.bytes, a.len()); }), 0u);
    }
    void state(const char *name, bool up)
    {
        EXPECT_EQ(fx.get([&] { return im().set_state(name, up ? IMC_STATE_UP : IMC_STATE_DOWN); }), 0u);
    }

    ip_static_tdb_td *table(uint32_t id)
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(id, &tdb) == 0 ? tdb : nullptr;
    }
    // The route the process made for an interface address: the subnet in a
    // connected process, the host route in a local one.
    ip_static_route_td *route_of(uint32_t tableid, const Addr &address, const Addr &subnet)
    {
        ip_static_tdb_td *tdb = table(tableid);
        if (tdb == nullptr)
            return nullptr;
        bool local = protocol == IP_STATIC_PROTO_LOCAL;
        ip_static_addr_td p = parse(local ? address.text() : subnet.text());
        return ip_static_topology_route_search(tdb->topology, &p, local ? IP_STATIC_HOST_LEN : subnet.len(), true);
    }
    std::string key_of(const Addr &address, const Addr &subnet)
    {
        bool local = protocol == IP_STATIC_PROTO_LOCAL;
        ip_static_addr_td p = parse(local ? address.text() : subnet.text());
        return std::string(ip_static_topology_addr_str(&p)) + "/" +
               std::to_string(local ? IP_STATIC_HOST_LEN : subnet.len());
    }
    uint32_t routes(uint32_t tableid)
    {
        ip_static_tdb_td *tdb = table(tableid);
        return tdb != nullptr ? tdb->topology->total_routes : 0;
    }
    ip_static_idb_td *idb(uint32_t tableid, const char *name)
    {
        ip_static_idb_td *r = nullptr;
        ip_static_tdb_td *tdb = table(tableid);
        return tdb != nullptr && ip_static_ifdb_lookup_by_name(tdb, name, &r) == 0 ? r : nullptr;
    }

    // What platformd's RIB holds of this process in a table, one line per
    // path, "<prefix>/<len> tag <tag> dev <ifh hex>", in text order.
    std::vector<std::string> rib_of(uint32_t tableid)
    {
        static const char *names[] = {"static", "connected", "local"};
        const char *mine = names[protocol];
        std::vector<std::string> out = fx.get([&] {
            std::vector<std::string> lines;
            const sr_services::rib_table *t = fx.server().service<rib_service>()->state().table(tableid);
            if (t == nullptr)
                return lines;
            t->index.each([&](const sr_services::rib_route *r) {
                for (const sr_services::rib_path &p : r->paths) {
                    if (p.owner >= t->regs.size() || t->regs[p.owner] == nullptr ||
                        t->regs[p.owner]->protocol != mine)
                        continue;
                    ip_static_addr_td a{};
                    memcpy(a.bytes, r->prefix, IP_STATIC_ADDR_LEN);
                    char dev[16];
                    snprintf(dev, sizeof(dev), "%x", p.ifh);
                    lines.push_back(std::string(ip_static_topology_addr_str(&a)) + "/" + std::to_string(r->len) +
                                    " tag " + std::to_string(p.tag) + " dev " + dev);
                }
            });
            return lines;
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    // The RIB line of an interface address's route.
    std::string in_rib(const Addr &address, const Addr &subnet, uint32_t tag, uint32_t ifh)
    {
        char dev[16];
        snprintf(dev, sizeof(dev), "%x", ifh);
        return key_of(address, subnet) + " tag " + std::to_string(tag) + " dev " + dev;
    }
    // The RIB comes to hold exactly these lines for the table: the process's
    // batch may still be on its way when the loop is idle.
    void expect_rib(uint32_t tableid, std::vector<std::string> want)
    {
        std::sort(want.begin(), want.end());
        (void)pump->run_until([&] { return rib_of(tableid) == want; }, 2000);
        EXPECT_EQ(rib_of(tableid), want) << "table " << std::hex << tableid;
    }

    // The route's one path: the process's flags, distance 0, the tag, the
    // interface record learnt with its handle.
    void expect_route(uint32_t tableid, const Addr &address, const Addr &subnet, uint32_t tag, const char *ifname,
                      uint32_t ifh)
    {
        SCOPED_TRACE(std::string(ifname) + " " + address.text());
        ip_static_route_td *r = route_of(tableid, address, subnet);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->paths.count, 1u);
        const ip_static_path_td *p = r->paths.head;
        uint32_t want = protocol == IP_STATIC_PROTO_LOCAL ? 0x1001u : 0x1002u;
        EXPECT_EQ(p->path_flags & 0x1003u, want);
        EXPECT_EQ(p->distance, 0u);
        EXPECT_EQ(p->path_tag, tag);
        EXPECT_EQ(ip_static_path_extra(p).vrf_label, IP_STATIC_NO_LABEL);
        ASSERT_NE(p->idb, nullptr);
        EXPECT_STREQ(p->idb->ifname, ifname);
        EXPECT_EQ(p->idb->ifh, ifh);
    }

    // Two interfaces: Gi0 in the default table, Gi1 bound to "red"; both up.
    uint32_t red = 0, gi0 = 0, gi1 = 0;
    void two_tables()
    {
        red = define("red");
        settle();
        ASSERT_NE(table(red), nullptr);
        gi0 = create("Gi0");
        gi1 = create("Gi1");
        bind(gi1, red, "Gi1");
        settle();
        add("Gi0", A_GI0, 10);
        add("Gi1", A_GI1, 20);
        state("Gi0", true);
        state("Gi1", true);
        settle();
    }
};

struct EachProcess : IntfScenario, ::testing::WithParamInterface<uint32_t> {};

TEST_P(EachProcess, AddressesOfTwoTablesBecomeRoutesWithTheirTags)
{
    start(GetParam());
    two_tables();
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    expect_route(red, A_GI1, A_GI1_NET, 20, "Gi1", gi1);
    EXPECT_EQ(routes(T_DFLT), 1u);
    EXPECT_EQ(routes(red), 1u);
    EXPECT_EQ(idb(T_DFLT, "Gi0")->state, IP_STATIC_IDB_STATE_UP);
    EXPECT_EQ(idb(red, "Gi1")->state, IP_STATIC_IDB_STATE_UP);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});
    // Offered when made, and again when the interface came up.
    EXPECT_EQ(g_offered[key_of(A_GI0, A_GI0_NET)], 2);
    if (V4) {
        // The primary address's path says so.
        EXPECT_NE(route_of(T_DFLT, A_GI0, A_GI0_NET)->paths.head->path_flags & IP_STATIC_PATH_FLAG_PRIMARY, 0u);
    }
}

TEST_P(EachProcess, DownWithdrawsAndUpOffersAgain)
{
    start(GetParam());
    two_tables();
    std::string k0 = key_of(A_GI0, A_GI0_NET), k1 = key_of(A_GI1, A_GI1_NET);
    int offered0 = g_offered[k0];
    state("Gi0", false);
    settle();
    EXPECT_EQ(g_withdrawn[k0], 1);
    EXPECT_EQ(g_withdrawn[k1], 0);
    EXPECT_EQ(idb(T_DFLT, "Gi0")->state, IP_STATIC_IDB_STATE_DOWN);
    // The route stays in the topology, withdrawn.
    ASSERT_NE(route_of(T_DFLT, A_GI0, A_GI0_NET), nullptr);
    expect_rib(T_DFLT, {});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});

    state("Gi0", true);
    settle();
    EXPECT_EQ(g_offered[k0], offered0 + 1);
    EXPECT_EQ(idb(T_DFLT, "Gi0")->state, IP_STATIC_IDB_STATE_UP);
    EXPECT_EQ(g_withdrawn[k0], 1);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});
}

TEST_P(EachProcess, RemovingOneAddressRemovesOnlyItsRoute)
{
    start(GetParam());
    two_tables();
    add("Gi0", A_GI0_SEC, 30, false);
    settle();
    expect_route(T_DFLT, A_GI0_SEC, A_GI0_SEC_NET, 30, "Gi0", gi0);
    EXPECT_EQ(routes(T_DFLT), 2u);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0), in_rib(A_GI0_SEC, A_GI0_SEC_NET, 30, gi0)});

    del("Gi0", A_GI0_SEC);
    settle();
    EXPECT_EQ(route_of(T_DFLT, A_GI0_SEC, A_GI0_SEC_NET), nullptr);
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    EXPECT_EQ(routes(T_DFLT), 1u);
    EXPECT_EQ(idb(T_DFLT, "Gi0")->state, IP_STATIC_IDB_STATE_UP);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});

    // The last address goes too: nothing of the interface stays in the table.
    del("Gi0", A_GI0);
    settle();
    EXPECT_EQ(routes(T_DFLT), 0u);
    EXPECT_EQ(idb(T_DFLT, "Gi0"), nullptr);
    expect_route(red, A_GI1, A_GI1_NET, 20, "Gi1", gi1);
    expect_rib(T_DFLT, {});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});
}

// The interface manager sends only what changed: a state change carries no
// addresses, and the addresses the process holds for the interface stay. A
// multicast table bound after a flap (the interface manager's lists stay in
// the unicast table) gets the interface's routes from them, and loses them
// again when unbound.
TEST_P(EachProcess, AFlapKeepsTheAddressesForATableBoundLater)
{
    start(GetParam());
    two_tables();
    uint32_t mcast = 0;
    EXPECT_EQ(fx.get([&] { return reg().table_define("red", "default", AFI, 2, &mcast); }), 0u);
    settle();
    state("Gi1", false);
    settle();
    state("Gi1", true);
    settle();
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});

    bind(gi1, mcast, "Gi1");
    settle();
    expect_route(mcast, A_GI1, A_GI1_NET, 20, "Gi1", gi1);
    expect_rib(mcast, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});

    EXPECT_EQ(fx.get([&] { return reg().intf_unbind(gi1, mcast); }), 0u);
    settle();
    EXPECT_EQ(routes(mcast), 0u);
    expect_rib(mcast, {});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});
}

TEST_P(EachProcess, ATagChangeOfThePrimaryMakesTheRouteAgain)
{
    start(GetParam());
    two_tables();
    add("Gi0", A_GI0, 11);
    settle();
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 11, "Gi0", gi0);
    EXPECT_EQ(routes(T_DFLT), 1u);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 11, gi0)});

    // Another address (an IPv4 secondary) the same way.
    add("Gi0", A_GI0_SEC, 30, false);
    settle();
    add("Gi0", A_GI0_SEC, 31, false);
    settle();
    expect_route(T_DFLT, A_GI0_SEC, A_GI0_SEC_NET, 31, "Gi0", gi0);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 11, gi0), in_rib(A_GI0_SEC, A_GI0_SEC_NET, 31, gi0)});
}

TEST_P(EachProcess, MovingAnInterfaceMovesItsRoutes)
{
    start(GetParam());
    two_tables();
    bind(gi0, red, "Gi0");
    settle();
    EXPECT_EQ(route_of(T_DFLT, A_GI0, A_GI0_NET), nullptr);
    EXPECT_EQ(routes(T_DFLT), 0u);
    EXPECT_EQ(idb(T_DFLT, "Gi0"), nullptr);
    expect_route(red, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    expect_route(red, A_GI1, A_GI1_NET, 20, "Gi1", gi1);
    EXPECT_EQ(idb(red, "Gi0")->state, IP_STATIC_IDB_STATE_UP);
    expect_rib(T_DFLT, {});
    expect_rib(red, {in_rib(A_GI0, A_GI0_NET, 10, gi0), in_rib(A_GI1, A_GI1_NET, 20, gi1)});

    // And back.
    EXPECT_EQ(fx.get([&] { return reg().intf_unbind(gi0, red); }), 0u);
    settle();
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    EXPECT_EQ(routes(red), 1u);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});
}

TEST_P(EachProcess, DeletingAnInterfaceWithAddressesRemovesEverythingOfIt)
{
    start(GetParam());
    two_tables();
    uint32_t before = ip_static_ifdb_live_records();
    EXPECT_EQ(fx.get([&] { return im().remove("Gi1"); }), 0u);
    settle();
    EXPECT_EQ(routes(red), 0u);
    EXPECT_EQ(idb(red, "Gi1"), nullptr);
    EXPECT_EQ(ip_static_ifdb_live_records(), before - 1);
    ip_static_idb_td *rep = nullptr;
    EXPECT_NE(ip_static_ifdb_lookup_gl_by_name("Gi1", &rep), 0u);
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    expect_rib(red, {});
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});

    // Created again with its address: back in its table, same handle.
    EXPECT_EQ(create("Gi1"), gi1);
    add("Gi1", A_GI1, 21);
    settle();
    expect_route(red, A_GI1, A_GI1_NET, 21, "Gi1", gi1);
    // It comes back down: its route goes to the RIB once it is up.
    expect_rib(red, {});
    state("Gi1", true);
    settle();
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 21, gi1)});
}

TEST_P(EachProcess, BindingsKnownBeforeTheInterfaceAreUsedWhenItIsReported)
{
    // The interface exists and is bound before the process starts: the
    // registry reports the binding before the interface manager is bound,
    // so the binding waits as a forward reference.
    uint32_t blue = define("blue");
    uint32_t ifh = create("Gi7");
    bind(ifh, blue, "Gi7");
    add("Gi7", A_GI1, 7);
    state("Gi7", true);
    start(GetParam());
    settle();
    EXPECT_EQ(ip_static_fridb_lookup(ifh), nullptr);
    EXPECT_EQ(ip_static_fridb_live_entries(), 0u);
    expect_route(blue, A_GI1, A_GI1_NET, 7, "Gi7", ifh);
    EXPECT_EQ(idb(blue, "Gi7")->state, IP_STATIC_IDB_STATE_UP);
    EXPECT_EQ(routes(T_DFLT), 0u);
    expect_rib(blue, {in_rib(A_GI1, A_GI1_NET, 7, ifh)});
    expect_rib(T_DFLT, {});
}

TEST_P(EachProcess, AnInterfaceManagerRestartChangesNothing)
{
    start(GetParam());
    two_tables();
    uint32_t records = ip_static_ifdb_live_records();
    uint32_t routes_before = ip_static_topology_live_routes();
    std::map<std::string, int> withdrawn = g_withdrawn;
    fx.with<im_service>([](im_service &s) { s.restart(); });
    settle();
    ASSERT_TRUE(pump->run_until([] { return ip_static_im_connected == 1; }));
    settle();
    EXPECT_EQ(ip_static_ifdb_live_records(), records);
    EXPECT_EQ(ip_static_topology_live_routes(), routes_before);
    EXPECT_EQ(g_withdrawn, withdrawn);
    expect_route(T_DFLT, A_GI0, A_GI0_NET, 10, "Gi0", gi0);
    expect_route(red, A_GI1, A_GI1_NET, 20, "Gi1", gi1);
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});
    expect_rib(red, {in_rib(A_GI1, A_GI1_NET, 20, gi1)});

    // Changes after the restart arrive as before.
    state("Gi1", false);
    settle();
    EXPECT_EQ(idb(red, "Gi1")->state, IP_STATIC_IDB_STATE_DOWN);
    expect_rib(red, {});
    expect_rib(T_DFLT, {in_rib(A_GI0, A_GI0_NET, 10, gi0)});
}

// A static process: a path through an interface alone follows the
// interface's state; a path through the interface to a next hop that the
// interface's address covers also follows the address.
TEST_F(IntfScenario, StaticPathsThroughAnInterfaceFollowItsStateAndAddress)
{
    const ip_static_addr_td P_IF = parse(V4 ? "10.7.0.0" : "2001:db8:7::");
    const ip_static_addr_td P_NH = parse(V4 ? "10.8.0.0" : "2001:db8:8::");
    const ip_static_addr_td NH = parse(V4 ? "10.0.1.2" : "2001:db8:0:1::2");
    const uint32_t plen = V4 ? 16 : 48;
    start(IP_STATIC_PROTO_STATIC);
    gi0 = create("Gi0");
    add("Gi0", A_GI0, 10);
    state("Gi0", true);
    settle();
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    auto path = [&](const ip_static_addr_td &prefix, const ip_static_addr_td *nh) {
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = T_DFLT;
        a.vrf_name = "default";
        a.table_name = "default";
        a.afi = AFI;
        a.safi = 1;
        a.prefix = &prefix;
        a.prefix_len = plen;
        a.if_name = "Gi0";
        a.nexthop = nh;
        a.distance = 1;
        a.tag = 5;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        settle();
    };
    path(P_IF, nullptr);
    path(P_NH, &NH);
    char dev[16];
    snprintf(dev, sizeof(dev), " tag 5 dev %x", gi0);
    const std::string in_if = ip_static_topology_addr_str(&P_IF) + std::string("/") + std::to_string(plen) + dev;
    const std::string in_nh = ip_static_topology_addr_str(&P_NH) + std::string("/") + std::to_string(plen) + dev;
    expect_rib(T_DFLT, {in_if, in_nh});

    state("Gi0", false);
    settle();
    expect_rib(T_DFLT, {});
    state("Gi0", true);
    settle();
    expect_rib(T_DFLT, {in_if, in_nh});

    // The covering address goes while another stays: the next hop is no
    // longer covered, the interface is still up.
    add("Gi0", A_GI0_SEC, 30, false);
    settle();
    del("Gi0", A_GI0);
    settle();
    expect_rib(T_DFLT, {in_if});
    add("Gi0", A_GI0, 10);
    settle();
    expect_rib(T_DFLT, {in_if, in_nh});

    // Without an address of the family the interface no longer carries it:
    // the manager reports it gone, and both paths go until it is back.
    del("Gi0", A_GI0_SEC);
    del("Gi0", A_GI0);
    settle();
    expect_rib(T_DFLT, {});
    add("Gi0", A_GI0, 10);
    settle();
    expect_rib(T_DFLT, {in_if, in_nh});

    // After a flap, a next hop that the interface's address covers is
    // covered from the start.
    const ip_static_addr_td P_NH2 = parse(V4 ? "10.9.0.0" : "2001:db8:9::");
    const ip_static_addr_td NH2 = parse(V4 ? "10.0.1.3" : "2001:db8:0:1::3");
    state("Gi0", false);
    settle();
    state("Gi0", true);
    settle();
    path(P_NH2, &NH2);
    const std::string in_nh2 = ip_static_topology_addr_str(&P_NH2) + std::string("/") + std::to_string(plen) + dev;
    expect_rib(T_DFLT, {in_if, in_nh, in_nh2});

    // A new tag of the covering address: removed and added again, the next
    // hops stay covered and every path stays installed.
    add("Gi0", A_GI0, 11);
    settle();
    expect_rib(T_DFLT, {in_if, in_nh, in_nh2});
    ip_static_route_td *r2 = ip_static_topology_route_search(table(T_DFLT)->topology, &P_NH2, plen, true);
    ASSERT_NE(r2, nullptr);
    EXPECT_TRUE(ip_static_topology_is_path_install(r2->paths.head));
}

INSTANTIATE_TEST_SUITE_P(ConnectedAndLocal, EachProcess,
                         ::testing::Values((uint32_t)IP_STATIC_PROTO_CONNECTED, (uint32_t)IP_STATIC_PROTO_LOCAL),
                         [](const ::testing::TestParamInfo<uint32_t> &p) {
                             return p.param == IP_STATIC_PROTO_LOCAL ? std::string("Local")
                                                                        : std::string("Connected");
                         });

}  // namespace
