// The VRF and table registry as a platformd service (see registry_service.h).
#include "registry/registry_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_server.h"
#include "sr_registry_proto.h"
#include "vtr.h"

using namespace sr_services;

std::unique_ptr<sr_service> sr_service_make_registry()
{
    return std::make_unique<registry_service>();
}

namespace {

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
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", registry_why(rc));
}

void write_row(sr_writer &w, const registry_row &row)
{
    w.u32(row.kind);
    w.u32(row.flags);
    w.u32(row.vr_id);
    w.str(row.vrf);
    w.str(row.table);
    w.u32(row.afi_filter);
    w.u32(row.safi_filter);
    w.u32(row.ifhandle);
}

registry_row read_row(sr_reader &r)
{
    registry_row row;
    row.kind = r.u32();
    row.flags = r.u32();
    row.vr_id = r.u32();
    row.vrf = std::string(r.str());
    row.table = std::string(r.str());
    row.afi_filter = r.u32();
    row.safi_filter = r.u32();
    row.ifhandle = r.u32();
    return row;
}

// The smallest row on the wire: six words and two empty strings.
constexpr size_t ROW_MIN_BYTES = 6 * 4 + 2 * 4;

}  // namespace

registry_service::registry_service() : sr_service(SR_SVC_REGISTRY, "registry"), reg_(this)
{
    using namespace std::placeholders;
    add_operation(SR_REGISTRY_OP_BIND, "bind", std::bind(&registry_service::op_bind, this, _1, _2));
    add_operation(SR_REGISTRY_OP_REGISTER, "register", std::bind(&registry_service::op_register, this, _1, _2));
    add_operation(SR_REGISTRY_OP_UNREGISTER, "unregister", std::bind(&registry_service::op_unregister, this, _1, _2));
    add_operation(SR_REGISTRY_OP_TDL_OP, "tdl_op", std::bind(&registry_service::op_tdl_op, this, _1, _2));
    add_operation(SR_REGISTRY_OP_MODIFY_TDL, "modify_tdl", std::bind(&registry_service::op_modify_tdl, this, _1, _2));
    add_operation(SR_REGISTRY_OP_VRF_DEFINE, "vrf_define",
                  [this](sr_request &req, sr_writer &reply) { return op_vrf(req, reply, true); });
    add_operation(SR_REGISTRY_OP_VRF_DELETE, "vrf_delete",
                  [this](sr_request &req, sr_writer &reply) { return op_vrf(req, reply, false); });
    add_operation(SR_REGISTRY_OP_TABLE_DEFINE, "table_define",
                  [this](sr_request &req, sr_writer &reply) { return op_table(req, reply, true); });
    add_operation(SR_REGISTRY_OP_TABLE_DELETE, "table_delete",
                  [this](sr_request &req, sr_writer &reply) { return op_table(req, reply, false); });
    add_operation(SR_REGISTRY_OP_INTF_BIND, "intf_bind", std::bind(&registry_service::op_intf_bind, this, _1, _2));
    add_operation(SR_REGISTRY_OP_INTF_UNBIND, "intf_unbind",
                  std::bind(&registry_service::op_intf_unbind, this, _1, _2));
    add_operation(SR_REGISTRY_OP_LIST, "list", std::bind(&registry_service::op_list, this, _1, _2));
    add_operation(SR_REGISTRY_OP_LIST_CLIENTS, "list_clients",
                  std::bind(&registry_service::op_list_clients, this, _1, _2));
    add_operation(SR_REGISTRY_OP_LIST_PRODUCERS, "list_producers",
                  std::bind(&registry_service::op_list_producers, this, _1, _2));
    add_operation(SR_REGISTRY_OP_RESTART, "restart", std::bind(&registry_service::op_restart, this, _1, _2));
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

void registry_service::restart()
{
    for (registry_client_id id : reg_.restart())
        server().disconnect(id, "the registry restarted");
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "registry restarted", false);
}

// --- Notifications --------------------------------------------------------------------------

