// Forward-referenced interfaces: table bindings of interfaces that have no
// interface record yet.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "kestore.h"

// Operational data: forward-referenced interfaces, fridb/{vrf}/{table}/{afi}/{safi}/{interface}.
ekkono ip_static_fridb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_fridb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_fridb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
