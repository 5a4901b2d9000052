// Configuration: verify and apply of the items under "/cfg/gl/static/".
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

// --- Registered paths ------------------------------------------------------------

#define IP_STATIC_CONFIG_PATH_COUNT 6
#define IP_STATIC_CONFIG_PATTERN_SIZE 71  // 70 characters and the terminator
#define IP_STATIC_CONFIG_ROOT "/cfg/gl/static/"

typedef struct ip_static_config_path_td {
    char pattern[IP_STATIC_CONFIG_PATTERN_SIZE];
    const zorb_data_td *tree;
    int flag;
} ip_static_config_path_td;

// Built at start-up, in registration order: the maximum, then the route
// items of a named VRF, of the default VRF, of a table of the default VRF,
// then the fallback items of the default VRF and of a named VRF.
extern ip_static_config_path_td ip_static_config_paths[IP_STATIC_CONFIG_PATH_COUNT];

// The parse trees of the six paths (from the root "/cfg/gl/static/").
extern const zorb_data_td ip_static_config_max_zorb_data;
extern const zorb_data_td ip_static_config_vrf_zorb_data;
extern const zorb_data_td ip_static_config_vrf_default_zorb_data;
extern const zorb_data_td ip_static_config_vrf_default_table_zorb_data;
extern const zorb_data_td ip_static_config_vrf_default_fallback_zorb_data;
extern const zorb_data_td ip_static_config_vrf_fallback_zorb_data;

// Where the parse trees put an item's elements (value index in the parsed path).
enum : uint32_t {
    IP_STATIC_CONFIG_VAL_VRF = 2,
    IP_STATIC_CONFIG_VAL_SAFI = 3,
    IP_STATIC_CONFIG_VAL_TABLE = 4,
    IP_STATIC_CONFIG_VAL_PREFIX = 5,
    IP_STATIC_CONFIG_VAL_LENGTH = 6,
    IP_STATIC_CONFIG_VAL_UNUSED = 7,  // route items: the element before the comma
    IP_STATIC_CONFIG_VAL_NH_VRF = 8,
    IP_STATIC_CONFIG_VAL_IFNAME = 9,
    IP_STATIC_CONFIG_VAL_NEXTHOP = 10,
    IP_STATIC_CONFIG_VAL_EXPLICIT_PATH = 11,
    IP_STATIC_CONFIG_VAL_SR_POLICY = 12,
    IP_STATIC_CONFIG_VAL_FALLBACK_VRF = 7,  // fallback items
};

// --- Values -------------------------------------------------------------------

// The value of a route item, as tuple_unpack_mask reads it with
// IP_STATIC_CONFIG_TUPLE_FORMAT; bit i of `mask` is set when field i was
// present. Absent fields keep their defaults.
#define IP_STATIC_CONFIG_TUPLE_FORMAT "%d%d%d%d%d%d%d%d%s%s%d%s%d%s%d%d"
enum : uint32_t {
    IP_STATIC_CONFIG_F_BFD_ENABLE = 0,
    IP_STATIC_CONFIG_F_INTERVAL = 1,
    IP_STATIC_CONFIG_F_MULTIPLIER = 2,
    IP_STATIC_CONFIG_F_DISTANCE = 3,
    IP_STATIC_CONFIG_F_PATH_TAG = 4,
    IP_STATIC_CONFIG_F_PERMANENT = 5,
    IP_STATIC_CONFIG_F_VRF_LABEL = 6,
    IP_STATIC_CONFIG_F_RIB_PATH_ARG = 7,
    IP_STATIC_CONFIG_F_OBJECT_NAME = 8,
    IP_STATIC_CONFIG_F_RESERVED = 9,
    IP_STATIC_CONFIG_F_METRIC = 10,
    IP_STATIC_CONFIG_F_INDEX = 11,
    IP_STATIC_CONFIG_F_BFD_MULTIHOP = 12,
    IP_STATIC_CONFIG_F_BFD_SOURCE = 13,
    IP_STATIC_CONFIG_F_ALGORITHM = 14,
    IP_STATIC_CONFIG_F_PREFER_RIB_OVER_LDP = 15,
};
#define IP_STATIC_CONFIG_HAS(mask, field) (((mask) >> (field)) & 1u)

typedef struct ip_static_config_tuple_td {
    int32_t bfd_enable;
    int32_t interval;
    int32_t multiplier;
    int32_t distance;
    int32_t path_tag;
    int32_t permanent;
    int32_t vrf_label;
    int32_t rib_path_arg;
    const char *object_name;
    const char *reserved;
    int32_t metric;
    const char *index;
    int32_t bfd_multihop;
    const char *bfd_source;
    int32_t algorithm;
    int32_t prefer_rib_over_ldp;
    uint32_t mask;
} ip_static_config_tuple_td;

