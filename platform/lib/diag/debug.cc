// Debug options of this process.
//
// It keeps, per flag array, how many entries were filled, and per registered
// path the array behind it. Nothing here tests an option on a component's
// behalf: components read the `enabled` word themselves. Switching an option
// (debug_switch, or a switch from platformctl arriving through the process's
// event loop) writes that word. Registrations are told to platformd's debug
// service (diag_client); without platformd they stay local.
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "debug.h"
#include "diag_client.h"

namespace {

// Counts the terminator, so the longest accepted path has 255 characters.
constexpr size_t debug_path_max = 256;
constexpr std::string_view debug_root = "/debug/";

// The array is borrowed, not copied: it must stay valid while registered, because switches write
// into it. count is fixed at registration.
struct registration {
    std::string path;
    debug_event_t *array;
    uint32_t count;
    event_manager_t *evm;
};

// Guards the tables and the sink below. It is released before any call into diag_client or a sink,
// so it is never held together with the diagnostics channel's own lock.
std::mutex debug_lock;
// Holds the highest filled index plus one, so gaps are possible until array_complete has checked.
// Cleanup leaves the entry, which lets the same array be registered again.
std::unordered_map<debug_event_t *, uint32_t> filled_counts;
std::vector<registration> registrations;
debug_sink_fn debug_sink;
void *debug_sink_ctx;

bool plain_text(std::string_view s)
{
    // The casts matter: the ctype functions are undefined for negative char values.
    for (char c : s)
        if (isspace(static_cast<unsigned char>(c)) || iscntrl(static_cast<unsigned char>(c)))
            return false;
    return s.find("..") == std::string_view::npos && s.find("//") == std::string_view::npos;
}

bool option_name_valid(const char *name)
{
    if (name == nullptr)
        return false;
    // A name that would fill the whole field is refused, so the later copy never truncates.
    // Slashes are allowed inside but not at the ends, since the path already ends in one.
    std::string_view n(name, strnlen(name, sizeof(debug_event_t::name)));
    return !n.empty() && n.size() < sizeof(debug_event_t::name) && n.front() != '/' && n.back() != '/' &&
           plain_text(n);
}

bool path_valid(const char *path)
{
    if (path == nullptr)
        return false;
    // "/debug/ip/" passes; "/debug/" has nothing after the root and "/debug/ip" lacks the final
    // slash. The bounded length also stops the scan of an overlong string.
    std::string_view p(path, strnlen(path, debug_path_max));
    return p.size() < debug_path_max && p.size() > debug_root.size() && p.substr(0, debug_root.size()) == debug_root &&
           p.back() == '/' && plain_text(p);
}

// Entries 0 to count-1 of `array` must all have been filled for it.
bool array_complete(debug_event_t *array, uint32_t count)
{
    // If entries 0 and 2 were filled, count is 3 and the check fails until entry 1 is filled as
    // well.
    for (uint32_t i = 0; i < count; i++)
        if (array[i].state != DEBUG_EVENT_READY || array[i].array != array || array[i].index != i)
            return false;
    return true;
}

// The caller holds debug_lock, and must not keep the pointer past a change to the vector, which
// can move its elements.
registration *find_path_locked(std::string_view path)
{
    for (registration &r : registrations)
        if (r.path == path)
            return &r;
    return nullptr;
}

const registration *find_array_locked(const debug_event_t *array)
{
    // An array may be registered under several paths; the earliest one still registered is found.
    for (const registration &r : registrations)
        if (r.array == array)
            return &r;
    return nullptr;
}

debug_event_t *find_option_locked(std::string_view option_path)
{
    for (registration &r : registrations) {
        // Also skips paths longer than the option path, so the next substr stays in range. A
        // prefix match without the name goes on searching: "/debug/ip/static/x" is tried as
        // "static/x" under "/debug/ip/", then as "x" under "/debug/ip/static/".
        if (option_path.substr(0, r.path.size()) != r.path)
            continue;
        std::string_view name = option_path.substr(r.path.size());
        for (uint32_t i = 0; i < r.count; i++)
            if (name == r.array[i].name)
                return &r.array[i];
    }
    return nullptr;
}

bool debug_forget(std::string_view path)
{
    std::lock_guard<std::mutex> guard(debug_lock);
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->path == path) {
            registrations.erase(it);
            return true;
        }
    }
    return false;
}

// Writes an option's word; false when no registration has the option.
bool debug_set_option(std::string_view option_path, bool on)
{
    std::lock_guard<std::mutex> guard(debug_lock);
    debug_event_t *event = find_option_locked(option_path);
    if (event == nullptr)
        return false;
    // Atomic because components read the word without the lock; relaxed because it orders no other
    // data.
    __atomic_store_n(&event->enabled, on ? 1u : 0u, __ATOMIC_RELAXED);
    return true;
}

}  // namespace

