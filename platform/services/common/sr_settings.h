// Platform settings that platformd holds and the platform queries read.
//
// Each setting has a name (what platformctl get/set and the queries use), a
// kind and a documented default. A service that needs a further setting adds
// a field and one row to the table in sr_settings.cc.
#pragma once
#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sr_control_proto.h"
#include "sr_procmgr_proto.h"

struct sr_settings {
    uint32_t node_id = SR_DEFAULT_NODE_ID;                // this node's id
    std::string node_name = SR_DEFAULT_NODE_NAME;         // name of the node with node_id
    uint32_t qdl_supported = SR_DEFAULT_QDL_SUPPORTED;    // selective table download
    uint32_t max_lb_paths = SR_DEFAULT_MAX_LB_PATHS;      // maximum load-balancing paths
    uint32_t satellite_mode = SR_DEFAULT_SATELLITE_MODE;  // the router runs in satellite mode
    uint32_t node_role = SR_DEFAULT_NODE_ROLE;            // role given to processes that register (1 active, 2 standby)
    uint32_t upgrade_role = SR_DEFAULT_UPGRADE_ROLE;      // upgrade role given to processes that register (1 primary, 2 secondary)
    uint32_t bfd_v6_supported = SR_DEFAULT_BFD_V6_SUPPORTED;  // BFD sessions over IPv6 can run

    // Sets a setting from its text; false with a reason for an unknown name
    // or a value that does not parse.
    bool set(std::string_view name, std::string_view value, std::string *why);
    // The setting's text, false for an unknown name.
    bool get(std::string_view name, std::string *value) const;
    // Every setting as (name, text), in table order.
    std::vector<std::pair<std::string, std::string>> list() const;
};

// A 32-bit number written in decimal or 0x-hexadecimal; false if it is not one.
bool sr_parse_u32(std::string_view text, uint32_t *out);
