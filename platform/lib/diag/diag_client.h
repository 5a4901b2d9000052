// The diagnostics channel between a process and platformd (internal to
// libplatform): debug registrations and fault-point registrations are told
// to platformd's debug and faults services, and the switches and arming that
// platformctl sends come back as notifications, dispatched from the process's
// event loop.
#pragma once
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "ekko.h"
#include "event_manager.h"

// Tell platformd of a registration. 0 when platformd took it or is not
// there (the registration then stays local); the service's code when it
// refused. `evm`, when given, is the loop that receives the notifications of
// every diagnostics connection of the process.
ekkono diag_debug_announce(const std::string &path, const std::vector<std::pair<std::string, bool>> &options,
                           event_manager_t *evm);
void diag_debug_withdraw(const std::string &path);
void diag_debug_state(const std::string &option_path, bool on);
ekkono diag_faults_announce(const std::string &name, const std::vector<std::string> &points);

// Applied when a notification arrives (debug.cc and zap.cc).
void debug_apply_switch(const std::string &option_path, bool on);
void zap_apply_arm(const std::string &registration, uint32_t index, bool armed, uint16_t count, uint32_t mode);