// Defaults of absent fields.
#define IP_STATIC_CONFIG_DFLT_INTERVAL 100
#define IP_STATIC_CONFIG_DFLT_MULTIPLIER 3
#define IP_STATIC_CONFIG_DFLT_DISTANCE 1
#define IP_STATIC_CONFIG_DFLT_METRIC 1
// Distances from this one on are refused.
#define IP_STATIC_CONFIG_DISTANCE_LIMIT 255
// Flexible algorithms that a route may name (IPv6 build, default VRF).
#define IP_STATIC_CONFIG_ALGORITHM_MIN 128
#define IP_STATIC_CONFIG_ALGORITHM_MAX 255

// --- The route maximum ------------------------------------------------------------

#define IP_STATIC_CONFIG_MAX_DEFAULT 4000u
#define IP_STATIC_CONFIG_MAX_LOWEST 1u
#define IP_STATIC_CONFIG_MAX_HIGHEST 140000u

// Configured paths, changed only by apply.
extern uint32_t ip_static_config_route_count;
// The maximum in force.
uint32_t ip_static_config_max_get(void);

// --- Start-up and callbacks ---------------------------------------------------------

// Registers the error catalogue and the six paths; a failure ends start-up.
ekkono ip_static_config_init(const char *afi_path, event_manager_t *event_manager);
// Where a changed BFD timer of a next hop goes: the next hops' session
// update unless a test puts its own in its place (to see the updates).
extern ekkono (*ip_static_config_bfd_update_fn)(struct ip_static_tdb_td *tdb, const ip_static_addr_td *nexthop,
                                               uint32_t old_interval, uint32_t old_multiplier,
                                               uint32_t old_multihop, uint32_t new_interval,
                                               uint32_t new_multiplier, uint32_t new_multihop,
                                               const ip_static_addr_td *old_src, const ip_static_addr_td *new_src);
ekkono ip_static_config_kestore_register(const char *afi_path, event_manager_t *event_manager);

// The two passes over a batch: verify every item, then apply every item.
enum ip_static_config_pass : uint32_t { IP_STATIC_CONFIG_VERIFY = 0, IP_STATIC_CONFIG_APPLY = 1 };
// Item kinds of ip_static_config_process_item.
enum ip_static_config_item_kind : uint32_t { IP_STATIC_CONFIG_ROUTE_ITEM = 0, IP_STATIC_CONFIG_FALLBACK_ITEM = 1 };
ekkono ip_static_config_process_item(ip_static_config_pass apply, ip_static_config_item_kind kind,
                                     const kestore_mox_event_t *info, const kestore_path_t *path);

ekkono ip_static_config_verify_vrf_route(const kestore_mox_event_t *info, const kestore_path_t *path, int *accept);
ekkono ip_static_config_apply_vrf_route(const kestore_mox_event_t *info, const kestore_path_t *path);
ekkono ip_static_config_verify_fallback_route(const kestore_mox_event_t *info, const kestore_path_t *path,
                                              int *accept);
ekkono ip_static_config_apply_fallback_route(const kestore_mox_event_t *info, const kestore_path_t *path);
ekkono ip_static_config_verify_max(const kestore_mox_event_t *info, const kestore_path_t *path, int *accept);
ekkono ip_static_config_apply_max(const kestore_mox_event_t *info, const kestore_path_t *path);

// --- Checks (ip_static_config_check.cc) ------------------------------------------------

// 0 or the code of the first failed check of a route item. `vrf_form` is
// "ord_v" or "ord_d", none for fallback items; `mask` the tuple's.
ekkono ip_static_config_check_item(const char *vrf, const char *vrf_form, const char *nh_vrf,
                                   const ip_static_addr_td *prefix, uint32_t prefix_len, uint32_t cross_vrf,
                                   const ip_static_addr_td *nexthop, const char *ifname, uint32_t distance,
                                   const char *explicit_path, const char *sr_policy, uint32_t multihop,
                                   uint32_t mask);
// 0, row 15 (a cross-VRF route into its own VRF) or row 52 (the interface
// belongs to another VRF).
ekkono ip_static_config_check_loop(const char *vrf, const char *table, const char *nh_vrf, uint32_t cross_vrf,
                                   const char *ifname);

// Which VRFs the configured paths' interfaces are in: an index by interface
// name of the VRFs whose tables hold a path through it, kept by apply, so
// that the check costs the same however many tables exist.
// 1 when the interface may be used in `vrf`, 0 when another VRF uses it.
int ip_static_config_check_idb(const char *ifname, const char *vrf, const char *table);
void ip_static_config_if_vrf_add(const char *ifname, const char *vrf);
void ip_static_config_if_vrf_remove(const char *ifname, const char *vrf);
void ip_static_config_if_vrf_clear(void);
