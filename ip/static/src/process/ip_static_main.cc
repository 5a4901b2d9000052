// Process start-up, the event loop and shutdown.
//
// ip_static_main() is entered by a launcher with the process context, which it
// keeps for the life of the process. It initialises every module in a fixed
// order (a failing step ends start-up, four steps are tolerated), reports to
// the system manager, consults the optional platform capability plug-in,
// registers the counters and the cleanup notification, then runs the
// single-threaded loop: block, dispatch, flush the RIB batch buffer. The
// process ends with 0 on the cleanup notification and with 1 when the loop
// ends; a failed start-up returns its code to the launcher.
#include "ip_static_main.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "ip_static_config.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_lblm.h"
#include "ip_static_main_steps.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_ot.h"
#include "ip_static_otdb.h"
#include "ip_static_ptv.h"
#include "ip_static_pm.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "ip_static_zap.h"
#include "platform_query.h"
#include "sr_paths.h"
#include "sysmgr.h"
#include "yq_syslog.h"

// Drives a route process from its context to its exit. ip_static_main calls ip_static_main_start,
// which stores the context in this global, runs ip_static_main_init and then does the platform
// query, the counters and the cleanup registration. The event manager created in
// ip_static_main_init is handed back through both and drives the loop. Module steps are called
// through ip_static_main_steps, so a replaced entry changes what start-up runs. Result codes chain
// through rc: a fatal failure skips the steps after it and its code reaches the launcher.
ip_static_main_context_td *ip_static_main_context;
// Starts as all ones and is filled by get_nodeid late in start-up, so code run by the earlier
// steps still sees 0xFFFFFFFF.
uint32_t static_my_node = 0xFFFFFFFFu;
uint32_t ip_static_rp_and_lc_combined_ha;
// Exits go through this pointer. Unlike exit, a replacement may return, so code after a call
// through it can still run.
void (*ip_static_main_exit_fn)(int status) = exit;

// The one record ip_static_pd_caps_get hands out; each call resets and refills it, so earlier
// pointers see the new values.
static ip_static_pd_caps_td ip_static_pd_caps;
// Result of registering the cleanup notification. A failure does not stop start-up; the code is
// kept until the loop ends and then supplies the text of the shutdown message.
static ekkono ip_static_main_cleanup_result;

static const char ip_static_pd_caps_path[] = "/pkg/lib/libip_static_pd_capabilities.so";

// The table is not const, so entries can be swapped before ip_static_main_start runs. Designated
// initialisers in C++ must follow the field order of the struct, so a new entry belongs at the
// same place in both.
ip_static_main_steps_td ip_static_main_steps = {
    .set_initial_time = ip_static_set_initial_time,
    .create_manager = event_create_manager,
    .trace_init = tlog_init2,
    .debug_init = ip_static_debug_init,
    .tdb_init = ip_static_tdb_init,
    .ifdb_init = ip_static_ifdb_init,
    .notif_init = ip_static_notif_init,
    .topology_init = ip_static_topology_init,
    .nhdb_init = ip_static_nhdb_init,
    .rib_init = ip_static_rib_init,
    .otdb_init = ip_static_otdb_init,
    .config_init = ip_static_config_init,
    .ot_init = ip_static_ot_init,
    .lblm_init = ip_static_lblm_init,
    .dpx_init = ip_static_dpx_init,
    .role_change_register = sysmgr_register_proc_role_change,
    .proc_ready = sysmgr_proc_ready,
    .pm_init = ip_static_pm_init,
    .vtr_c_init = ip_static_vtr_c_init,
    .im_init = ip_static_im_init,
    .get_nodeid = platform_get_my_nodeid,
    .stats_init = ip_static_stats_init,
    .cleanup_register = sysmgr_register_cleanup_notify_evm,
    .dpx_shutdown = ip_static_dpx_shutdown,
    .flush_rib_buffer = ip_static_flush_rib_buffer,
    .errmsg = qel_errmsg,
};

// This and the other context readers do not test for null, so they may be called only after
// ip_static_main_start has stored the context.
uint32_t ip_static_main_get_afi(void)
{
    return ip_static_main_context->afi;
}

