// SR path-computation client library: the process side of the platform's
// SR path-computation service.
//
// A process fills a parameter record (event manager, roles, protocol type,
// instance name, callbacks), hands it to ptv_api_init, and calls
// ptv_api_connect, which returns 0 once the library holds the parameters.
// The library then connects by itself from the event manager's loop, and
// again after every loss (retrying every PTV_API_RETRY_SEC while platformd
// is away): each connection calls the connection callback with (1, 1), each
// loss with (0, 0). While connected the process registers the policies it
// wants to hear of (ptv_api_policy_register, by name or by colour and
// end-point), and says when its configuration has been replayed
// (ptv_api_igp_eod_cfg, then ptv_api_eod). Policy notifications arrive one
// record per policy through the notification callback; the changes of one
// request at the service are delivered within one event. The service's
// end of data, its replay requests and the flush after a loss reach their
// callbacks the same way. Callbacks run from the event manager's loop,
// never inside a call of this library.
//
// The records exchanged carry one presence bit per field in bytes behind
// the fields: clearing a field zeroes it and its bit, setting a field sets
// its bit (the functions below; nobody touches the bits by hand).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the library (besides the platform layer's).
#define PTV_API_ERR_INVALID_ARG ((ekkono)0xa4500200u)    // a missing parameter, callback or record
#define PTV_API_ERR_NOT_INIT ((ekkono)0xa4500400u)       // no parameters given yet
#define PTV_API_ERR_NOT_CONNECTED ((ekkono)0xa4500600u)  // no connection to the service (yet)

// Seconds between connection attempts while the service is away.
enum { PTV_API_RETRY_SEC = 1 };
// Protocol types of a client.
enum { PTV_API_PROTO_IPV4 = 5, PTV_API_PROTO_IPV6 = 6 };
// Events of a policy notification.
enum { PTV_API_EVENT_UPDATE = 1, PTV_API_EVENT_DOWN = 2 };

// A policy notification: one policy's colour, end-point, state, SR-TE
// interface handle, binding label and event, and its name when the service
// gives it. The pointers are valid during the callback only.
typedef struct ptv_api_policy_notif {
    uint8_t reserved0[22];
    uint8_t state;  // 1 up, 0 down (with PTV_API_NOTIF_STATE)
    uint8_t reserved1;
    uint32_t srte_ifh;       // with PTV_API_NOTIF_IFH
    uint32_t binding_label;  // always given
    uint8_t reserved2[40];
    const uint8_t *endpoint;  // with PTV_API_NOTIF_ENDPOINT
    uint32_t endpoint_len;    // 4 or 16
    uint32_t color;           // with PTV_API_NOTIF_COLOR
    uint8_t reserved3[8];
    uint32_t event;  // PTV_API_EVENT_*, with PTV_API_NOTIF_EVENT
    uint8_t reserved4[4];
    const char *name;  // with PTV_API_NOTIF_NAME
    uint8_t reserved5[24];
    uint8_t present[3];
    uint8_t reserved6[5];
} ptv_api_policy_notif_t;

// Presence bits of a notification: the byte of `present` and the bit in it.
typedef enum ptv_api_notif_field {
    PTV_API_NOTIF_STATE = 0 * 8 + 5,
    PTV_API_NOTIF_IFH = 0 * 8 + 6,
    PTV_API_NOTIF_COLOR = 1 * 8 + 6,
    PTV_API_NOTIF_ENDPOINT = 1 * 8 + 7,
    PTV_API_NOTIF_EVENT = 2 * 8 + 2,
    PTV_API_NOTIF_NAME = 2 * 8 + 4,
} ptv_api_notif_field_t;

// Whether the notification carries the field.
int ptv_api_policy_notif_has(const ptv_api_policy_notif_t *notif, ptv_api_notif_field_t field);
// Zeroes the record, then sets fields one by one (each sets its bit).
void ptv_api_policy_notif_clear(ptv_api_policy_notif_t *notif);
void ptv_api_policy_notif_set_state(ptv_api_policy_notif_t *notif, uint8_t state);
void ptv_api_policy_notif_set_ifh(ptv_api_policy_notif_t *notif, uint32_t ifh);
void ptv_api_policy_notif_set_endpoint(ptv_api_policy_notif_t *notif, const uint8_t *endpoint, uint32_t length);
void ptv_api_policy_notif_set_color(ptv_api_policy_notif_t *notif, uint32_t color);
void ptv_api_policy_notif_set_event(ptv_api_policy_notif_t *notif, uint32_t event);
void ptv_api_policy_notif_set_name(ptv_api_policy_notif_t *notif, const char *name);

