// RIB client library (see ip_rib.h).
//
// A connection handle keeps its socket (an sr_connection watched by the
// process's event manager), the RIB's word on co-location and the events
// the RIB notified and nobody fetched yet. A notification arriving queues
// its event and, unless one is on its way, posts the notification pulse;
// the pulse runs the handler given to ip_rib_notify(), which fetches.
//
// A batch buffer is one message under construction: the table, route, path
// and opaque records appended so far, plus the route header and path being
// filled in place. A send moves the message into the result area together
// with the RIB's answer, so that the result iterators can walk both side by
// side: one result per table, route and path record, in record order. The
// caller's cookie of each path stays here beside its record and comes back
// with the path's result; it never travels.
#include <stdarg.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ip_rib.h"
#include "sr_rib_proto.h"
#include "sr_transport.h"

namespace {

// One event the RIB notified, waiting to be fetched.
struct pending_event {
    // Decides which of the other members holds the event: nh for a next-hop answer, clear for a
    // clear request, table for both the converge and the table notifications. The rest stay empty.
    uint16_t op;
    sr_rib_nh_answer nh;
    sr_rib_prefix_sel clear;
    sr_rib_table_evt table;
};

// The process-wide registration made by ip_rib_notify(). A null evm means nobody is registered, in
// which case notified events are queued on their connection but no pulse is sent.
struct notify_reg {
    event_manager_t *evm = nullptr;
    int code = -1;
    ip_rib_event_handler_t handler = nullptr;
};

notify_reg g_notify;
// Pulses and handler arguments carry a serial instead of a pointer, so one that outlives its
// connection finds no entry here rather than freed memory. An entry lives from a successful bind
// to the unbind.
std::map<uint32_t, ip_rib_conn_t *> g_conns;  // by serial
uint32_t g_next_serial = 1;

// Address size in bytes for a family, 0 for an unknown one. bind_as() refuses families that give
// 0, so a bound connection has 4 or 16 here.
uint8_t alen_of(uint32_t family)
{
    return family == IP_RIB_AFI_IPV4 ? 4 : family == IP_RIB_AFI_IPV6 ? 16 : 0;
}

// Records' largest encodings, for the room checks.
constexpr size_t TABLE_REC_MAX = 1 + 4 + 2;
// The leading 1 in these sums is the kind byte that peek() reads and take() steps over. The sums
// come to 7 bytes for a table, 38 for a route, 79 for a path and 14 for an opaque record before
// its key and data. They must grow with the encodings, or the room checks let a message outgrow
// its frame.
constexpr size_t ROUTE_REC_MAX = 1 + 17 + 1 + 1 + 2 + 4 + 4 + 8;
constexpr size_t PATH_REC_MAX = 1 + 4 + 2 + 2 + 7 * 4 + 8 + 17 + 17;
constexpr size_t OPAQUE_REC_FIXED = 1 + 1 + 4 + 4 + 4;
// What one send may carry, with room for the frame's own header.
constexpr size_t MESSAGE_ROOM = SR_FRAME_MAX_LENGTH - 64;

}  // namespace

// A batch sent whose answer is still to be taken (ip_rib_batch_buffer_send_start).
struct rib_batch_in_flight {
    // Cleared by settle_batch() before it waits, so the answer is waited for once, whether a later
    // request or ip_rib_batch_buffer_send_finish() gets there first.
    uint32_t id = 0;  // the request's; 0 once its answer is read
    // Owned by the caller. It must stay alive until ip_rib_batch_buffer_send_finish(), because
    // settle_batch() writes the results into it, possibly from within an unrelated request on the
    // same connection.
    ip_rib_batch_args_out_t *out = nullptr;  // null: none in flight
    // Copied from the batch buffer at the send, since the buffer's own count is reset right after.
    // An answer with another number of results is rejected.
    size_t results_expected = 0;
    int result = IP_RIB_SEND_FAILED;
};

// The handle given to callers. The event manager's notifications reach it through a raw pointer
// captured in bind_as(), which ip_rib_unbind() takes back before deleting the object.
struct ip_rib_conn {
    uint32_t family = 0;
    uint32_t serial = 0;
    bool collocated = false;
    // True from a successful event_send_async() until on_pulse() runs, so a burst of notifications
    // costs one pulse. One fetch then takes all the queued events together.
    bool pulse_posted = false;
    std::shared_ptr<sr_connection> conn;
    std::deque<pending_event> pending;
    rib_batch_in_flight batch;

    bool up() const { return conn != nullptr && conn->is_open(); }
    void on_notification(uint16_t op, sr_reader &r);
    void post_pulse();
    // Reads the answer of the batch in flight into its result area, if it
    // is not read yet: every other request waits for it.
    void settle_batch();
    // The way requests on a bound handle go out, apart from the batch send itself. Settling first
    // takes a pending batch answer off the connection; its result stays in batch until
    // ip_rib_batch_buffer_send_finish() collects it.
    ekkono request(uint16_t op, sr_writer &w, sr_reply *reply)
    {
        settle_batch();
        // Checked after settling, because waiting for the batch answer may itself find the
        // connection gone.
        if (!up())
            return IP_RIB_ERR_NOT_BOUND;
        std::shared_ptr<sr_connection> keep = conn;  // alive through the call even if it goes down
        return keep->request(op, w, reply);
    }
};

// State behind ip_rib_batch_buffer_t. The public route_in and path_in pointers refer to route and
// path in here while those are being filled and are null otherwise, so callers write straight into
// this object.
struct ip_rib_batch_impl {
    uint8_t alen = 0;
    sr_writer msg;
    // Opaque records are not counted, as the RIB returns no result for them. Counting one would
    // make settle_batch() reject a good answer.
    size_t results_expected = 0;  // table, route and path records appended
    std::vector<uint64_t> cookies;  // one per path record, in record order
    // Set once the message has a table record; routes and opaque records are refused before that.
    bool in_table = false;
    // Set once the current route's record is appended, not when its header is opened. Paths attach
    // to the last route record, so opening a new header clears this until
    // ip_rib_batch_buffer_add_route3().
    bool in_route = false;
    ip_rib_route_in_t route{};
    ip_rib_path_in_t path{};
    bool opaque_open = false;
    // The lengths announced when the opaque record was opened. The room check was made with them,
    // so the key and data set later must match exactly.
    uint32_t opaque_key_len = 0;
    uint32_t opaque_data_len = 0;
    bool opaque_key_set = false;
    bool opaque_data_set = false;
    sr_rib_rec_opaque opaque;
};

// Result area of one batch. The iterators share the one cursor pos, res and paths, and return
// pointers to the single tbl, route and path below, so what a call returns is overwritten by the
// next call of the same iterator.
struct ip_rib_batch_args_out {
    uint8_t alen = 0;
    sr_writer sent;
    std::vector<int32_t> results;
    std::vector<uint64_t> cookies;  // of the sent path records
    // A byte offset into the payload, at the kind byte of a record. It must move together with res
    // and paths: for table, route, path, opaque, path the results are taken as 0, 1, 2, none, 3
    // and the two paths use cookies 0 and 1.
    size_t pos = 0;  // next record of the sent message
    size_t res = 0;  // its result
    size_t paths = 0;  // path records passed
    ip_rib_batch_tbl_out_t tbl{};
    ip_rib_batch_route_out_t route{};
    ip_rib_batch_path_out_t path{};
};

