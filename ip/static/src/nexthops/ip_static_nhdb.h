// Next-hop database: one record per next-hop address and table, and its BFD client.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

ekkono ip_static_nhdb_init(event_manager_t *event_manager, ip_static_main_context_td *context);
ekkono ip_static_nhdb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_nhdb_events;
// The BFD client's start-up (from ip_static_nhdb_init): a static process
// initialises the BFD session manager, to bind once both roles are known.
ekkono ip_static_nhdb_bfd_init(event_manager_t *event_manager, ip_static_main_context_td *context);
// The bind-flag word: one bit of each pair must be set to bind.
enum {
    IP_STATIC_BFD_BIND_ACTIVE = 0x1,
    IP_STATIC_BFD_BIND_STANDBY = 0x2,
    IP_STATIC_BFD_BIND_PRIMARY = 0x8,
    IP_STATIC_BFD_BIND_SECONDARY = 0x10,
};
void ip_static_nhdb_set_bfd_bind_flag(uint32_t bit);
void ip_static_nhdb_reset_bfd_bind_flag(uint32_t bit);
int ip_static_nhdb_bfd_bind_flag_is_set(uint32_t bits);
uint32_t ip_static_nhdb_bfd_bind_flag_get(void);
ekkono ip_static_nhdb_bfd_check_and_bind(void);
// Whether a check-and-bind has succeeded since start-up: later role
// changes then only update the bind-flag word.
bool ip_static_nhdb_bfd_bind_done(void);
ekkono ip_static_nhdb_bfd_go_active(void);
ekkono ip_static_nhdb_bfd_end_of_replay(void);
// Unbinds from the session manager (nothing in the system calls it).
ekkono ip_static_nhdb_bfd_unbind(void);

struct ip_static_tdb_td;
// Builds (frees) a table's next-hop tree; freeing it frees the records
// still in it.
ekkono ip_static_nhdb_table_init(struct ip_static_tdb_td *tdb);
void ip_static_nhdb_table_delete(struct ip_static_tdb_td *tdb);
ekkono ip_static_nhdb_rib_reconnect(struct ip_static_tdb_td *tdb);

// Operational data: next hops, vrf/{vrf}/{table}/{afi}/{safi}/nhdb/{address}.
ekkono ip_static_nhdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

// Operational data: BFD sessions of next hops, vrf/.../bfd/{address}.
ekkono ip_static_nhdb_bfd_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_bfd_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_bfd_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_path_td;
struct ip_static_idb_td;
struct ip_static_nhdb_tree_td;

// Record flags.
enum : uint32_t {
    IP_STATIC_NHDB_FLAG_RIB_REGISTERED = 0x1,  // registered with the RIB for next-hop notification
    IP_STATIC_NHDB_FLAG_BFD_SESSION = 0x2,     // a BFD session exists
    IP_STATIC_NHDB_FLAG_MARKED = 0x4,          // marked before a RIB resynchronisation
    IP_STATIC_NHDB_FLAG_CONNECTED = 0x8,       // the RIB resolves it through a connected route
    IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC = 0x10,
    IP_STATIC_NHDB_FLAG_LOCAL = 0x20,          // one of the router's own addresses
};

// BFD states of a next hop.
enum : uint32_t { IP_STATIC_NHDB_BFD_NOT_READY = 0, IP_STATIC_NHDB_BFD_DOWN = 1, IP_STATIC_NHDB_BFD_UP = 2 };

// BFD session actions.
typedef enum ip_static_nh_bfd_session_event_td : uint32_t {
    IP_STATIC_NH_BFD_SESSION_CREATE = 1,
    IP_STATIC_NH_BFD_SESSION_UPDATE = 2,  // interface replacement with a handle, timers without
    IP_STATIC_NH_BFD_SESSION_DELETE = 3,
    IP_STATIC_NH_BFD_SESSION_DELETE_UNCONFIG = 4,
} ip_static_nh_bfd_session_event_td;

