// Operational-data provider.
#include "ip_static_dpx.h"

ekkono ip_static_dpx_init(event_manager_t * /*event_manager*/, const char * /*name_prefix*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}

void ip_static_dpx_shutdown(void)
{
}
