// VRF and table registry: the client and producer libraries.
//
// A library handle keeps one registry connection at a time, opened by its
// bind and watched by the process's event manager. A client handle also
// keeps, per registration handle the registry gave out, the callback and
// cookie of the row it answered; notifications name that handle and are
// dispatched from the event loop, never inside the call that caused them.
// Unbinding (or the connection's end) forgets every registration: the
// registry has forgotten them too.
#include <stdlib.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "sr_registry_proto.h"
#include "sr_transport.h"
#include "vtr.h"

namespace {

// What one registered row's notifications are given to. The vtr_c_mdb_add_* builders set exactly
// one of the two callbacks and leave the other null, so a table event can never reach an interface
// callback or the reverse.
struct registration {
    vtr_c_tbl_cb_t table_cb;
    vtr_c_intf_tbl_cb_t intf_cb;
    void *cookie;
};

// Opens a registry connection, watched by evm, and binds it as `as` under
// `name`; the connection's socket goes to *fd.
ekkono registry_bind(uint32_t as, uint32_t flags, const std::string &name, event_manager_t *evm,
                     std::shared_ptr<sr_connection> *out, int *fd)
{
    // Writes *out and *fd only on success. Each failure after the open closes the connection
    // first, so the caller never receives a half-bound one.
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_REGISTRY, &rc);
    if (conn == nullptr)
        return rc;
    // A null evm is accepted and leaves the connection unattached; a failed attach counts as a
    // failed connect.
    if (evm != nullptr && conn->attach(evm) != 0) {
        conn->close();
        return VTR_ERR_CONNECT;
    }
    sr_writer w;
    sr_write(w, sr_registry_bind{as, flags, name});
    rc = conn->request(SR_REGISTRY_OP_BIND, w);
    if (rc != 0) {
        conn->close();
        return rc;
    }
    *out = conn;
    *fd = conn->fd();
    return 0;
}

// A connection that went down stays in the handle until the next bind or unbind, so a non-null
// pointer alone does not mean bound.
bool bound(const std::shared_ptr<sr_connection> &conn)
{
    return conn != nullptr && conn->is_open();
}

}  // namespace

struct vtr_c_handle {
    std::string name;
    event_manager_t *evm;
    // Given back to lib_cb only; each registration carries a cookie of its own.
    void *cookie;
    vtr_c_lib_cb_t lib_cb;
    std::shared_ptr<sr_connection> conn;
    // Keyed by the registry's handle. vtr_c_notif_reg fills it, vtr_c_notif_unreg erases single
    // entries and drop() empties it.
    std::unordered_map<uint64_t, registration> regs;

    void on_notification(uint16_t operation, sr_reader &r);
    void table_notification(sr_reader &r);
    void intf_notification(sr_reader &r);
    void drop();
};

// A registration message being built: its rows, and beside them what each
// row's notifications are given to.
struct vtr_c_mdb {
    // Borrowed, so the client handle must outlive the message.
    vtr_c_handle *handle;
    sr_registry_register msg;
    // Runs parallel to msg.rows: regs[i] belongs to msg.rows[i], and later to the i-th result of
    // the registry's answer.
    std::vector<registration> regs;
};

struct vtr_p_handle {
    std::string name;
    event_manager_t *evm;
    std::shared_ptr<sr_connection> conn;
};

// --- Client: notifications ----------------------------------------------------------

void vtr_c_handle::table_notification(sr_reader &r)
{
    sr_registry_table_event ev;
    if (!sr_read(r, ev))
        return;
    // A handle that is no longer in the map is an ordinary case, since an event can still arrive
    // after vtr_c_notif_unreg has erased the row.
    auto it = regs.find(ev.handle);
    if (it == regs.end() || it->second.table_cb == nullptr)
        return;  // unregistered meanwhile
    // The strings point into ev, so they last only for the callback; a callback that needs them
    // later must copy them.
    vtr_c_tbl_info_t info = {ev.tableid, ev.vrfid, ev.vrf.c_str(), ev.table.c_str()};
    // Nothing reads the map entry once the callback is entered, so the callback may itself
    // unregister this handle.
    it->second.table_cb(it->second.cookie, ev.handle, ev.event, &info);
}