uint32_t ip_static_main_get_protocol(void)
{
    return ip_static_main_context->protocol;
}

uint32_t ip_static_main_get_default_metric(void)
{
    return ip_static_main_context->default_metric;
}

uint32_t ip_static_get_redundancy_state(void)
{
    return ip_static_main_role;
}

void ip_static_main_internal_msg(const char *place, const char *reason)
{
    ip_static_main_steps.errmsg(qel_msg_rec_ip_static_internal_getfn(), LOG_ERR, place, reason);
}

void ip_static_main_shutdown_msg(const char *reason)
{
    ip_static_main_steps.errmsg(qel_msg_rec_ip_static_shutdown_getfn(), LOG_ERR, reason);
}

bool ip_static_main_is_static(void)
{
    return ip_static_main_context->protocol == IP_STATIC_PROTO_STATIC;
}

static ekkono ip_static_main_sysmgr_init(event_manager_t *event_manager)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_BEGINNING_MANAGER_INITIALIZATION, IP_STATIC_TRACE_MANAGER_SYSTEM);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: Beginning System Manager Initialization");
    // The role callback is registered before the process reports ready, so a role change that
    // follows the report finds its handler. If registration fails, ready is not reported. The
    // event manager is passed twice: to register on, and as the callback's own context.
    ekkono rc = ip_static_main_steps.role_change_register(event_manager, ip_static_main_role_change, event_manager);
    if (rc != 0)
        return rc;
    ip_static_trace(IP_STATIC_TRC_MAIN_PROCESS_READY_INFORMING_SYSTEM);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: Process is ready: Informing System Manager");
    return ip_static_main_steps.proc_ready();
}

// The clients only a static process runs.
static ekkono ip_static_main_init_static_clients(event_manager_t *event_manager)
{
    ekkono rc = ip_static_main_steps.otdb_init();
    // Runs whatever otdb_init gave; rc still holds that result, and a failure there skips the
    // three steps below.
    ip_static_ptv_reset();
    if (rc == 0)
        rc = ip_static_main_steps.config_init(ip_static_main_context->afi_path, event_manager);
    if (rc == 0)
        rc = ip_static_main_steps.ot_init(event_manager, ip_static_main_context);
    if (rc == 0)
        rc = ip_static_main_steps.lblm_init(event_manager);
    return rc;
}

// Each step runs only while rc is 0, so the first failure is the code returned. If ifdb_init
// fails, for example, the notification, topology, next-hop, RIB and static-only steps are all
// skipped.
static ekkono ip_static_main_init_databases(event_manager_t *event_manager)
{
    ip_static_main_context_td *ctx = ip_static_main_context;
    ekkono rc = ip_static_main_steps.debug_init(event_manager, ctx->name_prefix);
    if (rc == 0)
        rc = ip_static_main_steps.tdb_init();
    if (rc == 0)
        rc = ip_static_main_steps.ifdb_init();
    if (rc == 0)
        rc = ip_static_main_steps.notif_init(event_manager);
    if (rc == 0)
        rc = ip_static_main_steps.topology_init(ctx->afi, ctx->protocol);
    if (rc == 0)
        rc = ip_static_main_steps.nhdb_init(event_manager, ctx);
    if (rc == 0)
        rc = ip_static_main_steps.rib_init(event_manager, ctx->protocol);
    if (rc == 0 && ip_static_main_is_static())
        rc = ip_static_main_init_static_clients(event_manager);
    return rc;
}

