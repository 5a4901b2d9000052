// OpenConfig local-routing overlay.
//
// Every callback reads the route topology of the VRF's unicast table
// "default" of the process's family, found afresh on each request; nothing
// is kept between requests but the provider's binding. A route is named by
// its key text {address}/{length}: it is found by an exact search of the
// prefix the text gives, and then answers only when its own key text is the
// one asked for, so a request costs a lookup, never a walk of the table.
// A path is named by its OpenConfig index, given by the configuration or
// built from what the path goes through when the path joins its route.
//
// Callbacks below the protocol key answer only under "STATIC,DEFAULT".
// Find and finddata parse their request path themselves: a prefix naming a
// list and a filter matched against the start of each name.
#include "ip_static_ocni_lr.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_kestore.h"
#include "ip_static_ocni_bags.h"
#include "ip_static_ocni_tables.h"
#include "ip_static_oper.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"

#define OCNI_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

// Fault points of the overlay's callbacks: the first of each pair answers
// as if the VRF's table did not exist, the second says it has no routes.
enum : uint32_t {
    // A callback passes its pair to ocni_lr_table as the gone and empty arguments. The numbers are
    // given explicitly because they name fault points by value, so inserting an entry must not
    // shift the others.
    OCNI_ZAP_FIND_NH_NO_TDB = 10,
    OCNI_ZAP_FIND_NH_NO_ROUTES = 11,
    OCNI_ZAP_FIND_ROUTES_NO_TDB = 12,
    OCNI_ZAP_FIND_ROUTES_NO_ROUTES = 13,
    OCNI_ZAP_FINDDATA_ROUTES_NO_TDB = 14,
    OCNI_ZAP_FINDDATA_ROUTES_NO_ROUTES = 15,
    OCNI_ZAP_STATE_GET_NO_TDB = 16,
    OCNI_ZAP_STATE_GET_NO_ROUTES = 17,
    OCNI_ZAP_STATIC_LIST_NO_TDB = 18,
    OCNI_ZAP_STATIC_LIST_NO_ROUTES = 19,
    OCNI_ZAP_FINDDATA_NH_NO_TDB = 20,
    OCNI_ZAP_FINDDATA_NH_NO_ROUTES = 21,
    OCNI_ZAP_NONE = IP_STATIC_ZAP_COUNT,  // callbacks without fault points
};

// --- The path tree -------------------------------------------------------------------

#define OCNI_NODE(literal, kind, child, sibling, term, flag) {literal, 0, kind, child, sibling, term, 0, flag}
// A literal step that has further steps below it. Leaves, pairs and the root spell out their flag
// through OCNI_NODE instead.
#define OCNI_LITERAL(text, child, sibling, term) \
    OCNI_NODE(text, ZORB_KIND_LITERAL, child, sibling, term, ZORB_FLAG_CHILDREN)

// The child and sibling columns are indexes into this same array and the term column indexes the
// term array, with -1 for none. Node 7, for example, has child 8, whose sibling is 9, so both the
// state leaf and static-routes hang below the protocol key. Inserting a node in the middle shifts
// the later ones, and each index that points past it must be changed too.
const zorb_parse_node_td ocni_openconfig_network_instance_dpx_parse_arr[OCNI_LR_PARSE_NODES] = {
    /*  0 */ OCNI_NODE(nullptr, ZORB_KIND_ROOT, 1, -1, -1, ZORB_FLAG_CHILDREN),
    /*  1 */ OCNI_LITERAL("network-instances", 2, -1, -1),
    /*  2 */ OCNI_LITERAL("network-instance__list_S", 3, -1, -1),
    /*  3 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 4, -1, 0, ZORB_FLAG_CHILDREN),  // {vrf}
    /*  4 */ OCNI_LITERAL("protocols", 5, -1, -1),
    /*  5 */ OCNI_LITERAL("protocol__list_SS", 6, -1, -1),
    /*  6 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 7, -1, -1, ZORB_FLAG_PAIR),      // {identifier},
    /*  7 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 8, -1, 1, ZORB_FLAG_CHILDREN),  // {name}
    /*  8 */ OCNI_NODE("state__bag_overlay_ocni_state", ZORB_KIND_LITERAL, -1, 9, 2, ZORB_FLAG_LEAF),
    /*  9 */ OCNI_LITERAL("static-routes", 10, -1, -1),
    /* 10 */ OCNI_LITERAL("static__list_S", 11, -1, -1),
    /* 11 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, 12, -1, 3, ZORB_FLAG_CHILDREN),  // {route key}
    /* 12 */ OCNI_NODE("state__bag_overlay_ocni_static_state", ZORB_KIND_LITERAL, -1, 13, 4, ZORB_FLAG_LEAF),
    /* 13 */ OCNI_LITERAL("next-hops", 14, -1, -1),
    /* 14 */ OCNI_LITERAL("next-hop__list_S__bag_overlay_ocni_next_hop", 15, -1, -1),
    /* 15 */ OCNI_NODE(nullptr, ZORB_KIND_STRING, -1, -1, 5, ZORB_FLAG_LEAF),  // {index}
};

// Position is meaning here: the term column of the parse array picks an entry by its number, so
// entries must not be reordered alone. Callbacks and kinds that are not named in an entry are
// zero-initialized.
const zorb_term_td ocni_openconfig_network_instance_dpx_term_arr[OCNI_LR_TERMS] = {
    /* 0 {vrf} */ {.list = overlay_ocni_network_instance_list},
    /* 1 {identifier},{name} */ {.list = overlay_ocni_protocol_list},
    /* 2 state */ {.kind = KESTORE_KIND_RECORD, .record_name = "overlay_ocni_state", .get = overlay_ocni_state_get},
    /* 3 {route key} */ {.list = overlay_ocni_static_list},
    /* 4 static state */
    {.kind = KESTORE_KIND_RECORD, .record_name = "overlay_ocni_static_state", .get = overlay_ocni_static_state_get},
    /* 5 {index} */
    {.kind = KESTORE_KIND_RECORD,
     .record_name = "overlay_ocni_next_hop",
     .get = overlay_ocni_next_hop_get,
     .list = overlay_ocni_next_hop_list,
     .datalist = overlay_ocni_next_hop_datalist},
};

