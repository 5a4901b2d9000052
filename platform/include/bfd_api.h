// BFD client library: the process side of the platform's BFD server.
//
// A process binds once (bfd_api_bind), naming its event manager and the
// callback that receives state changes, and gets the descriptor of its BFD
// connection, which is what an event connection's open handler returns.
// Sessions are created and deleted in batches: each call sends its entries
// in one message and writes one status per entry (0 taken; for deletes
// BFD_API_STATUS_NO_SESSION when the server held no such session;
// BFD_API_ERR_UNSUPPORTED_INTERFACE for an interface the server cannot run
// BFD on; any other code to retry). A call's own result is 0 when the batch
// itself was taken.
//
// State changes arrive from the server in one message per change of the
// server's (a control request that brings 10,000 sessions down is one
// message); the library hands them to the callback one record at a time,
// from the bound event manager's loop, never inside a call of this library.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"
#include "ip_addr.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the library (besides the platform layer's).
#define BFD_API_ERR_UNSUPPORTED_INTERFACE ((ekkono)0xa42c8c00u)
#define BFD_API_ERR_NOT_BOUND ((ekkono)0xa42c8e00u)
#define BFD_API_ERR_INVALID_ARG ((ekkono)0xa42c9000u)

// Per-entry statuses a batch answers besides 0 and the codes above.
enum { BFD_API_STATUS_NO_SESSION = 2 };

// Session kinds of a request entry.
enum {
    BFD_API_KIND_IPV4_SINGLEHOP = 1,
    BFD_API_KIND_IPV6_SINGLEHOP = 2,
    BFD_API_KIND_IPV4_MULTIHOP = 3,
    BFD_API_KIND_IPV6_MULTIHOP = 4,
};

// Kinds of a state-change record.
enum {
    BFD_API_EVENT_IPV4_SINGLEHOP = 0,
    BFD_API_EVENT_IPV6_SINGLEHOP = 1,
    BFD_API_EVENT_IPV4_MULTIHOP = 3,
    BFD_API_EVENT_IPV6_MULTIHOP = 4,
    BFD_API_EVENT_REBIND = 8,  // the server asks the client to bind again
};

// States of a state-change record.
enum { BFD_API_STATE_UP = 0, BFD_API_STATE_DOWN = 1, BFD_API_STATE_ADMIN_DOWN = 2 };

// One session of a batch: 400 bytes, zero but for the fields below.
typedef struct bfd_api_session_entry {
    uint32_t kind;     // BFD_API_KIND_*
    uint32_t ifh;      // single-hop; 0 for multihop
    uint32_t reserved8;
    uint32_t vrf_id;   // multihop; 0 for single-hop
    struct ip_addr dest;
    struct ip_addr src;  // multihop; zero for single-hop
    uint8_t reserved56[296];
    uint32_t interval;
    uint8_t reserved356[8];
    uint32_t multiplier;
    uint8_t reserved368[8];
    uint8_t af;        // IP_ADDR_FAMILY_*
    uint8_t reserved377[23];
} bfd_api_session_entry_t;

// A state change as the callback sees it.
typedef struct bfd_api_event_info {
    uint32_t kind;  // BFD_API_EVENT_*
    uint8_t reserved4[12];
    struct {
        uint32_t ifh;  // single-hop sessions
        uint32_t reserved;
    } key;
    uint32_t vrf_id;
    struct ip_addr dest;
    struct ip_addr src;
    uint8_t reserved68[196];
    uint32_t state;  // BFD_API_STATE_*
    uint8_t reserved268[36];
    uint32_t event;  // BFD_API_EVENT_REBIND: the server's event word
    uint32_t reserved308;
} bfd_api_event_info_t;

// Returns 0 when the record was handled.
typedef int (*bfd_api_statechange_fn)(bfd_api_event_info_t *info);

// The bind record: 88 bytes, zero but for the fields below.
typedef struct bfd_api_bind_info {
    event_manager_t *evm;  // delivers the state changes
    char name[64];         // the client's name, zero-terminated
    uint32_t reserved72;
    uint32_t flags;        // bind flags: 0x1 active, 0x2 standby, 0x8 upgrade primary, 0x10 secondary
    bfd_api_statechange_fn callback;
} bfd_api_bind_info_t;

// Binds the process's one BFD connection; *fd is its descriptor. A process
// already bound is bound anew (the old connection is closed).
ekkono bfd_api_bind(const bfd_api_bind_info_t *info, int *fd);
// Closes the connection; nothing more is delivered. 0 also when not bound.
ekkono bfd_api_unbind(void);
ekkono bfd_api_session_create_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status);
ekkono bfd_api_session_delete_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status);
// A delete because the sessions were unconfigured.
ekkono bfd_api_session_delete_unconfig_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status);
ekkono bfd_api_send_go_active(uint32_t flags);
ekkono bfd_api_send_nsr_capable(uint32_t capability);
// The client has offered every session again after a bind: the server drops
// the sessions of this client's name that the client did not offer again.
ekkono bfd_api_send_end_of_replay(void);

#ifdef __cplusplus
}
static_assert(sizeof(bfd_api_session_entry_t) == 400, "a BFD request entry is 400 bytes");
static_assert(__builtin_offsetof(bfd_api_session_entry_t, dest) == 16 &&
                  __builtin_offsetof(bfd_api_session_entry_t, src) == 36 &&
                  __builtin_offsetof(bfd_api_session_entry_t, interval) == 352 &&
                  __builtin_offsetof(bfd_api_session_entry_t, multiplier) == 364 &&
                  __builtin_offsetof(bfd_api_session_entry_t, af) == 376,
              "BFD request entry layout");
static_assert(sizeof(bfd_api_bind_info_t) == 88 && __builtin_offsetof(bfd_api_bind_info_t, flags) == 76 &&
                  __builtin_offsetof(bfd_api_bind_info_t, callback) == 80,
              "BFD bind record layout");
static_assert(__builtin_offsetof(bfd_api_event_info_t, key) == 16 &&
                  __builtin_offsetof(bfd_api_event_info_t, vrf_id) == 24 &&
                  __builtin_offsetof(bfd_api_event_info_t, dest) == 28 &&
                  __builtin_offsetof(bfd_api_event_info_t, src) == 48 &&
                  __builtin_offsetof(bfd_api_event_info_t, state) == 264 &&
                  __builtin_offsetof(bfd_api_event_info_t, event) == 304,
              "BFD state-change record layout");
#endif