void vtr_c_handle::intf_notification(sr_reader &r)
{
    sr_registry_intf_event ev;
    if (!sr_read(r, ev))
        return;
    auto it = regs.find(ev.handle);
    if (it == regs.end() || it->second.intf_cb == nullptr)
        return;
    vtr_c_intf_tbl_info_t info = {ev.ifhandle, ev.tableid, ev.afi, ev.safi};
    it->second.intf_cb(it->second.cookie, ev.handle, ev.event, &info);
}

void vtr_c_handle::on_notification(uint16_t operation, sr_reader &r)
{
    // Other operations are ignored without an error.
    if (operation == SR_REGISTRY_NOTIFY_TABLE)
        table_notification(r);
    else if (operation == SR_REGISTRY_NOTIFY_INTF_TABLE)
        intf_notification(r);
}

void vtr_c_handle::drop()
{
    // Closing comes before the reset because another shared_ptr, such as the one a running request
    // holds, can keep the object alive; the reset alone would then leave the connection open.
    if (conn != nullptr)
        conn->close();
    conn.reset();
    regs.clear();
}

// --- Client: library and connection ------------------------------------------------------

ekkono vtr_c_lib_init(uint32_t /*flags*/, const char *client_name, event_manager_t *evm, void *cookie,
                      vtr_c_lib_cb_t lib_cb, vtr_c_handle_t **handle)
{
    if (client_name == nullptr || handle == nullptr)
        return VTR_ERR_INVALID_ARG;
    // The name is copied into the handle, so the caller's string need not last. evm and lib_cb may
    // both be null. The handle starts unbound.
    auto *h = new (std::nothrow) vtr_c_handle{client_name, evm, cookie, lib_cb, nullptr, {}};
    if (h == nullptr)
        return VTR_ERR_NO_MEMORY;
    *handle = h;
    return 0;
}

ekkono vtr_c_bind(vtr_c_handle_t *h, uint32_t flags, int *fd)
{
    if (h == nullptr || fd == nullptr)
        return VTR_ERR_INVALID_ARG;
    // Dropping first means that a failed bind leaves the handle unbound, not on its old
    // connection. A successful rebind starts with no registrations either, so the caller must
    // register its rows again.
    h->drop();
    std::shared_ptr<sr_connection> conn;
    ekkono rc = registry_bind(SR_REGISTRY_BIND_CLIENT, flags, h->name, h->evm, &conn, fd);
    if (rc != 0)
        return rc;
    // Both lambdas hold the plain pointer h, so the handle must stay valid for as long as the
    // connection can call them.
    conn->on_notification([h](uint16_t op, sr_reader &r) { h->on_notification(op, r); });
    // Only reports the loss. The closed connection and the old rows stay in the handle until the
    // next bind or unbind drops them, while bound() already turns new calls away.
    conn->on_down([h] {
        if (h->lib_cb != nullptr)
            h->lib_cb(h, VTR_C_LIB_EVT_CONN_LOST, h->cookie);
    });
    h->conn = conn;
    return 0;
}

ekkono vtr_c_unbind(vtr_c_handle_t *h)
{
    if (h == nullptr)
        return VTR_ERR_INVALID_ARG;
    h->drop();
    return 0;
}

// --- Client: registrations ------------------------------------------------------------------

ekkono vtr_c_mdb_init(vtr_c_handle_t *h, uint32_t mode, vtr_c_mdb_t **ctx)
{
    // The handle need not be bound yet; that is checked when the message is sent. The flags start
    // as 0 and are set by vtr_c_notif_reg.
    if (h == nullptr || ctx == nullptr)
        return VTR_ERR_INVALID_ARG;
    *ctx = new (std::nothrow) vtr_c_mdb{h, {mode, 0, {}}, {}};
    return *ctx != nullptr ? 0 : VTR_ERR_NO_MEMORY;
}

void vtr_c_mdb_free(vtr_c_mdb_t *ctx)
{
    // Registrations made from the message are copies in the client handle, so it can be freed as
    // soon as vtr_c_notif_reg returns. Null is accepted.
    delete ctx;
}

// Every builder ends here. A row without a callback is refused before either vector grows, which
// keeps the two in step.
static ekkono vtr_c_mdb_add(vtr_c_mdb_t *ctx, sr_registry_row row, registration reg)
{
    if (ctx == nullptr || (reg.table_cb == nullptr && reg.intf_cb == nullptr))
        return VTR_ERR_INVALID_ARG;
    ctx->msg.rows.push_back(std::move(row));
    ctx->regs.push_back(reg);
    return 0;
}

