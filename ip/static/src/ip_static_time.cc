// Time base.
#include "ip_static_time.h"

// Returns time stamps unchanged and stores no initial time, so call order does not matter.
void ip_static_set_initial_time(void)
{
}

uint64_t ip_static_get_time(uint64_t stamp)
{
    return stamp;
}
