// platformd's own service: settings, log and fault face.
#include "control/control_service.h"

#include <syslog.h>

#include "common/sr_server.h"

// Serves the platform settings, the log and the fault switches of the server's services as
// operations on a connection. The constructor binds operation ids to handlers, and op_set() and
// op_fail() are thin wrappers over set_setting() and fail(), which in-process callers can use
// directly. Connections that asked for settings are remembered in settings_readers_; a successful
// set notifies them before its handler returns, and client_disconnected() drops them.
std::unique_ptr<sr_service> sr_service_make_control()
{
    return std::make_unique<control_service>();
}

control_service::control_service() : sr_service(SR_SVC_CONTROL, "control")
{
    add_operation(SR_CONTROL_OP_LOG, "log", &control_service::op_log);
    add_operation(SR_CONTROL_OP_GET, "get", &control_service::op_get);
    add_operation(SR_CONTROL_OP_SET, "set", &control_service::op_set);
    add_operation(SR_CONTROL_OP_LOG_READ, "log_read", &control_service::op_log_read);
    add_operation(SR_CONTROL_OP_FAIL, "fail", &control_service::op_fail);
}

void control_service::client_disconnected(const sr_peer &peer)
{
    settings_readers_.erase(peer.id);
}

ekkono control_service::op_log(sr_request &req, const sr_control_log_msg &m, sr_writer &)
{
    // The low three bits of a syslog priority are its severity, so 14 becomes 6 and the facility
    // is dropped. The pid comes from the connection, not from the message.
    server().log((int)(m.priority & 7), m.ident, req.peer.pid, m.text, false);
    return 0;
}

ekkono control_service::op_get(sr_request &req, const sr_control_get_msg &m, sr_writer &reply)
{
    // Recorded before the lookup, so asking for an unknown name subscribes the connection too.
    // Asking repeatedly keeps one entry.
    settings_readers_.insert(req.peer.id);
    sr_control_settings_reply out;
    if (!m.name.empty()) {
        std::string value;
        if (!server().settings().get(m.name, &value))
            return sr_fail(reply, SR_ERR_NOT_FOUND, "unknown setting '%s'", sr_escape_controls(m.name).c_str());
        out.settings.push_back({m.name, value});
        sr_write(reply, out);
        return 0;
    }
    // An empty name asks for the whole table.
    auto all = server().settings().list();
    for (auto &[n, v] : all)
        out.settings.push_back({n, v});
    sr_write(reply, out);
    return 0;
}

void control_service::tell_settings_changed()
{
    sr_writer empty;  // the notice has no fields
    for (uint64_t peer : settings_readers_)
        server().notify(peer, SR_SVC_CONTROL, SR_CONTROL_NOTIFY_SETTINGS_CHANGED, empty);
}

ekkono control_service::set_setting(std::string_view name, std::string_view value, std::string *why)
{
    std::string old;
    // Looked up first to tell the two failures apart: an unknown name gives SR_ERR_NOT_FOUND, a
    // value that set() refuses gives SR_ERR_BAD_ARGUMENT.
    if (!server().settings().get(name, &old)) {
        *why = "unknown setting '" + std::string(name) + "'";
        return SR_ERR_NOT_FOUND;
    }
    if (!server().settings().set(name, value, why))
        return SR_ERR_BAD_ARGUMENT;
    // Must stay ahead of the return, since op_set() acknowledges the change after it. Setting a
    // value equal to the old one is announced as well.
    tell_settings_changed();
    return 0;
}

ekkono control_service::op_set(sr_request &, const sr_control_set_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = set_setting(m.name, m.value, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono control_service::op_log_read(sr_request &, sr_writer &reply)
{
    sr_control_log_reply out;
    out.lines.assign(server().log_lines().begin(), server().log_lines().end());
    sr_write(reply, out);
    return 0;
}

ekkono control_service::fail(std::string_view service, std::string_view operation, int32_t count, ekkono code,
                             std::string *why)
{
    sr_service *s = server().find_service(service);
    if (s == nullptr) {
        *why = "unknown service '" + std::string(service) + "'";
        return SR_ERR_NOT_FOUND;
    }
    const sr_operation *op = s->find_operation(operation);
    if (op == nullptr) {
        *why = "service " + s->name() + " has no operation '" + std::string(operation) + "' (it has:";
        for (const sr_operation &o : s->operations())
            *why += " " + o.name;
        *why += ")";
        return SR_ERR_NOT_FOUND;
    }
    // ALWAYS is the lowest count accepted; anything below it is refused before the fault is armed.
    if (count < sr_fault_face::ALWAYS) {
        *why = "bad count " + std::to_string(count);
        return SR_ERR_BAD_ARGUMENT;
    }
    s->faults().arm(op->id, count, code);
    return 0;
}

ekkono control_service::op_fail(sr_request &, const sr_control_fail_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = fail(m.service, m.operation, m.count, m.code, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}
