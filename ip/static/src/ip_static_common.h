// Types and helpers that every module of the route process shares.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ekko.h"

// The route process's own result codes: catalogue row n of group 1771.
#define IP_STATIC_GROUP 1771u
#define IP_STATIC_ERR(n) ((ekkono)(0x43758000u + (uint32_t)(n) * 512u))

#ifdef IP_STATIC_IPV4
#define IP_STATIC_AFI 1u
#define IP_STATIC_HOST_LEN 32u
#define IP_STATIC_ADDR_LEN 4u
#define IP_STATIC_AFI_NAME "ipv4"
#else
#define IP_STATIC_AFI 2u
#define IP_STATIC_HOST_LEN 128u
#define IP_STATIC_ADDR_LEN 16u
#define IP_STATIC_AFI_NAME "ipv6"
#endif

// An address of the build's family (the IPv4 build: network byte order).
typedef struct ip_static_addr_td {
    uint8_t bytes[IP_STATIC_ADDR_LEN];
} ip_static_addr_td;

// Protocols a route process serves.
enum { IP_STATIC_PROTO_STATIC = 0, IP_STATIC_PROTO_CONNECTED = 1, IP_STATIC_PROTO_LOCAL = 2 };

// Copies a name into a fixed field, cut to fit and always terminated; a
// missing name becomes "".
static inline void ip_static_copy_str(char *dst, size_t size, const char *src)
{
    strncpy(dst, src != NULL ? src : "", size - 1);
    dst[size - 1] = '\0';
}
