// Small parse trees shaped like the route process's: an operational tree
// and a configuration route tree, with callbacks that record what they saw.
#pragma once
#include <string>
#include <vector>

#include "kestore.h"

namespace kestore_test {

// What a callback saw of its request.
struct seen_request {
    std::string callback;
    std::vector<std::string> keys;  // text of each present key from index 2; "-" for absent
    std::string filter;
    uint32_t flags = 0;
    uint32_t absent = 0;      // configuration callbacks: the path's absent mask
    std::string value;        // configuration callbacks: old and new tuple as read
    std::vector<std::string> typed;  // every key with its type: "t:red", "n:2", "a6:2001:db8::", "-"
};
extern std::vector<seen_request> seen;
// Called with each request as it is recorded (a test program prints them).
extern void (*on_seen)(const seen_request &);

std::vector<std::string> key_texts(const kestore_path_t &path);
std::vector<std::string> key_values(const kestore_path_t &path);

// Operational tree:
//   (root)                              list: root_list
//   vrf/{vrf}/{table}/{afi}/{safi}/topology/{address},{length}   get/list/datalist: topo_*
//   table/{id}                          get/list/datalist: table_*
//   table/{id}/{name}                   list: table_name_list
//   table_events/{id}                   get/datalist: evt_*
extern const zorb_data_td oper_tree;

// Configuration route tree, relative to "/cfg/gl/static/":
//   router/ord_d/{vrf}/address/ipv6/{safi}/ord_c/{table}/route/{prefix}/{len}/{x},{nhvrf}/nexthop/{if}/{nh}/{exp}/{sr}
// and the maximum: router/max/ipv6. Verify refuses an item whose new value
// has distance (field 3) 255; apply fails (KESTORE_ERR_TUPLE) on one whose
// new value has distance 254.
constexpr int32_t APPLY_FAILS_DISTANCE = 254;
extern const zorb_data_td cfg_route_tree;
extern const zorb_data_td cfg_max_tree;

}  // namespace kestore_test
