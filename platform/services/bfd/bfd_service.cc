// The BFD service.
#include "bfd/bfd_service.h"

#include <syslog.h>
#include <unistd.h>

#include "bfd_api.h"
#include "common/sr_process_lookup.h"
#include "common/sr_server.h"

// Keeps a table of BFD sessions in memory on behalf of client processes and lets a control side
// steer their state, without running the protocol itself. A client connects, binds under a name,
// then creates and deletes sessions in batches, and ends a replay so that sessions it did not
// offer again go away. Sessions belong to the bound name and outlive a connection, while the peer
// id in them says where notifications go now. State changes collect per peer in pending_ and leave
// together through send_changes. Control operations list sessions, force states, arm statuses for
// coming requests, or drop every client and session.
std::unique_ptr<sr_service> sr_service_make_bfd()
{
    return std::make_unique<bfd_service>();
}

namespace {

bool single_hop(uint32_t kind)
{
    return kind == BFD_API_KIND_IPV4_SINGLEHOP || kind == BFD_API_KIND_IPV6_SINGLEHOP;
}

// The kind a state change carries for a session of a request kind.
uint32_t event_kind(uint32_t kind)
{
    // The default stands for IPv6 multihop: valid_key has refused kinds outside the known range
    // before a key can enter sessions_.
    switch (kind) {
    case BFD_API_KIND_IPV4_SINGLEHOP:
        return BFD_API_EVENT_IPV4_SINGLEHOP;
    case BFD_API_KIND_IPV6_SINGLEHOP:
        return BFD_API_EVENT_IPV6_SINGLEHOP;
    case BFD_API_KIND_IPV4_MULTIHOP:
        return BFD_API_EVENT_IPV4_MULTIHOP;
    default:
        return BFD_API_EVENT_IPV6_MULTIHOP;
    }
}

uint32_t event_state(uint32_t state)
{
    // INIT would also come out as admin down here, but queue_change returns before converting a
    // session in that state.
    return state == SR_BFD_SESSION_UP     ? BFD_API_STATE_UP
           : state == SR_BFD_SESSION_DOWN ? BFD_API_STATE_DOWN
                                          : BFD_API_STATE_ADMIN_DOWN;
}

// A key the server can hold: a kind it knows and a destination of the
// kind's family.
bool valid_key(const sr_bfd_key &k)
{
    // The range test relies on the four kinds being consecutive, with IPv4 single hop lowest and
    // IPv6 multihop highest.
    if (k.kind < BFD_API_KIND_IPV4_SINGLEHOP || k.kind > BFD_API_KIND_IPV6_MULTIHOP)
        return false;
    bool v4 = k.kind == BFD_API_KIND_IPV4_SINGLEHOP || k.kind == BFD_API_KIND_IPV4_MULTIHOP;
    // Family and length must both agree with the kind, so an IPv4 single-hop key with an IPv6
    // destination is refused.
    return k.dest.family == (v4 ? IP_ADDR_FAMILY_IPV4 : IP_ADDR_FAMILY_IPV6) &&
           k.dest.length == (v4 ? IP_ADDR_LEN_IPV4 : IP_ADDR_LEN_IPV6);
}

bool matches(const sr_bfd_set_state_msg &m, const sr_bfd_key &k)
{
    // Family 0 in the message is a wildcard for the destination. Otherwise the whole address field
    // is compared, including any bytes past the length of an IPv4 address.
    if (m.dest.family != 0 &&
        (m.dest.family != k.dest.family || memcmp(m.dest.addr, k.dest.addr, sizeof(m.dest.addr)) != 0))
        return false;
    return (m.ifh == SR_BFD_ANY || m.ifh == k.ifh) && (m.vrf_id == SR_BFD_ANY || m.vrf_id == k.vrf_id);
}

}  // namespace

