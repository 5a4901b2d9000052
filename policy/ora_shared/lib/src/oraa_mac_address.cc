// The MAC address attribute: a route's 6-byte MAC address read through the
// client's get-MAC function, and "macaddrmatch" against a list of addresses
// written as three dot-separated groups of four hexadecimal digits.
//
// A value's length comes from the client; comparisons use at most the 6
// bytes a value holds, whatever length it claims.
#include <stdlib.h>

#include "oraa_prefix.h"

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_mac_address";
constexpr const char *text_no_route = "<<no route>>";
constexpr const char *text_no_mac = "<<no mac address>>";
constexpr const char *text_mac_error = "<<Internal error (no mac address)>>";
constexpr uint32_t mac_bytes = 6;
constexpr size_t group_chars = 4;
// Twelve digits and two dots take 14 characters, so 16 leaves room for the terminating NUL.
constexpr size_t text_size = 16;

constexpr oraa::arg_spec any_uint32[] = {{oraa::arg_kind::infinite, "uint32_t"}};

using match_ctx = shared_oraa_mac_address_match_ctx_td;
using node = shared_oraa_mac_address_node_td;

// Turns a claimed length into a number of bytes to compare: 4 stays 4, while 8 becomes 6. The cap
// keeps memcmp inside the six-byte arrays.
uint32_t compared(uint8_t length)
{
    return length < mac_bytes ? length : mac_bytes;
}

ekkono fetch(shared_oraa_mac_get_fn get, void *first, const void *record, shared_oraa_mac_address_td *v)
{
    *v = shared_oraa_mac_address_td{};
    // The length is set to 6 before the client's function runs, so a client that fills in the
    // bytes and leaves the length alone still yields a full address. A length written by the
    // client replaces it.
    v->length = mac_bytes;
    return get(first, record, v);
}

// Frees the nodes from n to the end of the list; a null n is an empty list.
void list_free(node *n)
{
    while (n != nullptr) {
        // The link must be read before the node is freed, as the node's memory is gone afterwards.
        node *next = n->next;
        free(n);
        n = next;
    }
}

}  // namespace

// Gives the value of one hexadecimal digit, in either case: 'b' and 'B' both give 11.
extern "C" uint32_t HextoInt(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    return 0xFFFFFFFFu;
}

// Walks the text group by group, two bytes to a group. In "0011.2aff.4455" the second group gives
// bytes[2] = 2 * 16 + 10 = 42 and bytes[3] = 255. With null bytes the text is walked and nothing
// is stored.
extern "C" ekkono shared_oraa_cvt_string_to_mac_address(const char *text, uint8_t *bytes)
{
    if (text == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    const char *p = text;
    for (uint32_t part = 0; part < mac_bytes / 2; part++) {
        const char *dot = strchr(p, '.');
        // The last group has no dot after it, so its length runs to the end of the text.
        size_t n = dot != nullptr ? static_cast<size_t>(dot - p) : strlen(p);
        if (n != group_chars)
            break;
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t v = HextoInt(p[2 * k]) * 16 + HextoInt(p[2 * k + 1]);
            if (bytes != nullptr)
                bytes[2 * part + k] = static_cast<uint8_t>(v);
        }
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
    return 0;
}

// Writes the bytes in the dotted form that the converter above reads. A count of 3 gives a short
// text such as "0011.22", a count over 6 is cut to 6, and null bytes give an empty string. The
// caller frees the result.
extern "C" char *shared_oraa_cvt_mac_address_to_string(const uint8_t *bytes, uint32_t count)
{
    static const char digits[] = "0123456789abcdef";
    char text[text_size] = {};
    size_t at = 0;
    for (uint32_t i = 0; bytes != nullptr && i < count && i < mac_bytes; i++) {
        // The dots go before bytes 2 and 4, which makes groups of four digits.
        if (i == 2 || i == 4)
            text[at++] = '.';
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0xF];
    }
    return strdup(text);
}

// Returns a heap string on each path, placeholders included, so the caller can free the result
// without knowing which one it got.
extern "C" char *shared_oraa_mac_address_base_print(void *, const void *record, void *data)
{
    auto d = static_cast<shared_oraa_mac_address_desc_td *>(data);
    if (record == nullptr)
        return strdup(text_no_route);
    if (d == nullptr || d->get_mac == nullptr)
        return strdup(oraa::text_no_desc);
    shared_oraa_mac_address_td v;
    ekkono rc = fetch(d->get_mac, d, record, &v);
    // A route without an address is an ordinary outcome and gets its own text, apart from the
    // client's real errors.
    if (rc == ORAA_PLAIN_NOT_PRESENT)
        return strdup(text_no_mac);
    if (rc != 0)
        return strdup(text_mac_error);
    return shared_oraa_cvt_mac_address_to_string(v.bytes, v.length);
}

