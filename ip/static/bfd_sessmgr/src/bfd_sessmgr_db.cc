// Session databases and requests of the BFD session manager.
//
// The manager keeps its own copy of every session its client asked for: table
// nodes (by table id) hold the sessions by identity, VRF nodes hold their
// tables, and every interface entry of a session is linked from the peer node
// of the server session it maps to. Create, timer update, interface
// replacement and delete change these records and gather one request entry
// per interface into one batch per call; a delete goes to the server only
// when the last entry of its server session goes.
//
// Within one call, the table node of the previous record is reused for the
// next record of the same table; a removed table node drops that cache.
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <tuple>
#include <vector>

#include "bfd_sessmgr_internal.h"

// State shared by the whole manager: settings, binding, retry tree and the maps of tables, VRFs
// and peer nodes.
bfd_sessmgr_globals bsm;

namespace {

// The table node the previous record of this call used.
bfd_sessmgr_table_node_t *g_table_cache;

// Compares instead of subtracting, because an unsigned difference wraps: 1 - 4000000000 gives
// 294967297, which would put 1 after the larger handle.
template <class T> int cmp_u32(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

// --- Orders ---------------------------------------------------------------------------------

bool bsm_peer_key::operator<(const bsm_peer_key &o) const
{
    // Two keys that differ in none of these fields name the same server session. Sessions of
    // different tables can therefore meet on one peer node.
    if (ifh != o.ifh)
        return ifh < o.ifh;
    if (int c = bsm_addr_cmp(dest, o.dest))
        return c < 0;
    if (std::tie(kind, vrf_id) != std::tie(o.kind, o.vrf_id))
        return std::tie(kind, vrf_id) < std::tie(o.kind, o.vrf_id);
    return bsm_addr_cmp(src, o.src) < 0;
}

// By interface handle as an unsigned number, then destination bytes.
bool bsm_retry_key::operator<(const bsm_retry_key &o) const
{
    if (ifh != o.ifh)
        return ifh < o.ifh;
    if (int c = bsm_addr_cmp(dest, o.dest))
        return c < 0;
    if (std::tie(kind, vrf_id) != std::tie(o.kind, o.vrf_id))
        return std::tie(kind, vrf_id) < std::tie(o.kind, o.vrf_id);
    return bsm_addr_cmp(src, o.src) < 0;
}

bool bsm_session_key::operator<(const bsm_session_key &o) const
{
    if (int c = bsm_addr_cmp(dest, o.dest))
        return c < 0;
    if (std::tie(vrf_id, multihop) != std::tie(o.vrf_id, o.multihop))
        return std::tie(vrf_id, multihop) < std::tie(o.vrf_id, o.multihop);
    // Both sides have the same multihop flag at this point. A multihop session is told apart by
    // its source, a single-hop one by ll_ifh; the source of a single-hop session is not part of
    // its identity.
    if (multihop)
        return bsm_addr_cmp(src, o.src) < 0;
    return ll_ifh < o.ll_ifh;
}

int bfd_sessmgr_ifh_compare(const void *a, const void *b)
{
    return cmp_u32(static_cast<const bfd_sessmgr_ifh_elem_t *>(a)->ifh,
                   static_cast<const bfd_sessmgr_ifh_elem_t *>(b)->ifh);
}

// --- Lists ----------------------------------------------------------------------------------------

void bsm_list_append(bsm_list *list, void *element)
{
    // The cast requires the link to be the first member of every listed type. The list owns
    // nothing: whoever removes an element frees it.
    auto *l = static_cast<yq_list_link_t *>(element);
    l->next = nullptr;
    l->prev = list->last;
    l->list = nullptr;
    if (list->last != nullptr)
        list->last->next = l;
    else
        list->first = l;
    list->last = l;
    list->count++;
}

void bsm_list_remove(bsm_list *list, void *element)
{
    auto *l = static_cast<yq_list_link_t *>(element);
    if (l->prev != nullptr)
        l->prev->next = l->next;
    else
        list->first = l->next;
    if (l->next != nullptr)
        l->next->prev = l->prev;
    else
        list->last = l->prev;
    list->count--;
    // The element's links are cleared, so a loop that removes entries must read the next one
    // beforehand, as drop_marked does.
    l->next = l->prev = nullptr;
}

// --- Request entries and buffers --------------------------------------------------------------

// The memory of the largest batch buffer so far, kept for the next batch up
// to BSM_BUFFER_KEEP_MAX entries: a batch of thousands of requests then
// fills memory the process has touched already rather than fresh pages.
namespace {
// That is 32768 entries; the memory of a larger batch is freed at once.
enum : uint32_t { BSM_BUFFER_KEEP_MAX = 1u << 15 };
// Holds memory, not requests: its count is 0 while its arrays wait for the next batch.
bfd_sessmgr_req_buffer_t g_kept;
}  // namespace

static void buffer_free(bfd_sessmgr_req_buffer_t *buf)
{
    free(buf->entries);
    free(buf->status);
    free(buf->session_vrf);
    buf->entries = nullptr;
    buf->status = nullptr;
    buf->session_vrf = nullptr;
    buf->capacity = buf->count = 0;
}

static void buffer_swap(bfd_sessmgr_req_buffer_t *a, bfd_sessmgr_req_buffer_t *b)
{
    std::swap(a->entries, b->entries);
    std::swap(a->status, b->status);
    std::swap(a->session_vrf, b->session_vrf);
    std::swap(a->capacity, b->capacity);
    std::swap(a->count, b->count);
}

// Does nothing more after a send, because the batch functions have cleared the buffer by then; it
// matters on the paths that return before that.
bfd_sessmgr_req_buffer_t::~bfd_sessmgr_req_buffer_t()
{
    clear();
}

void bfd_sessmgr_req_buffer_t::clear()
{
    // The larger block survives. With 256 entries kept and 1024 in this buffer, the swap keeps the
    // 1024 and the 256 are freed below. The test against g_kept lets the kept buffer free itself
    // in its own destructor.
    if (this != &g_kept && capacity > g_kept.capacity && capacity <= BSM_BUFFER_KEEP_MAX) {
        buffer_swap(this, &g_kept);
        // The swap moved the count of the finished batch along with its arrays.
        g_kept.count = 0;
    }
    buffer_free(this);
}

void bfd_sessmgr_release_kept_buffer(void)
{
    buffer_free(&g_kept);
}

// Grows the buffer to hold at least `want` entries, doubling its capacity
// (first 32 entries) in one step. A failure leaves the buffer usable as it
// was.
static int buffer_grow(bfd_sessmgr_req_buffer_t *buf, uint32_t want)
{
    // An empty buffer takes over the kept memory if that is large enough; the capacity then
    // already fits and the function returns without allocating.
    if (buf->capacity == 0 && g_kept.capacity >= want && buf != &g_kept)
        buffer_swap(buf, &g_kept);
    uint32_t cap = buf->capacity != 0 ? buf->capacity : BSM_BUFFER_FIRST_CAPACITY;
    // From an empty buffer, 100 wanted entries give 32, 64, 128. Callers cap the wish at
    // UINT32_MAX / 2: doubling reaches 2147483648, which still fits in 32 bits, while a larger
    // wish would wrap the capacity to 0 and never end the loop.
    while (cap < want)
        cap *= 2;
    if (cap == buf->capacity)
        return 0;
    auto *entries = static_cast<bfd_api_session_entry_t *>(realloc(buf->entries, cap * sizeof(*buf->entries)));
    if (entries == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out Of Memory realloc of new_info in add_to_buf");
        return -1;
    }
    // Stored at once, since realloc may have freed the old block even if one of the next two calls
    // fails.
    buf->entries = entries;
    auto *status = static_cast<uint32_t **>(realloc(buf->status, cap * sizeof(*buf->status)));
    if (status == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of Memory relloc of state in add_to_buf");
        return -1;
    }
    buf->status = status;
    auto *vrf = static_cast<uint32_t *>(realloc(buf->session_vrf, cap * sizeof(*buf->session_vrf)));
    if (vrf == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of Memory relloc of state in add_to_buf");
        return -1;
    }
    buf->session_vrf = vrf;
    // Raised only when all three arrays have grown. After a partial failure some arrays are larger
    // than the capacity says, which does no harm.
    buf->capacity = cap;
    return 0;
}

// Saves repeated growth for a batch of known size. The result is ignored, because buffer_slot
// grows the buffer again when it needs to.
void bfd_sessmgr_buffer_reserve(bfd_sessmgr_req_buffer_t *buf, uint32_t entries)
{
    if (entries > buf->capacity)
        (void)buffer_grow(buf, entries);
}

// The next entry of the buffer, zeroed, for the caller to fill; null when
// the buffer cannot grow.
static bfd_api_session_entry_t *buffer_slot(bfd_sessmgr_req_buffer_t *buf, uint32_t *status, uint32_t session_vrf)
{
    if (buf->count == buf->capacity && buffer_grow(buf, buf->count + 1) != 0)
        return nullptr;
    // The returned pointer holds until the next growth, which may move the array; callers fill the
    // entry right away.
    bfd_api_session_entry_t *e = &buf->entries[buf->count];
    memset(e, 0, sizeof(*e));
    buf->status[buf->count] = status;
    buf->session_vrf[buf->count] = session_vrf;
    buf->count++;
    return e;
}

int bfd_sessmgr_add_entry_to_buffer(bfd_sessmgr_req_buffer_t *buf, const bfd_api_session_entry_t &entry,
                                    uint32_t *status, uint32_t session_vrf)
{
    // Returns 0 although nothing is added, so a 0 does not prove that the entry is in the buffer.
    if (!bsm.initialised)
        return 0;
    bfd_api_session_entry_t *e = buffer_slot(buf, status, session_vrf);
    if (e == nullptr)
        return -1;
    *e = entry;
    return 0;
}

// Fills the request entry of one interface of a session (zeroed before).
static void fill_entry(bfd_api_session_entry_t *e, const bfd_sessmgr_session_t *s, uint32_t ifh)
{
    // Whatever is not IPv4 is treated as IPv6; create_one has refused other families by then.
    bool v4 = s->dest.family == IP_ADDR_FAMILY_IPV4;
    // The fields of the other kind stay zero. The server and the peer keys thus see no VRF for
    // single-hop and no interface for multihop, so several interfaces of a multihop session give
    // identical requests.
    if (s->multihop) {
        e->kind = v4 ? BFD_API_KIND_IPV4_MULTIHOP : BFD_API_KIND_IPV6_MULTIHOP;
        e->vrf_id = s->vrf_id;
        e->src = s->src;
    } else {
        e->kind = v4 ? BFD_API_KIND_IPV4_SINGLEHOP : BFD_API_KIND_IPV6_SINGLEHOP;
        e->ifh = ifh;
    }
    e->dest = s->dest;
    e->interval = s->interval;
    e->multiplier = s->multiplier;
    e->af = s->dest.family;
}

int bfd_sessmgr_add_to_buffer(bfd_sessmgr_req_buffer_t *buf, const bfd_sessmgr_session_t *s, uint32_t ifh,
                              uint32_t *status)
{
    if (!bsm.initialised)
        return 0;
    // The VRF is stored next to the entry even for single-hop, where the entry itself has none,
    // because the retry key needs it.
    bfd_api_session_entry_t *e = buffer_slot(buf, status, s->vrf_id);
    if (e == nullptr)
        return -1;
    fill_entry(e, s, ifh);
    return 0;
}

static bool single_hop_kind(uint32_t kind)
{
    return kind == BFD_API_KIND_IPV4_SINGLEHOP || kind == BFD_API_KIND_IPV6_SINGLEHOP;
}

bsm_retry_key bfd_sessmgr_retry_key(const bfd_api_session_entry_t &entry, uint32_t session_vrf)
{
    bsm_retry_key k;
    // Multihop requests of one session share a single retry entry, whatever interface they were
    // made for.
    k.ifh = single_hop_kind(entry.kind) ? entry.ifh : 0;
    k.dest = entry.dest;
    k.kind = entry.kind;
    k.vrf_id = session_vrf;
    k.src = entry.src;
    return k;
}

bsm_peer_key bfd_sessmgr_peer_key(const bfd_api_session_entry_t &entry)
{
    // Works from a request whose unused fields are zero, which makes the key equal to the one
    // peer_key_of builds from the session.
    bsm_peer_key k;
    k.kind = entry.kind;
    k.ifh = entry.ifh;
    k.vrf_id = entry.vrf_id;
    k.dest = entry.dest;
    k.src = entry.src;
    return k;
}

static uint32_t kind_of(const bfd_sessmgr_session_t *s)
{
    bool v4 = s->dest.family == IP_ADDR_FAMILY_IPV4;
    if (s->multihop)
        return v4 ? BFD_API_KIND_IPV4_MULTIHOP : BFD_API_KIND_IPV6_MULTIHOP;
    return v4 ? BFD_API_KIND_IPV4_SINGLEHOP : BFD_API_KIND_IPV6_SINGLEHOP;
}

// The keys of the request entry of one interface of a session, as
// bfd_sessmgr_peer_key() and bfd_sessmgr_retry_key() make them from it.
static bsm_peer_key peer_key_of(const bfd_sessmgr_session_t *s, uint32_t ifh)
{
    // Interface or VRF and source are left at their defaults, depending on the kind. Must agree
    // with bfd_sessmgr_peer_key, or answers from the server would not find their entries.
    bsm_peer_key k;
    k.kind = kind_of(s);
    k.dest = s->dest;
    if (s->multihop) {
        k.vrf_id = s->vrf_id;
        k.src = s->src;
    } else {
        k.ifh = ifh;
    }
    return k;
}

static bsm_retry_key retry_key_of(const bfd_sessmgr_session_t *s, uint32_t ifh)
{
    bsm_retry_key k;
    k.ifh = s->multihop ? 0 : ifh;
    k.dest = s->dest;
    k.kind = kind_of(s);
    k.vrf_id = s->vrf_id;
    if (s->multihop)
        k.src = s->src;
    return k;
}

// Null when no interface entry maps to the server session.
bfd_sessmgr_intf_node_t *bfd_sessmgr_find_peer(const bsm_peer_key &key)
{
    auto it = bsm.intfs.find(key);
    return it != bsm.intfs.end() ? it->second : nullptr;
}

// --- Record checks and keys ---------------------------------------------------------------------

bool bfd_sessmgr_session_type_check(const bfd_sessmgr_addup_info_t *rec, uint32_t *ll_ifh)
{
    // Applies to create, update, delete and get alike, so even a delete must list at least one
    // interface, though it does not look at the handles of an ordinary session.
    uint32_t n = yq_list_count(&rec->ifh_list);
    *ll_ifh = 0;
    // A link-local address means something on one link only, so exactly one handle is required and
    // becomes part of the identity. For single-hop, a record with another handle therefore names
    // another session, and an interface replacement cannot move it.
    if (ip_addr_is_v6_linklocal(&rec->dest)) {
        if (n != 1) {
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Incorrect num of interface %d passed in for v6 linklocal session", (int)n);
            return false;
        }
        *ll_ifh = static_cast<const bfd_sessmgr_ifh_elem_t *>(yq_list_first(&rec->ifh_list))->ifh;
        return true;
    }
    if (n < 1) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Incorrect num of interface %d passed in for multipath capable session", (int)n);
        return false;
    }
    return true;
}

static bool family_ok(const struct ip_addr &a)
{
    return a.family == IP_ADDR_FAMILY_IPV4 || a.family == IP_ADDR_FAMILY_IPV6;
}

// Must give the same key as the overload for stored sessions below, since one is used to find what
// the other inserted.
static bsm_session_key session_key(const bfd_sessmgr_addup_info_t *rec, uint32_t ll_ifh)
{
    bsm_session_key k;
    k.dest = rec->dest;
    k.vrf_id = rec->vrf_id;
    k.multihop = rec->multihop ? 1 : 0;
    if (k.multihop)
        k.src = rec->src;
    else
        k.ll_ifh = ll_ifh;
    return k;
}

static bsm_session_key session_key(const bfd_sessmgr_session_t *s)
{
    bsm_session_key k;
    k.dest = s->dest;
    k.vrf_id = s->vrf_id;
    k.multihop = s->multihop;
    if (s->multihop)
        k.src = s->src;
    else
        k.ll_ifh = s->ll_ifh;
    return k;
}

static bfd_sessmgr_session_t *find_session(bfd_sessmgr_table_node_t *t, const bsm_session_key &k)
{
    auto it = t->sessions.find(k);
    return it != t->sessions.end() ? it->second : nullptr;
}

// --- Table and VRF nodes ------------------------------------------------------------------------------

static bfd_sessmgr_table_node_t *lookup_table(uint32_t tblid)
{
    // Only tables that were found are cached, so a table created later in the same call is not
    // missed.
    if (g_table_cache != nullptr && g_table_cache->tblid == tblid)
        return g_table_cache;
    auto it = bsm.tables.find(tblid);
    if (it == bsm.tables.end())
        return nullptr;
    g_table_cache = it->second;
    return g_table_cache;
}

static bfd_sessmgr_table_node_t *find_or_create_table(uint32_t tblid, uint32_t vrf_id)
{
    if (bfd_sessmgr_table_node_t *t = lookup_table(tblid))
        return t;
    // The table keeps the VRF id of the record that created it; drop_table_if_empty uses this id
    // to find the VRF node again.
    auto *t = new (std::nothrow) bfd_sessmgr_table_node_t{tblid, vrf_id, {}};
    if (t == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of memory allocating tblid 0x%x", tblid);
        return nullptr;
    }
    // The index operator creates an empty slot for an unknown VRF, and `v` refers to that slot in
    // the map.
    bfd_sessmgr_vrf_node_t *&v = bsm.vrfs[vrf_id];
    if (v == nullptr) {
        v = new (std::nothrow) bfd_sessmgr_vrf_node_t{vrf_id, {}};
        if (v == nullptr) {
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of memory allocating vrfid 0x%x", vrf_id);
            // Takes the null slot out again; later code follows the node pointers of this map
            // without a test.
            bsm.vrfs.erase(vrf_id);
            delete t;
            return nullptr;
        }
    }
    v->tables[tblid] = t;
    bsm.tables[tblid] = t;
    g_table_cache = t;
    return t;
}

// A table node without sessions goes, and its VRF node with its last table.
static void drop_table_if_empty(bfd_sessmgr_table_node_t *t)
{
    // Callers may invoke this after any failed step: a table that still has sessions is left
    // alone. If the table goes, `t` must not be used afterwards.
    if (!t->sessions.empty())
        return;
    BSM_DEBUG(BSM_DBG_DELETE, "%s: Deleting tblid 0x%x", t->tblid);
    auto v = bsm.vrfs.find(t->vrf_id);
    if (v != bsm.vrfs.end()) {
        v->second->tables.erase(t->tblid);
        if (v->second->tables.empty()) {
            BSM_DEBUG(BSM_DBG_DELETE, "%s: Deleting vrfid 0x%x", t->vrf_id);
            delete v->second;
            bsm.vrfs.erase(v);
        }
    }
    bsm.tables.erase(t->tblid);
    // Otherwise the next record with the same table id would be given the freed node by
    // lookup_table.
    if (g_table_cache == t)
        g_table_cache = nullptr;
    delete t;
}

// --- Interface entries --------------------------------------------------------------------------

// Adds an interface to a session, links it to its peer node, and asks for
// its server session. False when out of memory (nothing of it stays).
static bool add_iface(bfd_sessmgr_session_t *s, uint32_t ifh, bfd_sessmgr_req_buffer_t *creates, uint32_t tblid)
{
    // Both records are allocated before anything is linked, so a failure has only these two to
    // free.
    auto *iface = static_cast<bfd_sessmgr_iface_t *>(calloc(1, sizeof(bfd_sessmgr_iface_t)));
    auto *link = static_cast<bfd_sessmgr_session_if_t *>(calloc(1, sizeof(bfd_sessmgr_session_if_t)));
    if (iface == nullptr || link == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of memory allocating iface in session create");
        free(iface);
        free(link);
        return false;
    }
    bsm_peer_key pk = peer_key_of(s, ifh);
    bfd_sessmgr_intf_node_t *&node = bsm.intfs[pk];
    if (node == nullptr) {
        node = new (std::nothrow) bfd_sessmgr_intf_node_t;
        if (node == nullptr) {
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of memory allocating ifh in session create");
            // The lookup above made a null slot for the key, which must not stay for
            // bfd_sessmgr_find_peer to return or teardown to walk.
            bsm.intfs.erase(pk);
            free(iface);
            free(link);
            return false;
        }
        node->key = pk;
    }
    iface->ifh = ifh;
    iface->state = BSM_IFACE_NEW;
    iface->session_if = link;
    bsm_list_append(&s->ifaces, iface);
    s->bsm_num_ifaces++;
    link->session = s;
    link->iface = iface;
    link->node = node;
    bsm_list_append(&node->sessions, link);
    // A waiting request for the same key is out of date now. If a refused delete were left in the
    // tree, the next walk would send it after this create and remove the new session from the
    // server.
    bfd_sessmgr_remove_retry(retry_key_of(s, ifh));
    if (bfd_sessmgr_add_to_buffer(creates, s, ifh, &iface->state) != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s: tblid: 0x%x, bfd_sessmgr_add_bufferfailed for ifh = 0x%x", tblid, ifh);
    return true;
}

// Whether another entry of the node waits on the same retry entry.
static bool retry_key_shared(const bfd_sessmgr_intf_node_t *node, const bsm_retry_key &key)
{
    // Called after the entry's own link has been removed, so a match is another entry. Two
    // sessions in different tables of one VRF share the key for the same interface and
    // destination; in different VRFs a single-hop pair shares the node but not the key.
    for (auto *l = static_cast<const bfd_sessmgr_session_if_t *>(bsm_list_first(&node->sessions)); l != nullptr;
         l = static_cast<const bfd_sessmgr_session_if_t *>(yq_list_next(l)))
        if (retry_key_of(l->session, l->iface->ifh) == key)
            return true;
    return false;
}

// Takes an interface entry off its session and its peer node; the server
// session is deleted with its last entry.
static void remove_iface(bfd_sessmgr_session_t *s, bfd_sessmgr_iface_t *iface, bfd_sessmgr_req_buffer_t *deletes)
{
    bfd_sessmgr_session_if_t *link = iface->session_if;
    BSM_ASSERT(link->session == s && link->iface == iface);
    bfd_sessmgr_intf_node_t *node = link->node;
    // Unlinked first, so that both the shared-key test and the count below see only the remaining
    // entries.
    bsm_list_remove(&node->sessions, link);
    bsm_retry_key rkey = retry_key_of(s, iface->ifh);
    if (!retry_key_shared(node, rkey))
        bfd_sessmgr_remove_retry(rkey);
    // A multihop session with three interfaces has three links on one node: the first two removals
    // send nothing, the third asks for the delete.
    if (bsm_list_count(&node->sessions) == 0) {
        // The state pointer is null because the entry is freed before the batch is sent.
        if (bfd_sessmgr_add_to_buffer(deletes, s, iface->ifh, nullptr) != 0)
            BSM_DEBUG(BSM_DBG_ERROR, "%s: tblid: 0x%x, bfd_sessmgr_add_bufferfailed for ifh = 0x%x", 0u, iface->ifh);
        // The key lives inside the node, so the map entry goes before the node does.
        bsm.intfs.erase(node->key);
        delete node;
    }
    // bsm_num_sessionup is not touched here. drop_marked corrects it beforehand, and delete_one
    // frees the whole session anyway.
    s->bsm_num_ifaces--;
    bsm_list_remove(&s->ifaces, iface);
    free(link);
    free(iface);
}

static bfd_sessmgr_session_t *new_session(const bfd_sessmgr_addup_info_t *rec, uint32_t ll_ifh)
{
    // Zeroed memory gives empty lists and zero counters. It comes from calloc, so it must go back
    // through free, not delete.
    auto *s = static_cast<bfd_sessmgr_session_t *>(calloc(1, sizeof(bfd_sessmgr_session_t)));
    if (s == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of Memory allocating session in sessions_create");
        return nullptr;
    }
    s->dest = rec->dest;
    s->src = rec->src;
    s->ll_ifh = ll_ifh;
    s->interval = rec->interval;
    s->multiplier = rec->multiplier;
    s->multihop = rec->multihop ? 1 : 0;
    s->cookie = rec->cookie;
    s->vrf_id = rec->vrf_id;
    // With nothing reported yet, a down that arrives before the first up gives no client event.
    s->reported_state = BFD_SESSMGR_STATE_NOT_REPORTED;
    return s;
}

// --- Create -----------------------------------------------------------------------------------------

static void create_one(bfd_sessmgr_addup_info_t *rec, bfd_sessmgr_req_buffer_t *creates)
{
    uint32_t ll_ifh;
    if (!bfd_sessmgr_session_type_check(rec, &ll_ifh))
        return;
    bfd_sessmgr_table_node_t *t = find_or_create_table(rec->tableid, rec->vrf_id);
    if (t == nullptr)
        return;
    // The table may have been created just above for this record, hence the cleanup on this and
    // the following error exits.
    if (!family_ok(rec->dest)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Illegal AFI in session create");
        drop_table_if_empty(t);
        return;
    }
    bfd_sessmgr_session_t *s = new_session(rec, ll_ifh);
    if (s == nullptr) {
        drop_table_if_empty(t);
        return;
    }
    BSM_DEBUG(BSM_DBG_CREATE, "%s: tblid: 0x%x, int:0x%x, mult: 0x%x, multihop: %s", rec->tableid, rec->interval,
              rec->multiplier, s->multihop ? "YES" : "NO");
    // A session that exists already is left as it is, with its old timers and interfaces; changes
    // go through bfd_sessmgr_sessions_update. The duplicate is freed and the table stays, as it
    // holds the existing session.
    if (!t->sessions.emplace(session_key(s), s).second) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: AVL insert of session failed ");
        free(s);
        drop_table_if_empty(t);
        return;
    }
    // Handles are not compared with each other: one listed twice gives two entries on the same
    // peer node for single-hop.
    for (auto *e = static_cast<bfd_sessmgr_ifh_elem_t *>(yq_list_first(&rec->ifh_list)); e != nullptr;
         e = static_cast<bfd_sessmgr_ifh_elem_t *>(yq_list_next(e))) {
        BSM_DEBUG(BSM_DBG_CREATE, "%s: Adding iface ifh = 0x%x", e->ifh);
        (void)add_iface(s, e->ifh, creates, rec->tableid);
    }
    // Reached when memory ran out for every interface. A session without entries could get no
    // state change, so it is taken back.
    if (s->bsm_num_ifaces == 0) {
        t->sessions.erase(session_key(s));
        free(s);
        drop_table_if_empty(t);
    }
}

void bfd_sessmgr_sessions_create(uint32_t count, bfd_sessmgr_addup_info_t *records)
{
    if (!bsm.initialised || records == nullptr)
        return;
    g_table_cache = nullptr;
    bfd_sessmgr_req_buffer_t creates;
    // Summed in 64 bits, as the list counts of many records together can pass the 32-bit range;
    // the reserve below caps it.
    uint64_t wanted = 0;
    for (uint32_t i = 0; i < count; i++)
        wanted += yq_list_count(&records[i].ifh_list);
    bfd_sessmgr_buffer_reserve(&creates, (uint32_t)std::min<uint64_t>(wanted, UINT32_MAX / 2));
    for (uint32_t i = 0; i < count; i++)
        create_one(&records[i], &creates);
    g_table_cache = nullptr;
    (void)bfd_sessmgr_send_create_batch(&creates);
}

// --- Update -------------------------------------------------------------------------------------------

// The session a record names, or null (with the reason on the debug event).
static bfd_sessmgr_session_t *find_for_update(const bfd_sessmgr_addup_info_t *rec, const char *not_found)
{
    uint32_t ll_ifh;
    if (!bfd_sessmgr_session_type_check(rec, &ll_ifh))
        return nullptr;
    bfd_sessmgr_table_node_t *t = lookup_table(rec->tableid);
    if (t == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, not_found, rec->tableid);
        return nullptr;
    }
    if (!family_ok(rec->dest)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Illegal AFI in session update");
        return nullptr;
    }
    // Null here means that the table exists but has no such session; the callers log that case.
    return find_session(t, session_key(rec, ll_ifh));
}

