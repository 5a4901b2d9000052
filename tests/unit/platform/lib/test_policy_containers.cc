// The containers of the policy libraries: sorted trees (btree_s) against a
// std::map, and radix trees of policy nodes (rn_) with keys of 4 bytes kept
// in records no bigger than that, so that a read past a key shows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <random>

#include "btree_s.h"
#include "inet_util.h"
#include "rn_radix.h"

namespace {

// Allocations that may still succeed: negative means no limit, 0 means the next one fails. The
// tests share it, so each one that uses counted_alloc sets it first.
int g_allocs_left = -1;
// Hands the block out through the pointer and returns a status. The failure code is distinctive,
// so the tests can see that the tree passes it on unchanged.
ekkono counted_alloc(size_t size, void **out)
{
    if (g_allocs_left == 0)
        return 0x4000ABCDu;
    if (g_allocs_left > 0)
        g_allocs_left--;
    *out = malloc(size);
    return 0;
}

TEST(SortedTree, KeepsKeysInOrderLikeAMap)
{
    g_allocs_left = -1;
    btree_s_t *t = nullptr;
    ASSERT_EQ(btree_s_init(BTREE_S_KEY_U64, counted_alloc, free, &t), 0u);
    std::map<uint64_t, uintptr_t> model;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; i++) {
        // With 2000 steps over only 500 keys, duplicate inserts and removals of present keys both
        // come up often.
        uint64_t k = rng() % 500;
        // Starting at 1 keeps a stored value from looking like a null pointer.
        auto v = static_cast<uintptr_t>(i + 1);
        if (rng() % 3 == 0) {
            void *out = nullptr;
            ekkono rc = btree_s_remove(t, k, &out);
            // Compared before the model is changed, while it still tells whether the key was
            // there.
            EXPECT_EQ(rc == 0, model.count(k) == 1);
            if (rc == 0) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(out), model[k]);
                model.erase(k);
            }
        } else {
            // Inserting a key that exists must fail and keep the old value, so the model is
            // updated only on success.
            ekkono rc = btree_s_insert(t, k, reinterpret_cast<void *>(v), 0);
            EXPECT_EQ(rc == 0, model.count(k) == 0);
            if (rc == 0)
                model[k] = v;
            else
                EXPECT_EQ(rc, BTREE_S_ERR_EXISTS);
        }
    }
    ASSERT_EQ(btree_s_count(t), model.size());
    std::vector<std::pair<uint64_t, uintptr_t>> walked;
    // A lambda without captures converts to a plain function pointer; the vector therefore travels
    // through arg. Returning 0 lets the walk go on.
    btree_s_walk(t, [](uint64_t k, void *v, void *arg) {
        static_cast<std::vector<std::pair<uint64_t, uintptr_t>> *>(arg)->push_back({k, reinterpret_cast<uintptr_t>(v)});
        return 0;
    }, &walked);
    // A std::map iterates in ascending key order, so this checks the order of the walk as well as
    // its content.
    EXPECT_EQ(walked, (std::vector<std::pair<uint64_t, uintptr_t>>(model.begin(), model.end())));
    void *v = nullptr;
    EXPECT_EQ(btree_s_find(t, 1000, &v), BTREE_S_ERR_NOT_FOUND);
    btree_s_destroy(&t);
    EXPECT_EQ(t, nullptr);
    // Destroy has set the handle to null, and a second call on it must do no harm.
    btree_s_destroy(&t);
    EXPECT_EQ(btree_s_init(1, counted_alloc, free, &t), BTREE_S_ERR_INVALID_ARG);
}

TEST(SortedTree, AllocationFailuresAreReturnedAndLoseNothing)
{
    btree_s_t *t = nullptr;
    g_allocs_left = 0;
    EXPECT_EQ(btree_s_init(BTREE_S_KEY_U64, counted_alloc, free, &t), 0x4000ABCDu);
    g_allocs_left = 2;  // the tree and a first block of pairs
    ASSERT_EQ(btree_s_init(BTREE_S_KEY_U64, counted_alloc, free, &t), 0u);
    uint64_t k = 0;
    ekkono rc = 0;
    // Ends at the first failed allocation. By then k is both the number of keys stored and the key
    // that was refused, so keys 0 to k-1 must still be found.
    while ((rc = btree_s_insert(t, k, nullptr, 0)) == 0)
        k++;
    EXPECT_EQ(rc, 0x4000ABCDu);
    EXPECT_EQ(btree_s_count(t), k);
    for (uint64_t i = 0; i < k; i++)
        EXPECT_EQ(btree_s_find(t, i, nullptr), 0u);
    g_allocs_left = -1;
    btree_s_destroy(&t);
}

// A policy node: header, then a 4-byte key and its length, nothing after.
struct node4 {
    rn_node_t header;
    uint8_t keylen;
    uint8_t key[4];
};

// Counts the nodes the tree gives back through free_node; nodes freed directly by a test are not
// included.
int g_freed = 0;
void free_node(void *n)
{
    g_freed++;
    free(n);
}

// The zeroed node belongs to the tree once rn_insert takes it. If the insert is refused, the
// caller still has to free it.
node4 *make(const char *addr, uint8_t len)
{
    auto n = static_cast<node4 *>(calloc(1, sizeof(node4)));
    inet_pton(AF_INET, addr, n->key);
    n->keylen = len;
    return n;
}

