// Messages of the object-tracking service (SR_SVC_OBJTRACK).
//
// Each message names its fields once, in wire order (sr_codec.h); the
// service, the client library (ot_client.h) and platformctl use nothing else.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_OT_OP_BIND = 1,        // sr_ot_bind_msg -> sr_ot_value_msg (the client's handle)
    SR_OT_OP_REGISTER = 2,    // sr_ot_name_msg -> {}; the object's state follows as a notification
    SR_OT_OP_UNREGISTER = 3,  // sr_ot_name_msg -> {}

    // Notifications.
    SR_OT_NOTIFY_STATE = 0x101,  // sr_ot_state_msg: every change one request makes, to one client
    SR_OT_NOTIFY_EVENT = 0x102,  // sr_ot_value_msg: a service event (3: start of day)

    // Control face.
    SR_OT_OP_LIST = SR_OP_CONTROL_BASE + 1,       // {} -> sr_ot_list_reply
    SR_OT_OP_DEFINE = SR_OP_CONTROL_BASE + 2,     // sr_ot_define_msg -> {}
    SR_OT_OP_DELETE = SR_OP_CONTROL_BASE + 3,     // sr_ot_name_msg -> {}
    SR_OT_OP_SET_STATE = SR_OP_CONTROL_BASE + 4,  // sr_ot_set_state_msg -> sr_ot_value_msg (objects changed)
    SR_OT_OP_CLIENTS = SR_OP_CONTROL_BASE + 5,    // {} -> sr_ot_clients_reply
    SR_OT_OP_SOD = SR_OP_CONTROL_BASE + 6,        // {} -> sr_ot_value_msg (clients told)
    SR_OT_OP_RESTART = SR_OP_CONTROL_BASE + 7,    // {} -> {}; drops every client, objects stay
};

// Object states as the service keeps and sends them.
enum : uint32_t {
    SR_OT_STATE_UP = 1,
    SR_OT_STATE_DOWN = 2,
};

// Events the service sends.
enum : uint32_t { SR_OT_EVENT_START_OF_DAY = 3 };

// How a defined object takes its state.
enum : uint32_t {
    SR_OT_FOLLOW_NONE = 0,       // set by the control face
    SR_OT_FOLLOW_INTERFACE = 1,  // up while the named interface is up
};

struct sr_ot_bind_msg {
    uint32_t version = 0;
    std::string_view name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.version, m.name); }
    bool operator==(const sr_ot_bind_msg &) const = default;
};

struct sr_ot_value_msg {
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.value); }
    bool operator==(const sr_ot_value_msg &) const = default;
};

// A registration, unregistration or deletion of one object; `handle` is the
// client's (0 on the control face).
struct sr_ot_name_msg {
    uint32_t handle = 0;
    std::string_view name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.handle, m.name); }
    bool operator==(const sr_ot_name_msg &) const = default;
};

struct sr_ot_change {
    std::string_view name;
    uint32_t state = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.state); }
    bool operator==(const sr_ot_change &) const = default;
};

struct sr_ot_state_msg {
    std::vector<sr_ot_change> changes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.changes); }
    bool operator==(const sr_ot_state_msg &) const = default;
};

// Defines an object, or redefines one: a state of its own (SR_OT_STATE_*), or
// following an interface.
struct sr_ot_define_msg {
    std::string_view name;
    uint32_t state = SR_OT_STATE_DOWN;
    uint32_t follow = SR_OT_FOLLOW_NONE;
    std::string_view ifname;  // with SR_OT_FOLLOW_INTERFACE
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.state, m.follow, m.ifname); }
    bool operator==(const sr_ot_define_msg &) const = default;
};

struct sr_ot_set_state_msg {
    uint32_t state = 0;
    std::vector<std::string_view> names;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.state, m.names); }
    bool operator==(const sr_ot_set_state_msg &) const = default;
};

struct sr_ot_object_row {
    std::string_view name;
    uint32_t state = 0;
    uint32_t follow = SR_OT_FOLLOW_NONE;
    std::string_view ifname;
    uint32_t clients = 0;  // clients registered for it
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.state, m.follow, m.ifname, m.clients); }
    bool operator==(const sr_ot_object_row &) const = default;
};

// The objects in name order.
struct sr_ot_list_reply {
    std::vector<sr_ot_object_row> objects;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.objects); }
    bool operator==(const sr_ot_list_reply &) const = default;
};

struct sr_ot_client_row {
    std::string_view name;
    uint32_t pid = 0;
    uint32_t handle = 0;  // 0 while not bound
    std::vector<std::string_view> objects;  // registered names, in order
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.pid, m.handle, m.objects); }
    bool operator==(const sr_ot_client_row &) const = default;
};

// The connected clients in connection order.
struct sr_ot_clients_reply {
    std::vector<sr_ot_client_row> clients;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.clients); }
    bool operator==(const sr_ot_clients_reply &) const = default;
};
