// Operational-data provider.
//
// The provider keeps one binding to the data store and one registration of
// the path tree below. Both are made once at start-up and ended only by the
// cleanup notification; a failed bind or registration leaves the process
// without operational data and is otherwise not an error. The store calls
// the callbacks named in the tree's terminals from the process loop.
//
// The fixed lists answer what does not depend on the process's data: the
// top-level components, the one table name served under a VRF, the two
// address families and sub-families, and the two components below a table.
// Every list of the tree refuses a request that carries a name filter or a
// flag word: the store's find and finddata do the filtering.
#include "ip_static_dpx.h"

#include <iterator>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "evt_hist.h"
#include "ip_static_bags.h"
#include "ip_static_colocation.h"
#include "ip_static_debug.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_kestore.h"
#include "ip_static_nhdb.h"
#include "ip_static_ocni_lr.h"
#include "ip_static_ocni_tables.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"

// --- The path tree -----------------------------------------------------------

#define IP_STATIC_DPX_STR_(x) #x
#define IP_STATIC_DPX_STR(x) IP_STATIC_DPX_STR_(x)
#define IP_STATIC_DPX_RECORD(name) IP_STATIC_DPX_STR(IP_STATIC_BD(name))

// One parse node: literal, kind, first child, next sibling, terminal, flag.
#define DPX_NODE(literal, kind, child, sibling, term, flag) {literal, 0, kind, child, sibling, term, 0, flag}
#define DPX_LITERAL(text, child, sibling) DPX_NODE(text, ZORB_KIND_LITERAL, child, sibling, -1, ZORB_FLAG_CHILDREN)

enum {
    DPX_STRING = ZORB_KIND_STRING,
    DPX_NUMBER = ZORB_KIND_NUMBER,
    DPX_ADDRESS = ZORB_KIND_ADDRESS,
    DPX_LEAF = ZORB_FLAG_LEAF,
    DPX_INNER = ZORB_FLAG_CHILDREN,
    DPX_PAIR = ZORB_FLAG_PAIR,
};

const zorb_parse_node_td ip_static_dpx_parse_arr[IP_STATIC_DPX_PARSE_NODES] = {
    /*  0 */ DPX_NODE(nullptr, ZORB_KIND_ROOT, 1, -1, 0, DPX_INNER),
    /*  1 */ DPX_LITERAL("sr_policy", 2, 3),
    /*  2 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 1, DPX_LEAF),  // {name}
    /*  3 */ DPX_LITERAL("ifdb", 4, 9),
    /*  4 */ DPX_NODE(nullptr, DPX_STRING, 5, -1, 2, DPX_INNER),   // {vrf}
    /*  5 */ DPX_NODE(nullptr, DPX_STRING, 6, -1, 3, DPX_INNER),   // {table}
    /*  6 */ DPX_NODE(nullptr, DPX_NUMBER, 7, -1, 4, DPX_INNER),   // {afi}
    /*  7 */ DPX_NODE(nullptr, DPX_NUMBER, 8, -1, 5, DPX_INNER),   // {safi}
    /*  8 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 6, DPX_LEAF),   // {interface}
    /*  9 */ DPX_LITERAL("vrf", 10, 23),
    /* 10 */ DPX_NODE(nullptr, DPX_STRING, 11, -1, 7, DPX_INNER),  // {vrf}
    /* 11 */ DPX_NODE(nullptr, DPX_STRING, 12, -1, 8, DPX_INNER),  // {table}
    /* 12 */ DPX_NODE(nullptr, DPX_NUMBER, 13, -1, 9, DPX_INNER),  // {afi}
    /* 13 */ DPX_NODE(nullptr, DPX_NUMBER, 14, -1, 10, DPX_INNER), // {safi}
    /* 14 */ DPX_LITERAL("bfd", 15, 16),
    /* 15 */ DPX_NODE(nullptr, DPX_ADDRESS, -1, -1, 11, DPX_LEAF), // {address}
    /* 16 */ DPX_LITERAL("topology", 17, 19),
    /* 17 */ DPX_NODE(nullptr, DPX_ADDRESS, 18, -1, -1, DPX_PAIR), // {address},
    /* 18 */ DPX_NODE(nullptr, DPX_NUMBER, -1, -1, 12, DPX_LEAF),  // {length}
    /* 19 */ DPX_LITERAL("nhdb", 20, 21),
    /* 20 */ DPX_NODE(nullptr, DPX_ADDRESS, -1, -1, 13, DPX_LEAF), // {address}
    /* 21 */ DPX_LITERAL("colocation", 22, -1),
    /* 22 */ DPX_NODE(nullptr, DPX_NUMBER, -1, -1, 14, DPX_LEAF),  // {table id}
    /* 23 */ DPX_LITERAL("table", 24, 26),
    /* 24 */ DPX_NODE(nullptr, DPX_NUMBER, 25, -1, 15, DPX_INNER), // {id}
    /* 25 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 16, DPX_LEAF),  // {name}
    /* 26 */ DPX_LITERAL("table_events", 27, 28),
    /* 27 */ DPX_NODE(nullptr, DPX_NUMBER, -1, -1, 17, DPX_LEAF),  // {id}
    /* 28 */ DPX_LITERAL("otdb", 29, 30),
    /* 29 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 18, DPX_LEAF),  // {name}
    /* 30 */ DPX_LITERAL("tedb", 31, 32),
    /* 31 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 19, DPX_LEAF),  // {name}
    /* 32 */ DPX_LITERAL("fridb", 33, -1),
    /* 33 */ DPX_NODE(nullptr, DPX_STRING, 34, -1, 20, DPX_INNER), // {vrf}
    /* 34 */ DPX_NODE(nullptr, DPX_STRING, 35, -1, 21, DPX_INNER), // {table}
    /* 35 */ DPX_NODE(nullptr, DPX_NUMBER, 36, -1, 22, DPX_INNER), // {afi}
    /* 36 */ DPX_NODE(nullptr, DPX_NUMBER, 37, -1, 23, DPX_INNER), // {safi}
    /* 37 */ DPX_NODE(nullptr, DPX_STRING, -1, -1, 24, DPX_LEAF),  // {interface}
};