// --- Notifications ---------------------------------------------------------------------

namespace {

// Runs on the event manager with the connection's serial as the value. The handler is called even
// if the connection has been unbound since; ip_rib_evc_to_conn() then gives it a null connection.
void on_pulse(event_manager_t *, int, int value, void *)
{
    auto it = g_conns.find((uint32_t)value);
    // Cleared before the handler runs, so that a notification arriving during the handler can post
    // a new pulse. Clearing it afterwards could leave that event queued with no pulse to announce
    // it.
    if (it != g_conns.end())
        it->second->pulse_posted = false;
    if (g_notify.handler != nullptr) {
        ip_rib_evc_t evc{(uint32_t)value};
        g_notify.handler(&evc);
    }
}

// Forgets the whole registration when its event manager goes away, so that neither post_pulse()
// nor a later ip_rib_notify() uses the dead manager.
void on_evm_destroyed(event_manager_t *evm, void *)
{
    if (g_notify.evm == evm)
        g_notify = notify_reg{};
}

}  // namespace

// Decodes one notification and queues it. Unknown operations and bodies that do not decode are
// dropped, leaving the queue as it was.
void ip_rib_conn::on_notification(uint16_t op, sr_reader &r)
{
    pending_event ev{};
    ev.op = op;
    bool ok;
    switch (op) {
    // Only updates the flag that ip_rib_collocated() returns; it queues no event and causes no
    // pulse.
    case SR_RIB_NOTIFY_COLLOCATED: {
        sr_rib_collocated_msg m;
        if (sr_read(r, m))
            collocated = m.collocated != 0;
        return;
    }
    case SR_RIB_NOTIFY_NEXT_HOP: {
        sr_rib_nh_list list;
        if (!sr_read(r, list))
            return;
        // One message may carry several answers. Each becomes an event of its own, so that a fetch
        // makes one callback per next hop.
        for (sr_rib_nh_answer &a : list.answers) {
            pending_event one{};
            one.op = op;
            one.nh = std::move(a);
            pending.push_back(std::move(one));
        }
        // Posted once after the whole list. An empty list adds nothing, and post_pulse() sends
        // nothing when the queue is empty.
        post_pulse();
        return;
    }
    case SR_RIB_NOTIFY_CLEAR:
        ok = sr_read(r, ev.clear);
        break;
    case SR_RIB_NOTIFY_CONVERGE:
    case SR_RIB_NOTIFY_TABLE:
        ok = sr_read(r, ev.table);
        break;
    default:
        return;
    }
    if (!ok)
        return;
    pending.push_back(std::move(ev));
    post_pulse();
}

void ip_rib_conn::post_pulse()
{
    // The flag is set only when the send succeeded; after a failed one the next notification tries
    // again, and the events stay queued meanwhile.
    if (!pulse_posted && !pending.empty() && g_notify.evm != nullptr &&
        event_send_async(g_notify.evm, g_notify.code, (int)serial) == 0)
        pulse_posted = true;
}

// Sets the one handler of the process, for all connections. Calling again with the same event
// manager just replaces the handler; the priority given then has no effect, since it is used only
// when attaching.
ekkono ip_rib_notify(event_manager_t *evm, int priority, ip_rib_event_handler_t handler, uint32_t mode)
{
    if (evm == nullptr || handler == nullptr || mode != IP_RIB_NOTIFY_PULSE)
        return IP_RIB_ERR_BAD_ARG;
    if (g_notify.evm != evm) {
        // The new manager is attached before the old one is released, so a failure here leaves the
        // earlier registration working.
        int code = event_async_attach(evm, priority, on_pulse, nullptr);
        if (code < 0)
            return IP_RIB_ERR_BAD_ARG;
        if (g_notify.evm != nullptr) {
            event_async_detach(g_notify.evm, g_notify.code);
            event_manager_remove_destroy_hook(g_notify.evm, on_evm_destroyed, nullptr);
        }
        event_manager_add_destroy_hook(evm, on_evm_destroyed, nullptr);
        g_notify.evm = evm;
        g_notify.code = code;
    }
    g_notify.handler = handler;
    return 0;
}

