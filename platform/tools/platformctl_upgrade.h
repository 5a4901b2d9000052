// platformctl's verbs of the process manager and the configuration manager
// (see platformctl_upgrade.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Each runs its verb over the control connection; the exit status.
int platformctl_procmgr(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
int platformctl_upgrade_role(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
int platformctl_cfgmgr(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
