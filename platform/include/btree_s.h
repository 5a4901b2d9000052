// Sorted trees of the policy engine's libraries: values (pointers) kept in
// key order, their memory taken through the caller's two functions.
//
// Key kind BTREE_S_KEY_U64 (2), the only kind offered: unsigned 64-bit
// keys. A tree holds one value per key. Lookups and insertions cost a binary
// search; an insertion moves the values behind it (the trees of policy
// statements hold a few keys each).
//
// Single-threaded: nothing is locked.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BTREE_S_GROUP 1804u
#define BTREE_S_ERR_INVALID_ARG EKKO_CODE(BTREE_S_GROUP, 1)  // a missing argument or an unknown key kind
#define BTREE_S_ERR_NOT_FOUND EKKO_CODE(BTREE_S_GROUP, 2)
#define BTREE_S_ERR_EXISTS EKKO_CODE(BTREE_S_GROUP, 3)

enum { BTREE_S_KEY_U64 = 2 };

// The caller's memory: 0 and *out a block of `size` bytes, or a code (which
// the failing call returns); and its release.
typedef ekkono (*btree_s_alloc_fn)(size_t size, void **out);
typedef void (*btree_s_free_fn)(void *block);
// Called for each (key, value) in ascending key order; nonzero ends the walk.
typedef int (*btree_s_walk_fn)(uint64_t key, void *value, void *arg);

typedef struct btree_s btree_s_t;

// A new empty tree into *tree.
ekkono btree_s_init(uint32_t kind, btree_s_alloc_fn alloc_fn, btree_s_free_fn free_fn, btree_s_t **tree);
// 0 and *value (when given) when the key is present, else BTREE_S_ERR_NOT_FOUND.
ekkono btree_s_find(btree_s_t *tree, uint64_t key, void **value);
// BTREE_S_ERR_EXISTS when the key is present. flags: 0.
ekkono btree_s_insert(btree_s_t *tree, uint64_t key, void *value, uint32_t flags);
// Takes the key out; its value into *value (when given).
ekkono btree_s_remove(btree_s_t *tree, uint64_t key, void **value);
uint32_t btree_s_count(const btree_s_t *tree);
// The result of the callback that ended the walk, or 0.
int btree_s_walk(btree_s_t *tree, btree_s_walk_fn fn, void *arg);
// Frees the tree (not the values); *tree becomes NULL. NULL is ignored.
void btree_s_destroy(btree_s_t **tree);

#ifdef __cplusplus
}
#endif
