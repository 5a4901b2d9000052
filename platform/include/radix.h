// Radix tree of prefixes: IPv4 or IPv6 keys with a prefix length, exact
// search, longest match (optionally accepted by a callback), ordered walks.
//
// The tree is a path-compressed binary trie. Each node tests one bit of the
// key, the bit just past its own prefix length, and a node exists only where
// a prefix is stored or where two stored prefixes part, so a search touches
// at most one node per branching point (about log2 n of them for n random
// prefixes, never more than the key's width) and compares the key against a
// stored prefix only once, at the end (a longest match against each stored
// prefix it meets, in the record it touches anyway, and stops at the first
// that parts from the key). That keeps searches at a few cache misses,
// insertion and deletion at the cost of a search plus a constant amount of
// relinking, and the order of a walk falls out of the shape.
//
// Memory. The caller's record begins with an rt_entry_t (the node links and
// a pointer to the record's own prefix, the key), so a stored prefix costs
// the tree nothing beyond that header. A branching point where no prefix is
// stored takes a "glue" node from a pool that the root keeps: 32 bytes each,
// at most one per stored prefix less one. The pool is grown on insertion so
// that a deletion, which may turn a prefix's node into a glue node, never
// needs memory; it is released when the tree becomes empty.
//
// Big trees. Once a tree holds RT_STRIDE_FROM prefixes it also keeps a
// table of 2^16 subtree pointers indexed by 16 key bits, so that a search,
// exact or longest match, and an insertion skip the top levels of the trie,
// where a big tree is almost full, with one memory access. The table takes
// 512 KB: 8 bytes a prefix when it is built, at most 16 before it is
// dropped, below RT_STRIDE_UNTIL prefixes; the thousands of small trees
// never have one. From twice that size a tree keeps a second, wide table
// indexed by the 17 or more bits after the same leading bits, one slot of
// 16 bytes for every prefix or two rounded down to a power of two (8 to 16
// bytes a prefix, at most 32 before it is halved), which skips as many levels
// more as the tree is deep; prefixes too short for it use the 16-bit one.
// Both are only shortcuts into the same trie: shapes, walks and results do
// not change.
//
// Keys are the prefix in network byte order; only the first `length` bits
// of a key count, so a key with host bits set finds the same prefix.
//
// Walk order: prefixes in ascending order of their bits, a prefix before
// every prefix inside it, and the 0 branch before the 1 branch (for IPv4,
// 0.0.0.0/0, 10.0.0.0/8, 10.0.0.0/16, 10.128.0.0/9, 11.0.0.0/8). A subtree
// walk visits the prefix itself, when stored, then everything inside it, in
// the same order. A walk callback may delete (or insert) any prefix: the
// walk then finds its place again from the last prefix it visited and goes
// on with the next one in walk order. A nonzero callback result ends the
// walk and is returned.
//
// Single-threaded: nothing is locked.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RT_OK = 0,
    RT_EEXIST = 1,   // the (prefix, length) is already stored
    RT_ENOENT = 2,   // no such (prefix, length)
    RT_ENOMEM = 3,   // the glue pool could not grow
    RT_EINVAL = 4,   // length beyond the key width, or a bad key width
};

enum { RT_NODE_ENTRY = 0x1 };  // rt_node_t.rt_flags: a stored prefix, not glue

// Prefix counts at which a tree builds and drops its stride table.
enum { RT_STRIDE_FROM = 65536, RT_STRIDE_UNTIL = 32768 };

typedef struct rt_node {
    struct rt_node *rt_child[2];  // the 0 and 1 branches
    const uint8_t *rt_key;        // the prefix; glue nodes borrow one from below
    uint8_t rt_bits;              // prefix length of this node
    uint8_t rt_flags;
} rt_node_t;

// What a stored record begins with: the caller sets rt_node.rt_key to its
// own prefix before rt_insert and leaves the rest to the tree.
typedef struct rt_entry {
    rt_node_t rt_node;
} rt_entry_t;

// Called by rt_delete once the record is out of the tree: the record is the
// caller's to free.
typedef void (*rt_free_fn)(rt_entry_t *entry, void *ctx);

