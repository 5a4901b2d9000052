// The platform list (yq_list.h) and the address helpers of ip_addr.h.
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include "ip_addr.h"
#include "yq_list.h"

// Keeps a doubly linked list threaded through its elements, and converts IP addresses between text
// and struct ip_addr. An element starts with its link, which is why element pointers are cast
// straight to the link type; no memory is allocated or freed here. Append and ordered insert both
// go through link_between, which updates the neighbours, the list's ends and the count together.
// The link also points back to its list, so removal needs only the element.
void yq_list_init(yq_list_head_t *list, const char *name)
{
    memset(list, 0, sizeof(*list));
    // A name longer than the field is cut to fit and still terminated.
    if (name != nullptr)
        snprintf(list->name, sizeof(list->name), "%s", name);
}

static void link_between(yq_list_head_t *list, yq_list_link_t *l, yq_list_link_t *prev, yq_list_link_t *next)
{
    l->prev = prev;
    l->next = next;
    l->list = list;
    if (prev != nullptr)
        prev->next = l;
    else
        list->first = l;
    if (next != nullptr)
        next->prev = l;
    else
        list->last = l;
    list->count++;
}

void yq_list_append(yq_list_head_t *list, void *element)
{
    link_between(list, static_cast<yq_list_link_t *>(element), list->last, nullptr);
}

void yq_list_insert_ordered(yq_list_head_t *list, void *element, yq_list_compare_fn compare)
{
    yq_list_link_t *next = list->first;
    // Passing over equal elements keeps them in insertion order: a new 5 put into 3, 5, 7 lands
    // just before the 7.
    while (next != nullptr && compare(next, element) <= 0)
        next = next->next;
    link_between(list, static_cast<yq_list_link_t *>(element), next != nullptr ? next->prev : list->last, next);
}

void yq_list_remove(void *element)
{
    auto *l = static_cast<yq_list_link_t *>(element);
    yq_list_head_t *list = l->list;
    // Removal clears this pointer, so removing the same element twice does nothing the second
    // time.
    if (list == nullptr)
        return;
    if (l->prev != nullptr)
        l->prev->next = l->next;
    else
        list->first = l->next;
    if (l->next != nullptr)
        l->next->prev = l->prev;
    else
        list->last = l->prev;
    list->count--;
    l->next = l->prev = nullptr;
    l->list = nullptr;
}

int ip_addr_set(struct ip_addr *a, int family, const void *bytes)
{
    // Zeroed before the family check, so a refused family leaves an all-zero address, and an IPv4
    // address has zeros after its bytes.
    memset(a, 0, sizeof(*a));
    if (family != IP_ADDR_FAMILY_IPV4 && family != IP_ADDR_FAMILY_IPV6)
        return -1;
    a->family = (uint8_t)family;
    a->length = family == IP_ADDR_FAMILY_IPV4 ? IP_ADDR_LEN_IPV4 : IP_ADDR_LEN_IPV6;
    if (bytes != nullptr)
        memcpy(a->addr, bytes, a->length);
    return 0;
}

const char *ip_addr_ntop(const struct ip_addr *a, char *buf, size_t size)
{
    if (size == 0)
        return buf;
    int af = a->family == IP_ADDR_FAMILY_IPV4 ? AF_INET : a->family == IP_ADDR_FAMILY_IPV6 ? AF_INET6 : -1;
    // An unknown family and a buffer too small for the text both print as "-".
    if (af < 0 || inet_ntop(af, a->addr, buf, (socklen_t)size) == nullptr)
        snprintf(buf, size, "-");
    return buf;
}

int ip_addr_pton(const char *text, struct ip_addr *a)
{
    uint8_t bytes[16];
    if (inet_pton(AF_INET, text, bytes) == 1)
        return ip_addr_set(a, IP_ADDR_FAMILY_IPV4, bytes);
    if (inet_pton(AF_INET6, text, bytes) == 1)
        return ip_addr_set(a, IP_ADDR_FAMILY_IPV6, bytes);
    // Text that reads as neither family leaves the caller's address untouched.
    return -1;
}
