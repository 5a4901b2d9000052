// The rib-has-route attribute: whether the RIB holds a route for any prefix
// of a prefix set. "in" looks each prefix up in the RIB at evaluation time,
// through the connection and table the client names for the route; "async"
// registers the prefixes of each policy request with the policy engine's
// rib-has-route service and reads the answer it caches.
//
// An "async" instance keeps, per request key, the id of its registration in
// a sorted tree. Every registration the tree holds is the instance's: freeing
// the instance ends each with the service before the tree goes. A request
// the service cannot take (a refusal, no id, no request key, a failed
// insertion) is reported and leaves no registration behind.
//
// Statements without parameters have no context; their free and their
// comparisons expect none.
#include <arpa/inet.h>
#include <stdlib.h>

#include <vector>

#include "btree_s.h"
#include "ip_rib.h"
#include "oraa_prefix.h"

extern "C" {
// Names the tree of the async instance built last, without owning it; async_ctx_free resets it
// when that tree goes.
btree_s_t *oraa_eecompi_rhr_info_list = nullptr;
}

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_ribhasroute";
constexpr const char *attr_name = "rib-has-route";
constexpr const char *text_no_params = "Internal error:  no parameters";
constexpr const char *text_gaps = "The rib-has-route operator does not support gaps in prefix ranges.";
constexpr const char *text_ranges = "The rib-has-route async operator does not support prefix ranges.";
constexpr const char *text_too_many = "Internal error: RHR async supports maximum of 16 entries in prefix-set";
constexpr const char *text_print_in = "rib-has-route in (%";
constexpr const char *text_print_async = "rib-has-route async (%";
constexpr int segment_strings = 4;
constexpr int async_entry_strings = 5;  // a marker and the four strings of an entry
// Counts the raw strings, markers included: with the 16 entries the message above speaks of, 80
// strings are accepted and 81 refused.
constexpr int async_max_strings = ORAA_RHR_ASYNC_MAX_ENTRIES * async_entry_strings;

constexpr oraa::arg_spec any_uint32[] = {{oraa::arg_kind::infinite, "uint32_t"}};

using in_ctx = shared_oraa_rhr_in_ctx_td;
using async_ctx = shared_oraa_rhr_async_ctx_td;

void in_ctx_free(in_ctx *ctx)
{
    if (ctx == nullptr)
        return;
    for (uint32_t i = 0; i < ctx->count; i++)
        shared_oraa_prefix_matchspec_free(ctx->entries[i]);
    free(ctx->entries);
    free(ctx);
}

