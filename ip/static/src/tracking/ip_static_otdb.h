// Tracked-object database.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_dep_db.h"
#include "ip_static_context.h"
#include "kestore.h"

ekkono ip_static_otdb_init(void);

// Operational data: tracked objects, otdb/{name}.
ekkono ip_static_otdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_otdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_otdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_path_td;
// A tracked object: the shape every record that paths depend on has.
struct ip_static_otdb_td : ip_static_dep_record<ip_static_path_td> {};
using ip_static_otdb_db_td = ip_static_dep_db<ip_static_otdb_td, ip_static_path_td>;
// A path no longer follows the object; the record goes with its last path.
void ip_static_otdb_path_delete(struct ip_static_otdb_td *otdb, struct ip_static_path_td *path);
// The object's name, or none for no record.
const char *ip_static_otdb_name_from_otdb(const struct ip_static_otdb_td *otdb);

// A miss gives index 58 and counts counter 71.
ekkono ip_static_otdb_lookup(const char *name, struct ip_static_otdb_td **otdb);
// The record of the name, made when there is none (unregistered).
ekkono ip_static_otdb_create(const char *name, struct ip_static_otdb_td **otdb);
// Unregisters and frees a record no path references; a referenced record
// is left as it is.
ekkono ip_static_otdb_delete(struct ip_static_otdb_td *otdb);
ekkono ip_static_otdb_path_add(struct ip_static_otdb_td *otdb, struct ip_static_path_td *path);

// Whether the object is up (a path that follows it may be installed).
int ip_static_otdb_object_resolved(const struct ip_static_otdb_td *otdb);
// Whether the object carries the last-path-of-a-down-walk flag.
int ip_static_otdb_in_down_walk(const struct ip_static_otdb_td *otdb);
// The object's last reported state, as reported.
uint32_t ip_static_otdb_last_state(const struct ip_static_otdb_td *otdb);

// Records in name order.
struct ip_static_otdb_td *ip_static_otdb_get_first(void);
struct ip_static_otdb_td *ip_static_otdb_get_next(const struct ip_static_otdb_td *otdb);
void ip_static_set_otdb_flag(struct ip_static_otdb_td *otdb, uint32_t bits);
void ip_static_reset_otdb_flag(struct ip_static_otdb_td *otdb, uint32_t bits);
int ip_static_test_otdb_flag(const struct ip_static_otdb_td *otdb, uint32_t bits);
// Calls fn(record, the arguments) for every record in name order; stops at
// the first non-zero result and returns it.
typedef int (*ip_static_otdb_walk_fn)(struct ip_static_otdb_td *otdb, va_list args);
int ip_static_otdb_walk(ip_static_otdb_walk_fn fn, ...);

// Installs (up 1) or withdraws (up 0) every path that follows the object.
ekkono ip_static_otdb_paths_walk(struct ip_static_otdb_td *otdb, uint32_t up);
// A state reported by object tracking.
ekkono ip_static_otdb_state_event(const char *name, uint32_t state);
// The connection to object tracking came back, went away, or stayed away
// past its reconnect time.
ekkono ip_static_otdb_ot_reconnect(void);
ekkono ip_static_otdb_ot_disconnect(void);
void ip_static_otdb_ot_reconnect_timeout(void);
