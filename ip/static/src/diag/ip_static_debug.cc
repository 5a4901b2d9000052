// Debug options of the route process.
//
// One flag entry per module option, registered with the debug service under
// the process's debug path at start-up. A debug line is formatted only while
// its option is on (IP_STATIC_DEBUG tests the entry before evaluating the
// line's arguments) and is printed with dprint.
#include "ip_static_debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "ip_static_stats.h"

const ip_static_debug_option_td ip_static_debug_options[IP_STATIC_DBG_COUNT] = {
    {"rib/connection", 1},
    {"rib/routes", 1},
    {"rib/batches", 1},
    {"rib/nexthops", 1},
    {"rib/events", 1},
    {"rib/registrations", 1},
    {"rib/tables", 1},
    {"rib/clear", 1},
    {"rib/converge", 1},
    {"configuration/connection", 1},
    {"configuration/items", 1},
    {"configuration/batches", 1},
    {"configuration/maximum", 1},
    {"ifdb/events", 1},
    {"nhdb/events", 1},
    {"otdb/events", 1},
    {"tedb/events", 1},
    {"topology/events", 1},
    {"dpx/events", 1},
    {"tables/events", 1},
    {"main/events", 1},
    {"ot/init", 1},
    {"ot/events", 1},
    {"te/init", 1},
    {"te/events", 1},
    {"vtr/events", 1},
    {"mpls/lblm", 1},
    {"notif/events", 1},
    {"im/events", 1},
    {"ptv/events", 1},
    {"ptv_db/events", 1},
};

debug_event_t ip_static_debug_flags[IP_STATIC_DBG_COUNT];

ip_static_debug_calls_td ip_static_debug_calls = {debug_init_event, debug_register};

static const char ip_static_debug_path_format[] = "/debug/%s" IP_STATIC_AFI_NAME "/";

ekkono ip_static_debug_init(event_manager_t *event_manager, const char *name_prefix)
{
    for (uint32_t i = 0; i < IP_STATIC_DBG_COUNT; i++) {
        ekkono rc = ip_static_debug_calls.init_event(&ip_static_debug_flags[i], ip_static_debug_flags, i, 6,
                                                        ip_static_debug_options[i].name, 1);
        if (rc != 0)
            return rc;
    }

    char *path = nullptr;
    if (asprintf(&path, ip_static_debug_path_format, name_prefix != nullptr ? name_prefix : "") < 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ekkono rc =
        ip_static_debug_calls.register_options(path, ip_static_debug_flags, event_manager, nullptr, nullptr, 0, 0);
    free(path);
    return rc;
}

void ip_static_debug_print(int option, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    dprint(&ip_static_debug_flags[option], 0, 0, "%s", text);
}
