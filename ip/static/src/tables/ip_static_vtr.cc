// VRF and table registry client and producer.
//
// Every route process runs the registry client. A static process registers
// for exactly the tables its configuration names and for the interface
// tables of the interfaces its paths use; a connected or local process
// registers once, on binding, for every table of its family and every
// interface table. Registrations and unregistrations are requests on the
// notification queue; the drain collects them into batches of at most 511
// rows, sent when full and at the end of every pass. What the registry
// reports (table updates and deletes, interface bindings) is queued as a
// request too and handled by the next pass, never inside the callback.
// On a connection loss the open batches are dropped and the client unbinds;
// every (re)bind registers everything again, and the registry hands out new
// handles.
//
// A static process on a platform with selective table download also runs
// the registry producer, started on activation, which publishes each
// table's co-location list inside bursts (operation 1 opens, 2 closes) and
// sends every list again whenever its connection comes up.
#include "ip_static_vtr.h"

#include <stdlib.h>
#include <string.h>

#include "ip_static_colocation.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_trace.h"

vtr_c_handle_t *ip_static_vtr_c_handle;
uint32_t ip_static_vtr_client_connected;
vtr_p_handle_t *ip_static_vtr_handle;
uint32_t ip_static_vtr_prod_connected;
uint32_t ip_static_vtr_colocation_op_status;

static event_conn_t *ip_static_vtr_c_conn;
static event_conn_t *ip_static_vtr_conn;

enum {
    IP_STATIC_VTR_REG_MODE = 2,       // registration mode of every context
    IP_STATIC_VTR_RETRY_SEC = 1200,   // retry interval of both connections
    IP_STATIC_VTR_INTF_ALL_FLAGS = 40,  // flags of the interface-table wildcards
    IP_STATIC_VTR_INTF_IFH_FLAGS = 8,   // flags of a one-interface registration
    IP_STATIC_VTR_SAFI_BOTH = 3,        // a registration for unicast and multicast
    IP_STATIC_VTR_IF_TABLE_ADD = 1,     // change of a queued interface-table event: bound
    IP_STATIC_VTR_IF_TABLE_REMOVE = 2,  // unbound
};

// The table registration batch: a registration context and its rows.
static vtr_c_mdb_t *ip_static_table_reg_ctx;
static uint32_t ip_static_table_reg_start;
static uint32_t ip_static_table_reg_count;
static ip_static_table_reg_req_td ip_static_table_reg_rows[IP_STATIC_VTR_BATCH_MAX];

// The interface-table registration batch.
static vtr_c_mdb_t *ip_static_if_table_reg_ctx;
static uint32_t ip_static_if_table_reg_start;
static uint32_t ip_static_if_table_reg_count;
static ip_static_if_table_reg_req_td ip_static_if_table_reg_rows[IP_STATIC_VTR_BATCH_MAX];

// The two unregistration batches: handles only.
struct ip_static_vtr_unreg_batch {
    uint32_t start;
    uint32_t count;
    uint64_t handles[IP_STATIC_VTR_BATCH_MAX];
};
static ip_static_vtr_unreg_batch ip_static_table_unreg_batch;
static ip_static_vtr_unreg_batch ip_static_if_table_unreg_batch;

#define VTR_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_VTR_EVENTS, __VA_ARGS__)

// The event manager's connection calls answer -1; start-up wants a code.
static ekkono ip_static_vtr_evm_code(int rc)
{
    return rc == 0 ? 0 : IP_STATIC_ERR_EVENTS;
}

// --- Client start and connection ------------------------------------------------

int ip_static_vtr_c_lib_cb(vtr_c_handle_t * /*handle*/, uint32_t /*event*/, void * /*cookie*/)
{
    return 1;
}

static ekkono ip_static_vtr_c_conn_start(event_manager_t *event_manager)
{
    int rc = event_conn_create(&ip_static_vtr_c_conn, event_manager, ip_static_vtr_c_open_handler,
                               ip_static_vtr_c_handle, 0);
    if (rc != 0) {
        ip_static_vtr_c_conn = nullptr;
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_CONN_CREATE, ip_static_vtr_evm_code(rc));
        return ip_static_vtr_evm_code(rc);
    }
    rc = event_conn_notify(ip_static_vtr_c_conn, EVENT_CONN_MASK_DOWN, ip_static_vtr_c_notify_handler);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_CONN_NOTIFY, ip_static_vtr_evm_code(rc));
        return ip_static_vtr_evm_code(rc);
    }
    rc = event_conn_setretry(ip_static_vtr_c_conn, IP_STATIC_VTR_RETRY_SEC, 0);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_CONN_SETRETRY, ip_static_vtr_evm_code(rc));
        return ip_static_vtr_evm_code(rc);
    }
    rc = event_conn_open(ip_static_vtr_c_conn);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_CONN_OPEN, ip_static_vtr_evm_code(rc));
        return ip_static_vtr_evm_code(rc);
    }
    return 0;
}

