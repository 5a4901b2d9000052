// Address helpers. See inet_util.h.
#include "inet_util.h"

#include <arpa/inet.h>
#include <string.h>

// Classifies, parses, prints and range-matches IPv4 and IPv6 addresses held in network byte order.
// The text converters check the family and null pointers before touching memory. Prefix-range
// matching works on 32-bit words turned to host order, and the IPv4 form is a one-word call of the
// general one.
extern "C" int ipv4_martian(uint32_t addr, int /*flags*/)
{
    uint32_t a = ntohl(addr);
    uint32_t first = a >> 24;
    return first == 0 || first == 127 || first >= 224 || a == 0xFFFFFFFFu;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

extern "C" int hex_string2ip_addr(const char *text, void *addr, int family)
{
    size_t bytes = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
    if (text == nullptr || addr == nullptr || bytes == 0)
        return -1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    // The exact length, 8 digits for IPv4 or 32 for IPv6 after any 0x, keeps every index below
    // inside the text.
    if (strlen(text) != bytes * 2)
        return -1;
    // Decoding goes to a local buffer first, so a bad digit leaves the caller's addr untouched.
    unsigned char out[16];
    for (size_t i = 0; i < bytes; i++) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        out[i] = (unsigned char)(hi << 4 | lo);
    }
    memcpy(addr, out, bytes);
    return 0;
}

extern "C" int yq_inet_pton(int family, const char *text, void *dst)
{
    if (text == nullptr || dst == nullptr || (family != AF_INET && family != AF_INET6))
        return -1;
    // Success is 1 here and malformed text gives 0, unlike hex_string2ip_addr, where 0 means
    // success.
    return inet_pton(family, text, dst);
}

extern "C" const char *yq_inet_ntop(int family, const void *src, char *buf, uint32_t len)
{
    if (src == nullptr || buf == nullptr || (family != AF_INET && family != AF_INET6))
        return nullptr;
    return inet_ntop(family, src, buf, static_cast<socklen_t>(len));
}

namespace {

// Bits [from, to) of a 32-bit word whose first bit is address bit `base`.
uint32_t range_mask(uint32_t base, uint32_t from, uint32_t to)
{
    uint32_t lo = from > base ? from - base : 0, hi = to > base ? to - base : 0;
    if (lo > 32)
        lo = 32;
    if (hi > 32)
        hi = 32;
    if (hi <= lo)
        return 0;
    // The shift is done in 64 bits because hi - lo can be 32. With base 0, from 8 and to 24 the
    // result is 0x00FFFF00.
    uint64_t bits = ((uint64_t{1} << (hi - lo)) - 1) << (32 - hi);
    return static_cast<uint32_t>(bits);
}

uint32_t word_at(const uint8_t *p, uint32_t i)
{
    uint32_t w;
    // Copying avoids any alignment demand on p.
    memcpy(&w, p + 4 * i, sizeof(w));
    return ntohl(w);
}

}  // namespace

extern "C" int ip_compare_prefix_range_words(const uint8_t *addr, uint32_t len, const uint8_t *prefix,
                                             uint32_t length, uint32_t ge, uint32_t le, uint32_t words)
{
    // With length 16, ge 20 and le 24, only a len of 20 to 24 passes.
    uint32_t low = length > ge ? length : ge;
    uint32_t high = length > le ? length : le;
    if (low > len || len > high)
        return 0;
    uint32_t from = length < ge ? length : ge;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t keep = ~range_mask(32 * i, from, le);
        if (((word_at(addr, i) ^ word_at(prefix, i)) & keep) != 0)
            return 0;
    }
    return 1;
}

extern "C" int ipv4_compare_prefix_range(uint32_t addr, uint32_t len, uint32_t prefix, uint32_t length, uint32_t ge,
                                         uint32_t le)
{
    uint8_t a[4], p[4];
    memcpy(a, &addr, 4);
    memcpy(p, &prefix, 4);
    return ip_compare_prefix_range_words(a, len, p, length, ge, le, 1);
}
