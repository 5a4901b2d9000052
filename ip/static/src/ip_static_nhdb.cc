// Next-hop database: one record per next-hop address and table, and its BFD client.
#include "ip_static_nhdb.h"

#include "ip_static_dpx.h"

// Stub: next-hop records and their resolution fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_nhdb_init(event_manager_t * /*event_manager*/, ip_static_main_context_td * /*context*/)
{
    return 0;
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_nhdb_events;

static const evt_hist_event_cfg_t ip_static_nhdb_event_cfg[] = {
    {1, "nhdb-create", 0},
    {2, "nhdb-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_nhdb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, 16);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-NHDB-CLASS", ip_static_nhdb_event_cfg, &config,
                                 &ip_static_nhdb_events);
}

// Stub: the next-hop BFD client and per-table next-hop records fill these in.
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

// Seam: test_ip_static_tdb replaces this with its own definition.
ekkono ip_static_nhdb_table_init(struct ip_static_tdb_td * /*tdb*/)
{
    return 0;
}

// Seam: test_ip_static_tdb replaces this with its own definition.
void ip_static_nhdb_table_delete(struct ip_static_tdb_td * /*tdb*/)
{
}

ekkono ip_static_nhdb_rib_reconnect(struct ip_static_tdb_td * /*tdb*/)
{
    return 0;
}

// Stub: the next-hop database's back-references will fill this.
void ip_static_nhdb_path_delete(struct ip_static_tdb_td * /*tdb*/, struct ip_static_nhdb_node_td * /*nhdb*/,
                                struct ip_static_path_td * /*path*/)
{
}

// Stub: the next-hop record will answer with its address.
const ip_static_addr_td *ip_static_nhdb_get_addr(const struct ip_static_nhdb_node_td * /*nhdb*/)
{
    return nullptr;
}

// --- Operational data ------------------------------------------------------
// Stub: the next-hop operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_nhdb_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_nhdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_nhdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}

ekkono ip_static_nhdb_bfd_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_nhdb_bfd_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_nhdb_bfd_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
