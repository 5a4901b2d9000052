// Messages of the RIB service (SR_SVC_RIB), each one struct naming its
// fields once (sr_codec.h).
//
// Addresses travel as {u8 byte count (0, 4 or 16), the bytes}. A batch is
// one request: a sequence of records, each a u8 kind then the record's
// fields, read until the payload ends. Its reply holds one result per table,
// route and path record, in record order (opaque records get none); the
// client pairs them with the records it sent.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face.
    SR_RIB_OP_BIND = 1,             // sr_rib_bind_req -> sr_rib_collocated_msg
    SR_RIB_OP_COLLOCATED = 2,       // {} -> sr_rib_collocated_msg
    SR_RIB_OP_REGISTER = 3,         // sr_rib_register_req -> {u16 client id}
    SR_RIB_OP_UNREGISTER = 4,       // sr_rib_client_req
    SR_RIB_OP_UPDATE_COMPLETE = 5,  // sr_rib_client_req
    SR_RIB_OP_BATCH = 6,            // records -> sr_rib_batch_rep
    SR_RIB_OP_NH_REGISTER = 7,      // sr_rib_nh_req -> sr_rib_nh_answer
    SR_RIB_OP_NH_UNREGISTER = 8,    // sr_rib_nh_req
    SR_RIB_OP_LOOKUP = 9,           // sr_rib_lookup_req -> sr_rib_lookup_rep

    // Notifications.
    SR_RIB_NOTIFY_NEXT_HOP = 0x101,    // sr_rib_nh_list
    SR_RIB_NOTIFY_CLEAR = 0x102,       // sr_rib_prefix_sel
    SR_RIB_NOTIFY_CONVERGE = 0x103,    // sr_rib_table_evt (type 0)
    SR_RIB_NOTIFY_TABLE = 0x104,       // sr_rib_table_evt
    SR_RIB_NOTIFY_COLLOCATED = 0x105,  // sr_rib_collocated_msg

    // Control face.
    SR_RIB_OP_SHOW = SR_OP_CONTROL_BASE + 1,           // sr_rib_prefix_sel -> sr_rib_show_rep
    SR_RIB_OP_SUMMARY = SR_OP_CONTROL_BASE + 2,        // {} -> sr_rib_summary_rep
    SR_RIB_OP_ROUTE_ADD = SR_OP_CONTROL_BASE + 3,      // sr_rib_route_ctl
    SR_RIB_OP_ROUTE_DEL = SR_OP_CONTROL_BASE + 4,      // sr_rib_route_ctl
    SR_RIB_OP_SET_COLLOCATED = SR_OP_CONTROL_BASE + 5, // sr_rib_collocated_msg
    SR_RIB_OP_REFUSE = SR_OP_CONTROL_BASE + 6,         // sr_rib_refuse_req
    SR_RIB_OP_RESTART = SR_OP_CONTROL_BASE + 7,        // {}: drops every RIB connection
    SR_RIB_OP_CLEAR = SR_OP_CONTROL_BASE + 8,          // sr_rib_prefix_sel
    SR_RIB_OP_TABLE_STATE = SR_OP_CONTROL_BASE + 9,    // sr_rib_table_state_req
};

// Batch record kinds.
enum : uint8_t {
    SR_RIB_REC_TABLE = 1,
    SR_RIB_REC_ROUTE = 2,
    SR_RIB_REC_PATH = 3,
    SR_RIB_REC_OPAQUE = 4,
};

// An address of either family, or none.
struct sr_rib_addr {
    uint8_t len = 0;  // 0, 4 or 16
    uint8_t bytes[16] = {};

    void set(const void *p, uint8_t n)
    {
        len = n;
        memset(bytes, 0, sizeof(bytes));
        if (p != nullptr && n != 0)
            memcpy(bytes, p, n);
    }
    bool is_zero() const;
    bool operator==(const sr_rib_addr &o) const = default;
};

// On the wire: {u8 byte count (0, 4 or 16), the bytes}; another count is
// malformed.
template <> struct sr_wire_leaf<sr_rib_addr> {
    static constexpr size_t min_bytes = 1;
    static void put(sr_writer &w, const sr_rib_addr &a)
    {
        w.u8(a.len);
        w.raw(a.bytes, a.len);
    }
    static void get(sr_reader &r, sr_rib_addr &a)
    {
        a.len = r.u8();
        memset(a.bytes, 0, sizeof(a.bytes));
        if (a.len != 0 && a.len != 4 && a.len != 16)
            r.fail();
        else
            r.raw(a.bytes, a.len);
    }
};

struct sr_rib_bind_req {
    uint32_t family = 0;
    uint8_t standby = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.family, m.standby); }
    bool operator==(const sr_rib_bind_req &) const = default;
};

struct sr_rib_collocated_msg {
    uint8_t collocated = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.collocated); }
    bool operator==(const sr_rib_collocated_msg &) const = default;
};

