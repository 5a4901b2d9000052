// Where the platform keeps its files: the platform root (fixed "/pkg/lib/..."
// paths resolve under it) and the private run directory (sockets, trace
// buffers, counters). Nothing is ever resolved against the current directory.
#pragma once
#include <string>

// $SR_ROOT, or the build's own root/ folder.
const std::string &sr_root_dir();
// A fixed platform path such as "/pkg/lib/libkestore.so" under the root.
std::string sr_root_path(const char *fixed_path);
// $SR_RUNDIR, or /tmp/sr-$UID; created with mode 0700 on first use.
const std::string &sr_run_dir();
// A file or folder under the run directory; folders are created 0700.
std::string sr_run_path(const char *relative);
std::string sr_run_subdir(const char *relative);
// Forget cached directories (tests that change SR_ROOT or SR_RUNDIR).
void sr_paths_reset();
