// Configuration checks: what a route item must satisfy on its face before
// the verify pass accepts it, and the index of the VRFs each configured
// interface is used in.
//
// The item check runs its tests in a fixed order and the first failure
// decides the code; every refusal counts its error counter beside the code
// (the link-local next hop alone has none). The loop check refuses a
// cross-VRF route into its own VRF and an interface that a path of another
// VRF already uses.
#include <string.h>
#include <syslog.h>

#include <string>
#include <unordered_map>

#include "inet_util.h"
#include "ip_static_config.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_msg.h"
#include "ip_static_stats.h"
#include "ip_static_topology.h"
#include "platform_query.h"
#include "qel_errmsg.h"
#include "vtr.h"

#define CFG_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_CONFIGURATION_ITEMS, __VA_ARGS__)

namespace {

constexpr size_t VRF_CMP = 33;  // VRF names compare over 33 characters

bool is_set(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

ekkono refuse(uint32_t counter, uint32_t row)
{
    ip_static_ship_stats_error_inc(counter, 1);
    return IP_STATIC_ERR(row);
}

bool host_bits_set(const ip_static_addr_td *prefix, uint32_t prefix_len)
{
    ip_static_addr_td masked = *prefix;
    ip_static_topology_mask_prefix(&masked, (uint8_t)prefix_len);
    return memcmp(masked.bytes, prefix->bytes, IP_STATIC_ADDR_LEN) != 0;
}

#ifdef IP_STATIC_IPV4
uint32_t as_word(const ip_static_addr_td *a)
{
    uint32_t w;
    memcpy(&w, a->bytes, sizeof w);
    return w;
}
#else
// fe80::/10.
bool link_local(const ip_static_addr_td *a)
{
    return a->bytes[0] == 0xfe && (a->bytes[1] & 0xc0) == 0x80;
}
#endif

bool ether_like(const char *ifname)
{
    return strstr(ifname, "Eth") != nullptr || strstr(ifname, "GigE") != nullptr;
}

// The tests that depend on the family of the build (prefix classes and the
// next hop).
ekkono check_family(const ip_static_addr_td *prefix, const ip_static_addr_td *nexthop, const char *ifname)
{
#ifdef IP_STATIC_IPV4
    uint8_t first = prefix->bytes[0];
    if (first >= 224 && first <= 239)
        return refuse(IP_STATIC_ERRCNT_INVLD_MCAST, IP_STATIC_ERR_ROW_PREFIX_MCAST);
    if (first >= 240)
        return refuse(IP_STATIC_ERRCNT_INVLD_PREFIX, IP_STATIC_ERR_ROW_INVALID_PREFIX);
    if (first == 0 && as_word(prefix) != 0)
        return refuse(IP_STATIC_ERRCNT_INVLD_PREFIX, IP_STATIC_ERR_ROW_INVALID_PREFIX);
    if (nexthop != nullptr && as_word(nexthop) != 0 && ipv4_martian(as_word(nexthop), 0) != 0)
        return refuse(IP_STATIC_ERRCNT_INVLD_NEXTHOP, IP_STATIC_ERR_ROW_INVALID_NEXTHOP);
    (void)ifname;
#else
    (void)prefix;
    if (nexthop != nullptr && !is_set(ifname) && link_local(nexthop))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_LINK_LOCAL);
#endif
    return 0;
}

}  // namespace

