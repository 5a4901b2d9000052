// Comparisons of the BFD service's keys and messages (see sr_bfd_proto.h).
#include <string.h>

#include <tuple>

#include "sr_bfd_proto.h"

// Compares every byte of the struct, unused address bytes included, so both sides need the same
// fill there; sr_wire_leaf<ip_addr>::get zeroes the struct before reading for that.
static bool same_addr(const struct ip_addr &a, const struct ip_addr &b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

bool sr_bfd_key::operator==(const sr_bfd_key &o) const
{
    return kind == o.kind && ifh == o.ifh && vrf_id == o.vrf_id && same_addr(dest, o.dest) && same_addr(src, o.src);
}

bool sr_bfd_key::operator<(const sr_bfd_key &o) const
{
    // VRF id outranks interface: within one kind, VRF 1 with ifh 9 sorts before VRF 2 with ifh 3.
    if (std::tie(kind, vrf_id, ifh) != std::tie(o.kind, o.vrf_id, o.ifh))
        return std::tie(kind, vrf_id, ifh) < std::tie(o.kind, o.vrf_id, o.ifh);
    int c = memcmp(&dest, &o.dest, sizeof(dest));
    if (c != 0)
        return c < 0;
    return memcmp(&src, &o.src, sizeof(src)) < 0;
}

bool sr_bfd_set_state_msg::operator==(const sr_bfd_set_state_msg &o) const
{
    return same_addr(dest, o.dest) && ifh == o.ifh && vrf_id == o.vrf_id && state == o.state;
}
