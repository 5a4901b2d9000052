// Route topology: the routes and paths of each table.
//
// A table's two topologies are radix trees of routes; the tree frees a
// route through the route-free callback when it is deleted from it. A route
// keeps its paths in ascending distance and is found again by exact search
// of its prefix; a path is found again within its route by the path key
// (ip_static_topology_lookup). A connected process stores and searches
// every prefix masked to its length, so the addresses of one subnet meet in
// one route; a connected path carries the interface's addresses of that
// subnet and the largest of their tags.
//
// A path's install state (ip_static_path_rib_state_td, with its table in
// the header) lives in the status word's install, withdraw and add-in-buffer
// bits, so that the word the show programs print is the state's. Its last
// operation (last_op) records the last operation queued:
//   NONE --add queued--> ADD --delete queued--> DELETE --add queued--> ADD ...
#include "ip_static_topology.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clk.h"
#include "ip_static_addr_text.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_lblm.h"
#include "ip_static_nhdb.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv_db.h"
#include "ip_static_record_pool.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"


// Holds the life cycle of routes and paths. A route is allocated, inserted into one of its table's
// trees and freed by the tree on deletion; a path is allocated, queued on a route by distance,
// unqueued and then freed, which also releases its references to next hop, interface and other
// dependency records. Optional path fields sit in an extra record made on first need. The later
// part is the single place where a path's status word changes, through two small setters that can
// also trace. Process-wide state is the mask setting, the live counters, the event class and the
// address text buffers.
#define TOPO_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TOPOLOGY_EVENTS, __VA_ARGS__)

static uint32_t ip_static_topology_afi;
// Set in a connected process: prefixes are masked to their length.
static bool ip_static_topology_mask;

// Counts of records now allocated, raised by the allocating functions and lowered by the matching
// free. Each new way to free a record has to lower its count too, or the figures drift for the
// rest of the process's life.
static uint32_t ip_static_live_routes;
static uint32_t ip_static_live_paths;
static uint32_t ip_static_live_if_addrs;

uint32_t ip_static_topology_live_routes(void)
{
    return ip_static_live_routes;
}

uint32_t ip_static_topology_live_paths(void)
{
    return ip_static_live_paths;
}

uint32_t ip_static_topology_live_if_addresses(void)
{
    return ip_static_live_if_addrs;
}

// Routes and paths come from their pools (ip_static_record_pool.h): what
// those hold without a record in it.
size_t ip_static_topology_pool_idle_bytes(void)
{
#if IP_STATIC_RECORD_POOLS
    return ip_static_record_pool_of<ip_static_route_td>().idle_bytes() +
           ip_static_record_pool_of<ip_static_path_td>().idle_bytes() +
           ip_static_record_pool_of<ip_static_path_extra_td>().idle_bytes();
#else
    return 0;
#endif
}

// Counts one out-of-memory error and gives the code to return. A caller that passes this result on
// must not count the failure again.
static ekkono ip_static_topology_no_memory(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
}

// Calls into the modules that paths depend on, kept in a writable table so that an entry can be
// replaced at run time. The code below tests whether the path has the record, not whether the
// entry is set, so each entry must stay callable.
ip_static_path_deps_td ip_static_path_deps = {
    .nhdb_path_delete = ip_static_nhdb_path_delete,
    .otdb_create = ip_static_otdb_create,
    .otdb_path_delete = ip_static_otdb_path_delete,
    .tedb_create = ip_static_tedb_create,
    .tedb_lookup = ip_static_tedb_lookup,
    .tedb_path_add = ip_static_tedb_path_add,
    .tedb_path_delete = ip_static_tedb_path_delete,
    .tedb_name = ip_static_tedb_name_from_tedb,
    .tedb_ifh = ip_static_tedb_ifh_from_tedb,
    .tedb_resolved = ip_static_tedb_explicit_path_resolved,
    .tedb_binding_label = ip_static_tedb_binding_label,
    .ptv_db_create = ip_static_ptv_db_create,
    .ptv_db_path_delete = ip_static_ptv_db_path_delete,
    .label_alloc = ip_static_lblm_alloc_local_label,
    .label_free = ip_static_lblm_free_local_label,
    .covers_nexthop_count = ip_static_ifdb_covers_nexthop_count,
};

// Must run before the first route is stored or searched. The protocol decides once whether
// prefixes are masked; a change with routes already in the trees would make searches use keys
// formed differently from the stored ones.
ekkono ip_static_topology_init(uint32_t afi, uint32_t protocol)
{
    ip_static_topology_afi = afi;
    ip_static_topology_mask = protocol == IP_STATIC_PROTO_CONNECTED;
    ip_static_trace(IP_STATIC_TRC_TPLGY_GLOBAL_INITIALIZATION);
    TOPO_DEBUG("TOPO, %s: Global Initialization", "ip_static_topology_init");
    return 0;
}

// --- Addresses ------------------------------------------------------------------

const char *ip_static_topology_addr_str(const ip_static_addr_td *addr)
{
    // Two buffers are used in turn, so two results can stand in one message, such as a prefix and
    // a next hop. A third call overwrites the first result. Text that must last longer has to be
    // copied by the caller.
    static char buffers[2][IP_STATIC_ADDR_TEXT_SIZE];
    static unsigned turn;
    char *buf = buffers[turn++ & 1u];
    if (addr == nullptr)
        strcpy(buf, "ERROR");
    else
        ip_static_addr_text(addr, buf);
    return buf;
}

// Clears the bits past the length, in place. With length 20, bytes 0 and 1 are kept because 20
// reaches 16; byte 2 starts at bit 16, has 4 bits left and is masked with 0xf0; the bytes after it
// become 0. Length 0 clears the whole address.
void ip_static_topology_mask_prefix(ip_static_addr_td *addr, uint8_t prefix_len)
{
    for (uint32_t i = 0; i < IP_STATIC_ADDR_LEN; i++) {
        uint32_t first = i * 8;
        if (prefix_len >= first + 8)
            continue;
        addr->bytes[i] &= prefix_len > first ? (uint8_t)(0xffu << (8 - (prefix_len - first))) : 0;
    }
}

