// Inside the store's client library: handles and batches.
//
// A handle is one connection to the store at a time. Its registrations live
// in it, with the requests that made them, so that a new connection (after
// platformd restarted) is bound and registered the same way; the batch last
// verified is kept until the store says to apply or drop it.
#pragma once
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestore.h"
#include "kestore_mox_batch.h"
#include "kestore_path.h"
#include "sr_store_items.h"
#include "sr_store_proto.h"
#include "sr_transport.h"

// A commit batch in its wire form: its head (sr_store_commit_head, filled
// in when it is committed), then the items (sr_store_items.h).
struct kestore_batch {
    mutable sr_writer items;
    size_t head_mark;
    uint32_t count = 0;
    sr_store_item_writer writer;

    kestore_batch() : head_mark(sr_store_commit_head::place(items)) {}
};

struct kestore_mox_reg {
    uint32_t id;
};

struct kestore_dpx_reg {
    uint32_t id;
    kestore_dpx_fns_t fns;
    const zorb_data_td *tree;
};

struct kestore_handle {
    std::shared_ptr<sr_connection> conn;
    std::string root;
    int mode = 0;
    uint32_t timeout_ms = 0;
    uint32_t max_reply = 0;
    uint32_t next_reg = 1;
    // Verification registrations, indexed by id (null for other ids).
    std::vector<std::unique_ptr<kestore::mox_registration>> mox;
    std::vector<std::unique_ptr<kestore_mox_reg>> mox_handles;
    std::map<uint32_t, std::unique_ptr<kestore_dpx_reg>> dpx;
    // Each registration's request (operation, payload), by id: registration
    // order.
    std::map<uint32_t, std::pair<uint16_t, std::string>> made;
    // The loop the registrations run on, and the event connection on it
    // that opens a new connection when the handle's goes down.
    event_manager_t *evm = nullptr;
    event_conn_t *reopen = nullptr;
    // The batch last verified: in the connection's reply memory as long as
    // no other request was made, else in kept_memory, which that request
    // took from the connection.
    uint32_t kept_batch = 0;
    uint32_t kept_count = 0;
    std::string_view kept_items;
    sr_bytes kept_memory;
    // What the verify of the kept batch parsed, for its apply.
    kestore::parse_log kept_parses;
    // Unbound while one of its notifications was being handled: it is
    // freed when that handling ends.
    bool dispatching = false;
    bool unbound = false;
};
