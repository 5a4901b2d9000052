// platformd in a thread of the test process.
#include "platformd_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>

#include "sr_paths.h"

// Runs a platformd server on its own thread inside a new directory under /tmp. SR_RUNDIR must name
// that directory, and the cached paths must be reset, before start() creates the server. stop()
// does nothing once the thread is joined, so the destructor may follow an explicit stop().
sr_platformd_fixture::sr_platformd_fixture(sr_server_options options) : options_(std::move(options))
{
    char dir[] = "/tmp/sr-test-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    rundir_ = dir;
    setenv("SR_RUNDIR", dir, 1);
    sr_paths_reset();
    start();
}

sr_platformd_fixture::~sr_platformd_fixture()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(rundir_, ignored);
}

void sr_platformd_fixture::start()
{
    server_ = std::make_unique<sr_server>(options_);
    server_->add_all_services();
    if (server_->listen() != 0) {
        fprintf(stderr, "sr_platformd_fixture: cannot listen in %s\n", rundir_.c_str());
        abort();
    }
    thread_ = std::thread([this] { server_->run(); });
    server_->wait_running();
}

void sr_platformd_fixture::stop()
{
    if (!thread_.joinable())
        return;
    server_->stop();
    thread_.join();
}

void sr_platformd_fixture::restart()
{
    stop();
    // The old server is destroyed before its successor listens in the same directory.
    server_.reset();
    start();
}
