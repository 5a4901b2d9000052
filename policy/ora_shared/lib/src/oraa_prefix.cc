// The prefix attribute: prefixes of either family read through the client's
// get-prefix function, the entries of prefix sets and their matching rules,
// the base print and compare, "assign", the parameterless operators a client
// defines, and prefix lists decoded for the policy engine. The prefix-set
// operators themselves are in oraa_prefix_set.cc.
//
// An address handed over with the free flag is freed by whoever receives
// it, on every path. The "assign" verifier refuses a variable (a missing
// parameter) and leaves a heap copy of the result's text.
#include "oraa_prefix.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_prefix";
constexpr const char *text_no_prefix = "<<no prefix>>";
constexpr const char *text_error_prefix = "<<error prefix>>";
constexpr const char *text_no_params_allowed = "Parameters are not allowed !!!";
constexpr size_t ntop_size = 46;
// An address takes up to 45 characters; with "/128" and the NUL that makes exactly 50.
constexpr size_t prefix_text_size = 50;
constexpr uint32_t v4_bytes = 4, v6_bytes = 16;
// Growth of the decoded array when it is full.
constexpr uint32_t decode_growth = 20;
// Strings per decoded segment: address, length (or wildcard), ge, le.
constexpr int decode_segment = 4;

constexpr oraa::arg_spec any_uint32[] = {{oraa::arg_kind::infinite, "uint32_t"}};
constexpr oraa::arg_spec one_ip_addr[] = {{oraa::arg_kind::single, "ip_addr_t"}};

ekkono cvt_u32(const char *text, int strict, uint32_t *v)
{
    return shared_oraa_uint32_cvt_string(text, nullptr, strict, v);
}

// Allocates an entry with its address bytes in the same block, 4 or 16 of them by family. The
// zeroed memory leaves wildcard null and acl 0, which is the ordinary form until a caller fills in
// more.
shared_oraa_prefix_matchspec_td *matchspec_new(uint32_t family)
{
    uint32_t n = oraa::key_bytes_or_zero(family);
    auto e = static_cast<shared_oraa_prefix_matchspec_td *>(calloc(1, sizeof(shared_oraa_prefix_matchspec_td) + n));
    if (e != nullptr)
        e->family = static_cast<uint8_t>(family);
    return e;
}

// The client's prefix of a record, with its more-flag cleared first.
ekkono fetch_prefix(const shared_oraa_prefix_desc_td *d, void *first, const void *record,
                    shared_oraa_prefix_addr_td *p)
{
    *p = shared_oraa_prefix_addr_td{};
    uint32_t more = 0;
    return d->get_prefix(first, record, p, &more);
}

}  // namespace

namespace oraa {

bool wildcard_form(const char *second)
{
    return second != nullptr && strlen(second) > 3;
}

// For families that have not been checked yet: an unknown one gives 0, which callers test for,
// where shared_oraa_prefix_key_bytes would assert.
uint32_t key_bytes_or_zero(uint32_t family)
{
    return family == ORAA_AF_IPV4 ? v4_bytes : family == ORAA_AF_IPV6 ? v6_bytes : 0;
}

// Frees the address if it was handed over with the free flag, and otherwise just forgets it.
// Clearing both fields makes a second release do nothing.
void release_prefix(shared_oraa_prefix_addr_td *p)
{
    if (p->free_address != 0)
        free(p->address);
    p->address = nullptr;
    p->free_address = 0;
}

// Builds the text of one set entry from params[1] to params[4], which are address, length or
// wildcard, ge and le, and puts it into print_text. The caller frees the result.
char *entry_print(const char *print_text, int count, char **params, bool with_acl)
{
    auto param = [&](int i) -> std::string {
        return params != nullptr && i < count && params[i] != nullptr ? params[i] : "";
    };
    std::string address = param(1), length = param(2), ge = param(3), le = param(4);
    std::string entry;
    // The wildcard form prints as address/wildcard, without its ge and le.
    if (with_acl && length.size() > 3) {
        entry = address + "/" + length;
    } else {
        // The texts themselves are compared from here on, so the largest length is kept as text
        // too.
        std::string max = address.find(':') != std::string::npos ? "128" : "32";
        bool ge_given = params != nullptr && count > 3 && params[3] != nullptr;
        bool le_given = params != nullptr && count > 4 && params[4] != nullptr;
        entry = address + "/" + length;
        if (ge != length && ge != le)
            entry += " ge " + ge;
        if (ge_given && le_given && le != max && le != ge)
            entry += " le " + le;
        // Equal bounds print as one " eq": length 8 with ge 24 le 24 gives " eq 24". A full host
        // entry, such as 32 with ge 32 le 32, needs no suffix.
        if (ge == le && !(ge == length && le == max))
            entry += " eq " + le;
    }
    entry += " ...)";
    std::string text = print_text != nullptr ? print_text : "%";
    // The entry takes the place of the last '%', so earlier ones stay as they are. A text without
    // '%' gets the entry at its end.
    size_t at = text.rfind('%');
    if (at == std::string::npos)
        text += entry;
    else
        text.replace(at, 1, entry);
    return strdup(text.c_str());
}

}  // namespace oraa

