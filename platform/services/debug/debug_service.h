// The debug service: the debug options of every process, and the switches
// platformctl sends them.
//
// A process's debug connection registers each of its debug paths with the
// options under it and their states; they go when the connection closes.
// Switching an option records its new state and notifies the process, which
// writes the option's word from its event loop. A switch the process makes
// itself is reported back, so the list stays true.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/sr_service.h"
#include "sr_debug_proto.h"

struct debug_registration {
    std::string path;
    std::vector<std::pair<std::string, bool>> options;  // name, on
};

struct debug_process {
    uint64_t peer;
    std::string name;
    uint32_t pid;
    std::vector<debug_registration> registrations;
};

class debug_service : public sr_service {
public:
    debug_service();

    // Control face, for in-process fixtures. A process is named by pid or
    // name; an option by its full path, or by its name when only one of the
    // process's registrations has it.
    ekkono list(std::string_view process, std::vector<std::pair<std::string, bool>> *out, std::string *why);
    ekkono set(std::string_view process, std::string_view option, bool on, std::string *why);

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    debug_process *caller(const sr_request &req);
    ekkono op_register(sr_request &req, const sr_debug_register_msg &m, sr_writer &reply);
    ekkono op_unregister(sr_request &req, const sr_debug_unregister_msg &m, sr_writer &reply);
    ekkono op_state(sr_request &req, const sr_debug_option_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, const sr_debug_list_msg &m, sr_writer &reply);
    ekkono op_set(sr_request &req, const sr_debug_set_msg &m, sr_writer &reply);

    std::map<uint64_t, debug_process> procs_;  // by connection
};
