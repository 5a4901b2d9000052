// Operational data of interface records: ifdb/{vrf}/{table}/{afi}/{safi}/{interface}.
//
// One record per interface record of a table, named by the interface; the
// Null0 records, which belong to no table, are found by name under any
// table but are in no table's list. What only a name's representative
// holds (its table-id sets and its address list) is empty on the others.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "adrp_al.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_oper.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"

// Serves interface records as operational data in three forms: one encoded record, a list of
// names, and a list of encoded records. Each entry point reads its keys from the request, finds
// the table, and then looks up one record or walks the table's tree. Both forms that carry data
// pass through ip_static_ifdb_idb_bag_encode, which gathers the record into a temporary structure
// with counted arrays and encodes that. The two lists are built aside and reach the caller only
// when the whole walk ended with 0, so a failure leaves the caller's pointer untouched.
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

typedef IP_STATIC_BD(idb_bd) ip_static_idb_rec_bd;

// The arrays of one record, each counted before it is filled.
struct ip_static_idb_arrays {
    // Each element's prefix points into the path's route, so freeing the array frees no prefix.
    ip_static_path_addr_bd *paths = nullptr;
    uint32_t *tblids = nullptr;
    uint32_t *fr_tblids = nullptr;
    ip_static_addr_info_bd *addrs = nullptr;
    // Runs on every return of the encoder, including one after only some arrays were allocated;
    // arrays still null are harmless to free.
    ~ip_static_idb_arrays()
    {
        free(paths);
        free(tblids);
        free(fr_tblids);
        free(addrs);
    }
};

// A count of 0 succeeds and leaves the array null, so an empty set is not mistaken for a failed
// allocation.
template <typename T>
static bool ip_static_idb_alloc(T **array, uint32_t count)
{
    if (count == 0)
        return true;
    *array = static_cast<T *>(calloc(count, sizeof(T)));
    return *array != nullptr;
}

// Copies at most count ids and returns how many were written; the caller uses that as the array's
// length, so length and content agree.
static uint32_t ip_static_idb_tblids(const ip_static_if_tblid_td *set, uint32_t *ids, uint32_t count)
{
    uint32_t n = 0;
    for (; set != nullptr && n < count; set = set->next)
        ids[n++] = set->tableid;
    return n;
}

static void ip_static_idb_addr_fill(ip_static_addr_info_bd *rec, const adrp_al_entry_t *e)
{
    // Copies the full address length whatever the prefix length, so the host bits stay visible.
    memcpy(rec->addr.bytes, e->addr, IP_STATIC_ADDR_LEN);
    rec->prefix_len = e->prefix_len;
    rec->route_tag = e->tag;
    rec->flags = e->flags;
    rec->inactive = (e->flags & ADRP_AL_ADDR_INACTIVE) != 0;
#ifdef IP_STATIC_IPV4
    rec->prefix_sid = 0;
#else
    // Only the presence of a prefix SID is reported, as 0 or 1, not its value.
    rec->prefix_sid = e->prefix_sid != 0;
#endif
}

