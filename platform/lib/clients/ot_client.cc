// Object-tracking client library (see ot_client.h).
//
// One binding per process: the connection to the service, the callbacks,
// the handle the service gave and a generation number. A state message is
// decoded whole and handed to the state callback change by change; a
// callback that unbinds or binds again ends the delivery of the rest of
// that message, which was meant for the binding it left.
#include <string.h>

#include <memory>
#include <string>

#include "ot_client.h"
#include "sr_objtrack_proto.h"
#include "sr_transport.h"

namespace {

struct ot_binding {
    std::shared_ptr<sr_connection> conn;
    ot_client_callbacks_t callbacks = {};
    ot_client_handle_t handle = 0;
    uint64_t generation = 0;
};

ot_binding g_binding;

void close_binding()
{
    if (g_binding.conn != nullptr) {
        g_binding.conn->on_notification(nullptr);
        g_binding.conn->close();
    }
    g_binding = ot_binding{nullptr, {}, 0, g_binding.generation + 1};
}

void deliver_states(sr_reader &r)
{
    sr_ot_state_msg m;
    if (!sr_read(r, m))
        return;
    uint64_t generation = g_binding.generation;
    ot_client_state_fn callback = g_binding.callbacks.state_cb;
    std::string name;
    for (const sr_ot_change &c : m.changes) {
        if (g_binding.generation != generation || callback == nullptr)
            return;
        name.assign(c.name);
        callback(name.c_str(), c.state);
    }
}

void deliver_event(sr_reader &r)
{
    sr_ot_value_msg m;
    if (sr_read(r, m) && g_binding.callbacks.event_cb != nullptr)
        g_binding.callbacks.event_cb(m.value, nullptr);
}

void on_notification(uint16_t operation, sr_reader &r)
{
    if (operation == SR_OT_NOTIFY_STATE)
        deliver_states(r);
    else if (operation == SR_OT_NOTIFY_EVENT)
        deliver_event(r);
}

ekkono bound_connection(ot_client_handle_t handle, std::shared_ptr<sr_connection> *out)
{
    if (handle == 0 || handle != g_binding.handle || g_binding.conn == nullptr || !g_binding.conn->is_open())
        return OT_CLIENT_ERR_NOT_BOUND;
    *out = g_binding.conn;
    return 0;
}

ekkono send_name(uint16_t operation, ot_client_handle_t handle, const char *object_name)
{
    if (object_name == nullptr)
        return OT_CLIENT_ERR_INVALID_ARG;
    std::shared_ptr<sr_connection> conn;
    ekkono rc = bound_connection(handle, &conn);
    if (rc != 0)
        return rc;
    sr_writer w;
    sr_write(w, sr_ot_name_msg{handle, object_name});
    return conn->request(operation, w);
}

}  // namespace

ekkono ot_client_bind_v2(uint32_t version, const char *client_name, const ot_client_callbacks_t *callbacks,
                         event_manager_t *evm, ot_client_handle_t *handle)
{
    if (client_name == nullptr || callbacks == nullptr || callbacks->state_cb == nullptr || handle == nullptr)
        return OT_CLIENT_ERR_INVALID_ARG;
    close_binding();
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_OBJTRACK, &rc);
    if (conn == nullptr)
        return rc;
    if (evm == nullptr)
        evm = event_manager_default();
    if (evm != nullptr && conn->attach(evm) != 0) {
        conn->close();
        return SR_ERR_CONN_CLOSED;
    }
    // Set before the request: the start of day the service sends ahead of
    // its reply is dispatched later from the loop, to this binding.
    conn->on_notification(on_notification);
    sr_writer w;
    sr_write(w, sr_ot_bind_msg{version, client_name});
    sr_reply reply;
    rc = conn->request(SR_OT_OP_BIND, w, &reply);
    sr_ot_value_msg answer;
    if (rc == 0 && (!sr_read(reply.body, answer) || answer.value == 0))
        rc = SR_ERR_PROTOCOL;
    if (rc != 0) {
        conn->on_notification(nullptr);
        conn->close();
        return rc;
    }
    g_binding.conn = conn;
    g_binding.callbacks = *callbacks;
    g_binding.handle = answer.value;
    if (evm != nullptr)
        (void)event_conn_opening_use_fd(evm, conn->fd());
    *handle = answer.value;
    return 0;
}

ekkono ot_client_register_v2(ot_client_handle_t handle, const char *object_name)
{
    return send_name(SR_OT_OP_REGISTER, handle, object_name);
}

ekkono ot_client_unregister_v2(ot_client_handle_t handle, const char *object_name)
{
    return send_name(SR_OT_OP_UNREGISTER, handle, object_name);
}

ekkono ot_client_unbind_v2(ot_client_handle_t handle)
{
    if (handle == 0 || handle != g_binding.handle)
        return OT_CLIENT_ERR_NOT_BOUND;
    close_binding();
    return 0;
}
