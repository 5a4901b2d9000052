// The store's configuration: running configuration, verifiers, commits.
// See store_config.h.
#include "store/store_config.h"

#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <unordered_set>

#include "kestore.h"
#include "kestore_tuple.h"
#include "sr_paths.h"
#include "sr_store_proto.h"

namespace {

constexpr size_t MAX_PATH = KESTORE_PATH_TEXT;
static_assert(MAX_PATH == SR_STORE_PATH_MAX, "the store reads the paths it keeps");
constexpr std::string_view CFG_ROOT = "/cfg/";
constexpr uint32_t MAX_TIMEOUT_MS = 600000;
// Hash tables larger than the caches are walked with the slot of an item
// this far ahead asked for, so that the wait for memory overlaps the work
// on the items in between.
constexpr size_t PREFETCH_AHEAD = 16;

uint64_t now_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

store_config::store_config(sr_service &service)
    : service_(service), state_(sr_run_path("state") + "/config"), known_(sr_run_path("state") + "/verifiers")
{
    state_.keep_unapplied(&unapplied_);
}

store_config::~store_config()
{
    // The record's thread reads the active commit, which goes first.
    if (recording_.valid())
        recording_.wait();
    state_.drop_ahead();
}

ekkono store_config::load_state(std::string *why)
{
    // The folder is checked as the run directory is: a link, or a folder
    // that is not this user's alone, is refused rather than written through.
    if (!sr_run_dir_ready(why))
        return SR_ERR_BAD_ARGUMENT;
    if (!sr_private_dir(sr_run_path("state"), true, "the store's state folder", why)) {
        *why += ": the committed configuration cannot be kept there";
        return SR_ERR_BAD_ARGUMENT;
    }
    if (ekkono rc = known_.load(why))
        return rc;
    std::string note;
    ekkono rc = state_.load(running_, why, &note);
    if (rc == 0 && !note.empty())
        server().log(LOG_WARNING, "store", (uint32_t)getpid(), note);
    return rc;
}

// Before the running configuration takes the batch: the items it changes,
// in commit order, each path as what it does not share with the one before.
void store_config::record_batch(const commit_state &c)
{
    state_batch_.clear();
    // At most what the commit's buffer holds: every path whole.
    state_batch_.reserve(c.items.size(), c.raw.size());
    bool after_previous = false;
    for (const item_ref &item : c.items) {
        if (item.skip) {
            after_previous = false;
            continue;
        }
        size_t shared = after_previous ? item.shared : SIZE_MAX;
        if (item.del)
            state_batch_.erase(c.path(item), running_.tuple(item.old), shared);
        else
            state_batch_.set(c.path(item), c.tuple(item), shared);
        after_previous = true;
    }
}

void store_config::record_ahead(const commit_state &c)
{
    if (c.items.size() < RECORD_AHEAD_ITEMS)
        return;
    try {
        recording_ = std::async(std::launch::async, [this, &c] {
            record_batch(c);
            state_.write_ahead(running_, state_batch_);
        });
    } catch (const std::system_error &) {
        // No thread to be had: the record is made once the batch is accepted.
    }
}

// The record is ready: made ahead, or made now.
void store_config::await_record()
{
    if (recording_.valid())
        recording_.get();
    else
        record_batch(*active_);
}

// After the running configuration took a batch: the state file is written,
// and goes to disk while the verifiers apply; the commit ends once it is
// there (saved_state). A configuration that cannot be saved still stands;
// the log says so, and the next commit tries again.
void store_config::save_state()
{
    std::string why;
    if (state_.begin_commit(running_, state_batch_, &why) != 0)
        server().log(LOG_ERR, "store", (uint32_t)getpid(), "the committed configuration was not saved: " + why);
}

void store_config::saved_state()
{
    std::string why;
    if (state_.end_commit(&why) != 0)
        server().log(LOG_ERR, "store", (uint32_t)getpid(), "the committed configuration was not saved: " + why);
}

// --- Commits: reading and queueing --------------------------------------------------

ekkono store_config::commit_payload(sr_reader &in, uint32_t count, std::string_view root, uint32_t timeout_ms,
                                    store_commit_done done, std::string *why, uint64_t committer)
{
    // A path may claim to share up to 64 kB with the one before it: a small
    // message can thus claim a total far beyond any memory, so the sum is
    // bounded before anything is reserved.
    size_t bytes = sr_store_commit_items_bytes(in, count, root.size(), MAX_PATH, SR_STORE_COMMIT_MAX_BYTES);
    if (bytes == SIZE_MAX) {
        *why = "the batch's items take more than " + std::to_string(SR_STORE_COMMIT_MAX_BYTES >> 20) +
               " MiB with their paths written whole";
        return KESTORE_ERR_TOO_LARGE;
    }
    if (ekkono rc = queue_room(bytes, why))
        return rc;
    // The items' paths, made absolute, and their values go into one buffer
    // that the commit keeps; the items say where in it.
    auto c = std::make_unique<commit_state>();
    c->raw.swap(spare_raw_);
    c->items.swap(spare_items_);
    c->raw.clear();
    // A batch that fills an empty configuration becomes its byte store
    // (take_batch): the slack lets the next small batches add to it in
    // place. Room not written is not faulted in.
    c->raw.reserve(bytes + bytes / 8);
    // Each item is written whole below, so none is cleared first.
    c->items.clear();
    c->items.reserve(count);
    sr_store_item_reader reader(MAX_PATH);
    store_path_hasher hasher;
    sr_store_commit_item in_item;
    size_t prev_len = 0;
    ekkono fault_rc = 0;
    std::string fault;
    for (uint32_t i = 0; i < count; i++) {
        sr_store_read_result read = reader.commit_item(in, in_item);
        if (read == sr_store_read_result::malformed)
            return SR_ERR_PROTOCOL;
        std::string_view rel = in_item.path;
        while (!rel.empty() && rel.back() == '/')
            rel.remove_suffix(1);
        if (read == sr_store_read_result::too_long || root.size() + rel.size() > MAX_PATH) {
            size_t length = root.size() + (read == sr_store_read_result::too_long ? reader.path_length() : rel.size());
            *why = "item " + std::to_string(i + 1) + ": the path is " + std::to_string(length) +
                   " bytes long; an item path takes at most " + std::to_string(MAX_PATH);
            return KESTORE_ERR_BAD_PATH;
        }
        if (rel.empty()) {
            *why = "item " + std::to_string(i + 1) + ": an empty item path";
            return KESTORE_ERR_BAD_PATH;
        }
        size_t tuple = in_item.del ? 0 : in_item.tuple.size();
        // The path, then its tuple: the layout of the running
        // configuration's store (see take_batch).
        item_ref &item = c->items.emplace_back();
        item.at = c->raw.size();
        c->raw.append(root);
        c->raw.append(rel);
        item.path_len = (uint32_t)(c->raw.size() - item.at);
        // What the path shares with the previous one, both without their
        // trailing "/".
        size_t shared = i == 0 ? 0 : std::min({root.size() + in_item.shared, (size_t)item.path_len, prev_len});
        item.shared = (uint32_t)shared;
        prev_len = item.path_len;
        // Hashed while the path is at hand, for the checks and lookups to come.
        item.hash = hasher.hash(c->path(item), shared);
        c->raw.append(in_item.tuple.data(), tuple);
        item.tuple_len = (uint32_t)tuple;
        item.del = in_item.del;
        c->deletes += item.del ? 1 : 0;
        // Checked while it is at hand; the first item at fault ends the
        // reading.
        if ((fault_rc = check_item(*c, item, i + 1, i > 0, &fault)) != 0)
            break;
    }
    if (ekkono rc = check_items(*c, fault_rc, fault, why))
        return rc;
    c->committer = committer;
    c->timeout_ms = timeout_ms == 0 ? SR_STORE_COMMIT_TIMEOUT_MS : std::min(timeout_ms, MAX_TIMEOUT_MS);
    c->submitted_ms = now_ms();
    c->deadline_ms = c->submitted_ms + c->timeout_ms;
    queue(std::move(c), std::move(done));
    return 0;
}

ekkono store_config::commit(const std::vector<store_commit_item> &items, uint32_t timeout_ms, store_commit_done done,
                            std::string *why)
{
    sr_writer w;
    sr_store_item_writer writer(true);
    for (const store_commit_item &item : items)
        writer.commit_item(w, sr_store_commit_item{item.del, item.path, item.tuple});
    sr_reader in(w.payload(), w.payload_size());
    std::string reason;
    ekkono rc = commit_payload(in, (uint32_t)items.size(), {}, timeout_ms, done, &reason);
    if (rc != 0 && done)
        done(store_commit_outcome{rc, 0, 0, {}, reason, {}});
    if (why != nullptr)
        *why = reason;
    return rc;
}

// Paths must be text under the configuration root, values well formed, and
// no path may come twice. The first item at fault is the one reported:
// `rc` and `fault` are those of the last item read (check_item), when it
// is at fault.
ekkono store_config::check_items(commit_state &c, ekkono rc, const std::string &fault, std::string *why)
{
    uint32_t count = (uint32_t)c.items.size() - (rc != 0 ? 1 : 0);
    uint32_t again = first_repeat(c, count);
    if (again < count) {
        *why = "item " + std::to_string(again + 1) + ": " + std::string(c.path(c.items[again])) + " is given twice";
        return KESTORE_ERR_TWICE;
    }
    if (rc != 0)
        *why = fault;
    return rc;
}

ekkono store_config::check_item(const commit_state &c, const item_ref &item, uint32_t position, bool prev_ok,
                                std::string *why)
{
    std::string_view path = c.path(item), tuple = c.tuple(item);
    size_t seen = prev_ok ? item.shared : 0;
    if (memchr(path.data() + seen, '\0', path.size() - seen) != nullptr) {
        *why = "item " + std::to_string(position) + ": not a valid item path: it holds a NUL byte";
        return KESTORE_ERR_BAD_PATH;
    }
    if (seen < CFG_ROOT.size() && path.substr(0, CFG_ROOT.size()) != CFG_ROOT) {
        *why = "item " + std::to_string(position) + ": " + std::string(path) + " is not configuration";
        return KESTORE_ERR_BAD_PATH;
    }
    if (!item.del && !kestore::tuple_valid((const uint8_t *)tuple.data(), (uint32_t)tuple.size())) {
        *why = "item " + std::to_string(position) + ": malformed value";
        return KESTORE_ERR_TUPLE;
    }
    return 0;
}

// The index of the first of the first `count` items whose path an earlier
// item has, or `count`. An open-addressing table of item indexes, each with
// the top of its hash so that most probes read no path.
uint32_t store_config::first_repeat(const commit_state &c, uint32_t count)
{
    size_t slots = 16;
    while (slots < (size_t)count * 2)
        slots *= 2;
    size_t mask = slots - 1;
    std::vector<seen_slot> &table = seen_;
    table.assign(slots, seen_slot{0, UINT32_MAX});
    for (uint32_t i = 0; i < count; i++) {
        if (i + PREFETCH_AHEAD < count)
            __builtin_prefetch(&table[c.items[i + PREFETCH_AHEAD].hash & mask]);
        const item_ref &item = c.items[i];
        uint32_t tag = (uint32_t)(item.hash >> 32);
        for (size_t h = item.hash & mask;; h = (h + 1) & mask) {
            seen_slot &s = table[h];
            if (s.item == UINT32_MAX) {
                s = seen_slot{tag, i};
                break;
            }
            if (s.tag == tag && c.path(c.items[s.item]) == c.path(item))
                return i;
        }
    }
    return count;
}

// Room for one more commit of `bytes` behind the one that runs; a commit
// that would start at once needs none.
ekkono store_config::queue_room(size_t bytes, std::string *why) const
{
    if (active_ == nullptr && queue_.empty())
        return 0;
    if (queue_.size() >= SR_STORE_QUEUE_MAX) {
        *why = std::to_string(queue_.size()) + " commits wait already (at most " + std::to_string(SR_STORE_QUEUE_MAX) +
               "); try again once they are done";
        return KESTORE_ERR_QUEUE_FULL;
    }
    if (queued_bytes_ + bytes > SR_STORE_QUEUE_MAX_BYTES) {
        *why = "the commits that wait hold " + std::to_string(queued_bytes_ >> 20) + " MiB already (at most " +
               std::to_string(SR_STORE_QUEUE_MAX_BYTES >> 20) + " MiB with this one); try again once they are done";
        return KESTORE_ERR_QUEUE_FULL;
    }
    return 0;
}

void store_config::queue(std::unique_ptr<commit_state> c, store_commit_done done)
{
    c->done = std::move(done);
    queued_bytes_ += c->raw.size();
    queue_.push_back(std::move(c));
    if (active_ == nullptr)
        start_next();
}

// A commit starts only while someone waits for it and its deadline is
// ahead: one whose committer gave up must not change the configuration
// behind its back.
void store_config::start_next()
{
    while (active_ == nullptr && !queue_.empty()) {
        std::unique_ptr<commit_state> c = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= c->raw.size();
        if (c->committer != 0 && server().peer(c->committer) == nullptr)
            continue;  // dropped by peer_gone already, or about to be
        uint64_t now = now_ms();
        if (now >= c->deadline_ms) {
            std::string text = "the commit waited " + std::to_string(now - c->submitted_ms) +
                               " ms behind other commits, past its timeout of " + std::to_string(c->timeout_ms) +
                               " ms; nothing was changed";
            server().log(LOG_WARNING, "store", (uint32_t)getpid(), "a queued commit was dropped: " + text);
            if (c->done)
                c->done(store_commit_outcome{KESTORE_ERR_TIMEOUT, 0, 0, {}, text, {}});
            continue;
        }
        start(std::move(c));
    }
}

// The commits of a committer that went away and did not start yet.
void store_config::drop_queued(uint64_t committer)
{
    for (auto it = queue_.begin(); it != queue_.end();) {
        if ((*it)->committer != committer) {
            ++it;
            continue;
        }
        queued_bytes_ -= (*it)->raw.size();
        server().log(LOG_INFO, "store", (uint32_t)getpid(),
                     "a queued commit of " + std::to_string((*it)->items.size()) +
                         " item(s) was dropped: its committer went away");
        it = queue_.erase(it);
    }
}

void store_config::start(std::unique_ptr<commit_state> c)
{
    c->batch = next_batch_++;
    c->start_seq = reg_seq_;
    c->state = phase::VERIFYING;
    // The running configuration does not change until the commit is
    // accepted, so the items keep their place in it until then.
    std::vector<item_ref> &items = c->items;
    for (size_t i = 0; i < items.size(); i++) {
        if (i + PREFETCH_AHEAD < items.size())
            running_.prefetch(items[i + PREFETCH_AHEAD].hash);
        item_ref &item = items[i];
        item.old = running_.find(c->path(item), item.hash);
        item.skip = false;
        item.taken = false;
    }
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].del && items[i].old == store_table::NONE) {
            std::string text = "not configured: there is nothing to delete; nothing was changed";
            refuse_unstarted(std::move(c), KESTORE_ERR_NOENT, (uint32_t)i + 1, std::move(text));
            return;
        }
    build_verify_parts(*c);
    uint32_t position = 0;
    std::string why = unchecked(*c, &position);
    if (!why.empty()) {
        c->parts.clear();
        refuse_unstarted(std::move(c), KESTORE_ERR_UNCHECKED, position, std::move(why));
        return;
    }
    active_ = std::move(c);
    if (active_->parts.empty()) {
        accept_all();
        return;
    }
    record_ahead(*active_);
    for (auto &p : active_->parts)
        announce(*p, SR_STORE_NOTIFY_VERIFY);
    uint64_t now = now_ms();
    arm_timer((uint32_t)(active_->deadline_ms > now ? active_->deadline_ms - now : 0));
}

