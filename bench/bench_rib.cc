// The RIB under one client's full table: 140,000 IPv6 routes of one path
// each, appended to the client library's batch buffer, sent in batches to
// the RIB service of a platformd running in a thread, and every result read
// back as a route process reads them. Prints the median time of a run and
// the RIB's memory per route.
//
// Memory per route: the heap in use with the routes held, less the heap in
// use once the client unregistered and the RIB let them go (every buffer of
// the transport and of the client is the same size in both measurements).
//
//   bench_rib [runs] [next hops registered in the table]
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ip_rib.h"
#include "platformd_fixture.h"

namespace {

constexpr uint32_t ROUTES = 140000;
constexpr uint32_t TABLE = 0x21000000;  // the IPv6 unicast default table
constexpr uint16_t MAX_PATHS = 32;

size_t heap_in_use()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // the heap's blocks and those mapped on their own
}

void die(const char *what)
{
    fprintf(stderr, "bench_rib: %s\n", what);
    exit(1);
}

// Route i: 2001:db8:xxxx:yy00::/56.
void prefix_of(uint32_t i, uint8_t *p)
{
    memset(p, 0, 16);
    p[0] = 0x20;
    p[1] = 0x01;
    p[2] = 0x0d;
    p[3] = 0xb8;
    p[4] = (uint8_t)(i >> 16);
    p[5] = (uint8_t)(i >> 8);
    p[6] = (uint8_t)i;
}

struct counts {
    uint32_t batches = 0;
    uint32_t accepted = 0;
};

// Sends what the buffer holds and walks every result.
void send(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out, counts *c)
{
    int rc = ip_rib_batch_buffer_send(conn, bb, out);
    if (rc != IP_RIB_SEND_OK)
        die("a batch was refused");
    c->batches++;
    for (ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr); t != nullptr;
         t = ip_rib_batch_args_out_next_table(out, t)) {
        ip_rib_batch_route_out_t *r = nullptr;
        while (ip_rib_batch_tbl_out_next_route(out, t, &r) != nullptr) {
            ip_rib_batch_path_out_t *p = nullptr;
            while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr)
                c->accepted += p->u.add.result == IP_RIB_PATH_RES_OK;
        }
    }
    ip_rib_batch_buffer_init2(conn, bb);
}

// One client's whole table, in as many batches as it takes.
counts load(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out, uint16_t client)
{
    counts c;
    uint8_t prefix[16], nh[16] = {0xfe, 0x80};
    nh[15] = 1;
    ip_rib_addr_desc_t source = {IP_RIB_AFI_IPV6, {}};
    bool table_open = false;
    for (uint32_t i = 0; i < ROUTES; i++) {
        if (!ip_rib_batch_buffer_route_fits(conn, bb, MAX_PATHS)) {
            send(conn, bb, out, &c);
            table_open = false;
        }
        if (!table_open && ip_rib_batch_table_init(conn, bb, TABLE, client) < 0)
            die("table header refused");
        table_open = true;
        prefix_of(i, prefix);
        if (ip_rib_batch_buffer_init_route(conn, bb, prefix, 56) != IP_RIB_BATCH_OK)
            die("route header refused");
        bb->route_in->distance = 1;
        bb->route_in->local_label = 0x100001;
        if (ip_rib_batch_buffer_add_route3(conn, bb) < 0)
            die("route refused");
        if (ip_rib_batch_buffer_add_path_init(conn, bb, 0x20, nh, TABLE, 0, &source, 0) != IP_RIB_BATCH_OK)
            die("path refused");
        bb->path_in->weight = 1;
        bb->path_in->load_metric = 1;
        bb->path_in->label = 0x100001;
        ip_rib_batch_buffer_path_set_ecomms_array(conn, bb, nullptr);
        if (ip_rib_batch_buffer_add_path_done(conn, bb) < 0)
            die("path refused");
    }
    send(conn, bb, out, &c);
    return c;
}

