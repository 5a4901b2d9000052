// Co-location lists: for each table, the ids of the tables its routes fall
// back to, kept up to date at the table-registry producer.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "ip_static_common.h"
#include "kestore.h"

struct ip_static_tdb_td;

// Refreshes and sends the lists of the tables that depend on this one
// (up 1 when it was defined, 0 when the registry withdrew it).
ekkono ip_static_fallback_send_colocation_lists(struct ip_static_tdb_td *tdb, bool up);
// Table-walk callback at the end of a configuration batch: sends the
// table's pending change, opening the burst when none is open.
int ip_static_tdb_send_colocation_lists(struct ip_static_tdb_td *tdb, va_list ap);
// Table-walk callback: sends the table's whole list.
int ip_static_tdb_send_all_colocation_lists(struct ip_static_tdb_td *tdb, va_list ap);

// Operational data: co-location lists, vrf/{vrf}/{table}/{afi}/{safi}/colocation/{id}.
ekkono ip_static_colocation_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_colocation_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_colocation_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
