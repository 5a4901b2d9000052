// SR-policy database: one record per SR policy that static paths go through.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "kestore.h"

// Operational data: SR policies, sr_policy/{name}.
ekkono ip_static_ptv_db_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_ptv_db_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
