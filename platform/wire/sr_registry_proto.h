// Messages of the VRF and table registry service (SR_SVC_REGISTRY) and their
// codec.
//
// Every message below is one struct naming its fields once (sr_codec.h);
// the service, the client libraries and platformctl write and read it with
// sr_write and sr_read, so a layout lives in one place. A read returns false
// when the payload is short or malformed; the fields are then not to be used.
//
// A registration row (REGISTER, LIST_CLIENTS):
//   row = {u32 kind, u32 flags, u32 vr id, str vrf, str table, u32 afi filter,
//          u32 safi filter, u32 interface handle}
// kind: 1 tables of the virtual router, 2 tables of one VRF and table name,
// 3 bindings of every interface, 4 bindings of one interface handle.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "ekko.h"
#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint32_t { SR_REGISTRY_BIND_CLIENT = 1, SR_REGISTRY_BIND_PRODUCER = 2 };
enum : uint32_t {
    SR_REGISTRY_ROW_TBL_BY_VR = 1,
    SR_REGISTRY_ROW_TBL_BY_VRF_NAME = 2,
    SR_REGISTRY_ROW_INTF_TBL_ALL = 3,
    SR_REGISTRY_ROW_INTF_TBL_BY_IFH = 4,
};

enum : uint16_t {
    // Client face. A connection binds once, as a client or a producer.
    SR_REGISTRY_OP_BIND = 1,        // sr_registry_bind
    // sr_registry_register -> sr_registry_register_reply; what exists
    // already is notified before the reply.
    SR_REGISTRY_OP_REGISTER = 2,
    SR_REGISTRY_OP_UNREGISTER = 3,  // sr_registry_unregister
    SR_REGISTRY_OP_TDL_OP = 4,      // producer: sr_registry_tdl_op
    SR_REGISTRY_OP_MODIFY_TDL = 5,  // producer: sr_registry_modify_tdl

    // Notifications.
    SR_REGISTRY_NOTIFY_TABLE = 0x101,       // sr_registry_table_event
    SR_REGISTRY_NOTIFY_INTF_TABLE = 0x102,  // sr_registry_intf_event

    // Control face.
    SR_REGISTRY_OP_VRF_DEFINE = SR_OP_CONTROL_BASE + 1,    // sr_registry_vrf_name -> sr_registry_id (VRF id)
    SR_REGISTRY_OP_VRF_DELETE = SR_OP_CONTROL_BASE + 2,    // sr_registry_vrf_name
    SR_REGISTRY_OP_TABLE_DEFINE = SR_OP_CONTROL_BASE + 3,  // sr_registry_table_names -> sr_registry_id (table id)
    SR_REGISTRY_OP_TABLE_DELETE = SR_OP_CONTROL_BASE + 4,  // sr_registry_table_names
    SR_REGISTRY_OP_INTF_BIND = SR_OP_CONTROL_BASE + 5,     // sr_registry_intf_bind
    SR_REGISTRY_OP_INTF_UNBIND = SR_OP_CONTROL_BASE + 6,   // sr_registry_intf_unbind (table id 0: all)
    SR_REGISTRY_OP_LIST = SR_OP_CONTROL_BASE + 7,          // -> sr_registry_list
    SR_REGISTRY_OP_LIST_CLIENTS = SR_OP_CONTROL_BASE + 8,  // -> sr_registry_clients
    SR_REGISTRY_OP_LIST_PRODUCERS = SR_OP_CONTROL_BASE + 9,  // -> sr_registry_producers
    SR_REGISTRY_OP_RESTART = SR_OP_CONTROL_BASE + 10,        // no fields; drops every registry connection
};

// --- Parts shared by several messages ---------------------------------------------------

struct sr_registry_row {
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t vr_id = 0;
    std::string vrf;
    std::string table;
    uint32_t afi_filter = 0;
    uint32_t safi_filter = 0;
    uint32_t ifhandle = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.kind, m.flags, m.vr_id, m.vrf, m.table, m.afi_filter, m.safi_filter, m.ifhandle);
    }
    bool operator==(const sr_registry_row &) const = default;
};

struct sr_registry_reg_result {
    ekkono result = 0;
    uint64_t handle = 0;  // 0 when the row was refused
    template <class M, class F> static auto fields(M &m, F f) { return f(m.result, m.handle); }
    bool operator==(const sr_registry_reg_result &) const = default;
};

struct sr_registry_vrf {
    std::string name;
    uint32_t vrfid = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.vrfid); }
    bool operator==(const sr_registry_vrf &) const = default;
};

struct sr_registry_table {
    uint32_t tableid = 0;
    uint32_t vrfid = 0;
    std::string vrf;
    std::string table;
    uint32_t afi = 0;
    uint32_t safi = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.tableid, m.vrfid, m.vrf, m.table, m.afi, m.safi);
    }
    bool operator==(const sr_registry_table &) const = default;
};

struct sr_registry_binding {
    uint32_t ifhandle = 0;
    std::string ifname;  // as the operator gave it; may be empty
    uint32_t tableid = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifhandle, m.ifname, m.tableid); }
    bool operator==(const sr_registry_binding &) const = default;
};

struct sr_registry_registration {
    uint64_t handle = 0;
    sr_registry_row row;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.handle, m.row); }
    bool operator==(const sr_registry_registration &) const = default;
};

