// RIB client: connection, table registration, path installation and the batch buffer.
#include "ip_static_rib.h"

// Stub: the RIB client fills these in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_rib_init(event_manager_t * /*event_manager*/, uint32_t /*protocol*/)
{
    return 0;
}

// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_flush_rib_buffer(void)
{
    return 0;
}

int ip_static_rib_collocated(void)
{
    return 0;
}

ekkono ip_static_replay_to_rib_post_rpfo(void)
{
    return 0;
}

// Seam: test_ip_static_tdb replaces this with its own definition.
int ip_static_rib_topology_up(struct ip_static_tdb_td * /*tdb*/, va_list /*ap*/)
{
    return 0;
}

ekkono ip_static_rib_batch_complete(uint32_t /*flags*/, const char * /*place*/)
{
    return 0;
}

// Seam: test_ip_static_tdb replaces this with its own definition.
ekkono ip_static_rib_table_init(struct ip_static_tdb_td * /*tdb*/, uint32_t /*replay*/)
{
    return 0;
}

// Seam: test_ip_static_tdb replaces this with its own definition.
ekkono ip_static_rib_table_deinit(struct ip_static_tdb_td * /*tdb*/, uint32_t /*mark*/, uint32_t /*replay*/)
{
    return 0;
}

int ip_static_rib_topology_down(struct ip_static_tdb_td * /*tdb*/, va_list /*ap*/)
{
    return 0;
}

// Stub: the RIB client fills this in.
ekkono ip_static_rib_next_hop_register(struct ip_static_tdb_td * /*tdb*/, const ip_static_addr_td * /*addr*/,
                                       uint32_t /*reg*/)
{
    return IP_STATIC_ERR_RIB_CONNECTION;
}

// Stub: the RIB client fills this in.
ekkono ip_static_rib_new_path(struct ip_static_tdb_td * /*tdb*/, struct ip_static_path_td * /*path*/)
{
    return 0;
}

// Stub: the RIB client fills this in.
ekkono ip_static_rib_old_path(struct ip_static_tdb_td * /*tdb*/, struct ip_static_path_td * /*path*/)
{
    return 0;
}

// Stub: the RIB client fills this in.
ekkono ip_static_rib_route_update_local_label(struct ip_static_tdb_td * /*tdb*/, struct ip_static_route_td * /*route*/)
{
    return 0;
}
