// The SR path-computation service.
#include "srpce/srpce_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_server.h"

// Keeps the policies and the clients that follow them, and turns each change into notifications.
// policy() and set_state() check the whole request first, then edit policies_ and call
// tell_watchers(), which copies the changed record into pending_ for each interested client.
// send_changes() then makes one message per client from pending_ and empties it, so nothing is
// left queued for the next request. op_register() uses the same queue to answer a single client,
// while replay and end-of-data notices bypass it through send_plain(). by_name_ is an index into
// policies_, and the two must be changed together.
std::unique_ptr<sr_service> sr_service_make_srpce()
{
    return std::make_unique<srpce_service>();
}

namespace {

// Refusing the empty name matters beyond tidiness: an empty policy_rec::name means "no name", so
// it must never become a key of by_name_.
bool valid_name(std::string_view name)
{
    return !name.empty() && name.size() <= SR_PCE_NAME_MAX;
}

}  // namespace

srpce_service::srpce_service() : sr_service(SR_SVC_SRPCE, "srpce")
{
    // The first five operations act for the calling client and, except for connect, go through
    // connected_client(). The others form the control face and work on a connection that never
    // sent a connect.
    add_operation(SR_PCE_OP_CONNECT, "connect", &srpce_service::op_connect);
    add_operation(SR_PCE_OP_REGISTER, "policy_register", &srpce_service::op_register);
    add_operation(SR_PCE_OP_IGP_EOC, "igp_eoc", &srpce_service::op_igp_eoc);
    add_operation(SR_PCE_OP_EOD, "eod", &srpce_service::op_eod);
    add_operation(SR_PCE_OP_ROLE, "role", &srpce_service::op_role);
    add_operation(SR_PCE_OP_CLIENTS, "clients", &srpce_service::op_clients);
    add_operation(SR_PCE_OP_POLICIES, "policies", &srpce_service::op_policies);
    add_operation(SR_PCE_OP_POLICY, "policy", &srpce_service::op_policy);
    add_operation(SR_PCE_OP_SET, "set", &srpce_service::op_set);
    add_operation(SR_PCE_OP_NAMES, "names", &srpce_service::op_names);
    add_operation(SR_PCE_OP_REPLAY, "replay", &srpce_service::op_replay);
    add_operation(SR_PCE_OP_RESTART, "restart", &srpce_service::op_restart);
}

// --- Clients -------------------------------------------------------------------------------

void srpce_service::client_connected(const sr_peer &peer)
{
    // The entry starts with connected false, so registrations are refused and tell_watchers()
    // passes it over until op_connect() has run.
    client &c = clients_[peer.id];
    c.name = peer.name;
    c.pid = peer.pid;
}

void srpce_service::client_disconnected(const sr_peer &peer)
{
    clients_.erase(peer.id);
    // Without this, a later send_changes() would still try to notify the closed connection.
    pending_.erase(peer.id);
}

// On failure the refusal is already in the reply and *rc holds the code to return; on success *rc
// is left alone. The pointer leads into clients_ and holds until that entry is erased.
srpce_service::client *srpce_service::connected_client(const sr_request &req, sr_writer &reply, ekkono *rc)
{
    auto it = clients_.find(req.peer.id);
    if (it == clients_.end() || !it->second.connected) {
        *rc = sr_fail(reply, SR_ERR_NOT_REGISTERED, "this connection has not connected");
        return nullptr;
    }
    return &it->second;
}

// --- Notifications -------------------------------------------------------------------------

void srpce_service::queue(uint64_t peer, const client &c, const key &k, const policy_rec &p, uint32_t event)
{
    // An unnamed policy is never marked as named, even with names_ on. With names_ off, a client
    // that registered only by colour and end-point gets the change without the name.
    bool named = !p.name.empty() && (names_ || c.names.count(p.name) != 0);
    // The record is copied, so the notification shows the policy as it was at this moment, even if
    // it is changed or deleted before sending.
    pending_[peer].push_back(pending_policy{k, p, event, named});
}

void srpce_service::tell_watchers(const key &k, const policy_rec &p, uint32_t event)
{
    // A client registered for the same policy both by name and by key matches once here, and so
    // gets one entry per change.
    for (const auto &[peer, c] : clients_)
        if (c.connected && (c.keys.count(k) != 0 || (!p.name.empty() && c.names.count(p.name) != 0)))
            queue(peer, c, k, p, event);
}

