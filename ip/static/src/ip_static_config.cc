// Configuration: verify and apply of the items under "/cfg/gl/static/".
#include "ip_static_config.h"

// Stub: configuration items and their checks fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_config_init(const char * /*afi_path*/, event_manager_t * /*event_manager*/)
{
    return 0;
}
