// The integer attribute families of 8, 16 and 32 bits: one design over the
// width T, behind the exported per-width names (oraa_uint8.cc,
// oraa_uint16.cc, oraa_uint32.cc).
//
// A constant is read as unsigned decimal; a value of 2^32 or more (or a
// negative one, which strtoul turns into one) is refused rather than cut to
// its low 32 bits. The verifier checks the constant against the descriptor's
// minimum and maximum; the constructors store the constant into the
// statement's first built value, which the instance compares against or
// assigns. "assign" writes only the family's width at the element.
#pragma once
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "oraa_shared.h"

namespace oraa {

// The primary template has no definition, so uint_family over any type other than the three below
// fails to compile instead of picking a wrong descriptor.
template <typename T>
struct uint_traits;
template <>
struct uint_traits<uint8_t> {
    using desc = shared_oraa_uint8_desc_td;
};
template <>
struct uint_traits<uint16_t> {
    using desc = shared_oraa_uint16_desc_td;
};
template <>
struct uint_traits<uint32_t> {
    using desc = shared_oraa_uint32_desc_td;
};

// With three ten-digit numbers the numeric format yields 71 characters, so it fits. The variant
// that shows the entered text has no such bound and depends on snprintf cutting it.
constexpr size_t range_text_size = 150;
// Both formats take the offending value first, then the minimum, then the maximum. They differ in
// the first conversion alone and should be kept in step, so that a user sees one wording.
constexpr const char *range_format = "Value (%u) not within acceptable range: %u - %u";
constexpr const char *range_format_text = "Value (%s) not within acceptable range: %u - %u";

// Chooses the comparison in uint_family::run at compile time. The record's value stands on the
// left: le means record <= constant, ge means record >= constant.
enum class uint_cmp { eq, le, ge };

// The conversion every family shares (only the width check differs, and
// that is the verifier's).
inline ekkono uint_cvt(const char *text, int strict, uint32_t *value)
{
    if (text == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success. Without this reset, an
    // ERANGE left by an earlier call would make a good constant look too large.
    errno = 0;
    unsigned long v = strtoul(text, &end, 10);
    // With strict set, "12x" is refused; without it, the leading digits count and the value is 12.
    // This test precedes the range test, so a strict "99999999999x" is reported as a bad string
    // and not as too large.
    if (strict && *end != '\0')
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    // Both tests are needed because the width of unsigned long varies. Where it has 64 bits,
    // "4294967296" converts without an error and the comparison with UINT32_MAX catches it; where
    // it has 32 bits, strtoul itself reports ERANGE.
    if (errno == ERANGE || v > UINT32_MAX)
        return ORAA_CODE(ORAA_ROW_ABOVE_MAXIMUM);
    // A NULL value pointer turns the call into a mere check of the text. On the failing returns
    // above, *value is not written, so callers must look at the code before using it.
    if (value != nullptr)
        *value = static_cast<uint32_t>(v);
    return 0;
}

// Returns a heap string, which range_veri hands over to replace_text. For a value of 300 with the
// bounds 0 and 255 the text is "Value (300) not within acceptable range: 0 - 255".
inline char *uint_range_text(uint32_t value, uint32_t minimum, uint32_t maximum)
{
    char buf[range_text_size];
    snprintf(buf, sizeof(buf), range_format, value, minimum, maximum);
    return strdup(buf);
}

// The range text for a constant too large to read, showing it as entered.
inline char *uint_range_text_entered(const char *text, uint32_t minimum, uint32_t maximum)
{
    // The entered text can have any length. The fixed words and two ten-digit bounds take 61 of
    // the 149 usable characters, which leaves at least 88 for the text; anything longer is cut at
    // the end of the buffer, and the bounds are then lost first.
    char buf[range_text_size];
    snprintf(buf, sizeof(buf), range_format_text, text, minimum, maximum);
    return strdup(buf);
}

// Holds static functions and no data: what an operator needs comes from the descriptor (index,
// minimum, maximum) and from the 32-bit constant in built[0]. The exported functions below cast
// their untyped descriptor pointer to desc_t, so each width must be registered with its own
// descriptor type.
template <typename T>
struct uint_family {
    using desc_t = typename uint_traits<T>::desc;

    // Reads the element the descriptor points at and widens it to 32 bits. The index counts
    // elements, not bytes: with a 16-bit family, index 3 reads bytes 6 and 7 of the record. No
    // bound is known here, so the index must lie within the record.
    static ekkono get_val(const void *record, const desc_t *d, uint32_t *value)
    {
        if (record == nullptr || d == nullptr || value == nullptr)
            return ORAA_CODE(ORAA_ROW_BAD_DATA);
        *value = read_element<T>(record, d->index);
        return 0;
    }

    // The record is tested before the descriptor, so when both are missing the text is the one for
    // a missing route. Each path returns a heap copy, the fixed texts included, so the caller can
    // free the result without telling them apart.
    static char *base_print(const void *record, const desc_t *d)
    {
        if (record == nullptr)
            return strdup(text_no_route);
        if (d == nullptr)
            return strdup(text_no_desc);
        // Enough for the widest family: 4294967295 has ten digits, plus the terminator.
        char buf[16];
        // The cast matters for the narrow widths, which would otherwise be promoted to int while
        // %u expects an unsigned value.
        snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(read_element<T>(record, d->index)));
        return strdup(buf);
    }

    // Compares one element, the one at the descriptor's index; the rest of the two records plays
    // no part. A missing pointer is reported by the return code, and *equal is then left as it
    // was.
    static ekkono base_cmp(const void *a, const void *b, const desc_t *d, uint32_t *equal)
    {
        if (a == nullptr || b == nullptr || d == nullptr || equal == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_BUILT);
        *equal = read_element<T>(a, d->index) == read_element<T>(b, d->index) ? 1 : 0;
        return 0;
    }

    // Checks from the outside in: descriptor, count, vector, string, number, range. Each step
    // makes the next one possible, for example params[0] is read only after the count and the
    // vector have been tested. A refusal returns its code and also leaves a text for the user.
    static ekkono range_veri(int count, char **params, const desc_t *d, char **errtext)
    {
        if (d == nullptr)
            return offer_text(errtext, text_no_context), ORAA_CODE(ORAA_ROW_BAD_DATA);
        if (count != 1)
            return offer_text(errtext, text_one_param), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
        if (params == nullptr)
            return offer_text(errtext, text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
        if (params[0] == nullptr)
            return offer_text(errtext, text_no_variables), ORAA_CODE(ORAA_ROW_NO_STRING);
        uint32_t v;
        // Strict, so trailing characters are refused here. The constructors convert the same
        // string without that test and leave its form to this function.
        ekkono rc = uint_cvt(params[0], 1, &v);
        // The conversion has left v unset in this case, so the text must show the constant as
        // entered. For "4294967296" the user sees that number and not a value cut to 32 bits.
        if (rc == ORAA_CODE(ORAA_ROW_ABOVE_MAXIMUM))
            return replace_text(errtext, uint_range_text_entered(params[0], d->minimum, d->maximum)), rc;
        if (rc != 0)
            return offer_text(errtext, text_not_number), rc;
        // Compared at 32 bits, before any narrowing: for an 8-bit attribute with maximum 255, the
        // constant 300 is refused here, although its low byte, 44, would lie within the range.
        // Both bounds are inclusive.
        if (v > d->maximum)
            rc = ORAA_CODE(ORAA_ROW_ABOVE_MAXIMUM);
        else if (v < d->minimum)
            rc = ORAA_CODE(ORAA_ROW_BELOW_MINIMUM);
        // Range errors replace a text already in place, whereas the refusals further up use
        // offer_text and give way to an earlier one.
        if (rc != 0)
            replace_text(errtext, uint_range_text(v, d->minimum, d->maximum));
        return rc;
    }

    // Shared by the equality and the two ordering operators; run alone makes the difference. It
    // converts the constant once, when the statement is built, so that evaluating a record needs
    // no parsing. The descriptor's range is not looked at here.
    static ekkono match_cons(int count, char **params, void **built, desc_t *d, rpat_instance_t **instance,
                             rpat_cmp_run_fn run)
    {
        if (params == nullptr || built == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_BUILT);
        if (params[0] == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_STRING);
        if (count != 1)
            return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
        // The place for the constant is supplied by the caller. It must hold four bytes in every
        // family, the 8-bit one included, because store_built writes a full uint32_t.
        if (built[0] == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
        uint32_t v;
        ekkono rc = uint_cvt(params[0], 0, &v);
        // A constant that can't be converted ends the call before built[0] is touched and before
        // an instance exists, so there is nothing to undo.
        if (rc != 0)
            return rc;
        store_built(built, v);
        rpat_instance_t *inst = nullptr;
        // The descriptor itself is passed as the instance's context; no copy is made here, and run
        // later expects a descriptor in that argument.
        rc = rpat_new_cmp_instance(&inst, count, params, built, d);
        if (rc == 0)
            rc = rpat_oraa_add_cmp_instance_function_cmp(inst, run);
        // Reached when either the creation or the adding of the callback failed. The instance may
        // exist in the second case and has to be released; the caller's place then receives NULL
        // together with the code.
        if (rc != 0) {
            if (inst != nullptr)
                rpat_free_cmp_instance(inst);
            inst = nullptr;
        }
        *instance = inst;
        return rc;
    }

    // The evaluation step: fetches the record's element, fetches the constant stored by
    // match_cons, and compares. A failure is reported by the return code, while a comparison that
    // doesn't hold is a success with *result 0.
    template <uint_cmp K>
    static ekkono run(const void *record, int count, void **built, const desc_t *d, uint32_t *result)
    {
        if (result == nullptr)
            return ORAA_CODE(ORAA_ROW_BAD_DATA);
        if (count == 0 || built == nullptr || built[0] == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_BUILT);
        uint32_t value;
        // get_val also covers a missing record or descriptor, which is why neither is tested
        // above.
        ekkono rc = get_val(record, d, &value);
        if (rc != 0)
            return rc;
        uint32_t k = built_value(built);
        // Both sides are 32 bits wide. With a constant of 10, a record value of 10 satisfies all
        // three comparisons and 11 satisfies ge alone. Since the constant is not cut to the
        // family's width, an 8-bit 44 does not equal a stored 300.
        bool match = K == uint_cmp::eq ? value == k : K == uint_cmp::le ? value <= k : value >= k;
        *result = match ? 1 : 0;
        return 0;
    }

    // The counterpart of match_cons for "assign": same conversion and same storage in built[0],
    // but a set instance with a set callback. Here the count is tested before the vector is read,
    // so a wrong count is reported even when the vector is missing.
    static ekkono set_cons(int count, char **params, void **built, desc_t *d, rpat_instance_t **instance,
                           rpat_set_run_fn set)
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
        ekkono rc = uint_cvt(params[0], 0, &v);
        if (rc != 0)
            return rc;
        // Must precede any run of the instance, because set_run takes the constant from built[0]
        // and never returns to the parameter string.
        store_built(built, v);
        rpat_instance_t *inst = nullptr;
        rc = rpat_new_set_instance(&inst, count, params, built, d);
        if (rc == 0)
            rc = rpat_oraa_add_set_instance_function_set(inst, set);
        // The release has to match the kind: an instance from rpat_new_set_instance goes back
        // through rpat_free_set_instance, not through the comparison variant used in match_cons.
        if (rc != 0) {
            if (inst != nullptr)
                rpat_free_set_instance(inst);
            inst = nullptr;
        }
        *instance = inst;
        return rc;
    }

    // Writes the stored constant into the record. All pointers are tested before the write, so a
    // refused call leaves the record unchanged.
    static ekkono set_run(void *record, int count, void **built, const desc_t *d)
    {
        if (count == 0 || built == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_BUILT);
        if (built[0] == nullptr)
            return ORAA_CODE(ORAA_ROW_NO_STRING);
        if (record == nullptr || d == nullptr)
            return ORAA_CODE(ORAA_ROW_BAD_DATA);
        // The cast keeps the low bits of the constant: 300 in an 8-bit family would be written as
        // 44. Keeping such values out is the task of range_veri, which needs a descriptor maximum
        // that fits the width. With a 16-bit family and index 2, bytes 4 and 5 change and their
        // neighbours stay.
        write_element<T>(record, d->index, static_cast<T>(built_value(built)));
        return 0;
    }

    // A retriever takes no parameters, so any positive count is refused. Unlike range_veri, it
    // reports by code alone and offers no text.
    static ekkono retr_veri(int count)
    {
        return count > 0 ? ORAA_CODE(ORAA_ROW_PARAM_COUNT) : 0;
    }

    // There is no constant to convert, so the parameters and the built vector go to the framework
    // unexamined. The descriptor becomes the context, as in the other two constructors.
    static ekkono retr_cons(int count, char **params, void **built, desc_t *d, rpat_instance_t **instance,
                            rpat_retrieve_fn retrieve)
    {
        rpat_instance_t *inst = nullptr;
        ekkono rc = rpat_new_retriever_instance(&inst, count, params, built, d);
        if (rc == 0)
            rc = rpat_oraa_add_retriever_instance_function_retrieve(inst, retrieve);
        // Same rule as for the other kinds: release an instance that could not be given its
        // callback, with the retriever's own free function, and return NULL in the caller's place
        // along with the code.
        if (rc != 0) {
            if (inst != nullptr)
                rpat_free_retriever_instance(inst);
            inst = nullptr;
        }
        *instance = inst;
        return rc;
    }
};

}  // namespace oraa

// The exported per-width names over the template.
#define ORAA_UINT_EXPORTS(W)                                                                                      \
    using fam##W = oraa::uint_family<uint##W##_t>;                                                                \
    extern "C" ekkono shared_oraa_uint##W##_cvt_string(const char *text, const void *, int strict, uint32_t *value) \
    {                                                                                                             \
        return oraa::uint_cvt(text, strict, value);                                                               \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_cmp_get_val(const void *record, const shared_oraa_uint##W##_desc_td *d, \
                                                        uint32_t *value)                                          \
    {                                                                                                             \
        return fam##W::get_val(record, d, value);                                                                 \
    }                                                                                                             \
    extern "C" char *oraa_uint##W##_range_error_string(uint32_t value, uint32_t minimum, uint32_t maximum)         \
    {                                                                                                             \
        return oraa::uint_range_text(value, minimum, maximum);                                                    \
    }                                                                                                             \
    extern "C" char *shared_oraa_uint##W##_base_print(void *, const void *record, void *d)                        \
    {                                                                                                             \
        return fam##W::base_print(record, static_cast<fam##W::desc_t *>(d));                                      \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_base_cmp(const void *a, const void *b, void *d, uint32_t *equal)      \
    {                                                                                                             \
        return fam##W::base_cmp(a, b, static_cast<fam##W::desc_t *>(d), equal);                                   \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_range_veri(int count, char **params, void *d, char **errtext)         \
    {                                                                                                             \
        return fam##W::range_veri(count, params, static_cast<fam##W::desc_t *>(d), errtext);                      \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_match_cons(int count, char **params, void **built, void *d,           \
                                                       rpat_instance_t **instance, rpat_cmp_run_fn run)           \
    {                                                                                                             \
        return fam##W::match_cons(count, params, built, static_cast<fam##W::desc_t *>(d), instance, run);         \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_eq_run(const void *record, int count, void **built, void *d,          \
                                                   uint32_t *result)                                              \
    {                                                                                                             \
        return fam##W::run<oraa::uint_cmp::eq>(record, count, built, static_cast<fam##W::desc_t *>(d), result);   \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_le_run(const void *record, int count, void **built, void *d,          \
                                                   uint32_t *result)                                              \
    {                                                                                                             \
        return fam##W::run<oraa::uint_cmp::le>(record, count, built, static_cast<fam##W::desc_t *>(d), result);   \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_ge_run(const void *record, int count, void **built, void *d,          \
                                                   uint32_t *result)                                              \
    {                                                                                                             \
        return fam##W::run<oraa::uint_cmp::ge>(record, count, built, static_cast<fam##W::desc_t *>(d), result);   \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_eq_cons(int count, char **params, void **built, void *d,              \
                                                    rpat_instance_t **instance)                                   \
    {                                                                                                             \
        return shared_oraa_uint##W##_match_cons(count, params, built, d, instance, shared_oraa_uint##W##_eq_run); \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_le_cons(int count, char **params, void **built, void *d,              \
                                                    rpat_instance_t **instance)                                   \
    {                                                                                                             \
        return shared_oraa_uint##W##_match_cons(count, params, built, d, instance, shared_oraa_uint##W##_le_run); \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_ge_cons(int count, char **params, void **built, void *d,              \
                                                    rpat_instance_t **instance)                                   \
    {                                                                                                             \
        return shared_oraa_uint##W##_match_cons(count, params, built, d, instance, shared_oraa_uint##W##_ge_run); \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_set_assign_run(void *record, int count, void **built, void *d)        \
    {                                                                                                             \
        return fam##W::set_run(record, count, built, static_cast<fam##W::desc_t *>(d));                           \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_set_assign_cons(int count, char **params, void **built, void *d,      \
                                                            rpat_instance_t **instance)                           \
    {                                                                                                             \
        return fam##W::set_cons(count, params, built, static_cast<fam##W::desc_t *>(d), instance,                 \
                                shared_oraa_uint##W##_set_assign_run);                                            \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_retr_veri(int count, char **, void *, char **)                        \
    {                                                                                                             \
        return fam##W::retr_veri(count);                                                                          \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_retr_run(const void *, uintptr_t, uintptr_t, uint32_t *, void *)      \
    {                                                                                                             \
        return 0;                                                                                                 \
    }                                                                                                             \
    extern "C" ekkono shared_oraa_uint##W##_retr_cons(int count, char **params, void **built, void *d,            \
                                                      rpat_instance_t **instance)                                 \
    {                                                                                                             \
        return fam##W::retr_cons(count, params, built, static_cast<fam##W::desc_t *>(d), instance,                \
                                 shared_oraa_uint##W##_retr_run);                                                 \
    }

// The entry points of a width, given its family table.
#define ORAA_UINT_INITS(W, FULL_MAX)                                                                               \
    extern "C" ekkono shared_oraa_uint##W##_shared_base_init(rpat_fw_t *fw, char *err, int errlen,                 \
                                                             shared_oraa_uint##W##_desc_td *d, oraa_locations_t c, \
                                                             oraa_locations_t s, oraa_locations_t r,               \
                                                             oraa_locations_t x)                                   \
    {                                                                                                              \
        return oraa::register_attribute(uint##W##_family, d != nullptr ? d->name : nullptr, d, d, fw, err, errlen, \
                                        {c, s, r, x});                                                             \
    }                                                                                                              \
    extern "C" ekkono shared_oraa_uint##W##_range_base_init(rpat_fw_t *fw, char *err, int errlen,                  \
                                                            shared_oraa_uint##W##_desc_td *d, oraa_locations_t c,  \
                                                            oraa_locations_t s, oraa_locations_t r,                \
                                                            oraa_locations_t x)                                    \
    {                                                                                                              \
        return shared_oraa_uint##W##_shared_base_init(fw, err, errlen, d, c, s, r, x);                             \
    }                                                                                                              \
    extern "C" ekkono shared_oraa_uint##W##_base_init_v2(rpat_fw_t *fw, char *err, int errlen,                     \
                                                         shared_oraa_uint##W##_desc_td *d, oraa_locations_t c,     \
                                                         oraa_locations_t s, oraa_locations_t r,                   \
                                                         oraa_locations_t x)                                       \
    {                                                                                                              \
        if (d != nullptr) {                                                                                        \
            d->minimum = 0;                                                                                        \
            d->maximum = FULL_MAX;                                                                                 \
        }                                                                                                          \
        return shared_oraa_uint##W##_shared_base_init(fw, err, errlen, d, c, s, r, x);                             \
    }                                                                                                              \
    extern "C" ekkono shared_oraa_uint##W##_base_init(rpat_fw_t *fw, char *err, int errlen,                        \
                                                      shared_oraa_uint##W##_desc_td *d)                            \
    {                                                                                                              \
        const oraa::location_lists &l = oraa::default_locations;                                                   \
        return shared_oraa_uint##W##_base_init_v2(fw, err, errlen, d, l.cmp, l.set, l.retr, l.extra);              \
    }
