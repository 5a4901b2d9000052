// The RIB as a platformd service.
//
// A process binds a RIB connection for a family (as an active or a standby
// client) and then registers its protocol per table, sends batches, follows
// next hops and looks routes up; notifications for it (next hops, clears,
// convergence, table state, co-location) are written to its connection
// before the reply to the request that caused them. The control face shows
// what the RIB holds, puts in and takes out routes of named protocols,
// refuses results on demand, sets co-location, clears tables or prefixes,
// sets a table's state and restarts the RIB: every RIB connection is dropped
// and the routes wait for their protocols to take them back.
#pragma once
#include <map>

#include "common/sr_service.h"
#include "rib/rib.h"

class rib_service : public sr_service, private sr_services::rib_sink {
public:
    rib_service();

    // Control face, for in-process fixtures.
    void set_collocated(bool on);
    bool collocated() const { return collocated_; }
    void restart();
    sr_services::rib &state() { return rib_; }

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    struct binding {
        uint32_t family = 0;  // 0 until bound
        bool standby = false;
    };

    void next_hops_changed(sr_services::rib_conn_id conn, const std::vector<sr_rib_nh_answer> &answers) override;
    void cleared(sr_services::rib_conn_id conn, const sr_rib_prefix_sel &what) override;
    void converged(sr_services::rib_conn_id conn, uint32_t table_id) override;
    void table_changed(sr_services::rib_conn_id conn, uint32_t table_id, uint32_t type) override;
    uint64_t add_timer(uint32_t delay_ms, std::function<void()> fn) override;
    void cancel_timer(uint64_t id) override;

    uint32_t family_of(uint64_t peer) const;
    ekkono op_bind(sr_request &req, const sr_rib_bind_req &in, sr_writer &reply);
    ekkono op_collocated(sr_request &req, sr_writer &reply);
    ekkono op_register(sr_request &req, const sr_rib_register_req &in, sr_writer &reply);
    ekkono op_unregister(sr_request &req, const sr_rib_client_req &in, sr_writer &reply);
    ekkono op_update_complete(sr_request &req, const sr_rib_client_req &in, sr_writer &reply);
    ekkono op_batch(sr_request &req, sr_writer &reply);
    ekkono op_nh_register(sr_request &req, const sr_rib_nh_req &in, sr_writer &reply);
    ekkono op_nh_unregister(sr_request &req, const sr_rib_nh_req &in, sr_writer &reply);
    ekkono op_lookup(sr_request &req, const sr_rib_lookup_req &in, sr_writer &reply);
    ekkono op_show(sr_request &req, const sr_rib_prefix_sel &in, sr_writer &reply);
    ekkono op_summary(sr_request &req, sr_writer &reply);
    ekkono op_route(sr_request &req, sr_writer &reply, bool add);
    ekkono op_set_collocated(sr_request &req, const sr_rib_collocated_msg &in, sr_writer &reply);
    ekkono op_refuse(sr_request &req, const sr_rib_refuse_req &in, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);
    ekkono op_clear(sr_request &req, const sr_rib_prefix_sel &in, sr_writer &reply);
    ekkono op_table_state(sr_request &req, const sr_rib_table_state_req &in, sr_writer &reply);

    sr_services::rib rib_;
    std::map<uint64_t, binding> conns_;
    bool collocated_ = true;
};
