// Route topology: the routes and paths of each table.
//
// Every table record owns two route topologies: `topology` for its own
// routes and `fallback_topology` for the fallback copies of other tables'
// cross-VRF paths. A topology is a radix tree of routes keyed by prefix and
// length; a route holds its paths in ascending distance, the newest first
// among equals; a connected path holds the interface addresses that make it
// up. The topology owns its routes, a route its paths, a path its address
// entries; a path points at the records it depends on (next hop, interface,
// tracked object, explicit path, SR policy, tables), each of which keeps a
// back-reference to the path until the path is freed.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"
#include "radix.h"

struct ip_static_tdb_td;
struct ip_static_nhdb_node_td;
struct ip_static_idb_td;
struct ip_static_otdb_td;
struct ip_static_tedb_td;
struct ip_static_ptv_db_td;

typedef uint32_t ip_static_path_flags_td;
typedef uint16_t ip_static_distance_td;
typedef uint32_t ip_static_path_status_td;

// Path flags.
enum : ip_static_path_flags_td {
    IP_STATIC_PATH_FLAG_LOCAL = 0x1,         // path of a local route
    IP_STATIC_PATH_FLAG_CONNECTED = 0x2,     // path of a connected route
    IP_STATIC_PATH_FLAG_PRIMARY = 0x80,      // made from an interface's primary address
    IP_STATIC_PATH_FLAG_PERMANENT = 0x800,   // stays installed while its interface is down
    IP_STATIC_PATH_FLAG_INTF_ONLY = 0x1000,  // through an interface without next hop; part of the path key
};

// Path status bits.
enum : ip_static_path_status_td {
    IP_STATIC_PATH_INSTALL = 0x1,
    IP_STATIC_PATH_WITHDRAW = 0x2,
    IP_STATIC_PATH_BFD_ENABLE = 0x4,
    IP_STATIC_PATH_ADD_IN_BUFFER = 0x8,
    IP_STATIC_PATH_NEED_WITHDRAW = 0x10,
    IP_STATIC_PATH_HAS_BEST_TAG = 0x20,
    IP_STATIC_PATH_OUT_OF_SUBNET = 0x40,
    IP_STATIC_PATH_IF_COUNTED = 0x80,       // has interface and next hop; counted in the interface's ref_count
    IP_STATIC_PATH_BFD_HOST_ROUTE = 0x200,  // host route of its own BFD-enabled next hop
};

// The configuration item forms that name a path (ip_static_path_td::named_by),
// one bit for each registered pattern of route and fallback items. Items of
// two forms can name one path: a table of the default VRF through ord_c and
// through ord_f, a VRF named through ord_v and through ord_d, a route to a
// next-hop VRF alone and the fallback item to that VRF, the fallback items
// of the default VRF through ord_d and through ord_v. The path stays while
// any of them still names it. A path no item made names none.
enum : uint32_t {
    IP_STATIC_NAMED_BY_VRF_ROUTE = 0x1,            // router/ord_v/<vrf>/.../ord_c/<table>/route/...
    IP_STATIC_NAMED_BY_DEFAULT_ROUTE = 0x2,        // router/ord_d/<vrf>/.../ord_c/<table>/route/...
    IP_STATIC_NAMED_BY_DEFAULT_TABLE_ROUTE = 0x4,  // router/ord_d/<vrf>/.../ord_f/<table>/route/...
    IP_STATIC_NAMED_BY_DEFAULT_FALLBACK = 0x8,     // router/ord_d/.../route/<prefix>/<length>/ord_z/<vrf>
    IP_STATIC_NAMED_BY_VRF_FALLBACK = 0x10,        // router/ord_v/.../route/<prefix>/<length>/ord_z/<vrf>
    IP_STATIC_NAMED_BY_ALL = 0x1f,
};
#define IP_STATIC_NAMED_BY_WIDTH 5

// The last operation queued for the RIB.
typedef enum ip_static_last_op_td : uint8_t {
    IP_STATIC_LAST_OP_NONE = 0,
    IP_STATIC_LAST_OP_ADD = 1,
    IP_STATIC_LAST_OP_DELETE = 2,
} ip_static_last_op_td;

#define IP_STATIC_NO_LABEL 0x100001u      // no local or VRF label
#define IP_STATIC_NO_BEST_DISTANCE 256u   // best_distance while no path is installed

