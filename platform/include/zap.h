// Fault injection: named points at which a test harness makes a chosen
// operation fail.
//
// A component registers a table of point names under its own name and gets
// back one 80-byte state per point. The harness arms a point with a count
// and a mode; the component's test site reads the state's armed, count and
// mode words and decides whether the point fires (the rules belong to the
// site). Arming from outside the process arrives as an event on the
// process's event manager.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZAP_NAME_LEN 64

// A point's name: up to 64 characters, NUL-terminated only when shorter.
typedef struct zap_point_name {
    char text[ZAP_NAME_LEN];
} zap_point_name_t;

// Mode bits of an armed point.
#define ZAP_MODE_COUNTDOWN 0x1u  // fire once, when the count has run down to 0
#define ZAP_MODE_COUNTED 0x2u    // fire `count` times, then disarm

typedef struct zap_point {
    uint16_t armed;
    uint16_t count;
    uint32_t mode;
    uint32_t index;
    uint32_t reserved;
    char name[ZAP_NAME_LEN];  // bounded like zap_point_name_t
} zap_point_t;

// Registers `count` points named by `points` under `name` (a process name;
// a leading folder is dropped) and points *handle at their states, all
// disarmed. The registration is told to platformd, so that platformctl can
// arm the points; without platformd it stays local. EINVAL for bad
// arguments, EEXIST for a name already registered, or platformd's code when
// its faults service refused.
ekkono zap_register(const char *name, const zap_point_name_t *points, uint32_t count, uint32_t flags,
                    zap_point_t **handle);

// Arms point `index` of the registration `name` with a count and a mode, or
// disarms it. ENOENT for an unknown registration or index.
ekkono zap_arm(const char *name, uint32_t index, uint16_t count, uint32_t mode);
ekkono zap_disarm(const char *name, uint32_t index);
// The index of a point given by its name or by its decimal index; -1 when
// the registration has no such point.
int zap_find(const char *name, const char *point);

#ifdef __cplusplus
}

#include <string>
#include <vector>

struct zap_point_view {
    std::string registration;
    uint32_t index;
    std::string name;
    bool armed;
    uint16_t count;
    uint32_t mode;
};
// Every point this process registered, in registration and index order.
std::vector<zap_point_view> zap_list_points();

// A table of names from string literals, where a name may fill all 64
// characters (C++ keeps no room for the terminator in a char[64] otherwise).
template <size_t N>
constexpr zap_point_name_t zap_name_of(const char (&text)[N])
{
    static_assert(N - 1 <= ZAP_NAME_LEN, "a fault point name has at most 64 characters");
    zap_point_name_t name{};
    for (size_t i = 0; i + 1 < N; i++)
        name.text[i] = text[i];
    return name;
}

static_assert(sizeof(zap_point_name_t) == ZAP_NAME_LEN, "a fault point name is 64 characters");
static_assert(sizeof(zap_point_t) == 80, "a fault point state is 80 bytes");
static_assert(__builtin_offsetof(zap_point_t, count) == 2 && __builtin_offsetof(zap_point_t, mode) == 4,
              "the words a test site reads");
#endif
