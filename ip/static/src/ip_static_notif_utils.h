// Notification request queue: registrations and notifications towards the table registry
// and the interface manager, drained by a self-posted pulse.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_notif_init(event_manager_t *event_manager);
