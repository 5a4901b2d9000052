// Table database: one record per table the process knows, keyed by id and by names.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "event_manager.h"
#include "evt_hist.h"
#include "ip_static_common.h"
#include "ip_static_main.h"

ekkono ip_static_tdb_init(void);
ekkono ip_static_tdb_evt_hist_init(void);
extern evt_hist_class_t *ip_static_tdb_events;

// The table record (filled in by the table database).
struct ip_static_tdb_td;

// Walk callbacks stop the walk by returning nonzero; the walk returns that value.
typedef int (*ip_static_tdb_walk_fn)(struct ip_static_tdb_td *tdb, va_list ap);
int ip_static_tdb_walk(ip_static_tdb_walk_fn fn, ...);