// An unknown serial is not an error: the call returns 0 with a null connection, which handlers
// must check for when a pulse can outlive an unbind.
ekkono ip_rib_evc_to_conn(ip_rib_evc_t *evc, ip_rib_conn_t **conn)
{
    if (evc == nullptr || conn == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    auto it = g_conns.find(evc->serial);
    *conn = it == g_conns.end() ? nullptr : it->second;
    return 0;
}

namespace {

// Builds the public event on the stack. Its prefix, first hop and protocol pointers refer to the
// queued answer, so they hold only during the callback; a callback that needs them later must
// copy.
void deliver_next_hop(const sr_rib_nh_answer &a, ip_rib_nh_cb_t cb)
{
    ip_rib_nh_event_t ev{};
    ev.prefix = a.address.bytes;
    ev.prefix_len = a.length;
    ev.table_id = a.table_id;
    ev.first_hop = a.first_hop.bytes;
    // The interface is reported as 0 for an unresolved next hop, whatever the answer held, so that
    // it agrees with the unresolved flag below.
    ev.ifhandle = a.resolved ? a.ifhandle : 0;
    ev.match_len = a.match_len;
    ev.distance = a.distance;
    ev.flags = a.resolved ? 0 : IP_RIB_NH_FLAG_UNRESOLVED;
    ev.metric = a.metric;
    ev.protocol_len = (uint32_t)a.protocol.size();
    ev.protocol = a.protocol.c_str();
    cb(a.table_id, &ev);
}

}  // namespace

// The variable arguments are pairs of an event kind and its callback, closed by IP_RIB_FETCH_END.
// Leaving out the end marker makes the loop read past the arguments. All queued events are taken,
// and those whose kind got no callback are discarded, so one call should name each kind the caller
// cares about.
ekkono ip_rib_fetch_update(ip_rib_conn_t *conn, uint32_t flags, ...)
{
    if (conn == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    ip_rib_nh_cb_t nh_cb = nullptr;
    ip_rib_clear_cb_t clear_cb = nullptr;
    ip_rib_converge_cb_t converge_cb = nullptr;
    ip_rib_table_cb_t table_cb = nullptr;
    va_list ap;
    va_start(ap, flags);  // flags: none defined yet
    ekkono rc = 0;
    for (;;) {
        int kind = va_arg(ap, int);
        if (kind == IP_RIB_FETCH_END)
            break;
        switch (kind) {
        case IP_RIB_FETCH_NEXT_HOP:
            nh_cb = va_arg(ap, ip_rib_nh_cb_t);
            // Goes on with the argument loop, not the switch; only an unknown kind reaches the
            // break below.
            continue;
        case IP_RIB_FETCH_CLEAR:
            clear_cb = va_arg(ap, ip_rib_clear_cb_t);
            continue;
        case IP_RIB_FETCH_CONVERGE:
            converge_cb = va_arg(ap, ip_rib_converge_cb_t);
            continue;
        case IP_RIB_FETCH_TABLE:
            table_cb = va_arg(ap, ip_rib_table_cb_t);
            continue;
        default:
            // Parsing has to stop, as the type of the argument after an unknown kind is not known.
            // No event has been taken yet, so the queue is intact.
            rc = IP_RIB_ERR_BAD_ARG;
        }
        break;
    }
    va_end(ap);
    if (rc != 0)
        return rc;

    std::deque<pending_event> work;
    // Callbacks run on a private queue. Events notified while they run go to conn->pending and
    // wait for another fetch, so this loop ends and the queue it walks is not changed under it.
    work.swap(conn->pending);
    // Copied now because a callback may unbind and delete conn, after which the serial could no
    // longer be read from it.
    uint32_t serial = conn->serial;
    while (!work.empty()) {
        pending_event ev = std::move(work.front());
        work.pop_front();
        switch (ev.op) {
        case SR_RIB_NOTIFY_NEXT_HOP:
            if (nh_cb != nullptr)
                deliver_next_hop(ev.nh, nh_cb);
            break;
        case SR_RIB_NOTIFY_CLEAR:
            // A null prefix tells the callback that the event names no particular prefix.
            if (clear_cb != nullptr)
                clear_cb(ev.clear.table_id, ev.clear.has_prefix ? ev.clear.prefix.bytes : nullptr, ev.clear.length);
            break;
        case SR_RIB_NOTIFY_CONVERGE:
            if (converge_cb != nullptr)
                converge_cb(ev.table.table_id);
            break;
        case SR_RIB_NOTIFY_TABLE:
            if (table_cb != nullptr) {
                ip_rib_table_event_t te{ev.table.table_id, ev.table.type};
                table_cb(&te, conn);
            }
            break;
        }
        // Looks the serial up instead of touching conn, which may be freed by now. The remaining
        // events belong to a connection that is gone and are dropped.
        if (g_conns.count(serial) == 0)
            return 0;  // a callback unbound the connection
    }
    return 0;
}

// --- Binding -------------------------------------------------------------------------------

namespace {

// Opens, attaches and binds a connection, and returns its descriptor, or -1 on failure. Each
// failure closes the connection opened here, and the handle is written to out only on success.
int bind_as(uint32_t family, bool standby, ip_rib_conn_t **out)
{
    if (out == nullptr || alen_of(family) == 0)
        return -1;
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_RIB, &rc);
    if (conn == nullptr)
        return -1;
    // The manager given to ip_rib_notify() is preferred, so a process that wants its socket
    // watched there should register before binding. With no manager at all the connection is used
    // unattached.
    event_manager_t *evm = g_notify.evm != nullptr ? g_notify.evm : event_manager_default();
    if (evm != nullptr && conn->attach(evm) != 0) {
        conn->close();
        return -1;
    }
    sr_writer w;
    sr_write(w, sr_rib_bind_req{family, (uint8_t)(standby ? 1 : 0)});
    sr_reply reply;
    sr_rib_collocated_msg answer;
    // The bind reply carries the co-location state, so the flag has its first value before a
    // notification changes it.
    if (conn->request(SR_RIB_OP_BIND, w, &reply) != 0 || !sr_read(reply.body, answer)) {
        conn->close();
        return -1;
    }
    auto *h = new (std::nothrow) ip_rib_conn;
    if (h == nullptr) {
        conn->close();
        return -1;
    }
    h->family = family;
    h->serial = g_next_serial++;
    h->collocated = answer.collocated != 0;
    h->conn = conn;
    // The callback holds the handle as a raw pointer. This requires ip_rib_unbind() to remove the
    // callback before the handle is deleted.
    conn->on_notification([h](uint16_t op, sr_reader &r) { h->on_notification(op, r); });
    g_conns[h->serial] = h;
    *out = h;
    return conn->fd();
}

}  // namespace

int ip_rib_bind(uint32_t family, ip_rib_conn_t **conn)
{
    return bind_as(family, false, conn);
}

int ip_rib_bind_standby(uint32_t family, ip_rib_conn_t **conn)
{
    return bind_as(family, true, conn);
}

// Frees the handle and nulls the caller's pointer. A batch in flight is abandoned without reading
// its answer; its result area still belongs to the caller.
ekkono ip_rib_unbind(ip_rib_conn_t **conn)
{
    if (conn == nullptr || *conn == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    ip_rib_conn_t *h = *conn;
    // Removed from the map first, so a pulse still on its way no longer finds the handle and a
    // fetch in progress notices the unbind.
    g_conns.erase(h->serial);
    if (h->conn != nullptr) {
        // The callback is removed before closing, so nothing the connection does from here on can
        // reach the handle about to be deleted.
        h->conn->on_notification(nullptr);
        h->conn->close();
    }
    delete h;
    *conn = nullptr;
    return 0;
}

// With a connection this returns the remembered flag without asking the RIB. Without one it opens
// a short-lived connection for a single question, and any failure along the way reads as not
// co-located.
int ip_rib_collocated(ip_rib_conn_t *conn)
{
    if (conn != nullptr)
        return conn->collocated ? 1 : 0;
    // A server thread gets 0 at once, before a connection is opened and a reply waited for.
    if (sr_transport_is_server_thread())
        return 0;
    ekkono rc;
    auto c = sr_connection::open(SR_SVC_RIB, &rc);
    if (c == nullptr)
        return 0;
    sr_writer w;
    sr_reply reply;
    sr_rib_collocated_msg answer;
    int on = c->request(SR_RIB_OP_COLLOCATED, w, &reply) == 0 && sr_read(reply.body, answer) && answer.collocated != 0;
    c->close();
    return on;
}

uint32_t ip_rib_client_get_afi(ip_rib_conn_t *conn)
{
    return conn != nullptr ? conn->family : 0;
}

// --- Registrations ------------------------------------------------------------------------

ekkono ip_rib_register_protocol_2(ip_rib_conn_t *conn, ip_rib_register_args_t *args)
{
    if (conn == nullptr || args == nullptr || args->protocol == nullptr || args->client_id == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    sr_rib_register_req req;
    req.protocol = args->protocol;
    req.instance = args->instance != nullptr ? args->instance : "";
    req.flags = args->flags;
    req.table_id = args->table_id;
    req.is_static = args->is_static;
    req.max_distance = args->max_distance;
    req.purge_seconds = args->purge_seconds;
    req.capabilities = args->capabilities;
    sr_writer w;
    sr_write(w, req);
    sr_reply reply;
    ekkono rc = conn->request(SR_RIB_OP_REGISTER, w, &reply);
    if (rc != 0)
        return rc;
    sr_rib_register_rep rep;
    if (!sr_read(reply.body, rep))
        return SR_ERR_PROTOCOL;
    *args->client_id = rep.client_id;
    return 0;
}

namespace {

// Shared by unregister and update-complete, whose requests differ only in the operation. No reply
// body is wanted, so the return code is the whole outcome.
ekkono client_request(ip_rib_conn_t *conn, uint16_t op, uint16_t client_id, uint32_t table_id)
{
    if (conn == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    sr_writer w;
    sr_write(w, sr_rib_client_req{client_id, table_id});
    return conn->request(op, w, nullptr);
}

// Checks the arguments and encodes the request into w, but sends nothing. Its callers use conn
// without a null check of their own, so they must return on an error from here before making the
// request.
ekkono nh_request(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length, uint32_t flags,
                  sr_writer *w)
{
    if (conn == nullptr || address == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    sr_rib_nh_req req;
    req.table_id = table_id;
    // The address size comes from the connection's family, not from length, so the caller must
    // supply the full 4 or 16 bytes even for a short prefix.
    req.address.set(address, alen_of(conn->family));
    req.length = length;
    req.flags = flags;
    sr_write(*w, req);
    return 0;
}

}  // namespace

ekkono ip_rib_protocol_unregister(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id)
{
    return client_request(conn, SR_RIB_OP_UNREGISTER, client_id, table_id);
}

ekkono ip_rib_update_complete(ip_rib_conn_t *conn, uint16_t client_id, uint32_t table_id)
{
    return client_request(conn, SR_RIB_OP_UPDATE_COMPLETE, client_id, table_id);
}

// Registers interest in a next hop and returns its present state from the reply. Both outputs are
// left untouched on an error. An unresolved next hop is still a success: the flag is set and the
// interface is 0.
ekkono ip_rib_next_hop_register(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length,
                                uint32_t flags, uint32_t /*reserved*/, ip_rib_first_hop_t *first_hop,
                                uint32_t *ifhandle)
{
    if (first_hop == nullptr || ifhandle == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    sr_writer w;
    ekkono rc = nh_request(conn, table_id, address, length, flags, &w);
    if (rc != 0)
        return rc;
    sr_reply reply;
    if ((rc = conn->request(SR_RIB_OP_NH_REGISTER, w, &reply)) != 0)
        return rc;
    sr_rib_nh_answer a;
    if (!sr_read(reply.body, a))
        return SR_ERR_PROTOCOL;
    *first_hop = ip_rib_first_hop_t{};
    memcpy(first_hop->first_hop, a.first_hop.bytes, sizeof(first_hop->first_hop));
    first_hop->table_id = a.table_id;
    first_hop->match_len = a.match_len;
    first_hop->flags = a.resolved ? 0 : IP_RIB_NH_FLAG_UNRESOLVED;
    first_hop->metric = a.metric;
    first_hop->distance = a.distance;
    // Cut to leave the last byte free. The structure was zeroed above, so that byte ends the
    // string, and protocol_len holds the shortened length.
    size_t n = std::min(a.protocol.size(), sizeof(first_hop->protocol) - 1);
    first_hop->protocol_len = (uint8_t)n;
    memcpy(first_hop->protocol, a.protocol.data(), n);
    *ifhandle = a.resolved ? a.ifhandle : 0;
    return 0;
}

ekkono ip_rib_next_hop_unregister(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length,
                                  uint32_t flags, uint32_t /*reserved*/)
{
    sr_writer w;
    ekkono rc = nh_request(conn, table_id, address, length, flags, &w);
    if (rc != 0)
        return rc;
    return conn->request(SR_RIB_OP_NH_UNREGISTER, w, nullptr);
}

// --- Batch buffer ---------------------------------------------------------------------------

namespace {

// Return value for a record just appended. IP_RIB_BATCH_FULL means that the record is in the
// message and it is time to send, so the caller must not append it again. A refused record gives
// IP_RIB_BATCH_ERR_ROOM instead.
int appended(ip_rib_batch_impl *b)
{
    return b->msg.payload_size() >= IP_RIB_BATCH_CAPACITY ? IP_RIB_BATCH_FULL : IP_RIB_BATCH_OK;
}

// The hard limit of one frame, checked before a record is written. IP_RIB_BATCH_CAPACITY is the
// separate mark at which the caller is told to send.
bool room(ip_rib_batch_impl *b, size_t bytes)
{
    return b->msg.payload_size() + bytes <= MESSAGE_ROOM;
}

// Empties the message and everything that describes it. The cookies and the result count must go
// with the records, or they would be matched to the wrong ones in the next batch. The opaque
// lengths can stay, since opaque_init() sets them all anew.
void reset(ip_rib_batch_buffer_t *bb)
{
    ip_rib_batch_impl *b = bb->impl;
    b->msg.clear();
    b->results_expected = 0;
    b->cookies.clear();
    b->in_table = false;
    b->in_route = false;
    b->route = ip_rib_route_in_t{};
    b->path = ip_rib_path_in_t{};
    b->opaque_open = false;
    bb->route_in = nullptr;
    bb->path_in = nullptr;
}

bool open_path(ip_rib_batch_buffer_t *bb)
{
    return bb->path_in != nullptr && bb->path_in->bapfi_type == IP_RIB_REC_OPEN;
}

// Turns the path being filled into a record. The operation must match the one it was opened with,
// so an add cannot be finished as a delete. When there is no room nothing changes and the path
// stays open.
int close_path(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint8_t op)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    if (!open_path(bb) || bb->path_in->op != op)
        return IP_RIB_BATCH_ERR_ORDER;
    ip_rib_batch_impl *b = bb->impl;
    if (!room(b, PATH_REC_MAX))
        return IP_RIB_BATCH_ERR_ROOM;
    const ip_rib_path_in_t &p = b->path;
    sr_rib_rec_path rec;
    rec.op = op;
    rec.label_present = p.label_present;
    rec.reflect = p.reflect;
    rec.has_binding_label = p.has_binding_label;
    rec.weight = p.weight;
    rec.rib_path_arg = p.rib_path_arg;
    rec.ifhandle = p.ifhandle;
    rec.nh_table_id = p.nh_table_id;
    rec.load_metric = p.load_metric;
    rec.label = p.label;
    rec.binding_label = p.binding_label;
    rec.init_flags = p.init_flags;
    rec.source_family = p.source_family;
    rec.path_flags = p.path_flags;
    // The next hop has the connection's address size, while the source below goes by its own
    // family, which may differ. A path without a source has family 0 and so a source of length 0.
    rec.next_hop.set(p.next_hop, b->alen);
    rec.source.set(p.source, alen_of(p.source_family));
    try {
        // Stored before the record is written. If this fails the message is unchanged; a record
        // without its cookie would shift the cookies of all later paths by one.
        b->cookies.push_back(p.cookie);
    } catch (const std::bad_alloc &) {
        return IP_RIB_BATCH_ERR;
    }
    sr_rib_rec_write(b->msg, rec);
    b->results_expected++;
    b->path.bapfi_type = 0;
    bb->path_in = nullptr;
    return appended(b);
}

// Opens a path under the last appended route. A path opened earlier but not finished is discarded,
// since both would use the same storage.
int init_path(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint8_t op, uint32_t ifhandle, const void *next_hop,
              uint32_t nh_table_id, uint32_t rib_path_arg)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->in_route)
        return IP_RIB_BATCH_ERR_ORDER;
    b->path = ip_rib_path_in_t{};
    b->path.bapfi_type = IP_RIB_REC_OPEN;
    b->path.op = op;
    b->path.ifhandle = ifhandle;
    // Without a next hop the address stays all zero. Otherwise the caller must supply the family's
    // full address size.
    if (next_hop != nullptr)
        memcpy(b->path.next_hop, next_hop, b->alen);
    b->path.nh_table_id = nh_table_id;
    // Only the low 16 bits are kept: 65537 becomes 1.
    b->path.rib_path_arg = (uint16_t)rib_path_arg;
    bb->path_in = &b->path;
    return IP_RIB_BATCH_OK;
}

}  // namespace

ip_rib_batch_buffer_t *ip_rib_batch_buffer_allocate(ip_rib_conn_t *conn)
{
    if (conn == nullptr)
        return nullptr;
    auto *bb = new (std::nothrow) ip_rib_batch_buffer_t{};
    auto *b = new (std::nothrow) ip_rib_batch_impl;
    // Either allocation may have failed alone; deleting a null pointer does nothing, so both can
    // be released here.
    if (bb == nullptr || b == nullptr) {
        delete bb;
        delete b;
        return nullptr;
    }
    b->alen = alen_of(conn->family);
    bb->impl = b;
    return bb;
}

void ip_rib_batch_buffer_free(ip_rib_batch_buffer_t *bb)
{
    if (bb == nullptr)
        return;
    delete bb->impl;
    delete bb;
}

// Empties the buffer for reuse and takes the address size from conn again, so a buffer allocated
// for one connection can serve another of a different family.
int ip_rib_batch_buffer_init2(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    bb->impl->alen = alen_of(conn->family);
    reset(bb);
    return IP_RIB_BATCH_OK;
}

int ip_rib_batch_buffer_is_empty(ip_rib_batch_buffer_t *bb)
{
    return bb == nullptr || bb->impl->msg.payload_size() == 0;
}

// Tells whether a table, one route and max_paths paths still fit below the capacity mark, by their
// largest encodings. For 2 paths it asks for 7 + 38 + 2 * 79 = 203 bytes.
int ip_rib_batch_buffer_table_fits(ip_rib_conn_t *, ip_rib_batch_buffer_t *bb, uint16_t max_paths, uint32_t)
{
    if (bb == nullptr)
        return 0;
    size_t need = TABLE_REC_MAX + ROUTE_REC_MAX + (size_t)max_paths * PATH_REC_MAX;
    // An empty buffer is reported as fitting whatever the size. Otherwise a route with very many
    // paths would be refused even after a send, and a caller that sends and asks again would loop.
    // Appending still checks the frame limit.
    return ip_rib_batch_buffer_is_empty(bb) || bb->impl->msg.payload_size() + need <= IP_RIB_BATCH_CAPACITY;
}

// As for a table, but for a further route in the current one, so without the 7 bytes of a table
// record: 196 for 2 paths.
int ip_rib_batch_buffer_route_fits(ip_rib_conn_t *, ip_rib_batch_buffer_t *bb, uint16_t max_paths)
{
    if (bb == nullptr)
        return 0;
    size_t need = ROUTE_REC_MAX + (size_t)max_paths * PATH_REC_MAX;
    return ip_rib_batch_buffer_is_empty(bb) || bb->impl->msg.payload_size() + need <= IP_RIB_BATCH_CAPACITY;
}

// Appends a table record; the routes and opaque records after it belong to that table until the
// next one. Table 0 is refused.
int ip_rib_batch_table_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t table_id, uint16_t client_id)
{
    if (conn == nullptr || bb == nullptr || table_id == 0)
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!room(b, TABLE_REC_MAX))
        return IP_RIB_BATCH_ERR_ROOM;
    sr_rib_rec_write(b->msg, sr_rib_rec_table{table_id, client_id});
    b->results_expected++;
    b->in_table = true;
    // A route or path still being filled belonged to the previous table and is discarded, so its
    // caller cannot finish it under the new one.
    b->in_route = false;
    b->route.borfi_type = 0;
    b->path.bapfi_type = 0;
    bb->route_in = nullptr;
    bb->path_in = nullptr;
    return appended(b);
}

// Opens a route header for the caller to fill through route_in; nothing is in the message until
// ip_rib_batch_buffer_add_route3(). The prefix is read at the family's full size, even when
// prefix_len is short.
int ip_rib_batch_buffer_init_route(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, const void *prefix,
                                   uint32_t prefix_len)
{
    if (conn == nullptr || bb == nullptr || prefix == nullptr)
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->in_table)
        return IP_RIB_BATCH_ERR_ORDER;
    if (prefix_len > b->alen * 8u)
        return IP_RIB_BATCH_ERR;
    // Paths are refused until the new header is added. If this stayed set, they would be attached
    // to the previous route's record.
    b->in_route = false;
    b->path.bapfi_type = 0;
    bb->path_in = nullptr;
    b->route = ip_rib_route_in_t{};
    b->route.borfi_type = IP_RIB_REC_OPEN;
    b->route.prefix_len = (uint8_t)prefix_len;
    memcpy(b->route.prefix, prefix, b->alen);
    for (uint32_t i = 0; i < b->alen; i++) {
        uint32_t bit = i * 8;
        if (prefix_len < bit + 8)
            b->route.prefix[i] = prefix_len <= bit ? 0 : (uint8_t)(b->route.prefix[i] & (0xFF00u >> (prefix_len - bit)));
    }
    bb->route_in = &b->route;
    return IP_RIB_BATCH_OK;
}

