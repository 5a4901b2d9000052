// Tracked-object database.
#include "ip_static_otdb.h"

#include "ip_static_dpx.h"

// Stub: tracked objects fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_otdb_init(void)
{
    return 0;
}

// --- Operational data ------------------------------------------------------
// Stub: the tracked-object operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_otdb_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_otdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_otdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
