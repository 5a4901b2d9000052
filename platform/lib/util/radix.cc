// Radix tree of prefixes: a path-compressed binary trie (see radix.h).
//
// Shape. Every node has a prefix length (rt_bits) and a key whose first
// rt_bits bits are its prefix; a child lies inside its parent's prefix and
// goes left or right by the parent's next bit, key bit rt_bits. Glue nodes
// have exactly two children; their key pointer borrows the key of some
// stored record below them, and a deletion re-points every glue node that
// borrowed the departing record's key.
//
// Searches descend by the search key's bits alone and compare bits against
// a stored key once at the end, as a PATRICIA tree does: every node on the
// way down agrees with the node reached on its own prefix, so one
// comparison says how far the whole way down matched. A longest match
// compares at each stored prefix instead, whose key lies in the record it
// has just read, and so stops where the way down leaves the key rather
// than at the bottom.
#include "radix.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

namespace {

constexpr uint32_t RT_MAX_BITS = 128;
// A walk's pending nodes: at most two per level of the tree.
constexpr int RT_WALK_STACK = 2 * (RT_MAX_BITS + 2);
constexpr uint32_t RT_CHUNK_MIN = 8;
constexpr uint32_t RT_CHUNK_MAX = 4096;
// A big tree takes its glue in chunks of one huge page, asked to be backed
// by one: the deep levels of a search then cost a cache miss each but
// rarely a page walk as well.
constexpr size_t RT_HUGE_PAGE = 2u << 20;
constexpr uint32_t RT_HUGE_FROM = 512 * 1024;  // glue nodes held before huge chunks

inline uint32_t rt_bit(const uint8_t *key, uint32_t i)
{
    return (key[i >> 3] >> (7 - (i & 7))) & 1u;
}

inline uint64_t rt_load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

inline uint32_t rt_load32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// The first bit at which a and b differ, or limit when their first limit
// bits agree.
inline uint32_t rt_firstdiff(const uint8_t *a, const uint8_t *b, uint32_t limit, uint32_t key_bits)
{
    if (key_bits == 32) {
        uint32_t x = rt_load32(a) ^ rt_load32(b);
        uint32_t d = x != 0 ? (uint32_t)__builtin_clz(x) : 32u;
        return d < limit ? d : limit;
    }
    for (uint32_t off = 0; off < limit; off += 64) {
        uint64_t x = rt_load64(a + off / 8) ^ rt_load64(b + off / 8);
        if (x != 0) {
            uint32_t d = off + (uint32_t)__builtin_clzll(x);
            return d < limit ? d : limit;
        }
    }
    return limit;
}

inline bool rt_is_entry(const rt_node_t *n)
{
    return (n->rt_flags & RT_NODE_ENTRY) != 0;
}

}  // namespace

// --- Glue pool -----------------------------------------------------------------

struct rt_glue_chunk {
    rt_glue_chunk *next;
    uint32_t count;
    rt_node_t nodes[1];
};

static bool rt_glue_reserve(rt_root_t *root, uint32_t needed)
{
    while (root->rt_glue_capacity < needed) {
        uint32_t n = root->rt_glue_capacity;
        n = n < RT_CHUNK_MIN ? RT_CHUNK_MIN : (n > RT_CHUNK_MAX ? RT_CHUNK_MAX : n);
        rt_glue_chunk *chunk = nullptr;
        if (root->rt_glue_capacity >= RT_HUGE_FROM) {
            chunk = static_cast<rt_glue_chunk *>(aligned_alloc(RT_HUGE_PAGE, RT_HUGE_PAGE));
            if (chunk != nullptr) {
                (void)madvise(chunk, RT_HUGE_PAGE, MADV_HUGEPAGE);
                n = (uint32_t)((RT_HUGE_PAGE - sizeof(rt_glue_chunk)) / sizeof(rt_node_t)) + 1;
            }
        }
        if (chunk == nullptr)
            chunk = static_cast<rt_glue_chunk *>(malloc(sizeof(rt_glue_chunk) + (n - 1) * sizeof(rt_node_t)));
        if (chunk == nullptr)
            return false;
        chunk->next = root->rt_chunks;
        chunk->count = n;
        root->rt_chunks = chunk;
        for (uint32_t i = 0; i < n; i++) {
            chunk->nodes[i].rt_child[0] = root->rt_free_glue;
            root->rt_free_glue = &chunk->nodes[i];
        }
        root->rt_glue_capacity += n;
    }
    return true;
}