bfd_service::bfd_service() : sr_service(SR_SVC_BFD, "bfd")
{
    add_operation(SR_BFD_OP_BIND, "bind", &bfd_service::op_bind);
    add_operation(SR_BFD_OP_CREATE, "create", &bfd_service::op_create);
    add_operation(SR_BFD_OP_DELETE, "delete", &bfd_service::op_delete);
    // Both delete operations run the same handler; note_batch still records which of the two was
    // asked for.
    add_operation(SR_BFD_OP_DELETE_UNCONFIG, "delete_unconfig", &bfd_service::op_delete);
    add_operation(SR_BFD_OP_GO_ACTIVE, "go_active", &bfd_service::op_value);
    add_operation(SR_BFD_OP_NSR_CAPABLE, "nsr_capable", &bfd_service::op_value);
    add_operation(SR_BFD_OP_END_OF_REPLAY, "end_of_replay", &bfd_service::op_end_of_replay);
    add_operation(SR_BFD_OP_LIST, "list", &bfd_service::op_list);
    add_operation(SR_BFD_OP_SET_STATE, "set_state", &bfd_service::op_set_state);
    add_operation(SR_BFD_OP_UNSUPPORTED, "unsupported", &bfd_service::op_unsupported);
    add_operation(SR_BFD_OP_RESTART, "restart", &bfd_service::op_restart);
    add_operation(SR_BFD_OP_AUTO_UP, "auto_up", &bfd_service::op_auto_up);
    add_operation(SR_BFD_OP_INJECT, "inject", &bfd_service::op_inject);
    add_operation(SR_BFD_OP_REBIND, "rebind", &bfd_service::op_rebind);
}

// --- Clients ------------------------------------------------------------------------------

void bfd_service::client_connected(const sr_peer &peer)
{
    bfd_client c;
    c.peer = peer.id;
    c.name = peer.name;
    c.pid = peer.pid;
    clients_[peer.id] = c;
}

// Sessions stay in the table with their client name, so the same name can claim them when it binds
// again. Peer 0 marks them as having no one to notify, and queue_change skips them.
void bfd_service::client_disconnected(const sr_peer &peer)
{
    clients_.erase(peer.id);
    pending_.erase(peer.id);
    for (auto &[key, s] : sessions_)
        if (s.peer == peer.id)
            s.peer = 0;
}

// Returns null both for an unknown peer and for one that has connected but not yet bound, which is
// how the handlers enforce bind first.
bfd_client *bfd_service::bound_client(uint64_t peer)
{
    auto it = clients_.find(peer);
    return it != clients_.end() && it->second.bound ? &it->second : nullptr;
}

const bfd_client *bfd_service::client(std::string_view process) const
{
    bfd_client *c = nullptr;
    std::string why;
    // The cast lets this const lookup share sr_find_process with rebind, which needs a client it
    // can work on. The result goes out as const again, and the reason for a failed lookup is
    // dropped.
    auto &all = const_cast<std::map<uint64_t, bfd_client> &>(clients_);
    return sr_find_process(all, process, &c, &why) == 0 ? c : nullptr;
}

// --- State changes --------------------------------------------------------------------------

void bfd_service::queue_change(const bfd_session &s, const sr_bfd_key &key)
{
    // Nothing is queued for a session without a connected client or still in INIT. Callers must
    // therefore set the peer and the state before calling.
    if (s.peer == 0 || s.state == SR_BFD_SESSION_INIT)
        return;
    sr_bfd_change c;
    c.kind = event_kind(key.kind);
    c.key = key;
    c.state = event_state(s.state);
    pending_[s.peer].changes.push_back(c);
}

// One message per client for everything the request changed.
void bfd_service::send_changes()
{
    for (auto &[peer, msg] : pending_) {
        sr_writer w;
        sr_write(w, msg);
        // The counter moves only when notify reports success. The queue is cleared either way, so
        // a failed message is not tried again.
        if (server().notify(peer, SR_SVC_BFD, SR_BFD_NOTIFY_STATE, w))
            messages_sent_++;
    }
    pending_.clear();
}

uint32_t bfd_service::set_state(const sr_bfd_set_state_msg &m)
{
    uint32_t changed = 0;
    for (auto &[key, s] : sessions_) {
        // Sessions already in the wanted state are neither counted nor reported. With three
        // matches of which one is already up, setting up returns 2.
        if (!matches(m, key) || s.state == m.state)
            continue;
        s.state = m.state;
        changed++;
        // A session whose client is away still changes and counts; it just produces no
        // notification.
        queue_change(s, key);
    }
    send_changes();
    return changed;
}

void bfd_service::set_unsupported(uint32_t ifh, bool on)
{
    if (on)
        unsupported_.insert(ifh);
    else
        unsupported_.erase(ifh);
}

