// Route topology: the routes and paths of each table.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_topology_init(uint32_t afi, uint32_t protocol);
ekkono ip_static_topo_evt_hist_init(void);
extern evt_hist_class_t *ip_static_topo_events;
