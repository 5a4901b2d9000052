// platformctl's srpce verb (see platformctl_srpce.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl srpce ARGS...` over the control connection; the exit status.
int platformctl_srpce(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
