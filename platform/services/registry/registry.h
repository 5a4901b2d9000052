// The VRF and table registry: VRFs, their tables and table ids, interface
// bindings, the registrations of its clients and the co-location lists of
// its producers.
//
// Definitions (VRFs, tables, bindings) are the operator's, made through the
// control face; they survive a restart of the registry. Registrations and
// producer state belong to a connection: they go when the connection goes,
// and a restart drops every connection. A registration handle is valid
// until its client unregisters it or its connection drops; after a
// reconnect a client registers again and gets new handles (handles are
// never reused).
//
// Every change is notified at once, through the sink, to every registration
// it matches (clients in connection order, registrations in handle order);
// a registration is first told, the same way, what already exists. The
// sink's owner writes notifications before the reply to the request that
// caused them.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ekko.h"
#include "sr_registry_proto.h"

namespace sr_services {

using registry_client_id = uint64_t;

// What the registry keeps and reports is what its messages carry.
using registry_vrf = sr_registry_vrf;
using registry_table = sr_registry_table;
using registry_binding = sr_registry_binding;
using registry_row = sr_registry_row;
using registry_reg_result = sr_registry_reg_result;
using registry_table_event = sr_registry_table_event;
using registry_intf_event = sr_registry_intf_event;
using registry_registration = sr_registry_registration;
using registry_tdl_change = sr_registry_tdl_change;
using registry_burst = sr_registry_burst;

enum registry_row_kind : uint32_t {
    REGISTRY_ROW_TBL_BY_VR = 1,        // every table of the virtual router (table name "" = any)
    REGISTRY_ROW_TBL_BY_VRF_NAME = 2,  // the tables of one VRF and table name
    REGISTRY_ROW_INTF_TBL_ALL = 3,     // bindings of every interface (table name "" = any)
    REGISTRY_ROW_INTF_TBL_BY_IFH = 4,  // bindings of one interface handle
};

class registry_sink {
public:
    virtual ~registry_sink() = default;
    virtual void table_event(registry_client_id client, const registry_table_event &ev) = 0;
    virtual void intf_table_event(registry_client_id client, const registry_intf_event &ev) = 0;
};

struct registry_client_view {
    registry_client_id id;
    std::string name;
    std::vector<registry_registration> registrations;
};

struct registry_producer_view {
    registry_client_id id;
    std::string name;
    std::vector<registry_burst> bursts;  // the most recent ones, oldest first
    std::map<uint32_t, std::vector<uint32_t>> colocation;
};

class registry {
public:
    explicit registry(registry_sink *sink);

    // --- Control face ---
    ekkono vrf_define(const std::string &name, uint32_t *vrfid);
    // Deletes the VRF's tables first; the VRF "default" stays.
    ekkono vrf_delete(const std::string &name);
    // The table "default" of the VRF "default" gets its family's fixed id;
    // other tables get a new id, the same one again if they come back, also
    // after a restart when the ids are kept in a file (keep_ids_in).
    ekkono table_define(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi,
                        uint32_t *tableid);
    ekkono table_delete(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi);
    // One table per afi and safi: binding another table of the same family
    // first unbinds the previous one.
    ekkono intf_bind(uint32_t ifhandle, uint32_t tableid, const std::string &ifname);
    // Table id 0: every table of the interface.
    ekkono intf_unbind(uint32_t ifhandle, uint32_t tableid);
    // Loads the table ids of earlier runs from the file (one
    // "<id> <vrf> <table>" line per table, the family in the id) and appends
    // each id given out later. A last line cut short is dropped; other
    // damage is a code with the reason in *why.
    ekkono keep_ids_in(const std::string &file, std::string *why);
    // Forgets every client and producer; returns their ids so that their
    // connections can be closed.
    std::vector<registry_client_id> restart();

    std::vector<registry_vrf> vrfs() const;
    std::vector<registry_table> tables() const;
    std::vector<registry_binding> bindings() const;
    std::vector<registry_client_view> clients() const;
    std::vector<registry_producer_view> producers() const;
    // The table an interface is bound to for one afi and safi, 0 for none.
    uint32_t bound_table(uint32_t ifhandle, uint32_t afi, uint32_t safi) const;
    // Called with the interface handle whenever a change of its bindings is
    // notified, for services in platformd that follow bindings: they read
    // bound_table() then (a move to another table calls it twice).
    void set_binding_observer(std::function<void(uint32_t ifhandle)> observer) { observer_ = std::move(observer); }

