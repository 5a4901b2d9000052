// Messages of the interface-manager service (SR_SVC_IMGR) and their codecs.
//
// Each message is one struct naming its fields once (sr_codec.h); the
// service and the client library (imc.h, adrp_al.h) write and read them with
// sr_write and sr_read and nothing else. A read returns false for a
// malformed payload. Views (std::string_view) point into the payload that
// was read and live as long as it does.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face.
    SR_IM_OP_BIND = 1,           // sr_im_bind -> {}
    SR_IM_OP_ATTR_REGISTER = 2,  // sr_im_reg_request -> sr_im_reg_reply; replays before the reply
    SR_IM_OP_ATTR_QUERY = 3,     // sr_im_query_request -> sr_im_query_reply
    SR_IM_OP_INTF_INFO = 4,      // sr_im_info_request -> sr_im_info_reply
    SR_IM_OP_INTF_FIND = 5,      // sr_im_find_request -> sr_im_find_reply

    // Notifications.
    SR_IM_NOTIFY_BULK = 0x101,  // sr_im_bulk

    // Control face.
    SR_IM_OP_APPLY = SR_OP_CONTROL_BASE + 1,    // sr_im_apply_request -> sr_im_apply_reply
    SR_IM_OP_SHOW = SR_OP_CONTROL_BASE + 2,     // sr_im_show_request -> sr_im_show_reply
    SR_IM_OP_RESTART = SR_OP_CONTROL_BASE + 3,  // {} -> {}; drops every interface-manager connection
};

// Address families inside the service: 1 IPv4, 2 IPv6 (index family - 1).
enum : uint32_t { SR_IM_AFI_IPV4 = 1, SR_IM_AFI_IPV6 = 2, SR_IM_AFI_COUNT = 2 };

// --- Address TLV: {u16 af (AF_INET / AF_INET6), u32 table id, u32 count,
//     count x {addr (4 or 16 bytes), u8 prefix length, u32 tag, u32 flags,
//     u32 prefix sid}} ----------------------------------------------------------
struct sr_im_addr {
    uint8_t addr[16] = {};  // IPv4: first 4 bytes, network byte order
    uint8_t prefix_len = 0;
    uint32_t tag = 0;
    uint32_t flags = 0;  // ADRP_AL_ADDR_*
    uint32_t prefix_sid = 0;
    bool operator==(const sr_im_addr &o) const;
};

struct sr_im_addr_list {
    uint32_t afi = 0;  // SR_IM_AFI_*
    uint32_t tableid = 0;
    std::vector<sr_im_addr> addrs;
    bool operator==(const sr_im_addr_list &) const = default;
};

// The wire size of one address of the family, for count checks.
size_t sr_im_addr_wire_size(uint32_t afi);
// One address of the family (its size follows the family).
void sr_im_addr_put(sr_writer &w, uint32_t afi, const sr_im_addr &a);
void sr_im_addr_get(sr_reader &r, uint32_t afi, sr_im_addr *a);

// The TLV itself; the family travels as AF_INET or AF_INET6.
template <> struct sr_wire_leaf<sr_im_addr_list> {
    static constexpr size_t min_bytes = 2 + 4 + 4;
    static void put(sr_writer &w, const sr_im_addr_list &l);
    static void get(sr_reader &r, sr_im_addr_list &l);
};

// A whole TLV as a process gets it; false when malformed or followed by more.
bool sr_im_addr_tlv_read(std::string_view tlv, sr_im_addr_list *out);

// A TLV carried as a blob: written from a list (none: an empty blob) or
// from bytes as they are; read as the bytes that came.
struct sr_im_tlv {
    const sr_im_addr_list *list = nullptr;
    std::string_view bytes;
    bool operator==(const sr_im_tlv &) const = default;
};
template <> struct sr_wire_leaf<sr_im_tlv> {
    static constexpr size_t min_bytes = 4;
    static void put(sr_writer &w, const sr_im_tlv &t);
    static void get(sr_reader &r, sr_im_tlv &t)
    {
        t.list = nullptr;
        t.bytes = r.blob();
    }
};

// --- BIND: {str process name, u32 flags} ---------------------------------------------
struct sr_im_bind {
    std::string name;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.flags); }
    bool operator==(const sr_im_bind &) const = default;
};

