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

// Stub: the interface-manager client will fill this with the choice between
// an interface registration, an interface-table registration and nothing.
ekkono ip_static_interface_table_register(uint32_t /*afi*/, const char * /*ifname*/, uint32_t /*tableid*/,
                                          uint64_t /*handle*/, uint32_t /*reg*/, uint32_t /*if_only*/)
{
    return 0;
}

// Stub: the interface-manager client will ask the interface manager; until
// then no handle is known.
ekkono ip_static_get_ifname_from_im(uint32_t /*ifh*/, char * /*name*/)
{
    return IP_STATIC_IM_ERR_UNKNOWN_IFH;
}

// Stub: the interface-manager client will ask the interface manager; until
// then no name is known.
ekkono ip_static_get_ifhandle_from_im(const char * /*ifname*/, uint32_t * /*ifh*/)
{
    return IP_STATIC_IM_ERR_UNKNOWN_IFH;
}
