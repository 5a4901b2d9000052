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
// reply) have their codec in sr_store_items.h.
// Read reply (READ, DPX_REPLY): {u8 form, i32 kind, str data, u32 count,
// str entries}; form 0 nothing, 1 one item (kind, data), 2 a list (count,
// entries in the layout of the client library's lists).
#pragma once
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_STORE_OP_BIND = 1,        // {u32 mode, str root}
    SR_STORE_OP_REG_VERIFY = 2,  // {u32 reg id, str pattern, i32 kind, i32 flag, i32 depth}
    SR_STORE_OP_REG_DPX = 3,     // {u32 reg id, str path, u32 flags, tree}
    SR_STORE_OP_UNREG_DPX = 4,   // {u32 reg id}
    SR_STORE_OP_READ = 5,        // {u32 op, str path, str filter, u32 flags, u32 timeout ms, u32 max reply} -> read reply
    SR_STORE_OP_COMMIT = 6,      // {u32 timeout ms, u32 count, items} -> {u32 item, u32 apply failures, str path, str text}
    SR_STORE_OP_FETCH = 7,       // {u32 batch} -> {u32 count, str items}
    // One-way, verifier and provider to store.
    SR_STORE_OP_VERIFY_DONE = 8,  // {u32 batch, u32 refused item number (0 none), u32 code}
    SR_STORE_OP_APPLY_DONE = 9,   // {u32 batch, u32 failures, u32 first failed item number, u32 code}
    SR_STORE_OP_DPX_REPLY = 10,   // {u32 token, u32 code, read reply}

    // Notifications, store to client.
    SR_STORE_NOTIFY_VERIFY = 0x101,       // {u32 batch, u32 count}: fetch the batch, verify it, answer VERIFY_DONE
    SR_STORE_NOTIFY_APPLY = 0x102,        // {u32 batch}: apply the batch last verified, answer APPLY_DONE
    SR_STORE_NOTIFY_APPLY_ITEMS = 0x103,  // {u32 batch, u32 count}: fetch and apply without verify (replay)
    SR_STORE_NOTIFY_ABORT = 0x104,        // {u32 batch}: forget the batch last verified
    SR_STORE_NOTIFY_DPX_REQUEST = 0x105,  // {u32 token, u32 reg id, u32 op, str path, str filter, u32 flags}

    // Control face: absolute paths.
    SR_STORE_OP_CONTROL_COMMIT = SR_OP_CONTROL_BASE + 1,  // as COMMIT
    SR_STORE_OP_CONTROL_CONFIG = SR_OP_CONTROL_BASE + 2,  // {str below} -> {u32 count, count x {str path, str tuple}}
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
};
