// The BFD session manager's entry points: initialisation and close, bind
// and unbind, roles, NSR capability and end of replay, debug registration,
// and the data the library exports.
//
// Manager:
//
//     NOT INITIALISED --bfd_sessmgr_init--> INITIALISED --bfd_sessmgr_close--> NOT INITIALISED
//
// Binding (with the bind-later flag; without it the connection opens at
// initialisation and bfd_sessmgr_bind does nothing):
//
//     UNBOUND --bfd_sessmgr_bind: flags checked and kept, connection opened--> CONNECTING
//     CONNECTING --open handler binds (see bfd_sessmgr_conn.cc)--> BOUND
//     any --bfd_sessmgr_unbind, bfd_sessmgr_close--> UNBOUND (connection destroyed)
#include <stdlib.h>
#include <stdio.h>
#include <syslog.h>

#include "bfd_sessmgr_internal.h"
#include "yq_syslog.h"

// Drives the manager's life cycle through the global bsm, which holds the flags, the bind state
// and the requests still to be sent. Initialisation fills bsm and the exported callback and event
// manager, then opens the connection at once or leaves that to bfd_sessmgr_bind. Close and a
// failed initialisation both end in forget_all, after the connection has been destroyed. Role,
// capability and end-of-replay calls record their value in bsm first, so they can be made before
// the bind is done.
bfd_sessmgr_client_callback_fn_t bfd_sessmgr_callback_function;
event_manager_t *bfd_sessmgr_client_evm;
debug_event_t bfd_sessmgr_debug_array[BFD_SESSMGR_DEBUG_EVENTS];
const char *g_my_feature_name = "bfd-sessmgr";

qel_msg_limit_t qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface = {60, {}};
qel_msg_rec_t qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface = {
    0, ": %s, Interface Handle - 0x%x", &qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface,
    "IP_STATIC_BFD_SESSMGR", "ROUTING", "UNSUPPORTED_INTERFACE", 0, 4, {}, 0x06eb0000, 0};

qel_msg_rec_t *qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface_getfn(void)
{
    return &qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface;
}

qel_msg_limit_t *qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface_getfn(void)
{
    return &qel_msg_limit_ip_static_bfd_sessmgr_unsupported_interface;
}

namespace {

// The debug events: long name (for the record) and the option's name.
struct debug_name {
    const char *long_name;
    const char *name;
};
// Row i names event i of bfd_sessmgr_debug_array, so rows must stay in the order of the event
// indexes.
const debug_name k_debug_names[BFD_SESSMGR_DEBUG_EVENTS] = {
    {"DBG-Session-Create", "create"}, {"DBG-Session_Delete", "delete"}, {"DBG-Session_Update", "update"},
    {"DBG-Session_Retry", "retry"},   {"DBG-Session_Error", "error"},
};

enum : uint32_t { BSM_DEBUG_LEVEL = 6 };
constexpr uint32_t k_bind_flags_known =
    BFD_SESSMGR_BIND_ACTIVE | BFD_SESSMGR_BIND_STANDBY | BFD_SESSMGR_BIND_PRIMARY | BFD_SESSMGR_BIND_SECONDARY;

// Gives "/debug/bfd-sessmgr/". Registration and cleanup both build the path here, so that they
// name the same one.
std::string debug_path()
{
    char path[64];
    snprintf(path, sizeof(path), "/debug/%s/", g_my_feature_name);
    return path;
}

// 0, or the check that failed (its debug line written).
ekkono check_bind_flags(uint32_t flags)
{
    // The known bits add up to 0x1b, so 0x4 is refused here. Of the known ones, 0x3 and 0x18 fail
    // the pair checks below, while 0x9 (active and primary) passes, and so does 0.
    if ((flags & ~k_bind_flags_known) != 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Invalid bind_flags %u", flags);
        return BFD_SESSMGR_EINVAL;
    }
    if ((flags & BFD_SESSMGR_BIND_ACTIVE) && (flags & BFD_SESSMGR_BIND_STANDBY)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: binding to both active and stand-by %u", flags);
        return BFD_SESSMGR_EINVAL;
    }
    if ((flags & BFD_SESSMGR_BIND_PRIMARY) && (flags & BFD_SESSMGR_BIND_SECONDARY)) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: binding to both primary and secondary %u", flags);
        return BFD_SESSMGR_EINVAL;
    }
    return 0;
}

// Callers destroy the connection before this. The releases come before the reset of bsm, which
// wipes the manager's state, including the initialised flag.
void forget_all(void)
{
    bfd_sessmgr_free_all();
    bfd_sessmgr_release_kept_buffer();
    bfd_sessmgr_release_timer_handle();
    bsm = bfd_sessmgr_globals{};
    bfd_sessmgr_callback_function = nullptr;
    bfd_sessmgr_client_evm = nullptr;
}

}  // namespace

void bfd_sessmgr_fatal(const char *what, const char *file, int line)
{
    yq_syslog(LOG_CRIT, "bfd-sessmgr: assertion %s failed at %s:%d", what, file, line);
    abort();
}

// --- Debug registration -----------------------------------------------------------------------------

ekkono bfd_sessmgr_debug_init(event_manager_t *evm)
{
    for (uint32_t i = 0; i < BFD_SESSMGR_DEBUG_EVENTS; i++) {
        ekkono rc = debug_init_event(&bfd_sessmgr_debug_array[i], bfd_sessmgr_debug_array, i, BSM_DEBUG_LEVEL,
                                     k_debug_names[i].name, 1);
        if (rc != 0) {
            yq_syslog(LOG_ERR, "Failed debug_init_event for %d", (int)i);
            return rc;
        }
    }
    std::string path = debug_path();
    ekkono rc = debug_register(path.c_str(), bfd_sessmgr_debug_array, evm, nullptr, nullptr, 0, 0);
    if (rc != 0) {
        yq_syslog(LOG_ERR, "Failed debug_register for path %s", path.c_str());
        return rc;
    }
    // Set only once every event and the path are registered; callers test it to decide whether
    // there is a registration to clean up.
    bsm.debug_registered = true;
    return 0;
}

