// OpenConfig overlay records (version 1.0): the network-instance protocol
// state, static-route state and next-hop records of the local-routing
// overlay (descriptor library "libocbags.dll"), and the tables record of
// the tables overlay, named after the build: overlay_ocni_ipv6_tables_state
// ("libocbags6t.dll") or overlay_ocni_ipv4_tables_state ("libocbags4t.dll").
//
// Every leaf is optional: a pointer to its value, NULL when it is left out.
// A text leaf points to a text pointer.
#pragma once
#include <stdint.h>

#include "bag.h"

#ifdef IP_STATIC_IPV4
#define OVERLAY_OCNI_TABLES(name) overlay_ocni_ipv4_tables_##name
#define OCNI_TABLES_BAG_LIBRARY "libocbags4t.dll"
#else
#define OVERLAY_OCNI_TABLES(name) overlay_ocni_ipv6_tables_##name
#define OCNI_TABLES_BAG_LIBRARY "libocbags6t.dll"
#endif
#define OCNI_LOCAL_ROUTING_BAG_LIBRARY "libocbags.dll"

// A text leaf: pointer to the text pointer.
typedef const char *const *ocni_text_leaf;

// Protocol instance state (type 2).
typedef struct overlay_ocni_state {
    ocni_text_leaf Identifier;
    ocni_text_leaf Name;
    const uint32_t *Enabled;
    const uint32_t *DefaultMetric;
} overlay_ocni_state;

// Static route state (type 3).
typedef struct overlay_ocni_static_state {
    ocni_text_leaf Prefix;
    ocni_text_leaf SetTag;
} overlay_ocni_static_state;

// Next-hop state, the sub-type "state_" (type 4).
typedef struct ocni_next_hop_state_bd {
    ocni_text_leaf Index;
    ocni_text_leaf NextHop;
    const uint32_t *Metric;
} ocni_next_hop_state_bd;

// Interface reference state, "interface_ref_state_" (type 6).
typedef struct ocni_interface_ref_state_bd {
    ocni_text_leaf Interface;
    const uint32_t *Subinterface;
} ocni_interface_ref_state_bd;

// Interface reference, "interface_ref_" (type 8).
typedef struct ocni_interface_ref_bd {
    ocni_interface_ref_state_bd State;
} ocni_interface_ref_bd;

// A next hop of a static route (type 10).
typedef struct overlay_ocni_next_hop {
    ocni_next_hop_state_bd State;
    ocni_interface_ref_bd InterfaceRef;
} overlay_ocni_next_hop;

// Protocol and address family of a tables entry, "state_" of the tables set
// (type 2).
typedef struct ocni_tables_state_bd {
    ocni_text_leaf Protocol;
    ocni_text_leaf AddressFamily;
} ocni_tables_state_bd;

// A tables entry (type 4).
typedef struct OVERLAY_OCNI_TABLES(state) {
    ocni_tables_state_bd State;
} OVERLAY_OCNI_TABLES(state);

#ifdef __cplusplus
extern "C" {
#endif

extern const bag_descriptor_td overlay_ocni_state_bag;
extern const bag_descriptor_td overlay_ocni_static_state_bag;
extern const bag_descriptor_td overlay_ocni_next_hop_bag;
extern const bag_descriptor_td OVERLAY_OCNI_TABLES(state_bag);

const bag_descriptor_td *overlay_ocni_state_bag_getfn(void);
const bag_descriptor_td *overlay_ocni_static_state_bag_getfn(void);
const bag_descriptor_td *overlay_ocni_next_hop_bag_getfn(void);
const bag_descriptor_td *OVERLAY_OCNI_TABLES(state_bag_getfn)(void);

// Registers the three local-routing records (state, static state, next hop)
// as one set; the first failure aborts the set and is returned.
ekkono bag_register_all_ocni_local_routing_oper_bags(void);
// Registers the tables record of the build as one set.
#ifdef IP_STATIC_IPV4
ekkono bag_register_all_ocni_ipv4_tables_oper_bags(void);
#else
ekkono bag_register_all_ocni_ipv6_tables_oper_bags(void);
#endif

#ifdef __cplusplus
}
#endif
