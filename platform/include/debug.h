// Debug options: named switches that turn a component's debug output on and
// off while it runs.
//
// A component keeps an array of 192-byte flag entries, one per option. It
// fills each with debug_init_event() and then registers the array under a
// path such as "/debug/local/ipv6/" with debug_register(); an option is then
// addressed as the path followed by its name ("/debug/local/ipv6/rib/routes").
// An option is on while its entry's `enabled` word is nonzero; the component
// tests that word itself and calls dprint() only when it is on, so a line
// whose option is off costs one load. Switches made from outside the process
// arrive as events on the process's event manager and change the word from
// the loop's thread.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct debug_event {
    uint64_t state;    // DEBUG_EVENT_READY once filled
    uint64_t enabled;  // nonzero while the option is on
    struct debug_event *array;
    uint32_t index;
    uint32_t level;
    uint32_t flags;
    uint32_t reserved0;
    char name[128];
    uint64_t reserved[3];
} debug_event_t;

#define DEBUG_EVENT_READY 0x6465627567u

// Fills `event`, which must be array[index], for the option `name` (a
// relative path such as "rib/routes"), initially off. EINVAL for a bad name
// or a slot that is not array[index].
ekkono debug_init_event(debug_event_t *event, debug_event_t *array, uint32_t index, uint32_t level,
                        const char *name, uint32_t flags);
// Registers the filled entries of `array` (index 0 up to the highest index
// filled, every one of them filled) under `path` ("/debug/.../", ending in
// '/'). Switches from outside reach the process through `evm`. The path is
// copied. The four reserved arguments are 0. The registration is told to
// platformd, so that platformctl can list and switch the options; without
// platformd it stays local. EINVAL for a bad path or array, EEXIST for a path
// already registered, or platformd's code when its debug service refused.
ekkono debug_register(const char *path, debug_event_t *array, event_manager_t *evm, void *reserved1,
                      void *reserved2, uint32_t reserved3, uint32_t reserved4);
// Withdraws a registration; its options keep their last state. ENOENT for
// an unknown path.
ekkono debug_cleanup(const char *path);
// Prints one debug line of `event`'s option (callers test the option first).
// The line goes to standard error as "debug <option>: <text>", or to the
// capture sink when one is set.
int dprint(const debug_event_t *event, int level, int flags, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Switches the option named by its full path ("/debug/local/ipv6/rib/routes")
// in this process (and tells platformd). ENOENT when no registration has that
// option.
ekkono debug_switch(const char *option_path, int on);

// Tests capture debug lines: while a sink is set, lines go to it instead of
// standard error. A null sink restores standard error.
typedef void (*debug_sink_fn)(const debug_event_t *event, const char *text, void *ctx);
void debug_set_sink(debug_sink_fn sink, void *ctx);

#ifdef __cplusplus
}

#include <string>
#include <vector>

struct debug_option_view {
    std::string path;  // full path of the option
    bool on;
};
// Every option this process registered, in registration and index order.
std::vector<debug_option_view> debug_list_options();

static_assert(sizeof(debug_event_t) == 192, "a debug flag entry is 192 bytes");
static_assert(__builtin_offsetof(debug_event_t, enabled) == 8, "the second word tells whether the option is on");
#endif
