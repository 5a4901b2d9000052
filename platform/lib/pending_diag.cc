// Placeholders until the error registry exists.
#include <stdio.h>

#include "ekko.h"

// Accepts every library registration without recording it and prints messages to stderr.
ekkono ekko_register_dll(const char *, uint32_t) { return 0; }
const char *ekko_strerror(ekkono code)
{
    // Each call overwrites this buffer, so a caller must copy the text to keep it.
    static char buf[32];
    snprintf(buf, sizeof(buf), "0x%08x", code);
    return buf;
}

#include <stdarg.h>

#include "qel_errmsg.h"

int qel_errmsg(const qel_msg_rec_t *rec, int severity, ...)
{
    va_list ap;
    va_start(ap, severity);
    vfprintf(stderr, rec->format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return 0;
}
