// Object-tracking client.
#include "ip_static_ot.h"

// Stub: the object-tracking client fills this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_ot_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}

// Stub: the object-tracking client fills this in.
ekkono ip_static_ot_object_batch_register(void)
{
    return 0;
}
