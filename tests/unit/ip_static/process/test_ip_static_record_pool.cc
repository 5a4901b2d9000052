// The record pool of routes and paths: zeroed records that do not overlap,
// freed slots used again before any new block, emptied blocks kept idle
// and counted as such whatever the order of the frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "ip_static_record_pool.h"

namespace {

TEST(RecordPool, RecordsAreZeroedDistinctAndFreedSlotsServeAgain)
{
    const size_t SIZE = 152, N = 3000;  // several blocks
    ip_static_record_pool pool(SIZE);
    std::vector<unsigned char *> recs;
    for (size_t i = 0; i < N; i++) {
        auto *r = static_cast<unsigned char *>(pool.alloc());
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(std::all_of(r, r + SIZE, [](unsigned char c) { return c == 0; }));
        memset(r, 0xa5, SIZE);  // a record overlapping another would spoil it
        recs.push_back(r);
    }
    std::vector<unsigned char *> sorted = recs;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < N; i++)
        ASSERT_GE(sorted[i] - sorted[i - 1], (ptrdiff_t)SIZE);
    const size_t full = pool.blocks();
    // Blocks are filled before another is taken.
    const size_t least = (N * SIZE + ip_static_record_pool::BLOCK - 1) / ip_static_record_pool::BLOCK;
    EXPECT_GE(full, least);
    EXPECT_LE(full, least + 1);

    // Half go in random order: their slots serve the next records, no new block.
    std::mt19937 rng(3);
    std::shuffle(recs.begin(), recs.end(), rng);
    std::set<unsigned char *> freed;
    for (size_t i = 0; i < N / 2; i++) {
        pool.release(recs[i]);
        freed.insert(recs[i]);
    }
    for (size_t i = 0; i < N / 2; i++) {
        auto *r = static_cast<unsigned char *>(pool.alloc());
        EXPECT_EQ(freed.count(r), 1u);
        EXPECT_EQ(r[SIZE - 1], 0);
        recs[i] = r;
    }
    EXPECT_EQ(pool.blocks(), full);
    EXPECT_EQ(pool.idle_bytes(), 0u);

    // Emptied blocks stay, idle, and serve the next records.
    std::shuffle(recs.begin(), recs.end(), rng);
    for (auto *r : recs)
        pool.release(r);
    EXPECT_EQ(pool.blocks(), full);
    EXPECT_EQ(pool.idle_bytes(), full * ip_static_record_pool::BLOCK);
    for (size_t i = 0; i < N; i++)
        ASSERT_NE(pool.alloc(), nullptr);
    EXPECT_EQ(pool.blocks(), full);
    EXPECT_EQ(pool.idle_bytes(), 0u);
}

}  // namespace
