// The process context: which route process this is (family, protocol, names)
// and its node role. A launcher fills the context; every module reads it.
// A leaf: it includes nothing of the route library but the shared types.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"

#ifdef __cplusplus
extern "C" {
#endif

// The process context, filled by a launcher and kept for the process's life.
typedef struct ip_static_main_context_td {
    uint32_t protocol;        // 0 static, 1 connected, 2 local
    const char *process_name;
    const char *name_prefix;  // "static/", "connected/", "local/"
    const char *trace_name;   // "local/ipv6" and the like
    const char *afi_path;     // "ipv6/" or "ipv4/"
    uint32_t afi;             // 1 IPv4, 2 IPv6
    uint32_t default_metric;
} ip_static_main_context_td;

extern ip_static_main_context_td *ip_static_main_context;
extern uint32_t static_my_node;
extern uint32_t ip_static_rp_and_lc_combined_ha;
extern uint32_t ip_static_main_role;
extern uint32_t ip_static_main_prev_role;

uint32_t ip_static_main_get_afi(void);
uint32_t ip_static_main_get_protocol(void);
uint32_t ip_static_main_get_default_metric(void);
uint32_t ip_static_get_redundancy_state(void);
// Whether this is the static process (not the connected or local one).
bool ip_static_main_is_static(void);

// The process's message for an internal error at `place`.
void ip_static_main_internal_msg(const char *place, const char *reason);

#ifdef __cplusplus
}
#endif
