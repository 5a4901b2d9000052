// Object tracking as a platformd service.
//
// It keeps tracked objects by name: each is up (1) or down (2), either as
// the control face sets it or following the state of an interface in the
// interface manager (up while the interface is up; a missing interface is
// down). Processes bind one connection, get a handle, and register the
// names they follow, defined or not: a registration is answered with the
// object's current state as a notification (an undefined name is down),
// and every later change goes to each client registered for the name. The
// changes one request makes reach each client as one notification listing
// every (name, state), before the request's reply.
//
// A connection whose hello named this service:
//
//   CONNECTED --bind: a new handle; event 3 (start of day) sent------> BOUND
//   BOUND     --bind again: registrations dropped, a new handle, event 3--> BOUND
//   any       --its socket closes, or a restart---------------------> (gone, with its registrations)
//
// Objects outlive every client and the service's restart (which only drops
// the connections); they go with platformd. Deleting an object tells its
// clients down. Unregistering a name never registered succeeds.
#pragma once
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/sr_service.h"
#include "sr_objtrack_proto.h"

class objtrack_service : public sr_service {
public:
    objtrack_service();

    // --- Control face, for in-process fixtures ---
    ekkono define(const sr_ot_define_msg &m, std::string *why);
    ekkono remove(const std::string &name, std::string *why);
    // Sets the state of every named object; none changes unless all are
    // defined and set by hand. *changed counts those whose state moved.
    ekkono set_state(uint32_t state, const std::vector<std::string> &names, uint32_t *changed, std::string *why);
    // Event 3 to every bound client; the number told.
    uint32_t start_of_day();
    // Drops every connection; objects stay.
    void restart();
    sr_ot_list_reply list();
    sr_ot_clients_reply clients() const;
    // The effective state of a name (undefined: down).
    uint32_t state_of(const std::string &name);
    // Notification messages sent since start.
    uint64_t messages_sent() const { return messages_sent_; }

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    struct object {
        uint32_t state = SR_OT_STATE_DOWN;  // as set by hand
        uint32_t follow = SR_OT_FOLLOW_NONE;
        std::string ifname;
    };
    struct client {
        std::string name;
        uint32_t pid = 0;
        uint32_t handle = 0;  // 0 until bound
        std::set<std::string> names;
    };

    ekkono op_bind(sr_request &req, const sr_ot_bind_msg &m, sr_writer &reply);
    ekkono op_register(sr_request &req, const sr_ot_name_msg &m, sr_writer &reply);
    ekkono op_unregister(sr_request &req, const sr_ot_name_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_define(sr_request &req, const sr_ot_define_msg &m, sr_writer &reply);
    ekkono op_delete(sr_request &req, const sr_ot_name_msg &m, sr_writer &reply);
    ekkono op_set_state(sr_request &req, const sr_ot_set_state_msg &m, sr_writer &reply);
    ekkono op_clients(sr_request &req, sr_writer &reply);
    ekkono op_sod(sr_request &req, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    client *bound_client(const sr_request &req, uint32_t handle, sr_writer &reply, ekkono *rc);
    uint32_t effective(const object &o);
    void drop_registrations(uint64_t peer, client &c);
    // Queues the name's state for every client registered for it.
    void tell_watchers(const std::string &name, uint32_t state);
    void send_changes();
    void send_event(uint64_t peer, uint32_t event);
    void follow_interfaces();
    void interfaces_changed();

    std::map<std::string, object> objects_;
    std::map<uint64_t, client> clients_;                   // by connection
    std::map<std::string, std::set<uint64_t>> watchers_;  // registered connections by name
    // The effective state of each object that follows an interface, as last sent.
    std::map<std::string, uint32_t> followed_;
    bool following_ = false;
    uint32_t next_handle_ = 1;
    // Changes the request being handled makes, per client connection.
    std::map<uint64_t, std::vector<std::pair<std::string, uint32_t>>> pending_;
    uint64_t messages_sent_ = 0;
};
