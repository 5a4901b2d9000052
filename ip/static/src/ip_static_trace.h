// Trace records of the route process: a message number from the trace
// catalogue and its slot values.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "tlog.h"

extern tlog_t *ip_static_tlog;

template <typename... Args>
inline void ip_static_trace(uint32_t /*msgno*/, Args... /*args*/)
{
}
