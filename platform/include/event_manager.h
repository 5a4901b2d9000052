// The event manager: one per process, single-threaded, on epoll.
//
// It multiplexes three sources: descriptors (service connections and the
// sockets that service client libraries watch), pulses (a FIFO inside the
// process) and timer trees (deadlines on the process clock, see qtm_timer.h).
// event_block() takes the next event, yq_event_dispatch() runs its handler;
// handlers run only from dispatch, never from inside a registration call.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct event_manager event_manager_t;
typedef struct event_conn event_conn_t;

// Connection notification codes and masks.
enum {
    EVENT_CONN_UP = 0x1000,
    EVENT_CONN_DOWN_PROTO = 0x2000,  // protocol error on the descriptor
    EVENT_CONN_DOWN = 0x4000,        // end of file or socket error
    EVENT_CONN_MASK_ALL = 0x7000,
    EVENT_CONN_MASK_DOWN = 0x6000,
};

// A notification that arrives as a pulse (used to create timer trees).
typedef struct event_sigevent {
    event_manager_t *evm;
    int code;
    int value;
} event_sigevent_t;

// The record event_block() fills and yq_event_dispatch() consumes. `evm`,
// `msg` and `msglen` are the caller's; the rest belongs to the manager.
typedef struct event_block_rec {
    event_manager_t *evm;
    void *msg;
    uint32_t msglen;
    uint32_t kind;
    int code;
    int value;
    int fd;
    uint32_t events;
    void *obj;
    uint64_t seq;
} event_block_t;

typedef void (*event_async_handler_t)(event_manager_t *evm, int code, int value, void *ctx);
typedef int (*event_conn_open_handler_t)(void *cookie);
typedef void (*event_conn_notify_handler_t)(event_conn_t *conn, int code, void *cookie);

event_manager_t *event_create_manager(int flags, int reserved, int priorities);
void event_destroy_manager(event_manager_t *evm);

// 0 when an event was taken into *block; -1 with errno on failure.
int event_block(event_block_t *block);
// Runs the handler of the event in *block. Returns 0, or -1 when the block
// held no event. Sets *stop_flag when the manager was asked to stop.
int yq_event_dispatch(event_block_t *block, uint32_t *stop_flag);
// Asks the loop to end: the next dispatch sets the caller's stop flag.
void event_manager_stop(event_manager_t *evm);

// Pulses: a code whose every send later runs the handler exactly once, in
// order with the other events. Returns the code (> 0) or -1.
int event_async_attach(event_manager_t *evm, int priority, event_async_handler_t handler, void *ctx);
int event_async_detach(event_manager_t *evm, int code);
int event_send_async(event_manager_t *evm, int code, int value);
int event_init_sigevent(event_manager_t *evm, int code, int value, int flags, event_sigevent_t *out);

// Connections to platform services. event_conn_open() schedules the first
// open; the open handler runs from the loop. A descriptor >= 0 means
// connected: the manager watches it (or lets the client library that watches
// it report its end), delivers EVENT_CONN_UP when asked for, and on end of
// file or error delivers EVENT_CONN_DOWN (protocol error: EVENT_CONN_DOWN_PROTO;
// a peer that closed behind data still unread is down once the data is read)
// and calls the open handler again at once, after the down handler. An open
// handler that returns -1 is called again after the retry interval, or
// sooner when platformd's socket appears anew in the run directory (a
// restarted platformd); with no retry interval set it is called again only
// then (or on another event_conn_open).
int event_conn_create(event_conn_t **conn, event_manager_t *evm, event_conn_open_handler_t open_handler,
                      void *cookie, int priority);
int event_conn_notify(event_conn_t *conn, uint32_t mask, event_conn_notify_handler_t handler);
int event_conn_setretry(event_conn_t *conn, uint32_t seconds, int flags);
int event_conn_open(event_conn_t *conn);
// Drops a connected connection's descriptor (closing is the client library's
// job), delivers nothing, and schedules the retry as after a failed open. Does
// nothing to a connection that is not connected.
int event_conn_close(event_conn_t *conn);
int event_conn_destroy(event_conn_t *conn);
int event_conn_fd(const event_conn_t *conn);
// For a client library whose bind runs inside an open handler: the
// connection being opened watches `fd` (the library's own socket) when the
// handler succeeds, whatever descriptor >= 0 the handler returns. 0, or -1
// when no open handler of this manager is running.
int event_conn_opening_use_fd(event_manager_t *evm, int fd);

// The handle given to the process-manager client library.
void *event_manager_levm_get(event_manager_t *evm);

// --- For service client libraries -------------------------------------
// A client library watches its own socket. The handler runs from dispatch
// when the descriptor is readable; it returns 0 to go on, -1 for end of file
// or a socket error, -2 for a protocol error. A negative return unwatches the
// descriptor and, when it is a connection's descriptor, delivers that
// connection's down notification.
typedef int (*event_fd_handler_t)(event_manager_t *evm, int fd, void *ctx);
int event_fd_watch(event_manager_t *evm, int fd, event_fd_handler_t handler, void *ctx);
int event_fd_unwatch(event_manager_t *evm, int fd);
// Marks a watched descriptor as having data already read into the client
// library's buffers (so its handler runs even though the socket is not
// readable). Used after a synchronous request queued notifications.
int event_fd_set_pending(event_manager_t *evm, int fd);

// Called from event_destroy_manager(), before the manager goes, so that a
// library that watches descriptors forgets the manager. 0 or -1.
typedef void (*event_destroy_hook_t)(event_manager_t *evm, void *ctx);
int event_manager_add_destroy_hook(event_manager_t *evm, event_destroy_hook_t hook, void *ctx);
int event_manager_remove_destroy_hook(event_manager_t *evm, event_destroy_hook_t hook, void *ctx);

// The process's manager (the last one created), for libraries that are
// handed none.
event_manager_t *event_manager_default(void);

// --- For tests ------------------------------------------------------------
// Called after each dispatched event (the route process flushes its RIB
// buffer there).
typedef void (*event_after_dispatch_t)(void *ctx);
// Dispatches until no descriptor is readable, no pulse is pending and no
// timer is due. Returns the number of events dispatched.
int event_run_until_idle(event_manager_t *evm, event_after_dispatch_t after, void *ctx);
// Moves the virtual clock by delta_ns, firing what becomes due in deadline
// order, then runs until idle. Returns the number of events dispatched.
int event_advance(event_manager_t *evm, uint64_t delta_ns, event_after_dispatch_t after, void *ctx);
// Whether any event is ready now (pulses, due timers, readable descriptors).
int event_pending(event_manager_t *evm);

#ifdef __cplusplus
}
#endif
