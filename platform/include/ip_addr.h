// Addresses of the platform address library: `struct ip_addr`, a family, a
// length and up to 16 bytes of address in network byte order, exchanged by
// value between libraries that are built apart (its layout is fixed).
#pragma once
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    IP_ADDR_FAMILY_IPV4 = 2,   // AF_INET
    IP_ADDR_FAMILY_IPV6 = 10,  // AF_INET6
    IP_ADDR_LEN_IPV4 = 4,
    IP_ADDR_LEN_IPV6 = 16,
};

struct ip_addr {
    uint8_t family;   // IP_ADDR_FAMILY_*
    uint8_t length;   // IP_ADDR_LEN_*; an address set without a value keeps it
    uint8_t pad[2];
    uint8_t addr[16];
};

// Sets family and length; copies `bytes` (4 or 16 of them) when not null,
// else leaves the address zero ("set without a value"). -1 for a family
// that is neither IPv4 nor IPv6 (the address is then zeroed).
int ip_addr_set(struct ip_addr *a, int family, const void *bytes);
// Text of the address ("2001:db8::1", "10.0.0.1"); "-" for an address of
// another family. `size` of 46 holds every address.
const char *ip_addr_ntop(const struct ip_addr *a, char *buf, size_t size);
// Parses an IPv4 or IPv6 address text. 0 or -1.
int ip_addr_pton(const char *text, struct ip_addr *a);

// An IPv6 link-local address: fe80::/10.
static inline int ip_addr_is_v6_linklocal(const struct ip_addr *a)
{
    return a->family == IP_ADDR_FAMILY_IPV6 && a->addr[0] == 0xfe && (a->addr[1] & 0xc0) == 0x80;
}

#ifdef __cplusplus
}
static_assert(sizeof(struct ip_addr) == 20, "struct ip_addr is 20 bytes");
#endif
