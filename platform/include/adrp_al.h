// Interface address lists: the object in which the interface manager's
// client library hands over an interface's addresses of one family.
//
// A list is decoded from the address TLV of a notification or a query
// (adrp_al_c_tlv2addr) and then belongs to the caller, who passes it on by
// pointer and releases it with adrp_al_c_free(). It carries the id of the
// table the interface is bound to for that family and the addresses:
//
// - IPv4: the primary address apart (present when ADRP_AL_HAS_PRIMARY is
//   set in the list's flags), then the secondary addresses on the chain;
// - IPv6: every address on the chain; the list has no primary.
//
// Chain entries are allocated with malloc() one by one, so that a holder may
// unlink an entry and free() it itself; keep `count` equal to the chain's
// length when doing so. An entry is active while ADRP_AL_ADDR_INACTIVE (bit
// 5 of its flags) is clear.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Result codes ---------------------------------------------------------------
#define ADRP_AL_GROUP 309u
#define ADRP_AL_ERR_INVALID_ARG EKKO_CODE(ADRP_AL_GROUP, 1)  // missing list or TLV, unknown family
#define ADRP_AL_ERR_DECODE EKKO_CODE(ADRP_AL_GROUP, 2)       // the TLV is malformed
#define ADRP_AL_ERR_FAMILY EKKO_CODE(ADRP_AL_GROUP, 3)       // the TLV holds the other family
#define ADRP_AL_ERR_NO_MEMORY EKKO_CODE(ADRP_AL_GROUP, 4)

// Entry flags.
enum {
    ADRP_AL_ADDR_PRIMARY = 0x1,    // IPv4: the interface's primary address
    ADRP_AL_ADDR_INACTIVE = 0x20,  // configured but not in use
};
// List flags.
enum { ADRP_AL_HAS_PRIMARY = 0x1 };

typedef struct adrp_al_entry {
    struct adrp_al_entry *next;
    uint8_t addr[16];  // IPv4: the first 4 bytes, network byte order
    uint8_t prefix_len;
    uint32_t tag;
    uint32_t flags;       // ADRP_AL_ADDR_*
    uint32_t prefix_sid;  // IPv6 prefix-SID value, 0 for none
} adrp_al_entry_t;

typedef struct adrp_al {
    int af;            // AF_INET or AF_INET6
    uint32_t tableid;  // the table the interface is bound to for this family
    uint32_t flags;    // ADRP_AL_HAS_PRIMARY
    adrp_al_entry_t primary;  // IPv4, when flagged; its `next` is unused
    uint32_t count;           // entries on the chain
    adrp_al_entry_t *head;
    adrp_al_entry_t *tail;
} adrp_al_t;

// Readies the library for the process's event manager (the interface
// manager's client library then watches its connections with it). 0, or
// ADRP_AL_ERR_INVALID_ARG without a manager.
ekkono adrp_al_c_init(event_manager_t *evm);

// Decodes an address TLV of family af (AF_INET or AF_INET6) into a new list
// in *list. A TLV of length 0 (no addresses of that family) gives 0 and a
// null list. Codes: ADRP_AL_ERR_INVALID_ARG, ADRP_AL_ERR_DECODE,
// ADRP_AL_ERR_FAMILY, ADRP_AL_ERR_NO_MEMORY; *list is null on failure.
ekkono adrp_al_c_tlv2addr(const void *tlv, uint32_t length, int af, adrp_al_t **list);

// Frees the list and every entry on its chain. A null list is ignored.
void adrp_al_c_free(adrp_al_t *list);

// 1 when the list holds no address (no primary, empty chain), else 0.
int adrp_al_c_is_empty(const adrp_al_t *list);

// Drops the inactive addresses: inactive chain entries are unlinked and
// freed, an inactive primary is cleared. An emptied list stays allocated
// (adrp_al_c_is_empty tells). 0, or ADRP_AL_ERR_INVALID_ARG.
ekkono ip_addr_c_remove_inactive_addr(adrp_al_t *list);

// 1 when the IPv4 list holds the address (address, prefix length and tag
// equal) among its secondary addresses, else 0.
int ip_addr_c_ipv4_sec_addr_present(const adrp_al_t *list, const adrp_al_entry_t *addr);
// 1 when the IPv6 list holds the address (address, prefix length and tag
// equal) and that copy is active, else 0.
int ip_addr_c_ipv6_addr_present(const adrp_al_t *list, const adrp_al_entry_t *addr);

#ifdef __cplusplus
}
#endif
