// The route library's binding to the data store's client library.
//
// The client library is optional: a process must start and run without it,
// only without operational data. So the route library does not link it;
// the first bind checks that "/pkg/lib/libkestore.so" is readable under the
// platform root and, once it is, loads it and resolves every entry point the
// route library calls into one table. Until then a bind answers
// KESTORE_ERR_NO_LIBRARY, and so does any other call.
//
// The modules call the client library by its own names (`_kestore_bind`,
// `kestore_dpx_list_add`, ...): this module defines those names inside the
// route library, hidden from every other object, each one a pass-through to
// the table. A name the route library calls but the table does not carry
// fails the link of the route library.
#pragma once
#include <stdarg.h>

#include "kestore.h"

// The entry points the table carries, by name. Committing is the store
// tools' business, not a route process's, and stays out.
#define IP_STATIC_KESTORE_ENTRY_POINTS(X)                                                                     \
    X(_kestore_bind) X(_kestore_unbind) X(kestore_set_limits) X(kestore_mox_fns_init)                       \
    X(kestore_mox_fns_verify_init) X(kestore_mox_fns_apply_init) X(kestore_mox_fns_free) X(backend_mox_verify) \
    X(backend_mox_apply) X(kestore_register_verification3) X(tuple_vunpack_mask) X(kestore_dpx_fns_init)       \
    X(kestore_dpx_fns_free) X(backend_dpx_get_cb) X(backend_dpx_list_cb) X(backend_dpx_datalist_cb)            \
    X(dpx_common_find) X(dpx_common_finddata) X(dpx_common_tlog_init) X(kestore_register_dpx2)                 \
    X(kestore_dpx_unregister) X(kestore_dpx_list_create) X(kestore_dpx_list_add) X(kestore_dpx_list_free)      \
    X(kestore_dpx_datalist_create) X(kestore_dpx_datalist_add) X(kestore_dpx_datalist_free)                    \
    X(kestore_string_encode) X(kestore_item_get) X(kestore_datalist) X(kestore_list) X(kestore_find)           \
    X(kestore_finddata) X(kestore_datalist_next) X(kestore_datalist_free)

#define IP_STATIC_KESTORE_SLOT(name) decltype(&::name) name;
struct ip_static_kestore_td {
    IP_STATIC_KESTORE_ENTRY_POINTS(IP_STATIC_KESTORE_SLOT)
};
#undef IP_STATIC_KESTORE_SLOT

// The resolved entry points; all null until the library is loaded. Tests
// may put a recorder in place of an entry after loading.
extern ip_static_kestore_td ip_static_kestore;

// Whether "/pkg/lib/libkestore.so" is readable under the platform root. The
// answer is remembered once it is yes; while it is no, each call looks again.
int ip_static_kestore_present(void);

// Loads the client library after the presence check and resolves the table,
// once. 0 when the table is ready; KESTORE_ERR_NO_LIBRARY when the file is
// absent, or cannot be loaded, or lacks an entry point (the loader's reason
// is in the "dpx/events" debug line).
ekkono ip_static_kestore_load(void);