ip_static_vtr_calls_td ip_static_vtr_calls = {
    .notif_reg = vtr_c_notif_reg,
    .notif_unreg = vtr_c_notif_unreg,
    .producer_init = vtr_p_lib_init,
    .tdl_op = vtr_p_qdl_tdl_op,
    .modify_tdl = vtr_p_qdl_modify_tdl,
};

ekkono ip_static_vtr_c_init(event_manager_t *event_manager, ip_static_main_context_td *context)
{
    ekkono rc = vtr_c_lib_init(0, context->process_name, event_manager, nullptr, ip_static_vtr_c_lib_cb,
                               &ip_static_vtr_c_handle);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_LIB_INIT, rc);
        return rc;
    }
    return ip_static_vtr_c_conn_start(event_manager);
}

static int ip_static_vtr_queue_table_reg(ip_static_tdb_td *tdb, va_list /*ap*/)
{
    (void)ip_static_table_reg_enqueue(tdb->vrf_name, tdb->table_name, tdb->afi, tdb->safi);
    return 0;
}

// What a process registers on every bind.
static ekkono ip_static_vtr_c_register_all(void)
{
    if (!ip_static_main_is_static())
        return ip_static_table_register("all", "", ip_static_main_get_afi(), IP_STATIC_VTR_SAFI_BOTH);
    (void)ip_static_tdb_walk(ip_static_vtr_queue_table_reg);
    ip_static_undefined_tdb_register_all();
    (void)ip_static_if_table_register_all();
    return 0;
}

int ip_static_vtr_c_open_handler(void *handle)
{
    auto *h = static_cast<vtr_c_handle_t *>(handle);
    if (h == nullptr) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_VTR_NO_HANDLE);
        return -1;
    }
    int fd = -1;
    ekkono rc = vtr_c_bind(h, 0, &fd);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_BIND, rc);
        VTR_DEBUG("VTR, %s: bind failed: %s", "ip_static_vtr_c_open_handler", ekko_strerror(rc));
        return -1;
    }
    ip_static_vtr_client_connected = 1;
    if (ip_static_vtr_c_register_all() != 0) {
        (void)vtr_c_unbind(h);
        ip_static_vtr_client_connected = 0;
        return -1;
    }
    ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_VTR_INIT_DONE);
    return fd;
}

static void ip_static_table_reg_close(void);
static void ip_static_if_table_reg_close(void);

static void ip_static_vtr_drop_reg_batches(void)
{
    ip_static_table_reg_close();
    ip_static_if_table_reg_close();
}

void ip_static_vtr_c_notify_handler(event_conn_t * /*conn*/, int code, void *handle)
{
    ip_static_vtr_client_connected = 0;
    ip_static_vtr_drop_reg_batches();
    ip_static_trace(IP_STATIC_TRC_VTR_EVENT,
                    code == EVENT_CONN_DOWN_PROTO ? IP_STATIC_STEP_VTR_CONN_ERROR : IP_STATIC_STEP_VTR_CONN_CLOSE);
    VTR_DEBUG("VTR, %s: connection down (0x%x)", "ip_static_vtr_c_notify_handler", (unsigned)code);
    (void)vtr_c_unbind(static_cast<vtr_c_handle_t *>(handle));
}

// --- Table registrations --------------------------------------------------------

static uint32_t ip_static_vtr_safi_filter(uint32_t safi)
{
    if (safi == IP_STATIC_VTR_SAFI_BOTH)
        return vtr_c_safi_to_safi_filter(VTR_SAFI_UCAST) | vtr_c_safi_to_safi_filter(VTR_SAFI_MCAST);
    return vtr_c_safi_to_safi_filter(safi);
}

