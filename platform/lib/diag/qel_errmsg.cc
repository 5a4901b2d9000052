// Message records sent to the syslog emulation.
//
// It keeps one rate window per rate-limit record: when the window opened and
// how many messages it let through. A message of a limited record that finds
// its window full is dropped; the window reopens 60 seconds (process clock)
// after it opened.
#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <unordered_map>

#include "qel_errmsg.h"
#include "sr_clock.h"
#include "yq_syslog.h"

namespace {

struct rate_window {
    uint64_t opened_ns;
    uint32_t sent;
};

std::mutex qel_lock;
std::unordered_map<const qel_msg_limit_t *, rate_window> windows;
qel_errmsg_sink_fn qel_sink;
void *qel_sink_ctx;

// Whether the record's rate limit lets one more message through now.
bool rate_allows(const qel_msg_limit_t *limit)
{
    if (limit == nullptr || limit->limit == 0)
        return true;
    uint64_t now = sr_clock_now_ns();
    auto [it, fresh] = windows.try_emplace(limit, rate_window{now, 0});
    rate_window &w = it->second;
    if (!fresh && now - w.opened_ns >= QEL_RATE_WINDOW_NS)
        w = rate_window{now, 0};
    if (w.sent >= limit->limit)
        return false;
    w.sent++;
    return true;
}

const char *text_or_dash(const char *s)
{
    return s != nullptr ? s : "-";
}

}  // namespace

// Seam: test_ip_static_main replaces this with its own definition.
extern "C" int qel_errmsg(const qel_msg_rec_t *rec, int severity, ...)
{
    if (rec == nullptr || rec->format == nullptr)
        return -1;
    if (severity < 0 || severity > 7)
        severity = rec->severity;

    std::unique_lock<std::mutex> guard(qel_lock);
    if (!rate_allows(rec->limit))
        return 1;
    qel_errmsg_sink_fn sink = qel_sink;
    void *ctx = qel_sink_ctx;
    guard.unlock();

    char text[1024];
    va_list ap;
    va_start(ap, severity);
    vsnprintf(text, sizeof(text), rec->format, ap);
    va_end(ap);

    if (sink != nullptr) {
        sink(rec, severity, text, ctx);
        return 0;
    }
    yq_syslog(severity, "%s/%s/%s: %s", text_or_dash(rec->facility), text_or_dash(rec->category),
              text_or_dash(rec->mnemonic), text);
    return 0;
}

extern "C" void qel_errmsg_set_sink(qel_errmsg_sink_fn sink, void *ctx)
{
    std::lock_guard<std::mutex> guard(qel_lock);
    qel_sink = sink;
    qel_sink_ctx = ctx;
}
