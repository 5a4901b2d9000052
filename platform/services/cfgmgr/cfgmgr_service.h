// The configuration manager: the end of configuration of a partition, as
// the store replays it to a process.
//
// A process registers for partitions (absolute configuration paths). For
// each, the process manager answers with a status (0: the end is to come;
// CFGMGR_EOC_ALREADY_DONE: nothing is left to come) and, once nothing of
// the partition waits to be replayed to a verifier of that process (one that
// registered a pattern at or below the partition) and every such replay was
// confirmed, with the end of configuration: 0, or the first failure code a
// replay's apply reported. Both are notifications, queued before the
// registration's reply when they are known at once. A process's
// registration for a partition replaces its earlier one; registrations go
// with their connection.
//
// Per registration: WAITING --every replay under it confirmed--> DONE
//                   (none waits when it is made) --> DONE at once
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_cfgmgr_proto.h"

struct cfgmgr_registration {
    std::string partition;
    bool done = false;
    uint32_t code = 0;  // the end of configuration's code, or the first failure while waiting
};

struct cfgmgr_client {
    uint64_t peer = 0;
    std::string name;
    uint32_t pid = 0;
    std::vector<cfgmgr_registration> regs;
};

class cfgmgr_service : public sr_service {
public:
    cfgmgr_service();

    // Control face, for in-process fixtures.
    const std::map<uint64_t, cfgmgr_client> &clients() const { return clients_; }

    ekkono start(std::string *why) override;
    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    bool pending(const cfgmgr_client &c, std::string_view partition) const;
    void replay_ended(uint32_t pid, const std::vector<std::string> &patterns, uint32_t code);
    void tell_done(const cfgmgr_client &c, const cfgmgr_registration &r);
    ekkono op_register(sr_request &req, const sr_cfgmgr_register_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);

    std::map<uint64_t, cfgmgr_client> clients_;  // by connection
};
