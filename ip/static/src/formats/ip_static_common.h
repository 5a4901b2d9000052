// Types and helpers that every module of the route process shares.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ekko.h"

// What the route library offers the programs that link it: its objects are
// compiled with hidden visibility, and a name they may call is marked with
// this and listed in ip/static/sroute.exports.
#define IP_STATIC_EXPORT __attribute__((visibility("default")))

// The route process's own result codes: catalogue row n of group 1771.
// Rows from 64 on are rows n - 64 of the next group, whose catalogue is
// libsrerr_more: the same formula goes on into it.
#define IP_STATIC_GROUP 1771u
#define IP_STATIC_GROUP_MORE 1772u
#define IP_STATIC_ERR(n) ((ekkono)(0x43758000u + (uint32_t)(n) * 512u))

// The catalogue rows the process returns, by name (texts in libsrerr).
enum ip_static_err_row : uint32_t {
    IP_STATIC_ERR_ROW_NO_MATCHING_ROUTE = 6,  // "No matching route to delete"
    IP_STATIC_ERR_ROW_INVALID_LENGTH = 10,   // "An invalid prefix length was specified"
    IP_STATIC_ERR_ROW_NO_TABLE_IN_IDB = 19,  // "Internal error accessing non-existent table id in IDB"
    IP_STATIC_ERR_ROW_FR_CREATE = 22,        // "Internal error creating IDB in FR DB"
    IP_STATIC_ERR_ROW_INVALID_ARGS = 27,     // "Invalid arguments passed"
    IP_STATIC_ERR_ROW_STALE_FR = 28,         // "The interface ifhandle maybe got deleted and the entry is stale in FRIDB."
    IP_STATIC_ERR_ROW_NO_MEMORY = 32,        // "System out of memory"
    IP_STATIC_ERR_ROW_EVENTS = 33,           // "An unexpected error handling events"
    IP_STATIC_ERR_ROW_RIB_CONNECTION = 35,   // "Problem creating connection with RIB"
    IP_STATIC_ERR_ROW_NO_IDB = 36,           // "Internal error accessing non-existent idb"
    IP_STATIC_ERR_ROW_NO_LBLM = 37,          // "No connection with LBLM"
    IP_STATIC_ERR_ROW_UNUSED_38 = 38,        // "Unused error code" (a deleted path's tracked object differs)
    IP_STATIC_ERR_ROW_PATH_EXISTS = 39,      // "Attempted to add a static path which already exists"
    IP_STATIC_ERR_ROW_BATCH_BUILD = 40,      // "Error constructing a RIB batch buffer"
    IP_STATIC_ERR_ROW_BATCH_COMMIT = 41,     // "Error committing a RIB batch buffer"
    IP_STATIC_ERR_ROW_NO_NHDB = 42,          // "Attempted to access non-existent next-hop descriptor"
    IP_STATIC_ERR_ROW_NHDB_EXISTS = 43,      // "Attempted to add a next-hop descriptor block which already exists"
    IP_STATIC_ERR_ROW_HANDLE_CHANGED = 44,   // "An interface handle changed without receiving an IM delete event"
    IP_STATIC_ERR_ROW_NO_TDB = 46,           // "Attempted to access non-existent table descriptor block"
    IP_STATIC_ERR_ROW_TIMER = 49,            // "Error creating new timer tree or leaf"
    IP_STATIC_ERR_ROW_LOOP = 50,             // "The configured static route will cause a loop"
    IP_STATIC_ERR_ROW_NO_VRF = 51,           // "There are no VRF configure on the system"
    IP_STATIC_ERR_ROW_ROUTES_IN_TABLE = 53,  // "Routes are still defined in table "
    IP_STATIC_ERR_ROW_BAD_AFI = 55,          // "Table not found"
    IP_STATIC_ERR_ROW_NO_OT = 57,            // "No connection made with OT"
    IP_STATIC_ERR_ROW_NO_OTDB = 58,          // "Attempted to access non-existent object descriptor"
    IP_STATIC_ERR_ROW_IF_TABLE_DUPLICATE = 23,  // "Internal error dealing with duplicate IF Table request"
    IP_STATIC_ERR_ROW_IF_TABLE_NOT_ASKED = 24,  // "Internal error dealing with non FR IF Table request"
    // Configuration items and their checks.
    IP_STATIC_ERR_ROW_UNPACK = 1,              // "Internal error - Unable to unpack data"
    IP_STATIC_ERR_ROW_PREFIX_MCAST = 2,        // "Invalid destination prefix (multicast)"
    IP_STATIC_ERR_ROW_INVALID_PREFIX = 3,      // "Invalid destination prefix"
    IP_STATIC_ERR_ROW_INVALID_NEXTHOP = 4,     // "Invalid next hop address"
    IP_STATIC_ERR_ROW_MAX_ROUTES = 5,          // "Maximum number of routes is already configured"
    IP_STATIC_ERR_ROW_INVALID_DISTANCE = 8,    // "Invalid distance (must be less than 255)"
    IP_STATIC_ERR_ROW_HOST_BITS = 9,           // "Inconsistent address and mask: ..."
    IP_STATIC_ERR_ROW_ADDRESS_FAMILY = 11,     // "Invalid Address Family"
    IP_STATIC_ERR_ROW_MAX_RANGE = 12,          // "Invalid maximum limit (outside allowable range)"
    IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES = 13,   // "Invalid maximum limit (below existing number of routes)"
    IP_STATIC_ERR_ROW_NO_NEXTHOP = 14,         // "Routes must be configured with a valid nexthop or interface"
    IP_STATIC_ERR_ROW_SAME_VRF = 15,           // "Routes cannot be configured with the same source and destination vrf"
    IP_STATIC_ERR_ROW_RESERVED_VRF = 17,       // "The specified VRF name is reserved"
    IP_STATIC_ERR_ROW_BFD_CONFLICT = 16,       // "Nexthop is already configured with different interval or multiplier or multihop"
    IP_STATIC_ERR_ROW_BFD_V6_UNSUPPORTED = 18, // "BFD over IPv6 is not supported on this platform"
    IP_STATIC_ERR_ROW_BFD_MH_INTERFACE = 25,   // "Attempted to create BFD multihop session with interface"
    IP_STATIC_ERR_ROW_BFD_MH_NO_SOURCE = 26,   // "BFD Multihop enabled without source IP"
    IP_STATIC_ERR_ROW_TUPLE_FORMAT = 45,       // "Tuple parameter and format string mismatch"
    IP_STATIC_ERR_ROW_NO_VALUE = 48,           // "Received unexpected data from Kestore"
    IP_STATIC_ERR_ROW_IF_OTHER_VRF = 52,       // "Interface is already configured on another VRF"
    IP_STATIC_ERR_ROW_INVALID_CONFIG = 56,     // "Invalid configuration has been provided"
    IP_STATIC_ERR_ROW_BFD_NO_NEXTHOP = 59,     // "Bfd should only be enabled for next-hop ip address"
    IP_STATIC_ERR_ROW_LINK_LOCAL = 60,         // "Interface has to be specified for a link-local nexthop"
    // Rows of libsrerr_more.
    IP_STATIC_ERR_ROW_PATH_NAMED_TWICE = 64,   // "Another configuration item configures the same static path; ..."
};
#define IP_STATIC_ERR_INVALID_ARGS IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS)
#define IP_STATIC_ERR_NO_MEMORY IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY)
#define IP_STATIC_ERR_EVENTS IP_STATIC_ERR(IP_STATIC_ERR_ROW_EVENTS)
#define IP_STATIC_ERR_RIB_CONNECTION IP_STATIC_ERR(IP_STATIC_ERR_ROW_RIB_CONNECTION)
#define IP_STATIC_ERR_NO_TDB IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TDB)
#define IP_STATIC_ERR_NO_VRF IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_VRF)
#define IP_STATIC_ERR_BATCH_BUILD IP_STATIC_ERR(IP_STATIC_ERR_ROW_BATCH_BUILD)
#define IP_STATIC_ERR_BATCH_COMMIT IP_STATIC_ERR(IP_STATIC_ERR_ROW_BATCH_COMMIT)
#define IP_STATIC_ERR_TIMER IP_STATIC_ERR(IP_STATIC_ERR_ROW_TIMER)

#ifdef IP_STATIC_IPV4
#define IP_STATIC_AFI 1u
#define IP_STATIC_HOST_LEN 32u
#define IP_STATIC_ADDR_LEN 4u
#define IP_STATIC_AFI_NAME "ipv4"
#else
#define IP_STATIC_AFI 2u
#define IP_STATIC_HOST_LEN 128u
#define IP_STATIC_ADDR_LEN 16u
#define IP_STATIC_AFI_NAME "ipv6"
#endif

// An address of the build's family (the IPv4 build: network byte order).
typedef struct ip_static_addr_td {
    uint8_t bytes[IP_STATIC_ADDR_LEN];
} ip_static_addr_td;

// Protocols a route process serves.
enum { IP_STATIC_PROTO_STATIC = 0, IP_STATIC_PROTO_CONNECTED = 1, IP_STATIC_PROTO_LOCAL = 2 };

// Copies a name into a fixed field, cut to fit and always terminated; a
// missing name becomes "".
static inline void ip_static_copy_str(char *dst, size_t size, const char *src)
{
    strncpy(dst, src != NULL ? src : "", size - 1);
    dst[size - 1] = '\0';
}