// Must come between opening the route header and adding it. The contents of algo are not read; a
// non-null pointer is enough to set the flag.
int ip_rib_batch_buffer_route_set_srv6_algo(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb,
                                            const ip_rib_srv6_algo_t *algo)
{
    if (conn == nullptr || bb == nullptr || algo == nullptr)
        return IP_RIB_BATCH_ERR;
    if (bb->route_in == nullptr || bb->route_in->borfi_type != IP_RIB_REC_OPEN)
        return IP_RIB_BATCH_ERR_ORDER;
    // The RIB keeps a route's algorithm as its flexible-algorithm flag.
    bb->route_in->ext_flags |= IP_RIB_EXT_FLEX_ALGO;
    return IP_RIB_BATCH_OK;
}

// Appends the filled header as a record and opens the way for its paths. When there is no room the
// header stays open and the message is unchanged.
int ip_rib_batch_buffer_add_route3(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (bb->route_in == nullptr || b->route.borfi_type != IP_RIB_REC_OPEN)
        return IP_RIB_BATCH_ERR_ORDER;
    if (!room(b, ROUTE_REC_MAX))
        return IP_RIB_BATCH_ERR_ROOM;
    const ip_rib_route_in_t &r = b->route;
    sr_rib_rec_route rec;
    rec.prefix.set(r.prefix, b->alen);
    rec.length = r.prefix_len;
    rec.flags = r.flags;
    rec.distance = r.distance;
    rec.tag = r.tag;
    rec.local_label = r.local_label;
    rec.ext_flags = r.ext_flags;
    sr_rib_rec_write(b->msg, rec);
    b->results_expected++;
    b->route.borfi_type = 0;
    bb->route_in = nullptr;
    b->in_route = true;
    return appended(b);
}

