// Table database: one record per table the process knows, keyed by id and by names.
#include "ip_static_tdb.h"

ekkono ip_static_tdb_init(void)
{
    return 0;
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_tdb_events;

static const evt_hist_event_cfg_t ip_static_tdb_event_cfg[] = {
    {1, "tdb-create", 0},
    {2, "tdb-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_tdb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, 16);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-TDB-CLASS", ip_static_tdb_event_cfg, &config,
                                 &ip_static_tdb_events);
}

int ip_static_tdb_walk(ip_static_tdb_walk_fn /*fn*/, ...)
{
    return 0;
}
