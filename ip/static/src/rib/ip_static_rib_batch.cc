// RIB client: the one batch buffer and the results of its sends.
//
// Per send cycle:
//
//   EMPTY    --a record appended (a table header first)-----------> FILLING
//   FILLING  --a call answered "full"------------------------------> FULL (still appending)
//   FULL     --next route header or table switch: sent ahead-------> EMPTY
//   FILLING, FULL --flush after the event: send, results applied--> EMPTY
//   any      --connection lost: discarded, nothing sent------------> EMPTY
//
// A batch sent ahead is one whose buffer filled up: it goes out, and the
// next one is filled while the RIB works on it. Its answer is taken, and
// its results applied, before the next batch is sent and at the latest by
// the flush after the event, so that no batch is in flight between events.
// The results of a batch may thus come after later changes of its paths
// were queued; they are applied as any result is, by the path's last
// operation, and leave alone an add that waits in the buffer being filled
// (the path's add_batch is the buffer's parity): neither a result nor the
// loss of the batch before takes that add's queued mark away.
//
// A send the RIB does not answer (refused, unreadable) hands the paths it
// carried to their tables' retry: queued adds are forgotten and offered
// again, queued deletes keep their withdraw bit and are sent again. The
// delete of a path freed before the RIB answered it is kept by the path's
// table until the answer comes, and sent again by the retry as well. A send
// that fails while the buffer makes room for more leaves the buffer empty:
// the record being added goes into it all the same, so that no decision is
// abandoned halfway for a batch that the retry takes care of.
#include <execinfo.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <array>
#include <deque>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "imc.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_msg.h"
#include "ip_static_ptv_db.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"
#include "platform_query.h"
#include "qel_errmsg.h"
#include "vtr.h"

#define RIB_DEBUG(option, ...) IP_STATIC_DEBUG(IP_STATIC_DBG_RIB_##option, __VA_ARGS__)

enum { IP_STATIC_ZAP_RIB_BATCH_SEND = 23, IP_STATIC_ZAP_RIB_PATH_RESULT = 24 };

// Labels a path add may carry.
#define IP_STATIC_LABEL_IPV6_EXPLICIT_NULL 2u
#define IP_STATIC_LABEL_IMPLICIT_TE 0x100004u
#define IP_STATIC_IFTYPE_EXPLICIT_NULL 36u

// Opaque records keyed by the next hop.
enum { IP_STATIC_OPAQUE_V4MAPPED = 2, IP_STATIC_OPAQUE_V4MAPPED_ARG = 3, IP_STATIC_OPAQUE_V4_ARG = 4,
       IP_STATIC_OPAQUE_NONE = 16 };
#define IP_STATIC_OPAQUE_ADDR_LEN 20u
#define IP_STATIC_OPAQUE_DATA_LEN 112u

ip_static_rib_batch_buffer *ip_static_rib_bb;
uint32_t ip_static_rib_bb_initialised;

static ekkono ip_static_rib_flush_full_buffer(void);

// Whether a path's add waits in the buffer being filled: the answer of a
// batch sent before it leaves such an add queued.
static bool ip_static_rib_add_in_open_buffer(const ip_static_path_td *path)
{
    const ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    return bb != nullptr && ip_static_topology_is_path_add_in_buffer(path) && path->add_batch == (bb->parity & 1u);
}

static const char *rib_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

// A next hop as text, "None" for a path without one.
static const char *nh_text_of(const ip_static_addr_td *nh)
{
    return nh != nullptr ? ip_static_topology_addr_str(nh) : "None";
}

static ip_rib_conn_t *rib_conn(void)
{
    return ip_static_rib_client.conn;
}

// --- Cookies ------------------------------------------------------------------------------------
//
// A path's add or delete carries the path's address as its cookie, and its
// result comes back with it: the result finds its path without a search by
// prefix. A path freed while a batch is unanswered (in flight or being
// filled) may still have results on the way; its address is kept as stale,
// with the batch being filled then, until the answer of that batch has been
// taken, and a result carrying it is matched by a search as before. A path
// with a next-hop VRF carries no cookie: its result names its fallback copy
// too, which only the search finds.

namespace {
struct stale_cookies_td {
    std::unordered_map<uint64_t, uint64_t> batch;  // cookie -> the last batch that may carry it
    std::deque<std::pair<uint64_t, uint64_t>> order;  // (batch, cookie), by batch
};
}  // namespace

static stale_cookies_td &ip_static_rib_stale_cookies()
{
    static stale_cookies_td *stale = new stale_cookies_td;
    return *stale;
}

static uint64_t ip_static_rib_cookie_of(const ip_static_path_td *path)
{
    if (path == nullptr || ip_static_path_extra(path).nh_tdb != nullptr)
        return 0;
    return (uint64_t)(uintptr_t)path;
}

// Whether a result may come back for a path queued until now.
static bool ip_static_rib_batch_unanswered(const ip_static_rib_batch_buffer *bb)
{
    return bb != nullptr && (bb->in_flight != 0 || !ip_rib_batch_buffer_is_empty(bb->rib_bb));
}

static void ip_static_rib_cookie_stale(const ip_static_path_td *path)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    uint64_t cookie = ip_static_rib_cookie_of(path);
    if (cookie == 0 || !ip_static_rib_batch_unanswered(bb))
        return;
    stale_cookies_td &stale = ip_static_rib_stale_cookies();
    try {
        stale.batch[cookie] = bb->seq;
        stale.order.emplace_back(bb->seq, cookie);
    } catch (const std::bad_alloc &) {
        // Without room to remember it, no result may name the path: the
        // batches on the way are answered first.
        stale.batch.erase(cookie);
        (void)ip_static_flush_rib_buffer();
    }
}

// The answers of every batch up to `seq` have been taken: their cookies
// name no freed path any more.
static void ip_static_rib_cookies_answered(uint64_t seq)
{
    stale_cookies_td &stale = ip_static_rib_stale_cookies();
    while (!stale.order.empty() && stale.order.front().first <= seq) {
        auto it = stale.batch.find(stale.order.front().second);
        if (it != stale.batch.end() && it->second <= seq)
            stale.batch.erase(it);
        stale.order.pop_front();
    }
}

// The live path a result's cookie names, or none.
static ip_static_path_td *ip_static_rib_cookie_path(uint64_t cookie)
{
    if (cookie == 0)
        return nullptr;
    const stale_cookies_td &stale = ip_static_rib_stale_cookies();
    if (!stale.batch.empty() && stale.batch.count(cookie) != 0)
        return nullptr;
    return reinterpret_cast<ip_static_path_td *>((uintptr_t)cookie);
}

uint32_t ip_static_rib_stale_cookie_count(void)
{
    return (uint32_t)ip_static_rib_stale_cookies().batch.size();
}

// --- The buffer --------------------------------------------------------------------------------

