// OpenConfig tables overlay and telemetry events.
//
// The tables overlay reads, like the local-routing overlay, the VRF's unicast
// table "default"; its entry is listed while that table exists and carries
// its record while the table has routes. The publishers write each event's
// keys as a text (kept for the producer's consumers) and as the key list
// that fills the template's placeholders; the producer queues the event and
// sends it from the process loop, so publishing never waits on platformd.
// A process without a producer (connected and local processes start none)
// has its events refused by the producer library, and nothing is sent.
#include "ip_static_ocni_tables.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ip_static_debug.h"
#include "ip_static_ocni_bags.h"
#include "ip_static_ocni_lr.h"
#include "ip_static_oper.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "mdt_evt.h"
#include "sr_errors.h"

#define OCNI_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)
#define OCNI_STR_(x) #x
// Two levels are needed: the argument is macro-expanded before OCNI_STR_ turns it into text, so a
// name that is itself a macro is printed as what it expands to. OCNI_STR_ alone would print the
// name as written.
#define OCNI_STR(x) OCNI_STR_(x)

#define OCNI_LR_PATH "/oper/overlays/gl/ocni/openconfig-network-instance/" IP_STATIC_AFI_NAME "/"
#define OCNI_PROTOCOL_PATH OCNI_LR_PATH "network-instances/network-instance__list_S/<>/protocols/protocol__list_SS/<>,<>"
// Used by both the event template and the parse tree below, so the path an event names and the
// path the overlay answers stay the same.
#define OCNI_TABLES_LIST "table__list_S__bag_" OCNI_TABLES_RECORD

// The publishers pick a template by its OCNI_TEMPLATE_* number, so the order here must match those
// numbers. Each "<>" takes one key from the publisher's key list, in order: three for the protocol
// state (VRF, identifier, name), a fourth for the route, a fifth for the next hop's index, and
// three for the tables entry (VRF, protocol, family). Changing the placeholders of a template
// means changing the keys of its publisher too.
const char *const ocni_telemetry_templates[OCNI_TEMPLATES] = {
    OCNI_PROTOCOL_PATH "/state__bag_overlay_ocni_state",
    OCNI_PROTOCOL_PATH "/static-routes/static__list_S/<>/state__bag_overlay_ocni_static_state",
    OCNI_PROTOCOL_PATH "/static-routes/static__list_S/<>/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/<>",
    "/oper/overlays/gl/" OCNI_TABLES_OVERLAY "/openconfig-network-instance/network-instances/"
    "network-instance__list_S/<>/tables/" OCNI_TABLES_LIST "/<>,<>",
};

// --- The path tree --------------------------------------------------------------------

static ekkono overlay_ocni_tables_network_instance_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
static ekkono overlay_ocni_tables_state_get(kestore_item_t *item, kestore_dpx_req_t *request);
static ekkono overlay_ocni_tables_state_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
static ekkono overlay_ocni_tables_state_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
static ekkono ocni_tables_find_fn(kestore_dpx_req_t *request);
static ekkono ocni_tables_finddata_fn(kestore_dpx_req_t *request);

// child is an index into the parse array and term an index into the term array; -1 means none.
#define OCNI_NODE(literal, kind, child, term, flag) {literal, 0, kind, child, -1, term, 0, flag}

