// Time base: fast time stamps and their wall-clock conversion.
//
// Records keep fast stamps (nanoseconds on the process clock); operational
// data shows wall-clock nanoseconds since the epoch. The process keeps one
// offset between the two, 0 at load, set at start-up and moved only when the
// clocks have drifted apart by more than 2 seconds.
#pragma once
#include <stdint.h>

void ip_static_set_initial_time(void);
uint64_t ip_static_get_time(uint64_t stamp);
// The fast time stamp now.
uint64_t ip_static_get_stamp(void);
