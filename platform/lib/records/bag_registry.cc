// Registration of record sets: a set is opened, its descriptors are checked
// and collected, and the set becomes known by record name only when it is
// closed; an aborted set leaves nothing behind. Registering a record name
// again is accepted when the descriptor describes the same record (name,
// version, library and schema), refused otherwise.
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bag.h"
#include "bag_program.h"

namespace {

std::mutex g_lock;
std::map<std::string, const bag_descriptor_td *> g_registered;
std::vector<const bag_descriptor_td *> g_pending;
bool g_open = false;

bool same_record(const bag_descriptor_td *a, const bag_descriptor_td *b)
{
    return a == b || (a->major_version == b->major_version && a->minor_version == b->minor_version &&
                      strcmp(a->library, b->library) == 0 && strcmp(a->schema, b->schema) == 0);
}

// The descriptor already known or pending under that name, or NULL.
const bag_descriptor_td *known(const char *name)
{
    for (const bag_descriptor_td *d : g_pending)
        if (strcmp(d->name, name) == 0)
            return d;
    auto it = g_registered.find(name);
    return it != g_registered.end() ? it->second : nullptr;
}

}  // namespace

ekkono bag_register_start(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_open)
        return BAG_ERR_REG_STATE;
    g_open = true;
    g_pending.clear();
    return 0;
}

ekkono bag_register(const bag_descriptor_td *descriptor)
{
    const bag_program::program *prog;
    ekkono rc = bag_program::program_for(descriptor, &prog);
    if (rc != 0)
        return rc;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_open)
        return BAG_ERR_REG_STATE;
    const bag_descriptor_td *other = known(descriptor->name);
    if (other != nullptr)
        return same_record(other, descriptor) ? 0 : BAG_ERR_DUPLICATE;
    g_pending.push_back(descriptor);
    return 0;
}

ekkono bag_register_end(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_open)
        return BAG_ERR_REG_STATE;
    for (const bag_descriptor_td *d : g_pending)
        g_registered.emplace(d->name, d);
    g_pending.clear();
    g_open = false;
    return 0;
}

ekkono bag_register_abort(void)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_pending.clear();
    g_open = false;
    return 0;
}

const bag_descriptor_td *bag_registered(const char *name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_registered.find(name);
    return it != g_registered.end() ? it->second : nullptr;
}
