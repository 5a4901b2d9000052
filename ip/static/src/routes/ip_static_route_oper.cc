// Operational data of routes: vrf/{vrf}/{table}/{afi}/{safi}/topology/{address},{length}.
//
// Every route of a table's own topology is served as one record with one
// element per path, in the route's path order. An item is named by the
// route's address text, a comma and its length in decimal. The records are
// filled from the route, its table and the records its paths point at, and
// encoded for each request; nothing is kept between requests.
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_nhdb.h"
#include "ip_static_oper.h"
#include "ip_static_otdb.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"

// Answers three kinds of request over the route trees: one route by address and length, the names
// of a table's routes, and a table's routes with their data. Each entry point checks the request's
// keys first, then finds the table, then either searches for one route or walks the tree with a
// callback that receives the growing list through the walk's variable arguments. One encoder
// builds the record for both the single and the bulk answer, so the two cannot differ in content.
// Lists are built in a local variable and reach the caller only when complete, so a failed request
// leaves the caller's pointer as it was.
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

// An item name: the longest address text of either family, ",128" and the
// terminator. Names are never cut short: a cut name would list an item that
// a get by that name cannot find.
#define IP_STATIC_ROUTE_NAME_SIZE (INET6_ADDRSTRLEN + sizeof(",128"))

typedef IP_STATIC_BD(route_bd) ip_static_route_bd;
typedef IP_STATIC_BD(path_bd) ip_static_path_rec_bd;

static const char *ip_static_route_name(const ip_static_route_td *route, char *name, size_t size)
{
    snprintf(name, size, "%s,%u", ip_static_topology_addr_str(&route->prefix), (unsigned)route->prefix_len);
    return name;
}

// Wall-clock time of a fast stamp; 0 stays 0.
static uint64_t ip_static_route_time(uint64_t stamp)
{
    return stamp != 0 ? ip_static_get_time(stamp) : 0;
}

// Fills one element of the route's path array. The caller hands in zeroed memory, so whatever a
// missing dependency skips here stays 0 or null. The strings are borrowed from the table, the
// interface and the dependency records, not copied, so the element must be encoded while those
// still exist.
static void ip_static_route_path_fill(const ip_static_route_td *route, const ip_static_path_td *path,
                                      ip_static_path_rec_bd *rec)
{
    const ip_static_tdb_td *tdb = route->tdb;
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    // The VRF shown is the one the next hop is looked up in: the next-hop table's when the path
    // has one that differs from the route's own table, otherwise the route's.
    rec->vrf_name = x.nh_tdb != nullptr && x.nh_tdb != tdb ? x.nh_tdb->vrf_name : tdb->vrf_name;

    const char *ifname = ip_static_topology_if_name_from_path(path);
    rec->interface = ifname != nullptr ? ifname : "None";
    rec->if_resolved = path->idb != nullptr && ip_static_ifdb_idb_resolved(path->idb);
    // Without an interface there is no stamp to convert, and 0 is the answer. A stamp of 0 on an
    // existing interface gives the same 0 through ip_static_route_time.
    rec->last_notif_time = path->idb != nullptr ? ip_static_route_time(ip_static_get_idb_notif_time(path->idb)) : 0;

    const char *object = ip_static_topology_object_name_from_path(path);
    rec->object = object != nullptr ? object : "None";
    rec->object_resolved = x.otdb != nullptr ? ip_static_otdb_object_resolved(x.otdb) : 0;

    const char *exp_path = ip_static_topology_explicit_path_name_from_path(path);
    rec->exp_path = exp_path != nullptr ? exp_path : "None";
    // Only a path with an explicit path record has a state and a time to report; for the others
    // both fields keep the zero they were allocated with, while the name above reads "None".
    if (x.tedb != nullptr) {
        rec->path_state = ip_static_tedb_state_from_tedb(x.tedb);
        rec->last_te_time = ip_static_route_time(ip_static_tedb_te_time_from_tedb(x.tedb));
    }

    if (path->nhdb != nullptr) {
        const ip_static_nhdb_node_td *nh = path->nhdb;
        // A next hop keeps a separate resolution for each source. The path's IF_COUNTED bit
        // selects which one is asked for, so the same next hop can read resolved for one path and
        // unresolved for another.
        ip_static_nhdb_source_td source = (path->status & IP_STATIC_PATH_IF_COUNTED) != 0 ? IP_STATIC_NHDB_SRC_CONN
                                                                                          : IP_STATIC_NHDB_SRC_RIB;
        rec->next_hop = ip_static_nhdb_get_addr(nh);
        rec->nh_resolved = ip_static_nhdb_nhdb_resolved(nh, source) != 0;
        rec->last_rib_time = ip_static_route_time(ip_static_get_rib_time(nh));
        rec->last_bfd_state = ip_static_get_bfd_state(nh);
        rec->last_bfd_time = ip_static_route_time(ip_static_get_bfd_time(nh));
    }

    rec->path_tag = path->path_tag;
    rec->path_flags = path->path_flags;
    rec->distance = path->distance;
    // The field called ref_count carries the number of interface addresses held by the path, not a
    // count of references to the path itself.
    rec->ref_count = x.if_addr_count;
    rec->metric = path->metric;
    rec->status = path->status;
    rec->rib_time = ip_static_get_time(path->rib_time);
    rec->version = path->version;
    // The label belongs to the route, so each path element of one route repeats the same value.
    rec->local_label = route->local_label;
    rec->last_rib_result = path->last_rib_result;
    rec->algorithm = path->algorithm;
    rec->prefer_rib_over_ldp = x.prefer_rib_over_ldp;
}