// A next hop's resolution, one from each source (`state` by the RIB's
// notifications, `conn_state` by the router's interface addresses); the
// value is what the operational records serve. Written only by:
//
//   event (function)                       from         to
//   resolved (nhdb_set_resolved)           any          RESOLVED (handle set apart)
//   unresolved (nhdb_set_unresolved)       any          UNRESOLVED, the source's handle 0
//
// A link-local next hop counts as resolved whatever its states say.
typedef enum ip_static_nhdb_resolution_td : uint32_t {
    IP_STATIC_NHDB_UNRESOLVED = 0,
    IP_STATIC_NHDB_RESOLVED = 1,
} ip_static_nhdb_resolution_td;

// Which resolution an operation reads or writes (`rib_nfn`): the router's
// own interface addresses or the RIB.
enum ip_static_nhdb_source_td : uint32_t { IP_STATIC_NHDB_SRC_CONN = 0, IP_STATIC_NHDB_SRC_RIB = 1 };

// lookup_exact modes.
enum : uint32_t { IP_STATIC_NHDB_MATCH_NO_BFD = 0, IP_STATIC_NHDB_MATCH_BFD = 1, IP_STATIC_NHDB_MATCH_ANY = 2 };

// One next hop of one table, shared by the table's paths through that address.
typedef struct ip_static_nhdb_node_td {
    ip_static_addr_td addr;
    ip_static_nhdb_resolution_td state;       // resolved by the RIB
    ip_static_nhdb_resolution_td conn_state;  // covered by an interface address
    uint32_t bfd_state;
    uint32_t flags;
    int32_t conn_ref_count;
    uint32_t bfd_ref_count;  // BFD-enabled paths
    uint32_t bfd_interval;
    uint32_t bfd_multiplier;
    uint32_t multihop;
    ip_static_addr_td bfd_src;
    uint32_t bfd_ifh;  // the handle the session was created or last moved with
    uint32_t ifh;
    uint32_t conn_ifh;
    uint64_t last_rib_time;
    uint32_t last_rib_state;
    uint64_t last_bfd_time;
    uint32_t last_bfd_state;
    struct ip_static_nhdb_paths_td *paths;  // back-references, ordered by path address
    struct ip_static_tdb_td *tdb;
    evt_hist_area_t evt_hist;
} ip_static_nhdb_node_td;

ekkono ip_static_nhdb_tdb_up(struct ip_static_tdb_td *tdb);
ekkono ip_static_nhdb_clear(struct ip_static_tdb_td *tdb, bool mark);
ekkono ip_static_nhdb_sweep(struct ip_static_tdb_td *tdb);

ekkono ip_static_nhdb_lookup(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr,
                             ip_static_nhdb_node_td **nhdb);
// The record of the address, or none; counts nothing.
ip_static_nhdb_node_td *ip_static_nhdb_find(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr);
ekkono ip_static_nhdb_lookup_exact(struct ip_static_nhdb_tree_td *tree, const ip_static_addr_td *addr,
                                   ip_static_nhdb_node_td **nhdb, uint32_t mode, uint32_t interval,
                                   uint32_t multiplier, uint32_t multihop, const ip_static_addr_td *src);
int ip_static_nhdb_bfd_mh_changed(uint32_t multihop1, const ip_static_addr_td *src1, uint32_t multihop2,
                                  const ip_static_addr_td *src2);
ekkono ip_static_nhdb_create(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr,
                             ip_static_nhdb_node_td **nhdb, uint32_t bfd_enable, uint32_t interval,
                             uint32_t multiplier, uint32_t multihop, const ip_static_addr_td *src);
void ip_static_nhdb_delete(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb);
ekkono ip_static_nhdb_path_add(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                               struct ip_static_path_td *path, struct ip_static_idb_td *idb);
// A path no longer uses the next hop; the record goes with its last path
// while its table has an id.
void ip_static_nhdb_path_delete(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                struct ip_static_path_td *path);
int ip_static_nhdb_addr_cmp(const ip_static_addr_td *addr, const ip_static_nhdb_node_td *nhdb);
uint32_t ip_static_nhdb_path_count(const ip_static_nhdb_node_td *nhdb);
// Number of records in a table's tree.
uint32_t ip_static_nhdb_count(const struct ip_static_tdb_td *tdb);

// Calls fn(record, args) in tree order; stops at the first nonzero result.
typedef int (*ip_static_nhdb_walk_fn)(ip_static_nhdb_node_td *nhdb, va_list ap);
int ip_static_nhdb_walk(struct ip_static_nhdb_tree_td *tree, ip_static_nhdb_walk_fn fn, ...);

