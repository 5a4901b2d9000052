// The label database.
#include "labels/labels_service.h"

#include <arpa/inet.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <vector>

#include "common/sr_server.h"

// Keeps a map from each held label to its holder and serves it both to connected clients and to
// callers inside the process. A client registers an application name first; its later requests are
// resolved to that name through registered_, and each item goes to allocate, release or control,
// which work on labels_. New labels are picked by grant, shared by allocate and take_label, so
// both kinds of holder draw on one number space. When a connection goes, its application's labels
// turn stale and a timer frees those not asked for again.
std::unique_ptr<sr_service> sr_service_make_labels()
{
    return std::make_unique<labels_service>();
}

namespace {

// The two context layouts of a route (its type in byte 1): the table id,
// the prefix, its length and the VRF name, at these offsets.
struct ctx_layout {
    uint8_t type;
    int family;
    size_t table_id, prefix, prefix_bytes, prefix_len, vrf;
};
constexpr size_t CTX_TYPE_OFFSET = 1;
constexpr size_t CTX_VRF_SIZE = 33;
// The VRF field ends at byte 24 + 33 = 57 in the first layout and 40 + 33 = 73 in the second, so
// both stay inside the 80-byte context.
constexpr ctx_layout k_layouts[] = {
    {1, AF_INET, 8, 12, 4, 16, 24},
    {2, AF_INET6, 8, 16, 16, 32, 40},
};

// What a route context names, for the listing; a context of another type
// leaves the row's route fields empty.
void describe_ctx(const uint8_t *ctx, sr_lbl_row &row)
{
    for (const ctx_layout &l : k_layouts) {
        if (ctx[CTX_TYPE_OFFSET] != l.type)
            continue;
        memcpy(&row.table_id, ctx + l.table_id, sizeof(row.table_id));
        char text[INET6_ADDRSTRLEN] = "";
        inet_ntop(l.family, ctx + l.prefix, text, sizeof(text));
        row.prefix = text;
        row.prefix_len = ctx[l.prefix_len];
        // strnlen stops at the field's end, so a name that fills all 33 bytes without a terminator
        // is still read within bounds.
        row.vrf.assign((const char *)ctx + l.vrf, strnlen((const char *)ctx + l.vrf, CTX_VRF_SIZE));
        return;
    }
}

}  // namespace

labels_service::labels_service() : sr_service(SR_SVC_LABELS, "labels")
{
    add_operation(SR_LBL_OP_APP_REG, "app_reg", &labels_service::op_app_reg);
    add_operation(SR_LBL_OP_REQUEST, "request", &labels_service::op_request);
    add_operation(SR_LBL_OP_LIST, "list", &labels_service::op_list);
    add_operation(SR_LBL_OP_RANGE, "range", &labels_service::op_range);
    add_operation(SR_LBL_OP_RESTART, "restart", &labels_service::op_restart);
}

// --- Clients -------------------------------------------------------------------------------

// The application's labels go stale for its recovery time.
void labels_service::client_disconnected(const sr_peer &peer)
{
    auto reg = registered_.find(peer.id);
    if (reg == registered_.end())
        return;
    // Copied before the erase, which destroys the string the iterator refers to; the name is
    // needed below and in the timer.
    std::string app = reg->second;
    registered_.erase(reg);
    application &a = apps_[app];
    // If connection 7 registers a name and connection 9 then registers the same one, a.peer is 9,
    // and the end of 7 leaves the labels active.
    if (a.peer != peer.id)
        return;  // the name was registered again on another connection
    a.peer = 0;
    for (auto &[label, h] : labels_)
        if (h.owner == app)
            h.state = SR_LBL_STALE;
    // Only one timer runs per application, so a second disconnect during recovery starts the time
    // afresh.
    server().cancel_timer(a.stale_timer);
    // The callback captures the name by value and looks the application up again, since it runs
    // long after this call's locals are gone.
    a.stale_timer = server().add_timer(a.recovery_sec * 1000u, [this, app] {
        apps_[app].stale_timer = 0;
        free_stale(app);
    });
}

