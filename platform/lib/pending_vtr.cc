// Placeholders until the registry client and producer talk to platformd.
#include <stdlib.h>

#include "vtr.h"

// Behaves as a registry that is never bound: initialisation, binding, table and notification calls
// return VTR_ERR_NOT_BOUND, while unbinding returns 0 so that teardown succeeds. Calls that hand
// back a handle, context or result list set it to null, and nothing is kept between calls.
ekkono vtr_c_lib_init(uint32_t, const char *, event_manager_t *, void *, vtr_c_lib_cb_t, vtr_c_handle_t **h) { *h = nullptr; return VTR_ERR_NOT_BOUND; }
ekkono vtr_c_bind(vtr_c_handle_t *, uint32_t, int *) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_c_unbind(vtr_c_handle_t *) { return 0; }
ekkono vtr_c_mdb_init(vtr_c_handle_t *, uint32_t, vtr_c_mdb_t **ctx) { *ctx = nullptr; return VTR_ERR_NOT_BOUND; }
void vtr_c_mdb_free(vtr_c_mdb_t *) {}
ekkono vtr_c_mdb_add_tbl_by_vr(vtr_c_mdb_t *, vtr_c_tbl_cb_t, void *, uint32_t, uint32_t, const char *, uint32_t, uint32_t) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_c_mdb_add_tbl_by_vrf_name(vtr_c_mdb_t *, vtr_c_tbl_cb_t, void *, uint32_t, uint32_t, const char *, const char *, uint32_t, uint32_t) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_c_mdb_add_intf_tbl_all(vtr_c_mdb_t *, vtr_c_intf_tbl_cb_t, void *, uint32_t, const char *, uint32_t, uint32_t) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_c_mdb_add_intf_tbl_by_ifh(vtr_c_mdb_t *, vtr_c_intf_tbl_cb_t, void *, uint32_t, uint32_t, const char *, uint32_t, uint32_t) { return VTR_ERR_NOT_BOUND; }
// Count and list are both cleared, so a caller that walks the results despite the error sees none.
ekkono vtr_c_notif_reg(vtr_c_mdb_t *, uint32_t, uint32_t *count, vtr_c_reg_result_t **results) { *count = 0; *results = nullptr; return VTR_ERR_NOT_BOUND; }
// Takes the null list that registration hands out, since free ignores null. Another list must be a
// single malloc block, as nothing inside it is released.
void vtr_c_reg_results_free(vtr_c_reg_result_t *results) { free(results); }
ekkono vtr_c_notif_unreg(vtr_c_handle_t *, uint32_t, const uint64_t *) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_p_lib_init(uint32_t, const char *, event_manager_t *, vtr_p_handle_t **h) { *h = nullptr; return VTR_ERR_NOT_BOUND; }
ekkono vtr_p_bind(vtr_p_handle_t *, uint32_t, int *) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_p_unbind(vtr_p_handle_t *) { return 0; }
ekkono vtr_p_qdl_tdl_op(vtr_p_handle_t *, uint32_t, uint32_t) { return VTR_ERR_NOT_BOUND; }
ekkono vtr_p_qdl_modify_tdl(vtr_p_handle_t *, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *) { return VTR_ERR_NOT_BOUND; }
