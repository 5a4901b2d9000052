// Next-hop resolution: the RIB reports that the route covering 1,000 next
// hops went (each report withdraws the next hop's 10 paths), or came back
// (each report offers them again). One iteration is the 1,000 reports of
// one direction; the other direction runs untimed in between. The RIB
// client's path calls are counted in this program, in place of the RIB.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "event_manager.h"
#include "ip_static_ifdb.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "vtr.h"

namespace {
uint64_t g_offered, g_withdrawn;

// The tables' registrations with the registry are left out of the measure.
ekkono table_reg_ignored(const char *, const char *, uint32_t, uint32_t)
{
    return 0;
}
[[maybe_unused]] const bool g_reg_ignored = (ip_static_tdb_parts.reg_enqueue = table_reg_ignored, true);


// The path sink: what would go to the RIB is counted.
ekkono nh_registered(ip_static_tdb_td *, const ip_static_addr_td *)
{
    return 0;
}
ekkono offered(ip_static_tdb_td *, ip_static_path_td *)
{
    g_offered++;
    return 0;
}
ekkono withdrawn(ip_static_tdb_td *, ip_static_path_td *)
{
    g_withdrawn++;
    return 0;
}

ip_static_path_sink_td counting_sink()
{
    ip_static_path_sink_td sink = ip_static_rib_path_sink;
    sink.new_path = offered;
    sink.old_path = withdrawn;
    sink.next_hop_register = nh_registered;
    sink.next_hop_unregister = nh_registered;
    return sink;
}
const ip_static_path_sink_td g_sink = counting_sink();

}  // namespace

namespace {

constexpr uint32_t NEXT_HOPS = 1000, PATHS_PER_NEXT_HOP = 10, IFH = 0x41;

// A static process with one table whose 1,000 next hops carry 10 paths each.
struct fan_out {
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    ip_static_tdb_td *tdb = nullptr;
    std::vector<ip_static_nhdb_node_td *> next_hops;
    std::vector<ip_static_path_td> paths;
    ip_static_route_td route = {};  // the paths' route, in the table: a path's table is its route's

    fan_out()
    {
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "sr_bench";
        ctx.afi = IP_STATIC_AFI;
        ip_static_main_context = &ctx;
        ip_static_path_sink = &g_sink;
        evm = event_create_manager(0, 0, 8);
        if (ip_static_tdb_evt_hist_init() != 0 || ip_static_idb_evt_hist_init() != 0 ||
            ip_static_topo_evt_hist_init() != 0 || ip_static_nhdb_evt_hist_init() != 0 || ip_static_tdb_init() != 0 ||
            ip_static_ifdb_init() != 0 || ip_static_notif_init(evm) != 0 ||
            ip_static_topology_init(IP_STATIC_AFI, IP_STATIC_PROTO_STATIC) != 0 ||
            ip_static_tdb_create("default", 0x60000001u, "default", VTR_TBL_ID(IP_STATIC_AFI, 1, 1), IP_STATIC_AFI,
                                 1, &tdb) != 0)
            abort();
        paths.resize(NEXT_HOPS * PATHS_PER_NEXT_HOP);
        route.tdb = tdb;
        const ip_static_addr_td zero{};
        for (uint32_t i = 0; i < NEXT_HOPS; i++) {
            ip_static_addr_td a{};
            a.bytes[0] = 0x20;
            a.bytes[1] = 0x01;
            a.bytes[IP_STATIC_ADDR_LEN - 2] = (uint8_t)(i >> 8);
            a.bytes[IP_STATIC_ADDR_LEN - 1] = (uint8_t)(i + 1);
            ip_static_nhdb_node_td *nhdb = nullptr;
            if (ip_static_nhdb_create(tdb, &a, &nhdb, 0, 0, 0, 0, &zero) != 0)
                abort();
            for (uint32_t k = 0; k < PATHS_PER_NEXT_HOP; k++) {
                ip_static_path_td &p = paths[i * PATHS_PER_NEXT_HOP + k];
                p.route = &route;
                p.nhdb = nhdb;
                if (ip_static_nhdb_path_add(tdb, nhdb, &p, nullptr) != 0)
                    abort();
            }
            next_hops.push_back(nhdb);
        }
    }

    void report_all(bool up)
    {
        for (ip_static_nhdb_node_td *nhdb : next_hops)
            (void)ip_static_nhdb_state_event(tdb, nhdb, nullptr, up ? IFH : 0,
                                             up ? 0u : (uint32_t)IP_STATIC_NHDB_CODE_UNRESOLVED,
                                             up ? "connected" : "", up ? 9 : 0, IP_STATIC_NHDB_SRC_RIB);
    }
};

fan_out &process()
{
    static fan_out f;
    return f;
}

// range(0): 0 the covering route goes (paths withdrawn), 1 it comes back
// (paths offered).
void BM_ResolutionReports(benchmark::State &state)
{
    fan_out &f = process();
    bool up = state.range(0) != 0;
    f.report_all(!up);
    uint64_t calls = 0;
    for (auto _ : state) {
        uint64_t before = g_offered + g_withdrawn;
        f.report_all(up);
        calls += g_offered + g_withdrawn - before;
        state.PauseTiming();
        f.report_all(!up);
        state.ResumeTiming();
    }
    state.counters["reports"] = NEXT_HOPS;
    state.counters["rib_calls_per_iter"] = state.iterations() ? (double)calls / (double)state.iterations() : 0;
    state.SetItemsProcessed((int64_t)state.iterations() * NEXT_HOPS);
    state.SetLabel(up ? "covering route comes back" : "covering route goes");
}
BENCHMARK(BM_ResolutionReports)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
