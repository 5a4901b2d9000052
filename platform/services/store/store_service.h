// The configuration and operational data store.
//
// Each connection is one client-library handle: it binds to a root, and its
// paths are relative to that root. Paths under "/cfg/" are configuration
// (store_config: commits, verifiers, the running configuration); every other
// path is operational data (store_oper: providers and forwarded reads). A
// connection's registrations and waiting reads go when it closes.
//
// Control face: commits, the running configuration and reads with absolute
// paths, for platformctl; fixtures call the methods below directly.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_store_proto.h"
#include "store/store_config.h"
#include "store/store_oper.h"

class store_service : public sr_service {
public:
    store_service();

    // Control face, for in-process fixtures (server thread).
    // `done` runs when the commit ended, also when it is refused at once.
    ekkono commit(const std::vector<store_commit_item> &items, uint32_t timeout_ms, store_commit_done done)
    {
        return config_.commit(items, timeout_ms, std::move(done));
    }
    store_config &config() { return config_; }
    store_oper &oper() { return oper_; }

    ekkono start(std::string *why) override
    {
        for (const char *point : store_config::STOP_POINTS)
            server().add_stop_point(point);
        return config_.load_state(why);
    }
    void client_disconnected(const sr_peer &peer) override;

protected:
    // Declares an operation whose handler, should it run out of memory,
    // refuses its request (KESTORE_ERR_NOMEM, logged) instead of ending
    // platformd.
    void add_guarded(uint16_t op, const char *name, sr_op_handler handler);

private:
    struct binding {
        std::string root;
        uint32_t mode = 0;
    };

    const binding *bound(const sr_peer &peer) const;
    ekkono op_bind(sr_request &req, const sr_store_bind &m, sr_writer &reply);
    ekkono op_reg_verify(sr_request &req, const sr_store_reg_verify &m, sr_writer &reply);
    ekkono op_reg_dpx(sr_request &req, const sr_store_reg_dpx &m, sr_writer &reply);
    ekkono op_unreg_dpx(sr_request &req, const sr_store_reg_ref &m, sr_writer &reply);
    ekkono op_read(sr_request &req, sr_writer &reply, bool control);
    ekkono op_commit(sr_request &req, sr_writer &reply, bool control);
    ekkono op_fetch(sr_request &req, const sr_store_batch_ref &m, sr_writer &reply);
    ekkono op_verify_done(sr_request &req, const sr_store_verify_done &m, sr_writer &reply);
    ekkono op_apply_done(sr_request &req, const sr_store_apply_done &m, sr_writer &reply);
    ekkono op_dpx_reply(sr_request &req, sr_writer &reply);
    ekkono op_config(sr_request &req, const sr_store_config_req &m, sr_writer &reply);
    ekkono read_config(const store_read &rq, sr_writer &reply);

    std::map<uint64_t, binding> bindings_;
    store_config config_;
    store_oper oper_;
};
