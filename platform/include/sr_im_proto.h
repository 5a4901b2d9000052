// Messages of the interface-manager service (SR_SVC_IMGR) and their codecs.
//
// Each message has one struct and a write/read pair below; the service and
// the client library (imc.h, adrp_al.h) use nothing else. Readers return
// false for a malformed payload. Views (std::string_view) point into the
// payload that was read and live as long as it does.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "sr_service_ids.h"
#include "sr_wire.h"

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
};

void sr_im_addr_tlv_write(sr_writer &w, uint32_t afi, uint32_t tableid, const std::vector<sr_im_addr> &addrs);
bool sr_im_addr_tlv_read(std::string_view tlv, sr_im_addr_list *out);
// The wire size of one address of the family, for count checks.
size_t sr_im_addr_wire_size(uint32_t afi);

// --- BIND: {str process name, u32 flags} ---------------------------------------------
struct sr_im_bind {
    std::string name;
    uint32_t flags = 0;
};
void sr_im_bind_write(sr_writer &w, const sr_im_bind &m);
bool sr_im_bind_read(sr_reader &r, sr_im_bind *m);

// --- ATTR_REGISTER -------------------------------------------------------------------
// {u32 cb handle, u32 kind, u32 count, count x entry}
// entry = {u64 ifhandle, str ifname, u16 iftype, u8 node, u64 flags, u16 caps a,
//          u16 caps b, u32 count, count x u16 attr, u32 count, count x {u16 type, u32 value}}
struct sr_im_filter {
    uint16_t type = 0;
    uint32_t value = 0;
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
};
struct sr_im_reg_request {
    uint32_t cb_handle = 0;
    uint32_t kind = 0;
    std::vector<sr_im_reg_entry> entries;
};
void sr_im_reg_request_write(sr_writer &w, const sr_im_reg_request &m);
bool sr_im_reg_request_read(sr_reader &r, sr_im_reg_request *m);

// -> {u32 count, count x u32 result}
struct sr_im_reg_reply {
    std::vector<uint32_t> results;
};
void sr_im_reg_reply_write(sr_writer &w, const sr_im_reg_reply &m);
bool sr_im_reg_reply_read(sr_reader &r, sr_im_reg_reply *m);

// --- ATTR_QUERY: {u32 count, count x {u32 ifhandle, u16 attr, u16 caps b}} ------------
struct sr_im_query_item {
    uint32_t ifhandle = 0;
    uint16_t attr = 0;
    uint16_t caps_b = 0;
};
struct sr_im_query_request {
    std::vector<sr_im_query_item> items;
};
void sr_im_query_request_write(sr_writer &w, const sr_im_query_request &m);
bool sr_im_query_request_read(sr_reader &r, sr_im_query_request *m);

// -> {u32 count, count x {u32 status, u32 state, blob address TLV}}: the state for
// IMC_ATTR_STATE, the TLV (empty without addresses) for IMC_ATTR_ADDRESSES.
struct sr_im_query_answer {
    uint32_t status = 0;
    uint32_t state = 0;
    bool has_list = false;  // written: the TLV is built from `list`
    sr_im_addr_list list;
    std::string_view tlv;   // read: the TLV as it came
};
struct sr_im_query_reply {
    std::vector<sr_im_query_answer> answers;
};
void sr_im_query_reply_write(sr_writer &w, const sr_im_query_reply &m);
bool sr_im_query_reply_read(sr_reader &r, sr_im_query_reply *m);

// --- INTF_INFO: {u32 ifhandle} -> {u32 status, str name, u16 type, u32 location, u32 state}
struct sr_im_info_request {
    uint32_t ifhandle = 0;
};
void sr_im_info_request_write(sr_writer &w, const sr_im_info_request &m);
bool sr_im_info_request_read(sr_reader &r, sr_im_info_request *m);
struct sr_im_info_reply {
    uint32_t status = 0;
    std::string name;
    uint16_t iftype = 0;
    uint32_t location = 0;
    uint32_t state = 0;
};
void sr_im_info_reply_write(sr_writer &w, const sr_im_info_reply &m);
bool sr_im_info_reply_read(sr_reader &r, sr_im_info_reply *m);

