// platformd: hosts every emulated platform service on one thread.
//
//   platformd [--rundir DIR]
//
// Listens on DIR/platform.sock (DIR: --rundir, else $SR_RUNDIR, else
// /tmp/sr-$UID; created with mode 0700, and refused when it is a symbolic
// link, not this user's or not mode 0700) and serves until SIGTERM or
// SIGINT, then closes every connection and removes the socket.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "common/sr_server.h"
#include "sr_heap.h"
#include "sr_paths.h"

static sr_server *g_server;

static void on_signal(int)
{
    if (g_server != nullptr)
        g_server->stop();
}

static int usage()
{
    fprintf(stderr, "usage: platformd [--rundir DIR]\n");
    return 2;
}

static bool parse_args(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rundir") == 0 && i + 1 < argc) {
            const char *dir = argv[++i];
            if (dir[0] != '/') {
                fprintf(stderr, "platformd: --rundir needs an absolute path\n");
                return false;
            }
            setenv("SR_RUNDIR", dir, 1);
            sr_paths_reset();
        } else {
            return false;
        }
    }
    return true;
}

static void catch_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int main(int argc, char **argv)
{
    sr_heap_setup(argv);
    if (!parse_args(argc, argv))
        return usage();
    std::string why;
    if (!sr_run_dir_ready(&why))
        return 1;  // said on standard error

    sr_server server;
    server.add_all_services();
    if (server.listen() != 0)
        return 1;
    g_server = &server;
    catch_signals();
    fprintf(stderr, "platformd: listening on %s\n", server.socket_path().c_str());
    int rc = server.run();
    g_server = nullptr;
    return rc == 0 ? 0 : 1;
}
