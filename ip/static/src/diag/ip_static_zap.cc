// Fault points of the route process.
//
// Firing rules at a site, read from the point's state:
//   not armed (or not registered)  never fires;
//   mode bit 0 (count down)        the count is decremented and the point
//                                  fires once when it reaches 0, then
//                                  disarms; armed with count 0 it fires at
//                                  the first test;
//   mode bit 1 (counted)           the point fires and the count is
//                                  decremented; it disarms at 0, so armed
//                                  with count 0 it fires once;
//   both bits                      bit 0 wins;
//   neither bit                    fires at every test.
#include "ip_static_zap.h"

#include <stdio.h>

const zap_point_name_t ip_static_fault_points[IP_STATIC_ZAP_COUNT] = {
    zap_name_of("NHDB Allocation Failure."),
    zap_name_of("IDB Allocation Failure"),
    zap_name_of("Path Allocation Failure"),
    zap_name_of("ERROR Generation at ip_static_rib_nexthop_change"),
    zap_name_of("Inserted IDB Failure, No memory error counter"),
    zap_name_of("Path alloc Error Counter"),
    zap_name_of("ip_static_config_process_item"),
    zap_name_of("deleted node = NULL, in ip_static_ifdb_delete_name function"),
    zap_name_of("change = TRUE, in ip_static_nhdb_state_event"),
    zap_name_of("orvo_get_sec_addr=TRUE,in ifdb_covers_nexthop_count"),
    zap_name_of("tdb = NULL, in ocni_find_next_hop_index"),
    zap_name_of("tdb->topology->total_routes = 0, in ocni_find_next_hop_index"),
    zap_name_of("tdb = NULL,in ocni_find_static_routes_prefix"),
    zap_name_of("topology->total_routes = 0, in ocni_find_static_routes_prefix"),
    zap_name_of("tdb = NULL, in ocni_finddata_static_routes_prefix"),
    zap_name_of("toplogy->total_routes = 0, in ocni_finddata_static_routes_prefix"),
    zap_name_of("tdb = NULL, in overlay_ocni_static_state_get"),
    zap_name_of("topology->total_routes = 0, in overlay_ocni_static_state_get"),
    zap_name_of("tdb = NULL,in overlay_ocni_static_list"),
    zap_name_of("tdb->topology->total_routes = 0, in overlay_ocni_static_list"),
    zap_name_of("tdb = NULL, in ocni_finddata_next_hop_index"),
    zap_name_of("tdb->topology->total_routes = 0, in ocni_finddata_next_hop_index"),
    zap_name_of("Tuple param count mismatch"),
    zap_name_of("Return error for installtion of batch in RIB"),
    zap_name_of("Return error for installtion of path in RIB"),
};

zap_point_t *ip_static_zap_hdl;

void ip_static_zap_init(const char *process_name)
{
    char name[64];
    snprintf(name, sizeof(name), "%s", process_name != nullptr ? process_name : "");
    ekkono rc = zap_register(name, ip_static_fault_points, IP_STATIC_ZAP_COUNT, 0, &ip_static_zap_hdl);
    if (rc != 0)
        fprintf(stderr, "zap_register() failed: %d\n", (int)rc);
}

static void ip_static_zap_disarm(zap_point_t *point)
{
    point->armed = 0;
    point->count = 0;
}

static bool ip_static_zap_count_down(zap_point_t *point)
{
    if (point->count > 0)
        point->count--;
    if (point->count != 0)
        return false;
    ip_static_zap_disarm(point);
    return true;
}

static bool ip_static_zap_counted(zap_point_t *point)
{
    if (point->count > 0)
        point->count--;
    if (point->count == 0)
        ip_static_zap_disarm(point);
    return true;
}

bool ip_static_zap_fire(uint32_t k)
{
    if (ip_static_zap_hdl == nullptr || k >= IP_STATIC_ZAP_COUNT)
        return false;
    zap_point_t *point = &ip_static_zap_hdl[k];
    if (point->armed == 0)
        return false;
    if (point->mode & ZAP_MODE_COUNTDOWN)
        return ip_static_zap_count_down(point);
    if (point->mode & ZAP_MODE_COUNTED)
        return ip_static_zap_counted(point);
    return true;
}
