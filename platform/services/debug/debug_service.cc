// The debug service.
#include "debug/debug_service.h"

#include "common/sr_server.h"
#include "common/sr_process_lookup.h"

// Keeps, per debug connection, the registered paths and the on/off state of their options.
// Connecting makes an empty entry in procs_, op_register() fills it, op_state() corrects it and
// disconnecting erases it. list() and set() choose a process through sr_find_process(); set()
// records the new state here and sends the process a notice, without waiting for an answer.
std::unique_ptr<sr_service> sr_service_make_debug()
{
    return std::make_unique<debug_service>();
}

debug_service::debug_service() : sr_service(SR_SVC_DEBUG, "debug")
{
    add_operation(SR_DEBUG_OP_REGISTER, "register", &debug_service::op_register);
    add_operation(SR_DEBUG_OP_UNREGISTER, "unregister", &debug_service::op_unregister);
    add_operation(SR_DEBUG_OP_STATE, "state", &debug_service::op_state);
    add_operation(SR_DEBUG_OP_LIST, "list", &debug_service::op_list);
    add_operation(SR_DEBUG_OP_SET, "set", &debug_service::op_set);
}

void debug_service::client_connected(const sr_peer &peer)
{
    // The entry exists from the moment of connecting, so caller() finds it before anything is
    // registered.
    procs_[peer.id] = debug_process{peer.id, peer.name, peer.pid, {}};
}

void debug_service::client_disconnected(const sr_peer &peer)
{
    procs_.erase(peer.id);
}

debug_process *debug_service::caller(const sr_request &req)
{
    // The pointer handed out leads into the map's own entry, which stays in place until that
    // connection is erased.
    auto it = procs_.find(req.peer.id);
    return it == procs_.end() ? nullptr : &it->second;
}

// Every option of a process, as full paths.
ekkono debug_service::list(std::string_view process, std::vector<std::pair<std::string, bool>> *out,
                           std::string *why)
{
    debug_process *p = nullptr;
    ekkono rc = sr_find_process(procs_, process, &p, why);
    if (rc != 0)
        return rc;
    // Path and name are joined without a separator: path "a/" with option "b" is listed as "a/b",
    // path "a" as "ab".
    for (const debug_registration &r : p->registrations)
        for (const auto &[name, on] : r.options)
            out->emplace_back(r.path + name, on);
    return 0;
}

ekkono debug_service::set(std::string_view process, std::string_view option, bool on, std::string *why)
{
    debug_process *p = nullptr;
    ekkono rc = sr_find_process(procs_, process, &p, why);
    if (rc != 0)
        return rc;
    // Matches are collected before anything is switched, so an ambiguous name changes nothing.
    // With "trace" under both "x/" and "y/", asking for "trace" finds two and is refused, while
    // "x/trace" finds one. The two vectors run in parallel, and the pointers hold because no
    // registration is added or removed before the write below.
    std::vector<std::pair<std::string, bool> *> matches;
    std::vector<std::string> paths;
    for (debug_registration &r : p->registrations)
        for (auto &opt : r.options)
            if (r.path + opt.first == option || opt.first == option) {
                matches.push_back(&opt);
                paths.push_back(r.path + opt.first);
            }
    if (matches.empty()) {
        *why = "process '" + p->name + "' has no debug option '" + std::string(option) + "'";
        return SR_ERR_NOT_FOUND;
    }
    if (matches.size() > 1) {
        *why = "debug option '" + std::string(option) + "' is under several paths; give its full path";
        return SR_ERR_AMBIGUOUS;
    }
    // The state is recorded before the process has acted on it. The notice carries the full path
    // even when the caller gave the short name, so the process has no short name to resolve.
    matches[0]->second = on;
    sr_writer w;
    sr_write(w, sr_debug_option_msg{{paths[0], on}});
    server().notify(p->peer, SR_SVC_DEBUG, SR_DEBUG_NOTIFY_SWITCH, w);
    return 0;
}

// --- Client face ----------------------------------------------------------------

ekkono debug_service::op_register(sr_request &req, const sr_debug_register_msg &m, sr_writer &reply)
{
    debug_registration reg;
    reg.path = std::string(m.path);
    for (const sr_debug_option &o : m.options)
        reg.options.emplace_back(std::string(o.name), o.on);
    debug_process *p = caller(req);
    if (p == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a debug connection");
    if (reg.path.empty())
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "empty debug path");
    // Registering a path again replaces its options and states as a whole; options absent from the
    // new message are gone. This keeps a path unique within a process.
    for (debug_registration &r : p->registrations)
        if (r.path == reg.path) {
            r = std::move(reg);
            return 0;
        }
    p->registrations.push_back(std::move(reg));
    return 0;
}

ekkono debug_service::op_unregister(sr_request &req, const sr_debug_unregister_msg &m, sr_writer &reply)
{
    debug_process *p = caller(req);
    if (p == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a debug connection");
    // A path that was not registered removes nothing and still succeeds.
    std::erase_if(p->registrations, [&](const debug_registration &r) { return r.path == m.path; });
    return 0;
}

ekkono debug_service::op_state(sr_request &req, const sr_debug_option_msg &m, sr_writer &)
{
    // A report from an unknown connection, or about an unknown option, is dropped without an
    // error. No notice goes out from here, so a process's own switch does not come back to it as a
    // command.
    if (debug_process *p = caller(req))
        for (debug_registration &r : p->registrations)
            for (auto &[name, was_on] : r.options)
                if (r.path + name == m.option.name)
                    was_on = m.option.on;
    return 0;
}

// --- Control face over the socket ------------------------------------------------

ekkono debug_service::op_list(sr_request &, const sr_debug_list_msg &m, sr_writer &reply)
{
    std::vector<std::pair<std::string, bool>> options;
    std::string why;
    ekkono rc = list(m.process, &options, &why);
    if (rc != 0)
        return sr_fail(reply, rc, "%s", why.c_str());
    sr_debug_list_reply out;
    out.options.reserve(options.size());
    for (const auto &[path, on] : options)
        out.options.push_back({path, on});
    sr_write(reply, out);
    return 0;
}

ekkono debug_service::op_set(sr_request &, const sr_debug_set_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = set(m.process, m.option, m.on, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}