// Copies scalars first, then counts, allocates and fills the arrays, and encodes last. The
// structure only borrows the arrays, names and prefixes, so they must all stay alive until
// bag_encode returns.
ekkono ip_static_ifdb_idb_bag_encode(const ip_static_idb_td *idb, uint8_t **data, uint32_t *length,
                                     uint32_t with_history)
{
    ip_static_idb_rec_bd rec{};
    const ip_static_tdb_td *tdb = idb->tdb;
    // A Null0 record has no table, so these fields keep the zeros of the initialisation.
    if (tdb != nullptr) {
        rec.vrf_name = tdb->vrf_name;
        rec.table_id = tdb->tableid;
        rec.afi = tdb->afi;
        rec.safi = tdb->safi;
        rec.vtr_register = tdb->registered;
    }
    // A value outside the three known states is reported as 0 (NONE).
    rec.state = idb->state < 3 ? (uint32_t)idb->state : 0u;
    rec.ifh = idb->ifh;
    // 0 means that no state event has come yet; it is passed on as 0 instead of being converted
    // into a time.
    rec.last_notif_time = idb->notif_time != 0 ? ip_static_get_time(idb->notif_time) : 0;
    rec.last_if_state = idb->last_if_state;
    rec.ref_count = idb->ref_count;
    rec.gl_ifh = idb->gl_ifh;
    rec.im_state = idb->im_state;

    // Counted first: an IPv4 list that flags its primary address serves it
    // in front of the secondary ones, so it takes one element more than
    // the chain holds.
    const adrp_al_t *al = idb->addr_info;
    // A record without a table counts as IPv4 here, so in an IPv4 build its flagged primary
    // address is served too.
    bool primary = IP_STATIC_AFI == 1 && al != nullptr && (al->flags & ADRP_AL_HAS_PRIMARY) != 0 &&
                   (tdb == nullptr || tdb->afi == 1);
    uint32_t path_count = 0;
    for (const ip_static_path_td *p = idb->paths; p != nullptr; p = ip_static_path_extra(p).idb_next)
        path_count++;
    uint32_t tbl_count = ip_static_if_tbldb_count(idb->tblid_db);
    uint32_t fr_count = ip_static_if_tbldb_count(idb->fr_tblid_db);
    uint32_t addr_count = 0;
    if (al != nullptr) {
        for (const adrp_al_entry_t *e = al->head; e != nullptr; e = e->next)
            addr_count++;
        // Adds one for the primary: with two chained addresses and the flag set, three elements
        // are needed; without the flag, two.
        addr_count += primary;
    }
    ip_static_idb_arrays a;
    // Evaluation stops at the first allocation that fails; what was allocated before it goes with
    // the destructor of a.
    if (!ip_static_idb_alloc(&a.paths, path_count) || !ip_static_idb_alloc(&a.tblids, tbl_count) ||
        !ip_static_idb_alloc(&a.fr_tblids, fr_count) || !ip_static_idb_alloc(&a.addrs, addr_count)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }

    uint32_t n = 0;
    for (const ip_static_path_td *p = idb->paths; p != nullptr && n < path_count;
         p = ip_static_path_extra(p).idb_next, n++) {
        // A path without a route still takes its element, left zeroed, so the reported length
        // equals the number of paths.
        if (p->route != nullptr) {
            a.paths[n].prefix = &p->route->prefix;
            a.paths[n].prefix_len = p->route->prefix_len;
        }
    }
    rec.paths.paths_len = n;
    rec.paths.paths_val = a.paths;
    rec.tblid_db.tblid_db_len = ip_static_idb_tblids(idb->tblid_db, a.tblids, tbl_count);
    rec.tblid_db.tblid_db_val = a.tblids;
    rec.fr_tblid_db.fr_tblid_db_len = ip_static_idb_tblids(idb->fr_tblid_db, a.fr_tblids, fr_count);
    rec.fr_tblid_db.fr_tblid_db_val = a.fr_tblids;
    n = 0;
    // The primary takes element 0, so the chained addresses start at 1 when it is served and at 0
    // otherwise.
    if (primary && n < addr_count)
        ip_static_idb_addr_fill(&a.addrs[n++], &al->primary);
    for (const adrp_al_entry_t *e = al != nullptr ? al->head : nullptr; e != nullptr && n < addr_count; e = e->next)
        ip_static_idb_addr_fill(&a.addrs[n++], e);
    rec.addr_info.addr_info_len = n;
    rec.addr_info.addr_info_val = a.addrs;

    // The history is filled last, after the allocations that can fail, so the error returns above
    // have no history elements to free.
    if (with_history) {
        ekkono rc = evt_hist_fill_evt_hist_info(ip_static_idb_events, &idb->evt_hist, &rec.evt_hist);
        if (rc != 0)
            return rc;
    }
    ekkono rc = bag_encode(data, length, &rec, IP_STATIC_BD(idb_bd_bag_getfn)());
    // The elements go whether or not the encoding worked, which is why its code is kept in rc
    // until after this.
    if (with_history)
        evt_hist_free_evt_hist_info_elements(&rec.evt_hist);
    return rc;
}


// Finds the table, then the record by name, and encodes it with its history. Nothing is set in the
// item unless every step succeeded.
ekkono ip_static_ifdb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const char *fn = "ip_static_ifdb_dpx_get";
    DPX_DEBUG("DPX: %s", fn);
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_table_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    ip_static_tdb_td *tdb = nullptr;
    // Any failure of the look-up is answered as a missing key; its own code is not passed on.
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0 || tdb == nullptr) {
        DPX_DEBUG("DPX: %s, table not found", fn);
        return KESTORE_ERR_NOENT_KEY;
    }
    const char *ifname = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_ITEM);
    ip_static_trace(IP_STATIC_TRC_DPX_GET, 0, ifname != nullptr ? ifname : "");
    DPX_DEBUG("DPX: Get interface %s", ifname != nullptr ? ifname : "");
    ip_static_idb_td *idb = nullptr;
    // A request without an interface key is counted and answered as a missing record, before the
    // look-up could be given a null name.
    if (ifname == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_IDB, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB);
    }
    rc = ip_static_ifdb_lookup_by_name(tdb, ifname, &idb);
    if (rc != 0)
        return rc;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = ip_static_ifdb_idb_bag_encode(idb, &data, &length, 1);
    if (rc != 0)
        return rc;
    ip_static_oper_item_set(item, data, length);
    return 0;
}

