// Node roles and activation.
//
// The system manager reports the node role (1 active, 2 standby). The role
// is recorded here; becoming active runs the activation work and reports the
// process available. The role is handed on to the BFD client's bind flags
// and, in a static process, to the TE and SR path-computation clients.
//
// Becoming active is a small state machine, so that one failed attempt does
// not leave an active process unavailable for good (the system manager does
// not repeat a role it already sent):
//
//   IDLE           --ACTIVE, activation and report succeed-->  AVAILABLE
//   IDLE           --ACTIVE, activation fails-->                ACTIVATE_RETRY
//   IDLE           --ACTIVE, report fails-->                    REPORT_RETRY
//   ACTIVATE_RETRY --retry timer, activation fails-->           ACTIVATE_RETRY
//   ACTIVATE_RETRY --retry timer, activation succeeds-->        (as from IDLE: report)
//   REPORT_RETRY   --retry timer, report fails-->               REPORT_RETRY
//   REPORT_RETRY   --retry timer, report succeeds-->            AVAILABLE
//   any            --STANDBY or any other role-->               IDLE (retry timer stopped)
//
// The TE, SR-policy and BFD clients are told the active role on reaching
// AVAILABLE, not before. Only the first failure of a run writes the INTERNAL
// message; the later attempts are debugged.
#include "ip_static_debug.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_ptv.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_te.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "platform_query.h"
#include "qtm_timer.h"
#include "sysmgr.h"

uint32_t ip_static_main_role;
uint32_t ip_static_main_prev_role;

enum ip_static_main_activation_td {
    IP_STATIC_ACTIVATION_IDLE = 0,
    IP_STATIC_ACTIVATION_ACTIVATE_RETRY,
    IP_STATIC_ACTIVATION_REPORT_RETRY,
    IP_STATIC_ACTIVATION_AVAILABLE,
};

// Seconds between two attempts to become available.
enum { IP_STATIC_MAIN_ACTIVATION_RETRY_SEC = 5 };

static ip_static_main_activation_td ip_static_main_activation;

// The retry timer, made on the event manager the first time it is needed and
// forgotten with that manager.
static struct {
    event_manager_t *evm;
    int pulse;
    qtm_timer_tree_t *tree;
    qtm_timer_leaf_t *leaf;
} ip_static_main_retry;

#define MAIN_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, __VA_ARGS__)

ip_static_main_role_calls_td ip_static_main_role_calls = {
    .proc_available = sysmgr_proc_available,
    .qdl_supported = platform_is_qdl_supported,
    .rib_collocated = ip_static_rib_collocated,
    .te_ha_role = ip_static_te_register_ha_role,
    .ptv_ha_role = ip_static_ptv_register_ha_role,
    .bfd_check_and_bind = ip_static_nhdb_bfd_check_and_bind,
    .bfd_go_active = ip_static_nhdb_bfd_go_active,
    .internal_msg = ip_static_main_internal_msg,
};

static const char *ip_static_main_role_name(uint32_t role)
{
    switch (role) {
    case SYSMGR_ROLE_ACTIVE:
        return "ACTIVE";
    case SYSMGR_ROLE_STANDBY:
        return "STANDBY";
    default:
        return "UNKNOWN";
    }
}

ekkono ip_static_main_activate(event_manager_t *event_manager)
{
    // The producer keeps its one library handle and connection across
    // activations (ip_static_vtr_init builds them only once).
    if (ip_static_main_is_static() && ip_static_main_role_calls.qdl_supported(event_manager)) {
        ekkono rc = ip_static_vtr_init(event_manager, ip_static_main_context);
        if (rc != 0) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_VTR_INIT, 1);
            MAIN_DEBUG("MAIN, %s: VTR Init Failed", "ip_static_main_activate");
            return rc;
        }
    }

    if (ip_static_main_role_calls.rib_collocated()) {
        MAIN_DEBUG("MAIN, %s: collocated", "ip_static_main_activate");
        if (ip_static_rp_and_lc_combined_ha)
            return ip_static_replay_to_rib_post_rpfo();
        return 0;
    }

    if (ip_static_main_prev_role == 0 || ip_static_main_prev_role == SYSMGR_ROLE_STANDBY) {
        (void)ip_static_tdb_walk(ip_static_rib_topology_up);
        (void)ip_static_rib_batch_complete(0, "ip_static_main_activate");
    }
    return 0;
}

// --- The retry timer -------------------------------------------------------------

