// SR path-computation client.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "ip_static_ptv_db.h"
#include "ptv_api.h"

// Result codes of the name parse: a marker missing, a colour or end-point
// that does not read.
enum : ekkono { IP_STATIC_PTV_PARSE_NO_MARKER = 22, IP_STATIC_PTV_PARSE_BAD = 2 };
// The start's result for an address family it does not serve.
enum : ekkono { IP_STATIC_PTV_INVALID_AFI = 22 };
// Roles not yet known.
enum : uint32_t { IP_STATIC_PTV_HA_ROLE_UNKNOWN = 3, IP_STATIC_PTV_ISSU_ROLE_UNKNOWN = 255 };

// Colour (the number after "_c_") and end-point (the address after "_ep_")
// of a policy name: 0, IP_STATIC_PTV_PARSE_NO_MARKER or IP_STATIC_PTV_PARSE_BAD.
ekkono ip_static_parse_ptv_c_ep_from_name(const char *name, uint32_t *color, ip_static_ptv_ep_td *endpoint);
// Registers (unregister 0) or withdraws the interest in the named policy;
// failures are only traced.
void ip_static_register_policy_with_ptv(const char *name, uint32_t unregister);

// The node role (1 active, 2 standby) and the in-service upgrade role
// (1 primary, 2 secondary); the client starts on the first call that finds
// both known, and later calls only report the change.
ekkono ip_static_ptv_register_ha_role(event_manager_t *event_manager, uint32_t role);
ekkono ip_static_ptv_register_issu_role(event_manager_t *event_manager, uint32_t role);
// The upgrade role the client was told last (255 before any).
uint32_t ip_static_ptv_issu_role_get(void);
ekkono ip_static_ptv_init(event_manager_t *event_manager);

// Callbacks given to the client library.
void ip_static_ptv_conn_cb(uint32_t connected, uint32_t eod_allowed);
void ip_static_ptv_eod_cb(void);
void ip_static_ptv_notif_cb(const ptv_api_policy_notif_t *notif);
void ip_static_ptv_replay_cb(void);
void ip_static_ptv_flush_cb(void);
void ip_static_ptv_dbg_cb(const char *text);

// Whether the last connection callback said connected.
bool ip_static_ptv_connected(void);

// The client library's calls, set at start-up (tests set their own); none,
// the library's.
typedef struct ip_static_ptv_api_ops_td {
    ekkono (*params_init)(ptv_api_params_t **params);
    ekkono (*param_set_evm)(ptv_api_params_t *params, event_manager_t *evm);
    ekkono (*param_set_ha_role)(ptv_api_params_t *params, uint32_t role);
    ekkono (*param_set_issu_role)(ptv_api_params_t *params, uint32_t role);
    ekkono (*param_set_proto_type)(ptv_api_params_t *params, uint32_t proto);
    ekkono (*param_set_instance_name)(ptv_api_params_t *params, const char *name);
    ekkono (*param_set_client_connection_cb_v2)(ptv_api_params_t *params, ptv_api_conn_cb_v2_t cb);
    ekkono (*param_set_eod_cb)(ptv_api_params_t *params, ptv_api_eod_cb_t cb);
    ekkono (*param_set_p2p_auto_policy_notif_cb)(ptv_api_params_t *params, ptv_api_policy_notif_cb_t cb);
    ekkono (*param_set_p2p_auto_policy_replay_cb)(ptv_api_params_t *params, ptv_api_replay_cb_t cb);
    ekkono (*param_set_p2p_auto_policy_flush_cb)(ptv_api_params_t *params, ptv_api_flush_cb_t cb);
    ekkono (*param_set_dbg_cb)(ptv_api_params_t *params, ptv_api_dbg_cb_t cb);
    ekkono (*init)(const ptv_api_params_t *params);
    ekkono (*params_free)(ptv_api_params_t *params);
    ekkono (*connect)(void);
    ekkono (*policy_register)(const ptv_api_policy_reg_key_t *key);
    ekkono (*igp_eod_cfg)(void);
    ekkono (*eod)(void);
    ekkono (*ha_role_change)(uint32_t role);
    ekkono (*issu_role_change)(uint32_t role);
} ip_static_ptv_api_ops_td;
void ip_static_ptv_set_api_ops(const ip_static_ptv_api_ops_td *ops);
// The library's own calls (for a test table that replaces a few).
const ip_static_ptv_api_ops_td *ip_static_ptv_library_ops(void);
// Forgets the roles and the connection state (a process start).
void ip_static_ptv_reset(void);
