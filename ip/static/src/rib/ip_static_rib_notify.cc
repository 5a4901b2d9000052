// RIB client: the RIB's notifications (next hops, clears, convergence, table
// state) and the per-table timers.
//
// Per table, update complete:
//
//   IDLE    --RIB state made, or a clean batch result--> ARMED (delay and timeout running)
//   ARMED   --another clean batch result---------------> ARMED (delay restarted)
//   ARMED   --timeout expires--------------------------> TIMED_OUT (delay no longer restarted)
//   ARMED, TIMED_OUT --delay expires: update complete---> IDLE (later delays are 10 ms)
//
// Retry: IDLE --a batch asked for a retry--> RUNNING --expires: freed, the
// table offered again, its pending deletes sent again--> IDLE. A second
// request while it runs does not restart it.
#include <string.h>
#include <syslog.h>

#include "ip_static_debug.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_zap.h"
#include "qel_errmsg.h"

// The option is pasted onto IP_STATIC_DBG_RIB_, so RIB_DEBUG(CLEAR, ...) passes
// IP_STATIC_DBG_RIB_CLEAR. A new option needs a constant of that form.
#define RIB_DEBUG(option, ...) IP_STATIC_DEBUG(IP_STATIC_DBG_RIB_##option, __VA_ARGS__)

enum { IP_STATIC_ZAP_RIB_NEXTHOP_CHANGE = 3 };

// Gives an empty string when the context or its name is absent, so the result can go straight to a
// %s.
static const char *rib_proc(void)
{
    return ip_static_main_context != nullptr && ip_static_main_context->process_name != nullptr
               ? ip_static_main_context->process_name
               : "";
}

// Copies the full IP_STATIC_ADDR_LEN bytes whatever the prefix length, so a non-null argument must
// point to at least that many. Null gives the all-zero address, which callers cannot tell from a
// real zero address by looking at the result.
static ip_static_addr_td rib_addr(const void *bytes)
{
    ip_static_addr_td a{};
    if (bytes != nullptr)
        memcpy(a.bytes, bytes, IP_STATIC_ADDR_LEN);
    return a;
}

// --- The notification pulse ----------------------------------------------------------------

void ip_static_rib_event(ip_rib_evc_t *evc)
{
    ip_rib_conn_t *conn = nullptr;
    ekkono rc = ip_rib_evc_to_conn(evc, &conn);
    if (rc != 0) {
        qel_errmsg(qel_msg_rec_ip_static_rib_fetch_getfn(), LOG_ERR, ekko_strerror(rc));
        return;
    }
    // A successful lookup that yields no connection is dropped without a message; only a failed
    // lookup is logged.
    if (conn == nullptr)
        return;
    // One pulse may stand for several kinds of news, so a single fetch names a handler for each
    // kind. The arguments are selector and handler pairs closed by IP_RIB_FETCH_END, and a new
    // pair has to go before that terminator. The batch is completed once, after the fetch, with a
    // null table because the handlers may have touched more than one.
    ip_static_trace(IP_STATIC_TRC_RIB_RECEIVED_EVENT_NOTIFICATION_PULSE);
    RIB_DEBUG(EVENTS, "RIB, %s: Received event notification pulse from RIB", rib_proc());
    (void)ip_rib_fetch_update(conn, 0, IP_RIB_FETCH_NEXT_HOP, ip_static_rib_nexthop_event, IP_RIB_FETCH_CLEAR,
                              ip_static_rib_clear_event, IP_RIB_FETCH_CONVERGE, ip_static_rib_converge_event,
                              IP_RIB_FETCH_TABLE, ip_static_rib_table_event, IP_RIB_FETCH_END);
    (void)ip_static_rib_batch_complete(nullptr, "RIB batch notification");
}

// --- Next hops --------------------------------------------------------------------------------