// BFD session actions go through here.
ekkono ip_static_nhdb_bfd_session_event(ip_static_nh_bfd_session_event_td action, struct ip_static_tdb_td *tdb,
                                        ip_static_nhdb_node_td *nhdb, uint32_t ifh);
// The session manager's state callback: 1 up, 2 down, 256 down by
// unconfiguration (the cookie is the record), 512 rebind request.
struct ip_addr;
void ip_static_nhdb_bfd_state_event(uint32_t ifh, struct ip_addr dest, void *cookie, uint32_t event);
// Interface up (down) walk of a path: creates the next hop's session when
// the path's interface is the one it resolves through (deletes the session
// of a BFD-with-static host route).
ekkono ip_static_add_bfd_session_by_path(struct ip_static_path_td *path, ip_static_nhdb_source_td rib_nfn);
ekkono ip_static_delete_special_bfd_session_by_path(struct ip_static_path_td *path,
                                                    ip_static_nhdb_source_td rib_nfn);
// What carries a session action out, set at start-up (tests set their
// own); none, the built-in one: the BFD session manager.
typedef struct ip_static_nhdb_bfd_ops_td {
    ekkono (*session_event)(ip_static_nh_bfd_session_event_td action, struct ip_static_tdb_td *tdb,
                            ip_static_nhdb_node_td *nhdb, uint32_t ifh);
} ip_static_nhdb_bfd_ops_td;
// What carries the bind and the end of replay to the session manager, set
// at start-up (tests set their own, to see what they are told); an entry
// left empty, the built-in one: the BFD session manager (check-and-bind
// refuses with 22 while a role pair has no bit set).
typedef struct ip_static_nhdb_bfd_bind_ops_td {
    ekkono (*check_and_bind)(uint32_t bind_flags);
    ekkono (*end_of_replay)(uint32_t bind_flags);
} ip_static_nhdb_bfd_bind_ops_td;
void ip_static_nhdb_set_bfd_bind_ops(const ip_static_nhdb_bfd_bind_ops_td *ops);
void ip_static_nhdb_set_bfd_ops(const ip_static_nhdb_bfd_ops_td *ops);
void ip_static_nhdb_bfd_set_with_static(ip_static_nhdb_node_td *nhdb);
int ip_static_nhdb_bfd_test_with_static(const ip_static_nhdb_node_td *nhdb);
ekkono ip_static_nhdb_bfd_reset_with_static(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb);

// Accessors; `rib_nfn` selects the resolution source.
uint64_t ip_static_get_rib_time(const ip_static_nhdb_node_td *nhdb);
uint64_t ip_static_get_bfd_time(const ip_static_nhdb_node_td *nhdb);
uint32_t ip_static_get_bfd_state(const ip_static_nhdb_node_td *nhdb);
const ip_static_addr_td *ip_static_nhdb_nh_from_nhdb(const ip_static_nhdb_node_td *nhdb);
const char *ip_static_nhdb_name_from_nhdb(const ip_static_nhdb_node_td *nhdb);
// The next hop's address.
const ip_static_addr_td *ip_static_nhdb_get_addr(const ip_static_nhdb_node_td *nhdb);
uint32_t ip_static_nhdb_is_bfd_multihop(const ip_static_nhdb_node_td *nhdb);
const ip_static_addr_td *ip_static_nhdb_get_bfd_multihop_srcaddr(const ip_static_nhdb_node_td *nhdb);
int ip_static_nhdb_nhdb_bfd_resolved(const ip_static_nhdb_node_td *nhdb);
int ip_static_nhdb_nhdb_resolved(const ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn);
void ip_static_nhdb_set_resolved(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn);
void ip_static_nhdb_set_unresolved(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn);
void ip_static_nhdb_set_ifh(ip_static_nhdb_node_td *nhdb, uint32_t ifh, ip_static_nhdb_source_td rib_nfn);
uint32_t ip_static_nhdb_get_ifh(const ip_static_nhdb_node_td *nhdb, ip_static_nhdb_source_td rib_nfn);
void ip_static_nhdb_adjust_conn_ref_count(ip_static_nhdb_node_td *nhdb, int32_t n, bool increase);
int32_t ip_static_nhdb_get_conn_ref_count(const ip_static_nhdb_node_td *nhdb);
void ip_static_set_nhdb_local_ip(ip_static_nhdb_node_td *nhdb);
void ip_static_reset_nhdb_local_ip(ip_static_nhdb_node_td *nhdb);
int ip_static_is_nexthop_local_ip(const ip_static_nhdb_node_td *nhdb);

