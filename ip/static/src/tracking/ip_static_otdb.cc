// Tracked-object database.
#include "ip_static_otdb.h"

#include "ip_static_dpx.h"

// Stub: tracked objects fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_otdb_init(void)
{
    return 0;
}

// Stub: the tracked-object database's back-references will fill this.
void ip_static_otdb_path_delete(struct ip_static_otdb_td * /*otdb*/, struct ip_static_path_td * /*path*/)
{
}

// Stub: the tracked-object record will answer with its name.
const char *ip_static_otdb_name_from_otdb(const struct ip_static_otdb_td * /*otdb*/)
{
    return nullptr;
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

// Stub: tracked objects fill these in; until then no object exists and none
// can be made.
ekkono ip_static_otdb_lookup(const char * /*name*/, struct ip_static_otdb_td **otdb)
{
    *otdb = nullptr;
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_UNUSED_38);
}

ekkono ip_static_otdb_create(const char * /*name*/, struct ip_static_otdb_td **otdb)
{
    *otdb = nullptr;
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_UNUSED_38);
}

ekkono ip_static_otdb_delete(struct ip_static_otdb_td * /*otdb*/)
{
    return 0;
}

ekkono ip_static_otdb_path_add(struct ip_static_otdb_td * /*otdb*/, struct ip_static_path_td * /*path*/)
{
    return 0;
}

// Stub: tracked objects fill these in; until then no object exists.
int ip_static_otdb_object_resolved(const struct ip_static_otdb_td * /*otdb*/)
{
    return 0;
}

int ip_static_otdb_in_down_walk(const struct ip_static_otdb_td * /*otdb*/)
{
    return 0;
}

uint32_t ip_static_otdb_last_state(const struct ip_static_otdb_td * /*otdb*/)
{
    return 0;
}