// Ties the two arrays together for the registration. The term count must cover the highest term
// number used in the parse array, which is 5.
const zorb_data_td ocni_openconfig_network_instance_dpx_zorb_data = {
    ocni_openconfig_network_instance_dpx_parse_arr, ocni_openconfig_network_instance_dpx_term_arr, OCNI_LR_TERMS};

// --- Start -----------------------------------------------------------------------------

static kestore_handle_t *ocni_lr_handle;
static kestore_dpx_reg_t *ocni_lr_registration;

// The tail is appended as it is given, so a caller that wants a closing slash brings it along. The
// overlay "ocni" gives "/oper/overlays/gl/ocni/openconfig-network-instance/" followed by the tail.
// Text beyond 255 characters is cut by snprintf.
std::string ocni_bind_path(const char *overlay, const char *tail)
{
    char path[256];
    snprintf(path, sizeof path, "/oper/%s/gl/%s/%s/%s", "overlays", overlay, "openconfig-network-instance", tail);
    return path;
}

ekkono ocni_kestore_bind(kestore_handle_t **handle, const char *path)
{
    // The presence test must come before the bind call. Without the library the handle is left
    // untouched and the caller gets an error it can report.
    if (!ip_static_kestore_present())
        return KESTORE_ERR_NO_LIBRARY;
    return _kestore_bind(handle, path, KESTORE_BIND_PROVIDER);
}

static ekkono ocni_lr_register(event_manager_t *event_manager)
{
    // The function table is allocated by the init call and belongs to this function, which frees
    // it after the registration whether that worked or not. If the init itself fails, nothing has
    // been registered.
    kestore_dpx_fns_t *fns = nullptr;
    ekkono rc = kestore_dpx_fns_init(&fns);
    if (rc != 0)
        return rc;
    // Get, list and datalist go through the shared backend callbacks, while the per-node work sits
    // in the term array handed over below. Find and finddata bypass those terms and go to this
    // overlay's own path parser.
    fns->get = backend_dpx_get_cb;
    fns->list = backend_dpx_list_cb;
    fns->datalist = backend_dpx_datalist_cb;
    fns->find = ocni_lr_find_fn;
    fns->finddata = ocni_lr_finddata_fn;
    ip_static_trace(IP_STATIC_TRC_DPX_REGISTER);
    OCNI_DEBUG("DPX: Registering for events for telemetry");
    // Needs ocni_lr_handle to be bound already, so this runs after ocni_kestore_bind in the init.
    rc = kestore_register_dpx2(ocni_lr_handle, "", fns, event_manager, &ocni_openconfig_network_instance_dpx_zorb_data,
                               0, &ocni_lr_registration);
    kestore_dpx_fns_free(fns);
    return rc;
}

ekkono ip_static_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char * /*name_prefix*/,
                                            ip_static_main_context_td *context)
{
    // A process that does not run the static protocol, or one without a context, succeeds without
    // binding anything, so its startup does not fail because of this overlay.
    if (context == nullptr || context->protocol != IP_STATIC_PROTO_STATIC)
        return 0;
    (void)ocni_telemetry_producer_init();
    ip_static_trace(IP_STATIC_TRC_DPX_BIND);
    OCNI_DEBUG("DPX: Binding to Kestore for telemetry");
    // The family name is part of the bound path, which keeps the bindings of the two address
    // families apart.
    std::string path = ocni_bind_path("ocni", IP_STATIC_AFI_NAME "/");
    ekkono rc = ocni_kestore_bind(&ocni_lr_handle, path.c_str());
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_REGISTERING_FAILED, rc);
        // The handle goes back to null on failure, so that it is non-null only while a binding
        // stands.
        ocni_lr_handle = nullptr;
        return rc;
    }
    // Registration comes second because it works on the bound handle. When it fails the binding is
    // undone first and the handle cleared after, since the unbind still needs it.
    if ((rc = ocni_lr_register(event_manager)) != 0) {
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_DPX_REGISTERING_FAILED, rc);
        (void)_kestore_unbind(ocni_lr_handle);
        ocni_lr_handle = nullptr;
        return rc;
    }
    // The record descriptions are registered last, and their result becomes the result of the
    // whole init.
    return bag_register_all_ocni_local_routing_oper_bags();
}

// --- Path index ----------------------------------------------------------------------------

static void ocni_index_append(std::string *text, const char *part)
{
    // A missing part adds neither text nor separator, so the index has no empty slots and a part
    // cannot be told by its position.
    if (part == nullptr)
        return;
    text->append(part);
    text->append("##");
}

// The built index names everything that tells two paths of a route apart:
// interface, next hop, next-hop VRF, explicit path and SR policy, each
// followed by "##" when the path has it. It is made from the path's records
// whenever it is asked for, so a path through a next hop alone keeps no
// extra fields for it; a path's records do not change while it lives.
static void ocni_index_build(const struct ip_static_path_td *path, char *out)
{
    std::string text = "##";
    ocni_index_append(&text, ip_static_topology_if_name_from_path(path));
    ocni_index_append(&text, ip_static_topology_nh_name_from_path(path));
    // The next-hop VRF is named only when the path carries a table for it. The null passed
    // otherwise is dropped by ocni_index_append.
    const ip_static_tdb_td *nh_tdb = ip_static_path_extra(path).nh_tdb;
    ocni_index_append(&text, nh_tdb != nullptr ? nh_tdb->vrf_name : nullptr);
    ocni_index_append(&text, ip_static_topology_explicit_path_name_from_path(path));
    ocni_index_append(&text, ip_static_topology_ptv_policy_name_from_path(path));
    // The copy is bounded by OCNI_KEY_SIZE, so out must be at least that large.
    ip_static_copy_str(out, OCNI_KEY_SIZE, text.c_str());
}

