// TE client: explicit paths as auto-tunnels.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "te_api.h"

struct ip_static_tedb_td;

// The auto-tunnel request, built on the stack for one call.
typedef te_api_p2p_tun_req_t ip_static_te_p2p_tun_req;

// Role values the client keeps before it is told one.
enum : uint32_t { IP_STATIC_TE_HA_ROLE_UNKNOWN = 3, IP_STATIC_TE_ISSU_ROLE_UNKNOWN = 255 };

// The node role (1 active, 2 standby) and the in-service upgrade role (1
// primary, 2 secondary); the client starts on the first call that finds
// both known, and tells TE of every later change.
ekkono ip_static_te_register_ha_role(event_manager_t *event_manager, uint32_t role);
ekkono ip_static_te_register_issu_role(event_manager_t *event_manager, uint32_t role);
// The upgrade role the client was told last (255 before any).
uint32_t ip_static_te_issu_role_get(void);
// The node role the client was told last (3 before any).
uint32_t ip_static_te_ha_role_get(void);
// What carries the upgrade role to the client, set at start-up (tests set
// their own); none, the built-in one: the role gating above.
typedef struct ip_static_te_role_ops_td {
    ekkono (*register_issu_role)(event_manager_t *event_manager, uint32_t role);
} ip_static_te_role_ops_td;
void ip_static_te_set_role_ops(const ip_static_te_role_ops_td *ops);

// Starts the client: parameters, then the connection, which the library
// makes from the loop.
ekkono ip_static_te_init(event_manager_t *event_manager);
// Asks TE for the record's auto-tunnel (flag 0x1 on success), or withdraws
// the named one; index 62 unless connected with auto-tunnels enabled.
ekkono ip_static_te_api_p2p_auto_tun_add(struct ip_static_tedb_td *tedb);
ekkono ip_static_te_api_p2p_auto_tun_del(const char *name);
// Sends every explicit path's request, in name order, up to the first refusal.
void ip_static_te_api_replay_p2p_auto_tun(void);

// Whether the client is connected, and whether TE has auto-tunnels enabled.
bool ip_static_te_connected(void);
bool ip_static_te_enabled(void);

// Callbacks given to the TE client library.
void ip_static_te_api_client_connection_cb_v2(uint32_t state, te_api_conn_info_t info);
void ip_static_te_api_eod_cb(void);
void ip_static_te_api_p2p_auto_tun_notif_cb(const te_api_p2p_tun_notif_t *notification);
void ip_static_te_api_p2p_auto_tun_replay_cb(void);
void ip_static_te_api_p2p_auto_tun_flush_cb(void);
void ip_static_te_api_dbg_cb(const char *text);
