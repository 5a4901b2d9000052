// The text of an address of the process's family, as inet_ntop writes it
// (zeros compressed, IPv4-mapped and -compatible addresses dotted), many
// times cheaper than inet_ntop, which prints each group with a formatted
// print. Header-only, so the trace writer has it where it is built without
// the topology.
#pragma once
#include <stdint.h>

#include "ip_static_common.h"

enum { IP_STATIC_ADDR_TEXT_SIZE = 46 };

inline char *ip_static_addr_text_put_ipv4(const uint8_t *b, char *out)
{
    for (int i = 0; i < 4; i++) {
        unsigned v = b[i];
        if (i != 0)
            *out++ = '.';
        if (v >= 100)
            *out++ = (char)('0' + v / 100);
        if (v >= 10)
            *out++ = (char)('0' + v / 10 % 10);
        *out++ = (char)('0' + v % 10);
    }
    return out;
}

// Writes into buf of at least IP_STATIC_ADDR_TEXT_SIZE bytes; returns buf.
inline char *ip_static_addr_text(const ip_static_addr_td *addr, char *buf)
{
    char *out = buf;
#ifdef IP_STATIC_IPV4
    out = ip_static_addr_text_put_ipv4(addr->bytes, out);
#else
    static const char hex[] = "0123456789abcdef";
    const uint8_t *b = addr->bytes;
    unsigned words[8];
    for (int i = 0; i < 8; i++)
        words[i] = (unsigned)b[2 * i] << 8 | b[2 * i + 1];
    // The first longest run of zero groups, if two or more long, becomes "::".
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            i++;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0)
            j++;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best_len < 2)
        best = -1;
    for (int i = 0; i < 8; i++) {
        if (best >= 0 && i >= best && i < best + best_len) {
            if (i == best)
                *out++ = ':';
            continue;
        }
        if (i != 0)
            *out++ = ':';
        // An IPv4-compatible (::a.b.c.d) or IPv4-mapped (::ffff:a.b.c.d)
        // address ends in its dotted form.
        if (i == 6 && best == 0 && (best_len == 6 || (best_len == 5 && words[5] == 0xffff))) {
            out = ip_static_addr_text_put_ipv4(b + 12, out);
            break;
        }
        unsigned w = words[i];
        int shift = w >= 0x1000 ? 12 : w >= 0x100 ? 8 : w >= 0x10 ? 4 : 0;
        for (; shift >= 0; shift -= 4)
            *out++ = hex[(w >> shift) & 15];
    }
    if (best >= 0 && best + best_len == 8)
        *out++ = ':';
#endif
    *out = '\0';
    return buf;
}

