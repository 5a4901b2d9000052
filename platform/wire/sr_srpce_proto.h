// Messages of the SR path-computation service (SR_SVC_SRPCE).
//
// Each message names its fields once, in wire order (sr_codec.h); the
// service, the client library (ptv_api.h) and platformctl use nothing else.
// An end-point travels as its address bytes: 4 (IPv4) or 16 (IPv6).
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_PCE_OP_CONNECT = 1,     // sr_pce_connect_msg -> sr_pce_value_msg (end of data allowed: 1)
    SR_PCE_OP_REGISTER = 2,    // sr_pce_reg_msg -> {}; an existing policy's notification comes first
    SR_PCE_OP_IGP_EOC = 3,     // {} -> {}
    SR_PCE_OP_EOD = 4,         // {} -> {}; the service's own end of data comes first
    SR_PCE_OP_ROLE = 5,        // sr_pce_role_msg -> {}

    // Notifications.
    SR_PCE_NOTIFY_POLICY = 0x101,  // sr_pce_notify_msg: every policy one request changed, to one client
    SR_PCE_NOTIFY_EOD = 0x102,     // {}: the service has answered every registration
    SR_PCE_NOTIFY_REPLAY = 0x103,  // {}: register everything again

    // Control face.
    SR_PCE_OP_CLIENTS = SR_OP_CONTROL_BASE + 1,   // {} -> sr_pce_clients_reply
    SR_PCE_OP_POLICIES = SR_OP_CONTROL_BASE + 2,  // {} -> sr_pce_policies_reply
    SR_PCE_OP_POLICY = SR_OP_CONTROL_BASE + 3,    // sr_pce_policy_ctl -> {}
    SR_PCE_OP_SET = SR_OP_CONTROL_BASE + 4,       // sr_pce_set_msg -> sr_pce_value_msg (policies changed)
    SR_PCE_OP_NAMES = SR_OP_CONTROL_BASE + 5,     // sr_pce_value_msg (1 on, 0 off) -> {}
    SR_PCE_OP_REPLAY = SR_OP_CONTROL_BASE + 6,    // {} -> sr_pce_value_msg (clients asked)
    SR_PCE_OP_RESTART = SR_OP_CONTROL_BASE + 7,   // {} -> {}; drops every client, policies stay
};

// Policy states as the service keeps them.
enum : uint8_t { SR_PCE_STATE_DOWN = 0, SR_PCE_STATE_UP = 1 };
// What a control request does to one policy.
enum : uint32_t { SR_PCE_POLICY_UP = 1, SR_PCE_POLICY_DOWN = 2, SR_PCE_POLICY_DELETE = 3 };
// Events of a notification.
enum : uint32_t { SR_PCE_EVENT_UPDATE = 1, SR_PCE_EVENT_DOWN = 2 };
// Which role a role message carries.
enum : uint32_t { SR_PCE_ROLE_NODE = 1, SR_PCE_ROLE_UPGRADE = 2 };
// Bits of sr_pce_reg_msg::present.
enum : uint8_t { SR_PCE_REG_ENDPOINT = 0x1, SR_PCE_REG_COLOR = 0x2, SR_PCE_REG_NAME = 0x4 };
// Bits of sr_pce_policy::present.
enum : uint8_t { SR_PCE_HAS_STATE = 0x1, SR_PCE_HAS_IFH = 0x2, SR_PCE_HAS_NAME = 0x4 };
// Longest policy and instance name the service keeps.
enum : uint32_t { SR_PCE_NAME_MAX = 255 };

inline bool sr_pce_endpoint_valid(std::string_view ep)
{
    return ep.size() == 4 || ep.size() == 16;
}

struct sr_pce_value_msg {
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.value); }
    bool operator==(const sr_pce_value_msg &) const = default;
};

struct sr_pce_connect_msg {
    uint32_t proto = 0;  // 5 IPv4, 6 IPv6
    std::string_view instance;
    uint32_t ha_role = 0;
    uint32_t issu_role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.proto, m.instance, m.ha_role, m.issu_role); }
    bool operator==(const sr_pce_connect_msg &) const = default;
};