void bfd_service::inject(uint16_t operation, uint32_t status, uint32_t count)
{
    // Any operation other than create arms the delete slot, so op_inject checks the operation
    // first. Arming replaces what was left from before, and a count of 0 disarms.
    injection &inj = operation == SR_BFD_OP_CREATE ? inject_create_ : inject_delete_;
    inj.status = status;
    inj.count = count;
}

// Uses up one armed status per batch entry, not per request. With a count of 2 and a batch of
// three entries, the first two get the armed status and the third is handled normally.
bool bfd_service::take_injection(injection &inj, uint32_t *status)
{
    if (inj.count == 0)
        return false;
    inj.count--;
    *status = inj.status;
    return true;
}

ekkono bfd_service::rebind(std::string_view process, uint32_t event, std::string *why)
{
    bfd_client *c = nullptr;
    ekkono rc = sr_find_process(clients_, process, &c, why);
    if (rc != 0)
        return rc;
    if (!c->bound) {
        *why = "process '" + std::string(process) + "' has not bound";
        return SR_ERR_NOT_REGISTERED;
    }
    // A rebind event concerns the client as a whole, so no session key is filled in. It goes
    // through pending_ like a state change and is sent at once.
    sr_bfd_change change;
    change.kind = BFD_API_EVENT_REBIND;
    change.event = event;
    pending_[c->peer].changes.push_back(change);
    send_changes();
    return 0;
}

void bfd_service::restart()
{
    // The ids are copied first so the loop stays valid if disconnecting a peer leads back into
    // client_disconnected, which erases from clients_.
    std::vector<uint64_t> peers;
    for (auto &[id, c] : clients_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "the BFD server restarted");
    // Armed statuses, unsupported interfaces and the auto-up setting are not reset here, so they
    // carry over the restart.
    clients_.clear();
    sessions_.clear();
    pending_.clear();
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "BFD server restarted", false);
}

// --- Client face ------------------------------------------------------------------------------

ekkono bfd_service::op_bind(sr_request &req, const sr_bfd_bind_msg &m, sr_writer &reply)
{
    if (m.name.empty())
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "empty client name");
    bfd_client &c = clients_[req.peer.id];
    c.bound = true;
    c.name = std::string(m.name);
    c.bind_flags = m.flags;
    // Sessions left under this name become candidates for removal. Creating one again clears its
    // mark, and op_end_of_replay erases those still marked.
    for (auto &[key, s] : sessions_)
        if (s.client != nullptr && *s.client == c.name)
            s.stale = true;
    return 0;
}

// The last few batches, for tests that look at their order.
void bfd_service::note_batch(uint16_t operation)
{
    enum : size_t { KEPT = 256 };
    // At 256 entries the oldest is dropped before the new one is added, so the size never passes
    // 256.
    if (batches_.size() >= KEPT)
        batches_.erase(batches_.begin());
    batches_.push_back(operation);
}

uint32_t bfd_service::create_one(bfd_client &c, const sr_bfd_entry &e)
{
    uint32_t status;
    // An armed status comes before every check and leaves the table untouched, even when that
    // status is 0.
    if (take_injection(inject_create_, &status))
        return status;
    if (!valid_key(e.key))
        return SR_ERR_BAD_ARGUMENT;
    // Multihop keys skip this test, so one naming the same interface is still accepted.
    if (single_hop(e.key.kind) && unsupported_.count(e.key.ifh) != 0)
        return BFD_API_ERR_UNSUPPORTED_INTERFACE;
    // An existing session is kept and its timers updated, so its state survives a replay. One that
    // was up stays up, and queue_change below reports that to the peer now offering it.
    auto [it, added] = sessions_.try_emplace(e.key);
    bfd_session &s = it->second;
    s.interval = e.interval;
    s.multiplier = e.multiplier;
    // The session points to the name held in names_ rather than in the client entry, because that
    // entry is erased on disconnect while the session remains.
    if (s.client == nullptr || *s.client != c.name)
        s.client = &*names_.insert(c.name).first;
    s.peer = c.peer;
    s.stale = false;
    if (added && auto_up_)
        s.state = SR_BFD_SESSION_UP;
    queue_change(s, e.key);
    return 0;
}

