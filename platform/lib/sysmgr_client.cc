// System-manager client: role registration and role notifications,
// readiness, availability and the cleanup notification.
//
// The process keeps one connection to the system-manager service, opened by
// the first call. Registration calls block on their reply; the role and
// cleanup notifications they cause are queued meanwhile and reach the
// callbacks later, from the event manager's loop, never from inside the
// registration call.
#include <mutex>

#include "sr_sysmgr_proto.h"
#include "sr_transport.h"
#include "sysmgr.h"

namespace {

std::mutex g_lock;
std::shared_ptr<sr_connection> g_conn;
sysmgr_role_change_fn g_role_fn;
void *g_role_ctx;
sysmgr_cleanup_fn g_cleanup_fn;
void *g_cleanup_ctx;

void on_notification(uint16_t operation, sr_reader &payload)
{
    if (operation == SR_SYSMGR_NOTIFY_ROLE) {
        sr_sysmgr_role_msg m;
        if (m.read(payload) && g_role_fn != nullptr)
            g_role_fn(m.role, g_role_ctx);
    } else if (operation == SR_SYSMGR_NOTIFY_CLEANUP) {
        sr_sysmgr_cleanup_msg m;
        if (m.read(payload) && g_cleanup_fn != nullptr)
            g_cleanup_fn(m.value, g_cleanup_ctx);
    }
}

// The connection, opened if needed and watched by evm when one is given.
ekkono connection(event_manager_t *evm, std::shared_ptr<sr_connection> *out)
{
    if (g_conn == nullptr || !g_conn->is_open()) {
        ekkono rc;
        auto conn = sr_connection::open(SR_SVC_SYSMGR, &rc);
        if (conn == nullptr)
            return rc;
        conn->on_notification(on_notification);
        g_conn = conn;
    }
    if (evm != nullptr && g_conn->attach(evm) != 0)
        return SR_ERR_BAD_ARGUMENT;
    *out = g_conn;
    return 0;
}

// Callbacks never run inside a request, so holding the lock across it cannot
// deadlock with a callback that calls back in.
ekkono call(event_manager_t *evm, uint16_t operation)
{
    std::lock_guard<std::mutex> hold(g_lock);
    std::shared_ptr<sr_connection> conn;
    ekkono rc = connection(evm, &conn);
    if (rc != 0)
        return rc;
    sr_writer none;
    return conn->request(operation, none);
}

}  // namespace

ekkono sysmgr_register_proc_role_change(event_manager_t *evm, sysmgr_role_change_fn fn, void *ctx)
{
    if (evm == nullptr || fn == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    g_role_fn = fn;
    g_role_ctx = ctx;
    return call(evm, SR_SYSMGR_OP_REGISTER_ROLE);
}

ekkono sysmgr_proc_ready(void)
{
    return call(nullptr, SR_SYSMGR_OP_READY);
}

ekkono sysmgr_proc_available(void)
{
    return call(nullptr, SR_SYSMGR_OP_AVAILABLE);
}

ekkono sysmgr_register_cleanup_notify_evm(event_manager_t *evm, sysmgr_cleanup_fn fn, void *ctx)
{
    if (evm == nullptr || fn == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    g_cleanup_fn = fn;
    g_cleanup_ctx = ctx;
    return call(evm, SR_SYSMGR_OP_REGISTER_CLEANUP);
}
