// Traffic engineering as a platformd service: point-to-point auto-tunnels
// over explicit paths.
//
// A client connection says who it is (INIT: protocol type 5 or 6, node role,
// upgrade role) and is told whether auto-tunnels are enabled (the service's
// setting, on at start); it then asks for tunnels by name. Each tunnel's
// state reaches every client that asked for it as a notification: up with
// an interface handle and a binding label, or down. A tunnel is pending
// until it is set by hand (the control face), or, in auto mode, comes up at
// once on a "tunnel-te<N>" interface the service creates in the interface
// manager, with a binding label from the label source; N and the label stay
// the tunnel name's for the service's life, so that a client that comes
// back finds its tunnel as it was. A tunnel that changes its handle or
// label while up is reported down first, then up.
//
// A connection whose hello named this service:
//
//   CONNECTED --INIT--------------------------------------------------> READY
//   READY     --tunnel add/delete, end of data (answered by ours), roles--> READY
//   READY     --auto-tunnels disabled: flush, its up tunnels down, state 0,
//               its requests dropped-----------------------------------> READY (refuses adds)
//   READY     --auto-tunnels enabled: state 1 (the client replays)------> READY
//   any       --its socket closes, or a restart------------------------> (gone, with its requests)
//
// A tunnel lives while a client asks for it or once it was set by hand (it
// then stays as set); an auto-made tunnel nobody asks for any more goes,
// with its interface.
#pragma once
#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/sr_service.h"
#include "sr_te_proto.h"

// Where auto mode takes a tunnel's binding label from, when set (tests).
// Without one, the label database of the same platformd, in the name of
// TE_LABEL_OWNER, asked for the label the tunnel name had before; without
// that service, a counter from TE_SERVICE_FIRST_LABEL that gives a tunnel
// name the same label every time.
struct te_label_source {
    // A binding label for the named tunnel: 0 with *label set, or a code.
    ekkono (*alloc)(void *ctx, std::string_view tunnel, uint32_t *label);
    // The tunnel no longer holds the label.
    void (*release)(void *ctx, std::string_view tunnel, uint32_t label);
    void *ctx;
};

class te_service : public sr_service {
public:
    static constexpr uint32_t TE_SERVICE_FIRST_LABEL = 24000;
    static constexpr const char *TE_LABEL_OWNER = "te";

    te_service();

    void set_label_source(const te_label_source *source) { label_source_ = source; }

    // --- Control face, for in-process fixtures ---
    // Sets a tunnel by hand (up with handle and label, or down); *told counts
    // the clients that heard of a change.
    ekkono set_tunnel(const sr_te_tunnel_set_msg &m, uint32_t *told, std::string *why);
    void set_auto(bool on);
    void set_enabled(bool on);
    // Asks every client that said who it is to replay; the number asked.
    uint32_t replay();
    // Drops every client connection; tunnels set by hand stay.
    void restart();
    sr_te_clients_reply clients() const;
    bool auto_mode() const { return auto_; }
    // Tunnel requests and ends of data the clients sent since start.
    uint64_t adds_received() const { return adds_; }
    uint64_t eods_received() const { return eods_; }

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    struct tunnel {
        uint32_t state = SR_TE_TUNNEL_PENDING;
        uint32_t ifhandle = 0;
        uint32_t label = 0;
        bool by_hand = false;
        std::string ifname;  // the interface auto mode made, "" none
        bool labelled = false;  // the label came from the label source
        std::set<uint64_t> requesters;
    };
    struct client {
        std::string name;
        uint32_t pid = 0;
        bool ready = false;  // said who it is
        uint32_t proto_type = 0;
        uint32_t ha_role = 0;
        uint32_t issu_role = 0;
        bool enabled = false;
        std::set<std::string> tunnels;
    };

    ekkono op_init(sr_request &req, const sr_te_init_msg &m, sr_writer &reply);
    ekkono op_tun_add(sr_request &req, const sr_te_tun_msg &m, sr_writer &reply);
    ekkono op_tun_del(sr_request &req, const sr_te_tun_msg &m, sr_writer &reply);
    ekkono op_eod(sr_request &req, sr_writer &reply);
    ekkono op_ha_role(sr_request &req, const sr_te_value_msg &m, sr_writer &reply);
    ekkono op_issu_role(sr_request &req, const sr_te_value_msg &m, sr_writer &reply);
    ekkono op_clients(sr_request &req, sr_writer &reply);
    ekkono op_tunnel(sr_request &req, const sr_te_tunnel_set_msg &m, sr_writer &reply);
    ekkono op_auto(sr_request &req, const sr_te_value_msg &m, sr_writer &reply);
    ekkono op_enable(sr_request &req, const sr_te_value_msg &m, sr_writer &reply);
    ekkono op_replay(sr_request &req, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    client *ready_client(const sr_request &req, sr_writer &reply, ekkono *rc);
    // Tells one client a tunnel's state; false when the connection is gone.
    bool tell(uint64_t peer, const std::string &name, const tunnel &t, bool up);
    uint32_t tell_requesters(const std::string &name, const tunnel &t, bool up);
    void send_empty(uint64_t peer, uint16_t notification);
    // Auto mode: an interface and a label, then up to every requester.
    void bring_up(const std::string &name, tunnel &t);
    // Gives back what auto mode took for the tunnel.
    void take_down(const std::string &name, tunnel &t);
    // The client no longer asks for the tunnel; it goes when nobody does.
    void release(const std::string &name, uint64_t peer);
    void drop_requests(uint64_t peer, client &c);
    ekkono alloc_label(const std::string &name, uint32_t *label);

    std::map<std::string, tunnel> tunnels_;
    std::map<uint64_t, client> clients_;  // by connection
    std::map<std::string, uint32_t> numbers_;  // N of each tunnel-te<N>, by tunnel name
    uint32_t next_number_ = 1;
    std::map<std::string, uint32_t> own_labels_;  // the binding label each tunnel name had, by name
    uint32_t next_label_ = TE_SERVICE_FIRST_LABEL;
    const te_label_source *label_source_ = nullptr;
    bool auto_ = false;
    bool enabled_ = true;
    uint64_t adds_ = 0;
    uint64_t eods_ = 0;
};
