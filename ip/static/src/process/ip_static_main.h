// Process start-up, the event loop, node roles and shutdown.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Platform capability block filled by the optional plug-in.
typedef struct ip_static_pd_caps_td {
    uint32_t valid;
    uint32_t rp_and_lc_combined_ha;
} ip_static_pd_caps_td;

// What a launcher enters with the process context it filled.
IP_STATIC_EXPORT ekkono ip_static_main(ip_static_main_context_td *context);
ekkono ip_static_main_init(event_manager_t **event_manager);
void ip_static_platform_cap_init(void);
ip_static_pd_caps_td *ip_static_pd_caps_get(void);

void ip_static_main_shutdown_msg(const char *reason);

void ip_static_main_role_change(uint32_t role, void *event_manager);
ekkono ip_static_main_activate(event_manager_t *event_manager);
void ip_static_main_cleanup_notify(uint32_t value, void *context);

// Start-up up to the event loop (steps that precede it); 0 or the code that
// ended start-up. The event manager is stored through the argument.
ekkono ip_static_main_start(ip_static_main_context_td *context, event_manager_t **event_manager);
// The work the loop does after every dispatched event.
void ip_static_main_after_event(void *unused);
// What a role change calls outside this module: the system manager's
// availability report, the platform's download question, the RIB client's
// co-location, the TE, SR path-computation and BFD clients the role goes
// on to, and the INTERNAL message of a failed transition. Their own
// functions unless a test puts its own in their place.
typedef struct ip_static_main_role_calls_td {
    ekkono (*proc_available)(void);
    int (*qdl_supported)(event_manager_t *event_manager);
    int (*rib_collocated)(void);
    ekkono (*te_ha_role)(event_manager_t *event_manager, uint32_t role);
    ekkono (*ptv_ha_role)(event_manager_t *event_manager, uint32_t role);
    ekkono (*bfd_check_and_bind)(void);
    ekkono (*bfd_go_active)(void);
    void (*internal_msg)(const char *place, const char *reason);
} ip_static_main_role_calls_td;
extern ip_static_main_role_calls_td ip_static_main_role_calls;
// How the process ends (exit by default; tests replace it).
extern void (*ip_static_main_exit_fn)(int status);

#ifdef __cplusplus
}
#endif
