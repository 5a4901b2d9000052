// Process-manager client: the in-service upgrade role.
#include "ip_static_pm.h"

// Stub: the upgrade-role handling fills this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_pm_init(event_manager_t * /*event_manager*/)
{
    return 0;
}
