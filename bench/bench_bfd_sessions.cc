// The BFD session manager with 10,000 sessions: one create call of 10,000
// single-hop IPv6 sessions (100 interfaces, 100 next hops each) against the
// BFD server of a platformd running in a thread of this program, in the
// server's automatic mode (every session taken comes up at once). The time
// runs from the create call until the client has been told that every
// session is up: the manager's databases, the one create batch and its
// statuses, the one message of 10,000 state changes and the callbacks.
//
// Prints each of five rounds (each round deletes the sessions again) and
// their median. The heap is set up as the route processes and platformd set
// up theirs (sr_heap_setup: huge pages, kept between bursts), since both
// ends of the sessions run in this one process here.
//
//   bench_bfd_sessions
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "bfd/bfd_service.h"
#include "bfd_sessmgr.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_heap.h"
#include "yq_syslog.h"

namespace {

constexpr uint32_t SESSIONS = 10000, INTERFACES = 100, ROUNDS = 5;
constexpr uint32_t TABLE = 0xe0000000, VRF = 0x60000000;

uint32_t g_up;

void on_event(ifhtype, struct ip_addr, void *, uint32_t event)
{
    if (event == BFD_SESSMGR_EVENT_UP)
        g_up++;
}

struct requests {
    std::vector<bfd_sessmgr_addup_info_t> recs;
    std::deque<bfd_sessmgr_ifh_elem_t> elems;
};

void build(requests &r)
{
    r.recs.resize(SESSIONS);
    for (uint32_t i = 0; i < SESSIONS; i++) {
        bfd_sessmgr_addup_info_t &rec = r.recs[i];
        memset(&rec, 0, sizeof(rec));
        rec.tableid = TABLE;
        rec.vrf_id = VRF;
        uint8_t a[16] = {0x20, 0x01, 0x0d, 0xb8};
        a[14] = (uint8_t)(i >> 8);
        a[15] = (uint8_t)i;
        ip_addr_set(&rec.dest, IP_ADDR_FAMILY_IPV6, a);
        ip_addr_set(&rec.src, IP_ADDR_FAMILY_IPV6, nullptr);
        rec.interval = 300;
        rec.multiplier = 3;
        yq_list_init(&rec.ifh_list, "interface list");
        r.elems.push_back(bfd_sessmgr_ifh_elem_t{});
        r.elems.back().ifh = 0x100 + i % INTERFACES;
        yq_list_append(&rec.ifh_list, &r.elems.back());
    }
}

}  // namespace

int main(int, char **argv)
{
    sr_heap_setup(argv);
    yq_openlog("bench_bfd_sessions", 0, 0);
    sr_platformd_fixture fx;
    fx.with<bfd_service>([](bfd_service &s) { s.set_auto_up(true); });
    event_manager_t *evm = event_create_manager(0, 0, 8);
    sr_loop_pump pump(evm);
    if (bfd_sessmgr_init("bench_bfd_sessions", evm, on_event, 3) != 0 ||
        bfd_sessmgr_bind(BFD_SESSMGR_BIND_ACTIVE | BFD_SESSMGR_BIND_PRIMARY) != 0) {
        fprintf(stderr, "bench_bfd_sessions: the session manager did not start\n");
        return 1;
    }
    pump.run_until_idle();
    requests r;
    build(r);
    std::vector<double> ms;
    for (uint32_t round = 0; round < ROUNDS; round++) {
        g_up = 0;
        auto t0 = std::chrono::steady_clock::now();
        bfd_sessmgr_sessions_create(SESSIONS, r.recs.data());
        auto t1 = std::chrono::steady_clock::now();
        if (!pump.run_until([] { return g_up == SESSIONS; }, 30000)) {
            fprintf(stderr, "bench_bfd_sessions: %u of %u sessions reported up\n", g_up, SESSIONS);
            return 1;
        }
        double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(took);
        double call = std::chrono::duration<double, std::milli>(t1 - t0).count();
        printf("round %u: %u sessions created and reported up in %.1f ms (the create call %.1f ms, the state "
               "changes %.1f ms)\n",
               round + 1, SESSIONS, took, call, took - call);
        bfd_sessmgr_sessions_delete(SESSIONS, r.recs.data());
        pump.run_until_idle();
        size_t left = fx.get([&] { return fx.server().service<bfd_service>()->sessions().size(); });
        if (left != 0) {
            fprintf(stderr, "bench_bfd_sessions: %zu sessions left at the server\n", left);
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    printf("median: %.1f ms for %u sessions (aim: under 50 ms)\n", ms[ms.size() / 2], SESSIONS);
    bfd_sessmgr_close();
    event_destroy_manager(evm);
    return 0;
}
