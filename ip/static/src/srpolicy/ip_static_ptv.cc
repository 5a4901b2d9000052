// SR path-computation client.
#include "ip_static_ptv.h"

// Stub: the SR path-computation client fills this in.
ekkono ip_static_ptv_register_ha_role(event_manager_t * /*event_manager*/, uint32_t /*role*/)
{
    return 0;
}
