// The trace catalogue: every message number the route process writes, with
// its 64-bit id (message number, slot count, string mask, address-word
// mask), its texts and how each text's conversions take the record's slots.
// The writer takes the id from here; the show program's decoder renders a
// record from the same rows.
//
// A message has one or more forms. The first form whose condition holds
// gives the line: a form with when_slot -1 always holds, any other holds
// when that slot has when_value. A message whose forms all fail (a selector
// value outside its list, or a message with no forms) writes nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ip_static_trace_conv_kind_td : uint8_t {
    IP_STATIC_TRACE_CONV_SLOT,        // the slot as the conversion reads it (integer or string)
    IP_STATIC_TRACE_CONV_ADDRESS,     // the address whose words start at the slot
    IP_STATIC_TRACE_CONV_LITERAL,     // the fixed text `text`
    IP_STATIC_TRACE_CONV_FLAG,        // a text chosen by the slot's value
    IP_STATIC_TRACE_CONV_IFNAME,      // the name of the interface handle in the slot
    IP_STATIC_TRACE_CONV_ERRTEXT,     // the text of the result code in the slot
    IP_STATIC_TRACE_CONV_REASON,      // entry `slot value` of reason list `other`, "???" outside it
    IP_STATIC_TRACE_CONV_SUM,         // slot plus slot `other`
    IP_STATIC_TRACE_CONV_DIFFERENCE,  // slot minus slot `other`
};

// One choice of a flag: the text for one value.
struct ip_static_trace_choice {
    uint64_t value;
    const char *text;
};

// One conversion of a text. A flag looks at (slot >> shift) & mask (the whole
// slot when mask is 0) and writes the matching choice's text, else `text`
// (which may be empty).
struct ip_static_trace_conv {
    ip_static_trace_conv_kind_td kind;
    uint8_t slot;
    uint8_t other;
    uint8_t shift;
    uint64_t mask;
    const char *text;
    const ip_static_trace_choice *choices;
    uint8_t nchoices;
};

struct ip_static_trace_form {
    const char *text;  // a print format
    const ip_static_trace_conv *convs;
    uint8_t nconvs;
    int8_t when_slot;
    uint64_t when_value;
};

struct ip_static_trace_msg {
    uint32_t number;
    uint64_t id;
    const ip_static_trace_form *forms;
    uint8_t nforms;
};

