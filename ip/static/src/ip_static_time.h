// Time base: fast time stamps and their wall-clock conversion.
#pragma once
#include <stdint.h>

void ip_static_set_initial_time(void);
uint64_t ip_static_get_time(uint64_t stamp);
