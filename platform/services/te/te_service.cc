// The traffic-engineering service.
#include "te/te_service.h"

#include <syslog.h>
#include <unistd.h>

#include <vector>

#include "common/sr_server.h"
#include "im/im_service.h"
#include "labels/labels_service.h"
#include "imc.h"

// Keeps clients by connection and tunnels by name, linked both ways: a client lists the names it
// asked for, a tunnel the connections that asked. A client must send init before it adds tunnels.
// A pending tunnel gets its interface and label from bring_up() in auto mode, or its state from
// set_tunnel(), and its requesters learn of it by notification. When the last requester goes,
// release() undoes the tunnel unless it was set by hand. Changes to one side of the link must be
// matched on the other.
std::unique_ptr<sr_service> sr_service_make_te()
{
    return std::make_unique<te_service>();
}

te_service::te_service() : sr_service(SR_SVC_TE, "te")
{
    add_operation(SR_TE_OP_INIT, "init", &te_service::op_init);
    add_operation(SR_TE_OP_TUN_ADD, "tun_add", &te_service::op_tun_add);
    add_operation(SR_TE_OP_TUN_DEL, "tun_del", &te_service::op_tun_del);
    add_operation(SR_TE_OP_EOD, "eod", &te_service::op_eod);
    add_operation(SR_TE_OP_HA_ROLE, "ha_role", &te_service::op_ha_role);
    add_operation(SR_TE_OP_ISSU_ROLE, "issu_role", &te_service::op_issu_role);
    add_operation(SR_TE_OP_CLIENTS, "clients", &te_service::op_clients);
    add_operation(SR_TE_OP_TUNNEL, "tunnel", &te_service::op_tunnel);
    add_operation(SR_TE_OP_AUTO, "auto", &te_service::op_auto);
    add_operation(SR_TE_OP_ENABLE, "enable", &te_service::op_enable);
    add_operation(SR_TE_OP_REPLAY, "replay", &te_service::op_replay);
    add_operation(SR_TE_OP_RESTART, "restart", &te_service::op_restart);
}

namespace {

bool valid_name(std::string_view name)
{
    return !name.empty() && name.size() <= SR_TE_NAME_MAX;
}

}  // namespace

// --- Clients -------------------------------------------------------------------------------

void te_service::client_connected(const sr_peer &peer)
{
    // Only the identity is filled in; ready is set by op_init(), and until then ready_client()
    // refuses the connection's requests.
    client &c = clients_[peer.id];
    c.name = peer.name;
    c.pid = peer.pid;
}

void te_service::client_disconnected(const sr_peer &peer)
{
    auto it = clients_.find(peer.id);
    if (it == clients_.end())
        return;
    // Has to run before the erase: it works on the client's record and takes the connection out of
    // each tunnel's requesters.
    drop_requests(peer.id, it->second);
    clients_.erase(it);
}

void te_service::drop_requests(uint64_t peer, client &c)
{
    std::set<std::string> names;
    // release() changes only the tunnel's side of the link, so the client's side is emptied here
    // in one step and the names are walked from the local set.
    names.swap(c.tunnels);
    for (const std::string &name : names)
        release(name, peer);
}

// Null means that the failure is already written to the reply and the caller has only to return
// *rc. Having a record is not enough, since one exists from the moment of connecting.
te_service::client *te_service::ready_client(const sr_request &req, sr_writer &reply, ekkono *rc)
{
    auto it = clients_.find(req.peer.id);
    if (it == clients_.end() || !it->second.ready) {
        *rc = sr_fail(reply, SR_ERR_NOT_REGISTERED, "the connection has not said who it is");
        return nullptr;
    }
    return &it->second;
}

// --- Tunnels -------------------------------------------------------------------------------

bool te_service::tell(uint64_t peer, const std::string &name, const tunnel &t, bool up)
{
    sr_te_tunnel_msg m;
    m.name = name;
    m.up = up;
    // A tunnel that is down is reported without handle and label, so those fields keep the
    // message's defaults even when t still holds old values.
    if (up) {
        m.ifhandle = t.ifhandle;
        m.binding_label = (int32_t)t.label;
    }
    sr_writer w;
    sr_write(w, m);
    return server().notify(peer, SR_SVC_TE, SR_TE_NOTIFY_TUNNEL, w);
}

