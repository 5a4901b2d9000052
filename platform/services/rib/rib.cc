// The routing information base (see rib.h).
#include "rib/rib.h"

#include <stdlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "ip_rib.h"

namespace sr_services {

namespace {

// Keeps routing tables whose routes hold paths from protocol clients and from the operator, picks
// the selected paths of a route, and answers registered next hops from them. Clients register for
// a table and send batches; closing a route in a batch drops it if empty, runs select() and
// compares signatures. A differing signature makes mark_covered() queue the next hops concerned,
// and flush_next_hops() resolves them again and tells the connections whose answer changed.
// Operations that change paths therefore call flush_next_hops() and later drop_unused_now(), which
// discards tables held only for chains. Path counts live in both registration and table and must
// move together.
constexpr uint32_t MS_PER_S = 1000;

// The top four bits of a table id carry its family. 0 means that the id does not tell;
// register_protocol(), for one, then goes by the family in the request.
uint8_t alen_of_table(uint32_t table_id)
{
    switch (table_id >> 28) {
    case IP_RIB_AFI_IPV4:
        return 4;
    case IP_RIB_AFI_IPV6:
        return 16;
    default:
        return 0;
    }
}

// Gives 0 for another family, which register_protocol() and next_hop_register() refuse as a bad
// argument.
uint8_t alen_of_family(uint32_t family)
{
    return family == IP_RIB_AFI_IPV4 ? 4 : family == IP_RIB_AFI_IPV6 ? 16 : 0;
}

// Reads only alen bytes of addr and clears the host bits and the unused tail. Two spellings of one
// prefix thus give the same 16 bytes, which the hash and the 16-byte compares rely on. len must
// not exceed alen * 8.
rib_key key_of(const uint8_t *addr, uint32_t len, uint32_t alen)
{
    rib_key k;
    memcpy(k.addr, addr, alen);
    k.len = (uint8_t)len;
    rib_mask(k.addr, len, alen);
    return k;
}

bool path_nh_is(const rib_path &p, const uint8_t *addr, uint32_t alen)
{
    return memcmp(p.nh, addr, alen) == 0;
}

bool all_zero(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
}

// Takes one use of a refusal; its code, or 0 when none is armed.
template <class M, class K> int32_t take_refusal(M &refusals, const K &key, bool *hit)
{
    auto it = refusals.find(key);
    if (it == refusals.end())
        return 0;
    *hit = true;
    // The code is copied out first, because erasing the entry invalidates the iterator.
    int32_t code = it->second.code;
    // A count of 2 serves twice: the first use leaves 1, the second reaches 0 and removes the
    // entry. A count not above zero is not used up here.
    if (it->second.count > 0 && --it->second.count == 0)
        refusals.erase(it);
    return code;
}

}  // namespace

// Works in place and writes all 16 bytes, so the buffer must be that large even for a 4-byte
// address.
void rib_mask(uint8_t *addr, uint32_t len, uint32_t alen)
{
    for (uint32_t i = 0; i < alen; i++) {
        uint32_t bit = i * 8;
        if (len >= bit + 8)
            continue;
        // For a /20, bytes 0 and 1 are kept whole. Byte 2 starts at bit 16, so 4 bits remain:
        // 0xFF00 >> 4 is 0x0FF0, whose low byte 0xF0 keeps the upper half. Byte 3 starts at bit 24
        // and becomes 0.
        addr[i] = len <= bit ? 0 : (uint8_t)(addr[i] & (0xFF00u >> (len - bit)));
    }
    for (uint32_t i = alen; i < 16; i++)
        addr[i] = 0;
}

bool rib_covers(const uint8_t *prefix, uint32_t len, const uint8_t *addr)
{
    // Whole bytes are compared first, then the leftover bits. Length 0 compares nothing and covers
    // any address.
    uint32_t full = len / 8;
    if (memcmp(prefix, addr, full) != 0)
        return false;
    uint32_t rest = len % 8;
    // Besides saving work, this return keeps a full 128-bit prefix from reading prefix[16], one
    // past the end.
    if (rest == 0)
        return true;
    uint8_t mask = (uint8_t)(0xFF00u >> rest);
    return (prefix[full] & mask) == (addr[full] & mask);
}

// --- Paths of a route -----------------------------------------------------------

rib_paths::~rib_paths()
{
    // cap_ tells where the paths are: 1 means in one_, more means in a malloc'ed array at heap_
    // that this object owns.
    if (cap_ > 1)
        free(heap_);
}

// Returns false when MAX paths are held or memory runs out; the paths already held stay as they
// were in both cases.
bool rib_paths::push_back(const rib_path &p)
{
    if (size_ == MAX)
        return false;
    if (size_ == 0 && cap_ == 1) {
        one_ = p;
        size_ = 1;
        return true;
    }
    // Capacity doubles up to MAX: the second path moves the route from one_ to an array of two,
    // the third to an array of four if MAX allows it.
    if (size_ == cap_) {
        size_t cap = std::min<size_t>(MAX, (size_t)cap_ * 2);
        auto *heap = static_cast<rib_path *>(malloc(cap * sizeof(rib_path)));
        if (heap == nullptr)
            return false;
        // The copy has to come before heap_ and cap_ change, while begin() still leads to the old
        // paths.
        memcpy(heap, begin(), size_ * sizeof(rib_path));
        if (cap_ > 1)
            free(heap_);
        heap_ = heap;
        cap_ = (uint8_t)cap;
    }
    heap_[size_++] = p;
    return true;
}

// Later paths move down one place and the storage may be freed, so references and pointers into
// the list do not survive this call. The index must be below size().
void rib_paths::erase(size_t i)
{
    rib_path *p = begin();
    memmove(p + i, p + i + 1, (size_ - i - 1) * sizeof(rib_path));
    size_--;
    // A single remaining path goes back to one_. An array is therefore held only while there are
    // two or more paths, and push_back() need not handle an empty array.
    if (size_ == 1 && cap_ > 1) {
        rib_path keep = heap_[0];
        free(heap_);
        one_ = keep;
        cap_ = 1;
    }
}

// --- Route index -------------------------------------------------------------------

uint64_t rib_index::hash(const uint8_t *addr, uint8_t len)
{
    // Takes in all 16 bytes, so the address must be zero beyond its family's length. The length is
    // mixed in because a /8 and a /16 may share the same address bytes.
    uint64_t a, b;
    memcpy(&a, addr, 8);
    memcpy(&b, addr + 8, 8);
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + len) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

// --- Big blocks ------------------------------------------------------------------------

rib_block &rib_block::operator=(rib_block &&o) noexcept
{
    // The old block is freed before the new one is taken over, and the source is left empty so
    // that only one object frees the memory. Assigning a block to itself must not reach release().
    if (this != &o) {
        release();
        p_ = o.p_;
        bytes_ = o.bytes_;
        o.p_ = nullptr;
        o.bytes_ = 0;
    }
    return *this;
}

// The old content is gone even when this fails, so a caller that still needs it allocates into a
// separate block, as rib_index::grow() does. Unless zero is set the content is undefined.
bool rib_block::allocate(size_t bytes, bool zero)
{
    release();
    constexpr size_t PAGE = 4096, HUGE_PAGE = 2u << 20, POPULATE_FROM = 64u << 10;
    if (bytes >= POPULATE_FROM) {
        size_t align = bytes >= HUGE_PAGE ? HUGE_PAGE : PAGE;
        // aligned_alloc() wants a size that is a multiple of the alignment: 100000 bytes become 25
        // pages, 102400. bytes_ below still records the size asked for.
        size_t rounded = (bytes + align - 1) / align * align;
        p_ = aligned_alloc(align, rounded);
        if (p_ != nullptr) {
            // Advice only: either may be refused. Populating the block in one
            // call costs far less than a fault per page as it fills.
            if (align == HUGE_PAGE)
                madvise(p_, rounded, MADV_HUGEPAGE);
            madvise(p_, rounded, MADV_POPULATE_WRITE);
        }
    } else {
        // malloc(0) may return null, which would look like a failure, so an empty request takes
        // one byte.
        p_ = malloc(bytes != 0 ? bytes : 1);
    }
    if (p_ == nullptr)
        return false;
    bytes_ = bytes;
    if (zero)
        memset(p_, 0, bytes);
    return true;
}

// free() accepts null, so releasing an empty block merely resets the fields.
void rib_block::release()
{
    ::free(p_);
    p_ = nullptr;
    bytes_ = 0;
}

// --- Route index -------------------------------------------------------------------

rib_route *rib_index::find(const rib_key &k) const
{
    // An empty index has no slots at all. With cap_ at 0 the mask would wrap to its largest value
    // and the first probe would read through a null block.
    if (count_ == 0)
        return nullptr;
    uint64_t h = hash(k.addr, k.len);
    uint64_t tag = tag_of(h);
    size_t mask = cap_ - 1;
    // The scan ends because insert() keeps a quarter of the slots empty. The mask works as a
    // modulus because the capacity starts at 16 and only doubles.
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        uint64_t s = slot(i);
        if (s == 0)
            return nullptr;
        // A slot holds part of the hash beside the pointer. A differing tag rules the route out
        // without loading it; an equal tag proves nothing, hence the full compare below.
        if (tag_of(s) != tag)
            continue;
        rib_route *r = route_of(s);
        if (r->len == k.len && memcmp(r->prefix, k.addr, 16) == 0)
            return r;
    }
}

// Takes the first empty slot from the home position on. It checks neither for room nor for a
// duplicate: insert() sees to the room, and callers of insert() have looked the key up before.
void rib_index::place(rib_route *r, uint64_t h)
{
    size_t mask = cap_ - 1;
    size_t i = h & mask;
    while (slot(i) != 0)
        i = (i + 1) & mask;
    slot(i) = tag_of(h) | reinterpret_cast<uint64_t>(r);
}