// --- ATTR_REGISTER -------------------------------------------------------------------
// {u32 cb handle, u32 kind, u32 count, count x entry}
// entry = {u64 ifhandle, str ifname, u16 iftype, u8 node, u64 flags, u16 caps a,
//          u16 caps b, u32 count, count x u16 attr, u32 count, count x {u16 type, u32 value}}
struct sr_im_filter {
    uint16_t type = 0;
    uint32_t value = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.type, m.value); }
    bool operator==(const sr_im_filter &) const = default;
};
struct sr_im_reg_entry {
    uint64_t ifhandle = 0;
    std::string ifname;
    uint16_t iftype = 0;
    uint8_t node = 0;
    uint64_t flags = 0;
    uint16_t caps_a = 0;
    uint16_t caps_b = 0;
    std::vector<uint16_t> attrs;
    std::vector<sr_im_filter> filters;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.ifhandle, m.ifname, m.iftype, m.node, m.flags, m.caps_a, m.caps_b, m.attrs, m.filters);
    }
    bool operator==(const sr_im_reg_entry &) const = default;
};
struct sr_im_reg_request {
    uint32_t cb_handle = 0;
    uint32_t kind = 0;
    std::vector<sr_im_reg_entry> entries;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.cb_handle, m.kind, m.entries); }
    bool operator==(const sr_im_reg_request &) const = default;
};

// -> {u32 count, count x u32 result}
struct sr_im_reg_reply {
    std::vector<uint32_t> results;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.results); }
    bool operator==(const sr_im_reg_reply &) const = default;
};

// --- ATTR_QUERY: {u32 count, count x {u32 ifhandle, u16 attr, u16 caps b}} ------------
struct sr_im_query_item {
    uint32_t ifhandle = 0;
    uint16_t attr = 0;
    uint16_t caps_b = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifhandle, m.attr, m.caps_b); }
    bool operator==(const sr_im_query_item &) const = default;
};
struct sr_im_query_request {
    std::vector<sr_im_query_item> items;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.items); }
    bool operator==(const sr_im_query_request &) const = default;
};

// -> {u32 count, count x {u32 status, u32 state, blob address TLV}}: the state for
// IMC_ATTR_STATE, the TLV (empty without addresses) for IMC_ATTR_ADDRESSES.
struct sr_im_query_answer {
    uint32_t status = 0;
    uint32_t state = 0;
    sr_im_tlv tlv;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.status, m.state, m.tlv); }
    bool operator==(const sr_im_query_answer &) const = default;
};
struct sr_im_query_reply {
    std::vector<sr_im_query_answer> answers;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.answers); }
    bool operator==(const sr_im_query_reply &) const = default;
};

// --- INTF_INFO: {u32 ifhandle} -> {u32 status, str name, u16 type, u32 location, u32 state}
struct sr_im_info_request {
    uint32_t ifhandle = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.ifhandle); }
    bool operator==(const sr_im_info_request &) const = default;
};
struct sr_im_info_reply {
    uint32_t status = 0;
    std::string name;
    uint16_t iftype = 0;
    uint32_t location = 0;
    uint32_t state = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.status, m.name, m.iftype, m.location, m.state);
    }
    bool operator==(const sr_im_info_reply &) const = default;
};

// --- INTF_FIND: {str name} -> {u32 status, u32 ifhandle} -------------------------------
struct sr_im_find_request {
    std::string name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name); }
    bool operator==(const sr_im_find_request &) const = default;
};
struct sr_im_find_reply {
    uint32_t status = 0;
    uint32_t ifhandle = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.status, m.ifhandle); }
    bool operator==(const sr_im_find_reply &) const = default;
};

// --- NOTIFY_BULK ------------------------------------------------------------------------
// {u32 cb handle, u32 count, count x record}
// record = {u16 kind, u16 iftype, u32 ifhandle, u8 event, u8 flags, str name,
//           u32 count, count x attr}
// attr = {u16 attr, u16 caps, u32 state, blob new TLV, blob old TLV}
// A bulk is written record by record (the count is patched at the end) and
// read record by record, so that neither side holds a second copy.
struct sr_im_record_attr {
    uint16_t attr = 0;
    uint16_t caps = 0;
    uint32_t state = 0;
    sr_im_tlv new_tlv;  // written from a list (none: empty), read as bytes
    sr_im_tlv old_tlv;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.attr, m.caps, m.state, m.new_tlv, m.old_tlv);
    }
    bool operator==(const sr_im_record_attr &) const = default;
};
struct sr_im_record {
    uint16_t kind = 0;
    uint16_t iftype = 0;
    uint32_t ifhandle = 0;
    uint8_t event = 0;
    uint8_t flags = 0;
    std::string_view name;
    std::vector<sr_im_record_attr> attrs;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.kind, m.iftype, m.ifhandle, m.event, m.flags, m.name, m.attrs);
    }
    bool operator==(const sr_im_record &) const = default;
};
// The bulk as one message; sr_im_bulk_writer and sr_im_bulk_read_header
// write and read the same layout a record at a time.
struct sr_im_bulk {
    uint32_t cb_handle = 0;
    std::vector<sr_im_record> records;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.cb_handle, m.records); }
    bool operator==(const sr_im_bulk &) const = default;
};
struct sr_im_bulk_writer {
    sr_writer &w;
    size_t count_mark;
    uint32_t count = 0;
    sr_im_bulk_writer(sr_writer &writer, uint32_t cb_handle);
    void add(const sr_im_record &record);
    void finish();  // patches the count
    // A finished bulk made for another callback: the same records, sent to
    // `cb_handle` (callbacks registered alike get the same bulk).
    static void readdress(sr_writer &writer, uint32_t cb_handle);
};
// Reads the header; then `count` records, each with sr_read.
bool sr_im_bulk_read_header(sr_reader &r, uint32_t *cb_handle, uint32_t *count);
// The smallest record on the wire, for count checks.
constexpr size_t SR_IM_RECORD_MIN_BYTES = sr_wire_min<sr_im_record>();

