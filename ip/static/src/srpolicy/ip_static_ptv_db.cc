// SR-policy database: one record per SR policy that static paths go through.
#include "ip_static_ptv_db.h"

#include "ip_static_dpx.h"

// Stub: the SR-policy database's back-references will fill this.
void ip_static_ptv_db_path_delete(struct ip_static_ptv_db_td * /*ptv_db*/, struct ip_static_path_td * /*path*/)
{
}

// Stub: the SR-policy record will answer with its name.
const char *ip_static_ptv_db_name_from_ptv_db(const struct ip_static_ptv_db_td * /*ptv_db*/)
{
    return nullptr;
}

// Stub: the SR-policy record will answer with its interface handle.
uint32_t ip_static_ptv_db_ifh_from_ptv_db(const struct ip_static_ptv_db_td * /*ptv_db*/)
{
    return 0;
}

// --- Operational data ------------------------------------------------------
// Stub: the SR-policy operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_ptv_db_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_ptv_db_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_ptv_db_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}

// Stub: SR policies fill these in; until then none exists and none can be made.
ekkono ip_static_ptv_db_lookup(const char * /*name*/, struct ip_static_ptv_db_td **ptv_db)
{
    *ptv_db = nullptr;
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
}

ekkono ip_static_ptv_db_create(const char * /*name*/, struct ip_static_ptv_db_td **ptv_db)
{
    *ptv_db = nullptr;
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
}

ekkono ip_static_ptv_db_delete(struct ip_static_ptv_db_td * /*ptv_db*/)
{
    return 0;
}

ekkono ip_static_ptv_db_path_add(struct ip_static_ptv_db_td * /*ptv_db*/, struct ip_static_path_td * /*path*/)
{
    return 0;
}

// Stub: SR policies fill these in; until then none exists.
int ip_static_ptv_db_path_resolved(const struct ip_static_ptv_db_td * /*ptv_db*/)
{
    return 0;
}

uint32_t ip_static_ptv_db_binding_label(const struct ip_static_ptv_db_td * /*ptv_db*/)
{
    return 0;
}
