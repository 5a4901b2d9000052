// Traffic-engineering client library: the process side of the platform's TE
// service (point-to-point auto-tunnels over explicit paths).
//
// A process fills a parameter record (event manager, protocol type 5 IPv4
// or 6 IPv6, its node and upgrade roles, its callbacks), hands it to
// te_api_init (which copies it) and calls te_api_connect. te_api_connect
// returns 0 once the library holds the parameters; the library then connects
// from the event loop, and connects again by itself whenever the connection
// is lost: at once, then when platformd's socket appears anew or every
// TE_API_RETRY_SEC seconds. Each new connection, and each change of the
// service's auto-tunnel setting, reaches the connection callback as (1,
// {0, enabled}); a lost one as (0, {0, 0}). Tunnel states arrive through the
// notification callback; the service's replay requests, end of data and
// flush through theirs. A tunnel whose handle or label changes while it is
// up is reported down first, then up, across reconnections too. Callbacks
// run from the event loop, never inside a call of this library.
//
// The request record has a fixed layout with one presence bit per field in
// three bytes behind the fields; the accessors below clear a field (zeroing
// it and its bit) or set it (setting its bit). The library reads the name,
// the tunnel kind and the IPv6 flag; the other fields travel nowhere.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the library (besides the platform layer's).
#define TE_API_ERR_INVALID_ARG ((ekkono)0xa4500200u)    // a missing record, name, callback or event manager
#define TE_API_ERR_NOT_INIT ((ekkono)0xa4500400u)       // te_api_init has not taken parameters
#define TE_API_ERR_NOT_CONNECTED ((ekkono)0xa4500600u)  // no connection to TE just now

enum { TE_API_PROTO_IPV4 = 5, TE_API_PROTO_IPV6 = 6 };
// The tunnel kind of a point-to-point auto-tunnel request (the field at 20).
enum { TE_API_TUN_P2P_AUTO = 1 };
// Between two attempts at a new connection while platformd's socket stays.
enum { TE_API_RETRY_SEC = 5 };

// An auto-tunnel request, built by the caller for one call.
typedef struct te_api_p2p_tun_req {
    uint64_t word0;    // 0    presence byte 112 bit 0
    const char *name;  // 8    bit 1: the explicit path's name
    uint32_t word16;   // 16   bit 2
    uint32_t kind;     // 20   bit 3: TE_API_TUN_P2P_AUTO
    uint8_t byte24;    // 24   bit 4
    uint8_t ipv6;      // 25   bit 5: 1 for an IPv6 client
    uint8_t reserved26[6];
    struct {
        uint64_t word0;
        uint32_t word8;
        uint8_t present;  // 44 bit 0
        uint8_t reserved[3];
    } sub32;           // 32   bit 6
    uint32_t word48;   // 48   bit 7
    uint32_t word52;   // 52   byte 113 bit 0
    uint8_t byte56;    // 56   bit 1
    uint8_t reserved57[7];
    uint64_t word64;   // 64   bit 2, with word72
    uint32_t word72;
    uint32_t word76;   // 76   bit 3
    uint32_t word80;   // 80   bit 4
    uint8_t reserved84[4];
    uint64_t word88;   // 88   bit 5, with word96
    uint32_t word96;
    uint32_t word100;  // 100  bit 6
    uint32_t word104;  // 104  bit 7
    uint32_t word108;  // 108  byte 114 bit 0
    uint8_t present[3];  // 112
    uint8_t reserved115[5];
} te_api_p2p_tun_req_t;

// Presence bits: (byte index into `present`, bit).
enum {
    TE_API_REQ_NAME_BYTE = 0, TE_API_REQ_NAME_BIT = 0x02,
    TE_API_REQ_KIND_BYTE = 0, TE_API_REQ_KIND_BIT = 0x08,
    TE_API_REQ_IPV6_BYTE = 0, TE_API_REQ_IPV6_BIT = 0x20,
};

// A tunnel's state as the notification callback gets it.
typedef struct te_api_p2p_tun_notif {
    uint64_t word0;          // 0
    const char *name;        // 8: valid during the callback
    uint32_t next_hop;       // 16
    uint16_t word20;         // 20
    uint8_t up;              // 22: non-zero = up
    uint8_t byte23;          // 23
    uint32_t ifhandle;       // 24
    int32_t binding_label;   // 28
} te_api_p2p_tun_notif_t;

// The connection callback's second argument, passed by value.
typedef struct te_api_conn_info {
    uint32_t word0;
    uint32_t p2p_enabled;  // auto-tunnels enabled
} te_api_conn_info_t;

