// End of configuration of "/cfg/gl/static/".
//
// Each change to upgrade secondary registers with the configuration manager
// for the end of configuration of the process's partition (a registration
// replaces the one before). The status callback traces whether the end came
// already; its arrival ends the BFD replay, whatever its status: the
// sessions the replayed configuration asks for are all offered by then.
#include "ip_static_ng.h"

#include <stdlib.h>
#include <string.h>

#include "cfgmgr.h"
#include "ip_static_debug.h"
#include "ip_static_nhdb.h"
#include "ip_static_trace.h"

// Slot 0 of trace 120.
enum { IP_STATIC_NG_TRC_REGISTER = 0, IP_STATIC_NG_TRC_STATUS = 1 };

ekkono ip_static_ng_cfgmgr_register(event_manager_t *event_manager)
{
    if (event_manager == nullptr)
        abort();
    cfgmgr_partition_t partitions[1];
    memset(partitions, 0, sizeof(partitions));
    static_assert(sizeof(IP_STATIC_NG_PARTITION) <= CFGMGR_PARTITION_SIZE, "the partition fits its slot");
    memcpy(partitions[0], IP_STATIC_NG_PARTITION, sizeof(IP_STATIC_NG_PARTITION));
    ekkono rc = cfgmgr_register_partition_done_notification(event_manager, 0, ip_static_ng_cfgmgr_status_cb,
                                                            ip_static_ng_cfgmgr_eoc_cb, partitions, 1);
    ip_static_trace(IP_STATIC_TRC_NG_CFGMGR_STATUS, IP_STATIC_NG_TRC_REGISTER, rc);
    return rc;
}

void ip_static_ng_cfgmgr_status_cb(const ekkono *statuses, uint32_t count)
{
    bool came = false;
    for (uint32_t i = 0; i < count; i++)
        if (statuses[i] == CFGMGR_EOC_ALREADY_DONE) {
            ip_static_trace(IP_STATIC_TRC_NG_CFGMGR_STATUS, IP_STATIC_NG_TRC_STATUS, CFGMGR_EOC_ALREADY_DONE);
            came = true;
        }
    if (!came)
        ip_static_trace(IP_STATIC_TRC_NG_CFGMGR_STATUS, IP_STATIC_NG_TRC_STATUS, 0);
}

void ip_static_ng_cfgmgr_eoc_cb(const ekkono *status)
{
    ekkono code = status != nullptr ? *status : 0;
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "NG, %s: Rcvd cfgmgr EOC status:%s", "ip_static_ng_cfgmgr_eoc_cb",
                    ekko_strerror(code));
    ip_static_trace(IP_STATIC_TRC_NG_RCVD_CFGMGR_EOC_STATUS, code);
    (void)ip_static_nhdb_bfd_end_of_replay();
}