// Takes the length at its full 32 bits, because routes and interface addresses store it in 8. A
// length of 280 would turn into a plausible 24 if it were narrowed before this test.
bool ip_static_topology_prefix_len_ok(uint32_t prefix_len, const char *where)
{
    if (prefix_len <= IP_STATIC_HOST_LEN)
        return true;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_INVLD_LEN, 1);
    char reason[64];
    snprintf(reason, sizeof reason, "prefix length %u is out of range", prefix_len);
    ip_static_main_internal_msg(where, reason);
    return false;
}

// The prefix as this process stores and searches it.
static ip_static_addr_td ip_static_topology_key(const ip_static_addr_td *prefix, uint8_t prefix_len)
{
    // Works on a copy, so the caller's prefix keeps its host bits.
    ip_static_addr_td key = *prefix;
    if (ip_static_topology_mask)
        ip_static_topology_mask_prefix(&key, prefix_len);
    return key;
}

// --- Event history ------------------------------------------------------------------

evt_hist_class_t *ip_static_topo_events;

// The table is passed on without a count, so the row with the null name marks its end. New events
// belong above it.
static const evt_hist_event_cfg_t ip_static_topo_event_cfg[] = {
    {IP_STATIC_TOPO_EVT_CREATE, "topo-create", 0},
    {IP_STATIC_TOPO_EVT_DELETE, "topo-delete", 0},
    {0, nullptr, 0},
};

// Must succeed before a history is read or grows beyond its creation event, since both hand
// ip_static_topo_events to the history library. Recording the creation alone does not need the
// class.
ekkono ip_static_topo_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, EVT_HIST_MAX_EVENTS);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-TOPO-CLASS", ip_static_topo_event_cfg, &config,
                                 &ip_static_topo_events);
}

static evt_hist_area_t *ip_static_route_hist_area(const ip_static_route_hist_td *hist)
{
    // The history is one word with three forms: 0 for no event, an odd number for a creation
    // stamp, and otherwise the address of an allocated area. The lowest bit can tell them apart
    // because malloc returns aligned, hence even, addresses. Both forms without an area give null
    // here.
    return (hist->word & 1u) == 0 ? reinterpret_cast<evt_hist_area_t *>((uintptr_t)hist->word) : nullptr;
}

// The area a route's history stands for while only its creation is known.
static void ip_static_route_hist_seed(const ip_static_route_hist_td *hist, evt_hist_area_t *area)
{
    memset(area, 0, sizeof *area);
    // Without a packed stamp the area stays zeroed, which stands for a history with no events.
    if ((hist->word & 1u) == 0)
        return;
    // Undoes the packing: a stamp of 5 was stored as 5 * 2 + 1 = 11, and 11 shifted right by one
    // is 5 again.
    area->stamp[0] = hist->word >> 1;
    area->event[0] = IP_STATIC_TOPO_EVT_CREATE;
    area->next = 1;
    area->count = 1;
}

void ip_static_topology_route_evt_hist_add(ip_static_route_td *route, uint32_t event)
{
    ip_static_route_hist_td *hist = &route->evt_hist;
    // The first creation event costs no allocation: its stamp is packed into the word itself, with
    // the low bit as the mark. Any other first event, or a second event of any kind, falls through
    // to a full area.
    if (hist->word == 0 && event == IP_STATIC_TOPO_EVT_CREATE) {
        hist->word = (clk_get_stamp_fast() << 1) | 1u;
        return;
    }
    evt_hist_area_t *area = ip_static_route_hist_area(hist);
    if (area == nullptr) {
        // A history is diagnostic: without memory for it the event is dropped.
        area = static_cast<evt_hist_area_t *>(malloc(sizeof(evt_hist_area_t)));
        if (area == nullptr)
            return;
        // The seed reads the packed stamp out of the word, so it has to run before the next line
        // replaces the word with the area's address. In the other order the creation event would
        // be lost.
        ip_static_route_hist_seed(hist, area);
        hist->word = (uint64_t)(uintptr_t)area;
    }
    ip_lib_evt_hist_add(ip_static_topo_events, area, event);
}

// Reading does not expand a packed history: a temporary area on the stack stands in for it, so a
// query neither allocates an area nor changes the route.
ekkono ip_static_topology_route_evt_hist_fill(const ip_static_route_td *route, evt_hist_info *record)
{
    const evt_hist_area_t *area = ip_static_route_hist_area(&route->evt_hist);
    if (area != nullptr)
        return evt_hist_fill_evt_hist_info(ip_static_topo_events, area, record);
    evt_hist_area_t seeded;
    ip_static_route_hist_seed(&route->evt_hist, &seeded);
    return evt_hist_fill_evt_hist_info(ip_static_topo_events, &seeded, record);
}

// --- Tables -----------------------------------------------------------------------------

static void ip_static_topology_tree_free(rt_entry_t *entry, void * /*ctx*/)
{
    // The cast is valid only while the tree entry is the very first member of ip_static_route_td.
    // The same holds for the casts in the search and in the walk.
    ip_static_topology_route_free(reinterpret_cast<ip_static_route_td *>(entry));
}

static ip_static_topology_table_td *ip_static_topology_table_create(const ip_static_tdb_td *tdb)
{
    ip_static_trace(IP_STATIC_TRC_TPLGY_INITIALIZING_TOPOLOGY_TREE, tdb->tableid);
    TOPO_DEBUG("TOPO, %s: Tbl:0x%x vrf %s; Initializing topology tree", "ip_static_topology_table_init",
               tdb->tableid, tdb->vrf_name);
    // Zeroed memory gives a route count of 0 to start from.
    auto *topology = static_cast<ip_static_topology_table_td *>(calloc(1, sizeof(ip_static_topology_table_td)));
    if (topology == nullptr)
        return nullptr;
    // The auxiliary record is set up before the root that is given its address. Both live inside
    // this allocation, so a topology must stay where it was allocated and cannot be copied.
    rt_aux_init(&topology->topo_aux, ip_static_topology_tree_free, nullptr);
    (void)rt_root_init(&topology->root, IP_STATIC_ADDR_LEN * 8, &topology->topo_aux);
    return topology;
}