ekkono ip_static_config_check_item(const char *vrf, const char *vrf_form, const char *nh_vrf,
                                   const ip_static_addr_td *prefix, uint32_t prefix_len, uint32_t cross_vrf,
                                   const ip_static_addr_td *nexthop, const char *ifname, uint32_t distance,
                                   const char *explicit_path, const char *sr_policy, uint32_t multihop,
                                   uint32_t mask)
{
    CFG_DEBUG("CFG, %s", "ip_static_config_check_item");
    if (prefix_len > IP_STATIC_HOST_LEN)
        return refuse(IP_STATIC_ERRCNT_INVLD_LEN, IP_STATIC_ERR_ROW_INVALID_LENGTH);
    if (distance >= IP_STATIC_CONFIG_DISTANCE_LIMIT)
        return refuse(IP_STATIC_ERRCNT_INVLD_DISTANCE, IP_STATIC_ERR_ROW_INVALID_DISTANCE);
    if (host_bits_set(prefix, prefix_len))
        return refuse(IP_STATIC_ERRCNT_HOST_BITS_SET, IP_STATIC_ERR_ROW_HOST_BITS);
    if (is_set(ifname) && multihop != 0)
        return refuse(IP_STATIC_ERRCNT_BFD_MH_WITH_INTF, IP_STATIC_ERR_ROW_BFD_MH_INTERFACE);
    if (IP_STATIC_CONFIG_HAS(mask, IP_STATIC_CONFIG_F_BFD_MULTIHOP) &&
        !IP_STATIC_CONFIG_HAS(mask, IP_STATIC_CONFIG_F_BFD_SOURCE))
        return refuse(IP_STATIC_ERRCNT_BFD_MH_NO_SRC_IP, IP_STATIC_ERR_ROW_BFD_MH_NO_SOURCE);
    if (ekkono rc = check_family(prefix, nexthop, ifname); rc != 0)
        return rc;
    if (nexthop == nullptr) {
        if (cross_vrf == 0 && !is_set(ifname) && !is_set(explicit_path) && !is_set(sr_policy))
            return refuse(IP_STATIC_ERRCNT_NO_FRWRDNG_INFO, IP_STATIC_ERR_ROW_NO_NEXTHOP);
        if (is_set(ifname) && ether_like(ifname)) {
            // Only a warning: a route through a broadcast interface without
            // a next hop is legal, if rarely what was meant.
            if (tavix_mode_is_in_satellite_mode() == 0)
                qel_errmsg(qel_msg_rec_ip_static_config_nexthop_ether_interface_getfn(), LOG_WARNING,
                           ip_static_topology_addr_str(prefix));
        } else if (is_set(ifname) && is_set(explicit_path)) {
            return refuse(IP_STATIC_ERRCNT_INVALID_CONF, IP_STATIC_ERR_ROW_INVALID_CONFIG);
        }
    }
    if (vrf_form != nullptr && strcmp(vrf_form, "ord_v") == 0 && vtr_c_check_name_vrf(vrf) != 0)
        return refuse(IP_STATIC_ERRCNT_RESTRICTED_VRF, IP_STATIC_ERR_ROW_RESERVED_VRF);
    if (cross_vrf != 0 && is_set(nh_vrf) && vtr_c_check_name_vrf(nh_vrf) != 0 && strcmp(nh_vrf, "default") != 0)
        return refuse(IP_STATIC_ERRCNT_RESTRICTED_VRF, IP_STATIC_ERR_ROW_RESERVED_VRF);
    return 0;
}

ekkono ip_static_config_check_loop(const char *vrf, const char *table, const char *nh_vrf, uint32_t cross_vrf,
                                   const char *ifname)
{
    if (vrf == nullptr || table == nullptr || (cross_vrf != 0 && nh_vrf == nullptr))
        return IP_STATIC_ERR_INVALID_ARGS;
    int usable = 1;
    if (cross_vrf != 0) {
        if (strncmp(vrf, nh_vrf, VRF_CMP) == 0)
            return refuse(IP_STATIC_ERRCNT_FALLBACK_VRF, IP_STATIC_ERR_ROW_SAME_VRF);
        if (is_set(ifname))
            usable = ip_static_config_check_idb(ifname, nh_vrf, "default");
    } else if (is_set(ifname)) {
        usable = ip_static_config_check_idb(ifname, vrf, table);
    }
    return usable != 0 ? 0 : refuse(IP_STATIC_ERRCNT_INVALID_VRF, IP_STATIC_ERR_ROW_IF_OTHER_VRF);
}

// --- Interfaces by VRF ---------------------------------------------------------------

namespace {

// Interface name -> VRF name -> configured paths through it in that VRF's
// tables. Names are cut as the records cut them.
std::unordered_map<std::string, std::unordered_map<std::string, uint32_t>> if_vrf_index;

std::string ifname_key(const char *ifname)
{
    return std::string(ifname, strnlen(ifname, IP_STATIC_IFNAME_SIZE - 1));
}

std::string vrf_key(const char *vrf)
{
    return std::string(vrf, strnlen(vrf, VRF_CMP - 1));
}

}  // namespace

int ip_static_config_check_idb(const char *ifname, const char *vrf, const char * /*table*/)
{
    if (ip_static_ifdb_is_null0(ifname))
        return 1;
    auto it = if_vrf_index.find(ifname_key(ifname));
    if (it == if_vrf_index.end())
        return 1;
    std::string own = vrf_key(vrf);
    for (const auto &[other, count] : it->second)
        if (count != 0 && other != own)
            return 0;
    return 1;
}

void ip_static_config_if_vrf_add(const char *ifname, const char *vrf)
{
    if (!is_set(ifname) || ip_static_ifdb_is_null0(ifname))
        return;
    if_vrf_index[ifname_key(ifname)][vrf_key(vrf)]++;
}

void ip_static_config_if_vrf_remove(const char *ifname, const char *vrf)
{
    if (!is_set(ifname) || ip_static_ifdb_is_null0(ifname))
        return;
    auto it = if_vrf_index.find(ifname_key(ifname));
    if (it == if_vrf_index.end())
        return;
    auto v = it->second.find(vrf_key(vrf));
    if (v != it->second.end() && --v->second == 0)
        it->second.erase(v);
    if (it->second.empty())
        if_vrf_index.erase(it);
}

void ip_static_config_if_vrf_clear(void)
{
    if_vrf_index.clear();
}
