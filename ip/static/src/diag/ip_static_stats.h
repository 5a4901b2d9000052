// Statistics: the "STATIC counters" group and the 74 error counters that
// nearly every failure path increments beside returning its code.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"
#include "ship.h"

enum ip_static_error_counter {
    IP_STATIC_ERRCNT_UNKNOWN_ERROR = 0,  // "Unknown Error"
    IP_STATIC_ERRCNT_FAIL_OT_BIND = 1,  // "Fail OT bind"
    IP_STATIC_ERRCNT_FAIL_OT_RECONN = 2,  // "Fail OT reconn"
    IP_STATIC_ERRCNT_FAIL_EVNT_CREAT = 3,  // "Fail evnt creat"
    IP_STATIC_ERRCNT_FAIL_RIB_RETRY = 4,  // "Fail RIB retry"
    IP_STATIC_ERRCNT_FAIL_EVENT_OPEN = 5,  // "Fail event open"
    IP_STATIC_ERRCNT_FAIL_VTR_INIT = 6,  // "Fail VTR init"
    IP_STATIC_ERRCNT_NO_TDB_FOR_BFD = 7,  // "No TDB for BFD"
    IP_STATIC_ERRCNT_FAIL_UPDATE_BFD = 8,  // "Fail update BFD"
    IP_STATIC_ERRCNT_FAIL_NHDB_BFD = 9,  // "Fail NHDB-BFD"
    IP_STATIC_ERRCNT_FAIL_NHDB_ENC = 10,  // "Fail NHDB enc"
    IP_STATIC_ERRCNT_HFDB_BFD_UPDATE = 11,  // "HFDB-BFD update"
    IP_STATIC_ERRCNT_NO_PRIMARY_ADDR = 12,  // "No primary addr"
    IP_STATIC_ERRCNT_FAIL_IM_INIT = 13,  // "Fail IM init"
    IP_STATIC_ERRCNT_UNKNOWN_NXT_HOP = 14,  // "Unknown nxt hop"
    IP_STATIC_ERRCNT_UNKNOWN_TABLE = 15,  // "Unknown table"
    IP_STATIC_ERRCNT_FAIL_RECON_NHDB = 16,  // "Fail recon NHDB"
    IP_STATIC_ERRCNT_FAIL_RIB_BIND = 17,  // "Fail RIB bind"
    IP_STATIC_ERRCNT_FAIL_ROUTE = 18,  // "Fail route"
    IP_STATIC_ERRCNT_RIB_DOWN = 19,  // "RIB down"
    IP_STATIC_ERRCNT_RIB_UNREGISTER = 20,  // "RIB unregister"
    IP_STATIC_ERRCNT_FAIL_VTR_BIND = 21,  // "Fail VTR bind"
    IP_STATIC_ERRCNT_FAIL_RIB_TABLE = 22,  // "Fail RIB table"
    IP_STATIC_ERRCNT_FAIL_VRF_RGSTR = 23,  // "Fail VRF rgstr"
    IP_STATIC_ERRCNT_FAIL_RIB_TOPO = 24,  // "Fail RIB topo"
    IP_STATIC_ERRCNT_FAIL_TDB_ENC = 25,  // "Fail TDB enc"
    IP_STATIC_ERRCNT_FAIL_LBLM_BIND = 26,  // "Fail LBLM bind"
    IP_STATIC_ERRCNT_FAIL_CREATE_TDB = 27,  // "Fail create TDB"
    IP_STATIC_ERRCNT_TUPLE_UNPACK = 28,  // "Tuple unpack"
    IP_STATIC_ERRCNT_INVLD_MCAST = 29,  // "Invld mcast"
    IP_STATIC_ERRCNT_INVLD_PREFIX = 30,  // "Invld prefix"
    IP_STATIC_ERRCNT_INVLD_NEXTHOP = 31,  // "Invld nexthop"
    IP_STATIC_ERRCNT_MAX_ROUTES = 32,  // "Max routes"
    IP_STATIC_ERRCNT_NO_ROUTE = 33,  // "No route"
    IP_STATIC_ERRCNT_LOCAL_NEXTHOP = 34,  // "Local nexthop"
    IP_STATIC_ERRCNT_INVLD_DISTANCE = 35,  // "Invld distance"
    IP_STATIC_ERRCNT_HOST_BITS_SET = 36,  // "Host bits set"
    IP_STATIC_ERRCNT_INVLD_LEN = 37,  // "Invld len"
    IP_STATIC_ERRCNT_INVLD_AFI = 38,  // "Invld AFI"
    IP_STATIC_ERRCNT_INVLD_MAX = 39,  // "Invld max"
    IP_STATIC_ERRCNT_CONFLICTING_MAX = 40,  // "Conflicting max"
    IP_STATIC_ERRCNT_NO_FRWRDNG_INFO = 41,  // "No frwrdng info"
    IP_STATIC_ERRCNT_FALLBACK_VRF = 42,  // "Fallback VRF"
    IP_STATIC_ERRCNT_BFD_ATTR_CONF = 43,  // "BFD attr conf"
    IP_STATIC_ERRCNT_RESTRICTED_VRF = 44,  // "Restricted VRF"
    IP_STATIC_ERRCNT_BFD_V6_INVALID = 45,  // "BFD v6 invalid"
    IP_STATIC_ERRCNT_NO_MEMORY = 46,  // "No memory"
    IP_STATIC_ERRCNT_EVENTMGR = 47,  // "Eventmgr"
    IP_STATIC_ERRCNT_SHUTDOWN = 48,  // "Shutdown"
    IP_STATIC_ERRCNT_RIB_CONNECTION = 49,  // "RIB connection"
    IP_STATIC_ERRCNT_NO_IDB = 50,  // "No IDB"
    IP_STATIC_ERRCNT_LBLM_CONNECTION = 51,  // "LBLM connection"
    IP_STATIC_ERRCNT_NO_PATH = 52,  // "No path"
    IP_STATIC_ERRCNT_PATH_EXISTS = 53,  // "Path exists"
    IP_STATIC_ERRCNT_RIB_CONSTRUCT = 54,  // "RIB construct"
    IP_STATIC_ERRCNT_RIB_SEND = 55,  // "RIB send"
    IP_STATIC_ERRCNT_NO_NHDB = 56,  // "No NHDB"
    IP_STATIC_ERRCNT_NHDB_EXISTS = 57,  // "NHDB exists"
    IP_STATIC_ERRCNT_IFH_CHANGED = 58,  // "IFH changed"
    IP_STATIC_ERRCNT_NO_TDB = 59,  // "No TDB"
    IP_STATIC_ERRCNT_TDB_ORVO_INIT = 60,  // "TDB ORVO init"
    IP_STATIC_ERRCNT_KESTORE_DATA = 61,  // "KESTORE data"
    IP_STATIC_ERRCNT_TIMER_CREATE = 62,  // "Timer create"
    IP_STATIC_ERRCNT_LOOP_FOUND = 63,  // "Loop found"
    IP_STATIC_ERRCNT_NO_VRF = 64,  // "No VRF"
    IP_STATIC_ERRCNT_INVALID_VRF = 65,  // "Invalid VRF"
    IP_STATIC_ERRCNT_TDB_NOT_EMPTY = 66,  // "TDB not empty"
    IP_STATIC_ERRCNT_NO_BFD_SESSION = 67,  // "No BFD session"
    IP_STATIC_ERRCNT_NO_TABLE = 68,  // "No table"
    IP_STATIC_ERRCNT_INVALID_CONF = 69,  // "Invalid conf"
    IP_STATIC_ERRCNT_OT_CONNECTION = 70,  // "OT connection"
    IP_STATIC_ERRCNT_OTDB_NOT_FOUND = 71,  // "OTDB not found"
    IP_STATIC_ERRCNT_BFD_MH_WITH_INTF = 72,  // "BFD MH with intf"
    IP_STATIC_ERRCNT_BFD_MH_NO_SRC_IP = 73,  // "BFD MH no src IP"
    IP_STATIC_ERRCNT_COUNT = 74,
};