static void ip_static_topology_table_destroy(ip_static_topology_table_td *topology)
{
    // Null is accepted because a table whose setup failed half way is torn down through the same
    // path.
    if (topology == nullptr)
        return;
    // The tree goes first: the root and its auxiliary record, with the callback that frees routes,
    // are part of the memory released on the next line.
    rt_root_destroy(&topology->root);
    free(topology);
}

// Creates both trees or neither. When the first creation fails, the second is not tried and the
// fallback pointer still holds what the caller left there, so it must be null on entry or the
// cleanup would destroy it.
ekkono ip_static_topology_table_init(struct ip_static_tdb_td *tdb)
{
    tdb->topology = ip_static_topology_table_create(tdb);
    if (tdb->topology != nullptr)
        tdb->fallback_topology = ip_static_topology_table_create(tdb);
    if (tdb->topology == nullptr || tdb->fallback_topology == nullptr) {
        ip_static_topology_table_delete(tdb);
        return ip_static_topology_no_memory();
    }
    return 0;
}

void ip_static_topology_table_delete(struct ip_static_tdb_td *tdb)
{
    ip_static_topology_table_destroy(tdb->topology);
    ip_static_topology_table_destroy(tdb->fallback_topology);
    // Clearing both pointers lets the function run again on the same table without effect.
    tdb->topology = nullptr;
    tdb->fallback_topology = nullptr;
}

uint32_t ip_static_topology_table_get_numb_routes(const ip_static_topology_table_td *topology)
{
    return topology->total_routes;
}

// --- Routes -------------------------------------------------------------------------------

ekkono ip_static_topology_route_alloc(struct ip_static_tdb_td *tdb, ip_static_route_td **route,
                                      const ip_static_addr_td *prefix, uint32_t prefix_len,
                                      ip_static_distance_td /*distance*/)
{
    *route = nullptr;
    if (!ip_static_topology_prefix_len_ok(prefix_len, "ip_static_topology_route_alloc"))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH);
    auto *r = ip_static_record_alloc<ip_static_route_td>();
    if (r == nullptr)
        return ip_static_topology_no_memory();
    // The tree entry's key points into the route's own prefix. A route must therefore not be moved
    // or copied while it is in use, and its prefix must not change once the tree holds it.
    r->rt.rt_node.rt_key = r->prefix.bytes;
    r->prefix = *prefix;
    r->prefix_len = (uint8_t)prefix_len;
    // A new route has no paths yet, so it starts with the marks for no best distance and no label;
    // 0 is not used as the mark for either.
    r->best_distance = IP_STATIC_NO_BEST_DISTANCE;
    r->local_label = IP_STATIC_NO_LABEL;
    r->tdb = tdb;
    ip_static_live_routes++;
    *route = r;
    return 0;
}

void ip_static_topology_route_free(ip_static_route_td *route)
{
    // A packed or empty history yields null here, and free ignores null. The route's paths are not
    // freed by this function, so they must be unqueued and freed before the route goes.
    free(ip_static_route_hist_area(&route->evt_hist));
    ip_static_record_free(route);
    ip_static_live_routes--;
}

ekkono ip_static_topology_route_insert(ip_static_topology_table_td *topology, ip_static_route_td *route)
{
    // The mask is applied to the route itself, before the insertion, because the tree's key is the
    // route's own prefix. Afterwards it would change a key already placed in the tree.
    if (ip_static_topology_mask)
        ip_static_topology_mask_prefix(&route->prefix, route->prefix_len);
    int rc = rt_insert(&topology->root, &route->rt, route->prefix_len);
    if (rc != RT_OK)
        return ip_static_topology_no_memory();
    // Counted only after a successful insertion, which keeps the total equal to what the tree
    // accepted.
    topology->total_routes++;
    return 0;
}

// The tree calls the free callback during the deletion, so the route pointer is dead once
// rt_delete has succeeded. The line after it touches the topology only, and callers must likewise
// stop using the route.
void ip_static_topology_route_delete(ip_static_topology_table_td *topology, ip_static_route_td *route)
{
    if (rt_delete(&topology->root, route->prefix.bytes, route->prefix_len) == RT_OK)
        topology->total_routes--;
}

ip_static_route_td *ip_static_topology_route_search(ip_static_topology_table_td *topology,
                                                    const ip_static_addr_td *prefix, uint32_t prefix_len,
                                                    bool unmasked)
{
    // Tested before the length is narrowed to 8 bits for masking. An impossible length is simply
    // not found; it is neither counted nor reported as an error.
    if (prefix_len > IP_STATIC_HOST_LEN)
        return nullptr;
    // With unmasked set, the prefix is searched with its host bits even in a connected process. In
    // other processes the flag makes no difference.
    ip_static_addr_td key = unmasked ? *prefix : ip_static_topology_key(prefix, (uint8_t)prefix_len);
    return reinterpret_cast<ip_static_route_td *>(rt_search(&topology->root, key.bytes, prefix_len));
}

// --- Paths ----------------------------------------------------------------------------------

ekkono ip_static_topology_path_alloc(ip_static_path_td **path)
{
    *path = nullptr;
    // When the zap fires, the caller sees exactly what an exhausted pool would give: a null path,
    // the same error code and one counted error.
    if (ip_static_zap_fire(IP_STATIC_ZAP_PATH_ALLOC))
        return ip_static_topology_no_memory();
    auto *p = ip_static_record_alloc<ip_static_path_td>();
    if (p == nullptr)
        return ip_static_topology_no_memory();
    ip_static_live_paths++;
    *path = p;
    return 0;
}

const ip_static_path_extra_td ip_static_path_no_extra{};

// Gives the path's extra record, making it on first use. On failure both the path's pointer and
// the caller's are null, and the error has already been counted.
ekkono ip_static_topology_path_extra_make(ip_static_path_td *path, ip_static_path_extra_td **extra)
{
    if (path->extra == nullptr) {
        if ((path->extra = ip_static_record_alloc<ip_static_path_extra_td>()) == nullptr) {
            *extra = nullptr;
            return ip_static_topology_no_memory();
        }
        *path->extra = ip_static_path_no_extra;
    }
    *extra = path->extra;
    return 0;
}

