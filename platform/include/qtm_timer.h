// Managed timers: trees of leaves (optionally grouped under parents) whose
// expiries raise the tree's pulse. One pulse per tree is outstanding at a
// time; its handler takes expired leaves with qtm_timer_tree_first_expired()
// until none is left. Taking a leaf stops it.
//
// Trees, parents and leaves are freed by their owners, in any order. A freed
// tree detaches its leaves: they stay stopped and starting one fails. A
// destroyed event manager leaves its trees inert: their leaves stop, starting
// one fails and no leaf can be created on them.
#pragma once
#include <stdint.h>
#include <time.h>

#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qtm_timer_tree qtm_timer_tree_t;
typedef struct qtm_timer_parent qtm_timer_parent_t;
typedef struct qtm_timer_leaf qtm_timer_leaf_t;

qtm_timer_tree_t *qtm_timer_tree_new(const event_sigevent_t *sigevent, int flags);
void qtm_timer_tree_free(qtm_timer_tree_t *tree);

qtm_timer_parent_t *qtm_timer_parent_new(qtm_timer_tree_t *tree, int flags);
void qtm_timer_parent_stop(qtm_timer_parent_t *parent);
void qtm_timer_parent_free(qtm_timer_parent_t *parent);

qtm_timer_leaf_t *qtm_timer_leaf_new(qtm_timer_tree_t *tree, qtm_timer_parent_t *parent, uint16_t type, void *context);
// Relative duration; starting a running leaf restarts it from now.
int qtm_timer_leaf_start(qtm_timer_leaf_t *leaf, const struct timespec *duration);
int qtm_timer_leaf_running(const qtm_timer_leaf_t *leaf);
int qtm_timer_leaf_stop(qtm_timer_leaf_t *leaf);
void qtm_timer_leaf_free(qtm_timer_leaf_t *leaf);
uint16_t qtm_timer_leaf_get_type(const qtm_timer_leaf_t *leaf);
void *qtm_timer_leaf_get_context(const qtm_timer_leaf_t *leaf);
// Nanoseconds until the leaf expires (0 when due), or -1 when not running.
int64_t qtm_timer_leaf_remaining_ns(const qtm_timer_leaf_t *leaf);

// The expired leaf with the earliest deadline, now stopped; or none.
qtm_timer_leaf_t *qtm_timer_tree_first_expired(qtm_timer_tree_t *tree);

#ifdef __cplusplus
}
#endif