// Message numbers of the trace catalogue, one name per row of the table in
// ip_static_trace_catalogue.cc (which takes its numbers from here). Writers
// name a message by its number here; the text is the first form of the row.
enum ip_static_trace_id : uint32_t {
    IP_STATIC_TRC_CFG_START_BATCH_SIZE = 0,  // CFG: Tbl:0x%lx; %s: Start of batch, size %lu
    IP_STATIC_TRC_CFG_END_BATCH_SIZE = 1,  // CFG: Tbl:0x%lx; %s: End of batch, size %lu
    IP_STATIC_TRC_CFG_BINDING_KESTORE_CONFIGURATION_DATA = 2,  // CFG: Binding to Kestore for configuration data
    IP_STATIC_TRC_CFG_REGISTERING_CONFIGURATION_EVENTS = 3,  // CFG: Registering for configuration events
    IP_STATIC_TRC_CFG_COMPLETED_CONFIGURATION_SCAN = 4,  // CFG: Completed configuration scan
    IP_STATIC_TRC_DPX_BIND = 5,  // DPX: Binding to Kestore
    IP_STATIC_TRC_DPX_REGISTER = 6,  // DPX: Registering for events
    IP_STATIC_TRC_DPX_LIST_ROOT = 7,  // DPX: Listing DPX root
    IP_STATIC_TRC_DPX_LIST_TABLE = 8,  // DPX: Tbl:0x%lx; Listing DPX root
    IP_STATIC_TRC_IFDB_INTERFACE_HANDLE = 9,  // IFDB: Interface handle for %s is 0x%lx
    IP_STATIC_TRC_IFDB_REMOVING_INTERFACE_HANDLE = 10,  // IFDB: Removing Interface handle 0x%lx for %s
    IP_STATIC_TRC_IFDB_CREATING_IDB = 11,  // IFDB: Creating idb for %s
    IP_STATIC_TRC_IFDB_DELETING_IDB = 12,  // IFDB: Deleting idb for %s
    IP_STATIC_TRC_IFDB_INTERFACE_UP = 13,  // IFDB: Interface UP - 0x%lx
    IP_STATIC_TRC_IFDB_INTERFACE_DOWN = 14,  // IFDB: Interface DOWN - 0x%lx
    IP_STATIC_TRC_IFDB_INITIALIZING = 15,  // IFDB: Initializing
    IP_STATIC_TRC_DPX_GET = 16,  // DPX: Get %s %s
    IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS = 17,  // IFDB: Interface address %s/%lu %s
    IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS_COVERS_NEXT = 18,  // IFDB: Interface address %s/%lu covers the below next-hop
    IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR = 19,  // IFDB: Primary address not found for interface %s
    IP_STATIC_TRC_UNUSED_20 = 20,  // (writes nothing)
    IP_STATIC_TRC_UNUSED_21 = 21,  // (writes nothing)
    IP_STATIC_TRC_UNUSED_22 = 22,  // (writes nothing)
    IP_STATIC_TRC_UNUSED_23 = 23,  // (writes nothing)
    IP_STATIC_TRC_MAIN_ROLE_CHANGE = 24,  // MAIN: Received node role change notification - was %s, now %s
    IP_STATIC_TRC_MAIN_AVAILABLE = 25,  // MAIN: Process is available: Informing System Manager
    IP_STATIC_TRC_MAIN_BEGINNING_MANAGER_INITIALIZATION = 26,  // MAIN: Beginning %s Manager Initialization
    IP_STATIC_TRC_MAIN_PROCESS_READY_INFORMING_SYSTEM = 27,  // MAIN: Process is ready: Informing System Manager
    IP_STATIC_TRC_MAIN_ENTERING_EVENT_LOOP = 28,  // MAIN: Entering event loop
    IP_STATIC_TRC_NHDB_NEXT_HOP_UNRESOLVED = 29,  // NHDB: Tbl:0x%lx; Next-hop %s now unresolved by %s
    IP_STATIC_TRC_NHDB_NEXT_HOP_RESOLVED = 30,  // NHDB: Tbl:0x%lx; Next-hop %s now resolved to 0x%lx by %s
    IP_STATIC_TRC_NHDB_RESETTING_NEXT_HOPS_TREE = 31,  // NHDB: Tbl:0x%lx; Resetting next-hops tree
    IP_STATIC_TRC_NHDB_INITIALIZING_NEXT_HOPS_TREE = 32,  // NHDB: Tbl:0x%lx; Initializing next-hops tree
    IP_STATIC_TRC_NHDB_GLOBAL_INITIALIZATION = 33,  // NHDB: Global Initialization
    IP_STATIC_TRC_DPX_GET_NEXT_HOP = 34,  // DPX: Tbl:0x%lx; Get next-hop %s
    IP_STATIC_TRC_DPX_DATALISTING_NEXT_HOPS = 35,  // DPX: Tbl:0x%lx; Datalisting next-hops
    IP_STATIC_TRC_RIB_STARTING_ROUTE_DIST = 36,  // RIB: Tbl:0x%lx; Starting route %s/%lu; Dist:%lu
    IP_STATIC_TRC_RIB_PATH_NH_IF_FLAGS = 37,  // RIB: Tbl:0x%lx;     %s path; NH %s; If:0x%lx; Flags:0x%lx; (Dist:%lu)
    IP_STATIC_TRC_RIB_PATH_RESOLUTION_TRIED_VIA = 38,  // RIB: Path is %s. Resolution tried via %s. ifh = 0x%lx
    IP_STATIC_TRC_RIB_PREFIX_CLEARED_RE_INSTALLING = 39,  // RIB: Tbl:0x%lx; Prefix %s/%lu cleared - re-installing
    IP_STATIC_TRC_RIB_INTERFACE_PROTO_PROTO_NAME_LEN_RECEIVED = 40,  // RIB: Tbl:0x%lx; Interface 0x%lx, proto='%s', proto_name_len=%lu rec...
    IP_STATIC_TRC_RIB_RECEIVED_EVENT_NOTIFICATION_PULSE = 41,  // RIB: Received event notification pulse from RIB
    IP_STATIC_TRC_RIB_CONNECTING = 42,  // RIB: Connecting
    IP_STATIC_TRC_RIB_CONNECTION_RESULT = 43,  // RIB: Connection result 0x%lx
    IP_STATIC_TRC_RIB_BATCH_BUFFER_FULL = 44,  // RIB: Tbl:0x%lx; Batch buffer full
    IP_STATIC_TRC_RIB_SENDING_BATCH_RIB = 45,  // RIB: Tbl:0x%lx; Sending batch to RIB
    IP_STATIC_TRC_RIB_BATCH_PROCESSING_COMPLETE = 46,  // RIB: Tbl:0x%lx; %s batch processing complete%s
    IP_STATIC_TRC_RIB_NEXT_HOP_NOTIFICATION = 47,  // RIB: Tbl:0x%lx; %s for next-hop notification on %s%s
    IP_STATIC_TRC_RIB_INITIALIZING_RIB_DATA = 48,  // RIB: Tbl:0x%lx; Initializing RIB data%s
    IP_STATIC_TRC_TDB_CREATE = 49,  // TDB: Tbl:0x%lx; Creating table
    IP_STATIC_TRC_TDB_DELETE = 50,  // TDB: Tbl:0x%lx; Deleting table
    IP_STATIC_TRC_TDB_INIT = 51,  // TDB: Initializing table tree
    IP_STATIC_TRC_DPX_LISTING_TABLES = 52,  // DPX: Listing tables
    IP_STATIC_TRC_TPLGY_INITIALIZING_TOPOLOGY_TREE = 53,  // TPLGY: Tbl:0x%lx; Initializing topology tree
    IP_STATIC_TRC_TPLGY_GLOBAL_INITIALIZATION = 54,  // TPLGY: Global Initialization
    IP_STATIC_TRC_DPX_GET_ROUTE = 55,  // DPX: Tbl:0x%lx; Get route %s/%lu
    IP_STATIC_TRC_DPX_DATALISTING_ROUTES = 56,  // DPX: Tbl:0x%lx; Datalisting routes
    IP_STATIC_TRC_RIB_TABLE_CONVERGED = 57,  // RIB: Tbl:0x%lx; Table converged
    IP_STATIC_TRC_CFG_APPLY_MAXIMUM_VALUE_NEW = 58,  // CFG: Apply: %s: maximum value: New:%lu (Previous:%lu)
    IP_STATIC_TRC_STEP_FAILED = 59,  //  %s Error:%s(0x%lx)
    IP_STATIC_TRC_ORVO_EVENT_ATTRIBUTE = 60,  // ORVO: %s: event: 0x%lx, attribute:0x%lx
    IP_STATIC_TRC_RIB_FAILED_SEND_BUFFER_BUFFER_RES = 61,  // RIB: Tbl:0x%lx; Failed send buffer, buffer_res: 0x%lx
    IP_STATIC_TRC_RIB_SENDING_UPDATE_COMPLETE = 62,  // RIB: Tbl:0x%lx; Sending update_complete%s
    IP_STATIC_TRC_RIB_UPDATE_COMPLETE_TIMEOUT_TIMER = 63,  // RIB: Tbl:0x%lx; Update complete timeout timer fired
    IP_STATIC_TRC_RIB_FAILED_IP_STATIC_RIB_TOPOLOGY_WALK = 64,  // RIB: Tbl:0x%lx; Failed ip_static_rib_topology_walk
    IP_STATIC_TRC_RIB_FAILED_IP_STATIC_NHDB_RIB_RECONNECT = 65,  // RIB: Tbl:0x%lx; Failed ip_static_nhdb_rib_reconnect
    IP_STATIC_TRC_RIB_FAILED_SEND_PATH_RESULT = 66,  // RIB: Tbl:0x%lx; Failed to send path, result:0x%lx
    IP_STATIC_TRC_RIB_DESTROYING_RIB_DATA = 67,  // RIB: Tbl:0x%lx; Destroying RIB data%s
    IP_STATIC_TRC_ORVO_INIT = 69,  // ORVO: Init
    IP_STATIC_TRC_RIB_RX_BATCH_BUFFER_FAILURE = 70,  // RIB: Rx BATCH_BUFFER_FAILURE for Tbl:0x%lx
    IP_STATIC_TRC_RIB_RX_BAD_ERROR_CODE = 71,  // RIB: Rx bad error code for Tbl:0x%lx Error:0x%lx
    IP_STATIC_TRC_RIB_RX_BATCH_LIMIT_REACHED = 72,  // RIB: Rx  BATCH_LIMIT_REACHED for Tbl:0x%lx
    IP_STATIC_TRC_RIB_RX_BATCH_TABLE_NOT_CREATED = 73,  // RIB: Rx  BATCH_TABLE_NOT_CREATED for Tbl:0x%lx
    IP_STATIC_TRC_ORVO_RX_INTERFACE_NOTIFICATION_IF = 74,  // ORVO: Rx interface notification for if = %s Tbl = 0x%lx if handle =...
    IP_STATIC_TRC_IM_VTR_REQUEST_INTERFACE_TABLEID = 75,  // IM/VTR: %s request for interface %s with tableid %lx 
    IP_STATIC_TRC_ORVO_RECONNECT_HELPER_IF_RES = 76,  // ORVO: Reconnect helper, if = %s  res = 0x%lx register = 0x%lx
    IP_STATIC_TRC_TOPO_TABLE = 77,  // TOPO: %s 0x%lx %s
    IP_STATIC_TRC_CFG_ROUTE = 78,  // CFG: Tbl:0x%lx; %s %s route %s/%lu
    IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN = 79,  // RIB: Rx. nexthop notification for unknown Tbl:0x%lx prefix %s
    IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN_2 = 80,  // RIB: Tbl: 0x%lx Rx. nexthop notification for unknown prefix %s
    IP_STATIC_TRC_NHDB_BFD_ENABLE_PREFIX_PATH = 81,  // NHDB: Tbl: 0x%lx BFD enable on prefix: %s/%ld, path %s only ip for ...
    IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP = 82,  // NHDB: Tbl: 0x%lx Terminate BFD session for nexthop:%s because %s
    IP_STATIC_TRC_NHDB_CREATE_BFD_SESSION_NEXTHOP = 83,  // NHDB: Tbl: 0x%lx Create BFD session for nexthop: %s ifh=0x%lx
    IP_STATIC_TRC_NHDB_CHANGE_BFD_SESSION_ATTRIBUTE = 84,  // NHDB: Tbl: 0x%lx Change BFD session attribute for nexthop:%s
    IP_STATIC_TRC_ORVO_RX_VRF_NOTIFICATION_VRF = 85,  // ORVO: Tbl:0x%lx Rx. vrf notification for vrf:%s event:0x%lx
    IP_STATIC_TRC_ORVO_RX_VRF = 86,  // ORVO: Rx. Tbl:0x%lx for vrf:%s
    IP_STATIC_TRC_MAIN_ROLE_CHANGED = 87,  // MAIN: Node state changed from %s to %s
    IP_STATIC_TRC_MAIN_ROLE_UNKNOWN = 88,  // MAIN: Unknown node redundancy state
    IP_STATIC_TRC_RIB_RX_TABLE_EVENT_EVENT = 89,  // RIB: Rx. Table Event for Tbl:0x%lx for event:%lu rib table state: 0...
    IP_STATIC_TRC_ORVO_DONE_PROCESSING_IF_NOTIFICATION = 90,  // ORVO: Done processing IF notification for if = %s Tbl = 0x%lx if ha...
    IP_STATIC_TRC_TWO_TEXTS = 91,  // %s %s
    IP_STATIC_TRC_NHDB_MARKING_NEXTHOP = 92,  // NHDB: Tbl: 0x%lx Marking nexthop:%s as %s
    IP_STATIC_TRC_NHDB_SWEEPING_NEXT_HOPS_TREE = 93,  // NHDB: Tbl:0x%lx; Sweeping next-hops tree
    IP_STATIC_TRC_RIB_DONE_SENDING_BATCH_RIB = 94,  // RIB: Tbl:0x%lx; Done Sending batch to RIB
    IP_STATIC_TRC_OVERFLOW_ROUTE_ROUTES_TABLES = 95,  // #overflow route  = %ld, #routes = %ld,#tables  = %ld, path adds = %...
    IP_STATIC_TRC_TABLE_INSERT = 96,  // Table insert 0x%lx %s
    IP_STATIC_TRC_PATH_STATUS_CHANGED_IFHANDLE = 97,  // Path status changed. ifhandle = 0x%lx - path status is 0x%lx 
    IP_STATIC_TRC_VALUE = 98,  // value = 0x%lx %s 
    IP_STATIC_TRC_TOPO_PREFIX_LEN_NEXTHOP_IF_HANDLE = 99,  // TOPO, %s: Tbl 0x%lx: prefix/len: %s/%ld nexthop: %s if_handle: 0x%l...
    IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH = 100,  // TOPO, %s: Failed to find tdb to find path
    IP_STATIC_TRC_VTR_CONNECTED = 101,  // VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx
    IP_STATIC_TRC_VTR_PRODUCER = 102,  // VTR, %s %s
    IP_STATIC_TRC_VTR_COLOCATION_MODIFY = 103,  // VTR, Sending TDL to VTR table = 0x%lx op = %ld num_tables =%ld
    IP_STATIC_TRC_MAIN_DPX_CLEANUP = 104,  // MAIN: Cleaning up DPX Registrations
    IP_STATIC_TRC_RIB_PATH = 105,  // RIB: path is %s
    IP_STATIC_TRC_RIB_FLUSH_BUFFER_FAILED = 112,  // RIB: Flush Buffer Failed: %s
    IP_STATIC_TRC_NHDB_RCVD_BFD_NFN_STATE = 113,  // NHDB: Rcvd bfd nfn: Tbl=0x%lx, state=%lu, next_hop=%s, ifh=0x%lx
    IP_STATIC_TRC_MAIN_BFD_BIND = 114,  // MAIN: nhdb bfd bind, bind_flags:0x%lx, status:%s
    IP_STATIC_TRC_MAIN_PM_INIT_FAILED = 115,  // MAIN: PM %s failed, error: %s
    IP_STATIC_TRC_MAIN_PM_CALLBACK = 116,  // MAIN: PM %s cb status:%s, context:0x%lx
    IP_STATIC_TRC_MAIN_PM_READY_FAILED = 117,  // MAIN: PM %s failed, error: %s
    IP_STATIC_TRC_MAIN_PM_NOTIFY_FAILED_REG_TYPE = 118,  // MAIN: PM notify cb failed, %s reg_type
    IP_STATIC_TRC_NG_PM_NOTIFY_CURRNET_ROLE_OLD_ROLE = 119,  // NG: PM notify cb, currnet_role:%lu, old_role:%lu
    IP_STATIC_TRC_NG_CFGMGR_STATUS = 120,  // NG: cfgmgr %s status: %s
    IP_STATIC_TRC_NG_RCVD_CFGMGR_EOC_STATUS = 121,  // NG: Rcvd cfgmgr EOC, status: %s
    IP_STATIC_TRC_NHDB_BFD_STATUS_FLAGS = 122,  // NHDB: bfd %s status: %s, flags:0x%lx
    IP_STATIC_TRC_NHDB_RCVD_BFD_ROLE_CHANGE = 123,  // NHDB: Rcvd bfd role change event, our_bind_flag:0x%lx, rcvd_flag:0x%lx
    IP_STATIC_TRC_NHDB_BFD_RECONNECT_BIND_STATUS = 124,  // NHDB: bfd reconnect and bind status:%s, bind_flags=0x%lx
    IP_STATIC_TRC_ORVO_IGNORING_SEC_ADDR_DELETE = 125,  // ORVO: Ignoring sec addr delete event for Pri_addr=%s/%ld, and below...
    IP_STATIC_TRC_RIB_PASSING_NULL_IFHANDLE_RIB = 126,  // RIB: Passing NULL ifhandle to RIB to withdraw. Dest = %s/%lu,Nh=%s
    IP_STATIC_TRC_OTDB_OBJECT_NEW_STATE_PREVIOUS_STATE = 128,  // OTDB: object = %s, new_state = 0x%lx, previous_state = 0x%lx,
    IP_STATIC_TRC_OTDB_GLOBAL_INITIALIZATION = 129,  // OTDB: Global Initialization
    IP_STATIC_TRC_OTDB_OBJECT_LOOKUP_ERROR_OBJECT = 130,  // OTDB: Object lookup error for object : %s, Error :%s
    IP_STATIC_TRC_OTDB_OT_UNREGISTRATION_FAILED_ERROR = 131,  // OTDB: ot_unregistration failed, Error :%s
    IP_STATIC_TRC_OTDB_OBJECT_REF_COUNT_OBJECT = 132,  // OTDB: object = %s, ref count = %lu, object flags = 0x%lx, state = 0...
    IP_STATIC_TRC_OT_OBJECT_TRACKING_SOD_RECEIVED = 148,  // OT : Object tracking SOD received.
    IP_STATIC_TRC_OT_IP_STATIC_OT_EVENT_CALLBACK_ERROR = 149,  // OT : ip_static_ot_event_callback Error : %s
    IP_STATIC_TRC_OT_SKIPPING_REGISTRATION_OBJECT_REASON = 150,  // OT : Skipping registration for object : %s, reason - already regist...
    IP_STATIC_TRC_OT_INIT = 151,  // OT: Init
    IP_STATIC_TRC_OT_PROCESSED_BULK_NOTIFICATIONS_OBJECTS = 152,  // OT: Processed bulk notifications of %lu objects successfully
    IP_STATIC_TRC_OT_FAILED_GET_FIRST_OBJECT = 153,  // OT: Failed to get first object
    IP_STATIC_TRC_OT_REGISTRATION_FAILED_OBJECT_ERROR = 154,  // OT : Registration failed for object %s with error %s
    IP_STATIC_TRC_OT = 155,  // OT : %s %s 
    IP_STATIC_TRC_OT_UN_REGISTERING_OBJECT = 156,  // OT : Un-registering object: %s 
    IP_STATIC_TRC_OT_FAILED_GET_OTDB_OBJECT = 157,  // OT : Failed to get otdb for object : %s 
    IP_STATIC_TRC_OT_CONNECTION_RESULT_XAND_CONN = 158,  // OT : Connection result 0x%lxand conn handle is %s 
    IP_STATIC_TRC_OT_OT_RECONNECT_TIMER_FIRED = 159,  // OT : ot_reconnect_timer fired
    IP_STATIC_TRC_NHDB_NEXT_HOP_COVERED_IP_ADDRESSES = 160,  // NHDB : Tbl = 0x%lx, Next_hop %s is covered by %ld ip-addresses
    IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_FAILED_RES = 161,  // MAIN: ip_static_te_init failed res: %s
    IP_STATIC_TRC_MAIN_TE_HA_ROLE_FAILED = 162,  // MAIN: ip_static_te_register_ha_role failed ha_role: %ld res: %s
    IP_STATIC_TRC_MAIN_TE_ISSU_ROLE_FAILED = 163,  // MAIN: ip_static_te_register_issu_role failed issu_role: %ld res: %s
    IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_INVOKED = 164,  // MAIN: ip_static_te_init invoked
    IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_RES = 165,  // MAIN: ip_static_te_init res: %s
    IP_STATIC_TRC_TE_CONNECTION_CALLBACK_STATE_P2P = 166,  // TE: connection callback state: %ld p2p enabled: %ld
    IP_STATIC_TRC_TEDB_EXPLICIT_PATH_REF_COUNT = 167,  // TEDB: explicit path = %s, ref count = %ld, flags = 0x%lx, state = 0...
    IP_STATIC_TRC_TEDB_DELETE_EXPLICIT_PATH_FAILED = 168,  // TEDB: Delete Explicit path failed, Error: %s
    IP_STATIC_TRC_TE_REPLAY_CALLBACK_STATE_P2P = 169,  // TE: replay callback state: %ld p2p enabled: %ld
    IP_STATIC_TRC_TE_FLUSH_CALLBACK_STATE_P2P = 170,  // TE: flush callback state: %ld p2p enabled: %ld
    IP_STATIC_TRC_TE_EOD_CALLBACK_STATE_P2P = 171,  // TE: EOD callback state: %ld p2p enabled: %ld
    IP_STATIC_TRC_TECB_EXPLICIT_PATH_STATE_IFHANDLE = 172,  // TE CB: explicit path: %s state: %s ifhandle: 0x%lx nexthop: %lu bin...
    IP_STATIC_TRC_TOPO_FAILED_FREE_LOCAL_LABEL = 173,  // TOPO: Failed to free local label 0x%lx, Error :%s 
    IP_STATIC_TRC_LBLM = 174,  // LBLM:  %s 0x%lx %s
    IP_STATIC_TRC_LBLM_LBLM_C_APP_REG2_FLAGS_APP_RECOVERY_TIME_SEC = 175,  // LBLM: lblm_c_app_reg2 flags 0x%x, app_recovery_time %u sec
    IP_STATIC_TRC_LBLM_UNBIND_LBLM = 176,  // LBLM: Unbind with LBLM
    IP_STATIC_TRC_LBLM_BIND_DONE_LBLM = 177,  // LBLM: Bind done with LBLM
    IP_STATIC_TRC_LBLM_2 = 178,  // LBLM: %s 
    IP_STATIC_TRC_LBLM_FAILED_LABEL_ALLOC_LABEL = 179,  // LBLM: Failed Label Alloc label 0x%x, Error %s
    IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_UNSUPPORTED_CTXT = 180,  // LBLM: Label allocated 0x%lx for Unsupported Ctxt Type %ld
    IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_LABEL = 181,  // LBLM: Label allocated for Tbl:0x%lx %s/%lu with below label
    IP_STATIC_TRC_LBLM_LABEL_ALLOCATION_REQ_FAILED = 182,  // LBLM: Label allocation req failed for Tbl:0x%lx %s/%lu with error %...
    IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_REQ = 183,  // LBLM: Label allocated req for Tbl:0x%lx %s/%lu
    IP_STATIC_TRC_TE_NEW_HA_ROLE_OLD = 184,  // TE: New HA role: %ld Old HA role: %ld ISSU role: %ld
    IP_STATIC_TRC_TE_HA_ROLE_NEW_ISSU = 185,  // TE: HA role: %ld New ISSU role: %ld Old ISSU role: %ld
    IP_STATIC_TRC_NG_SKIPPING_BIND_BFD_UPDATING = 186,  // NG: Skipping bind to BFD and updating flags: 0x%lx
    IP_STATIC_TRC_TOPO_FAILED_CREATE_ERROR = 187,  // TOPO: Failed to create %s. Error:%s
    IP_STATIC_TRC_NEXT_HOP = 188,  // Next-hop: %s
    IP_STATIC_TRC_NEXT_HOP_2 = 189,  // Next-hop: %s/%lu
    IP_STATIC_TRC_SEC_ADDR = 190,  // Sec_addr: %s/%lu
    IP_STATIC_TRC_LABEL_CTXT = 191,  // Label 0x%lx Ctxt 0x%lx
    IP_STATIC_TRC_TELEMETRY_KESTORE_REGISTERING_FAILED = 192,  // TELEMETRY: Kestore Registering failed
    IP_STATIC_TRC_TELEMETRY_DPX_REGISTERING_FAILED = 193,  // TELEMETRY: DPX Registering failed
    IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED = 194,  // TELEMETRY: kestore list add failed
    IP_STATIC_TRC_TELEMETRY_KESTORE_DATALIST_ADD_FAILED = 195,  // TELEMETRY: Kestore datalist add failed
    IP_STATIC_TRC_TELEMETRY_BAG_ENCODE_FAILED = 196,  // TELEMETRY: bag encode failed
    IP_STATIC_TRC_VTR_IF_TABLE_CB = 197,  // VTR: IF Table %s CB for ifh 0x%lx table 0x%lx vrf %s
    IP_STATIC_TRC_VTR_IF_TABLE_CB_FAILED = 198,  // VTR: Failed IF Table %s CB for ifh 0x%lx table 0x%lx vrf %s : %s
    IP_STATIC_TRC_VTR_IF_TABLE_REG_FAILED = 199,  // VTR: Failed IF Table registration for  table 0x%lx of if (0x%lx) %s...
    IP_STATIC_TRC_VTR_TABLE_ID_DECODE_FAILED = 200,  // VTR: Table callback, decode failed for  table 0x%lx - %s
    IP_STATIC_TRC_VTR_STEP = 201,  // VTR: Table registration done for %ld count
    IP_STATIC_TRC_VTR_TABLE_CB = 202,  // VTR: Table %s CB for table 0x%lx vrf %s
    IP_STATIC_TRC_VTR_TABLE_CB_FAILED = 203,  // VTR: Failed Table %s CB for table 0x%lx vrf %s : %s
    IP_STATIC_TRC_VTR_EVENT = 204,  // VTR: Done with WC registration
    IP_STATIC_TRC_VTR_TABLE_MDB_ADD_FAILED = 205,  // VTR: Failed Table MDB add for vrf %s safi %ld: %s
    IP_STATIC_TRC_VTR_IF_TABLE_MDB_ADD_FAILED = 206,  // VTR: Failed IF Table MDB add for if %s(%lx) for  table %s with safi...
    IP_STATIC_TRC_VTR_TABLE_REG_FAILED = 207,  // VTR: Failed Table registration for vrf %s table %s safi %ld - %s
    IP_STATIC_TRC_IM_SKIPPING_TABLE_REGISTRATION = 208,  // IM: Skipping table %lx registration for %s(%lx)
    IP_STATIC_TRC_IM_SKIP_IF_UNREG = 209,  // IM: Skip IF %s(%lx) unreg, routes exist for IF
    IP_STATIC_TRC_IM_FAILED_IF = 210,  // IM: %s failed for IF %s: %s
    IP_STATIC_TRC_NOTIF_DEL_TABLE = 211,  // NOTIF: Del tbl %lx failed to find FR IDB for %lx
    IP_STATIC_TRC_NOTIF_TOPO_EVENT_FAILED_IF = 212,  // NOTIF: Topo event %s failed for IF %s table %lx: %s
    IP_STATIC_TRC_NOTIF_TABLE_HANDLE_EVENT_ATTR = 213,  // NOTIF: CB for %s, table %lx, handle %lx, event %ld,  attr %ld, chan...
    IP_STATIC_TRC_IFDB_SHIFTED_GL_IDB = 214,  // IFDB: Shifted GL IDB %s from %lx to %lx
    IP_STATIC_TRC_NOTIF_IDB_DOESN_T_EXIST = 215,  // NOTIF: IDB doesn't exist for %s(%lx), freeing data
    IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC = 216,  // Invalid Identifier(other than STATIC),identifier = %s
    IP_STATIC_TRC_INVALID_PROTOCOL_NAME_OTHER = 217,  // Invalid protocol/name(other than DEFAULT),name = %s
    IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC_2 = 218,  // Invalid Identifier(other than STATIC) or Invalid protocol/name(othe...
    IP_STATIC_TRC_NOTIF_PROCESSING_NOT_DONE_IFTB = 219,  // NOTIF, Processing not done for the IFTB event for ifh %lx, table %l...
    IP_STATIC_TRC_IM_PROCEEDING_THOUGH_IMC_INTERFACE_GET_LOCATION_FAILED = 220,  // IM: Proceeding though imc_interface_get_location is failed with res...
    IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_SAME_PROCEED = 221,  // IM: static_my_node and current_node is same. Hence will proceed fur...
    IP_STATIC_TRC_MAIN_RPLC_HA = 222,  // MAIN: RPLC + HA %ld 
    IP_STATIC_TRC_ERROR_FAILED_EXTRACT_SYMBOLS_CAPABILITIES = 223,  // ERROR: Failed to extract the symbols from capabilities DLL (default...
    IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_DIFFERENT_NOT = 224,  // IM: static_my_node and current_node is different. Hence will not pr...
    IP_STATIC_TRC_IM_CURRENTNODE_STATICMYNODE = 225,  // IM: CurrentNode: %ld and StaticMyNode: %ld
    IP_STATIC_TRC_NHDB_DELETE_COUNT = 226,  // NHDB : %s : Delete a entry for next-hop, Decreasing count from %ld ...
    IP_STATIC_TRC_PTV_CONNECT_SUCCESS = 229,  // PTV connect success
    IP_STATIC_TRC_PTV_CONNECT_FAILED_LOC = 230,  // PTV connect failed at loc:%u
    IP_STATIC_TRC_PTV_IP_STATIC_PTV_TUN_NOTIF_CB_INVOKED = 231,  // PTV ip_static_ptv_tun_notif_cb invoked
    IP_STATIC_TRC_PTV_GOT_NOTIF_BSID = 232,  // PTV Got notif :%s, BSID value: %u, Ifhandle: 0x%lx, State: %ld, col...
    IP_STATIC_TRC_PTV_POLICY_REG_FAILED = 233,  // PTV policy reg failed:%s
    IP_STATIC_TRC_PTV_POLICY_REGISTRATION_SUCCESS = 234,  // PTV policy registration success
    IP_STATIC_TRC_PTV_CONN_CALLBACK = 235,  // PTV conn callback:%s
    IP_STATIC_TRC_PTV_PTV_EOD_CB_INVOKED = 239,  // PTV ptv_eod_cb invoked
    IP_STATIC_TRC_PTV_PATH = 241,  // PTV path :%s
    IP_STATIC_TRC_MAIN_PTV_HA_ROLE_FAILED = 242,  // MAIN: ip_static_ptv_register_ha_role failed ha_role: %ld res: %s
    IP_STATIC_TRC_MAIN_PTV_ISSU_ROLE_FAILED = 243,  // MAIN: ip_static_te_register_issu_role failed issu_role: %ld res: %s
    IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NULL = 244,  // PTV: Notification received from PTV is NULL
    IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NOT = 245,  // PTV: Notification received from PTV does not have %s
    IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_INVALID = 246,  // PTV: Notification received from PTV does has invalid action type
    IP_STATIC_TRC_PTV_STATIC_PTV_DB_EMPTY = 247,  // PTV: Static PTV DB is empty hence not processing replay
    IP_STATIC_TRC_PTV_REPLAY_CALLBACK_INVOKED = 248,  // PTV: Replay Callback invoked
    IP_STATIC_TRC_PTV_STATE = 249,  // PTV connection is not UP
    IP_STATIC_TRC_PTV_EOD_FAILED = 250,  // PTV: ptv_api_igp_eod_cfg failed, %s
    IP_STATIC_TRC_NOTIF_ROUTE_NOT_FOUND = 251,  // NOTIF: Tbl:0x%lx; Interface or route not found: %s; %s/%lu
};

