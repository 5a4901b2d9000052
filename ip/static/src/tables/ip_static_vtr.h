// VRF and table registry client and producer.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "vtr.h"

struct ip_static_table_cb_req_td;

// Rows a registration batch holds before it is sent.
#define IP_STATIC_VTR_BATCH_MAX 511

extern vtr_c_handle_t *ip_static_vtr_c_handle;
extern uint32_t ip_static_vtr_client_connected;
extern vtr_p_handle_t *ip_static_vtr_handle;
extern uint32_t ip_static_vtr_prod_connected;
// 1 while a burst of co-location changes opened by a configuration batch is
// open; closing any burst clears it.
extern uint32_t ip_static_vtr_colocation_op_status;

// Client start and connection.
// The registry library's calls whose results tests choose or look at: the
// client's registration batches, the producer's start and its co-location
// lists. The library's own unless a test puts its own in their place.
typedef struct ip_static_vtr_calls_td {
    ekkono (*notif_reg)(vtr_c_mdb_t *ctx, uint32_t flags, uint32_t *count, vtr_c_reg_result_t **results);
    ekkono (*notif_unreg)(vtr_c_handle_t *handle, uint32_t count, const uint64_t *handles);
    ekkono (*producer_init)(uint32_t flags, const char *name, event_manager_t *evm, vtr_p_handle_t **handle);
    ekkono (*tdl_op)(vtr_p_handle_t *handle, uint32_t kind, uint32_t op);
    ekkono (*modify_tdl)(vtr_p_handle_t *handle, uint32_t flags, uint32_t op, uint32_t tableid, uint32_t count,
                         const uint32_t *tableids);
} ip_static_vtr_calls_td;
extern ip_static_vtr_calls_td ip_static_vtr_calls;

ekkono ip_static_vtr_c_init(event_manager_t *event_manager, ip_static_main_context_td *context);
int ip_static_vtr_c_lib_cb(vtr_c_handle_t *handle, uint32_t event, void *cookie);
int ip_static_vtr_c_open_handler(void *handle);
void ip_static_vtr_c_notify_handler(event_conn_t *conn, int code, void *handle);

// Registrations and unregistrations, run by the request queue's drain.
ekkono ip_static_table_register(const char *vrf, const char *table, uint32_t afi, uint32_t safi);
ekkono ip_static_table_reg_finish(void);
ekkono ip_static_if_table_register(uint32_t ifh, const char *ifname, uint32_t tableid);
ekkono ip_static_if_table_reg_finish(void);
ekkono ip_static_table_unregister(uint64_t handle);
ekkono ip_static_table_unreg_finish(void);
ekkono ip_static_if_table_unregister(uint64_t handle);
ekkono ip_static_if_table_unreg_finish(void);

// Registry callbacks, and the handling of a queued table event.
void ip_static_table_callback(void *cookie, uint64_t handle, uint32_t event, const vtr_c_tbl_info_t *info);
void ip_static_if_table_callback(void *safi, uint64_t handle, uint32_t event, const vtr_c_intf_tbl_info_t *info);
ekkono ip_static_table_process_callback(struct ip_static_table_cb_req_td *request);

// Producer (static process, platforms with selective table download).
ekkono ip_static_vtr_init(event_manager_t *event_manager, ip_static_main_context_td *context);
int ip_static_vtr_open_handler(void *handle);
void ip_static_vtr_notify_handler(event_conn_t *conn, int code, void *handle);
ekkono ip_static_vtr_colocation_op(uint32_t op);
ekkono ip_static_vtr_colocation_modify(uint32_t op, uint32_t tableid, uint32_t count, const uint32_t *tableids);
