// platformctl's telemetry verb (see platformctl_telemetry.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

int platformctl_telemetry(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
