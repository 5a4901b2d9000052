// The system manager service.
#include "sysmgr/sysmgr_service.h"

#include "common/sr_process_lookup.h"
#include "common/sr_server.h"

// Keeps one record per connection, made in client_connected() and erased in client_disconnected().
// The operations a process sends about itself find its record by connection id and set flags in
// it, while the control calls find a process by pid or name through lookup(). Role changes and
// cleanup requests go out as notifications to the connection stored in the record. The op_
// wrappers turn the error text of set_role() and cleanup() into a failed reply.
std::unique_ptr<sr_service> sr_service_make_sysmgr()
{
    return std::make_unique<sysmgr_service>();
}

sysmgr_service::sysmgr_service() : sr_service(SR_SVC_SYSMGR, "sysmgr")
{
    add_operation(SR_SYSMGR_OP_REGISTER_ROLE, "register_role",
                  &sysmgr_service::op_register_role);
    // The three flag operations share op_flag() and differ only in the member pointer they hand
    // it.
    add_operation(SR_SYSMGR_OP_READY, "ready",
                  [this](sr_request &req, sr_writer &reply) { return op_flag(req, reply, &sysmgr_process::ready); });
    add_operation(SR_SYSMGR_OP_AVAILABLE, "available", [this](sr_request &req, sr_writer &reply) {
        return op_flag(req, reply, &sysmgr_process::available);
    });
    add_operation(SR_SYSMGR_OP_REGISTER_CLEANUP, "register_cleanup", [this](sr_request &req, sr_writer &reply) {
        return op_flag(req, reply, &sysmgr_process::cleanup_registered);
    });
    add_operation(SR_SYSMGR_OP_LIST, "list", &sysmgr_service::op_list);
    add_operation(SR_SYSMGR_OP_SET_ROLE, "set_role", &sysmgr_service::op_set_role);
    add_operation(SR_SYSMGR_OP_CLEANUP, "cleanup", &sysmgr_service::op_cleanup);
}

void sysmgr_service::client_connected(const sr_peer &peer)
{
    sysmgr_process p;
    p.peer = peer.id;
    p.name = peer.name;
    p.pid = peer.pid;
    procs_[peer.id] = p;
}

void sysmgr_service::client_disconnected(const sr_peer &peer)
{
    procs_.erase(peer.id);
}

// The pointers lead into procs_, whose map nodes stay put, so each one holds until its process
// disconnects.
std::vector<const sysmgr_process *> sysmgr_service::processes() const
{
    std::vector<const sysmgr_process *> out;
    for (auto &[id, p] : procs_)
        out.push_back(&p);
    return out;
}

// A process by pid, else by name: the name as given or its last path
// component. A name several processes share must be given as a pid.
ekkono sysmgr_service::lookup(std::string_view process, sysmgr_process **out, std::string *why)
{
    return sr_find_process(procs_, process, out, why);
}

const sysmgr_process *sysmgr_service::find(std::string_view process) const
{
    sysmgr_process *p = nullptr;
    std::string why;
    // lookup() hands out a writable record for set_role() and cleanup(), hence the cast; the
    // result is const again. The reason for a failure is dropped and any failure comes out as
    // null.
    return const_cast<sysmgr_service *>(this)->lookup(process, &p, &why) == 0 ? p : nullptr;
}

void sysmgr_service::tell_role(const sysmgr_process &p)
{
    sr_writer w;
    sr_write(w, sr_sysmgr_role_msg{p.role});
    server().notify(p.peer, SR_SVC_SYSMGR, SR_SYSMGR_NOTIFY_ROLE, w);
}

ekkono sysmgr_service::set_role(std::string_view process, uint32_t role, std::string *why)
{
    sysmgr_process *p = nullptr;
    ekkono rc = lookup(process, &p, why);
    if (rc != 0)
        return rc;
    // Stored even before the process registers: with role 2 set here first, op_register_role()
    // finds it nonzero and tells 2 instead of the node_role setting.
    p->role = role;
    // A repeated role is told again: what a process does with it is its own.
    if (p->registered)
        tell_role(*p);
    return 0;
}

ekkono sysmgr_service::cleanup(std::string_view process, uint32_t value, std::string *why)
{
    sysmgr_process *p = nullptr;
    ekkono rc = lookup(process, &p, why);
    if (rc != 0)
        return rc;
    if (!p->cleanup_registered) {
        *why = "process '" + p->name + "' did not register for the cleanup notification";
        return SR_ERR_NOT_REGISTERED;
    }
    sr_writer w;
    sr_write(w, sr_sysmgr_cleanup_msg{value});
    // The result of notify() is not passed on, so 0 from cleanup() does not mean that the process
    // acted on the value.
    server().notify(p->peer, SR_SVC_SYSMGR, SR_SYSMGR_NOTIFY_CLEANUP, w);
    return 0;
}

// --- Client face ----------------------------------------------------------------

ekkono sysmgr_service::op_register_role(sr_request &req, sr_writer &reply)
{
    auto it = procs_.find(req.peer.id);
    if (it == procs_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a system-manager connection");
    sysmgr_process &p = it->second;
    p.registered = true;
    // 0 stands for "not set", so a role set to 0 before registration also gives way to the
    // setting. This has to come before tell_role(), which sends what the record holds.
    if (p.role == 0)
        p.role = server().settings().node_role;
    tell_role(p);
    return 0;
}

// Flags are only ever raised here; a process loses them when its connection closes, and starts
// with all of them false when it connects again.
ekkono sysmgr_service::op_flag(sr_request &req, sr_writer &reply, bool sysmgr_process::*flag)
{
    auto it = procs_.find(req.peer.id);
    if (it == procs_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a system-manager connection");
    it->second.*flag = true;
    return 0;
}

// --- Control face over the socket ------------------------------------------------

ekkono sysmgr_service::op_list(sr_request &, sr_writer &reply)
{
    sr_sysmgr_list_reply list;
    list.processes.reserve(procs_.size());
    for (auto &[id, p] : procs_)
        list.processes.push_back({p.name, p.pid, p.registered, p.ready, p.available, p.cleanup_registered, p.role});
    sr_write(reply, list);
    return 0;
}

ekkono sysmgr_service::op_set_role(sr_request &, const sr_sysmgr_set_role_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = set_role(m.process, m.role, &why);
    // The text goes through "%s" because it can hold a process name, in which a percent sign must
    // not be read as a format.
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono sysmgr_service::op_cleanup(sr_request &, const sr_sysmgr_send_cleanup_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = cleanup(m.process, m.value, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}