// The family must already be known to be IPv4 or IPv6; use oraa::key_bytes_or_zero where it may be
// something else.
extern "C" uint32_t shared_oraa_prefix_key_bytes(uint32_t family)
{
    assert(family == ORAA_AF_IPV4 || family == ORAA_AF_IPV6);
    return family == ORAA_AF_IPV4 ? v4_bytes : v6_bytes;
}

extern "C" uint32_t shared_oraa_prefix_key_len(uint32_t family)
{
    return shared_oraa_prefix_key_bytes(family) * 8;
}

// Converts an address text and, when max_len is given, reports the longest prefix its family
// allows. The family, length and max_len are written before the text is parsed, so they are set
// even when the parse fails; use them after a return of 0.
extern "C" ekkono shared_oraa_prefix_cvt_string_to_ipaddr(const char *text, ip_addr_t *addr, uint32_t *max_len)
{
    if (text == nullptr || addr == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    *addr = ip_addr_t{};
    // A colon occurs in IPv6 texts and not in dotted IPv4 ones, so it settles the family before
    // parsing.
    bool v6 = strchr(text, ':') != nullptr;
    addr->family = v6 ? ORAA_AF_IPV6 : ORAA_AF_IPV4;
    addr->length = static_cast<uint8_t>(v6 ? v6_bytes : v4_bytes);
    if (max_len != nullptr)
        *max_len = v6 ? 128 : 32;
    if (yq_inet_pton(addr->family, text, addr->address) != 1)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    return 0;
}

// Converts the four texts of a prefix with its bounds. The strict flag is handed to the number
// conversion and also turns on the check of the bounds against each other and the family.
extern "C" ekkono shared_oraa_prefix_cvt_string_to_pfx(const char *addr_text, const char *len_text,
                                                       const char *ge_text, const char *le_text, ip_addr_t *addr,
                                                       uint32_t *len, uint32_t *ge, uint32_t *le, int strict)
{
    if (addr_text == nullptr || len_text == nullptr || ge_text == nullptr || le_text == nullptr || addr == nullptr ||
        len == nullptr || ge == nullptr || le == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    uint32_t max = 0;
    ekkono rc;
    // The chain stops at the first text that fails, so the later outputs may be left unwritten
    // when an error is returned.
    if ((rc = shared_oraa_prefix_cvt_string_to_ipaddr(addr_text, addr, &max)) != 0 ||
        (rc = cvt_u32(len_text, strict, len)) != 0 || (rc = cvt_u32(ge_text, strict, ge)) != 0 ||
        (rc = cvt_u32(le_text, strict, le)) != 0)
        return rc;
    // For IPv4, ge 8 le 32 passes, while ge 25 le 24 and le 33 are refused.
    if (strict && (*ge > *le || *le > max))
        return ORAA_CODE(ORAA_ROW_ADDRESS_SIZE);
    return 0;
}

extern "C" ekkono shared_oraa_prefix_cvt_string_to_pfx_acl(const char *addr_text, const char *wild_text,
                                                           ip_addr_t *addr, ip_addr_t *wild)
{
    if (addr_text == nullptr || wild_text == nullptr || addr == nullptr || wild == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    ekkono rc = shared_oraa_prefix_cvt_string_to_ipaddr(addr_text, addr, nullptr);
    if (rc == 0)
        rc = shared_oraa_prefix_cvt_string_to_ipaddr(wild_text, wild, nullptr);
    return rc;
}

// Builds a heap entry from the four texts. The pointer is stored through entry on success and left
// untouched on failure; the new owner releases it with shared_oraa_prefix_matchspec_free.
extern "C" ekkono shared_oraa_prefix_cvt_string_to_matchspec(const char *addr_text, const char *len_text,
                                                             const char *ge_text, const char *le_text,
                                                             shared_oraa_prefix_matchspec_td **entry)
{
    if (addr_text == nullptr || len_text == nullptr || ge_text == nullptr || le_text == nullptr || entry == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    ip_addr_t addr;
    uint32_t len, ge, le;
    ekkono rc = shared_oraa_prefix_cvt_string_to_pfx(addr_text, len_text, ge_text, le_text, &addr, &len, &ge, &le, 1);
    if (rc != 0)
        return rc;
    shared_oraa_prefix_matchspec_td *e = matchspec_new(addr.family);
    if (e == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    e->length = static_cast<uint8_t>(len);
    e->ge = static_cast<uint8_t>(ge);
    e->le = static_cast<uint8_t>(le);
    // The copy is exactly as long as the room matchspec_new reserved for this family.
    memcpy(e->address, addr.address, shared_oraa_prefix_key_bytes(addr.family));
    *entry = e;
    return 0;
}

// ge and le of the wildcard form are read from their leading digits (a text
// that is no number gives 0): the verifier does not read them.
extern "C" ekkono shared_oraa_prefix_cvt_string_to_matchspec_acl(const char *addr_text, const char *wild_text,
                                                                 const char *ge_text, const char *le_text,
                                                                 shared_oraa_prefix_matchspec_td **entry)
{
    if (addr_text == nullptr || wild_text == nullptr || ge_text == nullptr || le_text == nullptr || entry == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    ip_addr_t addr, wild;
    ekkono rc = shared_oraa_prefix_cvt_string_to_pfx_acl(addr_text, wild_text, &addr, &wild);
    if (rc != 0)
        return rc;
    uint32_t n = shared_oraa_prefix_key_bytes(addr.family);
    shared_oraa_prefix_matchspec_td *e = matchspec_new(addr.family);
    if (e == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    // The wildcard is a block of its own, unlike the address, so an entry of this form owns two
    // allocations.
    e->wildcard = static_cast<uint8_t *>(calloc(1, n));
    if (e->wildcard == nullptr) {
        free(e);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    memcpy(e->address, addr.address, n);
    memcpy(e->wildcard, wild.address, n);
    uint32_t ge = 0, le = 0;
    if (cvt_u32(ge_text, 1, &ge) != 0)
        ge = 0;
    if (cvt_u32(le_text, 1, &le) != 0)
        le = 0;
    e->ge = static_cast<uint8_t>(ge);
    e->le = static_cast<uint8_t>(le);
    // Marks the entry as the wildcard form. Its length stays 0 from the allocation, since the mask
    // takes over that role.
    e->acl = 1;
    *entry = e;
    return 0;
}

// Accepts null, and entries without a wildcard, whose pointer is null and therefore harmless to
// free. The address goes with the entry's own block.
extern "C" void shared_oraa_prefix_matchspec_free(shared_oraa_prefix_matchspec_td *entry)
{
    if (entry != nullptr)
        free(entry->wildcard);
    free(entry);
}

// Gives "address/length", or the address alone when address_only is set. A null prefix, a null
// address or a failed conversion gives the error text instead, so the result is a heap string for
// the caller to free.
extern "C" char *shared_oraa_prefix_cvt_pfx_to_string(const shared_oraa_prefix_addr_td *prefix, int address_only)
{
    char addr[ntop_size];
    if (prefix == nullptr || prefix->address == nullptr ||
        yq_inet_ntop(prefix->family, prefix->address, addr, sizeof(addr)) == nullptr)
        return strdup(text_error_prefix);
    if (address_only)
        return strdup(addr);
    char text[prefix_text_size];
    snprintf(text, sizeof(text), "%s/%u", addr, static_cast<unsigned>(prefix->length));
    return strdup(text);
}

// Describes a host address as a full-length prefix, /32 or /128. Nothing is copied: the prefix
// points into addr, which must outlive it. The free flag is not touched and has to be 0
// beforehand, or a release would free memory inside addr.
extern "C" ekkono shared_oraa_prefix_ipaddr_to_pfxaddr(const ip_addr_t *addr, shared_oraa_prefix_addr_td *prefix)
{
    if (addr == nullptr || prefix == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    prefix->family = addr->family;
    prefix->address = const_cast<uint8_t *>(addr->address);
    prefix->length = static_cast<uint8_t>(addr->family == ORAA_AF_IPV6 ? 128 : 32);
    return 0;
}

// Passes the length of an IPv6 address as a count of four 32-bit words, 16 / 4.
extern "C" int shared_oraa_prefix_compare_ipv6_range(const uint8_t *addr, uint32_t len, const uint8_t *prefix,
                                                     uint32_t length, uint32_t ge, uint32_t le)
{
    return ip_compare_prefix_range_words(addr, len, prefix, length, ge, le, v6_bytes / 4);
}

// Returns nonzero when the prefix lies under the entry and its length is within the bounds that
// mode selects. Null arguments, differing families and unknown families count as no match.
extern "C" int shared_oraa_prefix_match(const shared_oraa_prefix_addr_td *prefix,
                                        shared_oraa_prefix_matchspec_td *entry, uint32_t mode)
{
    if (prefix == nullptr || entry == nullptr || prefix->address == nullptr || prefix->family != entry->family ||
        oraa::key_bytes_or_zero(entry->family) == 0)
        return 0;
    uint32_t len = prefix->length;
    if (len == 0 && prefix->address[0] != 0)
        len = entry->length;
    if (mode == SHARED_ORAA_PREFIX_LONGER) {
        // The prefix must be longer than both the entry's length and its ge. For an entry of
        // length 8 with ge 16 the floor is 16, so /16 fails and /17 goes on to the range
        // comparison.
        uint32_t floor = entry->length > entry->ge ? entry->length : entry->ge;
        if (len <= floor)
            return 0;
    }
    if (mode == SHARED_ORAA_PREFIX_LONGER || mode == SHARED_ORAA_PREFIX_ORLONGER)
        entry->le = static_cast<uint8_t>(shared_oraa_prefix_key_len(entry->family));
    if (entry->family == ORAA_AF_IPV6)
        return shared_oraa_prefix_compare_ipv6_range(prefix->address, len, entry->address, entry->length, entry->ge,
                                                     entry->le);
    // Copying into integers avoids reading the byte arrays through a pointer that may not be
    // aligned for them; the byte order stays as it was in memory.
    uint32_t a, p;
    memcpy(&a, prefix->address, 4);
    memcpy(&p, entry->address, 4);
    return ipv4_compare_prefix_range(a, len, p, entry->length, entry->ge, entry->le);
}

// Matches the wildcard form: the length must lie between ge and le, both included, and the address
// must agree with the entry wherever the wildcard has a 0 bit.
extern "C" int shared_oraa_prefix_match_acl(const shared_oraa_prefix_addr_td *prefix,
                                            const shared_oraa_prefix_matchspec_td *entry)
{
    if (prefix == nullptr || entry == nullptr || prefix->address == nullptr || entry->wildcard == nullptr ||
        prefix->family != entry->family)
        return 0;
    uint32_t n = oraa::key_bytes_or_zero(entry->family);
    if (n == 0 || prefix->length < entry->ge || prefix->length > entry->le)
        return 0;
    for (uint32_t i = 0; i < n; i++)
        if (((prefix->address[i] ^ entry->address[i]) & ~entry->wildcard[i]) != 0)
            return 0;
    return 1;
}

extern "C" char *shared_oraa_prefix_base_print(void *, const void *record, void *data)
{
    auto d = static_cast<shared_oraa_prefix_desc_td *>(data);
    if (d == nullptr || d->get_prefix == nullptr)
        return strdup(text_no_prefix);
    shared_oraa_prefix_addr_td p;
    if (fetch_prefix(d, d, record, &p) != 0) {
        // A client may have handed over an address before it failed, so the error path releases it
        // too.
        oraa::release_prefix(&p);
        return strdup(text_no_prefix);
    }
    char *text = shared_oraa_prefix_cvt_pfx_to_string(&p, 0);
    oraa::release_prefix(&p);
    return text;
}

// Sets equal to 1 when both records' prefixes have the same family and address bytes. Differing
// families are a normal answer of 0, not an error.
extern "C" ekkono shared_oraa_prefix_base_cmp(const void *a, const void *b, void *data, uint32_t *equal)
{
    auto d = static_cast<shared_oraa_prefix_desc_td *>(data);
    if (a == nullptr || b == nullptr || d == nullptr || d->get_prefix == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (equal == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *equal = 0;
    // pb is cleared here because it is released below even when the first fetch fails and it was
    // never filled.
    shared_oraa_prefix_addr_td pa, pb = {};
    ekkono rc = fetch_prefix(d, d, a, &pa);
    if (rc == 0)
        rc = fetch_prefix(d, d, b, &pb);
    if (rc == 0 && pa.family == pb.family) {
        uint32_t n = oraa::key_bytes_or_zero(pa.family);
        // With an unknown family the number of bytes to compare is not known, so this is reported
        // as an error instead of as unequal.
        if (n == 0)
            rc = ORAA_CODE(ORAA_ROW_HOST_BITS);
        else if (pa.address != nullptr && pb.address != nullptr)
            *equal = memcmp(pa.address, pb.address, n) == 0 ? 1 : 0;
    }
    // Both releases run on success and failure alike, so an address handed over by the client is
    // freed once whichever fetch failed.
    oraa::release_prefix(&pa);
    oraa::release_prefix(&pb);
    return rc;
}

// Accepts exactly one parameter that parses as an address. The parsed value is dropped, since the
// constructor works with the built value.
extern "C" ekkono shared_oraa_prefix_set_assign_veri(int count, char **params, void *, char **errtext)
{
    ekkono rc;
    if (count != 1)
        rc = ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    else if (params == nullptr || params[0] == nullptr)
        rc = ORAA_CODE(ORAA_ROW_NO_STRING);
    else {
        ip_addr_t addr;
        rc = shared_oraa_prefix_cvt_string_to_ipaddr(params[0], &addr, nullptr);
    }
    // The text is replaced for a result of 0 as well, so it reflects this call and not an earlier
    // one.
    if (errtext != nullptr)
        oraa::replace_text(errtext, strdup(ekko_strerror(rc)));
    return rc;
}

extern "C" ekkono shared_oraa_prefix_set_assign_cons(int count, char **params, void **built, void *data,
                                                     rpat_instance_t **instance)
{
    *instance = nullptr;
    if (count != 1)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr || built == nullptr || built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    // The client's descriptor is itself the instance's data, so there is no context to free; the
    // run and print functions cast it back.
    return oraa::make_instance(oraa::instance_kind::set, 1, params, built, data, instance, [](rpat_instance_t *i) {
        ekkono rc = rpat_oraa_add_set_instance_function_set(i, shared_oraa_prefix_set_assign_run);
        return rc != 0 ? rc : rpat_oraa_add_set_instance_function_print(i, shared_oraa_prefix_set_assign_print);
    });
}

// Hands the built address to the client's setter, whose return code becomes the result of the
// operator.
extern "C" ekkono shared_oraa_prefix_set_assign_run(void *record, int, void **built, void *data)
{
    auto d = static_cast<shared_oraa_prefix_desc_td *>(data);
    if (d == nullptr || d->set_prefix == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    if (built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    return d->set_prefix(d, record, built[0]);
}

extern "C" char *shared_oraa_prefix_set_assign_print(void *, int count, char **params, void **, void *data)
{
    auto d = static_cast<shared_oraa_prefix_desc_td *>(data);
    if (count == 0 || params == nullptr || params[0] == nullptr || d == nullptr)
        return nullptr;
    std::string text = std::string("set ") + d->name + " " + params[0];
    return strdup(text.c_str());
}

// The framework hands an operator without parameters an empty array, never
// a null one: a count of 0 is what makes it parameterless.
extern "C" ekkono shared_oraa_prefix_noparam_veri(int count, char **params, void *, char **errtext)
{
    if (count == 0 && (params == nullptr || params[0] == nullptr))
        return 0;
    oraa::offer_text(errtext, text_no_params_allowed);
    return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
}

// The entry pointer is the client's own operator record; it travels through the instance unchanged
// and reaches the run function as its data.
extern "C" ekkono shared_oraa_prefix_noparam_cons(int count, char **params, void **built, void *entry,
                                                  rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::cmp, count, params, built, entry, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_prefix_noparam_run);
    });
}

// Runs the client's check and reduces its flag to 0 or 1, so a flag of 8 gives a result of 1.
extern "C" ekkono shared_oraa_prefix_noparam_run(const void *record, int, void **, void *data, uint32_t *result)
{
    auto op = static_cast<shared_oraa_prefix_extra_op_td *>(data);
    // The result is cleared before the other arguments are checked, so an error return also leaves
    // it at 0.
    if (result != nullptr)
        *result = 0;
    if (op == nullptr || record == nullptr || result == nullptr || op->check == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    uint32_t flag = 0;
    ekkono rc = op->check(op, record, op->arg, &flag);
    if (rc != 0)
        return rc;
    *result = flag != 0 ? 1 : 0;
    return 0;
}

extern "C" ekkono shared_oraa_prefix_retr_veri(int, char **, void *, char **)
{
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

extern "C" ekkono shared_oraa_prefix_retr_run(const void *, uintptr_t, uintptr_t, uint32_t *, void *)
{
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

extern "C" ekkono shared_oraa_prefix_retr_cons(int count, char **params, void **built, void *,
                                               rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::retriever, count, params, built, nullptr, instance,
                               [](rpat_instance_t *i) {
                                   return rpat_oraa_add_retriever_instance_function_retrieve(
                                       i, shared_oraa_prefix_retr_run);
                               });
}

namespace {

// Resizes the query's array to `size` entries, zeroing new ones.
bool query_resize(shared_oraa_peng_query_pfx_ctx_t *q, uint32_t size, uint32_t *capacity)
{
    // Size 0 is handled apart because realloc to zero bytes may return null, which would be read
    // as a failure below.
    if (size == 0) {
        free(q->entries);
        q->entries = nullptr;
        *capacity = 0;
        return true;
    }
    // A failed realloc leaves the old block valid, and q->entries still points to it, so the query
    // stays usable and freeable.
    auto grown = static_cast<shared_oraa_prefix_matchspec_td **>(realloc(q->entries, size * sizeof(void *)));
    if (grown == nullptr)
        return false;
    // Needs capacity to be the old size: growing from 3 to 23 clears slots 3 to 22 and leaves the
    // pointers before them alone.
    if (size > *capacity)
        memset(grown + *capacity, 0, (size - *capacity) * sizeof(void *));
    q->entries = grown;
    *capacity = size;
    return true;
}

// Decodes one segment into the query; false ends the decoding (result set).
bool decode_segment_into(shared_oraa_peng_query_pfx_ctx_t *q, char **s, uint32_t *capacity)
{
    // Makes room before an entry is created, so a new entry always has a slot and cannot be lost
    // for want of memory.
    if (q->count == *capacity && !query_resize(q, *capacity + decode_growth, capacity)) {
        q->result = ORAA_CODE(ORAA_ROW_NO_MEMORY);
        return false;
    }
    shared_oraa_prefix_matchspec_td *e = nullptr;
    // The wildcard flag is looked at first and wins over the two keep flags; entries of this form
    // are stored without the exact or range test.
    if (q->flags & ORAA_QUERY_WILDCARD) {
        if (shared_oraa_prefix_cvt_string_to_matchspec_acl(s[0], s[1], s[2], s[3], &e) != 0) {
            q->result = ORAA_PLAIN_PARAM_MISMATCH;
            return false;
        }
        q->entries[q->count++] = e;
        return true;
    }
    // With neither keep flag set nothing could be stored, so the segment is passed over without
    // being parsed.
    if ((q->flags & (ORAA_QUERY_KEEP_EXACT | ORAA_QUERY_KEEP_RANGE)) == 0)
        return true;
    if (shared_oraa_prefix_cvt_string_to_matchspec(s[0], s[1], s[2], s[3], &e) != 0) {
        q->result = ORAA_PLAIN_PARAM_MISMATCH;
        return false;
    }
    bool exact = e->length == e->ge && e->ge == e->le;
    if ((exact && (q->flags & ORAA_QUERY_KEEP_EXACT)) || (!exact && (q->flags & ORAA_QUERY_KEEP_RANGE)))
        q->entries[q->count++] = e;
    else
        shared_oraa_prefix_matchspec_free(e);
    return true;
}

}  // namespace

// Appends the decoded entries to those already in the query and reports through query->result. On
// an error part way, the entries decoded so far stay in the query, and shared_oraa_free_query_ctx
// releases them.
extern "C" void shared_oraa_decode_pfxs(int count, char **strings, shared_oraa_peng_query_pfx_ctx_t *query)
{
    assert(query != nullptr);
    // Takes over from the assertion in builds where assertions are compiled out.
    if (query == nullptr)
        return;
    if (count <= 0) {
        query->result = 0;
        return;
    }
    if (strings == nullptr) {
        query->result = ORAA_CODE(ORAA_ROW_BAD_STRING);
        return;
    }
    // The array is taken to hold exactly count entries on entry, so that count is also the
    // starting capacity.
    uint32_t former = query->count, capacity = query->count;
    // A well-formed segment takes five strings, one leading string and four values, so 10 strings
    // reserve 2 + 1 = 3 new slots. This is an estimate; decoding grows the array if it runs out.
    if (!query_resize(query, former + static_cast<uint32_t>(count) / 5 + 1, &capacity)) {
        query->result = ORAA_CODE(ORAA_ROW_NO_MEMORY);
        return;
    }
    ora_shared_sl_td *sl = ora_shared_sl_create(count, strings);
    if (sl == nullptr) {
        // Gives back the reserved slots, so the query holds its former entries again; with none
        // before, the array is freed.
        query_resize(query, former, &capacity);
        query->result = ORAA_CODE(ORAA_ROW_BAD_STRING);
        return;
    }
    query->result = 0;
    int n = ora_shared_sl_segment_reset(sl);
    for (;;) {
        // A negative segment length marks the end of the list and leaves the result at 0.
        if (n < 0)
            break;
        if (n != decode_segment) {
            query->result = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
        // The first string of a segment is skipped, so s[0] to s[3] are the address, length or
        // wildcard, ge and le.
        if (!decode_segment_into(query, &sl->strings[sl->start + 1], &capacity))
            break;
        n = ora_shared_sl_segment_next(sl);
    }
    ora_shared_sl_destroy(sl);
    // Trims the spare slots on success and failure alike. The return value can be ignored, because
    // a failed shrink keeps the larger array, which is still valid.
    query_resize(query, query->count, &capacity);
}

// Releases the entries, then the array, and resets the query to zeros, so it can be decoded into
// again or freed twice without harm.
extern "C" void shared_oraa_free_query_ctx(shared_oraa_peng_query_pfx_ctx_t *query)
{
    if (query == nullptr)
        return;
    for (uint32_t i = 0; i < query->count; i++)
        if (query->entries != nullptr)
            shared_oraa_prefix_matchspec_free(query->entries[i]);
    free(query->entries);
    *query = shared_oraa_peng_query_pfx_ctx_t{};
}

// Registers the operators of one prefix attribute. The comparison table is built per call because
// the client's extra operators are added to the three fixed ones, which share a verifier and a
// free function and differ in their constructors.
extern "C" ekkono shared_oraa_prefix_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_prefix_desc_td *d,
                                               oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                               oraa_locations_t extra)
{
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    std::vector<oraa::op_spec> cmps = {
        {"pfxmatch", shared_oraa_prefix_cmp_match_veri, shared_oraa_prefix_cmp_match_cons,
         shared_oraa_prefix_cmp_match_free, any_uint32, __LINE__},
        {"pfxlonger", shared_oraa_prefix_cmp_match_veri, shared_oraa_prefix_cmp_longer_cons,
         shared_oraa_prefix_cmp_match_free, any_uint32, __LINE__},
        {"pfxorlonger", shared_oraa_prefix_cmp_match_veri, shared_oraa_prefix_cmp_orlonger_cons,
         shared_oraa_prefix_cmp_match_free, any_uint32, __LINE__},
    };
    // A list holding just its null terminator, used for an extra operator that names no locations
    // of its own.
    static const char *const no_locations[] = {nullptr};
    for (uint32_t i = 0; i < d->extra_count && d->extra_ops != nullptr; i++) {
        shared_oraa_prefix_extra_op_td *op = &d->extra_ops[i];
        // The operator's own record is passed as its data in place of the attribute's descriptor;
        // shared_oraa_prefix_noparam_run casts it back to that type.
        cmps.push_back({op->name, shared_oraa_prefix_noparam_veri, shared_oraa_prefix_noparam_cons, nullptr,
                        any_uint32, __LINE__, op, op->locations != nullptr ? op->locations : no_locations});
    }
    static const oraa::op_spec assign = {"assign", shared_oraa_prefix_set_assign_veri,
                                         shared_oraa_prefix_set_assign_cons, nullptr, one_ip_addr, __LINE__};
    oraa::family_spec family = {source, nullptr, shared_oraa_prefix_base_print, shared_oraa_prefix_base_cmp,
                                cmps, &assign, nullptr};
    return oraa::register_attribute(family, d->name, d, d, fw, err, errlen, {cmp, set, retr, extra});
}
