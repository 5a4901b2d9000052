// RIB client: connection, table registration, path installation and the batch buffer.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_rib_init(event_manager_t *event_manager, uint32_t protocol);
ekkono ip_static_flush_rib_buffer(void);
int ip_static_rib_collocated(void);
ekkono ip_static_replay_to_rib_post_rpfo(void);
int ip_static_rib_topology_up(struct ip_static_tdb_td *tdb, va_list ap);
ekkono ip_static_rib_batch_complete(uint32_t flags, const char *place);
ekkono ip_static_rib_table_init(struct ip_static_tdb_td *tdb, uint32_t replay);
ekkono ip_static_rib_table_deinit(struct ip_static_tdb_td *tdb, uint32_t mark, uint32_t replay);
int ip_static_rib_topology_down(struct ip_static_tdb_td *tdb, va_list ap);

struct ip_static_path_td;
struct ip_static_route_td;
// Registers (1) or unregisters (0) a next hop for the RIB's notifications.
ekkono ip_static_rib_next_hop_register(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr, uint32_t reg);
// Offers a path to the RIB, or withdraws it.
ekkono ip_static_rib_new_path(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
ekkono ip_static_rib_old_path(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
ekkono ip_static_rib_route_update_local_label(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
