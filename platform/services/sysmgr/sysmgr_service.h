// The system manager: the processes that report to it, their node role,
// readiness, availability and cleanup.
//
// A process appears when it opens its system-manager connection and goes
// when that connection closes; it is known by its hello name and its pid.
// Registering for role changes is answered with the process's role (the
// platform's node_role setting unless a role was already set for it) as a
// notification, before the registration's reply. The control face sets a
// process's role (notified at once when it registered) and sends the cleanup
// notification to a process that registered for it.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_sysmgr_proto.h"

struct sysmgr_process {
    uint64_t peer;
    std::string name;
    uint32_t pid;
    bool registered = false;  // for role changes
    bool ready = false;
    bool available = false;
    bool cleanup_registered = false;
    uint32_t role = 0;  // 0 until registered or set
};

class sysmgr_service : public sr_service {
public:
    sysmgr_service();

    // Control face, for in-process fixtures. A process is named by pid or name.
    std::vector<const sysmgr_process *> processes() const;
    const sysmgr_process *find(std::string_view process) const;
    ekkono set_role(std::string_view process, uint32_t role, std::string *why);
    ekkono cleanup(std::string_view process, uint32_t value, std::string *why);

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    ekkono lookup(std::string_view process, sysmgr_process **out, std::string *why);
    void tell_role(const sysmgr_process &p);
    ekkono op_register_role(sr_request &req, sr_writer &reply);
    ekkono op_flag(sr_request &req, sr_writer &reply, bool sysmgr_process::*flag);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_set_role(sr_request &req, const sr_sysmgr_set_role_msg &m, sr_writer &reply);
    ekkono op_cleanup(sr_request &req, const sr_sysmgr_send_cleanup_msg &m, sr_writer &reply);

    std::map<uint64_t, sysmgr_process> procs_;  // by connection, in arrival order
};
