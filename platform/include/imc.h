// Interface-manager client library.
//
// The interface manager keeps the router's interfaces: name, handle, type,
// state, location and, per address family, the addresses and the table the
// interface is bound to. A process binds a connection to it, names a
// callback, and registers for attributes of interfaces (one interface by
// name or handle, or every interface with one wildcard entry):
//
//   IMC_ATTR_STATE (1)      the interface state (IMC_STATE_*)
//   IMC_ATTR_ADDRESSES (75) the addresses of one family, chosen by the
//                           entry's capabilities: (12, 26) IPv4, (19, 82) IPv6
//
// Changes then arrive in bulk: one callback call carries a record per
// interface that changed. A registration is first told, the same way, what
// exists already (a create record for every interface it matches), before
// imc_attr_register() returns; the callback itself always runs later, from
// the event manager's loop, never inside a call of this library.
//
// A record that creates an interface or changes its addresses carries its
// state; an address attribute carries the new and the old address TLV
// (decoded with adrp_al_c_tlv2addr(), each naming the table the interface is
// bound to then); a delete record carries the interface's last addresses as
// the old TLV. A move to another table is an address change whose old and
// new TLVs name different tables.
//
// Connection pattern: an event connection's open handler calls
// imc_control_server_bind() and returns the descriptor that
// imc_conn_ctx_to_connid() gives; the end of that socket is the event
// connection's down notification, upon which the process unbinds
// (imc_control_server_unbind) and, when the open handler runs again, binds
// and registers again. A connection is watched by the manager given to
// adrp_al_c_init(), else by the process's default manager.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Result codes ---------------------------------------------------------------
#define IMC_GROUP 308u
#define IMC_ERR_INVALID_ARG EKKO_CODE(IMC_GROUP, 1)    // a missing or malformed argument
#define IMC_ERR_NOT_BOUND EKKO_CODE(IMC_GROUP, 2)      // no bound connection
#define IMC_ERR_NO_INTERFACE EKKO_CODE(IMC_GROUP, 3)   // no such interface (0x409a0600)
#define IMC_ERR_EXISTS EKKO_CODE(IMC_GROUP, 4)         // the interface or address exists already
#define IMC_ERR_NO_MEMORY EKKO_CODE(IMC_GROUP, 5)
#define IMC_ERR_NOT_REGISTERED EKKO_CODE(IMC_GROUP, 6) // unregistering what was not registered
#define IMC_ERR_BAD_CAPS EKKO_CODE(IMC_GROUP, 7)       // capabilities of no known family
#define IMC_ERR_BAD_ATTR EKKO_CODE(IMC_GROUP, 8)       // an attribute id the manager does not keep
#define IMC_ERR_BUFFER_TOO_SMALL EKKO_CODE(IMC_GROUP, 9)
#define IMC_ERR_NO_ADDRESS EKKO_CODE(IMC_GROUP, 10)    // the interface has no such address
#define IMC_ERR_BAD_CALLBACK EKKO_CODE(IMC_GROUP, 11)  // unknown callback handle or kind
#define IMC_ERR_CONNECT EKKO_CODE(IMC_GROUP, 12)       // platformd could not be reached

// --- Values ------------------------------------------------------------------------
#define IMC_IFNAME_MAX 64  // names are 1 to 63 characters

enum { IMC_ATTR_STATE = 1, IMC_ATTR_ADDRESSES = 75 };

// Capabilities of a registration entry and of a query: (A, B).
enum {
    IMC_CAPS_IPV4 = 12,
    IMC_CAPS_IPV4_ADDR = 26,
    IMC_CAPS_IPV6 = 19,
    IMC_CAPS_IPV6_ADDR = 82,
};

// Interface states.
enum { IMC_STATE_UNKNOWN = 0, IMC_STATE_ADMIN_DOWN = 1, IMC_STATE_DOWN = 2, IMC_STATE_UP = 3 };

// Registration kinds (imc_attr_register).
enum { IMC_REG_WILDCARD = 33, IMC_REG_REGISTER = 49, IMC_REG_UNREGISTER = 50 };