void store_config::refuse_unstarted(std::unique_ptr<commit_state> c, ekkono code, uint32_t position, std::string text)
{
    std::string path = position != 0 ? std::string(c->path(c->items[position - 1])) : std::string();
    active_ = std::move(c);
    finish(store_commit_outcome{code, position, 0, std::move(path), std::move(text), {}});
}

// Every item must be checked by each verifier known for it: one that a
// running verifier takes, and no pattern of a verifier that is not running
// (or has not registered that pattern again yet) matches. The items that
// running verifiers take are marked by build_verify_parts(); the patterns
// of verifiers not running are few, and looked at only when there are any.
std::string store_config::unchecked(const commit_state &c, uint32_t *position) const
{
    uint32_t first = UINT32_MAX;
    std::string why;
    for (auto &[key, patterns] : known_.all()) {
        const std::string &name = key.first, &root = key.second;
        verifier absent;
        absent.root = root;
        for (const std::string &text : patterns) {
            bool live = false;
            for (auto &[peer, v] : verifiers_) {
                if (v.name != name || v.root != root)
                    continue;
                for (const registration &r : v.regs)
                    live = live || r.pattern.text() == text;
            }
            if (!live)
                absent.regs.push_back(registration{0, 0, kestore::pattern(text)});
        }
        if (absent.regs.empty())
            continue;
        matcher m(absent);
        for (uint32_t i = 0; i < c.items.size() && i < first; i++) {
            bool after_previous = i > 0;
            if (m.first_match(c.path(c.items[i]), after_previous ? c.items[i].shared : SIZE_MAX) != nullptr) {
                first = i;
                why = name + " is not running: its configuration cannot be checked";
                break;
            }
        }
    }
    for (uint32_t i = 0; i < c.items.size() && i < first; i++)
        if (!c.items[i].taken) {
            first = i;
            why = "no process takes configuration at " + std::string(c.path(c.items[i]));
            break;
        }
    if (first == UINT32_MAX)
        return {};
    *position = first + 1;
    return why + "; nothing was changed";
}

