// Process-manager client library (see procmgr.h).
//
// A handle holds the connection to the process-manager service and an event
// connection on the process's loop that watches it: the loop reports the
// connection's end, runs the disconnect callback, and calls the open
// handler, which connects anew. Each connection gets the next context value
// (1, 2, ...), which the connect callback and the disconnect callback carry
// and a registration must name.
//
// Connection states (one handle):
//
//     IDLE --processmgr_connect--> CONNECTED --loop: up--> connect callback
//     CONNECTED --loop: down--> disconnect callback, LOST
//     LOST --open handler: connected--> CONNECTED;  --refused--> error callback, LOST (retried)
#include <string.h>
#include <unistd.h>

#include <memory>

#include "procmgr.h"
#include "sr_procmgr_proto.h"
#include "sr_transport.h"

// Keeps a handle connected to the process manager and carries requests one way and notifications
// the other. processmgr_connect opens the first connection itself, so that its caller sees a
// refusal, and then hands it to an event connection; on_open adopts it and opens the later ones,
// while on_conn_event reports each up and down. Requests check the connection through connected()
// and fail at once while it is down. The connection, the event connection and the manager's
// destroy hook all refer to the handle, so it must outlive them.
struct processmgr_handle {
    // Null once the manager is destroyed; processmgr_connect then refuses the handle.
    event_manager_t *evm = nullptr;
    processmgr_connect_fn connect_fn = nullptr;
    processmgr_disconnect_fn disconnect_fn = nullptr;
    processmgr_error_fn error_fn = nullptr;
    processmgr_notify_fn notify_fn = nullptr;
    std::shared_ptr<sr_connection> conn;
    // Set from a successful processmgr_connect until the manager or the handle goes, also while
    // the connection is down.
    event_conn_t *watch = nullptr;
    uint64_t context = 0;  // of the current connection
};

namespace {

void fill_notification(const sr_procmgr_notify_msg &m, processmgr_notify_rec_t *rec)
{
    // Fields whose present bit is not set reach the callback as zero, whatever the message held.
    memset(rec, 0, sizeof(*rec));
    rec->present = m.present;
    if (m.present & PROCESSMGR_NOTIFY_ROLE)
        rec->role = m.role;
    if (m.present & PROCESSMGR_NOTIFY_TYPE)
        rec->type = m.type;
    if (m.present & PROCESSMGR_NOTIFY_STATUS)
        rec->status = m.status;
}

void on_notification(processmgr_handle_t *h, uint16_t operation, sr_reader &payload)
{
    if (operation != SR_PROCMGR_NOTIFY)
        return;
    sr_procmgr_notify_msg m;
    if (!sr_read(payload, m)) {
        if (h->error_fn != nullptr)
            h->error_fn(h, SR_ERR_PROTOCOL);
        return;
    }
    // The record lives on this stack frame, so the callback must copy what it wants to keep.
    processmgr_notify_rec_t rec;
    fill_notification(m, &rec);
    if (h->notify_fn != nullptr)
        h->notify_fn(h, &rec);
}

// A new connection, said hello to and accepted by the process manager.
ekkono open_connection(processmgr_handle_t *h)
{
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_PROCMGR, &rc);
    if (conn == nullptr)
        return rc;
    sr_writer none;
    if ((rc = conn->request(SR_PROCMGR_OP_CONNECT, none)) != 0) {
        conn->close();
        return rc;
    }
    // Captures the bare handle, which is why processmgr_handle_destroy closes the connection
    // before it frees the handle.
    conn->on_notification([h](uint16_t operation, sr_reader &payload) { on_notification(h, operation, payload); });
    h->conn = conn;
    // Counted only after acceptance, so refused attempts use no number: after connection 1 is lost
    // and two tries are refused, the next accepted one is 2.
    h->context++;
    return 0;
}

int on_open(void *cookie)
{
    auto *h = static_cast<processmgr_handle_t *>(cookie);
    // On the first call the connection from processmgr_connect is still open and is only attached;
    // opening another here would raise the context a second time.
    if (h->conn == nullptr || !h->conn->is_open()) {
        h->conn.reset();
        ekkono rc = open_connection(h);
        if (rc != 0) {
            // Nobody to talk to is not an error: platformd is away.
            if (rc != SR_ERR_NO_PLATFORMD && h->error_fn != nullptr)
                h->error_fn(h, rc);
            return -1;
        }
    }
    // On failure the connection is kept, and the next try uses it again if it is still open.
    if (h->conn->attach(h->evm) != 0)
        return -1;
    return h->conn->fd();
}

void on_conn_event(event_conn_t *, int code, void *cookie)
{
    auto *h = static_cast<processmgr_handle_t *>(cookie);
    if (code == EVENT_CONN_UP) {
        if (h->connect_fn != nullptr)
            h->connect_fn(h, 0, h->context);
        return;
    }
    // Closed and released before the callback runs, so a request made from the callback gets
    // SR_ERR_CONN_CLOSED. The context still names the connection that ended, since only
    // open_connection raises it.
    if (h->conn != nullptr)
        h->conn->close();
    h->conn.reset();
    if (h->disconnect_fn != nullptr)
        h->disconnect_fn(h, SR_ERR_CONN_CLOSED, h->context);
}

void on_evm_destroyed(event_manager_t *, void *cookie)
{
    auto *h = static_cast<processmgr_handle_t *>(cookie);
    // The connection itself is left for processmgr_handle_destroy to close.
    h->watch = nullptr;  // destroyed with its manager
    h->evm = nullptr;
}

