// Label database client.
#include "ip_static_lblm.h"

// Stub: the label database client fills this in.
ekkono ip_static_lblm_init(event_manager_t * /*event_manager*/)
{
    return 0;
}

// Stub: the label client fills these in; until then there is no connection
// to the label database.
ekkono ip_static_lblm_alloc_local_label(struct ip_static_tdb_td * /*tdb*/, struct ip_static_route_td * /*route*/)
{
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_LBLM);
}

ekkono ip_static_lblm_free_local_label(uint32_t /*label*/)
{
    return 0;
}
