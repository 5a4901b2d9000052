// The fast time stamp reads the process clock coarsely: a trace record or a
// "last changed" time needs the moment to the kernel's tick, not to the
// nanosecond, and the coarse read costs a tenth of the exact one. Virtual
// time in tests moves stamps the same way it moves timers.
#include "clk.h"

#include "sr_clock.h"

uint64_t clk_get_stamp_fast(void)
{
    return sr_clock_coarse_ns();
}