// One message per client for everything the request changed.
void srpce_service::send_changes()
{
    sr_writer w;
    for (auto &[peer, changes] : pending_) {
        sr_pce_notify_msg m;
        m.policies.reserve(changes.size());
        for (const pending_policy &x : changes) {
            sr_pce_policy n;
            n.present = SR_PCE_HAS_STATE | SR_PCE_HAS_IFH | (x.named ? SR_PCE_HAS_NAME : 0);
            n.color = x.k.first;
            n.endpoint = x.k.second;
            n.state = x.p.state;
            n.ifh = x.p.ifh;
            n.label = x.p.label;
            n.event = x.event;
            if (x.named)
                n.name = x.p.name;
            m.policies.push_back(n);
        }
        // One writer serves all the clients, so it is emptied before each message; otherwise a
        // client would also get what was written for the one before.
        w.clear();
        w.reserve(changes.size() * 48);
        sr_write(w, m);
        // A message that notify() does not accept is neither counted nor tried again, since
        // pending_ is cleared after the loop.
        if (server().notify(peer, SR_SVC_SRPCE, SR_PCE_NOTIFY_POLICY, w))
            messages_sent_++;
    }
    pending_.clear();
}

void srpce_service::send_plain(uint64_t peer, uint16_t operation)
{
    sr_writer w;
    if (server().notify(peer, SR_SVC_SRPCE, operation, w))
        messages_sent_++;
}

// Coming up and changing while up are both an update. Every other state is reported as down, the
// same event a deletion sends.
static uint32_t event_of(uint8_t state)
{
    return state == SR_PCE_STATE_UP ? SR_PCE_EVENT_UPDATE : SR_PCE_EVENT_DOWN;
}

// --- Control face --------------------------------------------------------------------------

ekkono srpce_service::check_policy_ctl(const sr_pce_policy_ctl &m, std::string *why) const
{
    if (!sr_pce_endpoint_valid(m.endpoint)) {
        *why = "an end-point is an IPv4 or IPv6 address";
        return SR_ERR_BAD_ARGUMENT;
    }
    if (m.op != SR_PCE_POLICY_UP && m.op != SR_PCE_POLICY_DOWN && m.op != SR_PCE_POLICY_DELETE) {
        *why = "a policy is set up, down or deleted";
        return SR_ERR_BAD_ARGUMENT;
    }
    if (m.has_name != 0 && !valid_name(m.name)) {
        *why = "a policy name has 1 to " + std::to_string(SR_PCE_NAME_MAX) + " characters";
        return SR_ERR_BAD_ARGUMENT;
    }
    key k{m.color, std::string(m.endpoint)};
    // Only a deletion needs the policy to exist; up or down for an unknown key creates it in
    // policy().
    if (m.op == SR_PCE_POLICY_DELETE && policies_.count(k) == 0) {
        *why = "no policy of colour " + std::to_string(m.color) + " with that end-point";
        return SR_ERR_NOT_FOUND;
    }
    if (m.has_name != 0) {
        auto n = by_name_.find(std::string(m.name));
        // A policy may be given the name it already has; only a name held by a different key is
        // refused. This is what lets policy() overwrite by_name_ without taking a name from
        // another policy.
        if (n != by_name_.end() && n->second != k) {
            *why = "another policy is named '" + std::string(m.name) + "'";
            return SR_ERR_BAD_ARGUMENT;
        }
    }
    return 0;
}

ekkono srpce_service::policy(const sr_pce_policy_ctl &m, std::string *why)
{
    if (ekkono rc = check_policy_ctl(m, why))
        return rc;
    key k{m.color, std::string(m.endpoint)};
    auto it = policies_.find(k);
    if (m.op == SR_PCE_POLICY_DELETE) {
        // Watchers are told from a copy marked down, which keeps the last name, handle and label,
        // before the record and its index entry go.
        policy_rec gone = it->second;
        gone.state = SR_PCE_STATE_DOWN;
        tell_watchers(k, gone, SR_PCE_EVENT_DOWN);
        by_name_.erase(gone.name);
        policies_.erase(it);
        send_changes();
        return 0;
    }
    bool made = it == policies_.end();
    policy_rec &p = policies_[k];
    // Without has_name the present name stays. On a rename the old index entry is removed first,
    // or a registration by the old name would still find this policy.
    if (m.has_name != 0 && p.name != m.name) {
        by_name_.erase(p.name);
        p.name = std::string(m.name);
        by_name_[p.name] = k;
    }
    // Taking an existing policy down keeps its handle and label. For example, up with ifh 7 and
    // label 100, then down with zeros, leaves 7 and 100; up with zeros would store the zeros. A
    // policy created down takes the values given.
    if (m.op == SR_PCE_POLICY_UP || made) {
        p.ifh = m.ifh;
        p.label = m.label;
    }
    p.state = m.op == SR_PCE_POLICY_UP ? SR_PCE_STATE_UP : SR_PCE_STATE_DOWN;
    tell_watchers(k, p, event_of(p.state));
    send_changes();
    return 0;
}

