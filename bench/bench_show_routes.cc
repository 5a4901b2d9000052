// The show program listing the routes of a static process: one table of
// 140,000 routes (one path each, through one next hop) made by topology
// events in this process and served by the route library's provider through
// platformd in a thread; `srshow6 -A 2 -S 1 -V` reads them into /dev/null.
// Prints the show program's wall time and peak memory (a timed driver); the
// show program is started by a small process, so its peak is its own.
//
//   bench_show_routes [ROUTES] [RUNS] [OUTPUT]   (OUTPUT: /dev/null unless named)
#include <arpa/inet.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "event_manager.h"
#include "ip_static_dpx.h"
#include "ip_static_kestore.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "ip_static_ifdb.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "vtr.h"

namespace {

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

bool check(ekkono rc, const char *what)
{
    if (rc != 0)
        fprintf(stderr, "%s failed: 0x%x\n", what, rc);
    return rc == 0;
}

double self_cpu_s(long *faults = nullptr)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    if (faults != nullptr)
        *faults = u.ru_minflt;
    return (double)u.ru_utime.tv_sec + (double)u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           (double)u.ru_stime.tv_usec / 1e6;
}

struct show_run {
    double seconds = 0;
    double serve_cpu_seconds = 0;  // this process's: the provider and platformd
    long serve_faults = 0;         // page faults of this process meanwhile
    long peak_kb = 0;
    double cpu_seconds = 0;  // the show program's own, user and system
    int status = -1;
};

// The show program's own run, made by a small process of its own (this
// program started again with --spawn OUTPUT FD): a child forked from the
// driver would count the driver's memory, which it holds until its exec, in
// its peak. Writes "<seconds> <peak kB> <CPU seconds>" to FD; exits with the show
// program's status.
int spawn_show(const char *output, int fd)
{
    double t0 = now_s();
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execl(SRSHOW6, "srshow6", "-A", "2", "-S", "1", "-V", (char *)nullptr);
        _exit(127);
    }
    rusage usage{};
    int status = 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 126;
    double wall = now_s() - t0;
    double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
                 (double)usage.ru_stime.tv_usec / 1e6;
    dprintf(fd, "%.6f %ld %.6f\n", wall, usage.ru_maxrss, cpu);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// One run of the show program while the process loop serves its reads.
