// Helpers shared by the operational-data writers.
#include "ip_static_oper.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "ip_static_bags.h"
#include "ip_static_dpx.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_stats.h"

// Reads the keys of a data request and hands encoded records back for the reply.
// ip_static_oper_key is the one gate to a key: the text, family and address readers call it, and
// the table and list readers are built on those. Returned keys and texts point into the request,
// so they must not outlive it. The two record helpers differ in ownership: one frees the buffer
// once it is added, the other leaves it with the item.
const kestore_value_t *ip_static_oper_key(const kestore_dpx_req_t *request, uint32_t index)
{
    // Both bounds are tested before index serves as a shift count and a subscript. For index 2 the
    // mask is 1 << 2 = 4; that bit set in keys.absent hides the key.
    if (request == nullptr || index >= request->keys.count || index >= KESTORE_PATH_VALUES ||
        (request->keys.absent & (1u << index)) != 0)
        return nullptr;
    const kestore_value_t *v = &request->keys.value[index];
    return v->type == KESTORE_VALUE_ABSENT ? nullptr : v;
}

const char *ip_static_oper_key_text(const kestore_dpx_req_t *request, uint32_t index)
{
    const kestore_value_t *v = ip_static_oper_key(request, index);
    return v != nullptr ? v->text : nullptr;
}

bool ip_static_oper_key_family(const kestore_dpx_req_t *request, uint32_t index, uint32_t *value)
{
    const kestore_value_t *v = ip_static_oper_key(request, index);
    if (v == nullptr || v->type != KESTORE_VALUE_NUMBER || (v->number != 1 && v->number != 2))
        return false;
    *value = v->number;
    return true;
}

bool ip_static_oper_key_addr(const kestore_dpx_req_t *request, uint32_t index, ip_static_addr_td *addr)
{
#ifdef IP_STATIC_IPV4
    const int family = AF_INET;
#else
    const int family = AF_INET6;
#endif
    const kestore_value_t *v = ip_static_oper_key(request, index);
    // Tested before the copy: an IPv4 key in an IPv6 build is refused and addr keeps its old
    // bytes.
    if (v == nullptr || v->type != KESTORE_VALUE_ADDRESS || v->family != family)
        return false;
    memcpy(addr->bytes, v->address, IP_STATIC_ADDR_LEN);
    return true;
}

ekkono ip_static_oper_datalist_add(kestore_dpx_datalist_t *datalist, const char *name, uint8_t *data,
                                   uint32_t length)
{
    ekkono rc = kestore_dpx_datalist_add(datalist, name, KESTORE_KIND_RECORD, 0, data, length);
    free(data);
    return rc;
}

void ip_static_oper_item_set(kestore_item_t *item, uint8_t *data, uint32_t length)
{
    // The pointer is stored without a copy, so the buffer must stay valid for as long as the item
    // is read.
    item->kind = KESTORE_KIND_RECORD;
    item->data = data;
    item->length = length;
}

// The outputs are filled in key order, so a failure can leave some of them set: with no table
// name, *vrf has its text and *table is nullptr.
ekkono ip_static_oper_table_keys(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                 uint32_t *afi, uint32_t *safi)
{
    *vrf = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_VRF);
    if (*vrf == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    *table = ip_static_oper_key_text(request, IP_STATIC_OPER_KEY_TABLE);
    if (*table == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TABLE, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI);
    }
    if (!ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_AFI, afi) ||
        !ip_static_oper_key_family(request, IP_STATIC_OPER_KEY_SAFI, safi)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR_NO_VRF;
    }
    return 0;
}

ekkono ip_static_oper_list_keys(const kestore_dpx_req_t *request, const char **vrf, const char **table,
                                uint32_t *afi, uint32_t *safi)
{
    ekkono rc = ip_static_oper_table_keys(request, vrf, table, afi, safi);
    // Tested only once the keys are complete, so a missing key is answered before a filter is.
    if (rc == 0 && ip_static_dpx_request_filtered(request))
        rc = KESTORE_ERR_FILTERED;
    return rc;
}

ekkono ip_static_oper_dep_paths(const std::set<ip_static_path_td *> &deps, ip_static_path_addr_bd **addrs,
                                uint32_t *count)
{
    *addrs = nullptr;
    *count = 0;
    if (deps.empty())
        return 0;
    auto *a = static_cast<ip_static_path_addr_bd *>(calloc(deps.size(), sizeof(ip_static_path_addr_bd)));
    if (a == nullptr) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    uint32_t n = 0;
    for (const ip_static_path_td *p : deps) {
        // calloc zeroed the entry, so a path without a route keeps a null prefix and length 0.
        // Otherwise prefix points into the route itself: the caller frees the array alone and must
        // be done with it before the route goes.
        if (p->route != nullptr) {
            a[n].prefix = &p->route->prefix;
            a[n].prefix_len = p->route->prefix_len;
        }
        const ip_static_tdb_td *tdb = ip_static_path_tdb(p);
        a[n].vrf_name = tdb != nullptr ? tdb->vrf_name : "";
        n++;
    }
    *addrs = a;
    *count = n;
    return 0;
}
