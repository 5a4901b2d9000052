// SR-policy database: one record per SR policy that static paths go through.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "ip_static_dep_db.h"
#include "kestore.h"

// Operational data: SR policies, sr_policy/{name}.
ekkono ip_static_ptv_db_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_path_td;
// An SR policy: the shape every record that paths depend on has, with its
// interface handle and binding label.
struct ip_static_ptv_db_td : ip_static_dep_record<ip_static_path_td> {
    uint32_t ifh = 0;
    uint32_t binding_label = 0;
};
using ip_static_ptv_db_db_td = ip_static_dep_db<ip_static_ptv_db_td, ip_static_path_td>;
// A path no longer goes through the SR policy; the record goes with its last path.
void ip_static_ptv_db_path_delete(struct ip_static_ptv_db_td *ptv_db, struct ip_static_path_td *path);
const char *ip_static_ptv_db_name_from_ptv_db(const struct ip_static_ptv_db_td *ptv_db);
// The SR policy's interface handle.
uint32_t ip_static_ptv_db_ifh_from_ptv_db(const struct ip_static_ptv_db_td *ptv_db);

ekkono ip_static_ptv_db_lookup(const char *name, struct ip_static_ptv_db_td **ptv_db);
ekkono ip_static_ptv_db_create(const char *name, struct ip_static_ptv_db_td **ptv_db);
ekkono ip_static_ptv_db_delete(struct ip_static_ptv_db_td *ptv_db);
ekkono ip_static_ptv_db_path_add(struct ip_static_ptv_db_td *ptv_db, struct ip_static_path_td *path);

// Whether the SR policy is up with a binding label, and that label.
int ip_static_ptv_db_path_resolved(const struct ip_static_ptv_db_td *ptv_db);
uint32_t ip_static_ptv_db_binding_label(const struct ip_static_ptv_db_td *ptv_db);
