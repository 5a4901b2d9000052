// Co-location lists: for each table, the ids of the tables its routes fall
// back to, kept up to date at the table-registry producer.
//
// The route topology keeps the entries of each table's list (one per
// next-hop VRF its cross-VRF paths use) and marks the change a table owes
// the producer in `colocation_op`. Changes leave inside a burst: operation
// 1 opens it, 2 closes it. Within a burst a table's list goes with 1 (its
// first entry, or the whole list), 2 (it changed) or 4 (it became empty).
// Only entries whose table has an id are sent.
//
// A configuration batch opens the burst on the first pending change it
// sends and marks it open (`ip_static_vtr_colocation_op_status`); the batch
// closes it at its end. The other senders open and close their own burst.
#include "ip_static_colocation.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_oper.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_vtr.h"
#include "vtr.h"

#define VTR_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_VTR_EVENTS, __VA_ARGS__)
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

static ekkono ip_static_colocation_no_memory(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    return IP_STATIC_ERR_NO_MEMORY;
}

// The ids of a table's list that are not 0, in list order.
struct ip_static_colocation_ids {
    uint32_t *ids = nullptr;
    uint32_t count = 0;
    ~ip_static_colocation_ids() { free(ids); }
};

static ekkono ip_static_colocation_collect(const ip_static_tdb_td *tdb, ip_static_colocation_ids *out)
{
    uint32_t size = 0;
    for (const ip_static_colocation_node_td *e = tdb->colocation_list.head; e != nullptr; e = e->next)
        size += e->table_id != 0;
    if (size == 0)
        return 0;
    out->ids = static_cast<uint32_t *>(calloc(size, sizeof(uint32_t)));
    if (out->ids == nullptr)
        return ip_static_colocation_no_memory();
    for (const ip_static_colocation_node_td *e = tdb->colocation_list.head; e != nullptr; e = e->next)
        if (e->table_id != 0)
            out->ids[out->count++] = e->table_id;
    return 0;
}

static bool ip_static_colocation_defined(const ip_static_tdb_td *tdb)
{
    return tdb->tableid != 0 && tdb->state == IP_STATIC_TDB_DEFINED;
}

int ip_static_tdb_send_colocation_lists(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    if (tdb->colocation_op == -1 || !ip_static_colocation_defined(tdb)) {
        tdb->colocation_op = -1;
        return 0;
    }
    ip_static_colocation_ids ids;
    ekkono rc = ip_static_colocation_collect(tdb, &ids);
    if (rc != 0)
        return (int)rc;
    if (ids.count == 0 && tdb->colocation_op != VTR_P_TDL_MOD_EMPTY) {
        tdb->colocation_op = -1;
        return 0;
    }
    if (ip_static_vtr_colocation_op_status == 0) {
        (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN);
        ip_static_vtr_colocation_op_status = 1;
    }
    static const uint32_t none[1] = {0};
    rc = ip_static_vtr_colocation_modify((uint32_t)tdb->colocation_op, tdb->tableid, ids.count,
                                         ids.ids != nullptr ? ids.ids : none);
    if (rc != 0) {
        VTR_DEBUG("VTR, %s: Tbl:0x%x; co-location op %d failed: %s", "ip_static_tdb_send_colocation_lists",
                  tdb->tableid, tdb->colocation_op, ekko_strerror(rc));
        return (int)rc;
    }
    tdb->colocation_op = -1;
    return 0;
}

int ip_static_tdb_send_all_colocation_lists(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    if (!ip_static_colocation_defined(tdb))
        return 0;
    ip_static_colocation_ids ids;
    ekkono rc = ip_static_colocation_collect(tdb, &ids);
    if (rc == 0 && ids.count != 0)
        rc = ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_FIRST, tdb->tableid, ids.count, ids.ids);
    return (int)rc;
}

namespace {

// A table whose routes fall back to the table that came or went.
struct ip_static_colocation_dependant {
    const ip_static_tdb_td *tdb;
    uint32_t tableid;
};

struct ip_static_colocation_walk {
    ip_static_tdb_td *tdb;  // the table that came or went
    std::vector<ip_static_colocation_dependant> *dependants;
};

}  // namespace