// Values of slot 0 where it picks an entry of a reason list or a form of a
// message, for the entries the registry client and the table database write:
// one enum per list, as the values of different lists overlap.

// Reason list 1 (IP_STATIC_TRC_STEP_FAILED): the steps that failed.
enum ip_static_trace_step_failed_reason : uint32_t {
    IP_STATIC_STEP_VTR_WC_NOTIF_REG = 1,         // "VTR, IF table vtr_c_notif_reg failed"
    IP_STATIC_STEP_VTR_ADD_TBL_BY_VR = 2,        // "VTR, vtr_c_mdb_add_tbl_by_vr failed"
    IP_STATIC_STEP_VTR_ADD_INTF_ALL_UCAST = 3,   // "VTR, vtr_c_mdb_add_intf_tbl_all unicast failed"
    IP_STATIC_STEP_VTR_ADD_INTF_ALL_MCAST = 4,   // "VTR, vtr_c_mdb_add_intf_tbl_all multicast failed"
    IP_STATIC_STEP_VTR_TABLE_MDB_INIT = 5,       // "VTR, table vtr_c_mdb_init failed"
    IP_STATIC_STEP_VTR_IF_TABLE_MDB_INIT = 6,    // "VTR, IF table vtr_c_mdb_init failed"
    IP_STATIC_STEP_VTR_TABLE_NOTIF_REG = 7,      // "VTR, Table vtr_c_notif_reg failed"
    IP_STATIC_STEP_VTR_BIND = 10,                // "VTR, Bind failed"
    IP_STATIC_STEP_VTR_LIB_INIT = 11,            // "VTR, Client library init failed"
    IP_STATIC_STEP_VTR_CONN_CREATE = 12,         // "VTR, event conn created failed"
    IP_STATIC_STEP_VTR_CONN_NOTIFY = 13,         // "VTR, event conn notify failed"
    IP_STATIC_STEP_VTR_CONN_SETRETRY = 14,       // "VTR, event conn setretry failed"
    IP_STATIC_STEP_VTR_CONN_OPEN = 15,           // "VTR, event conn open failed"
    IP_STATIC_STEP_NOTIF_NOTIFY_ALLOC = 31,      // "NOTIF, Failed to alloc memory for notify data"
    IP_STATIC_STEP_NOTIF_SEND_ASYNC = 32,        // "NOTIF, Failed event send async"
    IP_STATIC_STEP_NOTIF_REQ_ALLOC = 33,         // "NOTIF, Failed to alloc memory for req data"
};

