// Label database client.
#include "ip_static_lblm.h"

ekkono ip_static_lblm_init(event_manager_t * /*event_manager*/)
{
    return 0;
}
