// The next hop's set of path back-references against std::set: the same
// members in the same order through random, ascending and descending
// insertion and deletion, iteration that goes on while the set changes, and
// runs that stay filled.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "ip_static_nhdb_refs.h"

namespace {

using ref_set = ip_static_path_ref_set;

// Distinct, 8-aligned fake path addresses.
ip_static_path_td *fake(uint64_t i)
{
    return reinterpret_cast<ip_static_path_td *>((i + 1) * 8);
}

std::vector<ip_static_path_td *> members(const ref_set &s)
{
    std::vector<ip_static_path_td *> out;
    for (ip_static_path_td *p : s)
        out.push_back(p);
    return out;
}

void expect_same(const ref_set &s, const std::set<ip_static_path_td *> &model)
{
    ASSERT_EQ(s.size(), model.size());
    EXPECT_EQ(members(s), std::vector<ip_static_path_td *>(model.begin(), model.end()));
}

TEST(NhdbRefs, FollowsAnOrderedSetThroughEveryInsertionOrder)
{
    const uint64_t N = 5000;
    std::mt19937_64 rng(7);
    std::vector<uint64_t> order(N);
    for (uint64_t i = 0; i < N; i++)
        order[i] = i;
    struct {
        const char *what;
        std::vector<uint64_t> keys;
    } cases[] = {
        {"ascending", order},
        {"descending", std::vector<uint64_t>(order.rbegin(), order.rend())},
        {"random", order},
    };
    std::shuffle(cases[2].keys.begin(), cases[2].keys.end(), rng);
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ref_set s;
        std::set<ip_static_path_td *> model;
        for (uint64_t k : c.keys) {
            EXPECT_TRUE(s.insert(fake(k)));
            model.insert(fake(k));
        }
        EXPECT_FALSE(s.insert(fake(c.keys[N / 2])));  // already there
        expect_same(s, model);
        // Ascending and descending insertion fill every run.
        if (c.what[0] != 'r') {
            EXPECT_LE(s.runs(), (N + ref_set::RUN - 1) / ref_set::RUN + 1);
        }

        // Half go in random order, then a key never added, then the rest.
        std::vector<uint64_t> gone = c.keys;
        std::shuffle(gone.begin(), gone.end(), rng);
        for (size_t i = 0; i < N / 2; i++) {
            EXPECT_EQ(s.erase(fake(gone[i])), 1u);
            model.erase(fake(gone[i]));
        }
        EXPECT_EQ(s.erase(fake(N + 10)), 0u);
        expect_same(s, model);
        for (size_t i = N / 2; i < N; i++)
            EXPECT_EQ(s.erase(fake(gone[i])), 1u);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.begin(), s.end());
        EXPECT_EQ(s.runs(), 0u);
    }
}

TEST(NhdbRefs, IterationGoesOnInOrderWhileTheSetChanges)
{
    ref_set s;
    for (uint64_t i = 0; i < 1000; i += 2)
        s.insert(fake(i));
    // Each visit deletes the member it is given and its successor, and adds
    // an odd key behind it: every other even key is visited, once and in
    // order, and none of the keys added behind the walk.
    std::vector<ip_static_path_td *> seen;
    for (auto it = s.begin(); it != s.end(); ++it) {
        ip_static_path_td *p = *it;
        seen.push_back(p);
        uint64_t k = reinterpret_cast<uint64_t>(p) / 8 - 1;
        s.erase(p);
        s.erase(fake(k + 2));
        if (k > 0)
            s.insert(fake(k - 1));
    }
    ASSERT_EQ(seen.size(), 250u);
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ(seen[i], fake(4 * i));
}

}  // namespace
