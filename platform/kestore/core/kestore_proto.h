// The messages between the store's clients and the store.
//
// Requests from a client carry a request id and get exactly one reply
// (payloads below). Batches and provider requests travel as notifications
// (request id 0) in both directions and are matched by the batch id or
// token they carry, so the store never blocks on a client.
//
// Item lists in VERIFY and APPLY_ITEMS: per item {u32 registration id, str
// path (relative to the handle's root), u8 has old, str old tuple, u8 has
// new, str new tuple}.
#pragma once
#include <stdint.h>

namespace kestore {

enum proto_op : uint16_t {
    // client -> store, requests
    OP_BIND = 1,        // {u32 mode, str root} -> {u32 code}
    OP_REG_VERIFY = 2,  // {u32 reg id, str pattern, i32 kind, i32 flag, i32 depth} -> {u32 code}
    OP_REG_DPX = 3,     // {u32 reg id, str path, u32 flags, tree} -> {u32 code}
    OP_UNREG_DPX = 4,   // {u32 reg id} -> {u32 code}
    OP_READ = 5,        // {u32 op, str path, str filter, u32 flags, u32 timeout ms, u32 max reply} -> read reply
    OP_COMMIT = 6,      // {u32 timeout ms, u32 count, str items} -> {u32 code, u32 item, u32 apply failures, str path, str text}
    // store -> verifier, notifications
    OP_VERIFY = 20,       // {u32 batch, u32 count, items}
    OP_APPLY = 21,        // {u32 batch}: apply the batch last verified
    OP_APPLY_ITEMS = 22,  // {u32 batch, u32 count, items}: apply without verify (replay)
    OP_ABORT = 23,        // {u32 batch}: forget the batch last verified
    // verifier -> store, notifications
    OP_VERIFY_DONE = 30,  // {u32 batch, u32 refused item number (0 none), u32 code}
    OP_APPLY_DONE = 31,   // {u32 batch, u32 failures, u32 first failed item number, u32 code}
    // store -> provider, provider -> store, notifications
    OP_DPX_REQUEST = 40,  // {u32 token, u32 reg id, u32 op, str path, str filter, u32 flags}
    OP_DPX_REPLY = 41,    // {u32 token, read reply}
};

// Read reply: {u32 code, u8 form, i32 kind, str data, u32 count, str entries};
// form 0 nothing, 1 one item (kind, data), 2 a list (count, entries).
enum reply_form : uint8_t { FORM_NONE = 0, FORM_ITEM = 1, FORM_LIST = 2 };

// Commit items: {u8 delete, str path, str tuple}.

// Default limits.
constexpr uint32_t DEFAULT_READ_TIMEOUT_MS = 10000;
constexpr uint32_t DEFAULT_MAX_REPLY = 256u << 20;
constexpr uint32_t DEFAULT_COMMIT_TIMEOUT_MS = 30000;

}  // namespace kestore
