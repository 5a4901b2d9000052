// Process-manager client: readiness, notification registrations and the
// notifications they bring (the in-service upgrade role).
//
// A process creates one handle on its event loop, sets its callbacks and
// connects. processmgr_connect() connects at once and returns the failure
// when it cannot; the connect callback then runs from the loop with status
// 0 and a context value naming that connection. When the connection is lost
// (platformd gone, the process manager restarted) the disconnect callback
// runs with the cause and the lost connection's context, and the library
// connects again: at once, then when platformd's socket appears anew or
// every PROCESSMGR_RETRY_SEC seconds; each new connection brings the connect
// callback again with its own context. The process manager forgets a
// process with its connection: the process reports itself ready and
// registers again from its connect callback. The error callback gets what
// went wrong outside a call (a reconnection refused, a malformed
// notification). Callbacks run from the loop, never inside a call of this
// library.
//
// The records passed in and out have a fixed layout with one presence bit
// per field, in a presence byte behind the fields; the library reads a field
// only when its bit is set.
#pragma once
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct processmgr_handle processmgr_handle_t;

// The ready record, also the first sub-record of a registration.
typedef struct processmgr_ready_rec {
    uint32_t word0;  // not used by this process manager
    uint32_t pid;    // the process reporting itself
    uint8_t present;  // PROCESSMGR_READY_*
    uint8_t reserved9[7];
} processmgr_ready_rec_t;
enum { PROCESSMGR_READY_WORD0 = 0x1, PROCESSMGR_READY_PID = 0x2 };

// A registration's detail and filter sub-records: carried as they are, not
// used by this process manager.
typedef struct processmgr_reg_detail {
    uint64_t word0;
    uint64_t word8;
    uint32_t word16;
    uint32_t word20;
    uint32_t word24;
    uint8_t present28;
    uint8_t reserved29[3];
    uint32_t word32;
    uint32_t word36;
    uint8_t present40;
    uint8_t reserved41[7];
} processmgr_reg_detail_t;

typedef struct processmgr_reg_filter {
    uint32_t word0;
    uint32_t word4;
    uint8_t present;
    uint8_t reserved9[3];
} processmgr_reg_filter_t;

typedef struct processmgr_reg_rec {
    processmgr_ready_rec_t proc;     // the registering process (its pid)
    processmgr_reg_detail_t detail;
    uint32_t type;                   // the notification type registered for
    uint32_t word68;
    uint64_t context;                // the context of the connect callback
    processmgr_reg_filter_t filter;
    uint8_t present;                 // PROCESSMGR_REG_*
    uint8_t reserved93[3];
} processmgr_reg_rec_t;
enum {
    PROCESSMGR_REG_PROC = 0x1,
    PROCESSMGR_REG_DETAIL = 0x2,
    PROCESSMGR_REG_TYPE = 0x4,
    PROCESSMGR_REG_WORD68 = 0x8,
    PROCESSMGR_REG_CONTEXT = 0x10,
    PROCESSMGR_REG_FILTER = 0x20,
};

// A notification as the notify callback sees it.
typedef struct processmgr_notify_rec {
    uint8_t reserved0[40];
    uint32_t role;    // the upgrade role: 1 primary, 2 secondary
    uint8_t reserved44[16];
    uint32_t type;    // the registration's type
    uint64_t status;  // PROCESSMGR_STATUS_NOTIFY for a notification
    uint8_t reserved72[64];
    uint8_t present;  // PROCESSMGR_NOTIFY_*
    uint8_t reserved137[7];
} processmgr_notify_rec_t;
enum { PROCESSMGR_NOTIFY_TYPE = 0x10, PROCESSMGR_NOTIFY_STATUS = 0x20, PROCESSMGR_NOTIFY_ROLE = 0x40 };

// The notification type that carries the upgrade role.
enum { PROCESSMGR_TYPE_UPGRADE_ROLE = 7 };
// Upgrade roles.
enum { PROCESSMGR_ROLE_PRIMARY = 1, PROCESSMGR_ROLE_SECONDARY = 2 };
// The status a notification carries.
#define PROCESSMGR_STATUS_NOTIFY ((uint64_t)0x237d3600u)

// Between two attempts at a new connection while platformd's socket stays.
enum { PROCESSMGR_RETRY_SEC = 5 };

typedef void (*processmgr_connect_fn)(processmgr_handle_t *handle, ekkono status, uint64_t context);
typedef void (*processmgr_disconnect_fn)(processmgr_handle_t *handle, ekkono status, uint64_t context);
typedef void (*processmgr_error_fn)(processmgr_handle_t *handle, ekkono code);
typedef void (*processmgr_notify_fn)(processmgr_handle_t *handle, const processmgr_notify_rec_t *notification);

// `loop` is the event manager's underlying loop (event_manager_levm_get).
ekkono processmgr_handle_create(processmgr_handle_t **handle, void *loop, uint32_t flags);
ekkono processmgr_set_connect_callback(processmgr_handle_t *handle, processmgr_connect_fn fn);
ekkono processmgr_set_disconnect_callback(processmgr_handle_t *handle, processmgr_disconnect_fn fn);
ekkono processmgr_set_error_callback(processmgr_handle_t *handle, processmgr_error_fn fn);
ekkono processmgr_set_notify_register_callback(processmgr_handle_t *handle, processmgr_notify_fn fn);
ekkono processmgr_connect(processmgr_handle_t *handle, uint32_t flags);
// Closes the connection and frees the handle; no callback runs after it.
ekkono processmgr_handle_destroy(processmgr_handle_t *handle);
ekkono processmgr_proc_ready(processmgr_handle_t *handle, const processmgr_ready_rec_t *ready, uint32_t flags);
// A registration whose context names an earlier connection is refused
// (SR's connection-closed code): it was meant for a process manager that is
// gone.
ekkono processmgr_register(processmgr_handle_t *handle, const processmgr_reg_rec_t *registration);

#ifdef __cplusplus
}
static_assert(sizeof(processmgr_ready_rec_t) == 16 && __builtin_offsetof(processmgr_ready_rec_t, pid) == 4 &&
                  __builtin_offsetof(processmgr_ready_rec_t, present) == 8,
              "process-manager ready record layout");
static_assert(sizeof(processmgr_reg_detail_t) == 48 && __builtin_offsetof(processmgr_reg_detail_t, present28) == 28 &&
                  __builtin_offsetof(processmgr_reg_detail_t, word32) == 32 &&
                  __builtin_offsetof(processmgr_reg_detail_t, present40) == 40,
              "process-manager registration detail layout");
static_assert(sizeof(processmgr_reg_rec_t) == 96 && __builtin_offsetof(processmgr_reg_rec_t, detail) == 16 &&
                  __builtin_offsetof(processmgr_reg_rec_t, type) == 64 &&
                  __builtin_offsetof(processmgr_reg_rec_t, word68) == 68 &&
                  __builtin_offsetof(processmgr_reg_rec_t, context) == 72 &&
                  __builtin_offsetof(processmgr_reg_rec_t, filter) == 80 &&
                  __builtin_offsetof(processmgr_reg_rec_t, present) == 92,
              "process-manager registration record layout");
static_assert(sizeof(processmgr_notify_rec_t) == 144 && __builtin_offsetof(processmgr_notify_rec_t, role) == 40 &&
                  __builtin_offsetof(processmgr_notify_rec_t, type) == 60 &&
                  __builtin_offsetof(processmgr_notify_rec_t, status) == 64 &&
                  __builtin_offsetof(processmgr_notify_rec_t, present) == 136,
              "process-manager notification record layout");
#endif