// Reads the "in" entries into the context: 0, code 6 or 11, or plain 4.
ekkono in_fill(int count, char **params, in_ctx *ctx)
{
    // On failure the entries read so far stay in the context, and shared_oraa_rhr_in_cons frees
    // them with it.
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = 0;
    for (int n = ora_shared_sl_segment_reset(sl); n >= 0 && rc == 0; n = ora_shared_sl_segment_next(sl)) {
        char **s = &sl->strings[sl->start + 1];
        shared_oraa_prefix_matchspec_td *e = nullptr;
        if (n != segment_strings || shared_oraa_prefix_cvt_string_to_matchspec(s[0], s[1], s[2], s[3], &e) != 0) {
            rc = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
        if (e->length != e->ge) {
            shared_oraa_prefix_matchspec_free(e);
            rc = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
        auto grown = static_cast<shared_oraa_prefix_matchspec_td **>(
            realloc(ctx->entries, (ctx->count + 1) * sizeof(void *)));
        if (grown == nullptr) {
            shared_oraa_prefix_matchspec_free(e);
            rc = ORAA_CODE(ORAA_ROW_NO_MEMORY);
            break;
        }
        ctx->entries = grown;
        ctx->entries[ctx->count++] = e;
    }
    ora_shared_sl_destroy(sl);
    return rc;
}

// The verification both operators share, per segment; `async` adds the
// limits of the asynchronous service.
ekkono verify(int count, char **params, char **errtext, bool async)
{
    // An empty parameter list is refused here, although the constructors accept one and make an
    // instance without a context.
    if (count == 0)
        return oraa::offer_text(errtext, text_no_params), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_param_array), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (async && count > async_max_strings)
        return oraa::offer_text(errtext, text_too_many), ORAA_PLAIN_BAD_DATA;
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return oraa::offer_text(errtext, oraa::text_malformed_sl), ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = 0;
    for (int n = ora_shared_sl_segment_reset(sl); n >= 0; n = ora_shared_sl_segment_next(sl)) {
        if (n != segment_strings) {
            oraa::offer_text(errtext, oraa::text_mismatch);
            rc = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
        char **s = &sl->strings[sl->start + 1];
        ip_addr_t addr;
        uint32_t len, ge, le;
        // The last argument turns on the strict check that ge is at most le and le at most the
        // address width. The tests below then only have to relate the lengths to each other.
        if ((rc = shared_oraa_rhr_cvt_string_to_pfx(s[0], s[1], s[2], s[3], &addr, &len, &ge, &le, 1)) != 0) {
            oraa::offer_text(errtext, oraa::text_bad_prefix);
            break;
        }
        // Tested first, so an async entry that breaks both rules gets the range message. Together
        // the two tests leave async only entries with len, ge and le equal. A /24 with ge 24 and
        // le 32 is refused for async but accepted for "in"; a /16 with ge 24 and le 24 is refused
        // for both.
        if (async && ge != le) {
            oraa::offer_text(errtext, text_ranges);
            rc = ORAA_PLAIN_BAD_DATA;
            break;
        }
        if (len != ge) {
            oraa::offer_text(errtext, text_gaps);
            rc = ORAA_PLAIN_BAD_DATA;
            break;
        }
    }
    ora_shared_sl_destroy(sl);
    return rc;
}

// Ends the registration a tree entry holds and frees its box.
int release_registration(uint64_t, void *box, void *)
{
    // The tree still points at the box after it is freed here, so the tree must be destroyed next
    // without another search.
    auto id = static_cast<uint32_t *>(box);
    peng_async_rib_has_route_unregister(*id);
    free(id);
    return 0;
}

void async_ctx_free(async_ctx *ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->tree != nullptr) {
        // The ids are kept only in the tree's boxes, so the walk has to come before the destroy.
        // The global is reset in between, while ctx->tree can still be compared with it; if it
        // names another instance's tree, it is left alone.
        btree_s_walk(ctx->tree, release_registration, nullptr);
        if (oraa_eecompi_rhr_info_list == ctx->tree)
            oraa_eecompi_rhr_info_list = nullptr;
        btree_s_destroy(&ctx->tree);
    }
    free(ctx);
}

// The prefixes of an update's entries (marker, address, length, ge, le).
struct update_prefixes {
    std::vector<peng_rhr_v4_prefix_t> v4;
    std::vector<peng_rhr_v6_prefix_t> v6;
};

ekkono read_update(int count, char **params, update_prefixes *out)
{
    // Steps through the flat array five strings at a time: the first entry has its address at
    // index 1 and its length at 2, the second at 6 and 7. ge and le are not read, as the async
    // verifier accepts only entries where both equal the length. With fewer than five strings
    // left, the loop ends.
    for (int i = 0; i + async_entry_strings <= count; i += async_entry_strings) {
        const char *address = params[i + 1], *length = params[i + 2];
        if (address == nullptr || length == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_STRING);
        // A dot in the address text selects IPv4, anything else is parsed as IPv6. The two kinds
        // are collected apart because the registration takes them as separate arrays.
        if (strchr(address, '.') != nullptr) {
            peng_rhr_v4_prefix_t p = {};
            if (yq_inet_pton(ORAA_AF_IPV4, address, p.address) != 1)
                return ORAA_CODE(ORAA_ROW_BAD_STRING);
            p.length = static_cast<uint8_t>(atoi(length));
            out->v4.push_back(p);
        } else {
            peng_rhr_v6_prefix_t p = {};
            if (yq_inet_pton(ORAA_AF_IPV6, address, p.address) != 1)
                return ORAA_CODE(ORAA_ROW_BAD_STRING);
            p.length = static_cast<uint8_t>(atoi(length));
            out->v6.push_back(p);
        }
    }
    return 0;
}

}  // namespace