// Reason list 2 (IP_STATIC_TRC_TOPO_TABLE).
enum ip_static_trace_topo_table_reason : uint32_t {
    IP_STATIC_STEP_TOPO_NO_PRIMARY = 2,          // "Failed pri addr lookup"
    IP_STATIC_STEP_TDB_EXISTS = 3,               // "TDB is already existed"
    IP_STATIC_STEP_TDB_MISSING = 4,              // "TDB does not exist"
};

// Reason list 6 (IP_STATIC_TRC_VTR_PRODUCER).
enum ip_static_trace_vtr_producer_reason : uint32_t {
    IP_STATIC_STEP_VTR_PRODUCER_INIT = 2,        // "VTR init failed"
};

// Forms of IP_STATIC_TRC_VTR_STEP.
enum ip_static_trace_vtr_step_form : uint32_t {
    IP_STATIC_STEP_VTR_REG_DONE = 0,             // "VTR: Table registration done for %ld count"
    IP_STATIC_STEP_NOTIF_NO_TABLE = 10,          // "NOTIF: Lookup failed for table %lx"
    IP_STATIC_STEP_NOTIF_FR_TABLE_REMOVE = 12,   // "NOTIF: Remove received for FR TBLDB table %lx"
    IP_STATIC_STEP_NOTIF_NON_FR_CREATE = 13,     // "NOTIF: Create received for non FR TBL table %lx"
    IP_STATIC_STEP_NOTIF_DUP_CREATE = 14,        // "NOTIF: Create received for existing table %lx"
    IP_STATIC_STEP_NOTIF_REMOVE_MISSING = 15,    // "NOTIF: Remove received for non-exist table %lx"
    IP_STATIC_STEP_NOTIF_QUEUE_SIZE = 17,        // "NOTIF: Queue size received is %ld"
    IP_STATIC_STEP_NOTIF_IFTB_REG_ALLOC = 20,    // "NOTIF: Failed to alloc memory for %lx during IF Table reg enque"
    IP_STATIC_STEP_VTR_IF_REG_NO_TABLE = 21,     // "VTR: Failed to find table DB for tableid %lx, during IF table reg"
    IP_STATIC_STEP_INIT_VTR_C_INIT = 22,         // "INIT: ip_static_vtr_c_init failed %s"
};