// The tree is a single chain in which each node names the next as its child, so inserting a node
// shifts every index after it. The {protocol} node has no term of its own: it is the first half of
// a pair, and the request is answered at {family}, once both halves are known.
static const zorb_parse_node_td ocni_tables_parse_arr[OCNI_TABLES_PARSE_NODES] = {
    /* 0 */ OCNI_NODE(nullptr, ZORB_KIND_ROOT, 1, -1, ZORB_FLAG_CHILDREN),
    /* 1 */ OCNI_NODE("network-instances", ZORB_KIND_LITERAL, 2, -1, ZORB_FLAG_CHILDREN),
    /* 2 */ OCNI_NODE("network-instance__list_S", ZORB_KIND_LITERAL, 3, -1, ZORB_FLAG_CHILDREN),
    /* 3 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 4, 0, ZORB_FLAG_CHILDREN),  // {vrf}
    /* 4 */ OCNI_NODE("tables", ZORB_KIND_LITERAL, 5, -1, ZORB_FLAG_CHILDREN),
    /* 5 */ OCNI_NODE(OCNI_TABLES_LIST, ZORB_KIND_LITERAL, 6, -1, ZORB_FLAG_CHILDREN),
    /* 6 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 7, -1, ZORB_FLAG_PAIR),  // {protocol},
    /* 7 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, -1, 1, ZORB_FLAG_LEAF),  // {family}
};

// Indexed by the term numbers in the parse array, so the order matters. The {vrf} level can only
// be listed; the record level also answers get and datalist.
static const zorb_term_td ocni_tables_term_arr[OCNI_TABLES_TERMS] = {
    /* 0 {vrf} */ {.list = overlay_ocni_tables_network_instance_list},
    /* 1 {protocol},{family} */
    {.kind = KESTORE_KIND_RECORD,
     .record_name = OCNI_TABLES_RECORD,
     .get = overlay_ocni_tables_state_get,
     .list = overlay_ocni_tables_state_list,
     .datalist = overlay_ocni_tables_state_datalist},
};

const zorb_data_td ocni_openconfig_network_instance_ipv6_tables_dpx_zorb_data = {
    ocni_tables_parse_arr, ocni_tables_term_arr, OCNI_TABLES_TERMS};

// --- Start -------------------------------------------------------------------------------

static kestore_handle_t *ocni_tables_handle;
static kestore_dpx_reg_t *ocni_tables_registration;

#ifdef IP_STATIC_IPV4
// These renames give the functions their per-family names and must stay above the definition and
// the calls that use the common names.
#define mdt_evt_producer_ocni_local_routing_oper_init mdt_evt_producer_ocni_ipv4_local_routing_oper_init
#define bag_register_all_ocni_tables_oper_bags bag_register_all_ocni_ipv4_tables_oper_bags
#else
#define mdt_evt_producer_ocni_local_routing_oper_init mdt_evt_producer_ocni_ipv6_local_routing_oper_init
#define bag_register_all_ocni_tables_oper_bags bag_register_all_ocni_ipv6_tables_oper_bags
#endif

// Hands over the whole template array; the publishers later refer to its entries by number only.
static ekkono mdt_evt_producer_ocni_local_routing_oper_init(const char *name, uint32_t flags)
{
    return mdt_evt_producer_init(ocni_telemetry_templates, OCNI_TEMPLATES, name, flags);
}

// Set once the process started its producer: only such a process starts it
// again when it lost it (platformd restarted), at its next event.
static bool ocni_producer_started;

ekkono ocni_telemetry_producer_init(void)
{
    // Set before the start is attempted and whatever its result, so that a first start that failed
    // is tried again by ocni_publish when an event is refused as not registered.
    ocni_producer_started = true;
    return mdt_evt_producer_ocni_local_routing_oper_init(OCNI_PRODUCER_NAME, 0);
}

static ekkono ocni_tables_register(event_manager_t *event_manager)
{
    kestore_dpx_fns_t *fns = nullptr;
    ekkono rc = kestore_dpx_fns_init(&fns);
    if (rc != 0)
        return rc;
    // Get, list and datalist go through the shared backend callbacks, with the parse tree passed
    // at registration. Find and finddata are this overlay's own, because they work on the
    // request's path text instead of its parsed keys.
    fns->get = backend_dpx_get_cb;
    fns->list = backend_dpx_list_cb;
    fns->datalist = backend_dpx_datalist_cb;
    fns->find = ocni_tables_find_fn;
    fns->finddata = ocni_tables_finddata_fn;
    ip_static_trace(IP_STATIC_TRC_DPX_REGISTER);
    OCNI_DEBUG("DPX: Registering for events for telemetry");
    rc = kestore_register_dpx2(ocni_tables_handle, "", fns, event_manager,
                               &ocni_openconfig_network_instance_ipv6_tables_dpx_zorb_data, 0,
                               &ocni_tables_registration);
    // Freed on success and on failure alike; rc keeps the registration's result across the free.
    kestore_dpx_fns_free(fns);
    return rc;
}