// The buffer must hold OCNI_KEY_SIZE bytes. The result points into it and lasts only until the
// caller reuses it, which the loops below do on each turn.
const char *ocni_lr_path_index(const struct ip_static_path_td *path, char *buf)
{
    // An index from the configuration wins over the built one. An empty stored index is the sign
    // that none was given, and the text is then built afresh.
    const char *given = ip_static_topology_path_index(path);
    if (given[0] != '\0')
        ip_static_copy_str(buf, OCNI_KEY_SIZE, given);
    else
        ocni_index_build(path, buf);
    return buf;
}

// The index argument is both input and output. A non-empty text is stored on the path, while an
// empty buffer is filled with the built index and must then have room for OCNI_KEY_SIZE bytes. A
// null pointer only clears the stored index.
void ocni_lr_telemetry_index_key_generate(struct ip_static_path_td *path, char *index)
{
    if (index != nullptr && index[0] != '\0') {
        // The copy holds the stored text to OCNI_KEY_SIZE, the same limit that the readers'
        // buffers and the keys taken from a find path have. A longer index would otherwise not
        // compare equal to its own key.
        char given[OCNI_KEY_SIZE];
        ip_static_copy_str(given, sizeof given, index);
        ip_static_topology_path_set_index(path, given);
        return;
    }
    // Storing the empty text, not the built one, is what makes ocni_lr_path_index build it again
    // on later requests.
    ip_static_topology_path_set_index(path, "");
    if (index != nullptr)
        ocni_index_build(path, index);
}

// --- Records ---------------------------------------------------------------------------------

static ekkono ocni_encode(const void *record, const bag_descriptor_td *descriptor, uint8_t **data, uint32_t *length)
{
    // On success data points to an encoded copy of the record, so the record and the locals it
    // points to may go out of scope afterwards.
    ekkono rc = bag_encode(data, length, record, descriptor);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_BAG_ENCODE_FAILED, rc);
    return rc;
}

static ekkono ocni_state_encode(uint8_t **data, uint32_t *length)
{
    // The record's fields are pointers to values, so the constants need addresses. The answer is
    // the same for each VRF, and no table is looked up for it.
    static const char *const identifier = OCNI_IDENTIFIER;
    static const char *const name = OCNI_NAME;
    static const uint32_t enabled = 1;
    static const uint32_t default_metric = 1;
    overlay_ocni_state rec = {&identifier, &name, &enabled, &default_metric};
    ekkono rc = ocni_encode(&rec, overlay_ocni_state_bag_getfn(), data, length);
    if (rc != 0)
        OCNI_DEBUG("%s bag_encode error: %s\n", "overlay_ocni_state_get", ekko_strerror(rc));
    return rc;
}

// The tag of the route's first path, left out when 0 (a get), or of its last
// path, always there (finddata).
static ekkono ocni_static_state_encode(const ip_static_route_td *route, const char *key, bool last_tag,
                                       uint8_t **data, uint32_t *length)
{
    // With last_tag the walk goes on to the tail of the path list. A route whose paths carry the
    // tags 0 and 7 shows no tag in a get, since the first one is 0, but shows "7" in finddata.
    const ip_static_path_td *path = route->paths.head;
    if (last_tag)
        while (path != nullptr && path->next != nullptr)
            path = path->next;
    // A route without paths counts as tag 0, so a get leaves the tag out and finddata shows "0".
    uint32_t tag = path != nullptr ? path->path_tag : 0;
    // Sixteen bytes are enough for the ten digits of the largest 32-bit tag and its terminator.
    char tag_text[16];
    snprintf(tag_text, sizeof tag_text, "%u", tag);
    const char *prefix = key;
    const char *tag_ptr = tag_text;
    // A null field pointer means the field is left out of the encoded record. The condition reads
    // as (last_tag or tag not 0), then the choice of pointer.
    overlay_ocni_static_state rec = {&prefix, last_tag || tag != 0 ? &tag_ptr : nullptr};
    return ocni_encode(&rec, overlay_ocni_static_state_bag_getfn(), data, length);
}

// The interface name with "_" turned into "/", cut at its first ".".
static void ocni_interface_ref(const char *ifname, char *base, size_t size, uint32_t *sub)
{
    // Works on a copy, because the underscores are replaced in place and the path's own interface
    // name must stay as it is. "GigabitEthernet0_0_0_1.100" becomes base "GigabitEthernet0/0/0/1"
    // and subinterface 100.
    char name[OCNI_KEY_SIZE];
    ip_static_copy_str(name, sizeof name, ifname);
    for (char *c = name; *c != '\0'; c++)
        if (*c == '_')
            *c = '/';
    *sub = 0;
    // Starts at 0 so that a dot with no number behind it still gives subinterface 0, as sscanf
    // then fills in the base alone.
    int sub_read = 0;
    // The width 63 in the scan is tied to the 64-byte base of the caller and does not follow the
    // size argument, so both must change together. A name without a dot, or one that starts with a
    // dot so that nothing is scanned, is copied whole with subinterface 0.
    if (strchr(name, '.') == nullptr || sscanf(name, "%63[^.].%d", base, &sub_read) < 1)
        ip_static_copy_str(base, size, name);
    *sub = (uint32_t)sub_read;
}