static void ip_static_main_activation_retry(event_manager_t *evm);

static void ip_static_main_retry_pulse(event_manager_t *evm, int /*code*/, int /*value*/, void * /*ctx*/)
{
    while (qtm_timer_tree_first_expired(ip_static_main_retry.tree) != nullptr)
        ip_static_main_activation_retry(evm);
}

static void ip_static_main_retry_forget(event_manager_t * /*evm*/, void * /*ctx*/)
{
    qtm_timer_leaf_free(ip_static_main_retry.leaf);
    qtm_timer_tree_free(ip_static_main_retry.tree);
    ip_static_main_retry = {};
    ip_static_main_activation = IP_STATIC_ACTIVATION_IDLE;
}

static bool ip_static_main_retry_make(event_manager_t *evm)
{
    if (ip_static_main_retry.evm == evm)
        return true;
    if (ip_static_main_retry.evm != nullptr) {
        (void)event_manager_remove_destroy_hook(ip_static_main_retry.evm, ip_static_main_retry_forget, nullptr);
        ip_static_main_retry_forget(ip_static_main_retry.evm, nullptr);
    }
    int pulse = event_async_attach(evm, 0, ip_static_main_retry_pulse, nullptr);
    event_sigevent_t sigevent;
    qtm_timer_tree_t *tree = nullptr;
    if (pulse > 0 && event_init_sigevent(evm, pulse, 0, 0, &sigevent) == 0)
        tree = qtm_timer_tree_new(&sigevent, 0);
    qtm_timer_leaf_t *leaf = qtm_timer_leaf_new(tree, nullptr, 0, nullptr);
    if (leaf == nullptr) {
        qtm_timer_tree_free(tree);
        if (pulse > 0)
            (void)event_async_detach(evm, pulse);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_TIMER_CREATE, 1);
        return false;
    }
    ip_static_main_retry = {evm, pulse, tree, leaf};
    (void)event_manager_add_destroy_hook(evm, ip_static_main_retry_forget, nullptr);
    return true;
}

static void ip_static_main_retry_start(event_manager_t *evm, ip_static_main_activation_td state)
{
    bool first = ip_static_main_activation == IP_STATIC_ACTIVATION_IDLE;
    ip_static_main_activation = state;
    const struct timespec interval = {IP_STATIC_MAIN_ACTIVATION_RETRY_SEC, 0};
    if (!ip_static_main_retry_make(evm) || qtm_timer_leaf_start(ip_static_main_retry.leaf, &interval) != 0) {
        MAIN_DEBUG("MAIN, %s: no retry timer; the process stays unavailable", "ip_static_main_retry_start");
        return;
    }
    if (!first)
        MAIN_DEBUG("MAIN, %s: still not available, next attempt in %d s", "ip_static_main_retry_start",
                   (int)IP_STATIC_MAIN_ACTIVATION_RETRY_SEC);
}

static void ip_static_main_retry_stop(void)
{
    ip_static_main_activation = IP_STATIC_ACTIVATION_IDLE;
    if (ip_static_main_retry.leaf != nullptr)
        (void)qtm_timer_leaf_stop(ip_static_main_retry.leaf);
}

// --- Roles --------------------------------------------------------------------------

static void ip_static_main_become_standby(event_manager_t *evm, uint32_t prev)
{
    if (prev == SYSMGR_ROLE_ACTIVE) {
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE);
        ip_static_trace(IP_STATIC_TRC_MAIN_ROLE_CHANGED, prev, SYSMGR_ROLE_STANDBY);
    }
    if (!ip_static_main_is_static())
        return;

    ekkono rc = ip_static_main_role_calls.te_ha_role(evm, SYSMGR_ROLE_STANDBY);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_TE_HA_ROLE_FAILED, SYSMGR_ROLE_STANDBY, rc);
    rc = ip_static_main_role_calls.ptv_ha_role(evm, SYSMGR_ROLE_STANDBY);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_PTV_HA_ROLE_FAILED, SYSMGR_ROLE_STANDBY, rc);

    ip_static_nhdb_set_bfd_bind_flag(IP_STATIC_BFD_BIND_STANDBY);
    if (prev == 0) {
        rc = ip_static_main_role_calls.bfd_check_and_bind();
        if (rc != 0)
            ip_static_trace(IP_STATIC_TRC_MAIN_BFD_BIND, ip_static_nhdb_bfd_bind_flag_get(), rc);
    }
}

