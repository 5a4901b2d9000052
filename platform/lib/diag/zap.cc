// Fault points of this process.
//
// Each registration owns an array of point states, allocated once and never
// moved, so the handle a component keeps stays valid for the life of the
// process. Arming writes the state; the component's test site reads it and
// counts it down. Registrations are told to platformd's faults service
// (diag_client), whose arming arrives through the process's event loop;
// without platformd they stay local.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag_client.h"
#include "zap.h"

namespace {

// The points sit in a heap array of their own, so when the vector grows or erases and moves its
// registrations, the handles given out still point at the same states.
struct registration {
    std::string name;
    std::unique_ptr<zap_point_t[]> points;
    uint32_t count;
};

std::mutex zap_lock;
std::vector<registration> registrations;

// Keeps what follows the last slash, so a path and its bare name mean the same registration:
// a/b/foo and foo both give foo. A name that ends in a slash gives an empty string, which
// zap_register() refuses.
std::string registration_name(const char *name)
{
    const char *base = strrchr(name, '/');
    return base != nullptr ? base + 1 : name;
}

// The caller holds zap_lock and must not keep the result past it: a later push_back or erase can
// move the registration.
registration *find_locked(const char *name)
{
    if (name == nullptr)
        return nullptr;
    std::string key = registration_name(name);
    for (registration &r : registrations)
        if (r.name == key)
            return &r;
    return nullptr;
}

// The length is bounded because a name may fill the whole field and leave no room for a
// terminator.
std::string point_name(const zap_point_t &p)
{
    return std::string(p.name, strnlen(p.name, sizeof(p.name)));
}

zap_point_t *find_point_locked(const char *name, uint32_t index)
{
    registration *r = find_locked(name);
    return r != nullptr && index < r->count ? &r->points[index] : nullptr;
}

// Takes zap_lock itself, so the caller must have released it. Names are unique, so the first match
// is the only one; erasing it frees its points.
void forget(const std::string &name)
{
    std::lock_guard<std::mutex> guard(zap_lock);
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->name == name) {
            registrations.erase(it);
            return;
        }
    }
}

}  // namespace

// The registration is in the list before it is announced, so an arming that follows the
// announcement finds it. If the announcement fails it is taken out again, and the handle is
// written only on success.
extern "C" ekkono zap_register(const char *name, const zap_point_name_t *points, uint32_t count,
                               uint32_t /*flags*/, zap_point_t **handle)
{
    if (name == nullptr || registration_name(name).empty() || points == nullptr || count == 0 || handle == nullptr)
        return EINVAL;
    std::unique_lock<std::mutex> guard(zap_lock);
    if (find_locked(name) != nullptr)
        return EEXIST;
    registration r{registration_name(name), std::make_unique<zap_point_t[]>(count), count};
    for (uint32_t i = 0; i < count; i++) {
        zap_point_t &p = r.points[i];
        memset(&p, 0, sizeof(p));
        p.index = i;
        memcpy(p.name, points[i].text, ZAP_NAME_LEN);
    }
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; i++)
        names.push_back(point_name(r.points[i]));
    // Both are taken before the move below, which leaves r without its points.
    zap_point_t *points_state = r.points.get();
    std::string key = r.name;
    registrations.push_back(std::move(r));
    // forget() locks the same mutex, which is not recursive, so it must be free by then.
    guard.unlock();

    // platformd may refuse the registration; the process then has none.
    ekkono rc = diag_faults_announce(key, names);
    if (rc != 0) {
        forget(key);
        return rc;
    }
    *handle = points_state;
    return 0;
}

extern "C" ekkono zap_arm(const char *name, uint32_t index, uint16_t count, uint32_t mode)
{
    std::lock_guard<std::mutex> guard(zap_lock);
    zap_point_t *p = find_point_locked(name, index);
    if (p == nullptr)
        return ENOENT;
    p->count = count;
    p->mode = mode;
    p->armed = 1;
    return 0;
}

extern "C" ekkono zap_disarm(const char *name, uint32_t index)
{
    std::lock_guard<std::mutex> guard(zap_lock);
    zap_point_t *p = find_point_locked(name, index);
    if (p == nullptr)
        return ENOENT;
    p->armed = 0;
    p->count = 0;
    p->mode = 0;
    return 0;
}

// Accepts an index or a name. Text made only of digits is an index, so with four points "3" gives
// 3 and "4" gives -1 without trying the names, while "3x" is looked up as a name.
extern "C" int zap_find(const char *name, const char *point)
{
    if (point == nullptr || point[0] == '\0')
        return -1;
    std::lock_guard<std::mutex> guard(zap_lock);
    registration *r = find_locked(name);
    if (r == nullptr)
        return -1;
    char *end = nullptr;
    unsigned long index = strtoul(point, &end, 10);
    // strtoul also takes leading blanks and signs; the test of the first character leaves such
    // text to the name lookup.
    if (*end == '\0' && point[0] >= '0' && point[0] <= '9')
        return index < r->count ? static_cast<int>(index) : -1;
    for (uint32_t i = 0; i < r->count; i++)
        if (point_name(r->points[i]) == point)
            return static_cast<int>(i);
    return -1;
}

std::vector<zap_point_view> zap_list_points()
{
    std::lock_guard<std::mutex> guard(zap_lock);
    std::vector<zap_point_view> out;
    for (const registration &r : registrations)
        for (uint32_t i = 0; i < r.count; i++) {
            const zap_point_t &p = r.points[i];
            out.push_back({r.name, i, point_name(p), p.armed != 0, p.count, p.mode});
        }
    return out;
}

// Must be called without zap_lock, which both branches take. An ENOENT for an unknown point is
// dropped.
void zap_apply_arm(const std::string &registration, uint32_t index, bool armed, uint16_t count, uint32_t mode)
{
    if (armed)
        zap_arm(registration.c_str(), index, count, mode);
    else
        zap_disarm(registration.c_str(), index);
}
