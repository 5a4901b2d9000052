// The route library's binding to the data store's client library: the
// presence check, the load, the table of entry points and the names the
// modules call, each passed on to the table.
#include "ip_static_kestore.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "ip_static_debug.h"
#include "sr_paths.h"

// Defers the use of the data store's library until a call needs it. The pass-throughs below first
// run ip_static_kestore_load, which returns at once when the table is ready; otherwise it checks
// for the file, opens it, resolves a local table and publishes that table whole. A failure leaves
// the loaded flag unset, so the next call goes through the load again. The table is read afresh on
// each call, so a replaced entry takes effect from the next call on.
ip_static_kestore_td ip_static_kestore;

static const char ip_static_kestore_path[] = "/pkg/lib/libkestore.so";
static int ip_static_kestore_found;
static bool ip_static_kestore_loaded;

int ip_static_kestore_present(void)
{
    // Only a yes is kept: while the value is 0, access() runs again, so a library installed during
    // the life of the process is still found. A file removed after a yes goes unnoticed here and
    // shows up as a failed dlopen instead.
    if (!ip_static_kestore_found)
        ip_static_kestore_found = access(sr_root_path(ip_static_kestore_path).c_str(), R_OK) == 0;
    return ip_static_kestore_found;
}

// Every entry point or none: a library that lacks one is not used at all.
static bool ip_static_kestore_resolve(void *handle, ip_static_kestore_td *table)
{
// The macro returns from the enclosing function at the first missing name, so the entries after it
// stay null in the caller's table. dlsym yields an untyped address and the cast takes its type
// from kestore.h; a declaration there that differs from the library's own is not caught here.
#define IP_STATIC_KESTORE_RESOLVE(name)                                                                 \
    table->name = reinterpret_cast<decltype(table->name)>(dlsym(handle, #name));                         \
    if (table->name == nullptr) {                                                                        \
        IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: %s lacks %s: %s", ip_static_kestore_path, #name, \
                        dlerror());                                                                      \
        return false;                                                                                    \
    }
    // Expands to one lookup for each name in the header's list, in list order. A name added there
    // gains its table slot and this lookup together, but its pass-through below has to be written
    // by hand.
    IP_STATIC_KESTORE_ENTRY_POINTS(IP_STATIC_KESTORE_RESOLVE)
#undef IP_STATIC_KESTORE_RESOLVE
    return true;
}

ekkono ip_static_kestore_load(void)
{
    if (ip_static_kestore_loaded)
        return 0;
    // Without a readable file the load ends here with no debug line; the messages further down
    // concern a file that is present but unusable.
    if (!ip_static_kestore_present())
        return KESTORE_ERR_NO_LIBRARY;
    std::string path = sr_root_path(ip_static_kestore_path);
    // Loaded for the life of the process: handles and registrations keep
    // pointers into it.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved functions fail the dlopen here rather than at the first call to
    // one. RTLD_LOCAL keeps the library's names out of the symbol lookup of objects loaded later,
    // while dlsym on the handle still finds them.
    if (handle == nullptr) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, "DPX: cannot load %s: %s", path.c_str(), dlerror());
        return KESTORE_ERR_NO_LIBRARY;
    }
    // Resolved into a local so that a half-filled table never reaches ip_static_kestore. If the
    // tenth name, kestore_register_verification3, is missing, the nine pointers before it are
    // dropped with this variable and the global is left as it was.
    ip_static_kestore_td table = {};
    if (!ip_static_kestore_resolve(handle, &table)) {
        // The addresses found so far sit only in the local table, which is about to be dropped, so
        // no pointer into the closed library remains.
        dlclose(handle);
        return KESTORE_ERR_NO_LIBRARY;
    }
    ip_static_kestore = table;
    // Set only after the copy: once the load answers 0, the pass-throughs call through the table
    // without testing an entry for null.
    ip_static_kestore_loaded = true;
    return 0;
}

// --- The client library's names, passed on ------------------------------------------
//
// A call before the library is loaded loads it first: the first call of a
// process is its first bind, or the provider's set-up just before it.

#define IP_STATIC_KESTORE_CALL(name, args) \
    return ip_static_kestore_load() == 0 ? ip_static_kestore.name args : KESTORE_ERR_NO_LIBRARY
// There is no code to answer with, so a failed load drops the call silently. It expands to an if
// without an else and must stand as a whole statement: an else written after it would bind to that
// if.
#define IP_STATIC_KESTORE_CALL_VOID(name, args) \
    if (ip_static_kestore_load() == 0)          \
        ip_static_kestore.name args

extern "C" {

// When the load fails, *handle is not written, and the same goes for the output parameters of the
// other pass-throughs; callers must test the result before they use them.
ekkono _kestore_bind(kestore_handle_t **handle, const char *path, int mode)
{
    IP_STATIC_KESTORE_CALL(_kestore_bind, (handle, path, mode));
}

ekkono _kestore_unbind(kestore_handle_t *handle)
{
    IP_STATIC_KESTORE_CALL(_kestore_unbind, (handle));
}

ekkono kestore_set_limits(kestore_handle_t *handle, uint32_t timeout_ms, uint32_t max_reply_bytes)
{
    IP_STATIC_KESTORE_CALL(kestore_set_limits, (handle, timeout_ms, max_reply_bytes));
}

ekkono kestore_mox_fns_init(kestore_mox_fns_t **fns)
{
    IP_STATIC_KESTORE_CALL(kestore_mox_fns_init, (fns));
}

ekkono kestore_mox_fns_verify_init(kestore_mox_fns_t *fns, kestore_mox_verify_fn verify)
{
    IP_STATIC_KESTORE_CALL(kestore_mox_fns_verify_init, (fns, verify));
}

ekkono kestore_mox_fns_apply_init(kestore_mox_fns_t *fns, kestore_mox_apply_fn apply)
{
    IP_STATIC_KESTORE_CALL(kestore_mox_fns_apply_init, (fns, apply));
}

void kestore_mox_fns_free(kestore_mox_fns_t *fns)
{
    IP_STATIC_KESTORE_CALL_VOID(kestore_mox_fns_free, (fns));
}

ekkono backend_mox_verify(kestore_mox_req_t *request, int *accept)
{
    IP_STATIC_KESTORE_CALL(backend_mox_verify, (request, accept));
}

ekkono backend_mox_apply(kestore_mox_req_t *request)
{
    IP_STATIC_KESTORE_CALL(backend_mox_apply, (request));
}

// flag and depth are both int, so swapping them in the argument list below would still compile.
ekkono kestore_register_verification3(kestore_handle_t *handle, const char *pattern, int value_kind,
                                      const kestore_mox_fns_t *fns, event_manager_t *event_manager,
                                      const zorb_data_td *tree, int flag, int depth, kestore_mox_reg_t **registration)
{
    IP_STATIC_KESTORE_CALL(kestore_register_verification3,
                           (handle, pattern, value_kind, fns, event_manager, tree, flag, depth, registration));
}

// The caller's va_list is passed straight on. After the call its position is indeterminate, so the
// caller may do no more than va_end it.
ekkono tuple_vunpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, va_list args)
{
    IP_STATIC_KESTORE_CALL(tuple_vunpack_mask, (tuple, mask, format, args));
}

// C++ cannot pass a "..." list on to another function, so this form has no slot in the table. It
// wraps its arguments in a va_list and uses the pass-through above, which also does the loading; a
// recorder in the tuple_vunpack_mask slot therefore sees both forms.
ekkono tuple_unpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ekkono rc = tuple_vunpack_mask(tuple, mask, format, args);
    // rc is held so that va_end runs before the return, after a failed load too.
    va_end(args);
    return rc;
}

