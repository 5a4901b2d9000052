// SR path-computation client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

ekkono ip_static_ptv_register_ha_role(event_manager_t *event_manager, uint32_t role);
// The in-service upgrade role (1 primary, 2 secondary); the client starts
// once it knows both roles.
ekkono ip_static_ptv_register_issu_role(event_manager_t *event_manager, uint32_t role);
// The upgrade role the client was told last (255 before any).
uint32_t ip_static_ptv_issu_role_get(void);
// What carries the upgrade role to the platform's client, set at start-up
// (tests set their own); none, the built-in one: the role is kept and the
// call succeeds.
typedef struct ip_static_ptv_role_ops_td {
    ekkono (*register_issu_role)(event_manager_t *event_manager, uint32_t role);
} ip_static_ptv_role_ops_td;
void ip_static_ptv_set_role_ops(const ip_static_ptv_role_ops_td *ops);