// Opens a path to add; the caller may set more through path_in before finishing it. A source of an
// unknown family is left out without an error, as if none had been given.
int ip_rib_batch_buffer_add_path_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t ifhandle,
                                      const void *next_hop, uint32_t nh_table_id, uint32_t rib_path_arg,
                                      const ip_rib_addr_desc_t *source, uint32_t flags)
{
    int rc = init_path(conn, bb, IP_RIB_PATH_OP_ADD, ifhandle, next_hop, nh_table_id, rib_path_arg);
    if (rc != IP_RIB_BATCH_OK)
        return rc;
    ip_rib_path_in_t &p = bb->impl->path;
    p.init_flags = flags;
    if (source != nullptr && alen_of(source->family) != 0) {
        p.source_family = source->family;
        memcpy(p.source, source->address, alen_of(source->family));
    }
    return IP_RIB_BATCH_OK;
}

int ip_rib_batch_buffer_path_set_binding_label(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t label)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    if (!open_path(bb))
        return IP_RIB_BATCH_ERR_ORDER;
    bb->path_in->binding_label = label;
    bb->path_in->has_binding_label = 1;
    return IP_RIB_BATCH_OK;
}

// Accepts a null or empty list on an open path. A list with entries is refused, so the caller
// learns that they would not be sent.
int ip_rib_batch_buffer_path_set_ecomms_array(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb,
                                              const ip_rib_ecomms_t *ecomms)
{
    if (conn == nullptr || bb == nullptr || (ecomms != nullptr && ecomms->count != 0))
        return IP_RIB_BATCH_ERR;
    return open_path(bb) ? IP_RIB_BATCH_OK : IP_RIB_BATCH_ERR_ORDER;
}

