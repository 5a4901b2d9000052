// Statistics: the "STATIC counters" group and the 74 error counters.
#include "ip_static_stats.h"

ekkono ip_static_stats_init(void)
{
    return 0;
}

void ip_static_ship_stats_error_inc(uint32_t /*counter*/)
{
}
