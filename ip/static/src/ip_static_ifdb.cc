// Interface database: interface records per name and table.
#include "ip_static_ifdb.h"

ekkono ip_static_ifdb_init(void)
{
    return 0;
}

ekkono ip_static_idb_evt_hist_init(void)
{
    return 0;
}