static void ip_static_topology_path_extra_free(ip_static_path_td *path)
{
    ip_static_path_extra_td *x = path->extra;
    if (x == nullptr)
        return;
    // Each entry is unlinked before it is freed, because its next pointer cannot be read
    // afterwards.
    while (x->if_addrs != nullptr) {
        ip_static_if_address_td *entry = x->if_addrs;
        x->if_addrs = entry->next;
        free(entry);
        ip_static_live_if_addrs--;
    }
    free(x->index);
    ip_static_record_free(x);
    // The path then reads as one without extra fields, so a second call returns at once.
    path->extra = nullptr;
}

// Releases the references the path holds and then the path itself. It does not look at the route's
// list, so a queued path must first be taken off with ip_static_topology_path_unqueue, or the
// route would keep a pointer to freed memory. A null nh_tdb means the next hop belongs to the
// path's own table.
void ip_static_topology_path_free(struct ip_static_tdb_td *tdb, struct ip_static_tdb_td *nh_tdb,
                                  ip_static_path_td *path, uint32_t reg)
{
    if (nh_tdb == nullptr)
        nh_tdb = tdb;
    if (path->nhdb != nullptr)
        ip_static_path_deps.nhdb_path_delete(nh_tdb, path->nhdb, path);
    if (path->idb != nullptr) {
        // Only a path with both a next hop and an interface gives back a count on the interface.
        // The next hop's reference was already released above, so its pointer is tested here and
        // not followed. The interface is not touched again after the deletion that follows.
        if (path->nhdb != nullptr)
            ip_static_ifdb_idb_ref_count_decr(path->idb);
        ip_static_ifdb_path_delete(nh_tdb, path->idb, path, reg);
    }
    // This refers to the extra fields without copying them, so the record holding them must be
    // freed only after the last of the three tests below.
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    if (x.otdb != nullptr)
        ip_static_path_deps.otdb_path_delete(x.otdb, path);
    if (x.tedb != nullptr)
        ip_static_path_deps.tedb_path_delete(x.tedb, path);
    if (x.ptv_db != nullptr)
        ip_static_path_deps.ptv_db_path_delete(x.ptv_db, path);
    ip_static_topology_path_extra_free(path);
    ip_static_record_free(path);
    ip_static_live_paths--;
}

// Frees the record alone. Its extra fields and dependency references are left in place, so this
// suits only a copy whose original still owns them; on an original path it would leave other
// records pointing at freed memory.
void ip_static_topology_path_copy_free(ip_static_path_td *copy)
{
    ip_static_record_free(copy);
    ip_static_live_paths--;
}

void ip_static_topology_path_enqueue(ip_static_route_td *route, ip_static_path_td *path)
{
    ip_static_path_td **link = &route->paths.head;
    // Stops at the first path that is not strictly closer, so a new path goes ahead of those with
    // an equal distance. Adding 5 to a list of 1, 5, 9 puts it between the 1 and the old 5.
    while (*link != nullptr && (*link)->distance < path->distance)
        link = &(*link)->next;
    path->next = *link;
    *link = path;
    route->paths.count++;
}

bool ip_static_topology_path_unqueue(ip_static_route_td *route, ip_static_path_td *path)
{
    // Walking the links instead of the paths lets the head be removed like any other entry. The
    // path is matched by address, not by its fields. When it is not in the list, the count stays
    // as it was and the answer is false.
    for (ip_static_path_td **link = &route->paths.head; *link != nullptr; link = &(*link)->next) {
        if (*link != path)
            continue;
        *link = path->next;
        path->next = nullptr;
        route->paths.count--;
        return true;
    }
    return false;
}

void ip_static_topology_path_set_index(ip_static_path_td *path, const char *index)
{
    bool some = index != nullptr && index[0] != '\0';
    // Null and "" both mean no index. A path without extra fields already reads as "", so nothing
    // is allocated merely to store that.
    if (path->extra == nullptr && !some)
        return;
    // With no memory for the path's extra fields, the index stays "", as
    // when its text cannot be copied.
    ip_static_path_extra_td *x;
    if (ip_static_topology_path_extra_make(path, &x) != 0)
        return;
    // The old text goes before the new one is copied, so the argument must not be the path's own
    // current index.
    free(x->index);
    // The text is kept to its first 127 characters. A failed copy leaves null, which
    // ip_static_topology_path_index reports as "".
    x->index = some ? strndup(index, 127) : nullptr;
}

// The text is borrowed: it stays valid until the index is set again or the path is freed.
const char *ip_static_topology_path_index(const ip_static_path_td *path)
{
    const char *index = ip_static_path_extra(path).index;
    return index != nullptr ? index : "";
}

// --- Interface addresses of a connected path ---------------------------------------------

static uint32_t ip_static_topology_largest_tag(const ip_static_path_td *path)
{
    // Tags 10, 30 and 20 give 30. An empty list gives 0, which cannot be told from a largest tag
    // that is really 0.
    uint32_t tag = 0;
    for (const ip_static_if_address_td *e = ip_static_path_extra(path).if_addrs; e != nullptr; e = e->next)
        if (e->tag > tag)
            tag = e->tag;
    return tag;
}

// Compares the address alone; the prefix length plays no part. The entry belongs to the path and
// is valid until that address is deleted or the path is freed.
ip_static_if_address_td *ip_static_topology_find_if_address(ip_static_path_td *path, const ip_static_addr_td *addr)
{
    for (ip_static_if_address_td *e = ip_static_path_extra(path).if_addrs; e != nullptr; e = e->next)
        if (memcmp(e->addr.bytes, addr->bytes, IP_STATIC_ADDR_LEN) == 0)
            return e;
    TOPO_DEBUG("TOPO, %s: prefix:%s; Did not find IF Adress", "ip_static_topology_find_if_address",
               ip_static_topology_addr_str(addr));
    return nullptr;
}

