// End of configuration: a process that became upgrade secondary learns from
// the configuration manager when the store has replayed its configuration.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_config.h"

// The partition whose end of configuration is awaited: the process's own.
#define IP_STATIC_NG_PARTITION IP_STATIC_CONFIG_ROOT

ekkono ip_static_ng_cfgmgr_register(event_manager_t *event_manager);
void ip_static_ng_cfgmgr_status_cb(const ekkono *statuses, uint32_t count);
void ip_static_ng_cfgmgr_eoc_cb(const ekkono *status);