// --- APPLY: {u32 count, count x change} -> {u32 count, count x {u32 result, u32 ifhandle}}
// change = {u32 op, str name, u32 value, u32 location, u32 afi, 16 bytes address,
//           u8 prefix length, u32 tag, u32 flags}
// The whole batch is applied in order; every client then gets one record per
// interface that changed for it. A batch of one change that is refused is
// answered with the change's code and the reason, as a failed request.
enum : uint32_t {
    SR_IM_CHANGE_CREATE = 1,    // value: interface type; location: node or IMC_NODE_NONE
    SR_IM_CHANGE_DELETE = 2,
    SR_IM_CHANGE_STATE = 3,     // value: IMC_STATE_*
    SR_IM_CHANGE_ADDR_ADD = 4,  // afi, address, prefix length, tag, flags (ADRP_AL_ADDR_*)
    SR_IM_CHANGE_ADDR_DEL = 5,  // afi, address, prefix length
};
struct sr_im_change {
    uint32_t op = 0;
    std::string name;
    uint32_t value = 0;
    uint32_t location = 0;
    uint32_t afi = 0;
    uint8_t addr[16] = {};
    uint8_t prefix_len = 0;
    uint32_t tag = 0;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.op, m.name, m.value, m.location, m.afi, m.addr, m.prefix_len, m.tag, m.flags);
    }
    bool operator==(const sr_im_change &) const = default;
};
struct sr_im_apply_request {
    std::vector<sr_im_change> changes;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.changes); }
    bool operator==(const sr_im_apply_request &) const = default;
};
// The same read change by change, without holding the batch: the count
// (checked against the payload), then `count` changes with sr_read.
bool sr_im_apply_request_read_count(sr_reader &r, uint32_t *count);
struct sr_im_apply_result {
    uint32_t result = 0;
    uint32_t ifhandle = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.result, m.ifhandle); }
    bool operator==(const sr_im_apply_result &) const = default;
};
struct sr_im_apply_reply {
    std::vector<sr_im_apply_result> results;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.results); }
    bool operator==(const sr_im_apply_reply &) const = default;
};

// --- SHOW: {str name ("" every interface)} ->
// {u32 count, count x {str name, u32 ifhandle, u16 type, u32 location, u32 state,
//  u32 count, count x u32 table id, u32 count, count x {u32 afi, address}}}
// Table ids: one per family, IPv4 then IPv6. Addresses as in the TLV.
struct sr_im_show_request {
    std::string name;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name); }
    bool operator==(const sr_im_show_request &) const = default;
};
struct sr_im_show_addr {
    uint32_t afi = 0;
    sr_im_addr addr;
    bool operator==(const sr_im_show_addr &) const = default;
};
// {u32 afi, the address in that family's size}; another afi is malformed.
template <> struct sr_wire_leaf<sr_im_show_addr> {
    static constexpr size_t min_bytes = 4 + 4 + 1 + 4 + 4 + 4;
    static void put(sr_writer &w, const sr_im_show_addr &a)
    {
        w.u32(a.afi);
        sr_im_addr_put(w, a.afi, a.addr);
    }
    static void get(sr_reader &r, sr_im_show_addr &a)
    {
        a.afi = r.u32();
        if (a.afi != SR_IM_AFI_IPV4 && a.afi != SR_IM_AFI_IPV6)
            r.fail();
        sr_im_addr_get(r, a.afi, &a.addr);
    }
};
struct sr_im_show_intf {
    std::string name;
    uint32_t ifhandle = 0;
    uint16_t iftype = 0;
    uint32_t location = 0;
    uint32_t state = 0;
    std::vector<uint32_t> tableids;
    std::vector<sr_im_show_addr> addrs;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.name, m.ifhandle, m.iftype, m.location, m.state, m.tableids, m.addrs);
    }
    bool operator==(const sr_im_show_intf &) const = default;
};
struct sr_im_show_reply {
    std::vector<sr_im_show_intf> intfs;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.intfs); }
    bool operator==(const sr_im_show_reply &) const = default;
};
