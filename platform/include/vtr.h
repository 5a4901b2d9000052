// VRF and table registry: the client (consumer) and producer libraries.
//
// The registry defines VRFs and their tables and gives each table a 32-bit
// table id that encodes its address family (afi 1 IPv4, 2 IPv6) and
// sub-family (safi 1 unicast, 2 multicast). A client registers interest in
// tables (by VRF and table name, or every table of a virtual router) and in
// interface-table bindings (every interface, or one interface handle), in
// one registration message of any number of rows; each row gets a result and
// a handle. The registry then calls the row's callback, from the client's
// event loop, with table updates and deletes and with interface bindings.
// A handle is valid until the client unregisters it or its connection to
// the registry drops; after binding again a client registers again and gets
// new handles.
//
// A producer publishes, for the tables it serves, co-location lists (the
// ids of the tables that a table's routes depend on), inside bursts.
//
// Both libraries follow the connection pattern of event_manager.h: the open
// handler calls vtr_c_bind()/vtr_p_bind(), which connect to platformd and
// return the socket; its end is the connection's down notification.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Result codes ------------------------------------------------------------------
#define VTR_GROUP 1210u
#define VTR_ERR_INVALID_ARG EKKO_CODE(VTR_GROUP, 1)  // a missing or malformed argument
#define VTR_ERR_NOT_BOUND EKKO_CODE(VTR_GROUP, 2)    // the library is not bound to the registry
#define VTR_ERR_NO_VRF EKKO_CODE(VTR_GROUP, 3)       // no such VRF
#define VTR_ERR_NO_TABLE EKKO_CODE(VTR_GROUP, 4)     // no such table
#define VTR_ERR_EXISTS EKKO_CODE(VTR_GROUP, 5)       // the VRF or table is already defined
#define VTR_ERR_BAD_TABLE_ID EKKO_CODE(VTR_GROUP, 6) // the table id does not decode
#define VTR_ERR_NO_HANDLE EKKO_CODE(VTR_GROUP, 7)    // no registration with that handle
#define VTR_ERR_BURST EKKO_CODE(VTR_GROUP, 8)        // burst operation out of order
#define VTR_ERR_NO_MEMORY EKKO_CODE(VTR_GROUP, 9)
#define VTR_ERR_IN_USE EKKO_CODE(VTR_GROUP, 10)      // the VRF still holds tables / the default cannot go
#define VTR_ERR_NOT_BOUND_INTF EKKO_CODE(VTR_GROUP, 11)  // the interface is not bound to that table
#define VTR_ERR_CONNECT EKKO_CODE(VTR_GROUP, 12)     // platformd could not be reached

// --- Names, ids and filters (no connection needed) ------------------------------
#define VTR_NAME_MAX 32  // VRF and table names: 1 to 32 printable characters

enum { VTR_AFI_IPV4 = 1, VTR_AFI_IPV6 = 2 };
enum { VTR_SAFI_UCAST = 1, VTR_SAFI_MCAST = 2 };

// A table id is afi << 28 | safi << 24 | index. Index 0 is the table
// "default" of the VRF "default": the default tables have fixed ids.
#define VTR_TBL_ID(afi, safi, index) \
    ((uint32_t)(((uint32_t)(afi) << 28) | ((uint32_t)(safi) << 24) | ((uint32_t)(index) & 0xFFFFFFu)))
#define VTR_TBL_INDEX_MAX 0xFFFFFFu

uint32_t vtr_c_tbl_id_ipv4_ucast_dflt(void);
uint32_t vtr_c_tbl_id_ipv6_ucast_dflt(void);
// afi, safi and (when index is not null) the index of a table id;
// VTR_ERR_BAD_TABLE_ID for 0 or an id of no known family.
ekkono vtr_c_tbl_id_decode2(uint32_t tableid, uint32_t *afi, uint32_t *safi, uint32_t *index);

// Filters select families in a registration: one bit per value, bit
// (value - 1), so that the filter of a single value equals the value and
// the filter of both values is 3. 0 for a value of no family.
uint32_t vtr_c_afi_to_afi_filter(uint32_t afi);
uint32_t vtr_c_safi_to_safi_filter(uint32_t safi);
// The only virtual router.
uint32_t vtr_c_vr_id_dflt(void);
#define VTR_VRF_ID_DFLT 0x60000000u
// Nonzero when the name is one the registry keeps for itself ("default",
// "all", "global"), so that no user VRF may take it.
int vtr_c_check_name_vrf(const char *name);

// --- Client --------------------------------------------------------------------------
typedef struct vtr_c_handle vtr_c_handle_t;
typedef struct vtr_c_mdb vtr_c_mdb_t;

enum { VTR_C_EVT_UPDATE = 0, VTR_C_EVT_DELETE = 1 };
// Library events given to the library callback.
enum { VTR_C_LIB_EVT_CONN_LOST = 1 };

typedef struct vtr_c_tbl_info {
    uint32_t tableid;
    uint32_t vrfid;
    const char *vrf_name;    // null when the registry did not say
    const char *table_name;  // null when the registry did not say
} vtr_c_tbl_info_t;