// Every table of the family and every interface table, in one message.
static ekkono ip_static_table_register_wildcard(const char *table, uint32_t afi_filter, uint32_t safi_filter)
{
    vtr_c_mdb_t *ctx = nullptr;
    ekkono rc = vtr_c_mdb_init(ip_static_vtr_c_handle, IP_STATIC_VTR_REG_MODE, &ctx);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_TABLE_MDB_INIT, rc);
        return rc;
    }
    rc = vtr_c_mdb_add_tbl_by_vr(ctx, ip_static_table_callback, nullptr, 0, vtr_c_vr_id_dflt(), "", afi_filter,
                                 safi_filter);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_ADD_TBL_BY_VR, rc);
        vtr_c_mdb_free(ctx);
        return rc;
    }
    for (uint32_t safi = VTR_SAFI_UCAST; safi <= VTR_SAFI_MCAST; safi++) {
        rc = vtr_c_mdb_add_intf_tbl_all(ctx, ip_static_if_table_callback, reinterpret_cast<void *>(uintptr_t{safi}),
                                        IP_STATIC_VTR_INTF_ALL_FLAGS, table, afi_filter,
                                        vtr_c_safi_to_safi_filter(safi));
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_STEP_FAILED,
                            safi == VTR_SAFI_UCAST ? IP_STATIC_STEP_VTR_ADD_INTF_ALL_UCAST : IP_STATIC_STEP_VTR_ADD_INTF_ALL_MCAST, rc);
            vtr_c_mdb_free(ctx);
            return rc;
        }
    }
    uint32_t count = 0;
    vtr_c_reg_result_t *results = nullptr;
    rc = ip_static_vtr_calls.notif_reg(ctx, 0, &count, &results);
    if (rc == 0 && (count == 0 || results[0].result != 0))
        rc = count == 0 ? IP_STATIC_ERR_INVALID_ARGS : results[0].result;
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_WC_NOTIF_REG, rc);
    vtr_c_reg_results_free(results);
    vtr_c_mdb_free(ctx);
    return rc;
}

static ekkono ip_static_table_reg_open(void)
{
    if (ip_static_table_reg_start != 0)
        return 0;
    ekkono rc = vtr_c_mdb_init(ip_static_vtr_c_handle, IP_STATIC_VTR_REG_MODE, &ip_static_table_reg_ctx);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_TABLE_MDB_INIT, rc);
        return rc;
    }
    ip_static_table_reg_start = 1;
    ip_static_table_reg_count = 0;
    return 0;
}

ekkono ip_static_table_register(const char *vrf, const char *table, uint32_t /*afi*/, uint32_t safi)
{
    if (ip_static_vtr_client_connected == 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_VTR_NOT_UP);
        return 0;
    }
    if (safi < VTR_SAFI_UCAST || safi > IP_STATIC_VTR_SAFI_BOTH)
        return IP_STATIC_ERR_INVALID_ARGS;
    uint32_t afi_filter = vtr_c_afi_to_afi_filter(ip_static_main_get_afi());
    uint32_t safi_filter = ip_static_vtr_safi_filter(safi);

    if (strcmp(vrf, "all") == 0 || safi == IP_STATIC_VTR_SAFI_BOTH)
        return ip_static_table_register_wildcard(table, afi_filter, safi_filter);

    ekkono rc = ip_static_table_reg_open();
    if (rc != 0)
        return rc;
    rc = vtr_c_mdb_add_tbl_by_vrf_name(ip_static_table_reg_ctx, ip_static_table_callback, nullptr, 0,
                                       vtr_c_vr_id_dflt(), vrf, table, afi_filter, safi_filter);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_TABLE_MDB_ADD_FAILED, vrf, safi_filter, rc);
        return rc;
    }
    ip_static_table_reg_req_td *row = &ip_static_table_reg_rows[ip_static_table_reg_count++];
    row->afi = afi_filter;
    row->safi = safi_filter;
    ip_static_copy_str(row->vrf_name, sizeof(row->vrf_name), vrf);
    ip_static_copy_str(row->table_name, sizeof(row->table_name), table);
    if (ip_static_table_reg_count == IP_STATIC_VTR_BATCH_MAX)
        return ip_static_table_reg_finish();
    return 0;
}

static void ip_static_table_reg_close(void)
{
    vtr_c_mdb_free(ip_static_table_reg_ctx);
    ip_static_table_reg_ctx = nullptr;
    ip_static_table_reg_start = 0;
    ip_static_table_reg_count = 0;
}

