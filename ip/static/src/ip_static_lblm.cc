// Label database client.
#include "ip_static_lblm.h"

// Stub: the label database client fills this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_lblm_init(event_manager_t * /*event_manager*/)
{
    return 0;
}