#define DPX_LIST(fn) {.list = fn}
#define DPX_RECORD(record, prefix)                                                                  \
    {.kind = KESTORE_KIND_RECORD, .record_name = record, .get = prefix##_get, .list = prefix##_list, \
     .datalist = prefix##_datalist}

const zorb_term_td ip_static_dpx_term_arr[IP_STATIC_DPX_TERMS] = {
    /*  0 root */ DPX_LIST(ip_static_dpx_list),
    /*  1 sr_policy/{name} */ DPX_RECORD(IP_STATIC_DPX_RECORD(ptv_db_bd), ip_static_ptv_db_dpx),
    /*  2 ifdb/{vrf} */ DPX_LIST(ip_static_vrfdb_dpx_list),
    /*  3 ifdb/.../{table} */ DPX_LIST(ip_static_table_name_dpx_list),
    /*  4 ifdb/.../{afi} */ DPX_LIST(ip_static_afi_dpx_list),
    /*  5 ifdb/.../{safi} */ DPX_LIST(ip_static_safi_dpx_list),
    /*  6 ifdb/.../{interface} */ DPX_RECORD(IP_STATIC_DPX_RECORD(idb_bd), ip_static_ifdb_dpx),
    /*  7 vrf/{vrf} */ DPX_LIST(ip_static_vrfdb_dpx_list),
    /*  8 vrf/.../{table} */ DPX_LIST(ip_static_table_name_dpx_list),
    /*  9 vrf/.../{afi} */ DPX_LIST(ip_static_afi_dpx_list),
    /* 10 vrf/.../{safi} */ DPX_LIST(ip_static_safi_dpx_list),
    /* 11 vrf/.../bfd/{address} */ DPX_RECORD(IP_STATIC_DPX_RECORD(nhdb_bfd_bd), ip_static_nhdb_bfd_dpx),
    /* 12 vrf/.../topology/{address},{length} */ DPX_RECORD(IP_STATIC_DPX_RECORD(route_bd), ip_static_topology_dpx),
    /* 13 vrf/.../nhdb/{address} */ DPX_RECORD(IP_STATIC_DPX_RECORD(nhdb_bd), ip_static_nhdb_dpx),
    /* 14 vrf/.../colocation/{id} */ DPX_RECORD("ip_static_colocation_bd", ip_static_colocation_dpx),
    // The table and table-event terminals carry no record kind.
    /* 15 table/{id} */
    {.record_name = "ip_static_tdb_bd",
     .get = ip_static_tdb_dpx_get,
     .list = ip_static_tdb_dpx_list,
     .datalist = ip_static_tdb_dpx_datalist},
    /* 16 table/{id}/{name} */ DPX_LIST(ip_static_dpx_table_list),
    /* 17 table_events/{id} */
    {.record_name = "evt_hist_info",
     .get = ip_static_tdb_evt_hist_dpx_get,
     .list = ip_static_tdb_dpx_list,
     .datalist = ip_static_tdb_dpx_evt_hist},
    /* 18 otdb/{name} */ DPX_RECORD(IP_STATIC_DPX_RECORD(otdb_bd), ip_static_otdb_dpx),
    /* 19 tedb/{name} */ DPX_RECORD(IP_STATIC_DPX_RECORD(tedb_bd), ip_static_tedb_dpx),
    /* 20 fridb/{vrf} */ DPX_LIST(ip_static_vrfdb_dpx_list),
    /* 21 fridb/.../{table} */ DPX_LIST(ip_static_table_name_dpx_list),
    /* 22 fridb/.../{afi} */ DPX_LIST(ip_static_afi_dpx_list),
    /* 23 fridb/.../{safi} */ DPX_LIST(ip_static_safi_dpx_list),
    /* 24 fridb/.../{interface} */ DPX_RECORD("ip_static_fridb_bd", ip_static_fridb_dpx),
};

const zorb_data_td ip_static_dpx_zorb_data = {ip_static_dpx_parse_arr, ip_static_dpx_term_arr, IP_STATIC_DPX_TERMS};

// --- Provider state ----------------------------------------------------------

static kestore_handle_t *ip_static_dpx_handle;
static kestore_dpx_reg_t *ip_static_dpx_registration;

#ifdef IP_STATIC_IPV4
static const char ip_static_dpx_root_tail[] = "gl/ipv4/";
#else
static const char ip_static_dpx_root_tail[] = "gl/ipv6/";
#endif

// "/oper/" + name prefix + "gl/ipv6/", allocated; NULL without memory.
static char *ip_static_dpx_root_path(const char *name_prefix)
{
    const char *prefix = name_prefix != nullptr ? name_prefix : "";
    size_t len = strlen("/oper/") + strlen(prefix) + strlen(ip_static_dpx_root_tail) + 1;
    char *root = (char *)malloc(len);
    if (root != nullptr)
        snprintf(root, len, "/oper/%s%s", prefix, ip_static_dpx_root_tail);
    return root;
}

// An unbind is skipped while the store's library was never found.
static void ip_static_dpx_unbind(void)
{
    if (ip_static_kestore_present())
        (void)_kestore_unbind(ip_static_dpx_handle);
    ip_static_dpx_handle = nullptr;
    ip_static_dpx_registration = nullptr;
}

// The store's library is loaded, after its presence check, on its first
// use: the provider's set-up just before this bind.
static ekkono ip_static_dpx_bind(const char *root)
{
    if (!ip_static_kestore_present())
        return KESTORE_ERR_NO_LIBRARY;
    return _kestore_bind(&ip_static_dpx_handle, root, KESTORE_BIND_PROVIDER);
}

static ekkono ip_static_dpx_fns(kestore_dpx_fns_t **fns)
{
    ekkono rc = kestore_dpx_fns_init(fns);
    if (rc != 0)
        return rc;
    (*fns)->get = backend_dpx_get_cb;
    (*fns)->list = backend_dpx_list_cb;
    (*fns)->datalist = backend_dpx_datalist_cb;
    (*fns)->find = ip_static_dpx_oper_find;
    (*fns)->finddata = ip_static_dpx_oper_finddata;
    return 0;
}

// Binds and registers the provider; a failure is debugged and leaves the
// provider unregistered and unbound.
static void ip_static_dpx_register(event_manager_t *event_manager, const char *name_prefix)
{
    ip_static_trace(IP_STATIC_TRC_DPX_BIND);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Binding to Kestore");
    (void)dpx_common_tlog_init();

    char *root = ip_static_dpx_root_path(name_prefix);
    if (root == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return;
    }
    ekkono rc = ip_static_dpx_bind(root);
    if (rc != 0) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: bind to %s failed: %s", root, ekko_strerror(rc));
        ip_static_dpx_handle = nullptr;
        free(root);
        return;
    }

    kestore_dpx_fns_t *fns = nullptr;
    rc = ip_static_dpx_fns(&fns);
    if (rc == 0) {
        ip_static_trace(IP_STATIC_TRC_DPX_REGISTER);
        IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Registering for events");
        rc = kestore_register_dpx2(ip_static_dpx_handle, "", fns, event_manager, &ip_static_dpx_zorb_data, 0,
                                   &ip_static_dpx_registration);
        // The registration keeps its own copy of the function set.
        kestore_dpx_fns_free(fns);
    }
    if (rc != 0) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: registration of %s failed: %s", root, ekko_strerror(rc));
        ip_static_dpx_unbind();
    }
    free(root);
}