// The producer comes first and its result is ignored, so the overlay is still served when events
// cannot be sent. After that the order is fixed: the registration needs the bound handle, and the
// record types are registered only once both steps worked. A failed step undoes the bind, if there
// was one, and leaves ocni_tables_handle null.
static ekkono ocni_ipv6_tables_dpx_kestore_telemetry_init(event_manager_t *event_manager)
{
    (void)ocni_telemetry_producer_init();
    ip_static_trace(IP_STATIC_TRC_DPX_BIND);
    OCNI_DEBUG("DPX: Binding to Kestore for telemetry");
    std::string path = ocni_bind_path(OCNI_TABLES_OVERLAY, "");
    ekkono rc = ocni_kestore_bind(&ocni_tables_handle, path.c_str());
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_REGISTERING_FAILED, rc);
        ocni_tables_handle = nullptr;
        return rc;
    }
    if ((rc = ocni_tables_register(event_manager)) != 0) {
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_DPX_REGISTERING_FAILED, rc);
        (void)_kestore_unbind(ocni_tables_handle);
        ocni_tables_handle = nullptr;
        return rc;
    }
    return bag_register_all_ocni_tables_oper_bags();
}

// Returns 0 whatever happens: processes of other protocols skip the overlay, and a static process
// carries on without it when the bind or registration fails.
ekkono ocni_tables_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char * /*name_prefix*/,
                                              ip_static_main_context_td *context)
{
    if (context != nullptr && context->protocol == IP_STATIC_PROTO_STATIC)
        (void)ocni_ipv6_tables_dpx_kestore_telemetry_init(event_manager);
    return 0;
}

// --- Callbacks -------------------------------------------------------------------------------

bool ocni_tables_reads(const struct ip_static_tdb_td *tdb)
{
    // Tests only the SAFI and the table name, not the VRF, so the table "default" of every VRF
    // passes. A null tdb gives false.
    return tdb != nullptr && tdb->safi == OCNI_TABLE_SAFI && strcmp(tdb->table_name, OCNI_TABLE_NAME) == 0;
}

// The VRF's table "default" when it exists and has routes; its lookup's code
// in *rc.
static ip_static_tdb_td *ocni_tables_with_routes(const char *vrf, ekkono *rc)
{
    ip_static_tdb_td *tdb = nullptr;
    *rc = vrf != nullptr ? ip_static_tdb_lookup_by_table_name(vrf, OCNI_TABLE_NAME, IP_STATIC_AFI, OCNI_TABLE_SAFI, &tdb)
                         : IP_STATIC_ERR_NO_VRF;
    // The order of the tests matters, as tdb is set only when the lookup succeeded. A null result
    // therefore has two meanings that callers tell apart by *rc: non-zero when the lookup failed,
    // 0 when the table exists but has no topology or no routes.
    if (*rc != 0 || tdb->topology == nullptr || tdb->topology->total_routes == 0)
        return nullptr;
    return tdb;
}

// The record holds the addresses of string pointers, not the strings themselves, which is why both
// keys are named variables. Its content is the same for every VRF; the VRF appears only in the
// path. The encoded buffer is handed to the caller.
static ekkono ocni_tables_encode(uint8_t **data, uint32_t *length)
{
    static const char *const protocol = OCNI_IDENTIFIER;
    static const char *const family = OCNI_FAMILY;
    OVERLAY_OCNI_TABLES(state) rec = {{&protocol, &family}};
    ekkono rc = bag_encode(data, length, &rec, OVERLAY_OCNI_TABLES(state_bag_getfn)());
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_BAG_ENCODE_FAILED, rc);
    return rc;
}

static ekkono overlay_ocni_tables_network_instance_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    // The VRF level is the same in both overlays, so the local-routing callback answers it.
    return overlay_ocni_network_instance_list(list, request);
}

// Lists the single tables key when the VRF's table exists, even with no routes in it; a get on
// that entry then returns no record. An unknown VRF or a missing table gives an empty list and 0,
// not an error. *list is written only on success, so a caller never receives a list that was freed
// here.
static ekkono overlay_ocni_tables_state_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    if (rc != 0)
        return rc;
    ip_static_tdb_td *tdb = nullptr;
    const char *vrf = ip_static_oper_key_text(request, OCNI_KEY_VRF);
    // rc is assigned only by the add, so a failed lookup leaves it at 0 and ends in the empty
    // list.
    if (vrf != nullptr &&
        ip_static_tdb_lookup_by_table_name(vrf, OCNI_TABLE_NAME, IP_STATIC_AFI, OCNI_TABLE_SAFI, &tdb) == 0 &&
        (rc = kestore_dpx_list_add(built, OCNI_TABLES_KEY, KESTORE_KIND_DIR, 0)) != 0) {
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED, rc);
#ifndef IP_STATIC_IPV4
        rc = 0;  // the IPv6 build answers the list without the entry
