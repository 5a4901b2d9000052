// Interface database: interface records per name and table.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_ifdb_init(void);
ekkono ip_static_idb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_idb_events;