struct sr_pce_role_msg {
    uint32_t which = SR_PCE_ROLE_NODE;
    uint32_t role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.which, m.role); }
    bool operator==(const sr_pce_role_msg &) const = default;
};

// A registration (or, with `unregister`, its withdrawal): by name, or by
// colour and end-point.
struct sr_pce_reg_msg {
    uint8_t unregister = 0;
    uint8_t present = 0;
    uint32_t color = 0;
    std::string_view endpoint;
    std::string_view name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.unregister, m.present, m.color, m.endpoint, m.name); }
    bool operator==(const sr_pce_reg_msg &) const = default;
};

// One policy as a client hears of it.
struct sr_pce_policy {
    uint8_t present = 0;  // SR_PCE_HAS_*
    uint32_t color = 0;
    std::string_view endpoint;
    uint8_t state = SR_PCE_STATE_DOWN;
    uint32_t ifh = 0;
    uint32_t label = 0;
    uint32_t event = SR_PCE_EVENT_UPDATE;
    std::string_view name;
    template <class M, class F>
    static auto fields(M &m, F f) { return f(m.present, m.color, m.endpoint, m.state, m.ifh, m.label, m.event, m.name); }
    bool operator==(const sr_pce_policy &) const = default;
};

struct sr_pce_notify_msg {
    std::vector<sr_pce_policy> policies;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.policies); }
    bool operator==(const sr_pce_notify_msg &) const = default;
};

// Control face: defines, changes or deletes one policy.
struct sr_pce_policy_ctl {
    uint32_t color = 0;
    std::string_view endpoint;
    uint8_t has_name = 0;
    std::string_view name;
    uint32_t op = SR_PCE_POLICY_UP;
    uint32_t ifh = 0;
    uint32_t label = 0;
    template <class M, class F>
    static auto fields(M &m, F f) { return f(m.color, m.endpoint, m.has_name, m.name, m.op, m.ifh, m.label); }
    bool operator==(const sr_pce_policy_ctl &) const = default;
};

struct sr_pce_key {
    uint32_t color = 0;
    std::string_view endpoint;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.color, m.endpoint); }
    bool operator==(const sr_pce_key &) const = default;
};

// Control face: brings existing policies up (with their handle and label)
// or down, each client told in one notification.
struct sr_pce_set_msg {
    uint8_t state = SR_PCE_STATE_UP;
    std::vector<sr_pce_key> keys;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.state, m.keys); }
    bool operator==(const sr_pce_set_msg &) const = default;
};

struct sr_pce_policy_row {
    uint8_t has_name = 0;
    std::string_view name;
    uint32_t color = 0;
    std::string_view endpoint;
    uint8_t state = SR_PCE_STATE_DOWN;
    uint32_t ifh = 0;
    uint32_t label = 0;
    template <class M, class F>
    static auto fields(M &m, F f) { return f(m.has_name, m.name, m.color, m.endpoint, m.state, m.ifh, m.label); }
    bool operator==(const sr_pce_policy_row &) const = default;
};

// The policies by colour, then end-point.
struct sr_pce_policies_reply {
    std::vector<sr_pce_policy_row> policies;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.policies); }
    bool operator==(const sr_pce_policies_reply &) const = default;
};

struct sr_pce_reg_row {
    uint8_t by_name = 0;
    std::string_view name;
    uint32_t color = 0;
    std::string_view endpoint;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.by_name, m.name, m.color, m.endpoint); }
    bool operator==(const sr_pce_reg_row &) const = default;
};

struct sr_pce_client_row {
    std::string_view name;
    uint32_t pid = 0;
    std::string_view instance;  // empty until connected
    uint32_t proto = 0;
    uint8_t igp_eoc = 0;
    uint8_t eod = 0;
    std::vector<sr_pce_reg_row> regs;  // names first, then colour and end-point
    template <class M, class F>
    static auto fields(M &m, F f) { return f(m.name, m.pid, m.instance, m.proto, m.igp_eoc, m.eod, m.regs); }
    bool operator==(const sr_pce_client_row &) const = default;
};

// The clients in connection order.
struct sr_pce_clients_reply {
    std::vector<sr_pce_client_row> clients;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.clients); }
    bool operator==(const sr_pce_clients_reply &) const = default;
};
