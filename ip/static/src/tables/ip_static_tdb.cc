// Table database: one record per table the process knows, keyed by id and by names.
//
// A table is named by VRF name, table name, afi and safi; the table registry
// gives it a table id and a VRF id. Records whose id is known are "defined"
// and kept in a tree ordered by id; a static process also keeps the tables
// its configuration named before the registry announced them, id 0, in the
// undefined list (newest first). A record is in exactly one of the two.
//
// A record's life (ip_static_tdb_state_td), with what each step does:
//
//   NEW       --create, id 0-->                  UNDEFINED  static: registration queued, `registered` 1
//   NEW       --create with an id-->             DEFINED    static: registration queued, `registered` 1
//   NEW       --a part cannot be built-->        freed      nothing queued
//   UNDEFINED --registry update (up)-->          DEFINED    ids and handle stored; static: routes offered
//   DEFINED   --registry delete (down, 1)-->     UNDEFINED  ids 0, routes kept; freed at once without routes
//   DEFINED   --last route gone (down, 0)-->     UNDEFINED  then freed at once
//   UNDEFINED --delete, no routes left-->        freed      static: registration withdrawn, `registered` 0
//
// Between the two containers a record is NEW for a moment (unlinked, not
// yet inserted). A static table is created undefined by the route topology;
// a connected or local process creates its records defined, one per table
// the registry announces, and starts its interface-manager client when the
// family's default unicast table appears; a record the registry withdraws
// waits in the undefined list while it holds routes.
#include "ip_static_tdb.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "clk.h"
#include "ip_static_colocation.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_lblm.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "vtr.h"

// Defined tables by id; std::map keeps the ascending order walks rely on.
// The records live as long as the process, so the tree is never destroyed.
static std::map<ip_static_tdb_tableid_td, ip_static_tdb_td *> &ip_static_tdb_tree =
    *new std::map<ip_static_tdb_tableid_td, ip_static_tdb_td *>;
static ip_static_tdb_td *ip_static_tdb_undefined_list;

// Both containers indexed by names (VRF, table, afi, safi), so that a
// registry answer or event for one table finds it without a scan. A name
// normally belongs to one record; the lists keep any others in the order
// the containers would meet them.
// Looked up by a key built on the stack (ip_static_tdb_names_key_buf): a
// lookup allocates nothing.
struct ip_static_tdb_names_hash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using ip_static_tdb_names_index =
    std::unordered_map<std::string, std::vector<ip_static_tdb_td *>, ip_static_tdb_names_hash, std::equal_to<>>;
static ip_static_tdb_names_index &ip_static_tdb_defined_names = *new ip_static_tdb_names_index;
static ip_static_tdb_names_index &ip_static_tdb_undefined_names = *new ip_static_tdb_names_index;

enum { IP_STATIC_TDB_EVT_CREATE = 1, IP_STATIC_TDB_EVT_DELETE = 2 };
// Events a table's history holds.
enum { IP_STATIC_TDB_EVT_HIST_DEPTH = 16 };

#define TDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TABLES_EVENTS, __VA_ARGS__)

ip_static_tdb_parts_td ip_static_tdb_parts = {
    .rib_init = ip_static_rib_table_init,
    .rib_deinit = ip_static_rib_table_deinit,
    .rib_up = ip_static_rib_topology_up,
    .rib_down = ip_static_rib_topology_down,
    .nhdb_init = ip_static_nhdb_table_init,
    .nhdb_delete = ip_static_nhdb_table_delete,
    .ifdb_init = ip_static_ifdb_tdb_init,
    .ifdb_delete = ip_static_ifdb_tdb_delete,
    .topology_init = ip_static_topology_table_init,
    .topology_delete = ip_static_topology_table_delete,
    .im_start = ip_static_im_init,
    .reg_enqueue = ip_static_table_reg_enqueue,
    .unreg_enqueue = ip_static_table_unreg_enqueue,
};