ekkono srpce_service::set_state(const sr_pce_set_msg &m, uint32_t *changed, std::string *why)
{
    *changed = 0;
    if (m.state != SR_PCE_STATE_UP && m.state != SR_PCE_STATE_DOWN) {
        *why = "a state is up or down";
        return SR_ERR_BAD_ARGUMENT;
    }
    // Checking every key before the first change also ensures that policies_[k] in the next loop
    // finds a record and never creates one.
    for (const sr_pce_key &x : m.keys)
        if (policies_.count(key{x.color, std::string(x.endpoint)}) == 0) {
            *why = "no policy of colour " + std::to_string(x.color) + " with that end-point";
            return SR_ERR_NOT_FOUND;
        }
    for (const sr_pce_key &x : m.keys) {
        key k{x.color, std::string(x.endpoint)};
        policy_rec &p = policies_[k];
        // A policy already in the wanted state is neither counted nor notified. A key listed twice
        // is therefore counted once: the second pass finds the state already set.
        if (p.state == m.state)
            continue;
        p.state = m.state;
        (*changed)++;
        tell_watchers(k, p, event_of(p.state));
    }
    send_changes();
    return 0;
}

uint32_t srpce_service::replay()
{
    uint32_t told = 0;
    for (auto &[peer, c] : clients_)
        if (c.connected) {
            send_plain(peer, SR_PCE_NOTIFY_REPLAY);
            // Counts the clients asked, whether or not notify() accepted the message;
            // messages_sent_ counts only the accepted ones.
            told++;
        }
    return told;
}

void srpce_service::restart()
{
    // The ids are copied first because client_disconnected() erases from clients_, which would
    // upset a loop over the map if it ran during disconnect().
    std::vector<uint64_t> peers;
    for (auto &[id, c] : clients_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "SR path computation restarted");
    clients_.clear();
    pending_.clear();
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "SR path computation restarted", false);
}

sr_pce_policies_reply srpce_service::policies() const
{
    sr_pce_policies_reply out;
    out.policies.reserve(policies_.size());
    // Rows follow the map's order: by colour, then by the end-point's bytes.
    for (const auto &[k, p] : policies_)
        out.policies.push_back(
            sr_pce_policy_row{(uint8_t)(p.name.empty() ? 0 : 1), p.name, k.first, k.second, p.state, p.ifh, p.label});
    return out;
}

sr_pce_clients_reply srpce_service::clients() const
{
    sr_pce_clients_reply out;
    for (const auto &[peer, c] : clients_) {
        sr_pce_client_row row{c.name, c.pid, c.instance, c.proto, c.igp_eoc, c.eod, {}};
        for (const std::string &n : c.names)
            row.regs.push_back(sr_pce_reg_row{1, n, 0, {}});
        for (const key &k : c.keys)
            row.regs.push_back(sr_pce_reg_row{0, {}, k.first, k.second});
        out.clients.push_back(std::move(row));
    }
    return out;
}

// --- Client face ---------------------------------------------------------------------------

ekkono srpce_service::op_connect(sr_request &req, const sr_pce_connect_msg &m, sr_writer &reply)
{
    // Checked before the entry is touched, so a refused connect leaves an earlier connect's
    // registrations in place.
    if (!valid_name(m.instance))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "an instance name has 1 to %u characters", SR_PCE_NAME_MAX);
    client &c = clients_[req.peer.id];
    // A repeated connect on the same connection starts over, so the client must register again;
    // only the name and pid from client_connected() stay.
    c.names.clear();
    c.keys.clear();
    c.connected = true;
    c.instance = std::string(m.instance);
    c.proto = m.proto;
    c.ha_role = m.ha_role;
    c.issu_role = m.issu_role;
    c.igp_eoc = false;
    c.eod = false;
    // End of data is welcome on every connection.
    sr_write(reply, sr_pce_value_msg{1});
    return 0;
}

