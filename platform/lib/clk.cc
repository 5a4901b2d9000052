// The fast time stamp reads the process clock, so virtual time in tests moves
// stamps the same way it moves timers.
#include "clk.h"

#include "sr_clock.h"

uint64_t clk_get_stamp_fast(void)
{
    return sr_clock_now_ns();
}
