// The VRF and table registry as a platformd service (see registry_service.h).
#include "registry/registry_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_server.h"
#include "sr_paths.h"
#include "sr_registry_proto.h"
#include "vtr.h"

using namespace sr_services;

// Puts the registry on the platformd server: requests from connections become calls on reg_, and
// the changes reg_ reports go back out as notifications. The function here builds the service,
// whose constructor ties operation numbers to handlers. A connection takes the role of client or
// producer through op_bind(), and its peer id is then the id under which reg_ files what it does.
// Control operations arrive over the socket or through the public methods, and both ways end in
// the same reg_. start() attaches the file of table ids.
std::unique_ptr<sr_service> sr_service_make_registry()
{
    return std::make_unique<registry_service>();
}

namespace {

// Maps the registry's codes to fixed text. A code without a case here becomes "refused", so a new
// registry code needs its own case to be told apart in the text.
const char *registry_why(ekkono code)
{
    switch (code) {
    case VTR_ERR_INVALID_ARG:
        return "invalid name, family or filter";
    case VTR_ERR_NOT_BOUND:
        return "not bound to the registry";
    case VTR_ERR_NO_VRF:
        return "no such VRF";
    case VTR_ERR_NO_TABLE:
        return "no such table";
    case VTR_ERR_EXISTS:
        return "already defined";
    case VTR_ERR_BAD_TABLE_ID:
        return "not a table id";
    case VTR_ERR_NO_HANDLE:
        return "no registration with that handle";
    case VTR_ERR_BURST:
        return "burst operation out of order";
    case VTR_ERR_NO_MEMORY:
        return "no table id left for that family";
    case VTR_ERR_IN_USE:
        return "the default VRF cannot be deleted";
    case VTR_ERR_NOT_BOUND_INTF:
        return "the interface is not bound to that table";
    default:
        return "refused";
    }
}

// A result with the text that says why, for platformctl.
ekkono answer(sr_writer &reply, ekkono rc)
{
    // Success writes nothing, so a handler that returns data must write it itself. A failure goes
    // through sr_fail() with both the code and its text.
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", registry_why(rc));
}

}  // namespace

// The service is its own registry's sink, so reg_ gets this while the object is still being built.
// The registry may keep the pointer but must not notify through it from its constructor.
registry_service::registry_service() : sr_service(SR_SVC_REGISTRY, "registry"), reg_(this)
{
    add_operation(SR_REGISTRY_OP_BIND, "bind", &registry_service::op_bind);
    add_operation(SR_REGISTRY_OP_REGISTER, "register", &registry_service::op_register);
    add_operation(SR_REGISTRY_OP_UNREGISTER, "unregister", &registry_service::op_unregister);
    add_operation(SR_REGISTRY_OP_TDL_OP, "tdl_op", &registry_service::op_tdl_op);
    add_operation(SR_REGISTRY_OP_MODIFY_TDL, "modify_tdl", &registry_service::op_modify_tdl);
    // Define and delete share one handler, told apart by the flag bound here. These handlers get
    // the raw request and decode it themselves, unlike the member handlers above, which receive a
    // decoded message.
    add_operation(SR_REGISTRY_OP_VRF_DEFINE, "vrf_define",
                  [this](sr_request &req, sr_writer &reply) { return op_vrf(req, reply, true); });
    add_operation(SR_REGISTRY_OP_VRF_DELETE, "vrf_delete",
                  [this](sr_request &req, sr_writer &reply) { return op_vrf(req, reply, false); });
    add_operation(SR_REGISTRY_OP_TABLE_DEFINE, "table_define",
                  [this](sr_request &req, sr_writer &reply) { return op_table(req, reply, true); });
    add_operation(SR_REGISTRY_OP_TABLE_DELETE, "table_delete",
                  [this](sr_request &req, sr_writer &reply) { return op_table(req, reply, false); });
    add_operation(SR_REGISTRY_OP_INTF_BIND, "intf_bind", &registry_service::op_intf_bind);
    add_operation(SR_REGISTRY_OP_INTF_UNBIND, "intf_unbind",
                  &registry_service::op_intf_unbind);
    add_operation(SR_REGISTRY_OP_LIST, "list", &registry_service::op_list);
    add_operation(SR_REGISTRY_OP_LIST_CLIENTS, "list_clients",
                  &registry_service::op_list_clients);
    add_operation(SR_REGISTRY_OP_LIST_PRODUCERS, "list_producers",
                  &registry_service::op_list_producers);
    add_operation(SR_REGISTRY_OP_RESTART, "restart", &registry_service::op_restart);
}