// Never fails: the pool holds one node per stored prefix, more than the
// tree can use (glue nodes have two children, so there are fewer of them
// than stored prefixes).
static rt_node_t *rt_glue_alloc(rt_root_t *root)
{
    rt_node_t *g = root->rt_free_glue;
    root->rt_free_glue = g->rt_child[0];
    root->rt_glue_used++;
    memset(g, 0, sizeof *g);
    return g;
}

static void rt_glue_free(rt_root_t *root, rt_node_t *g)
{
    g->rt_child[0] = root->rt_free_glue;
    root->rt_free_glue = g;
    root->rt_glue_used--;
}

static void rt_glue_release(rt_root_t *root)
{
    while (root->rt_chunks != nullptr) {
        rt_glue_chunk *next = root->rt_chunks->next;
        free(root->rt_chunks);
        root->rt_chunks = next;
    }
    root->rt_free_glue = nullptr;
    root->rt_glue_capacity = 0;
    root->rt_glue_used = 0;
}

uint64_t rt_glue_bytes(const rt_root_t *root)
{
    uint64_t bytes = 0;
    for (const rt_glue_chunk *c = root->rt_chunks; c != nullptr; c = c->next)
        bytes += sizeof(rt_glue_chunk) + (c->count - 1) * sizeof(rt_node_t);
    return bytes;
}

// --- Stride tables -----------------------------------------------------------------
//
// A table of width w covers the keys that begin with its off leading bits
// (rt_stride_off, rt_stride_key); slot v holds the topmost node whose prefix
// is at least end = off + w bits long and begins with those leading bits
// followed by v: every stored prefix that long and starting so lies in that
// node's subtree, and the node's parent (if any) is shorter than end. So a
// descent for such a key passes only nodes shorter than end before it meets
// the slot's node, and may start there. The slots are mended wherever a
// link from the top or from a node shorter than end changes. The 16-bit
// table and the wide one share the leading bits and differ in w, and in
// that a wide slot also keeps the parent of its node (its owner).

namespace {

constexpr uint32_t RT_STRIDE_BITS = 16;
constexpr uint32_t RT_STRIDE_SLOTS = 1u << RT_STRIDE_BITS;
// The wide table: one slot for every prefix or two, up to 2^RT_WIDE_MAX.
constexpr uint32_t RT_WIDE_MIN = RT_STRIDE_BITS + 1;
constexpr uint32_t RT_WIDE_MAX = 22;

// A wide slot's owner when the table was widened from the 16-bit one, which
// does not know it, and no change has mended the slot since.
rt_node_t rt_owner_unknown;

// One of the two tables: exactly one of nodes and wide is set, or neither.
struct rt_tab {
    rt_node_t **nodes;
    rt_wide_slot_t *wide;
    uint32_t bits;