void ip_static_rib_nexthop_event(uint32_t tableid, const ip_rib_nh_event_t *event)
{
    // Converted before the table lookup because the unknown-table branch reports the prefix too.
    ip_static_addr_td prefix = rib_addr(event->prefix);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr) {
        ip_static_trace(IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN, tableid, &prefix);
        RIB_DEBUG(NEXTHOPS, "RIB, %s: Received NH prefix notification %s for unknown table = 0x%x", rib_proc(),
                  ip_static_topology_addr_str(&prefix), tableid);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_UNKNOWN_TABLE, 1);
        return;
    }
    ip_static_addr_td first_hop = rib_addr(event->first_hop);
    ip_static_rib_nexthop_change(tdb, &prefix, event->prefix_len, &first_hop, event->metric, event->ifhandle,
                                 event->flags, event->protocol, event->protocol_len);
}

// Finds the next hop's node, brings the interface and metric into the form the next-hop database
// expects, and passes them on as a state event marked as coming from the RIB. An address with no
// node is counted and dropped; no node is created here.
void ip_static_rib_nexthop_change(ip_static_tdb_td *tdb, const ip_static_addr_td *prefix, uint32_t prefix_len,
                                  const ip_static_addr_td *first_hop, uint32_t metric, uint32_t ifh, uint32_t flags,
                                  const char *proto_name, uint32_t name_len)
{
    // The empty string stands in for a null name in the trace only; the state event below receives
    // the pointer and length as they came.
    ip_static_trace(IP_STATIC_TRC_RIB_INTERFACE_PROTO_PROTO_NAME_LEN_RECEIVED, tdb->tableid, ifh,
                    proto_name != nullptr ? proto_name : "", name_len);
    ip_static_trace(IP_STATIC_TRC_NEXT_HOP_2, prefix, prefix_len);
    RIB_DEBUG(NEXTHOPS, "RIB, %s: Tbl:0x%x; Next-hop nfn for %s/%u, interface is 0x%x", rib_proc(), tdb->tableid,
              ip_static_topology_addr_str(prefix), (unsigned)(uint8_t)prefix_len, ifh);
    ip_static_nhdb_node_td *nhdb = nullptr;
    // The search goes by address alone. The prefix length is only traced and printed, so two
    // notifications for one address with different lengths reach the same node.
    bool known = tdb->nhdb != nullptr && ip_static_nhdb_lookup(tdb->nhdb, prefix, &nhdb) == 0 && nhdb != nullptr;
    // When this zap fires, a next hop that was found is handled as unknown, which exercises the
    // branch below. It is consulted only after a successful lookup.
    if (known && ip_static_zap_fire(IP_STATIC_ZAP_RIB_NEXTHOP_CHANGE))
        known = false;
    if (!known) {
        ip_static_trace(IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN_2, tdb->tableid, prefix);
        RIB_DEBUG(NEXTHOPS, "RIB, %s: Tbl:0x%x; Rx unknown Next-hop nfn for %s", rib_proc(), tdb->tableid,
                  ip_static_topology_addr_str(prefix));
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_UNKNOWN_NXT_HOP, 1);
        return;
    }
    // Unresolved overrides whatever the RIB sent: interface 0x40 with metric 20 is passed on as
    // interface 0 with metric 65535. The clamp sits in the else branch so that it cannot lower
    // this code.
    if ((flags & IP_RIB_NH_FLAG_UNRESOLVED) != 0) {
        ifh = 0;
        metric = 65535;
    } else if (metric > IP_STATIC_RIB_METRIC_MAX) {
        // A real metric never reads as one of the two reserved codes.
        metric = IP_STATIC_RIB_METRIC_MAX;
    }
    (void)ip_static_nhdb_state_event(tdb, nhdb, first_hop, ifh, metric, proto_name, name_len, IP_STATIC_NHDB_SRC_RIB);
}

// --- Clear ------------------------------------------------------------------------------------

// Clears the install bit of every path of a route and of their fallback
// copies; the route's best distance follows what is still queued.
static void ip_static_rib_uninstall_route(ip_static_tdb_td *tdb, ip_static_route_td *route)
{
    ip_static_rib_route_clear(
        tdb, route, [](ip_static_path_td *p, void *) { ip_static_topology_reset_path_install(p); }, nullptr);
}

// Walk callback that takes the table as its one extra argument. va_arg cannot check the type, so
// each walk using this callback must pass exactly an ip_static_tdb_td pointer.
static int ip_static_rib_uninstall_walk(ip_static_route_td *route, va_list ap)
{
    ip_static_tdb_td *tdb = va_arg(ap, ip_static_tdb_td *);
    ip_static_rib_uninstall_route(tdb, route);
    return 0;
}


