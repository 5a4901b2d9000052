// The IPv4 address attribute: a 4-byte address and a length byte at fixed
// offsets of the route record, and "pfxmatch" against one prefix with a
// range of accepted lengths. Its prefix conversion also serves clients for
// IPv6 (family 10).
//
// A context stores the leading (length + 7) / 8 address bytes of its
// prefix; a length above the family's maximum, which only the non-strict
// conversion lets through, stores no more than the family's address bytes.
#include <stdio.h>
#include <stdlib.h>

#include "oraa_prefix.h"

namespace {

// A prefix match is parsed twice by the same conversion: strictly during verification, into a
// context that is thrown away, and without range checks during construction, into the context the
// instance keeps. That context holds everything the match needs, namely the descriptor, the
// lengths and the leading address bytes, so nothing is stored in `built`. Evaluation copies
// address and length out of the route and compares no more bits than the context stores. Length
// bytes in a record are not trusted to be 32 or less; the comparisons clamp them.
constexpr const char *source = "policy/ora_shared/lib/src/oraa_ipv4";
constexpr const char *text_four_params = "Requires exactly four paramters.";
constexpr const char *text_no_subst = "Does not (yet) substitute for variables.";
constexpr const char *text_host_bits = "Invalid prefix: Bits set outside of mask.";
constexpr const char *text_no_destination = "<<no destination prefix>>";
constexpr const char *text_no_repr = "<<no valid representation for IPv4 address>>";
constexpr size_t ntop_size = 256;
constexpr int pfxmatch_params = 4;
// Indexed by a bit count modulo 8, so the index stays within 0 to 7.
constexpr uint8_t bit_masks[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// The order is that of the conversion's arguments: address, prefix length, lowest accepted length,
// highest accepted length.
constexpr oraa::arg_spec pfxmatch_args[] = {
    {oraa::arg_kind::single, "ipv4_addr_t"},
    {oraa::arg_kind::single, "uint32_t"},
    {oraa::arg_kind::single, "uint32_t"},
    {oraa::arg_kind::single, "uint32_t"},
};

using match_ctx = shared_oraa_ipv4_match_ctx_td;

// Rounds up to whole bytes: length 20 gives 27 / 8 = 3, and length 0 gives 0. Clamping first keeps
// length 33 at 4 bytes for IPv4 and stops the addition from wrapping for huge lengths.
uint32_t stored_bytes(uint32_t length, uint32_t max)
{
    if (length > max)
        length = max;
    return (length + 7) / 8;
}

// Whether the first `bits` bits of the two addresses are equal.
bool leading_bits_equal(const uint8_t *a, const uint8_t *b, uint32_t bits)
{
    // For 20 bits `whole` is 2 and `rest` is 4: two bytes are compared entirely, then the third
    // under the mask 0xF0.
    uint32_t whole = bits / 8, rest = bits % 8;
    if (memcmp(a, b, whole) != 0)
        return false;
    // The test for `rest == 0` must come first: at 32 bits `whole` is 4, and `a[4]` would lie past
    // a four-byte address.
    return rest == 0 || ((a[whole] ^ b[whole]) & bit_masks[rest]) == 0;
}

// The length is returned as found and may be up to 255, so callers must limit it before using it
// as a bit count.
void read_route(const void *record, const shared_oraa_ipv4_desc_td *d, uint8_t address[4], uint8_t *length)
{
    auto bytes = static_cast<const uint8_t *>(record);
    memcpy(address, bytes + d->address_offset, 4);
    *length = bytes[d->length_offset];
}

}  // namespace

// Parses into a local array first, so the caller's buffer is unchanged on failure. A null
// `address` asks for the check alone.
extern "C" ekkono shared_oraa_ipv4_cvt_string(const char *text, const void *, uint8_t *address)
{
    if (text == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    uint8_t a[4];
    if (yq_inet_pton(ORAA_AF_IPV4, text, a) != 1)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    if (address != nullptr)
        memcpy(address, a, sizeof(a));
    return 0;
}

// Works like the IPv4 conversion, but writes 16 bytes, so the caller's buffer must be that large.
extern "C" ekkono shared_oraa_ipv6_cvt_string(const char *text, uint8_t *address)
{
    if (text == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    uint8_t a[16];
    if (yq_inet_pton(ORAA_AF_IPV6, text, a) != 1)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    if (address != nullptr)
        memcpy(address, a, sizeof(a));
    return 0;
}

// On success with a non-null `ctx`, the caller owns the new context and releases it with free().
// With a null `ctx` the input is only checked. On failure `*ctx` is left as it was.
extern "C" ekkono shared_oraa_pfxmatch_cvt_string(const char *addr_text, const char *len_text, const char *ge_text,
                                                  const char *le_text, uint32_t family, int strict, match_ctx **ctx)
{
    // Large enough for either family; an IPv4 address fills the first four bytes.
    uint8_t address[16] = {};
    uint32_t max;
    ekkono rc;
    if (family == ORAA_AF_IPV6) {
        max = 128;
        rc = shared_oraa_ipv6_cvt_string(addr_text, address);
    } else if (family == ORAA_AF_IPV4) {
        max = 32;
        rc = shared_oraa_ipv4_cvt_string(addr_text, nullptr, address);
    } else {
        return ORAA_CODE(ORAA_ROW_AFI_UNSUPPORTED);
    }
    uint32_t len = 0, ge = 0, le = 0;
    // The `||` chain stops at the first failure, whose code is returned. An unreadable address
    // therefore hides errors in the lengths.
    if (rc != 0 || (rc = shared_oraa_uint32_cvt_string(len_text, nullptr, strict, &len)) != 0 ||
        (rc = shared_oraa_uint32_cvt_string(ge_text, nullptr, strict, &ge)) != 0 ||
        (rc = shared_oraa_uint32_cvt_string(le_text, nullptr, strict, &le)) != 0)
        return rc;
    // For IPv4, 16 to 24 is a valid range, while 24 to 16 or an upper end of 33 is refused.
    if (strict && (len > max || ge > max || le > max || ge > le))
        return ORAA_CODE(ORAA_ROW_ADDRESS_SIZE);
    if (ctx == nullptr)
        return 0;
    // Computed from the full 32-bit length before it is narrowed to a byte below, so at least as
    // many bytes are stored as the match can read.
    uint32_t n = stored_bytes(len, max);
    auto c = static_cast<match_ctx *>(calloc(1, sizeof(match_ctx) + n));
    if (c == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    memcpy(c->address, address, n);
    // calloc has left `desc` null; the constructor sets it later.
    c->length = static_cast<uint8_t>(len);
    c->le = static_cast<uint8_t>(le);
    c->ge = static_cast<uint8_t>(ge);
    *ctx = c;
    return 0;
}

// Returns 0 when no bit after the first `length` bits is set in the `n` bytes given.
extern "C" ekkono shared_oraa_ip_check_prefix(const uint8_t *bytes, uint32_t n, uint32_t length)
{
    uint32_t i = length / 8;
    // A length ending at or beyond the last given byte leaves no bits to check: length 24 with
    // three bytes gives i = 3.
    if (i >= n)
        return 0;
    // For length 20 the third byte is tested under 0x0F: 16 (0x10) passes, and 17 (0x11) gives
    // ORAA_ROW_HOST_BITS. When the length is a multiple of 8 the whole byte must be zero.
    if ((bytes[i] & static_cast<uint8_t>(~bit_masks[length % 8])) != 0)
        return ORAA_CODE(ORAA_ROW_HOST_BITS);
    for (uint32_t j = i + 1; j < n; j++)
        if (bytes[j] != 0)
            return ORAA_CODE(ORAA_ROW_HOST_BITS);
    return 0;
}

// The caller frees the result, which is a strdup copy on each path, error texts included.
extern "C" char *shared_oraa_ipv4_base_print(void *, const void *record, void *data)
{
    auto d = static_cast<const shared_oraa_ipv4_desc_td *>(data);
    if (record == nullptr || d == nullptr)
        return strdup(text_no_destination);
    uint8_t address[4], length;
    read_route(record, d, address, &length);
    char text[ntop_size];
    if (yq_inet_ntop(ORAA_AF_IPV4, address, text, sizeof(text)) == nullptr)
        return strdup(text_no_repr);
    // The suffix needs at most five bytes, "/255" and the terminator, so the eight extra ones hold
    // it after the longest address text.
    char out[ntop_size + 8];
    snprintf(out, sizeof(out), "%s/%u", text, static_cast<unsigned>(length));
    return strdup(out);
}

extern "C" ekkono shared_oraa_ipv4_base_cmp(const void *a, const void *b, void *data, uint32_t *equal)
{
    auto d = static_cast<const shared_oraa_ipv4_desc_td *>(data);
    if (a == nullptr || b == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (d == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    uint8_t aa[4], ab[4], la, lb;
    read_route(a, d, aa, &la);
    read_route(b, d, ab, &lb);
    *equal = la == lb && leading_bits_equal(aa, ab, la > 32 ? 32 : la) ? 1 : 0;
    return 0;
}

extern "C" ekkono shared_oraa_ipv4_cmp_match_veri(int count, char **params, void *data, char **errtext)
{
    if (data == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_param_array), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (count != pfxmatch_params)
        return oraa::offer_text(errtext, text_four_params), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    // A null entry stands for a variable, which this operation does not accept; the text offered
    // says so.
    for (int i = 0; i < pfxmatch_params; i++)
        if (params[i] == nullptr)
            return oraa::offer_text(errtext, text_no_subst), ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    // This context serves verification alone and is freed below; the instance gets its own from
    // the constructor.
    match_ctx *ctx = nullptr;
    ekkono rc = shared_oraa_pfxmatch_cvt_string(params[0], params[1], params[2], params[3], ORAA_AF_IPV4, 1, &ctx);
    if (rc != 0)
        return oraa::offer_text(errtext, oraa::text_bad_prefix), rc;
    // Passing the stored byte count keeps the check inside the allocated block, which for length
    // 20 holds three address bytes.
    rc = shared_oraa_ip_check_prefix(ctx->address, stored_bytes(ctx->length, 32), ctx->length);
    // Freed before the code is examined, so both outcomes release it.
    free(ctx);
    if (rc != 0)
        oraa::offer_text(errtext, text_host_bits);
    return rc;
}

extern "C" ekkono shared_oraa_ipv4_cmp_match_cons(int count, char **params, void **built, void *data,
                                                  rpat_instance_t **instance)
{
    *instance = nullptr;
    // When `built` and `data` are both null, the missing descriptor decides the code.
    if (built == nullptr && data != nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (data == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    if (params == nullptr || count != pfxmatch_params)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    match_ctx *ctx = nullptr;
    ekkono rc = shared_oraa_pfxmatch_cvt_string(params[0], params[1], params[2], params[3], ORAA_AF_IPV4, 0, &ctx);
    if (rc != 0)
        return rc;
    // The conversion knows nothing of the descriptor, and the match needs its offsets, so it is
    // added before the instance is made.
    ctx->desc = static_cast<const shared_oraa_ipv4_desc_td *>(data);
    rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_ipv4_cmp_match_run);
    });
    // On failure the context still belongs to this function; on success the free callback releases
    // it with the instance.
    if (rc != 0)
        free(ctx);
    return rc;
}

// One free() is enough, because the address bytes lie in the same block; the descriptor stays with
// the client.
extern "C" ekkono shared_oraa_ipv4_cmp_match_free(void *context)
{
    free(context);
    return 0;
}

extern "C" ekkono shared_oraa_ipv4_cmp_match_run(const void *record, int, void **, void *context, uint32_t *result)
{
    auto ctx = static_cast<const match_ctx *>(context);
    if (record == nullptr || ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (result == nullptr || ctx->desc == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    uint8_t address[4], length;
    read_route(record, ctx->desc, address, &length);
    uint32_t bits = ctx->length < length ? ctx->length : length;
    if (bits > 32)
        bits = 32;
    *result = ctx->ge <= length && length <= ctx->le && leading_bits_equal(address, ctx->address, bits) ? 1 : 0;
    return 0;
}

// Returns an error for any input; the code differs for a missing parameter.
extern "C" ekkono shared_oraa_ipv4_retr_veri(int, char **params, void *, char **)
{
    if (params == nullptr || params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

extern "C" ekkono shared_oraa_ipv4_retr_run(const void *, uintptr_t, uintptr_t, uint32_t *, void *)
{
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

// Passes a null context, since its run function reads none of its arguments.
extern "C" ekkono shared_oraa_ipv4_retr_cons(int count, char **params, void **built, void *,
                                             rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::retriever, count, params, built, nullptr, instance,
                               [](rpat_instance_t *i) {
                                   return rpat_oraa_add_retriever_instance_function_retrieve(
                                       i, shared_oraa_ipv4_retr_run);
                               });
}

namespace {

// The free callback is required here, because each instance owns the context its constructor
// allocated.
const oraa::op_spec ipv4_cmps[] = {
    {"pfxmatch", shared_oraa_ipv4_cmp_match_veri, shared_oraa_ipv4_cmp_match_cons, shared_oraa_ipv4_cmp_match_free,
     pfxmatch_args, __LINE__},
};
// The two null entries at the end mean that the family has neither an "assign" nor a retriever.
const oraa::family_spec ipv4_family = {source, nullptr, shared_oraa_ipv4_base_print, shared_oraa_ipv4_base_cmp,
                                       ipv4_cmps, nullptr, nullptr};

}  // namespace

extern "C" ekkono shared_oraa_ipv4_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_ipv4_desc_td *d,
                                                oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                                oraa_locations_t extra)
{
    // The descriptor is tested here because its name is read on the next line.
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    return oraa::register_attribute(ipv4_family, d->name, d, d, fw, err, errlen, {cmp, set, retr, extra});
}

// Registers with the default location lists, for clients that do not choose their own.
extern "C" ekkono shared_oraa_ipv4_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_ipv4_desc_td *d)
{
    const oraa::location_lists &l = oraa::default_locations;
    return shared_oraa_ipv4_base_init_v2(fw, err, errlen, d, l.cmp, l.set, l.retr, l.extra);
}
