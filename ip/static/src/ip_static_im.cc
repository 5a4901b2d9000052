// Interface-manager client.
#include "ip_static_im.h"

uint32_t ip_static_im_init_done;

// Stub: the interface-manager client fills these in.
// The client starts once.
// Seam: test_ip_static_main, test_ip_static_tdb and test_ip_static_vtr replace this with their own definitions.
ekkono ip_static_im_init(void)
{
    ip_static_im_init_done = 1;
    return 0;
}

// Seam: test_ip_static_notif replaces this with its own definition.
ekkono ip_static_interface_register(struct ip_static_intf_reg_req_td * /*request*/)
{
    return 0;
}

// Seam: test_ip_static_notif replaces this with its own definition.
ekkono ip_static_interface_reg_batch_finish(void)
{
    return 0;
}
