// Fault points: named places where a test harness can make an operation fail.
#pragma once
#include "ip_static_common.h"

void ip_static_zap_init(const char *process_name);
