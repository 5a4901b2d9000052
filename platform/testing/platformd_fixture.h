// platformd in a thread of the test process.
//
// The fixture makes a private run directory, points SR_RUNDIR at it (and
// resets the cached paths), starts a server with every service platformd
// hosts and serves on a thread of its own until the fixture goes. Client
// libraries in the test then talk to it over the socket like any process.
//
// call() runs a function on the server's thread and waits for it: use it for
// every touch of a service (control face, inspection), since the services are
// not thread-safe. Notifications the function causes are on their sockets
// when call() returns, so pumping the process loop afterwards sees them, as
// long as they fit the socket buffer (4 MB); what does not waits in the
// connection's output queue and follows as the test reads.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/sr_server.h"

class sr_platformd_fixture {
public:
    explicit sr_platformd_fixture(sr_server_options options = {});
    ~sr_platformd_fixture();
    sr_platformd_fixture(const sr_platformd_fixture &) = delete;
    sr_platformd_fixture &operator=(const sr_platformd_fixture &) = delete;

    // Runs fn on the server's thread and waits.
    void call(const std::function<void()> &fn) { server_->call(fn); }
    // Runs fn with the service of type S on the server's thread and waits.
    template <class S, class F> void with(F fn)
    {
        call([&] { fn(*server_->service<S>()); });
    }
    // Whatever fn returns, computed on the server's thread.
    template <class F> auto get(F fn) -> decltype(fn())
    {
        decltype(fn()) out{};
        call([&] { out = fn(); });
        return out;
    }

    sr_server &server() { return *server_; }
    const std::string &rundir() const { return rundir_; }
    // Stops serving (every connection is closed); the run directory stays.
    void stop();
    // Starts a fresh daemon in the same run directory, as after a restart.
    void restart();

private:
    void start();

    sr_server_options options_;
    std::string rundir_;
    std::unique_ptr<sr_server> server_;
    std::thread thread_;
};
