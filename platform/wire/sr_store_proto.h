// Messages of the configuration and operational data store (SR_SVC_STORE).
//
// One connection is one handle of the client library (kestore.h): it binds
// to a root, and every path it sends afterwards is relative to that root.
// Batches and provider requests travel as notifications (request id 0) in
// both directions, matched by the batch id or token they carry, so the store
// never waits on a client. A verifier fetches a batch's items with a request
// of its own after the store announces it: a large batch is then written to a
// client that is reading it, never to one that is busy elsewhere.
//
// The items of a commit and of a verifier's batch (COMMIT request, FETCH
// reply's item list) have their codec in sr_store_items.h.
//
// Every other message is one struct below naming its fields once
// (sr_codec.h), written and read with sr_write and sr_read (false when the
// payload is malformed; texts are views into the payload). The store, its
// client library and platformctl use these and nothing else.
#pragma once
#include <stdint.h>

#include <string_view>
#include <utility>
#include <vector>

#include "sr_service_ids.h"
#include "sr_codec.h"

enum : uint16_t {
    // Client face.
    SR_STORE_OP_BIND = 1,        // sr_store_bind
    SR_STORE_OP_REG_VERIFY = 2,  // sr_store_reg_verify
    SR_STORE_OP_REG_DPX = 3,     // sr_store_reg_dpx, then the tree (kestore::tree_encode)
    SR_STORE_OP_UNREG_DPX = 4,   // sr_store_reg_ref
    SR_STORE_OP_READ = 5,        // sr_store_read_req -> sr_store_read_reply
    SR_STORE_OP_COMMIT = 6,      // sr_store_commit_head, then the items -> sr_store_commit_reply
    SR_STORE_OP_FETCH = 7,       // sr_store_batch_ref -> sr_store_fetch_reply
    // One-way, verifier and provider to store.
    SR_STORE_OP_VERIFY_DONE = 8,  // sr_store_verify_done
    SR_STORE_OP_APPLY_DONE = 9,   // sr_store_apply_done
    SR_STORE_OP_DPX_REPLY = 10,   // sr_store_dpx_reply_head, then (code 0) sr_store_read_reply

    // Notifications, store to client.
    SR_STORE_NOTIFY_VERIFY = 0x101,       // sr_store_batch_note: fetch the batch, verify it, answer VERIFY_DONE
    SR_STORE_NOTIFY_APPLY = 0x102,        // sr_store_batch_ref: apply the batch last verified, answer APPLY_DONE
    SR_STORE_NOTIFY_APPLY_ITEMS = 0x103,  // sr_store_batch_note: fetch and apply without verify (replay)
    SR_STORE_NOTIFY_ABORT = 0x104,        // sr_store_batch_ref: forget the batch last verified
    SR_STORE_NOTIFY_DPX_REQUEST = 0x105,  // sr_store_dpx_request

    // Control face: absolute paths.
    SR_STORE_OP_CONTROL_COMMIT = SR_OP_CONTROL_BASE + 1,  // as COMMIT
    SR_STORE_OP_CONTROL_CONFIG = SR_OP_CONTROL_BASE + 2,  // sr_store_config_req -> sr_store_config_reply
    SR_STORE_OP_CONTROL_READ = SR_OP_CONTROL_BASE + 3,    // as READ
};

enum : uint8_t { SR_STORE_FORM_NONE = 0, SR_STORE_FORM_ITEM = 1, SR_STORE_FORM_LIST = 2 };

// Limits.
enum : uint32_t {
    SR_STORE_READ_TIMEOUT_MS = 10000,  // a reader's default wait
    SR_STORE_COMMIT_TIMEOUT_MS = 30000,  // a verifier's default time to answer
    // A commit's items with their paths written whole and absolute, as the
    // store keeps them while the commit runs.
    SR_STORE_COMMIT_MAX_BYTES = 256u << 20,
    // Commits waiting behind the one that runs, and the bytes they may hold
    // together; a commit beyond either is refused at once.
    SR_STORE_QUEUE_MAX = 16,
    SR_STORE_QUEUE_MAX_BYTES = 256u << 20,
    // Bytes of items one CONTROL_CONFIG reply carries at most; the rest
    // follows in further requests.
    SR_STORE_CONFIG_PART_BYTES = 16u << 20,
};

// --- Codecs ----------------------------------------------------------------------------

// BIND: {u32 mode, str root}.
struct sr_store_bind {
    uint32_t mode = 0;
    std::string_view root;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.mode, m.root); }
    bool operator==(const sr_store_bind &) const = default;
};

// REG_VERIFY: {u32 reg id, str pattern, i32 value kind, i32 flag, i32 depth}.
struct sr_store_reg_verify {
    uint32_t reg_id = 0;
    std::string_view pattern;
    int32_t kind = 0;
    int32_t flag = 0;
    int32_t depth = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.reg_id, m.pattern, m.kind, m.flag, m.depth);
    }
    bool operator==(const sr_store_reg_verify &) const = default;
};

// REG_DPX: {u32 reg id, str path, u32 flags}, then the parse tree.
struct sr_store_reg_dpx {
    uint32_t reg_id = 0;
    std::string_view path;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.reg_id, m.path, m.flags); }
    bool operator==(const sr_store_reg_dpx &) const = default;
};

// UNREG_DPX: {u32 reg id}.
struct sr_store_reg_ref {
    uint32_t reg_id = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.reg_id); }
    bool operator==(const sr_store_reg_ref &) const = default;
};

