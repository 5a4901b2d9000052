// Messages of the VRF and table registry service (SR_SVC_REGISTRY).
//
// Row layout, used by REGISTER and LIST_CLIENTS:
//   row = {u32 kind, u32 flags, u32 vr id, str vrf, str table, u32 afi filter,
//          u32 safi filter, u32 interface handle}
// kind: 1 tables of the virtual router, 2 tables of one VRF and table name,
// 3 bindings of every interface, 4 bindings of one interface handle.
#pragma once
#include "sr_service_ids.h"

enum : uint32_t { SR_REGISTRY_BIND_CLIENT = 1, SR_REGISTRY_BIND_PRODUCER = 2 };
enum : uint32_t {
    SR_REGISTRY_ROW_TBL_BY_VR = 1,
    SR_REGISTRY_ROW_TBL_BY_VRF_NAME = 2,
    SR_REGISTRY_ROW_INTF_TBL_ALL = 3,
    SR_REGISTRY_ROW_INTF_TBL_BY_IFH = 4,
};

enum : uint16_t {
    // Client face. A connection binds once, as a client or a producer.
    SR_REGISTRY_OP_BIND = 1,        // {u32 as (1 client, 2 producer), u32 flags, str name}
    // -> {u32 count, count x {u32 result, u64 handle}}; what exists already
    // is notified before the reply.
    SR_REGISTRY_OP_REGISTER = 2,    // {u32 mode, u32 flags, u32 count, count x row}
    SR_REGISTRY_OP_UNREGISTER = 3,  // {u32 count, count x u64 handle}
    SR_REGISTRY_OP_TDL_OP = 4,      // producer: {u32 kind, u32 op}
    SR_REGISTRY_OP_MODIFY_TDL = 5,  // producer: {u32 flags, u32 op, u32 table id, u32 count, count x u32 table id}

    // Notifications.
    SR_REGISTRY_NOTIFY_TABLE = 0x101,       // {u64 handle, u32 event, u32 table id, u32 vrf id, str vrf, str table}
    SR_REGISTRY_NOTIFY_INTF_TABLE = 0x102,  // {u64 handle, u32 event, u32 ifhandle, u32 table id, u32 afi, u32 safi}

    // Control face.
    SR_REGISTRY_OP_VRF_DEFINE = SR_OP_CONTROL_BASE + 1,    // {str vrf} -> {u32 vrf id}
    SR_REGISTRY_OP_VRF_DELETE = SR_OP_CONTROL_BASE + 2,    // {str vrf}
    SR_REGISTRY_OP_TABLE_DEFINE = SR_OP_CONTROL_BASE + 3,  // {str vrf, str table, u32 afi, u32 safi} -> {u32 table id}
    SR_REGISTRY_OP_TABLE_DELETE = SR_OP_CONTROL_BASE + 4,  // {str vrf, str table, u32 afi, u32 safi}
    SR_REGISTRY_OP_INTF_BIND = SR_OP_CONTROL_BASE + 5,     // {u32 ifhandle, u32 table id, str interface name}
    SR_REGISTRY_OP_INTF_UNBIND = SR_OP_CONTROL_BASE + 6,   // {u32 ifhandle, u32 table id (0: all)}
    // -> {u32 count, count x {str vrf, u32 vrf id}, u32 count, count x {u32 table id, u32 vrf id, str vrf,
    //     str table, u32 afi, u32 safi}, u32 count, count x {u32 ifhandle, str interface name, u32 table id}}
    SR_REGISTRY_OP_LIST = SR_OP_CONTROL_BASE + 7,
    // -> {u32 count, count x {u64 connection, str name, u32 pid, u32 count, count x {u64 handle, row}}}
    SR_REGISTRY_OP_LIST_CLIENTS = SR_OP_CONTROL_BASE + 8,
    // -> {u32 count, count x {u64 connection, str name, u32 pid,
    //     u32 count, count x {u64 burst number, u32 kind, u8 open,
    //         u32 count, count x {u32 op, u32 table id, u32 count, count x u32 table id}},
    //     u32 count, count x {u32 table id, u32 count, count x u32 table id}}}
    SR_REGISTRY_OP_LIST_PRODUCERS = SR_OP_CONTROL_BASE + 9,
    SR_REGISTRY_OP_RESTART = SR_OP_CONTROL_BASE + 10,  // drops every registry connection
};
