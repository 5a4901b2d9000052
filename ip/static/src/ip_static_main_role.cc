// Node roles and activation.
//
// The system manager reports the node role (1 active, 2 standby). The role
// is recorded here; becoming active runs the activation work and reports the
// process available. The role is handed on to the BFD client's bind flags
// and, in a static process, to the TE and SR path-computation clients.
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
#include "sysmgr.h"

// Turns a node role report into the process's state. ip_static_main_role_change stores the old and
// new role, then runs the standby or active transition, or clears the bind flags for any other
// role. The active transition runs ip_static_main_activate first and goes on to the clients only
// if that and the availability report succeed. Both role variables are shared state, and
// activation reads the previous one.
uint32_t ip_static_main_role;
// The role held before the latest change; 0 until a first change replaces a stored role.
uint32_t ip_static_main_prev_role;

enum { IP_STATIC_BFD_BIND_ACTIVE = 0x1, IP_STATIC_BFD_BIND_STANDBY = 0x2 };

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

// Relies on ip_static_main_prev_role being set already. Results of the topology walk and batch are
// dropped, so only the producer setup or the replay can make it fail.
ekkono ip_static_main_activate(event_manager_t *event_manager)
{
    // The producer keeps its one library handle and connection across
    // activations (ip_static_vtr_init builds them only once).
    if (ip_static_main_is_static() && platform_is_qdl_supported(event_manager)) {
        ekkono rc = ip_static_vtr_init(event_manager, ip_static_main_context);
        if (rc != 0) {
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_VTR_INIT, 1);
            IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN, %s: VTR Init Failed", "ip_static_main_activate");
            return rc;
        }
    }

    // The collocated case ends here, so the topology walk below is not reached; a replay runs only
    // with ip_static_rp_and_lc_combined_ha set.
    if (ip_static_rib_collocated()) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN, %s: collocated", "ip_static_main_activate");
        if (ip_static_rp_and_lc_combined_ha)
            return ip_static_replay_to_rib_post_rpfo();
        return 0;
    }

    // Topologies come up on a first role or after standby: 0 to 1 and 2 to 1 walk the tables,
    // while a return to active from some other role value does not.
    if (ip_static_main_prev_role == 0 || ip_static_main_prev_role == SYSMGR_ROLE_STANDBY) {
        (void)ip_static_tdb_walk(ip_static_rib_topology_up);
        (void)ip_static_rib_batch_complete(0, "ip_static_main_activate");
    }
    return 0;
}

static void ip_static_main_become_standby(event_manager_t *evm, uint32_t prev)
{
    if (prev == SYSMGR_ROLE_ACTIVE) {
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE);
        ip_static_trace(87, prev, SYSMGR_ROLE_STANDBY);
    }
    if (!ip_static_main_is_static())
        return;

    // A client that fails to register is only traced, and the remaining steps still run.
    ekkono rc = ip_static_te_register_ha_role(evm, SYSMGR_ROLE_STANDBY);
    if (rc != 0)
        ip_static_trace(162, SYSMGR_ROLE_STANDBY, rc);
    rc = ip_static_ptv_register_ha_role(evm, SYSMGR_ROLE_STANDBY);
    if (rc != 0)
        ip_static_trace(242, SYSMGR_ROLE_STANDBY, rc);

    ip_static_nhdb_set_bfd_bind_flag(IP_STATIC_BFD_BIND_STANDBY);
    // Binding is tried here only when standby is the first role; coming from active, just the
    // flags change.
    if (prev == 0) {
        rc = ip_static_nhdb_bfd_check_and_bind();
        if (rc != 0)
            ip_static_trace(114, ip_static_nhdb_bfd_bind_flag_get(), rc);
    }
}

static void ip_static_main_become_active(event_manager_t *evm, uint32_t prev)
{
    if (prev == SYSMGR_ROLE_STANDBY) {
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_STANDBY);
        ip_static_trace(87, prev, SYSMGR_ROLE_ACTIVE);
    }

    // Activation must succeed before the process is reported available, and rc then carries the
    // result of whichever step ran last.
    ekkono rc = ip_static_main_activate(evm);
    if (rc == 0) {
        ip_static_trace(25);
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: Process is available: Informing System Manager");
        rc = sysmgr_proc_available();
    }
    // A failure stops here, before the clients learn the role and before the active bind flag is
    // set.
    if (rc != 0) {
        ip_static_main_internal_msg("Failed to transition to active", ekko_strerror(rc));
        return;
    }
    if (!ip_static_main_is_static())
        return;

    rc = ip_static_te_register_ha_role(evm, SYSMGR_ROLE_ACTIVE);
    if (rc != 0)
        ip_static_trace(162, SYSMGR_ROLE_ACTIVE, rc);
    rc = ip_static_ptv_register_ha_role(evm, SYSMGR_ROLE_ACTIVE);
    if (rc != 0)
        ip_static_trace(242, SYSMGR_ROLE_ACTIVE, rc);

    ip_static_nhdb_set_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE);
    // The flag is set first in both cases: 2 to 1 takes over through go_active, while 0 to 1
    // checks and binds afresh.
    rc = prev == SYSMGR_ROLE_STANDBY ? ip_static_nhdb_bfd_go_active() : ip_static_nhdb_bfd_check_and_bind();
    if (rc != 0)
        ip_static_trace(114, ip_static_nhdb_bfd_bind_flag_get(), rc);
}

void ip_static_main_role_change(uint32_t role, void *event_manager)
{
    event_manager_t *evm = static_cast<event_manager_t *>(event_manager);
    uint32_t stored = ip_static_main_role;

    ip_static_trace(24, stored, role);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: Received node role change notification - was %s, now %s",
                    ip_static_main_role_name(stored), ip_static_main_role_name(role));
    if (role == stored)
        return;

    // Both are stored before the transition runs, because ip_static_main_activate takes the
    // previous role from the global, not from an argument.
    ip_static_main_prev_role = stored;
    ip_static_main_role = role;

    if (role == SYSMGR_ROLE_STANDBY) {
        ip_static_main_become_standby(evm, stored);
    } else if (role == SYSMGR_ROLE_ACTIVE) {
        ip_static_main_become_active(evm, stored);
    } else {
        // Neither active nor standby: both bind bits are cleared (mask 0x3) and no client is told.
        ip_static_nhdb_reset_bfd_bind_flag(IP_STATIC_BFD_BIND_ACTIVE | IP_STATIC_BFD_BIND_STANDBY);
        ip_static_trace(88, stored, role);
    }
}
