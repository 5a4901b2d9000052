// platformctl's bfd verb (see platformctl_bfd.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl bfd ARGS...` over the control connection; the exit status.
int platformctl_bfd(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