void labels_service::free_stale(const std::string &app)
{
    // Labels asked for again during recovery are ACTIVE by now and survive this walk. erase
    // returns the next position, so the loop steps forward only when it keeps an entry.
    for (auto it = labels_.begin(); it != labels_.end();) {
        if (it->second.owner == app && it->second.state == SR_LBL_STALE)
            it = labels_.erase(it);
        else
            ++it;
    }
}

// --- Allocation ----------------------------------------------------------------------------

// The lowest label in [from, to] that nobody holds.
bool labels_service::first_gap(uint32_t from, uint32_t to, uint32_t *out) const
{
    if (from > to)
        return false;
    // Kept in 64 bits so that stepping past the largest 32-bit label cannot wrap to 0.
    uint64_t want = from;
    // The walk goes on while held labels are consecutive. With 24000, 24001 and 24003 held and a
    // start at 24000, want moves to 24002, the next entry does not match, and 24002 is the result.
    for (auto it = labels_.lower_bound(from); it != labels_.end() && it->first == want && want <= to; ++it)
        want++;
    if (want > to)
        return false;
    *out = (uint32_t)want;
    return true;
}

uint32_t labels_service::grant(const std::string &owner, uint32_t wanted)
{
    // A held label is granted only to its owner, even when it lies outside the current range; a
    // free one must be inside it. Otherwise the search below runs, so a caller can get a different
    // label from the one it named. Nothing is recorded here: the caller must enter the result in
    // labels_.
    if (wanted != SR_LBL_ANY) {
        auto it = labels_.find(wanted);
        if (it != labels_.end() ? it->second.owner == owner : wanted >= min_ && wanted <= max_)
            return wanted;
    }
    // Free labels are searched from past the last one granted, so a run of
    // allocations does not walk every label held before it.
    uint32_t label = 0;
    uint32_t from = next_ < min_ || next_ > max_ ? min_ : next_;
    // The second search starts at min_ and finds labels freed below next_. In a range of 100 to
    // 102 with 101 and 102 held and next_ at 102, the first search fails and the second gives 100.
    if (!first_gap(from, max_, &label) && !first_gap(min_, max_, &label))
        return 0;
    next_ = label + 1;
    return label;
}

sr_lbl_reply_item labels_service::allocate(const std::string &app, uint32_t pid, const sr_lbl_item &item)
{
    sr_lbl_reply_item out;
    out.type = SR_LBL_REPLY_ALLOC;
    // The context goes back even when the allocation fails, so the client can tell which route the
    // answer concerns.
    memcpy(out.ctx, item.ctx, sizeof(out.ctx));
    uint32_t label = grant(app, item.label);
    if (label == 0) {
        out.result = SR_LBL_ERR_RANGE_FULL;
        return out;
    }
    // Creates the entry or reuses the application's own; a stale label thereby becomes active
    // again, with the new pid and context.
    held &h = labels_[label];
    h.owner = app;
    h.pid = pid;
    h.state = SR_LBL_ACTIVE;
    h.route_ctx = true;
    memcpy(h.ctx, item.ctx, sizeof(h.ctx));
    out.label = label;
    return out;
}

sr_lbl_reply_item labels_service::release(const std::string &app, uint32_t label)
{
    sr_lbl_reply_item out;
    out.type = SR_LBL_REPLY_FREE;
    out.label = label;
    auto it = labels_.find(label);
    // A label held by another owner gets the same answer as one nobody holds.
    if (it == labels_.end() || it->second.owner != app)
        out.result = SR_LBL_ERR_NOT_HELD;
    else
        labels_.erase(it);
    return out;
}

sr_lbl_reply_item labels_service::control(const std::string &app, uint32_t code)
{
    sr_lbl_reply_item out;
    out.type = SR_LBL_REPLY_CTRL;
    out.label = code;
    if (code != SR_LBL_CTRL_RECOVERY_COMPLETE) {
        out.result = SR_LBL_ERR_BAD_ITEM;
        return out;
    }
    application &a = apps_[app];
    // With the stale labels freed here, the pending timer has nothing left to do.
    server().cancel_timer(a.stale_timer);
    a.stale_timer = 0;
    free_stale(app);
    return out;
}

