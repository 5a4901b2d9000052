// Descriptor library of the IPv4 OpenConfig tables overlay record,
// libocbags4t (built with IP_STATIC_IPV4).
#include "ocbags_tables.h"
