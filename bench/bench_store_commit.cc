// Commit of 140,000 static routes through the store: a timed driver.
//
// platformd's server runs in a thread of this program, a verifier that
// accepts everything (after reading each item's tuple, as a route process
// would) runs its own loop in a second thread with the six registrations a
// static process makes, and the main thread commits one batch of new
// routes, then the same routes modified, then their deletion. Each figure
// is the time from the commit call to its return: the batch crossing to the
// store, the verify pass, the apply pass and the store keeping the new
// configuration. The store's share is that time less what the verifier's
// own callbacks take (reading each tuple): they are timed apart, called on
// the same tuples as many times after the commit, since timing each call
// inside the commit would add two clock reads per item to it. Beside it,
// the processor time the three threads spent on the commit, less the
// callbacks: on a busy machine the wall time waits for processors, this
// does not.
//
// platformd, the committer and the route process are each a process with
// its own heap, set up by sr_heap_setup; here they are threads of one, so
// they share one heap, set up the same way.
//
// After each create, one more route is committed on its own (and deleted
// again): a small commit after a big one, which should cost what a small
// commit costs, not a copy of the configuration the big one left.
//
// Two kinds of route: realistic ones (a named VRF, a next-hop VRF and an
// interface: paths of about 160 characters) and short ones (the default
// VRF, no next-hop VRF or interface: about 120).
//
//   bench_store_commit [items] [realistic|short|both] [cycles]
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_parse_tree.h"
#include "common/sr_server.h"
#include "event_manager.h"
#include "kestore.h"
#include "kestore_tuple.h"
#include "sr_heap.h"
#include "sr_paths.h"

