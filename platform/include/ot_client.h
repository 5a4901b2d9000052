// Object-tracking client library: the process side of the platform's
// object-tracking service.
//
// A process binds once (ot_client_bind_v2) with a client name, its event
// manager and two callbacks, and gets a handle. It then registers the names
// of the objects it follows: each registration is answered with the
// object's current state through the state callback (an object the service
// does not define is down), and every later change of a registered object
// arrives the same way. The changes of one request at the service reach the
// process as one message; the library calls the state callback for each of
// them within one event. The event callback receives the service's events;
// a new binding holds no registrations, so each bind is followed by event
// OT_CLIENT_EVENT_START_OF_DAY. Callbacks run from the event manager's
// loop, never inside a call of this library.
//
// When ot_client_bind_v2 runs inside an event connection's open handler,
// the library hands that connection its own socket to watch: the service's
// end then reaches the connection as its down notification, whatever
// descriptor the open handler returns.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the library (besides the platform layer's).
#define OT_CLIENT_ERR_NOT_BOUND ((ekkono)0xa4300200u)    // no binding with that handle
#define OT_CLIENT_ERR_INVALID_ARG ((ekkono)0xa4300400u)  // a missing name, callback or handle place

enum { OT_CLIENT_VERSION_2 = 2 };
// Longest object name the service keeps; longer names are refused.
enum { OT_CLIENT_NAME_MAX = 255 };

// State values of a report.
enum { OT_CLIENT_STATE_UP = 1, OT_CLIENT_STATE_DOWN = 2 };
// Events of the event callback.
enum { OT_CLIENT_EVENT_START_OF_DAY = 3 };

typedef uint32_t ot_client_handle_t;  // 0 is never a binding's

typedef void (*ot_client_event_fn)(uint32_t event, void *event_data);
typedef void (*ot_client_state_fn)(const char *object_name, uint32_t track_state);

typedef struct ot_client_callbacks {
    ot_client_event_fn event_cb;
    ot_client_state_fn state_cb;
} ot_client_callbacks_t;

// Binds (a binding the process held is dropped first). 0 with *handle set.
ekkono ot_client_bind_v2(uint32_t version, const char *client_name, const ot_client_callbacks_t *callbacks,
                         event_manager_t *evm, ot_client_handle_t *handle);
// Registers one object name; its state follows through the state callback.
ekkono ot_client_register_v2(ot_client_handle_t handle, const char *object_name);
// Unregisters one object name; a name never registered is no error.
ekkono ot_client_unregister_v2(ot_client_handle_t handle, const char *object_name);
// Drops the binding and its connection; nothing more is delivered for it.
ekkono ot_client_unbind_v2(ot_client_handle_t handle);

#ifdef __cplusplus
}
#endif