// Walk callback that sends again the delete of each path still marked as withdrawn and skips the
// others. It takes the table from the route, so the walk passes no extra argument. The first
// failure is logged and returned, and the remaining paths of that route are not tried in this
// walk.
static int ip_static_rib_resend_withdraw_walk(ip_static_route_td *route, va_list /*ap*/)
{
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        if (!ip_static_topology_is_path_withdraw(p))
            continue;
        ekkono rc = ip_static_rib_resend_withdraw(route->tdb, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_full_getfn(), LOG_ERR, route->tdb->tableid,
                       ip_static_topology_addr_str(&route->prefix), route->prefix_len, ekko_strerror(rc));
            return (int)rc;
        }
    }
    return 0;
}

// Clears one prefix, or the whole table when the prefix pointer is null. The pointer decides, not
// the converted address: a non-null all-zero prefix of length 0 clears just that route, while null
// clears everything and ignores the length.
ekkono ip_static_rib_clear_event(uint32_t tableid, const void *prefix, uint32_t prefix_len)
{
    ip_static_tdb_td *tdb = nullptr;
    ip_static_addr_td p = rib_addr(prefix);
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0 || tdb == nullptr) {
        qel_errmsg(qel_msg_rec_ip_static_rib_clear_unknown_table_getfn(), LOG_ERR, tableid,
                   prefix != nullptr ? ip_static_topology_addr_str(&p) : "[ALL]");
        return IP_STATIC_ERR_NO_TDB;
    }
    if (prefix != nullptr)
        return ip_static_rib_clear_one(tdb, &p, prefix_len);
    return ip_static_rib_clear_table(tdb);
}

// Re-installs a whole table in a fixed order: install bits are dropped first, then next-hop state
// is cleared and registered again, and only then are the routes offered. Offering earlier would
// work from install bits and next-hop state that the clear has made out of date.
ekkono ip_static_rib_clear_table(ip_static_tdb_td *tdb)
{
    RIB_DEBUG(CLEAR, "RIB, %s: Tbl:0x%x; Full table cleared - re-installing all routes", rib_proc(), tdb->tableid);
    // Without a topology there is nothing to offer; the next-hop steps are skipped as well and the
    // clear counts as done.
    if (tdb->topology == nullptr)
        return 0;
    (void)ip_static_topology_walk(tdb->topology, ip_static_rib_uninstall_walk, tdb);
    (void)ip_static_nhdb_clear(tdb, false);
    // A failed registration is only noted for debugging, and the routes are still offered. The
    // function's result comes from the offering walk alone.
    if (ip_static_nhdb_rib_reconnect(tdb) != 0)
        RIB_DEBUG(CLEAR, "RIB, %s: Tbl:0x%x; Failed to re-register for NH notifcaiton", rib_proc(), tdb->tableid);
    int rc = ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route);
    if (rc != 0)
        qel_errmsg(qel_msg_rec_ip_static_rib_clear_table_getfn(), LOG_ERR, tdb->tableid, ekko_strerror((ekkono)rc));
    return (ekkono)rc;
}

