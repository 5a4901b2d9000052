// Process-manager client: the in-service upgrade role.
#include "ip_static_pm.h"

ekkono ip_static_pm_init(event_manager_t * /*event_manager*/)
{
    return 0;
}
