// Explicit-path database: one record per explicit path that static paths go through.
//
// The records and their path references are kept (so a route knows it goes
// through an explicit path and asks for its local label); asking TE for the
// tunnel and its state are stubs that the TE client fills in.
#include "ip_static_tedb.h"

#include "ip_static_dpx.h"

static ip_static_tedb_db_td ip_static_tedb_db;

void ip_static_tedb_path_delete(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path)
{
    if (tedb != nullptr)
        ip_static_tedb_db.path_delete(tedb, path, [](ip_static_tedb_td *) {});
}

const char *ip_static_tedb_name_from_tedb(const struct ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->name : nullptr;
}

// Stub: the explicit-path record will answer with its tunnel's handle.
uint32_t ip_static_tedb_ifh_from_tedb(const struct ip_static_tedb_td * /*tedb*/)
{
    return 0;
}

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

ekkono ip_static_tedb_lookup(const char *name, struct ip_static_tedb_td **tedb)
{
    *tedb = name != nullptr ? ip_static_tedb_db.lookup(name) : nullptr;
    return *tedb != nullptr ? 0 : IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
}

ekkono ip_static_tedb_create(const char *name, struct ip_static_tedb_td **tedb)
{
    *tedb = name != nullptr ? ip_static_tedb_db.create(name) : nullptr;
    return *tedb != nullptr ? 0 : IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
}

ekkono ip_static_tedb_delete(struct ip_static_tedb_td *tedb)
{
    // A record that paths still reference stays: their pointers would dangle.
    if (tedb != nullptr && tedb->ref_count == 0)
        (void)ip_static_tedb_db.erase(tedb);
    return 0;
}

ekkono ip_static_tedb_path_add(struct ip_static_tedb_td *tedb, struct ip_static_path_td *path)
{
    return ip_static_tedb_db.path_add(tedb, path) ? 0 : IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
}

// Stub: explicit paths fill these in; until then none exists.
int ip_static_tedb_explicit_path_resolved(const struct ip_static_tedb_td * /*tedb*/)
{
    return 0;
}

uint32_t ip_static_tedb_binding_label(const struct ip_static_tedb_td * /*tedb*/)
{
    return 0;
}

// Stub: the explicit-path record will answer with its state and the time of
// its last TE notification.
uint32_t ip_static_tedb_state_from_tedb(const struct ip_static_tedb_td * /*tedb*/)
{
    return 0;
}

uint64_t ip_static_tedb_te_time_from_tedb(const struct ip_static_tedb_td * /*tedb*/)
{
    return 0;
}
