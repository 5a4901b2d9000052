// Local labels: 10,000 static routes of a static process, each through one
// of 100 explicit paths, made in one run of topology events as a commit's
// apply makes them. The first time runs from the end of those events until
// the label database lists every route's label active; the second from a
// restart of the label database until the process has asked for every
// label again and its recovery is complete. The label database is the
// service of a platformd running in a thread of this program.
//
//   bench_labels [routes] [paths]
//   granted <ms>
//   recovered <ms>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "ip_static_lblm.h"
#include "ip_static_main.h"
#include "ip_static_rib.h"
#include "ip_static_topology.h"
#include "labels/labels_service.h"
#include "bench_static_inproc.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "vtr.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct bench {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;

    void start()
    {
        pump = bench_start_static6(&evm);
        if (!ip_static_rib_bound() || !ip_static_lblm_registered())
            bench_die("no RIB or label database connection");
    }

    // Routes whose label the database holds active.
    size_t active()
    {
        return fx.get([&] {
            size_t n = 0;
            for (const sr_lbl_row &r : fx.server().service<labels_service>()->list().labels)
                n += r.state == SR_LBL_ACTIVE ? 1 : 0;
            return n;
        });
    }

    void routes(uint32_t count, uint32_t paths)
    {
        ip_static_addr_td nh{};
        nh.bytes[0] = 0x20, nh.bytes[1] = 0x01, nh.bytes[2] = 0x0d, nh.bytes[3] = 0xb9, nh.bytes[15] = 1;
        char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
        std::vector<std::string> names;
        for (uint32_t i = 0; i < paths; i++)
            names.push_back("ep" + std::to_string(i));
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
            a.explicit_path_name = names[i % paths].c_str();
            if (ip_static_topology_event(&a) != 0)
                bench_die("a route was not made");
        }
        ip_static_main_after_event(nullptr);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    uint32_t count = argc > 1 ? (uint32_t)atoi(argv[1]) : 10000;
    uint32_t paths = argc > 2 ? (uint32_t)atoi(argv[2]) : 100;
    bench b;
    b.start();
    b.routes(count, paths);
    auto t0 = std::chrono::steady_clock::now();
    if (!b.pump->run_until([&] { return b.active() == count; }, 60000))
        bench_die("not every label was granted");
    printf("granted %.1f\n", ms_since(t0));

    t0 = std::chrono::steady_clock::now();
    b.fx.call([&] { b.fx.server().service<labels_service>()->restart(); });
    if (!b.pump->run_until([&] { return ip_static_lblm_registered() && b.active() == count; }, 60000))
        bench_die("the recovery did not complete");
    printf("recovered %.1f\n", ms_since(t0));
    return 0;
}