// --- Handing items to verifiers -------------------------------------------------------

const store_config::registration *store_config::matcher::first_match(std::string_view abs_path, size_t shared)
{
    if (!last_split_)
        shared = 0;
    else if (shared == SIZE_MAX)
        shared = sr_common_prefix(last_, abs_path);
    last_ = abs_path;
    size_t root = v_.root.size();
    last_split_ = abs_path.size() > root && (shared >= root || abs_path.compare(0, root, v_.root) == 0);
    if (!last_split_)
        return nullptr;
    uint32_t comps = 0;
    const kestore::split_path *sp = splitter_.split(abs_path.substr(root), shared - std::min(shared, root), comps);
    if (sp == nullptr)
        return nullptr;
    for (size_t k = 0; k < v_.regs.size(); k++) {
        uint32_t was = state_[k];
        if (was < comps)
            continue;
        state_[k] = v_.regs[k].pattern.mismatch(*sp, was == UNTRIED ? 0 : std::min(was, comps));
        if (state_[k] == kestore::pattern::MATCH) {
            std::fill(state_.begin() + (long)k + 1, state_.end(), UNTRIED);
            return &v_.regs[k];
        }
    }
    return nullptr;
}

void store_config::write_item(sr_writer &w, sr_store_item_writer &writer, uint32_t reg_id, std::string_view rel_path,
                              const std::string_view *old_value, const std::string_view *new_value)
{
    sr_store_batch_item item;
    item.reg_id = reg_id;
    item.path = rel_path;
    item.has_old = old_value != nullptr;
    if (item.has_old)
        item.old_value = *old_value;
    item.has_new = new_value != nullptr;
    if (item.has_new)
        item.new_value = *new_value;
    writer.batch_item(w, item);
}