// Returns how many notifications the server accepted, not how many requesters there are; a tunnel
// nobody asked for gives 0.
uint32_t te_service::tell_requesters(const std::string &name, const tunnel &t, bool up)
{
    uint32_t told = 0;
    for (uint64_t peer : t.requesters)
        if (tell(peer, name, t, up))
            told++;
    return told;
}

void te_service::send_empty(uint64_t peer, uint16_t notification)
{
    sr_writer w;
    (void)server().notify(peer, SR_SVC_TE, notification, w);
}

// Tries three sources in order: the installed label source, the label database, then a plain
// counter. With the counter, if next_label_ is 100, the first name gets 100, the next 101, and the
// first gets 100 again later, because take_down() leaves own_labels_ alone.
ekkono te_service::alloc_label(const std::string &name, uint32_t *label)
{
    if (label_source_ != nullptr && label_source_->alloc != nullptr)
        return label_source_->alloc(label_source_->ctx, name, label);
    auto known = own_labels_.find(name);
    // The label database of this platformd, asked for the label the tunnel
    // name had before, so a tunnel that comes up again keeps its label.
    if (labels_service *db = server().service<labels_service>()) {
        uint32_t wanted = known != own_labels_.end() ? known->second : SR_LBL_ANY;
        ekkono rc = db->take_label(TE_LABEL_OWNER, wanted, label);
        // Remembered only on success, so a failed request leaves the label known from before as
        // the one to ask for next time.
        if (rc == 0)
            own_labels_[name] = *label;
        return rc;
    }
    if (known == own_labels_.end())
        known = own_labels_.emplace(name, next_label_++).first;
    *label = known->second;
    return 0;
}

// Builds the interface first, then the label, and changes the tunnel only when both are there. Any
// failure returns with the state untouched, so a pending tunnel stays pending and is tried again
// by the next op_tun_add() for it or the next set_auto(true).
void te_service::bring_up(const std::string &name, tunnel &t)
{
    im_service *im = server().service<im_service>();
    if (im == nullptr)
        return;
    // emplace() leaves an existing number alone, so a name keeps its interface name across
    // teardowns. If next_number_ is 5, the first tunnel becomes tunnel-te5 and the second
    // tunnel-te6; the first one is tunnel-te5 again when it returns.
    auto [num, made] = numbers_.emplace(name, next_number_);
    if (made)
        next_number_++;
    std::string ifname = "tunnel-te" + std::to_string(num->second);
    uint32_t ifhandle = 0;
    ekkono rc = im->create(ifname, SR_TE_TUNNEL_IFTYPE, 0, &ifhandle);
    if (rc == 0)
        rc = im->set_state(ifname, IMC_STATE_UP);
    if (rc != 0) {
        (void)im->remove(ifname);
        server().log(LOG_WARNING, "platformd", (uint32_t)getpid(),
                     "te: no interface " + ifname + " for tunnel " + name + ": " + sr_strerror(rc), false);
        return;
    }
    uint32_t label = 0;
    // Without a label the tunnel cannot be announced, so the interface made above is taken away
    // again.
    if ((rc = alloc_label(name, &label)) != 0) {
        (void)im->remove(ifname);
        server().log(LOG_WARNING, "platformd", (uint32_t)getpid(),
                     "te: no binding label for tunnel " + name + ": " + sr_strerror(rc), false);
        return;
    }
    t.state = SR_TE_TUNNEL_UP;
    t.ifhandle = ifhandle;
    t.label = label;
    // ifname and labelled record what take_down() must undo. They are set only here, which is how
    // a tunnel set by hand is told from one made by auto mode.
    t.ifname = ifname;
    t.labelled = true;
    tell_requesters(name, t, true);
}

