// The BFD server as a platformd service.
//
// A process binds one BFD connection (its name and bind flags) and then
// creates and deletes sessions in batches; each entry of a batch is answered
// with its own status. The server keeps every session it was given, keyed by
// (kind, interface handle, VRF, destination, source), with its timers, its
// state and the name of the client that created it; a session outlives its
// client's connection, so that a client that binds again finds it, offers it
// again and, with end of replay, lets the server drop what it did not offer.
//
// Session states:
//
//     INIT --control: up/down/unconfigured, or auto mode at create--> UP/DOWN/ADMIN_DOWN
//     any  --control: another state--> that state
//     any  --delete, end of replay without it, restart--> (gone)
//
// Every state change goes to the client that owns the session; the changes
// one request makes reach each client in one message, before the request's
// reply. A create of a session the server already holds updates its timers,
// makes the creator its owner and tells it the session's state when it has
// one (a client offering its sessions again learns where they stand).
//
// The control face lists sessions, sets states, marks interfaces on which
// BFD is unsupported (their single-hop creates are answered with the client
// library's unsupported-interface code), turns on a mode in which every
// session taken comes up at once, asks a client to bind again, restarts the
// server (every session forgotten, every client dropped) and arms a status
// for the next entries of create or delete batches (the fault face refuses
// whole batches).
#pragma once
#include <map>
#include <set>
#include <string>
#include <string>
#include <vector>

#include "common/sr_service.h"
#include "sr_bfd_proto.h"

struct bfd_client {
    uint64_t peer = 0;
    std::string name;
    uint32_t pid = 0;
    bool bound = false;
    uint32_t bind_flags = 0;
    uint32_t active_flags = 0;  // from go-active
    bool nsr_told = false;
    uint32_t nsr_capability = 0;
    uint32_t end_of_replays = 0;
};

struct bfd_session {
    uint32_t state = SR_BFD_SESSION_INIT;
    uint32_t interval = 0;
    uint32_t multiplier = 0;
    const std::string *client = nullptr;  // name of the client that created it (in names_)
    uint64_t peer = 0;   // its connection, 0 while it has none
    bool stale = false;  // its client bound again and has not offered it yet
};

class bfd_service : public sr_service {
public:
    bfd_service();

    // Control face, for in-process fixtures.
    const std::map<sr_bfd_key, bfd_session> &sessions() const { return sessions_; }
    // Sessions changed.
    uint32_t set_state(const sr_bfd_set_state_msg &m);
    void set_unsupported(uint32_t ifh, bool on);
    void set_auto_up(bool on) { auto_up_ = on; }
    void inject(uint16_t operation, uint32_t status, uint32_t count);
    ekkono rebind(std::string_view process, uint32_t event, std::string *why);
    void restart();
    const bfd_client *client(std::string_view process) const;
    size_t client_count() const { return clients_.size(); }
    // Notification messages sent since start (one per client per request).
    uint64_t messages_sent() const { return messages_sent_; }
    // The operations of the last batches taken, in order (create, delete, ...).
    const std::vector<uint16_t> &batches() const { return batches_; }

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    struct injection {
        uint32_t status = 0;
        uint32_t count = 0;
    };

    bfd_client *bound_client(uint64_t peer);
    void queue_change(const bfd_session &s, const sr_bfd_key &key);
    void send_changes();
    uint32_t create_one(bfd_client &c, const sr_bfd_entry &e);
    uint32_t delete_one(const sr_bfd_entry &e);
    bool take_injection(injection &inj, uint32_t *status);
    void note_batch(uint16_t operation);
    ekkono op_bind(sr_request &req, const sr_bfd_bind_msg &m, sr_writer &reply);
    ekkono op_create(sr_request &req, const sr_bfd_batch_msg &m, sr_writer &reply);
    ekkono op_delete(sr_request &req, const sr_bfd_batch_msg &m, sr_writer &reply);
    ekkono op_value(sr_request &req, const sr_bfd_value_msg &m, sr_writer &reply);
    ekkono op_end_of_replay(sr_request &req, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_set_state(sr_request &req, const sr_bfd_set_state_msg &m, sr_writer &reply);
    ekkono op_unsupported(sr_request &req, const sr_bfd_unsupported_msg &m, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);
    ekkono op_auto_up(sr_request &req, const sr_bfd_value_msg &m, sr_writer &reply);
    ekkono op_inject(sr_request &req, const sr_bfd_inject_msg &m, sr_writer &reply);
    ekkono op_rebind(sr_request &req, const sr_bfd_rebind_msg &m, sr_writer &reply);

    std::map<uint64_t, bfd_client> clients_;  // by connection
    std::set<std::string> names_;              // every client name a session named, kept once
    std::map<sr_bfd_key, bfd_session> sessions_;
    std::set<uint32_t> unsupported_;
    bool auto_up_ = false;
    injection inject_create_;
    injection inject_delete_;
    // Changes the request being handled makes, per client connection.
    std::map<uint64_t, sr_bfd_state_msg> pending_;
    uint64_t messages_sent_ = 0;
    std::vector<uint16_t> batches_;
};