// Seam: test_ip_static_debug replaces this with its own definition.
extern "C" ekkono debug_init_event(debug_event_t *event, debug_event_t *array, uint32_t index, uint32_t level,
                                   const char *name, uint32_t flags)
{
    if (event == nullptr || array == nullptr || event != array + index || !option_name_valid(name))
        return EINVAL;
    // This clears the enabled word too, so filling an entry again switches it off.
    memset(event, 0, sizeof(*event));
    event->array = array;
    event->index = index;
    event->level = level;
    event->flags = flags;
    snprintf(event->name, sizeof(event->name), "%s", name);
    event->state = DEBUG_EVENT_READY;
    std::lock_guard<std::mutex> guard(debug_lock);
    uint32_t &count = filled_counts[array];
    // Entries may be filled in any order: index 4 makes the count 5, and a later index 1 leaves it
    // there.
    if (index + 1 > count)
        count = index + 1;
    return 0;
}

// Seam: test_ip_static_debug replaces this with its own definition.
extern "C" ekkono debug_register(const char *path, debug_event_t *array, event_manager_t *evm, void *, void *,
                                 uint32_t, uint32_t)
{
    if (!path_valid(path) || array == nullptr)
        return EINVAL;
    std::unique_lock<std::mutex> guard(debug_lock);
    auto it = filled_counts.find(array);
    if (it == filled_counts.end() || !array_complete(array, it->second))
        return EINVAL;
    if (find_path_locked(path) != nullptr)
        return EEXIST;
    // Added before platformd is told, so a switch that arrives during the announcement already
    // finds its option.
    registrations.push_back({path, array, it->second, evm});
    std::vector<std::pair<std::string, bool>> options;
    // A snapshot of names and states, so the announcement can run without the lock.
    for (uint32_t i = 0; i < it->second; i++)
        options.emplace_back(array[i].name, array[i].enabled != 0);
    guard.unlock();

    // platformd may refuse the registration; the process then has none.
    ekkono rc = diag_debug_announce(path, options, evm);
    if (rc != 0)
        debug_forget(path);
    return rc;
}

extern "C" ekkono debug_cleanup(const char *path)
{
    // platformd is told only if the path was registered here.
    if (path == nullptr || !debug_forget(path))
        return ENOENT;
    diag_debug_withdraw(path);
    return 0;
}

extern "C" int dprint(const debug_event_t *event, int /*level*/, int /*flags*/, const char *format, ...)
{
    if (event == nullptr || format == nullptr)
        return -1;
    // Longer messages are cut to 1023 characters. Neither the enabled word nor the level is
    // tested, so the caller decides whether to print.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);

    std::unique_lock<std::mutex> guard(debug_lock);
    if (debug_sink != nullptr) {
        // Sink and context are copied so the call runs unlocked; a sink may then call back into
        // this module without deadlocking on the non-recursive mutex.
        debug_sink_fn sink = debug_sink;
        void *ctx = debug_sink_ctx;
        guard.unlock();
        sink(event, text, ctx);
        return 0;
    }
    // An event whose array is not registered is still printed, with its name alone.
    const registration *r = find_array_locked(event->array);
    std::string path = r != nullptr ? r->path : std::string();
    guard.unlock();
    fprintf(stderr, "debug %s%s: %s\n", path.c_str(), event->name, text);
    return 0;
}

extern "C" ekkono debug_switch(const char *option_path, int on)
{
    if (option_path == nullptr)
        return EINVAL;
    if (!debug_set_option(option_path, on != 0))
        return ENOENT;
    // Reported after the local write, so that a replay to a new daemon carries the current state.
    diag_debug_state(option_path, on != 0);
    return 0;
}

void debug_apply_switch(const std::string &option_path, bool on)
{
    // Unlike debug_switch, nothing is reported back, as the request came from platformd. A switch
    // for an option no longer registered is dropped.
    debug_set_option(option_path, on);
}

extern "C" void debug_set_sink(debug_sink_fn sink, void *ctx)
{
    std::lock_guard<std::mutex> guard(debug_lock);
    debug_sink = sink;
    debug_sink_ctx = ctx;
}

std::vector<debug_option_view> debug_list_options()
{
    std::lock_guard<std::mutex> guard(debug_lock);
    std::vector<debug_option_view> out;
    for (const registration &r : registrations)
        for (uint32_t i = 0; i < r.count; i++)
            out.push_back({r.path + r.array[i].name, __atomic_load_n(&r.array[i].enabled, __ATOMIC_RELAXED) != 0});
    return out;
}