ekkono srpce_service::op_register(sr_request &req, const sr_pce_reg_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = connected_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    bool by_name = (m.present & SR_PCE_REG_NAME) != 0;
    const uint8_t both = SR_PCE_REG_COLOR | SR_PCE_REG_ENDPOINT;
    // When the name bit is set, colour and end-point are ignored. Otherwise both of their bits are
    // needed: colour alone is refused.
    if (by_name ? !valid_name(m.name) : ((m.present & both) != both || !sr_pce_endpoint_valid(m.endpoint)))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a registration names a policy, or gives its colour and end-point");
    const policy_rec *found = nullptr;
    key k;
    if (by_name) {
        std::string name(m.name);
        if (m.unregister != 0)
            c->names.erase(name);
        else
            c->names.insert(name);
        // A name no policy has yet is still kept in c->names, and tell_watchers() matches it once
        // a policy takes that name.
        auto n = by_name_.find(name);
        if (n != by_name_.end()) {
            k = n->second;
            // by_name_ holds only names of existing policies, so this lookup does not insert one.
            found = &policies_[k];
        }
    } else {
        k = key{m.color, std::string(m.endpoint)};
        if (m.unregister != 0)
            c->keys.erase(k);
        else
            c->keys.insert(k);
        auto p = policies_.find(k);
        found = p != policies_.end() ? &p->second : nullptr;
    }
    if (m.unregister == 0 && found != nullptr) {
        // Queued for this client alone; tell_watchers() would repeat the state to everyone else
        // registered for the policy.
        queue(req.peer.id, *c, k, *found, event_of(found->state));
        send_changes();
    }
    return 0;
}

ekkono srpce_service::op_igp_eoc(sr_request &req, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = connected_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    c->igp_eoc = true;
    return 0;
}

// The closing notice cannot overtake a registration's answer, because op_register() sends its
// answer before it returns.
ekkono srpce_service::op_eod(sr_request &req, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = connected_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    c->eod = true;
    // Every registration has been answered: the service's own end of data.
    send_plain(req.peer.id, SR_PCE_NOTIFY_EOD);
    return 0;
}

ekkono srpce_service::op_role(sr_request &req, const sr_pce_role_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = connected_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    if (m.which == SR_PCE_ROLE_NODE)
        c->ha_role = m.role;
    else if (m.which == SR_PCE_ROLE_UPGRADE)
        c->issu_role = m.role;
    else
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a role is the node's or the upgrade's");
    return 0;
}

ekkono srpce_service::op_clients(sr_request &, sr_writer &reply)
{
    sr_write(reply, clients());
    return 0;
}

ekkono srpce_service::op_policies(sr_request &, sr_writer &reply)
{
    sr_write(reply, policies());
    return 0;
}

ekkono srpce_service::op_policy(sr_request &, const sr_pce_policy_ctl &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = policy(m, &why);
    // The text goes through "%s" because it can quote a policy name from the request, and a "%" in
    // that name must not be read as a format.
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono srpce_service::op_set(sr_request &, const sr_pce_set_msg &m, sr_writer &reply)
{
    std::string why;
    uint32_t changed = 0;
    ekkono rc = set_state(m, &changed, &why);
    if (rc != 0)
        return sr_fail(reply, rc, "%s", why.c_str());
    sr_write(reply, sr_pce_value_msg{changed});
    return 0;
}

ekkono srpce_service::op_names(sr_request &, const sr_pce_value_msg &m, sr_writer &)
{
    // Affects changes queued from now on; clients are not sent the names of policies they were
    // already told about.
    set_names(m.value != 0);
    return 0;
}

ekkono srpce_service::op_replay(sr_request &, sr_writer &reply)
{
    sr_write(reply, sr_pce_value_msg{replay()});
    return 0;
}

ekkono srpce_service::op_restart(sr_request &, sr_writer &)
{
    // If the caller is itself in clients_, its own connection is among those dropped, before this
    // handler returns.
    restart();
    return 0;
}
