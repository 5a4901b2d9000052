// OpenConfig local-routing overlay.
//
// Stub: the local-routing overlay fills this in; the start does nothing.
#include "ip_static_ocni_lr.h"

ekkono ip_static_dpx_kestore_telemetry_init(event_manager_t * /*event_manager*/, const char * /*name_prefix*/,
                                            ip_static_main_context_td * /*context*/)
{
    return 0;
}