// Needs ip_static_main_context to be set. *event_manager is written only on success, so a caller
// must not rely on it after an error code.
ekkono ip_static_main_init(event_manager_t **event_manager)
{
    ip_static_main_context_td *ctx = ip_static_main_context;

    ip_static_main_steps.set_initial_time();

    // Created ahead of the module steps because many of them take it as an argument.
    event_manager_t *evm = ip_static_main_steps.create_manager(0, 0, 8);
    if (evm == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_EVENTMGR, 1);
        return IP_STATIC_ERR_EVENTS;
    }

    ekkono rc = ip_static_main_steps.trace_init(ctx->trace_name, 0, 0, 10000, 32000, 0, &ip_static_tlog);
    if (rc == 0)
        rc = ip_static_main_init_databases(evm);
    if (rc == 0)
        rc = ip_static_main_steps.dpx_init(evm, ctx->name_prefix, ctx);
    // The process reports ready here, once the databases and the operational-data module are up
    // but before the pm, vtr and im steps; ready therefore does not mean that those have run.
    if (rc == 0)
        rc = ip_static_main_sysmgr_init(evm);
    if (rc == 0)
        rc = ip_static_main_steps.pm_init(evm);
    if (rc != 0)
        return rc;

    // A separate variable keeps this failure out of rc: it is traced and start-up goes on to
    // return 0.
    ekkono vtr_rc = ip_static_main_steps.vtr_c_init(evm, ctx);
    if (vtr_rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_INIT_VTR_C_INIT, vtr_rc);
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "%s: ip_static_vtr_c_init failed - %s", "ip_static_main_init",
                        ekko_strerror(vtr_rc));
    }

    // Only a static process runs this step, and its result is dropped on purpose, so a failure
    // leaves no mark here.
    if (ip_static_main_is_static())
        (void)ip_static_main_steps.im_init();

    *event_manager = evm;
    return 0;
}

// The defaults are written first, so a plug-in that cannot be opened or lacks the init function
// still yields a valid record with the combined flag at 0. The init function gets the same record
// and may change either field.
ip_static_pd_caps_td *ip_static_pd_caps_get(void)
{
    ip_static_pd_caps.valid = 1;
    ip_static_pd_caps.rp_and_lc_combined_ha = 0;

    std::string path = sr_root_path(ip_static_pd_caps_path);
    void *handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS,
                        "%s :No PD capabilties DLL couldbe found or opened successfully. Continuing with default "
                        "behavior",
                        "ip_static_pd_caps_get");
        return &ip_static_pd_caps;
    }
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "%s Succesfully opened PD capabilities DLL", "ip_static_pd_caps_get");

    using caps_init_fn = void (*)(ip_static_pd_caps_td *);
    // Clears any earlier loader error, so that the dlerror() after a failed dlsym speaks of this
    // lookup.
    dlerror();
    auto init = reinterpret_cast<caps_init_fn>(dlsym(handle, "ip_static_pd_capabilities_init"));
    if (init != nullptr) {
        init(&ip_static_pd_caps);
    } else {
        const char *why = dlerror();
        // dlerror() gives null if the symbol exists but its value is null; the fixed text keeps a
        // null pointer away from the %s below.
        if (why == nullptr)
            why = "symbol not found";
        ip_static_trace(IP_STATIC_TRC_ERROR_FAILED_EXTRACT_SYMBOLS_CAPABILITIES, why);
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS,
                        "%s ERROR: Failed to extract the symbols from capabilities DLL (default behavior assumed): %s",
                        "ip_static_pd_caps_get", why);
    }
    // Closed only after the last use of why, since dlclose may overwrite the loader's message. The
    // record outlives the plug-in, so it must not hold pointers into it.
    dlclose(handle);
    return &ip_static_pd_caps;
}

void ip_static_platform_cap_init(void)
{
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "%s() Inside..", "ip_static_platform_cap_init");
    ip_static_pd_caps_td *caps = ip_static_pd_caps_get();
    // A plug-in can clear valid to have its answer ignored; ip_static_rp_and_lc_combined_ha then
    // keeps its current value, 0 at start.
    if (caps->valid != 0) {
        ip_static_rp_and_lc_combined_ha = caps->rp_and_lc_combined_ha;
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "%s() RPLC + HA %d", "ip_static_platform_cap_init",
                        (int)ip_static_rp_and_lc_combined_ha);
        ip_static_trace(IP_STATIC_TRC_MAIN_RPLC_HA, ip_static_rp_and_lc_combined_ha);
    }
}

