// Messages of the debug service (SR_SVC_DEBUG): the debug options processes
// register, and the switches platformctl sends them.
//
// An option is addressed by its full path: the registration path followed
// by the option's name ("/debug/local/ipv6/main/events").
#pragma once
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    // {str path, u32 count, count x {str name, u8 on}}: the options of one
    // registration; registering a path again replaces its options.
    SR_DEBUG_OP_REGISTER = 1,
    SR_DEBUG_OP_UNREGISTER = 2,  // {str path}
    // One-way: {str option path, u8 on}, a switch made inside the process.
    SR_DEBUG_OP_STATE = 3,

    // Notification: {str option path, u8 on}, switch this option.
    SR_DEBUG_NOTIFY_SWITCH = 0x101,

    // Control face. A process is named by its pid or its name (as given, or
    // its last path component).
    // {str process} -> {u32 count, count x {str option path, u8 on}}
    SR_DEBUG_OP_LIST = SR_OP_CONTROL_BASE + 1,
    // {str process, str option, u8 on}: the option by its full path, or by
    // its name when only one of the process's registrations has it.
    SR_DEBUG_OP_SET = SR_OP_CONTROL_BASE + 2,
};