ekkono ip_static_rib_batch_buffer_init(void)
{
    if (ip_static_rib_bb_initialised != 0)
        return 0;
    auto *bb = static_cast<ip_static_rib_batch_buffer *>(calloc(1, sizeof(ip_static_rib_batch_buffer)));
    if (bb == nullptr) {
        RIB_DEBUG(BATCHES, "RIB, %s: Failed to malloc batch buffer %s", rib_proc(), "");
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    bb->rib_bb = ip_rib_batch_buffer_allocate(rib_conn());
    bb->rib_bb_res = ip_rib_batch_args_out_allocate(rib_conn());
    bb->flight_res = ip_rib_batch_args_out_allocate(rib_conn());
    if (bb->rib_bb == nullptr || bb->rib_bb_res == nullptr || bb->flight_res == nullptr) {
        RIB_DEBUG(BATCHES, "RIB, %s: Failed to alloc rib_bb or rib_bb_res", rib_proc());
        ip_rib_batch_buffer_free(bb->rib_bb);
        ip_rib_batch_args_out_free(bb->rib_bb_res);
        ip_rib_batch_args_out_free(bb->flight_res);
        free(bb);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    (void)ip_rib_batch_buffer_init2(rib_conn(), bb->rib_bb);
    ip_static_rib_bb = bb;
    ip_static_rib_bb_initialised = 1;
    RIB_DEBUG(BATCHES, "RIB, %s:Inited batch buffer ", rib_proc());
    return 0;
}

static void ip_static_rib_batch_counters_reset(ip_static_rib_batch_buffer *bb)
{
    bb->table_id = 0;
    bb->overflow_route_counter = 0;
    bb->state = 0;
    bb->tables = bb->routes = bb->path_add = bb->path_delete = 0;
    bb->sent_count = 0;
}

void ip_static_rib_batch_buffer_reset(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (bb == nullptr)
        return;
    ip_static_rib_batch_counters_reset(bb);
    (void)ip_rib_batch_buffer_init2(rib_conn(), bb->rib_bb);
    RIB_DEBUG(BATCHES, "RIB, %s: After reset buffer is %s empty \n", rib_proc(),
              ip_rib_batch_buffer_is_empty(bb->rib_bb) ? "" : "not");
}

void ip_static_rib_batch_buffer_discard(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (bb == nullptr)
        return;
    ip_static_rib_batch_counters_reset(bb);
    // A batch in flight went with its connection: its answer never comes,
    // and the reconnect offers its paths again.
    bb->in_flight = 0;
    bb->flight_count = 0;
    bb->parity ^= 1;
    ip_static_rib_cookies_answered(bb->seq++);
    if (rib_conn() != nullptr)
        (void)ip_rib_batch_buffer_init2(rib_conn(), bb->rib_bb);
}

int ip_static_rib_batch_buffer_check_sanity(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    return bb != nullptr && (bb->tables != 0 || bb->routes != 0) && !ip_rib_batch_buffer_is_empty(bb->rib_bb);
}

void ip_static_print_buffer_stats(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (bb == nullptr || rib_conn() == nullptr)
        return;
    bool empty = ip_rib_batch_buffer_is_empty(bb->rib_bb) != 0;
    RIB_DEBUG(BATCHES,
              "#overflow route  = %d, #routes = %d,#tables  = %d,path_add =%d, path_delete = %d buffer = %s empty, "
              "state = %s full \n",
              (int)bb->overflow_route_counter, (int)bb->routes, (int)bb->tables, (int)bb->path_add,
              (int)bb->path_delete, empty ? "is " : "not", bb->state != 0 ? "is " : "not");
    ip_static_trace(IP_STATIC_TRC_OVERFLOW_ROUTE_ROUTES_TABLES, bb->overflow_route_counter, bb->routes, bb->tables,
                    bb->path_add, bb->path_delete, empty ? "is" : "not", bb->state != 0 ? "is" : "not");
}

void ip_static_debug_format_traceback(void)
{
    if (!ip_static_debug_on(IP_STATIC_DBG_RIB_BATCHES))
        return;
    void *frames[12];
    int n = backtrace(frames, 12);
    char text[12 * 9 + 1] = "";
    size_t at = 0;
    for (int i = 0; i < n && at + 9 < sizeof text; i++)
        at += (size_t)snprintf(text + at, sizeof text - at, "%08x ", (unsigned)(uintptr_t)frames[i]);
    ip_static_debug_print(IP_STATIC_DBG_RIB_BATCHES, "%s -Traceback= %s", rib_proc(), text);
}

void ip_static_handle_send_error(ekkono code)
{
    RIB_DEBUG(BATCHES, "Send failed, handle rib error 0x%x\n", (unsigned)code);
}

ekkono ip_static_rib_batch_buffer_result(ip_static_tdb_td *tdb, int result)
{
    uint32_t tableid = tdb != nullptr ? tdb->tableid : 0;
    if (result == IP_RIB_BATCH_OK)
        return 0;
    if (result == IP_RIB_BATCH_FULL) {
        ip_static_rib_bb->state = 1;
        ip_static_trace(IP_STATIC_TRC_RIB_BATCH_BUFFER_FULL, tableid);
        ip_static_print_buffer_stats();
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; in buffer tbl id = 0x%x Batch buffer full", rib_proc(), tableid,
                  ip_static_rib_bb->table_id);
        return 0;
    }
    if (result == IP_RIB_BATCH_ERR)
        ip_static_trace(IP_STATIC_TRC_RIB_RX_BATCH_BUFFER_FAILURE, tableid);
    else
        ip_static_trace(IP_STATIC_TRC_RIB_RX_BAD_ERROR_CODE, tableid, result);
    ip_static_print_buffer_stats();
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_CONSTRUCT, 1);
    return IP_STATIC_ERR_BATCH_BUILD;
}

int ip_static_rib_need_to_flush_buffer(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    return bb != nullptr && bb->state == 1 && bb->overflow_route_counter > 0;
}

static void ip_static_rib_batch_note_table(ip_static_rib_batch_buffer *bb, uint32_t tableid)
{
    for (uint32_t i = 0; i < bb->sent_count; i++)
        if (bb->sent_tables[i] == tableid)
            return;
    if (bb->sent_count == bb->sent_cap) {
        uint32_t cap = bb->sent_cap != 0 ? bb->sent_cap * 2 : 8;
        auto *grown = static_cast<uint32_t *>(realloc(bb->sent_tables, cap * sizeof(uint32_t)));
        if (grown == nullptr)
            return;
        bb->sent_tables = grown;
        bb->sent_cap = cap;
    }
    bb->sent_tables[bb->sent_count++] = tableid;
}

ekkono ip_static_rib_buffer_insert_table(ip_static_tdb_td *tdb)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    int res = ip_rib_batch_table_init(rib_conn(), bb->rib_bb, tdb->tableid, tdb->rib->client_id);
    ekkono rc = ip_static_rib_batch_buffer_result(tdb, res);
    ip_static_trace(IP_STATIC_TRC_TABLE_INSERT, tdb->tableid, rc);
    if (rc == 0) {
        bb->table_id = tdb->tableid;
        bb->tables++;
        ip_static_rib_batch_note_table(bb, tdb->tableid);
    }
    return rc;
}

void ip_static_rib_batch_buffer_check_table_id(ip_static_tdb_td *tdb)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (bb == nullptr)
        return;
    RIB_DEBUG(TABLES, "RIB, %s: buffer table id 0x%x, tdb->tableid = 0x%x num_paths = %d", rib_proc(), bb->table_id,
              tdb->tableid, (int)bb->path_add);
    if (bb->table_id == tdb->tableid)
        return;
    uint16_t max_paths = (uint16_t)platform_get_max_loadbalance_paths();
    if (bb->state == 1 || !ip_rib_batch_buffer_table_fits(rib_conn(), bb->rib_bb, max_paths, 0)) {
        RIB_DEBUG(BATCHES, "RIB, %s: Buffer is full, flush it now\n", rib_proc());
        // A failed send leaves the buffer empty, its batch to the retry.
        ekkono rc = ip_static_rib_flush_full_buffer();
        if (rc != 0)
            qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "flush before table insert", tdb->tableid,
                       ekko_strerror(rc));
    }
    RIB_DEBUG(ROUTES, "Initializing table on batch buffer, table 0x%x\n", tdb->tableid);
    ekkono rc = ip_static_rib_buffer_insert_table(tdb);
    if (rc != 0)
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "table insert", tdb->tableid, ekko_strerror(rc));
}

// --- Records -------------------------------------------------------------------------------------