static ekkono ocni_next_hop_encode(const ip_static_path_td *path, uint8_t **data, uint32_t *length)
{
    // This buffer, like the other locals below, must outlive the encode call, because the record
    // holds only pointers to them.
    char index_buf[OCNI_KEY_SIZE];
    const char *index = ocni_lr_path_index(path, index_buf);
    const char *ifname = ip_static_topology_if_name_from_path(path);
    const char *nh = ip_static_topology_nh_name_from_path(path);
    // Null0 is tested first, so a path to it reads "DROP" even when it also has a next hop. After
    // that a next hop is shown by its name, and a path with an interface alone reads "LOCAL_LINK".
    const char *next_hop = ifname != nullptr && strcmp(ifname, "Null0") == 0 ? "DROP"
                           : nh != nullptr                                   ? nh
                                                                             : "LOCAL_LINK";
    // The metric shown is the path's administrative distance, not its tag.
    uint32_t metric = path->distance;
    char base[64] = "";
    uint32_t sub = 0;
    const char *base_ptr = base;
    // Starts with all field pointers null, so whatever is not set below is left out of the record.
    overlay_ocni_next_hop rec = {};
    rec.State.Index = &index;
    rec.State.NextHop = &next_hop;
    rec.State.Metric = &metric;
    // A path without an interface gets no interface reference at all, instead of one with an empty
    // name.
    if (ifname != nullptr) {
        ocni_interface_ref(ifname, base, sizeof base, &sub);
        rec.InterfaceRef.State.Interface = &base_ptr;
        rec.InterfaceRef.State.Subinterface = &sub;
    }
    return ocni_encode(&rec, overlay_ocni_next_hop_bag_getfn(), data, length);
}

// --- Keys, tables and routes -------------------------------------------------------------------

// 0 when the request is under "STATIC,DEFAULT"; 2 (traced) otherwise.
static int ocni_lr_verify_protocol_identifier_name(const char *identifier, const char *name)
{
    // A missing key is refused like a wrong one. The comparison is exact, so "static" in lower
    // case does not pass.
    if (identifier == nullptr || strcmp(identifier, OCNI_IDENTIFIER) != 0) {
        ip_static_trace(IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC, identifier != nullptr ? identifier : "");
        OCNI_DEBUG("Invalid Identifier(other than STATIC),identifier = %s", identifier != nullptr ? identifier : "");
        return 2;
    }
    if (name == nullptr || strcmp(name, OCNI_NAME) != 0) {
        ip_static_trace(IP_STATIC_TRC_INVALID_PROTOCOL_NAME_OTHER, name != nullptr ? name : "");
        OCNI_DEBUG("Invalid protocol/name(other than DEFAULT),name = %s", name != nullptr ? name : "");
        return 2;
    }
    return 0;
}

static bool ocni_request_protocol_ok(const kestore_dpx_req_t *request)
{
    // For requests whose keys the library has already split. Find and finddata do not have these
    // keys and use ocni_protocol_key_ok on their path prefix.
    return ocni_lr_verify_protocol_identifier_name(ip_static_oper_key_text(request, OCNI_KEY_IDENTIFIER),
                                                   ip_static_oper_key_text(request, OCNI_KEY_NAME)) == 0;
}

// The VRF's table "default": a lookup error is the result; the fault point
// `gone` answers as if the table did not exist (0, no table), `empty` only
// says the table has no routes.
static ekkono ocni_lr_table(const char *vrf, const char *who, uint32_t gone, uint32_t empty, ip_static_tdb_td **tdb)
{
    *tdb = nullptr;
    // A missing VRF key is an error, unlike a table that holds nothing, which is an ordinary empty
    // answer.
    if (vrf == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_tdb_td *found = nullptr;
    // The family is fixed when the process is built, so the same VRF name leads to that family's
    // table alone.
    ekkono rc = ip_static_tdb_lookup_by_table_name(vrf, OCNI_TABLE_NAME, IP_STATIC_AFI, OCNI_TABLE_SAFI, &found);
    if (rc != 0)
        return rc;
    // Returns 0 while tdb stays null, so callers must test the table as well as the result. A
    // table whose topology has not been made yet is answered in the same way.
    if (ip_static_zap_fire(gone) || found->topology == nullptr) {
        OCNI_DEBUG("TOPO, %s: cannot find table", who);
        return 0;
    }
    // This only writes a debug line. The table is still handed over, and walks or searches on it
    // then find nothing.
    if (ip_static_zap_fire(empty) || found->topology->total_routes == 0)
        OCNI_DEBUG("TOPO, %s: no routes in vrf = %s", who, vrf);
    *tdb = found;
    return 0;
}

static void ocni_route_key(const ip_static_route_td *route, char key[OCNI_ROUTE_KEY_SIZE])
{
    snprintf(key, OCNI_ROUTE_KEY_SIZE, "%s/%u", ip_static_topology_addr_str(&route->prefix), route->prefix_len);
}

// The route whose key text is `key`.
static ip_static_route_td *ocni_route_by_key(ip_static_tdb_td *tdb, const char *key)
{
    // Callers pass on the null table that ocni_lr_table gives for a missing one, and a null key
    // for a request without it. Both simply mean no route.
    if (tdb == nullptr || key == nullptr)
        return nullptr;
    const char *slash = strchr(key, '/');
    // The length is checked before the copy so that the address and its terminator fit into
    // addr_text. A key without a slash cannot name a route.
    if (slash == nullptr || (size_t)(slash - key) >= INET6_ADDRSTRLEN)
        return nullptr;
    char addr_text[INET6_ADDRSTRLEN];
    memcpy(addr_text, key, (size_t)(slash - key));
    addr_text[slash - key] = '\0';
    char *end = nullptr;
    // The number is read loosely here, since strtoul also takes a leading plus sign, blanks and
    // zeros. The comparison with the route's own key at the end turns such spellings away.
    unsigned long len = strtoul(slash + 1, &end, 10);
    ip_static_addr_td addr;
    // Refuses an empty length, text after the digits, a length beyond the family's host length and
    // an address of the wrong family. The range test comes before the value is narrowed to 32
    // bits, so a huge number cannot wrap round to a valid length.
    if (end == slash + 1 || *end != '\0' || len > IP_STATIC_HOST_LEN ||
        inet_pton(IP_STATIC_AFI == 2 ? AF_INET6 : AF_INET, addr_text, addr.bytes) != 1)
        return nullptr;
    // The last argument asks for the exact prefix, so a shorter covering route is not taken as the
    // answer.
    ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &addr, (uint32_t)len, true);
    char own[OCNI_ROUTE_KEY_SIZE];
    if (route == nullptr)
        return nullptr;
    ocni_route_key(route, own);
    return strcmp(own, key) == 0 ? route : nullptr;
}

