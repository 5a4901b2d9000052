// Tracked-object database.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

// Declares the tracked-object database's start-up call, which reports its result as an ekkono.
ekkono ip_static_otdb_init(void);
