// The enumeration attribute: a 32-bit value of the record (element `index`
// in 32-bit elements) that a policy names by keyword, through the client's
// keyword table (case-insensitive; the first matching entry wins, and the
// first entry of a value gives its text). "exact-match", "assign" and the
// built-in retriever, which writes the record's value.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "oraa_shared.h"

namespace {

// Keywords become numbers while a policy is built, so the run functions handle integers only and
// never search the table. Verification and construction both go through
// shared_oraa_enum_cvt_string, which makes them accept the same words. The constructors keep the
// number through `built[0]` and pass the client's descriptor on as the instance context, from
// which the run functions take the element index. The descriptor must therefore outlive the
// instances, and no operation here needs a free callback. Printing goes the other way, from number
// to keyword, with a numeric fallback.
constexpr const char *source = "policy/ora_shared/lib/src/oraa_enum";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};

// "<< unknown enum %d >>" with the longest value, -2147483648, and its end.
constexpr const char *unknown_format = "<< unknown enum %d >>";
// The text has 30 characters and sizeof counts the terminator, giving 31 bytes. A change to the
// format string has to be repeated here, or the printed text may be cut short.
constexpr size_t unknown_text_size = sizeof("<< unknown enum -2147483648 >>");

using desc_t = shared_oraa_enum_desc_td;

// Walks the table to the entry whose keyword is null, so each table must end with one. A null
// table or an unlisted value gives nullptr, which the print function turns into the numeric text.
// `d` itself must not be null.
const char *keyword_of(const desc_t *d, uint32_t value)
{
    for (const shared_oraa_enum_keyword_td *k = d->keywords; k != nullptr && k->keyword != nullptr; k++)
        if (k->value == value)
            return k->keyword;
    return nullptr;
}

}  // namespace

