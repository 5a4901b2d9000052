// Placeholders until the system-manager client and the platform queries talk
// to platformd.
#include <stdarg.h>
#include <stdio.h>

#include "platform_query.h"
#include "sysmgr.h"
#include "yq_syslog.h"

// Answers with fixed values: registrations and readiness calls return 0 without keeping the
// callback, the node id is 0, and log lines go to stderr whatever their priority.
ekkono sysmgr_register_proc_role_change(event_manager_t *, sysmgr_role_change_fn, void *) { return 0; }
ekkono sysmgr_proc_ready(void) { return 0; }
ekkono sysmgr_proc_available(void) { return 0; }
ekkono sysmgr_register_cleanup_notify_evm(event_manager_t *, sysmgr_cleanup_fn, void *) { return 0; }
ekkono platform_get_my_nodeid(uint32_t *nodeid) { *nodeid = 0; return 0; }
// snprintf cuts the ten-character name to fit `len`, NUL included; the result is 0 either way.
ekkono platform_get_node_name_from_nodeid(uint32_t, char *name, size_t len) { snprintf(name, len, "0/RP0/CPU0"); return 0; }
int platform_is_qdl_supported(event_manager_t *) { return 0; }
uint32_t platform_get_max_loadbalance_paths(void) { return 64; }
int tavix_mode_is_in_satellite_mode(void) { return 0; }
void yq_openlog(const char *, int, int) {}
void yq_syslog(int, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
}