    bool live() const { return nodes != nullptr || wide != nullptr; }
    rt_node_t *get(uint32_t i) const { return nodes != nullptr ? nodes[i] : wide[i].rt_node; }
    void put(uint32_t i, rt_node_t *n, rt_node_t *owner) const
    {
        if (nodes != nullptr)
            nodes[i] = n;
        else
            wide[i] = {n, owner};
    }
};

inline rt_tab rt_base_tab(const rt_root_t *root)
{
    return {root->rt_stride, nullptr, RT_STRIDE_BITS};
}

inline rt_tab rt_wide_tab(const rt_root_t *root)
{
    return {nullptr, root->rt_wide, root->rt_wide_bits};
}

inline uint32_t rt_tab_end(const rt_root_t *root, const rt_tab &t)
{
    return root->rt_stride_off + t.bits;
}

// Whether a key begins with the tables' leading bits.
inline bool rt_stride_lead(const rt_root_t *root, const uint8_t *key)
{
    uint32_t off = root->rt_stride_off;
    return off == 0 || rt_firstdiff(key, root->rt_stride_key, off, root->rt_key_bits) == off;
}

// The w key bits after the leading ones (off + w never passes the key).
inline uint32_t rt_tab_index(const rt_root_t *root, const uint8_t *key, uint32_t w)
{
    uint32_t off = root->rt_stride_off;
    if (root->rt_key_bits == 32)
        return (rt_load32(key) << off) >> (32 - w);
    uint32_t byte = off / 8 < 8 ? off / 8 : 8;
    return (uint32_t)((rt_load64(key + byte) << (off - 8 * byte)) >> (64 - w));
}

// Where a descent for (key, length) may start: the node of the widest
// table that covers it (null when the key lies where nothing that long is
// stored), or the top.
inline const rt_node_t *rt_start(const rt_root_t *root, const uint8_t *key, uint32_t length)
{
    if (root->rt_stride == nullptr || length < rt_tab_end(root, rt_base_tab(root)) || !rt_stride_lead(root, key))
        return root->rt_top;
    if (root->rt_wide != nullptr && length >= rt_tab_end(root, rt_wide_tab(root)))
        return root->rt_wide[rt_tab_index(root, key, root->rt_wide_bits)].rt_node;
    return root->rt_stride[rt_tab_index(root, key, RT_STRIDE_BITS)];
}

// n, hanging from owner, tops its slot's subtree.
void rt_tab_set(const rt_root_t *root, const rt_tab &t, rt_node_t *n, rt_node_t *owner)
{
    if (rt_stride_lead(root, n->rt_key))
        t.put(rt_tab_index(root, n->rt_key, t.bits), n, owner);
}

// n now hangs from a link of owner (null: the top); where the link is one a
// table's slots may point through, n, or each long enough child of it,
// tops its slot's subtree.
void rt_tab_mend(rt_root_t *root, const rt_tab &t, rt_node_t *owner, rt_node_t *n)
{
    if (!t.live() || n == nullptr)
        return;
    uint32_t end = rt_tab_end(root, t);
    if (owner != nullptr && owner->rt_bits >= end)
        return;
    if (n->rt_bits >= end) {
        rt_tab_set(root, t, n, owner);
        return;
    }
    for (rt_node_t *c : n->rt_child)
        if (c != nullptr && c->rt_bits >= end)
            rt_tab_set(root, t, c, n);
}

void rt_stride_mend(rt_root_t *root, rt_node_t *owner, rt_node_t *n)
{
    rt_tab_mend(root, rt_base_tab(root), owner, n);
    rt_tab_mend(root, rt_wide_tab(root), owner, n);
}

// n leaves the tree: a slot that pointed at it is emptied (and mended by
// the relinking that follows, unless n's subtree goes with it).
void rt_stride_forget(rt_root_t *root, const rt_node_t *n)
{
    const rt_tab tabs[] = {rt_base_tab(root), rt_wide_tab(root)};
    for (const rt_tab &t : tabs) {
        if (!t.live() || n->rt_bits < rt_tab_end(root, t) || !rt_stride_lead(root, n->rt_key))
            continue;
        uint32_t i = rt_tab_index(root, n->rt_key, t.bits);
        if (t.get(i) == n)
            t.put(i, nullptr, nullptr);
    }
}

// Zeroed memory; a table of a huge page or more is asked to be backed by
// huge pages, as a search touches one slot of it at random.
void *rt_tab_alloc(size_t bytes)
{
    void *p = nullptr;
    if (bytes >= RT_HUGE_PAGE) {
        p = aligned_alloc(RT_HUGE_PAGE, bytes);
        if (p != nullptr)
            (void)madvise(p, bytes, MADV_HUGEPAGE);
    } else {
        p = malloc(bytes);
    }
    if (p != nullptr)
        memset(p, 0, bytes);
    return p;
}

rt_wide_slot_t *rt_wide_alloc(uint32_t bits)
{
    return static_cast<rt_wide_slot_t *>(rt_tab_alloc(((size_t)1 << bits) * sizeof(rt_wide_slot_t)));
}

// Fills an empty table from the tree: every node shorter than the end, from
// the top, and the long enough children hanging from them.
void rt_tab_fill(const rt_root_t *root, const rt_tab &t)
{
    struct {
        rt_node_t *node, *owner;
    } stack[RT_WALK_STACK];
    int sp = 0;
    stack[sp++] = {root->rt_top, nullptr};
    const uint32_t end = rt_tab_end(root, t);
    while (sp > 0) {
        auto [x, owner] = stack[--sp];
        if (x->rt_bits >= end) {
            rt_tab_set(root, t, x, owner);
            continue;
        }
        for (rt_node_t *c : x->rt_child)
            if (c != nullptr)
                stack[sp++] = {c, x};
    }
}

// The wide table one bit wider than t, from t: a slot's node that is long
// enough for the new end keeps its place (and owner, when t knows it) in
// one of its two halves; one exactly as long as the old end hands each half
// its child there.
rt_wide_slot_t *rt_wide_widen(const rt_root_t *root, const rt_tab &t)
{
    rt_wide_slot_t *wide = rt_wide_alloc(t.bits + 1);
    if (wide == nullptr)
        return nullptr;
    const uint32_t end = rt_tab_end(root, t);  // the new table's last bit
    const uint32_t n_slots = 1u << t.bits;
    for (uint32_t v = 0; v < n_slots; v++) {
        rt_node_t *n = t.get(v);
        if (n == nullptr)
            continue;
        if (n->rt_bits > end) {
            wide[2 * v + rt_bit(n->rt_key, end)] = {n, t.wide != nullptr ? t.wide[v].rt_owner : &rt_owner_unknown};
            continue;
        }
        for (uint32_t b = 0; b < 2; b++)
            wide[2 * v + b] = {n->rt_child[b], n->rt_child[b] != nullptr ? n : nullptr};
    }
    return wide;
}

// Sets the wide table to `bits` wide (0: none): one bit wider from the
// table there is, otherwise widened step by step from the 16-bit one. Without
// memory the tree keeps what it has.
void rt_wide_resize(rt_root_t *root, uint32_t bits)
{
    if (bits == 0 || root->rt_stride == nullptr) {
        free(root->rt_wide);
        root->rt_wide = nullptr;
        root->rt_wide_bits = 0;
        return;
    }
    rt_tab from = root->rt_wide != nullptr && root->rt_wide_bits + 1u == bits ? rt_wide_tab(root) : rt_base_tab(root);
    rt_wide_slot_t *owned = nullptr;  // an intermediate table
    while (from.bits < bits) {
        rt_wide_slot_t *next = rt_wide_widen(root, from);
        free(owned);
        if (next == nullptr)
            return;
        owned = next;
        from = {nullptr, next, from.bits + 1};
    }
    free(root->rt_wide);
    root->rt_wide = owned;
    root->rt_wide_bits = (uint8_t)bits;
}

// After a change of the count: a table for a tree that has grown past its
// size, none (or a narrower one) for one that has shrunk well below it.
void rt_wide_fit(rt_root_t *root)
{
    uint32_t bits = root->rt_wide_bits;
    uint32_t count = root->rt_count;
    if (root->rt_stride == nullptr) {
        if (root->rt_wide != nullptr)
            rt_wide_resize(root, 0);
        return;
    }
    uint32_t want = bits == 0 ? RT_WIDE_MIN : bits + 1;
    if (count >= (1u << want) && want <= RT_WIDE_MAX && root->rt_stride_off + want <= root->rt_key_bits) {
        rt_wide_resize(root, want);
    } else if (bits != 0 && count < (1u << (bits - 1))) {
        rt_wide_resize(root, bits - 1 >= RT_WIDE_MIN ? bits - 1 : 0);
    }
}

void rt_stride_drop(rt_root_t *root)
{
    rt_wide_resize(root, 0);
    free(root->rt_stride);
    root->rt_stride = nullptr;
}

// The table covers the bits just past the first branching point below any
// stored prefixes that sit above everything else (a default route), so
// that a tree whose keys share their leading bits still spreads over the
// slots.
void rt_stride_build(rt_root_t *root)
{
    const rt_node_t *n = root->rt_top;
    while (rt_is_entry(n) && (n->rt_child[0] == nullptr) != (n->rt_child[1] == nullptr))
        n = n->rt_child[0] != nullptr ? n->rt_child[0] : n->rt_child[1];
    uint32_t off = n->rt_bits;
    if (off > root->rt_key_bits - RT_STRIDE_BITS)
        off = root->rt_key_bits - RT_STRIDE_BITS;
    root->rt_stride = static_cast<rt_node_t **>(calloc(RT_STRIDE_SLOTS, sizeof(rt_node_t *)));
    if (root->rt_stride == nullptr)
        return;  // only a shortcut: the tree works without it
    root->rt_stride_off = (uint8_t)off;
    memset(root->rt_stride_key, 0, sizeof root->rt_stride_key);
    memcpy(root->rt_stride_key, n->rt_key, root->rt_key_bits / 8u);
    rt_tab_fill(root, rt_base_tab(root));
}

}  // namespace