// Fetches both addresses before comparing. A failure on either record is returned as it came, with
// equal left at 0; that includes a record that has no address, which the match operator below
// treats as a plain non-match.
extern "C" ekkono shared_oraa_mac_address_base_cmp(const void *a, const void *b, void *data, uint32_t *equal)
{
    auto d = static_cast<shared_oraa_mac_address_desc_td *>(data);
    if (a == nullptr || b == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (d == nullptr || d->get_mac == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *equal = 0;
    shared_oraa_mac_address_td va, vb;
    ekkono rc = fetch(d->get_mac, d, a, &va);
    if (rc == 0)
        rc = fetch(d->get_mac, d, b, &vb);
    if (rc != 0)
        return rc;
    *equal = memcmp(va.bytes, vb.bytes, compared(va.length)) == 0 ? 1 : 0;
    return 0;
}

extern "C" ekkono shared_oraa_mac_address_cmp_match_veri(int count, char **params, void *data, char **errtext)
{
    if (data == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_context), ORAA_CODE(ORAA_ROW_BAD_DATA);
    if (count == 0)
        return oraa::offer_text(errtext, oraa::text_no_params), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return oraa::offer_text(errtext, oraa::text_malformed), ORAA_CODE(ORAA_ROW_BAD_STRING);
    // The bytes are discarded here; the constructor converts the same texts again when it builds
    // its list.
    ekkono rc = oraa::each_single_value(sl, [](const char *text) {
        uint8_t bytes[mac_bytes];
        return shared_oraa_cvt_string_to_mac_address(text, bytes);
    });
    // The string list is released before the result is looked at, so success and failure share one
    // release.
    ora_shared_sl_destroy(sl);
    if (rc == ORAA_PLAIN_PARAM_MISMATCH)
        oraa::offer_text(errtext, oraa::text_mismatch);
    return rc;
}

// Fills ctx->first with one node per address, or leaves it null on failure. The caller must pass a
// context whose list is empty, because a failure frees whatever hangs from it.
extern "C" ekkono shared_oraa_mac_address_list_build(int count, char **params, match_ctx *ctx)
{
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = count == 0 ? ORAA_PLAIN_PARAM_MISMATCH : oraa::each_single_value(sl, [&](const char *text) {
        uint8_t bytes[mac_bytes] = {};
        ekkono c = shared_oraa_cvt_string_to_mac_address(text, bytes);
        if (c != 0)
            return c;
        auto n = static_cast<node *>(calloc(1, sizeof(node)));
        if (n == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_MEMORY);
        memcpy(n->bytes, bytes, mac_bytes);
        n->length = mac_bytes;
        // New nodes go in front, so the list ends up in reverse order of the parameters. The match
        // asks whether some entry fits, so order and duplicates do not change its answer.
        n->next = ctx->first;
        if (ctx->first != nullptr)
            ctx->first->prev = n;
        ctx->first = n;
        return ekkono{0};
    });
    ora_shared_sl_destroy(sl);
    if (rc != 0) {
        list_free(ctx->first);
        // Clearing the pointer matters: the constructor passes the context to the free function
        // after a failure, which would otherwise free these nodes a second time.
        ctx->first = nullptr;
    }
    return rc;
}

extern "C" ekkono shared_oraa_mac_address_cmp_match_cons(int count, char **params, void **built, void *data,
                                                         rpat_instance_t **instance)
{
    auto d = static_cast<shared_oraa_mac_address_desc_td *>(data);
    *instance = nullptr;
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count != 0 && built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (built != nullptr && count != 0 && built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    auto ctx = static_cast<match_ctx *>(calloc(1, sizeof(match_ctx)));
    if (ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    // The function is copied into the context, so a match reads it from there and does not go back
    // to the descriptor.
    ctx->get_mac = d->get_mac;
    ekkono rc = shared_oraa_mac_address_list_build(count, params, ctx);
    // The context becomes the instance's data, which is how the run function gets at the list. It
    // must be complete before the instance is made.
    if (rc == 0)
        rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance,
                                 [](rpat_instance_t *i) {
                                     return rpat_oraa_add_cmp_instance_function_cmp(
                                         i, shared_oraa_mac_address_cmp_match_run);
                                 });
    if (rc != 0)
        shared_oraa_mac_address_cmp_match_free(ctx);
    return rc;
}

extern "C" ekkono shared_oraa_mac_address_cmp_match_free(void *context)
{
    auto ctx = static_cast<match_ctx *>(context);
    if (ctx != nullptr)
        list_free(ctx->first);
    free(ctx);
    return 0;
}

extern "C" ekkono shared_oraa_mac_address_cmp_match_run(const void *record, int count, void **built, void *context,
                                                        uint32_t *result)
{
    auto ctx = static_cast<match_ctx *>(context);
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (result == nullptr || ctx == nullptr || ctx->get_mac == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = 0;
    shared_oraa_mac_address_td v;
    ekkono rc = fetch(ctx->get_mac, ctx, record, &v);
    // No address means no match, not an error: result stays 0 and the call succeeds.
    if (rc == ORAA_PLAIN_NOT_PRESENT)
        return 0;
    if (rc != 0)
        return rc;
    // The record's own length decides how much is compared. With a length of 3, an address
    // starting 00 11 22 matches the entry 0011.22ff.ffff.
    uint32_t n = compared(v.length);
    for (const node *p = ctx->first; p != nullptr; p = p->next) {
        if (memcmp(p->bytes, v.bytes, n) == 0) {
            *result = 1;
            break;
        }
    }
    return 0;
}

namespace {

const oraa::op_spec mac_cmps[] = {
    {"macaddrmatch", shared_oraa_mac_address_cmp_match_veri, shared_oraa_mac_address_cmp_match_cons,
     shared_oraa_mac_address_cmp_match_free, any_uint32, __LINE__},
};
const oraa::family_spec mac_family = {source, nullptr, shared_oraa_mac_address_base_print,
                                      shared_oraa_mac_address_base_cmp, mac_cmps, nullptr, nullptr};

}  // namespace

extern "C" ekkono shared_oraa_mac_address_base_init(rpat_fw_t *fw, char *err, int errlen,
                                                    shared_oraa_mac_address_desc_td *d, oraa_locations_t cmp,
                                                    oraa_locations_t set, oraa_locations_t retr,
                                                    oraa_locations_t extra)
{
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    return oraa::register_attribute(mac_family, d->name, d, d, fw, err, errlen, {cmp, set, retr, extra});
}