TEST(PolicyRadix, ExactSearchLongestLookupAndDestroy)
{
    g_freed = 0;
    // The tree finds the key and its length through these byte offsets from the start of the
    // record; 32 is the longest length it accepts.
    rn_tree_t *t = rn_tree_init_bits(offsetof(node4, key), offsetof(node4, keylen), free_node, 32);
    ASSERT_NE(t, nullptr);
    for (auto [a, l] : std::vector<std::pair<const char *, uint8_t>>{{"0.0.0.0", 0}, {"10.0.0.0", 8}, {"10.1.0.0", 16},
                                                                      {"10.1.2.0", 24}, {"192.168.0.0", 16}})
        ASSERT_EQ(rn_insert(t, make(a, l)), 0) << a;
    node4 *dup = make("10.1.0.0", 16);
    EXPECT_EQ(rn_insert(t, dup), RT_EEXIST);
    // One past the limit of 32. The node was refused above, so it is still the test's to change.
    dup->keylen = 33;
    EXPECT_EQ(rn_insert(t, dup), RT_EINVAL);
    free(dup);
    EXPECT_EQ(rn_count(t), 5u);

    uint8_t k[4];
    inet_pton(AF_INET, "10.1.0.0", k);
    EXPECT_NE(rn_search(t, k, 16), nullptr);
    // An exact search needs the same length too: the address matches, but there is no /15.
    EXPECT_EQ(rn_search(t, k, 15), nullptr);
    // From a /32 back towards /0, one covering node per step.
    inet_pton(AF_INET, "10.1.2.3", k);
    std::vector<int> lengths;
    uint32_t len = 32;
    for (auto *n = static_cast<node4 *>(rn_lookup(t, k, len)); n != nullptr;
         n = static_cast<node4 *>(rn_lookup(t, k, len))) {
        lengths.push_back(n->keylen);
        // Length 0 must end the loop, as 0 - 1 would wrap to a huge unsigned length. Before that,
        // the lookups run with 32, 23, 15 and 7 and find 24, 16, 8 and 0.
        if (n->keylen == 0)
            break;
        len = n->keylen - 1u;
    }
    EXPECT_EQ(lengths, (std::vector<int>{24, 16, 8, 0}));
    // The same nodes in one descent; the first accepted one is returned.
    std::vector<int> each;
    // The callback accepts nothing, so the descent visits all covering nodes, longest first, and
    // returns null.
    EXPECT_EQ(rn_lookup_each(t, k, 32, [](void *node, void *arg) {
        static_cast<std::vector<int> *>(arg)->push_back(static_cast<node4 *>(node)->keylen);
        return 0;
    }, &each), nullptr);
    EXPECT_EQ(each, lengths);
    auto *at16 = static_cast<node4 *>(rn_lookup_each(t, k, 32, [](void *node, void *) {
        return static_cast<node4 *>(node)->keylen == 16 ? 1 : 0;
    }, nullptr));
    ASSERT_NE(at16, nullptr);
    EXPECT_EQ(at16->keylen, 16);
    inet_pton(AF_INET, "11.0.0.0", k);
    auto *n = static_cast<node4 *>(rn_lookup(t, k, 32));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->keylen, 0);

    rn_tree_destroy(&t);
    EXPECT_EQ(t, nullptr);
    // The five inserted nodes; the refused duplicate was freed by the test itself.
    EXPECT_EQ(g_freed, 5);
    rn_tree_destroy(&t);
}

TEST(PrefixRange, RangeBitsAreIgnoredHostBitsAreNot)
{
    auto a = [](const char *s) {
        uint32_t v;
        inet_pton(AF_INET, s, &v);
        return v;
    };
    struct {
        const char *addr;
        uint32_t len;
        const char *prefix;
        uint32_t length, ge, le;
        int expected;
    } cases[] = {
        {"10.1.2.0", 24, "10.0.0.0", 8, 16, 24, 1}, {"10.1.2.1", 24, "10.0.0.0", 8, 16, 24, 0},
        {"10.1.0.0", 16, "10.0.0.0", 8, 16, 24, 1}, {"10.1.0.0", 8, "10.0.0.0", 8, 16, 24, 0},
        {"10.1.2.128", 25, "10.0.0.0", 8, 16, 24, 0}, {"11.1.0.0", 16, "10.0.0.0", 8, 16, 24, 0},
        {"10.1.2.3", 8, "10.0.0.0", 8, 8, 32, 1},   {"10.1.2.3", 8, "10.0.0.0", 8, 8, 8, 0},
        {"0.0.0.0", 0, "0.0.0.0", 0, 0, 32, 1},     {"255.255.255.255", 32, "0.0.0.0", 0, 0, 32, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ipv4_compare_prefix_range(a(c.addr), c.len, a(c.prefix), c.length, c.ge, c.le), c.expected)
            << c.addr << "/" << c.len << " in " << c.prefix << "/" << c.length << " " << c.ge << ".." << c.le;
    char buf[8];
    uint8_t addr[4] = {10, 0, 0, 1};
    EXPECT_EQ(yq_inet_ntop(AF_INET, addr, buf, sizeof(buf)), nullptr) << "buffer too small";
    // As with the standard inet_pton, an unknown family gives -1 and malformed text gives 0.
    EXPECT_EQ(yq_inet_pton(7, "10.0.0.1", addr), -1);
    EXPECT_EQ(yq_inet_pton(AF_INET, "10.0.0.256", addr), 0);
}

}  // namespace