struct sr_rib_register_req {
    std::string protocol;
    std::string instance;
    uint32_t flags = 0;
    uint32_t table_id = 0;
    uint32_t is_static = 0;
    uint32_t max_distance = 0;
    uint32_t purge_seconds = 0;
    uint64_t capabilities = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.protocol, m.instance, m.flags, m.table_id, m.is_static, m.max_distance, m.purge_seconds,
                 m.capabilities);
    }
    bool operator==(const sr_rib_register_req &) const = default;
};

struct sr_rib_register_rep {
    uint16_t client_id = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.client_id); }
    bool operator==(const sr_rib_register_rep &) const = default;
};

struct sr_rib_client_req {
    uint16_t client_id = 0;
    uint32_t table_id = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.client_id, m.table_id); }
    bool operator==(const sr_rib_client_req &) const = default;
};

struct sr_rib_nh_req {
    uint32_t table_id = 0;
    sr_rib_addr address;
    uint32_t length = 0;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.table_id, m.address, m.length, m.flags); }
    bool operator==(const sr_rib_nh_req &) const = default;
};

// A next hop's answer: the first answer of a registration and every
// notification after it.
struct sr_rib_nh_answer {
    uint32_t table_id = 0;
    sr_rib_addr address;
    uint32_t length = 0;
    uint8_t resolved = 0;
    sr_rib_addr match;        // the matching prefix
    uint32_t match_len = 0;
    sr_rib_addr first_hop;
    uint32_t ifhandle = 0;
    uint32_t metric = 0;
    uint32_t distance = 0;
    std::string protocol;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.address, m.length, m.resolved, m.match, m.match_len, m.first_hop, m.ifhandle, m.metric,
                 m.distance, m.protocol);
    }
    bool operator==(const sr_rib_nh_answer &o) const = default;
};

// Next hops whose answers changed, in one notification.
struct sr_rib_nh_list {
    std::vector<sr_rib_nh_answer> answers;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.answers); }
    bool operator==(const sr_rib_nh_list &) const = default;
};

// A table, or one prefix of it.
struct sr_rib_prefix_sel {
    uint32_t table_id = 0;
    uint8_t has_prefix = 0;
    sr_rib_addr prefix;
    uint32_t length = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.has_prefix, m.prefix, m.length);
    }
    bool operator==(const sr_rib_prefix_sel &) const = default;
};

struct sr_rib_table_evt {
    uint32_t table_id = 0;
    uint32_t type = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.table_id, m.type); }
    bool operator==(const sr_rib_table_evt &) const = default;
};

enum : uint32_t { SR_RIB_LOOKUP_RANGE = 0x100 };  // kind of a longer-range lookup (ge = length)
// The local labels a route may carry (others, such as the 0x100001 of a
// route without one, are no label).
enum : uint32_t { SR_RIB_LOCAL_LABEL_MIN = 16, SR_RIB_LOCAL_LABEL_MAX = 0xFFFFF };
struct sr_rib_lookup_req {
    uint32_t table_id = 0;
    sr_rib_addr address;
    uint32_t length = 0;
    uint32_t kind = 0;  // IP_RIB_LOOKUP_* or SR_RIB_LOOKUP_RANGE
    uint32_t le = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.address, m.length, m.kind, m.le);
    }
    bool operator==(const sr_rib_lookup_req &) const = default;
};

struct sr_rib_route_view {
    sr_rib_addr prefix;
    uint32_t length = 0;
    std::string protocol;
    uint32_t distance = 0;
    uint32_t metric = 0;
    uint32_t ifhandle = 0;
    sr_rib_addr next_hop;
    uint32_t paths = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.prefix, m.length, m.protocol, m.distance, m.metric, m.ifhandle, m.next_hop, m.paths);
    }
    bool operator==(const sr_rib_route_view &) const = default;
};

struct sr_rib_lookup_rep {
    uint8_t found = 0;
    sr_rib_route_view route;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.found, m.route); }
    bool operator==(const sr_rib_lookup_rep &) const = default;
};

// --- Batch records ------------------------------------------------------------------
// Each record names its kind byte; sr_rib_rec_write() puts the kind, then
// the fields. A reader takes the kind byte first and reads the record with
// sr_read().
template <class R> void sr_rib_rec_write(sr_writer &w, const R &rec)
{
    w.u8(R::record_kind);
    sr_write(w, rec);
}

struct sr_rib_rec_table {
    uint32_t table_id = 0;
    uint16_t client_id = 0;
    static constexpr uint8_t record_kind = SR_RIB_REC_TABLE;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.table_id, m.client_id); }
    bool operator==(const sr_rib_rec_table &) const = default;
};

struct sr_rib_rec_route {
    sr_rib_addr prefix;
    uint8_t length = 0;
    uint8_t flags = 0;  // IP_RIB_ROUTE_FLAG_*
    uint16_t distance = 0;
    uint32_t tag = 0;
    uint32_t local_label = 0;
    uint64_t ext_flags = 0;
    static constexpr uint8_t record_kind = SR_RIB_REC_ROUTE;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.prefix, m.length, m.flags, m.distance, m.tag, m.local_label, m.ext_flags);
    }
    bool operator==(const sr_rib_rec_route &) const = default;
};

