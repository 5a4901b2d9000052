// The fault-injection service: the fault points of every process, and the
// arming platformctl sends them. The process "platformd" (or platformd's
// pid) names platformd's own stop points (sr_server::stop_point): armed with
// a count N, platformd stops at once the Nth time it reaches that step.
//
// A process's faults connection registers each of its point tables under a
// registration name (the process name); they go when the connection closes.
// Arming a point notifies the process, which writes the point's state from
// its event loop; the process's test sites count the point down there, so
// this service does not track what a point did after it was armed.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_faults_proto.h"

struct faults_registration {
    std::string name;
    std::vector<std::string> points;
};

struct faults_process {
    uint64_t peer;
    std::string name;
    uint32_t pid;
    std::vector<faults_registration> registrations;
};

class faults_service : public sr_service {
public:
    faults_service();

    // Control face, for in-process fixtures. A process is named by pid, name
    // or registration name; a point by its name or its decimal index. On
    // success *registration and *index say which point was armed.
    ekkono arm(std::string_view process, std::string_view point, bool armed, uint16_t count, uint32_t mode,
               std::string *registration, uint32_t *index, std::string *why);

    void client_connected(const sr_peer &peer) override;
    void client_disconnected(const sr_peer &peer) override;

private:
    static constexpr const char *PLATFORMD = "platformd";
    ekkono find(std::string_view process, faults_process **out, std::string *why);
    ekkono arm_own(std::string_view point, bool armed, uint16_t count, std::string *registration, uint32_t *index,
                   std::string *why);
    ekkono op_register(sr_request &req, const sr_faults_register_msg &m, sr_writer &reply);
    ekkono op_arm(sr_request &req, const sr_faults_arm_msg &m, sr_writer &reply);

    std::map<uint64_t, faults_process> procs_;  // by connection
};
