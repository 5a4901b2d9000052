// OpenConfig tables overlay.
//
// Stub: the tables overlay and its telemetry events fill this in; the start does nothing.
#include "ip_static_ocni_tables.h"

// The provider's tests replace this function by symbol interposition.
ekkono ocni_tables_dpx_kestore_telemetry_init(event_manager_t * /*event_manager*/, const char * /*name_prefix*/,
                                              ip_static_main_context_td * /*context*/)
{
    return 0;
}

// Stub: the telemetry producer fills these in.
void mdt_evt_tables_publish_function(const char * /*vrf_name*/)
{
}

void mdt_evt_tables_publish_function_delete(const char * /*vrf_name*/)
{
}

// Stub: the telemetry producer fills these in.
void mdt_evt_publish_function(const char * /*vrf_name*/, const char * /*prefix*/, uint32_t /*prefix_len*/,
                              const char * /*index*/)
{
}

void mdt_evt_publish_function_delete(const char * /*vrf_name*/, const char * /*prefix*/, uint32_t /*prefix_len*/,
                                     const char * /*index*/)
{
}
