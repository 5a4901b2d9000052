// VRF and table registry client and producer.
#include "ip_static_vtr.h"

ekkono ip_static_vtr_c_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}

ekkono ip_static_vtr_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}
