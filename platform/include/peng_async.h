// The policy engine's asynchronous services, as attribute libraries call
// them: rib-has-route registrations, whose answers the service caches, and
// object-tracking names, whose states it follows.
//
// Rib-has-route. A library registers the prefixes of one policy request
// (peng_rhr_reg_t) with a callback and gets a nonzero registration id; the
// service watches the RIB for them, caches whether a route exists (fetched
// with peng_async_fetch_rib_has_route_result) and calls the callback when
// the answer changes, with (0, request key, id, answer). A registration lasts
// until peng_async_rib_has_route_unregister. The engine learns which
// instance context serves a request key from pengi_rhr_async_set_ctx, and
// hears the callbacks that the libraries forward to
// pengi_rhr_async_client_callback.
//
// Object tracking. A track name is searched (known to the service or new),
// each request that uses it is inserted with the state it wants, and a new
// name is registered once with object tracking; state changes then reach the
// callback inserted with the name's first request, with (name, state,
// request). peng_aysnc_ot_compute_state answers whether the object is in the
// wanted state (1 up, 2 down).
//
// This emulation keeps everything in the process; its answers, failures and
// callbacks are driven through peng_ctl.h. Single-threaded.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PENG_GROUP 1803u
#define PENG_ERR_INVALID_ARG EKKO_CODE(PENG_GROUP, 1)
#define PENG_ERR_NOT_FOUND EKKO_CODE(PENG_GROUP, 2)  // no such registration or name
#define PENG_ERR_NO_MEMORY EKKO_CODE(PENG_GROUP, 3)

enum { PENG_OT_STATE_NONE = 0, PENG_OT_STATE_UP = 1, PENG_OT_STATE_DOWN = 2 };

// An update request of the engine for one policy evaluation context.
typedef struct peng_rhr_req {
    uint64_t w;
    uint16_t h;
    uint8_t b;
    uint64_t request_key;
} peng_rhr_req_t;

typedef struct peng_rhr_v4_prefix {
    uint8_t address[4];  // network order
    uint8_t length;
    uint8_t zero[3];
} peng_rhr_v4_prefix_t;

typedef struct peng_rhr_v6_prefix {
    uint8_t address[16];
    uint8_t length;
    uint8_t zero[7];
} peng_rhr_v6_prefix_t;

// One registration; the prefix arrays are read during the call only.
typedef struct peng_rhr_reg {
    uint16_t h;
    uint32_t b;
    uint64_t w;
    uint32_t v4_count;
    const peng_rhr_v4_prefix_t *v4;
    uint32_t v6_count;
    const peng_rhr_v6_prefix_t *v6;
    uint64_t request_key;
} peng_rhr_reg_t;

typedef void (*peng_rhr_callback_fn)(uint64_t service, uint64_t request_key, uint32_t reg_id, uint32_t answer);
typedef void (*peng_ot_callback_fn)(const char *name, uint32_t state, void *request);

ekkono peng_async_rib_has_route_register(const peng_rhr_reg_t *reg, uint32_t *reg_id, peng_rhr_callback_fn callback);
// Ends a registration: no answer is cached or called back for it any more,
// and the engine drops the context of its request key when no other
// registration serves the key.
ekkono peng_async_rib_has_route_unregister(uint32_t reg_id);
// The cached answer: 1 when the RIB holds a route for one of the prefixes.
ekkono peng_async_fetch_rib_has_route_result(uint32_t reg_id, uint8_t *answer);
void pengi_rhr_async_set_ctx(uint64_t request_key, void *context);
void pengi_rhr_async_client_callback(uint64_t service, uint64_t request_key, uint32_t reg_id, uint32_t answer);

ekkono pengi_aysnc_ot_update_track_names(void *request, int count, char **params);
// *known: 0 the name is new to the service, 1 it has it.
ekkono peng_async_search_track_name(const char *name, uint32_t *known);
ekkono peng_async_insert_track_name(const char *name, void *request, uint32_t state, peng_ot_callback_fn callback);
ekkono peng_async_ot_register(const char *name);
uint32_t peng_aysnc_ot_compute_state(const char *name, uint32_t state);
void pengi_async_object_track_callback(const char *name, uint32_t state, void *request);

#ifdef __cplusplus
}

static_assert(__builtin_offsetof(peng_rhr_reg_t, b) == 4 && __builtin_offsetof(peng_rhr_reg_t, w) == 8 &&
                  __builtin_offsetof(peng_rhr_reg_t, v4_count) == 16 && __builtin_offsetof(peng_rhr_reg_t, v4) == 24 &&
                  __builtin_offsetof(peng_rhr_reg_t, v6_count) == 32 && __builtin_offsetof(peng_rhr_reg_t, v6) == 40 &&
                  __builtin_offsetof(peng_rhr_reg_t, request_key) == 48,
              "registration record layout");
static_assert(sizeof(peng_rhr_v4_prefix_t) == 8 && sizeof(peng_rhr_v6_prefix_t) == 24, "prefix layouts");
#endif
