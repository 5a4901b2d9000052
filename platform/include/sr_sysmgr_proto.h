// Messages of the system-manager service (SR_SVC_SYSMGR).
#pragma once
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face; each takes no fields and answers only its result. A role
    // registration is answered by a ROLE notification before its reply.
    SR_SYSMGR_OP_REGISTER_ROLE = 1,
    SR_SYSMGR_OP_READY = 2,
    SR_SYSMGR_OP_AVAILABLE = 3,
    SR_SYSMGR_OP_REGISTER_CLEANUP = 4,

    // Notifications.
    SR_SYSMGR_NOTIFY_ROLE = 0x101,     // {u32 role}
    SR_SYSMGR_NOTIFY_CLEANUP = 0x102,  // {u32 value}

    // Control face. A process is named by its pid or its name (the name
    // as given, or its last path component).
    // -> {u32 count, count x {str name, u32 pid, u8 registered, u8 ready,
    //     u8 available, u8 cleanup registered, u32 role}}
    SR_SYSMGR_OP_LIST = SR_OP_CONTROL_BASE + 1,
    SR_SYSMGR_OP_SET_ROLE = SR_OP_CONTROL_BASE + 2,  // {str process, u32 role}
    SR_SYSMGR_OP_CLEANUP = SR_OP_CONTROL_BASE + 3,   // {str process, u32 value}
};