void store_config::build_verify_parts(commit_state &c)
{
    for (auto &[peer, v] : verifiers_) {
        // Items per registration, in commit order, then registration order.
        std::vector<std::vector<uint32_t>> by_reg(v.regs.size());
        matcher m(v);
        for (uint32_t i = 0; i < c.items.size(); i++) {
            if (c.items[i].skip)
                continue;
            bool after_previous = i > 0 && !c.items[i - 1].skip;
            const registration *r = m.first_match(c.path(c.items[i]), after_previous ? c.items[i].shared : SIZE_MAX);
            if (r != nullptr) {
                by_reg[(size_t)(r - v.regs.data())].push_back(i);
                c.items[i].taken = true;
            }
        }
        auto p = std::make_unique<part>();
        p->peer = peer;
        p->label = v.label;
        p->batch = c.batch;
        p->root = v.root.size();
        for (size_t ri = 0; ri < v.regs.size(); ri++)
            for (uint32_t i : by_reg[ri])
                p->entries.emplace_back(v.regs[ri].id, i);
        p->count = (uint32_t)p->entries.size();
        if (p->count != 0)
            c.parts.push_back(std::move(p));
    }
}

// Registrations made after the commit started get its items to apply.
void store_config::build_late_parts(commit_state &c)
{
    if (reg_seq_ == c.start_seq)
        return;
    for (auto &[peer, v] : verifiers_) {
        if (v.regs.empty() || v.regs.back().seq <= c.start_seq)
            continue;
        auto p = std::make_unique<part>();
        p->peer = peer;
        p->label = v.label;
        p->apply_only = true;
        matcher m(v);
        for (uint32_t i = 0; i < c.items.size(); i++) {
            const item_ref &item = c.items[i];
            if (item.skip)
                continue;
            bool after_previous = i > 0 && !c.items[i - 1].skip;
            const registration *r = m.first_match(c.path(item), after_previous ? item.shared : SIZE_MAX);
            if (r == nullptr || r->seq <= c.start_seq)
                continue;
            std::string_view old, tuple = c.tuple(item);
            write_item(p->items, p->writer, r->id, c.path(item).substr(v.root.size()), old_value(item, old),
                       item.del ? nullptr : &tuple);
            p->entries.emplace_back(r->id, i);
            p->count++;
        }
        if (p->count != 0) {
            p->batch = next_batch_++;
            c.parts.push_back(std::move(p));
        }
    }
}