// Walk callback; the list is the one extra argument handed to ip_static_ifdb_walk, and the two
// must stay in step because va_arg checks no types.
static int ip_static_ifdb_list_add(ip_static_idb_td *idb, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    return (int)kestore_dpx_list_add(list, idb->ifname, KESTORE_KIND_RECORD, 0);
}

// The list is created before the table is looked up, so an unknown table also leaves through the
// branch that frees it.
ekkono ip_static_ifdb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_list_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    DPX_DEBUG("DPX: listing idbs");
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    if (rc != 0) {
        DPX_DEBUG("kestore dpx listcreate failed:%s", ekko_strerror(rc));
        return rc;
    }
    ip_static_tdb_td *tdb = nullptr;
    rc = ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb);
    if (rc == 0)
        rc = (ekkono)ip_static_ifdb_walk(ip_static_ifdb_of_table(tdb), ip_static_ifdb_list_add, built);
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

// Adds a record of the walked tree unless it belongs to another table than
// the names given ("all" takes every table's).
static int ip_static_ifdb_datalist_add(ip_static_idb_td *idb, va_list ap)
{
    // The three arguments must be read in the order in which both walk calls pass them: list, VRF
    // name, table name.
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    const char *vrf = va_arg(ap, const char *);
    const char *table = va_arg(ap, const char *);
    const ip_static_tdb_td *tdb = idb->tdb;
    if (tdb == nullptr)
        return 0;
    // Names are compared over at most IP_STATIC_OPER_NAME_CMP characters; two that first differ
    // beyond that count as equal.
    bool all = strncmp(table, "all", IP_STATIC_OPER_NAME_CMP) == 0;
    if (!all && (strncmp(tdb->vrf_name, vrf, IP_STATIC_OPER_NAME_CMP) != 0 ||
                 strncmp(tdb->table_name, table, IP_STATIC_OPER_NAME_CMP) != 0))
        return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = ip_static_ifdb_idb_bag_encode(idb, &data, &length, 1);
    if (rc != 0)
        return (int)rc;
    return (int)ip_static_oper_datalist_add(datalist, idb->ifname, data, length);
}

// Outer callback of the "all" case: runs the record walk over one table's tree. Passing "all" as
// the table name switches the name check off, so the VRF name given beside it filters nothing.
static int ip_static_ifdb_all_tables(ip_static_tdb_td *tdb, va_list ap)
{
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    return ip_static_ifdb_walk(ip_static_ifdb_of_table(tdb), ip_static_ifdb_datalist_add, datalist, tdb->vrf_name,
                               "all");
}

ekkono ip_static_ifdb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    const char *fn = "ip_static_ifdb_dpx_datalist";
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_oper_list_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    DPX_DEBUG("DPX: Datalisting idbs");
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    if (rc != 0) {
        DPX_DEBUG("kestore dpx datalistcreate failed:%s", ekko_strerror(rc));
        return rc;
    }
    // With "all" no table is looked up, and the VRF, AFI and SAFI of the request do not narrow the
    // walk.
    if (strncmp(table, "all", IP_STATIC_OPER_NAME_CMP) == 0) {
        DPX_DEBUG("Inside vrf all condition");
        rc = (ekkono)ip_static_tdb_walk(ip_static_ifdb_all_tables, built);
    } else {
        ip_static_tdb_td *tdb = nullptr;
        if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0 || tdb == nullptr) {
            DPX_DEBUG("DPX: %s, table not found", fn);
            rc = KESTORE_ERR_NOENT_KEY;
        } else {
            rc = (ekkono)ip_static_ifdb_walk(ip_static_ifdb_of_table(tdb), ip_static_ifdb_datalist_add, built, vrf,
                                             table);
        }
    }
    // Records added before the failure are dropped with the list; a partial answer is not
    // returned.
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}
