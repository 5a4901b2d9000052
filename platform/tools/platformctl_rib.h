// platformctl's rib verb (see platformctl_rib.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl rib ARGS...` over the control connection; the exit status.
int platformctl_rib(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