// The path of a route with this index.
static const ip_static_path_td *ocni_path_by_index(const ip_static_route_td *route, const char *index)
{
    // One buffer serves all paths, since each index is compared before the next one overwrites it.
    // If two paths share an index, the first in the route's list is returned.
    char buf[OCNI_KEY_SIZE];
    for (const ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next)
        if (strcmp(ocni_lr_path_index(p, buf), index) == 0)
            return p;
    return nullptr;
}

// A key text in its path form; "" when the encoding failed (debugged).
static std::string ocni_encoded(const char *text, const char *what)
{
    // A route key has a slash of its own, which would split it into two path components. The
    // encoder allocates the text, so it is copied by its length and freed here.
    char *enc = nullptr;
    uint32_t len = 0;
    ekkono rc = kestore_string_encode(text, &enc, &len);
    if (rc != 0) {
        OCNI_DEBUG("Error in kestore_string_encode%s, res = %s", what, ekko_strerror(rc));
        return "";
    }
    std::string out(enc, len);
    free(enc);
    return out;
}

// --- Lists -----------------------------------------------------------------------------------------

static int ocni_vrf_collect(ip_static_tdb_td *tdb, va_list ap)
{
    // The argument types must match what ocni_vrf_names passes to the walk, as the compiler cannot
    // check them through a va_list.
    std::vector<std::string> *names = va_arg(ap, std::vector<std::string> *);
    names->push_back(tdb->vrf_name);
    return 0;
}

static std::vector<std::string> ocni_vrf_names()
{
    // Names come from two sources, the walk over the tables and the list of undefined ones. One
    // VRF can turn up several times, for example through tables of different families.
    std::vector<std::string> all;
    (void)ip_static_tdb_walk(ocni_vrf_collect, &all);
    for (ip_static_tdb_td *t = ip_static_tdb_get_first_undefined_tdb_list(); t != nullptr; t = t->next)
        all.push_back(t->vrf_name);
    // Repeats are dropped while the order of first appearance is kept, so "default", "red",
    // "default" gives "default", "red". The insert copies the name before it is moved into the
    // result, so the set keeps its own text.
    std::set<std::string> seen;
    std::vector<std::string> once;
    for (std::string &name : all)
        if (seen.insert(name).second)
            once.push_back(std::move(name));
    return once;
}

ekkono ocni_vrf_names_add(kestore_dpx_list_t *list, const char *prefix, const char *suffix, int32_t kind)
{
    // The first failure ends the loop with some names already added, so the caller has to discard
    // the list on an error.
    for (const std::string &vrf : ocni_vrf_names()) {
        std::string name = std::string(prefix) + vrf + suffix;
        ekkono rc = kestore_dpx_list_add(list, name.c_str(), kind, 0);
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED, rc);
            return rc;
        }
    }
    return 0;
}

// Hands a built list over, or frees it with a failure.
static ekkono ocni_list_done(kestore_dpx_list_t **list, kestore_dpx_list_t *built, ekkono rc)
{
    // On failure the caller's pointer is left alone and the partial list is freed. On success the
    // list belongs to the caller.
    if (rc != 0) {
        kestore_dpx_list_free(built);
        return rc;
    }
    *list = built;
    return 0;
}

static ekkono ocni_list_add(kestore_dpx_list_t *list, const std::string &name, int32_t kind)
{
    ekkono rc = kestore_dpx_list_add(list, name.c_str(), kind, 0);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED, rc);
    return rc;
}

ekkono overlay_ocni_network_instance_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    // The names end in "/" and are of the directory kind because more levels follow below them.
    if (rc == 0)
        rc = ocni_vrf_names_add(built, "", "/", KESTORE_KIND_DIR);
    return ocni_list_done(list, built, rc);
}

ekkono overlay_ocni_protocol_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    // The single entry is fixed. It is given for any VRF key in the request, without checking that
    // the VRF exists.
    if (rc == 0)
        rc = ocni_list_add(built, OCNI_PROTOCOL_KEY "/", KESTORE_KIND_DIR);
    return ocni_list_done(list, built, rc);
}

ekkono overlay_ocni_static_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore_dpx_list_t *built = nullptr;
    ekkono rc = kestore_dpx_list_create(&built);
    // A request under another protocol gets an empty list and success, not an error.
    if (rc != 0 || !ocni_request_protocol_ok(request))
        return ocni_list_done(list, built, rc);
    ip_static_tdb_td *tdb = nullptr;
    // A lookup error answers an empty list here.
    if (ocni_lr_table(ip_static_oper_key_text(request, OCNI_KEY_VRF), "overlay_ocni_static_list", OCNI_ZAP_STATIC_LIST_NO_TDB,
                      OCNI_ZAP_STATIC_LIST_NO_ROUTES, &tdb) != 0 ||
        tdb == nullptr)
        return ocni_list_done(list, built, 0);
    // Takes its list and error pointer through the va_list in the order in which the walk below
    // passes them. It has no captures, which is what lets it serve as a plain callback function.
    auto add = [](ip_static_route_td *route, va_list ap) -> int {
        kestore_dpx_list_t *l = va_arg(ap, kestore_dpx_list_t *);
        // The error travels back through this pointer, since the walk's own result is dropped. The
        // value is overwritten on each call, so an error survives only because a non-zero return
        // ends the walk.
        ekkono *failed = va_arg(ap, ekkono *);
        char key[OCNI_ROUTE_KEY_SIZE];
        ocni_route_key(route, key);
        std::string enc = ocni_encoded(key, "");
        // A route key has at least its slash, so an empty text here can only come from a failed
        // encoding.
        if (enc.empty())
            return (int)(*failed = KESTORE_ERR_NOMEM);
        return (int)(*failed = ocni_list_add(l, enc + "/", KESTORE_KIND_DIR));
    };
    ekkono failed = 0;
    (void)ip_static_topology_walk(tdb->topology, add, built, &failed);
    return ocni_list_done(list, built, failed);
}

