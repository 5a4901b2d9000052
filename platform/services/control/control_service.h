// platformd's own service: the platform settings, the platform log and the
// fault face of every service, as processes and platformctl reach them.
//
// Processes read the settings (platform queries) and send their syslog lines
// here; a connection that read the settings is told when one changes, before
// the change is acknowledged, so a process's cached copy is never stale once
// `platformctl set` has returned.
#pragma once
#include <set>
#include <string>

#include "common/sr_service.h"
#include "sr_control_proto.h"

class control_service : public sr_service {
public:
    control_service();

    // Control face, for in-process fixtures.
    ekkono set_setting(std::string_view name, std::string_view value, std::string *why);
    // Arms the fault face of service.operation (count: -1 always, 0 off).
    ekkono fail(std::string_view service, std::string_view operation, int32_t count, ekkono code, std::string *why);

    void client_disconnected(const sr_peer &peer) override;

private:
    ekkono op_log(sr_request &req, const sr_control_log_msg &m, sr_writer &reply);
    ekkono op_get(sr_request &req, const sr_control_get_msg &m, sr_writer &reply);
    ekkono op_set(sr_request &req, const sr_control_set_msg &m, sr_writer &reply);
    ekkono op_log_read(sr_request &req, sr_writer &reply);
    ekkono op_fail(sr_request &req, const sr_control_fail_msg &m, sr_writer &reply);
    void tell_settings_changed();

    std::set<uint64_t> settings_readers_;
};
