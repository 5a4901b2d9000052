// The process manager: each process's name, pid, readiness, notification
// registrations and in-service upgrade role.
//
// A process appears when it opens its process-manager connection and goes
// when that connection closes. A registration for the upgrade-role
// notification (type PROCESSMGR_TYPE_UPGRADE_ROLE) is answered with the
// process's role as a notification, before the registration's reply: the
// role set for the process, else the platform's upgrade_role setting. The
// control face sets a process's role (notified at once when it registered,
// also when the role is unchanged), lists the processes, and restarts the
// process manager: every connection is closed, and the processes connect,
// report themselves ready and register again.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_procmgr_proto.h"

struct procmgr_process {
    uint64_t peer = 0;
    std::string name;
    uint32_t pid = 0;
    bool ready = false;
    std::set<uint32_t> registrations;  // notification types
    uint64_t context = 0;              // of the last registration
    uint32_t role = 0;                 // 0 until registered or set
    bool registered() const;           // for the upgrade role
};

class procmgr_service : public sr_service {
public:
    procmgr_service();

    // Control face, for in-process fixtures. A process is named by pid or name.
    std::vector<const procmgr_process *> processes() const;
    const procmgr_process *find(std::string_view process) const;
    ekkono set_role(std::string_view process, uint32_t role, std::string *why);
    // Sends a notification as it stands (tests send malformed ones).
    ekkono send(std::string_view process, const sr_procmgr_notify_msg &m, std::string *why);
    void restart();

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    ekkono lookup(std::string_view process, procmgr_process **out, std::string *why);
    void tell_role(const procmgr_process &p);
    procmgr_process *caller(const sr_request &req, sr_writer &reply, ekkono *rc);
    ekkono op_connect(sr_request &req, sr_writer &reply);
    ekkono op_ready(sr_request &req, const sr_procmgr_ready_msg &m, sr_writer &reply);
    ekkono op_register(sr_request &req, const sr_procmgr_register_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_set_role(sr_request &req, const sr_procmgr_set_role_msg &m, sr_writer &reply);
    ekkono op_restart(sr_request &req, sr_writer &reply);

    std::map<uint64_t, procmgr_process> procs_;  // by connection, in arrival order
};