// Registration entry words.
#define IMC_IFTYPE_ANY 65535u
#define IMC_NODE_ANY 255u
#define IMC_REG_FLAG_BULK 0x200000ull  // deliver through the bulk callback
// Filter item of a wildcard entry: interfaces of this node class (value 0: all).
enum { IMC_FILTER_NODE_CLASS = 76 };

// Bulk records.
enum { IMC_RECORD_INTF = 20 };
enum { IMC_EVENT_DELETE = 0, IMC_EVENT_CREATE = 1, IMC_EVENT_UPDATE = 2 };
enum { IMC_RECORD_FLAG_LOCATION = 0x40 };  // the interface sits on a node (imc_interface_get_location)

#define IMC_NODE_NONE 0xFFFFFFFFu  // location of an interface that sits on no node

// Callback kinds (imc_specify_callback).
enum { IMC_CALLBACK_BULK = 4 };

// Binding flags.
enum { IMC_BIND_NOTIFY = 2 };  // the connection delivers notifications

// interface_name() flags.
enum { IMC_NAME_OR_HANDLE = 0, IMC_NAME_ONLY = 1 };

// --- Types ------------------------------------------------------------------------------
typedef struct imc_conn_ctx imc_conn_ctx_t;

typedef struct imc_server_params {
    int fd;              // -1: the library opens its own socket
    uint32_t timeout_s;  // request timeout in seconds, 0 for the platform's default
} imc_server_params_t;

typedef struct imc_filter {
    uint16_t type;  // IMC_FILTER_NODE_CLASS
    uint32_t value;
} imc_filter_t;

// One registration entry. Fields in the order the callers fill them.
typedef struct imc_attr_reg_entry {
    uint64_t ifhandle;            // by handle when not 0; else by name; neither: every interface
    const char *ifname;           // null or "" with a handle or in a wildcard entry
    uint16_t iftype;              // IMC_IFTYPE_ANY
    uint8_t node;                 // IMC_NODE_ANY
    const imc_filter_t *filters;  // null for none (an 8-byte word 0)
    uint64_t flags;               // IMC_REG_FLAG_BULK
    uint32_t filter_count;
    uint16_t caps_a;              // family capability: IMC_CAPS_IPV4 / IMC_CAPS_IPV6, 0 for state only
    uint16_t caps_b;              // address capability: IMC_CAPS_IPV4_ADDR / IMC_CAPS_IPV6_ADDR, 0
    uint32_t attr_count;
    const uint16_t *attrs;        // IMC_ATTR_*
} imc_attr_reg_entry_t;

typedef struct imc_attr_reg_req {
    uint32_t cb_handle;                   // from imc_specify_callback
    const imc_attr_reg_entry_t *entries;  // `count` entries
    ekkono *results;                      // `count` results, written by the call (may be null)
} imc_attr_reg_req_t;

// One query: an attribute of one interface. The answer goes into `value`:
// IMC_ATTR_STATE a uint32_t state, IMC_ATTR_ADDRESSES the address TLV of
// the family of caps_b (length 0 when the interface has none).
typedef struct imc_query {
    uint32_t ifhandle;
    uint16_t attr;
    uint16_t caps_a;
    uint16_t caps_b;
    void *value;
    uint32_t value_size;  // bytes at `value`
    uint32_t value_len;   // out: bytes written
    ekkono status;        // out: this query's result (IMC_ERR_NO_INTERFACE, ...)
} imc_query_t;

// An attribute of a bulk record. The TLVs point into the notification and
// stay valid until the callback returns.
typedef struct imc_notif_attr {
    uint16_t attr;    // IMC_ATTR_*
    uint16_t caps;    // IMC_ATTR_ADDRESSES: the family's address capability (26 or 82)
    uint32_t state;   // IMC_ATTR_STATE: IMC_STATE_*
    const void *new_tlv;
    uint32_t new_len;  // 0: no addresses now
    const void *old_tlv;
    uint32_t old_len;  // 0: there were none
} imc_notif_attr_t;

// A bulk record; the next one starts `length` bytes after this one.
typedef struct imc_notif_record {
    uint32_t length;
    uint16_t kind;  // IMC_RECORD_INTF
    uint16_t iftype;
    uint32_t ifhandle;
    uint8_t event;  // IMC_EVENT_*
    uint8_t flags;  // IMC_RECORD_FLAG_*
    uint16_t attr_count;
    char ifname[IMC_IFNAME_MAX];
    const imc_notif_attr_t *attrs;  // inside this record
} imc_notif_record_t;