ekkono (*ip_static_dpx_tables_overlay_init_fn)(event_manager_t *, const char *, ip_static_main_context_td *) =
    ocni_tables_dpx_kestore_telemetry_init;

ekkono ip_static_dpx_init(event_manager_t *event_manager, const char *name_prefix, ip_static_main_context_td *context)
{
    ekkono rc = bag_register_all_ip_static_bags();
    if (rc != 0)
        return rc;
    ip_static_dpx_register(event_manager, name_prefix);
    // The overlays trace their own failures to bind or register; neither
    // ends start-up, so neither result is the provider's.
    (void)ip_static_dpx_kestore_telemetry_init(event_manager, name_prefix, context);
    if (context != nullptr && context->protocol == IP_STATIC_PROTO_STATIC)
        (void)ip_static_dpx_tables_overlay_init_fn(event_manager, name_prefix, context);
    return 0;
}

void ip_static_dpx_shutdown(void)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_DPX_CLEANUP);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Cleaning up registrations");
    if (ip_static_dpx_handle == nullptr)
        return;
    (void)kestore_dpx_unregister(ip_static_dpx_handle, ip_static_dpx_registration);
    ip_static_dpx_unbind();
}

ekkono ip_static_dpx_oper_find(kestore_dpx_req_t *request)
{
    return dpx_common_find(&ip_static_dpx_zorb_data, request);
}

