// System-manager client: node role notifications, readiness, availability and
// the cleanup notification.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// Node roles.
enum { SYSMGR_ROLE_ACTIVE = 1, SYSMGR_ROLE_STANDBY = 2 };

// The role callback gets the notification's 32-bit value (the new role) and
// the context given at registration.
typedef void (*sysmgr_role_change_fn)(uint32_t role, void *ctx);
ekkono sysmgr_register_proc_role_change(event_manager_t *evm, sysmgr_role_change_fn fn, void *ctx);
ekkono sysmgr_proc_ready(void);
ekkono sysmgr_proc_available(void);

// The cleanup callback gets the notification's 32-bit value and the context.
typedef void (*sysmgr_cleanup_fn)(uint32_t value, void *ctx);
ekkono sysmgr_register_cleanup_notify_evm(event_manager_t *evm, sysmgr_cleanup_fn fn, void *ctx);

#ifdef __cplusplus
}
#endif
