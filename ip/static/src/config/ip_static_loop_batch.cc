// The fallback paths a configuration batch adds and deletes, for the loop
// detection of its verify pass.
#include "ip_static_loop_batch.h"

#include <string.h>

#include "ip_static_tdb.h"
#include "ip_static_topology.h"

// Keeps one signed count per table, route and next-hop VRF. Adding and removing both go through
// note, with +1 and -1, and the two queries read the sign: each_added reports counts above zero,
// deleted those below. Writers and readers build their keys with table_key and key_of, so a name
// is cut and a prefix masked the same way on both sides.
std::string ip_static_loop_batch_td::table_key(const char *vrf, const char *table, uint32_t safi)
{
    std::string k(vrf, strnlen(vrf, IP_STATIC_TDB_NAME_SIZE - 1));
    // The zero byte keeps the two names apart: "ab" with "c" and "a" with "bc" would otherwise
    // give one key. strnlen stops at a zero byte, so neither name can hold one.
    k += '\0';
    k.append(table, strnlen(table, IP_STATIC_TDB_NAME_SIZE - 1));
    k += '\0';
    k += (char)safi;
    return k;
}

ip_static_loop_batch_td::route_key ip_static_loop_batch_td::key_of(const ip_static_addr_td *prefix, uint32_t len)
{
    ip_static_addr_td masked = *prefix;
    ip_static_topology_mask_prefix(&masked, (uint8_t)len);
    route_key k;
    memcpy(k.bytes.data(), masked.bytes, IP_STATIC_ADDR_LEN);
    k.len = len;
    return k;
}

void ip_static_loop_batch_td::note(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix,
                                   uint32_t len, const char *nh_vrf, int32_t delta)
{
    // A length above the host length is dropped before key_of, which narrows it to 8 bits for the
    // mask.
    if (vrf == nullptr || table == nullptr || nh_vrf == nullptr || len > IP_STATIC_HOST_LEN)
        return;
    // A new entry starts at 0. Add then remove brings it back to 0 but leaves it in the map, so
    // empty() stays false until clear().
    tables_[table_key(vrf, table, safi)][key_of(prefix, len)][std::string(nh_vrf, strnlen(nh_vrf, IP_STATIC_TDB_NAME_SIZE - 1))] +=
        delta;
}

void ip_static_loop_batch_td::add(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix,
                                  uint32_t len, const char *nh_vrf)
{
    note(vrf, table, safi, prefix, len, nh_vrf, 1);
}

void ip_static_loop_batch_td::remove(const char *vrf, const char *table, uint32_t safi,
                                     const ip_static_addr_td *prefix, uint32_t len, const char *nh_vrf)
{
    note(vrf, table, safi, prefix, len, nh_vrf, -1);
}

ekkono ip_static_loop_batch_td::each_added(const char *vrf, const char *table, uint32_t safi,
                                           const ip_static_addr_td *prefix, uint32_t len, const added_fn &fn) const
{
    if (tables_.empty() || len > IP_STATIC_HOST_LEN)
        return 0;
    auto t = tables_.find(table_key(vrf, table, safi));
    if (t == tables_.end())
        return 0;
    const routes_td &routes = t->second;
    auto visit = [&](const route_key &k, const paths_td &paths) -> ekkono {
        ip_static_addr_td p{};
        memcpy(p.bytes, k.bytes.data(), IP_STATIC_ADDR_LEN);
        for (const auto &[nh_vrf, count] : paths) {
            if (count <= 0)
                continue;
            if (ekkono rc = fn(&p, k.len, nh_vrf.c_str()); rc != 0)
                return rc;
        }
        return 0;
    };
    // The routes that cover it, itself included: one look-up per length.
    for (uint32_t l = 0; l <= len; l++) {
        auto r = routes.find(key_of(prefix, l));
        if (r != routes.end())
            if (ekkono rc = visit(r->first, r->second); rc != 0)
                return rc;
    }
    // The routes inside it follow it in key order.
    route_key from = key_of(prefix, len);
    const route_key base = from;
    // The loop above has already visited the route itself, so the walk starts one length further
    // on.
    from.len = len + 1;
    for (auto r = routes.lower_bound(from); r != routes.end(); ++r) {
        ip_static_addr_td p{};
        memcpy(p.bytes, r->first.bytes.data(), IP_STATIC_ADDR_LEN);
        if (key_of(&p, len).bytes != base.bytes)
            break;
        if (ekkono rc = visit(r->first, r->second); rc != 0)
            return rc;
    }
    return 0;
}

bool ip_static_loop_batch_td::deleted(const char *vrf, const char *table, uint32_t safi,
                                      const ip_static_addr_td *prefix, uint32_t len, const char *nh_vrf) const
{
    if (tables_.empty())
        return false;
    auto t = tables_.find(table_key(vrf, table, safi));
    if (t == tables_.end())
        return false;
    auto r = t->second.find(key_of(prefix, len));
    if (r == t->second.end())
        return false;
    auto p = r->second.find(std::string(nh_vrf, strnlen(nh_vrf, IP_STATIC_TDB_NAME_SIZE - 1)));
    return p != r->second.end() && p->second < 0;
}
