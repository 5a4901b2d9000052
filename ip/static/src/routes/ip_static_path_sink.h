// Where the modules that decide a path's fate hand it on: the topology, the
// next hops and the interfaces offer a path for installation, withdraw it,
// and ask for the notifications of a next hop through this one table. The
// RIB client implements it (rib/ip_static_rib.cc) and is the process's sink;
// tests put a table of their own in its place and restore the RIB client's
// when they end.
#pragma once
#include "ip_static_common.h"

struct ip_static_tdb_td;
struct ip_static_path_td;
struct ip_static_route_td;
// Which resolution of a next hop (nexthops/ip_static_nhdb.h).
enum ip_static_nhdb_source_td : uint32_t;

typedef struct ip_static_path_sink_td {
    // A path may be installed (again): offer it at its route's best distance.
    ekkono (*new_path)(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
    // A path may no longer be installed: withdraw it.
    ekkono (*old_path)(struct ip_static_tdb_td *tdb, struct ip_static_path_td *path);
    // Notifications of the route that resolves a next hop, wanted or no longer.
    ekkono (*next_hop_register)(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr);
    ekkono (*next_hop_unregister)(struct ip_static_tdb_td *tdb, const ip_static_addr_td *addr);
    // Whether the RIB resolves the path's next hop on interface `ifh` by the
    // other resolution source `source` as well.
    bool (*resolved_by)(struct ip_static_path_td *path, uint32_t ifh, enum ip_static_nhdb_source_td source);
    // A route's local label changed: send the route again.
    ekkono (*route_local_label)(struct ip_static_tdb_td *tdb, struct ip_static_route_td *route);
    // A path is freed: whatever the RIB still owes it is kept without it.
    void (*path_gone)(struct ip_static_path_td *path);
    // The end of a batch of changes: send what was queued (all tables when
    // `tdb` is null); `place` names the caller in the trace.
    ekkono (*batch_complete)(struct ip_static_tdb_td *tdb, const char *place);
} ip_static_path_sink_td;

#ifdef __cplusplus
extern "C" {
#endif

// The process's sink; never null.
extern const ip_static_path_sink_td *ip_static_path_sink;

#ifdef __cplusplus
}
#endif