// --- Control face ---------------------------------------------------------------------

ekkono registry_service::vrf_define(const std::string &name, uint32_t *vrfid)
{
    return reg_.vrf_define(name, vrfid);
}

ekkono registry_service::vrf_delete(const std::string &name)
{
    return reg_.vrf_delete(name);
}

ekkono registry_service::table_define(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi,
                                      uint32_t *tableid)
{
    return reg_.table_define(vrf, table, afi, safi, tableid);
}

ekkono registry_service::table_delete(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi)
{
    return reg_.table_delete(vrf, table, afi, safi);
}

ekkono registry_service::intf_bind(uint32_t ifhandle, uint32_t tableid, const std::string &ifname)
{
    return reg_.intf_bind(ifhandle, tableid, ifname);
}

ekkono registry_service::intf_unbind(uint32_t ifhandle, uint32_t tableid)
{
    return reg_.intf_unbind(ifhandle, tableid);
}

ekkono registry_service::start(std::string *why)
{
    std::string dir = sr_run_subdir("state");
    // Without a state directory the service still starts and reports success; table ids are then
    // just not kept in a file. With one, a failure of keep_ids_in() is the result of start().
    return dir.empty() ? 0 : reg_.keep_ids_in(dir + "/table-ids", why);
}

void registry_service::restart()
{
    // The registry forgets its clients and producers before the first connection is closed, so
    // nothing that happens during a disconnect can reach an old registration. The loop runs over
    // the returned list of ids, not over registry state.
    for (registry_client_id id : reg_.restart())
        server().disconnect(id, "the registry restarted");
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "registry restarted", false);
}

// --- Notifications --------------------------------------------------------------------------

void registry_service::table_event(registry_client_id client, const registry_table_event &ev)
{
    // The registry's client id is the peer id op_bind() passed in, so it serves directly as the
    // address of the notification.
    sr_writer w;
    sr_write(w, ev);
    server().notify(client, SR_SVC_REGISTRY, SR_REGISTRY_NOTIFY_TABLE, w);
}

void registry_service::intf_table_event(registry_client_id client, const registry_intf_event &ev)
{
    sr_writer w;
    sr_write(w, ev);
    server().notify(client, SR_SVC_REGISTRY, SR_REGISTRY_NOTIFY_INTF_TABLE, w);
}

void registry_service::client_disconnected(const sr_peer &peer)
{
    // The role of the connection is not looked up: both kinds of state are dropped, and the one it
    // did not have has nothing to drop.
    reg_.client_disconnect(peer.id);
    reg_.producer_disconnect(peer.id);
}

// --- Client face ------------------------------------------------------------------------------

ekkono registry_service::op_bind(sr_request &req, const sr_registry_bind &m, sr_writer &reply)
{
    // Only connections opened for the registry service may take a role, because the peer id
    // becomes a key in the registry.
    if (req.peer.service != SR_SVC_REGISTRY)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a registry connection");
    if (m.as == SR_REGISTRY_BIND_CLIENT) {
        // A connection has one role at a time. Binding again in the other role first drops what
        // the old one left: a client with three registrations that binds as producer loses all
        // three.
        reg_.producer_disconnect(req.peer.id);
        reg_.client_connect(req.peer.id, m.name);
    } else if (m.as == SR_REGISTRY_BIND_PRODUCER) {
        reg_.client_disconnect(req.peer.id);
        reg_.producer_connect(req.peer.id, m.name);
    } else {
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "bind as client (1) or producer (2), not %u", m.as);
    }
    return 0;
}

ekkono registry_service::op_register(sr_request &req, const sr_registry_register &m, sr_writer &reply)
{
    // The outcome is given row by row inside the reply, so the operation itself returns 0 even
    // when rows were refused.
    sr_registry_register_reply out{reg_.notif_reg(req.peer.id, m.rows)};
    sr_write(reply, out);
    return 0;
}

