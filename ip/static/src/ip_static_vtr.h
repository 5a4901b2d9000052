// VRF and table registry client and producer.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_vtr_c_init(event_manager_t *event_manager, ip_static_main_context_td *context);
ekkono ip_static_vtr_init(event_manager_t *event_manager, ip_static_main_context_td *context);