// READ, CONTROL_READ: {u32 op, str path, str filter, u32 flags, u32 timeout
// ms, u32 largest reply taken}.
struct sr_store_read_req {
    uint32_t op = 0;
    std::string_view path;
    std::string_view filter;
    uint32_t flags = 0;
    uint32_t timeout_ms = 0;
    uint32_t max_reply = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.op, m.path, m.filter, m.flags, m.timeout_ms, m.max_reply);
    }
    bool operator==(const sr_store_read_req &) const = default;
};

// The answer to a read: {u8 form, i32 kind, str data, u32 count, str
// entries}; form NONE nothing, ITEM one item (kind, data), LIST a list
// (count, entries in the layout of the client library's lists).
struct sr_store_read_reply {
    uint8_t form = SR_STORE_FORM_NONE;
    int32_t kind = 0;
    std::string_view data;
    uint32_t count = 0;
    std::string_view entries;
    static sr_store_read_reply item(int32_t kind, std::string_view data)
    {
        return {SR_STORE_FORM_ITEM, kind, data, 0, {}};
    }
    static sr_store_read_reply list(uint32_t count, std::string_view entries)
    {
        return {SR_STORE_FORM_LIST, 0, {}, count, entries};
    }
    template <class M, class F> static auto fields(M &m, F f) { return f(m.form, m.kind, m.data, m.count, m.entries); }
    bool valid() const { return form <= SR_STORE_FORM_LIST; }
    bool operator==(const sr_store_read_reply &) const = default;
};

// COMMIT's head: {u32 timeout ms, u32 item count}; the items follow. A
// client that adds items after the head writes it with place() first and
// fills it in with patch().
struct sr_store_commit_head {
    uint32_t timeout_ms = 0;
    uint32_t count = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.timeout_ms, m.count); }
    static size_t place(sr_writer &w);
    void patch(sr_writer &w, size_t mark) const;
    bool operator==(const sr_store_commit_head &) const = default;
};

// The answer to a commit (on success and on failure alike): {str text, u32
// item, u32 items whose apply failed or was not confirmed, str path, str
// verifier}. `item` and `path` name the refused item (from 1), or the first
// item whose apply failed; `verifier` is the process ("name[pid]") that
// refused it or did not apply it. The text comes first, so a failure's text
// reads like any other operation's; a refusal by the framework (an
// operation failed on demand) carries the text alone, and the other fields
// then read as 0 and "".
struct sr_store_commit_reply {
    std::string_view text;
    uint32_t item = 0;
    uint32_t apply_failures = 0;
    std::string_view path;
    std::string_view verifier;
    sr_wire_rest rest{};  // a refusal by the framework ends after the text
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.text, m.rest, m.item, m.apply_failures, m.path, m.verifier);
    }
    bool operator==(const sr_store_commit_reply &) const = default;
};

// FETCH, NOTIFY_APPLY, NOTIFY_ABORT: {u32 batch}.
struct sr_store_batch_ref {
    uint32_t batch = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.batch); }
    bool operator==(const sr_store_batch_ref &) const = default;
};

// NOTIFY_VERIFY, NOTIFY_APPLY_ITEMS: {u32 batch, u32 item count}.
struct sr_store_batch_note {
    uint32_t batch = 0;
    uint32_t count = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.batch, m.count); }
    bool operator==(const sr_store_batch_note &) const = default;
};

// The answer to FETCH: {u32 item count, str item list}. The store writes the
// list in place: begin() writes the count and leaves the length, end()
// fills it in.
struct sr_store_fetch_reply {
    uint32_t count = 0;
    std::string_view items;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.count, m.items); }
    static size_t begin(sr_writer &w, uint32_t count);
    static void end(sr_writer &w, size_t mark);
    bool operator==(const sr_store_fetch_reply &) const = default;
};

// VERIFY_DONE: {u32 batch, u32 refused item number (0 none), u32 code}.
struct sr_store_verify_done {
    uint32_t batch = 0;
    uint32_t item = 0;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.batch, m.item, m.code); }
    bool operator==(const sr_store_verify_done &) const = default;
};

// APPLY_DONE: {u32 batch, u32 failures, u32 first failed item number, u32
// its code}.
struct sr_store_apply_done {
    uint32_t batch = 0;
    uint32_t failures = 0;
    uint32_t first = 0;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.batch, m.failures, m.first, m.code); }
    bool operator==(const sr_store_apply_done &) const = default;
};

// NOTIFY_DPX_REQUEST: {u32 token, u32 reg id, u32 op, str path (below the
// registration), str filter, u32 flags}.
struct sr_store_dpx_request {
    uint32_t token = 0;
    uint32_t reg_id = 0;
    uint32_t op = 0;
    std::string_view path;
    std::string_view filter;
    uint32_t flags = 0;
    template <class M, class F> static auto fields(M &m, F f)
    {
        return f(m.token, m.reg_id, m.op, m.path, m.filter, m.flags);
    }
    bool operator==(const sr_store_dpx_request &) const = default;
};

// DPX_REPLY's head: {u32 token, u32 code}; with code 0 the read reply
// follows.
struct sr_store_dpx_reply_head {
    uint32_t token = 0;
    uint32_t code = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.token, m.code); }
    bool operator==(const sr_store_dpx_reply_head &) const = default;
};

// CONTROL_CONFIG: {str path (empty: all), str after (empty: from the
// first)}: the configured items at or below the path whose paths sort after
// `after`.
struct sr_store_config_req {
    std::string_view below;
    std::string_view after;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.below, m.after); }
    bool operator==(const sr_store_config_req &) const = default;
};

// The answer: {u32 count, count x {str path, str tuple}, u8 more}, in path
// order; `more` when items follow the last one given (ask again with it as
// `after`).
struct sr_store_config_reply {
    std::vector<std::pair<std::string_view, std::string_view>> items;
    bool more = false;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.items, m.more); }
    bool operator==(const sr_store_config_reply &) const = default;
};
