// Operational-data provider: the route process's tree of operational paths
// in the data store, below "/oper/" + name prefix + "gl/ipv6/" (the IPv4
// build: "gl/ipv4/").
//
// Start-up registers the record descriptors (a failure ends start-up), then
// binds and registers the provider with the generated path tree (a failure
// leaves the process without operational data and start-up goes on). The
// store calls the terminals' get, list and datalist callbacks; this module
// owns the fixed lists (root, table names, afi, safi, the names below a
// table id) and the shutdown that the cleanup notification asks for. The
// records themselves are filled by the modules that own the data.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

#define IP_STATIC_DPX_PARSE_NODES 38
#define IP_STATIC_DPX_TERMS 25

extern const zorb_parse_node_td ip_static_dpx_parse_arr[IP_STATIC_DPX_PARSE_NODES];
extern const zorb_term_td ip_static_dpx_term_arr[IP_STATIC_DPX_TERMS];
extern const zorb_data_td ip_static_dpx_zorb_data;

// The start of a static process's tables overlay, which the provider's
// start calls last: the overlay's own unless a test puts its own in its
// place (to make it fail).
extern ekkono (*ip_static_dpx_tables_overlay_init_fn)(event_manager_t *event_manager, const char *name_prefix,
                                                      ip_static_main_context_td *context);

ekkono ip_static_dpx_init(event_manager_t *event_manager, const char *name_prefix, ip_static_main_context_td *context);
void ip_static_dpx_shutdown(void);

// Find and finddata: the store's generic search over the provider's tree.
ekkono ip_static_dpx_oper_find(kestore_dpx_req_t *request);
ekkono ip_static_dpx_oper_finddata(kestore_dpx_req_t *request);

// The fixed lists of the tree.
ekkono ip_static_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_table_name_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_afi_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_safi_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_dpx_table_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);

// For every module's list and datalist callbacks: whether a request carries
// a name filter or a flag word, which no list of this tree serves.
bool ip_static_dpx_request_filtered(const kestore_dpx_req_t *request);
// An empty answer, after the checks every list and datalist makes (missing
// request: KESTORE_ERR_NO_REQUEST; filtered request: KESTORE_ERR_FILTERED).
ekkono ip_static_dpx_empty_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_dpx_empty_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
