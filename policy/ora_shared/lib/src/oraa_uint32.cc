// The 32-bit integer attribute: as the 8- and 16-bit ones (oraa_uint.h),
// with "matches-any" between "exact-match" and "le": a list of constants,
// one per segment, kept in a sorted array in the instance's context, which
// the operator's free callback releases.
#include "oraa_uint.h"
#include "sorted_array.h"

namespace {

// Compares a 32-bit value taken from a record with a list of constants, and lists that operator
// beside the single-constant ones in the attribute's tables. Validation parses the parameters and
// checks the constants against the descriptor's range. Construction parses them again, stores them
// in a context with a copy of the descriptor, and attaches the run callback to the new instance. A
// run then reads one value and searches the stored array, with no parsing of its own.
constexpr const char *source = "policy/ora_shared/lib/src/oraa_uint32";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};
constexpr oraa::arg_spec any_uint32[] = {{oraa::arg_kind::infinite, "uint32_t"}};

using match_any_ctx = shared_oraa_uint32_match_any_ctx_td;

// Accepts a context at any stage of construction: null, or with values still null from calloc,
// since free takes null. The array goes first because its pointer lives inside the context.
void match_any_release(match_any_ctx *ctx)
{
    if (ctx != nullptr)
        free(ctx->values);
    free(ctx);
}

// Checks one constant of the list against the descriptor's range.
ekkono match_any_check(const char *text, const shared_oraa_uint32_desc_td *d, char **errtext)
{
    uint32_t v;
    ekkono rc = oraa::uint_cvt(text, 1, &v);
    if (rc != 0)
        return rc;
    // Both bounds are inclusive: with a range of 10 to 20, 10 and 20 pass, 21 gives the
    // above-maximum code and 9 the below-minimum one.
    if (v > d->maximum)
        rc = ORAA_CODE(ORAA_ROW_ABOVE_MAXIMUM);
    else if (v < d->minimum)
        rc = ORAA_CODE(ORAA_ROW_BELOW_MINIMUM);
    // A message already in the slot is kept; text is made only when the caller asked for it and
    // the slot is still empty.
    if (rc != 0 && errtext != nullptr && *errtext == nullptr)
        *errtext = oraa::uint_range_text(v, d->minimum, d->maximum);
    return rc;
}

// Reads the constants into the context's array.
ekkono match_any_fill(int count, char **params, match_any_ctx *ctx)
{
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    uint32_t *array = ctx->values;
    // Slot 0 of the array is bookkeeping, passed by address so the add can update it; the
    // constants sit in the area that value_array_values returns. The range is not tested here, as
    // that is the work of match_any_veri.
    ekkono rc = oraa::each_single_value(sl, [&](const char *text) {
        uint32_t v;
        ekkono c = oraa::uint_cvt(text, 1, &v);
        if (c == 0)
            sorted_array_add(oraa::value_array_values(array), &array[0], v);
        return c;
    });
    ora_shared_sl_destroy(sl);
    return rc;
}

}  // namespace

ORAA_UINT_EXPORTS(32)

extern "C" ekkono shared_oraa_uint32_match_any_veri(int count, char **params, void *data, char **errtext)
{
    auto d = static_cast<const shared_oraa_uint32_desc_td *>(data);
    if (d == nullptr)
        return oraa::offer_text(errtext, oraa::text_no_context), ORAA_CODE(ORAA_ROW_BAD_DATA);
    // The count is tested before the vector, so an empty list with a null vector is reported as a
    // wrong parameter count.
    if (count == 0)
        return oraa::offer_text(errtext, oraa::text_no_params), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return oraa::offer_text(errtext, oraa::text_malformed), ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = oraa::each_single_value(sl, [&](const char *text) { return match_any_check(text, d, errtext); });
    ora_shared_sl_destroy(sl);
    // match_any_check returns a conversion failure without writing text, so the mismatch message
    // is offered here.
    if (rc == ORAA_PLAIN_PARAM_MISMATCH)
        oraa::offer_text(errtext, oraa::text_mismatch);
    return rc;
}