ekkono kestore_dpx_fns_init(kestore_dpx_fns_t **fns)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_fns_init, (fns));
}

void kestore_dpx_fns_free(kestore_dpx_fns_t *fns)
{
    IP_STATIC_KESTORE_CALL_VOID(kestore_dpx_fns_free, (fns));
}

ekkono backend_dpx_get_cb(kestore_item_t *item, kestore_dpx_req_t *request)
{
    IP_STATIC_KESTORE_CALL(backend_dpx_get_cb, (item, request));
}

ekkono backend_dpx_list_cb(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    IP_STATIC_KESTORE_CALL(backend_dpx_list_cb, (list, request));
}

ekkono backend_dpx_datalist_cb(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    IP_STATIC_KESTORE_CALL(backend_dpx_datalist_cb, (datalist, request));
}

ekkono dpx_common_find(const zorb_data_td *tree, kestore_dpx_req_t *request)
{
    IP_STATIC_KESTORE_CALL(dpx_common_find, (tree, request));
}

ekkono dpx_common_finddata(const zorb_data_td *tree, kestore_dpx_req_t *request)
{
    IP_STATIC_KESTORE_CALL(dpx_common_finddata, (tree, request));
}

// The empty parentheses are the macro's args, which makes the expansion a call without arguments.
ekkono dpx_common_tlog_init(void)
{
    IP_STATIC_KESTORE_CALL(dpx_common_tlog_init, ());
}