struct sr_registry_tdl_change {
    uint32_t op = 0;
    uint32_t tableid = 0;
    std::vector<uint32_t> tableids;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.op, m.tableid, m.tableids); }
    bool operator==(const sr_registry_tdl_change &) const = default;
};

struct sr_registry_burst {
    uint64_t number = 0;  // 0: changes made outside any burst
    uint32_t kind = 0;
    bool open = false;
    std::vector<sr_registry_tdl_change> changes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.number, m.kind, m.open, m.changes); }
    bool operator==(const sr_registry_burst &) const = default;
};

struct sr_registry_colocation {
    uint32_t tableid = 0;
    std::vector<uint32_t> tableids;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.tableid, m.tableids); }
    bool operator==(const sr_registry_colocation &) const = default;
};

// --- Client face --------------------------------------------------------------------------

struct sr_registry_bind {
    uint32_t as = 0;  // SR_REGISTRY_BIND_CLIENT or SR_REGISTRY_BIND_PRODUCER
    uint32_t flags = 0;
    std::string name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.as, m.flags, m.name); }
    bool operator==(const sr_registry_bind &) const = default;
};

struct sr_registry_register {
    uint32_t mode = 0;
    uint32_t flags = 0;
    std::vector<sr_registry_row> rows;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.mode, m.flags, m.rows); }
    bool operator==(const sr_registry_register &) const = default;
};

struct sr_registry_register_reply {
    std::vector<sr_registry_reg_result> results;  // one per row, in row order
    template <class M, class F> static auto fields(M &m, F f) { return f(m.results); }
    bool operator==(const sr_registry_register_reply &) const = default;
};

struct sr_registry_unregister {
    std::vector<uint64_t> handles;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.handles); }
    bool operator==(const sr_registry_unregister &) const = default;
};

struct sr_registry_tdl_op {
    uint32_t kind = 0;
    uint32_t op = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.kind, m.op); }
    bool operator==(const sr_registry_tdl_op &) const = default;
};

struct sr_registry_modify_tdl {
    uint32_t flags = 0;
    uint32_t op = 0;
    uint32_t tableid = 0;
    std::vector<uint32_t> tableids;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.flags, m.op, m.tableid, m.tableids); }
    bool operator==(const sr_registry_modify_tdl &) const = default;
};

// --- Notifications ----------------------------------------------------------------------

struct sr_registry_table_event {
    uint64_t handle = 0;
    uint32_t event = 0;  // 0 update, 1 delete
    uint32_t tableid = 0;
    uint32_t vrfid = 0;
    std::string vrf;
    std::string table;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.handle, m.event, m.tableid, m.vrfid, m.vrf, m.table);
    }
    bool operator==(const sr_registry_table_event &) const = default;
};

struct sr_registry_intf_event {
    uint64_t handle = 0;
    uint32_t event = 0;    // 0 update, 1 delete
    uint32_t ifhandle = 0;
    uint32_t tableid = 0;  // 0 with an update: the interface has no table of this afi and safi any more
    uint32_t afi = 0;
    uint32_t safi = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.handle, m.event, m.ifhandle, m.tableid, m.afi, m.safi);
    }
    bool operator==(const sr_registry_intf_event &) const = default;
};

// --- Control face -------------------------------------------------------------------------

struct sr_registry_vrf_name {
    std::string name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name); }
    bool operator==(const sr_registry_vrf_name &) const = default;
};

// The id a definition was given.
struct sr_registry_id {
    uint32_t id = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.id); }
    bool operator==(const sr_registry_id &) const = default;
};

struct sr_registry_table_names {
    std::string vrf;
    std::string table;
    uint32_t afi = 0;
    uint32_t safi = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.vrf, m.table, m.afi, m.safi); }
    bool operator==(const sr_registry_table_names &) const = default;
};

struct sr_registry_intf_bind {
    uint32_t ifhandle = 0;
    uint32_t tableid = 0;
    std::string ifname;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifhandle, m.tableid, m.ifname); }
    bool operator==(const sr_registry_intf_bind &) const = default;
};

struct sr_registry_intf_unbind {
    uint32_t ifhandle = 0;
    uint32_t tableid = 0;  // 0: every table of the interface
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifhandle, m.tableid); }
    bool operator==(const sr_registry_intf_unbind &) const = default;
};

struct sr_registry_list {
    std::vector<sr_registry_vrf> vrfs;
    std::vector<sr_registry_table> tables;
    std::vector<sr_registry_binding> bindings;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.vrfs, m.tables, m.bindings); }
    bool operator==(const sr_registry_list &) const = default;
};

struct sr_registry_client {
    uint64_t connection = 0;
    std::string name;
    uint32_t pid = 0;
    std::vector<sr_registry_registration> registrations;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.connection, m.name, m.pid, m.registrations);
    }
    bool operator==(const sr_registry_client &) const = default;
};

struct sr_registry_clients {
    std::vector<sr_registry_client> clients;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.clients); }
    bool operator==(const sr_registry_clients &) const = default;
};

struct sr_registry_producer {
    uint64_t connection = 0;
    std::string name;
    uint32_t pid = 0;
    std::vector<sr_registry_burst> bursts;  // the most recent ones, oldest first
    std::vector<sr_registry_colocation> colocation;  // by table id
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.connection, m.name, m.pid, m.bursts, m.colocation);
    }
    bool operator==(const sr_registry_producer &) const = default;
};

struct sr_registry_producers {
    std::vector<sr_registry_producer> producers;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.producers); }
    bool operator==(const sr_registry_producers &) const = default;
};