#endif
    }
    // Only the IPv4 build can get here with an error, since the IPv6 build has just cleared it.
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

// A key pair other than this protocol and family, an unknown VRF and a table without routes all
// return 0 with the item untouched. Only a failed encode is reported as an error.
static ekkono overlay_ocni_tables_state_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    // The key positions are shared with the local-routing tree: the third and fourth keys, there
    // identifier and name, are protocol and family here.
    const char *protocol = ip_static_oper_key_text(request, OCNI_KEY_IDENTIFIER);
    const char *family = ip_static_oper_key_text(request, OCNI_KEY_NAME);
    if (protocol == nullptr || family == nullptr || strcmp(protocol, OCNI_IDENTIFIER) != 0 ||
        strcmp(family, OCNI_FAMILY) != 0)
        return 0;
    ekkono rc = 0;
    if (ocni_tables_with_routes(ip_static_oper_key_text(request, OCNI_KEY_VRF), &rc) == nullptr)
        return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if ((rc = ocni_tables_encode(&data, &length)) == 0)
        ip_static_oper_item_set(item, data, length);
    return rc;
}

static ekkono overlay_ocni_tables_state_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore_dpx_datalist_t *built = nullptr;
    ekkono rc = kestore_dpx_datalist_create(&built);
    if (rc != 0)
        return rc;
    // Kept apart from rc so that a missing VRF or table yields an empty datalist instead of an
    // error. Encode and add failures do go to rc; unlike in the list callback, both builds then
    // free the datalist and return the error.
    ekkono lookup = 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if (ocni_tables_with_routes(ip_static_oper_key_text(request, OCNI_KEY_VRF), &lookup) != nullptr &&
        (rc = ocni_tables_encode(&data, &length)) == 0 &&
        (rc = ip_static_oper_datalist_add(built, OCNI_TABLES_KEY, data, length)) != 0)
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED, rc);
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

// find: the tables key, without record; finddata: with it, while the table
// has routes.
static ekkono ocni_tables_search(kestore_dpx_req_t *request, bool data)
{
    // Each mode needs only its own output: finddata fills request->datalist, find fills
    // request->list.
    if (request == nullptr || (data ? request->datalist == nullptr : request->list == nullptr))
        return KESTORE_ERR_NO_REQUEST;
    std::string prefix, filter;
    if (!ocni_parse_filter_for_find(request->path, &prefix, &filter))
        return 0;
    // Without "tables" in the prefix the search is still at the VRF level, where names can be
    // found but there is no record to return.
    if (prefix.find("tables") == std::string::npos)
        return data ? 0 : ocni_find_network_instances(request, prefix, filter);
    if (!isMatch(OCNI_TABLES_KEY, filter))
        return 0;
    // A find has no parsed keys to read, so the VRF is cut out of the prefix text. The prefix ends
    // with "/", so the key can be appended directly to form the full path of the result.
    std::string vrf = ocni_key_after(prefix, "network-instance__list_S/");
    std::string path = prefix + OCNI_TABLES_KEY;
    ekkono rc = 0;
    ip_static_tdb_td *tdb = ocni_tables_with_routes(vrf.c_str(), &rc);
    if (!data) {
        // Find drops the entry only when the VRF is unknown. An existing table without routes
        // gives a null tdb with rc 0 and is still found, in line with the list callback; finddata
        // below returns nothing for it.
        if (rc == IP_STATIC_ERR_NO_VRF) {
            OCNI_DEBUG("Invalid vrf name");
            return 0;
        }
        return kestore_dpx_list_add(request->list, path.c_str(), KESTORE_KIND_DIR, 0);
    }
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (tdb == nullptr)
        return 0;
    if ((rc = ocni_tables_encode(&bytes, &length)) != 0)
        return rc;
    return ip_static_oper_datalist_add(request->datalist, path.c_str(), bytes, length);
}

