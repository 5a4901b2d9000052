// Explicit-path database: one record per explicit path that static paths go through.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "ip_static_dep_db.h"
#include "kestore.h"

// Operational data: explicit paths, tedb/{name}.
ekkono ip_static_tedb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_path_td;
// An explicit path: the shape every record that paths depend on has, with
// its tunnel's interface handle and binding label.
struct ip_static_tedb_td : ip_static_dep_record<ip_static_path_td> {
    uint32_t ifh = 0;
    uint32_t binding_label = 0;
};
using ip_static_tedb_db_td = ip_static_dep_db<ip_static_tedb_td, ip_static_path_td>;
// A path no longer goes through the explicit path; the record goes with its last path.
void ip_static_tedb_path_delete(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);
const char *ip_static_tedb_name_from_tedb(const struct ip_static_tedb_td *tedb);
// The explicit path's tunnel interface handle.
uint32_t ip_static_tedb_ifh_from_tedb(const struct ip_static_tedb_td *tedb);

ekkono ip_static_tedb_lookup(const char *name, struct ip_static_tedb_td **tedb);
ekkono ip_static_tedb_create(const char *name, struct ip_static_tedb_td **tedb);
ekkono ip_static_tedb_delete(struct ip_static_tedb_td *tedb);
ekkono ip_static_tedb_path_add(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);

// Whether the explicit path is up, and its binding label.
int ip_static_tedb_explicit_path_resolved(const struct ip_static_tedb_td *tedb);
uint32_t ip_static_tedb_binding_label(const struct ip_static_tedb_td *tedb);
// The explicit path's state as stored (0 unknown, 1 up, 2 down) and the
// fast time stamp of its last TE notification (0 never); 0 for no record.
uint32_t ip_static_tedb_state_from_tedb(const struct ip_static_tedb_td *tedb);
uint64_t ip_static_tedb_te_time_from_tedb(const struct ip_static_tedb_td *tedb);
