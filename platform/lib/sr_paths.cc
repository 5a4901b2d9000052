// Platform root and run directory.
#include "sr_paths.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// Both paths are worked out on first use and kept; an empty string means not yet known.
std::string g_root;
std::string g_rundir;

void make_private_dir(const std::string &dir)
{
    // EEXIST goes on to the chmod, so a directory of our own with wider permissions is brought
    // back to 0700. mkdir makes one level only; the parent must exist.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid())
        chmod(dir.c_str(), 0700);
}

}  // namespace

const std::string &sr_root_dir()
{
    if (g_root.empty()) {
        const char *env = getenv("SR_ROOT");
        // A relative SR_ROOT is ignored in favour of the default.
        g_root = env != nullptr && env[0] == '/' ? env : SR_DEFAULT_ROOT;
    }
    return g_root;
}

std::string sr_root_path(const char *fixed_path)
{
    std::string path = sr_root_dir();
    if (fixed_path[0] != '/')
        path += '/';
    path += fixed_path;
    return path;
}

const std::string &sr_run_dir()
{
    if (g_rundir.empty()) {
        const char *env = getenv("SR_RUNDIR");
        if (env != nullptr && env[0] == '/')
            g_rundir = env;
        else
            g_rundir = "/tmp/sr-" + std::to_string(getuid());
        make_private_dir(g_rundir);
    }
    return g_rundir;
}

std::string sr_run_path(const char *relative)
{
    return sr_run_dir() + "/" + relative;
}

std::string sr_run_subdir(const char *relative)
{
    std::string dir = sr_run_path(relative);
    make_private_dir(dir);
    return dir;
}

// Clears the strings behind references already handed out, so callers must fetch them again.
void sr_paths_reset()
{
    g_root.clear();
    g_rundir.clear();
}
