// Table database: one record per table the process knows, keyed by id and by names.
#include "ip_static_tdb.h"

ekkono ip_static_tdb_init(void)
{
    return 0;
}

ekkono ip_static_tdb_evt_hist_init(void)
{
    return 0;
}

int ip_static_tdb_walk(ip_static_tdb_walk_fn /*fn*/, ...)
{
    return 0;
}
