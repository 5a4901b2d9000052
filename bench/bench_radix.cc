// The radix tree with 1,000,000 prefixes of each family: insertion, exact
// search, longest match and a whole walk, each reported per prefix, with the
// tree's own memory per prefix (glue pool; the node links live in the
// caller's record and are reported apart).
//
// Prefix lengths follow the shape of real tables: for IPv4 mostly /24 with
// /16 to /23 behind, a few short and host routes; for IPv6 mostly /48 with
// /32 to /64 and some host routes. Searches take the stored prefixes in a
// shuffled order and the longest matches addresses inside them with random
// host bits, so neither profits from the order of insertion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "radix.h"

namespace {

constexpr size_t kPrefixes = 1000000;

struct Record {
    rt_entry_t rt;
    uint8_t key[16];
    uint8_t len;
};

uint32_t pick_length(std::mt19937_64 &rng, uint32_t bits)
{
    uint32_t p = (uint32_t)(rng() % 100);
    if (bits == 32) {
        if (p < 60) return 24;
        if (p < 90) return 16 + (uint32_t)(rng() % 8);
        if (p < 95) return 8 + (uint32_t)(rng() % 8);
        return 25 + (uint32_t)(rng() % 8);
    }
    if (p < 50) return 48;
    if (p < 85) return 32 + (uint32_t)(rng() % 33);
    if (p < 95) return 128;
    return 16 + (uint32_t)(rng() % 16);
}

void mask(uint8_t *key, uint32_t len, uint32_t bits)
{
    for (uint32_t i = len; i < bits; i++)
        key[i / 8] &= (uint8_t) ~(0x80u >> (i % 8));
}

// One family's prefixes (unique), a shuffled order of them, and addresses
// inside them.
struct Data {
    uint32_t bits;
    std::unique_ptr<Record[]> records;
    size_t count = 0;
    std::vector<uint32_t> order;
    std::vector<std::array<uint8_t, 16>> addrs;

    Data(uint32_t b, size_t wanted) : bits(b), records(new Record[wanted])
    {
        std::mt19937_64 rng(b);
        rt_aux_t aux;
        rt_aux_init(&aux, nullptr, nullptr);
        rt_root_t root;
        rt_root_init(&root, bits, &aux);
        while (count < wanted) {
            Record &r = records[count];
            memset(&r, 0, sizeof r);
            for (uint32_t i = 0; i < bits / 8; i++)
                r.key[i] = (uint8_t)rng();
            if (bits == 128) {
                r.key[0] = 0x20;  // global unicast, as real tables are
                r.key[1] = (uint8_t)(rng() % 16);
            }
            r.len = (uint8_t)pick_length(rng, bits);
            mask(r.key, r.len, bits);
            r.rt.rt_node.rt_key = r.key;
            if (rt_insert(&root, &r.rt, r.len) == RT_OK)
                count++;  // a duplicate is drawn again
        }
        // The tree only served to weed out duplicates.
        for (size_t i = 0; i < count; i++)
            rt_remove(&root, &records[i].rt);
        rt_root_destroy(&root);
        order.resize(count);
        for (size_t i = 0; i < count; i++)
            order[i] = (uint32_t)i;
        std::shuffle(order.begin(), order.end(), rng);
        addrs.resize(count);
        for (size_t i = 0; i < count; i++) {
            const Record &r = records[order[i]];
            auto &a = addrs[i];
            for (uint32_t j = 0; j < 16; j++)
                a[j] = (uint8_t)rng();
            for (uint32_t j = 0; j < r.len; j++) {
                uint8_t bit = 0x80u >> (j % 8);
                a[j / 8] = (uint8_t)((a[j / 8] & ~bit) | (r.key[j / 8] & bit));
            }
        }
    }
};

// Benchmarks take the family and the number of prefixes as arguments.
Data &data(const benchmark::State &state)
{
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<Data>> cache;
    auto &d = cache[{state.range(0), state.range(1)}];
    if (!d)
        d = std::make_unique<Data>((uint32_t)state.range(0), (size_t)state.range(1));
    return *d;
}

struct Tree {
    rt_aux_t aux;
    rt_root_t root;
    explicit Tree(Data &d)
    {
        rt_aux_init(&aux, nullptr, nullptr);
        rt_root_init(&root, d.bits, &aux);
        for (uint32_t i : d.order)
            rt_insert(&root, &d.records[i].rt, d.records[i].len);
    }
    ~Tree()
    {
        rt_walktree(
            &root, [](rt_entry_t *e, void *arg) { return rt_remove(static_cast<rt_root_t *>(arg), e); }, &root);
        rt_root_destroy(&root);
    }
};

// Time per prefix, in seconds (printed with its SI prefix: "85n" is 85 ns).
void per_prefix(benchmark::State &state, size_t n)
{
    state.counters["per_prefix"] =
        benchmark::Counter((double)n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Insert(benchmark::State &state)
{
    Data &d = data(state);
    for (auto _ : state) {
        rt_aux_t aux;
        rt_aux_init(&aux, nullptr, nullptr);
        rt_root_t root;
        rt_root_init(&root, d.bits, &aux);
        for (uint32_t i : d.order)
            rt_insert(&root, &d.records[i].rt, d.records[i].len);
        state.PauseTiming();
        state.counters["tree_bytes_per_prefix"] = (double)rt_tree_bytes(&root) / (double)d.count;
        state.counters["node_bytes_in_record"] = (double)sizeof(rt_entry_t);
        for (size_t i = 0; i < d.count; i++)
            rt_remove(&root, &d.records[i].rt);
        rt_root_destroy(&root);
        state.ResumeTiming();
    }
    state.counters["prefixes"] = (double)d.count;
    per_prefix(state, d.count);
}

void BM_Search(benchmark::State &state)
{
    Data &d = data(state);
    Tree t(d);
    size_t found = 0;
    for (auto _ : state) {
        for (uint32_t i : d.order) {
            const Record &r = d.records[i];
            found += rt_search(&t.root, r.key, r.len) != nullptr;
        }
    }
    benchmark::DoNotOptimize(found);
    per_prefix(state, d.count);
}

void BM_LongestMatch(benchmark::State &state)
{
    Data &d = data(state);
    Tree t(d);
    size_t found = 0;
    for (auto _ : state) {
        for (const auto &a : d.addrs)
            found += rt_lookup(&t.root, a.data(), d.bits) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    per_prefix(state, d.count);
}

int count_one(rt_entry_t *, void *arg)
{
    ++*static_cast<size_t *>(arg);
    return 0;
}

void BM_Walk(benchmark::State &state)
{
    Data &d = data(state);
    Tree t(d);
    size_t seen = 0;
    for (auto _ : state)
        rt_walktree(&t.root, count_one, &seen);
    benchmark::DoNotOptimize(seen);
    per_prefix(state, d.count);
}

}  // namespace

// 1,000,000 prefixes of each family, and for comparison 140,000 (one big
// table of the route process).
void sizes(benchmark::internal::Benchmark *b)
{
    for (int64_t n : {(int64_t)kPrefixes, (int64_t)140000})
        for (int64_t bits : {32, 128})
            b->Args({bits, n});
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_Insert)->Apply(sizes);
BENCHMARK(BM_Search)->Apply(sizes);
BENCHMARK(BM_LongestMatch)->Apply(sizes);
BENCHMARK(BM_Walk)->Apply(sizes);

BENCHMARK_MAIN();
