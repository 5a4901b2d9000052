// Interface-manager client.
#include "ip_static_im.h"

uint32_t ip_static_im_init_done;

// The client starts once.
ekkono ip_static_im_init(void)
{
    ip_static_im_init_done = 1;
    return 0;
}

ekkono ip_static_interface_register(struct ip_static_intf_reg_req_td * /*request*/)
{
    return 0;
}

ekkono ip_static_interface_reg_batch_finish(void)
{
    return 0;
}
