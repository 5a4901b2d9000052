// SR path computation as a platformd service.
//
// It keeps SR policies by colour and end-point (4 or 16 address bytes),
// each with an optional name, a state (up or down), an SR-TE interface
// handle and a binding label, as the control face sets them. Processes
// connect (protocol type, instance name, roles), register their interest
// in policies by name or by colour and end-point, and say when their
// configuration has been replayed (IGP end of configuration, end of data).
//
// A registration for an existing policy is answered with the policy's
// notification; every later change of a policy goes to each client that
// registered for it. The changes one request makes reach each client as
// one notification listing every policy, before the request's reply. A
// policy is named in a notification when the client registered it by name,
// or when names are on. A client's end of data is answered with the
// service's own, ahead of the reply.
//
// A connection whose hello named this service:
//
//   OPEN      --connect: registrations and ends forgotten----------> CONNECTED
//   CONNECTED --register, igp-eoc, eod, role------------------------> CONNECTED
//   any       --its socket closes, or a restart---------------------> (gone, with its registrations)
//
// A request other than connect from a connection that has not connected is
// refused. Policies outlive every client and the service's restart (which
// only drops the connections); they go with platformd. Deleting a policy
// tells its clients down.
#pragma once
#include <stdint.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/sr_service.h"
#include "sr_srpce_proto.h"

class srpce_service : public sr_service {
public:
    srpce_service();

    // --- Control face, for in-process fixtures ---
    // Defines, changes or deletes one policy (see sr_pce_policy_ctl).
    ekkono policy(const sr_pce_policy_ctl &m, std::string *why);
    // Brings every keyed policy up or down; none changes unless all exist.
    // *changed counts those whose state moved.
    ekkono set_state(const sr_pce_set_msg &m, uint32_t *changed, std::string *why);
    void set_names(bool on) { names_ = on; }
    // A replay request to every connected client; the number asked.
    uint32_t replay();
    // Drops every connection; policies stay.
    void restart();
    sr_pce_policies_reply policies() const;
    sr_pce_clients_reply clients() const;
    // Notification messages sent since start.
    uint64_t messages_sent() const { return messages_sent_; }

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

    // A policy's key: colour, then the end-point's bytes.
    using key = std::pair<uint32_t, std::string>;

private:
    struct policy_rec {
        std::string name;  // empty: none
        uint8_t state = SR_PCE_STATE_DOWN;
        uint32_t ifh = 0;
        uint32_t label = 0;
    };
    struct client {
        std::string name;
        uint32_t pid = 0;
        bool connected = false;
        std::string instance;
        uint32_t proto = 0;
        uint32_t ha_role = 0;
        uint32_t issu_role = 0;
        bool igp_eoc = false;
        bool eod = false;
        std::set<std::string> names;
        std::set<key> keys;
    };

    ekkono op_connect(sr_request &req, const sr_pce_connect_msg &m, sr_writer &reply);
    ekkono op_register(sr_request &req, const sr_pce_reg_msg &m, sr_writer &reply);
    ekkono op_igp_eoc(sr_request &req, sr_writer &reply);
    ekkono op_eod(sr_request &req, sr_writer &reply);
    ekkono op_role(sr_request &req, const sr_pce_role_msg &m, sr_writer &reply);
    ekkono op_clients(sr_request &req, sr_writer &reply);
    ekkono op_policies(sr_request &req, sr_writer &reply);
    ekkono op_policy(sr_request &req, const sr_pce_policy_ctl &m, sr_writer &reply);
    ekkono op_set(sr_request &req, const sr_pce_set_msg &m, sr_writer &reply);
    ekkono op_names(sr_request &req, const sr_pce_value_msg &m, sr_writer &reply);
    ekkono op_replay(sr_request &req, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    client *connected_client(const sr_request &req, sr_writer &reply, ekkono *rc);
    ekkono check_policy_ctl(const sr_pce_policy_ctl &m, std::string *why) const;
    // Queues the policy's notification for every client registered for it.
    void tell_watchers(const key &k, const policy_rec &p, uint32_t event);
    void queue(uint64_t peer, const client &c, const key &k, const policy_rec &p, uint32_t event);
    void send_changes();
    void send_plain(uint64_t peer, uint16_t operation);

    std::map<key, policy_rec> policies_;
    std::map<std::string, key> by_name_;
    std::map<uint64_t, client> clients_;  // by connection
    bool names_ = false;
    // What the request being handled tells each client connection.
    struct pending_policy {
        key k;
        policy_rec p;
        uint32_t event;
        bool named;
    };
    std::map<uint64_t, std::vector<pending_policy>> pending_;
    uint64_t messages_sent_ = 0;
};
