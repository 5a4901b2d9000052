// Explicit-path database: one record per explicit path that static paths go through.
#include "ip_static_tedb.h"

#include "ip_static_dpx.h"

// --- Operational data ------------------------------------------------------
// Stub: the explicit-path operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_tedb_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_tedb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_tedb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
