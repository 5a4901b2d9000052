// Drives a process's event loop from a test.
#include "loop_pump.h"

#include <time.h>
#include <unistd.h>

// Pumps events until a condition holds or real time runs out, testing the condition before the
// deadline so that even a zero timeout gets one full pass.
static uint64_t real_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

bool sr_loop_pump::run_until(const std::function<bool()> &done, int timeout_ms)
{
    uint64_t deadline = real_ms() + (uint64_t)timeout_ms;
    for (;;) {
        run_until_idle();
        if (done())
            return true;
        if (real_ms() >= deadline)
            return false;
        usleep(1000);
    }
}
