// Interface database: interface records per name and table.
#include "ip_static_ifdb.h"

#include "ip_static_dpx.h"

// Stub: interface records and databases fill this in.
// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_ifdb_init(void)
{
    return 0;
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_idb_events;

static const evt_hist_event_cfg_t ip_static_idb_event_cfg[] = {
    {1, "idb-create", 0},
    {2, "idb-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_idb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, 16);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-IDB-CLASS", ip_static_idb_event_cfg, &config,
                                 &ip_static_idb_events);
}

// Stub: per-table interface handling fills these in.
// Seam: test_ip_static_tdb replaces this with its own definition.
ekkono ip_static_ifdb_tdb_init(struct ip_static_tdb_td * /*tdb*/)
{
    return 0;
}

// Seam: test_ip_static_tdb replaces this with its own definition.
void ip_static_ifdb_tdb_delete(struct ip_static_tdb_td * /*tdb*/)
{
}

ekkono ip_static_ifdb_tdb_up(struct ip_static_tdb_td * /*tdb*/, const char * /*vrf*/, const char * /*table*/)
{
    return 0;
}

ekkono ip_static_ifdb_global_up(struct ip_static_tdb_td * /*tdb*/, const char * /*vrf*/, const char * /*table*/)
{
    return 0;
}

ekkono ip_static_ifdb_tdb_down(struct ip_static_tdb_td * /*tdb*/, const char * /*vrf*/, const char * /*table*/)
{
    return 0;
}

ekkono ip_static_ifdb_global_down(struct ip_static_tdb_td * /*tdb*/, const char * /*vrf*/, const char * /*table*/)
{
    return 0;
}

ekkono ip_static_ifdb_tdb_check_idb(struct ip_static_tdb_td * /*tdb*/, const char * /*vrf*/, const char * /*table*/,
                                    const char * /*ifname*/)
{
    return 0;
}

ekkono ip_static_ifdb_set_tbl_reg_handle(uint32_t /*tableid*/, uint32_t /*ifhandle*/, const char * /*ifname*/,
                                         uint64_t /*handle*/)
{
    return 0;
}

ekkono ip_static_if_table_register_all(void)
{
    return 0;
}

// --- Operational data ------------------------------------------------------
// Stub: the interface operational data fills these in; until then lists are empty and no item is found.

ekkono ip_static_ifdb_dpx_get(kestore_item_t * /*item*/, kestore_dpx_req_t * /*request*/)
{
    return KESTORE_ERR_NOENT_KEY;
}

ekkono ip_static_ifdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_list(list, request);
}

ekkono ip_static_ifdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_dpx_empty_datalist(datalist, request);
}