// The best tag of a route and the has_best_tag bits of its paths.
static uint32_t ip_static_rib_best_tag(ip_static_route_td *route)
{
    const ip_static_path_status_td gone = IP_STATIC_PATH_NEED_WITHDRAW | IP_STATIC_PATH_WITHDRAW;
    uint32_t best = 0;
    if (ip_static_rib_client.static_flag == 0) {
        for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
            if (const ip_static_if_address_td *addrs = ip_static_path_extra(p).if_addrs) {
                uint32_t tag = 0;
                for (const ip_static_if_address_td *a = addrs; a != nullptr; a = a->next)
                    tag = a->tag > tag ? a->tag : tag;
                p->path_tag = tag;
            }
            if ((p->status & gone) == 0 && p->path_tag > best)
                best = p->path_tag;
        }
        return best;
    }
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if ((p->status & gone) != 0 || p->distance != route->best_distance || p->path_tag <= best)
            continue;
        if (ip_static_rib_path_resolved(p))
            best = p->path_tag;
    }
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        bool has = p->path_tag == best && p->distance == route->best_distance && (p->status & gone) == 0 &&
                   ip_static_rib_path_resolved(p);
        if (has)
            ip_static_topology_set_path_has_best_tag(p);
        else
            ip_static_topology_reset_path_has_best_tag(p);
    }
    return best;
}

ekkono ip_static_rib_route_insert(ip_static_tdb_td *tdb, ip_static_route_td *route, uint32_t distance, uint32_t tag,
                                  uint32_t algorithm, uint32_t prefer_rib_over_ldp, uint32_t flush)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (tdb->rib == nullptr || bb == nullptr)
        return IP_STATIC_ERR_RIB_CONNECTION;
    uint16_t max_paths = (uint16_t)platform_get_max_loadbalance_paths();
    RIB_DEBUG(ROUTES, "RIB, %s: Dest = %s/%u tag = %u flush_path = %u", rib_proc(),
              ip_static_topology_addr_str(&route->prefix), route->prefix_len, tag, flush);
    ip_static_trace(IP_STATIC_TRC_RIB_STARTING_ROUTE_DIST, tdb->tableid, &route->prefix, route->prefix_len, distance);
    RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x; Starting route %s/%u; Dist:%u", rib_proc(), tdb->tableid,
              ip_static_topology_addr_str(&route->prefix), route->prefix_len, distance);
    if (ip_static_rib_need_to_flush_buffer() || !ip_rib_batch_buffer_route_fits(rib_conn(), bb->rib_bb, max_paths)) {
        RIB_DEBUG(BATCHES, "RIB, %s: Buffer is full, flush it now\n", rib_proc());
        ip_static_print_buffer_stats();
        // A failed send leaves the buffer empty, its batch to the retry:
        // the header goes into the next one.
        ekkono rc = ip_static_rib_flush_full_buffer();
        if (rc != 0)
            qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "route insert", tdb->tableid,
                       ekko_strerror(rc));
    }
    uint32_t best_tag = ip_static_rib_best_tag(route);
    ip_static_rib_batch_buffer_check_table_id(tdb);
    RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x prefix %s : insert into buffer\n", rib_proc(), tdb->tableid,
              ip_static_topology_addr_str(&route->prefix));
    ekkono rc = ip_static_rib_batch_buffer_result(
        tdb, ip_rib_batch_buffer_init_route(rib_conn(), bb->rib_bb, route->prefix.bytes, route->prefix_len));
    if (rc != 0) {
        RIB_DEBUG(ROUTES, "Init batch buffer, table 0x%x, RIB error %s", tdb->tableid, ekko_strerror(rc));
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "RIB batch buffer init for local label",
                   tdb->tableid, ekko_strerror(rc));
        return rc;
    }
    ip_rib_route_in_t *in = bb->rib_bb->route_in;
    if (in == nullptr || in->borfi_type != IP_RIB_REC_OPEN) {
        ip_static_main_internal_msg("ip_static_rib", "route record open");
        abort();
    }
    uint64_t ext = 0;
    if ((algorithm & 0xff) != 0) {
        ip_rib_srv6_algo_t algo{};
        memcpy(algo.prefix, route->prefix.bytes, IP_STATIC_ADDR_LEN);
        algo.algorithm = (uint8_t)algorithm;
        if (ip_rib_batch_buffer_route_set_srv6_algo(rib_conn(), bb->rib_bb, &algo) == IP_RIB_BATCH_OK)
            RIB_DEBUG(ROUTES, "flex_algo was set for srv6");
        ext |= IP_RIB_EXT_FLEX_ALGO;
    }
    if (prefer_rib_over_ldp != 0)
        ext |= IP_RIB_EXT_PREFER_RIB;
    if (ext != 0) {
        in->ext_flags = ext;
        RIB_DEBUG(ROUTES, "extended_flag was set corresponding to flex_algo");
    }
    in->distance = (uint16_t)distance;
    in->tag = best_tag;
    if (flush != 0)
        in->flags |= IP_RIB_ROUTE_FLAG_FLUSH;
    else
        in->flags &= (uint8_t)~IP_RIB_ROUTE_FLAG_FLUSH;
    in->local_label = route->local_label;
    RIB_DEBUG(ROUTES, "RIB, %s: Setting the local label 0x%x for route %s/%u", rib_proc(), route->local_label,
              ip_static_topology_addr_str(&route->prefix), route->prefix_len);
    rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_add_route3(rib_conn(), bb->rib_bb));
    if (rc != 0) {
        RIB_DEBUG(ROUTES, "RIB, %s Add Route failed for local label 0x%x %s/%utable 0x%x, RIB error %s", rib_proc(),
                  route->local_label, ip_static_topology_addr_str(&route->prefix), route->prefix_len, tdb->tableid,
                  ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR,
                   "RIB batch buffer add route failed for local label",
                   tdb->tableid, ekko_strerror(rc));
        return rc;
    }
    bb->routes++;
    if (bb->state == 1) {
        bb->overflow_route_counter++;
        RIB_DEBUG(BATCHES, "RIB, %s: overflow_route_counter updates to %d\n", rib_proc(),
                  (int)bb->overflow_route_counter);
    }
    RIB_DEBUG(ROUTES, "RIB, %s: Dest = %s/%u, best-tag = %u, flush_path = %u, dist = %d. Route-insert successful",
              rib_proc(), ip_static_topology_addr_str(&route->prefix), route->prefix_len, best_tag, flush,
              (int)distance);
    return 0;
}

// The opaque key of a next hop; type IP_STATIC_OPAQUE_NONE when it has none.
static uint32_t ip_static_rib_opaque_key(const ip_static_addr_td *nh, uint32_t rib_path_arg, uint8_t *key,
                                         uint32_t *key_len)
{
    uint8_t record[IP_STATIC_OPAQUE_ADDR_LEN] = {};
    *key_len = 0;
#ifdef IP_STATIC_IPV4
    if (rib_path_arg == 0)
        return IP_STATIC_OPAQUE_NONE;
    uint16_t family = 2;
    memcpy(record, &family, sizeof family);
    memcpy(record + 4, nh->bytes, 4);
    uint16_t arg = (uint16_t)rib_path_arg;
    memset(key, 0, 4);
    memcpy(key, &arg, sizeof arg);
    memcpy(key + 4, record, sizeof record);
    *key_len = 24;
    return IP_STATIC_OPAQUE_V4_ARG;
#else
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(nh->bytes, mapped, sizeof mapped) != 0)
        return IP_STATIC_OPAQUE_NONE;
    uint16_t family = 10;
    memcpy(record, &family, sizeof family);
    memcpy(record + 4, nh->bytes, 16);
    if (rib_path_arg == 0) {
        memcpy(key, record, sizeof record);
        *key_len = IP_STATIC_OPAQUE_ADDR_LEN;
        return IP_STATIC_OPAQUE_V4MAPPED;
    }
    uint16_t arg = (uint16_t)rib_path_arg;
    memset(key, 0, 4);
    memcpy(key, &arg, sizeof arg);
    memcpy(key + 4, record, sizeof record);
    *key_len = 24;
    return IP_STATIC_OPAQUE_V4MAPPED_ARG;