// Adds the address, or gives an address already present a new tag. An update keeps the stored
// prefix length and the count, so announcing the same address twice does not count it twice.
ekkono ip_static_topology_create_if_address(ip_static_path_td *path, const ip_static_addr_td *addr,
                                            uint32_t prefix_len, uint32_t tag)
{
    if (!ip_static_topology_prefix_len_ok(prefix_len, "ip_static_topology_create_if_address"))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH);
    ip_static_if_address_td *entry = ip_static_topology_find_if_address(path, addr);
    const char *what = "Updated";
    if (entry != nullptr) {
        entry->tag = tag;
    } else {
        ip_static_path_extra_td *x;
        // The extra record is made before the entry that will hang from it. If the entry's
        // allocation then fails, the path keeps an extra record with nothing added, and the next
        // attempt reuses it.
        if (ekkono rc = ip_static_topology_path_extra_make(path, &x))
            return rc;
        entry = static_cast<ip_static_if_address_td *>(calloc(1, sizeof(ip_static_if_address_td)));
        if (entry == nullptr)
            return ip_static_topology_no_memory();
        entry->addr = *addr;
        entry->prefix_len = (uint8_t)prefix_len;
        entry->tag = tag;
        // New entries go to the front, so ip_static_topology_if_addr_from_path gives the address
        // added last.
        entry->next = x->if_addrs;
        x->if_addrs = entry;
        x->if_addr_count++;
        ip_static_live_if_addrs++;
        what = "Create new prefix";
    }
    // The whole list is scanned again because an update can also lower the maximum: with tags 10
    // and 30, changing the 30 to 5 must bring the path's tag down to 10.
    path->path_tag = ip_static_topology_largest_tag(path);
    TOPO_DEBUG("TOPO, %s: %s %s tag %u, path-tag %u; res = %s", "ip_static_topology_create_if_address", what,
               ip_static_topology_addr_str(addr), tag, path->path_tag, "Success");
    return 0;
}

ekkono ip_static_topology_delete_if_address(ip_static_path_td *path, const ip_static_addr_td *addr,
                                            uint32_t prefix_len)
{
    ip_static_path_extra_td *x = path->extra;
    // Stands in for the list head of a path without extra fields, so the loop below needs no
    // separate case for it.
    ip_static_if_address_td *none = nullptr;
    ip_static_if_address_td **link = x != nullptr ? &x->if_addrs : &none;
    while (*link != nullptr && memcmp((*link)->addr.bytes, addr->bytes, IP_STATIC_ADDR_LEN) != 0)
        link = &(*link)->next;
    ip_static_if_address_td *entry = *link;
    // Saved here because the entry is freed before the tag is compared and printed.
    uint32_t tag = entry != nullptr ? entry->tag : 0;
    if (entry != nullptr) {
        *link = entry->next;
        x->if_addr_count--;
        free(entry);
        ip_static_live_if_addrs--;
        // The last entry going leaves the tag as it was: the caller withdraws
        // the path with the tag it was installed with.
        if (tag == path->path_tag && x->if_addrs != nullptr)
            path->path_tag = ip_static_topology_largest_tag(path);
    }
    TOPO_DEBUG("TOPO, %s: %s if prefix %s/%u tag %u, path-tag %u, to delete; res = %s",
               "ip_static_topology_delete_if_address", entry != nullptr ? "Deleted" : "Did Not find",
               ip_static_topology_addr_str(addr), prefix_len, tag, path->path_tag, "Success");
    // An address that is not there is no error: the answer is 0 either way, and only the debug
    // line tells the difference.
    return 0;
}

// --- The path key ---------------------------------------------------------------------------

static bool ip_static_topology_path_matches(const ip_static_path_td *path, const ip_static_tdb_td *tdb,
                                            const struct ip_static_nhdb_node_td *nhdb,
                                            const struct ip_static_idb_td *idb,
                                            const struct ip_static_tedb_td *tedb,
                                            const struct ip_static_ptv_db_td *ptv_db,
                                            ip_static_path_flags_td path_flags, const ip_static_tdb_td *nh_tdb)
{
    // The table itself: in a next-hop VRF's fallback topology, the copies
    // of two tables of one VRF are two paths, each going with its own
    // table's route (one shared copy went with whichever was deleted first,
    // and left the other's path pointing at a freed table).
    if (ip_static_path_tdb(path) != tdb)
        return false;
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    // These references identify a path within its route. The tracked object, the tag and the
    // distance are not compared, so paths that differ only in those count as the same one.
    if (path->nhdb != nhdb || path->idb != idb || x.tedb != tedb || x.ptv_db != ptv_db)
        return false;
    // Of the flags, only INTF_ONLY belongs to the key. Differences in the other bits are masked
    // away before the comparison.
    if ((path->path_flags & IP_STATIC_PATH_FLAG_INTF_ONLY) != (path_flags & IP_STATIC_PATH_FLAG_INTF_ONLY))
        return false;
    // A next-hop table equal to the path's own is stored as null. A caller that names its own
    // table must therefore match null, and a caller that passes null reaches the same result
    // through the last line.
    if (nh_tdb == tdb)
        return x.nh_tdb == nullptr;
    return x.nh_tdb == nh_tdb;
}