void store_config::announce(part &p, uint16_t notification)
{
    sr_writer w;
    if (notification == SR_STORE_NOTIFY_APPLY)
        sr_write(w, sr_store_batch_ref{p.batch});
    else
        sr_write(w, sr_store_batch_note{p.batch, p.count});
    server().notify(p.peer, SR_SVC_STORE, notification, w);
}

// --- Answers ------------------------------------------------------------------------------

store_config::part *store_config::find_part(uint64_t peer, uint32_t batch)
{
    if (active_ != nullptr)
        for (auto &p : active_->parts)
            if (p->peer == peer && p->batch == batch)
                return p.get();
    auto it = replays_.find({peer, batch});
    return it != replays_.end() ? it->second.get() : nullptr;
}

ekkono store_config::fetch(uint64_t peer, uint32_t request_id, uint32_t batch)
{
    part *p = find_part(peer, batch);
    auto v = verifiers_.find(peer);
    if (p == nullptr || p->state != part_state::ANNOUNCED || v == verifiers_.end())
        return SR_ERR_NOT_FOUND;
    p->state = p->apply_only ? part_state::APPLYING : part_state::FETCHED;
    // Written into the store's own buffer, which keeps its memory from one
    // batch to the next.
    sr_writer &reply = fetch_reply_;
    reply.clear();
    reply.mark_u32();
    if (p->apply_only) {
        reply.reserve(8 + p->items.payload_size());
        sr_write(reply, sr_store_fetch_reply{p->count, std::string_view((const char *)p->items.payload(),
                                                                        p->items.payload_size())});
        p->items = sr_writer();
        server().reply_prepared(peer, request_id, SR_SVC_STORE, SR_STORE_OP_FETCH, 0, reply);
        return 0;
    }
    // A verify part is written from the commit's items: the running
    // configuration holds their old values until the commit is accepted.
    // The buffer grows to the largest batch once; a first guess spares it
    // most of the growing.
    reply.reserve(8 + (size_t)p->count * (SR_STORE_BATCH_ITEM_MIN + 64));
    size_t length = sr_store_fetch_reply::begin(reply, p->count);
    // The paths stay in the commit's buffer while the reply is written.
    sr_store_item_writer writer(true);
    for (auto &[reg_id, i] : p->entries) {
        const item_ref &item = active_->items[i];
        std::string_view old, tuple = active_->tuple(item);
        write_item(reply, writer, reg_id, active_->path(item).substr(p->root), old_value(item, old),
                   item.del ? nullptr : &tuple);
    }
    sr_store_fetch_reply::end(reply, length);
    server().reply_prepared(peer, request_id, SR_SVC_STORE, SR_STORE_OP_FETCH, 0, reply);
    return 0;
}

void store_config::verify_done(uint64_t peer, uint32_t batch, uint32_t item, ekkono code)
{
    if (active_ == nullptr || active_->state != phase::VERIFYING || batch != active_->batch)
        return;
    part *p = find_part(peer, batch);
    // A verifier whose fetch failed answers with the failure unfetched.
    if (p == nullptr || (p->state != part_state::ANNOUNCED && p->state != part_state::FETCHED))
        return;
    if (item != 0 || code != 0) {
        uint32_t position = item >= 1 && item <= p->entries.size() ? p->entries[item - 1].second + 1 : 0;
        if (code == 0)
            code = KESTORE_ERR_REFUSED;
        std::string text = code == KESTORE_ERR_REFUSED ? "refused by " + verifier_name(peer) : sr_strerror(code);
        refuse(code, position, text, p->label);
        return;
    }
    p->state = part_state::VERIFIED;
    part_answered();
}

void store_config::apply_done(uint64_t peer, uint32_t batch, uint32_t failures, uint32_t first, ekkono code)
{
    auto rit = replays_.find({peer, batch});
    if (rit != replays_.end()) {
        if (failures != 0)
            server().log(LOG_WARNING, "store", (uint32_t)getpid(),
                         verifier_name(peer) + ": " + std::to_string(failures) + " replayed item(s) failed to apply, " +
                             "the first (" + std::to_string(first) + ") with " + sr_strerror(code));
        replays_.erase(rit);
        replay_ended(peer, failures != 0 ? code : 0);
        check_all_applied();
        return;
    }
    if (active_ == nullptr || active_->state != phase::APPLYING)
        return;
    part *p = find_part(peer, batch);
    if (p == nullptr || p->state != part_state::APPLYING)
        return;
    p->state = part_state::APPLIED;
    if (failures != 0) {
        uint32_t position = first >= 1 && first <= p->entries.size() ? p->entries[first - 1].second + 1 : 0;
        p->trouble = p->label + ": " + std::to_string(failures) + " item(s) failed to apply, the first, " +
                     named_item(*p, position) + ", with: " + sr_strerror(code);
        p->trouble_item = position;
        p->trouble_count = failures;
    }
    part_answered();
}

// --- Ending a commit ---------------------------------------------------------------------

void store_config::refuse(ekkono code, uint32_t position, std::string text, std::string by)
{
    commit_state &c = *active_;
    for (auto &p : c.parts) {
        sr_writer w;
        sr_write(w, sr_store_batch_ref{p->batch});
        server().notify(p->peer, SR_SVC_STORE, SR_STORE_NOTIFY_ABORT, w);
    }
    std::string path = position != 0 ? std::string(c.path(c.items[position - 1])) : std::string();
    finish(store_commit_outcome{code, position, 0, path, std::move(text), std::move(by)});
}

