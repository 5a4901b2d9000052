// Tracked-object database.
#pragma once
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
const char *ip_static_otdb_name_from_otdb(const struct ip_static_otdb_td *otdb);

ekkono ip_static_otdb_lookup(const char *name, struct ip_static_otdb_td **otdb);
ekkono ip_static_otdb_create(const char *name, struct ip_static_otdb_td **otdb);
ekkono ip_static_otdb_delete(struct ip_static_otdb_td *otdb);
ekkono ip_static_otdb_path_add(struct ip_static_otdb_td *otdb, struct ip_static_path_td *path);

// Whether the object is up (a path that follows it may be installed).
int ip_static_otdb_object_resolved(const struct ip_static_otdb_td *otdb);
// Whether the object carries the last-path-of-a-down-walk flag.
int ip_static_otdb_in_down_walk(const struct ip_static_otdb_td *otdb);
// The object's last reported state: 0 unknown, 1 up, 2 down.
uint32_t ip_static_otdb_last_state(const struct ip_static_otdb_td *otdb);