// The route a next-hop request names, or none.
static ekkono ocni_next_hop_route(kestore_dpx_req_t *request, const char *who, ip_static_route_td **route)
{
    *route = nullptr;
    // Wrong protocol, no table and no such route all give 0 with a null route. Only a failed table
    // lookup or a missing VRF key comes back as an error, so callers test the two separately.
    if (!ocni_request_protocol_ok(request))
        return 0;
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ocni_lr_table(ip_static_oper_key_text(request, OCNI_KEY_VRF), who, OCNI_ZAP_NONE, OCNI_ZAP_NONE,
                              &tdb);
    if (rc == 0)
        *route = ocni_route_by_key(tdb, ip_static_oper_key_text(request, OCNI_KEY_ROUTE));
    return rc;
}

ekkono overlay_ocni_next_hop_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_route_td *route = nullptr;
    // The route is found before the list is created, so a lookup error can return at once with
    // nothing to free. Unlike the list of routes, this one passes that error on.
    ekkono rc = ocni_next_hop_route(request, "overlay_ocni_next_hop_list", &route);
    if (rc != 0)
        return rc;
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    // A null route skips the loop and gives an empty list. The test of rc also covers a failed
    // create, so nothing is added to a list that was not made.
    for (const ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; rc == 0 && p != nullptr;
         p = p->next) {
        char buf[OCNI_KEY_SIZE];
        std::string enc = ocni_encoded(ocni_lr_path_index(p, buf), " for index");
        // An index is the last level, so it is added as an item without a closing slash.
        rc = enc.empty() ? KESTORE_ERR_NOMEM : ocni_list_add(built, enc, KESTORE_KIND_ITEM);
    }
    return ocni_list_done(list, built, rc);
}

ekkono overlay_ocni_next_hop_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_route_td *route = nullptr;
    ekkono rc = ocni_next_hop_route(request, "overlay_ocni_next_hop_datalist", &route);
    if (rc != 0)
        return rc;
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    // Like the list above, but with each path's encoded record beside its index. An error in any
    // step ends the loop through the test of rc.
    for (const ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; rc == 0 && p != nullptr;
         p = p->next) {
        char buf[OCNI_KEY_SIZE];
        std::string enc = ocni_encoded(ocni_lr_path_index(p, buf), " for index");
        uint8_t *data = nullptr;
        uint32_t length = 0;
        if (enc.empty())
            rc = KESTORE_ERR_NOMEM;
        else if ((rc = ocni_next_hop_encode(p, &data, &length)) == 0 &&
                 (rc = ip_static_oper_datalist_add(built, enc.c_str(), data, length)) != 0)
            ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_DATALIST_ADD_FAILED, rc);
    }
    // Records gathered before the failure are thrown away with the list, so a client gets all of
    // the route's paths or an error.
    if (rc != 0) {
        kestore_dpx_datalist_free(built);
        return rc;
    }
    *datalist = built;
    return 0;
}

// --- Gets --------------------------------------------------------------------------------------------

ekkono overlay_ocni_state_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    // The item is left unset and the result is 0, which answers that there is nothing here.
    if (!ocni_request_protocol_ok(request))
        return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = ocni_state_encode(&data, &length);
    if (rc == 0)
        ip_static_oper_item_set(item, data, length);
    return rc;
}

ekkono overlay_ocni_static_state_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (!ocni_request_protocol_ok(request))
        return 0;
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc =
        ocni_lr_table(ip_static_oper_key_text(request, OCNI_KEY_VRF), "overlay_ocni_static_state_get",
                              OCNI_ZAP_STATE_GET_NO_TDB, OCNI_ZAP_STATE_GET_NO_ROUTES, &tdb);
    // The same text goes into the record as the prefix. That holds because ocni_route_by_key
    // returns a route only when its own key equals this one.
    const char *key = ip_static_oper_key_text(request, OCNI_KEY_ROUTE);
    ip_static_route_td *route = rc == 0 ? ocni_route_by_key(tdb, key) : nullptr;
    // Passes on a table lookup error, or returns 0 with the item unset when there is no such
    // route.
    if (route == nullptr)
        return rc;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if ((rc = ocni_static_state_encode(route, key, false, &data, &length)) == 0)
        ip_static_oper_item_set(item, data, length);
    return rc;
}

ekkono overlay_ocni_next_hop_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_route_td *route = nullptr;
    ekkono rc = ocni_next_hop_route(request, "overlay_ocni_next_hop_get", &route);
    const char *index = ip_static_oper_key_text(request, OCNI_KEY_INDEX);
    // The index is compared in its plain form, the one before ocni_encoded, with the key text of
    // the request.
    const ip_static_path_td *path = route != nullptr && index != nullptr ? ocni_path_by_index(route, index) : nullptr;
    if (path == nullptr)
        return rc;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    if ((rc = ocni_next_hop_encode(path, &data, &length)) == 0)
        ip_static_oper_item_set(item, data, length);
    return rc;
}

// --- Find and finddata ------------------------------------------------------------------------------

