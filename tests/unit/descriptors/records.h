// Every record of the build with its compile-time schema: the 16
// route-process records, the overlay records and the event-history records.
#pragma once
#include <vector>

#include "bag_schema.h"
#include "evt_hist_bags_schema.h"
#include "ip_static_bags_schema.h"
#include "ip_static_ocni_bags_schema.h"

// Pairs the descriptor that the codec and the printer take with the schema model that gives a
// record's size and fields, so one table can drive generic tests. Both pointers refer to objects
// defined elsewhere; a case owns neither.
struct record_case {
    const bag_descriptor_td *descriptor;
    const bag_schema::type *model;
};

inline const std::vector<record_case> &route_records()
{
    // Built once on the first call and shared afterwards. The order matters: the descriptor tests
    // walk this list by index beside their expected names and the name table exported by the route
    // library, so a new record must take the same place in each.
    static const std::vector<record_case> cases = {
        {&IP_STATIC_BD(path_bd_bag), &ip_static_schema::path},
        {&IP_STATIC_BD(route_bd_bag), &ip_static_schema::route},
        {&ip_static_path_addr_bd_bag, &ip_static_schema::path_addr},
        {&ip_static_addr_info_bd_bag, &ip_static_schema::addr_info},
        {&IP_STATIC_BD(idb_bd_bag), &ip_static_schema::idb},
        {&IP_STATIC_BD(fridb_bd_bag), &ip_static_schema::fridb},
        {&ip_static_path_bfd_bd_bag, &ip_static_schema::path_bfd},
        {&IP_STATIC_BD(nhdb_bd_bag), &ip_static_schema::nhdb},
        {&ip_static_nhdb_bfd_stat_bd_bag, &ip_static_schema::bfd_stat},
        {&IP_STATIC_BD(nhdb_bfd_bd_bag), &ip_static_schema::nhdb_bfd},
        {&ip_static_colocation_node_bd_bag, &ip_static_schema::colocation_node},
        {&ip_static_colocation_bd_bag, &ip_static_schema::colocation},
        {&ip_static_tdb_bd_bag, &ip_static_schema::tdb},
        {&IP_STATIC_BD(otdb_bd_bag), &ip_static_schema::otdb},
        {&IP_STATIC_BD(tedb_bd_bag), &ip_static_schema::tedb},
        {&IP_STATIC_BD(ptv_db_bd_bag), &ip_static_schema::ptv_db},
    };
    return cases;
}

inline const std::vector<record_case> &all_records()
{
    // The lambda copies the route list and appends to the copy, so route_records() keeps its 16
    // entries and this list has 16 + 9 = 25, route records first.
    static const std::vector<record_case> cases = [] {
        std::vector<record_case> all = route_records();
        all.push_back({&overlay_ocni_state_bag, &ocni_schema::state});
        all.push_back({&overlay_ocni_static_state_bag, &ocni_schema::static_state});
        all.push_back({&overlay_ocni_next_hop_bag, &ocni_schema::next_hop});
        all.push_back({&OVERLAY_OCNI_TABLES(state_bag), &ocni_schema::tables});
        all.push_back({&evt_hist_entry_bag, &evt_hist_schema::entry});
        all.push_back({&evt_hist_info_bag, &evt_hist_schema::info});
        all.push_back({&evt_cfg_entry_bag, &evt_hist_schema::cfg_entry});
        all.push_back({&evt_class_info_bag, &evt_hist_schema::class_info});
        all.push_back({&ic_bag_cnt_bag, &evt_hist_schema::counter});
        return all;
    }();
    return cases;
}
