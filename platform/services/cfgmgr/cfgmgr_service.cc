// The configuration-manager service, next to the store.
#include "cfgmgr/cfgmgr_service.h"

#include "cfgmgr.h"
#include "common/sr_server.h"
#include "store/store_service.h"

// Tells a process when the store has nothing left to replay to it under each partition it
// registered for. A registration is judged when op_register() makes it, and again each time the
// store reports the end of a replay through the callback that start() installs; both ways ask
// pending() and finish in tell_done(). The store's reports carry a pid, so the pid noted at
// connect links them to registrations, and several connections of one process are all served.
std::unique_ptr<sr_service> sr_service_make_cfgmgr()
{
    return std::make_unique<cfgmgr_service>();
}

cfgmgr_service::cfgmgr_service() : sr_service(SR_SVC_CFGMGR, "cfgmgr")
{
    add_operation(SR_CFGMGR_OP_REGISTER, "register", &cfgmgr_service::op_register);
    add_operation(SR_CFGMGR_OP_LIST, "list", &cfgmgr_service::op_list);
}

// The store is another service of the same server, added before this one.
ekkono cfgmgr_service::start(std::string *)
{
    // Without a store the start still succeeds; pending() then answers false, so registrations are
    // done as soon as they are made.
    if (auto *store = server().service<store_service>())
        store->config().on_replay_end(
            [this](uint32_t pid, const std::vector<std::string> &patterns, ekkono code) {
                replay_ended(pid, patterns, code);
            });
    return 0;
}

void cfgmgr_service::client_connected(const sr_peer &peer)
{
    cfgmgr_client &c = clients_[peer.id];
    c.peer = peer.id;
    c.name = peer.name;
    c.pid = peer.pid;
}

void cfgmgr_service::client_disconnected(const sr_peer &peer)
{
    clients_.erase(peer.id);
}

bool cfgmgr_service::pending(const cfgmgr_client &c, std::string_view partition) const
{
    auto *store = const_cast<cfgmgr_service *>(this)->server().service<store_service>();
    return store != nullptr && store->config().replay_pending(c.pid, partition);
}

void cfgmgr_service::tell_done(const cfgmgr_client &c, const cfgmgr_registration &r)
{
    sr_writer w;
    sr_write(w, sr_cfgmgr_eoc_msg{r.partition, r.code});
    server().notify(c.peer, SR_SVC_CFGMGR, SR_CFGMGR_NOTIFY_EOC, w);
}

void cfgmgr_service::replay_ended(uint32_t pid, const std::vector<std::string> &patterns, uint32_t code)
{
    for (auto &[id, c] : clients_) {
        if (c.pid != pid)
            continue;
        for (cfgmgr_registration &r : c.regs) {
            // Skipping finished registrations keeps a later replay from announcing the same end a
            // second time.
            if (r.done || !store_config::patterns_under(patterns, r.partition))
                continue;
            // The first failure stays: replays ending with 0, 5 and 7 leave 5.
            if (r.code == 0)
                r.code = code;
            // Other replays under the partition may still be outstanding; the registration then
            // goes on waiting and carries its code along.
            if (!pending(c, r.partition)) {
                r.done = true;
                tell_done(c, r);
            }
        }
    }
}

ekkono cfgmgr_service::op_register(sr_request &req, const sr_cfgmgr_register_msg &m, sr_writer &reply)
{
    auto it = clients_.find(req.peer.id);
    if (it == clients_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a configuration-manager connection");
    if (m.flags != 0)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "unknown registration flags 0x%x", m.flags);
    // The whole list is checked before the first partition is stored, so a refused request leaves
    // earlier registrations untouched.
    for (std::string_view p : m.partitions)
        if (p.empty() || p[0] != '/' || p.size() >= CFGMGR_PARTITION_SIZE)
            return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a partition is an absolute path of 1 to %d bytes",
                           CFGMGR_PARTITION_SIZE - 1);
    cfgmgr_client &c = it->second;
    sr_cfgmgr_status_msg status{m.id, {}};
    std::vector<const cfgmgr_registration *> done_now;
    for (std::string_view p : m.partitions) {
        cfgmgr_registration *r = nullptr;
        for (cfgmgr_registration &old : c.regs)
            if (old.partition == p)
                r = &old;
        // Overwriting the entry also clears an earlier done flag and failure code. A partition
        // named twice in one request shares one entry but still gets two status codes.
        if (r == nullptr)
            r = &c.regs.emplace_back();
        *r = cfgmgr_registration{std::string(p), !pending(c, p), 0};
        status.codes.push_back(r->done ? CFGMGR_EOC_ALREADY_DONE : 0);
    }
    sr_writer w;
    sr_write(w, status);
    // The status goes ahead of any end of configuration, with its codes in the order the
    // partitions were given.
    server().notify(c.peer, SR_SVC_CFGMGR, SR_CFGMGR_NOTIFY_STATUS, w);
    for (std::string_view p : m.partitions)
        for (const cfgmgr_registration &r : c.regs)
            if (r.partition == p && r.done)
                tell_done(c, r);
    return 0;
}

ekkono cfgmgr_service::op_list(sr_request &, sr_writer &reply)
{
    sr_cfgmgr_list_reply list;
    for (auto &[id, c] : clients_)
        for (const cfgmgr_registration &r : c.regs)
            list.rows.push_back({c.name, c.pid, r.partition, r.done, r.code});
    sr_write(reply, list);
    return 0;
}