// Each row's result stands on its own: a refused row, the first included,
// takes nothing from the rows the registry accepted. A row accepted for a
// table that went while the batch waited (its delete had no handle to
// withdraw) is withdrawn now, in the unregistration batch this same pass
// sends next; else the registry would keep reporting a table the process
// no longer has.
ekkono ip_static_table_reg_finish(void)
{
    if (ip_static_table_reg_start == 0 || ip_static_table_reg_count == 0)
        return 0;
    uint32_t count = 0;
    vtr_c_reg_result_t *results = nullptr;
    ekkono rc = ip_static_vtr_calls.notif_reg(ip_static_table_reg_ctx, 0, &count, &results);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_TABLE_NOTIF_REG, rc);
        ip_static_table_reg_close();
        return rc;
    }
    ekkono last = 0;
    for (uint32_t i = 0; i < ip_static_table_reg_count && i < count; i++) {
        const ip_static_table_reg_req_td *row = &ip_static_table_reg_rows[i];
        if (results[i].result == 0) {
            if (ip_static_tdb_update_reg_handle(row->vrf_name, row->table_name, row->afi, row->safi,
                                                results[i].handle) != 0)
                (void)ip_static_table_unregister(results[i].handle);
        } else {
            ip_static_trace(IP_STATIC_TRC_VTR_TABLE_REG_FAILED, row->vrf_name, row->table_name, row->safi, results[i].result);
            last = results[i].result;
        }
    }
    vtr_c_reg_results_free(results);
    ip_static_table_reg_close();
    return last;
}

// --- Interface-table registrations ------------------------------------------------

static ekkono ip_static_if_table_reg_open(void)
{
    if (ip_static_if_table_reg_start != 0)
        return 0;
    ekkono rc = vtr_c_mdb_init(ip_static_vtr_c_handle, IP_STATIC_VTR_REG_MODE, &ip_static_if_table_reg_ctx);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_IF_TABLE_MDB_INIT, rc);
        return rc;
    }
    ip_static_if_table_reg_start = 1;
    ip_static_if_table_reg_count = 0;
    return 0;
}

ekkono ip_static_if_table_register(uint32_t ifh, const char *ifname, uint32_t tableid)
{
    ip_static_tdb_td *tdb = nullptr;
    ekkono rc = ip_static_tdb_lookup_table(tableid, &tdb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_VTR_IF_REG_NO_TABLE, tableid);
        return rc;
    }
    rc = ip_static_if_table_reg_open();
    if (rc != 0)
        return rc;
    rc = vtr_c_mdb_add_intf_tbl_by_ifh(ip_static_if_table_reg_ctx, ip_static_if_table_callback,
                                       reinterpret_cast<void *>(uintptr_t{tdb->safi}), IP_STATIC_VTR_INTF_IFH_FLAGS, ifh, tdb->table_name,
                                       tdb->afi, tdb->safi);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_IF_TABLE_MDB_ADD_FAILED, ifh, tableid, rc);
        return rc;
    }
    ip_static_if_table_reg_req_td *row = &ip_static_if_table_reg_rows[ip_static_if_table_reg_count++];
    row->tableid = tableid;
    row->ifhandle = ifh;
    ip_static_copy_str(row->ifname, sizeof(row->ifname), ifname);
    if (ip_static_if_table_reg_count == IP_STATIC_VTR_BATCH_MAX)
        return ip_static_if_table_reg_finish();
    return 0;
}

static void ip_static_if_table_reg_close(void)
{
    vtr_c_mdb_free(ip_static_if_table_reg_ctx);
    ip_static_if_table_reg_ctx = nullptr;
    ip_static_if_table_reg_start = 0;
    ip_static_if_table_reg_count = 0;
}

ekkono ip_static_if_table_reg_finish(void)
{
    if (ip_static_if_table_reg_start == 0 || ip_static_if_table_reg_count == 0)
        return 0;
    uint32_t rows = ip_static_if_table_reg_count;
    uint32_t count = 0;
    vtr_c_reg_result_t *results = nullptr;
    ekkono rc = ip_static_vtr_calls.notif_reg(ip_static_if_table_reg_ctx, 0, &count, &results);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_VTR_TABLE_NOTIF_REG, rc);
        ip_static_if_table_reg_close();
        return rc;
    }
    ekkono last = 0;
    for (uint32_t i = 0; i < rows && i < count; i++) {
        const ip_static_if_table_reg_req_td *row = &ip_static_if_table_reg_rows[i];
        if (results[i].result == 0) {
            (void)ip_static_ifdb_set_tbl_reg_handle(row->tableid, row->ifhandle, row->ifname, results[i].handle);
        } else {
            ip_static_trace(IP_STATIC_TRC_VTR_IF_TABLE_REG_FAILED, row->ifhandle, row->tableid, row->ifname, results[i].result);
            last = results[i].result;
        }
    }
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_VTR_REG_DONE, rows);
    vtr_c_reg_results_free(results);
    ip_static_if_table_reg_close();
    return last;
}

