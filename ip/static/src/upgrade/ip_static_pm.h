// Process-manager client: the in-service upgrade role.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_pm_init(event_manager_t *event_manager);
