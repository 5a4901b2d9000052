// The store's configuration: the running configuration, the verifiers'
// registrations, and commits.
//
// The running configuration maps absolute item paths to their tuples. A
// commit is one batch; commits run one at a time, in arrival order. At its
// start the store gives each item its old value, drops deletes of items that
// are not configured, and hands every verifier the items its patterns match
// (each item to the first matching registration of a connection, the items
// grouped by registration in registration order, in commit order within a
// registration). Each verifier is told that its batch waits (VERIFY), fetches
// it, verifies it and answers. One refusal, a verifier that does not answer
// within the commit's timeout, or a verifier that goes away ends the commit:
// the verifiers that were told are told to drop the batch, and nothing
// changes. When all accepted, the running configuration takes the batch and
// each verifier is told to apply what it verified (APPLY); the commit ends
// when all confirmed, or at the timeout (the configuration stands either
// way).
//
// A registration gets the matching configuration replayed to apply
// (APPLY_ITEMS), announced before the registration's reply; registrations
// made before the verifier fetched its replay share one batch. A
// registration made while a commit is under way gets that commit's matching
// items to apply once the commit is accepted, so it never misses a change.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sr_server.h"
#include "kestore_path.h"
#include "sr_store_items.h"
#include "store/store_table.h"

// An item handed to the control face's commit.
struct store_commit_item {
    bool del = false;
    std::string path;   // absolute
    std::string tuple;  // encoded; empty for a delete
};

struct store_commit_outcome {
    ekkono code = 0;
    uint32_t item = 0;  // position of the refused item in the commit (from 1)
    uint32_t apply_failures = 0;
    std::string path;
    std::string text;
};

using store_commit_done = std::function<void(const store_commit_outcome &)>;

class store_config {
public:
    explicit store_config(sr_service &service) : service_(service) {}

    // Reads a COMMIT payload's items (paths relative to root) and queues
    // the commit; `done` runs when it ended (maybe before this returns).
    // A code, with the reason in *why, when the items are refused as
    // they stand (SR_ERR_PROTOCOL when the payload is malformed).
    ekkono commit_payload(sr_reader &in, uint32_t count, std::string_view root, uint32_t timeout_ms,
                          store_commit_done done, std::string *why);
    // The same for items given whole (control face).
    ekkono commit(const std::vector<store_commit_item> &items, uint32_t timeout_ms, store_commit_done done,
                  std::string *why = nullptr);

    ekkono register_verifier(uint64_t peer, std::string_view root, uint32_t reg_id, std::string_view pattern);
    void peer_gone(uint64_t peer);

    // Answers from verifiers.
    // Answers a FETCH (0), or returns why it cannot.
    ekkono fetch(uint64_t peer, uint32_t request_id, uint32_t batch);
    void verify_done(uint64_t peer, uint32_t batch, uint32_t item, ekkono code);
    void apply_done(uint64_t peer, uint32_t batch, uint32_t failures, uint32_t first, ekkono code);

    // The running configuration, as views into the store's own memory: they
    // stay valid until the store handles anything else.
    std::optional<std::string_view> item(std::string_view abs_path) const;
    // Items (path, tuple) at or below an absolute path, in path order.
    std::vector<std::pair<std::string_view, std::string_view>> below(std::string_view abs_path) const;
    size_t size() const { return running_.size(); }
    bool busy() const { return active_ != nullptr; }

private:
    struct registration {
        uint32_t id;
        uint64_t seq;
        kestore::pattern pattern;
    };
    struct verifier {
        std::string root;
        std::vector<registration> regs;
    };
    // One item of a commit: where its path (absolute, without trailing
    // "/") lies in the commit's buffer, its tuple right after it, and how
    // many leading bytes the path has in common with the previous item's
    // (as the commit's message said).
    struct item_ref {
        size_t at = 0;
        uint32_t path_len = 0;
        uint32_t tuple_len = 0;
        uint32_t shared = 0;
        size_t hash = 0;
        uint32_t old = store_table::NONE;  // its entry in the running configuration
        bool del = false;
        bool skip = false;  // a delete of an item that is not configured
    };
    // One verifier's part of a commit or a replay. A verify part is
    // written when fetched, from the commit's items; a part to apply only
    // is written when made, since the configuration moves on meanwhile.
    struct part {
        uint64_t peer = 0;
        uint32_t batch = 0;
        bool apply_only = false;
        bool fetched = false;
        bool answered = false;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // (registration id, item position)
        sr_writer items;
        sr_store_item_writer writer;
        uint32_t count = 0;
    };
    struct commit_state {
        uint32_t batch = 0;
        std::string raw;
        std::vector<item_ref> items;
        std::string_view path(const item_ref &item) const { return {raw.data() + item.at, item.path_len}; }
        std::string_view tuple(const item_ref &item) const
        {
            return {raw.data() + item.at + item.path_len, item.tuple_len};
        }
        std::vector<std::unique_ptr<part>> parts;
        bool applying = false;
        uint32_t timeout_ms = 0;
        uint64_t timer = 0;
        uint64_t start_seq = 0;
        uint32_t apply_failures = 0;
        std::string note;
        store_commit_done done;
    };

