// Explicit-path database: one record per explicit path that static paths go through.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "ip_static_common.h"
#include "ip_static_dep_db.h"
#include "kestore.h"

// Result rows of this module.
enum : uint32_t {
    IP_STATIC_ERR_ROW_NO_TEDB = 61,  // "Attempted to access non-existent explicit path"
    IP_STATIC_ERR_ROW_NO_TE = 62,    // "No connection made with TE"
};

// Operational data: explicit paths, tedb/{name}.
ekkono ip_static_tedb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_path_td;
// An explicit path: the shape every record that paths depend on has, its
// name kept whole, with its tunnel's interface handle and binding label
// (both from TE's last up report). Flag 0x1 (IP_STATIC_DEP_REGISTERED):
// TE accepted the auto-tunnel request. `last_state` is 1 after an up
// report, 2 after a down report.
struct ip_static_tedb_td : ip_static_dep_record<ip_static_path_td, IP_STATIC_DEP_NAME_ANY> {
    uint32_t ifh = 0;
    uint32_t binding_label = 0;
};
using ip_static_tedb_db_td = ip_static_dep_db<ip_static_tedb_td, ip_static_path_td>;
// A path no longer goes through the explicit path; the record goes with its last path.
void ip_static_tedb_path_delete(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);
// The explicit path's name, or none for no record.
const char *ip_static_tedb_name_from_tedb(const struct ip_static_tedb_td *tedb);
const char *ip_static_explicit_path_name_from_tedb(const struct ip_static_tedb_td *tedb);
// The explicit path's tunnel interface handle (0 for no record).
uint32_t ip_static_tedb_ifh_from_tedb(const struct ip_static_tedb_td *tedb);

// A miss gives index 61.
ekkono ip_static_tedb_lookup(const char *name, struct ip_static_tedb_td **tedb);
// The record of the name, made when there is none; a new record asks TE
// for its auto-tunnel, and is made whatever TE answers.
ekkono ip_static_tedb_create(const char *name, struct ip_static_tedb_td **tedb);
// Withdraws the auto-tunnel (when TE accepted it) and frees a record no
// path references; a referenced record is left as it is.
ekkono ip_static_tedb_delete(struct ip_static_tedb_td *tedb);
ekkono ip_static_tedb_path_add(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path);

// Whether the explicit path is up, and its binding label.
int ip_static_tedb_explicit_path_resolved(const struct ip_static_tedb_td *tedb);
uint32_t ip_static_tedb_binding_label(const struct ip_static_tedb_td *tedb);
// The explicit path's state as stored (0 unknown, 1 up, 2 down) and the
// fast time stamp of its last TE notification (0 never); 0 for no record.
uint32_t ip_static_tedb_state_from_tedb(const struct ip_static_tedb_td *tedb);
uint64_t ip_static_tedb_te_time_from_tedb(const struct ip_static_tedb_td *tedb);

// Records in name order.
struct ip_static_tedb_td *ip_static_tedb_get_first(void);
struct ip_static_tedb_td *ip_static_tedb_get_next(const struct ip_static_tedb_td *tedb);
void ip_static_set_tedb_flag(struct ip_static_tedb_td *tedb, uint32_t bits);
void ip_static_reset_tedb_flag(struct ip_static_tedb_td *tedb, uint32_t bits);
int ip_static_test_tedb_flag(const struct ip_static_tedb_td *tedb, uint32_t bits);
// Calls fn(record, the arguments) for every record in name order; stops at
// the first non-zero result and returns it.
typedef int (*ip_static_tedb_walk_fn)(struct ip_static_tedb_td *tedb, va_list args);
int ip_static_tedb_walk(ip_static_tedb_walk_fn fn, ...);
// Installs (up 1) or withdraws (up 0) every path through the explicit path;
// a RIB failure for one path is reported and the walk goes on.
ekkono ip_static_tedb_paths_walk(struct ip_static_tedb_td *tedb, uint32_t up);