// Finds a route and, when asked, one of its paths. The return value is 0 in each case, so the
// caller must look at *route and *path to learn what was found. A route already in *route is used
// as it is, and the topology is then not searched. With a null route pointer nothing is done, and
// even *path keeps its old value.
ekkono ip_static_topology_lookup(struct ip_static_tdb_td *tdb, ip_static_topology_table_td *topology,
                                 const ip_static_addr_td *prefix, uint32_t prefix_len, ip_static_route_td **route,
                                 struct ip_static_nhdb_node_td *nhdb, struct ip_static_idb_td *idb,
                                 struct ip_static_tedb_td *tedb, struct ip_static_ptv_db_td *ptv_db,
                                 ip_static_path_flags_td path_flags, struct ip_static_tdb_td *nh_tdb,
                                 ip_static_path_td **path)
{
    if (route == nullptr)
        return 0;
    if (path != nullptr)
        *path = nullptr;
    if (*route == nullptr) {
        *route = ip_static_topology_route_search(topology, prefix, prefix_len);
        if (*route == nullptr) {
            TOPO_DEBUG("TOPO, %s: Failed to find prefix/len: %s/%u", "ip_static_topology_lookup",
                       ip_static_topology_addr_str(prefix), prefix_len);
            return 0;
        }
    }
    // With a null path pointer the call is a plain route search.
    if (path == nullptr)
        return 0;
    // The first match in distance order wins, and *path stays null when none matches.
    for (ip_static_path_td *p = (*route)->paths.head; p != nullptr; p = p->next) {
        if (ip_static_topology_path_matches(p, tdb, nhdb, idb, tedb, ptv_db, path_flags, nh_tdb)) {
            TOPO_DEBUG("TOPO, %s: ******** Found Dest: %s/%u Nh: %s *********", "ip_static_topology_lookup",
                       ip_static_topology_addr_str(prefix), prefix_len, ip_static_topology_nh_name_from_path(p));
            *path = p;
            break;
        }
    }
    return 0;
}

// --- Walk ------------------------------------------------------------------------------------

namespace {
// Carries the callback and its arguments through the tree walk's single context pointer. The
// arguments are held by address because va_list may be an array type, which cannot be copied by
// assignment.
struct ip_static_topology_walk_args {
    ip_static_topology_walk_fn fn;
    va_list *ap;
};
}  // namespace

// Each callback gets its own copy of the caller's arguments.
static int ip_static_topology_walk_adapter(rt_entry_t *entry, void *arg)
{
    auto *w = static_cast<ip_static_topology_walk_args *>(arg);
    va_list ap;
    // Reading arguments uses up a va_list. Without a fresh copy, the callback for the second route
    // would read past the arguments the caller passed.
    va_copy(ap, *w->ap);
    int rc = w->fn(reinterpret_cast<ip_static_route_td *>(entry), ap);
    va_end(ap);
    return rc;
}

// Calls fn for the routes of one tree with the extra arguments given here and returns the tree
// walk's result. The compiler cannot check those arguments, so fn must read them in the same order
// and with the same types.
int ip_static_topology_walk(ip_static_topology_table_td *topology, ip_static_topology_walk_fn fn, ...)
{
    va_list ap;
    va_start(ap, fn);
    ip_static_topology_walk_args w{fn, &ap};
    int rc = rt_walktree(&topology->root, ip_static_topology_walk_adapter, &w);
    // Only after the walk, since each callback copies its arguments from this list.
    va_end(ap);
    return rc;
}

// --- Accessors ---------------------------------------------------------------------------------

uint32_t ip_static_topology_ifh_from_path(const ip_static_path_td *path)
{
    // 0 stands for a path without an interface.
    return path->idb != nullptr ? ip_static_ifdb_ifh_from_idb(path->idb) : 0;
}

const ip_static_addr_td *ip_static_topology_nh_from_path(const ip_static_path_td *path)
{
    return path->nhdb != nullptr ? ip_static_nhdb_get_addr(path->nhdb) : nullptr;
}

const char *ip_static_topology_if_name_from_path(const ip_static_path_td *path)
{
    return path->idb != nullptr ? ip_static_ifdb_name_from_idb(path->idb) : nullptr;
}

const char *ip_static_topology_nh_name_from_path(const ip_static_path_td *path)
{
    // The text sits in one of the two shared address buffers, so it lasts only until the second
    // following call of ip_static_topology_addr_str.
    const ip_static_addr_td *nh = ip_static_topology_nh_from_path(path);
    return nh != nullptr ? ip_static_topology_addr_str(nh) : nullptr;
}

const char *ip_static_topology_object_name_from_path(const ip_static_path_td *path)
{
    const ip_static_otdb_td *otdb = ip_static_path_extra(path).otdb;
    return otdb != nullptr ? ip_static_otdb_name_from_otdb(otdb) : nullptr;
}

const char *ip_static_topology_explicit_path_name_from_path(const ip_static_path_td *path)
{
    const ip_static_tedb_td *tedb = ip_static_path_extra(path).tedb;
    return tedb != nullptr ? ip_static_path_deps.tedb_name(tedb) : nullptr;
}

uint32_t ip_static_topology_tedb_ifh_from_path(const ip_static_path_td *path)
{
    const ip_static_tedb_td *tedb = ip_static_path_extra(path).tedb;
    return tedb != nullptr ? ip_static_path_deps.tedb_ifh(tedb) : 0;
}

const char *ip_static_topology_ptv_policy_name_from_path(const ip_static_path_td *path)
{
    const ip_static_ptv_db_td *ptv_db = ip_static_path_extra(path).ptv_db;
    return ptv_db != nullptr ? ip_static_ptv_policy_name_from_ptv_db(ptv_db) : nullptr;
}

uint32_t ip_static_topology_ptv_db_ifh_from_path(const ip_static_path_td *path)
{
    const ip_static_ptv_db_td *ptv_db = ip_static_path_extra(path).ptv_db;
    return ptv_db != nullptr ? ip_static_ptv_db_ifh_from_ptv_db(ptv_db) : 0;
}

// Points into the first entry of the address list, so the result must not be kept across a
// deletion of that address. A path without interface addresses gives null.
const ip_static_addr_td *ip_static_topology_if_addr_from_path(const ip_static_path_td *path)
{
    const ip_static_if_address_td *addrs = ip_static_path_extra(path).if_addrs;
    return addrs != nullptr ? &addrs->addr : nullptr;
}

// --- Status bits -------------------------------------------------------------------------------

// The interface handle a status trace names: the interface's, or without
// one the explicit path's tunnel.
static void ip_static_topology_trace_status(const ip_static_path_td *path)
{
    uint32_t ifh = path->idb != nullptr ? ip_static_topology_ifh_from_path(path)
                                        : ip_static_topology_tedb_ifh_from_path(path);
    ip_static_trace(IP_STATIC_TRC_PATH_STATUS_CHANGED_IFHANDLE, ifh, path->status);
}