// The new block is allocated before the old one is given up, so a failure leaves the index usable
// at its old size.
bool rib_index::grow()
{
    size_t cap = cap_ == 0 ? 16 : cap_ * 2;
    rib_block fresh;
    if (!fresh.allocate(cap * sizeof(uint64_t), true))
        return false;
    rib_block old = std::move(slots_);
    size_t old_cap = cap_;
    slots_ = std::move(fresh);
    cap_ = cap;
    for (size_t i = 0; i < old_cap; i++) {
        uint64_t s = static_cast<uint64_t *>(old.data())[i];
        if (s != 0) {
            rib_route *r = route_of(s);
            // Slots hold only a part of the hash, and a home position depends on the capacity, so
            // the full hash is computed again for the larger mask.
            place(r, hash(r->prefix, r->len));
        }
    }
    return true;
}

// With 16 slots the twelfth route still fits (48 is not above 48) and the thirteenth doubles the
// index to 32. With no slots yet the first route makes it grow to 16. On false, nothing was
// inserted.
bool rib_index::insert(rib_route *r)
{
    // At most three quarters full: a miss stops after a few probes.
    if ((count_ + 1) * 4 > cap_ * 3 && !grow())
        return false;
    place(r, hash(r->prefix, r->len));
    count_++;
    return true;
}

// The route must be in the index, since the search compares pointers and has no other end. Its
// prefix and length must still be intact, because they lead to the slot.
void rib_index::erase(const rib_route *r)
{
    size_t mask = cap_ - 1;
    size_t i = hash(r->prefix, r->len) & mask;
    while (route_of(slot(i)) != r)
        i = (i + 1) & mask;
    // Shift later members of the probe run back, so that no gap hides them.
    for (size_t j = (i + 1) & mask; slot(j) != 0; j = (j + 1) & mask) {
        rib_route *m = route_of(slot(j));
        size_t home = hash(m->prefix, m->len) & mask;
        // A member may fill the hole at i unless its home lies after i and up to j, going round
        // the end. With the hole at 3 and a member at 5, home 4 stays and home 2 moves. With 16
        // slots, the hole at 15 and a member at 1, home 0 stays and home 15 moves.
        bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            slot(i) = slot(j);
            i = j;
        }
    }
    slot(i) = 0;
    count_--;
    // An emptied index gives its memory back; find() and insert() both cope with a capacity of 0.
    if (count_ == 0) {
        slots_.release();
        cap_ = 0;
    }
}

// --- Route pool ------------------------------------------------------------------------

rib_route *rib_route_pool::make()
{
    void *room;
    // Freed places are used again before new ones, so a table whose routes come and go does not
    // grow. Null is returned only when a new chunk cannot be allocated.
    if (free_ != nullptr) {
        room = free_;
        free_ = free_->next;
    } else {
        if (used_ == cap_) {
            // Chunks double in size up to a fixed number of bytes. used_ and cap_ describe the
            // last chunk only; earlier ones are full, apart from places on the free list.
            size_t cap = cap_ == 0 ? FIRST_CHUNK : std::min(cap_ * 2, BIG_CHUNK_BYTES / sizeof(rib_route));
            rib_block chunk;
            if (!chunk.allocate(cap * sizeof(rib_route), false))
                return nullptr;
            chunks_.push_back(std::move(chunk));
            cap_ = cap;
            used_ = 0;
        }
        rib_route *base = static_cast<rib_route *>(chunks_.back().data());
        room = base + used_++;
        // Routes are handed out in address order: ask for the lines of the
        // next ones now, so that filling them does not wait for memory.
        if (used_ + PREFETCH_AHEAD < cap_) {
            __builtin_prefetch(base + used_ + PREFETCH_AHEAD, 1);
            __builtin_prefetch(reinterpret_cast<char *>(base + used_ + PREFETCH_AHEAD) + 64, 1);
        }
    }
    return new (room) rib_route;
}

// The destructor runs first, to give back the route's path array. Then the dead route's own memory
// holds the list link. The memory stays in its chunk, so r must not be read after this.
void rib_route_pool::free(rib_route *r)
{
    r->~rib_route();
    auto *n = reinterpret_cast<free_node *>(r);
    n->next = free_;
    free_ = n;
}

// Counts whole chunks, including places not handed out or on the free list.
size_t rib_route_pool::bytes() const
{
    size_t n = 0;
    for (const rib_block &c : chunks_)
        n += c.bytes();
    return n;
}

// Routes are built by placement new inside raw chunks, which know nothing of their content. Their
// destructors must be run by hand while the index can still list them, or path arrays would leak.
rib_table::~rib_table()
{
    index.each([](rib_route *r) { r->~rib_route(); });
}

// --- Tables and registrations ----------------------------------------------------------

rib::rib(rib_sink *sink) : sink_(sink) {}

// Purge timers are the sink's: they go with it (the server runs none once it
// stops), so the RIB leaves them alone here.
rib::~rib() = default;

rib_table *rib::find_table(uint32_t id)
{
    auto it = tables_.find(id);
    return it == tables_.end() ? nullptr : it->second.get();
}

const rib_table *rib::table(uint32_t id) const
{
    auto it = tables_.find(id);
    return it == tables_.end() ? nullptr : it->second.get();
}

// Tables are held through pointers, so the returned one stays valid while others are added. The id
// must not be in use: assigning over it would destroy the table there.
rib_table *rib::make_table(uint32_t id, uint8_t alen)
{
    auto t = std::make_unique<rib_table>();
    t->id = id;
    t->alen = alen;
    rib_table *p = t.get();
    tables_[id] = std::move(t);
    return p;
}

// May destroy *t, so callers must not use it afterwards. Anything that would be lost keeps the
// table: routes, registered next hops, chains from other tables, opaque data, operator settings,
// armed refusals and registrations.
void rib::drop_table_if_unused(rib_table *t)
{
    if (t->routes() != 0 || !t->nhs.empty() || !t->via.empty() || !t->opaques.empty() || t->absent || t->limit != 0 ||
        !t->table_refusal.empty() || !t->route_refusals.empty() || !t->path_refusals.empty())
        return;
    for (auto &reg : t->regs)
        if (reg != nullptr)
            return;
    // A next hop waiting in dirty_ carries a pointer to its table, which must outlive the next
    // flush.
    for (auto &d : dirty_)
        if (d.first == t)
            return;
    tables_.erase(t->id);
}

// The gate for requests from a connection: a client id is an index into regs, and it counts only
// if that slot belongs to this connection. Operator registrations are out of reach, and an unknown
// table gives null as well.
rib_registration *rib::owned(rib_table *t, rib_conn_id conn, uint16_t client_id)
{
    if (t == nullptr || client_id >= t->regs.size())
        return nullptr;
    rib_registration *reg = t->regs[client_id].get();
    return reg != nullptr && reg->conn == conn && reg->state != rib_reg_state::OPERATOR ? reg : nullptr;
}

// Reuses the lowest hole before growing the list: with slots 0 and 2 taken it gives 1. It reserves
// nothing, and a result equal to regs.size() tells the caller to append.
uint16_t rib::free_slot(rib_table *t) const
{
    for (size_t i = 0; i < t->regs.size(); i++)
        if (t->regs[i] == nullptr)
            return (uint16_t)i;
    return t->regs.size() < IP_RIB_CLIENT_ID_NONE ? (uint16_t)t->regs.size() : IP_RIB_CLIENT_ID_NONE;
}

// Finds or makes the registration for a protocol and instance. The id handed out is valid in this
// table only. The table is created on demand, with its address length fixed from then on.
ekkono rib::register_protocol(rib_conn_id conn, uint32_t family, const sr_rib_register_req &req,
                              uint16_t *client_id)
{
    uint8_t alen = alen_of_family(family);
    if (req.protocol.empty() || req.protocol.size() > IP_RIB_PROTO_NAME_MAX ||
        req.instance.size() > IP_RIB_PROTO_NAME_MAX || req.table_id == 0 || alen == 0)
        return IP_RIB_ERR_BAD_ARG;
    uint8_t table_alen = alen_of_table(req.table_id);
    if (table_alen != 0 && table_alen != alen)
        return IP_RIB_ERR_FAMILY;
    rib_table *t = find_table(req.table_id);
    if (t != nullptr && t->alen != alen)
        return IP_RIB_ERR_FAMILY;
    if (t == nullptr)
        t = make_table(req.table_id, alen);

    // Protocol and instance identify a registration. A match is reused with its id and paths, also
    // when it still belongs to another connection, which then loses it. Operator registrations of
    // the same name are passed over.
    for (size_t i = 0; i < t->regs.size(); i++) {
        rib_registration *reg = t->regs[i].get();
        if (reg == nullptr || reg->state == rib_reg_state::OPERATOR || reg->protocol != req.protocol ||
            reg->instance != req.instance)
            continue;
        if (reg->conn != conn)
            take_back(t, (uint16_t)i, conn);
        *client_id = (uint16_t)i;
        return 0;
    }
    uint16_t id = free_slot(t);
    // A table with no slot left has registrations and stays; the call matters only for a table
    // that nothing holds.
    if (id == IP_RIB_CLIENT_ID_NONE) {
        drop_table_if_unused(t);
        return IP_RIB_ERR_FULL;
    }
    auto reg = std::make_unique<rib_registration>();
    reg->protocol = req.protocol;
    reg->instance = req.instance;
    reg->conn = conn;
    reg->flags = req.flags;
    reg->is_static = req.is_static;
    reg->max_distance = req.max_distance;
    reg->purge_seconds = req.purge_seconds;
    reg->capabilities = req.capabilities;
    if (id == t->regs.size())
        t->regs.push_back(std::move(reg));
    else
        t->regs[id] = std::move(reg);
    *client_id = id;
    return 0;
}

