// Explicit-path database.
//
// One record per explicit-path name that a static path goes through (the
// name kept whole), in a name-ordered tree, made by the topology event when
// the first path names it and freed with its last path. Making a record asks
// TE for the name's point-to-point auto-tunnel; TE's reports then drive the
// record (the TE client, ip_static_te.cc, calls back here):
//
//   UNKNOWN/DOWN --up report: state := 1, handle and label taken, every path offered---> UP
//   UP           --down report: every path withdrawn while state still reads 1-------> DOWN
//   UP           --up report: only the last report and its time change---------------> UP
//   UNKNOWN      --down report: only the last report and its time change-------------> UNKNOWN
//
// A path through the explicit path may be installed only while its record
// is up, through the tunnel's interface handle, with the tunnel's binding
// label. Flag 0x1 says TE accepted the auto-tunnel request; a record
// without it is asked for again by the client's next replay.
#include "ip_static_tedb.h"

#include <assert.h>
#include <stdlib.h>
#include <syslog.h>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_msg.h"
#include "ip_static_oper.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_te.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "qel_errmsg.h"

#define TEDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_TEDB_EVENTS, __VA_ARGS__)
#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

#define IP_STATIC_ERR_NO_TEDB IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TEDB)

static ip_static_tedb_db_td ip_static_tedb_db;

static const char *tedb_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

static const char *tedb_prefix(const ip_static_path_td *path)
{
    return path->route != nullptr ? ip_static_topology_addr_str(&path->route->prefix) : "";
}

static uint32_t tedb_prefix_len(const ip_static_path_td *path)
{
    return path->route != nullptr ? path->route->prefix_len : 0u;
}

// --- Records ---------------------------------------------------------------------------------

ekkono ip_static_tedb_lookup(const char *name, ip_static_tedb_td **tedb)
{
    assert(name != nullptr);
    *tedb = ip_static_tedb_db.lookup(name);
    return *tedb != nullptr ? 0 : IP_STATIC_ERR_NO_TEDB;
}