uint64_t rt_tree_bytes(const rt_root_t *root)
{
    uint64_t bytes = rt_glue_bytes(root);
    if (root->rt_stride != nullptr)
        bytes += RT_STRIDE_SLOTS * sizeof(rt_node_t *);
    if (root->rt_wide != nullptr)
        bytes += ((uint64_t)1 << root->rt_wide_bits) * sizeof(rt_wide_slot_t);
    return bytes;
}

// --- Roots ---------------------------------------------------------------------

void rt_aux_init(rt_aux_t *aux, rt_free_fn free_fn, void *ctx)
{
    aux->rt_free = free_fn;
    aux->rt_ctx = ctx;
}

int rt_root_init(rt_root_t *root, uint32_t key_bits, const rt_aux_t *aux)
{
    if (key_bits != 32 && key_bits != RT_MAX_BITS)
        return RT_EINVAL;
    memset(root, 0, sizeof *root);
    root->rt_key_bits = (uint8_t)key_bits;
    root->rt_aux = aux;
    return RT_OK;
}

void rt_root_destroy(rt_root_t *root)
{
    rt_glue_release(root);
    rt_stride_drop(root);
    root->rt_top = nullptr;
    root->rt_count = 0;
}

// --- Searches ------------------------------------------------------------------

rt_entry_t *rt_search(const rt_root_t *root, const uint8_t *key, uint32_t length)
{
    const rt_node_t *n = rt_start(root, key, length);
    while (n != nullptr && n->rt_bits < length)
        n = n->rt_child[rt_bit(key, n->rt_bits)];
    if (n == nullptr || n->rt_bits != length || !rt_is_entry(n))
        return nullptr;
    if (rt_firstdiff(n->rt_key, key, length, root->rt_key_bits) != length)
        return nullptr;
    return reinterpret_cast<rt_entry_t *>(const_cast<rt_node_t *>(n));
}