double cpu_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Next hops followed in the table, inside the routes' space: every route
// that arrives looks for those it covers.
void follow_next_hops(ip_rib_conn_t *conn, int n, bool on)
{
    for (int i = 0; i < n; i++) {
        uint8_t addr[16];
        prefix_of((uint32_t)i * (ROUTES / (uint32_t)n), addr);
        addr[15] = 1;
        ip_rib_first_hop_t first = {};
        uint32_t ifh;
        ekkono rc = on ? ip_rib_next_hop_register(conn, TABLE, addr, 128, 0, 0, &first, &ifh)
                       : ip_rib_next_hop_unregister(conn, TABLE, addr, 128, 0, 0);
        if (rc != 0)
            die("next-hop registration refused");
    }
}

void drop_events(ip_rib_evc_t *evc)
{
    ip_rib_conn_t *conn = nullptr;
    if (ip_rib_evc_to_conn(evc, &conn) == 0 && conn != nullptr)
        ip_rib_fetch_update(conn, 0, IP_RIB_FETCH_END);
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    int next_hops = argc > 2 ? atoi(argv[2]) : 0;
    if (runs < 1)
        runs = 1;
    sr_platformd_fixture fx;
    event_manager_t *evm = event_create_manager(0, 0, 8);
    ip_rib_notify(evm, 128, drop_events, IP_RIB_NOTIFY_PULSE);
    ip_rib_conn_t *conn = nullptr;
    if (ip_rib_bind(IP_RIB_AFI_IPV6, &conn) < 0)
        die("cannot bind");
    ip_rib_batch_buffer_t *bb = ip_rib_batch_buffer_allocate(conn);
    ip_rib_batch_args_out_t *out = ip_rib_batch_args_out_allocate(conn);

    std::vector<double> ms, cpu_ms;
    double per_route = 0;
    uint32_t batches = 0;
    for (int run = 0; run < runs; run++) {
        follow_next_hops(conn, next_hops, true);
        uint16_t client = IP_RIB_CLIENT_ID_NONE;
        ip_rib_register_args_t args = {"static", "", 0, TABLE, 1, 255, 900, &client, 156};
        if (ip_rib_register_protocol_2(conn, &args) != 0)
            die("registration refused");
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_now_ms();
        counts c = load(conn, bb, out, client);
        double cpu_end = cpu_now_ms();
        auto end = std::chrono::steady_clock::now();
        if (c.accepted != ROUTES)
            die("not every path was accepted");
        batches = c.batches;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        cpu_ms.push_back(cpu_end - cpu_start);
        if (getenv("BENCH_RIB_EACH") != nullptr)
            printf("run %d: %.1f ms, CPU %.1f ms\n", run, ms.back(), cpu_ms.back());
        event_run_until_idle(evm, nullptr, nullptr);
        size_t held = fx.get([] { return heap_in_use(); });
        if (ip_rib_protocol_unregister(conn, client, TABLE) != 0)
            die("unregistration refused");
        follow_next_hops(conn, next_hops, false);
        event_run_until_idle(evm, nullptr, nullptr);
        size_t freed = fx.get([] { return heap_in_use(); });
        per_route = held > freed ? (double)(held - freed) / ROUTES : 0;
    }
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::sort(ms.begin(), ms.end());
    printf("bench_rib: %u IPv6 routes of one path, %u batches, %d next hops followed\n", ROUTES, batches, next_hops);
    printf("bench_rib: sent and answered in %.1f ms (median of %d; best %.1f ms, %.0f ns a route)\n",
           ms[ms.size() / 2], runs, ms.front(), ms[ms.size() / 2] * 1e6 / ROUTES);
    printf("bench_rib: CPU time of client and platformd together %.1f ms (median)\n", cpu_ms[cpu_ms.size() / 2]);
    printf("bench_rib: RIB memory %.0f bytes a route\n", per_route);

    ip_rib_batch_buffer_free(bb);
    ip_rib_batch_args_out_free(out);
    ip_rib_unbind(&conn);
    event_destroy_manager(evm);
    return 0;
}