bool store_config::all_answered(const commit_state &c)
{
    part_state awaited = c.state == phase::VERIFYING ? part_state::VERIFIED : part_state::APPLIED;
    for (auto &p : c.parts)
        if (p->state != awaited)
            return false;
    return true;
}

void store_config::part_answered()
{
    if (active_ == nullptr || !all_answered(*active_))
        return;
    if (active_->state == phase::VERIFYING)
        accept_all();
    else
        end_apply();
}

void store_config::accept_all()
{
    commit_state &c = *active_;
    c.state = phase::APPLYING;
    std::vector<std::unique_ptr<part>> verified = std::move(c.parts);
    c.parts.clear();
    build_late_parts(c);
    // The paths that a report on a failed apply names: the running
    // configuration may take the commit's buffer just below.
    for (auto &p : verified)
        name_items(c, *p);
    for (auto &p : c.parts)
        name_items(c, *p);
    stop_point("store.verified");
    // The batch is on disk before any verifier applies any of it: after a
    // crash, what a process holds is what platformd finds again (with the
    // deletions a process that registers again is given).
    await_record();
    take_batch(c);
    save_state();
    stop_point("store.recorded");
    saved_state();
    stop_point("store.saved");
    // Whatever the verifiers or anyone else ask of the store from now on is
    // answered with the batch taken (a registration replays the new
    // configuration).
    for (auto &p : verified) {
        p->state = part_state::APPLYING;
        announce(*p, SR_STORE_NOTIFY_APPLY);
    }
    for (auto &p : c.parts)
        announce(*p, SR_STORE_NOTIFY_APPLY_ITEMS);
    stop_point("store.applying");
    for (auto &p : verified)
        c.parts.push_back(std::move(p));
    if (c.parts.empty()) {
        finish(store_commit_outcome{});
        return;
    }
    server().cancel_timer(c.timer);
    arm_timer(c.timeout_ms);
}

// The apply ended: every part confirmed, or was given up on. What went wrong
// names each verifier concerned and the items.
void store_config::end_apply()
{
    stop_point("store.applied");
    commit_state &c = *active_;
    store_commit_outcome o;
    for (auto &p : c.parts) {
        if (p->trouble.empty())
            continue;
        if (o.code == 0) {
            o.code = KESTORE_ERR_APPLY_FAILED;
            o.item = p->trouble_item;
            o.path = named_path(*p, p->trouble_item);
            o.verifier = p->label;
        } else {
            o.text += "; ";
        }
        o.text += p->trouble;
        o.apply_failures += p->trouble_count;
    }
    finish(std::move(o));
}

// Keeps the paths of a part's first few items, for a report on its apply.
void store_config::name_items(const commit_state &c, part &p)
{
    for (size_t k = 0; k < p.entries.size() && k < NAMED_ITEMS; k++) {
        uint32_t i = p.entries[k].second;
        p.named.emplace_back(i + 1, std::string(c.path(c.items[i])));
    }
}

std::string store_config::named_path(const part &p, uint32_t position)
{
    for (auto &[at, path] : p.named)
        if (at == position)
            return path;
    return {};
}

std::string store_config::named_item(const part &p, uint32_t position)
{
    std::string path = named_path(p, position);
    return "item " + std::to_string(position) + (path.empty() ? "" : " (" + path + ")");
}

// "item 3 (/cfg/...), item 4 (/cfg/...) and 10 more"
std::string store_config::named_items(const part &p)
{
    std::string out;
    for (auto &[at, path] : p.named)
        out += (out.empty() ? "" : ", ") + named_item(p, at);
    if (p.entries.size() > p.named.size())
        out += " and " + std::to_string(p.entries.size() - p.named.size()) + " more";
    return out;
}

// A part whose verifier will not confirm its apply.
void store_config::give_up(part &p, const std::string &why)
{
    auto v = verifiers_.find(p.peer);
    if (v != verifiers_.end())
        v->second.behind = true;
    p.state = part_state::APPLIED;
    p.trouble = p.label + " " + why + " (" + std::to_string(p.entries.size()) + " item(s): " + named_items(p) + ")";
    p.trouble_item = p.entries.empty() ? 0 : p.entries[0].second + 1;
    p.trouble_count = (uint32_t)p.entries.size();
}

