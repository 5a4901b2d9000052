// Placeholders until the error registry exists.
#include <stdio.h>

#include "ekko.h"

ekkono ekko_register_dll(const char *, uint32_t) { return 0; }
const char *ekko_strerror(ekkono code)
{
    static char buf[32];
    snprintf(buf, sizeof(buf), "0x%08x", code);
    return buf;
}
