// Syslog message records of facility "IP_STATIC".
#include "ip_static_msg.h"

#include "yq_syslog.h"

// Formats the failure and shutdown messages and sends both to syslog at severity 3, matching their
// tags; the doubled percent prints one.
void ip_static_msg_internal(const char *place, const char *reason)
{
    yq_syslog(3, "%%ROUTING-IP_STATIC-3-INTERNAL : The static routing process has failed at %s with error %s", place,
              reason);
}

void ip_static_msg_shutdown(const char *reason)
{
    yq_syslog(3, "%%ROUTING-IP_STATIC-3-SHUTDOWN : Process is shutting down: %s", reason);
}
