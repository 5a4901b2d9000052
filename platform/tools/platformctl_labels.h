// platformctl's labels verb (see platformctl_labels.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl labels ARGS...` over the control connection; the exit status.
int platformctl_labels(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
