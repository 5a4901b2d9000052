// TE client: explicit paths as auto-tunnels.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_te_register_ha_role(event_manager_t *event_manager, uint32_t role);
