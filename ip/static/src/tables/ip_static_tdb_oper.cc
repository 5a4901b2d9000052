// Operational data of tables: table/{id} (the table records), table_events/{id}
// (each table's event history) and the VRF names listed under ifdb/, vrf/
// and fridb/.
//
// Only defined tables (those with an id) are served; a static table still
// waiting for its id is in no list.
#include <stdio.h>
#include <stdlib.h>

#include "evt_hist_bags.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_oper.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_trace.h"

// Answers operational data requests with either one item, a list of names or a datalist of names
// with encoded data. A single get turns the request's key into a table id, looks the table up and
// hands its encoded form to the item. Lists and datalists are built by walking the defined tables
// with a callback that adds one entry per call. Table records and event histories share the same
// get and datalist code and differ only in the encoder passed in. A result reaches the caller's
// pointer only once the whole walk has succeeded.
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

// "0x" and eight hexadecimal digits, or a VRF name and "/".
#define IP_STATIC_TDB_ITEM_NAME_SIZE 64

static ekkono ip_static_tdb_encode(const ip_static_tdb_td *tdb, uint8_t **data, uint32_t *length)
{
    ip_static_tdb_bd rec{};
    rec.vrf_name = tdb->vrf_name;
    rec.table_name = tdb->table_name;
    rec.table_id = tdb->tableid;
    rec.afi = tdb->afi;
    rec.safi = tdb->safi;
    ekkono rc = bag_encode(data, length, &rec, ip_static_tdb_bd_bag_getfn());
    if (rc != 0)
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_TDB_ENC, 1);
    return rc;
}

// Works in two stages: the table's event history is first expanded into a temporary record, which
// is then encoded. A failure to expand returns at once and, unlike a failed encode, is not counted
// here.
static ekkono ip_static_tdb_evt_hist_encode(const ip_static_tdb_td *tdb, uint8_t **data, uint32_t *length)
{
    evt_hist_info rec{};
    ekkono rc = evt_hist_fill_evt_hist_info(ip_static_tdb_events, &tdb->evt_hist, &rec);
    if (rc != 0)
        return rc;
    rc = bag_encode(data, length, &rec, evt_hist_info_bag_getfn());
    // The expanded elements are released before the result is looked at, so a failed encode
    // releases them too.
    evt_hist_free_evt_hist_info_elements(&rec);
    if (rc != 0)
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_TDB_ENC, 1);
    return rc;
}

// Both encoders must keep this exact signature, since the datalist walk passes them through
// variable arguments, where the compiler checks no types.
typedef ekkono (*ip_static_tdb_encode_fn)(const ip_static_tdb_td *tdb, uint8_t **data, uint32_t *length);

// table/{id} and table_events/{id}: the defined table of the key's id.
static ekkono ip_static_tdb_get_common(kestore_item_t *item, kestore_dpx_req_t *request, ip_static_tdb_encode_fn encode)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_trace(IP_STATIC_TRC_DPX_LISTING_TABLES);
    const kestore_value_t *key = ip_static_oper_key(request, IP_STATIC_OPER_KEY_VRF);
    // A missing key or one that is not a number becomes id 0, which no defined table has, so the
    // check below refuses it before any lookup.
    uint32_t tableid = key != nullptr && key->type == KESTORE_VALUE_NUMBER ? key->number : 0;
    DPX_DEBUG("DPX: Tbl:0x%x; Get table", tableid);
    if (tableid == 0)
        return IP_STATIC_ERR_NO_VRF;
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr)
        return KESTORE_ERR_NOENT_KEY;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = encode(tdb, &data, &length);
    if (rc != 0)
        return rc;
    ip_static_oper_item_set(item, data, length);
    return 0;
}

ekkono ip_static_tdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    return ip_static_tdb_get_common(item, request, ip_static_tdb_encode);
}

ekkono ip_static_tdb_evt_hist_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    return ip_static_tdb_get_common(item, request, ip_static_tdb_evt_hist_encode);
}

static const char *ip_static_tdb_item_name(const ip_static_tdb_td *tdb, char *name, size_t size)
{
    // The id is printed in lower case without padding, so table id 26 is listed as "0x1a".
    snprintf(name, size, "0x%x", tdb->tableid);
    return name;
}

static int ip_static_tdb_list_add(ip_static_tdb_td *tdb, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    char name[IP_STATIC_TDB_ITEM_NAME_SIZE];
    // A nonzero result stops the walk and becomes its return value, so one failed add fails the
    // whole list.
    return (int)kestore_dpx_list_add(list, ip_static_tdb_item_name(tdb, name, sizeof name), KESTORE_KIND_ITEM, 0);
}

static int ip_static_tdb_datalist_add(ip_static_tdb_td *tdb, va_list ap)
{
    // The arguments must be read in the order the walk was given them: the datalist first, then
    // the encoder.
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    ip_static_tdb_encode_fn encode = va_arg(ap, ip_static_tdb_encode_fn);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    // One table that cannot be encoded ends the walk, and the caller then drops the entries
    // already added.
    ekkono rc = encode(tdb, &data, &length);
    if (rc != 0)
        return (int)rc;
    char name[IP_STATIC_TDB_ITEM_NAME_SIZE];
    return (int)ip_static_oper_datalist_add(datalist, ip_static_tdb_item_name(tdb, name, sizeof name), data, length);
}

ekkono ip_static_tdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    ip_static_trace(IP_STATIC_TRC_DPX_LISTING_TABLES);
    DPX_DEBUG("DPX: Listing tables");
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    if (rc == 0)
        rc = (ekkono)ip_static_tdb_walk(ip_static_tdb_list_add, built);
    // Reached by a failed create as well as a failed walk; the partial list is freed and the
    // caller's pointer stays unchanged.
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

static ekkono ip_static_tdb_datalist_common(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request,
                                            ip_static_tdb_encode_fn encode)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    ip_static_trace(IP_STATIC_TRC_DPX_LISTING_TABLES);
    DPX_DEBUG("DPX: Datalisting tables");
    kestore_dpx_datalist_t *built = nullptr;
    ekkono rc = kestore_dpx_datalist_create(&built);
    if (rc == 0)
        rc = (ekkono)ip_static_tdb_walk(ip_static_tdb_datalist_add, built, encode);
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

ekkono ip_static_tdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_tdb_datalist_common(datalist, request, ip_static_tdb_encode);
}

ekkono ip_static_tdb_dpx_evt_hist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    return ip_static_tdb_datalist_common(datalist, request, ip_static_tdb_evt_hist_encode);
}

static int ip_static_vrfdb_list_add(ip_static_tdb_td *tdb, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    // Returning 0 skips a table that is not unicast while letting the walk go on, so a VRF's
    // multicast table adds no second entry for its name.
    if (tdb->safi != 1)
        return 0;
    char name[IP_STATIC_TDB_ITEM_NAME_SIZE];
    // A name has at most 32 characters, so with the slash and terminator it needs 34 of the 64
    // bytes; "default" is listed as "default/".
    snprintf(name, sizeof name, "%s/", tdb->vrf_name);
    return (int)kestore_dpx_list_add(list, name, KESTORE_KIND_ITEM, 0);
}

ekkono ip_static_vrfdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: Listing VRFs");
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    if (rc == 0)
        rc = (ekkono)ip_static_tdb_walk(ip_static_vrfdb_list_add, built);
    // An error from any add discards the names gathered so far, so the caller gets either the full
    // list or an error code.
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}
