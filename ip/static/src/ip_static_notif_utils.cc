// Notification request queue: registrations and notifications towards the table registry
// and the interface manager, drained by a self-posted pulse.
#include "ip_static_notif_utils.h"

ekkono ip_static_notif_init(event_manager_t * /*event_manager*/)
{
    return 0;
}
