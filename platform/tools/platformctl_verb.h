// What a platformctl verb kept in its own file shares: its context, the
// error line it prints and the request it makes to one service.
#pragma once
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_transport.h"

namespace platformctl_verb {

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

struct ctx {
    const char *verb;
    const std::vector<std::string_view> &args;
    sr_connection &conn;
};

// A 32-bit unsigned number in C notation (decimal, 0x hex, 0 octal) with
// no sign.
inline bool parse_u32(std::string_view text, uint32_t *out)
{
    if (text.empty() || text.size() > 12 || text[0] == '-' || text[0] == '+')
        return false;
    std::string copy(text);
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(copy.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *out = (uint32_t)v;
    return true;
}

// Prints "platformctl: <verb>: <text>" on standard error; returns `status`.
inline int say(const ctx &c, int status, const char *format, ...) __attribute__((format(printf, 3, 4)));
inline int say(const ctx &c, int status, const char *format, ...)
{
    fprintf(stderr, "platformctl: %s: ", c.verb);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return status;
}

// Sends one request to `service` and waits for its reply; a refusal is
// printed with the service's own text, or the code's.
inline int ask(const ctx &c, uint16_t service, uint16_t op, sr_writer &w, sr_reply *reply)
{
    ekkono rc = c.conn.request(service, op, w, reply);
    if (rc == 0)
        return EXIT_OK;
    std::string_view why = reply->error_text();
    if (!why.empty())
        return say(c, EXIT_FAILED, "%.*s", (int)why.size(), why.data());
    return say(c, EXIT_FAILED, "%s (0x%08x)", sr_strerror(rc), rc);
}

// A request or an answer without fields.
struct nothing {
    template <class M, class F> static auto fields(M &, F f) { return f(); }
    bool operator==(const nothing &) const = default;
};

// Asks `service` one question: writes `request`, waits for the answer and
// reads it into *answer (its texts stay valid until the next request on the
// connection). A refusal is printed with the service's own text or the
// code's, an answer that does not read as "malformed answer from
// platformd"; returns 0 or the exit status.
template <class Request, class Reply = nothing>
int ask(const ctx &c, uint16_t service, uint16_t op, const Request &request, Reply *answer = nullptr)
{
    sr_writer w;
    sr_write(w, request);
    sr_reply reply;
    if (int rc = ask(c, service, op, w, &reply))
        return rc;
    if (answer != nullptr && !sr_read(reply.body, *answer))
        return say(c, EXIT_FAILED, "malformed answer from platformd");
    return EXIT_OK;
}

}  // namespace platformctl_verb
