// Messages of the label database (SR_SVC_LABELS).
//
// Each message names its fields once, in wire order (sr_codec.h); the
// service, the client library (lblm_c.h) and platformctl use nothing else.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "ekko.h"
#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_LBL_OP_APP_REG = 1,  // sr_lbl_app_reg_msg -> {}
    SR_LBL_OP_REQUEST = 2,  // sr_lbl_request_msg -> sr_lbl_reply_msg (one item per request item, in order)

    // Control face.
    SR_LBL_OP_LIST = SR_OP_CONTROL_BASE + 1,     // {} -> sr_lbl_list_reply
    SR_LBL_OP_RANGE = SR_OP_CONTROL_BASE + 2,    // sr_lbl_range_msg -> {}
    SR_LBL_OP_RESTART = SR_OP_CONTROL_BASE + 3,  // {} -> {}; drops every client, their labels go stale
};

// The label space and the values a request names.
enum : uint32_t {
    SR_LBL_RANGE_MIN = 24000,      // the default range
    SR_LBL_RANGE_MAX = 1048575,
    SR_LBL_LOWEST = 16,            // labels below are reserved and never handed out
    SR_LBL_ANY = 0x100000,         // an allocation for any free label
    SR_LBL_CTX_SIZE = 80,          // the client's context, carried back unchanged
};

// Kinds of a request item, and the types of their reply items.
enum : uint32_t {
    SR_LBL_ITEM_ALLOC = 1,
    SR_LBL_ITEM_FREE = 2,
    SR_LBL_ITEM_CTRL = 7,
    SR_LBL_REPLY_ALLOC = 3,
    SR_LBL_REPLY_FREE = 4,
    SR_LBL_REPLY_CTRL = 8,
};

// Control items.
enum : uint32_t { SR_LBL_CTRL_RECOVERY_COMPLETE = 1 };

// States of a held label.
enum : uint32_t { SR_LBL_ACTIVE = 1, SR_LBL_STALE = 2 };

// Item results besides 0.
inline constexpr ekkono SR_LBL_ERR_RANGE_FULL = 0xa2d38001u;  // no free label in the range
inline constexpr ekkono SR_LBL_ERR_NOT_HELD = 0xa2d38002u;    // a release of a label the client does not hold
inline constexpr ekkono SR_LBL_ERR_BAD_ITEM = 0xa2d38003u;    // an unknown item kind or control code

struct sr_lbl_app_reg_msg {
    uint32_t flags = 0;
    uint32_t app_type = 0;
    std::string_view name;
    uint32_t recovery_sec = 0;  // how long the labels outlive a lost connection
    template <class M, class F> static auto fields(M &m, F f) { return f(m.flags, m.app_type, m.name, m.recovery_sec); }
    bool operator==(const sr_lbl_app_reg_msg &) const = default;
};

// One item of a request: an allocation (label, or SR_LBL_ANY, and the
// context), a release (label) or a control item (code in `label`).
struct sr_lbl_item {
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t label = 0;
    uint8_t ctx[SR_LBL_CTX_SIZE] = {};
    template <class M, class F> static auto fields(M &m, F f) { return f(m.kind, m.flags, m.label, m.ctx); }
    bool operator==(const sr_lbl_item &) const = default;
};

struct sr_lbl_request_msg {
    std::vector<sr_lbl_item> items;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.items); }
    bool operator==(const sr_lbl_request_msg &) const = default;
};

struct sr_lbl_reply_item {
    uint32_t type = 0;
    uint32_t result = 0;
    uint32_t label = 0;
    uint8_t ctx[SR_LBL_CTX_SIZE] = {};
    template <class M, class F> static auto fields(M &m, F f) { return f(m.type, m.result, m.label, m.ctx); }
    bool operator==(const sr_lbl_reply_item &) const = default;
};

struct sr_lbl_reply_msg {
    std::vector<sr_lbl_reply_item> items;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.items); }
    bool operator==(const sr_lbl_reply_msg &) const = default;
};

struct sr_lbl_range_msg {
    uint32_t min = 0;
    uint32_t max = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.min, m.max); }
    bool operator==(const sr_lbl_range_msg &) const = default;
};

// One held label with what its context names (a label without a route
// context, taken by a service, has an empty prefix text).
struct sr_lbl_row {
    uint32_t label = 0;
    std::string owner;
    uint32_t pid = 0;
    uint32_t state = SR_LBL_ACTIVE;
    uint32_t table_id = 0;
    std::string prefix;
    uint32_t prefix_len = 0;
    std::string vrf;
    template <class M, class F>
    static auto fields(M &m, F f)
    {
        return f(m.label, m.owner, m.pid, m.state, m.table_id, m.prefix, m.prefix_len, m.vrf);
    }
    bool operator==(const sr_lbl_row &) const = default;
};

// The range and the held labels in label order.
struct sr_lbl_list_reply {
    sr_lbl_range_msg range;
    std::vector<sr_lbl_row> labels;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.range, m.labels); }
    bool operator==(const sr_lbl_list_reply &) const = default;
};