// For every fallback copy in the table's fallback topology: its origin table
// is collected once (a VRF may have several tables that fall back here), and
// the origin's entries for this table's VRF take the table's id as it is now.
static int ip_static_colocation_fallback_route(ip_static_route_td *route, va_list ap)
{
    auto *w = va_arg(ap, ip_static_colocation_walk *);
    for (const ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        ip_static_tdb_td *origin = ip_static_path_tdb(p);
        if (origin == nullptr)
            continue;
        bool seen = false;
        for (const auto &d : *w->dependants)
            seen = seen || d.tdb == origin;
        if (seen)
            continue;
        try {
            w->dependants->push_back({origin, origin->tableid});
        } catch (const std::bad_alloc &) {
            return (int)ip_static_colocation_no_memory();
        }
        for (ip_static_colocation_node_td *e = origin->colocation_list.head; e != nullptr; e = e->next)
            if (strncmp(e->vrf_name, w->tdb->vrf_name, IP_STATIC_OPER_NAME_CMP) == 0)
                e->table_id = w->tdb->tableid;
    }
    return 0;
}

ekkono ip_static_fallback_send_colocation_lists(ip_static_tdb_td *tdb, bool up)
{
    const char *fn = "ip_static_fallback_send_colocation_lists";
    std::vector<ip_static_colocation_dependant> dependants;
    ip_static_colocation_walk w{tdb, &dependants};
    ekkono rc = 0;
    if (tdb->fallback_topology != nullptr)
        rc = (ekkono)ip_static_topology_walk(tdb->fallback_topology, ip_static_colocation_fallback_route, &w);
    // Dependants collected in part are not sent: the registry would take
    // them for the whole.
    if (rc != 0 || ip_static_vtr_prod_connected == 0)
        return rc;

    uint32_t with_id = 0;
    for (const auto &d : dependants)
        with_id += d.tableid != 0;
    ip_static_colocation_ids own;
    if (up) {
        ekkono own_rc = ip_static_colocation_collect(tdb, &own);
        if (own_rc != 0)
            return own_rc;
    }
    if (with_id == 0 && own.count == 0)
        return rc;

    (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN);
    if (own.count != 0) {
        if (tdb->colocation_op == VTR_P_TDL_MOD_FIRST)
            tdb->colocation_op = -1;
        ekkono mod_rc = ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_FIRST, tdb->tableid, own.count, own.ids);
        if (mod_rc != 0)
            VTR_DEBUG("VTR, %s: Tbl:0x%x; sending the list failed: %s", fn, tdb->tableid, ekko_strerror(mod_rc));
    }
    for (const auto &d : dependants) {
        ip_static_tdb_td *origin = nullptr;
        if (d.tableid == 0 || ip_static_tdb_lookup_table(d.tableid, &origin) != 0 || origin == nullptr)
            continue;
        ip_static_colocation_ids ids;
        ekkono mod_rc = ip_static_colocation_collect(origin, &ids);
        if (mod_rc == 0) {
            static const uint32_t none[1] = {0};
            uint32_t op = ids.count == 1 ? VTR_P_TDL_MOD_FIRST
                                         : ids.count > 1 ? VTR_P_TDL_MOD_CHANGE : VTR_P_TDL_MOD_EMPTY;
            mod_rc = ip_static_vtr_colocation_modify(op, origin->tableid, ids.count,
                                                     ids.ids != nullptr ? ids.ids : none);
        }
        if (mod_rc != 0)
            VTR_DEBUG("VTR, %s: Tbl:0x%x; sending the list failed: %s", fn, origin->tableid, ekko_strerror(mod_rc));
    }
    return ip_static_vtr_colocation_op(VTR_P_TDL_OP_END);
}

// --- Operational data ------------------------------------------------------
// vrf/{vrf}/{table}/{afi}/{safi}/colocation/{id}: the co-location list of the
// table those names give, served under the table's own id.