ekkono ip_static_tdb_init(void)
{
    ip_static_trace(IP_STATIC_TRC_TDB_INIT);
    TDB_DEBUG("%s:", "ip_static_tdb_init");
    return 0;
}

// Event history of each record: the record embeds an evt_hist_area_t and
// passes its address, so the class's offset is 0.
evt_hist_class_t *ip_static_tdb_events;

static const evt_hist_event_cfg_t ip_static_tdb_event_cfg[] = {
    {IP_STATIC_TDB_EVT_CREATE, "tdb-create", 0},
    {IP_STATIC_TDB_EVT_DELETE, "tdb-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_tdb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, IP_STATIC_TDB_EVT_HIST_DEPTH);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-TDB-CLASS", ip_static_tdb_event_cfg, &config,
                                 &ip_static_tdb_events);
}

// --- Containers ---------------------------------------------------------------

static ip_static_tdb_td *ip_static_tdb_tree_find(ip_static_tdb_tableid_td tableid)
{
    auto it = ip_static_tdb_tree.find(tableid);
    return it != ip_static_tdb_tree.end() ? it->second : nullptr;
}

// Names are compared over their 33 bytes, as the record keeps them. The
// key: "<vrf>\n<table>\n<afi>/<safi>", written into a buffer of the caller.
struct ip_static_tdb_names_key_buf {
    char bytes[2 * IP_STATIC_TDB_NAME_SIZE + 2 + 2 * 10 + 1];
    size_t size = 0;

