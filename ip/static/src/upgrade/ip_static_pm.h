// Process-manager client: the in-service upgrade role.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "procmgr.h"

// Upgrade roles as notified; UNKNOWN until the first notification.
enum : uint32_t {
    IP_STATIC_PM_ROLE_PRIMARY = PROCESSMGR_ROLE_PRIMARY,
    IP_STATIC_PM_ROLE_SECONDARY = PROCESSMGR_ROLE_SECONDARY,
    IP_STATIC_PM_ROLE_UNKNOWN = 255,
};

ekkono ip_static_pm_init(event_manager_t *event_manager);
void ip_static_pm_connect_cb(processmgr_handle_t *handle, ekkono status, uint64_t context);
void ip_static_pm_disconnect_cb(processmgr_handle_t *handle, ekkono status, uint64_t context);
void ip_static_pm_error_cb(processmgr_handle_t *handle, ekkono code);
void ip_static_pm_notify_cb(processmgr_handle_t *handle, const processmgr_notify_rec_t *notification);

// The current and the previous upgrade role.
uint32_t ip_static_pm_issu_role(void);
uint32_t ip_static_pm_prev_issu_role(void);