// Through the entries found at the start: changes, deletions and new items
// leave every other entry where it was until the table is compacted. An
// empty configuration takes the commit's buffer whole, where each new item's
// path is followed by its tuple already.
void store_config::take_batch(commit_state &c)
{
    // A deletion is unapplied until every verifier is known to have applied
    // it; an item set again is not.
    if (unapplied_.size() != 0 || c.deletes != 0) {
        for (const item_ref &item : c.items) {
            if (item.skip)
                continue;
            uint32_t was = unapplied_.size() != 0 ? unapplied_.find(c.path(item), item.hash) : store_table::NONE;
            if (item.del && was != store_table::NONE)
                unapplied_.set(was, running_.tuple(item.old));
            else if (item.del)
                unapplied_.insert(c.path(item), item.hash, running_.tuple(item.old));
            else if (was != store_table::NONE)
                unapplied_.erase(was);
        }
        unapplied_.compact();
    }
    if (running_.adopt(c.raw)) {
        running_.reserve(c.items.size(), 0);
        for (item_ref &item : c.items) {
            if (!item.skip)
                running_.insert_at(item.at, item.path_len, item.tuple_len, item.hash);
            item.old = store_table::NONE;
            item.skip = true;
        }
        running_.compact();
        return;
    }
    size_t added = 0, bytes = 0;
    for (const item_ref &item : c.items) {
        if (item.skip || item.del)
            continue;
        if (item.old == store_table::NONE) {
            added++;
            bytes += (size_t)item.path_len + item.tuple_len;
        } else if (item.tuple_len > running_.tuple(item.old).size()) {
            bytes += item.tuple_len;
        }
    }
    running_.reserve(added, bytes);
    for (size_t i = 0; i < c.items.size(); i++) {
        if (i + PREFETCH_AHEAD < c.items.size())
            running_.prefetch(c.items[i + PREFETCH_AHEAD].hash);
        item_ref &item = c.items[i];
        if (item.skip)
            continue;
        if (item.old == store_table::NONE)
            running_.insert(c.path(item), item.hash, c.tuple(item));
        else if (item.del)
            running_.erase(item.old);
        else
            running_.set(item.old, c.tuple(item));
        item.old = store_table::NONE;
        item.skip = true;
    }
    running_.compact();
}

const std::string_view *store_config::old_value(const item_ref &item, std::string_view &storage) const
{
    if (item.old == store_table::NONE)
        return nullptr;
    storage = running_.tuple(item.old);
    return &storage;
}

void store_config::finish(store_commit_outcome outcome)
{
    // A refused commit's record, made ahead, is not kept (nor what went
    // wrong making it).
    if (recording_.valid()) {
        recording_.wait();
        recording_ = std::future<void>();
    }
    state_.drop_ahead();
    saved_state();
    std::unique_ptr<commit_state> c = std::move(active_);
    server().cancel_timer(c->timer);
    c->items.clear();
    spare_raw_.swap(c->raw);
    spare_items_.swap(c->items);
    keep_spares();
    if (c->done)
        c->done(outcome);
    check_all_applied();
    start_next();
}

size_t store_config::known_missing() const
{
    size_t missing = 0;
    for (auto &[key, patterns] : known_.all())
        for (const std::string &text : patterns) {
            bool live = false;
            for (auto &[peer, v] : verifiers_)
                if (v.name == key.first && v.root == key.second)
                    for (const registration &r : v.regs)
                        live = live || r.pattern.text() == text;
            missing += live ? 0 : 1;
        }
    return missing;
}

void store_config::check_all_applied()
{
    if (unapplied_.size() == 0 || active_ != nullptr || !replays_.empty())
        return;
    for (auto &[peer, v] : verifiers_)
        if (v.behind)
            return;
    // Every pattern ever registered is registered now.
    if (known_missing() != 0)
        return;
    unapplied_ = store_table();
    state_.all_applied();
}

void store_config::stop_point(const char *name)
{
    server().stop_point(name);
}

void store_config::keep_spares()
{
    server().cancel_timer(spare_timer_);
    spare_timer_ = server().add_timer(SR_KEEP_IDLE_MS, [this] {
        spare_timer_ = 0;
        if (active_ == nullptr && queue_.empty())
            release_spares();
    });
}

void store_config::release_spares()
{
    std::string().swap(spare_raw_);
    std::vector<item_ref>().swap(spare_items_);
    std::vector<seen_slot>().swap(seen_);
    state_batch_ = store_state_batch();
    fetch_reply_ = sr_writer();
    running_.release_room();
}

void store_config::arm_timer(uint32_t ms)
{
    uint32_t batch = active_->batch;
    active_->timer = server().add_timer(ms, [this, batch] {
        if (active_ != nullptr && active_->batch == batch)
            timed_out();
    });
}

void store_config::timed_out()
{
    commit_state &c = *active_;
    std::string late, first;
    for (auto &p : c.parts) {
        if (p->state == part_state::VERIFIED || p->state == part_state::APPLIED)
            continue;
        if (c.state == phase::APPLYING) {
            give_up(*p, "did not confirm its apply within " + std::to_string(c.timeout_ms) + " ms");
            continue;
        }
        late += (late.empty() ? "" : ", ") + verifier_name(p->peer);
        if (first.empty())
            first = p->label;
    }
    if (c.state == phase::APPLYING) {
        end_apply();
        return;
    }
    refuse(KESTORE_ERR_TIMEOUT, 0,
           late + " did not answer within " + std::to_string(c.timeout_ms) + " ms of the commit's submission", first);
}

// --- Registrations and connections -----------------------------------------------------------

