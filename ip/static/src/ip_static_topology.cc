// Route topology: the routes and paths of each table.
#include "ip_static_topology.h"

#include <stdlib.h>

#include "ip_static_dpx.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"

// Stub: routes and paths fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_topology_init(uint32_t /*afi*/, uint32_t /*protocol*/)
{
    return 0;
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_topo_events;

static const evt_hist_event_cfg_t ip_static_topo_event_cfg[] = {
    {1, "topo-create", 0},
    {2, "topo-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_topo_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, 16);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-TOPO-CLASS", ip_static_topo_event_cfg, &config,
                                 &ip_static_topo_events);
}

ekkono ip_static_topology_table_init(struct ip_static_tdb_td *tdb)
{
    tdb->topology = static_cast<ip_static_topology_table_td *>(calloc(1, sizeof(ip_static_topology_table_td)));
    tdb->fallback_topology = static_cast<ip_static_topology_table_td *>(calloc(1, sizeof(ip_static_topology_table_td)));
    if (tdb->topology == nullptr || tdb->fallback_topology == nullptr) {
        ip_static_topology_table_delete(tdb);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR(32);
    }
    return 0;
}

void ip_static_topology_table_delete(struct ip_static_tdb_td *tdb)
{
    free(tdb->topology);
    free(tdb->fallback_topology);
    tdb->topology = nullptr;
    tdb->fallback_topology = nullptr;
}

uint32_t ip_static_topology_table_get_numb_routes(const ip_static_topology_table_td *topology)
{
    return topology->total_routes;
}

// --- Operational data ------------------------------------------------------
// Stub: the route operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_topology_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_topology_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_topology_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