ekkono bfd_sessmgr_debug_cleanup(void)
{
    ekkono rc = debug_cleanup(debug_path().c_str());
    if (rc != 0)
        yq_syslog(LOG_ERR, "debug_cleanup FAILED");
    // Cleared even when the cleanup failed, so a later close does not try again.
    bsm.debug_registered = false;
    return rc;
}

// --- Initialisation and close -------------------------------------------------------------------------

ekkono bfd_sessmgr_init(const char *app_name, event_manager_t *evm, bfd_sessmgr_client_callback_fn_t callback,
                        uint32_t flags)
{
    // A flag word of 0 is not accepted: the caller has to give a policy or the bind-later bit.
    BSM_ASSERT(app_name != nullptr && evm != nullptr && callback != nullptr && flags != 0);
    if (bsm.initialised) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed bfd_sessmgr already initialised");
        return BFD_SESSMGR_EALREADY;
    }
    bsm.app_name = app_name;
    // A failure here is only logged; the manager runs on without its debug events.
    if (bfd_sessmgr_debug_init(evm) != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s: debug events not registered");
    bfd_sessmgr_callback_function = callback;
    bfd_sessmgr_client_evm = evm;
    // The bind-later bit lies inside the policy mask: flags of 3 give a policy of 3, not 1, and
    // bind_later true.
    bsm.policy = (uint8_t)(flags & BFD_SESSMGR_INIT_POLICY_MASK);
    bsm.bind_later = (flags & BFD_SESSMGR_INIT_BIND_LATER) != 0;
    bsm.allocations = 0;
    ekkono rc = 0;
    if (!bsm.bind_later)
        rc = bfd_sessmgr_open_connection();
    // With bind-later set, rc is still 0 here and the timer handle is the only thing registered.
    if (rc == 0)
        rc = bfd_sessmgr_register_timer_handle();
    // Undoes whatever was done, including a connection already open when the timer registration
    // failed. Since initialised is still false, the client may call again.
    if (rc != 0) {
        bfd_sessmgr_destroy_connection();
        if (bsm.debug_registered)
            (void)bfd_sessmgr_debug_cleanup();
        forget_all();
        return rc;
    }
    bsm.initialised = true;
    return 0;
}

void bfd_sessmgr_close(void)
{
    if (!bsm.initialised)
        return;
    // Has to come before forget_all, which would clear bind_done and so skip the unbind call to
    // the server.
    bfd_sessmgr_unbind();
    if (bsm.debug_registered)
        (void)bfd_sessmgr_debug_cleanup();
    forget_all();
}

// --- Binding --------------------------------------------------------------------------------------------

ekkono bfd_sessmgr_bind(uint32_t bind_flags)
{
    // Returns 0 without looking at the flags, so success does not prove that a bind took place.
    if (!bsm.initialised || !bsm.bind_later)
        return 0;
    ekkono rc = 0;
    // A second bind needs bfd_sessmgr_unbind first, since that is what clears bind_done.
    if (bsm.bind_done) {
        BSM_DEBUG(BSM_DBG_RETRY, "%s, bfd_bind_done already, not binding again");
        rc = BFD_SESSMGR_EINVAL;
    } else if ((rc = check_bind_flags(bind_flags)) == 0) {
        // Stored before the connection opens, because the open handler does the actual bind later.
        // Success here therefore means that the connection was started, not that the server has
        // accepted the bind.
        bsm.bind_flags = bind_flags;
        if ((rc = bfd_sessmgr_open_connection()) != 0)
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Register failed, %s", ekko_strerror(rc));
    }
    if (rc != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Bind failed, %s", ekko_strerror(rc));
    return rc;
}

void bfd_sessmgr_unbind(void)
{
    if (bsm.bind_done) {
        (void)bfd_api_unbind();
        bsm.bind_done = false;
        bsm.bind_flags = 0;
        bsm.server_fd = -1;
    }
    // Done even when no bind was completed, so a connection still being opened is dropped too.
    bfd_sessmgr_destroy_connection();
}

ekkono bfd_sessmgr_send_go_active(uint32_t bind_flags)
{
    bsm.bind_flags = bind_flags;
    // Before the bind is done the flags are only kept and 0 is returned; nothing has been sent to
    // the server.
    return bsm.bind_done ? bfd_api_send_go_active(bind_flags) : 0;
}

void bfd_sessmgr_update_bind_flag(uint32_t bind_flags)
{
    // Changes the kept word only; unlike bfd_sessmgr_send_go_active, it sends nothing even when
    // bound.
    bsm.bind_flags = bind_flags;
}

ekkono bfd_sessmgr_send_end_of_replay(void)
{
    // Recorded before the check, so the client's request is remembered even if the message cannot
    // go out yet.
    bsm.eor_invoked = true;
    return bfd_sessmgr_check_and_send_end_of_replay();
}

void bfd_sessmgr_send_nsr_capable(uint32_t capability)
{
    // Tells a capability of 0 given by the client from one never given.
    bsm.nsr_set = true;
    bsm.nsr_capability = capability;
    bfd_sessmgr_check_and_send_nsr_capability();
}