static void take_timers(bfd_sessmgr_session_t *s, const bfd_sessmgr_addup_info_t *rec)
{
    // Does not disturb the session's place in its map: a multihop session was found by this very
    // source, and for single-hop the source is not in the key.
    s->src = rec->src;
    s->interval = rec->interval;
    s->multiplier = rec->multiplier;
}

static void update_timers(uint32_t count, bfd_sessmgr_addup_info_t *records)
{
    BSM_DEBUG(BSM_DBG_UPDATE, "%s: Update session called for changing timer values");
    bfd_sessmgr_req_buffer_t creates;
    for (uint32_t i = 0; i < count; i++) {
        bfd_sessmgr_session_t *s = find_for_update(&records[i], "%s: Tblid not found in update 0x%x");
        if (s == nullptr) {
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Session not found during update");
            continue;
        }
        take_timers(s, &records[i]);
        for (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces)); f != nullptr;
             f = static_cast<bfd_sessmgr_iface_t *>(yq_list_next(f))) {
            BSM_DEBUG(BSM_DBG_UPDATE, "%s: Updating session for ifh = 0x%x", f->ifh);
            // A waiting create still has the old timers. If the interval goes from 300 to 50 and
            // the server refuses again, the old entry would block the insert and the retries would
            // go on asking for 300.
            bfd_sessmgr_remove_retry(retry_key_of(s, f->ifh));
            (void)bfd_sessmgr_add_to_buffer(&creates, s, f->ifh, &f->state);
        }
    }
    (void)bfd_sessmgr_send_create_batch(&creates);
}

