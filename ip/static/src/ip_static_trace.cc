// Trace records of the route process.
#include "ip_static_trace.h"

tlog_t *ip_static_tlog;