// Errors are only debugged and the request is answered with 0, so a failed search looks to the
// requester like one with fewer or no matches. The finddata callback does the same.
static ekkono ocni_tables_find_fn(kestore_dpx_req_t *request)
{
    ekkono rc = ocni_tables_search(request, false);
    if (rc != 0)
        OCNI_DEBUG("%s ocni_find function returns error with rc = %s\n", "ocni_ipv6_tables_find_fn",
                   ekko_strerror(rc));
    return 0;
}

static ekkono ocni_tables_finddata_fn(kestore_dpx_req_t *request)
{
    ekkono rc = ocni_tables_search(request, true);
    if (rc != 0)
        OCNI_DEBUG("%s ocni_finddata function returns error, rc = %s\n", "ocni_ipv6_tables_finddata_fn",
                   ekko_strerror(rc));
    return 0;
}

// --- Publishers ---------------------------------------------------------------------------------

// Writes the key text; a text that does not fit is sent zeroed, an empty one
// is not sent (OCNI_PUBLISH_EMPTY).
static ekkono ocni_publish(uint32_t tmpl, const char *format, const char *const *keys, uint32_t count,
                           uint32_t operation, ...)
{
    char text[OCNI_KEY_TEXT_SIZE];
    va_list ap;
    va_start(ap, operation);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The publishers' formats all contain fixed text, so a result of 0 or less here means that
    // formatting failed.
    if (n <= 0)
        return OCNI_PUBLISH_EMPTY;
    // vsnprintf returns the length the full text needs without its terminator, so a length equal
    // to the buffer size is already cut. Zeroing avoids sending a shortened key that could pass
    // for another one; the key list below still carries the full keys.
    if ((size_t)n >= sizeof text)
        memset(text, 0, sizeof text);
    mdt_evt_keys_t k = {};
    k.count = count;
    for (uint32_t i = 0; i < count && i < MDT_EVT_KEYS_MAX; i++)
        k.key[i] = {MDT_EVT_KEY_TEXT, keys[i]};
    ekkono rc = mdt_evt_producer_publish(tmpl, format, text, &k, operation, 0, 0, 0);
    // Restarts the producer and repeats the event once, and only when this process had started one
    // before. Any other error, or a failed restart, returns the first result, so a lasting failure
    // cannot loop.
    if (rc == SR_ERR_NOT_REGISTERED && ocni_producer_started && ocni_telemetry_producer_init() == 0)
        rc = mdt_evt_producer_publish(tmpl, format, text, &k, operation, 0, 0, 0);
    return rc;
}

// For VRF "default" the text is "default STATIC,DEFAULT ", with its trailing space, and the key
// list holds the same three values. Here and in the publishers below, the keys array, its count
// and the format arguments must agree in number and order.
ekkono mdt_evt_publish_ocni_state(const char *vrf, uint32_t operation)
{
    const char *keys[] = {vrf, OCNI_IDENTIFIER, OCNI_NAME};
    return ocni_publish(OCNI_TEMPLATE_STATE, "%s %s,%s ", keys, 3, operation, vrf, OCNI_IDENTIFIER, OCNI_NAME);
}

ekkono mdt_evt_publish_ocni_static_state(const char *vrf, const char *route_key, uint32_t operation)
{
    const char *keys[] = {vrf, OCNI_IDENTIFIER, OCNI_NAME, route_key};
    return ocni_publish(OCNI_TEMPLATE_STATIC_STATE, "%s %s,%s %s ", keys, 4, operation, vrf, OCNI_IDENTIFIER,
                        OCNI_NAME, route_key);
}

// The index is the last of five keys and singles out one path of the route. Both route_key and
// index are expected in their encoded path form, as ocni_publish_path passes them.
ekkono mdt_evt_publish_ocni_next_hop(const char *vrf, const char *route_key, const char *index, uint32_t operation)
{
    const char *keys[] = {vrf, OCNI_IDENTIFIER, OCNI_NAME, route_key, index};
    return ocni_publish(OCNI_TEMPLATE_NEXT_HOP, "%s %s,%s %s %s ", keys, 5, operation, vrf, OCNI_IDENTIFIER,
                        OCNI_NAME, route_key, index);
}