// Forms of IP_STATIC_TRC_VTR_EVENT.
enum ip_static_trace_vtr_event_form : uint32_t {
    IP_STATIC_STEP_VTR_WC_DONE = 0,              // "VTR: Done with WC registration"
    IP_STATIC_STEP_VTR_NOT_UP = 1,               // "VTR: Skip reg, VTR connection is not UP"
    IP_STATIC_STEP_VTR_NO_HANDLE = 2,            // "VTR: Invalid handle"
    IP_STATIC_STEP_VTR_CONN_ERROR = 3,           // "VTR: Received connection error"
    IP_STATIC_STEP_VTR_CONN_CLOSE = 4,           // "VTR: Received connection close"
    IP_STATIC_STEP_VTR_INIT_DONE = 5,            // "VTR: Done with initialization"
    IP_STATIC_STEP_NOTIF_NULL_REQ = 9,           // "NOTIF, Received NULL req data"
    IP_STATIC_STEP_NOTIF_ASYNC_ATTACH = 10,      // "NOTIF, event_async_attach failed"
    IP_STATIC_STEP_NOTIF_ADDR_ALLOC = 11,        // "NOTIF, Failed to alloc memory for IF addr create"
    IP_STATIC_STEP_VTR_NULL_REG_HANDLE = 12,     // "VTR, Reg handle is NULL, returning"
};