// A registration key: by name, or by colour and end-point; with
// `unregister` 1 it withdraws the interest.
typedef struct ptv_api_policy_reg_key {
    uint32_t unregister;
    const uint8_t *endpoint;
    uint32_t endpoint_len;
    uint32_t color;
    const char *name;
    uint8_t present;  // PTV_API_REG_*
} ptv_api_policy_reg_key_t;

enum { PTV_API_REG_UNREGISTER = 0x1, PTV_API_REG_ENDPOINT = 0x2, PTV_API_REG_COLOR = 0x4, PTV_API_REG_NAME = 0x8 };

void ptv_api_policy_reg_key_clear(ptv_api_policy_reg_key_t *key);
void ptv_api_policy_reg_key_set_unregister(ptv_api_policy_reg_key_t *key, uint32_t unregister);
void ptv_api_policy_reg_key_set_endpoint(ptv_api_policy_reg_key_t *key, const uint8_t *endpoint, uint32_t length);
void ptv_api_policy_reg_key_set_color(ptv_api_policy_reg_key_t *key, uint32_t color);
void ptv_api_policy_reg_key_set_name(ptv_api_policy_reg_key_t *key, const char *name);

typedef void (*ptv_api_conn_cb_v2_t)(uint32_t connected, uint32_t eod_allowed);
typedef void (*ptv_api_eod_cb_t)(void);
typedef void (*ptv_api_policy_notif_cb_t)(const ptv_api_policy_notif_t *notif);
typedef void (*ptv_api_replay_cb_t)(void);
typedef void (*ptv_api_flush_cb_t)(void);
typedef void (*ptv_api_dbg_cb_t)(const char *text);

typedef struct ptv_api_params ptv_api_params_t;

// The parameter record: made, filled, handed to ptv_api_init, freed.
ekkono ptv_api_params_init(ptv_api_params_t **params);
ekkono ptv_api_param_set_evm(ptv_api_params_t *params, event_manager_t *evm);
ekkono ptv_api_param_set_ha_role(ptv_api_params_t *params, uint32_t role);
ekkono ptv_api_param_set_issu_role(ptv_api_params_t *params, uint32_t role);
ekkono ptv_api_param_set_proto_type(ptv_api_params_t *params, uint32_t proto);
ekkono ptv_api_param_set_instance_name(ptv_api_params_t *params, const char *name);
ekkono ptv_api_param_set_client_connection_cb_v2(ptv_api_params_t *params, ptv_api_conn_cb_v2_t cb);
ekkono ptv_api_param_set_eod_cb(ptv_api_params_t *params, ptv_api_eod_cb_t cb);
ekkono ptv_api_param_set_p2p_auto_policy_notif_cb(ptv_api_params_t *params, ptv_api_policy_notif_cb_t cb);
ekkono ptv_api_param_set_p2p_auto_policy_replay_cb(ptv_api_params_t *params, ptv_api_replay_cb_t cb);
ekkono ptv_api_param_set_p2p_auto_policy_flush_cb(ptv_api_params_t *params, ptv_api_flush_cb_t cb);
ekkono ptv_api_param_set_dbg_cb(ptv_api_params_t *params, ptv_api_dbg_cb_t cb);
// Takes a copy of the parameters (a connection held before is dropped).
ekkono ptv_api_init(const ptv_api_params_t *params);
ekkono ptv_api_params_free(ptv_api_params_t *params);

// Starts connecting; 0 once the library holds the parameters.
ekkono ptv_api_connect(void);
// PTV_API_ERR_NOT_CONNECTED while there is no connection.
ekkono ptv_api_policy_register(const ptv_api_policy_reg_key_t *key);
ekkono ptv_api_igp_eod_cfg(void);
ekkono ptv_api_eod(void);
// Kept for the next connection, and told to the service while connected.
ekkono ptv_api_ha_role_change(uint32_t role);
ekkono ptv_api_issu_role_change(uint32_t role);

#ifdef __cplusplus
}
#endif