bool ocni_parse_filter_for_find(const char *path, std::string *prefix, std::string *filter)
{
    std::string p = path != nullptr ? path : "";
    // An overlong path is refused before the outputs are written, so they must not be used after a
    // false result.
    if (p.size() > OCNI_FIND_PREFIX_MAX)
        return false;
    // A path that begins with a star is taken as a filter as a whole, slashes included, and leaves
    // the prefix empty.
    if (!p.empty() && p[0] == '*') {
        prefix->clear();
        *filter = p;
    } else {
        // Splits at the last slash, which stays with the prefix so that a found key can be
        // appended directly. For "network-instances/network-instance__list_S/re*" the prefix runs
        // up to and including that slash and the filter ends up as "re".
        size_t slash = p.rfind('/');
        *prefix = slash == std::string::npos ? "" : p.substr(0, slash + 1);
        *filter = slash == std::string::npos ? p : p.substr(slash + 1);
    }
    // One trailing star is dropped because matching is by beginning anyway. A lone "*" thus
    // becomes an empty filter that matches all names, which is why it must be told apart from a
    // path with no filter.
    if (!filter->empty() && filter->back() == '*')
        filter->pop_back();
    else if (filter->empty())
        return false;  // a path ending in "/" names no filter
    return true;
}

// A filter longer than the name never matches; a leading "*" is dropped; an
// empty name matches; otherwise the name must begin with the filter.
bool isMatch(const std::string &name, const std::string &filter)
{
    // The lengths are compared while a leading star is still in the filter, so the star counts as
    // a character.
    if (filter.size() > name.size())
        return false;
    std::string f = !filter.empty() && filter[0] == '*' ? filter.substr(1) : filter;
    // An empty name gets this far only with an empty filter, as a longer one was turned away
    // above.
    if (name.empty())
        return true;
    return name.compare(0, f.size(), f) == 0;
}

std::string ocni_key_after(const std::string &prefix, const char *marker)
{
    // The marker includes its slash, so the key starts right behind it and runs to the next slash
    // or the end. From ".../protocol__list_SS/STATIC,DEFAULT/static-routes/" the marker
    // "protocol__list_SS/" gives "STATIC,DEFAULT". A prefix without the marker gives an empty key.
    size_t at = prefix.find(marker);
    if (at == std::string::npos)
        return "";
    at += strlen(marker);
    size_t end = prefix.find('/', at);
    std::string key = prefix.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Cuts the key to what a buffer of OCNI_KEY_SIZE holds with its terminator.
    if (key.size() >= OCNI_KEY_SIZE)
        key.resize(OCNI_KEY_SIZE - 1);
    return key;
}

