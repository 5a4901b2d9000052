// The bit-masked attribute: a 32-bit value of the record (element
// `value_index`) whose presence is marked by bits of another 32-bit word
// (element `presence_index`); "assign" stores the value and ORs the presence
// bits in. Constants are read, and the value's text is made, by the client's
// two functions. "exact-match", "matches-any" (a sorted array in the
// instance's context, released by the free callback), "assign" and the
// built-in retriever.
#include <stdlib.h>

#include "oraa_shared.h"
#include "sorted_array.h"

namespace {

// Each operation follows one path: a `_veri` function checks the policy text, a `_cons` function
// converts it and creates an instance, and a `_run` function applies that instance to a record.
// For "exact-match" and "assign" the converted value travels in `built` and the client's
// descriptor itself is the instance context, so the descriptor must outlive the instances.
// "matches-any" owns a context holding a copy of the descriptor and its values. The presence word
// is touched by "assign" alone; comparisons and the retriever read the value without looking at
// it. The tables near the end bind the functions to their operation names for registration.
constexpr const char *source = "policy/ora_shared/lib/src/oraa_bitmasked";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};
constexpr oraa::arg_spec any_uint32[] = {{oraa::arg_kind::infinite, "uint32_t"}};
// Values of the converter's `check` argument: the verification functions pass 1 and no place for a
// result, while the constructors of "exact-match" and "assign" pass 0 and use the result.
constexpr int check_only = 1;
constexpr int convert_only = 0;

using desc_t = shared_oraa_bitmasked_desc_td;
using match_any_ctx = shared_oraa_bitmasked_match_any_ctx_td;

// The client's conversion function is reached only through here, so a missing descriptor or
// function becomes an error code instead of a call through null. The client's code is returned
// unchanged, with 0 as success. `text` is not tested, which is why "exact-match" and "assign"
// check `params[0]` first.
ekkono convert(const desc_t *d, const char *text, int check, uint32_t *value)
{
    if (d == nullptr || d->convert == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    return d->convert(text, d->conv_ctx, check, value);
}

// Shared by the free callback and the constructor's failure paths, so it accepts a null context
// and one whose `values` was never allocated.
void match_any_release(match_any_ctx *ctx)
{
    // The array goes first, because its pointer is lost once the context is freed.
    if (ctx != nullptr)
        free(ctx->values);
    free(ctx);
}

// Parses the parameters into a temporary list and adds each converted value to the context's
// array. It needs `ctx->values` and `ctx->desc` already set, and on failure it leaves the context
// to the caller, who releases it.
ekkono match_any_fill(int count, char **params, match_any_ctx *ctx)
{
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    uint32_t *array = ctx->values;
    // Slot 0 of the array is bookkeeping handed to sorted_array_add by address; the lookup at run
    // time starts at slot 1. A text that fails to convert adds nothing, and its code is passed
    // back to the iteration.
    ekkono rc = oraa::each_single_value(sl, [&](const char *text) {
        uint32_t v;
        ekkono c = convert(&ctx->desc, text, check_only, &v);
        if (c == 0)
            sorted_array_add(oraa::value_array_values(array), &array[0], v);
        return c;
    });
    // The list is destroyed on success and failure alike, so `rc` is kept until afterwards.
    ora_shared_sl_destroy(sl);
    return rc;
}

}  // namespace

// The fallback text is a strdup copy, so it is heap memory that the caller has to free. `record`
// is not checked here: a null record reaches the client's print function as it is.
extern "C" char *shared_oraa_bitmasked_base_print(void *arg0, const void *record, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (d == nullptr || d->print == nullptr)
        return strdup(oraa::text_no_desc);
    return d->print(arg0, record, d->conv_ctx);
}