int ip_rib_batch_buffer_add_path_done(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb)
{
    return close_path(conn, bb, IP_RIB_PATH_OP_ADD);
}

int ip_rib_batch_buffer_del_path_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t ifhandle,
                                      const void *next_hop, uint32_t nh_table_id, uint32_t rib_path_arg)
{
    return init_path(conn, bb, IP_RIB_PATH_OP_DELETE, ifhandle, next_hop, nh_table_id, rib_path_arg);
}

int ip_rib_batch_buffer_path_set_reflect(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t reflect)
{
    if (conn == nullptr || bb == nullptr)
        return IP_RIB_BATCH_ERR;
    if (!open_path(bb))
        return IP_RIB_BATCH_ERR_ORDER;
    bb->path_in->reflect = reflect != 0;
    return IP_RIB_BATCH_OK;
}

int ip_rib_batch_buffer_del_path_done(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb)
{
    return close_path(conn, bb, IP_RIB_PATH_OP_DELETE);
}

// Checks against the frame limit, not the capacity mark, so an opaque record can still be added to
// a buffer already reported full.
int ip_rib_batch_opaque_add_fits(ip_rib_batch_buffer_t *bb, uint32_t key_len, uint32_t data_len)
{
    return bb != nullptr && key_len <= IP_RIB_OPAQUE_MAX && data_len <= IP_RIB_OPAQUE_MAX &&
           room(bb->impl, OPAQUE_REC_FIXED + key_len + data_len);
}

int ip_rib_batch_opaque_del_fits(ip_rib_batch_buffer_t *bb, uint32_t key_len)
{
    return ip_rib_batch_opaque_add_fits(bb, key_len, 0);
}

namespace {

// Opens an opaque record with its announced lengths. It needs a table but no route, and leaves a
// route or path being filled alone. An opaque record opened before and not finished is discarded.
int opaque_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint8_t op, uint32_t type, uint32_t key_len,
                uint32_t data_len)
{
    if (conn == nullptr || bb == nullptr || !ip_rib_batch_opaque_add_fits(bb, key_len, data_len))
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->in_table)
        return IP_RIB_BATCH_ERR_ORDER;
    b->opaque = sr_rib_rec_opaque{};
    b->opaque.op = op;
    b->opaque.type = type;
    b->opaque_open = true;
    b->opaque_key_len = key_len;
    b->opaque_data_len = data_len;
    b->opaque_key_set = false;
    // With no data announced, as for a delete, the record can be finished without
    // ip_rib_batch_buffer_opaque_set_data(), which refuses deletes.
    b->opaque_data_set = data_len == 0;
    return IP_RIB_BATCH_OK;
}

}  // namespace

int ip_rib_batch_buffer_opaque_add_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t type,
                                        uint32_t key_len, uint32_t data_len)
{
    return opaque_init(conn, bb, IP_RIB_PATH_OP_ADD, type, key_len, data_len);
}

int ip_rib_batch_buffer_opaque_del_init(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, uint32_t type,
                                        uint32_t key_len)
{
    return opaque_init(conn, bb, IP_RIB_PATH_OP_DELETE, type, key_len, 0);
}

int ip_rib_batch_buffer_opaque_set_key(ip_rib_batch_buffer_t *bb, uint32_t key_len, const void *key)
{
    if (bb == nullptr || (key == nullptr && key_len != 0))
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->opaque_open || key_len != b->opaque_key_len)
        return IP_RIB_BATCH_ERR_ORDER;
    b->opaque.key.assign(static_cast<const char *>(key), key_len);
    b->opaque_key_set = true;
    return IP_RIB_BATCH_OK;
}

int ip_rib_batch_buffer_opaque_set_data(ip_rib_batch_buffer_t *bb, uint32_t data_len, const void *data)
{
    if (bb == nullptr || (data == nullptr && data_len != 0))
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->opaque_open || b->opaque.op != IP_RIB_PATH_OP_ADD || data_len != b->opaque_data_len)
        return IP_RIB_BATCH_ERR_ORDER;
    b->opaque.data.assign(static_cast<const char *>(data), data_len);
    b->opaque_data_set = true;
    return IP_RIB_BATCH_OK;
}

// Appends the record once its key, and its data if any was announced, have been set.
// results_expected is left alone on purpose, because the RIB gives no result for it.
int ip_rib_batch_buffer_opaque_set_done(ip_rib_batch_buffer_t *bb)
{
    if (bb == nullptr)
        return IP_RIB_BATCH_ERR;
    ip_rib_batch_impl *b = bb->impl;
    if (!b->opaque_open || !b->opaque_key_set || !b->opaque_data_set)
        return IP_RIB_BATCH_ERR_ORDER;
    sr_rib_rec_write(b->msg, b->opaque);
    b->opaque_open = false;
    return appended(b);
}

// --- Sending and results -------------------------------------------------------------------