static void ip_static_topology_status_set(ip_static_path_td *path, ip_static_path_status_td bits, bool traced)
{
    // The bits change before the trace, which therefore shows the new word. The trace is sent even
    // when the bits were already set, so a trace line does not prove a change.
    path->status |= bits;
    if (traced)
        ip_static_topology_trace_status(path);
}

static void ip_static_topology_status_clear(ip_static_path_td *path, ip_static_path_status_td bits, bool traced)
{
    path->status &= ~bits;
    if (traced)
        ip_static_topology_trace_status(path);
}

// --- Install state ---------------------------------------------------------------------------

static constexpr ip_static_path_status_td ip_static_path_rib_bits =
    IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_WITHDRAW | IP_STATIC_PATH_ADD_IN_BUFFER;

// Turns a state number into status bits: 1 is installed, 2 withdrawn and 4 add in buffer. State 5,
// for example, gives the install and add-in-buffer bits. ip_static_path_rib_state is the inverse,
// and the two must change together.
ip_static_path_status_td ip_static_path_rib_state_bits(ip_static_path_rib_state_td state)
{
    ip_static_path_status_td bits = 0;
    if ((state & 1u) != 0)
        bits |= IP_STATIC_PATH_INSTALL;
    if ((state & 2u) != 0)
        bits |= IP_STATIC_PATH_WITHDRAW;
    if ((state & 4u) != 0)
        bits |= IP_STATIC_PATH_ADD_IN_BUFFER;
    return bits;
}

ip_static_path_rib_state_td ip_static_path_rib_state(const ip_static_path_td *path)
{
    // Only three bits of the status word take part, so best tag, BFD and the others never show in
    // the state.
    uint32_t v = ((path->status & IP_STATIC_PATH_INSTALL) != 0 ? 1u : 0u) |
                 ((path->status & IP_STATIC_PATH_WITHDRAW) != 0 ? 2u : 0u) |
                 ((path->status & IP_STATIC_PATH_ADD_IN_BUFFER) != 0 ? 4u : 0u);
    return (ip_static_path_rib_state_td)v;
}

const char *ip_static_path_rib_state_name(ip_static_path_rib_state_td state)
{
    // Indexed by the state number, so the order is fixed by the bit values: entry 5 is 1 + 4,
    // "installed, add queued". A number past the table gives "?".
    static const char *const names[] = {
        "idle",          "installed",           "withdrawn",           "installed, withdrawn",
        "add queued",    "installed, add queued", "withdrawn, add queued", "installed, withdrawn, add queued",
    };
    return state < sizeof names / sizeof names[0] ? names[state] : "?";
}

// Adds the queued bit without touching the other two, so a withdrawn path goes from state 2 to 6.
// Only the lowest bit of the batch's parity is kept.
void ip_static_path_rib_add_queued(ip_static_path_td *path, uint32_t parity)
{
    ip_static_topology_status_set(path, IP_STATIC_PATH_ADD_IN_BUFFER, true);
    path->add_batch = (uint8_t)(parity & 1u);
    path->last_op = IP_STATIC_LAST_OP_ADD;
}

void ip_static_path_rib_add_answered(ip_static_path_td *path)
{
    // Marks the path installed and clears the withdrawn bit, but leaves the add-in-buffer bit
    // alone: state 6 becomes 5, and ip_static_path_rib_answer_seen is what then brings it to 1.
    ip_static_topology_set_path_install(path);
}

void ip_static_path_rib_withdrawn(ip_static_path_td *path)
{
    // Whatever the state was, it ends as 2, withdrawn alone. The last change is not traced, so the
    // trace shows the path losing its other bits but not gaining this one.
    ip_static_topology_status_clear(path, IP_STATIC_PATH_INSTALL, true);
    ip_static_topology_status_clear(path, IP_STATIC_PATH_ADD_IN_BUFFER, true);
    ip_static_topology_status_set(path, IP_STATIC_PATH_WITHDRAW, false);
}

void ip_static_path_rib_delete_queued(ip_static_path_td *path)
{
    // Records the operation only; the state bits stay as they are.
    path->last_op = IP_STATIC_LAST_OP_DELETE;
}

void ip_static_path_rib_delete_answered(ip_static_path_td *path)
{
    // The add-in-buffer bit is kept on purpose of the mask: an add queued while the deletion was
    // pending survives its answer, taking state 6 to 4.
    ip_static_topology_status_clear(path, IP_STATIC_PATH_WITHDRAW | IP_STATIC_PATH_INSTALL, false);
}

void ip_static_path_rib_answer_seen(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_ADD_IN_BUFFER, true);
}

void ip_static_path_rib_forgotten(ip_static_path_td *path)
{
    // The withdrawn bit and the last operation are kept, unlike in ip_static_path_rib_flushed,
    // which also resets the last operation.
    ip_static_topology_status_clear(path, IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER, false);
}

bool ip_static_path_rib_flushed(ip_static_path_td *path)
{
    // A path that is neither installed nor queued has nothing to lose, so it is left untouched,
    // last operation included. State 2 gives false; states 1 and 4 both end as 0 and give true.
    if ((path->status & (IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER)) == 0)
        return false;
    ip_static_topology_status_clear(path, IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_ADD_IN_BUFFER, false);
    path->last_op = IP_STATIC_LAST_OP_NONE;
    return true;
}

void ip_static_path_rib_offer_afresh(ip_static_path_td *path)
{
    // A pending add stays marked, so a path that is already queued still reads as queued.
    ip_static_topology_status_clear(path, IP_STATIC_PATH_INSTALL | IP_STATIC_PATH_WITHDRAW, false);
}

void ip_static_path_rib_dropped(ip_static_path_td *path)
{
    // Clears all three bits at once, so the state becomes 0 from any value. The last operation is
    // not reset.
    ip_static_topology_status_clear(path, ip_static_path_rib_bits, false);
}

void ip_static_path_rib_hold_out(ip_static_path_td *path, bool out)
{
    // Moves the withdrawn bit by itself. An installed path held out reads as state 3, and letting
    // it back in returns it to 1.
    if (out)
        ip_static_topology_status_set(path, IP_STATIC_PATH_WITHDRAW, false);
    else
        ip_static_topology_status_clear(path, IP_STATIC_PATH_WITHDRAW, false);
}

