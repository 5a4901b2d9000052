// Process-manager client: the in-service upgrade role.
//
// A static process connects to the platform's process manager at start-up.
// On every connection it reports itself ready and registers for the
// upgrade-role notification; the process manager answers with the role and
// notifies each change. The role goes to the TE and SR path-computation
// clients (which start once they know both roles) and into the upgrade bits
// of the BFD bind-flag word (0x8 primary, 0x10 secondary). A change to
// secondary also registers for the end of configuration (ip_static_ng.cc).
// Connected and local processes do none of this.
//
// Upgrade role (current and previous, both UNKNOWN at start):
//
//   any --same role again--> (traced only)
//   any --PRIMARY or SECONDARY--> TE and SR told; the other bit cleared, its own set;
//                                 bind while no bind has succeeded, else the word is updated;
//                                 SECONDARY also registers for the end of configuration
//   any --another role--> both upgrade bits cleared
//
// The session manager is bound until a bind has succeeded, not only on the
// first role: a first role other than 1 or 2, or a bind refused because the
// node role was not known yet, must not leave the process without BFD.
#include "ip_static_pm.h"

#include <unistd.h>

#include "bfd_sessmgr.h"
#include "ip_static_debug.h"
#include "ip_static_ng.h"
#include "ip_static_nhdb.h"
#include "ip_static_ptv.h"
#include "ip_static_te.h"
#include "ip_static_trace.h"

// Slot 0 of the traces 26, 115, 116, 117 and 118.
enum { IP_STATIC_PM_TRC_START = 0 };
enum { IP_STATIC_PM_STEP_CREATE = 0, IP_STATIC_PM_STEP_CONNECT = 1 };
enum { IP_STATIC_PM_CB_CONNECT = 0, IP_STATIC_PM_CB_DISCONNECT = 1, IP_STATIC_PM_CB_ERROR = 2 };
enum { IP_STATIC_PM_STEP_READY = 0, IP_STATIC_PM_STEP_REGISTER = 1 };
enum { IP_STATIC_PM_DROP_NOT_PRESENT = 0, IP_STATIC_PM_DROP_TYPE = 1 };

#define PM_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, __VA_ARGS__)

static event_manager_t *ip_static_pm_evm;
static processmgr_handle_t *ip_static_pm_handle;
static uint32_t ip_static_pm_role = IP_STATIC_PM_ROLE_UNKNOWN;
static uint32_t ip_static_pm_prev_role = IP_STATIC_PM_ROLE_UNKNOWN;

uint32_t ip_static_pm_issu_role(void)
{
    return ip_static_pm_role;
}

uint32_t ip_static_pm_prev_issu_role(void)
{
    return ip_static_pm_prev_role;
}

// --- Record accessors: one per field; clearing zeroes the field and its bit ---

static void ip_static_pm_ready_clear_word0(processmgr_ready_rec_t *r)
{
    r->word0 = 0;
    r->present &= (uint8_t)~PROCESSMGR_READY_WORD0;
}

static void ip_static_pm_ready_set_pid(processmgr_ready_rec_t *r, uint32_t pid)
{
    r->pid = pid;
    r->present |= PROCESSMGR_READY_PID;
}

static void ip_static_pm_reg_set_proc(processmgr_reg_rec_t *r, uint32_t pid)
{
    ip_static_pm_ready_clear_word0(&r->proc);
    ip_static_pm_ready_set_pid(&r->proc, pid);
    r->present |= PROCESSMGR_REG_PROC;
}

static void ip_static_pm_reg_clear_detail(processmgr_reg_rec_t *r)
{
    r->detail = processmgr_reg_detail_t{};
    r->present &= (uint8_t)~PROCESSMGR_REG_DETAIL;
}

static void ip_static_pm_reg_set_type(processmgr_reg_rec_t *r, uint32_t type)
{
    r->type = type;
    r->present |= PROCESSMGR_REG_TYPE;
}

static void ip_static_pm_reg_clear_word68(processmgr_reg_rec_t *r)
{
    r->word68 = 0;
    r->present &= (uint8_t)~PROCESSMGR_REG_WORD68;
}

static void ip_static_pm_reg_set_context(processmgr_reg_rec_t *r, uint64_t context)
{
    r->context = context;
    r->present |= PROCESSMGR_REG_CONTEXT;
}

