// OpenConfig local-routing overlay: a static process's routes served a
// second time, shaped as the network-instance model's static protocol.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

// Starts the overlay provider (static processes only); 0 for the others.
ekkono ip_static_dpx_kestore_telemetry_init(event_manager_t *event_manager, const char *name_prefix,
                                            ip_static_main_context_td *context);

struct ip_static_path_td;
// Gives a new path its OpenConfig index: the one asked for, or a new one.
void ocni_lr_telemetry_index_key_generate(struct ip_static_path_td *path, const char *index);