// Two records count as equal when their value elements are equal, even if their presence words
// differ. `*equal` is written only when the function returns 0.
extern "C" ekkono shared_oraa_bitmasked_base_cmp(const void *a, const void *b, void *data, uint32_t *equal)
{
    auto d = static_cast<const desc_t *>(data);
    if (a == nullptr || b == nullptr || d == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    *equal = oraa::read_element<uint32_t>(a, d->value_index) == oraa::read_element<uint32_t>(b, d->value_index);
    return 0;
}

// Converts in check mode with no result pointer, so the client's function must accept a null
// `value` then. The explaining text is offered for a failed conversion, not for missing
// parameters.
extern "C" ekkono shared_oraa_bitmasked_cmp_match_veri(int, char **params, void *data, char **errtext)
{
    if (params == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    ekkono rc = convert(static_cast<const desc_t *>(data), params[0], check_only, nullptr);
    if (rc != 0)
        oraa::offer_text(errtext, oraa::text_type_unsupported);
    return rc;
}

// Converts the text once, so that each evaluation is a plain integer comparison. `built[0]` must
// be present because the value is kept through it for the run function.
extern "C" ekkono shared_oraa_bitmasked_cmp_match_cons(int count, char **params, void **built, void *data,
                                                       rpat_instance_t **instance)
{
    if (params == nullptr || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (count != 1)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    // Stays uninitialised until the conversion succeeds, so the return on a nonzero code must come
    // before the value is stored.
    uint32_t v;
    ekkono rc = convert(static_cast<const desc_t *>(data), params[0], convert_only, &v);
    if (rc != 0)
        return rc;
    oraa::store_built(built, v);
    // `data` is passed on as the instance's context, and the run function casts it back to the
    // descriptor. The lambda attaches that run function to the new instance.
    return oraa::make_instance(oraa::instance_kind::cmp, count, params, built, data, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_bitmasked_cmp_match_run);
    });
}

// The result is 1 or 0 in `*result`; the return code tells only whether the comparison could be
// made. With 100 built and 100 in the record the result is 1, with 101 in the record it is 0.
extern "C" ekkono shared_oraa_bitmasked_cmp_match_run(const void *record, int count, void **built, void *data,
                                                      uint32_t *result)
{
    auto d = static_cast<const desc_t *>(data);
    if (count == 0 || built == nullptr || built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (record == nullptr || d == nullptr || result == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = oraa::built_value(built) == oraa::read_element<uint32_t>(record, d->value_index) ? 1 : 0;
    return 0;
}

// Checks the whole list without keeping a value. The comma expressions offer the text first and
// then return the code on their right.
extern "C" ekkono shared_oraa_bitmasked_match_any_veri(int count, char **params, void *data, char **errtext)
{
    auto d = static_cast<const desc_t *>(data);
    if (d == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_context), ORAA_CODE(ORAA_ROW_BAD_DATA);
    if (count == 0 || params == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_params), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return oraa::offer_text(errtext, oraa::text_malformed), ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = oraa::each_single_value(sl, [&](const char *text) { return convert(d, text, check_only, nullptr); });
    ora_shared_sl_destroy(sl);
    // A text is added for a parameter mismatch only; other codes are returned without one.
    if (rc == ORAA_PLAIN_PARAM_MISMATCH)
        oraa::offer_text(errtext, oraa::text_mismatch);
    return rc;
}

// Builds the context in steps: allocate, copy the descriptor, fill the array, create the instance.
// Once the instance exists the context belongs to it and is released by the free callback; until
// then this function must release it on failure.
extern "C" ekkono shared_oraa_bitmasked_match_any_cons(int count, char **params, void **built, void *data,
                                                       rpat_instance_t **instance)
{
    auto d = static_cast<const desc_t *>(data);
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    auto ctx = static_cast<match_any_ctx *>(calloc(1, sizeof(match_any_ctx)));
    // calloc leaves `values` null, so the release below works whichever of the two allocations
    // failed. The `||` keeps the second from being tried on a null context.
    if (ctx == nullptr || (ctx->values = oraa::value_array_new(count / 2)) == nullptr) {
        match_any_release(ctx);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    // The filling step converts through this copy, so it has to be made first. The run function
    // also reads `value_index` from it.
    ctx->desc = *d;
    // The arguments are tested in this order, so when several are bad the first one decides the
    // code; the array is filled only when all are good.
    ekkono rc = built == nullptr    ? ORAA_CODE(ORAA_ROW_NO_BUILT)
                : params == nullptr ? ORAA_CODE(ORAA_ROW_NO_STRING)
                : count == 0        ? ORAA_CODE(ORAA_ROW_PARAM_COUNT)
                                    : match_any_fill(count, params, ctx);
    if (rc == 0)
        rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance, [](rpat_instance_t *i) {
            return rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_bitmasked_match_any_run);
        });
    // Covers bad arguments, a failed conversion and a failed instance alike. The caller then gets
    // a null instance, not a pointer to something whose context is gone.
    if (rc != 0) {
        match_any_release(ctx);
        *instance = nullptr;
    }
    return rc;
}

extern "C" ekkono shared_oraa_bitmasked_match_any_free(void *context)
{
    match_any_release(static_cast<match_any_ctx *>(context));
    return 0;
}

extern "C" ekkono shared_oraa_bitmasked_match_any_run(const void *record, int count, void **built, void *context,
                                                      uint32_t *result)
{
    auto ctx = static_cast<const match_any_ctx *>(context);
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (result == nullptr || record == nullptr || ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    // `position` is an output the search requires; only its found or not found answer is used
    // here.
    uint32_t value = oraa::read_element<uint32_t>(record, ctx->desc.value_index), position;
    *result = sorted_array_get_index(ctx->values + 1, ctx->values[0] + 1, &position, value) ? 1 : 0;
    return 0;
}

// The count is tested before the array is touched, so a wrong number of parameters is reported
// even when `params` is null.
extern "C" ekkono shared_oraa_bitmasked_set_assign_veri(int count, char **params, void *data, char **errtext)
{
    if (count != 1)
        return oraa::offer_text(errtext, oraa::text_one_param), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    ekkono rc = convert(static_cast<const desc_t *>(data), params[0], check_only, nullptr);
    if (rc != 0)
        oraa::offer_text(errtext, oraa::text_type_unsupported);
    return rc;
}

// Same conversion as for "exact-match", but the instance is of the set kind and its run function
// changes the record.
extern "C" ekkono shared_oraa_bitmasked_set_assign_cons(int count, char **params, void **built, void *data,
                                                        rpat_instance_t **instance)
{
    if (count != 1)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    uint32_t v;
    ekkono rc = convert(static_cast<const desc_t *>(data), params[0], convert_only, &v);
    if (rc != 0)
        return rc;
    oraa::store_built(built, v);
    return oraa::make_instance(oraa::instance_kind::set, count, params, built, data, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_set_instance_function_set(i, shared_oraa_bitmasked_set_assign_run);
    });
}

// All pointers are checked before the first write, so an error return leaves the record unchanged.
extern "C" ekkono shared_oraa_bitmasked_set_assign_run(void *record, int count, void **built, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (record == nullptr || d == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    oraa::write_element<uint32_t>(record, d->value_index, oraa::built_value(built));
    // OR keeps the bits that mark other attributes: a presence word of 0x05 with presence bits
    // 0x08 becomes 0x0D. Assigning again replaces the value and leaves the word at 0x0D.
    uint32_t presence = oraa::read_element<uint32_t>(record, d->presence_index) | d->presence_bits;
    oraa::write_element<uint32_t>(record, d->presence_index, presence);
    return 0;
}

// A parameter array must be given (empty for the retriever).
extern "C" ekkono shared_oraa_bitmasked_retr_veri(int, char **params, void *, char **)
{
    return params == nullptr ? ORAA_CODE(ORAA_ROW_NO_VARIABLES) : 0;
}

// Nothing is converted or stored here; the descriptor as context is all the run function needs.
extern "C" ekkono shared_oraa_bitmasked_retr_cons(int count, char **params, void **built, void *data,
                                                  rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::retriever, count, params, built, data, instance,
                               [](rpat_instance_t *i) {
                                   return rpat_oraa_add_retriever_instance_function_retrieve(
                                       i, shared_oraa_bitmasked_retr_run);
                               });
}

// The two unnamed arguments are ignored. `*value` stays untouched on error, so callers must look
// at the return code first.
extern "C" ekkono shared_oraa_bitmasked_retr_run(const void *record, uintptr_t, uintptr_t, uint32_t *value,
                                                 void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (record == nullptr || d == nullptr || value == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *value = oraa::read_element<uint32_t>(record, d->value_index);
    return 0;
}

namespace {

// "exact-match" has no free callback because its context is the client's descriptor, which the
// instance does not own. "matches-any" needs one for the context its constructor allocates.
const oraa::op_spec bitmasked_cmps[] = {
    {"exact-match", shared_oraa_bitmasked_cmp_match_veri, shared_oraa_bitmasked_cmp_match_cons, nullptr, one_uint32,
     __LINE__},
    {"matches-any", shared_oraa_bitmasked_match_any_veri, shared_oraa_bitmasked_match_any_cons,
     shared_oraa_bitmasked_match_any_free, any_uint32, __LINE__},
};
const oraa::op_spec bitmasked_set = {"assign", shared_oraa_bitmasked_set_assign_veri,
                                     shared_oraa_bitmasked_set_assign_cons, nullptr, one_uint32, __LINE__};
const oraa::retriever_spec bitmasked_retriever = {shared_oraa_bitmasked_retr_veri, shared_oraa_bitmasked_retr_cons,
                                                  __LINE__};
// The entries are positional, so their order must follow the members of `family_spec`.
const oraa::family_spec bitmasked_family = {source,          "uint32_t",     shared_oraa_bitmasked_base_print,
                                            shared_oraa_bitmasked_base_cmp, bitmasked_cmps, &bitmasked_set,
                                            &bitmasked_retriever};

}  // namespace

// A null descriptor is not rejected here; the name is then null too, and registration receives
// both. The four location lists must stay in the order cmp, set, retr, extra.
extern "C" ekkono shared_oraa_bitmasked_base_init_v2(rpat_fw_t *fw, char *err, int errlen, desc_t *d,
                                                     oraa_locations_t cmp, oraa_locations_t set,
                                                     oraa_locations_t retr, oraa_locations_t extra)
{
    return oraa::register_attribute(bitmasked_family, d != nullptr ? d->name : nullptr, d, d, fw, err, errlen,
                                    {cmp, set, retr, extra});
}
