// Messages of the BFD service (SR_SVC_BFD) and their codecs.
//
// Each message is one struct naming its fields once (sr_codec.h), written
// and read with sr_write and sr_read (false on a malformed payload); the
// service, the client library (bfd_api.h) and platformctl use nothing else. An address travels as {u8 family, u8 length,
// 16 bytes}.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string_view>
#include <vector>

#include "ip_addr.h"
#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face.
    SR_BFD_OP_BIND = 1,             // sr_bfd_bind_msg -> {}
    SR_BFD_OP_CREATE = 2,           // sr_bfd_batch_msg -> sr_bfd_batch_reply
    SR_BFD_OP_DELETE = 3,           // sr_bfd_batch_msg -> sr_bfd_batch_reply
    SR_BFD_OP_DELETE_UNCONFIG = 4,  // sr_bfd_batch_msg -> sr_bfd_batch_reply
    SR_BFD_OP_GO_ACTIVE = 5,        // sr_bfd_value_msg (bind flags) -> {}
    SR_BFD_OP_NSR_CAPABLE = 6,      // sr_bfd_value_msg (capability) -> {}
    SR_BFD_OP_END_OF_REPLAY = 7,    // {} -> {}

    // Notifications: every change one request makes, to one client, in one message.
    SR_BFD_NOTIFY_STATE = 0x101,  // sr_bfd_state_msg

    // Control face.
    SR_BFD_OP_LIST = SR_OP_CONTROL_BASE + 1,         // {} -> sr_bfd_list_reply
    SR_BFD_OP_SET_STATE = SR_OP_CONTROL_BASE + 2,    // sr_bfd_set_state_msg -> sr_bfd_value_msg (sessions changed)
    SR_BFD_OP_UNSUPPORTED = SR_OP_CONTROL_BASE + 3,  // sr_bfd_unsupported_msg -> {}
    SR_BFD_OP_RESTART = SR_OP_CONTROL_BASE + 4,      // {} -> {}; forgets every session, drops every client
    SR_BFD_OP_AUTO_UP = SR_OP_CONTROL_BASE + 5,      // sr_bfd_value_msg (0 off, 1 on) -> {}
    SR_BFD_OP_INJECT = SR_OP_CONTROL_BASE + 6,       // sr_bfd_inject_msg -> {}
    SR_BFD_OP_REBIND = SR_OP_CONTROL_BASE + 7,       // sr_bfd_rebind_msg -> {}
};

// Session states as the service keeps them; the notification carries the
// client library's values (BFD_API_STATE_*), not these.
enum : uint32_t {
    SR_BFD_SESSION_INIT = 0,  // taken, no state reported yet
    SR_BFD_SESSION_UP = 1,
    SR_BFD_SESSION_DOWN = 2,
    SR_BFD_SESSION_ADMIN_DOWN = 3,  // unconfigured
};

// An address on the wire: {u8 family, u8 length, 16 bytes}.
template <> struct sr_wire_leaf<ip_addr> {
    static constexpr size_t min_bytes = 2 + 16;
    static void put(sr_writer &w, const ip_addr &a)
    {
        w.u8(a.family);
        w.u8(a.length);
        w.raw(a.addr, sizeof(a.addr));
    }
    static void get(sr_reader &r, ip_addr &a)
    {
        memset(&a, 0, sizeof(a));
        a.family = r.u8();
        a.length = r.u8();
        if (!r.raw(a.addr, sizeof(a.addr)))
            r.fail();
    }
};

// What a session is known by at the server.
struct sr_bfd_key {
    uint32_t kind = 0;  // BFD_API_KIND_*
    uint32_t ifh = 0;
    uint32_t vrf_id = 0;
    struct ip_addr dest = {};
    struct ip_addr src = {};
    bool operator==(const sr_bfd_key &o) const;
    bool operator<(const sr_bfd_key &o) const;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.kind, m.ifh, m.vrf_id, m.dest, m.src); }
};

struct sr_bfd_bind_msg {
    std::string_view name;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.flags); }
    bool operator==(const sr_bfd_bind_msg &) const = default;
};

struct sr_bfd_entry {
    sr_bfd_key key;
    uint32_t interval = 0;
    uint32_t multiplier = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.key, m.interval, m.multiplier); }
    bool operator==(const sr_bfd_entry &) const = default;
};

struct sr_bfd_batch_msg {
    std::vector<sr_bfd_entry> entries;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.entries); }
    bool operator==(const sr_bfd_batch_msg &) const = default;
};

// One status per entry, in the batch's order.
struct sr_bfd_batch_reply {
    std::vector<uint32_t> status;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.status); }
    bool operator==(const sr_bfd_batch_reply &) const = default;
};

struct sr_bfd_value_msg {
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.value); }
    bool operator==(const sr_bfd_value_msg &) const = default;
};

// One state change: the session's key with its new state (BFD_API_STATE_*),
// or a rebind request (kind BFD_API_EVENT_REBIND) with the server's event word.
struct sr_bfd_change {
    uint32_t kind = 0;  // BFD_API_EVENT_*
    sr_bfd_key key;
    uint32_t state = 0;
    uint32_t event = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.kind, m.key, m.state, m.event); }
    bool operator==(const sr_bfd_change &) const = default;
};

struct sr_bfd_state_msg {
    std::vector<sr_bfd_change> changes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.changes); }
    bool operator==(const sr_bfd_state_msg &) const = default;
};

struct sr_bfd_session_row {
    sr_bfd_key key;
    uint32_t state = 0;  // SR_BFD_SESSION_*
    uint32_t interval = 0;
    uint32_t multiplier = 0;
    std::string_view client;  // the name of the client that created it
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.key, m.state, m.interval, m.multiplier, m.client);
    }
    bool operator==(const sr_bfd_session_row &) const = default;
};

// The server's sessions in key order.
struct sr_bfd_list_reply {
    std::vector<sr_bfd_session_row> sessions;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.sessions); }
    bool operator==(const sr_bfd_list_reply &) const = default;
};

// Sets the state of every session that matches: a destination of family 0
// matches every destination, an ifh or VRF id of SR_BFD_ANY every one.
enum : uint32_t { SR_BFD_ANY = 0xffffffffu };
struct sr_bfd_set_state_msg {
    struct ip_addr dest = {};
    uint32_t ifh = SR_BFD_ANY;
    uint32_t vrf_id = SR_BFD_ANY;
    uint32_t state = 0;  // SR_BFD_SESSION_UP, _DOWN or _ADMIN_DOWN
    template <class M, class F> static auto fields(M &m, F f) { return f(m.dest, m.ifh, m.vrf_id, m.state); }
    bool operator==(const sr_bfd_set_state_msg &o) const;
};

struct sr_bfd_unsupported_msg {
    uint32_t ifh = 0;
    uint8_t on = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifh, m.on); }
    bool operator==(const sr_bfd_unsupported_msg &) const = default;
};

// The next `count` entries of batches of `operation` (SR_BFD_OP_CREATE, or
// SR_BFD_OP_DELETE for both kinds of delete) are answered `status` and not
// acted upon. A count of 0 clears what is armed.
struct sr_bfd_inject_msg {
    uint16_t operation = 0;
    uint32_t status = 0;
    uint32_t count = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.operation, m.status, m.count); }
    bool operator==(const sr_bfd_inject_msg &) const = default;
};

// Asks a bound client (pid or name) to bind again.
struct sr_bfd_rebind_msg {
    std::string_view process;
    uint32_t event = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.process, m.event); }
    bool operator==(const sr_bfd_rebind_msg &) const = default;
};
