// Interface address lists (see adrp_al.h): decoding the interface manager's
// address TLVs into lists, and the list operations of its clients.
#include "adrp_al.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "sr_im_proto.h"

namespace {

// Any family but AF_INET gets 16 bytes, so callers must pass one of the two.
size_t addr_bytes(int af)
{
    return af == AF_INET ? 4 : 16;
}

// The tag counts too: an address whose tag changed is another route to its
// clients, reported as the old one gone and the new one added.
bool same_address(int af, const adrp_al_entry_t *a, const adrp_al_entry_t *b)
{
    // Flags and prefix_sid are left out, so a change in those alone is still the same address. For
    // IPv4 only the first 4 bytes of addr are compared.
    return a->prefix_len == b->prefix_len && a->tag == b->tag && memcmp(a->addr, b->addr, addr_bytes(af)) == 0;
}

// Leaves next alone, so it serves linked entries and the primary embedded in the list alike.
void fill_entry(adrp_al_entry_t *e, const sr_im_addr &a)
{
    memcpy(e->addr, a.addr, sizeof(e->addr));
    e->prefix_len = a.prefix_len;
    e->tag = a.tag;
    e->flags = a.flags;
    e->prefix_sid = a.prefix_sid;
}

// Adds at the tail, which keeps the decoded order without walking the list. The zeroed entry's
// null next ends the list, and on failure the list is unchanged.
bool append(adrp_al_t *list, const sr_im_addr &a)
{
    auto *e = static_cast<adrp_al_entry_t *>(calloc(1, sizeof(adrp_al_entry_t)));
    if (e == nullptr)
        return false;
    fill_entry(e, a);
    if (list->tail != nullptr)
        list->tail->next = e;
    else
        list->head = e;
    list->tail = e;
    list->count++;
    return true;
}

}  // namespace

// *list is null after any error past the argument check. Length 0 is a success that also leaves it
// null, and adrp_al_c_is_empty takes null as empty.
ekkono adrp_al_c_tlv2addr(const void *tlv, uint32_t length, int af, adrp_al_t **list)
{
    if (list == nullptr || (af != AF_INET && af != AF_INET6) || (tlv == nullptr && length != 0))
        return ADRP_AL_ERR_INVALID_ARG;
    *list = nullptr;
    if (length == 0)
        return 0;
    sr_im_addr_list decoded;
    if (!sr_im_addr_tlv_read(std::string_view(static_cast<const char *>(tlv), length), &decoded))
        return ADRP_AL_ERR_DECODE;
    uint32_t want = af == AF_INET ? SR_IM_AFI_IPV4 : SR_IM_AFI_IPV6;
    if (decoded.afi != want)
        return ADRP_AL_ERR_FAMILY;
    auto *out = static_cast<adrp_al_t *>(calloc(1, sizeof(adrp_al_t)));
    if (out == nullptr)
        return ADRP_AL_ERR_NO_MEMORY;
    out->af = af;
    out->tableid = decoded.tableid;
    for (const sr_im_addr &a : decoded.addrs) {
        // The first IPv4 address flagged primary goes into out->primary and is not counted: three
        // addresses, one of them primary, give count 2. Further ones with the flag are linked like
        // the rest, as are all IPv6 addresses.
        if (af == AF_INET && (a.flags & ADRP_AL_ADDR_PRIMARY) != 0 && (out->flags & ADRP_AL_HAS_PRIMARY) == 0) {
            fill_entry(&out->primary, a);
            out->flags |= ADRP_AL_HAS_PRIMARY;
            continue;
        }
        if (!append(out, a)) {
            // Also frees the entries appended so far; the caller sees no partial list.
            adrp_al_c_free(out);
            return ADRP_AL_ERR_NO_MEMORY;
        }
    }
    *list = out;
    return 0;
}

void adrp_al_c_free(adrp_al_t *list)
{
    if (list == nullptr)
        return;
    for (adrp_al_entry_t *e = list->head; e != nullptr;) {
        // Read before the free, since e is gone after it.
        adrp_al_entry_t *next = e->next;
        free(e);
        e = next;
    }
    free(list);
}

int adrp_al_c_is_empty(const adrp_al_t *list)
{
    // Count leaves out the primary, so a list holding only a primary has count 0 and is still not
    // empty.
    return list == nullptr || (list->count == 0 && (list->flags & ADRP_AL_HAS_PRIMARY) == 0);
}

ekkono ip_addr_c_remove_inactive_addr(adrp_al_t *list)
{
    if (list == nullptr)
        return ADRP_AL_ERR_INVALID_ARG;
    // No other address moves up when the primary is dropped; the list then has none.
    if ((list->flags & ADRP_AL_HAS_PRIMARY) != 0 && (list->primary.flags & ADRP_AL_ADDR_INACTIVE) != 0) {
        list->flags &= ~(uint32_t)ADRP_AL_HAS_PRIMARY;
        memset(&list->primary, 0, sizeof(list->primary));
    }
    // Link points at the pointer that leads to the current entry, so the head is unlinked like any
    // other. With A, B, C and only B inactive, A's next becomes C, count drops by one and tail
    // ends at C.
    adrp_al_entry_t **link = &list->head;
    list->tail = nullptr;
    while (*link != nullptr) {
        adrp_al_entry_t *e = *link;
        if ((e->flags & ADRP_AL_ADDR_INACTIVE) != 0) {
            *link = e->next;
            free(e);
            list->count--;
        } else {
            // Tail was reset before the loop and follows the last entry kept, so it is null when
            // none remain, as append expects.
            list->tail = e;
            link = &e->next;
        }
    }
    return 0;
}

// Looks at the linked entries only, not at the primary, and an inactive match still counts as
// present.
int ip_addr_c_ipv4_sec_addr_present(const adrp_al_t *list, const adrp_al_entry_t *addr)
{
    if (list == nullptr || addr == nullptr)
        return 0;
    for (const adrp_al_entry_t *e = list->head; e != nullptr; e = e->next)
        if (same_address(AF_INET, e, addr))
            return 1;
    return 0;
}

int ip_addr_c_ipv6_addr_present(const adrp_al_t *list, const adrp_al_entry_t *addr)
{
    if (list == nullptr || addr == nullptr)
        return 0;
    for (const adrp_al_entry_t *e = list->head; e != nullptr; e = e->next)
        if (same_address(AF_INET6, e, addr))
            return (e->flags & ADRP_AL_ADDR_INACTIVE) == 0;
    return 0;
}
