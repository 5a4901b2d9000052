// The VRF and table registry as a platformd service.
//
// A process binds a registry connection as a client (registrations and
// their notifications) or as a producer (co-location bursts); what it did
// over the connection goes when the connection closes. The control face
// defines VRFs and tables, binds interfaces, shows clients and producers and
// restarts the registry: every registry connection is closed, definitions
// and bindings stay, and clients register again when they have reconnected.
// Registration handles are valid until unregistered or until their
// connection drops; a client that reconnects gets new ones.
#pragma once
#include <string>
#include <vector>

#include "common/sr_service.h"
#include "registry/registry.h"

class registry_service : public sr_service, private sr_services::registry_sink {
public:
    registry_service();
    // Table ids are kept in the run directory ("state/table-ids"): a table
    // defined again after a restart gets the id the route processes, which
    // outlive platformd, know it by. The definitions themselves are not kept.
    ekkono start(std::string *why) override;

    // Control face, for in-process fixtures.
    ekkono vrf_define(const std::string &name, uint32_t *vrfid);
    ekkono vrf_delete(const std::string &name);
    ekkono table_define(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi,
                        uint32_t *tableid);
    ekkono table_delete(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi);
    ekkono intf_bind(uint32_t ifhandle, uint32_t tableid, const std::string &ifname);
    ekkono intf_unbind(uint32_t ifhandle, uint32_t tableid);
    void restart();
    const sr_services::registry &state() const { return reg_; }
    // Lets another service of platformd follow interface bindings.
    void observe_bindings(std::function<void(uint32_t ifhandle)> observer)
    {
        reg_.set_binding_observer(std::move(observer));
    }

    void client_disconnected(const sr_peer &peer) override;

private:
    void table_event(sr_services::registry_client_id client, const sr_services::registry_table_event &ev) override;
    void intf_table_event(sr_services::registry_client_id client,
                          const sr_services::registry_intf_event &ev) override;

    ekkono op_bind(sr_request &req, const sr_registry_bind &m, sr_writer &reply);
    ekkono op_register(sr_request &req, const sr_registry_register &m, sr_writer &reply);
    ekkono op_unregister(sr_request &req, const sr_registry_unregister &m, sr_writer &reply);
    ekkono op_tdl_op(sr_request &req, const sr_registry_tdl_op &m, sr_writer &reply);
    ekkono op_modify_tdl(sr_request &req, const sr_registry_modify_tdl &m, sr_writer &reply);
    ekkono op_vrf(sr_request &req, sr_writer &reply, bool define);
    ekkono op_table(sr_request &req, sr_writer &reply, bool define);
    ekkono op_intf_bind(sr_request &req, const sr_registry_intf_bind &m, sr_writer &reply);
    ekkono op_intf_unbind(sr_request &req, const sr_registry_intf_unbind &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_list_clients(sr_request &req, sr_writer &reply);
    ekkono op_list_producers(sr_request &req, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);
    uint32_t pid_of(uint64_t peer);

    sr_services::registry reg_;
};
