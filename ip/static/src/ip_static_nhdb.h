// Next-hop database: one record per next-hop address and table, and its BFD client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"
#include "kestore.h"

ekkono ip_static_nhdb_init(event_manager_t *event_manager, ip_static_main_context_td *context);
ekkono ip_static_nhdb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_nhdb_events;
void ip_static_nhdb_set_bfd_bind_flag(uint32_t bit);
void ip_static_nhdb_reset_bfd_bind_flag(uint32_t bit);
uint32_t ip_static_nhdb_bfd_bind_flag_get(void);
ekkono ip_static_nhdb_bfd_check_and_bind(void);
ekkono ip_static_nhdb_bfd_go_active(void);

struct ip_static_tdb_td;
ekkono ip_static_nhdb_table_init(struct ip_static_tdb_td *tdb);
void ip_static_nhdb_table_delete(struct ip_static_tdb_td *tdb);
ekkono ip_static_nhdb_rib_reconnect(struct ip_static_tdb_td *tdb);

// Operational data: next hops, vrf/{vrf}/{table}/{afi}/{safi}/nhdb/{address}.
ekkono ip_static_nhdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

// Operational data: BFD sessions of next hops, vrf/.../bfd/{address}.
ekkono ip_static_nhdb_bfd_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_bfd_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_nhdb_bfd_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

struct ip_static_nhdb_node_td;
struct ip_static_path_td;
// A path no longer uses the next hop; the record goes with its last path.
void ip_static_nhdb_path_delete(struct ip_static_tdb_td *tdb, struct ip_static_nhdb_node_td *nhdb,
                                struct ip_static_path_td *path);
// The next hop's address.
const ip_static_addr_td *ip_static_nhdb_get_addr(const struct ip_static_nhdb_node_td *nhdb);
