// Syslog message records of facility "IP_STATIC".
#include "ip_static_msg.h"

#include <syslog.h>

// Holds the process's syslog messages as static data. Each message is a writable limit, a const
// record that carries the format, mnemonic, severity and id and points to that limit, and two
// getters that return their addresses. A caller such as the item check passes the record to
// qel_errmsg with a severity and the arguments in the order of the format's conversions. The id is
// the group shifted up 16 bits plus the message number, so a number may be used once only and must
// stay below 65536, or it would run into the next group's ids.
#define IP_STATIC_MSG_ID(n) ((IP_STATIC_GROUP << 16) + (n))

// The limit stands before its record because the record takes its address, and it is not const
// although the record is. Each message has a limit of its own, so what is written into one does
// not touch another message.
static qel_msg_limit_t ip_static_limit_config_maximum_change = {10, {}};
// Takes the old maximum first and the new one second. Both are unsigned, so swapped arguments
// would still print and would report the change backwards.
static const qel_msg_rec_t ip_static_msg_config_maximum_change = {0, "The maximum number of configurations for static routes has been changed from %u to %u", &ip_static_limit_config_maximum_change, "IP_STATIC", "ROUTING", "CONFIG_MAXIMUM_CHANGE", 0, LOG_INFO, {}, IP_STATIC_MSG_ID(1), 0};
// The record has static storage: the pointer stays good for the life of the process and is not the
// caller's to free.
const qel_msg_rec_t *qel_msg_rec_ip_static_config_maximum_change_getfn(void) { return &ip_static_msg_config_maximum_change; }
// Hands out the same object the record points to, so a write through this pointer is seen through
// the record as well.
qel_msg_limit_t *qel_msg_limit_ip_static_config_maximum_change_getfn(void) { return &ip_static_limit_config_maximum_change; }

