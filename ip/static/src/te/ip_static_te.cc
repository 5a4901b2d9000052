// TE client: explicit paths as auto-tunnels.
#include "ip_static_te.h"

// Stub: the TE client fills this in.
ekkono ip_static_te_register_ha_role(event_manager_t * /*event_manager*/, uint32_t /*role*/)
{
    return 0;
}