// Gives back only what bring_up() took and clears the marks, so a second call does nothing, nor
// does a call for a tunnel that never had an interface or label. State, handle and label value
// stay as they were and no one is notified; both are left to the caller.
void te_service::take_down(const std::string &name, tunnel &t)
{
    if (!t.ifname.empty()) {
        if (im_service *im = server().service<im_service>())
            (void)im->remove(t.ifname);
        t.ifname.clear();
    }
    // An installed source gets its label back through its own release; the database is used only
    // when no source is installed. A label from the counter needs no return, as own_labels_ holds
    // it for the name.
    if (t.labelled && label_source_ != nullptr && label_source_->release != nullptr)
        label_source_->release(label_source_->ctx, name, t.label);
    else if (t.labelled && label_source_ == nullptr)
        if (labels_service *db = server().service<labels_service>())
            (void)db->give_back_label(TE_LABEL_OWNER, t.label);
    t.labelled = false;
}

// Takes one requester off a tunnel. With two clients asking for the same name, the first release
// only shortens the list and the second removes interface, label and tunnel. The caller must
// already have taken the name out of the client's own set.
void te_service::release(const std::string &name, uint64_t peer)
{
    auto it = tunnels_.find(name);
    if (it == tunnels_.end())
        return;
    tunnel &t = it->second;
    t.requesters.erase(peer);
    if (!t.requesters.empty() || t.by_hand)
        return;
    // No down notification is sent, as the list of requesters is empty by now. t is a reference
    // into the map, so take_down() must come before the erase.
    take_down(name, t);
    tunnels_.erase(it);
}

// --- Control face --------------------------------------------------------------------------

ekkono te_service::set_tunnel(const sr_te_tunnel_set_msg &m, uint32_t *told, std::string *why)
{
    *told = 0;
    if (!valid_name(m.name)) {
        *why = "a tunnel name has 1 to " + std::to_string(SR_TE_NAME_MAX) + " characters";
        return SR_ERR_BAD_ARGUMENT;
    }
    if (m.up && m.ifhandle == 0) {
        *why = "a tunnel that is up has an interface handle";
        return SR_ERR_BAD_ARGUMENT;
    }
    std::string name(m.name);
    // Makes the tunnel if no client has asked for it yet; a client that adds the name later is
    // then told the state set here.
    tunnel &t = tunnels_[name];
    // take_down() below leaves state, handle and label in place, so the comparison further down
    // still sees the old values.
    bool was_up = t.state == SR_TE_TUNNEL_UP;
    // What auto mode made for the tunnel goes: it is set by hand from now on.
    take_down(name, t);
    t.by_hand = true;
    if (m.up) {
        // A tunnel that stays up with new values is reported down, then up. Going from handle 7 to
        // 9 with the same label sends both; repeating handle 9 sends nothing and leaves *told at
        // 0. Only the up notifications are counted in *told.
        bool changed = was_up && (t.ifhandle != m.ifhandle || t.label != m.binding_label);
        if (changed)
            (void)tell_requesters(name, t, false);
        t.state = SR_TE_TUNNEL_UP;
        t.ifhandle = m.ifhandle;
        t.label = m.binding_label;
        if (!was_up || changed)
            *told = tell_requesters(name, t, true);
        return 0;
    }
    // Only a tunnel already down is passed over: one still pending changes state here too, so its
    // requesters are told.
    bool was_down = t.state == SR_TE_TUNNEL_DOWN;
    t.state = SR_TE_TUNNEL_DOWN;
    t.ifhandle = 0;
    t.label = 0;
    if (!was_down)
        *told = tell_requesters(name, t, false);
    return 0;
}

// Turning auto mode off stops only later bring-ups; tunnels that are up stay up. Turning it on,
// even when it is on already, tries every pending tunnel that still has a requester, including
// those whose earlier attempt failed.
void te_service::set_auto(bool on)
{
    auto_ = on;
    if (!on)
        return;
    for (auto &[name, t] : tunnels_)
        if (t.state == SR_TE_TUNNEL_PENDING && !t.requesters.empty())
            bring_up(name, t);
}