// --- INTF_FIND: {str name} -> {u32 status, u32 ifhandle} -------------------------------
struct sr_im_find_request {
    std::string name;
};
void sr_im_find_request_write(sr_writer &w, const sr_im_find_request &m);
bool sr_im_find_request_read(sr_reader &r, sr_im_find_request *m);
struct sr_im_find_reply {
    uint32_t status = 0;
    uint32_t ifhandle = 0;
};
void sr_im_find_reply_write(sr_writer &w, const sr_im_find_reply &m);
bool sr_im_find_reply_read(sr_reader &r, sr_im_find_reply *m);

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
    // Written: the lists (a null list writes an empty TLV).
    const sr_im_addr_list *new_list = nullptr;
    const sr_im_addr_list *old_list = nullptr;
    // Read: the TLVs as they came.
    std::string_view new_tlv;
    std::string_view old_tlv;
};
struct sr_im_record {
    uint16_t kind = 0;
    uint16_t iftype = 0;
    uint32_t ifhandle = 0;
    uint8_t event = 0;
    uint8_t flags = 0;
    std::string_view name;
    std::vector<sr_im_record_attr> attrs;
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
// Reads the header; then `count` records with sr_im_record_read.
bool sr_im_bulk_read_header(sr_reader &r, uint32_t *cb_handle, uint32_t *count);
bool sr_im_record_read(sr_reader &r, sr_im_record *m);
// The smallest record on the wire, for count checks.
constexpr size_t SR_IM_RECORD_MIN_BYTES = 2 + 2 + 4 + 1 + 1 + 4 + 4;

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
};
struct sr_im_apply_request {
    std::vector<sr_im_change> changes;
};
void sr_im_apply_request_write(sr_writer &w, const sr_im_apply_request &m);
bool sr_im_apply_request_read(sr_reader &r, sr_im_apply_request *m);
// The same read change by change, without holding the batch: the count,
// then `count` changes (each read over the last).
bool sr_im_apply_request_read_count(sr_reader &r, uint32_t *count);
bool sr_im_change_read(sr_reader &r, sr_im_change *c);
struct sr_im_apply_result {
    uint32_t result = 0;
    uint32_t ifhandle = 0;
};
struct sr_im_apply_reply {
    std::vector<sr_im_apply_result> results;
};
void sr_im_apply_reply_write(sr_writer &w, const sr_im_apply_reply &m);
bool sr_im_apply_reply_read(sr_reader &r, sr_im_apply_reply *m);

// --- SHOW: {str name ("" every interface)} ->
// {u32 count, count x {str name, u32 ifhandle, u16 type, u32 location, u32 state,
//  u32 count, count x u32 table id, u32 count, count x {u32 afi, address}}}
// Table ids: one per family, IPv4 then IPv6. Addresses as in the TLV.
struct sr_im_show_request {
    std::string name;
};
void sr_im_show_request_write(sr_writer &w, const sr_im_show_request &m);
bool sr_im_show_request_read(sr_reader &r, sr_im_show_request *m);
struct sr_im_show_addr {
    uint32_t afi = 0;
    sr_im_addr addr;
};
struct sr_im_show_intf {
    std::string name;
    uint32_t ifhandle = 0;
    uint16_t iftype = 0;
    uint32_t location = 0;
    uint32_t state = 0;
    std::vector<uint32_t> tableids;
    std::vector<sr_im_show_addr> addrs;
};
struct sr_im_show_reply {
    std::vector<sr_im_show_intf> intfs;
};
void sr_im_show_reply_write(sr_writer &w, const sr_im_show_reply &m);
bool sr_im_show_reply_read(sr_reader &r, sr_im_show_reply *m);
