// A static process and the table registry with many tables: a timed driver.
//
// platformd's server runs in a thread of this program; the main thread is a
// static route process (its table database, request queue and registry
// client) whose loop the driver pumps. One round:
//   register   the process names N tables; each is queued for registration
//              and the drain sends them in batches of 511 (the time until
//              the registry holds all N registrations);
//   define     the registry defines the N tables; each is notified to the
//              process, which defines its table (until all N are defined);
//   withdraw   the process takes every table down, which withdraws its
//              registration (until the registry holds none);
// then the registry forgets the tables for the next round. Each figure is
// the median of the rounds.
//
//   bench_registry [tables] [rounds]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "event_manager.h"
#include "ip_static_main.h"
#include "ip_static_notif_utils.h"
#include "ip_static_tdb.h"
#include "ip_static_vtr.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"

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

std::string vrf_name(uint32_t i)
{
    return "vrf" + std::to_string(i);
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t tables = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 10000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    if (tables == 0 || rounds <= 0) {
        fprintf(stderr, "usage: bench_registry [tables] [rounds]\n");
        return 2;
    }

    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "bench_static";
    ctx.name_prefix = "static/";
    ctx.afi = IP_STATIC_AFI;
    ip_static_main_context = &ctx;
    event_manager_t *evm = event_create_manager(0, 0, 8);
    sr_loop_pump pump(evm);
    if (ip_static_tdb_init() != 0 || ip_static_notif_init(evm) != 0 || ip_static_vtr_c_init(evm, &ctx) != 0) {
        fprintf(stderr, "bench_registry: start-up failed\n");
        return 1;
    }
    if (!pump.run_until([] { return ip_static_vtr_client_connected != 0; })) {
        fprintf(stderr, "bench_registry: no registry connection\n");
        return 1;
    }

    auto registrations = [&] {
        return fx.get([&] {
            size_t n = 0;
            for (auto &c : fx.server().service<registry_service>()->state().clients())
                n += c.registrations.size();
            return n;
        });
    };
    auto defined = [&] {
        size_t n = 0;
        ip_static_tdb_walk([](ip_static_tdb_td *, va_list ap) {
            ++*va_arg(ap, size_t *);
            return 0;
        }, &n);
        return n;
    };
    fx.with<registry_service>([&](registry_service &s) {
        for (uint32_t i = 0; i < tables; i++)
            s.vrf_define(vrf_name(i), nullptr);
    });

    const int WAIT_MS = 600000;
    std::vector<uint64_t> reg_ns, def_ns, wd_ns;
    for (int round = 0; round < rounds; round++) {
        uint64_t t0 = now_ns();
        for (uint32_t i = 0; i < tables; i++) {
            ip_static_tdb_td *tdb = nullptr;
            ip_static_tdb_create(vrf_name(i).c_str(), 0, "default", 0, IP_STATIC_AFI, 1, &tdb);
        }
        bool ok = pump.run_until([&] { return registrations() == tables; }, WAIT_MS);
        reg_ns.push_back(now_ns() - t0);

        t0 = now_ns();
        fx.with<registry_service>([&](registry_service &s) {
            for (uint32_t i = 0; i < tables; i++)
                s.table_define(vrf_name(i), "default", IP_STATIC_AFI, 1, nullptr);
        });
        ok = ok && pump.run_until([&] { return defined() == tables; }, WAIT_MS);
        def_ns.push_back(now_ns() - t0);

        t0 = now_ns();
        using gone_list = std::vector<std::pair<std::string, uint32_t>>;
        gone_list gone;
        ip_static_tdb_walk([](ip_static_tdb_td *tdb, va_list ap) {
            va_arg(ap, gone_list *)->emplace_back(tdb->vrf_name, tdb->tableid);
            return 0;
        }, &gone);
        for (auto &[vrf, id] : gone)
            ip_static_tdb_down(vrf.c_str(), "default", id, IP_STATIC_AFI, 1, 0);
        ok = ok && pump.run_until([&] { return registrations() == 0; }, WAIT_MS);
        wd_ns.push_back(now_ns() - t0);

        fx.with<registry_service>([&](registry_service &s) {
            for (uint32_t i = 0; i < tables; i++)
                s.table_delete(vrf_name(i), "default", IP_STATIC_AFI, 1);
        });
        pump.run_until_idle();
        if (!ok) {
            fprintf(stderr, "bench_registry: round %d did not complete\n", round);
            return 1;
        }
    }
    printf("tables %u, rounds %d (median)\n", tables, rounds);
    printf("register  %9.1f ms\n", median_ms(reg_ns));
    printf("define    %9.1f ms\n", median_ms(def_ns));
    printf("withdraw  %9.1f ms\n", median_ms(wd_ns));
    event_destroy_manager(evm);
    return 0;
}