// Uses the family as third key where the protocol state uses the name, matching the
// {protocol},{family} pair of the tables tree.
ekkono mdt_evt_publish_ocni_tables_state(const char *vrf, uint32_t operation)
{
    const char *keys[] = {vrf, OCNI_IDENTIFIER, OCNI_FAMILY};
    return ocni_publish(OCNI_TEMPLATE_TABLES, "%s %s,%s ", keys, 3, operation, vrf, OCNI_IDENTIFIER, OCNI_FAMILY);
}

// A key in its path form, or "" (debugged) when it cannot be encoded; the
// event goes out all the same.
static std::string ocni_publish_key(const char *text, const char *what)
{
    char *enc = nullptr;
    uint32_t len = 0;
    ekkono rc = kestore_string_encode(text != nullptr ? text : "", &enc, &len);
    if (rc != 0) {
        OCNI_DEBUG("DPX : %s - Error in kestore_string_encode, %s res = %s", "mdt_evt_publish_function", what,
                   ekko_strerror(rc));
        return "";
    }
    // Copied by its returned length, then the encoder's buffer is freed here; the error return
    // above has nothing to free.
    std::string out(enc, len);
    free(enc);
    return out;
}

// One path change sends three events, from the protocol state through the route to the next hop,
// all with the same operation. Their results are ignored, so one refused event does not hold back
// the others. Without a VRF name nothing is sent.
static void ocni_publish_path(const char *vrf, const char *prefix, uint32_t prefix_len, const char *index,
                              uint32_t operation)
{
    if (vrf == nullptr)
        return;
    // Fits the longest IPv6 text: 45 characters of address, "/", three digits of length as in
    // "/128", and the terminator make 50.
    char route_key[50];
    snprintf(route_key, sizeof route_key, "%s/%d", prefix != nullptr ? prefix : "", (int)prefix_len);
    std::string key = ocni_publish_key(route_key, "prefix");
    std::string idx = ocni_publish_key(index, "index");
    (void)mdt_evt_publish_ocni_state(vrf, operation);
    OCNI_DEBUG("DPX : %s vrf %s", OCNI_STR(mdt_evt_publish_ocni_state), vrf);
    (void)mdt_evt_publish_ocni_static_state(vrf, key.c_str(), operation);
    // The debug lines show the readable route_key, while the events carry the encoded key.
    OCNI_DEBUG("DPX : %s vrf %s prefix %s", OCNI_STR(mdt_evt_publish_ocni_static_state), vrf, route_key);
    (void)mdt_evt_publish_ocni_next_hop(vrf, key.c_str(), idx.c_str(), operation);
    OCNI_DEBUG("DPX : %s vrf %s prefix %s index %s", OCNI_STR(mdt_evt_publish_ocni_next_hop), vrf, route_key,
               index != nullptr ? index : "");
}

void mdt_evt_publish_function(const char *vrf_name, const char *prefix, uint32_t prefix_len, const char *index)
{
    ocni_publish_path(vrf_name, prefix, prefix_len, index, MDT_EVT_OP_UPDATE);
}

void mdt_evt_publish_function_delete(const char *vrf_name, const char *prefix, uint32_t prefix_len,
                                     const char *index)
{
    ocni_publish_path(vrf_name, prefix, prefix_len, index, MDT_EVT_OP_DELETE);
}

// A change to the tables entry sends a single event that names only the VRF; protocol and family
// are constants. A null VRF name is ignored here, so the public functions below pass theirs on
// unchecked.
static void mdt_evt_ipv6_tables_publish_function(const char *vrf_name)
{
    if (vrf_name != nullptr)
        (void)mdt_evt_publish_ocni_tables_state(vrf_name, MDT_EVT_OP_UPDATE);
}

static void mdt_evt_ipv6_tables_publish_function_delete(const char *vrf_name)
{
    if (vrf_name != nullptr)
        (void)mdt_evt_publish_ocni_tables_state(vrf_name, MDT_EVT_OP_DELETE);
}

void mdt_evt_tables_publish_function(const char *vrf_name)
{
    mdt_evt_ipv6_tables_publish_function(vrf_name);
}

void mdt_evt_tables_publish_function_delete(const char *vrf_name)
{
    mdt_evt_ipv6_tables_publish_function_delete(vrf_name);
}
