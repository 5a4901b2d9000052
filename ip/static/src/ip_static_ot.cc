// Object-tracking client.
#include "ip_static_ot.h"

ekkono ip_static_ot_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}