    void put(const char *text, size_t n)
    {
        memcpy(bytes + size, text, n);
        size += n;
    }
    void put_number(uint32_t v)
    {
        char digits[10];
        size_t n = 0;
        do {
            digits[n++] = (char)('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            bytes[size++] = digits[--n];
    }
    std::string_view view() const { return std::string_view(bytes, size); }
};

static ip_static_tdb_names_key_buf ip_static_tdb_names_key(const char *vrf, const char *table, uint32_t afi,
                                                           uint32_t safi)
{
    ip_static_tdb_names_key_buf key;
    key.put(vrf, strnlen(vrf, IP_STATIC_TDB_NAME_SIZE));
    key.put("\n", 1);
    key.put(table, strnlen(table, IP_STATIC_TDB_NAME_SIZE));
    key.put("\n", 1);
    key.put_number(afi);
    key.put("/", 1);
    key.put_number(safi);
    return key;
}

static ip_static_tdb_names_key_buf ip_static_tdb_key_of(const ip_static_tdb_td *tdb)
{
    return ip_static_tdb_names_key(tdb->vrf_name, tdb->table_name, tdb->afi, tdb->safi);
}

static const std::vector<ip_static_tdb_td *> *ip_static_tdb_named(const ip_static_tdb_names_index &index,
                                                                  const char *vrf, const char *table, uint32_t afi,
                                                                  uint32_t safi)
{
    auto it = index.find(ip_static_tdb_names_key(vrf, table, afi, safi).view());
    return it != index.end() ? &it->second : nullptr;
}

static void ip_static_tdb_index_remove(ip_static_tdb_names_index &index, ip_static_tdb_td *tdb)
{
    auto it = index.find(ip_static_tdb_key_of(tdb).view());
    if (it == index.end())
        return;
    std::vector<ip_static_tdb_td *> &same = it->second;
    same.erase(std::remove(same.begin(), same.end(), tdb), same.end());
    if (same.empty())
        index.erase(it);
}

// The defined table of those names; of several, the one of lowest id.
static ip_static_tdb_td *ip_static_tdb_tree_find_by_names(const char *vrf, const char *table, uint32_t afi,
                                                          uint32_t safi)
{
    const std::vector<ip_static_tdb_td *> *same = ip_static_tdb_named(ip_static_tdb_defined_names, vrf, table, afi, safi);
    if (same == nullptr)
        return nullptr;
    return *std::min_element(same->begin(), same->end(),
                             [](const ip_static_tdb_td *a, const ip_static_tdb_td *b) { return a->tableid < b->tableid; });
}

// The undefined table of those names; of several, the newest (the list's
// front).
static ip_static_tdb_td *ip_static_tdb_undefined_find(const char *vrf, const char *table, uint32_t afi, uint32_t safi)
{
    const std::vector<ip_static_tdb_td *> *same =
        ip_static_tdb_named(ip_static_tdb_undefined_names, vrf, table, afi, safi);
    return same != nullptr ? same->back() : nullptr;
}

// The last look-up by names and what it found in each container: the items
// of a batch name the same table one after another, and each was a hash of
// the names and a search of both indexes, in verify and again in apply.
// It holds until a record enters or leaves either container (which is
// also the only way a record's id or state changes while it is found), so
// it never names a record that has gone; names that do not fit a record's
// field are not kept.
struct ip_static_tdb_names_memo {
    uint64_t generation = 0;  // of the containers when it was made; 0: none
    char vrf[IP_STATIC_TDB_NAME_SIZE];
    char table[IP_STATIC_TDB_NAME_SIZE];
    uint32_t afi;
    uint32_t safi;
    ip_static_tdb_td *defined;
    ip_static_tdb_td *undefined;
};
static ip_static_tdb_names_memo ip_static_tdb_memo;
static uint64_t ip_static_tdb_generation = 1;

static void ip_static_tdb_containers_changed(void)
{
    ip_static_tdb_generation++;
}

static bool ip_static_tdb_memo_fits(const char *vrf, const char *table)
{
    return strnlen(vrf, IP_STATIC_TDB_NAME_SIZE) < IP_STATIC_TDB_NAME_SIZE &&
           strnlen(table, IP_STATIC_TDB_NAME_SIZE) < IP_STATIC_TDB_NAME_SIZE;
}

// The defined and the undefined record of those names (either may be none),
// from the memo when it holds them.
static void ip_static_tdb_find_both(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                    ip_static_tdb_td **defined, ip_static_tdb_td **undefined)
{
    ip_static_tdb_names_memo &m = ip_static_tdb_memo;
    if (m.generation == ip_static_tdb_generation && m.afi == afi && m.safi == safi && strcmp(m.vrf, vrf) == 0 &&
        strcmp(m.table, table) == 0) {
        *defined = m.defined;
        *undefined = m.undefined;
        return;
    }
    *defined = ip_static_tdb_tree_find_by_names(vrf, table, afi, safi);
    *undefined = ip_static_tdb_undefined_find(vrf, table, afi, safi);
    if (!ip_static_tdb_memo_fits(vrf, table)) {
        m.generation = 0;
        return;
    }
    strcpy(m.vrf, vrf);
    strcpy(m.table, table);
    m.afi = afi;
    m.safi = safi;
    m.defined = *defined;
    m.undefined = *undefined;
    m.generation = ip_static_tdb_generation;
}

static void ip_static_tdb_undefined_push(ip_static_tdb_td *tdb)
{
    tdb->state = IP_STATIC_TDB_UNDEFINED;
    tdb->prev = nullptr;
    tdb->next = ip_static_tdb_undefined_list;
    if (tdb->next != nullptr)
        tdb->next->prev = tdb;
    ip_static_tdb_undefined_list = tdb;
    ip_static_tdb_undefined_names[std::string(ip_static_tdb_key_of(tdb).view())].push_back(tdb);
    ip_static_tdb_containers_changed();
}

// A record not in the list (never pushed, or unlinked) is left alone.
static void ip_static_tdb_undefined_unlink(ip_static_tdb_td *tdb)
{
    if (tdb->state != IP_STATIC_TDB_UNDEFINED)
        return;
    if (tdb->prev != nullptr)
        tdb->prev->next = tdb->next;
    else
        ip_static_tdb_undefined_list = tdb->next;
    if (tdb->next != nullptr)
        tdb->next->prev = tdb->prev;
    tdb->next = nullptr;
    tdb->prev = nullptr;
    tdb->state = IP_STATIC_TDB_NEW;
    ip_static_tdb_index_remove(ip_static_tdb_undefined_names, tdb);
    ip_static_tdb_containers_changed();
}

// Refuses a second record for an id already in the tree.
static bool ip_static_tdb_tree_insert(ip_static_tdb_td *tdb)
{
    if (!ip_static_tdb_tree.emplace(tdb->tableid, tdb).second)
        return false;
    ip_static_tdb_defined_names[std::string(ip_static_tdb_key_of(tdb).view())].push_back(tdb);
    tdb->state = IP_STATIC_TDB_DEFINED;
    ip_static_tdb_containers_changed();
    return true;
}

static bool ip_static_tdb_tree_remove(ip_static_tdb_td *tdb)
{
    auto it = ip_static_tdb_tree.find(tdb->tableid);
    if (it == ip_static_tdb_tree.end() || it->second != tdb)
        return false;
    ip_static_tdb_tree.erase(it);
    ip_static_tdb_index_remove(ip_static_tdb_defined_names, tdb);
    tdb->state = IP_STATIC_TDB_NEW;
    ip_static_tdb_containers_changed();
    return true;
}

// --- Lookups ------------------------------------------------------------------

ekkono ip_static_tdb_lookup_table(ip_static_tdb_tableid_td tableid, ip_static_tdb_td **tdb)
{
    *tdb = ip_static_tdb_tree_find(tableid);
    if (*tdb != nullptr)
        return 0;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 1);
    return IP_STATIC_ERR_NO_TDB;
}

ekkono ip_static_tdb_lookup(const char *vrf, const char *table, ip_static_tdb_tableid_td tableid, uint32_t afi,
                            uint32_t safi, ip_static_tdb_td **tdb)
{
    if (tableid != 0)
        return ip_static_tdb_lookup_table(tableid, tdb);
    // Every search of the undefined list by names is counted, found or not.
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 1);
    *tdb = ip_static_tdb_undefined_find(vrf, table, afi, safi);
    return *tdb != nullptr ? 0 : IP_STATIC_ERR_NO_TDB;
}

