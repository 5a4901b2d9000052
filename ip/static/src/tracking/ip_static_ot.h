// Object-tracking client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_ot_init(event_manager_t *event_manager, ip_static_main_context_td *context);

// Registers the tracked objects not yet registered, in one batch.
ekkono ip_static_ot_object_batch_register(void);
