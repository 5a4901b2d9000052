// OpenConfig tables overlay and telemetry events.
//
// The tables overlay tells, per VRF, whether static routes of the process's
// family exist, as the network-instance model's "tables" list with the one
// entry "STATIC,IPV6" ("STATIC,IPV4" in the IPv4 build). The telemetry
// producer carries the overlays' paths as four templates; the publishers
// tell it when a configured path, or a VRF's first or last route, comes or
// goes.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

#ifdef IP_STATIC_IPV4
#define OCNI_FAMILY "IPV4"
#define OCNI_PRODUCER_NAME "IPV4_STATIC"
#define OCNI_TABLES_OVERLAY "ocni-ipv4-tables"
#define OCNI_TABLES_RECORD "overlay_ocni_ipv4_tables_state"
#else
#define OCNI_FAMILY "IPV6"
#define OCNI_PRODUCER_NAME "IPV6_STATIC"
#define OCNI_TABLES_OVERLAY "ocni-ipv6-tables"
#define OCNI_TABLES_RECORD "overlay_ocni_ipv6_tables_state"
#endif
#define OCNI_TABLES_KEY "STATIC," OCNI_FAMILY

// The producer's templates, numbered from 1 as the publishers use them.
enum : uint32_t {
    OCNI_TEMPLATE_STATE = 1,
    OCNI_TEMPLATE_STATIC_STATE = 2,
    OCNI_TEMPLATE_NEXT_HOP = 3,
    OCNI_TEMPLATE_TABLES = 4,
    OCNI_TEMPLATES = 4,
};
// A publisher's key text fits this buffer or is sent zeroed.
#define OCNI_KEY_TEXT_SIZE 512
// A publisher's result when its key text came out empty (nothing published).
#define OCNI_PUBLISH_EMPTY 0xffffffffu

extern const char *const ocni_telemetry_templates[OCNI_TEMPLATES];

#define OCNI_TABLES_PARSE_NODES 8
#define OCNI_TABLES_TERMS 2
extern const zorb_data_td ocni_openconfig_network_instance_ipv6_tables_dpx_zorb_data;

// Starts the tables overlay provider of a static process; always 0.
ekkono ocni_tables_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char *name_prefix,
                                              ip_static_main_context_td *context);

// Starts the process's telemetry producer with the overlays' templates.
ekkono ocni_telemetry_producer_init(void);

struct ip_static_tdb_td;
// Whether a table is the one the tables overlay reads for its VRF (the
// unicast table "default"): only its first and last route are published.
bool ocni_tables_reads(const struct ip_static_tdb_td *tdb);

// Telemetry entries of a VRF's tables: its first route came, its last went.
void mdt_evt_tables_publish_function(const char *vrf_name);
void mdt_evt_tables_publish_function_delete(const char *vrf_name);

// Telemetry entries of a configured path: applied, or deleted.
void mdt_evt_publish_function(const char *vrf_name, const char *prefix, uint32_t prefix_len, const char *index);
void mdt_evt_publish_function_delete(const char *vrf_name, const char *prefix, uint32_t prefix_len,
                                     const char *index);

// The four publishers (operation 0 update, 1 delete); each returns the
// producer's result, or OCNI_PUBLISH_EMPTY.
#ifdef IP_STATIC_IPV4
#define mdt_evt_publish_ocni_state mdt_evt_publish_overlay_ocni_state
#define mdt_evt_publish_ocni_static_state mdt_evt_publish_overlay_ocni_static_state
#define mdt_evt_publish_ocni_next_hop mdt_evt_publish_overlay_ocni_next_hop
#define mdt_evt_publish_ocni_tables_state mdt_evt_publish_overlay_ocni_ipv4_tables_state
#else
#define mdt_evt_publish_ocni_state mdt_evt_publish_overlay_ocni_state_State
#define mdt_evt_publish_ocni_static_state mdt_evt_publish_overlay_ocni_static_state_StaticRoutesState
#define mdt_evt_publish_ocni_next_hop mdt_evt_publish_overlay_ocni_next_hop_NextHops
#define mdt_evt_publish_ocni_tables_state mdt_evt_publish_overlay_ocni_ipv6_tables_state
#endif
ekkono mdt_evt_publish_ocni_state(const char *vrf, uint32_t operation);
ekkono mdt_evt_publish_ocni_static_state(const char *vrf, const char *route_key, uint32_t operation);
ekkono mdt_evt_publish_ocni_next_hop(const char *vrf, const char *route_key, const char *index, uint32_t operation);
ekkono mdt_evt_publish_ocni_tables_state(const char *vrf, uint32_t operation);
