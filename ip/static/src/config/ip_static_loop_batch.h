// The fallback paths a configuration batch adds and deletes, as the loop
// detection of its verify pass sees them.
//
// A fallback path is a cross-VRF path with neither interface nor next hop:
// the route's lookup goes on in the next-hop VRF. Verify checks each item
// of a batch before any of them is applied, so the fallback paths that the
// batch's earlier items create or delete are not in the topology yet. The
// verify pass notes them here, item by item, and the loop detection takes
// them as if they were applied: it follows the added ones and passes over
// the deleted ones, so that a loop made by two items of one batch is found
// by verify, as the apply pass would find it.
#pragma once
#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <string>

#include "ip_static_common.h"

class ip_static_loop_batch_td {
public:
    // The batch creates, or deletes, the fallback path to `nh_vrf` of the
    // route prefix/len in the table (vrf, table, safi).
    void add(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix, uint32_t len,
             const char *nh_vrf);
    void remove(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix, uint32_t len,
                const char *nh_vrf);
    void clear() { tables_.clear(); }
    bool empty() const { return tables_.empty(); }

    // Calls fn(route prefix, route length, next-hop VRF) for every fallback
    // path the batch adds in the table to a route that covers prefix/len
    // or lies inside it; stops at the first nonzero result and returns it.
    using added_fn = std::function<ekkono(const ip_static_addr_td *, uint32_t, const char *)>;
    ekkono each_added(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix, uint32_t len,
                      const added_fn &fn) const;
    // Whether the batch deletes the route's fallback path to `nh_vrf`.
    bool deleted(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix, uint32_t len,
                 const char *nh_vrf) const;

private:
    // A route: its masked prefix, then its length (so a prefix's more
    // specific routes follow it).
    struct route_key {
        std::array<uint8_t, IP_STATIC_ADDR_LEN> bytes{};
        uint32_t len = 0;
        bool operator<(const route_key &o) const { return bytes != o.bytes ? bytes < o.bytes : len < o.len; }
    };
    // Next-hop VRF -> paths added less paths deleted.
    using paths_td = std::map<std::string, int32_t>;
    using routes_td = std::map<route_key, paths_td>;

    static std::string table_key(const char *vrf, const char *table, uint32_t safi);
    static route_key key_of(const ip_static_addr_td *prefix, uint32_t len);
    void note(const char *vrf, const char *table, uint32_t safi, const ip_static_addr_td *prefix, uint32_t len,
              const char *nh_vrf, int32_t delta);

    std::map<std::string, routes_td> tables_;
};