ekkono ip_static_tdb_tableid_lookup(const char *vrf, const char *table, ip_static_tdb_tableid_td *tableid,
                                    ip_static_tdb_vrfid_td *vrfid, uint32_t afi, uint32_t safi)
{
    if (vrf == nullptr || table == nullptr || tableid == nullptr || vrfid == nullptr)
        return IP_STATIC_ERR_INVALID_ARGS;
    *tableid = 0;
    *vrfid = 0;
    ip_static_tdb_td *tdb = nullptr, *undefined = nullptr;
    ip_static_tdb_find_both(vrf, table, afi, safi, &tdb, &undefined);
    if (tdb != nullptr) {
        *tableid = tdb->tableid;
        *vrfid = tdb->vrfid;
    } else if (undefined == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 1);
    }
    return 0;
}

ip_static_tdb_td *ip_static_tdb_find_by_names(const char *vrf, const char *table, uint32_t afi, uint32_t safi)
{
    ip_static_tdb_td *tdb = nullptr, *undefined = nullptr;
    ip_static_tdb_find_both(vrf, table, afi, safi, &tdb, &undefined);
    return tdb != nullptr ? tdb : undefined;
}

ekkono ip_static_tdb_lookup_by_table_name(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                          ip_static_tdb_td **tdb)
{
    *tdb = ip_static_tdb_tree_find_by_names(vrf, table, afi, safi);
    if (*tdb == nullptr)
        *tdb = ip_static_tdb_undefined_find(vrf, table, afi, safi);
    if (*tdb != nullptr)
        return 0;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
    return IP_STATIC_ERR_NO_VRF;
}

bool ip_static_tdb_has_routes(const ip_static_tdb_td *tdb)
{
    return (tdb->topology != nullptr && ip_static_topology_table_get_numb_routes(tdb->topology) != 0) ||
           (tdb->fallback_topology != nullptr && ip_static_topology_table_get_numb_routes(tdb->fallback_topology) != 0);
}

// --- Create -------------------------------------------------------------------