// The longest stored prefix that cond accepts among those met descending
// from n towards (key, length), no longer than length or limit - 1.
static rt_entry_t *rt_lookup_from(const rt_root_t *root, rt_node_t *n, const uint8_t *key, uint32_t length,
                                  uint32_t limit, rt_cond_fn cond, void *arg)
{
    // The stored prefixes on the way down that cover the key, shortest
    // first. Each is checked against the key when met (its key lies in its
    // own record): the first that parts from it ends the way down, as every
    // node below it parts from the key at the same bit.
    rt_node_t *cand[RT_MAX_BITS + 1];
    int count = 0;
    while (n != nullptr && n->rt_bits <= length && n->rt_bits < limit) {
        if (rt_is_entry(n)) {
            if (rt_firstdiff(n->rt_key, key, n->rt_bits, root->rt_key_bits) != n->rt_bits)
                break;
            cand[count++] = n;
        }
        if (n->rt_bits == length)
            break;
        n = n->rt_child[rt_bit(key, n->rt_bits)];
    }
    for (int i = count - 1; i >= 0; i--) {
        auto *entry = reinterpret_cast<rt_entry_t *>(cand[i]);
        if (cond == nullptr || cond(entry, arg) != 0)
            return entry;
    }
    return nullptr;
}

rt_entry_t *rt_lookup_cond(const rt_root_t *root, const uint8_t *key, uint32_t length, rt_cond_fn cond, void *arg)
{
    if (length > root->rt_key_bits)
        length = root->rt_key_bits;
    // The long candidates from the widest table's slot subtree that covers
    // the key; failing them, the shorter ones from the next table's, and
    // the shortest from the top.
    uint32_t limit = RT_MAX_BITS + 1;
    if (root->rt_stride != nullptr && length >= rt_tab_end(root, rt_base_tab(root)) && rt_stride_lead(root, key)) {
        if (root->rt_wide != nullptr && length >= rt_tab_end(root, rt_wide_tab(root))) {
            rt_node_t *n = root->rt_wide[rt_tab_index(root, key, root->rt_wide_bits)].rt_node;
            rt_entry_t *e = rt_lookup_from(root, n, key, length, limit, cond, arg);
            if (e != nullptr)
                return e;
            limit = rt_tab_end(root, rt_wide_tab(root));
        }
        rt_node_t *n = root->rt_stride[rt_tab_index(root, key, RT_STRIDE_BITS)];
        rt_entry_t *e = rt_lookup_from(root, n, key, length, limit, cond, arg);
        if (e != nullptr)
            return e;
        limit = rt_tab_end(root, rt_base_tab(root));
    }
    return rt_lookup_from(root, root->rt_top, key, length, limit, cond, arg);
}