#endif
}

static ekkono ip_static_rib_opaque(ip_static_tdb_td *tdb, const ip_static_addr_td *nh, uint32_t rib_path_arg, bool add)
{
    ip_rib_batch_buffer_t *rbb = ip_static_rib_bb->rib_bb;
    uint8_t key[24];
    uint32_t key_len = 0;
    uint32_t type = ip_static_rib_opaque_key(nh, rib_path_arg, key, &key_len);
    if (type == IP_STATIC_OPAQUE_NONE)
        return 0;
    ekkono rc;
    if (add) {
        uint32_t data_len = type == IP_STATIC_OPAQUE_V4_ARG ? IP_STATIC_OPAQUE_DATA_LEN : 0;
        if (!ip_rib_batch_opaque_add_fits(rbb, key_len, data_len))
            return 0;
        if ((rc = ip_static_rib_batch_buffer_result(
                 tdb, ip_rib_batch_buffer_opaque_add_init(rib_conn(), rbb, type, key_len, data_len))) != 0)
            return rc;
        if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_opaque_set_key(rbb, key_len, key))) != 0)
            return rc;
        if (data_len != 0) {
            uint8_t data[IP_STATIC_OPAQUE_DATA_LEN] = {0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04,
                                                       0x00, 0x00, 0x08, 0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC, 0xDD,
                                                       0xDD};
            if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_opaque_set_data(rbb, data_len, data))) !=
                0)
                return rc;
        }
    } else {
        if (!ip_rib_batch_opaque_del_fits(rbb, key_len))
            return 0;
        if ((rc = ip_static_rib_batch_buffer_result(
                 tdb, ip_rib_batch_buffer_opaque_del_init(rib_conn(), rbb, type, key_len))) != 0)
            return rc;
        if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_opaque_set_key(rbb, key_len, key))) != 0)
            return rc;
    }
    return ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_opaque_set_done(rbb));
}

static ip_rib_path_in_t *ip_static_rib_open_path(void)
{
    ip_rib_path_in_t *in = ip_static_rib_bb->rib_bb->path_in;
    if (in == nullptr || in->bapfi_type != IP_RIB_REC_OPEN) {
        ip_static_main_internal_msg("ip_static_rib", "path record open");
        abort();
    }
    return in;
}

ekkono ip_static_rib_path_install(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (tdb->rib == nullptr || bb == nullptr)
        return IP_STATIC_ERR_RIB_CONNECTION;
    ip_static_route_td *route = path->route;
    uint32_t default_metric = ip_static_main_get_default_metric();
    uint32_t load_metric = path->metric > default_metric ? path->metric : default_metric;
    const ip_static_addr_td *nh = ip_static_topology_nh_from_path(path);
    RIB_DEBUG(ROUTES,
              "RIB, %s: Dest = %s/%u Nh = %s tag = %u  load_metric = %d, prefix_sid=%d, algorithm = %u "
              "prefer_rib_over_ldp = %u",
              rib_proc(), ip_static_topology_addr_str(&route->prefix), route->prefix_len, nh_text_of(nh),
              path->path_tag, (int)load_metric, (int)route->prefix_sid, (unsigned)path->algorithm,
              (unsigned)x.prefer_rib_over_ldp);
    uint32_t ifh = ip_static_rib_path_ifh(path);
    ip_static_trace(IP_STATIC_TRC_RIB_PATH_NH_IF_FLAGS, tdb->tableid, 0, nh_text_of(nh), ifh, path->path_flags,
                    path->distance);
    RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x;     %s path; NH %s; If:0x%x (%s); Flags:0x%x; (Dist:%u, Tag:%u)", rib_proc(),
              tdb->tableid, "Adding", nh_text_of(nh), ifh, ip_static_topology_if_name_from_path(path),
              path->path_flags, path->distance, path->path_tag);

    ip_static_addr_td next_hop{};
    bool keyed = false;
    if (nh != nullptr) {
        next_hop = *nh;
        keyed = true;
    } else if (ip_static_rib_client.connected_flag != 0 && ip_static_topology_if_addr_from_path(path) != nullptr) {
        next_hop = *ip_static_topology_if_addr_from_path(path);
        keyed = true;
    }
    // One next-hop table for the add, the delete and the match of their
    // results.
    uint32_t nh_tableid = ip_static_rib_path_nh_tableid(path);
    ip_rib_addr_desc_t source{};
    source.family = IP_STATIC_AFI;
    ekkono rc = ip_static_rib_batch_buffer_result(
        tdb, ip_rib_batch_buffer_add_path_init(rib_conn(), bb->rib_bb, ifh, next_hop.bytes, nh_tableid,
                                               x.rib_path_arg, &source, 0));
    if (rc != 0)
        return rc;
    ip_rib_path_in_t *in = ip_static_rib_open_path();
    in->cookie = ip_static_rib_cookie_of(path);
    in->reserved4 = 0;
    in->path_flags = path->path_flags;
    in->weight = 1;
    in->load_metric = load_metric;
    uint32_t label = x.vrf_label;
    if (IP_STATIC_AFI == IP_RIB_AFI_IPV6 && label == IP_STATIC_NO_LABEL &&
        ((path->idb != nullptr && ip_static_ifdb_iftype_from_idb(path->idb) == IP_STATIC_IFTYPE_EXPLICIT_NULL) ||
         x.tedb != nullptr)) {
        label = IP_STATIC_LABEL_IPV6_EXPLICIT_NULL;
        RIB_DEBUG(ROUTES, "RIB, %s: Setting MPLS_IETF_IPV6_EXPLICIT_NULL_LABEL for  Dest = %s/%u ", rib_proc(),
                  ip_static_topology_addr_str(&route->prefix), route->prefix_len);
    }
    if (x.tedb != nullptr) {
        (void)ip_rib_batch_buffer_path_set_binding_label(rib_conn(), bb->rib_bb,
                                                         ip_static_path_deps.tedb_binding_label(x.tedb));
        if (label == IP_STATIC_NO_LABEL)
            label = IP_STATIC_LABEL_IMPLICIT_TE;
    } else if (x.ptv_db != nullptr) {
        (void)ip_rib_batch_buffer_path_set_binding_label(rib_conn(), bb->rib_bb,
                                                         ip_static_ptv_db_binding_label(x.ptv_db));
    }
    in = ip_static_rib_open_path();
    in->label = label;
    in->label_present = label != IP_STATIC_NO_LABEL ? 1 : 0;
    if ((rc = ip_static_rib_batch_buffer_result(
             tdb, ip_rib_batch_buffer_path_set_ecomms_array(rib_conn(), bb->rib_bb, nullptr))) != 0)
        return rc;
    if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_add_path_done(rib_conn(), bb->rib_bb))) != 0)
        return rc;
    bb->path_add++;
    RIB_DEBUG(BATCHES, "RIB, %s: Setting the last op to add", rib_proc());
    ip_static_path_rib_add_queued(path, bb->parity);
    if (keyed)
        return ip_static_rib_opaque(tdb, &next_hop, x.rib_path_arg, true);
    return 0;
}

// What a path's delete names: the handle, next hop and next-hop table it
// is sent with, and matched with in the RIB's answer.
namespace {
struct del_target_td {
    uint32_t ifh;
    ip_static_addr_td next_hop;  // all zero for none
    bool has_next_hop;
    uint32_t nh_tableid;
};
}  // namespace

