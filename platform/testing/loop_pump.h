// Drives a process's event loop from a test.
//
// The pump dispatches the process's events the way its main loop would,
// calling the after-dispatch hook after each one (the route process flushes
// its RIB batch buffer there).
#pragma once
#include <stdint.h>

#include <functional>

#include "event_manager.h"

class sr_loop_pump {
public:
    explicit sr_loop_pump(event_manager_t *evm, event_after_dispatch_t after = nullptr, void *ctx = nullptr)
        : evm_(evm), after_(after), ctx_(ctx)
    {
    }

    // Dispatches until nothing is ready; the number of events dispatched.
    int run_until_idle() { return event_run_until_idle(evm_, after_, ctx_); }
    // Moves the virtual clock by ns, firing what becomes due, then idles.
    int advance(uint64_t ns) { return event_advance(evm_, ns, after_, ctx_); }
    // Pumps until done() holds or timeout_ms of real time passed: for events
    // that another thread or process sends at its own pace. True if done()
    // held.
    bool run_until(const std::function<bool()> &done, int timeout_ms = 5000);

private:
    event_manager_t *evm_;
    event_after_dispatch_t after_;
    void *ctx_;
};
