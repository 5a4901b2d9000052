// Interface database: interface records per name and table.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"
#include "kestore.h"

// Declares what the rest of the process calls on the interface database: process-wide setup,
// per-table calls that take the table's tdb, registration calls and the operational-data
// callbacks. The tdb type is only forward-declared, so the pointer passes through here without its
// layout being known.
ekkono ip_static_ifdb_init(void);
// Creates the event-history class and stores it in ip_static_idb_events, so it has to succeed
// before anything uses that pointer.
ekkono ip_static_idb_evt_hist_init(void);

struct ip_static_tdb_td;
ekkono ip_static_ifdb_tdb_init(struct ip_static_tdb_td *tdb);
void ip_static_ifdb_tdb_delete(struct ip_static_tdb_td *tdb);
ekkono ip_static_ifdb_tdb_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_global_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_tdb_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_global_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table);
ekkono ip_static_ifdb_tdb_check_idb(struct ip_static_tdb_td *tdb, const char *vrf, const char *table,
                                    const char *ifname);
ekkono ip_static_ifdb_set_tbl_reg_handle(uint32_t tableid, uint32_t ifhandle, const char *ifname, uint64_t handle);
ekkono ip_static_if_table_register_all(void);
// Null until ip_static_idb_evt_hist_init has created the class.
extern evt_hist_class_t *ip_static_idb_events;

// Operational data: interface records, ifdb/{vrf}/{table}/{afi}/{safi}/{interface}.
ekkono ip_static_ifdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request);
ekkono ip_static_ifdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
ekkono ip_static_ifdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