ekkono vtr_c_mdb_add_tbl_by_vr(vtr_c_mdb_t *ctx, vtr_c_tbl_cb_t cb, void *cookie, uint32_t flags, uint32_t vr_id,
                               const char *table, uint32_t afi_filter, uint32_t safi_filter)
{
    // A null table name travels as an empty string. The last field is the interface handle, 0 for
    // rows that do not select by interface.
    return vtr_c_mdb_add(ctx,
                         {SR_REGISTRY_ROW_TBL_BY_VR, flags, vr_id, "", table != nullptr ? table : "", afi_filter,
                          safi_filter, 0},
                         {cb, nullptr, cookie});
}

ekkono vtr_c_mdb_add_tbl_by_vrf_name(vtr_c_mdb_t *ctx, vtr_c_tbl_cb_t cb, void *cookie, uint32_t flags,
                                     uint32_t vr_id, const char *vrf, const char *table, uint32_t afi_filter,
                                     uint32_t safi_filter)
{
    // Both names are required here. The check must come before the row is built, because
    // constructing a std::string from a null pointer is undefined.
    if (vrf == nullptr || table == nullptr)
        return VTR_ERR_INVALID_ARG;
    return vtr_c_mdb_add(ctx, {SR_REGISTRY_ROW_TBL_BY_VRF_NAME, flags, vr_id, vrf, table, afi_filter, safi_filter, 0},
                         {cb, nullptr, cookie});
}

ekkono vtr_c_mdb_add_intf_tbl_all(vtr_c_mdb_t *ctx, vtr_c_intf_tbl_cb_t cb, void *cookie, uint32_t flags,
                                  const char *table, uint32_t afi_filter, uint32_t safi_filter)
{
    // Covers interfaces without naming one, so both the VR id and the interface handle are sent as
    // 0.
    return vtr_c_mdb_add(ctx,
                         {SR_REGISTRY_ROW_INTF_TBL_ALL, flags, 0, "", table != nullptr ? table : "", afi_filter,
                          safi_filter, 0},
                         {nullptr, cb, cookie});
}

ekkono vtr_c_mdb_add_intf_tbl_by_ifh(vtr_c_mdb_t *ctx, vtr_c_intf_tbl_cb_t cb, void *cookie, uint32_t flags,
                                     uint32_t ifhandle, const char *table, uint32_t afi_filter,
                                     uint32_t safi_filter)
{
    // The only row kind that fills the last field, the interface handle.
    return vtr_c_mdb_add(ctx,
                         {SR_REGISTRY_ROW_INTF_TBL_BY_IFH, flags, 0, "", table != nullptr ? table : "", afi_filter,
                          safi_filter, ifhandle},
                         {nullptr, cb, cookie});
}

// Seam: test_ip_static_vtr replaces this with its own definition.
ekkono vtr_c_notif_reg(vtr_c_mdb_t *ctx, uint32_t flags, uint32_t *count, vtr_c_reg_result_t **results)
{
    if (ctx == nullptr || count == nullptr || results == nullptr)
        return VTR_ERR_INVALID_ARG;
    *count = 0;
    *results = nullptr;
    // From here on a failure leaves *count at 0 and *results null, so the caller can pass them on
    // to the free function either way.
    vtr_c_handle *h = ctx->handle;
    if (!bound(h->conn))
        return VTR_ERR_NOT_BOUND;

    sr_writer w;
    // Sending does not consume the message: a second call with the same ctx sends all its rows
    // again.
    ctx->msg.flags = flags;
    sr_write(w, ctx->msg);
    // The connection stays alive through the call even if it goes down.
    std::shared_ptr<sr_connection> conn = h->conn;
    sr_reply reply;
    ekkono rc = conn->request(SR_REGISTRY_OP_REGISTER, w, &reply);
    if (rc != 0)
        return rc;
    sr_registry_register_reply answer;
    // Results are matched to rows by position alone, so an answer of another length cannot be used
    // and nothing is stored from it.
    if (!sr_read(reply.body, answer) || answer.results.size() != ctx->msg.rows.size())
        return SR_ERR_PROTOCOL;
    uint32_t n = (uint32_t)answer.results.size();
    // calloc may return null for a size of zero, which would look like lack of memory; an empty
    // message therefore allocates one element and returns a count of 0. The C allocator matches
    // the free() in vtr_c_reg_results_free.
    auto *out = static_cast<vtr_c_reg_result_t *>(calloc(n != 0 ? n : 1, sizeof(vtr_c_reg_result_t)));
    if (out == nullptr)
        return VTR_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < n; i++) {
        out[i].result = answer.results[i].result;
        out[i].handle = answer.results[i].handle;
        // The call can succeed while single rows fail, so callers must check each result. With
        // three rows of which the second is refused, results 0 and 2 add regs[0] and regs[2] to
        // the map, and row 1 gets no callbacks. Storing only after the reply is early enough
        // because notifications wait for the event loop.
        if (out[i].result == 0)
            h->regs[out[i].handle] = ctx->regs[i];
    }
    *count = n;
    *results = out;
    return 0;
}

