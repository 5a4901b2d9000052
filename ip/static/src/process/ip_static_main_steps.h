// The steps of start-up and what the loop and the cleanup call, as one
// table: every module's initialisation and every platform call start-up
// makes, in the order start-up makes them. The table holds the modules' and
// the platform's own functions; a test puts its own in their place to see
// the order of the steps or make any one of them fail.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"
#include "qel_errmsg.h"
#include "sysmgr.h"
#include "tlog.h"

typedef struct ip_static_main_steps_td {
    void (*set_initial_time)(void);
    event_manager_t *(*create_manager)(int a, int b, int c);
    ekkono (*trace_init)(const char *name, int flags, int reserved, uint32_t entries, uint32_t max_kbytes,
                         int options, tlog_t **handle);
    ekkono (*debug_init)(event_manager_t *event_manager, const char *name_prefix);
    ekkono (*tdb_init)(void);
    ekkono (*ifdb_init)(void);
    ekkono (*notif_init)(event_manager_t *event_manager);
    ekkono (*topology_init)(uint32_t afi, uint32_t protocol);
    ekkono (*nhdb_init)(event_manager_t *event_manager, ip_static_main_context_td *context);
    ekkono (*rib_init)(event_manager_t *event_manager, uint32_t protocol);
    // Only a static process runs these four.
    ekkono (*otdb_init)(void);
    ekkono (*config_init)(const char *afi_path, event_manager_t *event_manager);
    ekkono (*ot_init)(event_manager_t *event_manager, ip_static_main_context_td *context);
    ekkono (*lblm_init)(event_manager_t *event_manager);
    ekkono (*dpx_init)(event_manager_t *event_manager, const char *name_prefix, ip_static_main_context_td *context);
    ekkono (*role_change_register)(event_manager_t *event_manager, sysmgr_role_change_fn fn, void *ctx);
    ekkono (*proc_ready)(void);
    ekkono (*pm_init)(event_manager_t *event_manager);
    // Tolerated: a failure is reported and start-up goes on.
    ekkono (*vtr_c_init)(event_manager_t *event_manager, ip_static_main_context_td *context);
    ekkono (*im_init)(void);
    ekkono (*get_nodeid)(uint32_t *node);
    ekkono (*stats_init)(void);
    ekkono (*cleanup_register)(event_manager_t *event_manager, sysmgr_cleanup_fn fn, void *ctx);
    // The cleanup notification, the work after every event, the messages.
    void (*dpx_shutdown)(void);
    ekkono (*flush_rib_buffer)(void);
    int (*errmsg)(const qel_msg_rec_t *rec, int severity, ...);
} ip_static_main_steps_td;
extern ip_static_main_steps_td ip_static_main_steps;
