// Topology events in a whole static process, started as a launcher starts
// it, against platformd in a thread of the test, the process loop pumped by
// the test: the next hops of its paths are kept per table and registered
// with the RIB once the table registry gave the table its id, and
// unregistered with their last path.
//
// The RIB client's calls are recorded on their way through: a path sink of
// the test's notes each call and hands it on to the RIB client's own. What
// the RIB then holds must agree
// with what the client answered: a next hop the client registered (0) is
// in the RIB service's table; one refused for want of a RIB connection is
// not, and is not marked registered in the process either.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "unit/ip_static/test_path_sink.h"

namespace {

struct nh_call_td {
    uint32_t tableid;
    ip_static_addr_td addr;
    uint32_t reg;
    ekkono rc;
};
std::vector<nh_call_td> g_nh_calls;
uint32_t g_new_paths, g_old_paths;

}  // namespace

namespace {

// The RIB client's path sink, counting what the modules hand it.
ekkono counted_next_hop(ip_static_tdb_td *tdb, const ip_static_addr_td *addr, bool reg)
{
    ekkono rc = reg ? ip_static_rib_path_sink.next_hop_register(tdb, addr)
                    : ip_static_rib_path_sink.next_hop_unregister(tdb, addr);
    g_nh_calls.push_back({tdb->tableid, *addr, reg ? 1u : 0u, rc});
    return rc;
}
ekkono counted_new_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    g_new_paths++;
    return ip_static_rib_path_sink.new_path(tdb, path);
}
ekkono counted_old_path(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    g_old_paths++;
    return ip_static_rib_path_sink.old_path(tdb, path);
}

}  // namespace

namespace {

constexpr uint64_t SEC = 1000000000ull;
const uint32_t AFI = IP_STATIC_AFI;
const uint32_t PLEN = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;

ip_static_addr_td addr(const char *v6, const char *v4)
{
    ip_static_addr_td a{};
    EXPECT_EQ(inet_pton(IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6, IP_STATIC_ADDR_LEN == 4 ? v4 : v6, a.bytes), 1);
    return a;
}

const ip_static_addr_td P1 = addr("2001:db8:1::", "10.1.0.0");
const ip_static_addr_td P2 = addr("2001:db8:2::", "10.2.0.0");
const ip_static_addr_td NH1 = addr("2001:db8::1", "10.0.0.1");
const ip_static_addr_td NH2 = addr("2001:db8::2", "10.0.0.2");

struct TopologyScenario : ::testing::Test {
    TestPathSink sink;
    TopologyScenario()
    {
        sink.table.new_path = counted_new_path;
        sink.table.old_path = counted_old_path;
        sink.table.next_hop_register = [](ip_static_tdb_td *t, const ip_static_addr_td *a) {
            return counted_next_hop(t, a, true);
        };
        sink.table.next_hop_unregister = [](ip_static_tdb_td *t, const ip_static_addr_td *a) {
            return counted_next_hop(t, a, false);
        };
    }
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        g_nh_calls.clear();
        g_new_paths = g_old_paths = 0;
        static std::string trace = std::string("static/") + IP_STATIC_AFI_NAME;
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "static_topo";
        ctx.name_prefix = "static/";
        ctx.trace_name = trace.c_str();
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        pump->run_until_idle();
    }

    uint32_t define(const char *vrf, const char *table)
    {
        uint32_t id = 0;
        EXPECT_EQ(fx.get([&] {
            auto *reg = fx.server().service<registry_service>();
            reg->vrf_define(vrf, nullptr);
            return reg->table_define(vrf, table, AFI, 1, &id);
        }),
                  0u);
        return id;
    }
    size_t registrations()
    {
        return fx.get([&] {
            size_t n = 0;
            for (auto &c : fx.server().service<registry_service>()->state().clients())
                n += c.registrations.size();
            return n;
        });
    }
    // Whether the RIB service holds a registration of the next hop in the table.
    bool rib_has(uint32_t tableid, const ip_static_addr_td &nh)
    {
        return fx.get([&] {
            const sr_services::rib_table *t = fx.server().service<rib_service>()->state().table(tableid);
            if (t == nullptr)
                return false;
            for (auto &[key, node] : t->nhs)
                if (memcmp(key.addr, nh.bytes, IP_STATIC_ADDR_LEN) == 0 && !node.conns.empty())
                    return true;
            return false;
        });
    }

    // Pumps the process until the RIB service holds (or no longer holds)
    // the next hop: the client's request may still be on its way.
    bool rib_comes_to(uint32_t tableid, const ip_static_addr_td &nh, bool held)
    {
        return pump->run_until([&] { return rib_has(tableid, nh) == held; }, 2000);
    }

