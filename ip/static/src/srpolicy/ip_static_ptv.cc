// SR path-computation client.
#include "ip_static_ptv.h"

// Stub: the SR path-computation client fills this in.
ekkono ip_static_ptv_register_ha_role(event_manager_t * /*event_manager*/, uint32_t /*role*/)
{
    return 0;
}

static uint32_t ip_static_ptv_issu_role = 255;
static const ip_static_ptv_role_ops_td *ip_static_ptv_role_ops;

void ip_static_ptv_set_role_ops(const ip_static_ptv_role_ops_td *ops)
{
    ip_static_ptv_role_ops = ops;
}

// Stub: the SR path-computation client fills this in; until then it keeps the role.
ekkono ip_static_ptv_register_issu_role(event_manager_t *event_manager, uint32_t role)
{
    ip_static_ptv_issu_role = role;
    if (ip_static_ptv_role_ops != nullptr && ip_static_ptv_role_ops->register_issu_role != nullptr)
        return ip_static_ptv_role_ops->register_issu_role(event_manager, role);
    return 0;
}

uint32_t ip_static_ptv_issu_role_get(void)
{
    return ip_static_ptv_issu_role;
}
