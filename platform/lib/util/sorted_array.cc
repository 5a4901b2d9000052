// A caller-kept sorted array of 32-bit values (see sorted_array.h): binary
// search, insertion by moving the tail up one place.
#include "sorted_array.h"

#include <string.h>

namespace {

// The first index whose value is not below `value`, among the first n.
uint32_t lower_bound(const uint32_t *values, uint32_t n, uint32_t value)
{
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (values[mid] < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

extern "C" int sorted_array_add(uint32_t *values, uint32_t *count, uint32_t value)
{
    if (values == nullptr || count == nullptr)
        return 0;
    uint32_t n = *count;
    uint32_t at = lower_bound(values, n, value);
    if (at < n && values[at] == value)
        return 0;
    memmove(values + at + 1, values + at, (n - at) * sizeof(uint32_t));
    values[at] = value;
    *count = n + 1;
    return 1;
}

extern "C" int sorted_array_get_index(const uint32_t *values, uint32_t count_plus_one, uint32_t *position,
                                      uint32_t value)
{
    uint32_t n = count_plus_one > 0 ? count_plus_one - 1 : 0;
    if (values == nullptr)
        n = 0;
    uint32_t at = lower_bound(values, n, value);
    if (position != nullptr)
        *position = at;
    return at < n && values[at] == value;
}
