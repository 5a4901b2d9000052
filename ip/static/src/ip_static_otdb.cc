// Tracked-object database.
#include "ip_static_otdb.h"

ekkono ip_static_otdb_init(void)
{
    return 0;
}