ekkono labels_service::take_label(std::string_view owner, uint32_t wanted, uint32_t *label)
{
    std::string name(owner);
    if (name.empty() || label == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    uint32_t got = grant(name, wanted);
    if (got == 0)
        return SR_LBL_ERR_RANGE_FULL;
    held &h = labels_[got];
    // The owner may already hold this label, so the entry is reset to defaults, which also marks
    // it as having no route context.
    h = held{};
    h.owner = name;
    h.pid = (uint32_t)getpid();
    *label = got;
    return 0;
}

ekkono labels_service::give_back_label(std::string_view owner, uint32_t label)
{
    return release(std::string(owner), label).result;
}

// --- Control face --------------------------------------------------------------------------

ekkono labels_service::set_range(uint32_t min, uint32_t max, std::string *why)
{
    if (min < SR_LBL_LOWEST || max > SR_LBL_RANGE_MAX || min > max) {
        *why = "a range is MIN MAX with " + std::to_string(SR_LBL_LOWEST) + " <= MIN <= MAX <= " +
               std::to_string(SR_LBL_RANGE_MAX);
        return SR_ERR_BAD_ARGUMENT;
    }
    // Labels already held outside the new range stay with their owners.
    min_ = min;
    max_ = max;
    // The search position may lie outside the new range, so it restarts at the lowest label.
    next_ = min;
    return 0;
}

sr_lbl_list_reply labels_service::list() const
{
    sr_lbl_list_reply out;
    out.range = {min_, max_};
    out.labels.reserve(labels_.size());
    for (const auto &[label, h] : labels_) {
        sr_lbl_row row;
        row.label = label;
        row.owner = h.owner;
        row.pid = h.pid;
        row.state = h.state;
        if (h.route_ctx)
            describe_ctx(h.ctx, row);
        out.labels.push_back(std::move(row));
    }
    return out;
}

void labels_service::restart()
{
    // The ids are copied first because client_disconnected erases from registered_, which would
    // upset a loop over that map.
    std::vector<uint64_t> peers;
    for (auto &[id, app] : registered_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "label database restarted");
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "label database restarted", false);
}

void labels_service::expire_stale()
{
    // Also covers applications that are connected again: labels they have not yet asked for are
    // freed.
    for (auto &[name, a] : apps_) {
        server().cancel_timer(a.stale_timer);
        a.stale_timer = 0;
        free_stale(name);
    }
}

// --- Client face ---------------------------------------------------------------------------

ekkono labels_service::op_app_reg(sr_request &req, const sr_lbl_app_reg_msg &m, sr_writer &reply)
{
    if (m.name.empty() || m.name.size() > SR_PROCESS_NAME_MAX)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "an application name has 1 to %d characters",
                       (int)SR_PROCESS_NAME_MAX);
    std::string app(m.name);
    registered_[req.peer.id] = app;
    application &a = apps_[app];
    a.peer = req.peer.id;
    // Used at the next disconnect; a stale timer already running keeps the length it was started
    // with.
    a.recovery_sec = m.recovery_sec;
    return 0;
}

ekkono labels_service::op_request(sr_request &req, const sr_lbl_request_msg &m, sr_writer &reply)
{
    auto reg = registered_.find(req.peer.id);
    if (reg == registered_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "the connection registered no application");
    const std::string app = reg->second;
    requests_++;
    sr_lbl_reply_msg out;
    out.items.reserve(m.items.size());
    // Each item yields one reply item in the same order, and a failed one does not stop the rest.
    // Items see the effect of earlier ones, so a release can make room for an allocation after it.
    for (const sr_lbl_item &item : m.items) {
        if (item.kind == SR_LBL_ITEM_ALLOC)
            out.items.push_back(allocate(app, req.peer.pid, item));
        else if (item.kind == SR_LBL_ITEM_FREE)
            out.items.push_back(release(app, item.label));
        else if (item.kind == SR_LBL_ITEM_CTRL)
            out.items.push_back(control(app, item.label));
        else
            out.items.push_back(sr_lbl_reply_item{0, SR_LBL_ERR_BAD_ITEM, item.label, {}});
    }
    sr_write(reply, out);
    return 0;
}

ekkono labels_service::op_list(sr_request &, sr_writer &reply)
{
    sr_write(reply, list());
    return 0;
}

ekkono labels_service::op_range(sr_request &, const sr_lbl_range_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = set_range(m.min, m.max, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono labels_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}