static bfd_sessmgr_iface_t *find_iface(bfd_sessmgr_session_t *s, uint32_t ifh)
{
    for (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces)); f != nullptr;
         f = static_cast<bfd_sessmgr_iface_t *>(yq_list_next(f)))
        if (f->ifh == ifh)
            return f;
    return nullptr;
}

// Entries still marked after the request's handles were looked at are the
// interfaces the session no longer has.
static void drop_marked(bfd_sessmgr_session_t *s, bfd_sessmgr_req_buffer_t *deletes)
{
    // The mark is set by replace_ifaces alone. Entries added during the same call come zeroed from
    // calloc, so they are unmarked and survive.
    auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces));
    while (f != nullptr) {
        auto *next = static_cast<bfd_sessmgr_iface_t *>(yq_list_next(f));
        if (f->mark) {
            BSM_DEBUG(BSM_DBG_UPDATE, "%s: Interface with ifh = 0x%x", f->ifh);
            // Only an entry that is up was counted; taking off others would make the count too
            // small.
            if (f->state == BSM_IFACE_UP) {
                BSM_ASSERT(s->bsm_num_sessionup > 0);
                s->bsm_num_sessionup--;
            }
            remove_iface(s, f, deletes);
        }
        f = next;
    }
}

static void replace_ifaces(bfd_sessmgr_addup_info_t *rec)
{
    BSM_DEBUG(BSM_DBG_UPDATE, "%s: Update iface of a session");
    bfd_sessmgr_session_t *s = find_for_update(rec, "%s: Table id 0x%x not found");
    if (s == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: session not found to change ifaces");
        return;
    }
    take_timers(s, rec);
    // Mark and sweep: with interfaces 1, 2, 3 and a request for 2 and 4, all three are marked, 2
    // is unmarked, 4 is added, and drop_marked removes 1 and 3.
    for (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces)); f != nullptr;
         f = static_cast<bfd_sessmgr_iface_t *>(yq_list_next(f)))
        f->mark = 1;
    bfd_sessmgr_req_buffer_t creates;
    bfd_sessmgr_req_buffer_t deletes;
    for (auto *e = static_cast<bfd_sessmgr_ifh_elem_t *>(yq_list_first(&rec->ifh_list)); e != nullptr;
         e = static_cast<bfd_sessmgr_ifh_elem_t *>(yq_list_next(e))) {
        // Also catches a handle listed twice in the request: the second time it finds the entry
        // just added.
        if (bfd_sessmgr_iface_t *old = find_iface(s, e->ifh)) {
            BSM_DEBUG(BSM_DBG_UPDATE, "%s: Found old iface ifh = 0x%x", e->ifh);
            old->mark = 0;
            continue;
        }
        BSM_DEBUG(BSM_DBG_UPDATE, "%s: Iface with ifh = 0x%x not found adding new", e->ifh);
        if (add_iface(s, e->ifh, &creates, rec->tableid))
            BSM_DEBUG(BSM_DBG_UPDATE, "%s: adding session with iface ifh = 0x%x", e->ifh);
    }
    // Runs after the additions on purpose of the count: all interfaces of a multihop session share
    // one peer node, so going from interface 1 to 2 keeps the node filled and sends no delete.
    drop_marked(s, &deletes);
    bool all = bsm.policy == BFD_SESSMGR_POLICY_ALL_IFACES;
    // Under policy 1, a session up on 2 of 2 interfaces that gains a third has 2 of 3 and is
    // reported down until the new one is up. Under another policy it is reported down only when no
    // remaining entry is up.
    if (s->reported_state == BFD_SESSMGR_STATE_UP &&
        ((all && s->bsm_num_sessionup != s->bsm_num_ifaces) || s->bsm_num_sessionup == 0)) {
        BSM_DEBUG(BSM_DBG_UPDATE, "%s: Marking session to be down");
        // Set before the callback, so a client that asks for the session from there already reads
        // it as down.
        s->reported_state = BFD_SESSMGR_STATE_DOWN;
        bfd_sessmgr_report(s, BFD_SESSMGR_EVENT_DOWN);
    }
    (void)bfd_sessmgr_send_delete_batch(&deletes, 0);
    (void)bfd_sessmgr_send_create_batch(&creates);
}

