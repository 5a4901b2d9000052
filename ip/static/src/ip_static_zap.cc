// Fault points.
#include "ip_static_zap.h"

void ip_static_zap_init(const char * /*process_name*/)
{
}