// The other modules' per-table parts, built in this order and undone in
// the reverse one.
enum { IP_STATIC_TDB_PART_RIB = 1, IP_STATIC_TDB_PART_NHDB, IP_STATIC_TDB_PART_IFDB, IP_STATIC_TDB_PART_TOPOLOGY };

// Releases a record that never made it into a container, with the parts
// that were built for it.
static void ip_static_tdb_free_unlinked(ip_static_tdb_td *tdb, int built)
{
    if (built >= IP_STATIC_TDB_PART_TOPOLOGY)
        ip_static_tdb_parts.topology_delete(tdb);
    if (built >= IP_STATIC_TDB_PART_IFDB)
        ip_static_tdb_parts.ifdb_delete(tdb);
    if (built >= IP_STATIC_TDB_PART_NHDB)
        ip_static_tdb_parts.nhdb_delete(tdb);
    if (built >= IP_STATIC_TDB_PART_RIB)
        (void)ip_static_tdb_parts.rib_deinit(tdb, false, false);
    ip_static_tdb_containers_changed();
    free(tdb);
}

static ip_static_tdb_td *ip_static_tdb_alloc(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                                             ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi)
{
    auto *tdb = static_cast<ip_static_tdb_td *>(calloc(1, sizeof(ip_static_tdb_td)));
    if (tdb == nullptr)
        return nullptr;
    ip_static_copy_str(tdb->vrf_name, sizeof(tdb->vrf_name), vrf);
    ip_static_copy_str(tdb->table_name, sizeof(tdb->table_name), table);
    tdb->afi = afi;
    tdb->safi = safi;
    tdb->tableid = tableid;
    tdb->vrfid = vrfid;
    tdb->colocation_op = -1;
    return tdb;
}

// Builds the other modules' per-table parts; *built says how far it got.
static ekkono ip_static_tdb_init_parts(ip_static_tdb_td *tdb, int *built)
{
    *built = 0;
    ekkono rc = ip_static_tdb_parts.rib_init(tdb, false);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_TABLE, 1);
        return rc;
    }
    *built = IP_STATIC_TDB_PART_RIB;
    if ((rc = ip_static_tdb_parts.nhdb_init(tdb)) != 0)
        return rc;
    *built = IP_STATIC_TDB_PART_NHDB;
    if ((rc = ip_static_tdb_parts.ifdb_init(tdb)) != 0)
        return rc;
    *built = IP_STATIC_TDB_PART_IFDB;
    if ((rc = ip_static_tdb_parts.topology_init(tdb)) != 0)
        return rc;
    *built = IP_STATIC_TDB_PART_TOPOLOGY;
    return 0;
}

