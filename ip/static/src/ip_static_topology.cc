// Route topology: the routes and paths of each table.
#include "ip_static_topology.h"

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
