// Co-location lists: for each table, the ids of the tables its routes fall
// back to, kept up to date at the table-registry producer.
#include "ip_static_colocation.h"

ekkono ip_static_fallback_send_colocation_lists(struct ip_static_tdb_td * /*tdb*/, uint32_t /*up*/)
{
    return 0;
}

int ip_static_tdb_send_all_colocation_lists(struct ip_static_tdb_td * /*tdb*/, va_list /*ap*/)
{
    return 0;
}
