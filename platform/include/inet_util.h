// Address helpers of the platform that the route processes and the policy
// attribute library call: whether an IPv4 address is martian, addresses
// written as hexadecimal text, address text in either family, and the
// prefix-range test of route policies.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// An address of either family: family (AF_INET or AF_INET6), address length
// (4 or 16), two bytes, then the address in network order (IPv4 in the first
// 4 bytes).
typedef struct ip_addr {
    uint8_t family;
    uint8_t length;
    uint8_t reserved[2];
    uint8_t address[16];
} ip_addr_t;

// Nonzero when the IPv4 address (network byte order) can never be a
// unicast next hop: "this network" 0.0.0.0/8, loopback 127.0.0.0/8,
// multicast 224.0.0.0/4, class E 240.0.0.0/4 and the limited broadcast.
// `flags` is reserved (0).
int ipv4_martian(uint32_t addr, int flags);

// Reads an address of `family` (AF_INET or AF_INET6) written as
// hexadecimal digits, optionally after "0x": 8 digits for IPv4, 32 for
// IPv6, most significant first, into `addr` (4 or 16 bytes, network byte
// order). 0 on success; -1 on a wrong length, a character that is not a
// digit, or an unknown family (`addr` is then left alone).
int hex_string2ip_addr(const char *text, void *addr, int family);

// Address text of `family` (AF_INET or AF_INET6) to `dst` (4 or 16 bytes,
// network byte order) and back, as inet_pton / inet_ntop: 1 / the buffer on
// success; 0 / NULL for text that does not read or a buffer too small, -1 /
// NULL for an unknown family or a missing argument.
int yq_inet_pton(int family, const char *text, void *dst);
const char *yq_inet_ntop(int family, const void *src, char *buf, uint32_t len);

// Whether a route addr/len lies in the policy range prefix/length ge..le
// (both addresses IPv4 in network byte order): 0 when the larger of length
// and ge exceeds len, or len exceeds the larger of length and le; otherwise
// 1 when every bit outside positions min(length, ge) .. le-1 is the same in
// both addresses. The range bits are ignored; host bits past le are not.
int ipv4_compare_prefix_range(uint32_t addr, uint32_t len, uint32_t prefix, uint32_t length, uint32_t ge,
                              uint32_t le);
// The same rule over n 32-bit words (n 4 for IPv6), addresses as bytes in
// network order.
int ip_compare_prefix_range_words(const uint8_t *addr, uint32_t len, const uint8_t *prefix, uint32_t length,
                                  uint32_t ge, uint32_t le, uint32_t words);

#ifdef __cplusplus
}

static_assert(sizeof(ip_addr_t) == 20, "ip_addr_t layout");
#endif
