// Messages of the RIB service (SR_SVC_RIB), one codec each.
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
#include "sr_wire.h"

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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_bind_req {
    uint32_t family = 0;
    uint8_t standby = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_collocated_msg {
    uint8_t collocated = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_register_rep {
    uint16_t client_id = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_client_req {
    uint16_t client_id = 0;
    uint32_t table_id = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_nh_req {
    uint32_t table_id = 0;
    sr_rib_addr address;
    uint32_t length = 0;
    uint32_t flags = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
    bool operator==(const sr_rib_nh_answer &o) const = default;
};

// Next hops whose answers changed, in one notification.
struct sr_rib_nh_list {
    std::vector<sr_rib_nh_answer> answers;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

// A table, or one prefix of it.
struct sr_rib_prefix_sel {
    uint32_t table_id = 0;
    uint8_t has_prefix = 0;
    sr_rib_addr prefix;
    uint32_t length = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_table_evt {
    uint32_t table_id = 0;
    uint32_t type = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

enum : uint32_t { SR_RIB_LOOKUP_RANGE = 0x100 };  // kind of a longer-range lookup (ge = length)
struct sr_rib_lookup_req {
    uint32_t table_id = 0;
    sr_rib_addr address;
    uint32_t length = 0;
    uint32_t kind = 0;  // IP_RIB_LOOKUP_* or SR_RIB_LOOKUP_RANGE
    uint32_t le = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_lookup_rep {
    uint8_t found = 0;
    sr_rib_route_view route;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

// --- Batch records ------------------------------------------------------------------
struct sr_rib_rec_table {
    uint32_t table_id = 0;
    uint16_t client_id = 0;
    void write(sr_writer &w) const;  // with its kind byte
    bool read(sr_reader &r);         // after the kind byte
};

struct sr_rib_rec_route {
    sr_rib_addr prefix;
    uint8_t length = 0;
    uint8_t flags = 0;  // IP_RIB_ROUTE_FLAG_*
    uint16_t distance = 0;
    uint32_t tag = 0;
    uint32_t local_label = 0;
    uint64_t ext_flags = 0;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_rec_opaque {
    uint8_t op = 0;  // IP_RIB_PATH_OP_*
    uint32_t type = 0;
    std::string key;
    std::string data;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

// The answer to a batch: the send result (IP_RIB_SEND_*) and one result per
// table, route and path record.
struct sr_rib_batch_rep {
    int32_t send_result = 0;
    std::vector<int32_t> results;
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
};
struct sr_rib_show_rep {
    std::vector<sr_rib_show_row> rows;  // one per path, routes in prefix order
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

struct sr_rib_summary_table {
    uint32_t table_id = 0;
    uint32_t routes = 0;
    uint32_t paths = 0;
    std::vector<std::pair<std::string, uint32_t>> per_protocol;  // paths per protocol, by name
};
struct sr_rib_summary_rep {
    std::vector<sr_rib_summary_table> tables;  // by table id
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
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
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};

enum : uint32_t { SR_RIB_TABLE_CREATED = 1, SR_RIB_TABLE_ABSENT = 2, SR_RIB_TABLE_LIMIT = 3 };
struct sr_rib_table_state_req {
    uint32_t table_id = 0;
    uint32_t what = 0;   // SR_RIB_TABLE_*
    uint32_t limit = 0;  // routes; 0: no limit
    void write(sr_writer &w) const;
    bool read(sr_reader &r);
};