ekkono connected(processmgr_handle_t *h)
{
    // Tests for null here, so the request functions can pass their handle on unchecked.
    if (h == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    return h->conn != nullptr && h->conn->is_open() ? 0 : SR_ERR_CONN_CLOSED;
}

sr_procmgr_ready_msg ready_msg(const processmgr_ready_rec_t &r)
{
    sr_procmgr_ready_msg m;
    // Only the two known bits are sent on, and a value without its bit goes out as 0: with just
    // PROCESSMGR_READY_PID set, word0 is 0 whatever the record holds.
    m.present = r.present & (PROCESSMGR_READY_WORD0 | PROCESSMGR_READY_PID);
    m.word0 = (r.present & PROCESSMGR_READY_WORD0) ? r.word0 : 0;
    m.pid = (r.present & PROCESSMGR_READY_PID) ? r.pid : 0;
    return m;
}

}  // namespace

ekkono processmgr_handle_create(processmgr_handle_t **handle, void *loop, uint32_t flags)
{
    if (handle == nullptr || loop == nullptr || flags != 0)
        return SR_ERR_BAD_ARGUMENT;
    auto *h = new processmgr_handle_t;
    h->evm = static_cast<event_manager_t *>(loop);
    // The hook carries the handle as its cookie and must be removed before the handle is freed.
    event_manager_add_destroy_hook(h->evm, on_evm_destroyed, h);
    *handle = h;
    return 0;
}

ekkono processmgr_set_connect_callback(processmgr_handle_t *handle, processmgr_connect_fn fn)
{
    if (handle == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    // A null function turns the callback off, as the place that calls it tests for null; this
    // holds for the other setters too.
    handle->connect_fn = fn;
    return 0;
}

ekkono processmgr_set_disconnect_callback(processmgr_handle_t *handle, processmgr_disconnect_fn fn)
{
    if (handle == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    handle->disconnect_fn = fn;
    return 0;
}

ekkono processmgr_set_error_callback(processmgr_handle_t *handle, processmgr_error_fn fn)
{
    if (handle == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    handle->error_fn = fn;
    return 0;
}

ekkono processmgr_set_notify_register_callback(processmgr_handle_t *handle, processmgr_notify_fn fn)
{
    if (handle == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    handle->notify_fn = fn;
    return 0;
}

ekkono processmgr_connect(processmgr_handle_t *handle, uint32_t flags)
{
    if (handle == nullptr || flags != 0 || handle->evm == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    // The event connection already exists, so the call succeeds even while the connection is down
    // and being retried.
    if (handle->watch != nullptr)
        return 0;
    // A failure here sets up no retry: the handle stays idle and the caller has to call again.
    if (ekkono rc = open_connection(handle))
        return rc;
    if (event_conn_create(&handle->watch, handle->evm, on_open, handle, 0) != 0) {
        handle->watch = nullptr;
        // Undone so that a later call starts afresh. The context number is used up all the same,
        // so that call's connection gets the next one.
        handle->conn->close();
        handle->conn.reset();
        return SR_ERR_NO_MEMORY;
    }
    // The callback and the retry time are set before the open, so that they already apply to its
    // first result.
    event_conn_notify(handle->watch, EVENT_CONN_MASK_ALL, on_conn_event);
    event_conn_setretry(handle->watch, PROCESSMGR_RETRY_SEC, 0);
    event_conn_open(handle->watch);
    return 0;
}

ekkono processmgr_handle_destroy(processmgr_handle_t *handle)
{
    if (handle == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    if (handle->conn != nullptr)
        handle->conn->close();
    // With evm null the event connection went with its manager, and there is no hook left to
    // remove.
    if (handle->evm != nullptr) {
        if (handle->watch != nullptr)
            event_conn_destroy(handle->watch);
        event_manager_remove_destroy_hook(handle->evm, on_evm_destroyed, handle);
    }
    delete handle;
    return 0;
}

ekkono processmgr_proc_ready(processmgr_handle_t *handle, const processmgr_ready_rec_t *ready, uint32_t flags)
{
    if (ready == nullptr || flags != 0)
        return SR_ERR_BAD_ARGUMENT;
    if (ekkono rc = connected(handle))
        return rc;
    sr_writer w;
    sr_write(w, ready_msg(*ready));
    return handle->conn->request(SR_PROCMGR_OP_READY, w);
}

ekkono processmgr_register(processmgr_handle_t *handle, const processmgr_reg_rec_t *registration)
{
    if (registration == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    if (ekkono rc = connected(handle))
        return rc;
    const processmgr_reg_rec_t &r = *registration;
    // Refuses a registration prepared for an earlier connection: one naming context 1 fails here
    // once a reconnection has made it 2. Without the context bit nothing is compared.
    if ((r.present & PROCESSMGR_REG_CONTEXT) && r.context != handle->context)
        return SR_ERR_CONN_CLOSED;
    sr_procmgr_register_msg m;
    m.present = r.present & (PROCESSMGR_REG_PROC | PROCESSMGR_REG_DETAIL | PROCESSMGR_REG_TYPE |
                             PROCESSMGR_REG_WORD68 | PROCESSMGR_REG_CONTEXT | PROCESSMGR_REG_FILTER);
    // The nested process record has present bits of its own, which ready_msg filters in the same
    // way.
    if (r.present & PROCESSMGR_REG_PROC)
        m.proc = ready_msg(r.proc);
    m.type = (r.present & PROCESSMGR_REG_TYPE) ? r.type : 0;
    m.context = (r.present & PROCESSMGR_REG_CONTEXT) ? r.context : 0;
    sr_writer w;
    sr_write(w, m);
    return handle->conn->request(SR_PROCMGR_OP_REGISTER, w);
}
