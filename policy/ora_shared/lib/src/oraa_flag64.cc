// The 64-bit flag attribute: "assign" ORs a mask into the 64-bit word at a
// byte offset of the record; bits already set stay set. There is no
// comparison: the family registers a base print and "assign" only.
//
// Where an "assign" keeps its mask. The framework builds a 32-bit value for
// the one parameter and "assign" has no free callback, so the mask lives in
// neither. Each statement's instance context is instead a pair (descriptor,
// mask) that the library keeps once per distinct pair, for the life of the
// loaded library: statements that assign the same mask share it, a
// statement's mask never changes after it was built, and nothing needs
// freeing when a statement ends. The pairs are released when the library
// unloads; their number is bounded by the distinct masks a client's policies
// name.
#include <stdlib.h>

#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "oraa_shared.h"

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_flag64";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};

using desc_t = shared_oraa_flag64_desc_td;

struct assign_mask {
    const desc_t *desc;
    uint64_t mask;
    bool operator<(const assign_mask &o) const { return std::pair(desc, mask) < std::pair(o.desc, o.mask); }
};

std::mutex masks_lock;
std::set<assign_mask> masks;

// The kept pair for (descriptor, mask), or nullptr when out of memory.
const assign_mask *kept_mask(const desc_t *d, uint64_t mask)
{
    std::lock_guard<std::mutex> hold(masks_lock);
    try {
        return &*masks.insert({d, mask}).first;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

extern "C" char *shared_oraa_flag64_base_print(void *arg0, const void *record, void *data)
{
    auto d = static_cast<const desc_t *>(data);
    if (record == nullptr)
        return strdup(oraa::text_no_route);
    if (d == nullptr || d->print == nullptr)
        return strdup(oraa::text_no_desc);
    return d->print(arg0, static_cast<const unsigned char *>(record) + d->offset, d);
}

extern "C" ekkono shared_oraa_flag64_set_assign_veri(int count, char **params, void *data, char **errtext)
{
    auto d = static_cast<const desc_t *>(data);
    if (count != 1)
        return oraa::offer_text(errtext, oraa::text_one_param), ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr)
        return oraa::offer_text(errtext, oraa::text_null_vector), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (d == nullptr || d->convert == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    ekkono rc = d->convert(params[0], d->conv_ctx, nullptr, nullptr);
    if (rc != 0)
        oraa::offer_text(errtext, oraa::text_type_unsupported);
    return rc;
}

extern "C" ekkono shared_oraa_flag64_set_assign_cons(int count, char **params, void **built, void *data,
                                                     rpat_instance_t **instance)
{
    auto d = static_cast<const desc_t *>(data);
    if (count != 1)
        return ORAA_CODE(ORAA_ROW_PARAM_COUNT);
    if (params == nullptr || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (params[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    if (d == nullptr || d->convert == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    uint64_t mask = 0;
    ekkono rc = d->convert(params[0], d->conv_ctx, &mask, nullptr);
    if (rc != 0)
        return rc;
    oraa::store_built(built, 0);
    const assign_mask *kept = kept_mask(d, mask);
    if (kept == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    return oraa::make_instance(oraa::instance_kind::set, count, params, built, const_cast<assign_mask *>(kept),
                               instance, [](rpat_instance_t *i) {
                                   return rpat_oraa_add_set_instance_function_set(i, shared_oraa_flag64_set_assign_run);
                               });
}

// `context` is the statement's (descriptor, mask) pair.
extern "C" ekkono shared_oraa_flag64_set_assign_run(void *record, int count, void **built, void *context)
{
    auto kept = static_cast<const assign_mask *>(context);
    if (count == 0 || built == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_STRING);
    if (record == nullptr || kept == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    unsigned char *word = static_cast<unsigned char *>(record) + kept->desc->offset;
    uint64_t flags;
    memcpy(&flags, word, sizeof(flags));
    flags |= kept->mask;
    memcpy(word, &flags, sizeof(flags));
    return 0;
}

namespace {

const oraa::op_spec flag64_set = {"assign", shared_oraa_flag64_set_assign_veri, shared_oraa_flag64_set_assign_cons,
                                  nullptr, one_uint32, __LINE__};
const oraa::family_spec flag64_family = {source, "uint32_t", shared_oraa_flag64_base_print, nullptr, {}, &flag64_set,
                                         nullptr};

}  // namespace

extern "C" ekkono shared_oraa_flag64_base_init_v2(rpat_fw_t *fw, char *err, int errlen, desc_t *d,
                                                  oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                                  oraa_locations_t extra)
{
    return oraa::register_attribute(flag64_family, d != nullptr ? d->name : nullptr, d, d, fw, err, errlen,
                                    {cmp, set, retr, extra});
}
