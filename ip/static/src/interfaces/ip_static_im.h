// Interface-manager client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "imc.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_im_init(void);

struct ip_static_intf_reg_req_td;
struct notif_if_record_t;
struct adrp_al;

// 1 once the client has been started.
extern uint32_t ip_static_im_init_done;
// The bound connection (none while unbound), 1 while bound, and the
// callback handle that registrations name.
extern imc_conn_ctx_t *ip_static_im_conn_ctx;
extern uint32_t ip_static_im_connected;
extern uint32_t imc_cb_handle;

// Registration batches hold at most this many entries; the last one sends.
#define IP_STATIC_IM_BATCH_MAX 511u

// The interface manager's attribute registration the batches and the
// wildcard go through: the client library's unless a test puts its own in
// its place (to see what is sent).
extern ekkono (*ip_static_im_attr_register_fn)(imc_conn_ctx_t *ctx, uint32_t count, imc_attr_reg_req_t *request,
                                              uint32_t kind, ekkono *status);

int ip_static_im_open_handler(void *cookie);
void ip_static_im_notify_handler(event_conn_t *conn, int code, void *cookie);
void ip_static_im_notif_callback(void *cookie, const imc_bulk_notif_t *bulk);

ekkono ip_static_interface_register(struct ip_static_intf_reg_req_td *request);
ekkono ip_static_interface_reg_batch_finish(void);
ekkono ip_static_im_wildcard_register(uint32_t afi, uint32_t cb_handle);

// Registers (reg 1) or unregisters (0) an interface for a table with the
// interface manager or the table registry, as the client decides; with
// if_only set, the interface alone.
ekkono ip_static_interface_table_register(uint32_t afi, const char *ifname, uint32_t tableid, uint64_t handle,
                                          uint32_t reg, uint32_t if_only);

// The interface manager's code for a handle it does not know.
#define IP_STATIC_IM_ERR_UNKNOWN_IFH ((ekkono)0x409a0600u)

// The name of an interface handle (64 characters with the terminator).
ekkono ip_static_get_ifname_from_im(uint32_t ifh, char *name);
// The type of an interface handle.
ekkono ip_static_get_iftype_from_im(uint32_t ifh, uint16_t *iftype);
// The handle of an interface name.
ekkono ip_static_get_ifhandle_from_im(const char *ifname, uint32_t *ifh);
// The state and address list of an interface; without addresses *addresses
// is null and the state is not asked for.
ekkono ip_static_imc_query(uint32_t ifh, uint32_t *state, struct adrp_al **addresses);

// Whether a notification record of that interface type is ignored.
bool ip_static_im_unsupported_intf(uint16_t iftype, const imc_notif_record_t *record);

// Fills the record's address changes (and, in IPv4, its primary fields)
// from the previous and current address lists.
void ip_static_process_addr_attr_info(uint32_t family, struct adrp_al *previous, struct adrp_al *current,
                                      struct notif_if_record_t *record);
// Frees every entry of a list's chain and clears its head and count.
void ip_static_addr_delete_all(struct adrp_al *list);