// Forms of IP_STATIC_TRC_IM_SKIP_IF_UNREG.
enum ip_static_trace_if_step_form : uint32_t {
    IP_STATIC_STEP_NOTIF_NO_IDB = 2,             // "NOTIF: IFDB lookup failed for %s in table %lx"
    IP_STATIC_STEP_NOTIF_NOT_IN_SET = 5,         // "NOTIF: Failed to find table %lx in IFDB %s"
    IP_STATIC_STEP_NOTIF_UNEXPECTED = 7,         // "NOTIF: IF %s received unexpected event %ld"
    IP_STATIC_STEP_NOTIF_ALL_DELETE_NO_IDB = 9,  // "NOTIF: Failed to find IDB for IF %s(%lx) during all IF table delete"
    IP_STATIC_STEP_NOTIF_NO_ADDR_INFO = 10,      // "NOTIF: Skipping IF notify of %s for table %lx, no addr info"
    IP_STATIC_STEP_NOTIF_SKIP_FR = 11,           // "NOTIF: Trying to skip FR IDB processing for %s for table %lx"
    IP_STATIC_STEP_NOTIF_SKIP_CB = 12,           // "NOTIF: Skipping CB for %s with table %lx"
    IP_STATIC_STEP_NOTIF_QUERY = 19,             // "NOTIF: IM Query returned failrue for %s: %s"
    IP_STATIC_STEP_NOTIF_INTF_REG_ALLOC = 20,    // "NOTIF: Failed to alloc memory for %s during intf reg enque:%s"
};

