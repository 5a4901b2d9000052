// Descriptor library of the route process's records: libsrbags6 (IPv6
// build) and libsrbags4 (IPv4 build), set "ip_static", version 2.4. Data
// only: the record names in registration order, each record's named schema
// and version, and the fetch functions of the dictionaries of the records,
// the six enumerations, the event-history types the records embed, and the
// sub-type tables of the records that use sub-types.
#include "ip_static_bags_schema.h"

using namespace ip_static_schema;

BAG_EXPORT_FILENAME("ip_static")
BAG_EXPORT_SET(ip_static, path.name, route.name, path_addr.name, addr_info.name, idb.name, fridb.name,
               path_bfd.name, nhdb.name, bfd_stat.name, nhdb_bfd.name, colocation_node.name, colocation.name,
               tdb.name, otdb.name, tedb.name, ptv_db.name)

BAG_EXPORT_RECORD(IP_STATIC_BD(path_bd), path, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(route_bd), route, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_path_addr_bd, path_addr, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_addr_info_bd, addr_info, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(idb_bd), idb, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_fridb_bd, fridb, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_path_bfd_bd, path_bfd, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(nhdb_bd), nhdb, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_nhdb_bfd_stat_bd, bfd_stat, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(nhdb_bfd_bd), nhdb_bfd, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_colocation_node_bd, colocation_node, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_colocation_bd, colocation, 2, 4, 2_4)
BAG_EXPORT_RECORD(ip_static_tdb_bd, tdb, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(otdb_bd), otdb, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(tedb_bd), tedb, 2, 4, 2_4)
BAG_EXPORT_RECORD(IP_STATIC_BD(ptv_db_bd), ptv_db, 2, 4, 2_4)

BAG_EXPORT_ENUM(bfd_state, bfd_state, 2_4)
BAG_EXPORT_ENUM(explicit_path_state, explicit_path_state, 2_4)
BAG_EXPORT_ENUM(interface_state, interface_state, 2_4)
BAG_EXPORT_ENUM(nexthop_state, nexthop_state, 2_4)
BAG_EXPORT_ENUM(object_state, object_state, 2_4)
BAG_EXPORT_ENUM(sr_policy_state, sr_policy_state, 2_4)

BAG_EXPORT_TYPE(evt_cfg_entry, evt_hist_schema::cfg_entry, 2_4)
BAG_EXPORT_TYPE(evt_class_info, evt_hist_schema::class_info, 2_4)
BAG_EXPORT_TYPE(evt_hist_entry, evt_hist_schema::entry, 2_4)
BAG_EXPORT_TYPE(evt_hist_info, evt_hist_schema::info, 2_4)
BAG_EXPORT_TYPE(ic_bag_cnt, evt_hist_schema::counter, 2_4)

// The path and path-address records reach the address through sub-type 6,
// which the IPv4 build does not have.
#ifndef IP_STATIC_IPV4
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(path_bd), path, 2_4)
BAG_EXPORT_SUBTYPES(ip_static_path_addr_bd, path_addr, 2_4)
#endif
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(route_bd), route, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(idb_bd), idb, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(nhdb_bd), nhdb, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(nhdb_bfd_bd), nhdb_bfd, 2_4)
BAG_EXPORT_SUBTYPES(ip_static_colocation_bd, colocation, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(otdb_bd), otdb, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(tedb_bd), tedb, 2_4)
BAG_EXPORT_SUBTYPES(IP_STATIC_BD(ptv_db_bd), ptv_db, 2_4)
