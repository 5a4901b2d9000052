// Commit of 140,000 static routes through the store: a timed driver.
//
// platformd's server runs in a thread of this program, a verifier that
// accepts everything (after reading each item's tuple, as a route process
// would) runs its own loop in a second thread, and the main thread commits
// one batch of new routes, then the same routes modified, then their
// deletion. Each figure is the time from the commit call to its return:
// the batch crossing to the store, the verify pass, the apply pass and the
// store keeping the new configuration. The store's share is that time less
// what the verifier's own callbacks took (reading each tuple, timed inside
// them).
//
//   bench_store_commit [items]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/sr_server.h"
#include "event_manager.h"
#include "kestore.h"
#include "sr_paths.h"

namespace {

const char *ROUTE_PATTERN = "router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/";
std::atomic<uint64_t> verified{0}, applied{0};
std::atomic<uint64_t> callback_ns{0};  // time spent inside the verifier's own callbacks

uint64_t now_ns()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    uint64_t t0 = now_ns();
    verified++;
    ekkono rc = read_item(e, path);
    *accept = rc == 0;
    callback_ns += now_ns() - t0;
    return rc;
}

ekkono apply_all(const kestore_mox_event_t *e, const kestore_path_t *path)
{
    uint64_t t0 = now_ns();
    applied++;
    ekkono rc = read_item(e, path);
    callback_ns += now_ns() - t0;
    return rc;
}

// router/ord_d/{vrf}/address/ipv6/{safi}/ord_c/{table}/route/{prefix}/{len}/{x},{nhvrf}/nexthop/{if}/{nh}/{exp}/{sr}
const zorb_parse_node_td route_nodes[] = {
    {nullptr, 0, ZORB_KIND_ROOT, 1, -1, -1, 0, 1},       {"router", 0, ZORB_KIND_LITERAL, 2, -1, -1, 0, 1},
    {"ord_d", 0, ZORB_KIND_LITERAL, 3, -1, -1, 0, 1},    {nullptr, 0, ZORB_KIND_STRING, 4, -1, -1, 0, 1},
    {"address", 0, ZORB_KIND_LITERAL, 5, -1, -1, 0, 1},  {"ipv6", 0, ZORB_KIND_LITERAL, 6, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_STRING, 7, -1, -1, 0, 1},     {"ord_c", 0, ZORB_KIND_LITERAL, 8, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_STRING, 9, -1, -1, 0, 1},     {"route", 0, ZORB_KIND_LITERAL, 10, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_ADDRESS, 11, -1, -1, 0, 1},   {nullptr, 0, ZORB_KIND_NUMBER, 12, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_STRING, 13, -1, -1, 0, 2},    {nullptr, 0, ZORB_KIND_STRING, 14, -1, -1, 0, 1},
    {"nexthop", 0, ZORB_KIND_LITERAL, 15, -1, -1, 0, 1}, {nullptr, 0, ZORB_KIND_STRING, 16, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_ADDRESS, 17, -1, -1, 0, 1},   {nullptr, 0, ZORB_KIND_STRING, 18, -1, -1, 0, 1},
    {nullptr, 0, ZORB_KIND_STRING, -1, -1, 0, 0, 0},
};
const zorb_term_td route_terms[] = {{.kind = 0, .verify = accept_all, .apply = apply_all}};
const zorb_data_td route_tree = {route_nodes, route_terms, 1};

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
    kestore_mox_fns_t *fns = nullptr;
    kestore_mox_fns_init(&fns);
    kestore_mox_fns_verify_init(fns, backend_mox_verify);
    kestore_mox_fns_apply_init(fns, backend_mox_apply);
    if (_kestore_bind(&h, "/cfg/gl/static/", 0) != 0 ||
        kestore_register_verification3(h, ROUTE_PATTERN, 7, fns, evm, &route_tree, 0, 20, nullptr) != 0) {
        fprintf(stderr, "bench_store_commit: the verifier could not register\n");
        exit(1);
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

double commit_batch(kestore_handle_t *h, uint32_t items, int round)
{
    kestore_batch_t *batch = nullptr;
    kestore_batch_create(&batch);
    char path[160];
    for (uint32_t i = 0; i < items; i++) {
        snprintf(path, sizeof(path),
                 "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:%x:%x::/64/,/nexthop//"
                 "2001:db8::1",
                 i >> 16, i & 0xffff);
        if (round == 2)
            kestore_batch_delete(batch, path);
        else
            kestore_batch_set(batch, path, 0x418, "%d%d%d%d%d%d%d%d%s%s%d", 0, 0, 0, 1 + round, (int)i, 0, 0, 0, "",
                              "", 1);
    }
    kestore_commit_result_t result;
    auto t0 = std::chrono::steady_clock::now();
    ekkono rc = kestore_commit(h, batch, 60000, &result);
    auto t1 = std::chrono::steady_clock::now();
    kestore_batch_free(batch);
    if (rc != 0) {
        fprintf(stderr, "bench_store_commit: commit failed: %s\n", result.text);
        exit(1);
    }
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t items = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 140000;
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

    kestore_handle_t *h = nullptr;
    if (_kestore_bind(&h, "/cfg/gl/static/", 0) != 0)
        return 1;
    const char *what[] = {"create", "modify", "delete"};
    printf("store commit of %u static routes (verify + apply, one verifier accepting all)\n", items);
    // Three cycles: the first pays for memory the process touches for the
    // first time; the best of the later ones is the store's steady cost.
    double best[3] = {1e18, 1e18, 1e18}, best_store[3] = {1e18, 1e18, 1e18};
    for (int cycle = 0; cycle < 3; cycle++)
        for (int round = 0; round < 3; round++) {
            uint64_t v0 = verified, a0 = applied, c0 = callback_ns;
            double ms = commit_batch(h, items, round);
            double callbacks_ms = (double)(callback_ns - c0) / 1e6;
            if (verified - v0 != items || applied - a0 != items) {
                fprintf(stderr, "bench_store_commit: %s reached %lu/%lu items\n", what[round],
                        (unsigned long)(verified - v0), (unsigned long)(applied - a0));
                return 1;
            }
            printf("  cycle %d %-7s %8.1f ms  (verifier's callbacks %5.1f ms, the store's share %6.1f ms, %5.2f us/item)\n",
                   cycle + 1, what[round], ms, callbacks_ms, ms - callbacks_ms, (ms - callbacks_ms) * 1000.0 / items);
            if (cycle > 0) {
                best[round] = std::min(best[round], ms);
                best_store[round] = std::min(best_store[round], ms - callbacks_ms);
            }
        }
    printf("best of cycles 2-3, whole commit:  create %.1f ms, modify %.1f ms, delete %.1f ms\n", best[0], best[1],
           best[2]);
    printf("best of cycles 2-3, store's share: create %.1f ms, modify %.1f ms, delete %.1f ms\n", best_store[0],
           best_store[1], best_store[2]);
    _kestore_unbind(h);
    (void)!write(stop_pipe[1], "x", 1);
    verifier.join();
    server.stop();
    serving.join();
    std::filesystem::remove_all(dir);
    return 0;
}
