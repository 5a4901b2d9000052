// The object-tracking service.
#include "objtrack/objtrack_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_server.h"
#include "im/im_service.h"
#include "imc.h"
#include "ot_client.h"

// Tracks named objects that are up or down and pushes their changes to the clients registered for
// them. Changes are not sent where they arise: tell_watchers queues them by connection in
// pending_, and send_changes turns each queue into one notification, so a path that queues must
// end with send_changes. A client binds to get a handle and needs it to register names. The
// watchers_ map and each client's names set hold the same registrations from two sides and must
// change together. Objects that follow an interface are compared again after each batch from the
// interface manager.
std::unique_ptr<sr_service> sr_service_make_objtrack()
{
    return std::make_unique<objtrack_service>();
}

namespace {

bool valid_name(std::string_view name)
{
    return !name.empty() && name.size() <= OT_CLIENT_NAME_MAX;
}

bool valid_state(uint32_t state)
{
    return state == SR_OT_STATE_UP || state == SR_OT_STATE_DOWN;
}

}  // namespace

objtrack_service::objtrack_service() : sr_service(SR_SVC_OBJTRACK, "objtrack")
{
    add_operation(SR_OT_OP_BIND, "bind", &objtrack_service::op_bind);
    add_operation(SR_OT_OP_REGISTER, "register", &objtrack_service::op_register);
    add_operation(SR_OT_OP_UNREGISTER, "unregister", &objtrack_service::op_unregister);
    add_operation(SR_OT_OP_LIST, "list", &objtrack_service::op_list);
    add_operation(SR_OT_OP_DEFINE, "define", &objtrack_service::op_define);
    add_operation(SR_OT_OP_DELETE, "delete", &objtrack_service::op_delete);
    add_operation(SR_OT_OP_SET_STATE, "set_state", &objtrack_service::op_set_state);
    add_operation(SR_OT_OP_CLIENTS, "clients", &objtrack_service::op_clients);
    add_operation(SR_OT_OP_SOD, "sod", &objtrack_service::op_sod);
    add_operation(SR_OT_OP_RESTART, "restart", &objtrack_service::op_restart);
}

// --- Clients -------------------------------------------------------------------------------

void objtrack_service::client_connected(const sr_peer &peer)
{
    // The entry exists from the moment of connection with handle 0, so clients() also lists
    // connections that have not bound.
    client &c = clients_[peer.id];
    c.name = peer.name;
    c.pid = peer.pid;
}

void objtrack_service::client_disconnected(const sr_peer &peer)
{
    auto it = clients_.find(peer.id);
    if (it != clients_.end()) {
        // Must come before the erase: the client's names set tells which watchers_ entries mention
        // this connection.
        drop_registrations(peer.id, it->second);
        clients_.erase(it);
    }
    // Changes still queued for the connection are dropped, as there is nobody left to send them
    // to.
    pending_.erase(peer.id);
}

void objtrack_service::drop_registrations(uint64_t peer, client &c)
{
    for (const std::string &name : c.names) {
        auto w = watchers_.find(name);
        if (w == watchers_.end())
            continue;
        w->second.erase(peer);
        // Empty sets are removed, so a name stays in watchers_ only while a connection is
        // registered for it.
        if (w->second.empty())
            watchers_.erase(w);
    }
    c.names.clear();
}

// The bound client of the request whose handle it names; null (with the
// reply failed) otherwise.
objtrack_service::client *objtrack_service::bound_client(const sr_request &req, uint32_t handle, sr_writer &reply,
                                                         ekkono *rc)
{
    auto it = clients_.find(req.peer.id);
    // Zero is tested on its own because an unbound client has handle 0, and a request naming
    // handle 0 would otherwise match it.
    if (it == clients_.end() || it->second.handle == 0 || it->second.handle != handle) {
        *rc = sr_fail(reply, SR_ERR_NOT_REGISTERED, "handle %u is not this connection's binding", handle);
        return nullptr;
    }
    return &it->second;
}