namespace {

std::atomic<uint64_t> verified{0}, applied{0};

// Processor time of the threads that take part in a commit.
std::vector<clockid_t> cpu_clocks;

double cpu_ms()
{
    double ms = 0;
    for (clockid_t c : cpu_clocks) {
        timespec ts{};
        clock_gettime(c, &ts);
        ms += (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
    }
    return ms;
}

ekkono read_item(const kestore_mox_event_t *e, const kestore_path_t *path)
{
    const kestore_tuple_t *t = e->new_value != nullptr ? e->new_value : e->old_value;
    int32_t f[16] = {0, 100, 3, 1, 0, 0, 0x100001, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const char *s[4] = {"", "", "", ""};
    uint32_t mask = 0;
    ekkono rc = tuple_unpack_mask(t, &mask, "%d%d%d%d%d%d%d%d%s%s%d%s%d%s%d%d", &f[0], &f[1], &f[2], &f[3], &f[4],
                                  &f[5], &f[6], &f[7], &s[0], &s[1], &f[10], &s[2], &f[12], &s[3], &f[14], &f[15]);
    if (rc == 0 && (path->absent & (1u << 5)) != 0)
        rc = KESTORE_ERR_BAD_PATH;  // every item has its prefix
    return rc;
}

ekkono accept_all(const kestore_mox_event_t *e, const kestore_path_t *path, int *accept)
{
    verified++;
    ekkono rc = read_item(e, path);
    *accept = rc == 0;
    return rc;
}

ekkono apply_all(const kestore_mox_event_t *e, const kestore_path_t *path)
{
    applied++;
    return read_item(e, path);
}

const zorb_term_td terms[] = {{.kind = 0, .verify = accept_all, .apply = apply_all}};

// The registrations of a static process: pattern and the layout of its
// items.
struct registration_spec {
    const char *pattern;
    const char *layout;
    int flag;
};
const registration_spec REGISTRATIONS[] = {
    {"router/max/ipv6", "router/max/ipv6", 1},
    {"router/ord_v/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/",
     "router/ord_v/%s/address/ipv6/%s/ord_c/%s/route/%a/%n/%s,%s/nexthop/%s/%a/%s/%s", 0},
    {"router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/",
     "router/ord_d/%s/address/ipv6/%s/ord_c/%s/route/%a/%n/%s,%s/nexthop/%s/%a/%s/%s", 0},
    {"router/ord_d/.*/address/ipv6/.*/ord_f/.*/route/.*/.*/.*,.*/",
     "router/ord_d/%s/address/ipv6/%s/ord_f/%s/route/%a/%n/%s,%s/nexthop/%s/%a/%s/%s", 0},
    {"router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/ord_z/",
     "router/ord_d/%s/address/ipv6/%s/ord_c/%s/route/%a/%n/ord_z/%s", 0},
    {"router/ord_v/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/ord_z/",
     "router/ord_v/%s/address/ipv6/%s/ord_c/%s/route/%a/%n/ord_z/%s", 0},
};

int stop_loop(event_manager_t *evm, int fd, void *)
{
    char c;
    (void)!read(fd, &c, 1);
    event_manager_stop(evm);
    return 0;
}

// The verifier: binds, registers and runs its loop until told to stop.
void run_verifier(std::atomic<bool> *ready, int stop_fd)
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    event_fd_watch(evm, stop_fd, stop_loop, nullptr);
    kestore_handle_t *h = nullptr;
    if (_kestore_bind(&h, "/cfg/gl/static/", 0) != 0) {
        fprintf(stderr, "bench_store_commit: the verifier could not bind\n");
        exit(1);
    }
    std::deque<bench_parse_tree> trees;
    for (const registration_spec &r : REGISTRATIONS) {
        kestore_mox_fns_t *fns = nullptr;
        kestore_mox_fns_init(&fns);
        kestore_mox_fns_verify_init(fns, backend_mox_verify);
        kestore_mox_fns_apply_init(fns, backend_mox_apply);
        trees.emplace_back(r.layout, terms);
        if (kestore_register_verification3(h, r.pattern, 7, fns, evm, &trees.back().data, r.flag, 20, nullptr) != 0) {
            fprintf(stderr, "bench_store_commit: the verifier could not register %s\n", r.pattern);
            exit(1);
        }
    }
    *ready = true;
    uint32_t stop = 0;
    while (stop == 0) {
        event_block_t b{};
        b.evm = evm;
        if (event_block(&b) != 0 || yq_event_dispatch(&b, &stop) != 0)
            break;
    }
    _kestore_unbind(h);
    event_destroy_manager(evm);
}

// Route i of a batch. Realistic routes spread over 16 VRFs (one after the
// other, as a configuration lists them) and 32 interfaces, each interface
// with its own next hop.
void route_path(char *out, size_t size, uint32_t i, bool realistic)
{
    if (realistic)
        snprintf(out, size,
                 "router/ord_v/vrf-blue-%02u/address/ipv6/unicast/ord_c/default/route/2001:db8:%x:%x::/64/"
                 "x,transit-vrf-blue/nexthop/Hu0%%2F0%%2F0%%2F%u/2001:db8:ffff::%x",
                 i * 16 / 140000 % 16, i >> 16, i & 0xffff, i % 32, i % 32 + 1);
    else
        snprintf(out, size,
                 "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:%x:%x::/64/,/nexthop//"
                 "2001:db8::1",
                 i >> 16, i & 0xffff);
}

// The tuple of route i in a round: the values kestore_batch_set packs.
std::string route_tuple(uint32_t i, int round)
{
    kestore::tuple_writer w;
    for (int f = 0; f <= 10; f++) {
        if (f == 3)
            w.number((uint32_t)(1 + round));
        else if (f == 4)
            w.number(i);
        else if (f == 10)
            w.number(1);
        else
            w.absent();
    }
    return w.take();
}

// What the verifier's callbacks take for one commit: each item's verify
// and apply called on the tuples the commit carried (a delete carries the
// value it removes), in milliseconds of wall and of processor time; the
// least of three tries, as the machine may be busy.
struct callback_cost {
    double wall_ms;
    double cpu_ms;
};

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

callback_cost callbacks_cost(uint32_t items, int round)
{
    std::vector<std::string> tuples(items);
    for (uint32_t i = 0; i < items; i++)
        tuples[i] = route_tuple(i, round == 2 ? 1 : round);
    auto path = std::make_unique<kestore_path_t>();
    memset(path.get(), 0, sizeof(*path));
    uint64_t v0 = verified, a0 = applied;
    callback_cost best{1e18, 1e18};
    for (int attempt = 0; attempt < 3; attempt++) {
        double c0 = thread_cpu_ms();
        auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 2; pass++)
            for (uint32_t i = 0; i < items; i++) {
                kestore_tuple_t t{(const uint8_t *)tuples[i].data(), (uint32_t)tuples[i].size()};
                kestore_mox_event_t e{round == 0 ? nullptr : &t, round == 2 ? nullptr : &t, items, i + 1, ""};
                int accept = 0;
                if (pass == 0)
                    accept_all(&e, path.get(), &accept);
                else
                    apply_all(&e, path.get());
            }
        auto t1 = std::chrono::steady_clock::now();
        best.wall_ms = std::min(best.wall_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
        best.cpu_ms = std::min(best.cpu_ms, thread_cpu_ms() - c0);
    }
    verified = v0;
    applied = a0;
    return best;
}

double commit_batch(kestore_handle_t *h, uint32_t items, int round, bool realistic, double *cpu)
{
    kestore_batch_t *batch = nullptr;
    kestore_batch_create(&batch);
    char path[256];
    for (uint32_t i = 0; i < items; i++) {
        route_path(path, sizeof(path), i, realistic);
        if (round == 2)
            kestore_batch_delete(batch, path);
        else
            kestore_batch_set(batch, path, 0x418, "%d%d%d%d%d%d%d%d%s%s%d", 0, 0, 0, 1 + round, (int)i, 0, 0, 0, "",
                              "", 1);
    }
    kestore_commit_result_t result;
    double c0 = cpu_ms();
    auto t0 = std::chrono::steady_clock::now();
    ekkono rc = kestore_commit(h, batch, 60000, &result);
    auto t1 = std::chrono::steady_clock::now();
    *cpu = cpu_ms() - c0;
    kestore_batch_free(batch);
    if (rc != 0) {
        fprintf(stderr, "bench_store_commit: commit failed: %s\n", result.text);
        exit(1);
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Commits route `index` alone, set or deleted; the time to the return.
double commit_one(kestore_handle_t *h, uint32_t index, bool del, bool realistic)
{
    kestore_batch_t *batch = nullptr;
    kestore_batch_create(&batch);
    char path[256];
    route_path(path, sizeof(path), index, realistic);
    if (del)
        kestore_batch_delete(batch, path);
    else
        kestore_batch_set(batch, path, 0x418, "%d%d%d%d%d%d%d%d%s%s%d", 0, 0, 0, 1, (int)index, 0, 0, 0, "", "", 1);
    kestore_commit_result_t result;
    auto t0 = std::chrono::steady_clock::now();
    ekkono rc = kestore_commit(h, batch, 60000, &result);
    auto t1 = std::chrono::steady_clock::now();
    kestore_batch_free(batch);
    if (rc != 0) {
        fprintf(stderr, "bench_store_commit: commit of one route failed: %s\n", result.text);
        exit(1);
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Commits, modifies and deletes `items` routes `cycles` times; false when
// a commit did not reach the verifier whole.
bool run_case(kestore_handle_t *h, uint32_t items, bool realistic, int cycles)
{
    const char *what[] = {"create", "modify", "delete"};
    char sample[256];
    route_path(sample, sizeof(sample), items - 1, realistic);
    printf("%s routes, e.g. /cfg/gl/static/%s (%zu characters)\n", realistic ? "realistic" : "short", sample,
           strlen("/cfg/gl/static/") + strlen(sample));
    // The first cycle pays for memory the process touches for the first
    // time; the median of the later ones is the store's steady cost.
    std::vector<double> whole[3], store[3], cpu[3], one_after;
    for (int cycle = 0; cycle < cycles; cycle++)
        for (int round = 0; round < 3; round++) {
            uint64_t v0 = verified, a0 = applied;
            double cpu_used = 0;
            double ms = commit_batch(h, items, round, realistic, &cpu_used);
            callback_cost cost = callbacks_cost(items, round);
            double callbacks = cost.wall_ms;
            if (verified - v0 != items || applied - a0 != items) {
                fprintf(stderr, "bench_store_commit: %s reached %lu/%lu items\n", what[round],
                        (unsigned long)(verified - v0), (unsigned long)(applied - a0));
                return false;
            }
            printf("  cycle %d %-7s %8.1f ms  (verifier's callbacks %5.1f ms, the store's share %6.1f ms, %5.2f us/item;"
                   " processor %6.1f ms)\n",
                   cycle + 1, what[round], ms, callbacks, ms - callbacks, (ms - callbacks) * 1000.0 / items,
                   cpu_used - cost.cpu_ms);
            if (round == 0) {
                double one = commit_one(h, items, false, realistic);
                (void)commit_one(h, items, true, realistic);
                printf("  cycle %d one route after the create: %.2f ms\n", cycle + 1, one);
                if (cycle > 0 || cycles == 1)
                    one_after.push_back(one);
            }
            if (cycle > 0 || cycles == 1) {
                whole[round].push_back(ms);
                store[round].push_back(ms - callbacks);
                cpu[round].push_back(cpu_used - cost.cpu_ms);
            }
        }
    printf("%s, median of the later cycles, whole commit:  create %.1f ms, modify %.1f ms, delete %.1f ms\n",
           realistic ? "realistic" : "short", median(whole[0]), median(whole[1]), median(whole[2]));
    printf("%s, median of the later cycles, store's share: create %.1f ms, modify %.1f ms, delete %.1f ms\n",
           realistic ? "realistic" : "short", median(store[0]), median(store[1]), median(store[2]));
    printf("%s, median of the later cycles, store's processor time: create %.1f ms, modify %.1f ms, delete %.1f ms\n",
           realistic ? "realistic" : "short", median(cpu[0]), median(cpu[1]), median(cpu[2]));
    printf("%s, median of the later cycles, one route committed after the create: %.2f ms\n",
           realistic ? "realistic" : "short", median(one_after));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    sr_heap_setup(argv);
    (void)mallopt(M_ARENA_MAX, 1);
    uint32_t items = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 140000;
    std::string which = argc > 2 ? argv[2] : "both";
    int cycles = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    if (items == 0 || (which != "both" && which != "realistic" && which != "short")) {
        fprintf(stderr, "usage: bench_store_commit [items] [realistic|short|both] [cycles]\n");
        return 2;
    }
    char dir[] = "/tmp/sr-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    setenv("SR_RUNDIR", dir, 1);
    sr_paths_reset();

    sr_server server;
    server.add_all_services();
    if (server.listen() != 0)
        return 1;
    std::thread serving([&] { server.run(); });
    server.wait_running();

    int stop_pipe[2];
    if (pipe(stop_pipe) != 0)
        return 1;
    std::atomic<bool> ready{false};
    std::thread verifier(run_verifier, &ready, stop_pipe[0]);
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (pthread_t t : {pthread_self(), serving.native_handle(), verifier.native_handle()}) {
        clockid_t c;
        if (pthread_getcpuclockid(t, &c) == 0)
            cpu_clocks.push_back(c);
    }

    kestore_handle_t *h = nullptr;
    if (_kestore_bind(&h, "/cfg/gl/static/", 0) != 0)
        return 1;
    printf("store commit of %u static routes (verify + apply, one verifier accepting all)\n", items);
    bool ok = true;
    if (which != "short")
        ok = run_case(h, items, true, cycles);
    if (ok && which != "realistic")
        ok = run_case(h, items, false, cycles);
    _kestore_unbind(h);
    (void)!write(stop_pipe[1], "x", 1);
    verifier.join();
    server.stop();
    serving.join();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
