// Configuration: verify and apply of the items under "/cfg/gl/static/".
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_config_init(const char *afi_path, event_manager_t *event_manager);