ekkono kestore_register_dpx2(kestore_handle_t *handle, const char *path, const kestore_dpx_fns_t *fns,
                             event_manager_t *event_manager, const zorb_data_td *tree, uint32_t flags,
                             kestore_dpx_reg_t **registration)
{
    IP_STATIC_KESTORE_CALL(kestore_register_dpx2, (handle, path, fns, event_manager, tree, flags, registration));
}

ekkono kestore_dpx_unregister(kestore_handle_t *handle, kestore_dpx_reg_t *registration)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_unregister, (handle, registration));
}

ekkono kestore_dpx_list_create(kestore_dpx_list_t **list)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_list_create, (list));
}

ekkono kestore_dpx_list_add(kestore_dpx_list_t *list, const char *name, int32_t kind, uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_list_add, (list, name, kind, flags));
}

void kestore_dpx_list_free(kestore_dpx_list_t *list)
{
    IP_STATIC_KESTORE_CALL_VOID(kestore_dpx_list_free, (list));
}

ekkono kestore_dpx_datalist_create(kestore_dpx_datalist_t **datalist)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_datalist_create, (datalist));
}

// ip_static_oper_datalist_add frees the buffer it passes as data as soon as this returns, so its
// callers must not touch that buffer afterwards.
ekkono kestore_dpx_datalist_add(kestore_dpx_datalist_t *datalist, const char *name, int32_t kind, uint32_t flags,
                                const void *data, uint32_t length)
{
    IP_STATIC_KESTORE_CALL(kestore_dpx_datalist_add, (datalist, name, kind, flags, data, length));
}

void kestore_dpx_datalist_free(kestore_dpx_datalist_t *datalist)
{
    IP_STATIC_KESTORE_CALL_VOID(kestore_dpx_datalist_free, (datalist));
}

ekkono kestore_string_encode(const char *text, char **encoded, uint32_t *length)
{
    IP_STATIC_KESTORE_CALL(kestore_string_encode, (text, encoded, length));
}

ekkono kestore_item_get(kestore_handle_t *handle, const char *path, int32_t *kind, void **data, uint32_t *length,
                        uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_item_get, (handle, path, kind, data, length, flags));
}

ekkono kestore_datalist(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                        kestore_datalist_t **datalist, uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_datalist, (handle, path, filter, count, datalist, flags));
}

// Gives its result in the same type as kestore_datalist, kestore_find and kestore_finddata, which
// is the type kestore_datalist_next and kestore_datalist_free take.
ekkono kestore_list(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                    kestore_datalist_t **datalist, uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_list, (handle, path, filter, count, datalist, flags));
}

ekkono kestore_find(kestore_handle_t *handle, const char *path, uint32_t *count, kestore_datalist_t **datalist,
                    uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_find, (handle, path, count, datalist, flags));
}

ekkono kestore_finddata(kestore_handle_t *handle, const char *path, uint32_t *count, kestore_datalist_t **datalist,
                        uint32_t flags)
{
    IP_STATIC_KESTORE_CALL(kestore_finddata, (handle, path, count, datalist, flags));
}

ekkono kestore_datalist_next(kestore_datalist_t *datalist, const char **name, int32_t *kind, const void **data,
                             uint32_t *length)
{
    IP_STATIC_KESTORE_CALL(kestore_datalist_next, (datalist, name, kind, data, length));
}

void kestore_datalist_free(kestore_datalist_t *datalist)
{
    IP_STATIC_KESTORE_CALL_VOID(kestore_datalist_free, (datalist));
}

}  // extern "C"