void registry_service::table_event(registry_client_id client, const registry_table_event &ev)
{
    sr_writer w;
    w.u64(ev.handle);
    w.u32(ev.event);
    w.u32(ev.tableid);
    w.u32(ev.vrfid);
    w.str(ev.vrf);
    w.str(ev.table);
    server().notify(client, SR_SVC_REGISTRY, SR_REGISTRY_NOTIFY_TABLE, w);
}

void registry_service::intf_table_event(registry_client_id client, const registry_intf_event &ev)
{
    sr_writer w;
    w.u64(ev.handle);
    w.u32(ev.event);
    w.u32(ev.ifhandle);
    w.u32(ev.tableid);
    w.u32(ev.afi);
    w.u32(ev.safi);
    server().notify(client, SR_SVC_REGISTRY, SR_REGISTRY_NOTIFY_INTF_TABLE, w);
}

void registry_service::client_disconnected(const sr_peer &peer)
{
    reg_.client_disconnect(peer.id);
    reg_.producer_disconnect(peer.id);
}

// --- Client face ------------------------------------------------------------------------------

ekkono registry_service::op_bind(sr_request &req, sr_writer &reply)
{
    uint32_t as = req.in.u32();
    (void)req.in.u32();  // flags
    std::string name(req.in.str());
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    if (req.peer.service != SR_SVC_REGISTRY)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a registry connection");
    if (as == SR_REGISTRY_BIND_CLIENT) {
        reg_.producer_disconnect(req.peer.id);
        reg_.client_connect(req.peer.id, name);
    } else if (as == SR_REGISTRY_BIND_PRODUCER) {
        reg_.client_disconnect(req.peer.id);
        reg_.producer_connect(req.peer.id, name);
    } else {
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "bind as client (1) or producer (2), not %u", as);
    }
    return 0;
}

ekkono registry_service::op_register(sr_request &req, sr_writer &reply)
{
    (void)req.in.u32();  // mode
    (void)req.in.u32();  // flags
    uint32_t n = req.in.count(ROW_MIN_BYTES);
    std::vector<registry_row> rows;
    rows.reserve(n);
    for (uint32_t i = 0; i < n; i++)
        rows.push_back(read_row(req.in));
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    std::vector<registry_reg_result> results = reg_.notif_reg(req.peer.id, rows);
    reply.reserve(4 + results.size() * 12);
    reply.u32((uint32_t)results.size());
    for (const registry_reg_result &r : results) {
        reply.u32(r.result);
        reply.u64(r.handle);
    }
    return 0;
}

ekkono registry_service::op_unregister(sr_request &req, sr_writer &reply)
{
    uint32_t n = req.in.count(8);
    std::vector<uint64_t> handles;
    handles.reserve(n);
    for (uint32_t i = 0; i < n; i++)
        handles.push_back(req.in.u64());
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    return answer(reply, reg_.notif_unreg(req.peer.id, handles));
}

ekkono registry_service::op_tdl_op(sr_request &req, sr_writer &reply)
{
    uint32_t kind = req.in.u32();
    uint32_t op = req.in.u32();
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    return answer(reply, reg_.tdl_op(req.peer.id, kind, op));
}

ekkono registry_service::op_modify_tdl(sr_request &req, sr_writer &reply)
{
    uint32_t flags = req.in.u32();
    uint32_t op = req.in.u32();
    uint32_t tableid = req.in.u32();
    uint32_t n = req.in.count(4);
    std::vector<uint32_t> ids;
    ids.reserve(n);
    for (uint32_t i = 0; i < n; i++)
        ids.push_back(req.in.u32());
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    return answer(reply, reg_.modify_tdl(req.peer.id, flags, op, tableid, ids));
}

// --- Control face over the socket ----------------------------------------------------------------

ekkono registry_service::op_vrf(sr_request &req, sr_writer &reply, bool define)
{
    std::string name(req.in.str());
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    if (!define)
        return answer(reply, reg_.vrf_delete(name));
    uint32_t vrfid = 0;
    ekkono rc = reg_.vrf_define(name, &vrfid);
    if (rc != 0)
        return answer(reply, rc);
    reply.u32(vrfid);
    return 0;
}

