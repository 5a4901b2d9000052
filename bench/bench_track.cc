// Tracked objects: 10,000 objects in platformd's object tracking, each
// followed by one static route of a static process, every route with an
// untracked backup at a worse distance. One control request sets every
// object down; the time runs until the process has withdrawn each tracked
// path and the RIB has acknowledged each backup. Then one request sets them
// all up again, until the tracked paths are back. Object tracking and the
// RIB are the services of a platformd running in a thread of this program.
//
// Prints the median of the rounds of each direction:
//
//   bench_track [objects] [rounds]
//   down <ms>
//   up <ms>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ip_static_main.h"
#include "ip_static_ot.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "bench_static_inproc.h"
#include "loop_pump.h"
#include "objtrack/objtrack_service.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "vtr.h"

namespace {

ip_static_addr_td next_hop(uint8_t net)
{
    ip_static_addr_td a{};
    a.bytes[0] = 0x20;
    a.bytes[1] = 0x01;
    a.bytes[2] = 0x0d;
    a.bytes[3] = 0xb9;
    a.bytes[5] = net;
    a.bytes[15] = 1;
    return a;
}

// Installed paths of one distance over every route.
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
    std::vector<std::string> names;

    void start()
    {
        pump = bench_start_static6(&evm);
        if (!ip_static_rib_bound() || !ip_static_ot_connected())
            bench_die("no RIB or object-tracking connection");
    }

    // The next hops' subnets, as another protocol's routes.
    void subnets()
    {
        for (uint8_t net : {1, 2}) {
            sr_rib_route_ctl c;
            c.table_id = vtr_c_tbl_id_ipv6_ucast_dflt();
            c.protocol = "connected";
            ip_static_addr_td a = next_hop(net);
            a.bytes[15] = 0;
            c.prefix.set(a.bytes, 16);
            c.length = 64;
            c.ifhandle = 0x100u + net;
            if (fx.get([&] { return fx.server().service<rib_service>()->state().route_add(c); }) != 0)
                bench_die("the subnets were not taken");
        }
        pump->run_until_idle();
    }

    void routes(uint32_t count)
    {
        for (uint32_t i = 0; i < count; i++)
            names.push_back("track-" + std::to_string(i));
        std::string why;
        for (const std::string &n : names) {
            sr_ot_define_msg m;
            m.name = n;
            m.state = SR_OT_STATE_UP;
            fx.call([&] { (void)fx.server().service<objtrack_service>()->define(m, &why); });
        }
        const ip_static_addr_td primary = next_hop(1), backup = next_hop(2);
        char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
        for (uint32_t i = 0; i < count; i++) {
            ip_static_addr_td p = bench_route_prefix(i);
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
            a.track = 1;
            a.object_name = names[i].c_str();
            if (ip_static_topology_event(&a) != 0)
                bench_die("a tracked path was refused");
        }
        (void)ip_static_ot_object_batch_register();
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
        if (ip_static_tdb_lookup_table(vtr_c_tbl_id_ipv6_ucast_dflt(), &tdb) != 0 || installed(1) != count)
            bench_die("the tracked paths were not installed");
    }

    uint32_t installed(uint32_t distance)
    {
        uint32_t n = 0;
        (void)ip_static_topology_walk(tdb->topology, count_installed, distance, &n);
        return n;
    }

    // One request sets every object; the time until the paths of
    // `distance` are all installed again.
    double flip(uint32_t state, uint32_t distance)
    {
        std::string why;
        uint32_t changed = 0;
        auto t0 = std::chrono::steady_clock::now();
        fx.call([&] { (void)fx.server().service<objtrack_service>()->set_state(state, names, &changed, &why); });
        pump->run_until_idle();
        if (installed(distance) != names.size())
            pump->run_until([&] { return installed(distance) == names.size(); });
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (changed != names.size())
            bench_die("not every object changed");
        return ms;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    uint32_t objects = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 10000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (objects == 0 || rounds <= 0)
        bench_die("usage: bench_track [objects] [rounds]");
    sr_clock_use_virtual(1000ull * 1000000000ull);
    bench b;
    b.start();
    b.subnets();
    b.routes(objects);
    std::vector<double> down, up;
    for (int r = 0; r < rounds; r++) {
        down.push_back(b.flip(SR_OT_STATE_DOWN, 5));
        if (b.installed(1) != 0)
            bench_die("a tracked path stayed installed");
        up.push_back(b.flip(SR_OT_STATE_UP, 1));
        if (b.installed(5) != 0)
            bench_die("a backup stayed installed");
    }
    printf("objects %u, rounds %d\n", objects, rounds);
    printf("down %.1f ms\n", bench_median(down));
    printf("up %.1f ms\n", bench_median(up));
    return 0;
}
