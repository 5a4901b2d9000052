// Platform queries, answered from the settings platformd holds.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

ekkono platform_get_my_nodeid(uint32_t *nodeid);
ekkono platform_get_node_name_from_nodeid(uint32_t nodeid, char *name, size_t len);
int platform_is_qdl_supported(event_manager_t *evm);
uint32_t platform_get_max_loadbalance_paths(void);
int tavix_mode_is_in_satellite_mode(void);
// Nonzero when the platform runs BFD sessions over IPv6 (setting bfd_v6_supported).
int bfd_v6_supported_on_platform(void);

#ifdef __cplusplus
}
#endif