static del_target_td ip_static_rib_del_target(const ip_static_path_td *path)
{
    del_target_td t{};
    // The same handle as the add, so that the delete names the path added.
    t.ifh = ip_static_rib_path_ifh(path);
    const ip_static_addr_td *nh = ip_static_topology_nh_from_path(path);
    if (nh != nullptr) {
        t.next_hop = *nh;
        t.has_next_hop = true;
    } else if (ip_static_rib_client.connected_flag != 0) {
        t.ifh = 0;
    }
    t.nh_tableid = ip_static_rib_path_nh_tableid(path);
    return t;
}

// Appends a path delete; `path`, when given, gets last operation delete.
static ekkono ip_static_rib_queue_delete(ip_static_tdb_td *tdb, const del_target_td &t, uint32_t rib_path_arg,
                                         ip_static_path_td *path)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    ekkono rc = ip_static_rib_batch_buffer_result(
        tdb, ip_rib_batch_buffer_del_path_init(rib_conn(), bb->rib_bb, t.ifh, t.next_hop.bytes, t.nh_tableid,
                                               rib_path_arg));
    if (rc != 0)
        return rc;
    bb->path_delete++;
    ip_static_rib_open_path()->cookie = ip_static_rib_cookie_of(path);
    if (path != nullptr) {
        RIB_DEBUG(BATCHES, "RIB, %s: Setting the last op to delete", rib_proc());
        ip_static_path_rib_delete_queued(path);
    }
    if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_path_set_reflect(rib_conn(), bb->rib_bb, 0))) !=
        0)
        return rc;
    if ((rc = ip_static_rib_batch_buffer_result(tdb, ip_rib_batch_buffer_del_path_done(rib_conn(), bb->rib_bb))) != 0)
        return rc;
    if (t.has_next_hop)
        return ip_static_rib_opaque(tdb, &t.next_hop, rib_path_arg, false);
    return 0;
}

ekkono ip_static_rib_path_withdraw(ip_static_tdb_td *tdb, ip_static_path_td *path)
{
    const ip_static_path_extra_td &x = ip_static_path_extra(path);
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (tdb->rib == nullptr || bb == nullptr)
        return IP_STATIC_ERR_RIB_CONNECTION;
    ip_static_route_td *route = path->route;
    const ip_static_addr_td *nh = ip_static_topology_nh_from_path(path);
    const char *nh_text = nh_text_of(nh);
    RIB_DEBUG(ROUTES, "RIB, %s: Dest = %s/%u Nh = %s tag = %u", rib_proc(), ip_static_topology_addr_str(&route->prefix),
              route->prefix_len, nh_text, path->path_tag);
    uint32_t ifh = ip_static_rib_path_ifh(path);
    ip_static_trace(IP_STATIC_TRC_RIB_PATH_NH_IF_FLAGS, tdb->tableid, 1, nh_text, ifh, path->path_flags,
                    path->distance);
    RIB_DEBUG(ROUTES, "RIB, %s: Tbl:0x%x;     %s path; NH %s; If:0x%x (%s); Flags:0x%x; (Dist:%u, Tag:%u)", rib_proc(),
              tdb->tableid, "Deleting", nh_text, ifh, ip_static_topology_if_name_from_path(path), path->path_flags,
              path->distance, path->path_tag);
    // A path without a handle of its own; a connected path's handle 0
    // below is how its delete is sent, not a missing handle.
    if (ifh == 0) {
        RIB_DEBUG(ROUTES, "RIB, %s: Passing NULL ifhandle to RIB to withdraw. Dest = %s/%u Nh = %s.", rib_proc(),
                  ip_static_topology_addr_str(&route->prefix), route->prefix_len, nh_text);
        ip_static_trace(IP_STATIC_TRC_RIB_PASSING_NULL_IFHANDLE_RIB, &route->prefix, route->prefix_len, nh_text);
    }
    return ip_static_rib_queue_delete(tdb, ip_static_rib_del_target(path), x.rib_path_arg, path);
}

// --- Deletes of paths that are gone -------------------------------------------------------------
//
// A path freed while the RIB has not answered its delete (queued, in a
// batch in flight, or refused) leaves the delete with its table: were its
// batch lost or the delete refused, nothing in the process would withdraw
// the route again, and the RIB would keep it for good. The RIB's successful
// answer takes the delete out; the table's retry sends the rest again,
// except a delete whose key a path of the process holds again by then (that
// path's own state decides what the RIB gets).

namespace {
// prefix, prefix length, next hop, interface handle, next-hop table id
using gone_key_td = std::array<uint8_t, 2 * IP_STATIC_ADDR_LEN + 1 + 8>;
struct gone_delete_td {
    uint32_t rib_path_arg;
    uint32_t distance;
};
}  // namespace

struct ip_static_rib_gone_deletes {
    std::map<gone_key_td, gone_delete_td> deletes;
};

static gone_key_td ip_static_rib_gone_key(const ip_static_addr_td &prefix, uint32_t prefix_len,
                                          const ip_static_addr_td &next_hop, uint32_t ifh, uint32_t nh_tableid)
{
    gone_key_td k{};
    uint8_t *at = k.data();
    memcpy(at, prefix.bytes, IP_STATIC_ADDR_LEN);
    at += IP_STATIC_ADDR_LEN;
    *at++ = (uint8_t)prefix_len;
    memcpy(at, next_hop.bytes, IP_STATIC_ADDR_LEN);
    at += IP_STATIC_ADDR_LEN;
    memcpy(at, &ifh, sizeof ifh);
    memcpy(at + sizeof ifh, &nh_tableid, sizeof nh_tableid);
    return k;
}

static gone_key_td ip_static_rib_gone_key_of(const ip_static_route_td *route, const del_target_td &t)
{
    return ip_static_rib_gone_key(route->prefix, route->prefix_len, t.next_hop, t.ifh, t.nh_tableid);
}

void ip_static_rib_path_gone(ip_static_path_td *path)
{
    ip_static_rib_cookie_stale(path);
    ip_static_tdb_td *tdb = ip_static_path_tdb(path);
    if (tdb == nullptr || tdb->rib == nullptr || !ip_static_rib_bound())
        return;
    if (!ip_static_topology_is_path_withdraw(path) || path->last_op != IP_STATIC_LAST_OP_DELETE)
        return;
    ip_static_rib_table_td *rib = tdb->rib;
    if (rib->gone == nullptr && (rib->gone = new (std::nothrow) ip_static_rib_gone_deletes) == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return;
    }
    try {
        rib->gone->deletes[ip_static_rib_gone_key_of(path->route, ip_static_rib_del_target(path))] =
            gone_delete_td{ip_static_path_extra(path).rib_path_arg, path->distance};
    } catch (const std::bad_alloc &) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    }
}

// The RIB did what a delete asked: a kept one for that key is done. True
// when one was kept: the delete was of a path freed before its answer.
static bool ip_static_rib_gone_answered(ip_static_tdb_td *tdb, const gone_key_td &key)
{
    ip_static_rib_gone_deletes *gone = tdb->rib != nullptr ? tdb->rib->gone : nullptr;
    return gone != nullptr && gone->deletes.erase(key) != 0;
}

void ip_static_rib_gone_free(ip_static_rib_table_td *rib)
{
    delete rib->gone;
    rib->gone = nullptr;
}

uint32_t ip_static_rib_gone_count(const ip_static_tdb_td *tdb)
{
    const ip_static_rib_gone_deletes *gone = tdb->rib != nullptr ? tdb->rib->gone : nullptr;
    return gone != nullptr ? (uint32_t)gone->deletes.size() : 0;
}