    // --- Clients ---
    void client_connect(registry_client_id id, const std::string &name);
    void client_disconnect(registry_client_id id);
    std::vector<registry_reg_result> notif_reg(registry_client_id id, const std::vector<registry_row> &rows);
    // Handles the client does not hold are skipped; the first such is reported.
    ekkono notif_unreg(registry_client_id id, const std::vector<uint64_t> &handles);

    // --- Producers ---
    void producer_connect(registry_client_id id, const std::string &name);
    void producer_disconnect(registry_client_id id);
    ekkono tdl_op(registry_client_id id, uint32_t kind, uint32_t op);
    ekkono modify_tdl(registry_client_id id, uint32_t flags, uint32_t op, uint32_t tableid,
                      const std::vector<uint32_t> &tableids);

    static constexpr size_t BURSTS_KEPT = 32;

private:
    struct client {
        std::string name;
        std::map<uint64_t, registry_row> rows;  // by handle
    };
    struct producer {
        std::string name;
        std::vector<registry_burst> bursts;
        uint64_t next_burst = 1;
        std::map<uint32_t, std::vector<uint32_t>> colocation;
    };

    registry_table *find_table(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi);
    uint32_t table_id_for(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi);
    ekkono check_row(const registry_row &row) const;
    bool table_row_matches(const registry_row &row, const registry_table &t) const;
    bool intf_row_matches(const registry_row &row, uint32_t ifhandle, const registry_table &t) const;
    void notify_table(const registry_table &t, uint32_t event);
    void notify_binding(uint32_t ifhandle, const registry_table &t, uint32_t event);
    void notify_unbound_family(uint32_t ifhandle, uint32_t afi, uint32_t safi);
    void replay(registry_client_id id, uint64_t handle, const registry_row &row);
    void replay_table(registry_client_id id, uint64_t handle, const registry_table &t);
    void replay_bindings(registry_client_id id, uint64_t handle, const registry_row &row, uint32_t ifhandle,
                         const std::map<uint32_t, uint32_t> &slots);
    void unbind_table(uint32_t tableid);
    void record_change(producer &p, const registry_tdl_change &change);

    // A registration as notifications order them: by connection, then handle.
    using reg_ref = std::pair<registry_client_id, uint64_t>;
    void index_row(registry_client_id id, uint64_t handle, const registry_row &row);
    void unindex_row(registry_client_id id, uint64_t handle, const registry_row &row);
    const registry_row *row_of(const reg_ref &ref) const;
    std::vector<reg_ref> table_candidates(const registry_table &t) const;
    std::vector<reg_ref> intf_candidates(uint32_t ifhandle) const;

    registry_sink *sink_;
    std::function<void(uint32_t)> observer_;
    std::map<std::string, registry_vrf> vrfs_;
    std::map<uint32_t, registry_table> tables_;                   // by id
    std::unordered_map<std::string, uint32_t> by_names_;          // names and family -> id of a defined table
    // The registrations indexed by what they can match, so that a change
    // looks only at the registrations it may concern.
    std::set<reg_ref> table_wildcards_;                               // every table of the virtual router
    std::unordered_map<std::string, std::set<reg_ref>> table_named_;  // by VRF and table name
    std::set<reg_ref> intf_wildcards_;                                // bindings of every interface
    std::unordered_map<uint32_t, std::set<reg_ref>> intf_by_ifh_;     // bindings of one interface
    std::map<std::string, uint32_t> known_ids_;                   // names and family -> id, kept for good
    std::map<uint32_t, uint32_t> next_index_;                     // per afi/safi
    std::string ids_file_;                                        // empty: ids are not kept
    std::map<uint32_t, std::map<uint32_t, uint32_t>> bindings_;   // ifhandle -> (afi<<4|safi) -> tableid
    std::map<uint32_t, std::string> ifnames_;
    std::map<registry_client_id, client> clients_;
    std::map<registry_client_id, producer> producers_;
    uint32_t next_vrfid_ = 0;
    uint64_t next_handle_ = 1;
};

}  // namespace sr_services
