// A capability plug-in that declares combined route-processor and line-card
// high availability.
#include <stdint.h>

extern "C" void ip_static_pd_capabilities_init(uint32_t *caps)
{
    caps[0] = 1;
    caps[1] = 1;
}