void ip_static_main_cleanup_notify(uint32_t value, void * /*context*/)
{
    // The value 1 shuts the operational-data module down before the exit; with any other value the
    // process exits directly. The status is 0 both ways.
    if (value == 1)
        ip_static_main_steps.dpx_shutdown();
    ip_static_main_exit_fn(0);
}

// Runs after each dispatched event and before the next wait, so what handlers left in the RIB
// buffer does not sit there while the loop blocks. A failed flush is only traced and the loop
// carries on.
void ip_static_main_after_event(void * /*unused*/)
{
    ekkono rc = ip_static_main_steps.flush_rib_buffer();
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_RIB_FLUSH_BUFFER_FAILED, rc);
}

ekkono ip_static_main_start(ip_static_main_context_td *context, event_manager_t **event_manager)
{
    yq_openlog(context->process_name, 3, 24);
    // The pointer is stored, not a copy, so the context must outlive the process's work. It has to
    // be set before ip_static_main_init, which reads the names, family and protocol from it.
    ip_static_main_context = context;
    ip_static_zap_init(context->process_name);

    (void)ip_static_idb_evt_hist_init();
    (void)ip_static_tdb_evt_hist_init();
    (void)ip_static_nhdb_evt_hist_init();
    (void)ip_static_topo_evt_hist_init();

    event_manager_t *evm = nullptr;
    ekkono rc = ip_static_main_init(&evm);
    // The only failure that ends start-up here. It is logged and returned without calling the exit
    // function, which leaves the launcher to decide what follows.
    if (rc != 0) {
        ip_static_main_shutdown_msg(ekko_strerror(rc));
        return rc;
    }

    // From here on failures no longer stop the process: the node id and counter steps print to
    // stderr and continue.
    rc = ip_static_main_steps.get_nodeid(&static_my_node);
    if (rc != 0)
        fprintf(stderr, "failed to get node id: %s\n", ekko_strerror(rc));

    ip_static_platform_cap_init();

    rc = ip_static_main_steps.stats_init();
    if (rc != 0)
        fprintf(stderr, "failed to initialize ship stats: %s\n", ekko_strerror(rc));

    ip_static_main_cleanup_result = ip_static_main_steps.cleanup_register(evm, ip_static_main_cleanup_notify, context);
    *event_manager = evm;
    return 0;
}

static void ip_static_main_event_block_init(event_block_t *block, event_manager_t *evm, void *buffer, uint32_t len)
{
    // Zeroed first so that the fields not set below start at 0. The block borrows the buffer,
    // which must live as long as the block does; in the loop both are locals of one function.
    memset(block, 0, sizeof(*block));
    block->evm = evm;
    block->msg = buffer;
    block->msglen = len;
}

static void ip_static_main_event_loop(event_manager_t *evm)
{
    ip_static_trace(IP_STATIC_TRC_MAIN_ENTERING_EVENT_LOOP);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: Entering event loop");

    unsigned char buffer[128];
    event_block_t block;
    ip_static_main_event_block_init(&block, evm, buffer, sizeof(buffer));
    // Dispatch gets the address of this flag, and a nonzero value is the one way out of the loop.
    // It is tested after the flush, so the last event's routes are flushed too.
    uint32_t stop = 0;
    while (stop == 0) {
        // A failed wait has delivered no event, so dispatch and flush are both skipped and the
        // wait is tried again.
        if (event_block(&block) == -1) {
            ip_static_main_internal_msg("Error receiving events", strerror(errno));
            continue;
        }
        yq_event_dispatch(&block, &stop);
        IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: reached end of queue");
        ip_static_main_after_event(nullptr);
    }
}

ekkono ip_static_main(ip_static_main_context_td *context)
{
    event_manager_t *evm = nullptr;
    ekkono rc = ip_static_main_start(context, &evm);
    if (rc != 0)
        return rc;

    ip_static_main_event_loop(evm);

    ip_static_main_shutdown_msg(ekko_strerror(ip_static_main_cleanup_result));
    // With the default exit function this does not return; the return below is reached only when a
    // replacement comes back.
    ip_static_main_exit_fn(1);
    return 0;
}
