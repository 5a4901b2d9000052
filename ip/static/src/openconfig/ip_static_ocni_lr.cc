// OpenConfig local-routing overlay.
//
// Stub: the local-routing overlay fills this in; the start does nothing.
#include "ip_static_ocni_lr.h"

#include "ip_static_topology.h"

ekkono ip_static_dpx_kestore_telemetry_init(event_manager_t * /*event_manager*/, const char * /*name_prefix*/,
                                            ip_static_main_context_td * /*context*/)
{
    return 0;
}

// Stub: the OpenConfig overlay fills in the generated keys; until then the
// path keeps the index it was given.
void ocni_lr_telemetry_index_key_generate(struct ip_static_path_td *path, const char *index)
{
    ip_static_topology_path_set_index(path, index);
}
