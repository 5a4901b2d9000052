// System-manager client: role registration and role notifications,
// readiness, availability and the cleanup notification.
//
// The process keeps one connection to the system-manager service, opened by
// the first call. Registration calls block on their reply; the role and
// cleanup notifications they cause are queued meanwhile and reach the
// callbacks later, from the event manager's loop, never from inside the
// registration call.
//
// What the process told the system manager outlives its connection: the
// library remembers each registration and report that succeeded, and on a
// new connection (platformd restarted) tells the new system manager the same
// again, in start-up order: role registration, ready, available, cleanup
// registration. The role registration brings the new system manager's role
// notification, which the role callback gets as any other. Once a
// registration names an event manager, an event connection on it opens the
// new connection: at once after the old one went down, then when platformd
// comes back or every SYSMGR_RETRY_SEC seconds. A call made while the
// connection is down opens it itself, the same way.
#include <mutex>

#include "sr_sysmgr_proto.h"
#include "sr_transport.h"
#include "sysmgr.h"

namespace {

// Between two attempts at a new connection when platformd is there but the
// connection could not be made or told again what it knew.
constexpr uint32_t SYSMGR_RETRY_SEC = 5;

std::mutex g_lock;
std::shared_ptr<sr_connection> g_conn;
// A connection found down by a call before the loop saw its end: kept until
// the loop has, so that its socket closes through the loop, which then
// knows the descriptor is gone.
std::shared_ptr<sr_connection> g_gone;
sysmgr_role_change_fn g_role_fn;
void *g_role_ctx;
sysmgr_cleanup_fn g_cleanup_fn;
void *g_cleanup_ctx;

// What the system manager was told, to be told again on a new connection.
struct told {
    bool role = false;
    bool ready = false;
    bool available = false;
    bool cleanup = false;
};
told g_told;

// The loop that watches the connection, and the event connection on it
// that opens a new one after a down.
event_manager_t *g_evm;
event_conn_t *g_reopen;

void on_notification(uint16_t operation, sr_reader &payload)
{
    if (operation == SR_SYSMGR_NOTIFY_ROLE) {
        sr_sysmgr_role_msg m;
        if (sr_read(payload, m) && g_role_fn != nullptr)
            g_role_fn(m.role, g_role_ctx);
    } else if (operation == SR_SYSMGR_NOTIFY_CLEANUP) {
        sr_sysmgr_cleanup_msg m;
        if (sr_read(payload, m) && g_cleanup_fn != nullptr)
            g_cleanup_fn(m.value, g_cleanup_ctx);
    }
}

void mark_told(uint16_t operation)
{
    switch (operation) {
    case SR_SYSMGR_OP_REGISTER_ROLE:
        g_told.role = true;
        break;
    case SR_SYSMGR_OP_READY:
        g_told.ready = true;
        break;
    case SR_SYSMGR_OP_AVAILABLE:
        g_told.available = true;
        break;
    case SR_SYSMGR_OP_REGISTER_CLEANUP:
        g_told.cleanup = true;
        break;
    default:
        break;
    }
}

// Tells a new connection what the old one had been told.
ekkono tell_again(sr_connection &conn)
{
    const std::pair<bool, uint16_t> steps[] = {
        {g_told.role, SR_SYSMGR_OP_REGISTER_ROLE},
        {g_told.ready, SR_SYSMGR_OP_READY},
        {g_told.available, SR_SYSMGR_OP_AVAILABLE},
        {g_told.cleanup, SR_SYSMGR_OP_REGISTER_CLEANUP},
    };
    for (auto [done, operation] : steps) {
        if (!done)
            continue;
        sr_writer none;
        if (ekkono rc = conn.request(operation, none))
            return rc;
    }
    return 0;
}

// A new connection, told again what the old one knew and watched by the
// loop when there is one.
ekkono open_connection()
{
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_SYSMGR, &rc);
    if (conn == nullptr)
        return rc;
    conn->on_notification(on_notification);
    if (g_evm != nullptr && conn->attach(g_evm) != 0)
        rc = SR_ERR_BAD_ARGUMENT;
    if (rc == 0)
        rc = tell_again(*conn);
    if (rc != 0) {
        conn->close();
        return rc;
    }
    g_conn = conn;
    return 0;
}

// The current connection, a new one when it is down.
ekkono current()
{
    if (g_conn != nullptr && g_conn->is_open())
        return 0;
    if (g_conn != nullptr && g_conn->attached() != nullptr)
        g_gone = std::move(g_conn);
    g_conn.reset();
    return open_connection();
}

// The loop has seen the end of the old connection when it calls this.
int reopen(void *)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_gone.reset();
    return current() == 0 ? g_conn->fd() : -1;
}

void on_evm_destroyed(event_manager_t *, void *)
{
    g_evm = nullptr;
    g_reopen = nullptr;  // destroyed with its manager
}

// From the first registration that names a loop on, the connection is
// watched by it and opened again by it.
ekkono watch_from(event_manager_t *evm)
{
    if (g_evm == nullptr) {
        g_evm = evm;
        event_manager_add_destroy_hook(evm, on_evm_destroyed, nullptr);
    }
    if (g_conn->attach(g_evm) != 0)
        return SR_ERR_BAD_ARGUMENT;
    if (g_reopen != nullptr)
        return 0;
    if (event_conn_create(&g_reopen, g_evm, reopen, nullptr, 0) != 0) {
        g_reopen = nullptr;
        return SR_ERR_NO_MEMORY;
    }
    event_conn_setretry(g_reopen, SYSMGR_RETRY_SEC, 0);
    event_conn_open(g_reopen);
    return 0;
}

// Callbacks never run inside a request, so holding the lock across it cannot
// deadlock with a callback that calls back in.
ekkono call(event_manager_t *evm, uint16_t operation)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (ekkono rc = current())
        return rc;
    if (evm != nullptr)
        if (ekkono rc = watch_from(evm))
            return rc;
    // The connection stays alive through the call even if it goes down.
    std::shared_ptr<sr_connection> conn = g_conn;
    sr_writer none;
    ekkono rc = conn->request(operation, none);
    if (rc == 0)
        mark_told(operation);
    return rc;
}

}  // namespace

// Seam: test_ip_static_main replaces this with its own definition.
ekkono sysmgr_register_proc_role_change(event_manager_t *evm, sysmgr_role_change_fn fn, void *ctx)
{
    if (evm == nullptr || fn == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    g_role_fn = fn;
    g_role_ctx = ctx;
    return call(evm, SR_SYSMGR_OP_REGISTER_ROLE);
}

// Seam: test_ip_static_main replaces this with its own definition.
ekkono sysmgr_proc_ready(void)
{
    return call(nullptr, SR_SYSMGR_OP_READY);
}

ekkono sysmgr_proc_available(void)
{
    return call(nullptr, SR_SYSMGR_OP_AVAILABLE);
}

// Seam: test_ip_static_main replaces this with its own definition.
ekkono sysmgr_register_cleanup_notify_evm(event_manager_t *evm, sysmgr_cleanup_fn fn, void *ctx)
{
    if (evm == nullptr || fn == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    g_cleanup_fn = fn;
    g_cleanup_ctx = ctx;
    return call(evm, SR_SYSMGR_OP_REGISTER_CLEANUP);
}
