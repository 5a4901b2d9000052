// Service ids on the platform socket. Every service platformd hosts has its
// id reserved here, so services added side by side do not have to edit this
// file; a new service takes the next free number at the end.
#pragma once
#include <stdint.h>

enum sr_service_id : uint16_t {
    SR_SVC_TRANSPORT = 0,  // the hello that opens every connection
    SR_SVC_CONTROL = 1,    // platformd itself: settings, log, fault face
    SR_SVC_SYSMGR = 2,
    SR_SVC_PROCMGR = 3,
    SR_SVC_CFGMGR = 4,
    SR_SVC_STORE = 5,
    SR_SVC_RIB = 6,
    SR_SVC_REGISTRY = 7,
    SR_SVC_IMGR = 8,
    SR_SVC_LABELS = 9,
    SR_SVC_BFD = 10,
    SR_SVC_OBJTRACK = 11,
    SR_SVC_TE = 12,
    SR_SVC_SRPCE = 13,
    SR_SVC_TELEMETRY = 14,
    SR_SVC_DEBUG = 15,
    SR_SVC_FAULTS = 16,
    SR_SVC_STATS = 17,
    SR_SVC_TRACE = 18,
};

// Operations numbered from here on belong to a service's control face
// (platformctl, tests); those below are what client libraries call.
enum : uint16_t { SR_OP_CONTROL_BASE = 0x8000 };
