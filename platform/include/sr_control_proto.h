// Messages of platformd's own service (SR_SVC_CONTROL): settings, the
// platform log and the fault face of every service.
#pragma once
#include "sr_service_ids.h"

enum : uint16_t {
    // One-way: {u32 priority, str ident, str text}; the pid is the sender's.
    SR_CONTROL_OP_LOG = 1,
    // {str name, empty for all} -> {u32 count, count x {str name, str value}}.
    // The asking connection is then told of every change (SETTINGS_CHANGED).
    SR_CONTROL_OP_GET = 2,

    // Control face.
    SR_CONTROL_OP_SET = SR_OP_CONTROL_BASE + 1,       // {str name, str value}
    SR_CONTROL_OP_LOG_READ = SR_OP_CONTROL_BASE + 2,  // -> {u32 count, count x str line}
    // {str service, str operation, i32 count (-1 always, 0 off), u32 code (0: default)}
    SR_CONTROL_OP_FAIL = SR_OP_CONTROL_BASE + 3,

    // Notification: a setting changed, empty payload.
    SR_CONTROL_NOTIFY_SETTINGS_CHANGED = 0x100,
};

// Defaults of the platform settings (platformctl get lists them all).
enum : uint32_t {
    SR_DEFAULT_NODE_ID = 0,
    SR_DEFAULT_QDL_SUPPORTED = 0,
    SR_DEFAULT_MAX_LB_PATHS = 64,
    SR_DEFAULT_SATELLITE_MODE = 0,
    SR_DEFAULT_NODE_ROLE = 1,
};
#define SR_DEFAULT_NODE_NAME "0/RP0/CPU0"
