// platformctl's te verb (see platformctl_te.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl te ARGS...` over the control connection; the exit status.
int platformctl_te(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
