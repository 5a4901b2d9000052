// Messages of the traffic-engineering service (SR_SVC_TE).
//
// Each message names its fields once, in wire order (sr_codec.h); the
// service, the client library (te_api.h) and platformctl use nothing else.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face. A connection first says who it is (INIT); the other
    // client operations are refused before.
    SR_TE_OP_INIT = 1,        // sr_te_init_msg -> sr_te_value_msg (auto-tunnels enabled: 1 or 0)
    SR_TE_OP_TUN_ADD = 2,     // sr_te_tun_msg -> {}; the tunnel's state follows as a notification once known
    SR_TE_OP_TUN_DEL = 3,     // sr_te_tun_msg -> {}
    SR_TE_OP_EOD = 4,         // {} -> {}; answered by the service's own end of data (NOTIFY_EOD)
    SR_TE_OP_HA_ROLE = 5,     // sr_te_value_msg (node role) -> {}
    SR_TE_OP_ISSU_ROLE = 6,   // sr_te_value_msg (upgrade role) -> {}

    // Notifications.
    SR_TE_NOTIFY_TUNNEL = 0x101,  // sr_te_tunnel_msg
    SR_TE_NOTIFY_STATE = 0x102,   // sr_te_value_msg: auto-tunnels enabled (1) or disabled (0)
    SR_TE_NOTIFY_REPLAY = 0x103,  // {}: send every tunnel request again, then end of data
    SR_TE_NOTIFY_EOD = 0x104,     // {}: every tunnel state the client asked for has been told
    SR_TE_NOTIFY_FLUSH = 0x105,   // {}: the tunnels are about to be dropped

    // Control face.
    SR_TE_OP_CLIENTS = SR_OP_CONTROL_BASE + 1,  // {} -> sr_te_clients_reply
    SR_TE_OP_TUNNEL = SR_OP_CONTROL_BASE + 2,   // sr_te_tunnel_set_msg -> sr_te_value_msg (clients told)
    SR_TE_OP_AUTO = SR_OP_CONTROL_BASE + 3,     // sr_te_value_msg (1 on, 0 off) -> {}
    SR_TE_OP_ENABLE = SR_OP_CONTROL_BASE + 4,   // sr_te_value_msg (1 on, 0 off) -> {}
    SR_TE_OP_REPLAY = SR_OP_CONTROL_BASE + 5,   // {} -> sr_te_value_msg (clients asked)
    SR_TE_OP_RESTART = SR_OP_CONTROL_BASE + 6,  // {} -> {}; drops every client
};

// Protocol types a client says it is.
enum : uint32_t { SR_TE_PROTO_IPV4 = 5, SR_TE_PROTO_IPV6 = 6 };

// The only tunnel kind served: a point-to-point auto-tunnel over an explicit path.
enum : uint32_t { SR_TE_TUN_P2P_AUTO = 1 };

// Longest tunnel name the service keeps.
enum : uint32_t { SR_TE_NAME_MAX = 1024 };

// Tunnel states as the control face shows them.
enum : uint32_t { SR_TE_TUNNEL_PENDING = 0, SR_TE_TUNNEL_UP = 1, SR_TE_TUNNEL_DOWN = 2 };

// The interface type of the tunnel-te<N> interfaces auto mode creates.
enum : uint16_t { SR_TE_TUNNEL_IFTYPE = 0x83 };

struct sr_te_value_msg {
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.value); }
    bool operator==(const sr_te_value_msg &) const = default;
};

// Who the client is: its protocol type and its two roles as last given.
struct sr_te_init_msg {
    uint32_t proto_type = 0;
    uint32_t ha_role = 0;
    uint32_t issu_role = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.proto_type, m.ha_role, m.issu_role); }
    bool operator==(const sr_te_init_msg &) const = default;
};

// A request for, or the withdrawal of, one auto-tunnel.
struct sr_te_tun_msg {
    std::string_view name;
    uint32_t kind = SR_TE_TUN_P2P_AUTO;
    bool ipv6 = false;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.kind, m.ipv6); }
    bool operator==(const sr_te_tun_msg &) const = default;
};

// A tunnel's state as the client is told it.
struct sr_te_tunnel_msg {
    std::string_view name;
    uint32_t next_hop = 0;
    bool up = false;
    uint32_t ifhandle = 0;
    int32_t binding_label = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.name, m.next_hop, m.up, m.ifhandle, m.binding_label);
    }
    bool operator==(const sr_te_tunnel_msg &) const = default;
};

// A tunnel set by hand: up with an interface handle and a binding label, or down.
struct sr_te_tunnel_set_msg {
    std::string_view name;
    bool up = false;
    uint32_t ifhandle = 0;
    uint32_t binding_label = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.up, m.ifhandle, m.binding_label); }
    bool operator==(const sr_te_tunnel_set_msg &) const = default;
};

struct sr_te_tunnel_row {
    std::string_view name;
    uint32_t state = SR_TE_TUNNEL_PENDING;
    uint32_t ifhandle = 0;
    uint32_t binding_label = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.state, m.ifhandle, m.binding_label); }
    bool operator==(const sr_te_tunnel_row &) const = default;
};

struct sr_te_client_row {
    std::string_view name;
    uint32_t pid = 0;
    uint32_t proto_type = 0;  // 0 until the client said who it is
    uint32_t ha_role = 0;
    uint32_t issu_role = 0;
    bool enabled = false;
    std::vector<sr_te_tunnel_row> tunnels;  // the client's requests, in name order
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.name, m.pid, m.proto_type, m.ha_role, m.issu_role, m.enabled, m.tunnels);
    }
    bool operator==(const sr_te_client_row &) const = default;
};

// The connected clients in connection order.
struct sr_te_clients_reply {
    bool auto_mode = false;
    bool enabled = false;
    std::vector<sr_te_client_row> clients;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.auto_mode, m.enabled, m.clients); }
    bool operator==(const sr_te_clients_reply &) const = default;
};
