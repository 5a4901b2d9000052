// Time base.
//
// The offset is wall clock minus fast stamp. Re-reading it within 2 seconds
// of drift keeps the old value, so stamps converted before and after a
// second call still compare as they were taken.
#include "ip_static_time.h"

#include <time.h>

#include "clk.h"
#include "sr_clock.h"

static uint64_t ip_static_time_offset;

static constexpr int64_t ip_static_time_max_drift = 2000000000;

uint64_t ip_static_get_stamp(void)
{
    return clk_get_stamp_fast();
}

void ip_static_set_initial_time(void)
{
    struct timespec ts;
    if (sr_clock_realtime(&ts) != 0)
        return;
    uint64_t wall = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    uint64_t offset = wall - ip_static_get_stamp();
    int64_t drift = (int64_t)(offset - ip_static_time_offset);
    if (drift > ip_static_time_max_drift || drift < -ip_static_time_max_drift)
        ip_static_time_offset = offset;
}

uint64_t ip_static_get_time(uint64_t stamp)
{
    return stamp + ip_static_time_offset;
}