ekkono store_config::register_verifier(uint64_t peer, std::string_view root, uint32_t reg_id, std::string_view pattern)
{
    verifier &v = verifiers_[peer];
    v.root = std::string(root);
    if (v.label.empty()) {
        v.label = peer_label(peer);
        const sr_peer *p = server().peer(peer);
        v.name = std::string(store_known_patterns::process_name(p != nullptr ? p->name : v.label));
        v.pid = p != nullptr ? p->pid : 0;
    }
    v.regs.push_back(registration{reg_id, ++reg_seq_, kestore::pattern(pattern)});
    std::string why;
    if (known_.add(v.name, v.root, pattern, &why) && !why.empty())
        server().log(LOG_ERR, "store", (uint32_t)getpid(), "the verifiers' patterns were not saved: " + why);

    // The replay: what this registration, and no earlier one of the same
    // connection, takes from the unapplied deletions, then from the running
    // configuration.
    auto mine = [&](std::vector<std::pair<std::string_view, std::string_view>> &out, const store_table &table) {
        matcher m(v);
        table.for_each([&](std::string_view path, std::string_view tuple) {
            const registration *r = m.first_match(path);
            if (r != nullptr && r->seq == reg_seq_)
                out.emplace_back(path, tuple);
        });
        std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
    };
    std::vector<std::pair<std::string_view, std::string_view>> deletes, items;
    if (unapplied_.size() != 0)
        mine(deletes, unapplied_);
    mine(items, running_);
    if (items.empty() && deletes.empty())
        return 0;
    // A verifier registers its patterns one after the other before its loop
    // runs: what they replay joins the replay that waits to be fetched, so
    // the verifier applies its configuration as one batch.
    part *p = nullptr;
    for (auto &[key, q] : replays_)
        if (key.first == peer && q->state == part_state::ANNOUNCED)
            p = q.get();
    if (p == nullptr) {
        auto fresh = std::make_unique<part>();
        fresh->peer = peer;
        fresh->label = v.label;
        fresh->batch = next_batch_++;
        fresh->apply_only = true;
        p = fresh.get();
        replays_[{peer, p->batch}] = std::move(fresh);
    }
    for (auto &[path, tuple] : deletes) {
        write_item(p->items, p->writer, reg_id, path.substr(v.root.size()), &tuple, nullptr);
        p->count++;
    }
    for (auto &[path, tuple] : items) {
        write_item(p->items, p->writer, reg_id, path.substr(v.root.size()), nullptr, &tuple);
        p->count++;
    }
    announce(*p, SR_STORE_NOTIFY_APPLY_ITEMS);
    return 0;
}

void store_config::peer_gone(uint64_t peer)
{
    std::string name = verifier_name(peer);
    drop_queued(peer);
    bool replaying = false;
    for (auto it = replays_.begin(); it != replays_.end();) {
        replaying |= it->first.first == peer;
        it = it->first.first == peer ? replays_.erase(it) : std::next(it);
    }
    if (replaying)
        replay_ended(peer, KESTORE_ERR_PEER_LOST);
    verifiers_.erase(peer);
    if (active_ == nullptr)
        return;
    if (active_->state == phase::VERIFYING) {
        if (active_->committer == peer) {
            server().log(LOG_INFO, "store", (uint32_t)getpid(),
                         "a commit under verification was dropped: its committer went away");
            refuse(KESTORE_ERR_PEER_LOST, 0, "the committer went away");
            return;
        }
        for (auto &p : active_->parts)
            if (p->peer == peer && p->state != part_state::VERIFIED) {
                refuse(KESTORE_ERR_PEER_LOST, 0, name + " went away before answering", p->label);
                return;
            }
        return;
    }
    bool gave_up = false;
    for (auto &p : active_->parts)
        if (p->peer == peer && p->state != part_state::APPLIED) {
            give_up(*p, "went away before confirming its apply");
            gave_up = true;
        }
    if (gave_up)
        part_answered();
}

// --- Replays as the configuration manager follows them ---------------------------------------

std::vector<std::string> store_config::verifier::absolute_patterns() const
{
    std::vector<std::string> out;
    for (const registration &r : regs)
        out.push_back(root + r.pattern.text());
    return out;
}

bool store_config::patterns_under(const std::vector<std::string> &patterns, std::string_view partition)
{
    for (const std::string &p : patterns)
        if (std::string_view(p).starts_with(partition))
            return true;
    return false;
}

bool store_config::replay_pending(uint32_t pid, std::string_view partition) const
{
    for (auto &[key, p] : replays_) {
        auto v = verifiers_.find(key.first);
        if (v != verifiers_.end() && v->second.pid == pid && patterns_under(v->second.absolute_patterns(), partition))
            return true;
    }
    return false;
}

// Called once the verifier's replay is gone from replays_.
void store_config::replay_ended(uint64_t peer, ekkono code)
{
    auto v = verifiers_.find(peer);
    if (replay_listener_ && v != verifiers_.end())
        replay_listener_(v->second.pid, v->second.absolute_patterns(), code);
}

// "name[pid] (root)" of a verifier, also once it went away.
std::string store_config::verifier_name(uint64_t peer) const
{
    auto it = verifiers_.find(peer);
    if (it == verifiers_.end())
        return peer_label(peer);
    return it->second.label + (it->second.regs.empty() ? "" : " (" + it->second.root + ")");
}

std::string store_config::peer_label(uint64_t peer) const
{
    const sr_peer *p = service_.server().peer(peer);
    return p != nullptr ? p->name + "[" + std::to_string(p->pid) + "]" : "connection " + std::to_string(peer);
}

// --- Reading the running configuration ----------------------------------------------------------

std::optional<std::string_view> store_config::item(std::string_view abs_path) const
{
    uint32_t n = running_.find(abs_path, store_table::hash(abs_path));
    if (n == store_table::NONE)
        return std::nullopt;
    return running_.tuple(n);
}

std::vector<std::pair<std::string_view, std::string_view>> store_config::below(std::string_view abs_path) const
{
    while (!abs_path.empty() && abs_path.back() == '/')
        abs_path.remove_suffix(1);
    std::vector<std::pair<std::string_view, std::string_view>> out;
    running_.for_each([&](std::string_view path, std::string_view tuple) {
        if (path.size() >= abs_path.size() && path.compare(0, abs_path.size(), abs_path) == 0 &&
            (path.size() == abs_path.size() || path[abs_path.size()] == '/'))
            out.emplace_back(path, tuple);
    });
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
    return out;
}