rt_entry_t *rt_lookup(const rt_root_t *root, const uint8_t *key, uint32_t length)
{
    return rt_lookup_cond(root, key, length, nullptr, nullptr);
}

// --- Insert and delete ------------------------------------------------------------

int rt_insert(rt_root_t *root, rt_entry_t *entry, uint32_t length)
{
    const uint32_t kb = root->rt_key_bits;
    if (length > kb || entry->rt_node.rt_key == nullptr)
        return RT_EINVAL;
    if (!rt_glue_reserve(root, root->rt_count + 1))
        return RT_ENOMEM;
    const uint8_t *key = entry->rt_node.rt_key;
    rt_node_t *e = &entry->rt_node;
    e->rt_child[0] = e->rt_child[1] = nullptr;
    e->rt_bits = (uint8_t)length;
    e->rt_flags = RT_NODE_ENTRY;

    if (root->rt_top == nullptr) {
        root->rt_top = e;
        root->rt_count++;
        root->rt_gen++;
        return RT_OK;
    }

    // Where the key parts from what is stored: d bits of it are shared.
    // The descent starts from the node of the widest table that covers the
    // key, or the top.
    const bool tabled =
        root->rt_stride != nullptr && length >= rt_tab_end(root, rt_base_tab(root)) && rt_stride_lead(root, key);
    rt_wide_slot_t wslot = {nullptr, nullptr};
    if (tabled && root->rt_wide != nullptr && length >= rt_tab_end(root, rt_wide_tab(root)))
        wslot = root->rt_wide[rt_tab_index(root, key, root->rt_wide_bits)];
    rt_node_t *wide = wslot.rt_node;
    rt_node_t *base = nullptr;
    if (tabled && wide == nullptr)
        base = root->rt_stride[rt_tab_index(root, key, RT_STRIDE_BITS)];
    rt_node_t *n = wide != nullptr ? wide : base != nullptr ? base : root->rt_top;
    while (n->rt_bits < length) {
        rt_node_t *c = n->rt_child[rt_bit(key, n->rt_bits)];
        if (c == nullptr)
            break;
        n = c;
    }
    uint32_t limit = n->rt_bits < length ? n->rt_bits : length;
    uint32_t d = rt_firstdiff(key, n->rt_key, limit, kb);
    if (d == limit && n->rt_bits < length)
        d = length;  // the key lies below n, where nothing is stored yet

    rt_node_t *owner = nullptr;  // the node the link belongs to; null: the top
    rt_node_t **link = &root->rt_top;
    // The link search starts from a node above the parting point: the wide
    // slot's node, or the node it hangs from when known (the parting point
    // lies between them, as both share the slot's bits with the key), else
    // the 16-bit slot's node, else the top.
    if (wide != nullptr && wide->rt_bits < d) {
        owner = wide;
    } else if (wide != nullptr && wslot.rt_owner != &rt_owner_unknown) {
        owner = wslot.rt_owner;
    } else {
        if (tabled && base == nullptr)
            base = root->rt_stride[rt_tab_index(root, key, RT_STRIDE_BITS)];
        if (base != nullptr && base->rt_bits < d)
            owner = base;
    }
    if (owner != nullptr)
        link = &owner->rt_child[rt_bit(key, owner->rt_bits)];
    while (*link != nullptr && (*link)->rt_bits < d) {
        owner = *link;
        link = &owner->rt_child[rt_bit(key, owner->rt_bits)];
    }
    rt_node_t *x = *link;

    if (x == nullptr) {
        *link = e;
    } else if (d == length && x->rt_bits == length) {
        if (rt_is_entry(x))
            return RT_EEXIST;
        e->rt_child[0] = x->rt_child[0];
        e->rt_child[1] = x->rt_child[1];
        *link = e;
        rt_glue_free(root, x);
    } else if (d == length) {
        // x lies inside the new prefix.
        e->rt_child[rt_bit(x->rt_key, length)] = x;
        *link = e;
    } else {
        rt_node_t *g = rt_glue_alloc(root);
        g->rt_bits = (uint8_t)d;
        g->rt_key = key;
        uint32_t b = rt_bit(key, d);
        g->rt_child[b] = e;
        g->rt_child[b ^ 1u] = x;
        *link = g;
    }
    rt_stride_mend(root, owner, *link);
    root->rt_count++;
    root->rt_gen++;
    if (root->rt_stride == nullptr && root->rt_count >= RT_STRIDE_FROM)
        rt_stride_build(root);
    rt_wide_fit(root);
    return RT_OK;
}