extern "C" char *shared_oraa_rhr_base_print(void *, const void *record, void *)
{
    return strdup(record == nullptr ? "<<no prefix>>" : "<<rib-has-route>>");
}

// Two records always count as equal, as there is no value to compare; a null argument is an error.
extern "C" ekkono shared_oraa_rhr_base_cmp(const void *a, const void *b, void *, uint32_t *equal)
{
    if (a == nullptr || b == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    *equal = 1;
    return 0;
}

extern "C" ekkono shared_oraa_rhr_cvt_string_to_pfx(const char *addr_text, const char *len_text, const char *ge_text,
                                                    const char *le_text, ip_addr_t *addr, uint32_t *len,
                                                    uint32_t *ge, uint32_t *le, int strict)
{
    if (addr_text == nullptr || len_text == nullptr || ge_text == nullptr || le_text == nullptr || addr == nullptr ||
        len == nullptr || ge == nullptr || le == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    *addr = ip_addr_t{};
    ip_addr_t read;
    uint32_t max = 0;
    ekkono rc = shared_oraa_prefix_cvt_string_to_ipaddr(addr_text, &read, &max);
    if (rc != 0)
        return rc;
    *addr = read;
    // Stops at the first text that fails. Numbers converted before it stay written, so the outputs
    // must not be used after an error.
    if ((rc = shared_oraa_uint32_cvt_string(len_text, nullptr, strict, len)) != 0 ||
        (rc = shared_oraa_uint32_cvt_string(ge_text, nullptr, strict, ge)) != 0 ||
        (rc = shared_oraa_uint32_cvt_string(le_text, nullptr, strict, le)) != 0)
        return rc;
    // max is the limit the address conversion returned for the family. len is not compared here;
    // verify does that by requiring it to equal ge, which is in range by then.
    if (strict && (*ge > *le || *le > max))
        return ORAA_CODE(ORAA_ROW_ADDRESS_SIZE);
    return 0;
}

// Looks for a route for one entry: first at length ge, then, if the entry covers a range, with a
// range lookup up to le. It relies on ge being the entry's own length, which in_fill enforces.
extern "C" ekkono shared_oraa_rhr_match(ip_rib_conn_t *conn, uint32_t table_id,
                                        const shared_oraa_prefix_matchspec_td *entry, int *found, void *route)
{
    *found = 0;
    // The connection reports one address family. An entry of the other family gets its own code,
    // with *found left at 0.
    uint32_t afi = ip_rib_client_get_afi(conn);
    uint32_t n = shared_oraa_prefix_key_bytes(entry->family);
    if ((entry->family == ORAA_AF_IPV4 && afi != IP_RIB_AFI_IPV4) ||
        (entry->family == ORAA_AF_IPV6 && afi != IP_RIB_AFI_IPV6))
        return ORAA_RHR_AFI_MISMATCH;
    bool zero = true;
    for (uint32_t i = 0; i < n; i++)
        zero = zero && entry->address[i] == 0;
    auto info = static_cast<ip_rib_route_info_t *>(route);
    ekkono rc = ip_rib_route_lookup2(conn, table_id, entry->address, entry->ge,
                                     zero ? IP_RIB_LOOKUP_EXACT : IP_RIB_LOOKUP_EXACT_HOST, 0, info, found);
    if (rc != 0 || *found != 0 || entry->ge == entry->le)
        return rc;
    return ip_rib_route_lookup_longer_range2(conn, table_id, entry->address, entry->ge, entry->le, info, found);
}

extern "C" ekkono shared_oraa_rhr_in_veri(int count, char **params, void *, char **errtext)
{
    return verify(count, params, errtext, false);
}

extern "C" ekkono shared_oraa_rhr_in_cons(int count, char **params, void **built, void *data,
                                          rpat_instance_t **instance)
{
    auto d = static_cast<shared_oraa_rhr_desc_td *>(data);
    *instance = nullptr;
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count != 0 && built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (count != 0 && built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    // Stays null for a statement without parameters; the instance is made all the same, and run
    // and free accept a null context.
    in_ctx *ctx = nullptr;
    if (count != 0) {
        if ((ctx = static_cast<in_ctx *>(calloc(1, sizeof(in_ctx)))) == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_MEMORY);
        ctx->rib_ctx = d->rib_ctx;
        ekkono rc = in_fill(count, params, ctx);
        if (rc != 0) {
            in_ctx_free(ctx);
            return rc;
        }
    }
    ekkono rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance,
                                    [](rpat_instance_t *i) {
                                        ekkono r = rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_rhr_in_run);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_update(i, shared_oraa_rhr_in_update);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print(
                                                i, shared_oraa_rhr_cmp_match_print);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print_ctx(i, text_print_in);
                                        return r;
                                    });
    if (rc != 0)
        in_ctx_free(ctx);
    return rc;
}

extern "C" ekkono shared_oraa_rhr_in_free(void *context)
{
    in_ctx_free(static_cast<in_ctx *>(context));
    return 0;
}

extern "C" ekkono shared_oraa_rhr_in_run(const void *record, int count, void **, void *context, uint32_t *result)
{
    auto ctx = static_cast<in_ctx *>(context);
    if (result == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = 0;
    if (record == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count == 0 || ctx == nullptr)
        return 0;
    if (ctx->rib_ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    ip_rib_conn_t *conn = nullptr;
    uint32_t table_id = 0;
    ekkono rc = ctx->rib_ctx(record, &conn, &table_id);
    if (rc != 0)
        return rc;
    // Only a found route ends the loop, an error does not: in a set of both families, the entries
    // that do not fit the connection return ORAA_RHR_AFI_MISMATCH and the others are still looked
    // up. The returned code is that of the last lookup made.
    for (uint32_t i = 0; i < ctx->count; i++) {
        int found = 0;
        ip_rib_route_info_t route;
        rc = shared_oraa_rhr_match(conn, table_id, ctx->entries[i], &found, &route);
        if (found != 0) {
            *result = 1;
            break;
        }
    }
    return rc;
}

// There is nothing to prepare per request, as the lookups happen in shared_oraa_rhr_in_run.
extern "C" ekkono shared_oraa_rhr_in_update(void *, void *, int, char **)
{
    return 0;
}

extern "C" ekkono shared_oraa_rhr_async_veri(int count, char **params, void *, char **errtext)
{
    return verify(count, params, errtext, true);
}

extern "C" ekkono shared_oraa_rhr_async_cons(int count, char **params, void **built, void *data,
                                             rpat_instance_t **instance)
{
    *instance = nullptr;
    if (built == nullptr && count != 0 && data != nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (data == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count != 0 && built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    async_ctx *ctx = nullptr;
    if (count != 0) {
        if ((ctx = static_cast<async_ctx *>(calloc(1, sizeof(async_ctx)))) == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_MEMORY);
        // Maps the 64-bit request key to a heap box with the registration id. The tree gets its
        // memory functions from here too, so they must stay a matching pair.
        ekkono rc = btree_s_init(BTREE_S_KEY_U64, shared_oraa_rhr_btree_alloc, shared_oraa_rhr_btree_free,
                                 &ctx->tree);
        if (rc != 0) {
            free(ctx);
            return rc;
        }
    }
    ekkono rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance,
                                    [](rpat_instance_t *i) {
                                        ekkono r = rpat_oraa_add_cmp_instance_function_cmp_async(
                                            i, shared_oraa_rhr_async_run);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_update(
                                                i, shared_oraa_rhr_async_update);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print(
                                                i, shared_oraa_rhr_cmp_match_print);
                                        if (r == 0)
                                            r = rpat_oraa_add_cmp_instance_function_print_ctx(i, text_print_async);
                                        return r;
                                    });
    if (rc != 0) {
        async_ctx_free(ctx);
        return rc;
    }
    // Set only once the instance exists, so a failed construction does not put its tree here. A
    // later instance replaces the value.
    if (ctx != nullptr)
        oraa_eecompi_rhr_info_list = ctx->tree;
    return 0;
}

extern "C" ekkono shared_oraa_rhr_async_free(void *context)
{
    async_ctx_free(static_cast<async_ctx *>(context));
    return 0;
}

// Registers the request's prefixes once per request key and keeps the id in the tree. A failure
// after the service has given an id unregisters it again, because async_ctx_free ends only the
// registrations it finds in the tree.
extern "C" ekkono shared_oraa_rhr_async_update(void *request, void *context, int count, char **params)
{
    auto req = static_cast<const shared_oraa_rhr_async_req_td *>(request);
    auto ctx = static_cast<async_ctx *>(context);
    if (req == nullptr || ctx == nullptr || ctx->tree == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    // A key already in the tree has its registration, so a repeated call succeeds without
    // registering twice. This comes before the parameter checks, which a repeated call therefore
    // need not pass.
    if (btree_s_find(ctx->tree, req->request_key, nullptr) == 0)
        return 0;
    if (count < async_entry_strings || params == nullptr)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    // shared_oraa_rhr_async_run turns key 0 away as well, so an id stored under it could not be
    // read back.
    if (req->request_key == 0)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    // The registration below points into these two vectors, so they must stay alive and unchanged
    // until the register call has returned.
    update_prefixes prefixes;
    ekkono rc = read_update(count, params, &prefixes);
    if (rc != 0)
        return rc;
    shared_oraa_rhr_async_reg_td reg = {};
    reg.h = req->h;
    reg.b = req->b;
    reg.w = req->w;
    reg.v4_count = static_cast<uint32_t>(prefixes.v4.size());
    reg.v4 = prefixes.v4.data();
    reg.v6_count = static_cast<uint32_t>(prefixes.v6.size());
    reg.v6 = prefixes.v6.data();
    reg.request_key = req->request_key;
    uint32_t id = 0;
    if ((rc = peng_async_rib_has_route_register(&reg, &id, oraa_rib_callback)) != 0)
        return rc;
    if (id == 0)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    // The tree stores a pointer, so the id needs memory that outlives this call;
    // release_registration frees it.
    auto box = static_cast<uint32_t *>(malloc(sizeof(uint32_t)));
    if (box == nullptr) {
        peng_async_rib_has_route_unregister(id);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    *box = id;
    if ((rc = shared_oraa_rhr_btree_insert(ctx->tree, req->request_key, box)) != 0) {
        peng_async_rib_has_route_unregister(id);
        free(box);
        return rc;
    }
    // Done last, so that the request is tied to the context only when its registration is in the
    // tree.
    pengi_rhr_async_set_ctx(req->request_key, ctx);
    return 0;
}

// Finds the id registered for the request and fetches the answer for it. Without a context or a
// request key it returns before *result is written; after that *result is 0 unless an answer is
// fetched.
extern "C" ekkono shared_oraa_rhr_async_run(const void *, int, void **, void *context, uint32_t *result, uintptr_t,
                                            uint64_t request_key)
{
    auto ctx = static_cast<async_ctx *>(context);
    if (ctx == nullptr || request_key == 0)
        return ORAA_PLAIN_NO_ANSWER;
    if (result == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = 0;
    void *box = nullptr;
    if (btree_s_find(ctx->tree, request_key, &box) != 0)
        return ORAA_PLAIN_NO_PREFIX;
    uint8_t answer = 0;
    ekkono rc = peng_async_fetch_rib_has_route_result(*static_cast<uint32_t *>(box), &answer);
    if (rc != 0)
        return rc;
    *result = answer;
    return 0;
}

// Without parameters the result is null, not the empty string that
// shared_oraa_prefix_cmp_match_print gives.
extern "C" char *shared_oraa_rhr_cmp_match_print(void *, int count, char **params, void **, const char *print_text)
{
    if (count == 0 || params == nullptr)
        return nullptr;
    return oraa::entry_print(print_text, count, params, false);
}

// Handed to the service with each registration. It passes the request key on in both leading
// arguments; its own first argument is not used.
extern "C" void oraa_rib_callback(uint64_t, uint64_t request_key, uint32_t reg_id, uint32_t answer)
{
    pengi_rhr_async_client_callback(request_key, request_key, reg_id, answer);
}

// Returns a code as the tree expects, besides setting *out. Memory from here is released by
// shared_oraa_rhr_btree_free, so changing one means changing the other.
extern "C" ekkono shared_oraa_rhr_btree_alloc(size_t size, void **out)
{
    *out = malloc(size);
    return *out != nullptr ? 0 : ORAA_RHR_BTREE_NO_MEMORY;
}

extern "C" void shared_oraa_rhr_btree_free(void *block)
{
    free(block);
}

extern "C" ekkono shared_oraa_rhr_btree_insert(btree_s_t *tree, uint64_t key, uint32_t *box)
{
    return btree_s_insert(tree, key, box, 0);
}

// The attribute cannot be retrieved: verification always fails, and an instance made by
// shared_oraa_rhr_retr_cons returns the same code when it is run.
extern "C" ekkono shared_oraa_rhr_retr_veri(int, char **, void *, char **)
{
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

extern "C" ekkono shared_oraa_rhr_retr_run(const void *, uintptr_t, uintptr_t, uint32_t *, void *)
{
    return ORAA_CODE(ORAA_ROW_NO_RETRIEVER);
}

extern "C" ekkono shared_oraa_rhr_retr_cons(int count, char **params, void **built, void *,
                                            rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::retriever, count, params, built, nullptr, instance,
                               [](rpat_instance_t *i) {
                                   return rpat_oraa_add_retriever_instance_function_retrieve(
                                       i, shared_oraa_rhr_retr_run);
                               });
}

extern "C" ekkono shared_oraa_rhr_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_rhr_desc_td *d,
                                            oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                            oraa_locations_t extra)
{
    // "in" is offered at the first comparison location only.
    const char *in_locations[] = {cmp != nullptr ? cmp[0] : nullptr, nullptr};
    // in_locations holds the first location of cmp and a null end mark, or only nulls when cmp is
    // null. The "async" row leaves its location list out. These tables are local, so they are
    // valid only until this function returns.
    const oraa::op_spec cmps[] = {
        {"in", shared_oraa_rhr_in_veri, shared_oraa_rhr_in_cons, shared_oraa_rhr_in_free, any_uint32, __LINE__,
         nullptr, in_locations},
        {"async", shared_oraa_rhr_async_veri, shared_oraa_rhr_async_cons, shared_oraa_rhr_async_free, any_uint32,
         __LINE__},
    };
    const oraa::family_spec family = {source, nullptr, shared_oraa_rhr_base_print, shared_oraa_rhr_base_cmp, cmps,
                                      nullptr, nullptr};
    return oraa::register_attribute(family, attr_name, d, nullptr, fw, err, errlen, {cmp, set, retr, extra});
}