void bfd_sessmgr_sessions_update(uint32_t count, bfd_sessmgr_addup_info_t *records, int ifchange)
{
    if (!bsm.initialised || records == nullptr)
        return;
    g_table_cache = nullptr;
    if (ifchange) {
        // An interface change takes a single record, while a timer update takes a whole array; a
        // count of 0 does nothing.
        BSM_ASSERT(count <= 1);
        if (count == 1)
            replace_ifaces(records);
    } else {
        update_timers(count, records);
    }
    g_table_cache = nullptr;
}

// --- Delete -------------------------------------------------------------------------------------------

static void delete_one(bfd_sessmgr_addup_info_t *rec, bfd_sessmgr_req_buffer_t *deletes)
{
    uint32_t ll_ifh;
    if (!bfd_sessmgr_session_type_check(rec, &ll_ifh))
        return;
    // Stops a record whose VRF has no tables before the table lookup.
    if (bsm.vrfs.count(rec->vrf_id) == 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: vrf id 0x%x not found in delete sessions", rec->vrf_id);
        return;
    }
    bfd_sessmgr_table_node_t *t = lookup_table(rec->tableid);
    if (t == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: table id 0x%x not found in delete sessions", rec->tableid);
        return;
    }
    if (!family_ok(rec->dest)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Illegal AFI in session delete");
        return;
    }
    bfd_sessmgr_session_t *s = find_session(t, session_key(rec, ll_ifh));
    if (s == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: failed to find session in delete session");
        return;
    }
    BSM_DEBUG(BSM_DBG_DELETE, "%s: tblid: 0x%x", rec->tableid);
    // The key is built from the session, so it has to be erased before the session is freed. The
    // client gets no event for a session it deletes itself.
    t->sessions.erase(session_key(s));
    // Takes the first entry each time, as remove_iface unlinks and frees it.
    while (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces))) {
        BSM_DEBUG(BSM_DBG_DELETE, "%s: tblid: 0x%x, delete int ifh:0x%x", rec->tableid, f->ifh);
        remove_iface(s, f, deletes);
    }
    BSM_ASSERT(!(s->bsm_num_ifaces));
    free(s);
    drop_table_if_empty(t);
}

