// Interfaces into connected or local routes: a timed driver.
//
// platformd's server runs in a thread of this program; the main thread is a
// whole connected (or local) route process of the build's family, started
// as a launcher starts it, whose loop the driver pumps. One round:
//   create   one batch of the interface manager creates N interfaces, each
//            with one IPv6 and one IPv4 address and up: one bulk
//            notification; the time until the process's default table holds
//            the N routes its topology events made;
//   delete   one batch deletes them again (until the table holds none).
// Each figure is the median of the rounds.
//
//   bench_intf6|bench_intf4 [interfaces] [rounds] [connected|local]
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "im/im_service.h"
#include "imc.h"
#include "ip_static_im.h"
#include "ip_static_main.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "vtr.h"

namespace {

uint64_t now_ns()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median_ms(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] / 1e6;
}

sr_im_change address(const std::string &name, uint32_t afi, uint32_t i)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_ADDR_ADD;
    c.name = name;
    c.afi = afi;
    if (afi == SR_IM_AFI_IPV4) {
        uint32_t v = htonl(0x0A000001u + (i << 8));  // 10.x.y.1/24, one subnet each
        memcpy(c.addr, &v, 4);
        c.prefix_len = 24;
        c.flags = ADRP_AL_ADDR_PRIMARY;
    } else {
        c.addr[0] = 0x20;
        c.addr[1] = 0x01;
        c.addr[2] = 0x0d;
        c.addr[3] = 0xb8;
        c.addr[4] = (uint8_t)(i >> 16);
        c.addr[5] = (uint8_t)(i >> 8);
        c.addr[6] = (uint8_t)i;
        c.addr[15] = 1;  // 2001:db8:xxxx:xx00::1/64
        c.prefix_len = 64;
    }
    c.tag = i;
    return c;
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t count = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 10000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    bool local = argc > 3 && strcmp(argv[3], "local") == 0;
    if (count == 0 || count > 0xFFFFFF || rounds <= 0) {
        fprintf(stderr, "usage: bench_intf [interfaces] [rounds] [connected|local]\n");
        return 2;
    }

    sr_platformd_fixture fx;
    static std::string trace = std::string(local ? "local/" : "connected/") + IP_STATIC_AFI_NAME;
    ip_static_main_context_td ctx = {};
    ctx.protocol = local ? IP_STATIC_PROTO_LOCAL : IP_STATIC_PROTO_CONNECTED;
    ctx.process_name = local ? "bench_local" : "bench_conn";
    ctx.name_prefix = local ? "local/" : "connected/";
    ctx.trace_name = trace.c_str();
    ctx.afi_path = IP_STATIC_AFI_NAME "/";
    ctx.afi = IP_STATIC_AFI;
    event_manager_t *evm = nullptr;
    if (ip_static_main_start(&ctx, &evm) != 0) {
        fprintf(stderr, "bench_intf: start-up failed\n");
        return 1;
    }
    sr_loop_pump pump(evm, ip_static_main_after_event, nullptr);
    if (!pump.run_until([] { return ip_static_im_connected != 0; }, 10000)) {
        fprintf(stderr, "bench_intf: no interface-manager connection\n");
        return 1;
    }
    const uint32_t dflt = IP_STATIC_AFI == 1 ? vtr_c_tbl_id_ipv4_ucast_dflt() : vtr_c_tbl_id_ipv6_ucast_dflt();
    auto routes = [&] {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(dflt, &tdb) == 0 ? tdb->topology->total_routes : 0u;
    };

    std::vector<sr_im_change> created, deleted;
    for (uint32_t i = 0; i < count; i++) {
        std::string name = "Gi0/" + std::to_string(i);
        sr_im_change c;
        c.op = SR_IM_CHANGE_CREATE;
        c.name = name;
        c.location = IMC_NODE_NONE;
        created.push_back(c);
        created.push_back(address(name, SR_IM_AFI_IPV6, i));
        created.push_back(address(name, SR_IM_AFI_IPV4, i));
        sr_im_change up;
        up.op = SR_IM_CHANGE_STATE;
        up.name = name;
        up.value = IMC_STATE_UP;
        created.push_back(up);
        sr_im_change d;
        d.op = SR_IM_CHANGE_DELETE;
        d.name = name;
        deleted.push_back(d);
    }

    const int WAIT_MS = 600000;
    std::vector<uint64_t> create_ns, delete_ns;
    for (int round = 0; round < rounds; round++) {
        uint64_t t0 = now_ns();
        fx.with<im_service>([&](im_service &s) { s.apply(created); });
        bool ok = pump.run_until([&] { return routes() == count; }, WAIT_MS);
        create_ns.push_back(now_ns() - t0);

        t0 = now_ns();
        fx.with<im_service>([&](im_service &s) { s.apply(deleted); });
        ok = ok && pump.run_until([&] { return routes() == 0; }, WAIT_MS);
        delete_ns.push_back(now_ns() - t0);
        pump.run_until_idle();
        if (!ok) {
            fprintf(stderr, "bench_intf: round %d did not complete (%u routes)\n", round, routes());
            return 1;
        }
    }
    printf("%s %s process: %u interfaces with one IPv6 and one IPv4 address each, rounds %d (median)\n",
           local ? "local" : "connected", IP_STATIC_AFI_NAME, count, rounds);
    printf("create  %9.1f ms  (one bulk notification until %u routes in the default table)\n", median_ms(create_ns),
           count);
    printf("delete  %9.1f ms\n", median_ms(delete_ns));
    return 0;
}
