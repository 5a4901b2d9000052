// Helpers shared by the operational-data writers (tables, co-location lists,
// routes, interfaces, next hops): reading a request's keys and adding an
// encoded record to a reply.
//
// A request's keys stand at index 2 on, in path order (kestore_dpx_req_t);
// below a table they are the VRF name, the table name, the family, the SAFI
// and then the item's own keys.
#pragma once
#include <stdint.h>

#include <set>

#include "ip_static_common.h"
#include "kestore.h"

enum {
    IP_STATIC_OPER_KEY_VRF = 2,
    IP_STATIC_OPER_KEY_TABLE = 3,
    IP_STATIC_OPER_KEY_AFI = 4,
    IP_STATIC_OPER_KEY_SAFI = 5,
    IP_STATIC_OPER_KEY_ITEM = 6,    // address, interface name or table id
    IP_STATIC_OPER_KEY_LENGTH = 7,  // the prefix length of a route
};

// Names are compared over this many characters (32 and the terminator).
#define IP_STATIC_OPER_NAME_CMP 33

// The key at `index`, or none when the path does not carry it.
const kestore_value_t *ip_static_oper_key(const kestore_dpx_req_t *request, uint32_t index);
// The text of a present key, or none.
const char *ip_static_oper_key_text(const kestore_dpx_req_t *request, uint32_t index);
// Whether the key is a number of 1 or 2 (a family or a SAFI); *value gets it.
bool ip_static_oper_key_family(const kestore_dpx_req_t *request, uint32_t index, uint32_t *value);
// The VRF, table, family and SAFI keys every request of a table's records
// carries; a missing one counts its error and gives the code to answer with.
ekkono ip_static_oper_table_keys(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                 uint32_t *afi, uint32_t *safi);
// The same keys for a list or a datalist, which refuse a filtered request.
ekkono ip_static_oper_list_keys(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                uint32_t *afi, uint32_t *safi);
// Whether the key is an address of the build's family; *addr gets it.
bool ip_static_oper_key_addr(const kestore_dpx_req_t *request, uint32_t index, ip_static_addr_td *addr);

// Adds an encoded record under `name` and frees the buffer, whatever the
// result.
ekkono ip_static_oper_datalist_add(kestore_dpx_datalist_t *datalist, const char *name, uint8_t *data,
                                   uint32_t length);
// Hands an encoded record to a get's item.
void ip_static_oper_item_set(kestore_item_t *item, uint8_t *data, uint32_t length);

struct ip_static_path_td;
struct ip_static_path_addr_bd;
// The addresses (prefix, length, VRF) of the paths that depend on a named
// record (a tracked object, an explicit path, an SR policy), for its
// operational record: *addrs is a calloc'd array of *count entries that the
// caller frees, nullptr for none. IP_STATIC_ERR_NO_MEMORY, counted, when
// memory runs out.
ekkono ip_static_oper_dep_paths(const std::set<ip_static_path_td *> &deps, ip_static_path_addr_bd **addrs,
                                uint32_t *count);