// The tree's auxiliary record: the route-free callback and its argument.
typedef struct rt_aux {
    rt_free_fn rt_free;
    void *rt_ctx;
} rt_aux_t;

struct rt_glue_chunk;

typedef struct rt_wide_slot {
    rt_node_t *rt_node;
    rt_node_t *rt_owner;
} rt_wide_slot_t;

typedef struct rt_root {
    rt_node_t *rt_top;
    const rt_aux_t *rt_aux;
    uint32_t rt_count;      // stored prefixes
    uint32_t rt_gen;        // moves with every change; walks resynchronise on it
    uint8_t rt_key_bits;    // 32 or 128
    // Glue pool.
    struct rt_glue_chunk *rt_chunks;
    rt_node_t *rt_free_glue;
    uint32_t rt_glue_capacity;
    uint32_t rt_glue_used;
    // Stride table (null for a small tree): slot v is the topmost node of
    // the subtree holding every prefix at least rt_stride_off + 16 bits long
    // whose first rt_stride_off bits are those of rt_stride_key and whose
    // next 16 bits are v.
    rt_node_t **rt_stride;
    uint8_t rt_stride_off;
    uint8_t rt_stride_key[16];
    // Wide table (null below 2 * RT_STRIDE_FROM prefixes): as rt_stride,
    // for prefixes at least rt_stride_off + rt_wide_bits bits long, indexed
    // by the rt_wide_bits key bits after the leading ones; each slot also
    // names the node its node hangs from (null: the top) once a change has
    // passed there, where an insertion above the slot's node links in.
    struct rt_wide_slot *rt_wide;
    uint8_t rt_wide_bits;
} rt_root_t;

typedef int (*rt_walk_fn)(rt_entry_t *entry, void *arg);
// rt_lookup_cond's acceptance test: nonzero accepts the candidate.
typedef int (*rt_cond_fn)(rt_entry_t *entry, void *arg);

void rt_aux_init(rt_aux_t *aux, rt_free_fn free_fn, void *ctx);
// key_bits: 32 (IPv4) or 128 (IPv6). The aux record must outlive the root.
int rt_root_init(rt_root_t *root, uint32_t key_bits, const rt_aux_t *aux);
// Releases the glue pool; the tree must be empty (stored records are the
// caller's and are not touched).
void rt_root_destroy(rt_root_t *root);

// Stores a record under (entry's key, length). RT_EEXIST when that prefix
// is stored already.
int rt_insert(rt_root_t *root, rt_entry_t *entry, uint32_t length);
// Takes (key, length) out of the tree and hands its record to the aux
// record's free callback. RT_ENOENT when not stored.
int rt_delete(rt_root_t *root, const uint8_t *key, uint32_t length);
// Takes a stored record out without calling the free callback.
int rt_remove(rt_root_t *root, rt_entry_t *entry);

// The record stored under exactly (key, length), or null.
rt_entry_t *rt_search(const rt_root_t *root, const uint8_t *key, uint32_t length);
// The longest stored prefix that covers (key, length) and is no longer than
// length, or null; an address lookup passes the key width as length.
rt_entry_t *rt_lookup(const rt_root_t *root, const uint8_t *key, uint32_t length);
// As rt_lookup, but the longest one that cond accepts.
rt_entry_t *rt_lookup_cond(const rt_root_t *root, const uint8_t *key, uint32_t length, rt_cond_fn cond, void *arg);

// Calls fn for every record in walk order; see above.
int rt_walktree(rt_root_t *root, rt_walk_fn fn, void *arg);
// Calls fn for (key, length) itself when stored, then every record inside it.
int rt_walksubtree(rt_root_t *root, const uint8_t *key, uint32_t length, rt_walk_fn fn, void *arg);

// Bytes of glue pool held (for memory accounting).
uint64_t rt_glue_bytes(const rt_root_t *root);
// Bytes the tree holds beyond the records: glue pool and stride table.
uint64_t rt_tree_bytes(const rt_root_t *root);

#ifdef __cplusplus
}
#endif
