// A sorted array of 32-bit values, kept by its caller: the caller owns the
// storage and its count and sizes the storage for every value it may add.
//
// The two calls take the count differently, as their callers use them:
//   sorted_array_add(values, &n, v)       n is the number of values stored;
//                                         v is inserted in ascending order and
//                                         n grows by one, unless v is stored
//                                         already (one copy is kept). The
//                                         caller guarantees room for n + 1.
//   sorted_array_get_index(values, n + 1, &pos, v)
//                                         the count passed is the number of
//                                         values stored plus one: only
//                                         values[0 .. count - 2] are read, so a
//                                         count of 0 or 1 reads nothing.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the value was added, 0 when it was stored already (or an argument
// is missing).
int sorted_array_add(uint32_t *values, uint32_t *count, uint32_t value);
// Nonzero when the value is stored; *position (when given) is its index, or
// the index where it would be inserted.
int sorted_array_get_index(const uint32_t *values, uint32_t count_plus_one, uint32_t *position, uint32_t value);

#ifdef __cplusplus
}
#endif