ekkono bfd_service::op_create(sr_request &req, const sr_bfd_batch_msg &m, sr_writer &reply)
{
    bfd_client *c = bound_client(req.peer.id);
    if (c == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "create before bind");
    note_batch(req.operation);
    sr_bfd_batch_reply out;
    out.status.reserve(m.entries.size());
    // Each entry gets its own status in request order, and a refused entry does not stop the ones
    // after it.
    for (const sr_bfd_entry &e : m.entries)
        out.status.push_back(create_one(*c, e));
    send_changes();
    sr_write(reply, out);
    return 0;
}

uint32_t bfd_service::delete_one(const sr_bfd_entry &e)
{
    uint32_t status;
    if (take_injection(inject_delete_, &status))
        return status;
    // Deleting queues no state change; the status is the whole answer. A key listed twice in one
    // batch gives 0 and then the no-session status.
    return sessions_.erase(e.key) != 0 ? 0 : (uint32_t)BFD_API_STATUS_NO_SESSION;
}

ekkono bfd_service::op_delete(sr_request &req, const sr_bfd_batch_msg &m, sr_writer &reply)
{
    if (bound_client(req.peer.id) == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "delete before bind");
    note_batch(req.operation);
    sr_bfd_batch_reply out;
    out.status.reserve(m.entries.size());
    for (const sr_bfd_entry &e : m.entries)
        out.status.push_back(delete_one(e));
    sr_write(reply, out);
    return 0;
}

ekkono bfd_service::op_value(sr_request &req, const sr_bfd_value_msg &m, sr_writer &reply)
{
    bfd_client *c = bound_client(req.peer.id);
    if (c == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not bound");
    if (req.operation == SR_BFD_OP_GO_ACTIVE) {
        c->active_flags = m.value;
    } else {
        // The flag tells a client that reported a capability of 0 from one that never reported
        // any.
        c->nsr_told = true;
        c->nsr_capability = m.value;
    }
    return 0;
}

// What the client did not offer again since it bound is dropped.
ekkono bfd_service::op_end_of_replay(sr_request &req, sr_writer &reply)
{
    bfd_client *c = bound_client(req.peer.id);
    if (c == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not bound");
    c->end_of_replays++;
    // The name can be read without a null check because op_bind marks a session stale only when it
    // has one.
    std::erase_if(sessions_, [&](const auto &kv) { return kv.second.stale && *kv.second.client == c->name; });
    return 0;
}

// --- Control face -----------------------------------------------------------------------------

ekkono bfd_service::op_list(sr_request &, sr_writer &reply)
{
    sr_bfd_list_reply out;
    out.sessions.reserve(sessions_.size());
    for (const auto &[key, s] : sessions_)
        out.sessions.push_back(sr_bfd_session_row{key, s.state, s.interval, s.multiplier, *s.client});
    sr_write(reply, out);
    return 0;
}

ekkono bfd_service::op_set_state(sr_request &, const sr_bfd_set_state_msg &m, sr_writer &reply)
{
    // INIT is refused along with unknown values, so a forced state is always one that can be
    // reported to clients.
    if (m.state != SR_BFD_SESSION_UP && m.state != SR_BFD_SESSION_DOWN && m.state != SR_BFD_SESSION_ADMIN_DOWN)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "unknown session state %u", m.state);
    sr_write(reply, sr_bfd_value_msg{set_state(m)});
    return 0;
}

ekkono bfd_service::op_unsupported(sr_request &, const sr_bfd_unsupported_msg &m, sr_writer &)
{
    // Sessions already on the interface are left alone; the set is consulted when a create
    // arrives.
    set_unsupported(m.ifh, m.on != 0);
    return 0;
}

ekkono bfd_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}

ekkono bfd_service::op_auto_up(sr_request &, const sr_bfd_value_msg &m, sr_writer &)
{
    set_auto_up(m.value != 0);
    return 0;
}

ekkono bfd_service::op_inject(sr_request &, const sr_bfd_inject_msg &m, sr_writer &reply)
{
    if (m.operation != SR_BFD_OP_CREATE && m.operation != SR_BFD_OP_DELETE)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "statuses are armed for create or delete, not operation %u",
                       m.operation);
    inject(m.operation, m.status, m.count);
    return 0;
}

ekkono bfd_service::op_rebind(sr_request &, const sr_bfd_rebind_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = rebind(m.process, m.event, &why);
    // The text is passed as an argument rather than as the format, since it can contain the
    // caller's process name and a percent sign there must not be interpreted.
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}