// Codes of a resolution report; from the RIB any other value is its metric.
enum : uint32_t {
    IP_STATIC_NHDB_CODE_UNRESOLVED = 65535,  // unresolved, or one of the router's own addresses
    IP_STATIC_NHDB_CODE_CONNECTED = 65534,   // covered by an interface address
};

// One resolution report for a next hop, from the RIB (IP_STATIC_NHDB_SRC_RIB) or from the
// router's own interface addresses (IP_STATIC_NHDB_SRC_CONN). code 65535: unresolved or one
// of the router's own addresses; 65534: covered by an interface address; from
// the RIB any other value is its metric. Callers do not look at the result.
ekkono ip_static_nhdb_state_event(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                  const ip_static_addr_td *resolved, uint32_t ifh, uint32_t code,
                                  const char *proto_name, uint32_t name_len, ip_static_nhdb_source_td rib_nfn);
// What the interface walks report a next hop's resolution by the router's
// own addresses through: ip_static_nhdb_state_event unless a test puts its
// own in its place (to see the reports).
extern ekkono (*ip_static_nhdb_conn_state_event_fn)(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb,
                                                   const ip_static_addr_td *resolved, uint32_t ifh, uint32_t code,
                                                   const char *proto_name, uint32_t name_len,
                                                   ip_static_nhdb_source_td rib_nfn);

// An IPv6 link-local next hop (fe80::/10): resolved through its interface
// alone. Never true in the IPv4 build.
bool ip_static_nhdb_is_link_local(const ip_static_nhdb_node_td *nhdb);

// Calls fn(path, ctx) for each path of the record in path order and stops at
// the first nonzero result, which it returns. fn must not free paths of the
// record (the record may go with its last path).
typedef int (*ip_static_nhdb_path_fn)(struct ip_static_path_td *path, void *ctx);
int ip_static_nhdb_for_each_path(ip_static_nhdb_node_td *nhdb, ip_static_nhdb_path_fn fn, void *ctx);

// Offers every path of the record to the RIB again (up) or withdraws it;
// with bfd only the BFD-enabled paths are withdrawn. The first failure is
// returned; every path is visited.
ekkono ip_static_nhdb_paths_walk(struct ip_static_tdb_td *tdb, ip_static_nhdb_node_td *nhdb, bool up,
                                 bool bfd, ip_static_nhdb_source_td rib_nfn);
// After the record's interface changed: offers every path with an interface
// again, withdrawing those whose interface is neither of the record's.
ekkono ip_static_nhdb_change_paths_walk(ip_static_nhdb_node_td *nhdb);

// The BFD settings of a configured path: whether a session with these
// timers can be set up for the next hop in the table that holds its
// next-hop record (for a cross-VRF path the next-hop VRF's default table).
// new_present and old_present say whether the item has a new and an old
// value, old_bfd whether the old value was a BFD path: only that path may
// be the record's one BFD path that the change replaces.
ekkono ip_static_nhdb_bfd_check(const char *vrf, const char *table, uint32_t tableid, uint32_t afi, uint32_t safi,
                                uint32_t new_present, uint32_t old_present, uint32_t old_bfd,
                                const ip_static_addr_td *nexthop,
                                uint32_t interval, uint32_t multiplier, uint32_t multihop,
                                const ip_static_addr_td *src);
// Moves the next hop's BFD session from the old timers to the new ones.
ekkono ip_static_nhdb_bfd_modify_param(struct ip_static_tdb_td *tdb, const ip_static_addr_td *nexthop,
                                       uint32_t old_interval, uint32_t old_multiplier, uint32_t old_multihop,
                                       uint32_t new_interval, uint32_t new_multiplier, uint32_t new_multihop,
                                       const ip_static_addr_td *old_src, const ip_static_addr_td *new_src);