typedef struct vtr_c_intf_tbl_info {
    uint32_t ifhandle;
    uint32_t tableid;  // 0: every table of the afi and safi below
    uint32_t afi;
    uint32_t safi;
} vtr_c_intf_tbl_info_t;

typedef int (*vtr_c_lib_cb_t)(vtr_c_handle_t *handle, uint32_t event, void *cookie);
typedef void (*vtr_c_tbl_cb_t)(void *cookie, uint64_t handle, uint32_t event, const vtr_c_tbl_info_t *info);
typedef void (*vtr_c_intf_tbl_cb_t)(void *cookie, uint64_t handle, uint32_t event,
                                    const vtr_c_intf_tbl_info_t *info);

typedef struct vtr_c_reg_result {
    ekkono result;
    uint64_t handle;  // 0 when the row was refused
} vtr_c_reg_result_t;

ekkono vtr_c_lib_init(uint32_t flags, const char *client_name, event_manager_t *evm, void *cookie,
                      vtr_c_lib_cb_t lib_cb, vtr_c_handle_t **handle);
// Connects to the registry; *fd is the connection's socket. Binding again
// first drops the previous connection.
ekkono vtr_c_bind(vtr_c_handle_t *handle, uint32_t flags, int *fd);
// Drops the connection and every registration made over it.
ekkono vtr_c_unbind(vtr_c_handle_t *handle);

// A registration message: rows are added to the context and sent together.
ekkono vtr_c_mdb_init(vtr_c_handle_t *handle, uint32_t mode, vtr_c_mdb_t **ctx);
void vtr_c_mdb_free(vtr_c_mdb_t *ctx);
// Every table of the virtual router whose name matches `table` ("" any).
ekkono vtr_c_mdb_add_tbl_by_vr(vtr_c_mdb_t *ctx, vtr_c_tbl_cb_t cb, void *cookie, uint32_t flags, uint32_t vr_id,
                               const char *table, uint32_t afi_filter, uint32_t safi_filter);
// The tables of that VRF and table name, defined now or later.
ekkono vtr_c_mdb_add_tbl_by_vrf_name(vtr_c_mdb_t *ctx, vtr_c_tbl_cb_t cb, void *cookie, uint32_t flags,
                                     uint32_t vr_id, const char *vrf, const char *table, uint32_t afi_filter,
                                     uint32_t safi_filter);
// Bindings of every interface to tables whose name matches `table` ("" any).
ekkono vtr_c_mdb_add_intf_tbl_all(vtr_c_mdb_t *ctx, vtr_c_intf_tbl_cb_t cb, void *cookie, uint32_t flags,
                                  const char *table, uint32_t afi_filter, uint32_t safi_filter);
// Bindings of one interface handle.
ekkono vtr_c_mdb_add_intf_tbl_by_ifh(vtr_c_mdb_t *ctx, vtr_c_intf_tbl_cb_t cb, void *cookie, uint32_t flags,
                                     uint32_t ifhandle, const char *table, uint32_t afi_filter,
                                     uint32_t safi_filter);
// Sends the rows; *results (one per row, in row order; *count rows) is
// the caller's, released with vtr_c_reg_results_free(). What exists already
// is notified before this returns, and delivered from the event loop.
ekkono vtr_c_notif_reg(vtr_c_mdb_t *ctx, uint32_t flags, uint32_t *count, vtr_c_reg_result_t **results);
void vtr_c_reg_results_free(vtr_c_reg_result_t *results);
ekkono vtr_c_notif_unreg(vtr_c_handle_t *handle, uint32_t count, const uint64_t *handles);

// --- Producer ------------------------------------------------------------------------
typedef struct vtr_p_handle vtr_p_handle_t;

enum { VTR_P_TDL_KIND_COLOCATION = 2 };
enum { VTR_P_TDL_OP_BEGIN = 1, VTR_P_TDL_OP_END = 2 };
enum { VTR_P_TDL_MOD_FIRST = 1, VTR_P_TDL_MOD_CHANGE = 2, VTR_P_TDL_MOD_EMPTY = 4 };

ekkono vtr_p_lib_init(uint32_t flags, const char *producer_name, event_manager_t *evm, vtr_p_handle_t **handle);
ekkono vtr_p_bind(vtr_p_handle_t *handle, uint32_t flags, int *fd);
ekkono vtr_p_unbind(vtr_p_handle_t *handle);
// Opens (op 1) or closes (op 2) a burst of list changes of that kind.
ekkono vtr_p_qdl_tdl_op(vtr_p_handle_t *handle, uint32_t kind, uint32_t op);
// Sets a table's list (op 1 first entry or whole list, 2 changed) or
// removes it (op 4, no ids).
ekkono vtr_p_qdl_modify_tdl(vtr_p_handle_t *handle, uint32_t flags, uint32_t op, uint32_t tableid, uint32_t count,
                            const uint32_t *tableids);

#ifdef __cplusplus
}
#endif
