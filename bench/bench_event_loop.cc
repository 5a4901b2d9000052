// One turn of the event loop (take the next event, dispatch it) beside many
// idle timer trees: a route process keeps a tree with a pair of timers per
// table, nearly all of them far from due. A turn should cost the same with
// 10 such trees as with 10,000.
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "event_manager.h"
#include "qtm_timer.h"

namespace {

constexpr long IDLE_TIMER_SEC = 3600;

void count_pulse(event_manager_t *, int, int, void *ctx)
{
    ++*static_cast<uint64_t *>(ctx);
}

// ctx: where the tree's owner keeps the tree.
void take_expired(event_manager_t *, int, int, void *ctx)
{
    qtm_timer_tree_t *tree = *static_cast<qtm_timer_tree_t **>(ctx);
    while (qtm_timer_tree_first_expired(tree) != nullptr) {
    }
}

// A manager holding `trees` trees, each with two running leaves an hour away.
struct idle_trees {
    event_manager_t *evm;
    std::vector<qtm_timer_tree_t *> trees;
    std::vector<qtm_timer_leaf_t *> leaves;

    explicit idle_trees(int count) : evm(event_create_manager(0, 0, 8)), trees(count)
    {
        timespec later = {IDLE_TIMER_SEC, 0};
        for (int i = 0; i < count; i++) {
            event_sigevent_t sev;
            int code = event_async_attach(evm, 128, take_expired, &trees[i]);
            event_init_sigevent(evm, code, 0, 0, &sev);
            qtm_timer_tree_t *tree = qtm_timer_tree_new(&sev, 0);
            trees[i] = tree;
            for (uint16_t type = 1; type <= 2; type++) {
                qtm_timer_leaf_t *leaf = qtm_timer_leaf_new(tree, nullptr, type, nullptr);
                qtm_timer_leaf_start(leaf, &later);
                leaves.push_back(leaf);
            }
        }
    }
    ~idle_trees()
    {
        for (qtm_timer_leaf_t *leaf : leaves)
            qtm_timer_leaf_free(leaf);
        for (qtm_timer_tree_t *tree : trees)
            qtm_timer_tree_free(tree);
        event_destroy_manager(evm);
    }
};

void turn(event_manager_t *evm)
{
    event_block_t block = {};
    block.evm = evm;
    uint32_t stop = 0;
    event_block(&block);
    yq_event_dispatch(&block, &stop);
}

// A pulse sent and dispatched.
void BM_PulseTurn(benchmark::State &state)
{
    idle_trees idle((int)state.range(0));
    uint64_t pulses = 0;
    int code = event_async_attach(idle.evm, 128, count_pulse, &pulses);
    for (auto _ : state) {
        event_send_async(idle.evm, code, 0);
        turn(idle.evm);
    }
    benchmark::DoNotOptimize(pulses);
    state.counters["trees"] = (double)state.range(0);
}
BENCHMARK(BM_PulseTurn)->Arg(10)->Arg(10000);

// A leaf started with no delay, its tree's pulse dispatched and the leaf
// taken: the path of a timer that fires.
void BM_TimerExpiryTurn(benchmark::State &state)
{
    idle_trees idle((int)state.range(0));
    qtm_timer_tree_t *tree = nullptr;
    int code = event_async_attach(idle.evm, 128, take_expired, &tree);
    event_sigevent_t sev;
    event_init_sigevent(idle.evm, code, 0, 0, &sev);
    tree = qtm_timer_tree_new(&sev, 0);
    qtm_timer_leaf_t *leaf = qtm_timer_leaf_new(tree, nullptr, 1, nullptr);
    timespec now = {0, 0};
    for (auto _ : state) {
        qtm_timer_leaf_start(leaf, &now);
        turn(idle.evm);
    }
    qtm_timer_leaf_free(leaf);
    qtm_timer_tree_free(tree);
    state.counters["trees"] = (double)state.range(0);
}
BENCHMARK(BM_TimerExpiryTurn)->Arg(10)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
