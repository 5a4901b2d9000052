// The interface manager as a platformd service.
//
// It keeps the router's interfaces: name, handle, type, location, state and,
// per address family, the addresses and the id of the unicast table the
// interface is bound to. Bindings are the registry's (platformctl intf-table): the
// manager follows them in-process and takes the family's default unicast
// table for an interface the registry has not bound.
//
// A handle belongs to its name for good: an interface deleted and created
// again gets its old handle back, so that bindings made meanwhile still
// apply. That holds across platformd restarts too: the names and their
// handles are kept in the run directory ("state/intf-handles", one
// "<handle> <name>" line per name, appended after each batch that gave out
// handles) and loaded at start, so that an interface created again after a
// restart meets the route processes, which outlive platformd, under the
// handle they know it by. The interfaces themselves are not kept.
//
// Processes bind a connection and register, per callback handle, for the
// state (attribute 1) and the addresses of one family (attribute 75) of
// interfaces named one by one, by handle, or all at once (wildcard). The
// control face changes interfaces in batches: a batch is applied whole, then
// every registered callback gets one bulk notification holding one record
// per interface that changed for it, built by comparing the interface before
// and after the batch. A registration is first told what exists, as create
// records. Every notification is written before the reply to the request
// that caused it. Registrations belong to their connection; a restart of the
// manager drops every connection, interfaces stay.
//
// A connection whose hello named this service:
//
//   CONNECTED --bind----------------------------------> BOUND (may register)
//   any       --its socket closes, or a restart-------> (gone, with its registrations)
//
// Queries need no binding.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/sr_service.h"
#include "sr_im_proto.h"

class im_service : public sr_service {
public:
    im_service();

    // --- Control face, for in-process fixtures ---
    // Applies a batch of changes in order, then notifies; one result per change.
    std::vector<sr_im_apply_result> apply(const std::vector<sr_im_change> &changes);
    // One-change batches.
    ekkono create(const std::string &name, uint16_t iftype, uint32_t location, uint32_t *ifhandle);
    ekkono remove(const std::string &name);
    ekkono set_state(const std::string &name, uint32_t state);
    ekkono addr_add(const std::string &name, uint32_t afi, const sr_im_addr &addr);
    ekkono addr_del(const std::string &name, uint32_t afi, const uint8_t *addr, uint8_t prefix_len);
    // Interfaces in handle order ("" every one).
    sr_im_show_reply show(const std::string &name);
    // Drops every interface-manager connection.
    void restart();
    size_t interface_count() const { return intfs_.size(); }
    // The state of the named interface (IMC_STATE_*; IMC_STATE_UNKNOWN when
    // there is none).
    uint32_t state_of(const std::string &name) const;
    // Called after every batch of changes, once its notifications are out
    // (object tracking follows interface states through it).
    void observe_batches(std::function<void()> fn) { batch_observers_.push_back(std::move(fn)); }
    size_t bound_client_count() const;

    // Loads the names and handles of earlier runs.
    ekkono start(std::string *why) override;
    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

    // Registration bits of one interface for one callback.
    enum : uint32_t { REG_STATE = 0x1, REG_IPV4 = 0x2, REG_IPV6 = 0x4 };

private:
    struct intf {
        std::string name;
        uint32_t ifhandle = 0;
        uint16_t iftype = 0;
        uint32_t location = 0;
        uint32_t state = 0;
        sr_im_addr_list lists[SR_IM_AFI_COUNT];  // IPv4 primary first
    };
    struct regs {
        uint32_t wildcard = 0;
        std::unordered_map<std::string, uint32_t> by_name;
        std::unordered_map<uint32_t, uint32_t> by_handle;
        uint32_t mask_for(const intf &i) const;
    };
    enum class conn_state { CONNECTED, BOUND };
    struct client {
        std::string name;
        conn_state state = conn_state::CONNECTED;
        std::map<uint32_t, regs> by_cb;  // by callback handle
    };
    // An interface changed by the batch under way, as it was before it.
    struct touched {
        uint32_t ifhandle;
        bool existed;
        intf before;
    };

    ekkono op_bind(sr_request &req, const sr_im_bind &m, sr_writer &reply);
    ekkono op_attr_register(sr_request &req, const sr_im_reg_request &m, sr_writer &reply);
    ekkono op_attr_query(sr_request &req, const sr_im_query_request &m, sr_writer &reply);
    ekkono op_intf_info(sr_request &req, const sr_im_info_request &m, sr_writer &reply);
    ekkono op_intf_find(sr_request &req, const sr_im_find_request &m, sr_writer &reply);
    ekkono op_apply(sr_request &req, sr_writer &reply);
    ekkono op_show(sr_request &req, const sr_im_show_request &m, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    // Changes.
    // Applies `count` changes, each the one `next` gives, then notifies.
    std::vector<sr_im_apply_result> apply_each(size_t count, const std::function<const sr_im_change *()> &next);
    ekkono apply_one(const sr_im_change &c, uint32_t *ifhandle);
    ekkono do_create(const sr_im_change &c, uint32_t *ifhandle);
    ekkono do_addr_add(intf &i, const sr_im_change &c);
    ekkono do_addr_del(intf &i, const sr_im_change &c);
    intf *find(const std::string &name);
    std::vector<const intf *> in_handle_order() const;
    void touch(uint32_t ifhandle);
    void refresh_tables(intf &i);
    void binding_changed(uint32_t ifhandle);
    void follow_registry();
    void keep_handles();

    // Registrations.
    ekkono check_entry(uint32_t kind, const sr_im_reg_entry &e, uint32_t *mask) const;
    ekkono register_entry(regs &r, uint32_t kind, const sr_im_reg_entry &e, uint32_t mask);

    // Notifications.
    void flush();
    bool build_record(const touched &t, const intf *now, uint32_t mask, sr_im_record *rec) const;
    void send_records(uint64_t peer, uint32_t cb, const std::vector<sr_im_record> &records);

    // Hashed by handle; shown and replayed in handle order.
    std::unordered_map<uint32_t, intf> intfs_;
    intf *found_ = nullptr;                               // the last found by name
    std::unordered_map<std::string, uint32_t> handles_;  // every name ever created
    uint32_t next_handle_;
    std::vector<std::function<void()>> batch_observers_;
    std::string handles_file_;     // empty: handles are not kept
    std::string handles_pending_;  // lines of the batch under way
    std::map<uint64_t, client> clients_;  // connections whose hello named this service
    // A bulk built once for every wildcard callback of one attribute mask.
    struct shared_bulk {
        uint32_t mask = 0;      // 0: not built in this flush
        bool reusable = false;  // `w` holds every record of the mask in one bulk
        bool empty = false;     // no record for the mask
        sr_writer w;
    };

    std::vector<touched> touched_;
    std::vector<shared_bulk> shared_bulks_;  // kept from one flush to the next
    sr_writer own_bulk_;
    std::unordered_map<uint32_t, size_t> touched_at_;
    bool following_registry_ = false;
};
