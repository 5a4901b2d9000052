// Fault points: named places where a test harness can make an operation fail.
//
// The 25 points are registered with the fault-injection service under the
// process name. A module asks ip_static_zap_fire(k) at point k's site and,
// when it answers true, behaves as on the real failure.
#pragma once
#include "ip_static_common.h"
#include "zap.h"

enum { IP_STATIC_ZAP_COUNT = 25 };

// Points by their place in the table.
enum {
    IP_STATIC_ZAP_NHDB_ALLOC = 0,
    IP_STATIC_ZAP_IDB_ALLOC = 1,
    IP_STATIC_ZAP_PATH_ALLOC = 2,
    IP_STATIC_ZAP_IDB_INSERT = 4,
    IP_STATIC_ZAP_NHDB_CHANGE = 8,
    IP_STATIC_ZAP_CONFIG_PROCESS_ITEM = 6,  // forces a BFD-timer-only change
    IP_STATIC_ZAP_TUPLE_MISMATCH = 22,      // configuration start-up fails
};

extern const zap_point_name_t ip_static_fault_points[IP_STATIC_ZAP_COUNT];
// The points' states; null while the registration has not succeeded.
extern zap_point_t *ip_static_zap_hdl;

void ip_static_zap_init(const char *process_name);
// Whether point k fires now (and counts it down).
bool ip_static_zap_fire(uint32_t k);