// `value` may be null, which lets the verification functions use the same lookup without a result.
// On failure `*value` is not written. The unnamed third argument is ignored.
extern "C" ekkono shared_oraa_enum_cvt_string(const char *text, const desc_t *d, const void *, uint32_t *value)
{
    if (text == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    // A null descriptor, a null table and an empty table skip the loop and end as an unknown
    // keyword, with ORAA_ROW_BAD_STRING.
    for (const shared_oraa_enum_keyword_td *k = d != nullptr ? d->keywords : nullptr; k != nullptr && k->keyword != nullptr;
         k++) {
        if (strcasecmp(k->keyword, text) == 0) {
            if (value != nullptr)
                *value = k->value;
            return 0;
        }
    }
    return ORAA_CODE(ORAA_ROW_BAD_STRING);
}

// Each path returns a strdup copy, so the caller frees the result the same way whether it is a
// keyword, the numeric text or an error text.
extern "C" char *shared_oraa_enum_base_print(void *, const void *record, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (record == nullptr)
        return strdup(oraa::text_no_route);
    if (d == nullptr)
        return strdup(oraa::text_no_desc);
    uint32_t value = oraa::read_element<uint32_t>(record, d->index);
    if (const char *keyword = keyword_of(d, value))
        return strdup(keyword);
    char buf[unknown_text_size];
    // The cast prints the value as signed: 0xFFFFFFFF without a keyword gives "<< unknown enum -1
    // >>".
    snprintf(buf, sizeof(buf), unknown_format, static_cast<int>(value));
    return strdup(buf);
}

// Compares the raw numbers, so values that no keyword names can be equal too.
extern "C" ekkono shared_oraa_enum_base_cmp(const void *a, const void *b, void *data, uint32_t *equal)
{
    auto d = static_cast<const desc_t *>(data);
    if (a == nullptr || b == nullptr || d == nullptr || equal == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    *equal = oraa::read_element<uint32_t>(a, d->index) == oraa::read_element<uint32_t>(b, d->index) ? 1 : 0;
    return 0;
}

// The count is ignored; only the first parameter is looked up.
extern "C" ekkono shared_oraa_enum_cmp_match_veri(int, char **params, void *data, char **errtext)
{
    if (params == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    ekkono rc = shared_oraa_enum_cvt_string(params[0], static_cast<const desc_t *>(data), nullptr, nullptr);
    if (rc != 0)
        oraa::offer_text(errtext, oraa::text_type_unsupported);
    return rc;
}

// Looks the keyword up once and keeps its number for the run function. If the table lists "low" as
// 1, the policy text "LOW" stores 1.
extern "C" ekkono shared_oraa_enum_cmp_match_cons(int count, char **params, void **built, void *data,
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
    // Set only by a successful lookup, hence the return before it is stored.
    uint32_t v;
    ekkono rc = shared_oraa_enum_cvt_string(params[0], static_cast<const desc_t *>(data), nullptr, &v);
    if (rc != 0)
        return rc;
    oraa::store_built(built, v);
    // The descriptor goes along as context because the run function needs its `index` to find the
    // element in the record.
    return oraa::make_instance(oraa::instance_kind::cmp, count, params, built, data, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_enum_cmp_match_run);
    });
}

// A mismatch is not an error: it returns 0 with `*result` set to 0. Nonzero codes mean that an
// argument was missing.
extern "C" ekkono shared_oraa_enum_cmp_match_run(const void *record, int count, void **built, void *data,
                                                 uint32_t *result)
{
    auto d = static_cast<const desc_t *>(data);
    if (count == 0 || built == nullptr || built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (record == nullptr || d == nullptr || result == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = oraa::built_value(built) == oraa::read_element<uint32_t>(record, d->index) ? 1 : 0;
    return 0;
}

// Offers a text for a wrong count, a null array and an unknown keyword, but not for a null first
// parameter.
extern "C" ekkono shared_oraa_enum_set_assign_veri(int count, char **params, void *data, char **errtext)
{
    if (count != 1)
        return oraa::offer_text(errtext, oraa::text_one_param), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    // With a text present the lookup can fail only as an unknown keyword, so the fixed code here
    // equals the one it returned.
    if (shared_oraa_enum_cvt_string(params[0], static_cast<const desc_t *>(data), nullptr, nullptr) != 0)
        return oraa::offer_text(errtext, oraa::text_type_unsupported), ORAA_CODE(ORAA_ROW_BAD_STRING);
    return 0;
}

// The checks run from the count to the arrays to their first elements, so nothing is dereferenced
// before it is known to exist.
extern "C" ekkono shared_oraa_enum_set_assign_cons(int count, char **params, void **built, void *data,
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
    ekkono rc = shared_oraa_enum_cvt_string(params[0], static_cast<const desc_t *>(data), nullptr, &v);
    if (rc != 0)
        return rc;
    oraa::store_built(built, v);
    return oraa::make_instance(oraa::instance_kind::set, count, params, built, data, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_set_instance_function_set(i, shared_oraa_enum_set_assign_run);
    });
}

// Overwrites the whole 32-bit element, so of several assignments to one record the last one stays.
extern "C" ekkono shared_oraa_enum_set_assign_run(void *record, int count, void **built, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (record == nullptr || d == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    oraa::write_element<uint32_t>(record, d->index, oraa::built_value(built));
    return 0;
}

// A parameter array must be given (empty for the retriever).
extern "C" ekkono shared_oraa_enum_retr_veri(int, char **params, void *, char **)
{
    return params == nullptr ? ORAA_CODE(ORAA_ROW_NO_VARIABLES) : 0;
}

// The arguments go to make_instance unchecked, and no value is stored in `built`, since the
// retriever has no operand.
extern "C" ekkono shared_oraa_enum_retr_cons(int count, char **params, void **built, void *data,
                                             rpat_instance_t **instance)
{
    return oraa::make_instance(oraa::instance_kind::retriever, count, params, built, data, instance, [](rpat_instance_t *i) {
        return rpat_oraa_add_retriever_instance_function_retrieve(i, shared_oraa_enum_retr_run);
    });
}

// Gives the number and not the keyword, even for a value the table does not list.
extern "C" ekkono shared_oraa_enum_retr_run(const void *record, uintptr_t, uintptr_t, uint32_t *value, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (record == nullptr || d == nullptr || value == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *value = oraa::read_element<uint32_t>(record, d->index);
    return 0;
}

namespace {

// The null entry is the free callback: the context is the client's descriptor, which must not be
// freed with an instance.
const oraa::op_spec enum_cmps[] = {
    {"exact-match", shared_oraa_enum_cmp_match_veri, shared_oraa_enum_cmp_match_cons, nullptr, one_uint32, __LINE__},
};
const oraa::op_spec enum_set = {"assign", shared_oraa_enum_set_assign_veri, shared_oraa_enum_set_assign_cons,
                                nullptr, one_uint32, __LINE__};
const oraa::retriever_spec enum_retriever = {shared_oraa_enum_retr_veri, shared_oraa_enum_retr_cons, __LINE__};
const oraa::family_spec enum_family = {source, "uint32_t", shared_oraa_enum_base_print, shared_oraa_enum_base_cmp,
                                       enum_cmps, &enum_set, &enum_retriever};

}  // namespace

// The descriptor is handed over as it is, null included, with a null name in that case. The table
// of keywords stays in the client's memory and is read at each conversion and print.
extern "C" ekkono shared_oraa_enum_base_init_v2(rpat_fw_t *fw, char *err, int errlen, desc_t *d,
                                                oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                                oraa_locations_t extra)
{
    return oraa::register_attribute(enum_family, d != nullptr ? d->name : nullptr, d, d, fw, err, errlen,
                                    {cmp, set, retr, extra});
}