// --- States and notifications --------------------------------------------------------------

uint32_t objtrack_service::effective(const object &o)
{
    if (o.follow != SR_OT_FOLLOW_INTERFACE)
        return o.state;
    const im_service *im = server().service<im_service>();
    // The state is worked out at each call and not stored in the object. Without an interface
    // manager the object counts as down.
    return im != nullptr && im->state_of(o.ifname) == IMC_STATE_UP ? SR_OT_STATE_UP : SR_OT_STATE_DOWN;
}

uint32_t objtrack_service::state_of(const std::string &name)
{
    auto it = objects_.find(name);
    return it != objects_.end() ? effective(it->second) : (uint32_t)SR_OT_STATE_DOWN;
}

void objtrack_service::tell_watchers(const std::string &name, uint32_t state)
{
    auto w = watchers_.find(name);
    if (w == watchers_.end())
        return;
    // Indexing creates the connection's queue on its first change; later changes are appended, so
    // they arrive in the order they were made.
    for (uint64_t peer : w->second)
        pending_[peer].emplace_back(name, state);
}

// One message per client for everything the request changed.
void objtrack_service::send_changes()
{
    sr_writer w;
    for (auto &[peer, changes] : pending_) {
        sr_ot_state_msg m;
        m.changes.reserve(changes.size());
        for (const auto &[name, state] : changes)
            m.changes.push_back(sr_ot_change{name, state});
        // One writer serves all the messages; without the clear, a second client's message would
        // follow the bytes of the first.
        w.clear();
        sr_write(w, m);
        if (server().notify(peer, SR_SVC_OBJTRACK, SR_OT_NOTIFY_STATE, w))
            messages_sent_++;
    }
    // Cleared whether or not notify succeeded, so a failed notification is not tried again.
    pending_.clear();
}

void objtrack_service::send_event(uint64_t peer, uint32_t event)
{
    sr_writer w;
    sr_write(w, sr_ot_value_msg{event});
    if (server().notify(peer, SR_SVC_OBJTRACK, SR_OT_NOTIFY_EVENT, w))
        messages_sent_++;
}

// Objects that follow an interface hear of the interface manager's batches.
void objtrack_service::follow_interfaces()
{
    // The observer is added once; a second one would run interfaces_changed twice per batch. If
    // there is no interface manager yet, following_ stays false and the next define that follows
    // an interface tries again.
    if (following_)
        return;
    if (im_service *im = server().service<im_service>()) {
        following_ = true;
        im->observe_batches([this] { interfaces_changed(); });
    }
}

void objtrack_service::interfaces_changed()
{
    for (auto &[name, last] : followed_) {
        uint32_t now = state_of(name);
        // Only the state at the end of a batch counts: an interface that goes down and comes back
        // up within one batch leaves now equal to last, and nothing is queued.
        if (now != last) {
            last = now;
            tell_watchers(name, now);
        }
    }
    send_changes();
}

// --- Control face --------------------------------------------------------------------------

ekkono objtrack_service::define(const sr_ot_define_msg &m, std::string *why)
{
    if (!valid_name(m.name)) {
        *why = "an object name has 1 to " + std::to_string(OT_CLIENT_NAME_MAX) + " characters";
        return SR_ERR_BAD_ARGUMENT;
    }
    // A following object needs an interface name and its state field is ignored; one set by hand
    // needs a valid state. Other follow values are refused.
    if (m.follow == SR_OT_FOLLOW_INTERFACE ? m.ifname.empty() : (m.follow != SR_OT_FOLLOW_NONE || !valid_state(m.state))) {
        *why = "an object is up, down or follows a named interface";
        return SR_ERR_BAD_ARGUMENT;
    }
    std::string name(m.name);
    // Read before the object is created or overwritten. An undefined name reads as down, so
    // defining a new object as up notifies its watchers, while defining it as down sends nothing.
    uint32_t before = state_of(name);
    object &o = objects_[name];
    o.state = m.follow == SR_OT_FOLLOW_NONE ? m.state : (uint32_t)SR_OT_STATE_DOWN;
    o.follow = m.follow;
    o.ifname = std::string(m.ifname);
    uint32_t now = effective(o);
    if (o.follow == SR_OT_FOLLOW_INTERFACE) {
        follow_interfaces();
        // Stores the state watchers know after this call, so the next batch is compared with that
        // and does not repeat it.
        followed_[name] = now;
    } else {
        // An object that no longer follows an interface must leave followed_, or each batch would
        // go on checking it.
        followed_.erase(name);
    }
    if (now != before)
        tell_watchers(name, now);
    send_changes();
    return 0;
}