void bfd_sessmgr_sessions_delete_common(uint32_t count, bfd_sessmgr_addup_info_t *records, int unconfig)
{
    if (!bsm.initialised)
        return;
    BSM_ASSERT(records != ((void *)0));
    // The cache is cleared before and after the batch, so a pointer to a table node does not live
    // on from one call to the next.
    g_table_cache = nullptr;
    bfd_sessmgr_req_buffer_t deletes;
    for (uint32_t i = 0; i < count; i++)
        delete_one(&records[i], &deletes);
    g_table_cache = nullptr;
    (void)bfd_sessmgr_send_delete_batch(&deletes, unconfig);
}

void bfd_sessmgr_sessions_delete(uint32_t count, bfd_sessmgr_addup_info_t *records)
{
    bfd_sessmgr_sessions_delete_common(count, records, 0);
}

void bfd_sessmgr_sessions_delete_unconfig(uint32_t count, bfd_sessmgr_addup_info_t *records)
{
    bfd_sessmgr_sessions_delete_common(count, records, 1);
}

// --- Get ------------------------------------------------------------------------------------------------

int bfd_sessmgr_session_get(bfd_sessmgr_addup_info_t *rec, bfd_sessmgr_stats *stats, uint32_t *state)
{
    // Returns 1 when the session was found and 0 otherwise; on 0 neither the record nor the two
    // outputs have been written. Both outputs may be null.
    BSM_ASSERT(rec != nullptr);
    if (!bsm.initialised)
        return 0;
    uint32_t ll_ifh;
    if (!bfd_sessmgr_session_type_check(rec, &ll_ifh))
        return 0;
    // Looks in the map directly and leaves the table cache of the batch calls as it is.
    auto t = bsm.tables.find(rec->tableid);
    if (t == bsm.tables.end()) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Table id 0x%x not found", rec->tableid);
        return 0;
    }
    if (!family_ok(rec->dest)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Illegal AFI in session get");
        return 0;
    }
    bfd_sessmgr_session_t *s = find_session(t->second, session_key(rec, ll_ifh));
    if (s == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: session not found");
        return 0;
    }
    // The caller's record receives the stored timers, which are those last asked for, whether or
    // not the server has taken them yet.
    rec->interval = s->interval;
    rec->multiplier = s->multiplier;
    rec->multihop = s->multihop;
    if (stats != nullptr)
        *stats = bfd_sessmgr_stats{s->up_cnt, s->down_cnt};
    if (state != nullptr)
        *state = s->reported_state;
    return 1;
}

// --- Teardown ------------------------------------------------------------------------------------------

void bfd_sessmgr_free_all(void)
{
    // Frees the records without sending deletes to the server or events to the client.
    for (auto &[id, t] : bsm.tables) {
        for (auto &[key, s] : t->sessions) {
            while (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces))) {
                // Needs the peer node alive, which is why the nodes are deleted after this loop.
                // The link is taken off its list before it is freed.
                bsm_list_remove(&f->session_if->node->sessions, f->session_if);
                free(f->session_if);
                bsm_list_remove(&s->ifaces, f);
                free(f);
            }
            free(s);
        }
        delete t;
    }
    for (auto &[id, v] : bsm.vrfs)
        delete v;
    for (auto &[key, n] : bsm.intfs)
        delete n;
    // The maps hold plain pointers, so clearing them frees no records; that has been done above.
    bsm.tables.clear();
    bsm.vrfs.clear();
    bsm.intfs.clear();
    bsm.retries.clear();
    g_table_cache = nullptr;
}