// Re-installs a single route. Unlike the full clear it leaves next-hop state alone and queues the
// route's paths directly instead of walking the topology.
ekkono ip_static_rib_clear_one(ip_static_tdb_td *tdb, const ip_static_addr_td *prefix, uint32_t prefix_len)
{
    ip_static_route_td *route =
        tdb->topology != nullptr ? ip_static_topology_route_search(tdb->topology, prefix, prefix_len) : nullptr;
    // An unknown prefix is logged but returns 0, so the caller does not see it as a failure,
    // unlike an unknown table.
    if (route == nullptr) {
        qel_errmsg(qel_msg_rec_ip_static_rib_clear_unknown_prefix_getfn(), LOG_ERR, ip_static_topology_addr_str(prefix),
                   prefix_len, tdb->tableid);
        return 0;
    }
    ip_static_trace(IP_STATIC_TRC_RIB_PREFIX_CLEARED_RE_INSTALLING, tdb->tableid, prefix, prefix_len);
    RIB_DEBUG(CLEAR, "RIB, %s: Tbl:0x%x; Prefix %s/%u cleared - re-installing", rib_proc(), tdb->tableid,
              ip_static_topology_addr_str(prefix), prefix_len);
    ip_static_rib_uninstall_route(tdb, route);
    // Runs after the install bits of the whole route are cleared. The first failure ends the loop
    // and becomes the result, so the paths after it are not offered by this call.
    for (ip_static_path_td *p = route->paths.head; p != nullptr; p = p->next) {
        ekkono rc = ip_static_rib_new_path(tdb, p);
        if (rc != 0) {
            qel_errmsg(qel_msg_rec_ip_static_rib_clear_prefix_getfn(), LOG_ERR, ip_static_topology_addr_str(prefix),
                       prefix_len, tdb->tableid, ekko_strerror(rc));
            return rc;
        }
    }
    return 0;
}

// --- Convergence and table state ---------------------------------------------------------------

ekkono ip_static_rib_converge_event(uint32_t tableid)
{
    // Traced before the lookup, so convergence of a table unknown here still leaves a record.
    ip_static_trace(IP_STATIC_TRC_RIB_TABLE_CONVERGED, tableid);
    RIB_DEBUG(CONVERGE, "RIB, %s: Tbl:0x%x; Table converged", rib_proc(), tableid);
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup_table(tableid, &tdb);
    // A lookup that succeeds but yields no table is turned into IP_STATIC_ERR_NO_TDB, so 0 is not
    // returned without a sweep having run.
    if (rc != 0 || tdb == nullptr)
        return rc != 0 ? rc : IP_STATIC_ERR_NO_TDB;
    return ip_static_nhdb_sweep(tdb);
}

void ip_static_rib_table_event(const ip_rib_table_event_t *event, void * /*cookie*/)
{
    RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x Type: 0x%x", rib_proc(), event->table_id, event->type);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(event->table_id, &tdb) != 0 || tdb == nullptr) {
        RIB_DEBUG(TABLES, "RIB, %s: Unknown tbl: 0x%x", rib_proc(), event->table_id);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_UNKNOWN_TABLE, 1);
        return;
    }
    // A table without RIB state has no created or full state to change, so the event is dropped.
    if (tdb->rib == nullptr)
        return;
    // Traced before the switch, so it shows the state the event found, not the one it leads to.
    ip_static_trace(IP_STATIC_TRC_RIB_RX_TABLE_EVENT_EVENT, tdb->tableid, event->type, tdb->rib->state,
                    ip_static_rib_is_tdb_not_created(tdb) ? "Table not created" : "Table created");
    int rc = 0;
    switch (event->type) {
    case IP_RIB_TABLE_EVT_CREATED:
        // The state helper returns false when the event changes nothing. A repeated created event
        // therefore stops here and does not offer every route a second time.
        if (!ip_static_rib_table_created(tdb->rib)) {
            RIB_DEBUG(TABLES, "RIB, %s: Table 0x%x is already created", rib_proc(), tdb->tableid);
            return;
        }
        rc = ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route);
        break;
    // Only the state is recorded. Routes and their install bits stay as they are until the table
    // is reported not full.
    case IP_RIB_TABLE_EVT_FULL:
        if (!ip_static_rib_table_full(tdb->rib))
            RIB_DEBUG(TABLES, "RIB, %s: Table 0x%x is not in not full state", rib_proc(), tdb->tableid);
        return;
    case IP_RIB_TABLE_EVT_NOT_FULL:
        // Leaving the full state resets the install bits of all routes before offering them again.
        // An event for a table that was not full must not get that far, or it would re-send the
        // whole table for nothing.
        if (!ip_static_rib_table_not_full(tdb->rib)) {
            RIB_DEBUG(TABLES, "RIB, %s: Table 0x%x is not in full state", rib_proc(), tdb->tableid);
            return;
        }
        (void)ip_static_topology_walk(tdb->topology, ip_static_rib_uninstall_walk, tdb);
        rc = ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route);
        break;
    default:
        return;
    }
    if (rc != 0)
        RIB_DEBUG(TABLES, "RIB, %s: Failed to walk table:0x%x", rib_proc(), tdb->tableid);
}

