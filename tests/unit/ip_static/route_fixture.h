// A route process's tables, interfaces and routes, built by hand for the
// tests of the route topology and the interface database: addresses of the
// build's family, tables made through the table database, routes and paths
// made through the topology's own operations.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "event_manager.h"
#include "ip_static_ifdb.h"
#include "ip_static_main.h"
#include "ip_static_notif_utils.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "test_path_sink.h"
#include "vtr.h"

namespace route_fixture {

// The IPv6 text in the IPv6 build, the IPv4 text in the IPv4 build.
inline ip_static_addr_td addr(const char *v6, const char *v4)
{
    ip_static_addr_td a{};
    int family = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;
    EXPECT_EQ(inet_pton(family, IP_STATIC_ADDR_LEN == 4 ? v4 : v6, a.bytes), 1);
    return a;
}

inline std::string text(const ip_static_addr_td &a)
{
    char buf[64];
    inet_ntop(IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6, a.bytes, buf, sizeof buf);
    return buf;
}

inline uint32_t table_id(uint32_t index, uint32_t safi = 1)
{
    return VTR_TBL_ID(IP_STATIC_AFI, safi, index);
}

struct Process {
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    void start(uint32_t protocol)
    {
        ctx.protocol = protocol;
        ctx.process_name = "sr_test";
        ctx.afi = IP_STATIC_AFI;
        ip_static_main_context = &ctx;
        evm = event_create_manager(0, 0, 8);
        ASSERT_EQ(ip_static_tdb_evt_hist_init(), 0u);
        ASSERT_EQ(ip_static_idb_evt_hist_init(), 0u);
        ASSERT_EQ(ip_static_topo_evt_hist_init(), 0u);
        ASSERT_EQ(ip_static_tdb_init(), 0u);
        ASSERT_EQ(ip_static_ifdb_init(), 0u);
        ASSERT_EQ(ip_static_notif_init(evm), 0u);
        ASSERT_EQ(ip_static_topology_init(IP_STATIC_AFI, protocol), 0u);
    }
    void stop()
    {
        if (evm != nullptr)
            event_destroy_manager(evm);
        evm = nullptr;
    }

    // A defined table of that VRF and index.
    ip_static_tdb_td *table(const char *vrf, uint32_t index, const char *name = "default")
    {
        ip_static_tdb_td *tdb = nullptr;
        EXPECT_EQ(ip_static_tdb_create(vrf, 0x60000000u + index, name, table_id(index), IP_STATIC_AFI, 1, &tdb), 0u);
        return tdb;
    }

    // A route of the table's own topology, made when missing.
    ip_static_route_td *route(ip_static_tdb_td *tdb, const ip_static_addr_td &prefix, uint32_t len)
    {
        ip_static_route_td *r = ip_static_topology_route_search(tdb->topology, &prefix, len);
        if (r != nullptr)
            return r;
        EXPECT_EQ(ip_static_topology_route_alloc(tdb, &r, &prefix, len, 0), 0u);
        ip_static_topology_route_evt_hist_add(r, IP_STATIC_TOPO_EVT_CREATE);
        EXPECT_EQ(ip_static_topology_route_insert(tdb->topology, r), 0u);
        return r;
    }

    // A path of the route with the given distance, joined to its interface.
    ip_static_path_td *path(ip_static_route_td *r, uint16_t distance, ip_static_idb_td *idb = nullptr,
                            uint32_t flags = 0)
    {
        ip_static_path_td *p = nullptr;
        EXPECT_EQ(ip_static_topology_path_alloc(&p), 0u);
        p->route = r;
        p->distance = distance;
        p->path_flags = flags;
        p->idb = idb;
        if (idb != nullptr) {
            EXPECT_EQ(ip_static_ifdb_path_add(r->tdb, idb, p), 0u);
        }
        ip_static_topology_path_enqueue(r, p);
        return p;
    }

    // Takes a path out of its route and frees it; the route goes with its
    // last path.
    void drop(ip_static_path_td *p)
    {
        ip_static_route_td *r = p->route;
        ip_static_tdb_td *tdb = r->tdb;
        ASSERT_TRUE(ip_static_topology_path_unqueue(r, p));
        ip_static_topology_path_free(tdb, tdb, p, 0);
        if (r->paths.count == 0)
            ip_static_topology_route_delete(tdb->topology, r);
    }
};

}  // namespace route_fixture
