// The BFD session manager (libbfdsess): what a client process calls to run
// BFD sessions towards its next hops.
//
// The client hands the manager arrays of session requests
// (bfd_sessmgr_addup_info_t, 344 bytes each, owned and freed by the client);
// the manager copies what it needs into its own databases (per table, VRF
// and interface), sends the platform's BFD server one batch per call,
// retries what the server did not take every 5 seconds, replays every
// session when the server comes back, and reports each session's state
// through the one callback, on the client's own event-manager thread.
//
// Calling order: bfd_sessmgr_init once from the thread that runs the event
// manager; with BFD_SESSMGR_INIT_BIND_LATER, bfd_sessmgr_bind once a valid
// flag word is known (bfd_sessmgr_unbind then bfd_sessmgr_bind when the
// callback delivers BFD_SESSMGR_EVENT_REBIND); session requests at any time
// after initialisation; bfd_sessmgr_send_end_of_replay once the client has
// offered every session after a restart.
#pragma once
#include <stdint.h>

#include "debug.h"
#include "ekko.h"
#include "event_manager.h"
#include "ip_addr.h"
#include "qel_errmsg.h"
#include "yq_list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ifhtype;

// Client events.
enum {
    BFD_SESSMGR_EVENT_UP = 1,
    BFD_SESSMGR_EVENT_DOWN = 2,
    BFD_SESSMGR_EVENT_UNCONFIG = 256,  // the server unconfigured the session (administratively down)
    BFD_SESSMGR_EVENT_REBIND = 512,    // the server asks the client to bind again
};

// Session states read by bfd_sessmgr_session_get.
enum {
    BFD_SESSMGR_STATE_UP = 1,
    BFD_SESSMGR_STATE_DOWN = 2,
    BFD_SESSMGR_STATE_NOT_REPORTED = 16,
    BFD_SESSMGR_STATE_UNCONFIG = 256,
};

// Initialisation flags: the low 8 bits are the notification policy.
enum {
    BFD_SESSMGR_INIT_POLICY_MASK = 0xff,
    BFD_SESSMGR_POLICY_ALL_IFACES = 1,  // up when every interface is up, down at the first down
    BFD_SESSMGR_INIT_BIND_LATER = 0x2,  // the connection opens with bfd_sessmgr_bind
};

// Bind flags.
enum {
    BFD_SESSMGR_BIND_ACTIVE = 0x1,
    BFD_SESSMGR_BIND_STANDBY = 0x2,
    BFD_SESSMGR_BIND_PRIMARY = 0x8,
    BFD_SESSMGR_BIND_SECONDARY = 0x10,
};

// Results besides 0 and the codes of the calls the manager makes.
enum {
    BFD_SESSMGR_ENOTBOUND = 11,
    BFD_SESSMGR_EALREADY = 17,
    BFD_SESSMGR_EINVAL = 22,
};

// One element of a request's interface list.
typedef struct bfd_sessmgr_ifh_elem {
    yq_list_link_t link;
    ifhtype ifh;
} bfd_sessmgr_ifh_elem_t;

// One session request.
typedef struct bfd_sessmgr_addup_info {
    uint32_t tableid;
    struct ip_addr dest;
    uint32_t interval;
    uint32_t multiplier;
    yq_list_head_t ifh_list;  // "interface list" of bfd_sessmgr_ifh_elem_t, ascending handles
    void *cookie;             // handed back in every callback
    struct ip_addr src;       // multihop source; single-hop: family set, no value
    uint32_t vrf_id;
    uint32_t multihop;  // 1 multihop, 0 single-hop
    uint32_t reserved;
} bfd_sessmgr_addup_info_t;

typedef struct bfd_sessmgr_stats {
    uint32_t session_up_cnt;
    uint32_t session_down_cnt;
} bfd_sessmgr_stats;

// The state callback. For BFD_SESSMGR_EVENT_REBIND the interface handle is
// 0, the address all zero and `cookie` points at the 32-bit event word of
// the server's request (valid during the call only).
typedef void (*bfd_sessmgr_client_callback_fn_t)(ifhtype ifh, struct ip_addr dest, void *cookie, uint32_t event);

ekkono bfd_sessmgr_init(const char *app_name, event_manager_t *evm, bfd_sessmgr_client_callback_fn_t callback,
                        uint32_t flags);
ekkono bfd_sessmgr_bind(uint32_t bind_flags);
void bfd_sessmgr_unbind(void);
void bfd_sessmgr_close(void);
ekkono bfd_sessmgr_send_go_active(uint32_t bind_flags);
void bfd_sessmgr_update_bind_flag(uint32_t bind_flags);
ekkono bfd_sessmgr_send_end_of_replay(void);
void bfd_sessmgr_send_nsr_capable(uint32_t capability);

void bfd_sessmgr_sessions_create(uint32_t count, bfd_sessmgr_addup_info_t *records);
// ifchange 0: new timers (and source) for `count` sessions; nonzero: the
// interface set of exactly one session is replaced.
void bfd_sessmgr_sessions_update(uint32_t count, bfd_sessmgr_addup_info_t *records, int ifchange);
void bfd_sessmgr_sessions_delete(uint32_t count, bfd_sessmgr_addup_info_t *records);
void bfd_sessmgr_sessions_delete_unconfig(uint32_t count, bfd_sessmgr_addup_info_t *records);
// 1 when the session exists: its interval, multiplier and multihop flag are
// written into the record, its counters into *stats and its state
// (BFD_SESSMGR_STATE_*) into *state; else 0 and nothing written.
int bfd_sessmgr_session_get(bfd_sessmgr_addup_info_t *record, bfd_sessmgr_stats *stats, uint32_t *state);
// Order of two interface-list elements by handle: -1, 0, 1.
int bfd_sessmgr_ifh_compare(const void *a, const void *b);

ekkono bfd_sessmgr_debug_init(event_manager_t *evm);
ekkono bfd_sessmgr_debug_cleanup(void);

// Exported data: the client's callback and event manager, the five debug
// events (create, delete, update, retry, error), the feature name
// "bfd-sessmgr", and the UNSUPPORTED_INTERFACE message record with its
// rate-limit record.
enum { BFD_SESSMGR_DEBUG_EVENTS = 5 };
extern bfd_sessmgr_client_callback_fn_t bfd_sessmgr_callback_function;
extern event_manager_t *bfd_sessmgr_client_evm;
extern debug_event_t bfd_sessmgr_debug_array[BFD_SESSMGR_DEBUG_EVENTS];
extern const char *g_my_feature_name;
extern qel_msg_rec_t qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface;
extern qel_msg_limit_t qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface;
qel_msg_rec_t *qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface_getfn(void);
qel_msg_limit_t *qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface_getfn(void);

#ifdef __cplusplus
}
static_assert(sizeof(bfd_sessmgr_addup_info_t) == 344, "a session request is 344 bytes");
static_assert(__builtin_offsetof(bfd_sessmgr_addup_info_t, dest) == 4 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, interval) == 24 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, multiplier) == 28 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, ifh_list) == 32 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, cookie) == 304 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, src) == 312 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, vrf_id) == 332 &&
                  __builtin_offsetof(bfd_sessmgr_addup_info_t, multihop) == 336,
              "session request layout");
static_assert(sizeof(bfd_sessmgr_stats) == 8, "session counters");
#endif