ekkono registry_service::op_table(sr_request &req, sr_writer &reply, bool define)
{
    std::string vrf(req.in.str());
    std::string table(req.in.str());
    uint32_t afi = req.in.u32();
    uint32_t safi = req.in.u32();
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    if (!define)
        return answer(reply, reg_.table_delete(vrf, table, afi, safi));
    uint32_t tableid = 0;
    ekkono rc = reg_.table_define(vrf, table, afi, safi, &tableid);
    if (rc != 0)
        return answer(reply, rc);
    reply.u32(tableid);
    return 0;
}

ekkono registry_service::op_intf_bind(sr_request &req, sr_writer &reply)
{
    uint32_t ifhandle = req.in.u32();
    uint32_t tableid = req.in.u32();
    std::string ifname(req.in.str());
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    return answer(reply, reg_.intf_bind(ifhandle, tableid, ifname));
}

ekkono registry_service::op_intf_unbind(sr_request &req, sr_writer &reply)
{
    uint32_t ifhandle = req.in.u32();
    uint32_t tableid = req.in.u32();
    if (!req.in.ok())
        return SR_ERR_PROTOCOL;
    return answer(reply, reg_.intf_unbind(ifhandle, tableid));
}

ekkono registry_service::op_list(sr_request &, sr_writer &reply)
{
    auto vrfs = reg_.vrfs();
    reply.u32((uint32_t)vrfs.size());
    for (const registry_vrf &v : vrfs) {
        reply.str(v.name);
        reply.u32(v.vrfid);
    }
    auto tables = reg_.tables();
    reply.u32((uint32_t)tables.size());
    for (const registry_table &t : tables) {
        reply.u32(t.tableid);
        reply.u32(t.vrfid);
        reply.str(t.vrf);
        reply.str(t.table);
        reply.u32(t.afi);
        reply.u32(t.safi);
    }
    auto bindings = reg_.bindings();
    reply.u32((uint32_t)bindings.size());
    for (const registry_binding &b : bindings) {
        reply.u32(b.ifhandle);
        reply.str(b.ifname);
        reply.u32(b.tableid);
    }
    return 0;
}

uint32_t registry_service::pid_of(uint64_t peer)
{
    const sr_peer *p = server().peer(peer);
    return p != nullptr ? p->pid : 0;
}

ekkono registry_service::op_list_clients(sr_request &, sr_writer &reply)
{
    auto clients = reg_.clients();
    reply.u32((uint32_t)clients.size());
    for (const registry_client_view &c : clients) {
        reply.u64(c.id);
        reply.str(c.name);
        reply.u32(pid_of(c.id));
        reply.u32((uint32_t)c.registrations.size());
        for (const registry_registration &r : c.registrations) {
            reply.u64(r.handle);
            write_row(reply, r.row);
        }
    }
    return 0;
}

ekkono registry_service::op_list_producers(sr_request &, sr_writer &reply)
{
    auto producers = reg_.producers();
    reply.u32((uint32_t)producers.size());
    for (const registry_producer_view &p : producers) {
        reply.u64(p.id);
        reply.str(p.name);
        reply.u32(pid_of(p.id));
        reply.u32((uint32_t)p.bursts.size());
        for (const registry_burst &b : p.bursts) {
            reply.u64(b.number);
            reply.u32(b.kind);
            reply.u8(b.open ? 1 : 0);
            reply.u32((uint32_t)b.changes.size());
            for (const registry_tdl_change &c : b.changes) {
                reply.u32(c.op);
                reply.u32(c.tableid);
                reply.u32((uint32_t)c.tableids.size());
                for (uint32_t id : c.tableids)
                    reply.u32(id);
            }
        }
        reply.u32((uint32_t)p.colocation.size());
        for (const auto &[tableid, ids] : p.colocation) {
            reply.u32(tableid);
            reply.u32((uint32_t)ids.size());
            for (uint32_t id : ids)
                reply.u32(id);
        }
    }
    return 0;
}

ekkono registry_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}
