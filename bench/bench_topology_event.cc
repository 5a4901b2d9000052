// Topology events of a static process: a timed driver.
//
// The route library runs in this program without platformd: one table with
// a table id, N static routes of one path each, all through one next hop.
// One round creates the N paths with topology events, then deletes them
// again; the last delete takes the table down, and the next round starts
// from a table made anew. The RIB client's calls are recorded by the
// definitions below, which take the place of the library's (this program's
// definitions come first), so the figures are the route process's own.
//
// Printed, as the median of the rounds: the time per create, per delete and
// per event over both, and the heap the process holds per route once all N
// are in (malloc's bytes in use, mapped blocks included and idle blocks of
// the record pools left out, after the creates less before them: route,
// path, the next hop's back-reference and the tree's share). The first
// round's time per event is printed apart: page faults of fresh memory
// weigh on it.
//
//   bench_topology_event [routes] [rounds]
#include <arpa/inet.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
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

struct rib_calls_td {
    uint64_t nh_register = 0;
    uint64_t nh_unregister = 0;
    uint64_t new_path = 0;
    uint64_t old_path = 0;
};
rib_calls_td g_rib;

uint64_t now_ns()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Bytes malloc has handed out, the big blocks it maps apart included, less
// the blocks the route process's record pools keep idle (like malloc's own
// free memory, they serve the next records).
size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd - ip_static_topology_pool_idle_bytes();
}

// Route i: 2001:db8::/32 followed by i as the next 32 bits, /64; in the
// IPv4 build 10.0.0.0 plus i in the third and higher octets, /24.
ip_static_addr_td prefix_of(uint32_t i)
{
    ip_static_addr_td a{};
#ifdef IP_STATIC_IPV4
    uint32_t v = htonl(0x0a000000u + (i << 8));
    memcpy(a.bytes, &v, 4);
#else
    a.bytes[0] = 0x20, a.bytes[1] = 0x01, a.bytes[2] = 0x0d, a.bytes[3] = 0xb8;
    uint32_t v = htonl(i);
    memcpy(a.bytes + 4, &v, 4);
#endif
    return a;
}

const uint32_t PREFIX_LEN = IP_STATIC_ADDR_LEN == 4 ? 24 : 64;
const uint32_t TABLE_INDEX = 7;
const uint32_t VRF_ID = 0x60000007u;

}  // namespace

namespace {

// The path sink: the RIB client's calls, recorded.
ekkono nh_register(ip_static_tdb_td *, const ip_static_addr_td *)
{
    g_rib.nh_register++;
    return 0;
}
ekkono nh_unregister(ip_static_tdb_td *, const ip_static_addr_td *)
{
    g_rib.nh_unregister++;
    return 0;
}
ekkono new_path(ip_static_tdb_td *, ip_static_path_td *)
{
    g_rib.new_path++;
    return 0;
}
ekkono old_path(ip_static_tdb_td *, ip_static_path_td *)
{
    g_rib.old_path++;
    return 0;
}

ip_static_path_sink_td recording_sink()
{
    ip_static_path_sink_td sink = ip_static_rib_path_sink;
    sink.new_path = new_path;
    sink.old_path = old_path;
    sink.next_hop_register = nh_register;
    sink.next_hop_unregister = nh_unregister;
    return sink;
}
const ip_static_path_sink_td g_sink = recording_sink();

}  // namespace

