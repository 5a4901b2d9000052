// Messages of the system-manager service (SR_SVC_SYSMGR).
//
// Each message with fields is one struct naming its fields once
// (sr_codec.h), written and read with sr_write and sr_read (false on a
// malformed payload). Strings read are views into the payload. The service,
// the client library and platformctl use nothing else.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face; each takes no fields and answers only its result. A role
    // registration is answered by a ROLE notification before its reply.
    SR_SYSMGR_OP_REGISTER_ROLE = 1,
    SR_SYSMGR_OP_READY = 2,
    SR_SYSMGR_OP_AVAILABLE = 3,
    SR_SYSMGR_OP_REGISTER_CLEANUP = 4,

    // Notifications.
    SR_SYSMGR_NOTIFY_ROLE = 0x101,     // sr_sysmgr_role_msg
    SR_SYSMGR_NOTIFY_CLEANUP = 0x102,  // sr_sysmgr_cleanup_msg

    // Control face. A process is named by its pid or its name (the name
    // as given, or its last path component).
    SR_SYSMGR_OP_LIST = SR_OP_CONTROL_BASE + 1,      // no fields -> sr_sysmgr_list_reply
    SR_SYSMGR_OP_SET_ROLE = SR_OP_CONTROL_BASE + 2,  // sr_sysmgr_set_role_msg
    SR_SYSMGR_OP_CLEANUP = SR_OP_CONTROL_BASE + 3,   // sr_sysmgr_send_cleanup_msg
};

// The process's node role (1 active, 2 standby).
struct sr_sysmgr_role_msg {
    uint32_t role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.role); }
    bool operator==(const sr_sysmgr_role_msg &) const = default;
};

// The value given to `platformctl cleanup`.
struct sr_sysmgr_cleanup_msg {
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.value); }
    bool operator==(const sr_sysmgr_cleanup_msg &) const = default;
};

struct sr_sysmgr_process_row {
    std::string_view name;
    uint32_t pid = 0;
    bool registered = false;  // for role changes
    bool ready = false;
    bool available = false;
    bool cleanup_registered = false;
    uint32_t role = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.name, m.pid, m.registered, m.ready, m.available, m.cleanup_registered, m.role);
    }
    bool operator==(const sr_sysmgr_process_row &) const = default;
};

// Every process the system manager knows, in connection order.
struct sr_sysmgr_list_reply {
    std::vector<sr_sysmgr_process_row> processes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.processes); }
    bool operator==(const sr_sysmgr_list_reply &) const = default;
};

struct sr_sysmgr_set_role_msg {
    std::string_view process;
    uint32_t role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process, m.role); }
    bool operator==(const sr_sysmgr_set_role_msg &) const = default;
};

struct sr_sysmgr_send_cleanup_msg {
    std::string_view process;
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process, m.value); }
    bool operator==(const sr_sysmgr_send_cleanup_msg &) const = default;
};