// Finds the table with that id or creates it; *created says which. A new
// defined table goes into the tree; a new undefined one is the caller's.
static ekkono ip_static_tdb_create_table(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                                         ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi,
                                         ip_static_tdb_td **out, bool *created)
{
    *created = false;
    if (ip_static_tdb_lookup(vrf, table, tableid, afi, safi, out) == 0)
        return 0;

    ip_static_trace(IP_STATIC_TRC_TDB_CREATE, tableid);
    ip_static_tdb_td *tdb = ip_static_tdb_alloc(vrf, vrfid, table, tableid, afi, safi);
    if (tdb == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    int built = 0;
    ekkono rc = ip_static_tdb_init_parts(tdb, &built);
    if (rc == 0 && tableid != 0 && !ip_static_tdb_tree_insert(tdb)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        rc = IP_STATIC_ERR_NO_MEMORY;
    }
    if (rc != 0) {
        ip_static_tdb_free_unlinked(tdb, built);
        return rc;
    }
    ip_lib_evt_hist_add(ip_static_tdb_events, &tdb->evt_hist, IP_STATIC_TDB_EVT_CREATE);
    *out = tdb;
    *created = true;
    return 0;
}

ekkono ip_static_tdb_create(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                            ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi, ip_static_tdb_td **tdb)
{
    bool created = false;
    ekkono rc;
    if (tableid != 0) {
        rc = ip_static_tdb_create_table(vrf, vrfid, table, tableid, afi, safi, tdb, &created);
    } else {
        *tdb = ip_static_tdb_undefined_find(vrf, table, afi, safi);
        if (*tdb != nullptr)
            return 0;
        rc = ip_static_tdb_create_table(vrf, 0, table, 0, afi, safi, tdb, &created);
        if (rc == 0)
            ip_static_tdb_undefined_push(*tdb);
    }
    if (rc != 0)
        return rc;
    if (created && ip_static_main_is_static()) {
        ip_static_tdb_parts.reg_enqueue((*tdb)->vrf_name, (*tdb)->table_name, afi, safi);
        (*tdb)->registered = 1;
    }
    return 0;
}

// --- Up -----------------------------------------------------------------------

static uint32_t ip_static_tdb_default_ucast_id(uint32_t afi)
{
    return afi == VTR_AFI_IPV6 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();
}

// A connected or local process learns a table it did not know.
static ekkono ip_static_tdb_up_create(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                                      ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi,
                                      ip_static_tdb_td **tdb)
{
    ekkono rc = ip_static_tdb_create(vrf, vrfid, table, tableid, afi, safi, tdb);
    if (rc != 0) {
        TDB_DEBUG("TDB, %s: Cannot create table forVRF: %s table: %s", "ip_static_tdb_up", vrf, table);
        return rc;
    }
    if (tableid == ip_static_tdb_default_ucast_id(afi))
        (void)ip_static_tdb_parts.im_start();
    return 0;
}

// Gives an undefined table its ids. The id may already belong to another
// defined table: the record then stays undefined, with its routes.
static ekkono ip_static_tdb_define(ip_static_tdb_td *tdb, ip_static_tdb_vrfid_td vrfid,
                                   ip_static_tdb_tableid_td tableid)
{
    if (tableid == 0 || ip_static_tdb_tree_find(tableid) != nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ip_static_tdb_undefined_unlink(tdb);
    tdb->tableid = tableid;
    tdb->vrfid = vrfid;
    (void)ip_static_tdb_tree_insert(tdb);
    return 0;
}

// What a static table does once defined: tell its dependants, offer its
// routes to the RIB, bring its interfaces and next hops along.
static ekkono ip_static_tdb_static_up(ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    (void)ip_static_fallback_send_colocation_lists(tdb, true);
    ip_static_lblm_table_up(tdb);
    ekkono rc = ip_static_tdb_call(ip_static_tdb_parts.rib_up, tdb);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_TOPO, 1);
        return rc;
    }
    rc = ip_static_ifdb_tdb_up(tdb, vrf, table);
    if (rc != 0)
        TDB_DEBUG("TDB, %s: interfaces of table 0x%x not up: %s", "ip_static_tdb_up", tdb->tableid, ekko_strerror(rc));
    rc = ip_static_ifdb_global_up(tdb, vrf, table);
    if (rc != 0)
        TDB_DEBUG("TDB, %s: Null0 interfaces of table 0x%x not up: %s", "ip_static_tdb_up", tdb->tableid,
                  ekko_strerror(rc));
    rc = ip_static_nhdb_rib_reconnect(tdb);
    if (rc != 0)
        return rc;
    (void)ip_static_rib_batch_complete(0, "TDB up");
    return 0;
}

ekkono ip_static_tdb_up(const char *vrf, ip_static_tdb_vrfid_td vrfid, const char *table,
                        ip_static_tdb_tableid_td tableid, uint32_t afi, uint32_t safi, uint64_t handle)
{
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup(vrf, table, 0, afi, safi, &tdb);
    if (rc != 0) {
        if (ip_static_main_is_static()) {
            TDB_DEBUG("TDB, %s: Cannot find table for VRF: %s table: %s", "ip_static_tdb_up", vrf, table);
            return rc;
        }
        if (ip_static_tdb_tree_find(tableid) != nullptr) {
            ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, IP_STATIC_STEP_TDB_EXISTS, tableid);
            return 0;
        }
        rc = ip_static_tdb_up_create(vrf, vrfid, table, tableid, afi, safi, &tdb);
    } else {
        rc = ip_static_tdb_define(tdb, vrfid, tableid);
    }
    if (rc != 0)
        return rc;

    tdb->vtr_handle = handle;
    if (tdb->rib == nullptr) {
        rc = ip_static_tdb_parts.rib_init(tdb, false);
        if (rc != 0) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_TABLE, 1);
            return rc;
        }
    }
    if (!ip_static_main_is_static())
        return 0;
    return ip_static_tdb_static_up(tdb, vrf, table);
}

