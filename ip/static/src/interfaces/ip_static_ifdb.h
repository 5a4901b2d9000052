// Interface database: interface records per name and table.
//
// Every path that names an outgoing interface refers to the interface's
// record in the path's (next-hop) table; records of "Null0" names live apart,
// one per name for the whole process. One record of each other name is the
// name's representative in the global (GL) database and carries what is
// known of the interface as a whole: its address list, its interface-manager
// state and the two table-id sets.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

struct ip_static_tdb_td;
struct ip_static_path_td;
struct ip_static_if_tblid_td;
struct adrp_al;
struct notif_if_record_t;

#define IP_STATIC_IFNAME_SIZE 64

// Interface state of a record:
//   NONE --handle learnt--> DOWN --state up--> UP --state down--> DOWN
//   DOWN, UP --handle removed (interface deleted)--> NONE
typedef enum ip_static_idb_state_td : uint32_t {
    IP_STATIC_IDB_STATE_NONE = 0,
    IP_STATIC_IDB_STATE_DOWN = 1,
    IP_STATIC_IDB_STATE_UP = 2,
} ip_static_idb_state_td;

#define IP_STATIC_IM_STATE_UP 3u  // interface-manager state "up"

typedef struct ip_static_idb_td {
    uint32_t ifh;  // 0 while not learnt; in the handle index exactly while non-zero
    ip_static_addr_td primary_addr;  // IPv4 build only
    uint8_t primary_prefix_len;      // 0 = none
    uint32_t primary_tag;
    ip_static_idb_state_td state;
    // The paths that use the record, linked through the paths themselves.
    struct ip_static_path_td *paths;
    uint32_t path_count;
    struct ip_static_tdb_td *tdb;  // null for a Null0 record
    uint32_t ref_count;            // paths with both a next hop and this interface
    uint32_t registered;           // registered for this table
    char ifname[IP_STATIC_IFNAME_SIZE];
    uint16_t iftype;
    // Representative only.
    struct ip_static_if_tblid_td *tblid_db;     // tables confirmed by the registry
    struct ip_static_if_tblid_td *fr_tblid_db;  // tables asked for, not yet confirmed
    struct adrp_al *addr_info;
    uint32_t im_state;
    uint64_t tbl_reg_handle;  // the registry's handle of this record's interface-table registration
    uint32_t gl_ifh;          // the handle it stands under in the GL handle index; 0 = not there
    uint32_t last_if_state;   // 1 down, 2 up; 0 before the first state event
    uint64_t notif_time;      // fast time stamp of the last state event
    uint32_t sr_policy;
    evt_hist_area_t evt_hist;
} ip_static_idb_td;

// A database of records: by name, and by handle for records that have one.
struct ip_static_ifdb_db_td;
typedef struct ip_static_ifdb_db_td ip_static_ifdb_db_td;

extern ip_static_ifdb_db_td *ip_static_ifdb_null0_db;
extern ip_static_ifdb_db_td *ip_static_ifdb_gl_db;

ekkono ip_static_ifdb_init(void);
// Where the records' registrations of an interface for a table go: the
// interface-manager client's unless a test puts its own in its place (to
// see them).
extern ekkono (*ip_static_ifdb_table_register_fn)(uint32_t afi, const char *ifname, uint32_t tableid, uint64_t handle,
                                                 uint32_t reg, uint32_t if_only);
ekkono ip_static_idb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_idb_events;
enum { IP_STATIC_IDB_EVT_CREATE = 1, IP_STATIC_IDB_EVT_DELETE = 2 };

// Whether a name is a Null0 name ("Null0" and anything that begins so).
bool ip_static_ifdb_is_null0(const char *name);

// Accessors.
struct ip_static_if_tblid_td *ip_static_get_idb_tblid_db(const ip_static_idb_td *idb);
struct ip_static_if_tblid_td *ip_static_get_idb_fr_tblid_db(const ip_static_idb_td *idb);
void ip_static_set_idb_tblid_db(ip_static_idb_td *idb, struct ip_static_if_tblid_td *set);
void ip_static_set_idb_fr_tblid_db(ip_static_idb_td *idb, struct ip_static_if_tblid_td *set);
struct adrp_al *ip_static_get_idb_addr_info(const ip_static_idb_td *idb);
uint64_t ip_static_get_idb_notif_time(const ip_static_idb_td *idb);
uint32_t ip_static_get_idb_ifh(const ip_static_idb_td *idb);
const char *ip_static_get_idb_ifname(const ip_static_idb_td *idb);
uint16_t ip_static_get_idb_iftype(const ip_static_idb_td *idb);
uint32_t ip_static_get_idb_im_state(const ip_static_idb_td *idb);
uint32_t ip_static_ifdb_ifh_from_idb(const ip_static_idb_td *idb);
const char *ip_static_ifdb_name_from_idb(const ip_static_idb_td *idb);
uint16_t ip_static_ifdb_iftype_from_idb(const ip_static_idb_td *idb);
bool ip_static_ifdb_idb_resolved(const ip_static_idb_td *idb);
void ip_static_ifdb_idb_ref_count_incr(ip_static_idb_td *idb);
void ip_static_ifdb_idb_ref_count_decr(ip_static_idb_td *idb);
uint32_t ip_static_ifdb_get_idb_ref_count(const ip_static_idb_td *idb);

// Per-table trees.
ekkono ip_static_ifdb_tdb_init(struct ip_static_tdb_td *tdb);
void ip_static_ifdb_tdb_delete(struct ip_static_tdb_td *tdb);