void vtr_c_reg_results_free(vtr_c_reg_result_t *results)
{
    free(results);
}

// Seam: test_ip_static_vtr replaces this with its own definition.
ekkono vtr_c_notif_unreg(vtr_c_handle_t *h, uint32_t count, const uint64_t *handles)
{
    if (h == nullptr || (count != 0 && handles == nullptr))
        return VTR_ERR_INVALID_ARG;
    if (!bound(h->conn))
        return VTR_ERR_NOT_BOUND;
    // A null array is allowed with a count of 0; the message is then empty but still sent.
    sr_registry_unregister msg{std::vector<uint64_t>(handles, handles + count)};
    // Erased before the request, so the callbacks stop even if the registry cannot be reached or
    // returns an error. Unknown or repeated handles do no harm to the map.
    for (uint64_t handle : msg.handles)
        h->regs.erase(handle);
    sr_writer w;
    sr_write(w, msg);
    std::shared_ptr<sr_connection> conn = h->conn;
    return conn->request(SR_REGISTRY_OP_UNREGISTER, w);
}

// --- Producer ----------------------------------------------------------------------------------

ekkono vtr_p_lib_init(uint32_t /*flags*/, const char *producer_name, event_manager_t *evm, vtr_p_handle_t **handle)
{
    if (producer_name == nullptr || handle == nullptr)
        return VTR_ERR_INVALID_ARG;
    auto *h = new (std::nothrow) vtr_p_handle{producer_name, evm, nullptr};
    if (h == nullptr)
        return VTR_ERR_NO_MEMORY;
    *handle = h;
    return 0;
}

ekkono vtr_p_bind(vtr_p_handle_t *h, uint32_t flags, int *fd)
{
    if (h == nullptr || fd == nullptr)
        return VTR_ERR_INVALID_ARG;
    // The old connection goes first, so a failed bind leaves h->conn null; registry_bind sets it
    // only on success.
    if (h->conn != nullptr)
        h->conn->close();
    h->conn.reset();
    return registry_bind(SR_REGISTRY_BIND_PRODUCER, flags, h->name, h->evm, &h->conn, fd);
}

ekkono vtr_p_unbind(vtr_p_handle_t *h)
{
    if (h == nullptr)
        return VTR_ERR_INVALID_ARG;
    // Unbinding a handle that was never bound, or was unbound already, succeeds and does nothing.
    if (h->conn != nullptr)
        h->conn->close();
    h->conn.reset();
    return 0;
}

ekkono vtr_p_qdl_tdl_op(vtr_p_handle_t *h, uint32_t kind, uint32_t op)
{
    if (h == nullptr)
        return VTR_ERR_INVALID_ARG;
    if (!bound(h->conn))
        return VTR_ERR_NOT_BOUND;
    sr_writer w;
    sr_write(w, sr_registry_tdl_op{kind, op});
    // The local copy keeps the connection alive through the request even if h->conn is reset
    // meanwhile.
    std::shared_ptr<sr_connection> conn = h->conn;
    return conn->request(SR_REGISTRY_OP_TDL_OP, w);
}

ekkono vtr_p_qdl_modify_tdl(vtr_p_handle_t *h, uint32_t flags, uint32_t op, uint32_t tableid, uint32_t count,
                            const uint32_t *tableids)
{
    if (h == nullptr || (count != 0 && tableids == nullptr))
        return VTR_ERR_INVALID_ARG;
    if (!bound(h->conn))
        return VTR_ERR_NOT_BOUND;
    sr_writer w;
    // The ids are copied into the message. As with unregistering, a null array is valid only with
    // a count of 0.
    sr_write(w, sr_registry_modify_tdl{flags, op, tableid, std::vector<uint32_t>(tableids, tableids + count)});
    std::shared_ptr<sr_connection> conn = h->conn;
    return conn->request(SR_REGISTRY_OP_MODIFY_TDL, w);
}
