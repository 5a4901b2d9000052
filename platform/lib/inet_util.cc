// Address helpers. See inet_util.h.
#include "inet_util.h"

#include <arpa/inet.h>
#include <string.h>

// The address is in network byte order. The first octet decides: 0, 127 and everything from 224 up
// give 1, so multicast counts too, while 10 gives 0.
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

// Expects exactly 8 digits for AF_INET or 32 for AF_INET6 after an optional 0x, so 0x0a000001
// gives the bytes 10, 0, 0, 1.
extern "C" int hex_string2ip_addr(const char *text, void *addr, int family)
{
    size_t bytes = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
    if (text == nullptr || addr == nullptr || bytes == 0)
        return -1;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    if (strlen(text) != bytes * 2)
        return -1;
    // Collected here first, so a bad digit leaves the caller's buffer untouched.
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