// Look-ups; a miss is row 36 with counter 50.
ekkono ip_static_ifdb_lookup_by_name(struct ip_static_tdb_td *tdb, const char *name, ip_static_idb_td **idb);
ekkono ip_static_ifdb_lookup_by_handle(struct ip_static_tdb_td *tdb, uint32_t ifh, ip_static_idb_td **idb);
ekkono ip_static_ifdb_lookup_gl_by_name(const char *name, ip_static_idb_td **idb);
// The address list the name's representative holds (null: none), looked up
// without counting a miss.
const struct adrp_al *ip_static_ifdb_rep_addr_info(const char *name);
ekkono ip_static_ifdb_lookup_gl_by_handle(uint32_t ifh, ip_static_idb_td **idb);

// Records.
ekkono ip_static_ifdb_idb_create(struct ip_static_tdb_td *tdb, const char *name, uint32_t reg, uint32_t sr_policy,
                                 ip_static_idb_td **idb);
ekkono ip_static_ifdb_idb_delete(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, uint32_t unreg);
ekkono ip_static_ifdb_path_add(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, struct ip_static_path_td *path);
void ip_static_ifdb_path_delete(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, struct ip_static_path_td *path,
                                uint32_t unreg);

// Handles.
ekkono ip_static_ifdb_insert_handle(ip_static_idb_td *idb, const char *vrf, struct ip_static_tdb_td *tdb,
                                    uint32_t ifh, uint16_t iftype, uint32_t reg);
void ip_static_ifdb_delete_handle(ip_static_idb_td *idb, uint32_t walk);

// The representative.
ekkono ip_static_ifdb_insert_gl_name(ip_static_idb_td *idb, uint32_t tableid, bool add);
void ip_static_ifdb_delete_gl_name(ip_static_idb_td *idb);
ekkono ip_static_ifdb_insert_gl_handle(ip_static_idb_td *idb, uint32_t ifh);
void ip_static_ifdb_delete_gl_handle(ip_static_idb_td *idb);
void ip_static_ifdb_update_info(struct notif_if_record_t *record);

// Primary address (IPv4 build).
ekkono ip_static_ifdb_lookup_primary_addr(struct ip_static_tdb_td *tdb, const char *name, ip_static_addr_td *addr,
                                          uint8_t *prefix_len, uint32_t *tag);
ekkono ip_static_ifdb_set_primary_addr(ip_static_idb_td *idb, const ip_static_addr_td *addr, uint32_t prefix_len,
                                       uint32_t tag);
void ip_static_ifdb_reset_primary_addr(ip_static_idb_td *idb);

// Registration handles of interface-table registrations.
ekkono ip_static_ifdb_get_tbl_reg_handle(uint32_t tableid, uint32_t ifhandle, uint64_t *handle);
ekkono ip_static_ifdb_set_tbl_reg_handle(uint32_t tableid, uint32_t ifhandle, const char *ifname, uint64_t handle);

// Walks in name order; fn may delete the record it is given.
typedef int (*ip_static_ifdb_walk_fn)(ip_static_idb_td *idb, va_list ap);
int ip_static_ifdb_walk(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn, ...);
int ip_static_gl_ifdb_walk(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn, ...);
// The interface tree of a table.
ip_static_ifdb_db_td *ip_static_ifdb_of_table(const struct ip_static_tdb_td *tdb);

// Registering everything again after a reconnection.
ekkono ip_static_if_table_register_all(void);
ekkono ip_static_ifdb_interface_register_all(void);
ekkono ip_static_if_table_reg_all(const struct ip_static_if_tblid_td *set, uint32_t ifh, const char *name);
ekkono ip_static_if_table_unreg_all(const struct ip_static_if_tblid_td *set, uint32_t ifh);

// The walk over a record's paths on a state change (1, up or down) or for
// permanent paths when the handle comes or goes (0).
void ip_static_ifdb_path_walk(ip_static_idb_td *idb, bool state_change, bool up);

// A state event of the interface (up non-zero: up): installs or withdraws
// the record's paths when the state changes.
void ip_static_ifdb_state_event(ip_static_idb_td *idb, bool up);
// An address added (up 1) to or removed (0) from the interface: the next
// hops of the record's paths that lie inside it are resolved or unresolved.
void ip_static_ifdb_address_event(ip_static_idb_td *idb, ip_static_addr_td addr, uint32_t prefix_len, uint32_t ifh,
                                  uint32_t up);
// 1 when the interface may be used in that VRF, 0 when another VRF uses it.
int ip_static_ifdb_check_idb(const char *ifname, const char *vrf, const char *table);
ekkono ip_static_ifdb_rib_batch_complete(struct ip_static_tdb_td *tdb, const char *text);

// Interface state and address events of tables and Null0 records.
ekkono ip_static_ifdb_tdb_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_global_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_tdb_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_global_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_tdb_check_idb(struct ip_static_tdb_td *tdb, const char *vrf, const char *table,
                                    const char *ifname);

// Records alive now, for the owners' bookkeeping and its tests.
uint32_t ip_static_ifdb_live_records(void);

// Operational data: interface records, ifdb/{vrf}/{table}/{afi}/{safi}/{interface}.
ekkono ip_static_ifdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_ifdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_ifdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
// Fills and encodes the record of an interface, with its event history when
// asked; *data is the caller's to free.
ekkono ip_static_ifdb_idb_bag_encode(const ip_static_idb_td *idb, uint8_t **data, uint32_t *length,
                                     uint32_t with_history);

// Number of the interface's own addresses in the table that cover the next hop.
int32_t ip_static_ifdb_covers_nexthop_count(struct ip_static_tdb_td *tdb, const char *ifname,
                                            const ip_static_addr_td *nexthop);