// Fills and encodes the record of a route; *data is the caller's to free.
static ekkono ip_static_route_bag_encode(const ip_static_route_td *route, uint8_t **data, uint32_t *length)
{
    // The route's own table supplies the header fields, so the encoder needs no table argument and
    // works the same from a get, a table walk or a walk over all tables.
    const ip_static_tdb_td *tdb = route->tdb;
    ip_static_route_bd rec{};
    rec.vrf_name = tdb->vrf_name;
    rec.table_id = tdb->tableid;
    rec.afi = tdb->afi;
    rec.safi = tdb->safi;
    rec.best_distance = route->best_distance;
    rec.last_tdb_time = ip_static_get_time(tdb->path_timer);

    uint32_t count = route->paths.count;
    ip_static_path_rec_bd *paths = nullptr;
    // A route with no paths is encoded with a null array of length 0. Skipping calloc matters
    // because calloc may return null for a zero size, which the test below would take for a lack
    // of memory.
    if (count != 0) {
        paths = static_cast<ip_static_path_rec_bd *>(calloc(count, sizeof(*paths)));
        if (paths == nullptr) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
            return IP_STATIC_ERR_NO_MEMORY;
        }
    }
    uint32_t n = 0;
    // The list ends the loop in the normal case; the test against count keeps the fill inside the
    // array should the list ever hold more entries than the count says.
    for (const ip_static_path_td *p = route->paths.head; p != nullptr && n < count; p = p->next)
        ip_static_route_path_fill(route, p, &paths[n++]);
    // The length is the number of elements really filled, not the number allocated, so no blank
    // element is encoded if the list is shorter than its count.
    rec.paths.paths_len = n;
    rec.paths.paths_val = paths;

    // The history is filled before the encoding because it is part of the same record. Its
    // elements are released only when the fill succeeded, and only after bag_encode has read them.
    // A failure of either step becomes the result.
    ekkono rc = ip_static_topology_route_evt_hist_fill(route, &rec.evt_hist);
    if (rc == 0) {
        rc = bag_encode(data, length, &rec, IP_STATIC_BD(route_bd_bag_getfn)());
        evt_hist_free_evt_hist_info_elements(&rec.evt_hist);
    }
    // Reached on success and failure alike. Only the array is released: the names inside its
    // elements belong to the table and the dependency records.
    free(paths);
    return rc;
}

// The keys every request carries: a VRF name, a table name, a family and a
// SAFI of 1 or 2.
static ekkono ip_static_route_key_check(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                        uint32_t *afi, uint32_t *safi)
{
    *vrf = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    *table = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_TABLE);
    // The VRF name, the family and the SAFI are tested together and share one error code and one
    // counter. The order of the tests guarantees that afi and safi are filled in before any caller
    // uses them, since a failure returns first.
    if (*vrf == nullptr || !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_AFI, afi) ||
        !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_SAFI, safi)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    if (*table == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TABLE, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI);
    }
    return 0;
}

// The same keys for a list or a datalist, which refuse a filtered request.
static ekkono ip_static_route_list_keys(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                        uint32_t *afi, uint32_t *safi)
{
    // The key check comes first, so a request that both lacks a key and carries a filter is
    // answered with the key's error.
    ekkono rc = ip_static_route_key_check(request, vrf, table, afi, safi);
    if (rc == 0 && ip_static_dpx_request_filtered(request))
        rc = KESTORE_ERR_FILTERED;
    return rc;
}

