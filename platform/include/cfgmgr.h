// Configuration-manager client: the end of configuration of a partition.
//
// A process registers for one or more partitions of the configuration (an
// absolute path such as "/cfg/gl/static/", in a 64-byte slot). The status
// callback then gets one code per partition, in the order given: 0 when the
// partition's end of configuration is still to come, CFGMGR_EOC_ALREADY_DONE
// when nothing is left to come. The end-of-configuration callback runs once
// per partition when the store has replayed the partition's configuration
// to this process's verifiers under it and they confirmed the apply, at once
// when nothing is left to replay; it gets 0, or the code of the replay's
// first failed item. A second registration for a partition replaces the
// first. Callbacks run from the event loop given, never inside the call.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CFGMGR_PARTITION_SIZE = 64 };
typedef char cfgmgr_partition_t[CFGMGR_PARTITION_SIZE];

// The partition's end of configuration came before the registration.
#define CFGMGR_EOC_ALREADY_DONE ((ekkono)0xa1863000u)

typedef void (*cfgmgr_status_fn)(const ekkono *statuses, uint32_t count);
typedef void (*cfgmgr_eoc_fn)(const ekkono *status);

// `flags` must be 0. Partitions are zero-terminated within their slot.
ekkono cfgmgr_register_partition_done_notification(event_manager_t *evm, uint32_t flags, cfgmgr_status_fn status_fn,
                                                   cfgmgr_eoc_fn eoc_fn, const cfgmgr_partition_t *partitions,
                                                   uint32_t count);

#ifdef __cplusplus
}
#endif