ekkono objtrack_service::remove(const std::string &name, std::string *why)
{
    if (objects_.erase(name) == 0) {
        *why = "no object '" + name + "'";
        return SR_ERR_NOT_FOUND;
    }
    followed_.erase(name);
    // Sent even if the object was already down. The registrations in watchers_ stay, so clients
    // hear of the name again if it is defined later.
    tell_watchers(name, SR_OT_STATE_DOWN);
    send_changes();
    return 0;
}

ekkono objtrack_service::set_state(uint32_t state, const std::vector<std::string> &names, uint32_t *changed,
                                   std::string *why)
{
    *changed = 0;
    if (!valid_state(state)) {
        *why = "a state is up or down";
        return SR_ERR_BAD_ARGUMENT;
    }
    // The first pass only checks. A bad name at the end of the list is therefore found before the
    // second pass has changed an object.
    for (const std::string &name : names) {
        auto it = objects_.find(name);
        if (it == objects_.end()) {
            *why = "no object '" + name + "'";
            return SR_ERR_NOT_FOUND;
        }
        if (it->second.follow != SR_OT_FOLLOW_NONE) {
            *why = "object '" + name + "' follows interface " + it->second.ifname;
            return SR_ERR_BAD_ARGUMENT;
        }
    }
    for (const std::string &name : names) {
        object &o = objects_[name];
        // Objects already in the state are neither counted nor announced. A name listed twice
        // counts once: for a, a going from down to up, the second visit finds it up and *changed
        // is 1.
        if (o.state == state)
            continue;
        o.state = state;
        (*changed)++;
        tell_watchers(name, state);
    }
    send_changes();
    return 0;
}

uint32_t objtrack_service::start_of_day()
{
    uint32_t told = 0;
    for (auto &[peer, c] : clients_)
        if (c.handle != 0) {
            send_event(peer, SR_OT_EVENT_START_OF_DAY);
            // Counts bound clients, whether or not notify succeeded; messages_sent_ counts only
            // the successes.
            told++;
        }
    return told;
}

void objtrack_service::restart()
{
    // The ids are copied because client_disconnected erases from clients_, which would upset a
    // loop over that map.
    std::vector<uint64_t> peers;
    for (auto &[id, c] : clients_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "object tracking restarted");
    // The objects, followed_ and following_ are left alone, so interface changes are still tracked
    // and no second observer is added.
    clients_.clear();
    watchers_.clear();
    pending_.clear();
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "object tracking restarted", false);
}

sr_ot_list_reply objtrack_service::list()
{
    sr_ot_list_reply out;
    out.objects.reserve(objects_.size());
    for (const auto &[name, o] : objects_) {
        auto w = watchers_.find(name);
        // A name without an entry in watchers_ has no registered clients. Names that are
        // registered but not defined get no row, since the loop runs over objects_.
        uint32_t n = w != watchers_.end() ? (uint32_t)w->second.size() : 0;
        out.objects.push_back(sr_ot_object_row{name, effective(o), o.follow, o.ifname, n});
    }
    return out;
}

sr_ot_clients_reply objtrack_service::clients() const
{
    sr_ot_clients_reply out;
    for (const auto &[peer, c] : clients_) {
        sr_ot_client_row row{c.name, c.pid, c.handle, {}};
        row.objects.assign(c.names.begin(), c.names.end());
        out.clients.push_back(std::move(row));
    }
    return out;
}

