// Descriptor objects of the OpenConfig overlay records (see
// ip_static_ocni_bags.h), produced from ip_static_ocni_bags_schema.h, and
// the registration of their two sets.
#include "ip_static_ocni_bags.h"

#include "ip_static_ocni_bags_schema.h"

// Each descriptor is built from the schema of its own record, so a change to a record's struct in
// ip_static_ocni_bags.h has to be made in that schema as well. The two numbers give the record
// version, 1.0, and the last argument names the descriptor library the record belongs to.
BAG_DEFINE_DESCRIPTOR(overlay_ocni_state_bag, ocni_schema::state, 1, 0, OCNI_LOCAL_ROUTING_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(overlay_ocni_static_state_bag, ocni_schema::static_state, 1, 0, OCNI_LOCAL_ROUTING_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(overlay_ocni_next_hop_bag, ocni_schema::next_hop, 1, 0, OCNI_LOCAL_ROUTING_BAG_LIBRARY)
BAG_DEFINE_DESCRIPTOR(OVERLAY_OCNI_TABLES(state_bag), ocni_schema::tables, 1, 0, OCNI_TABLES_BAG_LIBRARY)

ekkono bag_register_all_ocni_local_routing_oper_bags(void)
{
    static const bag_descriptor_td *const set[] = {
        &overlay_ocni_state_bag,
        &overlay_ocni_static_state_bag,
        &overlay_ocni_next_hop_bag,
    };
    return bag_schema::register_set(set);
}

#ifdef IP_STATIC_IPV4
ekkono bag_register_all_ocni_ipv4_tables_oper_bags(void)
#else
ekkono bag_register_all_ocni_ipv6_tables_oper_bags(void)
#endif
{
    // A set of one: the macro picks the IPv4 or IPv6 descriptor with the same build switch that
    // names this function.
    static const bag_descriptor_td *const set[] = {&OVERLAY_OCNI_TABLES(state_bag)};
    return bag_schema::register_set(set);
}