static qel_msg_limit_t ip_static_limit_config_nexthop_ether_interface = {10, {}};
static const qel_msg_rec_t ip_static_msg_config_nexthop_ether_interface = {0, "Route for %s is configured via ethernet interface without nexthop, Please check if this is intended", &ip_static_limit_config_nexthop_ether_interface, "IP_STATIC", "ROUTING", "CONFIG_NEXTHOP_ETHER_INTERFACE", 0, LOG_WARNING, {}, IP_STATIC_MSG_ID(2), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_config_nexthop_ether_interface_getfn(void) { return &ip_static_msg_config_nexthop_ether_interface; }
qel_msg_limit_t *qel_msg_limit_ip_static_config_nexthop_ether_interface_getfn(void) { return &ip_static_limit_config_nexthop_ether_interface; }

static qel_msg_limit_t ip_static_limit_event = {10, {}};
// Four arguments: the event, what it concerns, the table id and the error text. The id goes to %x
// and so must be an unsigned int, between strings on either side.
static const qel_msg_rec_t ip_static_msg_event = {0, "Error processing %s event for %s from IM/VTR, table 0x%x : %s", &ip_static_limit_event, "IP_STATIC", "ROUTING", "EVENT", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(3), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_event_getfn(void) { return &ip_static_msg_event; }
qel_msg_limit_t *qel_msg_limit_ip_static_event_getfn(void) { return &ip_static_limit_event; }

static qel_msg_limit_t ip_static_limit_idb_delete = {10, {}};
// The quoted string names the thread the delete ran in, so failures on one interface can be told
// apart by where they arose.
static const qel_msg_rec_t ip_static_msg_idb_delete = {0, "Failed to delete idb for interface %s from '%s' thread", &ip_static_limit_idb_delete, "IP_STATIC", "ROUTING", "IDB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(4), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_idb_delete_getfn(void) { return &ip_static_msg_idb_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_idb_delete_getfn(void) { return &ip_static_limit_idb_delete; }

static qel_msg_limit_t ip_static_limit_interface_create = {10, {}};
// The interface comes first and the error text second; both are strings, so the compiler cannot
// notice a swap.
static const qel_msg_rec_t ip_static_msg_interface_create = {0, "Error handling create event for interface %s: %s", &ip_static_limit_interface_create, "IP_STATIC", "ROUTING", "INTERFACE_CREATE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(5), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_interface_create_getfn(void) { return &ip_static_msg_interface_create; }
qel_msg_limit_t *qel_msg_limit_ip_static_interface_create_getfn(void) { return &ip_static_limit_interface_create; }

static qel_msg_limit_t ip_static_limit_interface_event = {10, {}};
// Here the event comes first and the interface second, unlike the create message above. It is the
// one record at LOG_DEBUG: an event for an interface that is not known is no error in itself.
static const qel_msg_rec_t ip_static_msg_interface_event = {0, "Received a %s event for unknown interface %s", &ip_static_limit_interface_event, "IP_STATIC", "ROUTING", "INTERFACE_EVENT", 0, LOG_DEBUG, {}, IP_STATIC_MSG_ID(6), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_interface_event_getfn(void) { return &ip_static_msg_interface_event; }
qel_msg_limit_t *qel_msg_limit_ip_static_interface_event_getfn(void) { return &ip_static_limit_interface_event; }

// The first member is 1 here and 10 in most other limits, so a neighbour copied over this one
// would change it.
static qel_msg_limit_t ip_static_limit_internal = {1, {}};
// The only record with 1 instead of 0 after its mnemonic. The place of the failure is the first
// argument, the error the second.
static const qel_msg_rec_t ip_static_msg_internal = {0, "The static routing process has failed at %s with error %s", &ip_static_limit_internal, "IP_STATIC", "ROUTING", "INTERNAL", 1, LOG_ERR, {}, IP_STATIC_MSG_ID(7), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_internal_getfn(void) { return &ip_static_msg_internal; }
qel_msg_limit_t *qel_msg_limit_ip_static_internal_getfn(void) { return &ip_static_limit_internal; }

static qel_msg_limit_t ip_static_limit_nhdb_delete = {10, {}};
// The next hop is text and comes before the table id; the next-hop register and unregister
// messages further down take the table id first.
static const qel_msg_rec_t ip_static_msg_nhdb_delete = {0, "Failed to delete nhdb for next-hop %s for table 0x%x", &ip_static_limit_nhdb_delete, "IP_STATIC", "ROUTING", "NHDB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(8), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_nhdb_delete_getfn(void) { return &ip_static_msg_nhdb_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_nhdb_delete_getfn(void) { return &ip_static_limit_nhdb_delete; }

static qel_msg_limit_t ip_static_limit_nhdb_local = {10, {}};
// Recorded at LOG_INFO, unlike the delete message above: it reports why matching routes stay out
// of the routing table, not an operation that failed.
static const qel_msg_rec_t ip_static_msg_nhdb_local = {0, "The next-hop %s for table 0x%x is a local route. The static route(s) that has the matching next-hop will not be installed.", &ip_static_limit_nhdb_local, "IP_STATIC", "ROUTING", "NHDB_LOCAL", 0, LOG_INFO, {}, IP_STATIC_MSG_ID(9), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_nhdb_local_getfn(void) { return &ip_static_msg_nhdb_local; }
qel_msg_limit_t *qel_msg_limit_ip_static_nhdb_local_getfn(void) { return &ip_static_limit_nhdb_local; }

static qel_msg_limit_t ip_static_limit_nhdb_out_of_subnet = {1, {}};
// All four arguments are strings, so a wrong order prints without complaint: next hop, route, VRF,
// then what the subnet belongs to.
static const qel_msg_rec_t ip_static_msg_nhdb_out_of_subnet = {0, "The next-hop %s for route %s in vrf %s is outside of the subnet for %s and will not be installed in the routing table.", &ip_static_limit_nhdb_out_of_subnet, "IP_STATIC", "ROUTING", "NHDB_OUT_OF_SUBNET", 0, LOG_INFO, {}, IP_STATIC_MSG_ID(10), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_nhdb_out_of_subnet_getfn(void) { return &ip_static_msg_nhdb_out_of_subnet; }
qel_msg_limit_t *qel_msg_limit_ip_static_nhdb_out_of_subnet_getfn(void) { return &ip_static_limit_nhdb_out_of_subnet; }

// The first member equals that of the out-of-subnet limit, but the object is separate, so the two
// messages do not share one limit.
static qel_msg_limit_t ip_static_limit_nhdb_within_subnet = {1, {}};
// Counterpart of the out-of-subnet message, with the same four strings in the same order. Its text
// claims an earlier state, so it fits only a next hop that was outside the subnet before.
static const qel_msg_rec_t ip_static_msg_nhdb_within_subnet = {0, "The next-hop %s for route %s in vrf %s which was previously outside of the subnet for %s, is now within the subnet and will be installed in the routing table.", &ip_static_limit_nhdb_within_subnet, "IP_STATIC", "ROUTING", "NHDB_WITHIN_SUBNET", 0, LOG_INFO, {}, IP_STATIC_MSG_ID(11), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_nhdb_within_subnet_getfn(void) { return &ip_static_msg_nhdb_within_subnet; }
qel_msg_limit_t *qel_msg_limit_ip_static_nhdb_within_subnet_getfn(void) { return &ip_static_limit_nhdb_within_subnet; }

static qel_msg_limit_t ip_static_limit_otdb_delete = {10, {}};
static const qel_msg_rec_t ip_static_msg_otdb_delete = {0, "Failed to delete otdb for object %s", &ip_static_limit_otdb_delete, "IP_STATIC", "ROUTING", "OTDB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(12), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_otdb_delete_getfn(void) { return &ip_static_msg_otdb_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_otdb_delete_getfn(void) { return &ip_static_limit_otdb_delete; }

static qel_msg_limit_t ip_static_limit_path_bp_delete = {10, {}};
// The prefix length is a separate unsigned argument after the prefix text; the last two strings
// together say where the backpointer was held.
static const qel_msg_rec_t ip_static_msg_path_bp_delete = {0, "Failed to delete backpointer to path %s/%u from %s %s", &ip_static_limit_path_bp_delete, "IP_STATIC", "ROUTING", "PATH_BP_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(13), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_path_bp_delete_getfn(void) { return &ip_static_msg_path_bp_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_path_bp_delete_getfn(void) { return &ip_static_limit_path_bp_delete; }

static qel_msg_limit_t ip_static_limit_rib_batch = {10, {}};
// The first string leads the line, ahead of the fixed text; the table id and the error text follow
// it.
static const qel_msg_rec_t ip_static_msg_rib_batch = {0, "%s: Failed to send RIB batch buffer re-populating RIBfor table 0x%x: %s", &ip_static_limit_rib_batch, "IP_STATIC", "ROUTING", "RIB_BATCH", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(14), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_batch_getfn(void) { return &ip_static_msg_rib_batch; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_batch_getfn(void) { return &ip_static_limit_rib_batch; }

static qel_msg_limit_t ip_static_limit_rib_clear_prefix = {10, {}};
// The prefix and its length come before the table id here, while the RIB update messages below,
// from the ECMP one on, put the table first. An argument list copied between them would hand an
// integer to %s.
static const qel_msg_rec_t ip_static_msg_rib_clear_prefix = {0, "Error re-installing route after a clear table event for prefix %s/%u in table 0x%x: %s", &ip_static_limit_rib_clear_prefix, "IP_STATIC", "ROUTING", "RIB_CLEAR_PREFIX", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(15), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_clear_prefix_getfn(void) { return &ip_static_msg_rib_clear_prefix; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_clear_prefix_getfn(void) { return &ip_static_limit_rib_clear_prefix; }

static qel_msg_limit_t ip_static_limit_rib_clear_table = {10, {}};
// The whole-table form of the message above: no prefix or length, so the table id is the first
// argument.
static const qel_msg_rec_t ip_static_msg_rib_clear_table = {0, "Error re-installing routes after a clear table event for table 0x%x: %s", &ip_static_limit_rib_clear_table, "IP_STATIC", "ROUTING", "RIB_CLEAR_TABLE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(16), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_clear_table_getfn(void) { return &ip_static_msg_rib_clear_table; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_clear_table_getfn(void) { return &ip_static_limit_rib_clear_table; }

static qel_msg_limit_t ip_static_limit_rib_clear_unknown_prefix = {10, {}};
// Same order as the clear-prefix message, but no error text follows the table id, because the
// unknown prefix is itself what is reported.
static const qel_msg_rec_t ip_static_msg_rib_clear_unknown_prefix = {0, "Received a clear event for unknown prefix %s/%u in table 0x%x", &ip_static_limit_rib_clear_unknown_prefix, "IP_STATIC", "ROUTING", "RIB_CLEAR_UNKNOWN_PREFIX", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(17), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_clear_unknown_prefix_getfn(void) { return &ip_static_msg_rib_clear_unknown_prefix; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_clear_unknown_prefix_getfn(void) { return &ip_static_limit_rib_clear_unknown_prefix; }

static qel_msg_limit_t ip_static_limit_rib_clear_unknown_table = {10, {}};
// The table id comes first, and the prefix is a single string with no conversion for its length; a
// length appears only if the caller has put it into that string.
static const qel_msg_rec_t ip_static_msg_rib_clear_unknown_table = {0, "Received a clear event for unknown table 0x%x (Prefix %s)", &ip_static_limit_rib_clear_unknown_table, "IP_STATIC", "ROUTING", "RIB_CLEAR_UNKNOWN_TABLE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(18), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_clear_unknown_table_getfn(void) { return &ip_static_msg_rib_clear_unknown_table; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_clear_unknown_table_getfn(void) { return &ip_static_limit_rib_clear_unknown_table; }

static qel_msg_limit_t ip_static_limit_rib_ecmp = {10, {}};
static const qel_msg_rec_t ip_static_msg_rib_ecmp = {0, "Failed to update RIB after ECMP recalculation for table 0x%x, prefix %s/%u: %s", &ip_static_limit_rib_ecmp, "IP_STATIC", "ROUTING", "RIB_ECMP", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(19), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_ecmp_getfn(void) { return &ip_static_msg_rib_ecmp; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_ecmp_getfn(void) { return &ip_static_limit_rib_ecmp; }

static qel_msg_limit_t ip_static_limit_rib_fetch = {10, {}};
// Only the error text is passed, so the line does not tell which table the event was for.
static const qel_msg_rec_t ip_static_msg_rib_fetch = {0, "Error fetching event from RIB: %s", &ip_static_limit_rib_fetch, "IP_STATIC", "ROUTING", "RIB_FETCH", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(20), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_fetch_getfn(void) { return &ip_static_msg_rib_fetch; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_fetch_getfn(void) { return &ip_static_limit_rib_fetch; }

static qel_msg_limit_t ip_static_limit_rib_full = {10, {}};
// Takes the same four arguments in the same order as the ECMP message; the fixed text alone tells
// which of the two updates failed.
static const qel_msg_rec_t ip_static_msg_rib_full = {0, "Failed to update RIB during full topology download for table 0x%x, prefix %s/%u: %s", &ip_static_limit_rib_full, "IP_STATIC", "ROUTING", "RIB_FULL", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(21), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_full_getfn(void) { return &ip_static_msg_rib_full; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_full_getfn(void) { return &ip_static_limit_rib_full; }

static qel_msg_limit_t ip_static_limit_rib_interface = {10, {}};
// Five arguments: the interface goes between the prefix length and the error text. Both of these
// last ones are strings, so swapping them would go unnoticed.
static const qel_msg_rec_t ip_static_msg_rib_interface = {0, "Failed to update RIB for table 0x%x, prefix %s/%u, after receiving interface state event for %s: %s", &ip_static_limit_rib_interface, "IP_STATIC", "ROUTING", "RIB_INTERFACE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(22), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_interface_getfn(void) { return &ip_static_msg_rib_interface; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_interface_getfn(void) { return &ip_static_limit_rib_interface; }

static qel_msg_limit_t ip_static_limit_rib_nexthop = {10, {}};
// Same five places as the interface message, with the next hop where the interface name stands
// there.
static const qel_msg_rec_t ip_static_msg_rib_nexthop = {0, "Failed to update RIB for table 0x%x, prefix %s/%u after receiving next-hop resolution event for %s: %s", &ip_static_limit_rib_nexthop, "IP_STATIC", "ROUTING", "RIB_NEXTHOP", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(23), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_nexthop_getfn(void) { return &ip_static_msg_rib_nexthop; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_nexthop_getfn(void) { return &ip_static_limit_rib_nexthop; }

static qel_msg_limit_t ip_static_limit_rib_nexthop_register = {10, {}};
// The prefix is text with no length of its own, so the error text is the third argument, not the
// fourth as in the ECMP message.
static const qel_msg_rec_t ip_static_msg_rib_nexthop_register = {0, "Failed to register next-hop notification with RIB for table 0x%x, prefix %s: %s", &ip_static_limit_rib_nexthop_register, "IP_STATIC", "ROUTING", "RIB_NEXTHOP_REGISTER", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(24), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_nexthop_register_getfn(void) { return &ip_static_msg_rib_nexthop_register; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_nexthop_register_getfn(void) { return &ip_static_limit_rib_nexthop_register; }

static qel_msg_limit_t ip_static_limit_rib_nexthop_unregister = {10, {}};
// Takes the arguments of the register message unchanged. The separate mnemonic and id let a log
// reader tell a failed unregister from a failed register.
static const qel_msg_rec_t ip_static_msg_rib_nexthop_unregister = {0, "Failed to unregister next-hop notification with RIB for table 0x%x, prefix %s: %s", &ip_static_limit_rib_nexthop_unregister, "IP_STATIC", "ROUTING", "RIB_NEXTHOP_UNREGISTER", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(25), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_nexthop_unregister_getfn(void) { return &ip_static_msg_rib_nexthop_unregister; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_nexthop_unregister_getfn(void) { return &ip_static_limit_rib_nexthop_unregister; }

static qel_msg_limit_t ip_static_limit_rib_object = {10, {}};
// The fixed text speaks of an object coming up, so this record does not describe an update made
// after an object went down.
static const qel_msg_rec_t ip_static_msg_rib_object = {0, "Failed to update RIB for table 0x%x, prefix %s/%u after receiving object state up event for %s: %s", &ip_static_limit_rib_object, "IP_STATIC", "ROUTING", "RIB_OBJECT", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(26), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_object_getfn(void) { return &ip_static_msg_rib_object; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_object_getfn(void) { return &ip_static_limit_rib_object; }

// The only limit whose first member is 0.
static qel_msg_limit_t ip_static_limit_rib_too_many_paths = {0, {}};
// The length is printed with %d, where the other records use %u. No table id is given, so the same
// path in two tables yields the same text.
static const qel_msg_rec_t ip_static_msg_rib_too_many_paths = {0, "Prefix %s/%d: Maximum path count exceeded. Please remove(next-hop %s, interface %s) from the runningconfiguration.", &ip_static_limit_rib_too_many_paths, "IP_STATIC", "ROUTING", "RIB_TOO_MANY_PATHS", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(27), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_rib_too_many_paths_getfn(void) { return &ip_static_msg_rib_too_many_paths; }
qel_msg_limit_t *qel_msg_limit_ip_static_rib_too_many_paths_getfn(void) { return &ip_static_limit_rib_too_many_paths; }

static qel_msg_limit_t ip_static_limit_shutdown = {1, {}};
// One record serves for every reason to stop: the text is the caller's, the severity in the record
// stays LOG_ERR.
static const qel_msg_rec_t ip_static_msg_shutdown = {0, "Process is shutting down: %s", &ip_static_limit_shutdown, "IP_STATIC", "ROUTING", "SHUTDOWN", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(28), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_shutdown_getfn(void) { return &ip_static_msg_shutdown; }
qel_msg_limit_t *qel_msg_limit_ip_static_shutdown_getfn(void) { return &ip_static_limit_shutdown; }

static qel_msg_limit_t ip_static_limit_tdb_delete = {10, {}};
// The table is known here by its numeric id, while the otdb, tedb and policy delete messages take
// a name as a string.
static const qel_msg_rec_t ip_static_msg_tdb_delete = {0, "Failed to delete tdb for table 0x%x'", &ip_static_limit_tdb_delete, "IP_STATIC", "ROUTING", "TDB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(29), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_tdb_delete_getfn(void) { return &ip_static_msg_tdb_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_tdb_delete_getfn(void) { return &ip_static_limit_tdb_delete; }

static qel_msg_limit_t ip_static_limit_tdb_register_failed = {10, {}};
// The name of the failed function is part of the fixed text, so the caller passes the table id and
// the error text only.
static const qel_msg_rec_t ip_static_msg_tdb_register_failed = {0, "A static routing process failed function ip_rib_protocol_register for table 0x%x: %s", &ip_static_limit_tdb_register_failed, "IP_STATIC", "ROUTING", "TDB_REGISTER_FAILED", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(30), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_tdb_register_failed_getfn(void) { return &ip_static_msg_tdb_register_failed; }
qel_msg_limit_t *qel_msg_limit_ip_static_tdb_register_failed_getfn(void) { return &ip_static_limit_tdb_register_failed; }

static qel_msg_limit_t ip_static_limit_tedb_delete = {10, {}};
// The argument is the explicit path's name, a string, and no error text follows it.
static const qel_msg_rec_t ip_static_msg_tedb_delete = {0, "Failed to delete tedb for explicit path %s", &ip_static_limit_tedb_delete, "IP_STATIC", "ROUTING", "TEDB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(31), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_tedb_delete_getfn(void) { return &ip_static_msg_tedb_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_tedb_delete_getfn(void) { return &ip_static_limit_tedb_delete; }

static qel_msg_limit_t ip_static_limit_update_complete = {10, {}};
// Table id first, then the error text, the same pair as in the register failure message above.
static const qel_msg_rec_t ip_static_msg_update_complete = {0, "Failed to send 'update complete' notification to RIB for table 0x%x: %s", &ip_static_limit_update_complete, "IP_STATIC", "ROUTING", "UPDATE_COMPLETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(32), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_update_complete_getfn(void) { return &ip_static_msg_update_complete; }
qel_msg_limit_t *qel_msg_limit_ip_static_update_complete_getfn(void) { return &ip_static_limit_update_complete; }

static qel_msg_limit_t ip_static_limit_ptv_db_delete = {10, {}};
// The records before this one stand in alphabetical order of their names with numbers 1 to 32.
// This one takes 33 at the end, which leaves the earlier ids as they are; a further message would
// likewise take 34, since a number squeezed in between would shift the ids after it.
static const qel_msg_rec_t ip_static_msg_ptv_db_delete = {0, "Failed to delete backpointer to policy name %s from static PTV DB", &ip_static_limit_ptv_db_delete, "IP_STATIC", "ROUTING", "PTV_DB_DELETE", 0, LOG_ERR, {}, IP_STATIC_MSG_ID(33), 0};
const qel_msg_rec_t *qel_msg_rec_ip_static_ptv_db_delete_getfn(void) { return &ip_static_msg_ptv_db_delete; }
qel_msg_limit_t *qel_msg_limit_ip_static_ptv_db_delete_getfn(void) { return &ip_static_limit_ptv_db_delete; }
