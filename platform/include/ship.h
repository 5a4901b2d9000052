// Statistics counters that another process can read.
//
// A process registers groups of named 32-bit counters. Each group's counter
// slots live in a small memory-mapped file of the process under the run
// directory ("stats/<process>.<pid>"); counter i is the first 32-bit word of
// the i-th 20-byte slot, and the owner adds to it with one locked add. Readers
// (platformctl) map the file read-only, while the process runs and after it
// has gone.
#pragma once
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

// A row of a counter-name list: the counter's name and a word kept 0.
typedef struct ship_counter_name {
    const char *name;
    uint64_t reserved;
} ship_counter_name_t;

// One counter slot; `value` is the counter.
typedef struct ship_slot {
    uint32_t value;
    uint32_t reserved[4];
} ship_slot_t;

// Registers a group of `count` counters named by `names` under the component
// and feature names and the group id, and points *handle at its slots (all
// 0). The process's file is named after the feature of its first group.
// Registering the same group again hands back the same slots. Returns 0 or an
// errno-style code (EINVAL bad arguments, EEXIST the group id is taken with
// another shape, ENOSPC the file is full, or the file's own failure).
ekkono ship_register(const char *component, const char *feature, uint32_t group_id, uint32_t flags,
                     const ship_counter_name_t *names, uint32_t count, ship_slot_t **handle);

// Adds n to counter `index` of a group with one locked add.
static inline void ship_counter_add(ship_slot_t *slots, uint32_t index, uint32_t n)
{
    __atomic_fetch_add(&slots[index].value, n, __ATOMIC_RELAXED);
}

#ifdef __cplusplus
}

#include <string>
#include <vector>

// What a reader sees of one process's counters.
struct ship_counter_view {
    std::string name;
    uint32_t value;
};
struct ship_group_view {
    std::string component;
    std::string feature;
    uint32_t group_id;
    std::vector<ship_counter_view> counters;
};
struct ship_process_view {
    std::string process;
    uint32_t pid;
    bool running;
    std::vector<ship_group_view> groups;
};

// Reads the counters of every process registered under `process` (the name
// its file carries: the feature name without any folder). Running processes
// come first, then the most recently written. Returns 0 (possibly with
// nothing found), or EINVAL for an empty name.
ekkono ship_read_process(const char *process, std::vector<ship_process_view> *out);
// The file name a process registered under `feature` uses (without the pid).
std::string ship_process_name(const char *feature);

static_assert(sizeof(ship_slot_t) == 20, "a counter slot is 20 bytes");
static_assert(sizeof(ship_counter_name_t) == 16, "a counter-name row is 16 bytes");
#endif
