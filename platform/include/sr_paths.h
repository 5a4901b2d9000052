// Where the platform keeps its files: the platform root (fixed "/pkg/lib/..."
// paths resolve under it) and the private run directory (sockets, trace
// buffers, counters). Nothing is ever resolved against the current directory.
//
// The run directory and its folders are where every process of the user
// creates files, so each is checked before anything is created in it: it is
// opened without following a symbolic link, and refused when it is a link,
// is not a directory, is not owned by this user, or has a mode other than
// 0700. Nothing found there is ever changed to fit: a directory someone
// prepared in advance (the default /tmp/sr-$UID can be made by anyone) is
// refused, not taken over.
#pragma once
#include <string>

// $SR_ROOT, or the build's own root/ folder.
const std::string &sr_root_dir();
// A fixed platform path such as "/pkg/lib/libkestore.so" under the root.
std::string sr_root_path(const char *fixed_path);
// $SR_RUNDIR, or /tmp/sr-$UID (also when $SR_RUNDIR is empty). Only the
// name: see sr_run_dir_ready().
const std::string &sr_run_dir();
// False, with the reason in *why, when $SR_RUNDIR is a relative path: it is
// refused, never resolved against the current directory, and every
// program that would use it says so and stops.
bool sr_run_dir_named(std::string *why = nullptr);
// A file or folder under the run directory (the name only); an empty string
// when the run directory's name is refused (said once on standard error).
std::string sr_run_path(const char *relative);
// Creates the run directory (mode 0700) when it is missing and checks it as
// said above. False with the reason in *why (also said once on standard
// error) when it is refused.
bool sr_run_dir_ready(std::string *why = nullptr);
// A folder of the run directory, created and checked the same way: its path,
// or an empty string when the run directory or the folder is refused.
std::string sr_run_subdir(const char *relative);
// Checks one directory as said above, creating it first when `create`.
// `what` names it in the reason ("run directory").
bool sr_private_dir(const std::string &dir, bool create, const char *what, std::string *why);
// Forget cached directories (tests that change SR_ROOT or SR_RUNDIR).
void sr_paths_reset();
