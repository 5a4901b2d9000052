// Trace records of the route process.
//
// ip_static_trace(msgno, args...) writes one record into the process's trace
// buffer: the id comes from the trace catalogue, the arguments fill the
// slots in order. Integers (and enumerations, and pointers that are not
// texts or addresses) are widened to 64 bits; a text fills a string slot; an
// address (`const ip_static_addr_td *`) fills four address-word slots (the
// IPv4 build: its four bytes in the first, 0 in the other three). A record
// always carries the number of slots its id says: values not given are 0
// (empty text in a string slot), values beyond are dropped. A value whose
// kind does not suit its slot is written in the slot's kind: an address or
// integer meeting a string slot is written as its text (integers in hex), a
// text or an address meeting any other slot as 0. An unknown message number
// writes nothing and is counted.
#pragma once
#include <stdint.h>

#include <cstddef>
#include <type_traits>

#include "clk.h"
#include "ip_static_common.h"
#include "ip_static_trace_catalogue.h"
#include "tlog.h"

extern tlog_t *ip_static_tlog;

struct ip_static_trace_arg {
    enum kind_td : uint8_t { INTEGER, TEXT, ADDRESS } kind;
    uint64_t value;
    const char *text;
    const ip_static_addr_td *addr;
};

inline ip_static_trace_arg ip_static_trace_arg_of(const char *text)
{
    return {ip_static_trace_arg::TEXT, 0, text, nullptr};
}

inline ip_static_trace_arg ip_static_trace_arg_of(const ip_static_addr_td *addr)
{
    return {ip_static_trace_arg::ADDRESS, 0, nullptr, addr};
}

inline ip_static_trace_arg ip_static_trace_arg_of(std::nullptr_t)
{
    return {ip_static_trace_arg::INTEGER, 0, nullptr, nullptr};
}

template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
inline ip_static_trace_arg ip_static_trace_arg_of(T v)
{
    // Signed values keep their sign in all 64 bits.
    if constexpr (std::is_enum_v<T>)
        return ip_static_trace_arg_of(static_cast<std::underlying_type_t<T>>(v));
    else if constexpr (std::is_signed_v<T>)
        return {ip_static_trace_arg::INTEGER, (uint64_t)(int64_t)v, nullptr, nullptr};
    else
        return {ip_static_trace_arg::INTEGER, (uint64_t)v, nullptr, nullptr};
}

template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, ip_static_addr_td>)
inline ip_static_trace_arg ip_static_trace_arg_of(T *p)
{
    return {ip_static_trace_arg::INTEGER, (uint64_t)(uintptr_t)p, nullptr, nullptr};
}

void ip_static_trace_write(uint32_t msgno, const ip_static_trace_arg *args, size_t count);
// Told of every record before it is written (tests set it, to see what
// was traced); none by default.
extern void (*ip_static_trace_observer)(uint32_t msgno, const ip_static_trace_arg *args, size_t count);
// Records not written because their message number is not in the catalogue.
uint64_t ip_static_trace_unknown_count(void);
// Values written as 0 because a text or an address was given for a number
// slot: a writer's mistake, which the tests look for.
uint64_t ip_static_trace_mismatch_count(void);

// One event of the process (a configuration item, a topology event, a RIB
// answer): the records it writes carry one time stamp, read when it
// begins, rather than a clock read each. Events nest: an inner one keeps
// the stamp of the outer one.
class ip_static_trace_event {
public:
    ip_static_trace_event() : outer_(tlog_stamp_held(ip_static_tlog) != 0)
    {
        if (!outer_)
            tlog_stamp_hold(ip_static_tlog, clk_get_stamp_fast());
    }
    ~ip_static_trace_event()
    {
        if (!outer_)
            tlog_stamp_hold(ip_static_tlog, 0);
    }
    ip_static_trace_event(const ip_static_trace_event &) = delete;
    ip_static_trace_event &operator=(const ip_static_trace_event &) = delete;

private:
    bool outer_;
};

template <typename... Args>
inline void ip_static_trace(uint32_t msgno, Args... args)
{
    if constexpr (sizeof...(Args) == 0) {
        ip_static_trace_write(msgno, nullptr, 0);
    } else {
        const ip_static_trace_arg a[] = {ip_static_trace_arg_of(args)...};
        ip_static_trace_write(msgno, a, sizeof...(Args));
    }
}
