// Messages of the fault-injection service (SR_SVC_FAULTS): the fault points
// processes register, and the arming platformctl sends them.
#pragma once
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face: {str registration name, u32 count, count x {str point}}.
    SR_FAULTS_OP_REGISTER = 1,

    // Notification: {str registration, u32 index, u8 armed, u16 count,
    // u32 mode}; armed 0 disarms the point.
    SR_FAULTS_NOTIFY_ARM = 0x101,

    // Control face. A process is named by its pid or its name (as given, or
    // its last path component), or by a registration name.
    // {str process, str point, u8 armed, u16 count, u32 mode}: the point by
    // its name or its decimal index -> {str registration, u32 index}.
    SR_FAULTS_OP_ARM = SR_OP_CONTROL_BASE + 1,
};