ekkono ip_static_tedb_create(const char *name, ip_static_tedb_td **tedb)
{
    if (ip_static_tedb_lookup(name, tedb) == 0)
        return 0;
    ip_static_tedb_td *made = ip_static_tedb_db.create(name);
    if (made == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    made->reset_flag(IP_STATIC_DEP_REGISTERED);
    // TE's answer is not looked at: a refused or unsent request is made
    // again by the next replay.
    (void)ip_static_te_api_p2p_auto_tun_add(made);
    TEDB_DEBUG("TEDB, %s: Created explicit path %s", tedb_proc(), made->name);
    *tedb = made;
    return 0;
}

// The withdrawal of the auto-tunnel a record's deletion makes; the record
// goes whatever it gives.
static void ip_static_tedb_withdraw(ip_static_tedb_td *tedb)
{
    TEDB_DEBUG("TEDB, %s: Deleting Explicit path %s", tedb_proc(), tedb->name);
    if (!tedb->test_flag(IP_STATIC_DEP_REGISTERED)) {
        TEDB_DEBUG("TEDB, %s: Explicit path not registered, res: %s", tedb_proc(), ekko_strerror(0));
        return;
    }
    ekkono rc = ip_static_te_api_p2p_auto_tun_del(tedb->name);
    if (rc != 0) {
        TEDB_DEBUG("TEDB, %s: Delete Explicit path failed, res: %s", tedb_proc(), ekko_strerror(rc));
        ip_static_trace(IP_STATIC_TRC_TEDB_DELETE_EXPLICIT_PATH_FAILED, rc);
        return;
    }
    tedb->reset_flag(IP_STATIC_DEP_REGISTERED);
    TEDB_DEBUG("TEDB, %s: Delete Explicit path success, res: %s", tedb_proc(), ekko_strerror(rc));
}

ekkono ip_static_tedb_delete(ip_static_tedb_td *tedb)
{
    // A record that paths still reference stays: their pointers would dangle.
    if (tedb == nullptr || tedb->ref_count != 0)
        return 0;
    ip_static_tedb_withdraw(tedb);
    if (!ip_static_tedb_db.erase(tedb))
        qel_errmsg(qel_msg_rec_ip_static_tedb_delete_getfn(), LOG_ERR, tedb->name);
    return 0;
}

static void ip_static_tedb_ref_debug(const ip_static_tedb_td *tedb)
{
    TEDB_DEBUG("TEDB, %s: ref count = %u, tedb flags = 0x%x, state = 0x%x", tedb_proc(), tedb->ref_count, tedb->flags,
               tedb->state);
}

ekkono ip_static_tedb_path_add(ip_static_tedb_td *tedb, ip_static_path_td *path)
{
    TEDB_DEBUG("TEDB, %s: Explicit path %s, adding path %s/%u, path flags = 0x%x", tedb_proc(), tedb->name,
               tedb_prefix(path), tedb_prefix_len(path), path->path_flags);
    if (!ip_static_tedb_db.path_add(tedb, path)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ip_static_tedb_ref_debug(tedb);
    return 0;
}

void ip_static_tedb_path_delete(ip_static_tedb_td *tedb, ip_static_path_td *path)
{
    const char *prefix = tedb_prefix(path);
    uint32_t len = tedb_prefix_len(path);
    TEDB_DEBUG("TEDB, %s: Explicit path %s, deleting path to %s/%u", tedb_proc(), tedb->name, prefix, len);
    if (tedb->paths.count(path) == 0)
        qel_errmsg(qel_msg_rec_ip_static_path_bp_delete_getfn(), LOG_ERR, prefix, len, "explicit-path", tedb->name);
    // The count goes down whether or not the reference was there; the
    // record goes with the last one, traced before it does.
    auto last = [](ip_static_tedb_td *rec) {
        ip_static_trace(IP_STATIC_TRC_TEDB_EXPLICIT_PATH_REF_COUNT, rec->name, rec->ref_count, rec->flags, rec->state);
        ip_static_tedb_withdraw(rec);
    };
    bool freed = false;
    ip_static_tedb_db.path_delete(tedb, path, last, &freed);
    if (!freed) {
        ip_static_trace(IP_STATIC_TRC_TEDB_EXPLICIT_PATH_REF_COUNT, tedb->name, tedb->ref_count, tedb->flags,
                        tedb->state);
        ip_static_tedb_ref_debug(tedb);
    }
}

int ip_static_tedb_explicit_path_resolved(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr && tedb->resolved() ? 1 : 0;
}

uint32_t ip_static_tedb_binding_label(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->binding_label : 0u;
}

uint32_t ip_static_tedb_ifh_from_tedb(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->ifh : 0u;
}

const char *ip_static_tedb_name_from_tedb(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->name : nullptr;
}

const char *ip_static_explicit_path_name_from_tedb(const ip_static_tedb_td *tedb)
{
    return ip_static_tedb_name_from_tedb(tedb);
}

uint32_t ip_static_tedb_state_from_tedb(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->state : 0u;
}

uint64_t ip_static_tedb_te_time_from_tedb(const ip_static_tedb_td *tedb)
{
    return tedb != nullptr ? tedb->last_time : 0u;
}

ip_static_tedb_td *ip_static_tedb_get_first(void)
{
    return ip_static_tedb_db.first();
}

ip_static_tedb_td *ip_static_tedb_get_next(const ip_static_tedb_td *tedb)
{
    return ip_static_tedb_db.next(tedb);
}

void ip_static_set_tedb_flag(ip_static_tedb_td *tedb, uint32_t bits)
{
    tedb->set_flag(bits);
}

void ip_static_reset_tedb_flag(ip_static_tedb_td *tedb, uint32_t bits)
{
    tedb->reset_flag(bits);
}

int ip_static_test_tedb_flag(const ip_static_tedb_td *tedb, uint32_t bits)
{
    return tedb->test_flag(bits) ? 1 : 0;
}

int ip_static_tedb_walk(ip_static_tedb_walk_fn fn, ...)
{
    va_list args;
    va_start(args, fn);
    int rc = ip_static_tedb_db.walk([&](ip_static_tedb_td *tedb) {
        va_list each;
        va_copy(each, args);
        int r = fn(tedb, each);
        va_end(each);
        return r;
    });
    va_end(args);
    return rc;
}

// --- The walk over the dependent paths ------------------------------------------------------

ekkono ip_static_tedb_paths_walk(ip_static_tedb_td *tedb, uint32_t up)
{
    auto debug = [&](const ip_static_path_td *path) {
        TEDB_DEBUG("TEDB, %s: prefix: %s; explicit_path: %s; up: 0x%x, path->status=0x%x", tedb_proc(),
                   tedb_prefix(path), tedb->name, up, path->status);
    };
    auto install = [&](ip_static_path_td *path) -> int64_t {
        debug(path);
        return ip_static_rib_new_path(ip_static_path_tdb(path), path);
    };
    auto withdraw = [&](ip_static_path_td *path) -> int64_t {
        debug(path);
        return ip_static_rib_old_path(ip_static_path_tdb(path), path);
    };
    // No last-path flag for explicit paths.
    auto last = [](const ip_static_path_td *) { return false; };
    auto failed = [&](ip_static_path_td *path, int64_t rc) {
        const ip_static_tdb_td *tdb = ip_static_path_tdb(path);
        qel_errmsg(qel_msg_rec_ip_static_rib_object_getfn(), LOG_ERR, tdb != nullptr ? tdb->tableid : 0u,
                   tedb_prefix(path), tedb_prefix_len(path), tedb->name, ekko_strerror((ekkono)rc));
    };
    return (ekkono)ip_static_tedb_db.paths_walk(
        tedb, up != 0 ? ip_static_dep_walk::INSTALL : ip_static_dep_walk::WITHDRAW, install, withdraw, last, failed);
}

// --- Operational data ------------------------------------------------------------------------

// The record's states as the operational record names them.
static uint32_t ip_static_tedb_oper_state(uint32_t state)
{
    return state <= IP_STATIC_DEP_STATE_DOWN ? state : 0u;
}

// Fills and encodes a record; *data is the caller's to free.
static ekkono ip_static_tedb_bag_encode(const ip_static_tedb_td *tedb, uint8_t **data, uint32_t *length)
{
    IP_STATIC_BD(tedb_bd) rec{};
    rec.state = ip_static_tedb_oper_state(tedb->state);
    rec.tunnel_ifh = tedb->ifh;
    rec.binding_label = tedb->binding_label;
    rec.flags = tedb->flags;
    rec.ref_count = tedb->ref_count;
    rec.last_te_time = tedb->last_time != 0 ? ip_static_get_time(tedb->last_time) : 0;
    rec.last_te_state = tedb->last_state;
    ip_static_path_addr_bd *paths = nullptr;
    uint32_t n = 0;
    if (ekkono rc = ip_static_oper_dep_paths(tedb->paths, &paths, &n); rc != 0)
        return rc;
    rec.paths.paths_len = n;
    rec.paths.paths_val = paths;
    ekkono rc = bag_encode(data, length, &rec, IP_STATIC_BD(tedb_bd_bag_getfn)());
    free(paths);
    return rc;
}

ekkono ip_static_tedb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    // Exactly one key: the explicit path's name.
    if (item == nullptr || request == nullptr || request->keys.count != IP_STATIC_OPER_KEY_VRF + 1)
        return KESTORE_ERR_NO_REQUEST;
    const char *name = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    DPX_DEBUG("DPX: %s", "ip_static_tedb_dpx_get");
    DPX_DEBUG("DPX: Get explicit path %s", name);
    return ip_static_tedb_db.dpx_get(name, item, ip_static_tedb_bag_encode, IP_STATIC_ERR_NO_TEDB);
}

ekkono ip_static_tedb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: %s", "ip_static_tedb_dpx_list");
    DPX_DEBUG("DPX: Listing tedbs");
    return ip_static_tedb_db.dpx_list(list, KESTORE_KIND_ITEM);
}

ekkono ip_static_tedb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: %s", "ip_static_tedb_dpx_datalist");
    DPX_DEBUG("DPX: Datalisting tedbs");
    return ip_static_tedb_db.dpx_datalist(datalist, ip_static_tedb_bag_encode);
}
