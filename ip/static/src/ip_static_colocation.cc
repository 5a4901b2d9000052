// Co-location lists: for each table, the ids of the tables its routes fall
// back to, kept up to date at the table-registry producer.
#include "ip_static_colocation.h"

#include "ip_static_dpx.h"

// Stub: the co-location lists sent to the table-registry producer fill these in.
ekkono ip_static_fallback_send_colocation_lists(struct ip_static_tdb_td * /*tdb*/, uint32_t /*up*/)
{
    return 0;
}

int ip_static_tdb_send_all_colocation_lists(struct ip_static_tdb_td * /*tdb*/, va_list /*ap*/)
{
    return 0;
}

// --- Operational data ------------------------------------------------------
// Stub: the co-location operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_colocation_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_colocation_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_colocation_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
