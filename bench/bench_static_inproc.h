// What the in-process benchmarks of the static process share: a static
// process started on its own loop in this program, against the platformd of
// an sr_platformd_fixture running in a thread, and their route prefixes.
#pragma once
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ekko.h"
#include "ip_static_main.h"
#include "loop_pump.h"

[[noreturn]] inline void bench_die(const char *what)
{
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    exit(1);
}

// Route i: 2001:db8:xxxx:yy00::/56.
inline ip_static_addr_td bench_route_prefix(uint32_t i)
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

// Starts the IPv6 static process "bench_static" and runs its loop until idle;
// the pump that drives the loop from here on.
inline std::unique_ptr<sr_loop_pump> bench_start_static6(event_manager_t **evm)
{
    static ip_static_main_context_td ctx = {};
    ctx.protocol = IP_STATIC_PROTO_STATIC;
    ctx.process_name = "bench_static";
    ctx.name_prefix = "static/";
    ctx.trace_name = "static/ipv6";
    ctx.afi_path = "ipv6/";
    ctx.afi = 2;
    if (ekkono rc = ip_static_main_start(&ctx, evm)) {
        fprintf(stderr, "%s: the process did not start: %s (0x%x)\n", program_invocation_short_name,
                ekko_strerror(rc), rc);
        exit(1);
    }
    auto pump = std::make_unique<sr_loop_pump>(*evm, ip_static_main_after_event, nullptr);
    pump->run_until_idle();
    return pump;
}

inline double bench_median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