static void ip_static_pm_reg_clear_filter(processmgr_reg_rec_t *r)
{
    r->filter = processmgr_reg_filter_t{};
    r->present &= (uint8_t)~PROCESSMGR_REG_FILTER;
}

static uint32_t ip_static_pm_notify_get_role(const processmgr_notify_rec_t *n)
{
    return n->role;
}

static uint32_t ip_static_pm_notify_get_type(const processmgr_notify_rec_t *n)
{
    return n->type;
}

static uint64_t ip_static_pm_notify_get_status(const processmgr_notify_rec_t *n)
{
    return n->status;
}

static bool ip_static_pm_notify_role_is_present(const processmgr_notify_rec_t *n)
{
    return (n->present & PROCESSMGR_NOTIFY_ROLE) != 0;
}

// --- Start and connection --------------------------------------------------------

ekkono ip_static_pm_init(event_manager_t *event_manager)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_BEGINNING_MANAGER_INITIALIZATION, IP_STATIC_PM_TRC_START);
    PM_DEBUG("MAIN: Beginning System Manager Initialization");
    if (!ip_static_main_is_static())
        return 0;
    ip_static_pm_evm = event_manager;
    ip_static_pm_role = ip_static_pm_prev_role = IP_STATIC_PM_ROLE_UNKNOWN;
    ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_PRIMARY | IP_STATIC_BFD_BIND_SECONDARY);
    if (ip_static_pm_handle != nullptr)
        (void)processmgr_handle_destroy(ip_static_pm_handle);
    ip_static_pm_handle = nullptr;

    ekkono rc = processmgr_handle_create(&ip_static_pm_handle, event_manager_levm_get(event_manager), 0);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_INIT_FAILED, IP_STATIC_PM_STEP_CREATE, rc);
        PM_DEBUG("MAIN: Error in creating PM handle");
        ip_static_pm_handle = nullptr;
        return rc;
    }
    (void)processmgr_set_connect_callback(ip_static_pm_handle, ip_static_pm_connect_cb);
    (void)processmgr_set_disconnect_callback(ip_static_pm_handle, ip_static_pm_disconnect_cb);
    (void)processmgr_set_error_callback(ip_static_pm_handle, ip_static_pm_error_cb);
    (void)processmgr_set_notify_register_callback(ip_static_pm_handle, ip_static_pm_notify_cb);
    if ((rc = processmgr_connect(ip_static_pm_handle, 0)) != 0) {
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_INIT_FAILED, IP_STATIC_PM_STEP_CONNECT, rc);
        PM_DEBUG("MAIN: Error in PM connect");
        (void)processmgr_handle_destroy(ip_static_pm_handle);
        ip_static_pm_handle = nullptr;
        return rc;
    }
    PM_DEBUG("MAIN: PM init is successful");
    return 0;
}

void ip_static_pm_connect_cb(processmgr_handle_t *handle, ekkono status, uint64_t context)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_PM_CALLBACK, IP_STATIC_PM_CB_CONNECT, status, context);
    if (status != 0)
        return;
    processmgr_ready_rec_t ready{};
    ip_static_pm_ready_clear_word0(&ready);
    ip_static_pm_ready_set_pid(&ready, (uint32_t)getpid());
    ekkono rc = processmgr_proc_ready(handle, &ready, 0);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_READY_FAILED, IP_STATIC_PM_STEP_READY, rc);
        return;
    }
    processmgr_reg_rec_t reg{};
    ip_static_pm_reg_set_proc(&reg, (uint32_t)getpid());
    ip_static_pm_reg_clear_detail(&reg);
    ip_static_pm_reg_set_type(&reg, PROCESSMGR_TYPE_UPGRADE_ROLE);
    ip_static_pm_reg_clear_word68(&reg);
    ip_static_pm_reg_set_context(&reg, context);
    ip_static_pm_reg_clear_filter(&reg);
    if ((rc = processmgr_register(handle, &reg)) != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_READY_FAILED, IP_STATIC_PM_STEP_REGISTER, rc);
}

void ip_static_pm_disconnect_cb(processmgr_handle_t * /*handle*/, ekkono status, uint64_t context)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_PM_CALLBACK, IP_STATIC_PM_CB_DISCONNECT, status, context);
}

void ip_static_pm_error_cb(processmgr_handle_t * /*handle*/, ekkono code)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_PM_CALLBACK, IP_STATIC_PM_CB_ERROR, code, 0);
}

// --- The role ------------------------------------------------------------------------

