// VRF and table registry: table ids, family filters and reserved names.
//
// These need no connection: a table id carries its family and sub-family,
// and every process decodes it the same way the registry encodes it.
#include <string.h>

#include "vtr.h"

uint32_t vtr_c_tbl_id_ipv4_ucast_dflt(void)
{
    return VTR_TBL_ID(VTR_AFI_IPV4, VTR_SAFI_UCAST, 0);
}

uint32_t vtr_c_tbl_id_ipv6_ucast_dflt(void)
{
    return VTR_TBL_ID(VTR_AFI_IPV6, VTR_SAFI_UCAST, 0);
}

static bool vtr_family_known(uint32_t value)
{
    return value == 1 || value == 2;
}

ekkono vtr_c_tbl_id_decode2(uint32_t tableid, uint32_t *afi, uint32_t *safi, uint32_t *index)
{
    uint32_t a = tableid >> 28;
    uint32_t s = (tableid >> 24) & 0xFu;
    if (!vtr_family_known(a) || !vtr_family_known(s))
        return VTR_ERR_BAD_TABLE_ID;
    if (afi != nullptr)
        *afi = a;
    if (safi != nullptr)
        *safi = s;
    if (index != nullptr)
        *index = tableid & VTR_TBL_INDEX_MAX;
    return 0;
}

uint32_t vtr_c_afi_to_afi_filter(uint32_t afi)
{
    return vtr_family_known(afi) ? 1u << (afi - 1) : 0;
}

uint32_t vtr_c_safi_to_safi_filter(uint32_t safi)
{
    return vtr_family_known(safi) ? 1u << (safi - 1) : 0;
}

uint32_t vtr_c_vr_id_dflt(void)
{
    return 1;
}

int vtr_c_check_name_vrf(const char *name)
{
    if (name == nullptr)
        return 0;
    static const char *const reserved[] = {"default", "all", "global"};
    for (const char *r : reserved)
        if (strcmp(name, r) == 0)
            return 1;
    return 0;
}