ekkono registry_service::op_unregister(sr_request &req, const sr_registry_unregister &m, sr_writer &reply)
{
    return answer(reply, reg_.notif_unreg(req.peer.id, m.handles));
}

ekkono registry_service::op_tdl_op(sr_request &req, const sr_registry_tdl_op &m, sr_writer &reply)
{
    return answer(reply, reg_.tdl_op(req.peer.id, m.kind, m.op));
}

ekkono registry_service::op_modify_tdl(sr_request &req, const sr_registry_modify_tdl &m, sr_writer &reply)
{
    return answer(reply, reg_.modify_tdl(req.peer.id, m.flags, m.op, m.tableid, m.tableids));
}

// --- Control face over the socket ----------------------------------------------------------------

ekkono registry_service::op_vrf(sr_request &req, sr_writer &reply, bool define)
{
    sr_registry_vrf_name m;
    if (!sr_read(req.in, m))
        return SR_ERR_PROTOCOL;
    if (!define)
        return answer(reply, reg_.vrf_delete(m.name));
    sr_registry_id out;
    ekkono rc = reg_.vrf_define(m.name, &out.id);
    // The id is written only after success, so a failed define does not put an unset id in the
    // reply.
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

ekkono registry_service::op_table(sr_request &req, sr_writer &reply, bool define)
{
    sr_registry_table_names m;
    if (!sr_read(req.in, m))
        return SR_ERR_PROTOCOL;
    // Names and family together pick the table, for delete as well as define; the caller does not
    // need the table id to delete.
    if (!define)
        return answer(reply, reg_.table_delete(m.vrf, m.table, m.afi, m.safi));
    sr_registry_id out;
    ekkono rc = reg_.table_define(m.vrf, m.table, m.afi, m.safi, &out.id);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

// The request is ignored here and in op_intf_unbind(): a binding is not tied to the connection
// that asked for it.
ekkono registry_service::op_intf_bind(sr_request &, const sr_registry_intf_bind &m, sr_writer &reply)
{
    return answer(reply, reg_.intf_bind(m.ifhandle, m.tableid, m.ifname));
}

ekkono registry_service::op_intf_unbind(sr_request &, const sr_registry_intf_unbind &m, sr_writer &reply)
{
    return answer(reply, reg_.intf_unbind(m.ifhandle, m.tableid));
}

ekkono registry_service::op_list(sr_request &, sr_writer &reply)
{
    sr_write(reply, sr_registry_list{reg_.vrfs(), reg_.tables(), reg_.bindings()});
    return 0;
}

uint32_t registry_service::pid_of(uint64_t peer)
{
    // A peer the server does not know gives pid 0, so a listing still shows the entry instead of
    // failing.
    const sr_peer *p = server().peer(peer);
    return p != nullptr ? p->pid : 0;
}

ekkono registry_service::op_list_clients(sr_request &, sr_writer &reply)
{
    sr_registry_clients out;
    // clients() returns its views by value, so the loop may move names and registrations out of
    // them without touching the registry.
    for (registry_client_view &c : reg_.clients())
        out.clients.push_back(sr_registry_client{c.id, std::move(c.name), pid_of(c.id), std::move(c.registrations)});
    sr_write(reply, out);
    return 0;
}

ekkono registry_service::op_list_producers(sr_request &, sr_writer &reply)
{
    sr_registry_producers out;
    for (registry_producer_view &p : reg_.producers()) {
        // The reference stays valid through the loop body because nothing else is added to
        // out.producers before the next turn.
        sr_registry_producer &o = out.producers.emplace_back();
        o.connection = p.id;
        o.name = std::move(p.name);
        o.pid = pid_of(p.id);
        o.bursts = std::move(p.bursts);
        for (auto &[tableid, ids] : p.colocation)
            o.colocation.push_back(sr_registry_colocation{tableid, std::move(ids)});
    }
    sr_write(reply, out);
    return 0;
}

ekkono registry_service::op_restart(sr_request &, sr_writer &)
{
    // The asking connection is closed along with the others if it is bound as client or producer,
    // and that happens before this handler returns.
    restart();
    return 0;
}
