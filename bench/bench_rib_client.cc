// A static process's full table through its RIB client: 140,000 IPv6
// routes of one path each given to the route topology as one event (as a
// configuration commit gives them), each offered by the path installation
// decisions, appended to the one batch buffer, sent whenever it fills and
// once after the event, and every result applied to the install bits. The
// RIB is the service of a platformd running in a thread of this program.
//
// Prints the time from the first topology event to the last result
// applied, the part of it spent waiting for the RIB's answers, and the
// RIB's memory per route: the heap in use with the routes held, less the
// heap once the process unregistered the table and the RIB let them go
// (the process keeps its own records across both readings).
//
//   bench_rib_client
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "ip_static_main.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"
#include "sr_clock.h"
#include "vtr.h"

// Batches sent, and the time spent waiting for their answers: a batch that
// fills the buffer goes out ahead and is answered while the next one fills.
static double g_wait_ms;
static uint32_t g_sends;
static int send_start_counted(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out)
{
    g_sends++;
    return ip_rib_batch_buffer_send_start(conn, bb, out);
}
static int send_finish_timed(ip_rib_conn_t *conn, ip_rib_batch_args_out_t *out)
{
    auto t0 = std::chrono::steady_clock::now();
    int rc = ip_rib_batch_buffer_send_finish(conn, out);
    g_wait_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return rc;
}
// The RIB client's sends go through the counters above from the start.
[[maybe_unused]] static const bool g_sends_counted =
    (ip_static_rib_calls.send_start = send_start_counted, ip_static_rib_calls.send_finish = send_finish_timed, true);

namespace {

constexpr uint32_t ROUTES = 140000;

size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void die(const char *what)
{
    fprintf(stderr, "bench_rib_client: %s\n", what);
    exit(1);
}

// Route i: 2001:db8:xxxx:yy00::/56.
ip_static_addr_td prefix_of(uint32_t i)
{
    ip_static_addr_td p{};
    p.bytes[0] = 0x20;
    p.bytes[1] = 0x01;
    p.bytes[2] = 0x0d;
    p.bytes[3] = 0xb8;
    p.bytes[4] = (uint8_t)(i >> 16);
    p.bytes[5] = (uint8_t)(i >> 8);
    p.bytes[6] = (uint8_t)i;
    return p;
}

int count_installed(ip_static_route_td *route, va_list ap)
{
    uint32_t *n = va_arg(ap, uint32_t *);
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        if (ip_static_topology_is_path_install(p))
            ++*n;
    return 0;
}

}  // namespace

int main()
{
    sr_clock_use_virtual(1000ull * 1000000000ull);
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "bench_static";
    ctx.name_prefix = "static/";
    ctx.trace_name = "static/ipv6";
    ctx.afi_path = "ipv6/";
    ctx.afi = 2;
    event_manager_t *evm = nullptr;
    if (ip_static_main_start(&ctx, &evm) != 0)
        die("the process did not start");
    sr_loop_pump pump(evm, ip_static_main_after_event, nullptr);
    pump.run_until_idle();
    if (!ip_static_rib_bound())
        die("no RIB connection");

    const uint32_t table = vtr_c_tbl_id_ipv6_ucast_dflt();
    ip_static_addr_td nh{};
    nh.bytes[0] = 0x20;
    nh.bytes[1] = 0x01;
    nh.bytes[15] = 1;
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    ip_static_topology_event_args_td a{};
    a.create = 1;
    a.register_ = 1;
    a.tableid = table;
    a.vrf_name = "default";
    a.table_name = "default";
    a.afi = 2;
    a.safi = 1;
    a.prefix_len = 56;
    a.nexthop = &nh;
    a.distance = 1;
    // Permanent paths through a next hop need no resolution: every one is
    // offered at once.
    a.path_flags = IP_STATIC_PATH_FLAG_PERMANENT;
    a.vrf_label = IP_STATIC_NO_LABEL;
    a.index = index;

    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < ROUTES; i++) {
        ip_static_addr_td p = prefix_of(i);
        a.prefix = &p;
        if (ip_static_topology_event(&a) != 0)
            die("a topology event failed");
    }
    ip_static_main_after_event(nullptr);
    auto t1 = std::chrono::steady_clock::now();

    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(table, &tdb) != 0 || tdb == nullptr)
        die("no default table");
    uint32_t installed = 0;
    (void)ip_static_topology_walk(tdb->topology, count_installed, &installed);
    size_t rib_routes = fx.get([&] {
        const sr_services::rib_table *t = fx.server().service<rib_service>()->state().table(table);
        return t != nullptr ? t->routes() : (size_t)0;
    });
    if (installed != ROUTES || rib_routes != ROUTES) {
        fprintf(stderr, "bench_rib_client: %u installed, %zu in the RIB\n", installed, rib_routes);
        return 1;
    }

    malloc_trim(0);
    size_t held = heap_in_use();
    if (ip_static_rib_table_deinit(tdb, false, false) != 0)
        die("unregister failed");
    rib_routes = fx.get([&] {
        const sr_services::rib_table *t = fx.server().service<rib_service>()->state().table(table);
        return t != nullptr ? t->routes() : (size_t)0;
    });
    if (rib_routes != 0)
        die("the RIB kept routes after the unregister");
    malloc_trim(0);
    size_t gone = heap_in_use();

    double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    printf("routes %u: topology events, decisions, batches and results %.1f ms (%.0f ns per route)\n", ROUTES, ms,
           ms * 1e6 / ROUTES);
    printf("  of which waiting for the RIB's answers to %u batches: %.1f ms\n", g_sends, g_wait_ms);
    printf("RIB memory %.1f bytes per route\n", held > gone ? (double)(held - gone) / ROUTES : 0.0);
    return 0;
}