extern "C" ekkono shared_oraa_uint32_match_any_cons(int count, char **params, void **built, void *data,
                                                    rpat_instance_t **instance)
{
    auto d = static_cast<const shared_oraa_uint32_desc_td *>(data);
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    auto ctx = static_cast<match_any_ctx *>(calloc(1, sizeof(match_any_ctx)));
    // If this second allocation fails, values is still null and match_any_release copes. Neither
    // this return nor the one above writes *instance; the later paths do, with null on failure.
    if (ctx == nullptr || (ctx->values = oraa::value_array_new(count / 2)) == nullptr) {
        match_any_release(ctx);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    ekkono rc = count == 0 || built == nullptr ? ORAA_CODE(ORAA_ROW_NO_BUILT) : match_any_fill(count, params, ctx);
    rpat_instance_t *inst = nullptr;
    if (rc == 0) {
        // The descriptor is copied by value, so a run reads its settings from the context and not
        // through the data pointer given here.
        ctx->desc = *d;
        rc = rpat_new_cmp_instance(&inst, count, params, built, ctx);
    }
    if (rc == 0)
        rc = rpat_oraa_add_cmp_instance_function_cmp(inst, shared_oraa_uint32_match_any_run);
    if (rc != 0) {
        if (inst != nullptr)
            rpat_free_cmp_instance(inst);
        match_any_release(ctx);
        inst = nullptr;
    }
    *instance = inst;
    return rc;
}

extern "C" ekkono shared_oraa_uint32_match_any_free(void *context)
{
    match_any_release(static_cast<match_any_ctx *>(context));
    return 0;
}

extern "C" ekkono shared_oraa_uint32_match_any_run(const void *record, int count, void **built, void *context,
                                                   uint32_t *result)
{
    // The parameters are only checked for presence; the constants compared are those in the
    // context.
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    auto ctx = static_cast<match_any_ctx *>(context);
    if (result == nullptr || ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    // The search needs somewhere to put a position, but only its found or not found answer is
    // used. Its size argument is slot 0 plus one, so a slot holding 2 means three constants.
    uint32_t value, position;
    ekkono rc = shared_oraa_uint32_cmp_get_val(record, &ctx->desc, &value);
    if (rc != 0)
        return rc;
    *result = sorted_array_get_index(oraa::value_array_values(ctx->values), ctx->values[0] + 1, &position, value)
                  ? 1
                  : 0;
    return 0;
}

namespace {

// Only "matches-any" names a free callback, because it is the operator here that allocates a
// context in this code.
const oraa::op_spec uint32_cmps[] = {
    {"exact-match", shared_oraa_uint32_range_veri, shared_oraa_uint32_eq_cons, nullptr, one_uint32, __LINE__},
    {"matches-any", shared_oraa_uint32_match_any_veri, shared_oraa_uint32_match_any_cons,
     shared_oraa_uint32_match_any_free, any_uint32, __LINE__},
    {"le", shared_oraa_uint32_range_veri, shared_oraa_uint32_le_cons, nullptr, one_uint32, __LINE__},
    {"ge", shared_oraa_uint32_range_veri, shared_oraa_uint32_ge_cons, nullptr, one_uint32, __LINE__},
};
const oraa::op_spec uint32_set = {"assign", shared_oraa_uint32_range_veri, shared_oraa_uint32_set_assign_cons,
                                  nullptr, one_uint32, __LINE__};
const oraa::retriever_spec uint32_retriever = {shared_oraa_uint32_retr_veri, shared_oraa_uint32_retr_cons, __LINE__};
const oraa::family_spec uint32_family = {source, "uint32_t", shared_oraa_uint32_base_print,
                                         shared_oraa_uint32_base_cmp, uint32_cmps, &uint32_set, &uint32_retriever};

}  // namespace

ORAA_UINT_INITS(32, UINT32_MAX)