// One address of a connected path's interface.
typedef struct ip_static_if_address_td {
    struct ip_static_if_address_td *next;
    ip_static_addr_td addr;  // as reported
    uint8_t prefix_len;
    uint32_t tag;
} ip_static_if_address_td;

struct ip_static_route_td;

// What few paths have: the records of a cross-VRF, tracked, explicit-path
// or SR-policy path, an interface path's place in its interface's list of
// paths, a connected path's addresses, the OpenConfig index, and values
// that are rarely away from their defaults. A path made without any of
// them has none of this, so a path through a next hop alone takes 72 bytes
// rather than 144. It is made when the first of them is set
// (ip_static_topology_path_extra_make) and freed with the path; a fallback
// copy shares its source path's.
typedef struct ip_static_path_extra_td {
    struct ip_static_tdb_td *nh_tdb;  // the next-hop VRF's table of a cross-VRF path
    struct ip_static_otdb_td *otdb;
    struct ip_static_tedb_td *tedb;
    struct ip_static_ptv_db_td *ptv_db;
    // Addresses of a connected path, newest first (so no tail is kept), and
    // their number.
    ip_static_if_address_td *if_addrs;
    char *index;  // OpenConfig next-hop index; null = ""
    // Membership in the interface record's list of paths.
    struct ip_static_path_td *idb_prev;
    struct ip_static_path_td *idb_next;
    uint32_t if_addr_count;
    uint32_t vrf_label = IP_STATIC_NO_LABEL;
    uint32_t rib_path_arg;
    uint8_t prefer_rib_over_ldp;
} ip_static_path_extra_td;

// One path of a route. Fields are laid out for size, not in the order of
// the design's table; what few paths have is in `extra`.
typedef struct ip_static_path_td {
    struct ip_static_path_td *next;
    struct ip_static_route_td *route;  // in a fallback copy, the source path's route
    struct ip_static_nhdb_node_td *nhdb;
    struct ip_static_idb_td *idb;
    ip_static_path_extra_td *extra;  // null: every field of it at its default
    uint64_t rib_time;  // fast time stamp of the last RIB result
    uint32_t path_tag;
    uint32_t metric;
    uint32_t version;  // RIB results applied
    uint32_t last_rib_result;
    uint16_t path_flags;  // ip_static_path_flags_td
    uint16_t status;      // ip_static_path_status_td
    ip_static_distance_td distance;
    uint8_t algorithm;  // 0, or 128 to 255
    uint8_t last_op : 2;  // ip_static_last_op_td
    // IP_STATIC_NAMED_BY_*: the item forms that name the path; none in a
    // fallback copy.
    uint8_t named_by : IP_STATIC_NAMED_BY_WIDTH;
    // While the add is queued: the parity of the batch that carries it
    // (ip_static_rib_batch_buffer::parity).
    uint8_t add_batch : 1;
} ip_static_path_td;

static_assert(sizeof(ip_static_path_td) == 72, "a path through a next hop alone stays at 72 bytes");
static_assert(IP_STATIC_PATH_FLAG_INTF_ONLY <= 0xffff && IP_STATIC_PATH_BFD_HOST_ROUTE <= 0xffff,
              "path flags and status bits fit their 16-bit fields");
static_assert(IP_STATIC_NAMED_BY_ALL >> IP_STATIC_NAMED_BY_WIDTH == 0, "every item form has its bit in named_by");

// A path's rarely set fields: its own, or the defaults when it has none.
extern const ip_static_path_extra_td ip_static_path_no_extra;
inline const ip_static_path_extra_td &ip_static_path_extra(const ip_static_path_td *path)
{
    return path->extra != nullptr ? *path->extra : ip_static_path_no_extra;
}
// The path's own, made (with the defaults) when it has none yet; a failure
// for want of memory is counted.
ekkono ip_static_topology_path_extra_make(ip_static_path_td *path, ip_static_path_extra_td **extra);

// A route's paths; insertion walks the list for its place, so no tail is kept.
typedef struct ip_static_path_queue_td {
    ip_static_path_td *head;
    uint32_t count;
} ip_static_path_queue_td;

// A route's event history (events 1 "topo-create", 2 "topo-delete"). Most
// routes never see an event after their creation, so the full history area
// is allocated at the second event; until then the creation stamp stands
// for it, in the same word: odd, the stamp shifted left by one; even, the
// area's address (0 = no event yet). What is served is the same either way.
typedef struct ip_static_route_hist_td {
    uint64_t word;
} ip_static_route_hist_td;

