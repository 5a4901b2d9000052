// The OpenConfig overlays and telemetry events of a static process with
// 140,000 routes in VRF default, each through one next hop, committed through
// the store of platformd in a thread (a timed driver). Prints the time to
// list every route key through the local-routing overlay, the time of a
// finddata of the next hops of every route (one request a route, as a
// collector reading every next hop makes them), and how many events the
// telemetry service had received when the commit returned and how long the
// rest took to arrive.
//
//   bench_ocni [ROUTES]
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ip_static_main.h"
#include "kestore.h"
#include "ip_static_ocni_lr.h"
#include "kestore_list.h"
#include "kestore_text.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "store/store_service.h"
#include "telemetry/telemetry_service.h"

namespace {

double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

const char *const LR = "/oper/overlays/gl/ocni/openconfig-network-instance/ipv6/";
const char *const ROUTES =
    "network-instances/network-instance__list_S/default/protocols/protocol__list_SS/STATIC,DEFAULT/"
    "static-routes/static__list_S/";

// The i-th route's key, in the canonical text the overlay names it by.
std::string prefix(uint32_t i)
{
    char text[64];
    snprintf(text, sizeof text, "2001:db8:%x:%x::", i >> 16, i & 0xffff);
    unsigned char bytes[16];
    inet_pton(AF_INET6, text, bytes);
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

uint64_t received(sr_platformd_fixture &fx)
{
    return fx.get([&] {
        uint64_t n = 0;
        for (const telemetry_producer *p : fx.server().service<telemetry_service>()->producers())
            n += p->received;
        return n;
    });
}

std::string hops_of(uint32_t i)
{
    std::string key = prefix(i);
    key.replace(key.find('/'), 1, "%2F");
    return std::string(ROUTES) + key + "/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/*";
}

// Runs `read` on a thread of its own, with a reader handle, while the
// process loop runs; returns its wall time.
template <class F> double timed_read(sr_loop_pump &pump, F read)
{
    std::atomic<bool> done{false};
    double t0 = now_s();
    std::thread reader([&] {
        kestore_handle_t *h = nullptr;
        if (_kestore_bind(&h, LR, KESTORE_BIND_READ) == 0) {
            kestore_set_limits(h, 60000, 0);
            read(h);
        }
        _kestore_unbind(h);
        done = true;
    });
    pump.run_until([&] { return done.load(); }, 600000);
    reader.join();
    return now_s() - t0;
}

}  // namespace

int main(int argc, char **argv)
{
    uint32_t routes = argc > 1 ? (uint32_t)atoi(argv[1]) : 140000;
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "bench_ocni";
    ctx.name_prefix = "static/";
    ctx.trace_name = "static/ipv6";
    ctx.afi_path = "ipv6/";
    ctx.afi = 2;
    event_manager_t *evm = nullptr;
    if (ekkono rc = ip_static_main_start(&ctx, &evm); rc != 0) {
        fprintf(stderr, "start failed: 0x%x\n", rc);
        return 1;
    }
    sr_loop_pump pump(evm, ip_static_main_after_event, nullptr);
    pump.run_until_idle();

    std::string text = "set /cfg/gl/static/router/max/ipv6 maximum=" + std::to_string(routes) + "\n";
    for (uint32_t i = 0; i < routes; i++)
        text += "set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/" + prefix(i) +
                "/,/nexthop//2001:db8::1\n";
    std::vector<kestore::commit_line> lines;
    std::string err = kestore::parse_commit_text(text, lines);
    if (!err.empty()) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::vector<store_commit_item> items;
    for (const kestore::commit_line &l : lines)
        items.push_back(store_commit_item{l.del, l.path, l.tuple});
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto code = std::make_shared<std::atomic<ekkono>>(0);
    double t0 = now_s();
    fx.call([&] {
        ekkono rc = fx.server().service<store_service>()->commit(items, 600000, [done, code](const store_commit_outcome &o) {
            *code = o.code;
            *done = true;
        });
        if (rc != 0) {
            *code = rc;
            *done = true;
        }
    });
    pump.run_until([&] { return done->load(); }, 600000);
    double t_commit = now_s();
    if (*code != 0) {
        fprintf(stderr, "commit failed: 0x%x\n", (unsigned)code->load());
        return 1;
    }
    uint64_t at_return = received(fx);
    uint64_t want = 3ull * routes + 1;  // three a path, and the VRF's first route
    pump.run_until([&] { return received(fx) >= want; }, 60000);
    double t_events = now_s();
    uint64_t total = received(fx);

    uint32_t listed = 0;
    double t_list = timed_read(pump, [&](kestore_handle_t *h) {
        kestore_datalist_t *dl = nullptr;
        if (kestore_list(h, ROUTES, "", &listed, &dl, 0) == 0)
            kestore_datalist_free(dl);
    });
    uint64_t found = 0;
    double t_finddata = timed_read(pump, [&](kestore_handle_t *h) {
        for (uint32_t i = 0; i < routes; i++) {
            std::string path = hops_of(i);
            kestore_datalist_t *dl = nullptr;
            uint32_t count = 0;
            if (kestore_finddata(h, path.c_str(), &count, &dl, 0) == 0)
                found += count;
            kestore_datalist_free(dl);
        }
    });

    // The provider's own part: the finddata callback for every route, without
    // the round trips through platformd.
    uint64_t direct = 0;
    double t_direct0 = now_s();
    for (uint32_t i = 0; i < routes; i++) {
        std::string path = hops_of(i);
        kestore_dpx_req_t req{};
        req.op = KESTORE_OP_FINDDATA;
        req.path = path.c_str();
        req.filter = "";
        if (kestore_dpx_datalist_create(&req.datalist) != 0)
            break;
        (void)ocni_lr_finddata_fn(&req);
        direct += req.datalist->entries.count();
        kestore_dpx_datalist_free(req.datalist);
    }
    double t_direct = now_s() - t_direct0;

    printf("routes %u, commit %.3f s\n", routes, t_commit - t0);
    printf("list of route keys: %u keys in %.1f ms\n", listed, t_list * 1e3);
    printf("finddata of every route's next hops: %llu next hops in %.3f s\n", (unsigned long long)found, t_finddata);
    printf("finddata callbacks alone: %llu next hops in %.3f s\n", (unsigned long long)direct, t_direct);
    printf("telemetry events: %llu received of %llu (%llu by the commit's return, the rest %.1f ms later)\n",
           (unsigned long long)total, (unsigned long long)want, (unsigned long long)at_return,
           (t_events - t_commit) * 1e3);
    return 0;
}