// Clients that have not sent init are skipped and take the value from enabled_ when they do. Those
// already at the wanted value hear nothing, so repeating a setting is silent.
void te_service::set_enabled(bool on)
{
    enabled_ = on;
    for (auto &[peer, c] : clients_) {
        if (!c.ready || c.enabled == on)
            continue;
        c.enabled = on;
        if (!on) {
            // Its tunnels go: flush, each one that was up reported down.
            send_empty(peer, SR_TE_NOTIFY_FLUSH);
            // Must come before drop_requests(), which empties c.tunnels and can erase the tunnels
            // the loop looks up.
            for (const std::string &name : c.tunnels) {
                auto it = tunnels_.find(name);
                if (it != tunnels_.end() && it->second.state == SR_TE_TUNNEL_UP)
                    (void)tell(peer, name, it->second, false);
            }
            // The requests are forgotten, not paused: after enabling, a client has to add its
            // tunnels again. Tunnels set by hand survive without requesters.
            drop_requests(peer, c);
        }
        sr_writer w;
        sr_write(w, sr_te_value_msg{on ? 1u : 0u});
        (void)server().notify(peer, SR_SVC_TE, SR_TE_NOTIFY_STATE, w);
    }
}

// Only asks; the tunnels and requests held here stay as they are. The count is of ready clients,
// disabled ones included, whether or not the notification got through.
uint32_t te_service::replay()
{
    uint32_t asked = 0;
    for (auto &[peer, c] : clients_)
        if (c.ready) {
            send_empty(peer, SR_TE_NOTIFY_REPLAY);
            asked++;
        }
    return asked;
}

// Drops the clients and their requests only. Auto mode, the enabled setting, tunnels set by hand,
// and the numbers and labels remembered for names all carry over.
void te_service::restart()
{
    // The ids are copied first because records are erased from clients_ in the loop below, which
    // would break an iteration over the map itself.
    std::vector<uint64_t> peers;
    for (auto &[id, c] : clients_)
        peers.push_back(id);
    for (uint64_t id : peers) {
        server().disconnect(id, "TE restarted");
        // Looked up anew after the disconnect, so the cleanup works both when
        // client_disconnected() has already removed the record and when it has not.
        auto it = clients_.find(id);
        if (it != clients_.end()) {
            drop_requests(id, it->second);
            clients_.erase(it);
        }
    }
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "TE restarted", false);
}

sr_te_clients_reply te_service::clients() const
{
    sr_te_clients_reply out;
    out.auto_mode = auto_;
    out.enabled = enabled_;
    for (const auto &[peer, c] : clients_) {
        sr_te_client_row row;
        row.name = c.name;
        row.pid = c.pid;
        row.proto_type = c.proto_type;
        row.ha_role = c.ha_role;
        row.issu_role = c.issu_role;
        row.enabled = c.enabled;
        // Tunnels are listed under the clients that asked for them: one with two requesters shows
        // up twice, and one set by hand that nobody asked for does not show up at all.
        for (const std::string &name : c.tunnels) {
            auto it = tunnels_.find(name);
            if (it == tunnels_.end())
                continue;
            row.tunnels.push_back(sr_te_tunnel_row{it->first, it->second.state, it->second.ifhandle, it->second.label});
        }
        out.clients.push_back(std::move(row));
    }
    return out;
}

// --- Client face ---------------------------------------------------------------------------

ekkono te_service::op_init(sr_request &req, const sr_te_init_msg &m, sr_writer &reply)
{
    // Checked before the record is touched, so a refused init leaves an earlier one and its
    // tunnels in force.
    if (m.proto_type != SR_TE_PROTO_IPV4 && m.proto_type != SR_TE_PROTO_IPV6)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "protocol type %u is neither 5 nor 6", m.proto_type);
    client &c = clients_[req.peer.id];
    // Saying it again starts the client afresh.
    drop_requests(req.peer.id, c);
    c.ready = true;
    c.proto_type = m.proto_type;
    c.ha_role = m.ha_role;
    c.issu_role = m.issu_role;
    c.enabled = enabled_;
    sr_write(reply, sr_te_value_msg{c.enabled ? 1u : 0u});
    return 0;
}