// --- Unregistrations --------------------------------------------------------------

static ekkono ip_static_vtr_unreg_finish(ip_static_vtr_unreg_batch *batch)
{
    if (batch->count == 0)
        return 0;
    (void)ip_static_vtr_calls.notif_unreg(ip_static_vtr_c_handle, batch->count, batch->handles);
    batch->count = 0;
    batch->start = 0;
    return 0;
}

static ekkono ip_static_vtr_unreg_add(ip_static_vtr_unreg_batch *batch, uint64_t handle)
{
    batch->start = 1;
    batch->handles[batch->count++] = handle;
    if (batch->count == IP_STATIC_VTR_BATCH_MAX)
        return ip_static_vtr_unreg_finish(batch);
    return 0;
}

// Handle 0 is none the registry gave out (a table that went before its
// registration was answered, or whose row was refused): nothing to withdraw.
ekkono ip_static_table_unregister(uint64_t handle)
{
    if (handle == 0)
        return 0;
    return ip_static_vtr_unreg_add(&ip_static_table_unreg_batch, handle);
}

ekkono ip_static_if_table_unregister(uint64_t handle)
{
    if (handle == 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_VTR_NULL_REG_HANDLE);
        return 0;
    }
    return ip_static_vtr_unreg_add(&ip_static_if_table_unreg_batch, handle);
}

ekkono ip_static_table_unreg_finish(void)
{
    return ip_static_vtr_unreg_finish(&ip_static_table_unreg_batch);
}

ekkono ip_static_if_table_unreg_finish(void)
{
    return ip_static_vtr_unreg_finish(&ip_static_if_table_unreg_batch);
}

// --- Registry callbacks -----------------------------------------------------------

static bool ip_static_vtr_name_present(const char *name)
{
    return name != nullptr && name[0] != '\0';
}

void ip_static_table_callback(void * /*cookie*/, uint64_t handle, uint32_t event, const vtr_c_tbl_info_t *info)
{
    uint32_t afi = 0;
    uint32_t safi = 0;
    ekkono rc = vtr_c_tbl_id_decode2(info->tableid, &afi, &safi, nullptr);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_TABLE_ID_DECODE_FAILED, info->tableid, rc);
        return;
    }
    if (!ip_static_vtr_name_present(info->vrf_name) || !ip_static_vtr_name_present(info->table_name))
        return;
    if (event != VTR_C_EVT_UPDATE && event != VTR_C_EVT_DELETE)
        return;
    (void)ip_static_table_cb_enqueue(event, info->vrf_name, info->vrfid, info->table_name, info->tableid, afi, safi,
                                     handle);
}

void ip_static_if_table_callback(void *safi, uint64_t /*handle*/, uint32_t event, const vtr_c_intf_tbl_info_t *info)
{
    uint32_t change;
    if (event == VTR_C_EVT_UPDATE)
        change = info->tableid != 0 ? IP_STATIC_VTR_IF_TABLE_ADD : IP_STATIC_VTR_IF_TABLE_REMOVE;
    else if (event == VTR_C_EVT_DELETE)
        change = IP_STATIC_VTR_IF_TABLE_REMOVE;
    else
        return;
    ekkono rc = ip_static_if_table_cb_enqueue(ip_static_main_get_afi(), info->ifhandle, info->tableid,
                                              (uint32_t) reinterpret_cast<uintptr_t>(safi), change);
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_VTR_IF_TABLE_CB_FAILED, info->ifhandle, info->tableid, rc);
}

ekkono ip_static_table_process_callback(ip_static_table_cb_req_td *request)
{
    ekkono rc;
    if (request->event == VTR_C_EVT_UPDATE)
        rc = ip_static_tdb_up(request->vrf_name, request->vrfid, request->table_name, request->tableid,
                              request->afi, request->safi, request->handle);
    else
        rc = ip_static_tdb_down(request->vrf_name, request->table_name, request->tableid, request->afi,
                                request->safi, 1);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_TABLE_CB_FAILED, request->event, request->tableid, request->vrf_name, rc);
        VTR_DEBUG("VTR, %s: table event %u for 0x%x (%s) not handled: %s", "ip_static_table_process_callback",
                  request->event, request->tableid, request->vrf_name, ekko_strerror(rc));
    }
    return rc;
}