// The one counter of the "STATIC counters" group.
enum { IP_STATIC_CNTR_UNKNOWN = 0 };

// The two counter groups, in registration order.
typedef struct ip_static_ship_group_td {
    const char *name;
    uint32_t id;
    const ship_counter_name_t *counters;
    uint32_t count;
} ip_static_ship_group_td;

enum { IP_STATIC_SHIP_GROUP_COUNTERS = 0, IP_STATIC_SHIP_GROUP_ERRORS = 1, IP_STATIC_SHIP_GROUP_COUNT = 2 };

extern const ship_counter_name_t ip_static_cntr_list[1];
extern const ship_counter_name_t ip_static_err_cntr_list[IP_STATIC_ERRCNT_COUNT];
extern const ip_static_ship_group_td ip_static_ship_groups[IP_STATIC_SHIP_GROUP_COUNT];
// The slots of each group; null while the group is not registered.
extern ship_slot_t *ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_COUNT];

// The statistics service's registration of a group: the platform's own
// unless a test puts its own in its place (to make one group fail); set
// before ip_static_stats_init.
extern ekkono (*ip_static_stats_register_fn)(const char *component, const char *feature, uint32_t group_id,
                                             uint32_t flags, const ship_counter_name_t *names, uint32_t count,
                                             ship_slot_t **handle);
// Registers both groups under "ip-static" with the process name as feature;
// a failed group does not stop the next. Returns the first failure, else 0.
ekkono ip_static_stats_init(void);
// Adds n to error counter `index`; ignored above 73 or while unregistered.
// The observer, when set, is told of every increment (tests set it at start).
void ip_static_ship_stats_error_inc(uint32_t index, uint32_t n);
extern void (*ip_static_stats_error_observer)(uint32_t index, uint32_t n);
// The same on the "STATIC counters" group (index 0 only).
void ip_static_ship_stats_inc(uint32_t index, uint32_t n);
// Zeroes error counters 1 to 73.
void ip_static_ship_clear_stats(void);
