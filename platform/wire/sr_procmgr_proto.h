// Messages of the process-manager service (SR_SVC_PROCMGR).
//
// Each message names its fields once, in wire order (sr_codec.h). The
// records of procmgr.h travel as the fields below, with their presence bits; the client library fills and reads the records.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

// The upgrade role a process gets when none was set for it (the platform
// setting upgrade_role starts here): primary, as outside an upgrade.
enum : uint32_t { SR_DEFAULT_UPGRADE_ROLE = 1 };

enum : uint16_t {
    // Client face.
    SR_PROCMGR_OP_CONNECT = 1,   // no fields: the connection is the process's
    SR_PROCMGR_OP_READY = 2,     // sr_procmgr_ready_msg
    SR_PROCMGR_OP_REGISTER = 3,  // sr_procmgr_register_msg; a type-7 one is answered by NOTIFY first

    // Notifications.
    SR_PROCMGR_NOTIFY = 0x101,  // sr_procmgr_notify_msg

    // Control face. A process is named by its pid or its name.
    SR_PROCMGR_OP_LIST = SR_OP_CONTROL_BASE + 1,      // no fields -> sr_procmgr_list_reply
    SR_PROCMGR_OP_SET_ROLE = SR_OP_CONTROL_BASE + 2,  // sr_procmgr_set_role_msg
    SR_PROCMGR_OP_RESTART = SR_OP_CONTROL_BASE + 3,   // no fields
};

// A ready record: its presence byte and its two words.
struct sr_procmgr_ready_msg {
    uint8_t present = 0;
    uint32_t word0 = 0;
    uint32_t pid = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.present, m.word0, m.pid); }
    bool operator==(const sr_procmgr_ready_msg &) const = default;
};

// What a registration record says: its presence byte, the registering
// process (a ready record), the type and the context.
struct sr_procmgr_register_msg {
    uint8_t present = 0;
    sr_procmgr_ready_msg proc;
    uint32_t type = 0;
    uint64_t context = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.present, m.proc, m.type, m.context); }
    bool operator==(const sr_procmgr_register_msg &) const = default;
};

struct sr_procmgr_notify_msg {
    uint8_t present = 0;
    uint32_t role = 0;
    uint32_t type = 0;
    uint64_t status = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.present, m.role, m.type, m.status); }
    bool operator==(const sr_procmgr_notify_msg &) const = default;
};

struct sr_procmgr_process_row {
    std::string_view name;
    uint32_t pid = 0;
    bool ready = false;
    bool registered = false;  // for the upgrade role
    uint32_t role = 0;        // 0 until registered or set
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.pid, m.ready, m.registered, m.role); }
    bool operator==(const sr_procmgr_process_row &) const = default;
};

// Every process connected to the process manager, in connection order.
struct sr_procmgr_list_reply {
    std::vector<sr_procmgr_process_row> processes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.processes); }
    bool operator==(const sr_procmgr_list_reply &) const = default;
};

struct sr_procmgr_set_role_msg {
    std::string_view process;
    uint32_t role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process, m.role); }
    bool operator==(const sr_procmgr_set_role_msg &) const = default;
};
