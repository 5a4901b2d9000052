// Operational records of the route process (version 2.4): the in-memory
// structures that the operational-data callbacks fill and the show program
// receives, and their descriptor objects.
//
// Records that carry addresses are family-specific and named after the
// build: IP_STATIC_BD(route_bd) is ipv6_static_route_bd in the IPv6 build and
// ipv4_static_route_bd in the IPv4 build, and likewise for their descriptor
// objects (IP_STATIC_BD(route_bd_bag)) and getters
// (IP_STATIC_BD(route_bd_bag_getfn)). The others keep their ip_static_ names;
// the forward-referenced interface record "ip_static_fridb_bd" has the
// family-named object IP_STATIC_BD(fridb_bd_bag).
//
// Texts are pointers to NUL-terminated texts (NULL allowed), booleans are
// 32-bit 0 or 1, times are wall-clock nanoseconds (0 = never), enumeration
// fields hold the 32-bit values listed with each field. Arrays are a count
// and an element pointer (BAG_ARRAY: name.name_len, name.name_val). Each
// record embeds the event history of its object where it has one.
#pragma once
#include <stdint.h>

#include "bag.h"
#include "evt_hist_bags.h"
#include "ip_static_common.h"

#ifdef IP_STATIC_IPV4
#define IP_STATIC_BD(name) ipv4_static_##name
#else
#define IP_STATIC_BD(name) ipv6_static_##name
#endif

// The descriptor library of the set, "libsrbags6.dll" or "libsrbags4.dll".
#ifdef IP_STATIC_IPV4
#define IP_STATIC_BAG_LIBRARY "libsrbags4.dll"
#else
#define IP_STATIC_BAG_LIBRARY "libsrbags6.dll"
#endif

// bfd_state: 0 not ready, 1 down, 2 up.
// explicit_path_state, sr_policy_state: 0 unknown, 1 up, 2 down.
// interface_state: 0 none, 1 down, 2 up, 3 unknown.
// nexthop_state: 0 unresolved, 1 resolved, 2 unknown.
// object_state: 0 unknown, 1 down, 2 up.

// One path of a route (type 7).
typedef struct IP_STATIC_BD(path_bd) {
    const char *vrf_name;
    const char *interface;
    uint32_t if_resolved;
    const char *object;
    uint32_t object_resolved;
    const char *exp_path;
    const ip_static_addr_td *next_hop;   // NULL: the path has no next-hop address
    uint32_t nh_resolved;
    uint32_t path_tag;
    uint32_t path_flags;
    uint32_t distance;
    uint32_t ref_count;
    uint32_t metric;
    uint32_t status;
    uint64_t rib_time;
    uint32_t version;
    const char *index;
    uint32_t local_label;
    uint64_t last_notif_time;
    uint64_t last_rib_time;
    uint64_t last_rib_result;
    uint32_t last_bfd_state;     // bfd_state
    uint64_t last_bfd_time;
    uint32_t path_state;         // explicit_path_state
    uint64_t last_te_time;
    uint32_t algorithm;
    uint32_t prefer_rib_over_ldp;
} IP_STATIC_BD(path_bd);

// A route with its paths (type 8).
typedef struct IP_STATIC_BD(route_bd) {
    const char *vrf_name;
    uint32_t table_id;
    uint32_t afi;
    uint32_t safi;
    uint32_t best_distance;
    uint64_t last_tdb_time;
    BAG_ARRAY(IP_STATIC_BD(path_bd), paths);
    evt_hist_info evt_hist;
} IP_STATIC_BD(route_bd);

// A path that uses an interface, next hop, tracked object, explicit path or
// SR policy, named by its route (type 9).
typedef struct ip_static_path_addr_bd {
    const ip_static_addr_td *prefix;
    uint8_t prefix_len;
    const char *vrf_name;
} ip_static_path_addr_bd;

// One address of an interface (type 10).
typedef struct ip_static_addr_info_bd {
    ip_static_addr_td addr;
    uint32_t prefix_len;
    uint32_t route_tag;
    uint32_t flags;
    uint32_t inactive;
    uint32_t prefix_sid;
} ip_static_addr_info_bd;