// "%XX" back to its character, for keys taken from a request path.
static std::string ocni_decoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned v = 0;
        if (text[i] == '%' && i + 2 < text.size() && sscanf(text.c_str() + i + 1, "%2x", &v) == 1) {
            out += (char)v;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// What one find or finddata request asks, taken from its path.
struct ocni_find_req {
    // Borrowed for the length of the request. It carries the list or datalist that results are
    // added to.
    kestore_dpx_req_t *request;
    // Chooses between the two containers, decides whether records are encoded at all and selects
    // the fault points.
    bool data;  // finddata
    // Kept exactly as it came, still encoded, since it is put in front of each key in the answer.
    std::string prefix;
    std::string filter;
    // Decoded too, and empty when the prefix does not reach that level.
    std::string vrf;
    std::string route_key;  // decoded
};

ekkono ocni_found(ocni_find_req &f, const std::string &key, const uint8_t *data, uint32_t length)
{
    // Results are full paths, not bare keys as in the list callbacks.
    std::string path = f.prefix + key;
    ekkono rc = f.data ? kestore_dpx_datalist_add(f.request->datalist, path.c_str(), KESTORE_KIND_RECORD, 0, data,
                                                  length)
                       : kestore_dpx_list_add(f.request->list, path.c_str(), KESTORE_KIND_RECORD, 0);
    if (rc != 0)
        ip_static_trace(f.data ? IP_STATIC_TRC_TELEMETRY_KESTORE_DATALIST_ADD_FAILED
                               : IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED,
                        rc);
    return rc;
}

// Adds a record found under its key, or only the key (find); frees the data.
ekkono ocni_found_record(ocni_find_req &f, const std::string &key, ekkono encoded, uint8_t *data, uint32_t length)
{
    // A failed encoding adds nothing and becomes the result. The data is freed on each way out,
    // and for a find it is null, which free ignores.
    ekkono rc = encoded != 0 ? encoded : ocni_found(f, key, data, length);
    free(data);
    return rc;
}

bool ocni_protocol_key_ok(const ocni_find_req &f)
{
    // Identifier and name are checked as one text here, in the form they have in the path. A
    // prefix without the protocol level gives an empty key and is refused as well.
    std::string key = ocni_key_after(f.prefix, "protocol__list_SS/");
    if (key == OCNI_PROTOCOL_KEY)
        return true;
    ip_static_trace(IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC_2, key.c_str());
    OCNI_DEBUG("Invalid Identifier(other than STATIC) or Invalid protocol/name(other than DEFAULT), key = %s",
               key.c_str());
    return false;
}

ekkono ocni_find_next_hop_index(ocni_find_req &f)
{
    if (!ocni_protocol_key_ok(f))
        return 0;
    const char *who = f.data ? "ocni_finddata_next_hop_index" : "ocni_find_next_hop_index";
    ip_static_tdb_td *tdb = nullptr;
    // The same code serves both requests, so the fault points are picked to match the one being
    // answered.
    ekkono rc = ocni_lr_table(f.vrf.c_str(), who, f.data ? OCNI_ZAP_FINDDATA_NH_NO_TDB : OCNI_ZAP_FIND_NH_NO_TDB,
                              f.data ? OCNI_ZAP_FINDDATA_NH_NO_ROUTES : OCNI_ZAP_FIND_NH_NO_ROUTES, &tdb);
    ip_static_route_td *route = rc == 0 ? ocni_route_by_key(tdb, f.route_key.c_str()) : nullptr;
    // A missing table or route leaves the pointer null and the result empty. A failed add stops
    // the loop through rc.
    for (const ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; rc == 0 && p != nullptr;
         p = p->next) {
        char buf[OCNI_KEY_SIZE];
        std::string index = ocni_lr_path_index(p, buf);
        // The filter is matched against a copy with "_" turned into "/", the same change that
        // ocni_interface_ref makes to interface names. The key in the answer is still made from
        // the unchanged index, so that a later get can find the path by it.
        std::string shown = index;
        for (char &c : shown)
            if (c == '_')
                c = '/';
        if (!isMatch(shown, f.filter))
            continue;
        std::string enc = ocni_encoded(index.c_str(), " for index");
        uint8_t *data = nullptr;
        uint32_t length = 0;
        ekkono encoded = f.data ? ocni_next_hop_encode(p, &data, &length) : 0;
        rc = ocni_found_record(f, enc, encoded, data, length);
    }
    return rc;
}

int ocni_find_route(ip_static_route_td *route, va_list ap)
{
    ocni_find_req *f = va_arg(ap, ocni_find_req *);
    char key[OCNI_ROUTE_KEY_SIZE];
    ocni_route_key(route, key);
    std::string enc = ocni_encoded(key, "");
    // The filter comes from the path undecoded, so it is matched against the encoded key.
    // Returning 0 for a route that does not match lets the walk go on.
    if (!isMatch(enc, f->filter))
        return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    // Asks for the last path's tag, where the get asks for the first. The key is the plain one,
    // because the record shows the prefix in readable form.
    ekkono encoded = f->data ? ocni_static_state_encode(route, key, true, &data, &length) : 0;
    return (int)ocni_found_record(*f, enc, encoded, data, length);
}

ekkono ocni_find_static_routes_prefix(ocni_find_req &f)
{
    if (!ocni_protocol_key_ok(f))
        return 0;
    const char *who = f.data ? "ocni_finddata_static_routes_prefix" : "ocni_find_static_routes_prefix";
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ocni_lr_table(f.vrf.c_str(), who, f.data ? OCNI_ZAP_FINDDATA_ROUTES_NO_TDB : OCNI_ZAP_FIND_ROUTES_NO_TDB,
                              f.data ? OCNI_ZAP_FINDDATA_ROUTES_NO_ROUTES : OCNI_ZAP_FIND_ROUTES_NO_ROUTES, &tdb);
    if (rc != 0 || tdb == nullptr)
        return rc;
    // The callback's error comes back as the walk's result, so no separate error pointer is needed
    // here.
    return (ekkono)ip_static_topology_walk(tdb->topology, ocni_find_route, &f);
}

ekkono ocni_find_protocol(ocni_find_req &f)
{
    // There is one candidate, the fixed protocol key, so the filter "STA" finds it and "BGP" finds
    // nothing. The VRF is not looked up.
    if (!isMatch(OCNI_PROTOCOL_KEY, f.filter))
        return 0;
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono encoded = f.data ? ocni_state_encode(&data, &length) : 0;
    return ocni_found_record(f, OCNI_PROTOCOL_KEY, encoded, data, length);
}

ekkono ocni_find_network_instance(ocni_find_req &f)
{
    if (f.data)
        return 0;  // ocni_finddata_network_instance: nothing
    for (const std::string &vrf : ocni_vrf_names()) {
        if (!isMatch(vrf, f.filter))
            continue;
        // No data is needed, as only finds come this far.
        ekkono rc = ocni_found(f, vrf, nullptr, 0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

ekkono ocni_search(kestore_dpx_req_t *request, bool data)
{
    // The container that belongs to the kind of request must be there, since results are added to
    // it directly.
    if (request == nullptr || (data ? request->datalist == nullptr : request->list == nullptr))
        return KESTORE_ERR_NO_REQUEST;
    ocni_find_req f{request, data, "", "", "", ""};
    // A path without a usable filter is answered with success and no results.
    if (!ocni_parse_filter_for_find(request->path, &f.prefix, &f.filter))
        return 0;
    f.vrf = ocni_decoded(ocni_key_after(f.prefix, "network-instance__list_S/"));
    f.route_key = ocni_decoded(ocni_key_after(f.prefix, "static__list_S/"));
    // The deepest level is tested first. A next-hop prefix also contains "static-routes" and
    // "protocols", so testing those earlier would answer it with routes or with the protocol. What
    // matches none of the three, an empty prefix included, is a search for VRFs.
    if (f.prefix.find("next-hops") != std::string::npos)
        return ocni_find_next_hop_index(f);
    if (f.prefix.find("static-routes") != std::string::npos)
        return ocni_find_static_routes_prefix(f);
    if (f.prefix.find("protocols") != std::string::npos)
        return ocni_find_protocol(f);
    return ocni_find_network_instance(f);
}

}  // namespace

ekkono ocni_find_network_instances(kestore_dpx_req_t *request, const std::string &prefix, const std::string &filter)
{
    // For callers that have already split their path. The request and its list are used without a
    // check, so both must be set, and the VRF and route key stay empty because this search does
    // not read them.
    ocni_find_req f{request, false, prefix, filter, "", ""};
    return ocni_find_network_instance(f);
}

ekkono ocni_lr_find_fn(kestore_dpx_req_t *request)
{
    // A failure is only written to the debug log and the library is told 0. Results added before
    // the failure stay in the request's list.
    ekkono rc = ocni_search(request, false);
    if (rc != 0)
        ip_static_debug_print(IP_STATIC_DBG_DPX_EVENTS, "%s ocni_find function returns error with rc = %s\n",
                              "ocni_lr_find_fn", ekko_strerror(rc));
    return 0;
}

ekkono ocni_lr_finddata_fn(kestore_dpx_req_t *request)
{
    // Treats errors as the find callback does, so a datalist may hold just the records gathered
    // before one.
    ekkono rc = ocni_search(request, true);
    if (rc != 0)
        ip_static_debug_print(IP_STATIC_DBG_DPX_EVENTS, "%s ocni_finddata function returns error, rc = %s\n",
                              "ocni_lr_finddata_fn", ekko_strerror(rc));
    return 0;
}