// The reply only says that the request was taken; the handle and label come in a notification, at
// once or when the tunnel comes up later.
ekkono te_service::op_tun_add(sr_request &req, const sr_te_tun_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = ready_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    // Counted before the checks below, so requests refused by them are included.
    adds_++;
    if (!c->enabled)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "auto-tunnels are disabled");
    if (!valid_name(m.name))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a tunnel name has 1 to %u characters", SR_TE_NAME_MAX);
    if (m.kind != SR_TE_TUN_P2P_AUTO)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "tunnel kind %u is not served", m.kind);
    std::string name(m.name);
    c->tunnels.insert(name);
    tunnel &t = tunnels_[name];
    // Has to precede bring_up(), which tells the requesters listed at that moment; otherwise this
    // client would miss the news.
    t.requesters.insert(req.peer.id);
    // A pending tunnel waits here when auto mode is off, until set_auto() or set_tunnel() moves it
    // on. For one already up or down, only this client is told, since the others know.
    if (t.state == SR_TE_TUNNEL_PENDING) {
        if (auto_)
            bring_up(name, t);
    } else {
        (void)tell(req.peer.id, name, t, t.state == SR_TE_TUNNEL_UP);
    }
    return 0;
}

ekkono te_service::op_tun_del(sr_request &req, const sr_te_tun_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = ready_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    std::string name(m.name);
    // A name this client does not hold is no error and touches no tunnel. Deleting works for a
    // disabled client too, as only ready is required.
    if (c->tunnels.erase(name) != 0)
        release(name, req.peer.id);
    return 0;
}

// Answers the client's mark with the same notification; no tunnel or request changes.
ekkono te_service::op_eod(sr_request &req, sr_writer &reply)
{
    ekkono rc = 0;
    if (ready_client(req, reply, &rc) == nullptr)
        return rc;
    eods_++;
    send_empty(req.peer.id, SR_TE_NOTIFY_EOD);
    return 0;
}

ekkono te_service::op_ha_role(sr_request &req, const sr_te_value_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = ready_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    // Kept only to be shown by clients(); the next init overwrites it.
    c->ha_role = m.value;
    return 0;
}

ekkono te_service::op_issu_role(sr_request &req, const sr_te_value_msg &m, sr_writer &reply)
{
    ekkono rc = 0;
    client *c = ready_client(req, reply, &rc);
    if (c == nullptr)
        return rc;
    c->issu_role = m.value;
    return 0;
}

ekkono te_service::op_clients(sr_request &, sr_writer &reply)
{
    sr_write(reply, clients());
    return 0;
}

ekkono te_service::op_tunnel(sr_request &, const sr_te_tunnel_set_msg &m, sr_writer &reply)
{
    std::string why;
    uint32_t told = 0;
    ekkono rc = set_tunnel(m, &told, &why);
    if (rc != 0)
        return sr_fail(reply, rc, "%s", why.c_str());
    // Replies with the number of clients told, so 0 can also mean that nothing changed or nobody
    // asked for the tunnel.
    sr_write(reply, sr_te_value_msg{told});
    return 0;
}

ekkono te_service::op_auto(sr_request &, const sr_te_value_msg &m, sr_writer &reply)
{
    // Other values are refused before anything changes, rather than being taken as on.
    if (m.value > 1)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "auto mode is 1 (on) or 0 (off)");
    set_auto(m.value == 1);
    return 0;
}

ekkono te_service::op_enable(sr_request &, const sr_te_value_msg &m, sr_writer &reply)
{
    if (m.value > 1)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "auto-tunnels are 1 (enabled) or 0 (disabled)");
    set_enabled(m.value == 1);
    return 0;
}

ekkono te_service::op_replay(sr_request &, sr_writer &reply)
{
    sr_write(reply, sr_te_value_msg{replay()});
    return 0;
}

ekkono te_service::op_restart(sr_request &, sr_writer &)
{
    // Disconnects every connection in clients_, the caller's own included if it has a record
    // there.
    restart();
    return 0;
}