// A registration changes hands: until the new owner's update complete, its
// paths count as stale.
void rib::take_back(rib_table *t, uint16_t client_id, rib_conn_id conn)
{
    rib_registration *reg = t->regs[client_id].get();
    // An orphan that is claimed in time must not be purged later, so its timer goes before the new
    // connection is entered.
    if (reg->purge_timer != 0)
        sink_->cancel_timer(reg->purge_timer);
    reg->purge_timer = 0;
    reg->conn = conn;
    reg->state = rib_reg_state::RESYNC;
    reg->stale = 0;
    // Without paths there is nothing to mark, which saves a walk over the entire table.
    if (reg->paths == 0)
        return;
    t->index.each([&](rib_route *r) {
        for (rib_path &p : r->paths)
            if (p.owner == client_id && (p.bits & RIB_PATH_STALE) == 0) {
                p.bits |= RIB_PATH_STALE;
                reg->stale++;
            }
    });
}

ekkono rib::unregister_protocol(rib_conn_id conn, uint16_t client_id, uint32_t table_id)
{
    rib_table *t = find_table(table_id);
    if (owned(t, conn, client_id) == nullptr)
        return IP_RIB_ERR_NOT_REGISTERED;
    // The order matters: removing the paths queues next hops, the flush needs the table to answer
    // them, and only then may the table go.
    remove_registration(t, client_id);
    flush_next_hops();
    drop_table_if_unused(t);
    drop_unused_now();
    return 0;
}

// Paths are removed while the slot is still filled, because remove_path() counts them off the
// registration. Next hops are only queued; the caller flushes.
void rib::remove_registration(rib_table *t, uint16_t client_id)
{
    rib_registration *reg = t->regs[client_id].get();
    if (reg->purge_timer != 0)
        sink_->cancel_timer(reg->purge_timer);
    if (reg->paths != 0)
        remove_paths_where(t, nullptr, [&](const rib_path &p) { return p.owner == client_id; });
    t->regs[client_id].reset();
    // Only empty slots at the end are cut off. A hole in the middle stays, since client ids are
    // positions and the later ones must not move.
    while (!t->regs.empty() && t->regs.back() == nullptr)
        t->regs.pop_back();
}

ekkono rib::update_complete(rib_conn_id conn, uint16_t client_id, uint32_t table_id)
{
    rib_table *t = find_table(table_id);
    rib_registration *reg = owned(t, conn, client_id);
    if (reg == nullptr)
        return IP_RIB_ERR_NOT_REGISTERED;
    if (reg->state == rib_reg_state::RESYNC) {
        // What still carries the stale mark was not sent again since the registration changed
        // hands, so it goes now. Paths sent again lost the mark in path_add().
        if (reg->stale != 0)
            remove_paths_where(t, nullptr, [&](const rib_path &p) {
                return p.owner == client_id && (p.bits & RIB_PATH_STALE) != 0;
            });
        reg->stale = 0;
        reg->state = rib_reg_state::BOUND;
    }
    // Next-hop changes go out before the converged message, so by then the client has been told
    // what its routes led to.
    flush_next_hops();
    drop_unused_now();
    sink_->converged(conn, table_id);
    return 0;
}

// Registrations without a purge time lose their paths at once; the others become orphans whose
// paths stay until the timer runs out or the protocol registers again. The connection's next-hop
// registrations go in either case.
void rib::connection_gone(rib_conn_id conn)
{
    std::vector<rib_table *> touched;
    for (auto &[id, t] : tables_) {
        bool touch = false;
        for (size_t i = 0; i < t->regs.size(); i++) {
            rib_registration *reg = t->regs[i].get();
            if (reg == nullptr || reg->conn != conn || reg->state == rib_reg_state::OPERATOR)
                continue;
            touch = true;
            if (reg->purge_seconds == 0) {
                remove_registration(t.get(), (uint16_t)i);
                continue;
            }
            reg->conn = 0;
            reg->state = rib_reg_state::ORPHANED;
            uint32_t table_id = t->id;
            std::string protocol = reg->protocol, instance = reg->instance;
            // Computed in 64 bits and capped: 5000000 s would be 5000000000 ms, more than the
            // timer's 32 bits hold, so it waits 4294967295 ms.
            uint64_t ms = std::min<uint64_t>((uint64_t)reg->purge_seconds * MS_PER_S, UINT32_MAX);
            // The timer keeps the table id and slot number, not pointers, because the table may be
            // gone when it fires. It then acts only if that slot still holds an orphan.
            reg->purge_timer = sink_->add_timer((uint32_t)ms, [this, table_id, i] {
                rib_table *pt = find_table(table_id);
                if (pt == nullptr || i >= pt->regs.size() || pt->regs[i] == nullptr ||
                    pt->regs[i]->state != rib_reg_state::ORPHANED)
                    return;
                // The timer has just fired; with the number cleared, remove_registration() does
                // not try to cancel it.
                pt->regs[i]->purge_timer = 0;
                remove_registration(pt, (uint16_t)i);
                flush_next_hops();
                drop_table_if_unused(pt);
                drop_unused_now();
            });
        }
        for (auto it = t->nhs.begin(); it != t->nhs.end();) {
            auto &conns = it->second.conns;
            auto gone = std::remove(conns.begin(), conns.end(), conn);
            if (gone != conns.end()) {
                touch = true;
                conns.erase(gone, conns.end());
            }
            // A dirty node is still referred to by dirty_, so erasing it here would leave a
            // dangling pointer. flush_next_hops() erases it once it is off that list.
            if (conns.empty() && !it->second.dirty) {
                unlink_via(t.get(), &it->second);
                it = t->nhs.erase(it);
            } else
                ++it;
        }
        if (touch)
            touched.push_back(t.get());
    }
    // Tables are dropped only after the loop over tables_ and after the flush, since dropping one
    // inside the loop would invalidate the iterator.
    flush_next_hops();
    for (rib_table *t : touched)
        drop_table_if_unused(t);
    drop_unused_now();
}

// --- Routes and selection ----------------------------------------------------------------

rib_route *rib::make_route(rib_table *t, const rib_key &k)
{
    rib_route *r = t->pool.make();
    if (r == nullptr)
        return nullptr;
    memcpy(r->prefix, k.addr, 16);
    r->len = k.len;
    // If the index cannot grow, the place goes back to the pool and the table is as before. The
    // caller must have checked that the key is absent.
    if (!t->index.insert(r)) {
        t->pool.free(r);
        return nullptr;
    }
    t->len_count[k.len]++;
    // Can turn the table full and notify clients, so a caller that cares reads t->full again
    // afterwards.
    count_limit(t);
    return r;
}

// Expects a route whose paths have been removed already, because no path counts are adjusted here.
// The index entry goes first, as finding it needs the route's prefix, and r is invalid afterwards.
void rib::drop_route(rib_table *t, rib_route *r)
{
    t->index.erase(r);
    t->len_count[r->len]--;
    t->pool.free(r);
    count_limit(t);
}

// Full and not full follow the route count against the limit.
void rib::count_limit(rib_table *t)
{
    // A limit of 0 means none. With a limit of 100 the hundredth route makes the table full and
    // falling to 99 ends that; an event goes out only when the state flips.
    bool full = t->limit != 0 && t->routes() >= t->limit;
    if (full == t->full)
        return;
    t->full = full;
    tell_table(t, full ? IP_RIB_TABLE_EVT_FULL : IP_RIB_TABLE_EVT_NOT_FULL);
}

// The lowest distance wins, and on a tie the owner of the earliest such path. With distances 110
// (owner 0), 110 (owner 1) and 110 (owner 0), both paths of owner 0 are selected and owner 1 gets
// none.
void rib::select(rib_route *r) const
{
    uint32_t best = UINT32_MAX;
    uint16_t winner = 0;
    for (const rib_path &p : r->paths)
        if (p.distance < best) {
            best = p.distance;
            winner = p.owner;
        }
    for (rib_path &p : r->paths) {
        if (p.distance == best && p.owner == winner)
            p.bits |= RIB_PATH_SELECTED;
        else
            p.bits &= (uint8_t)~RIB_PATH_SELECTED;
    }
}

// A digest of what next-hop answers can depend on, taken before and after a change. The first
// selected path is kept field by field, further ones are folded into a hash. No route or no
// selected path gives the empty signature.
rib::route_sig rib::signature(const rib_route *r) const
{
    route_sig s;
    if (r == nullptr)
        return s;
    for (const rib_path &p : r->paths) {
        if ((p.bits & RIB_PATH_SELECTED) == 0)
            continue;
        if (!s.exists) {
            s.exists = true;
            s.owner = p.owner;
            s.distance = p.distance;
            s.metric = p.metric;
            s.ifh = p.ifh;
            s.nh_table = p.nh_table;
            memcpy(s.nh, p.nh, 16);
            continue;
        }
        // A chain takes another selected path when the first goes through
        // the address being resolved: what those lead to counts too.
        uint64_t a, b;
        memcpy(&a, p.nh, 8);
        memcpy(&b, p.nh + 8, 8);
        uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^
                     (((uint64_t)p.ifh << 32 | p.nh_table) * 0x165667B19E3779F9ull);
        s.others = (s.others ^ h) * 0x100000001B3ull + 1;
    }
    return s;
}

void rib::route_changed(rib_table *t, const rib_key &k, const route_sig &before, const rib_route *after)
{
    // Changes that leave the selected paths alike, such as a new path with a worse distance, wake
    // no next hop. select() must have run on the route by now, as only selected paths enter the
    // signature.
    if (!(signature(after) == before))
        mark_covered(t, k);
}

// The one place where a path leaves a route, so that the counts of registration and table follow.
// The counters come first, because erase() shifts or frees the storage p refers to. An emptied
// route is left to the caller.
void rib::remove_path(rib_table *t, rib_route *r, size_t i)
{
    rib_path &p = r->paths[i];
    if (p.owner < t->regs.size() && t->regs[p.owner] != nullptr) {
        rib_registration *reg = t->regs[p.owner].get();
        reg->paths--;
        if (p.bits & RIB_PATH_STALE)
            reg->stale--;
    }
    t->paths--;
    r->paths.erase(i);
}

// Removes matching paths from one route, or from the entire table when only is null. Routes left
// empty are dropped, so a pointer passed as only may be dead afterwards. Affected next hops are
// queued for the caller's flush.
template <class F> void rib::remove_paths_where(rib_table *t, rib_route *only, F drop)
{
    // Routes are collected first, because dropping one moves slots in the index and would upset a
    // running walk.
    std::vector<rib_route *> routes;
    if (only != nullptr)
        routes.push_back(only);
    else
        t->index.each([&](rib_route *r) { routes.push_back(r); });
    for (rib_route *r : routes) {
        route_sig before = signature(r);
        bool any = false;
        // Going backwards, an erase shifts only paths that were already looked at.
        for (size_t i = r->paths.size(); i-- > 0;)
            if (drop(r->paths[i])) {
                remove_path(t, r, i);
                any = true;
            }
        if (!any)
            continue;
        // The key is copied since the route may be gone by the time route_changed() needs it.
        rib_key k;
        memcpy(k.addr, r->prefix, 16);
        k.len = r->len;
        if (r->paths.size() == 0) {
            drop_route(t, r);
            r = nullptr;
        } else {
            select(r);
        }
        route_changed(t, k, before, r);
    }
}

// --- Next hops -------------------------------------------------------------------------

const rib_route *rib::longest_match(const rib_table *t, const uint8_t *addr, uint32_t len,
                                    const uint8_t *self) const
{
    // len caps the match: a next hop registered as a /24 is answered by a /24 or shorter, not by a
    // /32 inside it.
    uint32_t top = std::min<uint32_t>(len, t->alen * 8u);
    // Runs from the longest length down to 0, one exact look-up per length that has routes. In a
    // table with only /0, /8 and /24 routes, a host look-up probes the index at most three times.
    for (uint32_t l = top + 1; l-- > 0;) {
        if (t->len_count[l] == 0)
            continue;
        rib_key k = key_of(addr, l, t->alen);
        const rib_route *r = t->index.find(k);
        if (r == nullptr)
            continue;
        if (self == nullptr)
            return r;
        // A route that would resolve the next hop through itself does not count.
        for (const rib_path &p : r->paths)
            if ((p.bits & RIB_PATH_SELECTED) && !path_nh_is(p, self, t->alen))
                return r;
    }
    return nullptr;
}

namespace {

// The first selected path of a route that does not go through addr itself.
const rib_path *path_for(const rib_route *r, const uint8_t *addr, uint32_t alen)
{
    // Must skip the same paths as the self test in longest_match(), so that a route accepted there
    // yields a path here.
    for (const rib_path &p : r->paths)
        if ((p.bits & RIB_PATH_SELECTED) && !path_nh_is(p, addr, alen))
            return &p;
    return nullptr;
}

}  // namespace

// Follows next hops from route to route until a path has an interface. Say A matches a /16 whose
// path has next hop B and no interface, and B matches a /24 on interface 7 without next hop. The
// answer is then match /16, first hop B, interface 7. On an early return the answer stays
// unresolved, but *via holds the steps tried.
void rib::resolve(const rib_table *t, const rib_key &k, sr_rib_nh_answer *a, std::vector<rib_via> *via) const
{
    *a = sr_rib_nh_answer{};
    a->table_id = t->id;
    a->address.set(k.addr, t->alen);
    a->length = k.len;
    a->first_hop.set(nullptr, t->alen);
    a->match.set(nullptr, t->alen);
    via->clear();
    const rib_route *r = longest_match(t, k.addr, k.len, k.addr);
    if (r == nullptr)
        return;
    const rib_path *p = path_for(r, k.addr, t->alen);
    if (p == nullptr)
        return;
    const rib_route *chain[RESOLVE_DEPTH] = {r};
    size_t depth = 1;
    const rib_table *at = t;
    uint8_t addr[16];
    memcpy(addr, k.addr, 16);
    // Down to a path with an interface: each path without one sends the
    // look-up on to its next hop (or, for a path that names another table
    // only, to the same address there).
    while (p->ifh == 0) {
        uint32_t next_id = p->nh_table != 0 ? p->nh_table : at->id;
        bool nh = !all_zero(p->nh, at->alen);
        if (!nh && next_id == at->id)
            return;  // neither interface, next hop nor table: nowhere to go
        uint8_t next_addr[16];
        memcpy(next_addr, nh ? p->nh : addr, 16);
        uint8_t host = (uint8_t)(at->alen * 8u);
        uint8_t table_alen = alen_of_table(next_id);
        if (table_alen != 0 && table_alen != at->alen)
            return;  // a table of the other family
        // Recorded before the step is tried: if the table or route is missing now, its later
        // arrival must still mark this next hop for another look.
        via->push_back(rib_via{next_id, key_of(next_addr, host, at->alen)});
        const rib_table *next = next_id == at->id ? at : table(next_id);
        // Ends the walk when the table is unknown or the chain array is full; the next hop then
        // counts as unresolved.
        if (next == nullptr || next->alen != at->alen || depth == RESOLVE_DEPTH)
            return;
        const rib_route *q = longest_match(next, next_addr, host, next_addr);
        // Meeting a route already in the chain means a loop, which would go on until the depth
        // limit.
        if (q == nullptr || std::find(chain, chain + depth, q) != chain + depth)
            return;
        chain[depth++] = q;
        p = path_for(q, next_addr, at->alen);
        if (p == nullptr)
            return;
        at = next;
        memcpy(addr, next_addr, 16);
    }
    // The match speaks for the next hop; the end of the chain says where it goes.
    const rib_path *first = path_for(r, k.addr, t->alen);
    a->resolved = 1;
    a->match.set(r->prefix, t->alen);
    a->match_len = r->len;
    // A last path without next hop means the address is reached directly, so the address last
    // looked up is itself the first hop.
    a->first_hop.set(all_zero(p->nh, t->alen) ? addr : p->nh, t->alen);
    a->ifhandle = p->ifh;
    // Metric, distance and protocol come from the route that matched the registered address, not
    // from the end of the chain.
    a->metric = first->metric;
    a->distance = first->distance;
    if (first->owner < t->regs.size() && t->regs[first->owner] != nullptr)
        a->protocol = t->regs[first->owner]->protocol;
}

void rib::answer(rib_table *t, const rib_key &k, rib_nh_node *node)
{
    std::vector<rib_via> via;
    resolve(t, k, &node->last, &via);
    // An unchanged chain keeps its index entries. Otherwise the old entries must go before
    // node->via is replaced, as that list is what finds them.
    if (via == node->via)
        return;
    unlink_via(t, node);
    node->via = std::move(via);
    link_via(t, node);
}

void rib::link_via(rib_table *t, rib_nh_node *node)
{
    for (const rib_via &v : node->via) {
        // A chain into a table the RIB does not hold yet: the table is made
        // to hold the index, so that its first routes are noticed.
        rib_table *at = find_table(v.table_id);
        if (at == nullptr)
            at = make_table(v.table_id, t->alen);
        at->via.emplace(v.addr, rib_nh_ref{t, node});
    }
}

// Undoes link_via(): one index entry is removed for each step. It must run before a node is
// erased, or mark_covered() would later follow a dangling pointer.
void rib::unlink_via(rib_table *t, rib_nh_node *node)
{
    for (const rib_via &v : node->via) {
        rib_table *at = find_table(v.table_id);
        if (at == nullptr)
            continue;
        auto range = at->via.equal_range(v.addr);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.node == node) {
                at->via.erase(it);
                break;
            }
        // Another table may have existed only for this entry. It is noted and not dropped here,
        // because callers can be in the middle of a walk over tables_.
        if (at != t)
            drop_unused_later(at->id);
    }
    node->via.clear();
}

void rib::drop_unused_later(uint32_t table_id)
{
    maybe_unused_.push_back(table_id);
}

void rib::drop_unused_now()
{
    // Works on ids, so a table listed twice or already gone is simply not found. Callers must not
    // be walking tables_ now.
    std::vector<uint32_t> ids;
    ids.swap(maybe_unused_);
    for (uint32_t id : ids)
        if (rib_table *t = find_table(id))
            drop_table_if_unused(t);
}

void rib::mark(rib_table *t, rib_nh_node *node)
{
    // The flag keeps a next hop on the list once, however many routes around it change in one
    // operation.
    if (node->dirty)
        return;
    node->dirty = true;
    dirty_.emplace_back(t, node);
}

// The registered next hops inside prefix are one run of the address order,
// and so are the addresses chains went through.
void rib::mark_covered(rib_table *t, const rib_key &prefix)
{
    // Length 0 puts the start before each key with the same address, so shorter ones are met too.
    rib_key from = prefix;
    from.len = 0;
    for (auto it = t->nhs.lower_bound(from); it != t->nhs.end(); ++it) {
        if (!rib_covers(prefix.addr, prefix.len, it->first.addr))
            break;
        // A /24 registration cannot be answered by a /28 route, so such a change does not concern
        // it. It is passed over without ending the run, as longer keys may follow.
        if (it->first.len >= prefix.len)
            mark(t, &it->second);
    }
    for (auto it = t->via.lower_bound(from); it != t->via.end(); ++it) {
        if (!rib_covers(prefix.addr, prefix.len, it->first.addr))
            break;
        // The queued table is the one where the next hop is registered, which need not be the
        // table whose route changed.
        mark(it->second.table, it->second.node);
    }
}

// Answers the queued next hops again and reports only real differences. It runs after the changes
// of an operation are complete, so clients do not hear of states in between.
void rib::flush_next_hops()
{
    std::vector<std::pair<rib_table *, rib_nh_node *>> work;
    // The list was taken over and the flags are cleared first, so a next hop marked from here on
    // enters a fresh list.
    work.swap(dirty_);
    for (auto &[t, node] : work)
        node->dirty = false;
    // Nodes know their own key through the last answer. Each client hears
    // of all its changed next hops in one message.
    std::map<rib_conn_id, std::vector<sr_rib_nh_answer>> told;
    for (auto &[t, node] : work) {
        if (node->conns.empty())
            continue;  // goes below
        rib_key k = key_of(node->last.address.bytes, node->last.length, t->alen);
        sr_rib_nh_answer before = node->last;
        answer(t, k, node);
        // Different routes on the way can still lead to an equal answer, and then nobody is told.
        if (node->last == before)
            continue;
        for (rib_conn_id conn : node->conns)
            told[conn].push_back(node->last);
    }
    for (auto &[conn, answers] : told)
        sink_->next_hops_changed(conn, answers);
    // Next hops that lost their last connection while queued are erased only now, when neither
    // dirty_ nor the loops above need them. The key is copied because erasing destroys the node.
    for (auto &[t, node] : work)
        if (node->conns.empty()) {
            rib_key k = key_of(node->last.address.bytes, node->last.length, t->alen);
            unlink_via(t, node);
            t->nhs.erase(k);
        }
}

// Answers at once and remembers the connection for later changes. Registering the same prefix
// again only returns the current answer, and a table the RIB does not hold yet is created so that
// its first routes are noticed.
ekkono rib::next_hop_register(rib_conn_id conn, uint32_t family, const sr_rib_nh_req &req, sr_rib_nh_answer *a)
{
    uint8_t alen = alen_of_family(family);
    if (req.table_id == 0 || alen == 0 || req.length > alen * 8u)
        return IP_RIB_ERR_BAD_ARG;
    if (req.address.len != alen)
        return IP_RIB_ERR_FAMILY;
    rib_table *t = find_table(req.table_id);
    if (t == nullptr) {
        uint8_t table_alen = alen_of_table(req.table_id);
        if (table_alen != 0 && table_alen != alen)
            return IP_RIB_ERR_FAMILY;
        t = make_table(req.table_id, alen);
    } else if (t->alen != alen) {
        return IP_RIB_ERR_FAMILY;
    }
    rib_key k = key_of(req.address.bytes, req.length, alen);
    rib_nh_node &node = t->nhs[k];
    // A connection is listed once, so it gets a change once and a single unregister ends it.
    if (std::find(node.conns.begin(), node.conns.end(), conn) == node.conns.end())
        node.conns.push_back(conn);
    answer(t, k, &node);
    *a = node.last;
    drop_unused_now();
    return 0;
}

// Address and length must give the same masked key as at registration. A connection that does not
// hold the next hop gets not found, and others holding it are unaffected.
ekkono rib::next_hop_unregister(rib_conn_id conn, const sr_rib_nh_req &req)
{
    rib_table *t = find_table(req.table_id);
    if (t == nullptr || req.address.len != t->alen || req.length > t->alen * 8u)
        return IP_RIB_ERR_NOT_FOUND;
    rib_key k = key_of(req.address.bytes, req.length, t->alen);
    auto it = t->nhs.find(k);
    if (it == t->nhs.end())
        return IP_RIB_ERR_NOT_FOUND;
    auto &conns = it->second.conns;
    auto c = std::find(conns.begin(), conns.end(), conn);
    if (c == conns.end())
        return IP_RIB_ERR_NOT_FOUND;
    conns.erase(c);
    // Connections share one node per prefix, so it goes with the last of them. A dirty one is left
    // for flush_next_hops().
    if (conns.empty() && !it->second.dirty) {
        unlink_via(t, &it->second);
        t->nhs.erase(it);
    }
    drop_table_if_unused(t);
    drop_unused_now();
    return 0;
}

// A connection with several registrations in the table hears of an event once. Slots without a
// connection, such as orphans, are skipped.
void rib::tell_table(rib_table *t, uint32_t type)
{
    std::vector<rib_conn_id> told;
    for (auto &reg : t->regs) {
        if (reg == nullptr || reg->conn == 0 || std::find(told.begin(), told.end(), reg->conn) != told.end())
            continue;
        told.push_back(reg->conn);
        sink_->table_changed(reg->conn, t->id, type);
    }
}

// --- Batches -----------------------------------------------------------------------------

struct rib::batch_ctx {
    rib_conn_id conn;
    uint32_t max_paths;
    sr_rib_batch_rep *rep;
    // The open table (null when the RIB does not know it).
    bool in_table = false;
    rib_table *table = nullptr;
    uint16_t owner = 0;
    bool skip_table = true;  // no table header yet, or its table was refused
    // Slots are kept as indexes because results grows while the table is open and may move in
    // memory.
    size_t table_slot = 0;
    // A route met the limit or reached it; end_table() then turns an OK result into FULL.
    bool table_full_seen = false;
    // The open route.
    bool in_route = false;
    // While set, the route's paths are answered as skipped and the route itself gets route_code.
    bool route_refused = false;
    int32_t route_code = 0;
    size_t route_slot = 0;
    rib_key key;
    rib_route *route = nullptr;
    bool existed = false;
    bool changed = false;
    // Taken before the first change to the route, for end_route() to compare with.
    route_sig before;
    // Paths do not carry distance, tag and local label themselves; path_add() takes them from the
    // route's header.
    sr_rib_rec_route header;
    // What the send answers.
    bool not_created = false, no_memory = false, too_many = false, limit = false, refused = false;
};

// Records nest by order alone: a route belongs to the table before it, a path to the route before
// it. Tables, routes and paths get one result each in record order, so table, route, path, path
// gives four. Opaque records get none.
ekkono rib::batch(rib_conn_id conn, sr_reader &in, uint32_t max_paths, sr_rib_batch_rep *rep)
{
    batch_ctx b;
    b.conn = conn;
    b.max_paths = max_paths != 0 ? max_paths : 1;
    b.rep = rep;
    rep->results.clear();
    // Only a guess to avoid reallocation; a wrong one does not change the results.
    rep->results.reserve(in.remaining() / 24);
    ekkono rc = 0;
    sr_rib_rec_table table;
    sr_rib_rec_route route;
    sr_rib_rec_path path;
    sr_rib_rec_opaque opaque;
    while (rc == 0 && in.remaining() != 0) {
        switch (in.u8()) {
        case SR_RIB_REC_TABLE:
            if (!sr_read(in, table)) {
                rc = IP_RIB_ERR_BATCH_MSG;
                break;
            }
            end_table(b);
            batch_table(b, table);
            break;
        case SR_RIB_REC_ROUTE:
            if (!sr_read(in, route) || !b.in_table) {
                rc = IP_RIB_ERR_BATCH_MSG;
                break;
            }
            // The previous route is closed first, so its result and selection are final before the
            // shared fields are set for the next.
            end_route(b);
            batch_route(b, route);
            break;
        case SR_RIB_REC_PATH:
            // Closing a table closes its route too, so a path directly after a table header is
            // malformed.
            if (!sr_read(in, path) || !b.in_route ||
                (path.op != IP_RIB_PATH_OP_ADD && path.op != IP_RIB_PATH_OP_DELETE)) {
                rc = IP_RIB_ERR_BATCH_MSG;
                break;
            }
            rep->results.push_back(batch_path(b, path));
            break;
        case SR_RIB_REC_OPAQUE:
            if (!sr_read(in, opaque) || !b.in_table) {
                rc = IP_RIB_ERR_BATCH_MSG;
                break;
            }
            batch_opaque(b, opaque);
            break;
        default:
            rc = IP_RIB_ERR_BATCH_MSG;
        }
    }
    // Runs after a malformed record as well: records before it have been applied, and the open
    // route still needs its selection and its next hops their update.
    end_table(b);
    flush_next_hops();
    drop_unused_now();
    if (rc != 0) {
        // The results are dropped, but changes made by earlier records stay in the tables.
        rep->results.clear();
        rep->send_result = IP_RIB_SEND_MSG_ERROR;
        return rc;
    }
    // One code sums up the send. If several things went wrong, the first in this list is reported,
    // so a lack of memory hides a met limit.
    rep->send_result = b.not_created ? IP_RIB_SEND_NOT_CREATED
                       : b.no_memory ? IP_RIB_SEND_NO_MEMORY
                       : b.too_many  ? IP_RIB_SEND_TOO_MANY_PATHS
                       : b.limit     ? IP_RIB_SEND_TABLE_LIMIT
                       : b.refused   ? IP_RIB_SEND_REFUSED
                                     : IP_RIB_SEND_OK;
    return 0;
}

// Opens a table: its result slot is taken now, ahead of its routes, and settled in end_table().
void rib::batch_table(batch_ctx &b, const sr_rib_rec_table &rec)
{
    b.table_slot = b.rep->results.size();
    b.rep->results.push_back(IP_RIB_TBL_RES_OK);
    b.table = find_table(rec.table_id);
    b.owner = rec.client_id;
    b.skip_table = false;
    b.table_full_seen = false;
    int32_t result = IP_RIB_TBL_RES_OK;
    bool hit = false;
    // An armed refusal replaces the checks on the table's state below.
    if (b.table != nullptr && !b.table->table_refusal.empty()) {
        rib_refusal &f = b.table->table_refusal.front();
        hit = true;
        result = f.code;
        if (f.count > 0 && --f.count == 0)
            b.table->table_refusal.clear();
    }
    if (!hit) {
        if (b.table != nullptr && b.table->absent)
            result = IP_RIB_TBL_RES_NOT_CREATED;
        else if (owned(b.table, b.conn, rec.client_id) == nullptr)
            result = IP_RIB_TBL_RES_NOT_REGISTERED;
        else if (b.table->full)
            b.table_full_seen = true;
    }
    // Other armed codes let the routes through, but only with a registration this connection owns,
    // because path_add() uses it without a check. An unknown table fails here too, so its null
    // pointer is not followed.
    if (result == IP_RIB_TBL_RES_NOT_CREATED || result == IP_RIB_TBL_RES_NOT_REGISTERED ||
        owned(b.table, b.conn, rec.client_id) == nullptr)
        b.skip_table = true;
    if (result == IP_RIB_TBL_RES_FULL)
        b.table_full_seen = true;
    b.rep->results[b.table_slot] = result;
    b.in_table = true;
}

void rib::end_table(batch_ctx &b)
{
    end_route(b);
    if (!b.in_table)
        return;
    b.in_table = false;
    // The reference is taken only now that no further result is added under this table.
    int32_t &result = b.rep->results[b.table_slot];
    if (b.table_full_seen && result == IP_RIB_TBL_RES_OK)
        result = IP_RIB_TBL_RES_FULL;
    if (result == IP_RIB_TBL_RES_NOT_CREATED)
        b.not_created = true;
    else if (result == IP_RIB_TBL_RES_FULL)
        b.limit = true;
    else if (result != IP_RIB_TBL_RES_OK)
        b.refused = true;
    b.table = nullptr;
}

// Opens a route without creating it: that is left to the first added path, so a header alone makes
// no empty route.
void rib::batch_route(batch_ctx &b, const sr_rib_rec_route &rec)
{
    b.in_route = true;
    b.route_slot = b.rep->results.size();
    b.rep->results.push_back(IP_RIB_ROUTE_RES_UNCHANGED);
    b.header = rec;
    b.route = nullptr;
    b.changed = false;
    b.existed = false;
    b.route_refused = false;
    if (b.skip_table) {
        b.route_refused = true;
        // The table's own result already gives the cause, so end_route() does not count skipped
        // routes as refusals.
        b.route_code = IP_RIB_ROUTE_RES_SKIPPED;
        return;
    }
    rib_table *t = b.table;
    if (rec.prefix.len != t->alen || rec.length > t->alen * 8u) {
        b.route_refused = true;
        b.route_code = IP_RIB_ROUTE_RES_BAD_PREFIX;
        return;
    }
    b.key = key_of(rec.prefix.bytes, rec.length, t->alen);
    if (!t->route_refusals.empty()) {
        bool hit = false;
        int32_t code = take_refusal(t->route_refusals, b.key, &hit);
        if (hit) {
            b.route_refused = true;
            b.route_code = code;
            return;
        }
    }
    b.route = t->index.find(b.key);
    b.existed = b.route != nullptr;
    // Must come before the loop below, which removes paths and rewrites distances.
    b.before = signature(b.route);
    if (b.route == nullptr)
        return;
    // The header's attributes hold for every path the client has in the
    // route; with the flush flag the paths that follow replace them.
    rib_route *r = b.route;
    // Backwards because of the removals. A flushed route may stand empty for a while; the paths
    // that follow refill it, and end_route() drops it if none do.
    for (size_t i = r->paths.size(); i-- > 0;) {
        rib_path &p = r->paths[i];
        if (p.owner != b.owner)
            continue;
        if (rec.flags & IP_RIB_ROUTE_FLAG_FLUSH) {
            remove_path(t, r, i);
            b.changed = true;
            continue;
        }
        if (p.distance != rec.distance || p.tag != rec.tag || p.label != rec.local_label ||
            p.local_label != rec.local_label)
            b.changed = true;
        p.local_label = rec.local_label;
        p.distance = rec.distance;
        p.tag = rec.tag;
        p.label = rec.local_label;
        p.ext = (uint8_t)rec.ext_flags;
    }
}

// Settles the route: drops it if empty, selects, sets the result and queues next hops. Calling it
// without an open route does nothing.
void rib::end_route(batch_ctx &b)
{
    if (!b.in_route)
        return;
    b.in_route = false;
    int32_t &result = b.rep->results[b.route_slot];
    if (b.route_refused) {
        result = b.route_code;
        if (b.route_code != IP_RIB_ROUTE_RES_SKIPPED)
            b.refused = true;
        return;
    }
    rib_table *t = b.table;
    rib_route *r = b.route;
    // Covers deletion of the last path, a flush without new paths, and a new route whose first
    // path was not accepted.
    if (r != nullptr && r->paths.size() == 0) {
        drop_route(t, r);
        r = nullptr;
    }
    if (r != nullptr)
        select(r);
    // Judged by existence before and after: a flushed and refilled route counts as changed, not as
    // removed and new. Deleting from an absent route is unchanged.
    if (!b.existed && r != nullptr)
        result = IP_RIB_ROUTE_RES_NEW;
    else if (b.existed && r == nullptr)
        result = IP_RIB_ROUTE_RES_REMOVED;
    else if (b.changed)
        result = IP_RIB_ROUTE_RES_CHANGED;
    else
        result = IP_RIB_ROUTE_RES_UNCHANGED;
    route_changed(t, b.key, b.before, r);
}

// Returns the path's own result and sets the flags for the send. An empty next hop is allowed; one
// of the other family is skipped and counted as refused.
int32_t rib::batch_path(batch_ctx &b, const sr_rib_rec_path &rec)
{
    if (b.route_refused)
        return IP_RIB_PATH_RES_SKIPPED;
    rib_table *t = b.table;
    if (rec.next_hop.len != 0 && rec.next_hop.len != t->alen) {
        b.refused = true;
        return IP_RIB_PATH_RES_SKIPPED;
    }
    if (!t->path_refusals.empty()) {
        rib_key nh = key_of(rec.next_hop.bytes, t->alen * 8u, t->alen);
        bool hit = false;
        int32_t code = take_refusal(t->path_refusals, std::make_pair(b.key, nh), &hit);
        if (hit) {
            if (code == IP_RIB_PATH_RES_NO_MEMORY)
                b.no_memory = true;
            else if (code == IP_RIB_PATH_RES_TOO_MANY)
                b.too_many = true;
            else if (code == IP_RIB_PATH_RES_TABLE_LIMIT)
                b.limit = true;
            else if (code != IP_RIB_PATH_RES_OK && code != IP_RIB_PATH_RES_REPLACED && code != IP_RIB_PATH_RES_ABSENT)
                b.refused = true;
            // The armed code is the whole outcome: the path is neither stored nor removed, even
            // when that code is a success.
            return code;
        }
    }
    return rec.op == IP_RIB_PATH_OP_ADD ? path_add(b, rec) : path_del(b, rec);
}

int32_t rib::path_add(batch_ctx &b, const sr_rib_rec_path &rec)
{
    rib_table *t = b.table;
    rib_registration *reg = t->regs[b.owner].get();
    if (b.route == nullptr) {
        // The limit stops new routes only; further paths for an existing route are still taken.
        // With limit 100 the hundredth route is made and fills the table, and the next one is
        // refused here.
        if (t->full) {
            b.table_full_seen = true;
            return IP_RIB_PATH_RES_TABLE_LIMIT;
        }
        b.route = make_route(t, b.key);
        if (b.route == nullptr) {
            b.no_memory = true;
            return IP_RIB_PATH_RES_NO_MEMORY;
        }
        if (t->full)
            b.table_full_seen = true;
    }
    rib_route *r = b.route;
    rib_path p{};
    memcpy(p.nh, rec.next_hop.bytes, 16);
    p.flags = rec.path_flags;
    p.ifh = rec.ifhandle;
    p.nh_table = rec.nh_table_id;
    p.metric = rec.load_metric;
    p.tag = b.header.tag;
    // The path's own label comes first; without one it takes the route's local label.
    p.label = rec.label_present ? rec.label : b.header.local_label;
    p.binding_label = rec.binding_label;
    p.local_label = b.header.local_label;
    p.distance = b.header.distance;
    p.owner = b.owner;
    p.path_arg = rec.rib_path_arg;
    p.ext = (uint8_t)b.header.ext_flags;
    p.bits = (uint8_t)((rec.label_present ? RIB_PATH_LABEL : 0) | (rec.has_binding_label ? RIB_PATH_BINDING : 0));
    uint32_t mine = 0;
    for (rib_path &q : r->paths) {
        if (q.owner != b.owner)
            continue;
        // Next hop, interface, next-hop table and path argument identify a client's path. A match
        // is overwritten in place, so the counts stay as they are and a change of metric does not
        // add a second path.
        if (memcmp(q.nh, p.nh, 16) == 0 && q.ifh == p.ifh && q.nh_table == p.nh_table && q.path_arg == p.path_arg) {
            if (q.bits & RIB_PATH_STALE)
                reg->stale--;
            // Assigning p also clears the stale mark, which is how a path sent again survives
            // update_complete(). The selected bit is carried over until end_route() selects anew.
            uint8_t selected = q.bits & RIB_PATH_SELECTED;
            q = p;
            q.bits |= selected;
            b.changed = true;
            return IP_RIB_PATH_RES_REPLACED;
        }
        mine++;
    }
    // The maximum holds per client and route: with max_paths 2, a client's third path is refused,
    // whatever other clients have there.
    if (mine >= b.max_paths || !r->paths.push_back(p)) {
        b.too_many = true;
        return IP_RIB_PATH_RES_TOO_MANY;
    }
    reg->paths++;
    t->paths++;
    b.changed = true;
    return IP_RIB_PATH_RES_OK;
}

// Tries an exact match first and removes just that path. Failing that, one record can remove
// several of the client's paths. The route may end up empty, and end_route() drops it.
int32_t rib::path_del(batch_ctx &b, const sr_rib_rec_path &rec)
{
    rib_table *t = b.table;
    rib_route *r = b.route;
    if (r == nullptr)
        return IP_RIB_PATH_RES_ABSENT;
    const uint8_t *nh = rec.next_hop.bytes;
    for (size_t i = 0; i < r->paths.size(); i++) {
        const rib_path &q = r->paths[i];
        if (q.owner == b.owner && memcmp(q.nh, nh, 16) == 0 && q.ifh == rec.ifhandle &&
            q.nh_table == rec.nh_table_id && q.path_arg == rec.rib_path_arg) {
            remove_path(t, r, i);
            b.changed = true;
            return IP_RIB_PATH_RES_OK;
        }
    }
    // No exact match: the next hop and interface decide, zeros matching any.
    bool any_nh = all_zero(nh, 16);
    bool removed = false;
    // With a zero next hop and interface 5, all of the client's paths on interface 5 go; with both
    // zero, all its paths in the route go. Table and path argument do not count here.
    for (size_t i = r->paths.size(); i-- > 0;) {
        const rib_path &q = r->paths[i];
        if (q.owner == b.owner && (any_nh || memcmp(q.nh, nh, 16) == 0) &&
            (rec.ifhandle == 0 || q.ifh == rec.ifhandle)) {
            remove_path(t, r, i);
            removed = true;
        }
    }
    if (!removed)
        return IP_RIB_PATH_RES_ABSENT;
    b.changed = true;
    return IP_RIB_PATH_RES_OK;
}

void rib::batch_opaque(batch_ctx &b, const sr_rib_rec_opaque &rec)
{
    // Opaque records have no result slot, so one that is skipped or too long is dropped without an
    // answer.
    if (b.skip_table || rec.key.size() > IP_RIB_OPAQUE_MAX || rec.data.size() > IP_RIB_OPAQUE_MAX)
        return;
    auto key = std::make_pair(rec.type, rec.key);
    if (rec.op == IP_RIB_PATH_OP_ADD)
        b.table->opaques[key] = rec.data;
    else
        b.table->opaques.erase(key);
}

// --- Lookups -----------------------------------------------------------------------------

void rib::route_view(const rib_table *t, const rib_route *r, sr_rib_route_view *v) const
{
    v->prefix.set(r->prefix, t->alen);
    v->length = r->len;
    v->paths = (uint32_t)r->paths.size();
    // Only the first selected path is shown, although several may be selected; v->paths gives the
    // number held. Without a selected path the remaining fields stay at their defaults.
    for (const rib_path &p : r->paths)
        if (p.bits & RIB_PATH_SELECTED) {
            if (p.owner < t->regs.size() && t->regs[p.owner] != nullptr)
                v->protocol = t->regs[p.owner]->protocol;
            v->distance = p.distance;
            v->metric = p.metric;
            v->ifhandle = p.ifh;
            v->next_hop.set(p.nh, t->alen);
            return;
        }
}

// An unknown table and an absent route are both answered as not found with code 0; error codes are
// left for requests that make no sense.
ekkono rib::lookup(const sr_rib_lookup_req &req, sr_rib_lookup_rep *rep) const
{
    *rep = sr_rib_lookup_rep{};
    const rib_table *t = table(req.table_id);
    if (t == nullptr)
        return 0;
    if (req.address.len != t->alen)
        return IP_RIB_ERR_FAMILY;
    uint32_t max = t->alen * 8u;
    if (req.length > max || (req.kind == SR_RIB_LOOKUP_RANGE && (req.le > max || req.le < req.length)))
        return IP_RIB_ERR_BAD_ARG;
    const rib_route *found = nullptr;
    switch (req.kind) {
    case IP_RIB_LOOKUP_LONGEST:
        found = longest_match(t, req.address.bytes, req.length, nullptr);
        break;
    case IP_RIB_LOOKUP_EXACT_HOST:
        // A zero address is refused as a host; otherwise this is the exact look-up, at the length
        // given in the request.
        if (req.address.is_zero())
            return IP_RIB_ERR_BAD_ARG;
        [[fallthrough]];
    case IP_RIB_LOOKUP_EXACT:
        found = t->index.find(key_of(req.address.bytes, req.length, t->alen));
        break;
    case SR_RIB_LOOKUP_RANGE: {
        // Rare enough to look at every route; the first in prefix order wins.
        rib_key within = key_of(req.address.bytes, req.length, t->alen);
        t->index.each([&](const rib_route *r) {
            // With a /8 as the request and le 16, a /16 inside it matches and a /24 does not. The
            // walk has no order, so the smallest key so far is kept.
            if (r->len < req.length || r->len > req.le || !rib_covers(within.addr, within.len, r->prefix))
                return;
            rib_key k;
            memcpy(k.addr, r->prefix, 16);
            k.len = r->len;
            if (found == nullptr) {
                found = r;
                return;
            }
            rib_key f;
            memcpy(f.addr, found->prefix, 16);
            f.len = found->len;
            if (k < f)
                found = r;
        });
        break;
    }
    default:
        return IP_RIB_ERR_BAD_ARG;
    }
    if (found == nullptr)
        return 0;
    rep->found = 1;
    route_view(t, found, &rep->route);
    return 0;
}

// --- Control face ----------------------------------------------------------------------------

ekkono rib::show(const sr_rib_prefix_sel &sel, sr_rib_show_rep *rep) const
{
    // Gives one row per path, selected or not. A prefix without a route gives no rows and no
    // error, while an unknown table is an error.
    rep->rows.clear();
    const rib_table *t = table(sel.table_id);
    if (t == nullptr)
        return IP_RIB_ERR_NO_TABLE;
    std::vector<const rib_route *> routes;
    if (sel.has_prefix) {
        if (sel.prefix.len != t->alen || sel.length > t->alen * 8u)
            return IP_RIB_ERR_FAMILY;
        const rib_route *r = t->index.find(key_of(sel.prefix.bytes, sel.length, t->alen));
        if (r != nullptr)
            routes.push_back(r);
    } else {
        routes.reserve(t->routes());
        t->index.each([&](const rib_route *r) { routes.push_back(r); });
        // The index has no useful order, so rows are sorted by address and then by length, shorter
        // prefixes first.
        std::sort(routes.begin(), routes.end(), [](const rib_route *a, const rib_route *b) {
            int c = memcmp(a->prefix, b->prefix, 16);
            return c != 0 ? c < 0 : a->len < b->len;
        });
    }
    for (const rib_route *r : routes)
        for (const rib_path &p : r->paths) {
            sr_rib_show_row row;
            row.prefix.set(r->prefix, t->alen);
            row.length = r->len;
            if (p.owner < t->regs.size() && t->regs[p.owner] != nullptr)
                row.protocol = t->regs[p.owner]->protocol;
            row.distance = p.distance;
            row.metric = p.metric;
            row.next_hop.set(p.nh, t->alen);
            row.ifhandle = p.ifh;
            row.selected = (p.bits & RIB_PATH_SELECTED) != 0;
            row.tag = p.tag;
            row.local_label = p.local_label;
            row.has_binding_label = (p.bits & RIB_PATH_BINDING) != 0;
            row.binding_label = row.has_binding_label ? p.binding_label : 0;
            rep->rows.push_back(std::move(row));
        }
    return 0;
}

void rib::summary(sr_rib_summary_rep *rep) const
{
    rep->tables.clear();
    for (const auto &[id, t] : tables_) {
        sr_rib_summary_table s;
        s.table_id = id;
        s.routes = (uint32_t)t->routes();
        s.paths = t->paths;
        // Instances of one protocol, and operator routes under the same name, are added up under
        // that name; registrations without paths are left out.
        std::map<std::string, uint32_t> per;
        for (const auto &reg : t->regs)
            if (reg != nullptr && reg->paths != 0)
                per[reg->protocol] += reg->paths;
        s.per_protocol.assign(per.begin(), per.end());
        rep->tables.push_back(std::move(s));
    }
}

// Finds or makes the registration that owns the operator's paths for a protocol name. It is
// separate from a client's registration of that name, and its state keeps owned() from handing it
// to a connection. Null means that no slot is left.
rib_registration *rib::operator_reg(rib_table *t, const std::string &protocol, uint16_t *client_id)
{
    for (size_t i = 0; i < t->regs.size(); i++)
        if (t->regs[i] != nullptr && t->regs[i]->state == rib_reg_state::OPERATOR &&
            t->regs[i]->protocol == protocol) {
            *client_id = (uint16_t)i;
            return t->regs[i].get();
        }
    uint16_t id = free_slot(t);
    if (id == IP_RIB_CLIENT_ID_NONE)
        return nullptr;
    auto reg = std::make_unique<rib_registration>();
    reg->protocol = protocol;
    reg->state = rib_reg_state::OPERATOR;
    if (id == t->regs.size())
        t->regs.push_back(std::move(reg));
    else
        t->regs[id] = std::move(reg);
    *client_id = id;
    return t->regs[id].get();
}

ekkono rib::route_add(const sr_rib_route_ctl &ctl)
{
    uint8_t alen = ctl.prefix.len;
    // The distance is checked against 16 bits because the path stores it that narrow, and a
    // cut-off value could win the selection by mistake.
    if (ctl.table_id == 0 || (alen != 4 && alen != 16) || ctl.length > alen * 8u || ctl.protocol.empty() ||
        ctl.protocol.size() > IP_RIB_PROTO_NAME_MAX || (ctl.next_hop.len != 0 && ctl.next_hop.len != alen) ||
        ctl.distance > UINT16_MAX)
        return IP_RIB_ERR_BAD_ARG;
    uint8_t table_alen = alen_of_table(ctl.table_id);
    rib_table *t = find_table(ctl.table_id);
    if ((t != nullptr && t->alen != alen) || (t == nullptr && table_alen != 0 && table_alen != alen))
        return IP_RIB_ERR_FAMILY;
    if (t == nullptr)
        t = make_table(ctl.table_id, alen);
    uint16_t owner;
    rib_registration *reg = operator_reg(t, ctl.protocol, &owner);
    if (reg == nullptr)
        return IP_RIB_ERR_FULL;
    rib_key k = key_of(ctl.prefix.bytes, ctl.length, alen);
    rib_route *r = t->index.find(k);
    // Taken before make_route(), so a new route compares against the empty signature.
    route_sig before = signature(r);
    if (r == nullptr && (r = make_route(t, k)) == nullptr)
        return IP_RIB_ERR_NO_MEMORY;
    rib_path p{};
    memcpy(p.nh, ctl.next_hop.bytes, 16);
    p.ifh = ctl.ifhandle;
    p.metric = ctl.metric;
    p.distance = (uint16_t)ctl.distance;
    p.owner = owner;
    bool replaced = false;
    // For operator paths the next hop and interface alone decide on replacement; a new metric or
    // distance overwrites the old path.
    for (rib_path &q : r->paths)
        if (q.owner == owner && memcmp(q.nh, p.nh, 16) == 0 && q.ifh == p.ifh) {
            q = p;
            replaced = true;
        }
    if (!replaced) {
        if (!r->paths.push_back(p)) {
            // Only a route made by this call can be empty here, and an empty route must not stay
            // in the index.
            if (r->paths.size() == 0)
                drop_route(t, r);
            return IP_RIB_ERR_FULL;
        }
        reg->paths++;
        t->paths++;
    }
    select(r);
    route_changed(t, k, before, r);
    flush_next_hops();
    drop_unused_now();
    return 0;
}

ekkono rib::route_del(const sr_rib_route_ctl &ctl)
{
    rib_table *t = find_table(ctl.table_id);
    if (t == nullptr)
        return IP_RIB_ERR_NO_TABLE;
    if (ctl.prefix.len != t->alen || ctl.length > t->alen * 8u ||
        (ctl.next_hop.len != 0 && ctl.next_hop.len != t->alen))
        return IP_RIB_ERR_BAD_ARG;
    rib_route *r = t->index.find(key_of(ctl.prefix.bytes, ctl.length, t->alen));
    // Only looks for the operator's registration and does not create one, so a delete for an
    // unknown protocol is not found and leaves nothing behind.
    uint16_t owner = IP_RIB_CLIENT_ID_NONE;
    for (size_t i = 0; i < t->regs.size(); i++)
        if (t->regs[i] != nullptr && t->regs[i]->state == rib_reg_state::OPERATOR &&
            t->regs[i]->protocol == ctl.protocol)
            owner = (uint16_t)i;
    if (r == nullptr || owner == IP_RIB_CLIENT_ID_NONE)
        return IP_RIB_ERR_NOT_FOUND;
    // Without a next hop, or with a zero one, paths match whatever theirs is; interface 0 likewise
    // matches any interface.
    bool any_nh = ctl.next_hop.len == 0 || ctl.next_hop.is_zero();
    // remove_paths_where() returns nothing and may destroy r, so the table's path count shows
    // whether something went.
    size_t before = t->paths;
    remove_paths_where(t, r, [&](const rib_path &p) {
        return p.owner == owner && (any_nh || memcmp(p.nh, ctl.next_hop.bytes, 16) == 0) &&
               (ctl.ifhandle == 0 || p.ifh == ctl.ifhandle);
    });
    bool removed = t->paths != before;
    // An operator registration lives only as long as it has paths. The reset must follow the
    // removal, which still counts paths off it.
    if (t->regs[owner]->paths == 0)
        t->regs[owner].reset();
    while (!t->regs.empty() && t->regs.back() == nullptr)
        t->regs.pop_back();
    flush_next_hops();
    drop_table_if_unused(t);
    drop_unused_now();
    return removed ? 0 : IP_RIB_ERR_NOT_FOUND;
}

// Arms a result that batches will get in place of the real one: for the table, for a route, or for
// one next hop of a route. A count of 0 disarms it, and arming again replaces the earlier code and
// count.
ekkono rib::refuse(const sr_rib_refuse_req &req)
{
    rib_table *t = find_table(req.table_id);
    if (t == nullptr) {
        uint8_t alen = alen_of_table(req.table_id);
        if (alen == 0)
            alen = req.prefix.len;
        if (req.table_id == 0 || (alen != 4 && alen != 16))
            return IP_RIB_ERR_BAD_ARG;
        // Disarming something in a table that does not exist has nothing to do and must not create
        // the table.
        if (req.count == 0)
            return 0;
        t = make_table(req.table_id, alen);
    }
    rib_refusal f{req.code, req.count};
    if (!req.has_prefix) {
        // The list holds one refusal at most, which is why batch_table() looks at its front only.
        t->table_refusal.clear();
        if (req.count != 0)
            t->table_refusal.push_back(f);
    } else {
        if (req.prefix.len != t->alen || req.length > t->alen * 8u ||
            (req.next_hop.len != 0 && req.next_hop.len != t->alen))
            return IP_RIB_ERR_BAD_ARG;
        rib_key k = key_of(req.prefix.bytes, req.length, t->alen);
        if (req.next_hop.len == 0) {
            if (req.count == 0)
                t->route_refusals.erase(k);
            else
                t->route_refusals[k] = f;
        } else {
            auto key = std::make_pair(k, key_of(req.next_hop.bytes, t->alen * 8u, t->alen));
            if (req.count == 0)
                t->path_refusals.erase(key);
            else
                t->path_refusals[key] = f;
        }
    }
    // Disarming may have removed the last thing that kept the table.
    drop_table_if_unused(t);
    return 0;
}

// Removes the paths of clients and leaves those of the operator. Registrations stay, and each
// connection registered in the table is told what was cleared, even if it had no path there.
ekkono rib::clear(const sr_rib_prefix_sel &sel)
{
    rib_table *t = find_table(sel.table_id);
    if (t == nullptr)
        return IP_RIB_ERR_NO_TABLE;
    auto clients = [&](const rib_path &p) {
        return p.owner < t->regs.size() && t->regs[p.owner] != nullptr &&
               t->regs[p.owner]->state != rib_reg_state::OPERATOR;
    };
    if (sel.has_prefix) {
        if (sel.prefix.len != t->alen || sel.length > t->alen * 8u)
            return IP_RIB_ERR_BAD_ARG;
        rib_route *r = t->index.find(key_of(sel.prefix.bytes, sel.length, t->alen));
        if (r != nullptr)
            remove_paths_where(t, r, clients);
    } else {
        remove_paths_where(t, nullptr, clients);
    }
    flush_next_hops();
    sr_rib_prefix_sel what = sel;
    // Clients get the prefix with its host bits cleared, in the form under which the route was
    // stored.
    if (what.has_prefix)
        rib_mask(what.prefix.bytes, what.length, t->alen);
    std::vector<rib_conn_id> told;
    for (auto &reg : t->regs)
        if (reg != nullptr && reg->conn != 0 && std::find(told.begin(), told.end(), reg->conn) == told.end()) {
            told.push_back(reg->conn);
            sink_->cleared(reg->conn, what);
        }
    drop_unused_now();
    return 0;
}

ekkono rib::table_state(const sr_rib_table_state_req &req)
{
    rib_table *t = find_table(req.table_id);
    if (t == nullptr) {
        // The state may be set before the table exists, but only if its id tells the address
        // length, as the request carries no prefix to take it from.
        uint8_t alen = alen_of_table(req.table_id);
        if (alen == 0)
            return IP_RIB_ERR_NO_TABLE;
        t = make_table(req.table_id, alen);
    }
    switch (req.what) {
    case SR_RIB_TABLE_CREATED:
        // Told only when the table was marked absent, so repeating the request sends no second
        // event.
        if (t->absent) {
            t->absent = false;
            tell_table(t, IP_RIB_TABLE_EVT_CREATED);
        }
        break;
    case SR_RIB_TABLE_ABSENT:
        // Existing routes are kept; from now on batch_table() answers that the table is not
        // created and its routes are skipped.
        t->absent = true;
        break;
    case SR_RIB_TABLE_LIMIT:
        t->limit = req.limit;
        // The new limit is checked at once: setting 50 on a table with 80 routes reports it full
        // but removes none of them.
        count_limit(t);
        break;
    default:
        return IP_RIB_ERR_BAD_ARG;
    }
    // A table set back to present, or to no limit, may have nothing else left to hold it.
    drop_table_if_unused(t);
    return 0;
}

}  // namespace sr_services