// --- Down ---------------------------------------------------------------------

// A static table's routes leave the RIB, and its interfaces go with it.
static ekkono ip_static_tdb_static_down(ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    ekkono rc = ip_static_tdb_call(ip_static_tdb_parts.rib_down, tdb);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_RIB_TOPO, 1);
        return rc;
    }
    (void)ip_static_rib_batch_complete(0, "TDB down");
    rc = ip_static_flush_rib_buffer();
    if (rc != 0)
        TDB_DEBUG("TDB, %s:DEINIT table  0x%xfailed with error %d \n", "ip_static_tdb_down", tdb->tableid, (int)rc);
    rc = ip_static_ifdb_tdb_down(tdb, vrf, table);
    if (rc == 0)
        rc = ip_static_ifdb_global_down(tdb, vrf, table);
    return rc;
}

// The last route of a static table went: its co-location list, pending
// empty, is withdrawn from the producer in a burst of its own.
static void ip_static_tdb_withdraw_colocation(ip_static_tdb_td *tdb)
{
    if (ip_static_vtr_prod_connected == 0 || tdb->colocation_op != VTR_P_TDL_MOD_EMPTY)
        return;
    static const uint32_t none[1] = {0};
    (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN);
    ekkono rc = ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_EMPTY, tdb->tableid, 0, none);
    if (rc != 0)
        TDB_DEBUG("TDB, %s: co-location withdraw of table 0x%x failed: %s", "ip_static_tdb_down", tdb->tableid,
                  ekko_strerror(rc));
    tdb->colocation_op = -1;
    (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_END);
}

static void ip_static_tdb_undefine(ip_static_tdb_td *tdb, uint32_t from_vtr)
{
    if (from_vtr == 0)
        ip_static_tdb_withdraw_colocation(tdb);

    ip_static_trace(IP_STATIC_TRC_TDB_DELETE, tdb->tableid);
    ip_lib_evt_hist_add(ip_static_tdb_events, &tdb->evt_hist, IP_STATIC_TDB_EVT_DELETE);
    if (!ip_static_tdb_tree_remove(tdb))
        qel_errmsg(qel_msg_rec_ip_static_tdb_delete_getfn(), LOG_ERR, tdb->tableid);
    ip_static_tdb_undefined_push(tdb);
    tdb->tableid = 0;
    tdb->vrfid = 0;

    if (from_vtr == 1 && ip_static_main_is_static())
        (void)ip_static_fallback_send_colocation_lists(tdb, false);
}

ekkono ip_static_tdb_down(const char *vrf, const char *table, ip_static_tdb_tableid_td tableid, uint32_t afi,
                          uint32_t safi, uint32_t from_vtr)
{
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup(vrf, table, tableid, afi, safi, &tdb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, IP_STATIC_STEP_TDB_MISSING, rc);
        return rc;
    }
    if (ip_static_main_is_static()) {
        rc = ip_static_tdb_static_down(tdb, vrf, table);
        if (rc != 0)
            return rc;
    }
    rc = ip_static_tdb_parts.rib_deinit(tdb, false, false);
    if (rc != 0)
        return rc;
    if (tdb->state == IP_STATIC_TDB_DEFINED)
        ip_static_tdb_undefine(tdb, from_vtr);
    return ip_static_tdb_delete(tdb);
}

// --- Delete -------------------------------------------------------------------

