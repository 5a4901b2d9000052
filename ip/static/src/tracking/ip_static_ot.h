// Object-tracking client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "ot_client.h"

ekkono ip_static_ot_init(event_manager_t *event_manager, ip_static_main_context_td *context);

// Registers the tracked objects not yet registered, in one batch.
ekkono ip_static_ot_object_batch_register(void);
// Unregisters every registered object.
ekkono ip_static_ot_object_batch_unregister(void);
// Unregisters one object.
ekkono ip_static_ot_object_unregister(const char *name);
void ip_static_ot_unbind(void);

// Handlers given to the event manager and the client library.
int ip_static_ot_ecm_open(void *cookie);
void ip_static_ot_sync(event_conn_t *conn, int code, void *cookie);
void ip_static_ot_callback(const char *name, uint32_t track_state);
void ip_static_ot_event_callback(uint32_t event, void *event_data);
void ip_static_ot_timer_event_handler(event_manager_t *evm, int code, int value, void *ctx);

// Whether the client is bound to object tracking.
bool ip_static_ot_connected(void);
// The client name the open handler binds with ("<process>_<node>", at most
// 31 characters), built into name[32].
void ip_static_ot_client_name(const char *process, const char *node, char *name);
