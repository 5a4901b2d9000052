// Interface-manager client.
#include "ip_static_im.h"

ekkono ip_static_im_init(void)
{
    return 0;
}
