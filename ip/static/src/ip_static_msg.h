// Syslog message records of facility "IP_STATIC".
#pragma once
#include "ip_static_common.h"

// The two messages start-up and the loop send.
void ip_static_msg_internal(const char *place, const char *reason);
void ip_static_msg_shutdown(const char *reason);