// The table of the request's names: VRF missing: row 51; table missing, or a
// family or SAFI other than 1 or 2: row 52.
static ekkono ip_static_colocation_keys(const kestore_dpx_req_t *request, ip_static_tdb_td **tdb)
{
    *tdb = nullptr;
    const char *vrf = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (vrf == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    const char *table = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_TABLE);
    uint32_t afi = 0, safi = 0;
    if (table == nullptr || !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_AFI, &afi) ||
        !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_SAFI, &safi)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TABLE, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_OTHER_VRF);
    }
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, tdb) != 0)
        *tdb = nullptr;
    return 0;
}

static ekkono ip_static_colocation_encode(const ip_static_tdb_td *tdb, uint8_t **data, uint32_t *length)
{
    uint32_t count = 0;
    for (const ip_static_colocation_node_td *e = tdb->colocation_list.head; e != nullptr; e = e->next)
        count++;
    auto *nodes = static_cast<ip_static_colocation_node_bd *>(
        calloc(count != 0 ? count : 1, sizeof(ip_static_colocation_node_bd)));
    if (nodes == nullptr)
        return ip_static_colocation_no_memory();
    uint32_t n = 0;
    for (const ip_static_colocation_node_td *e = tdb->colocation_list.head; e != nullptr && n < count; e = e->next)
        nodes[n++] = {e->vrf_name, e->table_name, e->table_id, e->ref_count};
    ip_static_colocation_bd rec{};
    rec.colocation.colocation_len = n;
    rec.colocation.colocation_val = nodes;
    ekkono rc = bag_encode(data, length, &rec, ip_static_colocation_bd_bag_getfn());
    free(nodes);
    if (rc != 0)
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_TDB_ENC, 1);
    return rc;
}

static const char *ip_static_colocation_name(const ip_static_tdb_td *tdb, char *name, size_t size)
{
    snprintf(name, size, "0x%x", tdb->tableid);
    return name;
}

// An empty list is answered with this value and nothing encoded.
#define IP_STATIC_COLOCATION_EMPTY ((ekkono)61)

ekkono ip_static_colocation_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    DPX_DEBUG("DPX: %s", "ip_static_colocation_dpx_get");
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_colocation_keys(request, &tdb);
    if (rc != 0)
        return rc;
    const kestore_value_t *id = ip_static_oper_key(request, IP_STATIC_OPER_KEY_ITEM);
    uint32_t tableid = id != nullptr && id->type == KESTORE_VALUE_NUMBER ? id->number : 0;
    if (tableid == 0)
        return IP_STATIC_ERR_NO_VRF;
    if (tdb == nullptr || tdb->tableid != tableid)
        return KESTORE_ERR_NOENT_KEY;
    if (tdb->colocation_list.head == nullptr)
        return IP_STATIC_COLOCATION_EMPTY;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = ip_static_colocation_encode(tdb, &data, &length);
    if (rc != 0)
        return rc;
    ip_static_oper_item_set(item, data, length);
    return 0;
}

ekkono ip_static_colocation_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_colocation_keys(request, &tdb);
    if (rc != 0)
        return rc;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: Listing co-location lists");
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    if (rc != 0)
        return rc;
    if (tdb != nullptr && tdb->colocation_list.head != nullptr) {
        char name[IP_STATIC_OPER_NAME_CMP];
        rc = kestore_dpx_list_add(built, ip_static_colocation_name(tdb, name, sizeof name), KESTORE_KIND_ITEM, 0);
        if (rc != 0) {
            kestore_dpx_list_free(built);
            return rc;
        }
    }
    *list = built;
    return 0;
}

ekkono ip_static_colocation_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_colocation_keys(request, &tdb);
    if (rc != 0)
        return rc;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    if (tdb == nullptr)
        return KESTORE_ERR_NOENT_KEY;
    DPX_DEBUG("DPX: Datalisting co-location lists");
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    if (tdb->colocation_list.head != nullptr) {
        uint8_t *data = nullptr;
        uint32_t length = 0;
        char name[IP_STATIC_OPER_NAME_CMP];
        rc = ip_static_colocation_encode(tdb, &data, &length);
        if (rc == 0)
            rc = ip_static_oper_datalist_add(built, ip_static_colocation_name(tdb, name, sizeof name), data, length);
        if (rc != 0) {
            kestore_dpx_datalist_free(built);
            return rc;
        }
    }
    *datalist = built;
    return 0;
}