// Whether a path of the route goes by the key now.
static bool ip_static_rib_gone_held(const ip_static_route_td *route, const gone_key_td &key)
{
    for (const ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; p != nullptr; p = p->next)
        if (ip_static_rib_gone_key_of(route, ip_static_rib_del_target(p)) == key)
            return true;
    return false;
}

// Queues a kept delete with a route header: the route's own, carrying what
// stays installed, or, for a route the process no longer has, a bare one.
static ekkono ip_static_rib_gone_queue(ip_static_tdb_td *tdb, ip_static_route_td *route, const gone_key_td &key,
                                       const gone_delete_td &d)
{
    ip_static_route_td bare{};
    del_target_td t{};
    memcpy(bare.prefix.bytes, key.data(), IP_STATIC_ADDR_LEN);
    bare.prefix_len = key[IP_STATIC_ADDR_LEN];
    memcpy(t.next_hop.bytes, key.data() + IP_STATIC_ADDR_LEN + 1, IP_STATIC_ADDR_LEN);
    memcpy(&t.ifh, key.data() + 2 * IP_STATIC_ADDR_LEN + 1, sizeof t.ifh);
    memcpy(&t.nh_tableid, key.data() + 2 * IP_STATIC_ADDR_LEN + 1 + sizeof t.ifh, sizeof t.nh_tableid);
    static const ip_static_addr_td zero{};
    t.has_next_hop = memcmp(&t.next_hop, &zero, sizeof zero) != 0;
    uint32_t distance = d.distance;
    if (route == nullptr) {
        bare.best_distance = IP_STATIC_NO_BEST_DISTANCE;
        bare.local_label = IP_STATIC_NO_LABEL;
        bare.tdb = tdb;
        route = &bare;
    } else if (route->best_distance != IP_STATIC_NO_BEST_DISTANCE) {
        distance = route->best_distance;
    }
    ip_static_rib_batch_buffer_check_table_id(tdb);
    ekkono rc = ip_static_rib_route_insert(tdb, route, distance, 0, 0, 0, 0);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
        return rc;
    }
    return ip_static_rib_queue_delete(tdb, t, d.rib_path_arg, nullptr);
}

ekkono ip_static_rib_gone_resend(ip_static_tdb_td *tdb)
{
    ip_static_rib_gone_deletes *gone = tdb->rib != nullptr ? tdb->rib->gone : nullptr;
    if (gone == nullptr || !ip_static_rib_bound() || ip_static_rib_bb == nullptr)
        return 0;
    if (tdb->rib->state != IP_STATIC_RIB_TBL_OPEN)
        return 0;
    for (auto it = gone->deletes.begin(); it != gone->deletes.end();) {
        ip_static_addr_td prefix{};
        memcpy(prefix.bytes, it->first.data(), IP_STATIC_ADDR_LEN);
        uint32_t prefix_len = it->first[IP_STATIC_ADDR_LEN];
        ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &prefix, prefix_len);
        if (ip_static_rib_gone_held(route, it->first)) {
            it = gone->deletes.erase(it);
            continue;
        }
        // A send on the way answers only deletes queued before this one.
        ekkono rc = ip_static_rib_gone_queue(tdb, route, it->first, it->second);
        if (rc != 0)
            return rc;
        ++it;
    }
    return 0;
}

// --- Sending ----------------------------------------------------------------------------------

static int ip_static_rib_forget_queued_adds(ip_static_route_td *route, va_list /*ap*/)
{
    bool changed = false;
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if (ip_static_topology_is_path_add_in_buffer(p) && !ip_static_rib_add_in_open_buffer(p)) {
            ip_static_path_rib_answer_seen(p);
            changed = true;
        }
    }
    if (changed)
        route->best_distance = ip_static_rib_route_held_distance(route);
    return 0;
}

// A send without results: the adds it carried are forgotten and every
// table it named retries (the retry offers the adds again and sends the
// pending deletes again).
static void ip_static_rib_batch_lost(const uint32_t *tables, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        ip_static_tdb_td *tdb = nullptr;
        if (ip_static_tdb_lookup_table(tables[i], &tdb) != 0 || tdb == nullptr || tdb->rib == nullptr)
            continue;
        if (tdb->topology != nullptr)
            (void)ip_static_topology_walk(tdb->topology, ip_static_rib_forget_queued_adds);
        if (ip_static_rib_start_retry_timer(tdb) != 0)
            RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Failed to start retry timer", rib_proc(), tdb->tableid);
    }
}

// What a send answered: the results applied, or, with none, the batch's
// tables handed to the retry.
static ekkono ip_static_rib_batch_answer(int res, ip_rib_batch_args_out_t *out, uint32_t table_id,
                                         const uint32_t *tables, uint32_t count)
{
    if (ip_static_zap_fire(IP_STATIC_ZAP_RIB_BATCH_SEND))
        res = IP_RIB_SEND_OK;
    ekkono rc = 0;
    uint32_t retry = 0;
    switch (res) {
    case IP_RIB_SEND_OK:
    case IP_RIB_SEND_TABLE_LIMIT:
    case IP_RIB_SEND_REFUSED:
    case IP_RIB_SEND_NOT_CREATED:
    case IP_RIB_SEND_NO_MEMORY:
    case IP_RIB_SEND_TOO_MANY_PATHS:
        if (res == IP_RIB_SEND_TABLE_LIMIT) {
            ip_static_trace(IP_STATIC_TRC_RIB_RX_BATCH_LIMIT_REACHED, table_id);
            RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; Table limit reached", rib_proc(), table_id);
        }
        rc = ip_static_rib_batch_process(out, &retry);
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; route result:0x%x = %d", rib_proc(), table_id, (unsigned)rc, res);
        break;
    case IP_RIB_SEND_MSG_ERROR:
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; Batch msg error ", rib_proc(), table_id);
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "fail to send batch", 0,
                   ekko_strerror(IP_RIB_ERR_BATCH_MSG));
        [[fallthrough]];
    default:
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_SEND, 1);
        ip_static_trace(IP_STATIC_TRC_RIB_FAILED_SEND_BUFFER_BUFFER_RES, 0, res);
        rc = IP_STATIC_ERR_BATCH_COMMIT;
        ip_static_rib_batch_lost(tables, count);
        break;
    }
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_RIB_FAILED_SEND_BUFFER_BUFFER_RES, 0, res);
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; failed to add/delete route, rib_res : %d error:%s", rib_proc(),
                  table_id, res, ekko_strerror(rc));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_ROUTE, 1);
    } else {
        RIB_DEBUG(BATCHES, "RIB, %s:  All is OKAY, ", rib_proc());
    }
    return rc;
}

// Takes the answer of the batch sent ahead, if one is in flight, and
// applies it.
static ekkono ip_static_rib_batch_finish(void)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (bb == nullptr || bb->in_flight == 0)
        return 0;
    bb->in_flight = 0;
    int res = ip_static_rib_calls.send_finish(rib_conn(), bb->flight_res);
    ekkono rc = ip_static_rib_batch_answer(res, bb->flight_res, bb->flight_table_id, bb->flight_tables,
                                           bb->flight_count);
    ip_static_rib_cookies_answered(bb->flight_seq);
    return rc;
}

