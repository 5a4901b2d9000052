// Descriptor objects of the route process's records (see ip_static_bags.h),
// produced from the schemas in ip_static_bags_schema.h, and the registration
// of the set.
#include "ip_static_bags.h"

#include "ip_static_bags_schema.h"

// Builds one constant descriptor object per schema type and registers all of them as a single set.
// Each use of the macro ties a C object name to a type in ip_static_schema, adding version 2.4 and
// the library name of the build's address family. The registration function then only collects the
// addresses of these objects.
#define IP_STATIC_BAG(OBJ, T) BAG_DEFINE_DESCRIPTOR(OBJ, ip_static_schema::T, 2, 4, IP_STATIC_BAG_LIBRARY)

// The object name expands before it is passed on, so the IPv6 build defines
// ipv6_static_path_bd_bag here, from ip_static_schema::path.
IP_STATIC_BAG(IP_STATIC_BD(path_bd_bag), path)
IP_STATIC_BAG(IP_STATIC_BD(route_bd_bag), route)
IP_STATIC_BAG(ip_static_path_addr_bd_bag, path_addr)
IP_STATIC_BAG(ip_static_addr_info_bd_bag, addr_info)
IP_STATIC_BAG(IP_STATIC_BD(idb_bd_bag), idb)
IP_STATIC_BAG(IP_STATIC_BD(fridb_bd_bag), fridb)
IP_STATIC_BAG(ip_static_path_bfd_bd_bag, path_bfd)
IP_STATIC_BAG(IP_STATIC_BD(nhdb_bd_bag), nhdb)
IP_STATIC_BAG(ip_static_nhdb_bfd_stat_bd_bag, bfd_stat)
IP_STATIC_BAG(IP_STATIC_BD(nhdb_bfd_bd_bag), nhdb_bfd)
IP_STATIC_BAG(ip_static_colocation_node_bd_bag, colocation_node)
IP_STATIC_BAG(ip_static_colocation_bd_bag, colocation)
IP_STATIC_BAG(ip_static_tdb_bd_bag, tdb)
IP_STATIC_BAG(IP_STATIC_BD(otdb_bd_bag), otdb)
IP_STATIC_BAG(IP_STATIC_BD(tedb_bd_bag), tedb)
IP_STATIC_BAG(IP_STATIC_BD(ptv_db_bd_bag), ptv_db)

ekkono bag_register_all_ip_static_bags(void)
{
    // Same order as the type numbers, 7 to 22, so element records such as path_addr (9) precede
    // their users such as idb (11).
    static const bag_descriptor_td *const set[] = {
        &IP_STATIC_BD(path_bd_bag),       &IP_STATIC_BD(route_bd_bag),      &ip_static_path_addr_bd_bag,
        &ip_static_addr_info_bd_bag,      &IP_STATIC_BD(idb_bd_bag),        &IP_STATIC_BD(fridb_bd_bag),
        &ip_static_path_bfd_bd_bag,       &IP_STATIC_BD(nhdb_bd_bag),       &ip_static_nhdb_bfd_stat_bd_bag,
        &IP_STATIC_BD(nhdb_bfd_bd_bag),   &ip_static_colocation_node_bd_bag, &ip_static_colocation_bd_bag,
        &ip_static_tdb_bd_bag,            &IP_STATIC_BD(otdb_bd_bag),       &IP_STATIC_BD(tedb_bd_bag),
        &IP_STATIC_BD(ptv_db_bd_bag),
    };
    return bag_schema::register_set(set);
}
