// Statistics: the "STATIC counters" group and the 74 error counters.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"

enum ip_static_error_counter {
    IP_STATIC_ERRCNT_NO_MEMORY = 46,
    IP_STATIC_ERRCNT_EVENTMGR = 47,
};

ekkono ip_static_stats_init(void);
void ip_static_ship_stats_error_inc(uint32_t counter);