struct sr_rib_rec_path {
    uint8_t op = 0;  // IP_RIB_PATH_OP_*
    uint8_t label_present = 0;
    uint8_t reflect = 0;
    uint8_t has_binding_label = 0;
    uint16_t weight = 0;
    uint16_t rib_path_arg = 0;
    uint32_t ifhandle = 0;
    uint32_t nh_table_id = 0;
    uint32_t load_metric = 0;
    uint32_t label = 0;
    uint32_t binding_label = 0;
    uint32_t init_flags = 0;
    uint32_t source_family = 0;
    uint64_t path_flags = 0;
    sr_rib_addr next_hop;
    sr_rib_addr source;
    static constexpr uint8_t record_kind = SR_RIB_REC_PATH;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.op, m.label_present, m.reflect, m.has_binding_label, m.weight, m.rib_path_arg, m.ifhandle,
                 m.nh_table_id, m.load_metric, m.label, m.binding_label, m.init_flags, m.source_family, m.path_flags,
                 m.next_hop, m.source);
    }
    bool operator==(const sr_rib_rec_path &) const = default;
};

struct sr_rib_rec_opaque {
    uint8_t op = 0;  // IP_RIB_PATH_OP_*
    uint32_t type = 0;
    std::string key;
    std::string data;
    static constexpr uint8_t record_kind = SR_RIB_REC_OPAQUE;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.op, m.type, m.key, m.data); }
    bool operator==(const sr_rib_rec_opaque &) const = default;
};

// The answer to a batch: the send result (IP_RIB_SEND_*) and one result per
// table, route and path record.
struct sr_rib_batch_rep {
    int32_t send_result = 0;
    std::vector<int32_t> results;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.send_result, m.results); }
    bool operator==(const sr_rib_batch_rep &) const = default;
};

// --- Control face ------------------------------------------------------------------
struct sr_rib_show_row {
    sr_rib_addr prefix;
    uint32_t length = 0;
    std::string protocol;
    uint32_t distance = 0;
    uint32_t metric = 0;
    sr_rib_addr next_hop;
    uint32_t ifhandle = 0;
    uint8_t selected = 0;
    uint32_t tag = 0;
    uint32_t local_label = 0;       // the route's local label as its client sent it
    uint8_t has_binding_label = 0;  // the path was sent with a binding label
    uint32_t binding_label = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.prefix, m.length, m.protocol, m.distance, m.metric, m.next_hop, m.ifhandle, m.selected, m.tag,
                 m.local_label, m.has_binding_label, m.binding_label);
    }
    bool operator==(const sr_rib_show_row &) const = default;
};
struct sr_rib_show_rep {
    std::vector<sr_rib_show_row> rows;  // one per path, routes in prefix order
    template <class M, class F> static auto fields(M &m, F f) { return f(m.rows); }
    bool operator==(const sr_rib_show_rep &) const = default;
};

struct sr_rib_summary_table {
    uint32_t table_id = 0;
    uint32_t routes = 0;
    uint32_t paths = 0;
    std::vector<std::pair<std::string, uint32_t>> per_protocol;  // paths per protocol, by name
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.routes, m.paths, m.per_protocol);
    }
    bool operator==(const sr_rib_summary_table &) const = default;
};
struct sr_rib_summary_rep {
    std::vector<sr_rib_summary_table> tables;  // by table id
    template <class M, class F> static auto fields(M &m, F f) { return f(m.tables); }
    bool operator==(const sr_rib_summary_rep &) const = default;
};

// A route of a named protocol, put in or taken out by the operator. A
// removal without next hop and interface takes every path of the protocol.
struct sr_rib_route_ctl {
    uint32_t table_id = 0;
    std::string protocol;
    sr_rib_addr prefix;
    uint32_t length = 0;
    sr_rib_addr next_hop;
    uint32_t ifhandle = 0;
    uint32_t distance = 0;
    uint32_t metric = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.protocol, m.prefix, m.length, m.next_hop, m.ifhandle, m.distance, m.metric);
    }
    bool operator==(const sr_rib_route_ctl &) const = default;
};

// Makes results come back refused: a table's result (no prefix), a route's
// (a prefix) or a path's (a prefix and a next hop). count: times (-1 always,
// 0 takes the refusal away).
struct sr_rib_refuse_req {
    uint32_t table_id = 0;
    uint8_t has_prefix = 0;
    sr_rib_addr prefix;
    uint32_t length = 0;
    sr_rib_addr next_hop;  // len 0: the route's result
    int32_t code = 0;
    int32_t count = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.table_id, m.has_prefix, m.prefix, m.length, m.next_hop, m.code, m.count);
    }
    bool operator==(const sr_rib_refuse_req &) const = default;
};

enum : uint32_t { SR_RIB_TABLE_CREATED = 1, SR_RIB_TABLE_ABSENT = 2, SR_RIB_TABLE_LIMIT = 3 };
struct sr_rib_table_state_req {
    uint32_t table_id = 0;
    uint32_t what = 0;   // SR_RIB_TABLE_*
    uint32_t limit = 0;  // routes; 0: no limit
    template <class M, class F> static auto fields(M &m, F f) { return f(m.table_id, m.what, m.limit); }
    bool operator==(const sr_rib_table_state_req &) const = default;
};
