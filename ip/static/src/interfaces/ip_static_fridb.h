// Forward-referenced interfaces: table bindings of interfaces that have no
// interface record yet; and the table-id sets that interfaces and
// forward-referenced entries keep.
//
// A table-id set is a list of members in ascending table id, named by its
// head (null = empty); the owner of the head owns the members. The FR
// database keeps, per interface handle, the set of tables that the registry
// bound to a handle the process has no interface record for; the set is
// replayed, table by table, when the interface manager reports the
// interface.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "ip_static_notif_utils.h"
#include "kestore.h"

struct ip_static_idb_td;

// One member of a table-id set.
typedef struct ip_static_if_tblid_td {
    struct ip_static_if_tblid_td *next;
    uint32_t tableid;  // never 0
} ip_static_if_tblid_td;

// The member of a set with that id; a miss is row 19 with counter 59.
ekkono ip_static_if_tbldb_lookup_tblid(ip_static_if_tblid_td *set, uint32_t tableid, ip_static_if_tblid_td **node);
// Adds an id (non-zero); one already there is refused with row 32.
ekkono ip_static_if_tbldb_insert_tblid(ip_static_if_tblid_td **set, uint32_t tableid);
// Removes and frees a member; row 19 when it is not in the set.
ekkono ip_static_if_tbldb_delete_tblid(ip_static_if_tblid_td **set, ip_static_if_tblid_td *member);
void ip_static_if_tbldb_delete_all(ip_static_if_tblid_td **set);
// Removes each id of the set from the interface record's confirmed set.
void ip_static_if_tbldb_delete_by_db(struct ip_static_idb_td *idb, const ip_static_if_tblid_td *set);
// Adds to *out every id of the set whose table has that SAFI.
ekkono ip_static_if_tbldb_get_by_safi(const ip_static_if_tblid_td *set, uint32_t safi, ip_static_if_tblid_td **out);
// Moves the ids of *set into the requested set and makes the result the
// record's requested set; *set ends empty.
void ip_static_update_fr_tbldb_by_db(struct ip_static_idb_td *idb, ip_static_if_tblid_td **set,
                                     ip_static_if_tblid_td *requested);
uint32_t ip_static_if_tbldb_count(const ip_static_if_tblid_td *set);

// An FR entry: one interface handle and the tables bound to it.
typedef struct ip_static_fridb_td {
    char ifname[64];  // filled each time the entry is served
    uint32_t ifhandle;
    ip_static_if_tblid_td *tblid_db;
} ip_static_fridb_td;

// Creates the entry of a handle holding the set, which it takes; the set is
// freed when the entry cannot be made.
ekkono ip_static_fridb_insert_with_tbldb(uint32_t ifhandle, ip_static_if_tblid_td *set);
ip_static_fridb_td *ip_static_fridb_lookup(uint32_t ifhandle);
// Replays the tables bound to the record's handle, other than the record's
// own table, and drops the entry.
void ip_static_if_process_fridb(notif_if_record_t *record);
// What the database asks of other modules: the per-table handling a replay
// hands each bound table's record to, and the interface manager's name of
// a handle and handle of a name. Theirs unless a test puts its own in their
// place.
typedef struct ip_static_fridb_calls_td {
    ekkono (*replay)(uint32_t tableid, notif_if_record_t *record);
    ekkono (*ifname_of)(uint32_t ifh, char *name);
    ekkono (*ifhandle_of)(const char *ifname, uint32_t *ifh);
} ip_static_fridb_calls_td;
extern ip_static_fridb_calls_td ip_static_fridb_calls;
// Registry bindings of a handle without interface record.
void ip_static_fridb_table_add(uint32_t ifhandle, uint32_t tableid);
void ip_static_fridb_table_remove(uint32_t ifhandle, uint32_t tableid);
void ip_static_fridb_entry_remove(uint32_t ifhandle);

// Records alive now, for the owners' bookkeeping and its tests.
uint32_t ip_static_fridb_live_entries(void);
uint32_t ip_static_if_tblid_live_members(void);

// Operational data: forward-referenced interfaces, fridb/{vrf}/{table}/{afi}/{safi}/{interface}.
ekkono ip_static_fridb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_fridb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_fridb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
