// The 8-bit integer attribute: "exact-match", "le", "ge", "assign" and the
// built-in retriever over element `index` of the record in 8-bit elements
// (see oraa_uint.h).
#include "oraa_uint.h"

namespace {

constexpr const char *source = "policy/ora_shared/lib/src/oraa_uint8";
constexpr oraa::arg_spec one_uint32[] = {{oraa::arg_kind::single, "uint32_t"}};

}  // namespace

ORAA_UINT_EXPORTS(8)

namespace {

const oraa::op_spec uint8_cmps[] = {
    {"exact-match", shared_oraa_uint8_range_veri, shared_oraa_uint8_eq_cons, nullptr, one_uint32, __LINE__},
    {"le", shared_oraa_uint8_range_veri, shared_oraa_uint8_le_cons, nullptr, one_uint32, __LINE__},
    {"ge", shared_oraa_uint8_range_veri, shared_oraa_uint8_ge_cons, nullptr, one_uint32, __LINE__},
};
const oraa::op_spec uint8_set = {"assign", shared_oraa_uint8_range_veri, shared_oraa_uint8_set_assign_cons,
                                   nullptr, one_uint32, __LINE__};
const oraa::retriever_spec uint8_retriever = {shared_oraa_uint8_retr_veri, shared_oraa_uint8_retr_cons, __LINE__};
const oraa::family_spec uint8_family = {source, "uint32_t", shared_oraa_uint8_base_print, shared_oraa_uint8_base_cmp,
                                          uint8_cmps, &uint8_set, &uint8_retriever};

}  // namespace

ORAA_UINT_INITS(8, UINT8_MAX)
