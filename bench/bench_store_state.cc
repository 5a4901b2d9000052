// The store's state file: writing and loading a configuration of 140,000
// static routes, as every commit writes it (temporary file, sync, rename).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "kestore_tuple.h"
#include "store/store_state.h"
#include "store/store_table.h"

namespace {

constexpr int ROUTES = 140000;

store_table routes()
{
    store_table t;
    kestore::tuple_writer w;
    for (int i = 0; i < 3; i++)
        w.absent();
    w.number(1);
    w.number(7);
    std::string tuple = w.take();
    for (int i = 0; i < ROUTES; i++) {
        std::string path = "/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:" +
                           std::to_string(i / 65536) + ":" + std::to_string(i % 65536) +
                           "::/64/,/nexthop/GigabitEthernet0_0_0_0/2001:db8::1";
        t.insert(path, store_table::hash(path), tuple);
    }
    return t;
}

std::string state_dir()
{
    char tmpl[] = "/tmp/sr-bench-state-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    return dir != nullptr ? dir : "/tmp";
}

void BM_SaveState(benchmark::State &state)
{
    store_table t = routes();
    std::string dir = state_dir();
    store_state_file file(dir + "/config");
    std::string why;
    for (auto _ : state)
        if (file.save(t, &why) != 0)
            state.SkipWithError(why.c_str());
    state.counters["bytes"] = (double)t.byte_store().size();
    unlink((dir + "/config").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State &state)
{
    store_table t = routes();
    std::string dir = state_dir();
    store_state_file file(dir + "/config");
    std::string why;
    file.save(t, &why);
    for (auto _ : state) {
        store_table loaded;
        if (file.load(loaded, &why) != 0)
            state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(loaded.size());
    }
    unlink((dir + "/config").c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