ip_rib_batch_args_out_t *ip_rib_batch_args_out_allocate(ip_rib_conn_t *conn)
{
    if (conn == nullptr)
        return nullptr;
    return new (std::nothrow) ip_rib_batch_args_out;
}

void ip_rib_batch_args_out_free(ip_rib_batch_args_out_t *out)
{
    delete out;
}

// A batch goes out in two steps: the send, after which the buffer is free
// for the next one while the RIB works on this one, and the taking of the
// answer. The sent records move to the result area at once; they are kept
// only with results to echo.
int ip_rib_batch_buffer_send_start(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out)
{
    if (conn == nullptr || bb == nullptr || out == nullptr || conn->batch.out != nullptr)
        return IP_RIB_SEND_FAILED;
    ip_rib_batch_impl *b = bb->impl;
    out->sent.clear();
    out->results.clear();
    out->cookies.clear();
    out->pos = 0;
    out->res = 0;
    out->paths = 0;
    if (ip_rib_batch_buffer_is_empty(bb))
        return IP_RIB_SEND_EMPTY;
    uint32_t id = 0;
    ekkono rc = conn->up() ? conn->conn->send_request(SR_RIB_OP_BATCH, b->msg, &id) : IP_RIB_ERR_NOT_BOUND;
    if (rc != 0) {
        // A failed send also empties the buffer, so the caller has to build the batch again to
        // retry it.
        reset(bb);
        return IP_RIB_SEND_FAILED;
    }
    conn->batch = rib_batch_in_flight{id, out, b->results_expected, IP_RIB_SEND_FAILED};
    out->alen = b->alen;
    // Swapping hands the records over without copying them and leaves the buffer the storage of
    // the emptied result area. The slot above must be filled first, since reset() clears the count
    // it takes.
    std::swap(out->sent, b->msg);
    std::swap(out->cookies, b->cookies);
    reset(bb);
    return IP_RIB_SEND_OK;
}

// Leaves batch.out and the result in place for ip_rib_batch_buffer_send_finish(), so calling it
// again does nothing.
void ip_rib_conn::settle_batch()
{
    if (batch.out == nullptr || batch.id == 0)
        return;
    ip_rib_batch_args_out_t *out = batch.out;
    uint32_t id = batch.id;
    batch.id = 0;
    sr_reply reply;
    // Keeps the connection object alive while waiting, even if the handle lets go of it meanwhile.
    std::shared_ptr<sr_connection> keep = conn;
    ekkono rc = keep != nullptr ? keep->wait_reply(id, &reply) : IP_RIB_ERR_NOT_BOUND;
    sr_rib_batch_rep rep;
    if (rc == IP_RIB_ERR_BATCH_MSG) {
        batch.result = IP_RIB_SEND_MSG_ERROR;
    } else if (rc != 0 || !sr_read(reply.body, rep) || rep.results.size() != batch.results_expected) {
        // The iterators pair records and results purely by position, so an answer with too few or
        // too many results cannot be used and counts as a failure.
        batch.result = IP_RIB_SEND_FAILED;
    } else {
        batch.result = rep.send_result;
        out->results.swap(rep.results);
        return;
    }
    // Without results there is nothing to pair the records with. Emptying the message makes the
    // iterators find no records.
    out->sent.clear();
    out->cookies.clear();
}

// Takes the outcome of the batch sent with this same out, waiting for the answer unless a request
// has already read it. Freeing the slot at the end allows the next batch to be started.
int ip_rib_batch_buffer_send_finish(ip_rib_conn_t *conn, ip_rib_batch_args_out_t *out)
{
    if (conn == nullptr || out == nullptr || conn->batch.out != out)
        return IP_RIB_SEND_FAILED;
    conn->settle_batch();
    int result = conn->batch.result;
    conn->batch = rib_batch_in_flight{};
    return result;
}

// Sends and waits in one call. An empty or failed start left nothing in flight, so its result is
// returned as it is.
int ip_rib_batch_buffer_send(ip_rib_conn_t *conn, ip_rib_batch_buffer_t *bb, ip_rib_batch_args_out_t *out)
{
    int result = ip_rib_batch_buffer_send_start(conn, bb, out);
    return result == IP_RIB_SEND_OK ? ip_rib_batch_buffer_send_finish(conn, out) : result;
}

namespace {

// The kind of the record at the cursor, 0 at the end.
uint8_t peek(const ip_rib_batch_args_out_t *out)
{
    return out->pos < out->sent.payload_size() ? out->sent.payload()[out->pos] : 0;
}

// Reads the record at the cursor into rec; false when it does not read.
template <class R> bool take(ip_rib_batch_args_out_t *out, R *rec)
{
    // The reader starts after the kind byte and spans the rest of the message, since records carry
    // no overall length here.
    const uint8_t *p = out->sent.payload() + out->pos + 1;
    size_t left = out->sent.payload_size() - out->pos - 1;
    sr_reader r(p, left);
    if (!sr_read(r, *rec))
        return false;
    // The record's size is what the reader consumed. With 45 bytes in the message and the cursor
    // at 0, left is 44; a body of 6 bytes leaves 38, so the cursor moves by 1 + 6 to 7. On a
    // failed read it does not move.
    out->pos += 1 + (left - r.remaining());
    return true;
}

// Must be called exactly once for each table, route and path record passed. The fallback value is
// given when the results have run out, for instance when walking before the answer was taken.
int32_t next_result(ip_rib_batch_args_out_t *out)
{
    return out->res < out->results.size() ? out->results[out->res++] : IP_RIB_PATH_RES_SKIPPED;
}

// Steps over the record at the cursor with its result.
bool skip(ip_rib_batch_args_out_t *out)
{
    switch (peek(out)) {
    case SR_RIB_REC_TABLE: {
        sr_rib_rec_table t;
        if (!take(out, &t))
            return false;
        break;
    }
    case SR_RIB_REC_ROUTE: {
        sr_rib_rec_route rt;
        if (!take(out, &rt))
            return false;
        break;
    }
    case SR_RIB_REC_PATH: {
        sr_rib_rec_path p;
        if (!take(out, &p))
            return false;
        // Paths stepped over still use up a cookie, or the next path returned would get the cookie
        // of the skipped one.
        out->paths++;
        break;
    }
    case SR_RIB_REC_OPAQUE: {
        sr_rib_rec_opaque o;
        return take(out, &o);  // no result
    }
    // An unknown kind cannot be stepped over, as its length is unknown, so the walk ends here.
    default:
        return false;
    }
    next_result(out);
    return true;
}

}  // namespace