// --- Client face ---------------------------------------------------------------------------

ekkono objtrack_service::op_bind(sr_request &req, const sr_ot_bind_msg &m, sr_writer &reply)
{
    // Both checks come before any change, so a refused bind leaves an earlier binding and its
    // registrations in place.
    if (m.version != OT_CLIENT_VERSION_2)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "client version %u is not served", m.version);
    if (!valid_name(m.name))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a client name has 1 to %d characters", OT_CLIENT_NAME_MAX);
    client &c = clients_[req.peer.id];
    // Clears the old binding's names from watchers_ too; otherwise the new binding would receive
    // changes it never registered for.
    drop_registrations(req.peer.id, c);
    c.name = std::string(m.name);
    c.handle = next_handle_++;
    // Handle 0 means unbound, so the counter skips it on wrapping: after 4294967295 comes 1.
    if (next_handle_ == 0)
        next_handle_ = 1;
    // A new binding holds no registrations: its start of day says so.
    send_event(req.peer.id, SR_OT_EVENT_START_OF_DAY);
    sr_write(reply, sr_ot_value_msg{c.handle});
    return 0;
}

ekkono objtrack_service::op_register(sr_request &req, const sr_ot_name_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = bound_client(req, m.handle, reply, &rc);
    if (c == nullptr)
        return rc;
    if (!valid_name(m.name))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "an object name has 1 to %d characters", OT_CLIENT_NAME_MAX);
    std::string name(m.name);
    // Both sides are sets, so registering a name twice keeps one registration, but the current
    // state is sent again.
    c->names.insert(name);
    watchers_[name].insert(req.peer.id);
    // Queued for this connection alone; the other watchers already know the state. Sending it here
    // puts the notification ahead of the reply.
    pending_[req.peer.id].emplace_back(name, state_of(name));
    send_changes();
    return 0;
}

ekkono objtrack_service::op_unregister(sr_request &req, const sr_ot_name_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = bound_client(req, m.handle, reply, &rc);
    if (c == nullptr)
        return rc;
    std::string name(m.name);
    if (c->names.erase(name) != 0) {
        auto w = watchers_.find(name);
        // The order of the tests matters: the connection is removed first, and only then is the
        // set checked for being empty.
        if (w != watchers_.end() && w->second.erase(req.peer.id) != 0 && w->second.empty())
            watchers_.erase(w);
    }
    return 0;
}

ekkono objtrack_service::op_list(sr_request &, sr_writer &reply)
{
    sr_write(reply, list());
    return 0;
}

ekkono objtrack_service::op_define(sr_request &, const sr_ot_define_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = define(m, &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono objtrack_service::op_delete(sr_request &, const sr_ot_name_msg &m, sr_writer &reply)
{
    std::string why;
    ekkono rc = remove(std::string(m.name), &why);
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono objtrack_service::op_set_state(sr_request &, const sr_ot_set_state_msg &m, sr_writer &reply)
{
    std::vector<std::string> names(m.names.begin(), m.names.end());
    std::string why;
    uint32_t changed = 0;
    ekkono rc = set_state(m.state, names, &changed, &why);
    // On failure the reply carries the reason and no count, as no object was changed.
    if (rc != 0)
        return sr_fail(reply, rc, "%s", why.c_str());
    sr_write(reply, sr_ot_value_msg{changed});
    return 0;
}

ekkono objtrack_service::op_clients(sr_request &, sr_writer &reply)
{
    sr_write(reply, clients());
    return 0;
}

ekkono objtrack_service::op_sod(sr_request &, sr_writer &reply)
{
    sr_write(reply, sr_ot_value_msg{start_of_day()});
    return 0;
}

ekkono objtrack_service::op_restart(sr_request &, sr_writer &)
{
    // Since the objects stay, a client that connects, binds and registers again is told their
    // current states.
    restart();
    return 0;
}
