// A static process against platformd's RIB, for the RIB client's tests:
// the process started as a launcher starts it, routes given as topology
// events, the loop pumped by the test on a virtual clock, and what the RIB
// holds read on its control face. Next hops resolve through routes the test
// puts into the RIB under another protocol, as the RIB reports them to the
// process's own next-hop resolution.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control_service.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "sysmgr/sysmgr_service.h"
#include "unit/ip_static/route_fixture.h"
#include "vtr.h"

using route_fixture::addr;

namespace rib_scenario {

constexpr uint64_t SEC = 1000000000ull;
constexpr uint64_t MS = 1000000ull;
const uint32_t AFI = IP_STATIC_AFI;
const uint32_t ALEN = IP_STATIC_ADDR_LEN;
const uint32_t T_DFLT = AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
const uint32_t PLEN = ALEN == 4 ? 24 : 64;
const uint32_t HOST = ALEN * 8;

const ip_static_addr_td P1 = addr("2001:db8:1::", "10.1.0.0");
const ip_static_addr_td P2 = addr("2001:db8:2::", "10.2.0.0");
const ip_static_addr_td NET_A = addr("2001:db8:a::", "192.0.2.0");
const ip_static_addr_td NET_B = addr("2001:db8:b::", "198.51.100.0");
const ip_static_addr_td NH_A = addr("2001:db8:a::1", "192.0.2.1");
const ip_static_addr_td NH_B = addr("2001:db8:b::1", "198.51.100.1");

struct Row {
    std::string prefix;
    std::string nh;
    uint32_t distance;
    bool selected;
};

struct RibScenario : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
    }
    // Every trace record the test made carried each value in its kind.
    void TearDown() override
    {
        EXPECT_EQ(ip_static_trace_mismatch_count(), 0u) << "a text or an address was traced as a number";
    }

    void setting(const char *name, const char *value)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting(name, value, &why); }), 0u)
            << why;
    }

    void start()
    {
        static std::string trace = std::string("static/") + IP_STATIC_AFI_NAME;
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "static_rib_scn";
        ctx.name_prefix = "static/";
        ctx.trace_name = trace.c_str();
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        pump->run_until_idle();
    }

    rib_service &rib() { return *fx.server().service<rib_service>(); }
    // A service operation fails `count` times with the code.
    void fail(const char *service, const char *operation, int32_t count, ekkono code)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->fail(service, operation, count, code, &why); }),
                  0u)
            << why;
    }

    static sr_rib_addr raddr(const ip_static_addr_td &a)
    {
        sr_rib_addr r;
        r.set(a.bytes, (uint8_t)ALEN);
        return r;
    }

    // A route of another protocol in the default table; the next hops
    // inside it resolve through it.
    void connected(const ip_static_addr_td &net, uint32_t ifh, bool add = true)
    {
        sr_rib_route_ctl c;
        c.table_id = T_DFLT;
        c.protocol = "connected";
        c.prefix = raddr(net);
        c.length = PLEN;
        c.ifhandle = ifh;
        EXPECT_EQ(fx.get([&] { return add ? rib().state().route_add(c) : rib().state().route_del(c); }), 0u);
        pump->run_until_idle();
    }

    // Results for a prefix (and next hop) come back with a code, `count` times.
    void refuse(const ip_static_addr_td &prefix, const ip_static_addr_td *nh, int32_t code, int32_t count = 1)
    {
        sr_rib_refuse_req r;
        r.table_id = T_DFLT;
        r.has_prefix = 1;
        r.prefix = raddr(prefix);
        r.length = PLEN;
        if (nh != nullptr)
            r.next_hop = raddr(*nh);
        r.code = code;
        r.count = count;
        EXPECT_EQ(fx.get([&] { return rib().state().refuse(r); }), 0u);
    }

    // The static paths the RIB holds in the default table, in prefix order.
    std::vector<Row> rows()
    {
        sr_rib_show_rep rep;
        sr_rib_prefix_sel sel;
        sel.table_id = T_DFLT;
        fx.call([&] { (void)rib().state().show(sel, &rep); });
        std::vector<Row> out;
        for (auto &r : rep.rows) {
            if (r.protocol != "static")
                continue;
            ip_static_addr_td p{}, n{};
            memcpy(p.bytes, r.prefix.bytes, ALEN);
            memcpy(n.bytes, r.next_hop.bytes, ALEN);
            out.push_back({route_fixture::text(p) + "/" + std::to_string(r.length), route_fixture::text(n), r.distance,
                           r.selected != 0});
        }
        return out;
    }
    static std::string pfx(const ip_static_addr_td &p) { return route_fixture::text(p) + "/" + std::to_string(PLEN); }

    ip_static_topology_event_args_td args(const ip_static_addr_td &prefix, const ip_static_addr_td &nh,
                                          uint16_t distance)
    {
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = T_DFLT;
        a.vrf_name = "default";
        a.table_name = "default";
        a.afi = AFI;
        a.safi = 1;
        a.prefix = &prefix;
        a.prefix_len = PLEN;
        a.nexthop = &nh;
        a.distance = distance;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        return a;
    }
    // A route change as the configuration makes it: one event, then the
    // loop's flush.
    void route(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, uint16_t distance, bool add = true)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, distance);
        if (!add) {
            a.create = 0;
            a.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }

    ip_static_tdb_td *dflt()
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(T_DFLT, &tdb) == 0 ? tdb : nullptr;
    }
    // The default table's record of a next hop, or none.
    ip_static_nhdb_node_td *nh(const ip_static_addr_td &a)
    {
        ip_static_tdb_td *tdb = dflt();
        ip_static_nhdb_node_td *n = nullptr;
        return tdb != nullptr && tdb->nhdb != nullptr && ip_static_nhdb_lookup(tdb->nhdb, &a, &n) == 0 ? n : nullptr;
    }
    ip_static_path_td *path(const ip_static_addr_td &prefix, uint16_t distance)
    {
        ip_static_route_td *r = ip_static_topology_route_search(dflt()->topology, &prefix, PLEN);
        for (ip_static_path_td *p = r != nullptr ? r->paths.head : nullptr; p != nullptr; p = p->next)
            if (p->distance == distance)
                return p;
        return nullptr;
    }
    void set_role(uint32_t role)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<sysmgr_service>()->set_role(ctx.process_name, role, &why); }),
                  0u)
            << why;
        pump->run_until_idle();
    }
};

}  // namespace rib_scenario