// --- Update complete ---------------------------------------------------------------------------

void ip_static_rib_timeout_timer_start(ip_static_rib_table_td *rib)
{
    // The division is whole and the nanoseconds are fixed at 0, so the constant counts in whole
    // seconds only: 1500 would run for 1 second.
    const struct timespec d = {IP_STATIC_RIB_UC_TIMEOUT_MS / 1000, 0};
    (void)qtm_timer_leaf_start(rib->uc_timer_data.uc_timeout_timer, &d);
}

// Starts or restarts the delay that ends in an update complete. Once the timeout has fired this
// does nothing, so the delay already running can reach its end even if batches keep coming.
void ip_static_rib_update_complete_arm(ip_static_tdb_td *tdb)
{
    ip_static_rib_table_td *rib = tdb->rib;
    if (rib == nullptr || rib->delay_timer == nullptr || rib->timeout_fired != 0)
        return;
    // The longer-term state is sent_once: until one update complete has gone out, the first-time
    // delay applies.
    uint32_t ms = rib->sent_once != 0 ? IP_STATIC_RIB_UC_DELAY_MS : IP_STATIC_RIB_UC_DELAY_FIRST_MS;
    // Splits milliseconds so that the nanosecond part stays below one second: 10 ms gives 0 s and
    // 10,000,000 ns, and 2500 ms would give 2 s and 500,000,000 ns.
    const struct timespec d = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    (void)qtm_timer_leaf_start(rib->delay_timer, &d);
    // Started only if not already running, so it measures from the first arming while the delay
    // restarts with each batch. Restarting both would let a steady stream of batches put off the
    // update complete without limit.
    if (rib->uc_timer_data.uc_timeout_timer != nullptr && !qtm_timer_leaf_running(rib->uc_timer_data.uc_timeout_timer))
        ip_static_rib_timeout_timer_start(rib);
}

void ip_static_rib_update_complete_send(ip_static_tdb_td *tdb, bool from_teardown)
{
    ip_static_rib_client_td &c = ip_static_rib_client;
    // What the run queued goes first (a retry in the same timer run offers
    // paths again): the update complete ends the table's resynchronisation,
    // and the buffer's open table is forgotten below, which would leave what
    // it holds unsent. Teardown and reconnection have flushed already.
    if (!from_teardown)
        (void)ip_static_flush_rib_buffer();
    ip_static_rib_table_td *rib = tdb->rib;
    ip_static_trace(IP_STATIC_TRC_RIB_SENDING_UPDATE_COMPLETE, tdb->tableid, c.conn);
    RIB_DEBUG(CONVERGE, "RIB, %s: Tbl:0x%x; Sending update_complete%s", rib_proc(), tdb->tableid,
              c.conn == nullptr ? " (Deferred due to missing RIB connection)" : "");
    // Returning here leaves sent_once unset, so the first-time delay still applies when the table
    // is next armed, and the buffer keeps its open table.
    if (!ip_static_rib_bound() || rib == nullptr || rib->client_id == IP_RIB_CLIENT_ID_NONE)
        return;
    ekkono rc = ip_static_rib_calls.update_complete(c.conn, rib->client_id, tdb->tableid);
    if (rc != 0)
        qel_errmsg(qel_msg_rec_ip_static_update_complete_getfn(), LOG_ERR, tdb->tableid, ekko_strerror(rc));
    // Teardown leaves the timers and flags untouched. Otherwise the table goes back to idle: both
    // timers are stopped if still running, because this function can be reached with them active,
    // and the cleared flag lets the next batch arm the delay again.
    if (!from_teardown) {
        rib->sent_once = 1;
        if (rib->delay_timer != nullptr && qtm_timer_leaf_running(rib->delay_timer))
            (void)qtm_timer_leaf_stop(rib->delay_timer);
        rib->timeout_fired = 0;
        if (rib->uc_timer_data.uc_timeout_timer != nullptr &&
            qtm_timer_leaf_running(rib->uc_timer_data.uc_timeout_timer))
            (void)qtm_timer_leaf_stop(rib->uc_timer_data.uc_timeout_timer);
    }
    if (ip_static_rib_bb != nullptr)
        ip_static_rib_bb->table_id = 0;
}