    ekkono check_items(commit_state &c, std::string *why);
    // `prev_ok`: the item before passed, so what the two share is not
    // looked at again.
    static ekkono check_item(const commit_state &c, const item_ref &item, uint32_t position, bool prev_ok,
                             std::string *why);
    uint32_t first_repeat(const commit_state &c, uint32_t count);
    void queue(std::unique_ptr<commit_state> c, uint32_t timeout_ms, store_commit_done done);
    void start_next();
    void start(std::unique_ptr<commit_state> c);
    void build_verify_parts(commit_state &c);
    void build_late_parts(commit_state &c);
    static void write_item(sr_writer &w, sr_store_item_writer &writer, uint32_t reg_id, std::string_view rel_path,
                           const std::string_view *old_value, const std::string_view *new_value);
    // The old value of an item, or null when it is new.
    const std::string_view *old_value(const item_ref &item, std::string_view &storage) const;
    void announce(part &p, uint16_t notification);
    void refuse(ekkono code, uint32_t position, std::string text);
    void accept_all();
    void take_batch(commit_state &c);
    void finish(store_commit_outcome outcome);
    void arm_timer();
    void timed_out();
    void keep_spares();
    void release_spares();
    part *find_part(uint64_t peer, uint32_t batch);
    // The registration of a verifier that each item of a batch goes to: the
    // first whose pattern matches, or null. Items are taken in order: a
    // path's split starts from the previous path's, a registration whose
    // pattern failed on a component the two paths share fails again without
    // a look, and one whose pattern matched is looked at from where the
    // paths part.
    class matcher {
    public:
        static constexpr uint32_t UNTRIED = kestore::pattern::MATCH - 1;
        explicit matcher(const verifier &v) : v_(v), state_(v.regs.size(), UNTRIED) {}
        // `shared`: leading bytes the path has in common with the one
        // looked at before, when the caller knows; the paths given stay in
        // place until the next call.
        const registration *first_match(std::string_view abs_path, size_t shared = SIZE_MAX);

    private:
        const verifier &v_;
        kestore::path_splitter splitter_;
        std::string_view last_;
        bool last_split_ = false;  // last_ was split (it lies below the root)
        // Per registration, on the last path: the component its pattern
        // failed on, MATCH, or UNTRIED.
        std::vector<uint32_t> state_;
    };
    std::string verifier_name(uint64_t peer) const;
    sr_server &server() { return service_.server(); }

    sr_service &service_;
    store_table running_;
    std::map<uint64_t, verifier> verifiers_;
    uint64_t reg_seq_ = 0;
    uint32_t next_batch_ = 1;
    std::deque<std::unique_ptr<commit_state>> queue_;
    std::unique_ptr<commit_state> active_;
    // The buffers of the last commit, kept for the next one: a big batch
    // then finds its memory ready. Once no commit came for SR_KEEP_IDLE_MS
    // they go, with the room the running configuration does not use.
    std::string spare_raw_;
    std::vector<item_ref> spare_items_;
    sr_writer fetch_reply_;
    uint64_t spare_timer_ = 0;
    struct seen_slot {
        uint32_t tag;
        uint32_t item;
    };
    std::vector<seen_slot> seen_;
    std::map<std::pair<uint64_t, uint32_t>, std::unique_ptr<part>> replays_;
};