show_run run_show(sr_loop_pump &pump, const char *output)
{
    show_run out;
    int fds[2];
    if (pipe(fds) != 0)
        return out;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        char fd_text[16];
        snprintf(fd_text, sizeof(fd_text), "%d", fds[1]);
        execl("/proc/self/exe", "bench_show_routes", "--spawn", output, fd_text, (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    long faults0 = 0;
    double cpu0 = self_cpu_s(&faults0);
    bool done = false;
    int status = 0;
    pump.run_until(
        [&] {
            if (waitpid(pid, &status, WNOHANG) == pid)
                done = true;
            return done;
        },
        600000);
    long faults1 = 0;
    out.serve_cpu_seconds = self_cpu_s(&faults1) - cpu0;
    out.serve_faults = faults1 - faults0;
    if (done) {
        FILE *f = fdopen(fds[0], "r");
        if (f != nullptr && fscanf(f, "%lf %ld %lf", &out.seconds, &out.peak_kb, &out.cpu_seconds) == 3)
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (f != nullptr)
            fclose(f);
    } else {
        close(fds[0]);
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--spawn") == 0)
        return spawn_show(argv[2], atoi(argv[3]));
    const uint32_t routes = argc > 1 ? (uint32_t)atoi(argv[1]) : 140000u;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    const char *output = argc > 3 ? argv[3] : "/dev/null";
    sr_platformd_fixture fx;

    ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "sr_bench";
    ctx.name_prefix = "static/";
    ctx.afi = IP_STATIC_AFI;
    ip_static_main_context = &ctx;
    event_manager_t *evm = event_create_manager(0, 0, 8);
    if (!check(ip_static_tdb_evt_hist_init(), "table histories") || !check(ip_static_idb_evt_hist_init(), "idb") ||
        !check(ip_static_topo_evt_hist_init(), "route histories") || !check(ip_static_nhdb_evt_hist_init(), "nhdb") ||
        !check(ip_static_tdb_init(), "tables") || !check(ip_static_ifdb_init(), "interfaces") ||
        !check(ip_static_notif_init(evm), "requests") ||
        !check(ip_static_topology_init(IP_STATIC_AFI, IP_STATIC_PROTO_STATIC), "topology"))
        return 1;
    const uint32_t tableid = vtr_c_tbl_id_ipv6_ucast_dflt();
    ip_static_tdb_td *tdb = nullptr;
    if (!check(ip_static_tdb_create("default", 0x60000000u, "default", tableid, IP_STATIC_AFI, 1, &tdb), "table"))
        return 1;

    ip_static_addr_td nh{};
    inet_pton(AF_INET6, "2001:db8::1", nh.bytes);
    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    double t0 = now_s();
    for (uint32_t i = 0; i < routes; i++) {
        ip_static_addr_td prefix{};
        prefix.bytes[0] = 0x20;
        prefix.bytes[1] = 0x01;
        prefix.bytes[2] = 0x0d;
        prefix.bytes[3] = 0xb8;
        prefix.bytes[4] = (uint8_t)(i >> 24);
        prefix.bytes[5] = (uint8_t)(i >> 16);
        prefix.bytes[6] = (uint8_t)(i >> 8);
        prefix.bytes[7] = (uint8_t)i;
        ip_static_topology_event_args_td a{};
        a.create = 1;
        a.register_ = 1;
        a.tableid = tableid;
        a.vrfid = 0x60000000u;
        a.vrf_name = "default";
        a.table_name = "default";
        a.afi = IP_STATIC_AFI;
        a.safi = 1;
        a.prefix = &prefix;
        a.prefix_len = 64;
        a.nexthop = &nh;
        a.distance = 1;
        a.vrf_label = IP_STATIC_NO_LABEL;
        a.index = index;
        if (!check(ip_static_topology_event(&a), "route"))
            return 1;
    }
    double made = now_s() - t0;
    if (!check(ip_static_dpx_init(evm, ctx.name_prefix, &ctx), "provider"))
        return 1;
    // The provider's own share: the datalist the store asks for, built and freed.
    double provider_s = 0;
    size_t reply_bytes = 0;
    {
        kestore_dpx_req_t req{};
        req.op = KESTORE_OP_DATALIST;
        req.filter = "";
        req.tree = &ip_static_dpx_zorb_data;
        kestore::path_values_init(req.keys);
        kestore::walk_end end;
        (void)kestore::tree_walk(ip_static_dpx_zorb_data, "vrf/default/default/2/1/topology/",
                                 kestore::number_base::hex, req.keys, end);
        double p0 = now_s();
        kestore_dpx_datalist_t *d = nullptr;
        if (!check(ip_static_topology_dpx_datalist(&d, &req), "datalist"))
            return 1;
        provider_s = now_s() - p0;
        reply_bytes = d->entries.size_bytes();
        ip_static_kestore.kestore_dpx_datalist_free(d);
    }
    sr_loop_pump pump(evm);
    pump.run_until_idle();

    std::vector<double> secs, cpus, serve_cpus, serve_faults;
    long peak_kb = 0;
    for (int r = 0; r < runs; r++) {
        show_run s = run_show(pump, output);
        if (s.status != 0) {
            fprintf(stderr, "srshow6 failed: status %d\n", s.status);
            return 1;
        }
        secs.push_back(s.seconds);
        cpus.push_back(s.cpu_seconds);
        serve_cpus.push_back(s.serve_cpu_seconds);
        serve_faults.push_back((double)s.serve_faults);
        peak_kb = std::max(peak_kb, s.peak_kb);
    }
    if (secs.empty()) {
        printf("routes %u; the provider's datalist: %.3f s, %.1f MB\n", routes, provider_s,
               (double)reply_bytes / 1048576.0);
        return 0;
    }
    std::sort(secs.begin(), secs.end());
    printf("routes %u (made in %.2f s); the provider's datalist: %.3f s, %.1f MB\n", routes, made, provider_s,
           (double)reply_bytes / 1048576.0);
    printf("srshow6 -V into %s: median %.3f s, min %.3f s, max %.3f s over %d runs; peak memory %.1f MB\n", output,
           secs[secs.size() / 2], secs.front(), secs.back(), runs, (double)peak_kb / 1024.0);
    std::sort(cpus.begin(), cpus.end());
    std::sort(serve_cpus.begin(), serve_cpus.end());
    std::sort(serve_faults.begin(), serve_faults.end());
    printf("page faults of the provider and platformd: median %.0f a run\n", serve_faults[serve_faults.size() / 2]);
    printf("srshow6 CPU (user and system): median %.3f s; the provider's and platformd's: median %.3f s\n",
           cpus[cpus.size() / 2], serve_cpus[serve_cpus.size() / 2]);
    printf("srshow6 time %.0f ms\n", secs[secs.size() / 2] * 1000.0);
    printf("srshow6 peak memory %.1f MB\n", (double)peak_kb / 1024.0);
    ip_static_dpx_shutdown();
    event_destroy_manager(evm);
    return 0;
}
