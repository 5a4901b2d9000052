// Statistics: the "STATIC counters" group and the 74 error counters.
#include "ip_static_stats.h"

ekkono ip_static_stats_init(void)
{
    return 0;
}

void ip_static_ship_stats_error_inc(uint32_t /*index*/, uint32_t /*n*/)
{
}

void ip_static_ship_stats_inc(uint32_t /*index*/, uint32_t /*n*/)
{
}

void ip_static_ship_clear_stats(void)
{
}
