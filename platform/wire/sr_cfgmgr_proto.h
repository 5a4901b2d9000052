// Messages of the configuration-manager service (SR_SVC_CFGMGR).
//
// Each message names its fields once, in wire order (sr_codec.h).
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_CFGMGR_OP_REGISTER = 1,  // sr_cfgmgr_register_msg; answered by STATUS (then EOC for each end already there)

    // Notifications.
    SR_CFGMGR_NOTIFY_STATUS = 0x101,  // sr_cfgmgr_status_msg
    SR_CFGMGR_NOTIFY_EOC = 0x102,     // sr_cfgmgr_eoc_msg

    // Control face.
    SR_CFGMGR_OP_LIST = SR_OP_CONTROL_BASE + 1,  // no fields -> sr_cfgmgr_list_reply
};

// A registration: `id` is the client's own, given back with its statuses.
struct sr_cfgmgr_register_msg {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::vector<std::string_view> partitions;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.id, m.flags, m.partitions); }
    bool operator==(const sr_cfgmgr_register_msg &) const = default;
};

// One code per partition of registration `id`, in its order.
struct sr_cfgmgr_status_msg {
    uint32_t id = 0;
    std::vector<uint32_t> codes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.id, m.codes); }
    bool operator==(const sr_cfgmgr_status_msg &) const = default;
};

struct sr_cfgmgr_eoc_msg {
    std::string_view partition;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.partition, m.code); }
    bool operator==(const sr_cfgmgr_eoc_msg &) const = default;
};

struct sr_cfgmgr_row {
    std::string_view name;
    uint32_t pid = 0;
    std::string_view partition;
    bool done = false;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.pid, m.partition, m.done, m.code); }
    bool operator==(const sr_cfgmgr_row &) const = default;
};

// Every registration, by client in connection order.
struct sr_cfgmgr_list_reply {
    std::vector<sr_cfgmgr_row> rows;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.rows); }
    bool operator==(const sr_cfgmgr_list_reply &) const = default;
};
