// OpenConfig local-routing overlay: a static process's routes served a
// second time, shaped as the network-instance model's static protocol.
//
// Per VRF one protocol instance "STATIC,DEFAULT"; below it the routes of the
// VRF's unicast table "default" keyed by {address}/{length}, and their paths
// keyed by the path's OpenConfig index. The overlay is a provider of its own
// in the data store; it reads the route topology and changes nothing. The
// tables overlay shares its VRF list and its find request parsing.
#pragma once
#include <stdint.h>

#include <string>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "kestore.h"

#define OCNI_IDENTIFIER "STATIC"
#define OCNI_NAME "DEFAULT"
#define OCNI_PROTOCOL_KEY OCNI_IDENTIFIER "," OCNI_NAME
// The table every callback reads: a VRF's unicast table of this name.
#define OCNI_TABLE_NAME "default"
#define OCNI_TABLE_SAFI 1u
// Keys taken from a path, and the index of a path, are cut to 127 characters.
#define OCNI_KEY_SIZE 128
// A find's prefix is at most this long; a longer request path finds nothing.
#define OCNI_FIND_PREFIX_MAX 256
// Route keys ({address}/{length}) are at most 63 characters.
#define OCNI_ROUTE_KEY_SIZE 64

// Keys of a request, in path order.
enum {
    OCNI_KEY_VRF = 2,
    OCNI_KEY_IDENTIFIER = 3,
    OCNI_KEY_NAME = 4,
    OCNI_KEY_ROUTE = 5,
    OCNI_KEY_INDEX = 6,
};

// Nodes of the tree, with the root.
#define OCNI_LR_PARSE_NODES 16
#define OCNI_LR_TERMS 6
extern const zorb_parse_node_td ocni_openconfig_network_instance_dpx_parse_arr[OCNI_LR_PARSE_NODES];
extern const zorb_term_td ocni_openconfig_network_instance_dpx_term_arr[OCNI_LR_TERMS];
extern const zorb_data_td ocni_openconfig_network_instance_dpx_zorb_data;

// Starts the overlay provider (static processes only); 0 for the others.
// Bind and registration failures are traced and returned.
ekkono ip_static_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char *name_prefix,
                                            ip_static_main_context_td *context);

struct ip_static_path_td;
// Gives a new path its OpenConfig index: the configured one when not empty,
// else one built from what the path goes through; copied back into the
// caller's buffer of OCNI_KEY_SIZE bytes.
void ocni_lr_telemetry_index_key_generate(struct ip_static_path_td *path, char *index);
// A path's OpenConfig index: the one it was given, or the one built from its
// records, written into buf (OCNI_KEY_SIZE bytes).
const char *ocni_lr_path_index(const struct ip_static_path_td *path, char *buf);

// Callbacks of the tree.
ekkono overlay_ocni_network_instance_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono overlay_ocni_protocol_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono overlay_ocni_state_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono overlay_ocni_static_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono overlay_ocni_static_state_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono overlay_ocni_next_hop_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono overlay_ocni_next_hop_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono overlay_ocni_next_hop_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
ekkono ocni_lr_find_fn(kestore_dpx_req_t *request);
ekkono ocni_lr_finddata_fn(kestore_dpx_req_t *request);

// --- Shared with the tables overlay ---------------------------------------------
// The bind path "/oper/overlays/gl/<overlay>/openconfig-network-instance/<tail>".
std::string ocni_bind_path(const char *overlay, const char *tail);
// Binds under the data store library's presence test.
ekkono ocni_kestore_bind(kestore_handle_t **handle, const char *path);
// Adds each VRF name of the process's tables (defined, then undefined), once,
// with `suffix` after it and the given kind.
ekkono ocni_vrf_names_add(kestore_dpx_list_t *list, const char *prefix, const char *suffix, int32_t kind);
// Splits a find request's path into its prefix (up to and including the last
// "/") and filter; false when the path is too long or has no filter.
bool ocni_parse_filter_for_find(const char *path, std::string *prefix, std::string *filter);
// Whether a name matches a find filter (a prefix match; see the source).
bool isMatch(const std::string &name, const std::string &filter);
// The text after `marker` in `prefix`, up to the next "/", cut to 127
// characters; "" when the marker is absent.
std::string ocni_key_after(const std::string &prefix, const char *marker);
// The network-instance find: every VRF name matching the filter, under the prefix.
ekkono ocni_find_network_instances(kestore_dpx_req_t *request, const std::string &prefix, const std::string &filter);