// One route: a prefix and length in one topology. Fields are laid out for
// size (96 bytes; 88 in the IPv4 build).
typedef struct ip_static_route_td {
    rt_entry_t rt;  // tree links; the key points at `prefix`
    ip_static_addr_td prefix;  // masked to prefix_len in a connected process
    uint8_t prefix_len;
    uint16_t best_distance;  // IP_STATIC_NO_BEST_DISTANCE while none installed
    uint32_t local_label;    // IP_STATIC_NO_LABEL = none
    ip_static_path_queue_td paths;
    uint32_t waker;        // fallback copies of this route's paths in other tables
    uint32_t prefix_sid;   // of the interface address it was made from
    struct ip_static_tdb_td *tdb;
    ip_static_route_hist_td evt_hist;
} ip_static_route_td;

// A path's table: its route's (in a fallback copy, the source path's);
// none before the path joins a route.
inline struct ip_static_tdb_td *ip_static_path_tdb(const ip_static_path_td *path)
{
    return path->route != nullptr ? path->route->tdb : nullptr;
}

// The route topology of one table.
typedef struct ip_static_topology_table_td {
    rt_root_t root;
    rt_aux_t topo_aux;  // carries the route-free callback
    uint32_t total_routes;
} ip_static_topology_table_td;

// The records a path depends on, made, found, given the path and let go
// of by their own modules; the label database a route's local label comes
// from; the interface addresses that cover a next hop. Their modules' own
// functions unless a test puts its own in their place.
typedef struct ip_static_path_deps_td {
    void (*nhdb_path_delete)(struct ip_static_tdb_td *tdb, struct ip_static_nhdb_node_td *nhdb,
                             struct ip_static_path_td *path);
    ekkono (*otdb_create)(const char *name, struct ip_static_otdb_td **otdb);
    void (*otdb_path_delete)(struct ip_static_otdb_td *otdb, struct ip_static_path_td *path);
    ekkono (*tedb_create)(const char *name, struct ip_static_tedb_td **tedb);
    ekkono (*tedb_lookup)(const char *name, struct ip_static_tedb_td **tedb);
    ekkono (*tedb_path_add)(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);
    void (*tedb_path_delete)(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);
    const char *(*tedb_name)(const struct ip_static_tedb_td *tedb);
    uint32_t (*tedb_ifh)(const struct ip_static_tedb_td *tedb);
    int (*tedb_resolved)(const struct ip_static_tedb_td *tedb);
    uint32_t (*tedb_binding_label)(const struct ip_static_tedb_td *tedb);
    ekkono (*ptv_db_create)(const char *name, struct ip_static_ptv_db_td **ptv_db);
    void (*ptv_db_path_delete)(struct ip_static_ptv_db_td *ptv_db, struct ip_static_path_td *path);
    ekkono (*label_alloc)(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
    ekkono (*label_free)(uint32_t label);
    int32_t (*covers_nexthop_count)(struct ip_static_tdb_td *tdb, const char *ifname,
                                    const ip_static_addr_td *nexthop);
} ip_static_path_deps_td;
extern ip_static_path_deps_td ip_static_path_deps;

ekkono ip_static_topology_init(uint32_t afi, uint32_t protocol);
ekkono ip_static_topo_evt_hist_init(void);
extern evt_hist_class_t *ip_static_topo_events;
enum { IP_STATIC_TOPO_EVT_CREATE = 1, IP_STATIC_TOPO_EVT_DELETE = 2 };

// Builds (deletes) a table's two route topologies.
ekkono ip_static_topology_table_init(struct ip_static_tdb_td *tdb);
void ip_static_topology_table_delete(struct ip_static_tdb_td *tdb);
uint32_t ip_static_topology_table_get_numb_routes(const ip_static_topology_table_td *topology);

// Routes.
ekkono ip_static_topology_route_alloc(struct ip_static_tdb_td *tdb, ip_static_route_td **route,
                                      const ip_static_addr_td *prefix, uint32_t prefix_len,
                                      ip_static_distance_td distance);
// The tree's route-free callback.
void ip_static_topology_route_free(ip_static_route_td *route);
// Puts a route into a topology (its prefix masked first in a connected
// process) and counts it. Any refusal of the tree is counter 46, row 32.
ekkono ip_static_topology_route_insert(ip_static_topology_table_td *topology, ip_static_route_td *route);
// Takes a route out of its topology and frees it.
void ip_static_topology_route_delete(ip_static_topology_table_td *topology, ip_static_route_td *route);
// Exact search; the prefix is masked first in a connected process unless
// `unmasked` is set.
ip_static_route_td *ip_static_topology_route_search(ip_static_topology_table_td *topology,
                                                    const ip_static_addr_td *prefix, uint32_t prefix_len,
                                                    bool unmasked = false);
void ip_static_topology_route_evt_hist_add(ip_static_route_td *route, uint32_t event);
// Fills an operational record from the route's history.
ekkono ip_static_topology_route_evt_hist_fill(const ip_static_route_td *route, evt_hist_info *record);

// Paths.
ekkono ip_static_topology_path_alloc(ip_static_path_td **path);
void ip_static_topology_path_free(struct ip_static_tdb_td *tdb, struct ip_static_tdb_td *nh_tdb,
                                  ip_static_path_td *path, uint32_t reg);
// Puts a path into a route's paths by distance, the newest first among equals.
void ip_static_topology_path_enqueue(ip_static_route_td *route, ip_static_path_td *path);
// Takes a path out of a route's paths; false when it is not there.
bool ip_static_topology_path_unqueue(ip_static_route_td *route, ip_static_path_td *path);
void ip_static_topology_path_set_index(ip_static_path_td *path, const char *index);
const char *ip_static_topology_path_index(const ip_static_path_td *path);

// Interface addresses of a connected path.
ekkono ip_static_topology_create_if_address(ip_static_path_td *path, const ip_static_addr_td *addr,
                                            uint32_t prefix_len, uint32_t tag);
ip_static_if_address_td *ip_static_topology_find_if_address(ip_static_path_td *path, const ip_static_addr_td *addr);
ekkono ip_static_topology_delete_if_address(ip_static_path_td *path, const ip_static_addr_td *addr,
                                            uint32_t prefix_len);

// Finds a route (unless *route is set already) and, with a path
// out-argument, its path of the given key.
ekkono ip_static_topology_lookup(struct ip_static_tdb_td *tdb, ip_static_topology_table_td *topology,
                                 const ip_static_addr_td *prefix, uint32_t prefix_len, ip_static_route_td **route,
                                 struct ip_static_nhdb_node_td *nhdb, struct ip_static_idb_td *idb,
                                 struct ip_static_tedb_td *tedb, struct ip_static_ptv_db_td *ptv_db,
                                 ip_static_path_flags_td path_flags, struct ip_static_tdb_td *nh_tdb,
                                 ip_static_path_td **path);

// Calls fn(route, args) for every route in tree order; stops at the first
// nonzero result and returns it. fn may delete the route it is given.
typedef int (*ip_static_topology_walk_fn)(ip_static_route_td *route, va_list ap);
int ip_static_topology_walk(ip_static_topology_table_td *topology, ip_static_topology_walk_fn fn, ...);

// Accessors of a path: none or 0 when the record is absent.
uint32_t ip_static_topology_ifh_from_path(const ip_static_path_td *path);
const ip_static_addr_td *ip_static_topology_nh_from_path(const ip_static_path_td *path);
const char *ip_static_topology_if_name_from_path(const ip_static_path_td *path);
const char *ip_static_topology_nh_name_from_path(const ip_static_path_td *path);
const char *ip_static_topology_object_name_from_path(const ip_static_path_td *path);
const char *ip_static_topology_explicit_path_name_from_path(const ip_static_path_td *path);
uint32_t ip_static_topology_tedb_ifh_from_path(const ip_static_path_td *path);
const char *ip_static_topology_ptv_policy_name_from_path(const ip_static_path_td *path);
uint32_t ip_static_topology_ptv_db_ifh_from_path(const ip_static_path_td *path);
const ip_static_addr_td *ip_static_topology_if_addr_from_path(const ip_static_path_td *path);

// A path's install state: what the RIB holds of it and what is queued for
// it, kept in three status bits (install, add in buffer, withdraw) beside
// the last operation queued. The state is read as one value; the status
// word the show programs print carries the same three bits. The bits are
// written only by the functions below, each named for the event that makes
// its state true (and by the status-bit functions further down that the
// RIB client and the topology call by name). Withdraw marks a path kept
// out of the RIB: its delete is queued or unanswered, or its resolution
// holds it out; need-withdraw marks a path while its withdrawal is being
// queued and is no part of the state.
//
//   event (function)                      from                       to
//   add queued (rib_add_queued)           any                        + ADD_QUEUED, last op add
//   add answered (rib_add_answered)       any                        INSTALLED (withdraw cleared)
//   delete queued (rib_withdrawn)         any                        WITHDRAWN (install, add cleared)
//   delete answered (rib_delete_answered) any                        - INSTALLED, - WITHDRAWN
//   answer seen (rib_answer_seen)         any                        - ADD_QUEUED
//   RIB forgot the route (rib_forgotten)  any                        - INSTALLED, - ADD_QUEUED
//   flushed by a header (rib_flushed)     INSTALLED*, *ADD_QUEUED    - INSTALLED, - ADD_QUEUED, last op none
//   offered afresh (rib_offer_afresh)     any                        - INSTALLED, - WITHDRAWN
//   dropped (rib_dropped)                 any                        IDLE
//   held out (rib_hold_out, on/off)       any                        + WITHDRAWN / - WITHDRAWN
//   uninstalled (reset_path_install)      any                        - INSTALLED
//   offered (reset_path_withdraw)         any                        - WITHDRAWN
//
// A transition the table does not list (flushing a path that is neither
// held nor queued) is refused: the function returns false and changes
// nothing. Which changes leave a trace record of the status is fixed per
// function, as its comment says.
typedef enum ip_static_path_rib_state_td : uint8_t {
    IP_STATIC_PATH_RIB_IDLE = 0,                        // nothing held, nothing queued
    IP_STATIC_PATH_RIB_INSTALLED = 1,                   // held
    IP_STATIC_PATH_RIB_WITHDRAWN = 2,                   // kept out
    IP_STATIC_PATH_RIB_INSTALLED_WITHDRAWN = 3,         // held, being kept out
    IP_STATIC_PATH_RIB_ADD_QUEUED = 4,                  // add queued, not held yet
    IP_STATIC_PATH_RIB_INSTALLED_ADD_QUEUED = 5,        // held, a new add queued
    IP_STATIC_PATH_RIB_WITHDRAWN_ADD_QUEUED = 6,        // kept out, an add queued by an offer
    IP_STATIC_PATH_RIB_INSTALLED_WITHDRAWN_ADD_QUEUED = 7,
} ip_static_path_rib_state_td;

ip_static_path_rib_state_td ip_static_path_rib_state(const ip_static_path_td *path);
// The status bits of a state (install, withdraw, add in buffer).
ip_static_path_status_td ip_static_path_rib_state_bits(ip_static_path_rib_state_td state);
// "idle", "installed", ..., for debug lines and tests.
const char *ip_static_path_rib_state_name(ip_static_path_rib_state_td state);

// The add of the path went into the batch of the given parity (traced).
void ip_static_path_rib_add_queued(ip_static_path_td *path, uint32_t parity);
// The RIB accepted the path's add (traced).
void ip_static_path_rib_add_answered(ip_static_path_td *path);
// The path's delete is being queued: not held, no add queued, withdrawn
// (install and add traced, as they change).
void ip_static_path_rib_withdrawn(ip_static_path_td *path);
// The path's delete went into the buffer: last operation delete.
void ip_static_path_rib_delete_queued(ip_static_path_td *path);
// The RIB accepted the path's delete (untraced).
void ip_static_path_rib_delete_answered(ip_static_path_td *path);
// An answer (or the loss of its batch) ended the queued add (traced).
void ip_static_path_rib_answer_seen(ip_static_path_td *path);
// The RIB no longer holds the route: not held, no add queued (untraced).
void ip_static_path_rib_forgotten(ip_static_path_td *path);
// A flushing route header replaced what the path had in the RIB: an
// answer to an earlier add of it must not mark it installed (untraced).
bool ip_static_path_rib_flushed(ip_static_path_td *path);
// The path is offered again as new: neither held nor withdrawn (untraced).
void ip_static_path_rib_offer_afresh(ip_static_path_td *path);
// The path is forgotten towards the RIB: idle (untraced).
void ip_static_path_rib_dropped(ip_static_path_td *path);
// Resolution holds the path out of the RIB (or no longer does), untraced.
void ip_static_path_rib_hold_out(ip_static_path_td *path, bool out);
// The path's withdrawal is being queued (no part of the state), untraced.
void ip_static_path_rib_withdrawing(ip_static_path_td *path, bool on);

// Status bits. Of the install state's, only these change it: set_path_install
// is the add answered, reset_path_install and reset_path_withdraw (both
// traced) the rows of the table above.
void ip_static_topology_set_path_install(ip_static_path_td *path);
void ip_static_topology_reset_path_install(ip_static_path_td *path);
bool ip_static_topology_is_path_install(const ip_static_path_td *path);
void ip_static_topology_reset_path_withdraw(ip_static_path_td *path);
bool ip_static_topology_is_path_withdraw(const ip_static_path_td *path);
void ip_static_topology_set_path_need_withdraw(ip_static_path_td *path);
void ip_static_topology_reset_path_need_withdraw(ip_static_path_td *path);
bool ip_static_topology_is_path_need_withdraw(const ip_static_path_td *path);
bool ip_static_topology_is_path_add_in_buffer(const ip_static_path_td *path);
void ip_static_topology_set_path_has_best_tag(ip_static_path_td *path);
void ip_static_topology_reset_path_has_best_tag(ip_static_path_td *path);
bool ip_static_topology_is_path_best_tag(const ip_static_path_td *path);
void ip_static_topology_set_path_out_of_subnet(ip_static_path_td *path);
void ip_static_topology_reset_path_out_of_subnet(ip_static_path_td *path);
bool ip_static_topology_is_path_out_of_subnet(const ip_static_path_td *path);
void ip_static_topology_path_bfd_enable(ip_static_path_td *path);
void ip_static_topology_path_bfd_disable(ip_static_path_td *path);
bool ip_static_topology_path_is_bfd_enable(const ip_static_path_td *path);
bool ip_static_topology_path_match_bfd_enable(const ip_static_path_td *path, uint32_t bfd);
// Any status bits but the install state's, which these leave alone.
void ip_static_topology_set_path_status_flag(ip_static_path_td *path, ip_static_path_status_td bits);
void ip_static_topology_reset_path_status_flag(ip_static_path_td *path, ip_static_path_status_td bits);
bool ip_static_topology_is_path_status_flag_set(const ip_static_path_td *path, ip_static_path_status_td bits);
void ip_static_topology_set_path_rib_timer(ip_static_path_td *path);
void ip_static_topology_set_path_version(ip_static_path_td *path);

// Address text in one of two buffers used in turn ("ERROR" when it cannot
// be written).
const char *ip_static_topology_addr_str(const ip_static_addr_td *addr);
// A prefix length from outside (interface manager, configuration): true
// when it fits the family; otherwise the INTERNAL message names the place,
// error counter 37 counts it, and the caller refuses the value before it
// reaches any mask. Functions here that take a length check it themselves.
bool ip_static_topology_prefix_len_ok(uint32_t prefix_len, const char *where);
// Masks an address to a length in place (lengths beyond the family keep
// every bit).
void ip_static_topology_mask_prefix(ip_static_addr_td *addr, uint8_t prefix_len);
// Debug print of a path: "Added", "Deleted".
void ip_static_topology_path_print(const ip_static_path_td *path, const char *action);

// Records alive now, for the owners' bookkeeping and its tests.
uint32_t ip_static_topology_live_routes(void);
uint32_t ip_static_topology_live_paths(void);
uint32_t ip_static_topology_live_if_addresses(void);
// Bytes the pools of routes, paths and their extra fields keep for records
// to come.
size_t ip_static_topology_pool_idle_bytes(void);

// Frees a fallback copy alone: it shares its records and addresses with
// its source path.
void ip_static_topology_path_copy_free(ip_static_path_td *copy);

// --- Topology events ---------------------------------------------------------

// One co-location entry of a table: a next-hop VRF its cross-VRF paths use.
typedef struct ip_static_colocation_node_td {
    struct ip_static_colocation_node_td *next;
    uint32_t table_id;
    char table_name[33];
    char vrf_name[33];  // the key within the table's list
    ip_static_topology_table_td *fallback_topology;
    uint32_t ref_count;  // fallback copies made from this table into that VRF
} ip_static_colocation_node_td;

ekkono ip_static_colocation_list_alloc(ip_static_colocation_node_td **entry);

#define IP_STATIC_TOPO_INDEX_SIZE 128

// A change of one path: create, delete, or the compare of a modify (create
// and delete both set).
typedef struct ip_static_topology_event_args_td {
    uint32_t create;
    uint32_t delete_;
    uint32_t register_;  // interface registration flag
    uint32_t tableid;
    uint32_t vrfid;
    const char *vrf_name;
    const char *table_name;
    uint32_t afi;
    uint32_t safi;
    const ip_static_addr_td *prefix;
    uint32_t prefix_len;
    uint32_t primary;
    uint32_t cross_vrf;
    const char *nh_vrf_name;
    const char *nh_table_name;
    const char *if_name;
    const ip_static_addr_td *nexthop;
    uint32_t bfd_enable;
    uint32_t bfd_interval;
    uint32_t bfd_multiplier;
    uint32_t bfd_multihop;
    const ip_static_addr_td *bfd_src;
    ip_static_distance_td distance;
    uint32_t tag;
    uint32_t metric;
    ip_static_path_flags_td path_flags;
    uint32_t vrf_label;
    uint32_t rib_path_arg;
    uint32_t track;
    const char *object_name;
    const char *explicit_path_name;
    uint32_t prefix_sid;
    char *index;  // IP_STATIC_TOPO_INDEX_SIZE bytes: in on create, out on delete
    const char *sr_policy_name;
    uint32_t algorithm;
    uint32_t prefer_rib_over_ldp;
    // Out, when not null: set to 1 by a create that found its static path
    // already there (the store replaying what the process holds once
    // platformd is back, or a second item naming the same path).
    uint32_t *existed;
    // The item form the event comes from (IP_STATIC_NAMED_BY_*); 0 for an
    // event of no configuration item. A create adds these bits to the
    // path's, found or made. A delete takes its own away and removes the
    // path only when no other form names it still; the compare of a modify
    // removes a changed path whatever names it, and its caller hands the
    // other forms on to the create that follows.
    uint32_t named_by;
    // Out of a delete, when not null: the forms other than the event's own
    // that named the path found.
    uint32_t *named_by_others;
} ip_static_topology_event_args_td;

ekkono ip_static_topology_event(const ip_static_topology_event_args_td *args);
// The path (and its fallback copy) a RIB result names: 1 when found.
int ip_static_topology_path_lookup(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                   const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid,
                                   ip_static_path_td **path, ip_static_path_td **fb_path);
// Whether `path`, a path the RIB result came back for, is the one
// ip_static_topology_path_lookup() would find for it, so that the result
// needs no search: the first path of its route in table `tdb`, without
// fallback copy, naming the result's prefix, next hop and interface handle
// as sent. False sends the caller to the search.
bool ip_static_topology_path_is_result(const ip_static_path_td *path, const struct ip_static_tdb_td *tdb,
                                       const ip_static_addr_td *prefix, uint32_t prefix_len,
                                       const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid);
// The fallback copy a RIB result names, or none.
void ip_static_topology_fallback_path_lookup(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                             const ip_static_addr_td *nexthop, uint32_t ifh, uint32_t nh_tableid,
                                             ip_static_path_td **fb_path);

// 0, or row 50 when a fallback route of VRF `vrf` to `fallback_vrf` would,
// through the fallback routes of the VRFs it leads to, come back to `vrf`.
ekkono ip_static_topology_loop_detection(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                         const ip_static_addr_td *prefix, uint32_t prefix_len,
                                         const char *fallback_vrf, const char *fallback_table);
// The same over the topology as a configuration batch under verification
// would leave it: the fallback paths `batch` notes as added are followed as
// if they were there, those it notes as deleted are passed over.
class ip_static_loop_batch_td;
ekkono ip_static_topology_loop_detection_batch(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                               const ip_static_addr_td *prefix, uint32_t prefix_len,
                                               const char *fallback_vrf, const char *fallback_table,
                                               const ip_static_loop_batch_td *batch);

// Stores a label the label database allocated for a route.
void ip_static_topology_update_local_label(uint32_t tableid, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                           uint32_t label);

// Operational data: routes, vrf/{vrf}/{table}/{afi}/{safi}/topology/{address},{length}.
ekkono ip_static_topology_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_topology_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_topology_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