ekkono ip_static_dpx_oper_finddata(kestore_dpx_req_t *request)
{
    return dpx_common_finddata(&ip_static_dpx_zorb_data, request);
}

// --- Lists -------------------------------------------------------------------

bool ip_static_dpx_request_filtered(const kestore_dpx_req_t *request)
{
    return (request->filter != nullptr && request->filter[0] != '\0') || request->flags != 0;
}

// The checks every list makes before it builds anything.
static ekkono ip_static_dpx_list_check(const void *out, const kestore_dpx_req_t *request)
{
    if (out == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    return 0;
}

// A list of fixed names of one kind, handed over on success.
static ekkono ip_static_dpx_names(kestore_dpx_list_t **list, const char *const *names, size_t count, int32_t kind)
{
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    for (size_t i = 0; rc == 0 && i < count; i++)
        rc = kestore_dpx_list_add(built, names[i], kind, 0);
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

ekkono ip_static_dpx_empty_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    ekkono rc = ip_static_dpx_list_check(list, request);
    return rc != 0 ? rc : kestore_dpx_list_create(list);
}

ekkono ip_static_dpx_empty_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    ekkono rc = ip_static_dpx_list_check(datalist, request);
    return rc != 0 ? rc : kestore_dpx_datalist_create(datalist);
}

// "vrf", "table_events" and "fridb" are reached directly, never listed.
ekkono ip_static_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    static const char *const names[] = {"ifdb/", "table/", "otdb/", "tedb/", "sr_policy/"};
    ekkono rc = ip_static_dpx_list_check(list, request);
    if (rc != 0)
        return rc;
    ip_static_trace(IP_STATIC_TRC_DPX_LIST_ROOT);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Listing DPX root");
    return ip_static_dpx_names(list, names, sizeof(names) / sizeof(names[0]), KESTORE_KIND_DIR);
}

// Only a VRF's main table is served by name.
ekkono ip_static_table_name_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    static const char *const names[] = {"default/"};
    ekkono rc = ip_static_dpx_list_check(list, request);
    if (rc != 0)
        return rc;
    ip_static_trace(IP_STATIC_TRC_DPX_LIST_ROOT);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Listing table names");
    return ip_static_dpx_names(list, names, 1, KESTORE_KIND_DIR);
}

// Families and sub-families 1 and 2, as key values in hexadecimal.
static ekkono ip_static_dpx_family_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request, const char *what)
{
    static const char *const names[] = {"0x1/", "0x2/"};
    ekkono rc = ip_static_dpx_list_check(list, request);
    if (rc != 0)
        return rc;
    ip_static_trace(IP_STATIC_TRC_DPX_LIST_ROOT);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Listing %s", what);
    rc = ip_static_dpx_names(list, names, std::size(names), KESTORE_KIND_KEY);
    if (rc == 0)
        request->count = std::size(names);
    return rc;
}

ekkono ip_static_afi_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_family_list(list, request, "afi");
}

ekkono ip_static_safi_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    return ip_static_dpx_family_list(list, request, "safi");
}

// table/{id}/{name}: the two components below a table, only for a table
// whose id is defined.
ekkono ip_static_dpx_table_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    static const char *const names[] = {"nhdb/", "topology/"};
    ekkono rc = ip_static_dpx_list_check(list, request);
    if (rc != 0)
        return rc;
    const kestore_value_t &key = request->keys.value[2];
    ip_static_tdb_tableid_td tableid = key.type == KESTORE_VALUE_NUMBER ? key.number : 0;
    ip_static_trace(IP_STATIC_TRC_DPX_LIST_TABLE, tableid);
    IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: Tbl:0x%x; Listing table", tableid);
    ip_static_tdb_td *tdb = nullptr;
    rc = ip_static_tdb_lookup_table(tableid, &tdb);
    if (rc != 0)
        return rc;
    return ip_static_dpx_names(list, names, std::size(names), KESTORE_KIND_DIR);
}
