// Descriptor library of the OpenConfig local-routing overlay records,
// libocbags, set "ocni_local_routing_oper", version 1.0.
#include "ip_static_ocni_bags_schema.h"

using namespace ocni_schema;

// Exports the set's name, its three records at version 1.0, the types they embed and their
// sub-type tables, all taken from the schemas in ocni_schema, so a new record needs its entry in
// the set list as well as its own export lines.
BAG_EXPORT_FILENAME("ocni_local_routing_oper")
BAG_EXPORT_SET(ocni_local_routing_oper, state.name, static_state.name, next_hop.name)

BAG_EXPORT_RECORD(overlay_ocni_state, state, 1, 0, 1_0)
BAG_EXPORT_RECORD(overlay_ocni_static_state, static_state, 1, 0, 1_0)
BAG_EXPORT_RECORD(overlay_ocni_next_hop, next_hop, 1, 0, 1_0)

BAG_EXPORT_TYPE(interface_ref_, interface_ref, 1_0)
BAG_EXPORT_TYPE(interface_ref_state_, interface_ref_state, 1_0)
BAG_EXPORT_TYPE(state_, next_hop_state, 1_0)

BAG_EXPORT_SUBTYPES(overlay_ocni_state, state, 1_0)
BAG_EXPORT_SUBTYPES(overlay_ocni_static_state, static_state, 1_0)
BAG_EXPORT_SUBTYPES(overlay_ocni_next_hop, next_hop, 1_0)
