// Debug options of the route process: one named option per module; a module
// prints debug lines only while its option is on, and their arguments are not
// evaluated while it is off.
#pragma once
#include <stdint.h>

#include "debug.h"
#include "event_manager.h"
#include "ip_static_common.h"

enum ip_static_debug_option {
    IP_STATIC_DBG_RIB_CONNECTION = 0,  // "rib/connection"
    IP_STATIC_DBG_RIB_ROUTES = 1,  // "rib/routes"
    IP_STATIC_DBG_RIB_BATCHES = 2,  // "rib/batches"
    IP_STATIC_DBG_RIB_NEXTHOPS = 3,  // "rib/nexthops"
    IP_STATIC_DBG_RIB_EVENTS = 4,  // "rib/events"
    IP_STATIC_DBG_RIB_REGISTRATIONS = 5,  // "rib/registrations"
    IP_STATIC_DBG_RIB_TABLES = 6,  // "rib/tables"
    IP_STATIC_DBG_RIB_CLEAR = 7,  // "rib/clear"
    IP_STATIC_DBG_RIB_CONVERGE = 8,  // "rib/converge"
    IP_STATIC_DBG_CONFIGURATION_CONNECTION = 9,  // "configuration/connection"
    IP_STATIC_DBG_CONFIGURATION_ITEMS = 10,  // "configuration/items"
    IP_STATIC_DBG_CONFIGURATION_BATCHES = 11,  // "configuration/batches"
    IP_STATIC_DBG_CONFIGURATION_MAXIMUM = 12,  // "configuration/maximum"
    IP_STATIC_DBG_IFDB_EVENTS = 13,  // "ifdb/events"
    IP_STATIC_DBG_NHDB_EVENTS = 14,  // "nhdb/events"
    IP_STATIC_DBG_OTDB_EVENTS = 15,  // "otdb/events"
    IP_STATIC_DBG_TEDB_EVENTS = 16,  // "tedb/events"
    IP_STATIC_DBG_TOPOLOGY_EVENTS = 17,  // "topology/events"
    IP_STATIC_DBG_DPX_EVENTS = 18,  // "dpx/events"
    IP_STATIC_DBG_TABLES_EVENTS = 19,  // "tables/events"
    IP_STATIC_DBG_MAIN_EVENTS = 20,  // "main/events"
    IP_STATIC_DBG_OT_INIT = 21,  // "ot/init"
    IP_STATIC_DBG_OT_EVENTS = 22,  // "ot/events"
    IP_STATIC_DBG_TE_INIT = 23,  // "te/init"
    IP_STATIC_DBG_TE_EVENTS = 24,  // "te/events"
    IP_STATIC_DBG_VTR_EVENTS = 25,  // "vtr/events"
    IP_STATIC_DBG_MPLS_LBLM = 26,  // "mpls/lblm"
    IP_STATIC_DBG_NOTIF_EVENTS = 27,  // "notif/events"
    IP_STATIC_DBG_IM_EVENTS = 28,  // "im/events"
    IP_STATIC_DBG_PTV_EVENTS = 29,  // "ptv/events"
    IP_STATIC_DBG_PTV_DB_EVENTS = 30,  // "ptv_db/events"
    IP_STATIC_DBG_COUNT = 31,
};

// A row of the option table: the option's name and a word kept 1.
typedef struct ip_static_debug_option_td {
    const char *name;
    uint64_t word;
} ip_static_debug_option_td;

extern const ip_static_debug_option_td ip_static_debug_options[IP_STATIC_DBG_COUNT];
// One flag entry per option, switched by the debug service.
extern debug_event_t ip_static_debug_flags[IP_STATIC_DBG_COUNT];

// The debug service's calls that fill and register the entries: the
// platform's own unless a test puts its own in their place (to make one of
// them fail); set before ip_static_debug_init.
typedef struct ip_static_debug_calls_td {
    ekkono (*init_event)(debug_event_t *event, debug_event_t *array, uint32_t index, uint32_t level,
                         const char *name, uint32_t flags);
    ekkono (*register_options)(const char *path, debug_event_t *array, event_manager_t *evm, void *r1, void *r2,
                               uint32_t r3, uint32_t r4);
} ip_static_debug_calls_td;
extern ip_static_debug_calls_td ip_static_debug_calls;

// Fills the 31 flag entries and registers them under "/debug/<prefix>ipv6/"
// ("/debug/<prefix>ipv4/" in the IPv4 build). The first failure is returned.
ekkono ip_static_debug_init(event_manager_t *event_manager, const char *name_prefix);

// Whether an option is on; the debug service switches the entry.
static inline int ip_static_debug_on(int option)
{
    return ip_static_debug_flags[option].enabled != 0;
}

void ip_static_debug_print(int option, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The arguments are evaluated only while the option is on.
#define IP_STATIC_DEBUG(option, ...)                       \
    do {                                                   \
        if (ip_static_debug_on(option))                    \
            ip_static_debug_print((option), __VA_ARGS__);  \
    } while (0)
