// Next-hop database: one record per next-hop address and table, and its BFD client.
#include "ip_static_nhdb.h"

ekkono ip_static_nhdb_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}

ekkono ip_static_nhdb_evt_hist_init(void)
{
    return 0;
}

void ip_static_nhdb_set_bfd_bind_flag(uint32_t /*bit*/)
{
}

void ip_static_nhdb_reset_bfd_bind_flag(uint32_t /*bit*/)
{
}

uint32_t ip_static_nhdb_bfd_bind_flag_get(void)
{
    return 0;
}

ekkono ip_static_nhdb_bfd_check_and_bind(void)
{
    return 0;
}

ekkono ip_static_nhdb_bfd_go_active(void)
{
    return 0;
}

ekkono ip_static_nhdb_table_init(struct ip_static_tdb_td * /*tdb*/)
{
    return 0;
}

void ip_static_nhdb_table_delete(struct ip_static_tdb_td * /*tdb*/)
{
}

ekkono ip_static_nhdb_rib_reconnect(struct ip_static_tdb_td * /*tdb*/)
{
    return 0;
}