// An interface record (type 11).
typedef struct IP_STATIC_BD(idb_bd) {
    const char *vrf_name;
    uint32_t table_id;
    uint32_t afi;
    uint32_t safi;
    uint32_t state;              // interface_state
    uint32_t ifh;
    uint64_t last_notif_time;
    uint32_t last_if_state;      // interface_state
    BAG_ARRAY(ip_static_path_addr_bd, paths);
    uint32_t ref_count;
    uint32_t gl_ifh;
    uint32_t im_state;
    uint32_t vtr_register;
    BAG_ARRAY(uint32_t, tblid_db);
    BAG_ARRAY(uint32_t, fr_tblid_db);
    BAG_ARRAY(ip_static_addr_info_bd, addr_info);
    evt_hist_info evt_hist;
} IP_STATIC_BD(idb_bd);

// A forward-referenced interface (type 12).
typedef struct ip_static_fridb_bd {
    const char *if_name;
    uint32_t if_handle;
    BAG_ARRAY(uint32_t, tblid_db);
} ip_static_fridb_bd;

// BFD setting of one path of a next hop (type 13).
typedef struct ip_static_path_bfd_bd {
    uint32_t enable;
} ip_static_path_bfd_bd;

// A next-hop record (type 14); `bfds` has one element per element of `paths`.
typedef struct IP_STATIC_BD(nhdb_bd) {
    const char *vrf_name;
    uint32_t table_id;
    uint32_t afi;
    uint32_t safi;
    uint32_t state;              // nexthop_state
    uint32_t conn_state;         // nexthop_state
    uint32_t ifh;
    uint32_t conn_ifh;
    uint32_t conn_ref_count;
    uint32_t bfd_interval;
    uint32_t bfd_multiplier;
    uint32_t bfd_state;          // bfd_state
    uint64_t last_rib_time;
    uint32_t last_rib_state;     // nexthop_state
    uint64_t last_bfd_time;
    uint32_t last_bfd_state;     // bfd_state
    BAG_ARRAY(ip_static_path_addr_bd, paths);
    BAG_ARRAY(ip_static_path_bfd_bd, bfds);
    evt_hist_info evt_hist;
} IP_STATIC_BD(nhdb_bd);

// BFD session counters (type 15).
typedef struct ip_static_nhdb_bfd_stat_bd {
    uint32_t session_up_cnt;
    uint32_t session_down_cnt;
} ip_static_nhdb_bfd_stat_bd;

// The BFD session of a next hop (type 16).
typedef struct IP_STATIC_BD(nhdb_bfd_bd) {
    const char *vrf_name;
    uint32_t table_id;
    uint32_t afi;
    uint32_t safi;
    uint32_t ifh;
    uint32_t bfd_interval;
    uint32_t bfd_multiplier;
    uint32_t bfd_multihop;
    uint32_t bfd_state;          // bfd_state
    ip_static_nhdb_bfd_stat_bd bfd_stat;
    ip_static_addr_td bfd_source;
} IP_STATIC_BD(nhdb_bfd_bd);

// One table a co-location list depends on (type 17).
typedef struct ip_static_colocation_node_bd {
    const char *vrf_name;
    const char *table_name;
    uint32_t table_id;
    uint32_t ref_count;
} ip_static_colocation_node_bd;

// The co-location list of a table (type 18).
typedef struct ip_static_colocation_bd {
    BAG_ARRAY(ip_static_colocation_node_bd, colocation);
} ip_static_colocation_bd;

// A table record (type 19).
typedef struct ip_static_tdb_bd {
    const char *vrf_name;
    const char *table_name;
    uint32_t table_id;
    uint32_t afi;
    uint32_t safi;
} ip_static_tdb_bd;

// A tracked object (type 20).
typedef struct IP_STATIC_BD(otdb_bd) {
    uint32_t state;              // object_state
    uint64_t last_ot_time;
    uint32_t last_ot_state;      // object_state
    BAG_ARRAY(ip_static_path_addr_bd, paths);
} IP_STATIC_BD(otdb_bd);