// A null previous rewinds to the start, so results can be walked again. For any other value only
// its not being null matters: the search goes on from the shared cursor and steps over routes and
// paths the caller did not visit.
ip_rib_batch_tbl_out_t *ip_rib_batch_args_out_next_table(ip_rib_batch_args_out_t *out,
                                                         ip_rib_batch_tbl_out_t *previous)
{
    if (out == nullptr)
        return nullptr;
    if (previous == nullptr) {
        out->pos = 0;
        out->res = 0;
        out->paths = 0;
    }
    while (peek(out) != 0) {
        if (peek(out) != SR_RIB_REC_TABLE) {
            if (!skip(out))
                return nullptr;
            continue;
        }
        sr_rib_rec_table t;
        if (!take(out, &t))
            return nullptr;
        out->tbl = ip_rib_batch_tbl_out_t{};
        out->tbl.type = SR_RIB_REC_TABLE;
        out->tbl.result = (uint16_t)next_result(out);
        out->tbl.table_id = t.table_id;
        out->tbl.client_id = t.client_id;
        return &out->tbl;
    }
    return nullptr;
}

// Returns the next route of the table the cursor is in; the table argument is not consulted. Paths
// left unread from the route before are stepped over.
ip_rib_batch_route_out_t *ip_rib_batch_tbl_out_next_route(ip_rib_batch_args_out_t *out, ip_rib_batch_tbl_out_t *,
                                                          ip_rib_batch_route_out_t **route)
{
    if (out == nullptr || route == nullptr)
        return nullptr;
    *route = nullptr;
    for (;;) {
        uint8_t kind = peek(out);
        // The table record is left unread, so that ip_rib_batch_args_out_next_table() finds it
        // next.
        if (kind == 0 || kind == SR_RIB_REC_TABLE)
            return nullptr;
        if (kind != SR_RIB_REC_ROUTE) {
            if (!skip(out))
                return nullptr;
            continue;
        }
        sr_rib_rec_route rec;
        if (!take(out, &rec))
            return nullptr;
        // The record is big and mostly reserved: only its fields are written.
        ip_rib_batch_route_out_t &r = out->route;
        r.type = SR_RIB_REC_ROUTE;
        r.prefix_len = rec.length;
        r.distance = rec.distance;
        r.tag = rec.tag;
        memcpy(r.prefix, rec.prefix.bytes, sizeof(r.prefix));
        r.local_label = rec.local_label;
        r.result = next_result(out);
        *route = &r;
        return &r;
    }
}

// Returns the next path of the route last returned. Opaque records in between are stepped over,
// and any other record ends the route's paths and stays unread for the outer iterators.
ip_rib_batch_path_out_t *ip_rib_batch_route_out_next_path2(ip_rib_batch_args_out_t *out,
                                                           ip_rib_batch_route_out_t **, ip_rib_batch_path_out_t **path)
{
    if (out == nullptr || path == nullptr)
        return nullptr;
    *path = nullptr;
    for (;;) {
        uint8_t kind = peek(out);
        if (kind == SR_RIB_REC_OPAQUE) {
            if (!skip(out))
                return nullptr;
            continue;
        }
        if (kind != SR_RIB_REC_PATH)
            return nullptr;
        sr_rib_rec_path rec;
        if (!take(out, &rec))
            return nullptr;
        ip_rib_batch_path_out_t &p = out->path;
        p = ip_rib_batch_path_out_t{};
        p.op = rec.op;
        // The cookie is found by counting paths, not records, because cookies were stored one per
        // path.
        p.cookie = out->paths < out->cookies.size() ? out->cookies[out->paths] : 0;
        out->paths++;
        p.ifhandle = rec.ifhandle;
        memcpy(p.next_hop, rec.next_hop.bytes, sizeof(p.next_hop));
        // Taken before the operation is looked at, because adds and deletes both have a result and
        // the cursor must move for either. Only the part of u that matches the operation is then
        // filled.
        int32_t result = next_result(out);
        if (rec.op == IP_RIB_PATH_OP_ADD) {
            memcpy(p.u.add.source, rec.source.bytes, sizeof(p.u.add.source));
            p.u.add.nh_table_id = rec.nh_table_id;
            p.u.add.rib_path_arg = rec.rib_path_arg;
            p.u.add.result = result;
            p.u.add.load_metric = rec.load_metric;
        } else {
            p.u.del.nh_table_id = rec.nh_table_id;
            p.u.del.rib_path_arg = rec.rib_path_arg;
            p.u.del.result = result;
        }
        *path = &p;
        return &p;
    }
}

// --- Lookups ---------------------------------------------------------------------------------

namespace {

// Shared by the exact, longest and range lookups. Finding nothing is a success with found at 0;
// route may be null when only the existence matters, and is written only when a route was found.
ekkono lookup(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t length, uint32_t kind,
              uint32_t le, ip_rib_route_info_t *route, int *found)
{
    if (conn == nullptr || address == nullptr || found == nullptr)
        return IP_RIB_ERR_BAD_ARG;
    *found = 0;
    sr_rib_lookup_req req;
    req.table_id = table_id;
    req.address.set(address, alen_of(conn->family));
    req.length = length;
    req.kind = kind;
    req.le = le;
    sr_writer w;
    sr_write(w, req);
    sr_reply reply;
    ekkono rc = conn->request(SR_RIB_OP_LOOKUP, w, &reply);
    if (rc != 0)
        return rc;
    sr_rib_lookup_rep rep;
    if (!sr_read(reply.body, rep))
        return SR_ERR_PROTOCOL;
    *found = rep.found != 0;
    if (rep.found && route != nullptr) {
        *route = ip_rib_route_info_t{};
        memcpy(route->prefix, rep.route.prefix.bytes, sizeof(route->prefix));
        route->prefix_len = rep.route.length;
        route->distance = rep.route.distance;
        route->metric = rep.route.metric;
        route->ifhandle = rep.route.ifhandle;
        memcpy(route->next_hop, rep.route.next_hop.bytes, sizeof(route->next_hop));
        route->paths = rep.route.paths;
        // Longer names are cut to IP_RIB_PROTO_NAME_MAX characters; the terminator then goes at
        // that index, so the array needs one byte more.
        size_t n = std::min<size_t>(rep.route.protocol.size(), IP_RIB_PROTO_NAME_MAX);
        memcpy(route->protocol, rep.route.protocol.data(), n);
        route->protocol[n] = '\0';
    }
    return 0;
}

}  // namespace

ekkono ip_rib_route_lookup2(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t prefix_len,
                            uint32_t kind, uint32_t /*flags*/, ip_rib_route_info_t *route, int *found)
{
    // Only the public kinds pass. The range kind needs an upper length, which this call cannot
    // give and sends as 0.
    if (kind != IP_RIB_LOOKUP_LONGEST && kind != IP_RIB_LOOKUP_EXACT && kind != IP_RIB_LOOKUP_EXACT_HOST)
        return IP_RIB_ERR_BAD_ARG;
    return lookup(conn, table_id, address, prefix_len, kind, 0, route, found);
}

// The lower length ge travels in the field that holds the prefix length in other lookups, and le
// beside it; the kind tells the RIB to read the two as a range.
ekkono ip_rib_route_lookup_longer_range2(ip_rib_conn_t *conn, uint32_t table_id, const void *address, uint32_t ge,
                                         uint32_t le, ip_rib_route_info_t *route, int *found)
{
    return lookup(conn, table_id, address, ge, SR_RIB_LOOKUP_RANGE, le, route, found);
}