// Available: the role goes on to the TE, SR-policy and BFD clients.
static void ip_static_main_become_available(event_manager_t *evm)
{
    ip_static_main_retry_stop();
    ip_static_main_activation = IP_STATIC_ACTIVATION_AVAILABLE;
    if (!ip_static_main_is_static())
        return;

    ekkono rc = ip_static_main_role_calls.te_ha_role(evm, SYSMGR_ROLE_ACTIVE);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_TE_HA_ROLE_FAILED, SYSMGR_ROLE_ACTIVE, rc);
    rc = ip_static_main_role_calls.ptv_ha_role(evm, SYSMGR_ROLE_ACTIVE);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_PTV_HA_ROLE_FAILED, SYSMGR_ROLE_ACTIVE, rc);

    ip_static_nhdb_set_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE);
    rc = ip_static_main_prev_role == SYSMGR_ROLE_STANDBY ? ip_static_main_role_calls.bfd_go_active()
                                                         : ip_static_main_role_calls.bfd_check_and_bind();
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_MAIN_BFD_BIND, ip_static_nhdb_bfd_bind_flag_get(), rc);
}

static void ip_static_main_transition_failed(event_manager_t *evm, ip_static_main_activation_td retry, ekkono rc)
{
    if (ip_static_main_activation == IP_STATIC_ACTIVATION_IDLE)
        ip_static_main_role_calls.internal_msg("Failed to transition to active", ekko_strerror(rc));
    else
        MAIN_DEBUG("MAIN: Failed to transition to active: %s", ekko_strerror(rc));
    ip_static_main_retry_start(evm, retry);
}

// Reports the process available to the system manager.
static void ip_static_main_report_available(event_manager_t *evm)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_AVAILABLE);
    MAIN_DEBUG("MAIN: Process is available: Informing System Manager");
    ekkono rc = ip_static_main_role_calls.proc_available();
    if (rc != 0) {
        ip_static_main_transition_failed(evm, IP_STATIC_ACTIVATION_REPORT_RETRY, rc);
        return;
    }
    ip_static_main_become_available(evm);
}

static void ip_static_main_try_activate(event_manager_t *evm)
{
    ekkono rc = ip_static_main_activate(evm);
    if (rc != 0) {
        ip_static_main_transition_failed(evm, IP_STATIC_ACTIVATION_ACTIVATE_RETRY, rc);
        return;
    }
    ip_static_main_report_available(evm);
}

static void ip_static_main_activation_retry(event_manager_t *evm)
{
    if (ip_static_main_role != SYSMGR_ROLE_ACTIVE)
        return;
    if (ip_static_main_activation == IP_STATIC_ACTIVATION_ACTIVATE_RETRY)
        ip_static_main_try_activate(evm);
    else if (ip_static_main_activation == IP_STATIC_ACTIVATION_REPORT_RETRY)
        ip_static_main_report_available(evm);
}

static void ip_static_main_become_active(event_manager_t *evm, uint32_t prev)
{
    if (prev == SYSMGR_ROLE_STANDBY) {
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_STANDBY);
        ip_static_trace(IP_STATIC_TRC_MAIN_ROLE_CHANGED, prev, SYSMGR_ROLE_ACTIVE);
    }
    ip_static_main_activation = IP_STATIC_ACTIVATION_IDLE;
    ip_static_main_try_activate(evm);
}

void ip_static_main_role_change(uint32_t role, void *event_manager)
{
    event_manager_t *evm = static_cast<event_manager_t *>(event_manager);
    uint32_t stored = ip_static_main_role;

    ip_static_trace(IP_STATIC_TRC_MAIN_ROLE_CHANGE, stored, role);
    MAIN_DEBUG("MAIN: Received node role change notification - was %s, now %s", ip_static_main_role_name(stored),
               ip_static_main_role_name(role));
    if (role == stored)
        return;

    ip_static_main_prev_role = stored;
    ip_static_main_role = role;
    ip_static_main_retry_stop();
    // The RIB connection binds by role: open it now, not at its next retry.
    ip_static_rib_role_changed();

    if (role == SYSMGR_ROLE_STANDBY) {
        ip_static_main_become_standby(evm, stored);
    } else if (role == SYSMGR_ROLE_ACTIVE) {
        ip_static_main_become_active(evm, stored);
    } else {
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE | IP_STATIC_BFD_BIND_STANDBY);
        ip_static_trace(IP_STATIC_TRC_MAIN_ROLE_UNKNOWN, stored, role);
    }
}
