// Table database: one record per table the process knows, keyed by id and by names.
//
// Defined tables (those whose id the table registry has given) sit in a tree
// ordered by table id; in a static process, tables that the configuration
// named before the registry announced them sit, with id 0, in the undefined
// list. Every per-table structure of the other modules hangs off the record.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

typedef uint32_t ip_static_tdb_tableid_td;
typedef uint32_t ip_static_tdb_vrfid_td;

#define IP_STATIC_TDB_NAME_SIZE 33  // 32 characters and the terminator

struct ip_static_colocation_node_td;
struct ip_static_topology_table_td;
struct ip_static_nhdb_tree_td;
struct ip_static_rib_table_td;

// The table's co-location entries (kept by the route topology).
typedef struct ip_static_tdb_colocation_list_td {
    struct ip_static_colocation_node_td *head;
    struct ip_static_colocation_node_td *tail;
    uint32_t count;
} ip_static_tdb_colocation_list_td;

// Where a record stands in its life; the transitions are described at the
// top of ip_static_tdb.cc.
typedef enum ip_static_tdb_state_td {
    IP_STATIC_TDB_NEW = 0,     // in no container: being created, or moving between the two
    IP_STATIC_TDB_UNDEFINED,   // id 0, in the undefined list
    IP_STATIC_TDB_DEFINED,     // id given by the registry, in the tree
} ip_static_tdb_state_td;

typedef struct ip_static_tdb_td {
    struct ip_static_tdb_td *next;  // link of the undefined list
    struct ip_static_tdb_td *prev;  // its back link, so a record leaves the list without a walk
    char vrf_name[IP_STATIC_TDB_NAME_SIZE];
    char table_name[IP_STATIC_TDB_NAME_SIZE];
    uint32_t afi;   // 1 IPv4, 2 IPv6
    uint32_t safi;  // 1 unicast, 2 multicast
    int32_t colocation_op;  // pending co-location operation; -1 none
    ip_static_tdb_tableid_td tableid;  // 0 while undefined
    ip_static_tdb_vrfid_td vrfid;      // 0 while undefined
    ip_static_tdb_colocation_list_td colocation_list;
    struct ip_static_topology_table_td *topology;
    struct ip_static_topology_table_td *fallback_topology;
    struct ip_static_nhdb_tree_td *nhdb;  // the next-hop tree
    void *idb_db;                         // the interface tree, owned by the interface database
    struct ip_static_rib_table_td *rib;   // none until the RIB part is initialised
    uint64_t vtr_handle;                  // registration handle from the table registry
    uint32_t registered;                  // 1 while a static table's registration is outstanding
    uint64_t path_timer;                  // fast time stamp of the last batch result on one of its paths
    uint32_t needs_cleanup;
    ip_static_tdb_state_td state;
    evt_hist_area_t evt_hist;  // the table's events: 1 "tdb-create", 2 "tdb-delete"
} ip_static_tdb_td;

// The other modules' per-table parts a table builds, starts, stops and
// undoes, the interface-manager client a connected process starts with its
// default table, and the queueing of a static process's table registration
// and unregistration: the modules' own functions, unless a test puts its
// own in their place (to see the order, make one part fail, or keep the
// registry out of a test).
typedef struct ip_static_tdb_parts_td {
    ekkono (*rib_init)(ip_static_tdb_td *tdb, bool replay);
    ekkono (*rib_deinit)(ip_static_tdb_td *tdb, bool mark, bool replay);
    int (*rib_up)(ip_static_tdb_td *tdb, va_list ap);
    int (*rib_down)(ip_static_tdb_td *tdb, va_list ap);
    ekkono (*nhdb_init)(ip_static_tdb_td *tdb);
    void (*nhdb_delete)(ip_static_tdb_td *tdb);
    ekkono (*ifdb_init)(ip_static_tdb_td *tdb);
    void (*ifdb_delete)(ip_static_tdb_td *tdb);
    ekkono (*topology_init)(ip_static_tdb_td *tdb);
    void (*topology_delete)(ip_static_tdb_td *tdb);
    ekkono (*im_start)(void);
    ekkono (*reg_enqueue)(const char *vrf, const char *table, uint32_t afi, uint32_t safi);
    ekkono (*unreg_enqueue)(uint64_t handle);
} ip_static_tdb_parts_td;
extern ip_static_tdb_parts_td ip_static_tdb_parts;

ekkono ip_static_tdb_init(void);
ekkono ip_static_tdb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_tdb_events;

ekkono ip_static_tdb_lookup_table(ip_static_tdb_tableid_td tableid, ip_static_tdb_td **tdb);
ekkono ip_static_tdb_lookup(const char *vrf, const char *table, ip_static_tdb_tableid_td tableid, uint32_t afi,
                            uint32_t safi, ip_static_tdb_td **tdb);
ekkono ip_static_tdb_tableid_lookup(const char *vrf, const char *table, ip_static_tdb_tableid_td *tableid,
                                    ip_static_tdb_vrfid_td *vrfid, uint32_t afi, uint32_t safi);
// The table of these names, with or without its id, or none; counts
// nothing, for the checks that only ask.
ip_static_tdb_td *ip_static_tdb_find_by_names(const char *vrf, const char *table, uint32_t afi, uint32_t safi);
ekkono ip_static_tdb_lookup_by_table_name(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                          ip_static_tdb_td **tdb);

ekkono ip_static_tdb_create(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                            ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi, ip_static_tdb_td **tdb);
ekkono ip_static_tdb_up(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                        ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi, uint64_t handle);
ekkono ip_static_tdb_down(const char *vrf, const char *table, ip_static_tdb_tableid_td tableid, uint32_t afi,
                          uint32_t safi, uint32_t from_vtr);
ekkono ip_static_tdb_delete(ip_static_tdb_td *tdb);
ekkono ip_static_tdb_down_phase2(ip_static_tdb_td *tdb);

// Walk callbacks get the table and the walk's remaining arguments. The walk
// visits defined tables in ascending id, stops at the first nonzero result
// and returns it.
typedef int (*ip_static_tdb_walk_fn)(ip_static_tdb_td *tdb, va_list ap);
int ip_static_tdb_walk(ip_static_tdb_walk_fn fn, ...);
// Calls a walk callback for one table, with the given arguments.
int ip_static_tdb_call(ip_static_tdb_walk_fn fn, ip_static_tdb_td *tdb, ...);

ip_static_tdb_td *ip_static_tdb_get_first_undefined_tdb_list(void);
ekkono ip_static_tdb_fwd_ref_check_idb(const char *ifname, const char *vrf, const char *table);
ekkono ip_static_tdb_update_reg_handle(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                       uint64_t handle);
void ip_static_undefined_tdb_register_all(void);
void ip_static_tdb_set_path_timer(ip_static_tdb_td *tdb);

// Whether a table record holds routes in either of its route topologies.
bool ip_static_tdb_has_routes(const ip_static_tdb_td *tdb);

// Operational data: table records, table/{id}.
ekkono ip_static_tdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_tdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_tdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
// Table events, table_events/{id}: one history per table.
ekkono ip_static_tdb_evt_hist_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_tdb_dpx_evt_hist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
// The VRF names of the unicast tables, for ifdb/, vrf/ and fridb/.
ekkono ip_static_vrfdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