// The table a request names; debugged when there is none.
static ip_static_tdb_td *ip_static_route_table(const char *fn, const char *vrf, const char *table, uint32_t afi,
                                               uint32_t safi)
{
    ip_static_tdb_td *tdb = nullptr;
    // A failed lookup and a lookup that finds nothing both end as null, so the lookup's own code
    // is lost and callers choose their own answer. The function name is passed in only for the
    // debug line.
    if (ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb) != 0)
        tdb = nullptr;
    if (tdb == nullptr)
        DPX_DEBUG("DPX: %s, table not found", fn);
    return tdb;
}

// Serves one route. The checks run from the cheapest to the most specific: arguments, table keys,
// address, length, table, route. A missing table is answered with KESTORE_ERR_NOENT_KEY and a
// missing route with KESTORE_ERR_NOENT, so the requester can tell the two apart. The item is
// touched only after the record is encoded.
ekkono ip_static_topology_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_route_key_check(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    ip_static_addr_td prefix{};
    if (!ip_static_oper_key_addr(request, IP_STATIC_OPER_KEY_ITEM, &prefix))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    // The store reads the decimal length as a hexadecimal number: its
    // hexadecimal text is the length's decimal text again.
    const kestore_value_t *len = ip_static_oper_key(request, IP_STATIC_OPER_KEY_LENGTH);
    // Starts one past the longest legal length, so a request whose length key is absent or not a
    // number fails the range test below instead of being taken for length 0.
    unsigned long prefix_len = IP_STATIC_HOST_LEN + 1;
    if (len != nullptr && len->type == KESTORE_VALUE_NUMBER) {
        char text[16];
        // A requested length of 24 arrives as 0x24, which is 36; printing 36 with %x gives "24",
        // and strtoul turns that into 24. Base 0 reads it as decimal because %x writes neither a
        // 0x prefix nor leading zeros.
        snprintf(text, sizeof text, "%x", len->number);
        prefix_len = strtoul(text, nullptr, 0);
    }
    IP_STATIC_DEBUG(IP_STATIC_DBG_TOPOLOGY_EVENTS, " DPX: GET prefix_len %d", (int)prefix_len);
    if (prefix_len > IP_STATIC_HOST_LEN) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_INVLD_LEN, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH);
    }
    ip_static_tdb_td *tdb = ip_static_route_table("ip_static_topology_dpx_get", vrf, table, afi, safi);
    if (tdb == nullptr)
        return KESTORE_ERR_NOENT_KEY;
    ip_static_trace(IP_STATIC_TRC_DPX_GET_ROUTE, 0, &prefix, (uint32_t)prefix_len);
    DPX_DEBUG("DPX: Tbl:0x%x; Get route %s/%u", tdb->tableid, ip_static_topology_addr_str(&prefix),
              (unsigned)prefix_len);
    // The search masks the address in a connected process, so there a request for any address of a
    // subnet finds the subnet's route. Elsewhere the address is searched as it was given.
    ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &prefix, (uint32_t)prefix_len);
    if (route == nullptr)
        return KESTORE_ERR_NOENT;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = ip_static_route_bag_encode(route, &data, &length);
    if (rc != 0)
        return rc;
    ip_static_oper_item_set(item, data, length);
    return 0;
}

// Callback of the tree walk. The list is the walk's single extra argument, and the walk gives each
// call a fresh copy of the arguments, so each route reads the same pointer. A non-zero result is
// handed back to the walk as a failure.
static int ip_static_route_list_add(ip_static_route_td *route, va_list ap)
{
    kestore_dpx_list_t *list = va_arg(ap, kestore_dpx_list_t *);
    char name[IP_STATIC_ROUTE_NAME_SIZE];
    return (int)kestore_dpx_list_add(list, ip_static_route_name(route, name, sizeof name), KESTORE_KIND_ITEM, 0);
}

