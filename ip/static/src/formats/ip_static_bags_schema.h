// Schemas of the route process's records: field names, type codes and
// descriptions in the order the records define them, the six enumerations,
// and the type numbers of the set (1 to 5 the event-history types, 6 the
// IPv6 address, 7 to 22 the records in registration order). The descriptor
// objects (ip_static_bags.cc) and the descriptor libraries libsrbags6 and
// libsrbags4 are both produced from these tables.
#pragma once
#include "bag_schema.h"
#include "evt_hist_bags_schema.h"
#include "ip_static_bags.h"

namespace ip_static_schema {

using namespace bag_schema;

// Describes the operational records as constant data: a field table bound to the members of a C
// struct, wrapped in a numbered type. Enumerations and the address type come first because the
// field tables refer to them, and a record used as an element or embedded part stands before the
// record that contains it. The address family is settled at build time by IP_STATIC_BD and the two
// definitions of addr, so the same tables serve both builds. This macro gives a family-named
// record its text name, for example ipv6_static_path_bd for path_bd in the IPv6 build.
#define IP_STATIC_BD_TEXT(name) BAG_STR(IP_STATIC_BD(name))

// --- enumerations ---------------------------------------------------------

inline constexpr enum_value bfd_state_values[] = {
    {0, "NEXTHOP_BFD_NOT_READY", "BFD for next-hop address is not ready"},
    {1, "NEXTHOP_BFD_DOWN", "BFD for next-hop address is down"},
    {2, "NEXTHOP_BFD_UP", "BFD for next-hop address is up"},
};
// The values are held by pointer, so the count travels with them; std::size keeps it right when a
// row is added. Field rows name this object as their third argument, separately from the member,
// which is why a member may also be called bfd_state.
inline constexpr enumeration bfd_state{"bfd_state", bfd_state_values, std::size(bfd_state_values)};

// Up is 1 and down is 2 here, the reverse of bfd_state, interface_state and object_state, where
// down is 1 and up is 2. A state copied between these kinds must be translated: a BFD "up" (2)
// stored unchanged as an explicit path state would read as down.
inline constexpr enum_value explicit_path_state_values[] = {
    {0, "EXPLICIT_PATH_STATE_UNKNOWN", "Explicit Path does not exist"},
    {1, "EXPLICIT_PATH_STATE_UP", "Explicit path exists and state is up"},
    {2, "EXPLICIT_PATH_STATE_DOWN", "Explicit path exists but state is down"},
};
inline constexpr enumeration explicit_path_state{"explicit_path_state", explicit_path_state_values,
                                                 std::size(explicit_path_state_values)};

// Zero means that the interface does not exist, and the unknown state has its own value, 3. A
// zero-filled record therefore reads as "no interface", not as "unknown".
inline constexpr enum_value interface_state_values[] = {
    {0, "INTERFACE_NONE", "Interface does not exist"},
    {1, "INTERFACE_DOWN", "Interface exists but IP is down"},
    {2, "INTERFACE_UP", "Interface exists and IP is up"},
    {3, "INTERFACE_UNKNOWN", "Unknown state"},
};
inline constexpr enumeration interface_state{"interface_state", interface_state_values,
                                             std::size(interface_state_values)};

// Unknown is 2, not 0, so a next-hop record left at zero reports unresolved. The enumerations for
// explicit paths, objects and SR policies differ: there 0 is the unknown value.
inline constexpr enum_value nexthop_state_values[] = {
    {0, "NEXTHOP_UNRESOLVED", "Next-hop address is not resolved"},
    {1, "NEXTHOP_RESOLVED", "Next-hop address is resolved"},
    {2, "NEXTHOP_UNKNOWN", "Unknown state"},
};
// Serves three fields of the next-hop record: the overall state, the connected state and the state
// last notified by the RIB.
inline constexpr enumeration nexthop_state{"nexthop_state", nexthop_state_values, std::size(nexthop_state_values)};

// Numbered like bfd_state in its upper values (1 down, 2 up), unlike the explicit path and SR
// policy states.
inline constexpr enum_value object_state_values[] = {
    {0, "OBJECT_STATE_UNKNOWN", "Object does not exist"},
    {1, "OBJECT_STATE_DOWN", "Object exists but state is down"},
    {2, "OBJECT_STATE_UP", "Object exists and state is up"},
};
inline constexpr enumeration object_state{"object_state", object_state_values, std::size(object_state_values)};

// Same numbers as explicit_path_state, with up as 1, but a separate enumeration because its value
// names and descriptions speak of SR policies.
inline constexpr enum_value sr_policy_state_values[] = {
    {0, "SR_POLICY_STATE_UNKNOWN", "SR Policy does not exist"},
    {1, "SR_POLICY_STATE_UP", "SR Policy exists and state is up"},
    {2, "SR_POLICY_STATE_DOWN", "SR Policy exists but state is down"},
};
inline constexpr enumeration sr_policy_state{"sr_policy_state", sr_policy_state_values,
                                             std::size(sr_policy_state_values)};

// --- addresses --------------------------------------------------------------

#ifdef IP_STATIC_IPV4
// IPv4 addresses are 4 bytes in place (N); no sub-type stands for them.
#define IP_STATIC_BAG_ADDR(S, M, D) BAG_ADDR4(S, M, D)
// A reference to the shared 4-byte scalar, so that rows such as the path's next_hop can name addr
// in either build. Type number 6 goes unused by this schema in the IPv4 build, and the records
// keep numbers 7 to 22.
inline constexpr const type &addr = scalar_addr4;
#else
// For addresses stored inside the record itself, as in addr_info and nhdb_bfd. Addresses reached
// through a pointer use BAG_PTR with the type below instead, which allows NULL for a path without
// a next hop.
#define IP_STATIC_BAG_ADDR(S, M, D) BAG_ADDR16(S, M, D)
// Sub-type 6: the 16-byte IPv6 address, reached through p($6).
inline constexpr type addr = scalar(6, "ipv6_static_addr_bd", code::addr16, sizeof(ip_static_addr_td));
#endif

// --- records ----------------------------------------------------------------

using path_s = IP_STATIC_BD(path_bd);
// Each row must agree with the member's C type as well as its name. The widths do not follow from
// the names: last_rib_result is 64 bits wide like the times around it, while last_bfd_state and
// path_state are 32-bit values decoded through two enumerations with opposite up and down numbers.
inline constexpr field path_fields[] = {
    BAG_TEXT(path_s, vrf_name, "VRF Name"),
    BAG_TEXT(path_s, interface, "Next-hop interface"),
    BAG_BOOL(path_s, if_resolved, "Interface resolved indicator"),
    BAG_TEXT(path_s, object, "Tracking object"),
    BAG_BOOL(path_s, object_resolved, "Object resolved indicator"),
    BAG_TEXT(path_s, exp_path, "Explicit path"),
    BAG_PTR(path_s, next_hop, addr, "Next-hop address"),
    BAG_BOOL(path_s, nh_resolved, "Next-hop resolved indicator"),
    BAG_U32(path_s, path_tag, "Protocol tag"),
    BAG_U32(path_s, path_flags, "Topology path flags"),
    BAG_U32(path_s, distance, "Administrative distance"),
    BAG_U32(path_s, ref_count, "Reference count"),
    BAG_U32(path_s, metric, "UCMP Metric"),
    BAG_U32(path_s, status, "Path Status"),
    BAG_U64(path_s, rib_time, "RIB add or delete time"),
    BAG_U32(path_s, version, "Path version"),
    BAG_TEXT(path_s, index, "OC index"),
    BAG_U32(path_s, local_label, "Route local Label"),
    BAG_U64(path_s, last_notif_time, "Last IM notification time"),
    BAG_U64(path_s, last_rib_time, "Last RIB notification time for nh"),
    BAG_U64(path_s, last_rib_result, "Last RIB batch result"),
    BAG_ENUM(path_s, last_bfd_state, bfd_state, "State of bfd session"),
    BAG_U64(path_s, last_bfd_time, "Last BFD notification time"),
    BAG_ENUM(path_s, path_state, explicit_path_state, "explicit path status"),
    BAG_U64(path_s, last_te_time, "Last TE notification time"),
    BAG_U32(path_s, algorithm, "FlexAlgo value, Valid only for ipv6_static"),
    BAG_BOOL(path_s, prefer_rib_over_ldp, "Give precedence to RIB over LDP"),
};
inline constexpr type path = BAG_STRUCT(7, IP_STATIC_BD_TEXT(path_bd), path_s, "A static path", path_fields);

using route_s = IP_STATIC_BD(route_bd);
// The paths are a count and a pointer to path records, whereas the event history lies inside the
// route record itself. The record holds no prefix, so a reader has to know from elsewhere which
// route it describes.
inline constexpr field route_fields[] = {
    BAG_TEXT(route_s, vrf_name, "VRF Name"),
    BAG_U32(route_s, table_id, "Table id of static route"),
    BAG_U32(route_s, afi, "AFI"),
    BAG_U32(route_s, safi, "SAFI"),
    BAG_U32(route_s, best_distance, "Administrative distance of best path"),
    BAG_U64(route_s, last_tdb_time, "Last event occured on the tdb"),
    BAG_ARR(route_s, paths, path, "Path(s) of the route"),
    BAG_EMBED(route_s, evt_hist, evt_hist_schema::info, "Event history of topology"),
};
inline constexpr type route = BAG_STRUCT(8, IP_STATIC_BD_TEXT(route_bd), route_s, "A static route", route_fields);

// prefix_len is a single byte here, so it takes BAG_U8; the member of the same name in addr_info
// is 32 bits wide and takes BAG_U32. The prefix is a pointer, not an address in place.
inline constexpr field path_addr_fields[] = {
    BAG_PTR(ip_static_path_addr_bd, prefix, addr, "The path's prefix address"),
    BAG_U8(ip_static_path_addr_bd, prefix_len, "The path's prefix length"),
    BAG_TEXT(ip_static_path_addr_bd, vrf_name, "VRF Name"),
};
// Shared element type for the paths arrays of the interface, next-hop, object, explicit path and
// SR policy records, so a change here alters the contents of all five.
inline constexpr type path_addr =
    BAG_STRUCT(9, "ip_static_path_addr_bd", ip_static_path_addr_bd, "Static address path", path_addr_fields);

// The address comes first and in place, so its size, 4 or 16 bytes, shifts the offsets of the
// members after it between the two builds.
inline constexpr field addr_info_fields[] = {
    IP_STATIC_BAG_ADDR(ip_static_addr_info_bd, addr, "IP address"),
    BAG_U32(ip_static_addr_info_bd, prefix_len, "Prefix length"),
    BAG_U32(ip_static_addr_info_bd, route_tag, "Static route tag"),
    BAG_U32(ip_static_addr_info_bd, flags, "Flags"),
    BAG_BOOL(ip_static_addr_info_bd, inactive, "Active/Inactive"),
    BAG_BOOL(ip_static_addr_info_bd, prefix_sid, "Prefix SID"),
};
// The name carries no family although the layout depends on it; a consumer cannot tell an IPv4
// from an IPv6 record by this name alone.
inline constexpr type addr_info =
    BAG_STRUCT(10, "ip_static_addr_info_bd", ip_static_addr_info_bd, "Static address route", addr_info_fields);

using idb_s = IP_STATIC_BD(idb_bd);
// state and last_if_state are decoded through interface_state, but im_state is shown as a plain
// number and must not be read with that enumeration. The two table id lists are arrays of bare
// 32-bit values, so they need only the built-in scalar and no record type. In the addr_info row
// the first name is the member and the second the element type.
inline constexpr field idb_fields[] = {
    BAG_TEXT(idb_s, vrf_name, "VRF Name"),
    BAG_U32(idb_s, table_id, "interface database table id"),
    BAG_U32(idb_s, afi, "AFI"),
    BAG_U32(idb_s, safi, "SAFI"),
    BAG_ENUM(idb_s, state, interface_state, "Interface state"),
    BAG_U32(idb_s, ifh, "Interface handle"),
    BAG_U64(idb_s, last_notif_time, "Last IM/VTR notification time"),
    BAG_ENUM(idb_s, last_if_state, interface_state, "Last IM notification state"),
    BAG_ARR(idb_s, paths, path_addr, "Paths referenced by this idb"),
    BAG_U32(idb_s, ref_count, "Reference count"),
    BAG_U32(idb_s, gl_ifh, "Global Interface handle"),
    BAG_U32(idb_s, im_state, "Interface manager state"),
    BAG_BOOL(idb_s, vtr_register, "Registration status with VTR"),
    BAG_ARR(idb_s, tblid_db, scalar_u32, "IDB Table ID"),
    BAG_ARR(idb_s, fr_tblid_db, scalar_u32, "FR Table ID"),
    BAG_ARR(idb_s, addr_info, addr_info, "IP address info"),
    BAG_EMBED(idb_s, evt_hist, evt_hist_schema::info, "Event history of interface"),
};
inline constexpr type idb = BAG_STRUCT(11, IP_STATIC_BD_TEXT(idb_bd), idb_s, "A static idb", idb_fields);

inline constexpr field fridb_fields[] = {
    BAG_TEXT(ip_static_fridb_bd, if_name, "Interface name"),
    BAG_U32(ip_static_fridb_bd, if_handle, "Interface handle"),
    BAG_ARR(ip_static_fridb_bd, tblid_db, scalar_u32, "Table ID database"),
};
// The name is a literal because the C struct has no family prefix; only its descriptor object
// does. IP_STATIC_BD_TEXT would give a name that matches no struct.
inline constexpr type fridb = BAG_STRUCT(12, "ip_static_fridb_bd", ip_static_fridb_bd, "A static fridb", fridb_fields);

// A record with one flag, used as the element of the next-hop record's bfds array.
inline constexpr field path_bfd_fields[] = {
    BAG_BOOL(ip_static_path_bfd_bd, enable, "TRUE if bfd is enabled"),
};
inline constexpr type path_bfd =
    BAG_STRUCT(13, "ip_static_path_bfd_bd", ip_static_path_bfd_bd, "A static bfd", path_bfd_fields);

using nhdb_s = IP_STATIC_BD(nhdb_bd);
// paths and bfds run in parallel: element i of bfds holds the setting for element i of paths. Each
// array has its own count and the schema does not tie them together, so the code that fills the
// record must keep both counts equal. With three paths, both counts are 3 even if BFD is enabled
// on only one.
inline constexpr field nhdb_fields[] = {
    BAG_TEXT(nhdb_s, vrf_name, "VRF Name"),
    BAG_U32(nhdb_s, table_id, "next-hop table id"),
    BAG_U32(nhdb_s, afi, "AFI"),
    BAG_U32(nhdb_s, safi, "SAFI"),
    BAG_ENUM(nhdb_s, state, nexthop_state, "Next-hop address state"),
    BAG_ENUM(nhdb_s, conn_state, nexthop_state, "Next-hop address connected state"),
    BAG_U32(nhdb_s, ifh, "Interface handleto which RIB resolves this"),
    BAG_U32(nhdb_s, conn_ifh, "Interface handle to which this is connected"),
    BAG_U32(nhdb_s, conn_ref_count, "Number of paths for which conn_state is resolved"),
    BAG_U32(nhdb_s, bfd_interval, "BFD hello interval"),
    BAG_U32(nhdb_s, bfd_multiplier, "BFD multiplier"),
    BAG_ENUM(nhdb_s, bfd_state, bfd_state, "State of bfd session"),
    BAG_U64(nhdb_s, last_rib_time, "Last RIB notification time"),
    BAG_ENUM(nhdb_s, last_rib_state, nexthop_state, "Last RIB notification state"),
    BAG_U64(nhdb_s, last_bfd_time, "Last BFD notification time"),
    BAG_ENUM(nhdb_s, last_bfd_state, bfd_state, "Last BFD notification state"),
    BAG_ARR(nhdb_s, paths, path_addr, "Paths referenced by this nhdb"),
    BAG_ARR(nhdb_s, bfds, path_bfd, "Paths bfd state"),
    BAG_EMBED(nhdb_s, evt_hist, evt_hist_schema::info, "Event history of next-hop"),
};
inline constexpr type nhdb = BAG_STRUCT(14, IP_STATIC_BD_TEXT(nhdb_bd), nhdb_s, "A static nhdb", nhdb_fields);

// Counts of transitions, not of sessions: a session that comes up, drops and comes up again gives
// 2 and 1.
inline constexpr field bfd_stat_fields[] = {
    BAG_U32(ip_static_nhdb_bfd_stat_bd, session_up_cnt, "# of state change to up"),
    BAG_U32(ip_static_nhdb_bfd_stat_bd, session_down_cnt, "# of state change to down"),
};
inline constexpr type bfd_stat = BAG_STRUCT(15, "ip_static_nhdb_bfd_stat_bd", ip_static_nhdb_bfd_stat_bd,
                                            "BFD session stats", bfd_stat_fields);

using nhdb_bfd_s = IP_STATIC_BD(nhdb_bfd_bd);
// The counters and the source address are embedded, not pointed to, so they are present in every
// record and cannot be NULL. A session without a source address has to be recognised by other
// fields, such as bfd_multihop.
inline constexpr field nhdb_bfd_fields[] = {
    BAG_TEXT(nhdb_bfd_s, vrf_name, "VRF Name"),
    BAG_U32(nhdb_bfd_s, table_id, "next-hop bfd table id"),
    BAG_U32(nhdb_bfd_s, afi, "AFI"),
    BAG_U32(nhdb_bfd_s, safi, "SAFI"),
    BAG_U32(nhdb_bfd_s, ifh, "Interface handle"),
    BAG_U32(nhdb_bfd_s, bfd_interval, "BFD hello interval"),
    BAG_U32(nhdb_bfd_s, bfd_multiplier, "BFD multiplier"),
    BAG_BOOL(nhdb_bfd_s, bfd_multihop, "BFD multihop"),
    BAG_ENUM(nhdb_bfd_s, bfd_state, bfd_state, "State of bfd session"),
    BAG_EMBED(nhdb_bfd_s, bfd_stat, bfd_stat, "Stat of bfd session"),
    IP_STATIC_BAG_ADDR(nhdb_bfd_s, bfd_source, "Multihop session source IP"),
};
inline constexpr type nhdb_bfd =
    BAG_STRUCT(16, IP_STATIC_BD_TEXT(nhdb_bfd_bd), nhdb_bfd_s, "A static nhdb bfd session", nhdb_bfd_fields);

// Both the VRF and the table are given by name as well as the table by id; either text may be
// NULL.
inline constexpr field colocation_node_fields[] = {
    BAG_TEXT(ip_static_colocation_node_bd, vrf_name, "VRF Name"),
    BAG_TEXT(ip_static_colocation_node_bd, table_name, "Table Name"),
    BAG_U32(ip_static_colocation_node_bd, table_id, "colocation table id"),
    BAG_U32(ip_static_colocation_node_bd, ref_count, "Refrence Count"),
};
inline constexpr type colocation_node = BAG_STRUCT(17, "ip_static_colocation_node_bd", ip_static_colocation_node_bd,
                                                   "A static co-location node", colocation_node_fields);

// The whole record is one array, so a table that depends on no other is a count of 0, not a
// missing record.
inline constexpr field colocation_fields[] = {
    BAG_ARR(ip_static_colocation_bd, colocation, colocation_node, "Colocation List of table"),
};
inline constexpr type colocation = BAG_STRUCT(18, "ip_static_colocation_bd", ip_static_colocation_bd,
                                              "A static co-location list", colocation_fields);

// Identifies a table without any state or history; afi and safi are plain numbers with no
// enumeration to name them.
inline constexpr field tdb_fields[] = {
    BAG_TEXT(ip_static_tdb_bd, vrf_name, "VRF Name"),
    BAG_TEXT(ip_static_tdb_bd, table_name, "Table Name"),
    BAG_U32(ip_static_tdb_bd, table_id, "table id in table database"),
    BAG_U32(ip_static_tdb_bd, afi, "AFI"),
    BAG_U32(ip_static_tdb_bd, safi, "SAFI"),
};
inline constexpr type tdb = BAG_STRUCT(19, "ip_static_tdb_bd", ip_static_tdb_bd, "A static tdb", tdb_fields);

using otdb_s = IP_STATIC_BD(otdb_bd);
// The record has no member for the object's name, only its state and the paths that use it. As
// state and last_ot_state share an enumeration, the current state and the last notified one can be
// compared directly.
inline constexpr field otdb_fields[] = {
    BAG_ENUM(otdb_s, state, object_state, "Object state"),
    BAG_U64(otdb_s, last_ot_time, "Last OT notification time"),
    BAG_ENUM(otdb_s, last_ot_state, object_state, "Last OT notification state"),
    BAG_ARR(otdb_s, paths, path_addr, "Paths referenced by this otdb"),
};
inline constexpr type otdb = BAG_STRUCT(20, IP_STATIC_BD_TEXT(otdb_bd), otdb_s, "A static otdb", otdb_fields);

using tedb_s = IP_STATIC_BD(tedb_bd);
// flags and ref_count go through BAG_MARKED here and in ptv_db_fields, while the 32-bit ref_count
// of the path and interface records uses BAG_U32. Keep that difference when copying rows from one
// table to another. Both state rows count up as 1.
inline constexpr field tedb_fields[] = {
    BAG_ENUM(tedb_s, state, explicit_path_state, "Explicit path state"),
    BAG_U32(tedb_s, tunnel_ifh, "Tunnel interface handle"),
    BAG_U32(tedb_s, binding_label, "Explicit path Binding label"),
    BAG_MARKED(tedb_s, flags, "Flags"),
    BAG_MARKED(tedb_s, ref_count, "Reference count"),
    BAG_U64(tedb_s, last_te_time, "Last TE notification time"),
    BAG_ENUM(tedb_s, last_te_state, explicit_path_state, "Last TE notification state"),
    BAG_ARR(tedb_s, paths, path_addr, "Paths referenced by this tedb"),
};
inline constexpr type tedb = BAG_STRUCT(21, IP_STATIC_BD_TEXT(tedb_bd), tedb_s, "A static tedb", tedb_fields);

using ptv_db_s = IP_STATIC_BD(ptv_db_bd);
// Parallel to tedb_fields in shape, but with its own interface handle member and with
// sr_policy_state for both state rows. The two enumerations share their numbers, so naming the
// wrong one would still compile and would show only in the value texts.
inline constexpr field ptv_db_fields[] = {
    BAG_ENUM(ptv_db_s, state, sr_policy_state, "Segment Routing Policy state"),
    BAG_U32(ptv_db_s, srte_ifh, "SRTE interface handle"),
    BAG_U32(ptv_db_s, binding_label, "SR Policy Binding label"),
    BAG_MARKED(ptv_db_s, flags, "Flags"),
    BAG_MARKED(ptv_db_s, ref_count, "Reference count"),
    BAG_U64(ptv_db_s, last_policy_time, "Last SR Policy notification time"),
    BAG_ENUM(ptv_db_s, last_policy_state, sr_policy_state, "Last SR Policy  notification state"),
    BAG_ARR(ptv_db_s, paths, path_addr, "Paths referenced by this SR Policy DB"),
};
// The last number of the set: 7 to 22 makes 16 records, matching the array in
// bag_register_all_ip_static_bags. A type added here reaches the registration only if it also gets
// a descriptor object and an entry in that array.
inline constexpr type ptv_db =
    BAG_STRUCT(22, IP_STATIC_BD_TEXT(ptv_db_bd), ptv_db_s, "A static SR policy DB", ptv_db_fields);

}  // namespace ip_static_schema
