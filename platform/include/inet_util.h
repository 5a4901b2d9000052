// Address helpers of the platform that the route processes call: whether an
// IPv4 address is martian, and addresses written as hexadecimal text.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif
