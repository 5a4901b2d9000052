// The routing information base: per table, the routes of every protocol,
// the best of them, the next hops clients follow, and the registrations that
// own the routes.
//
// A route is a prefix with the paths its protocols gave it. Selection, per
// route and in O(paths): the lowest distance wins; of the paths at that
// distance those of the registration that gave the first of them are
// selected, every other path is a backup. Routes are found through a hash
// index on (prefix, length); a longest match probes it once per prefix
// length in use in the table.
//
// A registered next hop is answered with the longest match among the routes
// of its table (a route whose selected paths all go through the address
// itself does not count), resolved down to an interface: when the match's
// path has a next hop but no interface, that next hop is looked up the same
// way (in the path's next-hop table when it names another), and so on, for
// at most RESOLVE_DEPTH routes. A chain that meets a route twice (a loop),
// ends without a route, or is longer resolves nothing. The answer gives the
// match, its protocol, distance and metric, and the interface and first hop
// the chain ended in.
//
// Next hops are kept in address order, so that a route that changes finds
// the next hops it covers as one range; the addresses a chain went through
// below the match are kept the same way, per table, each naming the
// registration resolved through it (`via`), so that a route that changes
// also finds the registrations whose chain passed through what it covers.
// Only those are looked at again, and a client hears of a next hop when its
// answer changed.
//
// Registrations own routes; a registration is (protocol, instance, table)
// and its client id is its slot in the table. Its lifecycle:
//
//   (none) --register--> BOUND --connection drops--> ORPHANED
//   ORPHANED --same protocol registers again--> RESYNC (every path stale)
//   BOUND --another connection registers it--> RESYNC (the same)
//   RESYNC --update complete--> BOUND (stale paths removed, converge sent)
//   BOUND --update complete--> BOUND (converge sent)
//   ORPHANED --purge time passes--> (none, with its routes)
//   BOUND | RESYNC --unregister--> (none, with its routes)
//   OPERATOR: routes put in through the control face; goes with its last path.
//
// A table's state: CREATED (the default) or ABSENT (the control face took
// it away: batches for it are refused as not created, and creating it again
// tells its clients); with a route limit, full once it holds that many routes
// (adds of new routes are refused) and not full again below it; clients hear
// of both.
//
// Nothing here sends: notifications and timers go through the sink, which
// writes a notification before the reply to the request that caused it.
#pragma once
#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ekko.h"
#include "sr_rib_proto.h"
#include "sr_wire.h"

namespace sr_services {

using rib_conn_id = uint64_t;

class rib_sink {
public:
    virtual ~rib_sink() = default;
    // The new answers of next hops the connection registered, in the order
    // the changes were found.
    virtual void next_hops_changed(rib_conn_id conn, const std::vector<sr_rib_nh_answer> &answers) = 0;
    virtual void cleared(rib_conn_id conn, const sr_rib_prefix_sel &what) = 0;
    virtual void converged(rib_conn_id conn, uint32_t table_id) = 0;
    virtual void table_changed(rib_conn_id conn, uint32_t table_id, uint32_t type) = 0;
    // Runs fn once, delay_ms from now; an id for cancel_timer().
    virtual uint64_t add_timer(uint32_t delay_ms, std::function<void()> fn) = 0;
    virtual void cancel_timer(uint64_t id) = 0;
};

// A prefix or an address with its length, as a map and hash key.
struct rib_key {
    uint8_t addr[16] = {};
    uint8_t len = 0;
    bool operator<(const rib_key &o) const
    {
        int c = memcmp(addr, o.addr, sizeof(addr));
        return c != 0 ? c < 0 : len < o.len;
    }
    bool operator==(const rib_key &o) const { return len == o.len && memcmp(addr, o.addr, sizeof(addr)) == 0; }
};

enum : uint8_t {
    RIB_PATH_SELECTED = 0x1,
    RIB_PATH_STALE = 0x2,  // kept from before a reconnect, not sent again yet
    RIB_PATH_LABEL = 0x4,
    RIB_PATH_BINDING = 0x8,
};

struct rib_path {
    uint8_t nh[16];
    uint64_t flags;
    uint32_t ifh;
    uint32_t nh_table;
    uint32_t metric;
    uint32_t tag;
    uint32_t label;
    uint32_t binding_label;
    uint32_t local_label;  // the route's local label as its client last sent it
    uint16_t distance;
    uint16_t owner;  // client id of the registration that gave it
    uint16_t path_arg;
    uint8_t ext;     // the route header's extended flags (their low byte)
    uint8_t bits;    // RIB_PATH_*
};

// A route's paths: the first one inline (most routes have one), more on
// the heap.
class rib_paths {
public:
    rib_paths() {}
    ~rib_paths();
    rib_paths(const rib_paths &) = delete;
    rib_paths &operator=(const rib_paths &) = delete;
    rib_path *begin() { return cap_ > 1 ? heap_ : &one_; }
    rib_path *end() { return begin() + size_; }
    const rib_path *begin() const { return cap_ > 1 ? heap_ : &one_; }
    const rib_path *end() const { return begin() + size_; }
    size_t size() const { return size_; }
    rib_path &operator[](size_t i) { return begin()[i]; }
    // False when the route holds MAX paths already.
    bool push_back(const rib_path &p);
    void erase(size_t i);
    static constexpr size_t MAX = 255;

private:
    union {
        rib_path one_;
        rib_path *heap_;
    };
    uint8_t size_ = 0;
    uint8_t cap_ = 1;
};

struct rib_route {
    rib_paths paths;
    uint8_t prefix[16];
    uint8_t len;
};

// Memory for the RIB's big arrays. A block of 2 MB or more is asked for on a
// 2 MB boundary and marked for huge pages: a full table then costs a few
// page faults rather than thousands.
class rib_block {
public:
    rib_block() = default;
    ~rib_block() { release(); }
    rib_block(const rib_block &) = delete;
    rib_block &operator=(const rib_block &) = delete;
    rib_block(rib_block &&o) noexcept : p_(o.p_), bytes_(o.bytes_) { o.p_ = nullptr, o.bytes_ = 0; }
    rib_block &operator=(rib_block &&o) noexcept;
    // False when out of memory (the block is then empty).
    bool allocate(size_t bytes, bool zero);
    void release();
    void *data() const { return p_; }
    size_t bytes() const { return bytes_; }

private:
    void *p_ = nullptr;
    size_t bytes_ = 0;
};

// Open addressing over route pointers, keyed by (prefix, length). A slot
// holds the pointer with 16 bits of the key's hash above it, so that a probe
// looks at a route only when those bits match.
class rib_index {
public:
    rib_route *find(const rib_key &k) const;
    bool insert(rib_route *r);  // not present yet; false when out of memory
    void erase(const rib_route *r);
    size_t size() const { return count_; }
    template <class F> void each(F fn) const
    {
        for (size_t i = 0; i < cap_; i++)
            if (slot(i) != 0)
                fn(route_of(slot(i)));
    }
    size_t bytes() const { return slots_.bytes(); }

private:
    static constexpr uint64_t PTR_BITS = 48;
    static rib_route *route_of(uint64_t s) { return reinterpret_cast<rib_route *>(s & ((1ull << PTR_BITS) - 1)); }
    static uint64_t hash(const uint8_t *addr, uint8_t len);
    static uint64_t tag_of(uint64_t h) { return h >> PTR_BITS << PTR_BITS; }
    uint64_t &slot(size_t i) const { return static_cast<uint64_t *>(slots_.data())[i]; }
    void place(rib_route *r, uint64_t h);
    bool grow();
    rib_block slots_;
    size_t cap_ = 0;  // slots, a power of two
    size_t count_ = 0;
};

// Routes of a table come from chunks of their own: no allocator header per
// route, and a freed route's room serves the next one. Chunks double in size
// as the table grows, up to about 2 MB; they go with the table.
class rib_route_pool {
public:
    rib_route *make();  // null when out of memory
    void free(rib_route *r);
    size_t bytes() const;

private:
    static constexpr size_t FIRST_CHUNK = 32;  // routes
    static constexpr size_t BIG_CHUNK_BYTES = 2u << 20;
    static constexpr size_t PREFETCH_AHEAD = 16;  // routes
    struct free_node {
        free_node *next;
    };
    std::vector<rib_block> chunks_;
    free_node *free_ = nullptr;
    size_t used_ = 0;  // routes handed out of the last chunk
    size_t cap_ = 0;   // routes the last chunk holds
};

enum class rib_reg_state { BOUND, ORPHANED, RESYNC, OPERATOR };

struct rib_registration {
    std::string protocol;
    std::string instance;
    rib_reg_state state = rib_reg_state::BOUND;
    rib_conn_id conn = 0;  // 0 while orphaned, and for the operator
    uint32_t flags = 0;
    uint32_t is_static = 0;
    uint32_t max_distance = 0;
    uint32_t purge_seconds = 0;
    uint64_t capabilities = 0;
    uint32_t paths = 0;  // paths it owns in the table
    uint32_t stale = 0;  // of those, not sent again since it was taken back
    uint64_t purge_timer = 0;
};

struct rib_table;

// An address a registration's chain was looked up at below its match.
struct rib_via {
    uint32_t table_id;
    rib_key addr;  // a host address
    bool operator==(const rib_via &o) const { return table_id == o.table_id && addr == o.addr; }
};

struct rib_nh_node {
    std::vector<rib_conn_id> conns;
    sr_rib_nh_answer last;
    std::vector<rib_via> via;  // in chain order; each one is in its table's `via` index
    bool dirty = false;
};

// A registration resolved through an address: the node and its table.
struct rib_nh_ref {
    rib_table *table;
    rib_nh_node *node;
};

struct rib_refusal {
    int32_t code;
    int32_t count;  // -1 always
};

struct rib_table {
    uint32_t id = 0;
    uint8_t alen = 0;  // address bytes: 4 or 16
    bool absent = false;
    bool full = false;
    uint32_t limit = 0;
    uint32_t paths = 0;
    rib_route_pool pool;
    rib_index index;
    uint32_t len_count[129] = {};  // routes per prefix length
    std::vector<std::unique_ptr<rib_registration>> regs;  // by client id
    std::map<rib_key, rib_nh_node> nhs;
    // Registrations (of this table or another) whose chain was looked up at
    // an address of this table, by that address.
    std::multimap<rib_key, rib_nh_ref> via;
    std::map<std::pair<uint32_t, std::string>, std::string> opaques;
    // Refusals made through the control face.
    std::vector<rib_refusal> table_refusal;  // at most one
    std::map<rib_key, rib_refusal> route_refusals;
    std::map<std::pair<rib_key, rib_key>, rib_refusal> path_refusals;

    ~rib_table();
    size_t routes() const { return index.size(); }
};

class rib {
public:
    explicit rib(rib_sink *sink);
    ~rib();
    rib(const rib &) = delete;
    rib &operator=(const rib &) = delete;

    // --- Clients ---
    // family: the connection's (1 IPv4, 2 IPv6).
    ekkono register_protocol(rib_conn_id conn, uint32_t family, const sr_rib_register_req &req, uint16_t *client_id);
    ekkono unregister_protocol(rib_conn_id conn, uint16_t client_id, uint32_t table_id);
    ekkono update_complete(rib_conn_id conn, uint16_t client_id, uint32_t table_id);
    // Applies a batch, writing one result per record into rep. A batch that
    // does not read as records answers IP_RIB_ERR_BATCH_MSG; what came
    // before the fault stands.
    ekkono batch(rib_conn_id conn, sr_reader &in, uint32_t max_paths, sr_rib_batch_rep *rep);
    ekkono next_hop_register(rib_conn_id conn, uint32_t family, const sr_rib_nh_req &req, sr_rib_nh_answer *answer);
    ekkono next_hop_unregister(rib_conn_id conn, const sr_rib_nh_req &req);
    ekkono lookup(const sr_rib_lookup_req &req, sr_rib_lookup_rep *rep) const;
    // The connection went: its registrations wait to be taken back, its
    // next hops go.
    void connection_gone(rib_conn_id conn);

    // --- Control face ---
    ekkono show(const sr_rib_prefix_sel &sel, sr_rib_show_rep *rep) const;
    void summary(sr_rib_summary_rep *rep) const;
    ekkono route_add(const sr_rib_route_ctl &ctl);
    ekkono route_del(const sr_rib_route_ctl &ctl);
    ekkono refuse(const sr_rib_refuse_req &req);
    // Removes the clients' routes of the table (or prefix) and tells them.
    ekkono clear(const sr_rib_prefix_sel &sel);
    ekkono table_state(const sr_rib_table_state_req &req);

