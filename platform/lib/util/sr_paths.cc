// Platform root and run directory.
#include "sr_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

namespace {

// Works out the platform root and the run directory from the environment, and checks that the run
// directory is private before handing out folders in it. Both names are settled on first use and
// kept until sr_paths_reset, so a change of the environment in between has no effect. A relative
// SR_RUNDIR is kept together with a refusal, which sr_run_path and sr_run_dir_ready report instead
// of using the name. A refusal text goes to standard error once, however often it comes up.
std::mutex g_lock;
std::string g_root;
std::string g_rundir;
std::string g_rundir_refused;  // why $SR_RUNDIR cannot name the run directory
bool g_rundir_ready;
std::set<std::string> g_said;  // refusals already written to standard error

void say_once(const std::string &why)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_said.insert(why).second)
        fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
}

}  // namespace

// The reference is to the cached string itself, so sr_paths_reset empties it for a caller that
// still holds it.
const std::string &sr_root_dir()
{
    if (g_root.empty()) {
        const char *env = getenv("SR_ROOT");
        // An unset, empty or relative SR_ROOT gives the default root.
        g_root = env != nullptr && env[0] == '/' ? env : SR_DEFAULT_ROOT;
    }
    return g_root;
}

std::string sr_root_path(const char *fixed_path)
{
    std::string path = sr_root_dir();
    // Both forms join alike: under root /r, "/etc/x" and "etc/x" give /r/etc/x.
    if (fixed_path[0] != '/')
        path += '/';
    path += fixed_path;
    return path;
}

const std::string &sr_run_dir()
{
    if (g_rundir.empty()) {
        const char *env = getenv("SR_RUNDIR");
        if (env != nullptr && env[0] == '/') {
            g_rundir = env;
        } else if (env != nullptr && env[0] != '\0') {
            // Resolved against the current directory, it would name another
            // directory for every process started elsewhere.
            g_rundir = env;
            g_rundir_refused = "SR_RUNDIR must be an absolute path, not '" + g_rundir + "'";
        } else {
            g_rundir = "/tmp/sr-" + std::to_string(getuid());
        }
    }
    return g_rundir;
}

bool sr_run_dir_named(std::string *why)
{
    // Called for its side effect: the first call fills g_rundir_refused.
    sr_run_dir();
    if (g_rundir_refused.empty())
        return true;
    if (why != nullptr)
        *why = g_rundir_refused;
    return false;
}

std::string sr_run_path(const char *relative)
{
    std::string why;
    if (!sr_run_dir_named(&why)) {
        say_once(why);
        return {};
    }
    return sr_run_dir() + "/" + relative;
}

bool sr_private_dir(const std::string &dir, bool create, const char *what, std::string *why)
{
    std::string reason;
    // A directory that exists already is no failure here; the checks below decide whether it will
    // do.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        reason = "cannot create " + std::string(what) + " " + dir + ": " + strerror(errno);
    // O_NOFOLLOW makes the open fail on a symbolic link in the last component, and the owner and
    // mode are then read from this descriptor, so they describe the directory that was opened.
    int fd = reason.empty() ? open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st;
    if (!reason.empty()) {
        // said above
    } else if (fd < 0) {
        // Saved because lstat may overwrite errno before the message is made.
        int err = errno;
        if (lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            reason = std::string(what) + " " + dir + " is a symbolic link";
        else
            reason = "cannot open " + std::string(what) + " " + dir + ": " + strerror(err);
    } else if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700) {
        // The mode must match exactly, so 0500 is refused as well as 0750.
        reason = std::string(what) + " " + dir + " must be owned by this user with mode 0700";
    }
    if (fd >= 0)
        close(fd);
    if (reason.empty())
        return true;
    if (why != nullptr)
        *why = reason;
    return false;
}

bool sr_run_dir_ready(std::string *why)
{
    // Only success is remembered; after a refusal the next call checks again.
    if (g_rundir_ready)
        return true;
    std::string reason;
    if (!sr_run_dir_named(&reason) || !sr_private_dir(sr_run_dir(), true, "run directory", &reason)) {
        say_once(reason);
        if (why != nullptr)
            *why = reason;
        return false;
    }
    g_rundir_ready = true;
    return true;
}

std::string sr_run_subdir(const char *relative)
{
    if (!sr_run_dir_ready())
        return {};
    // mkdir makes one level, so for "a/b" the folder "a" must exist already.
    std::string dir = sr_run_dir() + "/" + relative;
    std::string reason;
    if (!sr_private_dir(dir, true, "run directory folder", &reason)) {
        say_once(reason);
        return {};
    }
    return dir;
}

void sr_paths_reset()
{
    g_root.clear();
    g_rundir.clear();
    g_rundir_refused.clear();
    // g_said is kept, so a refusal already written stays quiet after a reset.
    g_rundir_ready = false;
}
