// platformctl's track verb (see platformctl_track.cc).
#pragma once
#include <string_view>
#include <vector>

#include "sr_transport.h"

// Runs `platformctl track ARGS...` over the control connection; the exit status.
int platformctl_track(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn);
