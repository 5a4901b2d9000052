// Messages of platformd's own service (SR_SVC_CONTROL): settings, the
// platform log and the fault face of every service.
//
// Each message is one struct naming its fields once (sr_codec.h), written
// and read with sr_write and sr_read (false on a malformed payload; strings
// read are views into the payload) by the service, the process side and
// platformctl alike.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // One-way, sr_control_log_msg; the pid is the sender's.
    SR_CONTROL_OP_LOG = 1,
    // sr_control_get_msg -> sr_control_settings_reply. The asking connection
    // is then told of every change (SETTINGS_CHANGED).
    SR_CONTROL_OP_GET = 2,

    // Control face.
    SR_CONTROL_OP_SET = SR_OP_CONTROL_BASE + 1,       // sr_control_set_msg
    SR_CONTROL_OP_LOG_READ = SR_OP_CONTROL_BASE + 2,  // no fields -> sr_control_log_reply
    SR_CONTROL_OP_FAIL = SR_OP_CONTROL_BASE + 3,      // sr_control_fail_msg

    // Notification: a setting changed, no fields.
    SR_CONTROL_NOTIFY_SETTINGS_CHANGED = 0x100,
};

// Defaults of the platform settings (platformctl get lists them all).
enum : uint32_t {
    SR_DEFAULT_NODE_ID = 0,
    SR_DEFAULT_QDL_SUPPORTED = 0,
    SR_DEFAULT_MAX_LB_PATHS = 64,
    SR_DEFAULT_SATELLITE_MODE = 0,
    SR_DEFAULT_NODE_ROLE = 1,
    SR_DEFAULT_BFD_V6_SUPPORTED = 1,
};
#define SR_DEFAULT_NODE_NAME "0/RP0/CPU0"

// One syslog line of the sending process.
struct sr_control_log_msg {
    uint32_t priority = 0;
    std::string_view ident;
    std::string_view text;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.priority, m.ident, m.text); }
    bool operator==(const sr_control_log_msg &) const = default;
};

struct sr_control_get_msg {
    std::string_view name;  // empty for every setting
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name); }
    bool operator==(const sr_control_get_msg &) const = default;
};

struct sr_control_setting {
    std::string_view name;
    std::string_view value;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.value); }
    bool operator==(const sr_control_setting &) const = default;
};

struct sr_control_settings_reply {
    std::vector<sr_control_setting> settings;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.settings); }
    bool operator==(const sr_control_settings_reply &) const = default;
};

struct sr_control_set_msg {
    std::string_view name;
    std::string_view value;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.value); }
    bool operator==(const sr_control_set_msg &) const = default;
};

// The platform log, oldest line first.
struct sr_control_log_reply {
    std::vector<std::string_view> lines;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.lines); }
    bool operator==(const sr_control_log_reply &) const = default;
};

// Make service.operation fail `count` times (-1 always, 0 off) with `code`
// (0: the default code).
struct sr_control_fail_msg {
    std::string_view service;
    std::string_view operation;
    int32_t count = 0;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.service, m.operation, m.count, m.code); }
    bool operator==(const sr_control_fail_msg &) const = default;
};
