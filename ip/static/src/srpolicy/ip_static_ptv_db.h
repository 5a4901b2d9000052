// SR-policy database: one record per SR policy that static paths go through.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "ip_static_common.h"
#include "ip_static_dep_db.h"
#include "kestore.h"

// Operational data: SR policies, sr_policy/{name}.
ekkono ip_static_ptv_db_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

// Characters of a policy name that count (the service keeps no longer ones).
constexpr size_t IP_STATIC_PTV_NAME_MAX = 255;
// Address families of an end-point.
enum : uint8_t { IP_STATIC_PTV_AF_INET = 2, IP_STATIC_PTV_AF_INET6 = 10 };
// A record's last policy state: after an update event, after a down event.
enum : uint32_t { IP_STATIC_PTV_LAST_UPDATE = 1, IP_STATIC_PTV_LAST_DOWN = 2 };
// The "not found" of a lookup: the code of the group's row 0.
#define IP_STATIC_PTV_DB_NOT_FOUND IP_STATIC_ERR(0)

// A policy's end-point: family (2 or 10, 0 for none), length (4 or 16) and
// the address bytes.
struct ip_static_ptv_ep_td {
    uint8_t family;
    uint8_t length;
    uint8_t pad[2];
    uint8_t addr[16];
};

struct ip_static_path_td;
// An SR policy: the shape every record that paths depend on has (its last
// state being the last policy state, 1 after an update, 2 after a down
// event), with the interface handle and binding label of the last update,
// and the colour and end-point parsed from the name, then as last notified.
struct ip_static_ptv_db_td : ip_static_dep_record<ip_static_path_td, IP_STATIC_PTV_NAME_MAX> {
    uint32_t srte_ifh = 0;
    uint32_t binding_label = 0;
    uint32_t color = 0;
    ip_static_ptv_ep_td endpoint = {};
};
using ip_static_ptv_db_db_td = ip_static_dep_db<ip_static_ptv_db_td, ip_static_path_td>;

// A miss sets *ptv_db to none and gives IP_STATIC_PTV_DB_NOT_FOUND.
ekkono ip_static_ptv_db_lookup(const char *name, struct ip_static_ptv_db_td **ptv_db);
// The record of the name, made and registered with the service when there is none.
ekkono ip_static_ptv_db_create(const char *name, struct ip_static_ptv_db_td **ptv_db);
// Unregisters and frees a record no path references.
ekkono ip_static_ptv_db_delete(struct ip_static_ptv_db_td *ptv_db);
ekkono ip_static_ptv_db_path_add(struct ip_static_ptv_db_td *ptv_db, struct ip_static_path_td *path);
// A path no longer goes through the SR policy; the record goes with its last path.
void ip_static_ptv_db_path_delete(struct ip_static_ptv_db_td *ptv_db, struct ip_static_path_td *path);

// Whether the SR policy is up with a binding label, and that label.
int ip_static_ptv_db_path_resolved(const struct ip_static_ptv_db_td *ptv_db);
uint32_t ip_static_ptv_db_binding_label(const struct ip_static_ptv_db_td *ptv_db);
// The SR policy's interface handle (0 for none).
uint32_t ip_static_ptv_db_ifh_from_ptv_db(const struct ip_static_ptv_db_td *ptv_db);
// The policy's name, or none for no record.
const char *ip_static_ptv_policy_name_from_ptv_db(const struct ip_static_ptv_db_td *ptv_db);

// Records in name order.
struct ip_static_ptv_db_td *ip_static_ptv_db_get_first(void);
struct ip_static_ptv_db_td *ip_static_ptv_db_get_next(const struct ip_static_ptv_db_td *ptv_db);
typedef int (*ip_static_ptv_db_walk_fn)(struct ip_static_ptv_db_td *ptv_db, va_list args);
int ip_static_ptv_db_walk(ip_static_ptv_db_walk_fn fn, ...);
void ip_static_set_ptv_db_flag(struct ip_static_ptv_db_td *ptv_db, uint32_t bits);
void ip_static_reset_ptv_db_flag(struct ip_static_ptv_db_td *ptv_db, uint32_t bits);
int ip_static_test_ptv_db_flag(const struct ip_static_ptv_db_td *ptv_db, uint32_t bits);

// The first record in name order with the colour whose own end-point
// (4 bytes for family 2, 16 for family 10) equals the given one's bytes;
// *ptv_db and *found are left alone when none does.
void ip_static_search_color_ep(uint32_t color, const ip_static_ptv_ep_td *endpoint, struct ip_static_ptv_db_td **ptv_db,
                               int *found);
// Sets the record's colour and end-point, keeping the search's index true.
void ip_static_ptv_db_set_color_ep(struct ip_static_ptv_db_td *ptv_db, uint32_t color,
                                   const ip_static_ptv_ep_td *endpoint);

// Offers (up 1) or withdraws (up 0) every path through the policy; an up
// walk leaves out paths whose last RIB operation is an add.
ekkono ip_static_ptv_db_paths_walk(struct ip_static_ptv_db_td *ptv_db, uint32_t up);