ekkono ip_static_tdb_delete(ip_static_tdb_td *tdb)
{
    if (tdb->state == IP_STATIC_TDB_DEFINED || ip_static_tdb_has_routes(tdb))
        return 0;
    ip_static_tdb_undefined_unlink(tdb);
    ip_static_tdb_parts.nhdb_delete(tdb);
    ip_static_tdb_parts.topology_delete(tdb);
    ip_static_tdb_parts.ifdb_delete(tdb);
    if (ip_static_main_is_static() && tdb->registered == 1) {
        ip_static_tdb_parts.unreg_enqueue(tdb->vtr_handle);
        tdb->registered = 0;
    }
    ip_static_tdb_containers_changed();
    free(tdb);
    return 0;
}

ekkono ip_static_tdb_down_phase2(ip_static_tdb_td *tdb)
{
    if (tdb->needs_cleanup == 0)
        return 0;
    if (ip_static_main_is_static()) {
        (void)ip_static_ifdb_tdb_down(tdb, tdb->vrf_name, tdb->table_name);
        (void)ip_static_ifdb_global_down(tdb, tdb->vrf_name, tdb->table_name);
    }
    (void)ip_static_tdb_parts.rib_deinit(tdb, false, false);
    if (tdb->state == IP_STATIC_TDB_DEFINED) {
        (void)ip_static_tdb_tree_remove(tdb);
        ip_static_tdb_undefined_push(tdb);
        tdb->tableid = 0;
        tdb->vrfid = 0;
    }
    return ip_static_tdb_delete(tdb);
}

// --- Walks and helpers ----------------------------------------------------------

int ip_static_tdb_walk(ip_static_tdb_walk_fn fn, ...)
{
    // The next table is found again after each callback, which may have
    // taken the current one out of the tree.
    auto it = ip_static_tdb_tree.begin();
    while (it != ip_static_tdb_tree.end()) {
        ip_static_tdb_tableid_td id = it->first;
        va_list ap;
        va_start(ap, fn);
        int rc = fn(it->second, ap);
        va_end(ap);
        if (rc != 0)
            return rc;
        it = ip_static_tdb_tree.upper_bound(id);
    }
    return 0;
}

int ip_static_tdb_call(ip_static_tdb_walk_fn fn, ip_static_tdb_td *tdb, ...)
{
    va_list ap;
    va_start(ap, tdb);
    int rc = fn(tdb, ap);
    va_end(ap);
    return rc;
}

ip_static_tdb_td *ip_static_tdb_get_first_undefined_tdb_list(void)
{
    return ip_static_tdb_undefined_list;
}

ekkono ip_static_tdb_fwd_ref_check_idb(const char *ifname, const char *vrf, const char *table)
{
    for (ip_static_tdb_td *tdb = ip_static_tdb_undefined_list; tdb != nullptr; tdb = tdb->next) {
        ekkono rc = ip_static_ifdb_tdb_check_idb(tdb, vrf, table, ifname);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// After a reconnect the registry hands out new handles for tables that are
// already defined, so the handle goes to the table of those names wherever
// it is kept: an old handle would leave the new registration behind when the
// table is deleted.
ekkono ip_static_tdb_update_reg_handle(const char *vrf, const char *table, uint32_t afi, uint32_t safi,
                                       uint64_t handle)
{
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup(vrf, table, 0, afi, safi, &tdb);
    if (rc != 0) {
        tdb = ip_static_tdb_tree_find_by_names(vrf, table, afi, safi);
        if (tdb == nullptr)
            return rc;
    }
    tdb->vtr_handle = handle;
    return 0;
}

void ip_static_undefined_tdb_register_all(void)
{
    for (ip_static_tdb_td *tdb = ip_static_tdb_undefined_list; tdb != nullptr; tdb = tdb->next)
        ip_static_tdb_parts.reg_enqueue(tdb->vrf_name, tdb->table_name, tdb->afi, tdb->safi);
}

void ip_static_tdb_set_path_timer(ip_static_tdb_td *tdb)
{
    tdb->path_timer = clk_get_stamp_fast();
}

// Operational data of tables: ip_static_tdb_oper.cc.