// An explicit path (type 21).
typedef struct IP_STATIC_BD(tedb_bd) {
    uint32_t state;              // explicit_path_state
    uint32_t tunnel_ifh;
    uint32_t binding_label;
    uint32_t flags;
    uint32_t ref_count;
    uint64_t last_te_time;
    uint32_t last_te_state;      // explicit_path_state
    BAG_ARRAY(ip_static_path_addr_bd, paths);
} IP_STATIC_BD(tedb_bd);

// An SR policy (type 22).
typedef struct IP_STATIC_BD(ptv_db_bd) {
    uint32_t state;              // sr_policy_state
    uint32_t srte_ifh;
    uint32_t binding_label;
    uint32_t flags;
    uint32_t ref_count;
    uint64_t last_policy_time;
    uint32_t last_policy_state;  // sr_policy_state
    BAG_ARRAY(ip_static_path_addr_bd, paths);
} IP_STATIC_BD(ptv_db_bd);

#ifdef __cplusplus
extern "C" {
#endif

// Descriptor objects in registration order, and their getters.
extern const bag_descriptor_td IP_STATIC_BD(path_bd_bag);
extern const bag_descriptor_td IP_STATIC_BD(route_bd_bag);
extern const bag_descriptor_td ip_static_path_addr_bd_bag;
extern const bag_descriptor_td ip_static_addr_info_bd_bag;
extern const bag_descriptor_td IP_STATIC_BD(idb_bd_bag);
extern const bag_descriptor_td IP_STATIC_BD(fridb_bd_bag);
extern const bag_descriptor_td ip_static_path_bfd_bd_bag;
extern const bag_descriptor_td IP_STATIC_BD(nhdb_bd_bag);
extern const bag_descriptor_td ip_static_nhdb_bfd_stat_bd_bag;
extern const bag_descriptor_td IP_STATIC_BD(nhdb_bfd_bd_bag);
extern const bag_descriptor_td ip_static_colocation_node_bd_bag;
extern const bag_descriptor_td ip_static_colocation_bd_bag;
extern const bag_descriptor_td ip_static_tdb_bd_bag;
extern const bag_descriptor_td IP_STATIC_BD(otdb_bd_bag);
extern const bag_descriptor_td IP_STATIC_BD(tedb_bd_bag);
extern const bag_descriptor_td IP_STATIC_BD(ptv_db_bd_bag);

const bag_descriptor_td *IP_STATIC_BD(path_bd_bag_getfn)(void);
const bag_descriptor_td *IP_STATIC_BD(route_bd_bag_getfn)(void);
const bag_descriptor_td *ip_static_path_addr_bd_bag_getfn(void);
const bag_descriptor_td *ip_static_addr_info_bd_bag_getfn(void);
const bag_descriptor_td *IP_STATIC_BD(idb_bd_bag_getfn)(void);
const bag_descriptor_td *IP_STATIC_BD(fridb_bd_bag_getfn)(void);
const bag_descriptor_td *ip_static_path_bfd_bd_bag_getfn(void);
const bag_descriptor_td *IP_STATIC_BD(nhdb_bd_bag_getfn)(void);
const bag_descriptor_td *ip_static_nhdb_bfd_stat_bd_bag_getfn(void);
const bag_descriptor_td *IP_STATIC_BD(nhdb_bfd_bd_bag_getfn)(void);
const bag_descriptor_td *ip_static_colocation_node_bd_bag_getfn(void);
const bag_descriptor_td *ip_static_colocation_bd_bag_getfn(void);
const bag_descriptor_td *ip_static_tdb_bd_bag_getfn(void);
const bag_descriptor_td *IP_STATIC_BD(otdb_bd_bag_getfn)(void);
const bag_descriptor_td *IP_STATIC_BD(tedb_bd_bag_getfn)(void);
const bag_descriptor_td *IP_STATIC_BD(ptv_db_bd_bag_getfn)(void);

// Registers the 16 records in the order above as one set: start, register
// each, end; the first failure aborts the set and is returned.
ekkono bag_register_all_ip_static_bags(void);

#ifdef __cplusplus
}
#endif
