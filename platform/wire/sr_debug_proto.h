// Messages of the debug service (SR_SVC_DEBUG): the debug options processes
// register, and the switches platformctl sends them.
//
// An option is addressed by its full path: the registration path followed
// by the option's name ("/debug/local/ipv6/main/events").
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
    // Client face.
    // sr_debug_register_msg: the options of one registration; registering a
    // path again replaces its options.
    SR_DEBUG_OP_REGISTER = 1,
    SR_DEBUG_OP_UNREGISTER = 2,  // sr_debug_unregister_msg
    // One-way, sr_debug_option_msg: a switch made inside the process.
    SR_DEBUG_OP_STATE = 3,

    // Notification, sr_debug_option_msg: switch this option.
    SR_DEBUG_NOTIFY_SWITCH = 0x101,

    // Control face. A process is named by its pid or its name (as given, or
    // its last path component).
    SR_DEBUG_OP_LIST = SR_OP_CONTROL_BASE + 1,  // sr_debug_list_msg -> sr_debug_list_reply
    // sr_debug_set_msg: the option by its full path, or by its name when only
    // one of the process's registrations has it.
    SR_DEBUG_OP_SET = SR_OP_CONTROL_BASE + 2,
};

// One option and its state: a name within a registration, or a full path.
struct sr_debug_option {
    std::string_view name;
    bool on = false;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.on); }
    bool operator==(const sr_debug_option &) const = default;
};

struct sr_debug_register_msg {
    std::string_view path;
    std::vector<sr_debug_option> options;  // names under the path
    template <class M, class F> static auto fields(M &m, F f) { return f(m.path, m.options); }
    bool operator==(const sr_debug_register_msg &) const = default;
};

struct sr_debug_unregister_msg {
    std::string_view path;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.path); }
    bool operator==(const sr_debug_unregister_msg &) const = default;
};

// An option by its full path, and its new state (STATE, NOTIFY_SWITCH).
struct sr_debug_option_msg {
    sr_debug_option option;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.option); }
    bool operator==(const sr_debug_option_msg &) const = default;
};

struct sr_debug_list_msg {
    std::string_view process;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process); }
    bool operator==(const sr_debug_list_msg &) const = default;
};

// Every option of the process, by full path.
struct sr_debug_list_reply {
    std::vector<sr_debug_option> options;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.options); }
    bool operator==(const sr_debug_list_reply &) const = default;
};

struct sr_debug_set_msg {
    std::string_view process;
    std::string_view option;
    bool on = false;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process, m.option, m.on); }
    bool operator==(const sr_debug_set_msg &) const = default;
};
