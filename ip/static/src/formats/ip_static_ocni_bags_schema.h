// Schemas of the OpenConfig overlay records. Local-routing set: 1 the text
// leaf, 2 protocol state, 3 static-route state, 4 next-hop state, 6 interface
// reference state, 8 interface reference, 10 next hop. Tables set: 1 the text
// leaf, 2 its state, 4 the tables record. The descriptor objects
// (ip_static_ocni_bags.cc) and the descriptor libraries libocbags,
// libocbags4t and libocbags6t are produced from these tables.
#pragma once
#include "bag_schema.h"
#include "ip_static_ocni_bags.h"

namespace ocni_schema {

using namespace bag_schema;

// Both sets use this leaf. Its value is a pointer to characters, so the size is that of a pointer
// and not of the text. The schemas are put together from the inside out: a nested type has to be
// defined before the field table that embeds it.
inline constexpr type text_leaf = scalar(1, "__yang2bag_string", code::text, sizeof(const char *));

// --- local routing ------------------------------------------------------------

inline constexpr field state_fields[] = {
    BAG_PTR(overlay_ocni_state, Identifier, text_leaf, "The protocol identifier for the instance"),
    BAG_PTR(overlay_ocni_state, Name, text_leaf, "A unique name for the protocol instance"),
    BAG_PTR(overlay_ocni_state, Enabled, scalar_bool,
            "A boolean value indicating whether the local protocol instance is enabled."),
    BAG_PTR(overlay_ocni_state, DefaultMetric, scalar_u32,
            "Metric given to the routes of the protocol instance when they carry none"),
};
// Type numbers are unique only within a set: the tables set further down uses 2 and 4 again for
// other structs.
inline constexpr type state = BAG_STRUCT(2, "overlay_ocni_state", overlay_ocni_state,
                                         "State parameters relating to the routing protocol instance", state_fields);

// Both leaves are text, so a tag has to be formatted as a string before it can go into the record.
inline constexpr field static_state_fields[] = {
    BAG_PTR(overlay_ocni_static_state, Prefix, text_leaf, "Destination prefix of the static route"),
    BAG_PTR(overlay_ocni_static_state, SetTag, text_leaf, "Tag value carried by the static route"),
};
inline constexpr type static_state = BAG_STRUCT(3, "overlay_ocni_static_state", overlay_ocni_static_state,
                                                "Operational state data for static routes", static_state_fields);

inline constexpr field next_hop_state_fields[] = {
    BAG_PTR(ocni_next_hop_state_bd, Index, text_leaf, "Key of the next-hop within its static route"),
    BAG_PTR(ocni_next_hop_state_bd, NextHop, text_leaf,
            "Address the route forwards to, or the forwarding action taken in its place"),
    BAG_PTR(ocni_next_hop_state_bd, Metric, scalar_u32, "Metric of the next-hop"),
};
// The tables set has a nested type named "state_" too, so the name alone does not identify a
// struct; the set and the type number do.
inline constexpr type next_hop_state =
    BAG_STRUCT(4, "state_", ocni_next_hop_state_bd, "", next_hop_state_fields);

inline constexpr field interface_ref_state_fields[] = {
    BAG_PTR(ocni_interface_ref_state_bd, Interface, text_leaf, "Interface the next-hop refers to"),
    BAG_PTR(ocni_interface_ref_state_bd, Subinterface, scalar_u32,
            "Subinterface of that interface the next-hop refers to"),
};
inline constexpr type interface_ref_state =
    BAG_STRUCT(6, "interface_ref_state_", ocni_interface_ref_state_bd, "", interface_ref_state_fields);

// BAG_EMBED and not BAG_PTR, because State lies in the struct by value. This level cannot be left
// out itself: a next hop without an interface shows it only by NULL leaves further in.
inline constexpr field interface_ref_fields[] = {
    BAG_EMBED(ocni_interface_ref_bd, State, interface_ref_state, "Operational state for interface-ref"),
};
inline constexpr type interface_ref =
    BAG_STRUCT(8, "interface_ref_", ocni_interface_ref_bd, "", interface_ref_fields);

// Both parts are held by value, so a next hop is one flat struct of five leaf pointers: Index,
// NextHop, Metric, Interface and Subinterface.
inline constexpr field next_hop_fields[] = {
    BAG_EMBED(overlay_ocni_next_hop, State, next_hop_state,
              "Operational state parameters relating to the next-hop entry"),
    BAG_EMBED(overlay_ocni_next_hop, InterfaceRef, interface_ref, "Reference to an interface or subinterface"),
};
inline constexpr type next_hop =
    BAG_STRUCT(10, "overlay_ocni_next_hop", overlay_ocni_next_hop,
               "A list of next-hops to be utilised for the static route being specified.", next_hop_fields);

// --- tables -------------------------------------------------------------------

#define OCNI_TABLES_TEXT "Check for enabled IPv4 and IPv6 static routes"

inline constexpr field tables_state_fields[] = {
    BAG_PTR(ocni_tables_state_bd, Protocol, text_leaf, OCNI_TABLES_TEXT),
    BAG_PTR(ocni_tables_state_bd, AddressFamily, text_leaf, OCNI_TABLES_TEXT),
};
inline constexpr type tables_state = BAG_STRUCT(2, "state_", ocni_tables_state_bd, "", tables_state_fields);

using tables_s = OVERLAY_OCNI_TABLES(state);
inline constexpr field tables_fields[] = {
    BAG_EMBED(tables_s, State, tables_state,
              "Operational state parameters relating to the protocol and address-family"),
};
// The record name is made from the macro, so it follows the build: the IPv4 build gets
// overlay_ocni_ipv4_tables_state. The alias tables_s gives the field and struct macros a plain
// type name for that same struct.
inline constexpr type tables =
    BAG_STRUCT(4, BAG_STR(OVERLAY_OCNI_TABLES(state)), tables_s, OCNI_TABLES_TEXT, tables_fields);

}  // namespace ocni_schema
