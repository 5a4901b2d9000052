// Route topology: the routes and paths of each table.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"
#include "kestore.h"

ekkono ip_static_topology_init(uint32_t afi, uint32_t protocol);
ekkono ip_static_topo_evt_hist_init(void);

struct ip_static_tdb_td;

// The route topology of one table.
typedef struct ip_static_topology_table_td {
    uint32_t total_routes;  // number of routes in the tree
} ip_static_topology_table_td;

// Builds (deletes) a table's two route topologies.
ekkono ip_static_topology_table_init(struct ip_static_tdb_td *tdb);
void ip_static_topology_table_delete(struct ip_static_tdb_td *tdb);
uint32_t ip_static_topology_table_get_numb_routes(const ip_static_topology_table_td *topology);
extern evt_hist_class_t *ip_static_topo_events;

// Operational data: routes, vrf/{vrf}/{table}/{afi}/{safi}/topology/{address},{length}.
ekkono ip_static_topology_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_topology_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_topology_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
