// The store's configuration: the running configuration, the verifiers'
// registrations, and commits.
//
// The running configuration maps absolute item paths to their tuples.
//
// A commit is one batch; commits run one at a time, in arrival order. At its
// start the store gives each item its old value and hands every verifier
// the items its patterns match (each item to the first matching
// registration of a connection, the items grouped by registration in
// registration order, in commit order within a registration). A commit is
// refused before any verifier hears of it when it deletes an item that is
// not configured, or holds an item that no process checks: one that no
// pattern a verifier ever registered covers, or one that a verifier known
// for it (store_known) cannot check because it is not running. Each
// verifier is told that its batch waits (VERIFY), fetches it, verifies it
// and answers. One refusal, a verifier that does not answer before the
// commit's deadline, a verifier that goes away, or a committer that goes
// away ends the commit: the verifiers that were told are told to drop the
// batch, and nothing changes. When all accepted, the running configuration
// takes the batch, the state file keeps it and is on disk (see store_state)
// before any verifier is told to apply what it verified (APPLY): a
// verifier never holds what a restart of platformd would not find. The
// commit ends when all confirmed, or at the timeout. The configuration
// stands either way, but a commit whose apply failed somewhere, or was not
// confirmed, ends with KESTORE_ERR_APPLY_FAILED naming the verifier and the
// items.
//
// Unapplied deletions. A verifier that registers again (its process
// connects again after platformd restarted, say) may still hold items that
// were deleted meanwhile: the deletion was committed but its apply never
// reached it. The store keeps every deletion, with the item's old value,
// until each known verifier is running and confirmed every apply and replay
// sent to it since; they are kept in the state file too. A registration's
// replay carries first the unapplied deletions its pattern matches, then
// the configured items, so that a process that applies it holds exactly the
// configuration; to a process that never held an item, the deletion of it
// is one more item that is not there.
//
// Lifecycle of a commit (commit_state::phase):
//
//   QUEUED --start--> VERIFYING --every part VERIFIED--> APPLYING --every part APPLIED--> (done, 0)
//   QUEUED --committer gone, deadline passed--> (dropped; nothing changed)
//   VERIFYING --refusal, deadline, verifier or committer gone--> (aborted; nothing changed)
//   APPLYING --apply failed, timeout, verifier gone--> (done, KESTORE_ERR_APPLY_FAILED; kept)
//
// A commit is refused before it is queued when SR_STORE_QUEUE_MAX commits,
// or SR_STORE_QUEUE_MAX_BYTES of items, wait already. Its deadline is its
// submission time plus its timeout: the verify must end by then (so a
// committer, which waits twice its timeout, never hears of a failure that is
// later undone); the apply has one timeout more.
//
// Lifecycle of one verifier's part of a commit or replay (part::state):
//
//   verify part:      ANNOUNCED --FETCH--> FETCHED --VERIFY_DONE accept--> VERIFIED --APPLY--> APPLYING
//                     APPLYING --APPLY_DONE, or its verifier gone--> APPLIED
//   apply-only part:  ANNOUNCED --FETCH--> APPLYING --APPLY_DONE--> APPLIED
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
#include <future>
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
#include "store/store_known.h"
#include "store/store_state.h"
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
    std::string verifier;  // "name[pid]" of the verifier that refused or did not apply
};

using store_commit_done = std::function<void(const store_commit_outcome &)>;

class store_config {
public:
    // The committed configuration is kept in $SR_RUNDIR/state/config, the
    // verifiers' patterns in $SR_RUNDIR/state/verifiers.
    explicit store_config(sr_service &service);
    ~store_config();

    // Loads the configuration committed before platformd started, and the
    // known patterns. Refuses a state folder that cannot be used.
    ekkono load_state(std::string *why);

    // The steps of a commit at which platformd can be made to stop at once
    // (sr_server::stop_point): accepted by every verifier; its record
    // written; its record on disk; the apply sent; every apply confirmed.
    static constexpr const char *STOP_POINTS[] = {"store.verified", "store.recorded", "store.saved",
                                                  "store.applying", "store.applied"};