    // A static path of VRF red (table id as the process knows it).
    ip_static_topology_event_args_td path(const ip_static_addr_td *prefix, const ip_static_addr_td *nh,
                                          uint32_t create)
    {
        ip_static_topology_event_args_td a{};
        a.create = create;
        a.delete_ = create == 0;
        a.register_ = 1;
        ip_static_tdb_vrfid_td vrfid = 0;
        (void)ip_static_tdb_tableid_lookup("red", "default", &a.tableid, &vrfid, AFI, 1);
        a.vrfid = vrfid;
        a.vrf_name = "red";
        a.table_name = "default";
        a.afi = AFI;
        a.safi = 1;
        a.prefix = prefix;
        a.prefix_len = PLEN;
        a.nexthop = nh;
        a.distance = 1;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        return a;
    }
    ekkono event(const ip_static_topology_event_args_td &a)
    {
        ekkono rc = ip_static_topology_event(&a);
        pump->run_until_idle();
        return rc;
    }
    static ip_static_nhdb_node_td *record(ip_static_tdb_td *tdb, const ip_static_addr_td &nh)
    {
        ip_static_nhdb_node_td *n = nullptr;
        return tdb->nhdb != nullptr && ip_static_nhdb_lookup(tdb->nhdb, &nh, &n) == 0 ? n : nullptr;
    }
    // The last call for the next hop agrees with the process's record and
    // with the RIB service.
    void expect_registered(uint32_t tableid, ip_static_tdb_td *tdb, const ip_static_addr_td &nh)
    {
        const nh_call_td *last = nullptr;
        for (auto &c : g_nh_calls)
            if (memcmp(c.addr.bytes, nh.bytes, IP_STATIC_ADDR_LEN) == 0)
                last = &c;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->tableid, tableid);
        EXPECT_EQ(last->reg, 1u);
        ip_static_nhdb_node_td *n = record(tdb, nh);
        ASSERT_NE(n, nullptr);
        if (last->rc == 0) {
            EXPECT_NE(n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED, 0u);
            EXPECT_TRUE(rib_comes_to(tableid, nh, true));
        } else {
            EXPECT_EQ(last->rc, IP_STATIC_ERR_RIB_CONNECTION);
            EXPECT_EQ(n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED, 0u);
            EXPECT_FALSE(rib_has(tableid, nh));
        }
    }
};

TEST_F(TopologyScenario, NextHopsAreRegisteredOnceTheTableHasItsIdAndGoWithTheirLastPath)
{
    // Before the registry knows VRF red: the table waits without id, the
    // next hop is kept but not registered.
    ASSERT_EQ(event(path(&P1, &NH1, 1)), 0u);
    ip_static_tdb_td *red = nullptr;
    ASSERT_EQ(ip_static_tdb_lookup("red", "default", 0, AFI, 1, &red), 0u);
    EXPECT_EQ(red->tableid, 0u);
    EXPECT_NE(record(red, NH1), nullptr);
    EXPECT_TRUE(g_nh_calls.empty());
    EXPECT_EQ(g_new_paths, 1u);
    EXPECT_EQ(registrations(), 1u);  // the process asked for the table

    // The registry defines the table: the process learns its id and
    // registers the next hop it holds.
    uint32_t id = define("red", "default");
    pump->run_until_idle();
    ASSERT_EQ(red->tableid, id);
    ASSERT_EQ(g_nh_calls.size(), 1u);
    expect_registered(id, red, NH1);
    // The table's registration with the RIB offers its paths again.
    const auto offered = g_new_paths;
    EXPECT_GE(offered, 1u);

    // Another route through the same next hop shares its record; a new next
    // hop is registered at once.
    ASSERT_EQ(event(path(&P2, &NH1, 1)), 0u);
    EXPECT_EQ(g_nh_calls.size(), 1u);
    ASSERT_EQ(event(path(&P2, &NH2, 1)), 0u);
    ASSERT_EQ(g_nh_calls.size(), 2u);
    expect_registered(id, red, NH2);
    EXPECT_EQ(ip_static_nhdb_count(red), 2u);
    EXPECT_EQ(g_new_paths, offered + 2u);
    EXPECT_EQ(red->topology->total_routes, 2u);

    // A next hop goes with its last path, unregistered if it was registered.
    bool nh1_registered = g_nh_calls[0].rc == 0;
    ASSERT_EQ(event(path(&P1, &NH1, 0)), 0u);
    EXPECT_NE(record(red, NH1), nullptr);
    ASSERT_EQ(event(path(&P2, &NH1, 0)), 0u);
    EXPECT_EQ(record(red, NH1), nullptr);
    EXPECT_EQ(g_nh_calls.size(), nh1_registered ? 3u : 2u);
    if (nh1_registered) {
        EXPECT_EQ(g_nh_calls.back().reg, 0u);
        EXPECT_TRUE(rib_comes_to(id, NH1, false));
    }
    EXPECT_EQ(g_old_paths, 2u);

    // The last route takes the table down, and its registration with it.
    ASSERT_EQ(event(path(&P2, &NH2, 0)), 0u);
    EXPECT_TRUE(rib_comes_to(id, NH2, false));
    ip_static_tdb_td *gone = nullptr;
    EXPECT_NE(ip_static_tdb_lookup_table(id, &gone), 0u);
    EXPECT_EQ(registrations(), 0u);
    EXPECT_EQ(ip_static_topology_live_paths(), 0u);
}

}  // namespace