// --- Timer expiry ---------------------------------------------------------------------------------

static void ip_static_rib_retry_expired(ip_static_tdb_td *tdb)
{
    RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x retry timer expired", rib_proc(), tdb->tableid);
    // Freed before anything is sent, so that a retry requested by the batches below can start a
    // new timer. The leaf that led here must not be used after this call.
    ip_static_rib_free_retry_timer(tdb);
    // Each step runs even if the one before it failed: routes are offered, then deletes of
    // existing paths are sent, then deletes of paths no longer present. Completing the batch comes
    // last so that it covers all three.
    if (ip_static_topology_walk(tdb->topology, ip_static_rib_offer_route) != 0)
        RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x failed topology walk", rib_proc(), tdb->tableid);
    // Deletes the RIB refused (or never got) are sent again.
    if (ip_static_topology_walk(tdb->topology, ip_static_rib_resend_withdraw_walk) != 0)
        RIB_DEBUG(TABLES, "RIB, %s: Tbl: 0x%x failed delete topology walk", rib_proc(), tdb->tableid);
    // And those of paths that are gone.
    ekkono rc = ip_static_rib_gone_resend(tdb);
    if (rc != 0)
        qel_errmsg(qel_msg_rec_ip_static_rib_batch_getfn(), LOG_ERR, "retry of deletes", tdb->tableid,
                   ekko_strerror(rc));
    (void)ip_static_rib_batch_complete(tdb, "Retry timer");
}

void ip_static_rib_timer_event_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    // One tree holds the timers of all tables and the registration retry, so a single event may
    // have several expiries to serve.
    qtm_timer_tree_t *tree = ip_static_rib_client.timer_tree;
    if (tree == nullptr)
        return;
    qtm_timer_leaf_t *leaf;
    // The first expired leaf is fetched afresh on each pass, which lets the work below start or
    // free timers. Stopping the leaf is what moves the loop on to the next one.
    while ((leaf = qtm_timer_tree_first_expired(tree)) != nullptr) {
        (void)qtm_timer_leaf_stop(leaf);
        // Read before any work is done, since the retry case frees its timer.
        uint16_t type = qtm_timer_leaf_get_type(leaf);
        // The registration retry belongs to the client rather than to a table, so it is handled
        // before the leaf's context is taken as one.
        if (type == IP_STATIC_RIB_TIMER_REGISTER) {
            ip_static_rib_register_retry_expired();
            continue;
        }
        auto *tdb = static_cast<ip_static_tdb_td *>(qtm_timer_leaf_get_context(leaf));
        if (tdb == nullptr || tdb->rib == nullptr)
            continue;
        ip_static_rib_table_td *rib = tdb->rib;
        switch (type) {
        case IP_STATIC_RIB_TIMER_DELAY:
            // The timeout and its flag are reset here as well as in the send, because the send
            // returns early when the RIB is not bound. The flag would then stay set and block
            // every later arming.
            if (rib->uc_timer_data.uc_timeout_timer != nullptr)
                (void)qtm_timer_leaf_stop(rib->uc_timer_data.uc_timeout_timer);
            rib->timeout_fired = 0;
            ip_static_rib_update_complete_send(tdb, false);
            break;
        case IP_STATIC_RIB_TIMER_TIMEOUT:
            ip_static_trace(IP_STATIC_TRC_RIB_UPDATE_COMPLETE_TIMEOUT_TIMER, tdb->tableid);
            RIB_DEBUG(CONVERGE, "RIB, %s: Tbl:0x%x; Update complete timeout timer fired", rib_proc(), tdb->tableid);
            // Nothing is sent at this point. The flag only stops further restarts, so a 10 ms
            // delay restarted 4 ms before this moment sends the update complete about 6 ms after
            // it.
            rib->timeout_fired = 1;
            break;
        case IP_STATIC_RIB_TIMER_RETRY:
            ip_static_rib_retry_expired(tdb);
            break;
        default:
            break;
        }
    }
}
