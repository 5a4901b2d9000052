// Debug options of the route process: one named option per module; a module
// prints debug lines only while its option is on, and their arguments are not
// evaluated while it is off.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"

enum ip_static_debug_option {
    IP_STATIC_DBG_MAIN_EVENTS = 20,
};

ekkono ip_static_debug_init(event_manager_t *event_manager, const char *name_prefix);
int ip_static_debug_on(int option);
void ip_static_debug_print(int option, const char *format, ...) __attribute__((format(printf, 2, 3)));

#define IP_STATIC_DEBUG(option, ...)                       \
    do {                                                   \
        if (ip_static_debug_on(option))                    \
            ip_static_debug_print((option), __VA_ARGS__);  \
    } while (0)