    // Reads a COMMIT payload's items (paths relative to root) and queues
    // the commit; `done` runs when it ended (maybe before this returns).
    // A code, with the reason in *why, when the items are refused as
    // they stand (SR_ERR_PROTOCOL when the payload is malformed).
    // `committer` is the connection waiting for the answer (0: none, an
    // in-process caller): when it goes, its commits that did not start, or
    // are still being verified, are dropped.
    ekkono commit_payload(sr_reader &in, uint32_t count, std::string_view root, uint32_t timeout_ms,
                          store_commit_done done, std::string *why, uint64_t committer = 0);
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
    // Deletions not known to be applied by every verifier.
    size_t unapplied() const { return unapplied_.size(); }
    // Patterns a verifier registered once that no running verifier has
    // registered now.
    size_t known_missing() const;
    bool busy() const { return active_ != nullptr; }
    size_t queued() const { return queue_.size(); }

    // Replays, as the configuration manager follows them. A verifier's
    // replay ends when it confirms its apply (code: its first failed item's,
    // or 0) or goes away before that (KESTORE_ERR_PEER_LOST); the listener
    // then gets the verifier's pid and the absolute patterns it registered.
    using replay_listener =
        std::function<void(uint32_t pid, const std::vector<std::string> &patterns, ekkono code)>;
    void on_replay_end(replay_listener fn) { replay_listener_ = std::move(fn); }
    // Whether a replay waits for its apply at a verifier of process `pid`
    // that registered a pattern at or below `partition`.
    bool replay_pending(uint32_t pid, std::string_view partition) const;
    // Whether one of the absolute patterns lies at or below `partition`.
    static bool patterns_under(const std::vector<std::string> &patterns, std::string_view partition);

private:
    struct registration {
        uint32_t id;
        uint64_t seq;
        kestore::pattern pattern;
    };
    struct verifier {
        std::string root;
        std::string label;  // "name[pid]"
        std::string name;   // as known (store_known_patterns::process_name)
        uint32_t pid = 0;
        std::vector<registration> regs;
        // Root and pattern of every registration.
        std::vector<std::string> absolute_patterns() const;
        // An apply sent to it was given up on: it may hold what it should
        // not until it registers again.
        bool behind = false;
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
        bool skip = false;   // done with (taken into the running configuration)
        bool taken = false;  // a running verifier's pattern matches it
    };
    // One verifier's part of a commit or a replay. A verify part is
    // written when fetched, from the commit's items; a part to apply only
    // is written when made, since the configuration moves on meanwhile.
    // See the lifecycle above.
    enum class part_state { ANNOUNCED, FETCHED, VERIFIED, APPLYING, APPLIED };
    struct part {
        uint64_t peer = 0;
        std::string label;  // the verifier's "name[pid]", kept for when it is gone
        uint32_t batch = 0;
        bool apply_only = false;
        // Length of the root its items were matched under: a verifier may
        // bind again to another root before it fetches them.
        size_t root = 0;
        part_state state = part_state::ANNOUNCED;
        // What went wrong with its apply ("" nothing), and the first item
        // concerned (commit position from 1, 0 none) with the number of them.
        std::string trouble;
        uint32_t trouble_item = 0;
        uint32_t trouble_count = 0;
        // Its first NAMED_ITEMS items (commit position from 1, path), kept
        // when the commit is accepted.
        std::vector<std::pair<uint32_t, std::string>> named;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // (registration id, item position)
        sr_writer items;
        sr_store_item_writer writer;
        uint32_t count = 0;
    };
    enum class phase { QUEUED, VERIFYING, APPLYING };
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
        phase state = phase::QUEUED;
        uint64_t committer = 0;
        uint32_t timeout_ms = 0;
        uint64_t submitted_ms = 0;  // steady clock
        uint64_t deadline_ms = 0;   // the verify ends by then
        uint64_t timer = 0;
        uint64_t start_seq = 0;
        uint32_t deletes = 0;  // items that are deletions
        store_commit_done done;
    };

    ekkono check_items(commit_state &c, ekkono rc, const std::string &fault, std::string *why);
    // `prev_ok`: the item before passed, so what the two share is not
    // looked at again.
    static ekkono check_item(const commit_state &c, const item_ref &item, uint32_t position, bool prev_ok,
                             std::string *why);
    uint32_t first_repeat(const commit_state &c, uint32_t count);
    ekkono queue_room(size_t bytes, std::string *why) const;
    void queue(std::unique_ptr<commit_state> c, store_commit_done done);
    void drop_queued(uint64_t committer);
    void start_next();
    void start(std::unique_ptr<commit_state> c);
    void build_verify_parts(commit_state &c);
    // Why the commit cannot be checked ("" when it can), and the item
    // concerned (from 1).
    std::string unchecked(const commit_state &c, uint32_t *position) const;
    // Ends a commit that did not start.
    void refuse_unstarted(std::unique_ptr<commit_state> c, ekkono code, uint32_t position, std::string text);
    // The unapplied deletions are applied everywhere once every known
    // verifier runs and confirmed all that was sent to it.
    void check_all_applied();
    void stop_point(const char *name);
    void build_late_parts(commit_state &c);
    static void write_item(sr_writer &w, sr_store_item_writer &writer, uint32_t reg_id, std::string_view rel_path,
                           const std::string_view *old_value, const std::string_view *new_value);
    // The old value of an item, or null when it is new.
    const std::string_view *old_value(const item_ref &item, std::string_view &storage) const;
    void announce(part &p, uint16_t notification);
    void refuse(ekkono code, uint32_t position, std::string text, std::string by = {});
    // Whether every part answered what the commit's phase waits for.
    static bool all_answered(const commit_state &c);
    void part_answered();
    void accept_all();
    void end_apply();
    static constexpr size_t NAMED_ITEMS = 8;
    // A commit of at least this many items has its record made ahead: for
    // fewer, starting a thread costs more than it saves.
    static constexpr size_t RECORD_AHEAD_ITEMS = 4096;
    static void name_items(const commit_state &c, part &p);
    static std::string named_path(const part &p, uint32_t position);
    static std::string named_item(const part &p, uint32_t position);
    static std::string named_items(const part &p);
    void give_up(part &p, const std::string &why);
    void take_batch(commit_state &c);
    void finish(store_commit_outcome outcome);
    void arm_timer(uint32_t ms);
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
    std::string peer_label(uint64_t peer) const;
    sr_server &server() { return service_.server(); }

    // What a commit changes, as the state file's journal keeps it. A big
    // commit's record is made, and written ahead to the state file, on a
    // second thread while the verifiers look at its items (record_ahead),
    // which change neither the items nor the buffer behind them until the
    // commit ends; the commit waits for it (await_record) before it takes
    // the batch or lets the buffer go, and a refused one drops what was
    // written ahead.
    void record_batch(const commit_state &c);
    void record_ahead(const commit_state &c);
    void await_record();
    // Keeps the batch record_batch() made in the state file: starts it,
    // then waits until it is on disk.
    void save_state();
    void saved_state();

    sr_service &service_;
    store_table running_;
    store_table unapplied_;  // deleted path -> its old value
    store_state_file state_;
    store_known_patterns known_;
    store_state_batch state_batch_;
    std::future<void> recording_;
    std::map<uint64_t, verifier> verifiers_;
    uint64_t reg_seq_ = 0;
    uint32_t next_batch_ = 1;
    std::deque<std::unique_ptr<commit_state>> queue_;
    size_t queued_bytes_ = 0;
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
    replay_listener replay_listener_;
    void replay_ended(uint64_t peer, ekkono code);
};
