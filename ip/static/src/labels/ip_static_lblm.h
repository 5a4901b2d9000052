// Label database client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_lblm_init(event_manager_t *event_manager);

struct ip_static_route_td;
// Asks the label database for a route's local label; the answer comes later.
ekkono ip_static_lblm_alloc_local_label(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
ekkono ip_static_lblm_free_local_label(uint32_t label);
