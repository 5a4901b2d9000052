// Sorted trees (see btree_s.h): a sorted array of (key, value) pairs in a
// block of the caller's memory, doubled when full.
#include "btree_s.h"

#include <string.h>

namespace {

// Keeps unique 64-bit keys with caller-owned value pointers in ascending order in one array. Find,
// insert and remove share a binary search that gives the key's position, then read, open or close
// the gap there; a walk is a plain pass over the array. The tree and its array come from the
// allocator given at init, which must also serve until destroy. There is no locking here, so
// callers have to serialise their changes.
struct pair {
    uint64_t key;
    void *value;
};

constexpr uint32_t first_capacity = 4;

}  // namespace

struct btree_s {
    btree_s_alloc_fn alloc_fn;
    btree_s_free_fn free_fn;
    // Null until the first insert. The first count entries are in use, sorted by key without
    // duplicates.
    pair *pairs;
    uint32_t count;
    uint32_t capacity;
};

namespace {

// The index of the first pair whose key is not below `key`.
uint32_t lower_bound(const btree_s_t *t, uint64_t key)
{
    uint32_t lo = 0, hi = t->count;
    while (lo < hi) {
        // With keys 10, 20, 30 and a search for 25, mid is 1 and lo becomes 2; then mid is 2 and
        // hi becomes 2, so 25 belongs at index 2.
        uint32_t mid = lo + (hi - lo) / 2;
        if (t->pairs[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool present(const btree_s_t *t, uint32_t at, uint64_t key)
{
    return at < t->count && t->pairs[at].key == key;
}

// Moves the pairs to a block of twice the size (4, 8, 16 and so on). The old block is released
// only after the new one is filled, so a failed allocation leaves the tree as it was.
ekkono grow(btree_s_t *t)
{
    uint32_t capacity = t->capacity == 0 ? first_capacity : t->capacity * 2;
    void *block = nullptr;
    ekkono rc = t->alloc_fn(sizeof(pair) * capacity, &block);
    if (rc != 0)
        return rc;
    if (t->count != 0)
        memcpy(block, t->pairs, sizeof(pair) * t->count);
    if (t->pairs != nullptr)
        t->free_fn(t->pairs);
    t->pairs = static_cast<pair *>(block);
    t->capacity = capacity;
    return 0;
}

}  // namespace

extern "C" ekkono btree_s_init(uint32_t kind, btree_s_alloc_fn alloc_fn, btree_s_free_fn free_fn, btree_s_t **tree)
{
    if (tree == nullptr || alloc_fn == nullptr || free_fn == nullptr || kind != BTREE_S_KEY_U64)
        return BTREE_S_ERR_INVALID_ARG;
    void *block = nullptr;
    ekkono rc = alloc_fn(sizeof(btree_s_t), &block);
    if (rc != 0)
        return rc;
    auto *t = static_cast<btree_s_t *>(block);
    *t = btree_s_t{alloc_fn, free_fn, nullptr, 0, 0};
    *tree = t;
    return 0;
}

extern "C" ekkono btree_s_find(btree_s_t *tree, uint64_t key, void **value)
{
    if (tree == nullptr)
        return BTREE_S_ERR_INVALID_ARG;
    uint32_t at = lower_bound(tree, key);
    if (!present(tree, at, key))
        return BTREE_S_ERR_NOT_FOUND;
    // Callers that only test for a key may pass null here.
    if (value != nullptr)
        *value = tree->pairs[at].value;
    return 0;
}

extern "C" ekkono btree_s_insert(btree_s_t *tree, uint64_t key, void *value, uint32_t /*flags*/)
{
    if (tree == nullptr)
        return BTREE_S_ERR_INVALID_ARG;
    uint32_t at = lower_bound(tree, key);
    // An existing key keeps its old value; to replace it, remove it first.
    if (present(tree, at, key))
        return BTREE_S_ERR_EXISTS;
    if (tree->count == tree->capacity) {
        ekkono rc = grow(tree);
        if (rc != 0)
            return rc;
    }
    // Opens a gap at the insertion point; the ranges overlap, hence memmove. With 3 pairs and at =
    // 1, two pairs move up. The index found before grow() still holds, as growing keeps the order.
    memmove(&tree->pairs[at + 1], &tree->pairs[at], sizeof(pair) * (tree->count - at));
    tree->pairs[at] = pair{key, value};
    tree->count++;
    return 0;
}

extern "C" ekkono btree_s_remove(btree_s_t *tree, uint64_t key, void **value)
{
    if (tree == nullptr)
        return BTREE_S_ERR_INVALID_ARG;
    uint32_t at = lower_bound(tree, key);
    if (!present(tree, at, key))
        return BTREE_S_ERR_NOT_FOUND;
    if (value != nullptr)
        *value = tree->pairs[at].value;
    // Closes the gap. Removing index 1 of 3 moves one pair, removing the last moves none. The
    // capacity is kept for later inserts.
    memmove(&tree->pairs[at], &tree->pairs[at + 1], sizeof(pair) * (tree->count - at - 1));
    tree->count--;
    return 0;
}

extern "C" uint32_t btree_s_count(const btree_s_t *tree)
{
    return tree != nullptr ? tree->count : 0;
}

// Visits pairs in ascending key order until fn returns non-zero, and passes that value on. fn must
// not insert or remove, since shifting the array makes the walk skip or repeat pairs.
extern "C" int btree_s_walk(btree_s_t *tree, btree_s_walk_fn fn, void *arg)
{
    if (tree == nullptr || fn == nullptr)
        return 0;
    for (uint32_t i = 0; i < tree->count; i++) {
        int r = fn(tree->pairs[i].key, tree->pairs[i].value, arg);
        if (r != 0)
            return r;
    }
    return 0;
}

// Clears the caller's pointer, so a second call does nothing. The values are not freed; walk the
// tree first if they need releasing.
extern "C" void btree_s_destroy(btree_s_t **tree)
{
    if (tree == nullptr || *tree == nullptr)
        return;
    btree_s_t *t = *tree;
    *tree = nullptr;
    // Copied out because the pointer lives in the block that is freed last.
    btree_s_free_fn free_fn = t->free_fn;
    if (t->pairs != nullptr)
        free_fn(t->pairs);
    free_fn(t);
}
