// The process-manager service.
#include "procmgr/procmgr_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_process_lookup.h"
#include "common/sr_server.h"
#include "procmgr.h"

// Keeps one record per open connection, keyed by the connection's id, and answers requests from
// it. client_connected() makes the record, client_disconnected() drops it, and the operations a
// process sends find theirs through caller(), so none of them works before the connection is
// known. The control calls search the same map by name or pid through lookup(). A role reaches a
// process through tell_role(), either when it registers or when set_role() changes the record.
std::unique_ptr<sr_service> sr_service_make_procmgr()
{
    return std::make_unique<procmgr_service>();
}

bool procmgr_process::registered() const
{
    // Registrations of other types do not count: a process with only those is listed as
    // unregistered and set_role() sends it nothing.
    return registrations.count(PROCESSMGR_TYPE_UPGRADE_ROLE) != 0;
}

procmgr_service::procmgr_service() : sr_service(SR_SVC_PROCMGR, "procmgr")
{
    add_operation(SR_PROCMGR_OP_CONNECT, "connect", &procmgr_service::op_connect);
    add_operation(SR_PROCMGR_OP_READY, "ready", &procmgr_service::op_ready);
    add_operation(SR_PROCMGR_OP_REGISTER, "register", &procmgr_service::op_register);
    add_operation(SR_PROCMGR_OP_LIST, "list", &procmgr_service::op_list);
    add_operation(SR_PROCMGR_OP_SET_ROLE, "set_role", &procmgr_service::op_set_role);
    add_operation(SR_PROCMGR_OP_RESTART, "restart", &procmgr_service::op_restart);
}

void procmgr_service::client_connected(const sr_peer &peer)
{
    procmgr_process p;
    p.peer = peer.id;
    p.name = peer.name;
    p.pid = peer.pid;
    procs_[peer.id] = p;
}

void procmgr_service::client_disconnected(const sr_peer &peer)
{
    procs_.erase(peer.id);
}

std::vector<const procmgr_process *> procmgr_service::processes() const
{
    // The pointers lead into procs_ and hold until that connection closes or restart() clears the
    // map.
    std::vector<const procmgr_process *> out;
    for (auto &[id, p] : procs_)
        out.push_back(&p);
    return out;
}

ekkono procmgr_service::lookup(std::string_view process, procmgr_process **out, std::string *why)
{
    return sr_find_process(procs_, process, out, why);
}

const procmgr_process *procmgr_service::find(std::string_view process) const
{
    procmgr_process *p = nullptr;
    std::string why;
    return const_cast<procmgr_service *>(this)->lookup(process, &p, &why) == 0 ? p : nullptr;
}

void procmgr_service::tell_role(const procmgr_process &p)
{
    sr_procmgr_notify_msg m;
    m.present = PROCESSMGR_NOTIFY_TYPE | PROCESSMGR_NOTIFY_STATUS | PROCESSMGR_NOTIFY_ROLE;
    m.role = p.role;
    m.type = PROCESSMGR_TYPE_UPGRADE_ROLE;
    m.status = PROCESSMGR_STATUS_NOTIFY;
    sr_writer w;
    sr_write(w, m);
    server().notify(p.peer, SR_SVC_PROCMGR, SR_PROCMGR_NOTIFY, w);
}

ekkono procmgr_service::set_role(std::string_view process, uint32_t role, std::string *why)
{
    procmgr_process *p = nullptr;
    ekkono rc = lookup(process, &p, why);
    if (rc != 0)
        return rc;
    // Stored even before the process registers: op_register() then finds it and tells it. A role
    // of 0 counts as not set, so a process given 0 before it registers gets the upgrade_role
    // setting instead.
    p->role = role;
    // A repeated role is told again: what a process does with it is its own.
    if (p->registered())
        tell_role(*p);
    return 0;
}

ekkono procmgr_service::send(std::string_view process, const sr_procmgr_notify_msg &m, std::string *why)
{
    procmgr_process *p = nullptr;
    ekkono rc = lookup(process, &p, why);
    if (rc != 0)
        return rc;
    // Neither the registrations nor the stored role are looked at or changed, so a role sent this
    // way does not show in op_list().
    sr_writer w;
    sr_write(w, m);
    server().notify(p->peer, SR_SVC_PROCMGR, SR_PROCMGR_NOTIFY, w);
    return 0;
}

void procmgr_service::restart()
{
    // The ids are copied first because a disconnect can lead to client_disconnected(), whose erase
    // would break a loop running over procs_.
    std::vector<uint64_t> peers;
    for (auto &[id, p] : procs_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "the process manager restarted");
    procs_.clear();
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "process manager restarted", false);
}

// --- Client face ----------------------------------------------------------------

procmgr_process *procmgr_service::caller(const sr_request &req, sr_writer &reply, ekkono *rc)
{
    // On a hit *rc is left alone, so callers start it at 0; on a miss the failure is already in
    // the reply and the caller just returns *rc.
    auto it = procs_.find(req.peer.id);
    if (it != procs_.end())
        return &it->second;
    *rc = sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a process-manager connection");
    return nullptr;
}

ekkono procmgr_service::op_connect(sr_request &req, sr_writer &reply)
{
    ekkono rc = 0;
    (void)caller(req, reply, &rc);
    return rc;
}

ekkono procmgr_service::op_ready(sr_request &req, const sr_procmgr_ready_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    procmgr_process *p = caller(req, reply, &rc);
    if (p == nullptr)
        return rc;
    // Unlike op_register(), where the pid is optional, a ready record without one is refused.
    if ((m.present & PROCESSMGR_READY_PID) == 0 || m.pid != p->pid)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "the ready record names pid %u, not the connection's %u",
                       (m.present & PROCESSMGR_READY_PID) != 0 ? m.pid : 0u, p->pid);
    p->ready = true;
    return 0;
}

ekkono procmgr_service::op_register(sr_request &req, const sr_procmgr_register_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    procmgr_process *p = caller(req, reply, &rc);
    if (p == nullptr)
        return rc;
    if ((m.present & PROCESSMGR_REG_TYPE) == 0)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "the registration names no notification type");
    if ((m.present & PROCESSMGR_REG_PROC) != 0 && (m.proc.present & PROCESSMGR_READY_PID) != 0 &&
        m.proc.pid != p->pid)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "the registration names pid %u, not the connection's %u",
                       m.proc.pid, p->pid);
    p->registrations.insert(m.type);
    // One context serves all types: registering a second type replaces it, with 0 if the message
    // carries none.
    p->context = (m.present & PROCESSMGR_REG_CONTEXT) != 0 ? m.context : 0;
    if (m.type == PROCESSMGR_TYPE_UPGRADE_ROLE) {
        // The setting is copied into the record, so op_list() shows it, and once the copy is
        // nonzero a later change of the setting does not reach this process.
        if (p->role == 0)
            p->role = server().settings().upgrade_role;
        tell_role(*p);
    }
    return 0;
}

// --- Control face over the socket ------------------------------------------------

ekkono procmgr_service::op_list(sr_request &, sr_writer &reply)
{
    sr_procmgr_list_reply list;
    list.processes.reserve(procs_.size());
    for (auto &[id, p] : procs_)
        list.processes.push_back({p.name, p.pid, p.ready, p.registered(), p.role});
    sr_write(reply, list);
    return 0;
}

ekkono procmgr_service::op_set_role(sr_request &, const sr_procmgr_set_role_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = set_role(m.process, m.role, &why);
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono procmgr_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}
