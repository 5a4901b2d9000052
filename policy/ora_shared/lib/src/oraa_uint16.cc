// The 16-bit integer attribute: "exact-match", "le", "ge", "assign" and the
// built-in retriever over element `index` of the record in 16-bit elements
// (see oraa_uint.h).
#include "oraa_uint.h"

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_uint16";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};

}  // namespace

ORAA_UINT_EXPORTS(16)

namespace {

const oraa::op_spec uint16_cmps[] = {
    {"exact-match", shared_oraa_uint16_range_veri, shared_oraa_uint16_eq_cons, nullptr, one_uint32, __LINE__},
    {"le", shared_oraa_uint16_range_veri, shared_oraa_uint16_le_cons, nullptr, one_uint32, __LINE__},
    {"ge", shared_oraa_uint16_range_veri, shared_oraa_uint16_ge_cons, nullptr, one_uint32, __LINE__},
};
const oraa::op_spec uint16_set = {"assign", shared_oraa_uint16_range_veri, shared_oraa_uint16_set_assign_cons,
                                   nullptr, one_uint32, __LINE__};
const oraa::retriever_spec uint16_retriever = {shared_oraa_uint16_retr_veri, shared_oraa_uint16_retr_cons, __LINE__};
const oraa::family_spec uint16_family = {source, "uint32_t", shared_oraa_uint16_base_print, shared_oraa_uint16_base_cmp,
                                          uint16_cmps, &uint16_set, &uint16_retriever};

}  // namespace

ORAA_UINT_INITS(16, UINT16_MAX)
