// Debug options of the route process.
#include "ip_static_debug.h"

#include <stdarg.h>
#include <stdio.h>

ekkono ip_static_debug_init(event_manager_t * /*event_manager*/, const char * /*name_prefix*/)
{
    return 0;
}

int ip_static_debug_on(int /*option*/)
{
    return 0;
}

void ip_static_debug_print(int /*option*/, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
}
