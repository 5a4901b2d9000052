// Radix trees of policy prefix nodes: the caller's node records, each with
// its key (a prefix of up to 128 bits) and its key length at fixed places of
// the record, stored in the platform's route radix tree (radix.h).
//
// A node record begins with an rn_node_t, which the tree owns while the node
// is stored; the caller's key and key length lie anywhere behind it, at the
// offsets given to rn_tree_init. The key is read when the node is inserted
// (the first key-length bits count; the rest of the key is not read), so the
// key must not change while the node is stored. A tree made by rn_tree_init
// holds keys of any width up to 128 bits; one made for a width (32 for an
// IPv4 tree) refuses longer keys and searches faster.
//
// rn_lookup(tree, key, length) is the longest stored key that covers the
// first `length` bits of `key` and is no longer than `length`: a walk from a
// route's prefix towards shorter covering keys calls it again with the found
// node's key length less one.
//
// Single-threaded: nothing is locked.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "radix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RN_KEY_BITS_MAX 128u

// The header of every node record.
typedef struct rn_node {
    rt_entry_t rn_entry;
    uint8_t rn_key[RN_KEY_BITS_MAX / 8];  // the key, copied at insertion
} rn_node_t;

// Frees a node record that the tree gives up (rn_tree_destroy).
typedef void (*rn_free_fn)(void *node);

typedef struct rn_tree rn_tree_t;

// A new empty tree whose nodes keep their key `key_offset` bytes and their
// 8-bit key length (in bits) `keylen_offset` bytes from the start of the
// record; NULL when memory runs out.
rn_tree_t *rn_tree_init(size_t key_offset, size_t keylen_offset, rn_free_fn free_fn);
// The same for keys of at most key_bits bits: 32 or 128.
rn_tree_t *rn_tree_init_bits(size_t key_offset, size_t keylen_offset, rn_free_fn free_fn, uint32_t key_bits);
// Stores a node: 0, or RT_EEXIST (that key and length are stored), RT_EINVAL
// (a key length above the tree's width), RT_ENOMEM.
int rn_insert(rn_tree_t *tree, void *node);
// The node stored with exactly that key and key length, or NULL.
void *rn_search(rn_tree_t *tree, const void *key, uint32_t keylen);
// The node with the longest key covering the key and no longer than length,
// or NULL.
void *rn_lookup(rn_tree_t *tree, const void *key, uint32_t length);
// Calls fn for each node whose key covers the key and is no longer than
// length, longest first (the nodes rn_lookup finds when stepped back one bit
// past each), in one descent of the tree; stops at the first for which fn
// returns nonzero and returns that node, else NULL.
typedef int (*rn_each_fn)(void *node, void *arg);
void *rn_lookup_each(rn_tree_t *tree, const void *key, uint32_t length, rn_each_fn fn, void *arg);
// Nodes stored.
uint32_t rn_count(const rn_tree_t *tree);
// Frees every node through the free function, then the tree; *tree becomes
// NULL. NULL or an already destroyed place is ignored.
void rn_tree_destroy(rn_tree_t **tree);

#ifdef __cplusplus
}
#endif
