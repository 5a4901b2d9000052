// Interfaces reported in bulk by the interface manager: a timed driver.
//
// platformd's server runs in a thread of this program and a client process
// runs its own loop in a second thread: it binds, registers one wildcard for
// the state and the IPv6 and IPv4 addresses of every interface, and holds
// the address lists it is told (decoded, as a route process keeps them).
// The main thread sends one control request creating N interfaces with one
// IPv6 and one IPv4 address each; the figure is the time from that request
// to the client holding all N interfaces with both lists. A second request
// deletes them again (timed the same way, to the client holding none).
//
// Before that, on the server's thread and with no client, the same creation
// is applied directly to measure the heap the interface manager keeps per
// interface (malloc's bytes in use before and after).
//
//   bench_im [interfaces] [rounds]
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "adrp_al.h"
#include "common/sr_server.h"
#include "event_manager.h"
#include "im/im_service.h"
#include "imc.h"
#include "sr_im_proto.h"
#include "sr_paths.h"
#include "sr_transport.h"

namespace {

using steady = std::chrono::steady_clock;

std::atomic<uint32_t> held{0};              // interfaces the client holds both lists of
std::atomic<int64_t> reached_ns{0};         // when `held` last reached the awaited count
std::atomic<uint32_t> awaited{0xFFFFFFFFu};
std::atomic<uint32_t> bulks{0};

int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

struct held_lists {
    adrp_al_t *v4 = nullptr;
    adrp_al_t *v6 = nullptr;
};
std::map<uint32_t, held_lists> lists;  // client thread only

void forget(held_lists &h)
{
    adrp_al_c_free(h.v4);
    adrp_al_c_free(h.v6);
    h = held_lists{};
}

void on_bulk(void *, const imc_bulk_notif_t *bulk)
{
    bulks++;
    const imc_notif_record_t *r = bulk->records;
    for (uint32_t n = 0; n < bulk->count; n++, r = imc_notif_next(r)) {
        held_lists &h = lists[r->ifhandle];
        bool had = h.v4 != nullptr && h.v6 != nullptr;
        if (r->event == IMC_EVENT_DELETE) {
            forget(h);
            lists.erase(r->ifhandle);
        } else {
            for (uint16_t a = 0; a < r->attr_count; a++) {
                const imc_notif_attr_t &at = r->attrs[a];
                if (at.attr != IMC_ATTR_ADDRESSES)
                    continue;
                bool v4 = at.caps == IMC_CAPS_IPV4_ADDR;
                adrp_al_t *list = nullptr;
                if (adrp_al_c_tlv2addr(at.new_tlv, at.new_len, v4 ? AF_INET : AF_INET6, &list) != 0)
                    continue;
                adrp_al_t *&slot = v4 ? h.v4 : h.v6;
                adrp_al_c_free(slot);
                slot = list;
            }
        }
        auto it = lists.find(r->ifhandle);
        bool has = it != lists.end() && it->second.v4 != nullptr && it->second.v6 != nullptr;
        if (has && !had)
            held++;
        else if (!has && had)
            held--;
    }
    if (held == awaited)
        reached_ns = now_ns();
}

int stop_loop(event_manager_t *evm, int fd, void *)
{
    char c;
    (void)!read(fd, &c, 1);
    event_manager_stop(evm);
    return 0;
}

// The client process: binds, registers the wildcard and runs its loop.
void run_client(std::atomic<bool> *ready, int stop_fd)
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    event_fd_watch(evm, stop_fd, stop_loop, nullptr);
    adrp_al_c_init(evm);
    imc_server_params_t params = {-1, 60};
    imc_conn_ctx_t *ctx = nullptr;
    uint32_t cb = 0;
    imc_callback_spec_t spec = {};
    snprintf(spec.name, sizeof(spec.name), "bench_im");
    spec.callback = on_bulk;
    static const uint16_t attrs[] = {IMC_ATTR_ADDRESSES, IMC_ATTR_STATE};
    static const imc_filter_t all = {IMC_FILTER_NODE_CLASS, 0};
    imc_attr_reg_entry_t entries[2] = {};
    for (imc_attr_reg_entry_t &e : entries) {
        e.iftype = IMC_IFTYPE_ANY;
        e.node = IMC_NODE_ANY;
        e.flags = IMC_REG_FLAG_BULK;
        e.filters = &all;
        e.filter_count = 1;
        e.attr_count = 2;
        e.attrs = attrs;
    }
    entries[0].caps_a = IMC_CAPS_IPV6;
    entries[0].caps_b = IMC_CAPS_IPV6_ADDR;
    entries[1].caps_a = IMC_CAPS_IPV4;
    entries[1].caps_b = IMC_CAPS_IPV4_ADDR;
    ekkono results[2];
    ekkono status = 0;
    if (imc_control_server_bind(&params, IMC_BIND_NOTIFY, &ctx) != 0 ||
        imc_specify_callback(ctx, &spec, IMC_CALLBACK_BULK, &cb) != 0) {
        fprintf(stderr, "bench_im: the client could not bind\n");
        exit(1);
    }
    imc_attr_reg_req_t req = {cb, entries, results};
    if (imc_attr_register(ctx, 2, &req, IMC_REG_WILDCARD, &status) != 0 || status != 0) {
        fprintf(stderr, "bench_im: the client could not register\n");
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
    for (auto &[ifh, h] : lists)
        forget(h);
    imc_control_server_unbind(&ctx, 0);
    event_destroy_manager(evm);
}

std::vector<sr_im_change> creations(uint32_t count)
{
    std::vector<sr_im_change> out;
    out.reserve(count * 3);
    for (uint32_t i = 0; i < count; i++) {
        sr_im_change c;
        c.op = SR_IM_CHANGE_CREATE;
        c.name = "HundredGigE0/0/" + std::to_string(i / 1000) + "/" + std::to_string(i % 1000);
        c.location = IMC_NODE_NONE;
        out.push_back(c);
        c.op = SR_IM_CHANGE_ADDR_ADD;
        c.afi = SR_IM_AFI_IPV6;
        char text[64];
        snprintf(text, sizeof(text), "2001:db8:%x:%x::1", i >> 16, i & 0xffff);
        inet_pton(AF_INET6, text, c.addr);
        c.prefix_len = 64;
        out.push_back(c);
        c.afi = SR_IM_AFI_IPV4;
        memset(c.addr, 0, sizeof(c.addr));
        uint32_t v4 = htonl(0x0a000001u + (i << 2));
        memcpy(c.addr, &v4, 4);
        c.prefix_len = 30;
        c.flags = 0x1;  // primary
        out.push_back(c);
    }
    return out;
}

std::vector<sr_im_change> deletions(const std::vector<sr_im_change> &created)
{
    std::vector<sr_im_change> out;
    for (const sr_im_change &c : created)
        if (c.op == SR_IM_CHANGE_CREATE) {
            sr_im_change d;
            d.op = SR_IM_CHANGE_DELETE;
            d.name = c.name;
            out.push_back(d);
        }
    return out;
}

// Sends one batch over the control face and waits until the client holds
// `want` interfaces; the milliseconds from the request to that moment.
double timed_batch(sr_connection &ctl, const std::vector<sr_im_change> &changes, uint32_t want)
{
    sr_writer w;
    sr_write(w, sr_im_apply_request{changes});
    awaited = want;
    reached_ns = 0;
    int64_t t0 = now_ns();
    sr_reply reply;
    if (ctl.request(SR_SVC_IMGR, SR_IM_OP_APPLY, w, &reply) != 0) {
        fprintf(stderr, "bench_im: the batch was refused\n");
        exit(1);
    }
    while (reached_ns == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return (double)(reached_ns - t0) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t count = argc > 1 ? (uint32_t)strtoul(argv[1], nullptr, 0) : 10000;
    int rounds = argc > 2 ? atoi(argv[2]) : 5;
    char dir[] = "/tmp/sr-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr || count == 0 || rounds <= 0)
        return 1;
    setenv("SR_RUNDIR", dir, 1);
    sr_paths_reset();

    sr_server server;
    server.add_all_services();
    if (server.listen() != 0)
        return 1;
    std::thread serving([&] { server.run(); });
    server.wait_running();
    std::vector<sr_im_change> created = creations(count);
    std::vector<sr_im_change> deleted = deletions(created);

    // Heap kept per interface, with nobody registered.
    size_t before = 0, after = 0;
    int64_t t0 = 0, t1 = 0;
    server.call([&] {
        malloc_trim(0);
        before = mallinfo2().uordblks;
        t0 = now_ns();
        server.service<im_service>()->apply(created);
        t1 = now_ns();
        after = mallinfo2().uordblks;
        server.service<im_service>()->apply(deleted);
    });
    printf("interface manager: %u interfaces with one IPv6 and one IPv4 address each\n", count);
    printf("  heap kept by the interface manager: %.0f bytes per interface\n", (double)(after - before) / count);
    printf("  the creation applied on the server's thread, nobody registered: %.1f ms\n", (double)(t1 - t0) / 1e6);

    int stop_pipe[2];
    if (pipe(stop_pipe) != 0)
        return 1;
    std::atomic<bool> ready{false};
    std::thread client(run_client, &ready, stop_pipe[0]);
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ekkono rc;
    auto ctl = sr_connection::open(SR_SVC_CONTROL, &rc);
    if (ctl == nullptr)
        return 1;
    ctl->set_timeout_ms(60000);

    std::vector<double> create_ms, delete_ms;
    for (int round = 0; round < rounds; round++) {
        uint32_t b0 = bulks;
        create_ms.push_back(timed_batch(*ctl, created, count));
        uint32_t create_bulks = bulks - b0;
        delete_ms.push_back(timed_batch(*ctl, deleted, 0));
        printf("  round %d: create reported in %7.1f ms (%u bulk notification%s), delete in %7.1f ms\n", round + 1,
               create_ms.back(), create_bulks, create_bulks == 1 ? "" : "s", delete_ms.back());
    }
    printf("median of %d rounds: create %.1f ms (%.2f us/interface), delete %.1f ms\n", rounds, median(create_ms),
           median(create_ms) * 1000.0 / count, median(delete_ms));

    (void)!write(stop_pipe[1], "x", 1);
    client.join();
    server.stop();
    serving.join();
    std::filesystem::remove_all(dir);
    return 0;
}
