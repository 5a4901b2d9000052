// Interface-manager client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_im_init(void);

struct ip_static_intf_reg_req_td;

// 1 once the client has been started.
extern uint32_t ip_static_im_init_done;

ekkono ip_static_interface_register(struct ip_static_intf_reg_req_td *request);
ekkono ip_static_interface_reg_batch_finish(void);

// Registers (reg 1) or unregisters (0) an interface for a table with the
// interface manager or the table registry, as the client decides; with
// if_only set, the interface alone.
ekkono ip_static_interface_table_register(uint32_t afi, const char *ifname, uint32_t tableid, uint64_t handle,
                                          uint32_t reg, uint32_t if_only);

// The interface manager's code for a handle it does not know.
#define IP_STATIC_IM_ERR_UNKNOWN_IFH ((ekkono)0x409a0600u)

// The name of an interface handle (64 characters with the terminator).
ekkono ip_static_get_ifname_from_im(uint32_t ifh, char *name);
// The handle of an interface name.
ekkono ip_static_get_ifhandle_from_im(const char *ifname, uint32_t *ifh);
