// The fast time stamp: nanoseconds on the process clock (monotonic to the
// kernel's tick, or the virtual clock under a test). It only orders and
// measures; turning a stamp into wall-clock time is the caller's business.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t clk_get_stamp_fast(void);

#ifdef __cplusplus
}
#endif