// Forms of IP_STATIC_TRC_NOTIF_DEL_TABLE.
enum ip_static_trace_if_table_form : uint32_t {
    IP_STATIC_STEP_NOTIF_VTR_NO_IDB = 6,         // "NOTIF: Failed to find IDB ifh %lx for VTR notif for table %lx"
};

// Reason list 3 (IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP): why a
// next hop's BFD session ends.
enum ip_static_trace_bfd_end_reason : uint32_t {
    IP_STATIC_BFD_END_TABLE_DELETED = 1,         // "table is deleted"
    IP_STATIC_BFD_END_NHDB_STALE = 2,            // "nhdb is stale"
    IP_STATIC_BFD_END_LAST_PATH = 3,             // "last path deleted"
    IP_STATIC_BFD_END_NOT_RESOLVED = 4,          // "not resolved"
};

// Reason list 4 (IP_STATIC_TRC_NHDB_MARKING_NEXTHOP): what a next hop is
// marked as when its table's RIB state goes.
enum ip_static_trace_nh_mark : uint32_t {
    IP_STATIC_NH_MARK_STALE = 1,                 // "stale"
    IP_STATIC_NH_MARK_NOT_STALE = 2,             // "not stale"
};

// Reason list 5 (slot 1 of IP_STATIC_TRC_VALUE).
enum ip_static_trace_value_reason : uint32_t {
    IP_STATIC_TRACE_VALUE_INSTALL_PATH = 1,      // "install path"
};

