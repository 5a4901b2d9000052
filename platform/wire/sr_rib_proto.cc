// What the RIB service's messages need beside their field lists (see
// sr_rib_proto.h).
#include "sr_rib_proto.h"

bool sr_rib_addr::is_zero() const
{
    for (uint8_t i = 0; i < len; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}
