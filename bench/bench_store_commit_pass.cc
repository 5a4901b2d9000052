// A verifier's passes over a batch of 140,000 static routes, as the client
// library runs them when a commit comes: the verify (each path parsed, its
// parse kept) and the apply (the parses replayed), with callbacks that only
// count. The batch is written as the store writes a fetch reply.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "bench_parse_tree.h"
#include "kestore_mox_batch.h"
#include "kestore_path.h"
#include "kestore_tuple.h"
#include "sr_store_items.h"

namespace {

constexpr uint32_t ITEMS = 140000;

ekkono count_verify(kestore_mox_req_t *, int *accept)
{
    *accept = 1;
    return 0;
}

ekkono count_apply(kestore_mox_req_t *)
{
    return 0;
}

// The tree of a static route with a next hop; its terminal has no callbacks
// of its own.
const zorb_term_td no_callbacks[] = {{}};
constexpr const char *ROUTE_LAYOUT = "router/ord_v/%s/address/ipv6/%s/ord_c/%s/route/%a/%n/%s,%s/nexthop/%s/%a/%s/%s";

struct batch {
    bench_parse_tree tree{ROUTE_LAYOUT, no_callbacks};
    kestore::mox_registration reg;
    std::vector<const kestore::mox_registration *> regs;
    sr_writer items;
    // Kept from one run to the next, as a verifier keeps it between batches.
    kestore::parse_log log;

    batch()
    {
        reg.id = 1;
        reg.fns.verify = count_verify;
        reg.fns.apply = count_apply;
        reg.tree = &tree.data;
        regs = {nullptr, &reg};
        sr_store_item_writer writer;
        char path[256];
        for (uint32_t i = 0; i < ITEMS; i++) {
            snprintf(path, sizeof(path),
                     "router/ord_v/vrf-blue-%02u/address/ipv6/unicast/ord_c/default/route/2001:db8:%x:%x::/64/"
                     "x,transit-vrf-blue/nexthop/Hu0%%2F0%%2F0%%2F%u/2001:db8:ffff::%x",
                     i * 16 / ITEMS % 16, i >> 16, i & 0xffff, i % 32, i % 32 + 1);
            kestore::tuple_writer t;
            for (int f = 0; f <= 10; f++) {
                if (f == 3 || f == 4 || f == 10)
                    t.number(f == 4 ? i : 1);
                else
                    t.absent();
            }
            std::string value = t.take();
            writer.batch_item(items, sr_store_batch_item{1, path, false, {}, true, value});
        }
    }
    std::string_view view() const { return {(const char *)items.payload(), items.payload_size()}; }
};

batch &the_batch()
{
    static batch b;
    return b;
}

void BM_verify_pass(benchmark::State &state)
{
    batch &b = the_batch();
    for (auto _ : state) {
        kestore::pass_result r = kestore::run_pass(b.regs, b.view(), ITEMS, true, &b.log);
        if (r.failures != 0 || r.malformed)
            state.SkipWithError("the pass failed");
    }
}
BENCHMARK(BM_verify_pass)->Unit(benchmark::kMillisecond);

void BM_apply_pass(benchmark::State &state)
{
    batch &b = the_batch();
    kestore::run_pass(b.regs, b.view(), ITEMS, true, &b.log);
    for (auto _ : state) {
        kestore::pass_result r = kestore::run_pass(b.regs, b.view(), ITEMS, false, nullptr, &b.log);
        if (r.failures != 0 || r.malformed)
            state.SkipWithError("the pass failed");
    }
}
BENCHMARK(BM_apply_pass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Built, and its parses' log grown, before the timing starts.
    batch &b = the_batch();
    kestore::run_pass(b.regs, b.view(), ITEMS, true, &b.log);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