// The item names of one table's routes.
static ekkono ip_static_topology_vrf_dpx_list(kestore_dpx_list_t **list, const char *vrf, const char *table,
                                              uint32_t afi, uint32_t safi)
{
    const char *fn = "ip_static_topology_vrf_dpx_list";
    DPX_DEBUG("TOPO, %s: VRF = %s", fn, vrf);
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup_by_table_name(vrf, table, afi, safi, &tdb);
    if (rc != 0)
        return rc;
    if (tdb == nullptr) {
        DPX_DEBUG("TOPO, %s: cannot find table for vrf = %s", fn, vrf);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    if (rc != 0)
        return rc;
    // An empty table is an error here, not an empty list. The list was already created by this
    // point, so this exit has to free it.
    if (ip_static_topology_table_get_numb_routes(tdb->topology) == 0) {
        DPX_DEBUG("TOPO, %s: no routes in vrf = %s", fn, vrf);
        kestore_dpx_list_free(built);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    rc = (ekkono)ip_static_topology_walk(tdb->topology, ip_static_route_list_add, built);
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

// Names the routes of the one table the keys select. The name "all" gets no special meaning here,
// unlike in the datalist, and is looked up as an ordinary VRF name.
ekkono ip_static_topology_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_route_list_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    return ip_static_topology_vrf_dpx_list(list, vrf, table, afi, safi);
}

// Encodes one route and adds it under its item name. An encoding failure returns before anything
// is added, and its code travels as an int through the walk back to the function that owns the
// datalist, which then frees it.
static int ip_static_route_datalist_add(ip_static_route_td *route, va_list ap)
{
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = ip_static_route_bag_encode(route, &data, &length);
    if (rc != 0)
        return (int)rc;
    char name[IP_STATIC_ROUTE_NAME_SIZE];
    return (int)ip_static_oper_datalist_add(datalist, ip_static_route_name(route, name, sizeof name), data, length);
}

// Tables of the requested SAFI add every route of their own topology.
static int ip_static_vrf_all_topology_walk_helper(ip_static_tdb_td *tdb, va_list ap)
{
    // The arguments must be read in the order and with the types that ip_static_tdb_walk is called
    // with: the SAFI first, then the datalist. A change on one side needs the same change on the
    // other.
    uint32_t safi = va_arg(ap, uint32_t);
    kestore_dpx_datalist_t *datalist = va_arg(ap, kestore_dpx_datalist_t *);
    if (tdb->safi != safi)
        return 0;
    // Starts a second walk inside the table walk, and its result becomes this callback's result,
    // so a failure on one route is seen as a failure of the table.
    return ip_static_topology_walk(tdb->topology, ip_static_route_datalist_add, datalist);
}

// Every table with an id and of the requested SAFI, then every table still
// waiting for its id, whatever its SAFI. The first failure ends the walks
// and is the answer: a later walk that succeeds must not hand over a list
// that lacks the routes of a table that failed.
static ekkono ip_static_topology_all_dpx_datalist(kestore_dpx_datalist_t **datalist, uint32_t safi)
{
    const char *fn = "ip_static_topology_all_dpx_datalist";
    kestore_dpx_datalist_t *built = nullptr;
    ekkono rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    rc = (ekkono)ip_static_tdb_walk(ip_static_vrf_all_topology_walk_helper, safi, built);
    if (rc == 0) {
        DPX_DEBUG("TOP, %s: Undefined VRF ", fn);
        // This walk is entered only after the first one succeeded, and the loop condition tests rc
        // before each further table, so a failure is not overwritten by a later success.
        for (ip_static_tdb_td *tdb = ip_static_tdb_get_first_undefined_tdb_list(); tdb != nullptr && rc == 0;
             tdb = tdb->next) {
            DPX_DEBUG("TOPO, %s: VRF = %s", fn, tdb->vrf_name);
            rc = (ekkono)ip_static_topology_walk(tdb->topology, ip_static_route_datalist_add, built);
        }
    }
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

static ekkono ip_static_topology_vrf_dpx_datalist(kestore_dpx_datalist_t **datalist, const char *vrf,
                                                  const char *table, uint32_t afi, uint32_t safi)
{
    const char *fn = "ip_static_topology_vrf_dpx_datalist";
    DPX_DEBUG("TOPO, %s: VRF = %s", fn, vrf);
    ip_static_tdb_td *tdb = ip_static_route_table(fn, vrf, table, afi, safi);
    if (tdb == nullptr)
        return KESTORE_ERR_NOENT_KEY;
    kestore_dpx_datalist_t *built = nullptr;
    ekkono rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    // An empty table is answered with KESTORE_ERR_NOENT_KEY, the same answer as for a missing
    // table. The walk over all tables differs: there an empty table simply adds nothing.
    if (ip_static_topology_table_get_numb_routes(tdb->topology) == 0) {
        DPX_DEBUG("TOPO, %s: no routes in vrf = %s", fn, vrf);
        kestore_dpx_datalist_free(built);
        return KESTORE_ERR_NOENT_KEY;
    }
    rc = (ekkono)ip_static_topology_walk(tdb->topology, ip_static_route_datalist_add, built);
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

ekkono ip_static_topology_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    const char *vrf, *table;
    uint32_t afi, safi;
    ekkono rc = ip_static_route_list_keys(request, &vrf, &table, &afi, &safi);
    if (rc != 0)
        return rc;
    // For "all", only the SAFI is passed on. The table name and the family had to be present to
    // get past the key check, but they do not narrow the result.
    if (strncmp(vrf, "all", IP_STATIC_OPER_NAME_CMP) == 0)
        return ip_static_topology_all_dpx_datalist(datalist, safi);
    return ip_static_topology_vrf_dpx_datalist(datalist, vrf, table, afi, safi);
}
