// OpenConfig tables overlay: per VRF, whether static routes of the process's
// family exist, as the network-instance model's "tables" list.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

// Starts the tables overlay provider of a static process; always 0.
ekkono ocni_tables_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char *name_prefix,
                                              ip_static_main_context_td *context);

// Telemetry entries of a VRF's tables: its first route came, its last went.
void mdt_evt_tables_publish_function(const char *vrf_name);
void mdt_evt_tables_publish_function_delete(const char *vrf_name);

// Telemetry entries of a configured path: applied, or deleted.
void mdt_evt_publish_function(const char *vrf_name, const char *prefix, uint32_t prefix_len, const char *index);
void mdt_evt_publish_function_delete(const char *vrf_name, const char *prefix, uint32_t prefix_len,
                                     const char *index);