typedef void (*te_api_client_connection_cb_v2_t)(uint32_t state, te_api_conn_info_t info);
typedef void (*te_api_eod_cb_t)(void);
typedef void (*te_api_p2p_auto_tun_notif_cb_t)(const te_api_p2p_tun_notif_t *notification);
typedef void (*te_api_p2p_auto_tun_replay_cb_t)(void);
typedef void (*te_api_p2p_auto_tun_flush_cb_t)(void);
typedef void (*te_api_dbg_cb_t)(const char *text);

typedef struct te_api_params te_api_params_t;

// Parameters: made by te_api_params_init, freed by te_api_params_free.
ekkono te_api_params_init(te_api_params_t **params);
ekkono te_api_param_set_evm(te_api_params_t *params, event_manager_t *evm);
ekkono te_api_param_set_dbg_cb(te_api_params_t *params, te_api_dbg_cb_t fn);
ekkono te_api_param_set_proto_type(te_api_params_t *params, uint32_t proto_type);
ekkono te_api_param_set_ha_role(te_api_params_t *params, uint32_t role);
ekkono te_api_param_set_issu_role(te_api_params_t *params, uint32_t role);
ekkono te_api_param_set_client_connection_cb_v2(te_api_params_t *params, te_api_client_connection_cb_v2_t fn);
ekkono te_api_param_set_eod_cb(te_api_params_t *params, te_api_eod_cb_t fn);
ekkono te_api_param_set_p2p_auto_tun_notif_cb(te_api_params_t *params, te_api_p2p_auto_tun_notif_cb_t fn);
ekkono te_api_param_set_p2p_auto_tun_replay_cb(te_api_params_t *params, te_api_p2p_auto_tun_replay_cb_t fn);
ekkono te_api_param_set_p2p_auto_tun_flush_cb(te_api_params_t *params, te_api_p2p_auto_tun_flush_cb_t fn);
ekkono te_api_params_free(te_api_params_t *params);

// Takes a copy of the parameters (event manager, protocol type, connection
// and notification callbacks required).
ekkono te_api_init(const te_api_params_t *params);
// 0 once the library holds parameters; it connects from the loop.
ekkono te_api_connect(void);
// 0 when TE accepted the request.
ekkono te_api_p2p_auto_tun_add(const te_api_p2p_tun_req_t *request);
ekkono te_api_p2p_auto_tun_del(const te_api_p2p_tun_req_t *request);
// The process has sent every request it holds.
ekkono te_api_eod(void);
ekkono te_api_ha_role_change(uint32_t role);
ekkono te_api_issu_role_change(uint32_t role);

// --- The request record's accessors ---------------------------------------
static inline void te_api_p2p_tun_req_clear_all(te_api_p2p_tun_req_t *r)
{
    __builtin_memset(r, 0, sizeof(*r));
}
static inline void te_api_p2p_tun_req_set_name(te_api_p2p_tun_req_t *r, const char *name)
{
    r->name = name;
    r->present[TE_API_REQ_NAME_BYTE] |= TE_API_REQ_NAME_BIT;
}
static inline void te_api_p2p_tun_req_set_kind(te_api_p2p_tun_req_t *r, uint32_t kind)
{
    r->kind = kind;
    r->present[TE_API_REQ_KIND_BYTE] |= TE_API_REQ_KIND_BIT;
}
static inline void te_api_p2p_tun_req_set_ipv6(te_api_p2p_tun_req_t *r, uint8_t ipv6)
{
    r->ipv6 = ipv6;
    r->present[TE_API_REQ_IPV6_BYTE] |= TE_API_REQ_IPV6_BIT;
}

#ifdef __cplusplus
}
static_assert(sizeof(te_api_p2p_tun_req_t) == 120 && __builtin_offsetof(te_api_p2p_tun_req_t, name) == 8 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, kind) == 20 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, ipv6) == 25 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, sub32) == 32 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, sub32.present) == 44 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, word48) == 48 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, byte56) == 56 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, word64) == 64 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, word76) == 76 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, word88) == 88 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, word108) == 108 &&
                  __builtin_offsetof(te_api_p2p_tun_req_t, present) == 112,
              "TE auto-tunnel request layout");
static_assert(sizeof(te_api_p2p_tun_notif_t) == 32 && __builtin_offsetof(te_api_p2p_tun_notif_t, name) == 8 &&
                  __builtin_offsetof(te_api_p2p_tun_notif_t, next_hop) == 16 &&
                  __builtin_offsetof(te_api_p2p_tun_notif_t, up) == 22 &&
                  __builtin_offsetof(te_api_p2p_tun_notif_t, ifhandle) == 24 &&
                  __builtin_offsetof(te_api_p2p_tun_notif_t, binding_label) == 28,
              "TE tunnel notification layout");
static_assert(sizeof(te_api_conn_info_t) == 8, "TE connection information is 8 bytes");
#endif
