// Explicit-path database: one record per explicit path that static paths go through.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "kestore.h"

// Operational data: explicit paths, tedb/{name}.
ekkono ip_static_tedb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_tedb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