int main(int argc, char **argv)
{
    uint32_t routes = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 140000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (routes == 0 || routes > (1u << 24) || rounds <= 0) {
        fprintf(stderr, "usage: bench_topology_event [routes (1 to 16777216)] [rounds]\n");
        return 2;
    }

    ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "bench_topo";
    ctx.name_prefix = "static/";
    ctx.afi = IP_STATIC_AFI;
    ip_static_main_context = &ctx;
    ip_static_path_sink = &g_sink;
    event_manager_t *evm = event_create_manager(0, 0, 8);
    if (ip_static_tdb_evt_hist_init() != 0 || ip_static_idb_evt_hist_init() != 0 ||
        ip_static_topo_evt_hist_init() != 0 || ip_static_nhdb_evt_hist_init() != 0 || ip_static_tdb_init() != 0 ||
        ip_static_ifdb_init() != 0 || ip_static_notif_init(evm) != 0 ||
        ip_static_topology_init(IP_STATIC_AFI, IP_STATIC_PROTO_STATIC) != 0) {
        fprintf(stderr, "bench_topology_event: start-up failed\n");
        return 1;
    }

    std::vector<ip_static_addr_td> prefixes(routes);
    for (uint32_t i = 0; i < routes; i++)
        prefixes[i] = prefix_of(i);
#ifdef IP_STATIC_IPV4
    ip_static_addr_td nexthop{{10, 255, 255, 1}};
#else
    ip_static_addr_td nexthop{{0x20, 0x01, 0x0d, 0xb8, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
#endif
    const uint32_t tableid = VTR_TBL_ID(IP_STATIC_AFI, 1, TABLE_INDEX);
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    ip_static_topology_event_args_td a{};
    a.register_ = 1;
    a.tableid = tableid;
    a.vrfid = VRF_ID;
    a.vrf_name = "red";
    a.table_name = "default";
    a.afi = IP_STATIC_AFI;
    a.safi = 1;
    a.prefix_len = PREFIX_LEN;
    a.nexthop = &nexthop;
    a.distance = 1;
    a.vrf_label = IP_STATIC_NO_LABEL;
    a.index = index;

    std::vector<uint64_t> create_ns, delete_ns, event_ns;
    std::vector<double> bytes_per_route;
    for (int round = 0; round < rounds; round++) {
        ip_static_tdb_td *tdb = nullptr;
        if (ip_static_tdb_create("red", VRF_ID, "default", tableid, IP_STATIC_AFI, 1, &tdb) != 0) {
            fprintf(stderr, "bench_topology_event: no table\n");
            return 1;
        }
        g_rib = {};
        size_t heap0 = heap_in_use();
        a.create = 1;
        a.delete_ = 0;
        uint64_t t0 = now_ns();
        for (uint32_t i = 0; i < routes; i++) {
            a.prefix = &prefixes[i];
            if (ip_static_topology_event(&a) != 0) {
                fprintf(stderr, "bench_topology_event: create %u failed\n", i);
                return 1;
            }
        }
        create_ns.push_back(now_ns() - t0);
        bytes_per_route.push_back((double)(heap_in_use() - heap0) / routes);
        if (tdb->topology->total_routes != routes || ip_static_nhdb_count(tdb) != 1 || g_rib.new_path != routes ||
            g_rib.nh_register != 1) {
            fprintf(stderr, "bench_topology_event: %u routes, %u next hops, %llu RIB adds after the creates\n",
                    tdb->topology->total_routes, ip_static_nhdb_count(tdb), (unsigned long long)g_rib.new_path);
            return 1;
        }

        a.create = 0;
        a.delete_ = 1;
        t0 = now_ns();
        for (uint32_t i = 0; i < routes; i++) {
            a.prefix = &prefixes[i];
            if (ip_static_topology_event(&a) != 0) {
                fprintf(stderr, "bench_topology_event: delete %u failed\n", i);
                return 1;
            }
        }
        delete_ns.push_back(now_ns() - t0);
        event_ns.push_back(create_ns.back() + delete_ns.back());
        ip_static_tdb_td *gone = nullptr;
        if (g_rib.old_path != routes || g_rib.nh_unregister != 1 || ip_static_topology_live_paths() != 0 ||
            ip_static_tdb_lookup_table(tableid, &gone) == 0) {
            fprintf(stderr, "bench_topology_event: paths or the table left after the deletes\n");
            return 1;
        }
    }

    double c = (double)median(create_ns) / routes;
    double d = (double)median(delete_ns) / routes;
    double e = (double)median(event_ns) / (2.0 * routes);
    printf("routes %u through one next hop, rounds %d (median)\n", routes, rounds);
    printf("create   %8.1f ns/event\n", c);
    printf("delete   %8.1f ns/event\n", d);
    printf("event    %8.1f ns/event\n", e);
    printf("first    %8.1f ns/event (the first round, on memory the process touches for the first time)\n",
           (double)event_ns.front() / (2.0 * routes));
    printf("memory   %8.1f B/route\n", median(bytes_per_route));
    event_destroy_manager(evm);
    return 0;
}
