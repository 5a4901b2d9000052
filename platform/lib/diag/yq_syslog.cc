// Syslog emulation: every line goes to standard error and, when platformd
// runs, to the platform log it keeps (platformctl log).
//
// yq_openlog's name is also the process's identity towards platformd.
// Lines reach platformd as one-way messages on the process's own log
// connection, opened with the log (so that the first line does not wait
// for platformd's greeting, which a busy platformd may answer late) and
// again on the first line after platformd came back.
#include "yq_syslog.h"

#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "sr_control_proto.h"
#include "sr_transport.h"

namespace {

std::mutex g_lock;
std::string g_ident;
int g_options;
std::shared_ptr<sr_connection> g_conn;

constexpr int LOG_SEND_TIMEOUT_MS = 1000;

// True when the log connection is there, opened now if need be.
bool connect_log()
{
    if (g_conn == nullptr || !g_conn->is_open()) {
        g_conn = sr_connection::open(SR_SVC_CONTROL, nullptr);
        if (g_conn == nullptr)
            return false;
        g_conn->set_timeout_ms(LOG_SEND_TIMEOUT_MS);
    }
    return true;
}

void send_to_platformd(int priority, const std::string &ident, const char *text)
{
    if (!connect_log())
        return;
    sr_writer w;
    sr_write(w, sr_control_log_msg{(uint32_t)(priority & 7), ident, text});
    g_conn->send(SR_CONTROL_OP_LOG, w);
}

}  // namespace

void yq_openlog(const char *ident, int options, int /*facility*/)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_ident = ident != nullptr ? ident : "";
    g_options = options;
    sr_process_set_name(ident);
    (void)connect_log();
}

void yq_syslog(int priority, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);

    std::lock_guard<std::mutex> hold(g_lock);
    std::string ident = g_ident.empty() ? sr_process_name() : g_ident;
    if ((g_options & LOG_PID) != 0)
        fprintf(stderr, "%s[%d]: %s\n", ident.c_str(), (int)getpid(), text);
    else
        fprintf(stderr, "%s: %s\n", ident.c_str(), text);
    send_to_platformd(priority, ident, text);
}
