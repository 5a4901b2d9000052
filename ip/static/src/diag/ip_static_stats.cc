// Statistics: the "STATIC counters" group and the 74 error counters.
//
// Both groups are registered with the statistics service once, after
// start-up; until then, and for a group whose registration failed, every
// increment is dropped. The slots are shared with the service's readers, so
// each increment is one locked add.
#include "ip_static_stats.h"

#include "ip_static_debug.h"
#include "ip_static_context.h"

// Ties counter names to live slots through two arrays that share one group index: the constant
// group descriptions and the handles. Initialisation walks the descriptions, registers each one
// and has the handle at the same index filled in. Both increment functions then go through one
// helper, which takes the group's handle and checks the counter index against the description's
// count. Clearing bypasses that helper and stores into the error slots directly.
const ship_counter_name_t ip_static_cntr_list[1] = {
    {"Unknown", 0},
};

// Position is the counter's index, so the order must match enum ip_static_error_counter: entry 46,
// "No memory", is IP_STATIC_ERRCNT_NO_MEMORY. An entry inserted in the middle here but not in the
// enum would shift every later name onto the wrong count.
const ship_counter_name_t ip_static_err_cntr_list[IP_STATIC_ERRCNT_COUNT] = {
    {"Unknown Error", 0},
    {"Fail OT bind", 0},
    {"Fail OT reconn", 0},
    {"Fail evnt creat", 0},
    {"Fail RIB retry", 0},
    {"Fail event open", 0},
    {"Fail VTR init", 0},
    {"No TDB for BFD", 0},
    {"Fail update BFD", 0},
    {"Fail NHDB-BFD", 0},
    {"Fail NHDB enc", 0},
    {"HFDB-BFD update", 0},
    {"No primary addr", 0},
    {"Fail IM init", 0},
    {"Unknown nxt hop", 0},
    {"Unknown table", 0},
    {"Fail recon NHDB", 0},
    {"Fail RIB bind", 0},
    {"Fail route", 0},
    {"RIB down", 0},
    {"RIB unregister", 0},
    {"Fail VTR bind", 0},
    {"Fail RIB table", 0},
    {"Fail VRF rgstr", 0},
    {"Fail RIB topo", 0},
    {"Fail TDB enc", 0},
    {"Fail LBLM bind", 0},
    {"Fail create TDB", 0},
    {"Tuple unpack", 0},
    {"Invld mcast", 0},
    {"Invld prefix", 0},
    {"Invld nexthop", 0},
    {"Max routes", 0},
    {"No route", 0},
    {"Local nexthop", 0},
    {"Invld distance", 0},
    {"Host bits set", 0},
    {"Invld len", 0},
    {"Invld AFI", 0},
    {"Invld max", 0},
    {"Conflicting max", 0},
    {"No frwrdng info", 0},
    {"Fallback VRF", 0},
    {"BFD attr conf", 0},
    {"Restricted VRF", 0},
    {"BFD v6 invalid", 0},
    {"No memory", 0},
    {"Eventmgr", 0},
    {"Shutdown", 0},
    {"RIB connection", 0},
    {"No IDB", 0},
    {"LBLM connection", 0},
    {"No path", 0},
    {"Path exists", 0},
    {"RIB construct", 0},
    {"RIB send", 0},
    {"No NHDB", 0},
    {"NHDB exists", 0},
    {"IFH changed", 0},
    {"No TDB", 0},
    {"TDB ORVO init", 0},
    {"KESTORE data", 0},
    {"Timer create", 0},
    {"Loop found", 0},
    {"No VRF", 0},
    {"Invalid VRF", 0},
    {"TDB not empty", 0},
    {"No BFD session", 0},
    {"No table", 0},
    {"Invalid conf", 0},
    {"OT connection", 0},
    {"OTDB not found", 0},
    {"BFD MH with intf", 0},
    {"BFD MH no src IP", 0},
};

// The array position (0 or 1) is what this code uses to pick a group; the second field (0 or 10)
// is the id given to the service. The two differ for the error group, so they can't be
// interchanged.
const ip_static_ship_group_td ip_static_ship_groups[IP_STATIC_SHIP_GROUP_COUNT] = {
    {"STATIC counters", 0, ip_static_cntr_list, 1},
    {"STATIC Error Counters", 10, ip_static_err_cntr_list, IP_STATIC_ERRCNT_COUNT},
};

// Static storage starts these as null, which is what makes increments before registration
// harmless.
ship_slot_t *ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_COUNT];

static const char ip_static_ship_component[] = "ip-static";

static const char *ip_static_stats_feature(void)
{
    // Without a main context the feature is passed as null, so the context has to exist before
    // registration for the process name to be used.
    return ip_static_main_context != nullptr ? ip_static_main_context->process_name : nullptr;
}

// Every group is attempted; a failed one is reported even when a later one
// succeeds, so the result is the first failure.
ekkono (*ip_static_stats_register_fn)(const char *, const char *, uint32_t, uint32_t, const ship_counter_name_t *,
                                     uint32_t, ship_slot_t **) = ship_register;

ekkono ip_static_stats_init(void)
{
    ekkono first = 0;
    for (uint32_t g = 0; g < IP_STATIC_SHIP_GROUP_COUNT; g++) {
        const ip_static_ship_group_td *group = &ip_static_ship_groups[g];
        ekkono rc = ip_static_stats_register_fn(ip_static_ship_component, ip_static_stats_feature(), group->id, 0,
                                               group->counters, group->count, &ip_static_ship_hdls[g]);
        if (rc != 0) {
            // Null is the only sign of an unregistered group that the increment and clear
            // functions test, so whatever the failed call left in the handle is discarded.
            ip_static_ship_hdls[g] = nullptr;
            IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "Ship registration failed");
            // With results 5 for group 0 and 7 for group 1, 5 is returned.
            if (first == 0)
                first = rc;
        }
    }
    return first;
}

static void ip_static_ship_add(uint32_t group, uint32_t index, uint32_t n)
{
    ship_slot_t *slots = ip_static_ship_hdls[group];
    // The bound is the group's own: only index 0 passes for "STATIC counters", 0 to 73 for the
    // errors. The group number itself is unchecked, so callers must pass one of the group
    // constants.
    if (slots != nullptr && index < ip_static_ship_groups[group].count)
        ship_counter_add(slots, index, n);
}

void (*ip_static_stats_error_observer)(uint32_t index, uint32_t n) = nullptr;

void ip_static_ship_stats_error_inc(uint32_t index, uint32_t n)
{
    ip_static_ship_add(IP_STATIC_SHIP_GROUP_ERRORS, index, n);
    // Runs even when the add above was dropped, so the observer also sees errors raised before
    // registration and indexes out of range.
    if (ip_static_stats_error_observer != nullptr)
        ip_static_stats_error_observer(index, n);
}

void ip_static_ship_stats_inc(uint32_t index, uint32_t n)
{
    ip_static_ship_add(IP_STATIC_SHIP_GROUP_COUNTERS, index, n);
}

void ip_static_ship_clear_stats(void)
{
    ship_slot_t *slots = ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS];
    if (slots == nullptr)
        return;
    // Starting at 1 leaves slot 0, "Unknown Error", with its count. Each store is atomic by itself
    // but the loop is not, so a concurrent reader can see some counters cleared and others not
    // yet.
    for (uint32_t i = 1; i < IP_STATIC_ERRCNT_COUNT; i++)
        __atomic_store_n(&slots[i].value, 0u, __ATOMIC_RELAXED);
}
