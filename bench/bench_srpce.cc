// SR policies: 10,000 policies in platformd's SR path computation, named
// by colour and end-point ("pol_c_<colour>_ep_192.0.2.9"), each the policy
// of one static route of a static process. One control request brings
// every policy up, which reaches the process as one notification without
// names (each policy found by its colour and end-point); the time runs
// until every route is installed and acknowledged by the RIB. Then one
// request brings them all down, until every route is withdrawn. SR path
// computation and the RIB are the services of a platformd running in a
// thread of this program.
//
// Prints the median of the rounds of each direction:
//
//   bench_srpce [policies] [rounds]
//   up <ms>
//   down <ms>
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ip_static_main.h"
#include "ip_static_ptv.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "bench_static_inproc.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "srpce/srpce_service.h"
#include "vtr.h"

namespace {

int count_installed(ip_static_route_td *route, va_list ap)
{
    uint32_t *n = va_arg(ap, uint32_t *);
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        if (ip_static_topology_is_path_install(p))
            ++*n;
    return 0;
}

struct bench {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    ip_static_tdb_td *tdb = nullptr;
    std::string endpoint;
    std::vector<std::string> names;
    sr_pce_set_msg set;

    void start()
    {
        pump = bench_start_static6(&evm);
        if (!pump->run_until([] { return ip_static_ptv_connected(); }) || !ip_static_rib_bound())
            bench_die("no RIB or SR path-computation connection");
        pump->run_until_idle();
    }

    // The policies, down with their handle and label; a route through each.
    void routes(uint32_t count)
    {
        unsigned char ep[4];
        inet_pton(AF_INET, "192.0.2.9", ep);
        endpoint.assign(reinterpret_cast<char *>(ep), 4);
        std::string why;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t color = i + 1;
            names.push_back("pol_c_" + std::to_string(color) + "_ep_192.0.2.9");
            sr_pce_policy_ctl m{color, endpoint, 0, {}, SR_PCE_POLICY_DOWN, 0x3000u + i, 16000u + i};
            fx.call([&] { (void)fx.server().service<srpce_service>()->policy(m, &why); });
            set.keys.push_back(sr_pce_key{color, endpoint});
        }
        const ip_static_addr_td nh = bench_route_prefix(0xffffff);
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
            a.nexthop = &nh;
            a.distance = 1;
            a.sr_policy_name = names[i].c_str();
            if (ip_static_topology_event(&a) != 0)
                bench_die("a path through a policy was refused");
        }
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
        if (ip_static_tdb_lookup_table(vtr_c_tbl_id_ipv6_ucast_dflt(), &tdb) != 0 || installed() != 0)
            bench_die("a path through a down policy was installed");
    }

    uint32_t installed()
    {
        uint32_t n = 0;
        (void)ip_static_topology_walk(tdb->topology, count_installed, &n);
        return n;
    }

    // One request brings every policy up or down; the time until the
    // installed paths number `want`.
    double flip(uint8_t state, uint32_t want)
    {
        std::string why;
        uint32_t changed = 0;
        set.state = state;
        auto t0 = std::chrono::steady_clock::now();
        fx.call([&] { (void)fx.server().service<srpce_service>()->set_state(set, &changed, &why); });
        pump->run_until_idle();
        if (installed() != want)
            pump->run_until([&] { return installed() == want; });
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (changed != names.size())
            bench_die("not every policy changed");
        return ms;
    }
};

}  // namespace

int main(int argc, char **argv)
{
    uint32_t policies = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 10000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (policies == 0 || rounds <= 0)
        bench_die("usage: bench_srpce [policies] [rounds]");
    sr_clock_use_virtual(1000ull * 1000000000ull);
    bench b;
    b.start();
    b.routes(policies);
    std::vector<double> up, down;
    for (int r = 0; r < rounds; r++) {
        up.push_back(b.flip(SR_PCE_STATE_UP, policies));
        down.push_back(b.flip(SR_PCE_STATE_DOWN, 0));
    }
    printf("policies %u, rounds %d\n", policies, rounds);
    printf("up %.1f ms\n", bench_median(up));
    printf("down %.1f ms\n", bench_median(down));
    return 0;
}