// Takes the node of (key, length) out of the tree; returns it or null.
static rt_node_t *rt_unlink(rt_root_t *root, const uint8_t *key, uint32_t length, const rt_node_t *expected)
{
    const uint32_t kb = root->rt_key_bits;
    rt_node_t **links[RT_MAX_BITS + 2];
    int depth = 0;
    rt_node_t **link = &root->rt_top;
    while (*link != nullptr && (*link)->rt_bits < length) {
        links[depth++] = link;
        link = &(*link)->rt_child[rt_bit(key, (*link)->rt_bits)];
    }
    rt_node_t *n = *link;
    if (n == nullptr || n->rt_bits != length || !rt_is_entry(n) || rt_firstdiff(n->rt_key, key, length, kb) != length)
        return nullptr;
    if (expected != nullptr && n != expected)
        return nullptr;

    const uint8_t *gone = n->rt_key;
    // The node a links[i] belongs to (null: the top).
    auto owner_of = [&](int i) { return i > 0 ? *links[i - 1] : nullptr; };
    rt_stride_forget(root, n);
    if (n->rt_child[0] != nullptr && n->rt_child[1] != nullptr) {
        // The branching point stays; a glue node holds it.
        rt_node_t *g = rt_glue_alloc(root);
        g->rt_child[0] = n->rt_child[0];
        g->rt_child[1] = n->rt_child[1];
        g->rt_bits = n->rt_bits;
        g->rt_key = n->rt_child[0]->rt_key;
        *link = g;
        rt_stride_mend(root, owner_of(depth), g);
    } else if (n->rt_child[0] != nullptr || n->rt_child[1] != nullptr) {
        *link = n->rt_child[0] != nullptr ? n->rt_child[0] : n->rt_child[1];
        rt_stride_mend(root, owner_of(depth), *link);
    } else {
        *link = nullptr;
        // A glue parent left with one child is no longer a branching point.
        if (depth > 0) {
            rt_node_t **plink = links[depth - 1];
            rt_node_t *p = *plink;
            if (!rt_is_entry(p)) {
                *plink = p->rt_child[0] != nullptr ? p->rt_child[0] : p->rt_child[1];
                rt_glue_free(root, p);
                depth--;
                rt_stride_mend(root, owner_of(depth), *plink);
            }
        }
    }
    // Glue nodes above that borrowed the departing key take one from below,
    // deepest first so that each finds its child already mended.
    for (int i = depth - 1; i >= 0; i--) {
        rt_node_t *a = *links[i];
        if (a->rt_key == gone)
            a->rt_key = (a->rt_child[0] != nullptr ? a->rt_child[0] : a->rt_child[1])->rt_key;
    }
    n->rt_child[0] = n->rt_child[1] = nullptr;
    root->rt_count--;
    root->rt_gen++;
    if (root->rt_count == 0)
        rt_glue_release(root);
    if (root->rt_stride != nullptr && root->rt_count < RT_STRIDE_UNTIL)
        rt_stride_drop(root);
    rt_wide_fit(root);
    return n;
}

int rt_delete(rt_root_t *root, const uint8_t *key, uint32_t length)
{
    rt_node_t *n = rt_unlink(root, key, length, nullptr);
    if (n == nullptr)
        return RT_ENOENT;
    if (root->rt_aux != nullptr && root->rt_aux->rt_free != nullptr)
        root->rt_aux->rt_free(reinterpret_cast<rt_entry_t *>(n), root->rt_aux->rt_ctx);
    return RT_OK;
}