// IP_STATIC_TRC_NHDB_DELETE_COUNT: slot 0 picks the form (a next hop's count
// of connected paths going down or up), slot 3 names the place.
enum ip_static_trace_nh_count_form : uint32_t {
    IP_STATIC_NH_COUNT_DOWN = 0,                 // "Delete a entry for next-hop, Decreasing count ..."
    IP_STATIC_NH_COUNT_UP = 1,                   // "Add a entry for next-hop, Increasing count ..."
};
enum ip_static_trace_nh_count_place : uint32_t {
    IP_STATIC_NH_COUNT_AT_IFDB_WALK = 0,         // "ip_static_ifdb_paths_walk_helper2"
    IP_STATIC_NH_COUNT_AT_PATH_INSERT = 1,       // "ip_static_topology_path_insert"
    IP_STATIC_NH_COUNT_AT_PATH_DELETE = 2,       // "ip_static_topology_path_delete"
};

// Slot 0 of IP_STATIC_TRC_MAIN_BEGINNING_MANAGER_INITIALIZATION.
enum ip_static_trace_manager : uint32_t {
    IP_STATIC_TRACE_MANAGER_PROCESS = 0,         // "Process"
    IP_STATIC_TRACE_MANAGER_SYSTEM = 1,          // "System"
};

// The rows, in ascending message number.
extern const ip_static_trace_msg ip_static_trace_catalogue[];
extern const size_t ip_static_trace_catalogue_size;

// The row of a message number, or nullptr.
const ip_static_trace_msg *ip_static_trace_catalogue_find(uint32_t number);
// Entry `value` (from 1) of reason list `list` (1 to 8), "???" outside it.
const char *ip_static_trace_reason_text(uint8_t list, uint64_t value);