typedef struct imc_bulk_notif {
    uint32_t cb_handle;
    uint32_t count;  // records
    const imc_notif_record_t *records;
} imc_bulk_notif_t;

typedef void (*imc_notif_cb_t)(void *cookie, const imc_bulk_notif_t *bulk);

typedef struct imc_callback_spec {
    char name[IMC_IFNAME_MAX];  // the process's name
    void *cookie;
    imc_notif_cb_t callback;
} imc_callback_spec_t;

// The record after `record` in a bulk (the caller counts).
static inline const imc_notif_record_t *imc_notif_next(const imc_notif_record_t *record)
{
    return (const imc_notif_record_t *)((const char *)record + record->length);
}

// --- Connection ---------------------------------------------------------------------------
// Opens and binds a connection; *ctx is the caller's until unbound. flags:
// IMC_BIND_NOTIFY.
ekkono imc_control_server_bind(const imc_server_params_t *params, uint32_t flags, imc_conn_ctx_t **ctx);
// Closes the connection (the manager forgets its registrations), frees the
// context and sets *ctx to null. A null *ctx is ignored.
ekkono imc_control_server_unbind(imc_conn_ctx_t **ctx, uint32_t flags);
// *id: the connection's socket descriptor (kind 0), what an open handler returns.
ekkono imc_conn_ctx_to_connid(const imc_conn_ctx_t *ctx, uint32_t kind, int *id);
// Names the callback of later registrations; *cb_handle identifies it. kind:
// IMC_CALLBACK_BULK.
ekkono imc_specify_callback(imc_conn_ctx_t *ctx, const imc_callback_spec_t *spec, uint32_t kind,
                            uint32_t *cb_handle);

// --- Registration -------------------------------------------------------------------------
// Registers (IMC_REG_REGISTER, IMC_REG_WILDCARD) or unregisters
// (IMC_REG_UNREGISTER) `count` entries in one message. Returns the call's
// code; each entry's own result goes to request->results, and *status (may
// be null) is 0 when every entry was taken, else the first refused entry's
// code.
ekkono imc_attr_register(imc_conn_ctx_t *ctx, uint32_t count, imc_attr_reg_req_t *request, uint32_t kind,
                         ekkono *status);

// --- Queries ------------------------------------------------------------------------------
// Every query function takes a context, or null for the library's own
// connection. Each returns the call's code; the interface's own answer
// (IMC_ERR_NO_INTERFACE for an unknown handle) goes to *status.
ekkono imc_attr_query(imc_conn_ctx_t *ctx, uint32_t count, imc_query_t *queries, uint32_t flags, ekkono *status);
ekkono imc_interface_name(imc_conn_ctx_t *ctx, uint32_t ifhandle, char *name, size_t size, ekkono *status);
ekkono imc_interface_get_type(imc_conn_ctx_t *ctx, uint32_t ifhandle, uint16_t *iftype, ekkono *status);
// *node: the node the interface sits on, IMC_NODE_NONE for none.
ekkono imc_interface_get_location(imc_conn_ctx_t *ctx, uint32_t ifhandle, uint32_t *node, ekkono *status);
// The handle of a named interface: 0, or IMC_ERR_NO_INTERFACE.
ekkono imc_s_interface_find(imc_conn_ctx_t *ctx, uint32_t *ifhandle, uint32_t flags, const char *ifname);

// The interface's name, for messages: a thread-local buffer (four used in
// turn) that stays valid until the fourth next call. Unknown handle or no
// interface manager: IMC_NAME_OR_HANDLE gives the handle as "0x%x",
// IMC_NAME_ONLY gives "".
const char *interface_name(uint32_t ifhandle, int flags);
// The display form of an interface name into buffer (cut to fit). 0 or
// IMC_ERR_INVALID_ARG.
ekkono imc_display_namestring(const char *name, char *buffer, size_t size, uint32_t flags);
// Text of a state ("up", "down", "admin-down"); an unknown state gives ""
// and IMC_ERR_INVALID_ARG in *error (else 0).
const char *im_state_reverse_lookup(uint32_t state, ekkono *error);

#ifdef __cplusplus
}
#endif