int rt_remove(rt_root_t *root, rt_entry_t *entry)
{
    const rt_node_t *e = &entry->rt_node;
    return rt_unlink(root, e->rt_key, e->rt_bits, e) != nullptr ? RT_OK : RT_ENOENT;
}

// --- Walks -------------------------------------------------------------------------

namespace {

struct rt_walk_state {
    rt_node_t *stack[RT_WALK_STACK];
    int sp;
    // The subtree a walk is bounded to (no key: the whole tree). A copy, as
    // the callback may free the record the caller took the key from.
    const uint8_t *bound_key;
    uint32_t bound_bits;
    uint8_t bound[RT_MAX_BITS / 8];

    void push(rt_node_t *n)
    {
        if (n != nullptr)
            stack[sp++] = n;
    }
};

bool rt_inside(const rt_root_t *root, const rt_node_t *n, const rt_walk_state &w)
{
    if (w.bound_key == nullptr)
        return true;
    return n->rt_bits >= w.bound_bits &&
           rt_firstdiff(n->rt_key, w.bound_key, w.bound_bits, root->rt_key_bits) == w.bound_bits;
}

// Rebuilds the pending nodes so that the walk goes on with the first stored
// prefix after (key, length) in walk order, whatever changed meanwhile.
// Pending subtrees are pushed from the top down, so the nearest comes out
// first.
void rt_reseek(const rt_root_t *root, const uint8_t *key, uint32_t length, rt_walk_state &w)
{
    w.sp = 0;
    rt_node_t *n = root->rt_top;
    while (n != nullptr) {
        uint32_t limit = n->rt_bits < length ? n->rt_bits : length;
        uint32_t d = rt_firstdiff(n->rt_key, key, limit, root->rt_key_bits);
        if (d < limit) {
            if (rt_bit(n->rt_key, d) == 1)
                w.push(n);  // n's prefix parts to the right of the key
            return;
        }
        if (n->rt_bits > length) {
            w.push(n);  // inside (key, length): after it
            return;
        }
        if (n->rt_bits == length) {
            w.push(n->rt_child[1]);
            w.push(n->rt_child[0]);
            return;
        }
        uint32_t b = rt_bit(key, n->rt_bits);
        if (b == 0)
            w.push(n->rt_child[1]);
        n = n->rt_child[b];
    }
}

int rt_walk(rt_root_t *root, rt_walk_state &w, rt_walk_fn fn, void *arg)
{
    const uint32_t key_bytes = root->rt_key_bits / 8u;
    while (w.sp > 0) {
        rt_node_t *n = w.stack[--w.sp];
        if (!rt_inside(root, n, w))
            return 0;  // walk order has left the subtree
        w.push(n->rt_child[1]);
        w.push(n->rt_child[0]);
        if (!rt_is_entry(n))
            continue;
        uint8_t here[RT_MAX_BITS / 8];
        memcpy(here, n->rt_key, key_bytes);
        uint32_t here_bits = n->rt_bits;
        uint32_t gen = root->rt_gen;
        int rc = fn(reinterpret_cast<rt_entry_t *>(n), arg);
        if (rc != 0)
            return rc;
        if (root->rt_gen != gen)
            rt_reseek(root, here, here_bits, w);
    }
    return 0;
}

}  // namespace

int rt_walktree(rt_root_t *root, rt_walk_fn fn, void *arg)
{
    rt_walk_state w;
    w.sp = 0;
    w.bound_key = nullptr;
    w.bound_bits = 0;
    w.push(root->rt_top);
    return rt_walk(root, w, fn, arg);
}

int rt_walksubtree(rt_root_t *root, const uint8_t *key, uint32_t length, rt_walk_fn fn, void *arg)
{
    if (length > root->rt_key_bits)
        return 0;
    rt_walk_state w;
    w.sp = 0;
    memcpy(w.bound, key, root->rt_key_bits / 8u);
    w.bound_key = w.bound;
    w.bound_bits = length;
    rt_node_t *n = root->rt_top;
    while (n != nullptr && n->rt_bits < length)
        n = n->rt_child[rt_bit(key, n->rt_bits)];
    if (n == nullptr || !rt_inside(root, n, w))
        return 0;
    w.push(n);
    return rt_walk(root, w, fn, arg);
}