    const std::map<uint32_t, std::unique_ptr<rib_table>> &tables() const { return tables_; }
    const rib_table *table(uint32_t id) const;

    // Routes one chain of next hops may go through, the match included.
    static constexpr size_t RESOLVE_DEPTH = 8;

private:
    struct batch_ctx;
    // What a next hop resolving through a route sees of it.
    struct route_sig {
        bool exists = false;
        uint16_t owner = 0;
        uint16_t distance = 0;
        uint32_t metric = 0;
        uint32_t ifh = 0;
        uint32_t nh_table = 0;
        uint8_t nh[16] = {};
        uint64_t others = 0;  // a digest of the next hops of the other selected paths
        bool operator==(const route_sig &o) const
        {
            return exists == o.exists && owner == o.owner && distance == o.distance && metric == o.metric &&
                   ifh == o.ifh && nh_table == o.nh_table && others == o.others &&
                   memcmp(nh, o.nh, sizeof(nh)) == 0;
        }
    };

    rib_table *find_table(uint32_t id);
    rib_table *make_table(uint32_t id, uint8_t alen);
    void drop_table_if_unused(rib_table *t);
    rib_registration *owned(rib_table *t, rib_conn_id conn, uint16_t client_id);
    uint16_t free_slot(rib_table *t) const;

    rib_route *make_route(rib_table *t, const rib_key &k);
    void drop_route(rib_table *t, rib_route *r);
    void select(rib_route *r) const;
    route_sig signature(const rib_route *r) const;
    void route_changed(rib_table *t, const rib_key &k, const route_sig &before, const rib_route *after);
    void remove_path(rib_table *t, rib_route *r, size_t i);
    void count_limit(rib_table *t);
    // Removes the paths of owners that keep(owner, path) refuses, in the
    // whole table or in one route.
    template <class F> void remove_paths_where(rib_table *t, rib_route *only, F drop);
    void remove_registration(rib_table *t, uint16_t client_id);
    void take_back(rib_table *t, uint16_t client_id, rib_conn_id conn);

    const rib_route *longest_match(const rib_table *t, const uint8_t *addr, uint32_t len, const uint8_t *self) const;
    void resolve(const rib_table *t, const rib_key &k, sr_rib_nh_answer *a, std::vector<rib_via> *via) const;
    // Answers the node again and keeps the via index in step with its chain.
    void answer(rib_table *t, const rib_key &k, rib_nh_node *node);
    void link_via(rib_table *t, rib_nh_node *node);
    void unlink_via(rib_table *t, rib_nh_node *node);
    void mark(rib_table *t, rib_nh_node *node);
    void mark_covered(rib_table *t, const rib_key &prefix);
    // Tables that may have lost their last use; dropped at the end of a request.
    void drop_unused_later(uint32_t table_id);
    void drop_unused_now();
    void flush_next_hops();
    void tell_table(rib_table *t, uint32_t type);
    rib_registration *operator_reg(rib_table *t, const std::string &protocol, uint16_t *client_id);
    void route_view(const rib_table *t, const rib_route *r, sr_rib_route_view *v) const;

    void batch_table(batch_ctx &b, const sr_rib_rec_table &rec);
    void batch_route(batch_ctx &b, const sr_rib_rec_route &rec);
    int32_t batch_path(batch_ctx &b, const sr_rib_rec_path &rec);
    int32_t path_add(batch_ctx &b, const sr_rib_rec_path &rec);
    int32_t path_del(batch_ctx &b, const sr_rib_rec_path &rec);
    void batch_opaque(batch_ctx &b, const sr_rib_rec_opaque &rec);
    void end_route(batch_ctx &b);
    void end_table(batch_ctx &b);

    rib_sink *sink_;
    std::map<uint32_t, std::unique_ptr<rib_table>> tables_;
    std::vector<std::pair<rib_table *, rib_nh_node *>> dirty_;
    std::vector<uint32_t> maybe_unused_;
};

// Address helpers.
void rib_mask(uint8_t *addr, uint32_t len, uint32_t alen);
bool rib_covers(const uint8_t *prefix, uint32_t len, const uint8_t *addr);

}  // namespace sr_services