// Sends the buffer: ahead (its answer taken later), or waiting for the
// answer and applying it. The batch before it is answered first either way.
static ekkono ip_static_rib_batch_buffer_send_as(bool ahead)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    ip_static_trace(IP_STATIC_TRC_RIB_SENDING_BATCH_RIB, bb->table_id);
    RIB_DEBUG(BATCHES, "RIB, %s: tdb Tbl:0x%x; Sending batch to RIB  last tableid = 0x%x", rib_proc(), bb->table_id,
              bb->table_id);
    ekkono before = ip_static_rib_batch_finish();
    if (!ip_static_rib_batch_buffer_check_sanity()) {
        RIB_DEBUG(BATCHES, "RIB, %s: Buffer is not sane \n", rib_proc());
        ip_static_debug_format_traceback();
        ip_static_rib_batch_buffer_reset();
        return (ekkono)-1;
    }
    ekkono rc;
    uint64_t seq = bb->seq++;
    if (ahead) {
        int res = ip_static_rib_calls.send_start(rib_conn(), bb->rib_bb, bb->flight_res);
        ip_static_trace(IP_STATIC_TRC_RIB_DONE_SENDING_BATCH_RIB, bb->table_id);
        bb->parity ^= 1;
        if (res == IP_RIB_SEND_OK) {
            bb->flight_seq = seq;
            std::swap(bb->sent_tables, bb->flight_tables);
            std::swap(bb->sent_cap, bb->flight_cap);
            bb->flight_count = bb->sent_count;
            bb->flight_table_id = bb->table_id;
            bb->in_flight = 1;
            rc = 0;
        } else {
            rc = ip_static_rib_batch_answer(res, bb->flight_res, bb->table_id, bb->sent_tables, bb->sent_count);
            ip_static_rib_cookies_answered(seq);
        }
    } else {
        int res = ip_static_rib_calls.send(rib_conn(), bb->rib_bb, bb->rib_bb_res);
        ip_static_trace(IP_STATIC_TRC_RIB_DONE_SENDING_BATCH_RIB, bb->table_id);
        bb->parity ^= 1;
        rc = ip_static_rib_batch_answer(res, bb->rib_bb_res, bb->table_id, bb->sent_tables, bb->sent_count);
        ip_static_rib_cookies_answered(seq);
    }
    ip_static_rib_batch_buffer_reset();
    ip_static_print_buffer_stats();
    return before != 0 ? before : rc;
}

ekkono ip_static_rib_batch_buffer_send(void)
{
    return ip_static_rib_batch_buffer_send_as(false);
}

static ekkono ip_static_rib_flush(bool ahead)
{
    ip_static_rib_batch_buffer *bb = ip_static_rib_bb;
    if (!ip_static_rib_bound() || ip_static_rib_bb_initialised == 0 || bb == nullptr)
        return 0;
    if (ip_rib_batch_buffer_is_empty(bb->rib_bb) || bb->table_id == 0)
        return ahead ? 0 : ip_static_rib_batch_finish();
    RIB_DEBUG(BATCHES, "RIB, %s: Flushing buffer ", rib_proc());
    ekkono rc = ip_static_rib_batch_buffer_send_as(ahead);
    if (rc != 0) {
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "fail to send batch", 0, ekko_strerror(rc));
        RIB_DEBUG(BATCHES, "RIB, %s: Failed to send buffer %s", rib_proc(), ekko_strerror(rc));
    }
    return rc;
}

ekkono ip_static_flush_rib_buffer(void)
{
    return ip_static_rib_flush(false);
}

// A full buffer goes out ahead: the next batch is filled meanwhile.
static ekkono ip_static_rib_flush_full_buffer(void)
{
    return ip_static_rib_flush(true);
}

// The end of a handler's RIB work. Nothing is sent here: every operation
// the handler queued leaves in the main loop's one flush after the event.
// The trace says where the handler stood and whether the RIB connection is
// there (without it, the batch waits for the connection).
ekkono ip_static_rib_batch_complete(ip_static_tdb_td *tdb, const char *place)
{
    ip_static_trace(IP_STATIC_TRC_RIB_BATCH_PROCESSING_COMPLETE, tdb != nullptr ? tdb->tableid : 0,
                    place != nullptr ? place : "", ip_static_rib_bound() ? 1 : 0);
    return 0;
}

// --- Results ----------------------------------------------------------------------------------

ekkono ip_static_rib_start_retry_timer(ip_static_tdb_td *tdb)
{
    ip_static_rib_table_td *rib = tdb->rib;
    RIB_DEBUG(TABLES, "RIB, %s ", rib_proc());
    if (rib->retry_parent != nullptr) {
        RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x parent retry timer is already started", rib_proc(), tdb->tableid);
        return 0;
    }
    qtm_timer_tree_t *tree = ip_static_rib_client.timer_tree;
    rib->retry_parent = tree != nullptr ? qtm_timer_parent_new(tree, 0) : nullptr;
    if (rib->retry_parent == nullptr) {
        RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x Failed to init parent retry timer", rib_proc(), tdb->tableid);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return IP_STATIC_ERR_TIMER;
    }
    rib->retry_timer = qtm_timer_leaf_new(tree, rib->retry_parent, IP_STATIC_RIB_TIMER_RETRY, tdb);
    if (rib->retry_timer == nullptr) {
        RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x Failed to init. retry timer", rib_proc(), tdb->tableid);
        qtm_timer_parent_free(rib->retry_parent);
        rib->retry_parent = nullptr;
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return IP_STATIC_ERR_TIMER;
    }
    const struct timespec d = {IP_STATIC_RIB_RETRY_MS / 1000, 0};
    (void)qtm_timer_leaf_start(rib->retry_timer, &d);
    return 0;
}

void ip_static_rib_batch_table_ops(ip_static_tdb_td *tdb, bool retry)
{
    RIB_DEBUG(TABLES, "Handle timer for table 0x%x\n", tdb->tableid);
    if (tdb->rib == nullptr)
        return;
    if (!retry) {
        ip_static_rib_update_complete_arm(tdb);
        return;
    }
    RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Start retry timer", rib_proc(), tdb->tableid);
    if (ip_static_rib_start_retry_timer(tdb) != 0)
        RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Failed to start retry timer", rib_proc(), tdb->tableid);
}