static const char *ip_static_pm_role_name(uint32_t role)
{
    return role == IP_STATIC_PM_ROLE_PRIMARY ? "PRIMARY" : role == IP_STATIC_PM_ROLE_SECONDARY ? "SECONDARY" : "UNKNOWN";
}

static void ip_static_pm_tell_clients(uint32_t role)
{
    ekkono rc = ip_static_te_register_issu_role(ip_static_pm_evm, role);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_TE_ISSU_ROLE_FAILED, role, rc);
    rc = ip_static_ptv_register_issu_role(ip_static_pm_evm, role);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_PTV_ISSU_ROLE_FAILED, role, rc);
}

// Binds while no bind has succeeded (the node role may not have been known
// before); once bound, the session manager only takes the new word.
static void ip_static_pm_bind_or_update(void)
{
    uint32_t word = ip_static_nhdb_bfd_bind_flag_get();
    if (!ip_static_nhdb_bfd_bind_done()) {
        ekkono rc = ip_static_nhdb_bfd_check_and_bind();
        if (rc != 0)
            ip_static_trace(IP_STATIC_TRC_MAIN_BFD_BIND, word, rc);
        return;
    }
    ip_static_trace(IP_STATIC_TRC_NG_SKIPPING_BIND_BFD_UPDATING, word);
    bfd_sessmgr_update_bind_flag(word);
}

// The new role's bit set and the other's cleared.
static void ip_static_pm_take_role(uint32_t role, uint32_t other_role, uint32_t bit, uint32_t other_bit)
{
    ip_static_pm_tell_clients(role);
    if (ip_static_pm_prev_role == other_role)
        ip_static_nhdb_reset_bfd_bind_flag(other_bit);
    ip_static_nhdb_set_bfd_bind_flag(bit);
    ip_static_pm_bind_or_update();
}

// Whether the record is an upgrade-role notification; traces why not.
static bool ip_static_pm_is_role_notification(const processmgr_notify_rec_t *n)
{
    if (ip_static_pm_notify_get_status(n) != PROCESSMGR_STATUS_NOTIFY)
        return false;
    if (!ip_static_pm_notify_role_is_present(n)) {
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_NOTIFY_FAILED_REG_TYPE, IP_STATIC_PM_DROP_NOT_PRESENT);
        return false;
    }
    if (ip_static_pm_notify_get_type(n) != PROCESSMGR_TYPE_UPGRADE_ROLE) {
        ip_static_trace(IP_STATIC_TRC_MAIN_PM_NOTIFY_FAILED_REG_TYPE, IP_STATIC_PM_DROP_TYPE);
        return false;
    }
    return true;
}

void ip_static_pm_notify_cb(processmgr_handle_t * /*handle*/, const processmgr_notify_rec_t *notification)
{
    if (notification == nullptr || !ip_static_pm_is_role_notification(notification))
        return;
    ip_static_pm_prev_role = ip_static_pm_role;
    ip_static_pm_role = ip_static_pm_notify_get_role(notification);
    PM_DEBUG("MAIN: Received ISSU role change notification - was %s, now %s",
             ip_static_pm_role_name(ip_static_pm_prev_role), ip_static_pm_role_name(ip_static_pm_role));
    ip_static_trace(IP_STATIC_TRC_NG_PM_NOTIFY_CURRNET_ROLE_OLD_ROLE, ip_static_pm_role, ip_static_pm_prev_role);
    if (ip_static_pm_role == ip_static_pm_prev_role)
        return;
    switch (ip_static_pm_role) {
    case IP_STATIC_PM_ROLE_PRIMARY:
        ip_static_pm_take_role(IP_STATIC_PM_ROLE_PRIMARY, IP_STATIC_PM_ROLE_SECONDARY, IP_STATIC_BFD_BIND_PRIMARY,
                               IP_STATIC_BFD_BIND_SECONDARY);
        break;
    case IP_STATIC_PM_ROLE_SECONDARY:
        ip_static_pm_take_role(IP_STATIC_PM_ROLE_SECONDARY, IP_STATIC_PM_ROLE_PRIMARY, IP_STATIC_BFD_BIND_SECONDARY,
                               IP_STATIC_BFD_BIND_PRIMARY);
        (void)ip_static_ng_cfgmgr_register(ip_static_pm_evm);
        break;
    default:
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_PRIMARY | IP_STATIC_BFD_BIND_SECONDARY);
        break;
    }
}
