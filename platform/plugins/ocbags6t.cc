// Descriptor library of the IPv6 OpenConfig tables overlay record,
// libocbags6t: the record library loads it by the name the route library's
// descriptor object carries; it is built from the same record schema as
// libocbags4t.
#include "ocbags_tables.h"
