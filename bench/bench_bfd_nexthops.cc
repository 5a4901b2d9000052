// BFD next hops: 1,000 next hops of one subnet, each with a BFD session at
// platformd's BFD server, each the BFD-enabled primary of 10 static routes
// of a static process; every route has a backup without BFD at a worse
// distance. One control request sets every session down; the time runs
// until the process has withdrawn each BFD path and the RIB has
// acknowledged each backup. Then one request sets them all up again, until
// the BFD paths are back. The BFD server and the RIB are the services of a
// platformd running in a thread of this program.
//
// Prints the median of the rounds of each direction:
//
//   bench_bfd_nexthops [next-hops] [routes-per-next-hop] [rounds]
//   down <ms>
//   up <ms>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bfd/bfd_service.h"
#include "ip_static_main.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "bench_static_inproc.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "vtr.h"

namespace {

// Next hop `host` of subnet 2001:db9:0:<net>::/64.
ip_static_addr_td next_hop(uint8_t net, uint32_t host)
{
    ip_static_addr_td a{};
    a.bytes[0] = 0x20;
    a.bytes[1] = 0x01;
    a.bytes[2] = 0x0d;
    a.bytes[3] = 0xb9;
    a.bytes[7] = net;
    a.bytes[13] = (uint8_t)(host >> 16);
    a.bytes[14] = (uint8_t)(host >> 8);
    a.bytes[15] = (uint8_t)host;
    return a;
}

int count_installed(ip_static_route_td *route, va_list ap)
{
    uint32_t distance = va_arg(ap, uint32_t);
    uint32_t *n = va_arg(ap, uint32_t *);
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        if (p->distance == distance && ip_static_topology_is_path_install(p))
            ++*n;
    return 0;
}

struct bench {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    ip_static_tdb_td *tdb = nullptr;
    uint32_t routes_total = 0;

    void start()
    {
        pump = bench_start_static6(&evm);
        if (!ip_static_rib_bound())
            bench_die("no RIB connection");
    }

    void subnets()
    {
        for (uint8_t net : {1, 2}) {
            sr_rib_route_ctl c;
            c.table_id = vtr_c_tbl_id_ipv6_ucast_dflt();
            c.protocol = "connected";
            ip_static_addr_td a = next_hop(net, 0);
            c.prefix.set(a.bytes, 16);
            c.length = 64;
            c.ifhandle = 0x100u + net;
            if (fx.get([&] { return fx.server().service<rib_service>()->state().route_add(c); }) != 0)
                bench_die("the subnets were not taken");
        }
        pump->run_until_idle();
    }

    size_t sessions()
    {
        return fx.get([&] { return fx.server().service<bfd_service>()->sessions().size(); });
    }

    void routes(uint32_t nhs, uint32_t per_nh)
    {
        routes_total = nhs * per_nh;
        const ip_static_addr_td backup = next_hop(2, 1);
        char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
        for (uint32_t i = 0; i < routes_total; i++) {
            ip_static_addr_td p = bench_route_prefix(i);
            ip_static_addr_td primary = next_hop(1, 1 + i / per_nh);
            ip_static_topology_event_args_td a{};
            a.create = 1;
            a.register_ = 1;
            a.tableid = vtr_c_tbl_id_ipv6_ucast_dflt();
            a.vrf_name = "default";
            a.table_name = "default";
            a.afi = 2;
            a.safi = 1;
            a.prefix = &p;
            a.prefix_len = 56;
            a.vrf_label = IP_STATIC_NO_LABEL;
            a.index = index;
            a.nexthop = &backup;
            a.distance = 5;
            if (ip_static_topology_event(&a) != 0)
                bench_die("a backup was refused");
            a.nexthop = &primary;
            a.distance = 1;
            a.bfd_enable = 1;
            a.bfd_interval = 300;
            a.bfd_multiplier = 3;
            if (ip_static_topology_event(&a) != 0)
                bench_die("a BFD path was refused");
            ip_static_main_after_event(nullptr);
        }
        pump->run_until_idle();
        if (ip_static_tdb_lookup_table(vtr_c_tbl_id_ipv6_ucast_dflt(), &tdb) != 0)
            bench_die("no default table");
        pump->run_until([&] { return sessions() == nhs; });
        if (sessions() != nhs)
            bench_die("not every next hop has its session");
        (void)flip(SR_BFD_SESSION_UP, 1);
        if (installed(1) != routes_total)
            bench_die("the BFD paths were not installed");
    }

    uint32_t installed(uint32_t distance)
    {
        uint32_t n = 0;
        (void)ip_static_topology_walk(tdb->topology, count_installed, distance, &n);
        return n;
    }

    // One request sets every session; the time until the paths of
    // `distance` are all installed and the others none.
    double flip(uint32_t state, uint32_t distance)
    {
        uint32_t other = distance == 1 ? 5 : 1;
        sr_bfd_set_state_msg m;
        m.state = state;
        auto done = [&] { return installed(distance) == routes_total && installed(other) == 0; };
        auto t0 = std::chrono::steady_clock::now();
        fx.call([&] { (void)fx.server().service<bfd_service>()->set_state(m); });
        pump->run_until_idle();
        if (!done())
            pump->run_until(done);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
};

}  // namespace

int main(int argc, char **argv)
{
    uint32_t nhs = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 1000;
    uint32_t per_nh = argc > 2 ? (uint32_t)strtoul(argv[2], nullptr, 0) : 10;
    int rounds = argc > 3 ? atoi(argv[3]) : 5;
    if (nhs == 0 || per_nh == 0 || rounds <= 0)
        bench_die("usage: bench_bfd_nexthops [next-hops] [routes-per-next-hop] [rounds]");
    sr_clock_use_virtual(1000ull * 1000000000ull);
    bench b;
    b.start();
    b.subnets();
    b.routes(nhs, per_nh);
    std::vector<double> down, up;
    for (int r = 0; r < rounds; r++) {
        down.push_back(b.flip(SR_BFD_SESSION_DOWN, 5));
        if (b.installed(1) != 0)
            bench_die("a BFD path stayed installed");
        up.push_back(b.flip(SR_BFD_SESSION_UP, 1));
        if (b.installed(5) != 0)
            bench_die("a backup stayed installed");
    }
    printf("next hops %u, routes %u, rounds %d\n", nhs, nhs * per_nh, rounds);
    printf("down %.1f ms\n", bench_median(down));
    printf("up %.1f ms\n", bench_median(up));
    return 0;
}
