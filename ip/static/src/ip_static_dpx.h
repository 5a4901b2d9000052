// Operational-data provider.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

// Declares the start and stop of the operational-data provider; only the start can report failure.
ekkono ip_static_dpx_init(event_manager_t *event_manager, const char *name_prefix, ip_static_main_context_td *context);
void ip_static_dpx_shutdown(void);
