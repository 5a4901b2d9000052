// Configuration: verify and apply of the items under "/cfg/gl/static/".
#include "ip_static_config.h"

ekkono ip_static_config_init(const char * /*afi_path*/, event_manager_t * /*event_manager*/)
{
    return 0;
}
