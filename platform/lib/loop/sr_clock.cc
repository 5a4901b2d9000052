// The process clock: monotonic, or virtual under a test.
#include "sr_clock.h"

#include <time.h>

#include <atomic>

namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtual_now{0};
std::atomic<int64_t> g_realtime_offset{0};
std::atomic<bool> g_realtime_fails{false};

// The virtual clock when a test runs one, or the given kernel clock.
uint64_t read_ns(clockid_t clock)
{
    // In virtual mode the clock argument is ignored, so the precise and coarse readings agree.
    if (g_virtual.load(std::memory_order_relaxed))
        return g_virtual_now.load(std::memory_order_relaxed);
    struct timespec ts;
    clock_gettime(clock, &ts);
    // The cast widens the seconds before the multiply: 2 s and 5 ns give 2000000005.
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

}  // namespace

uint64_t sr_clock_now_ns(void)
{
    return read_ns(CLOCK_MONOTONIC);
}

uint64_t sr_clock_coarse_ns(void)
{
    return read_ns(CLOCK_MONOTONIC_COARSE);
}

void sr_clock_use_virtual(uint64_t start_ns)
{
    // Nothing clears the flag set below, so the process stays on virtual time; a second call only
    // moves it to the new start_ns.
    g_virtual_now = start_ns;
    g_virtual = true;
}

int sr_clock_is_virtual(void)
{
    return g_virtual ? 1 : 0;
}

void sr_clock_advance_ns(uint64_t delta_ns)
{
    g_virtual_now += delta_ns;
}

int sr_clock_realtime(struct timespec *ts)
{
    if (g_realtime_fails)
        return -1;
    if (clock_gettime(CLOCK_REALTIME, ts) != 0)
        return -1;
    int64_t off = g_realtime_offset;
    if (off != 0) {
        // Summing in nanoseconds carries into the seconds: 10.7 s plus an offset of 1500000000
        // gives tv_sec 12, tv_nsec 200000000.
        int64_t ns = (int64_t)ts->tv_sec * 1000000000ll + ts->tv_nsec + off;
        ts->tv_sec = ns / 1000000000ll;
        ts->tv_nsec = ns % 1000000000ll;
    }
    return 0;
}

void sr_clock_set_realtime_offset_ns(int64_t offset_ns)
{
    // Replaces the previous offset rather than adding to it.
    g_realtime_offset = offset_ns;
}

void sr_clock_fail_realtime(int fail)
{
    g_realtime_fails = fail != 0;
}