// --- Producer -----------------------------------------------------------------------

static ekkono ip_static_vtr_conn_start(event_manager_t *event_manager)
{
    int rc = event_conn_create(&ip_static_vtr_conn, event_manager, ip_static_vtr_open_handler, ip_static_vtr_handle,
                               0);
    if (rc != 0) {
        ip_static_vtr_conn = nullptr;
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVNT_CREAT, 1);
        return ip_static_vtr_evm_code(rc);
    }
    rc = event_conn_notify(ip_static_vtr_conn, EVENT_CONN_MASK_ALL, ip_static_vtr_notify_handler);
    if (rc == 0)
        rc = event_conn_setretry(ip_static_vtr_conn, IP_STATIC_VTR_RETRY_SEC, 0);
    if (rc == 0) {
        rc = event_conn_open(ip_static_vtr_conn);
        if (rc != 0)
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_EVENT_OPEN, 1);
    }
    if (rc != 0) {
        // Dropped, so that the next activation builds it again.
        event_conn_destroy(ip_static_vtr_conn);
        ip_static_vtr_conn = nullptr;
    }
    return ip_static_vtr_evm_code(rc);
}

// Runs on every activation; the library handle and the connection are made
// once, so a second activation adds neither.
ekkono ip_static_vtr_init(event_manager_t *event_manager, ip_static_main_context_td *context)
{
    if (ip_static_vtr_handle == nullptr) {
        ekkono rc = ip_static_vtr_calls.producer_init(0, context->process_name, event_manager, &ip_static_vtr_handle);
        if (rc != 0) {
            // Counted (counter 6) by the activation that called us.
            ip_static_vtr_handle = nullptr;
            ip_static_trace(IP_STATIC_TRC_VTR_PRODUCER, IP_STATIC_STEP_VTR_PRODUCER_INIT, rc);
            return rc;
        }
    }
    if (ip_static_vtr_conn != nullptr)
        return 0;
    return ip_static_vtr_conn_start(event_manager);
}

int ip_static_vtr_open_handler(void *handle)
{
    int fd = -1;
    ekkono rc = vtr_p_bind(static_cast<vtr_p_handle_t *>(handle), 0, &fd);
    if (rc != 0) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_VTR_BIND, 1);
        VTR_DEBUG("VTR, %s: producer bind failed: %s", "ip_static_vtr_open_handler", ekko_strerror(rc));
        return -1;
    }
    ip_static_vtr_prod_connected = 1;
    return fd;
}

void ip_static_vtr_notify_handler(event_conn_t * /*conn*/, int code, void *handle)
{
    if (code == EVENT_CONN_UP) {
        ip_static_vtr_prod_connected = 1;
        (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN);
        (void)ip_static_tdb_walk(ip_static_tdb_send_all_colocation_lists);
        (void)ip_static_vtr_colocation_op(VTR_P_TDL_OP_END);
    } else if (code == EVENT_CONN_DOWN_PROTO || code == EVENT_CONN_DOWN) {
        (void)vtr_p_unbind(static_cast<vtr_p_handle_t *>(handle));
        ip_static_vtr_prod_connected = 0;
    } else {
        ip_static_vtr_prod_connected = 0;
    }
}

ekkono ip_static_vtr_colocation_op(uint32_t op)
{
    // Whoever closes the burst closes the one a configuration batch opened:
    // the next batch must open its own before it sends a change.
    if (op == VTR_P_TDL_OP_END)
        ip_static_vtr_colocation_op_status = 0;
    return ip_static_vtr_calls.tdl_op(ip_static_vtr_handle, VTR_P_TDL_KIND_COLOCATION, op);
}

ekkono ip_static_vtr_colocation_modify(uint32_t op, uint32_t tableid, uint32_t count, const uint32_t *tableids)
{
    if (tableids == nullptr)
        return IP_STATIC_ERR_INVALID_ARGS;
    ekkono rc = ip_static_vtr_calls.modify_tdl(ip_static_vtr_handle, 0, op, tableid, count, tableids);
    ip_static_trace(IP_STATIC_TRC_VTR_COLOCATION_MODIFY, tableid, op, count);
    return rc;
}
