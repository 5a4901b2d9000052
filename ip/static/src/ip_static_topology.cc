// Route topology: the routes and paths of each table.
#include "ip_static_topology.h"

ekkono ip_static_topology_init(uint32_t /*afi*/, uint32_t /*protocol*/)
{
    return 0;
}

ekkono ip_static_topo_evt_hist_init(void)
{
    return 0;
}