void ip_static_path_rib_withdrawing(ip_static_path_td *path, bool on)
{
    // This bit lies outside the three that form the install state, so the state reads the same
    // while it is set.
    if (on)
        ip_static_topology_status_set(path, IP_STATIC_PATH_NEED_WITHDRAW, false);
    else
        ip_static_topology_status_clear(path, IP_STATIC_PATH_NEED_WITHDRAW, false);
}

// --- Status bits -------------------------------------------------------------------------------

void ip_static_topology_set_path_install(ip_static_path_td *path)
{
    // Cleared directly, not through the helper, so that the one trace sent by the next line shows
    // both changes together.
    path->status &= ~IP_STATIC_PATH_WITHDRAW;
    ip_static_topology_status_set(path, IP_STATIC_PATH_INSTALL, true);
}

void ip_static_topology_reset_path_install(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_INSTALL, true);
}

bool ip_static_topology_is_path_install(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_INSTALL) != 0;
}

void ip_static_topology_reset_path_withdraw(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_WITHDRAW, true);
}

bool ip_static_topology_is_path_withdraw(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_WITHDRAW) != 0;
}

void ip_static_topology_set_path_need_withdraw(ip_static_path_td *path)
{
    ip_static_topology_status_set(path, IP_STATIC_PATH_NEED_WITHDRAW, false);
}

void ip_static_topology_reset_path_need_withdraw(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_NEED_WITHDRAW, true);
}

bool ip_static_topology_is_path_need_withdraw(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_NEED_WITHDRAW) != 0;
}

bool ip_static_topology_is_path_add_in_buffer(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_ADD_IN_BUFFER) != 0;
}

void ip_static_topology_set_path_has_best_tag(ip_static_path_td *path)
{
    ip_static_topology_status_set(path, IP_STATIC_PATH_HAS_BEST_TAG, true);
}

void ip_static_topology_reset_path_has_best_tag(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_HAS_BEST_TAG, true);
}

bool ip_static_topology_is_path_best_tag(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_HAS_BEST_TAG) != 0;
}

void ip_static_topology_set_path_out_of_subnet(ip_static_path_td *path)
{
    ip_static_topology_status_set(path, IP_STATIC_PATH_OUT_OF_SUBNET, false);
}

void ip_static_topology_reset_path_out_of_subnet(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_OUT_OF_SUBNET, false);
}

bool ip_static_topology_is_path_out_of_subnet(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_OUT_OF_SUBNET) != 0;
}

void ip_static_topology_path_bfd_enable(ip_static_path_td *path)
{
    ip_static_topology_status_set(path, IP_STATIC_PATH_BFD_ENABLE, true);
}

void ip_static_topology_path_bfd_disable(ip_static_path_td *path)
{
    ip_static_topology_status_clear(path, IP_STATIC_PATH_BFD_ENABLE, true);
}

bool ip_static_topology_path_is_bfd_enable(const ip_static_path_td *path)
{
    return (path->status & IP_STATIC_PATH_BFD_ENABLE) != 0;
}

bool ip_static_topology_path_match_bfd_enable(const ip_static_path_td *path, uint32_t bfd)
{
    // Any non-zero bfd counts as enabled. Both sides are reduced to true or false first, so a
    // value of 4 still matches an enabled path.
    return ip_static_topology_path_is_bfd_enable(path) == (bfd != 0);
}

void ip_static_topology_set_path_status_flag(ip_static_path_td *path, ip_static_path_status_td bits)
{
    // The three install-state bits are masked out of the request, so this general setter cannot
    // change the state behind the ip_static_path_rib functions. Asking for the install bit here
    // has no effect.
    ip_static_topology_status_set(path, bits & ~ip_static_path_rib_bits, false);
}

void ip_static_topology_reset_path_status_flag(ip_static_path_td *path, ip_static_path_status_td bits)
{
    ip_static_topology_status_clear(path, bits & ~ip_static_path_rib_bits, false);
}

bool ip_static_topology_is_path_status_flag_set(const ip_static_path_td *path, ip_static_path_status_td bits)
{
    // True when at least one of the given bits is set, not only when all are. The install-state
    // bits can be read this way, although the two functions above refuse to write them.
    return (path->status & bits) != 0;
}

void ip_static_topology_set_path_rib_timer(ip_static_path_td *path)
{
    // A fast stamp, not wall-clock time, so it has to be converted before it is shown.
    path->rib_time = clk_get_stamp_fast();
}

void ip_static_topology_set_path_version(ip_static_path_td *path)
{
    path->version++;
}

// --- Debug ------------------------------------------------------------------------------------

void ip_static_topology_path_print(const ip_static_path_td *path, const char *action)
{
    // Leaves before any text is formatted when the debug is off. A path not yet attached to a
    // route is skipped too, since the message prints the route's prefix.
    if (!ip_static_debug_on(IP_STATIC_DBG_TOPOLOGY_EVENTS) || path->route == nullptr)
        return;
    // This takes one of the two shared address buffers, and the prefix in the call below takes the
    // other. A third address in the message would overwrite one of them.
    const char *nh = ip_static_topology_nh_name_from_path(path);
    const char *ifname = ip_static_topology_if_name_from_path(path);
    const char *object = ip_static_topology_object_name_from_path(path);
    const ip_static_tdb_td *tdb = ip_static_path_tdb(path);
    ip_static_debug_print(IP_STATIC_DBG_TOPOLOGY_EVENTS,
                          "TPLGY: Tbl:0x%x; %s %s/%u; NH %s; If:%s; Flags:0x%x; Tracking-object:%s; Dist:%u: Count:%u",
                          tdb != nullptr ? tdb->tableid : 0, action,
                          ip_static_topology_addr_str(&path->route->prefix), path->route->prefix_len,
                          nh != nullptr ? nh : "None", ifname != nullptr ? ifname : "None", path->path_flags,
                          object != nullptr ? object : "None", path->distance,
                          ip_static_path_extra(path).if_addr_count);
}

// Operational data of routes: ip_static_route_oper.cc.
