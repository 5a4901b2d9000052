// Radix trees of policy prefix nodes over the route radix tree (see
// rn_radix.h). A key is copied into the node header zero-filled to 16
// bytes, and a looked-up key likewise, so keys of 4 bytes never have bytes
// past their end read, whatever the tree's width.
#include "rn_radix.h"

#include <stdlib.h>
#include <string.h>

#include <new>

// Keeps caller-owned records in a route radix tree, using the header at the start of each record
// as the tree entry, so inserting allocates no wrapper here. A tree remembers at which byte
// offsets a record holds its key and key length, and insertion copies the key from there into the
// header. Searches and lookups pad their key the same way, then turn the entry found back into the
// record pointer. Destroying a tree empties it record by record and hands each one to the free
// function given at creation, if there is one.
struct rn_tree {
    rt_root_t root;
    rt_aux_t aux;
    size_t key_offset;
    size_t keylen_offset;
    rn_free_fn free_fn;
};

namespace {

// The first `bits` bits' bytes of key, zero-filled to the full width.
void padded_key(uint8_t out[RN_KEY_BITS_MAX / 8], const void *key, uint32_t bits)
{
    memset(out, 0, RN_KEY_BITS_MAX / 8);
    // Rounds up to whole bytes: 20 bits give 27 / 8 = 3 bytes, and 0 bits copy nothing.
    size_t n = (bits + 7) / 8;
    if (n > RN_KEY_BITS_MAX / 8)
        n = RN_KEY_BITS_MAX / 8;
    if (key != nullptr)
        memcpy(out, key, n);
}

void *record_of(rt_entry_t *e)
{
    return e;  // the header is the record's first member
}

// Ends a walk at its first record.
int take_first(rt_entry_t *e, void *arg)
{
    *static_cast<rt_entry_t **>(arg) = e;
    return 1;
}

}  // namespace

extern "C" rn_tree_t *rn_tree_init(size_t key_offset, size_t keylen_offset, rn_free_fn free_fn)
{
    return rn_tree_init_bits(key_offset, keylen_offset, free_fn, RN_KEY_BITS_MAX);
}

extern "C" rn_tree_t *rn_tree_init_bits(size_t key_offset, size_t keylen_offset, rn_free_fn free_fn,
                                        uint32_t key_bits)
{
    auto *t = new (std::nothrow) rn_tree();
    if (t == nullptr)
        return nullptr;
    t->key_offset = key_offset;
    t->keylen_offset = keylen_offset;
    t->free_fn = free_fn;
    // The root is handed a pointer to the aux in the same allocation, so a tree must stay at its
    // address once set up.
    rt_aux_init(&t->aux, nullptr, nullptr);
    if (rt_root_init(&t->root, key_bits, &t->aux) != RT_OK) {
        delete t;
        return nullptr;
    }
    return t;
}

extern "C" int rn_insert(rn_tree_t *tree, void *node)
{
    if (tree == nullptr || node == nullptr)
        return RT_EINVAL;
    auto *bytes = static_cast<uint8_t *>(node);
    // The length is a single byte in the record and counts bits, not bytes.
    uint32_t bits = bytes[tree->keylen_offset];
    if (bits > tree->root.rt_key_bits)
        return RT_EINVAL;
    auto *n = static_cast<rn_node_t *>(node);
    padded_key(n->rn_key, bytes + tree->key_offset, bits);
    // The tree reads the key through this pointer into the record's own header, so the record must
    // not move or be freed while it is inserted.
    n->rn_entry.rt_node.rt_key = n->rn_key;
    return rt_insert(&tree->root, &n->rn_entry, bits);
}

extern "C" void *rn_search(rn_tree_t *tree, const void *key, uint32_t keylen)
{
    if (tree == nullptr || keylen > tree->root.rt_key_bits)
        return nullptr;
    uint8_t k[RN_KEY_BITS_MAX / 8];
    padded_key(k, key, keylen);
    rt_entry_t *e = rt_search(&tree->root, k, keylen);
    return e != nullptr ? record_of(e) : nullptr;
}

extern "C" void *rn_lookup(rn_tree_t *tree, const void *key, uint32_t length)
{
    if (tree == nullptr)
        return nullptr;
    // A length beyond the tree's width is cut down here, where rn_search refuses it: in a 32-bit
    // tree, 128 is looked up as 32.
    if (length > tree->root.rt_key_bits)
        length = tree->root.rt_key_bits;
    uint8_t k[RN_KEY_BITS_MAX / 8];
    padded_key(k, key, length);
    rt_entry_t *e = rt_lookup(&tree->root, k, length);
    return e != nullptr ? record_of(e) : nullptr;
}

namespace {

struct each_call {
    rn_each_fn fn;
    void *arg;
};

int each_cond(rt_entry_t *e, void *arg)
{
    auto *c = static_cast<each_call *>(arg);
    return c->fn(record_of(e), c->arg);
}

}  // namespace

extern "C" void *rn_lookup_each(rn_tree_t *tree, const void *key, uint32_t length, rn_each_fn fn, void *arg)
{
    if (tree == nullptr || fn == nullptr)
        return nullptr;
    if (length > tree->root.rt_key_bits)
        length = tree->root.rt_key_bits;
    uint8_t k[RN_KEY_BITS_MAX / 8];
    padded_key(k, key, length);
    each_call c{fn, arg};
    rt_entry_t *e = rt_lookup_cond(&tree->root, k, length, each_cond, &c);
    return e != nullptr ? record_of(e) : nullptr;
}

extern "C" uint32_t rn_count(const rn_tree_t *tree)
{
    return tree != nullptr ? tree->root.rt_count : 0;
}

extern "C" void rn_tree_destroy(rn_tree_t **tree)
{
    if (tree == nullptr || *tree == nullptr)
        return;
    rn_tree_t *t = *tree;
    *tree = nullptr;
    rt_entry_t *e = nullptr;
    // Each pass starts a new walk that stops at its first record, so no walk is under way while an
    // entry is removed. The entry leaves the tree before free_fn runs, because its header lies
    // inside the record being freed.
    while (rt_walktree(&t->root, take_first, &e) != 0) {
        rt_remove(&t->root, e);
        if (t->free_fn != nullptr)
            t->free_fn(record_of(e));
    }
    rt_root_destroy(&t->root);
    delete t;
}
