// The process clock that the event manager, the timers and the fast time
// stamp read. It is the monotonic clock unless a test switches the process to
// the virtual clock, which moves only when the test advances it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t sr_clock_now_ns(void);
// The same clock read cheaply, to the kernel's tick (a few milliseconds) when
// it is the monotonic clock; exact under the virtual clock. For stamps that
// only need to order events coarsely and show when they happened.
uint64_t sr_clock_coarse_ns(void);
void sr_clock_use_virtual(uint64_t start_ns);
int sr_clock_is_virtual(void);
void sr_clock_advance_ns(uint64_t delta_ns);

// The real-time clock, reachable through the same seam so tests can move it.
// Returns 0 or -1 like clock_gettime.
struct timespec;
int sr_clock_realtime(struct timespec *ts);
void sr_clock_set_realtime_offset_ns(int64_t offset_ns);
void sr_clock_fail_realtime(int fail);

#ifdef __cplusplus
}
#endif