static void ip_static_rib_apply_path_result(ip_static_tdb_td *tdb, const ip_rib_batch_route_out_t *route_out,
                                            const ip_rib_batch_path_out_t *path_out, uint32_t *retry, ekkono *rc)
{
    bool add = path_out->op == IP_RIB_PATH_OP_ADD;
    ip_static_addr_td prefix{}, nh{};
    memcpy(prefix.bytes, route_out->prefix, IP_STATIC_ADDR_LEN);
    if (ip_static_rib_client.connected_flag == 0)
        memcpy(nh.bytes, path_out->next_hop, IP_STATIC_ADDR_LEN);
    uint32_t nh_tableid = add ? path_out->u.add.nh_table_id : path_out->u.del.nh_table_id;
    int32_t result = add ? path_out->u.add.result : path_out->u.del.result;
    RIB_DEBUG(ROUTES, add ? "Add route" : "Delete route");
    bool gone = false;
    if (!add && (result == IP_RIB_PATH_RES_OK || result == IP_RIB_PATH_RES_REPLACED || result == IP_RIB_PATH_RES_ABSENT))
        gone = ip_static_rib_gone_answered(
            tdb, ip_static_rib_gone_key(prefix, route_out->prefix_len, nh, path_out->ifhandle, nh_tableid));
    ip_static_path_td *path = ip_static_rib_cookie_path(path_out->cookie), *copy = nullptr;
    if (path != nullptr && !ip_static_topology_path_is_result(path, tdb, &prefix, route_out->prefix_len, &nh,
                                                              path_out->ifhandle, nh_tableid))
        path = nullptr;
    if (path == nullptr &&
        (!ip_static_topology_path_lookup(tdb->tableid, &prefix, route_out->prefix_len, &nh, path_out->ifhandle,
                                         nh_tableid, &path, &copy) ||
         path == nullptr)) {
        // The done delete of a path freed before its answer is no failure:
        // nothing is left to find, and no "failed to find" is written.
        if (gone)
            return;
        static const ip_static_addr_td none{};
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; Failed to find path, ifh=0x%x, NH %s", rib_proc(), tdb->tableid,
                  path_out->ifhandle, nh_text_of(memcmp(&nh, &none, sizeof nh) != 0 ? &nh : nullptr));
        ip_static_trace(IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH, "ip_static_rib_batch_process", 0);
        return;
    }
    RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x, path; NH %s; If:0x%x (%s);Flags:0x%x; (Dist:%u)", rib_proc(), tdb->tableid,
              nh_text_of(ip_static_topology_nh_from_path(path)), path_out->ifhandle,
              interface_name(path_out->ifhandle, IMC_NAME_OR_HANDLE), (unsigned)path->path_flags,
              (unsigned)path->distance);
    RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; route_res:0x%x path_res:0x%x", rib_proc(), tdb->tableid,
              (unsigned)route_out->result, (unsigned)result);
    // An add of the path queued again since the batch went out stays queued.
    if (!ip_static_rib_add_in_open_buffer(path))
        ip_static_path_rib_answer_seen(path);
    if (ip_static_zap_fire(IP_STATIC_ZAP_RIB_PATH_RESULT))
        result = -7;
    path->last_rib_result = (uint32_t)result;
    switch (result) {
    case IP_RIB_PATH_RES_OK:
    case IP_RIB_PATH_RES_REPLACED:
    case IP_RIB_PATH_RES_ABSENT: {
        uint8_t op = add ? IP_STATIC_LAST_OP_ADD : IP_STATIC_LAST_OP_DELETE;
        RIB_DEBUG(BATCHES, "RIB, %s: path OP type=%x path lastop=%x fallback lastop=%x", rib_proc(),
                  (unsigned)path_out->op, (unsigned)path->last_op, copy != nullptr ? (unsigned)copy->last_op : 0u);
        if (path->last_op == op || (copy != nullptr && copy->last_op == op)) {
            // Install clears withdraw.
            if (add) {
                ip_static_path_rib_add_answered(path);
                ip_static_trace(IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH, "installpath", 1);
                if (copy != nullptr)
                    ip_static_path_rib_add_answered(copy);
            } else {
                ip_static_path_rib_delete_answered(path);
                ip_static_trace(IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH, "delete path", 1);
                if (copy != nullptr)
                    ip_static_path_rib_delete_answered(copy);
            }
        }
        ip_static_topology_set_path_rib_timer(path);
        ip_static_topology_set_path_version(path);
        ip_static_tdb_set_path_timer(ip_static_path_tdb(path));
        ip_static_trace(IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH, "update path attributes", 1);
        return;
    }
    case IP_RIB_PATH_RES_TABLE_LIMIT:
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; table limit ", rib_proc(), tdb->tableid);
        break;
    case IP_RIB_PATH_RES_TOO_MANY:
        qel_errmsg(qel_msg_rec_ip_static_rib_too_many_paths_getfn(), LOG_ERR, ip_static_topology_addr_str(&prefix),
                   (int)route_out->prefix_len, ip_static_topology_nh_name_from_path(path),
                   interface_name(path_out->ifhandle, 0));
        break;
    case IP_RIB_PATH_RES_NO_MEMORY:
        ip_static_trace(IP_STATIC_TRC_RIB_FAILED_SEND_PATH_RESULT, tdb->tableid, -1);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; no mem ", rib_proc(), tdb->tableid);
        *retry = 1;
        *rc = IP_STATIC_ERR_NO_MEMORY;
        break;
    default:
        ip_static_trace(IP_STATIC_TRC_RIB_FAILED_SEND_PATH_RESULT, tdb->tableid, result);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_SEND, 1);
        *rc = IP_STATIC_ERR_BATCH_COMMIT;
        RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; default ", rib_proc(), tdb->tableid);
        break;
    }
    // A refused add is not in the RIB: the route's best distance follows
    // what is.
    if (add && (path->last_op == IP_STATIC_LAST_OP_ADD))
        path->route->best_distance = ip_static_rib_route_held_distance(path->route);
}

ekkono ip_static_rib_batch_process(ip_rib_batch_args_out_t *out, uint32_t *retry)
{
    ip_static_trace_event event;
    ekkono rc = 0;
    *retry = 0;
    int iteration = 0;
    // Each table retries for its own results only.
    for (ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr); t != nullptr;
         t = ip_rib_batch_args_out_next_table(out, t)) {
        if (t->table_id == 0) {
            RIB_DEBUG(TABLES, "%s:Invalid table id 0x%x recvd from RIB\n", rib_proc(), t->table_id);
            continue;
        }
        RIB_DEBUG(TABLES, "iteration %d processing table                         table_id = 0x%x with error code %d\n",
                  ++iteration, t->table_id, (int)t->result);
        ip_static_tdb_td *tdb = nullptr;
        if (ip_static_tdb_lookup_table(t->table_id, &tdb) != 0 || tdb == nullptr || tdb->rib == nullptr)
            continue;
        uint32_t table_retry = 0;
        if (t->result == IP_RIB_TBL_RES_FULL) {
            RIB_DEBUG(TABLES, "Error %d in processing table 0x%x\n", (int)t->result, t->table_id);
            (void)ip_static_rib_table_full(tdb->rib);
        } else if (t->result == IP_RIB_TBL_RES_NOT_CREATED) {
            RIB_DEBUG(TABLES, "RIB, %s: Tbl:0x%x; Table is not created", rib_proc(), t->table_id);
            ip_static_rib_table_not_created(tdb->rib);
            *retry = 1;
            ip_static_trace(IP_STATIC_TRC_RIB_RX_BATCH_TABLE_NOT_CREATED, t->table_id, 0);
            continue;
        } else if (t->result == IP_RIB_TBL_RES_OK) {
            RIB_DEBUG(TABLES, "Error %d in processing table 0x%x\n", 0, t->table_id);
        }
        ip_rib_batch_route_out_t *r = nullptr;
        while (ip_rib_batch_tbl_out_next_route(out, t, &r) != nullptr) {
            if (r->result < IP_RIB_ROUTE_RES_NEW || r->result > IP_RIB_ROUTE_RES_UNCHANGED) {
                ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_RIB_SEND, 1);
                rc = IP_STATIC_ERR_BATCH_COMMIT;
                RIB_DEBUG(BATCHES, "RIB, %s: Tbl:0x%x; default2 ", rib_proc(), t->table_id);
                // The route's adds did not happen: its best distance follows
                // what the RIB holds, and the table retries, so that its
                // paths are offered again rather than left out of the RIB.
                ip_static_addr_td prefix{};
                memcpy(prefix.bytes, r->prefix, IP_STATIC_ADDR_LEN);
                ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &prefix, r->prefix_len);
                ip_rib_batch_path_out_t *p = nullptr;
                while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr) {
                }
                if (route != nullptr) {
                    for (ip_static_path_td *q = route->paths.head; q != nullptr; q = q->next)
                        if (q->last_op == IP_STATIC_LAST_OP_ADD && !ip_static_rib_add_in_open_buffer(q))
                            ip_static_path_rib_answer_seen(q);
                    route->best_distance = ip_static_rib_route_held_distance(route);
                }
                table_retry = 1;
                continue;
            }
            ip_rib_batch_path_out_t *p = nullptr;
            while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr)
                ip_static_rib_apply_path_result(tdb, r, p, &table_retry, &rc);
        }
        RIB_DEBUG(TABLES, "RIB, %s: End of table 0x%x", rib_proc(), t->table_id);
        ip_static_rib_batch_table_ops(tdb, table_retry != 0);
        *retry |= table_retry;
    }
    RIB_DEBUG(BATCHES, "RIB, %s: return res 0x%x", rib_proc(), (unsigned)rc);
    return rc;
}
