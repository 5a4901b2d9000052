// The transport's per-item cost on batches of 140,000 items: encoding,
// decoding, and one batch through platformd (in a thread) and back.
#include <benchmark/benchmark.h>

#include <string>

#include "platformd_fixture.h"
#include "sr_transport.h"

namespace {

// Measures a batch of items in three ways: written into a buffer, read back from it, and sent as a
// request to a service that answers each item. fill and read_item are shared by all three, so the
// field order of write_item and read_item has to stay the same. Sums and DoNotOptimize keep
// results in use so that the compiler cannot drop the work, and SetItemsProcessed turns the times
// into item rates.
constexpr uint32_t ITEMS = 140000;

// A route-sized item: prefix, length, next hop, interface name, distance,
// tag, metric.
void write_item(sr_writer &w, uint32_t i)
{
    uint8_t prefix[16] = {0x20, 0x01, 0x0d, 0xb8};
    memcpy(prefix + 12, &i, 4);
    w.raw(prefix, 16);
    w.u8(128);
    w.raw(prefix, 16);
    w.str("GigabitEthernet0/0/0/1");
    w.u32(1);
    w.u32(i);
    w.u32(0);
}

bool read_item(sr_reader &r, uint64_t *sum)
{
    uint8_t prefix[16], nexthop[16];
    r.raw(prefix, 16);
    uint8_t len = r.u8();
    r.raw(nexthop, 16);
    std::string_view ifname = r.str();
    uint32_t distance = r.u32();
    uint32_t tag = r.u32();
    uint32_t metric = r.u32();
    *sum += len + ifname.size() + distance + tag + metric + prefix[15] + nexthop[0];
    return r.ok();
}

void fill(sr_writer &w)
{
    // Clearing first lets one writer serve every iteration; without it each batch would be
    // appended to the last.
    w.clear();
    w.u32(ITEMS);
    for (uint32_t i = 0; i < ITEMS; i++)
        write_item(w, i);
}

void BM_EncodeBatch(benchmark::State &state)
{
    sr_writer w;
    for (auto _ : state) {
        fill(w);
        benchmark::DoNotOptimize(w.payload());
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_EncodeBatch)->Unit(benchmark::kMillisecond);

void BM_DecodeBatch(benchmark::State &state)
{
    sr_writer w;
    fill(w);
    for (auto _ : state) {
        sr_reader r(w.payload(), w.payload_size());
        // The 49 bytes are one item without the characters of its interface name: 16 + 1 + 16, 4
        // for the string, 12 for three u32 fields.
        uint32_t n = r.count(16 + 1 + 16 + 4 + 12);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; i++)
            read_item(r, &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_DecodeBatch)->Unit(benchmark::kMillisecond);

enum : uint16_t { BENCH_SVC = 901, OP_TAKE = 1 };

// Decodes a batch and answers one result per item, as a RIB would.
class batch_sink : public sr_service {
public:
    batch_sink() : sr_service(BENCH_SVC, "bench")
    {
        add_operation(OP_TAKE, "take", [](sr_request &req, sr_writer &reply) {
            uint32_t n = req.in.count(16 + 1 + 16 + 4 + 12);
            uint64_t sum = 0;
            // For 140,000 items this reserves 560,008 bytes ahead of the result loop.
            reply.reserve(4 + 4 + 4 * (size_t)n);
            reply.u32(n);
            for (uint32_t i = 0; i < n; i++) {
                read_item(req.in, &sum);
                reply.u32(0);
            }
            // The results of read_item are ignored in the loop, so this one check covers the whole
            // batch.
            return req.in.ok() ? (ekkono)0 : SR_ERR_PROTOCOL;
        });
    }
};

void BM_BatchThroughPlatformd(benchmark::State &state)
{
    sr_platformd_fixture fx;
    fx.call([&] { fx.server().add_service(std::make_unique<batch_sink>()); });
    ekkono rc;
    auto conn = sr_connection::open(BENCH_SVC, &rc);
    if (conn == nullptr) {
        state.SkipWithError("no connection");
        return;
    }
    sr_writer w;
    for (auto _ : state) {
        // Encoding is inside the timed loop, so the figure covers the full round trip.
        fill(w);
        sr_reply reply;
        if (conn->request(OP_TAKE, w, &reply) != 0) {
            state.SkipWithError("request failed");
            return;
        }
        uint32_t n = reply.body.count(4);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < n; i++)
            sum += reply.body.u32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
// Real time is used because the service works in another thread, whose CPU time the benchmark
// thread's own clock would miss.
BENCHMARK(BM_BatchThroughPlatformd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
