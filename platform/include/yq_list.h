// The platform list: a named, counted, doubly linked list of elements that
// begin with a 32-byte link. The head is 272 bytes. Lists are exchanged
// between libraries built apart (a BFD request's interface list), so both
// layouts are fixed.
//
// An element is any record whose first member is a yq_list_link_t; the list
// neither allocates nor frees elements.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { YQ_LIST_NAME_MAX = 240 };

typedef struct yq_list_link {
    struct yq_list_link *next;
    struct yq_list_link *prev;
    struct yq_list_head *list;  // the list the element is on, or null
    uint64_t reserved;
} yq_list_link_t;

typedef struct yq_list_head {
    char name[YQ_LIST_NAME_MAX];  // zero-terminated, cut to fit
    yq_list_link_t *first;
    yq_list_link_t *last;
    uint32_t count;
    uint32_t flags;
    uint64_t reserved;
} yq_list_head_t;

// Order of two elements: negative, 0 or positive.
typedef int (*yq_list_compare_fn)(const void *a, const void *b);

void yq_list_init(yq_list_head_t *list, const char *name);
void yq_list_append(yq_list_head_t *list, void *element);
// Inserts before the first element that compares greater (stable).
void yq_list_insert_ordered(yq_list_head_t *list, void *element, yq_list_compare_fn compare);
// Takes the element off its list; one that is on no list is left alone.
void yq_list_remove(void *element);
static inline void *yq_list_first(const yq_list_head_t *list) { return list->first; }
static inline void *yq_list_next(const void *element) { return ((const yq_list_link_t *)element)->next; }
static inline uint32_t yq_list_count(const yq_list_head_t *list) { return list->count; }

#ifdef __cplusplus
}
static_assert(sizeof(yq_list_link_t) == 32, "a list link is 32 bytes");
static_assert(sizeof(yq_list_head_t) == 272, "a list head is 272 bytes");
static_assert(offsetof(yq_list_head_t, count) == 256, "list head layout");
#endif
