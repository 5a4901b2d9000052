// Label database client library (see lblm_c.h).
//
// One binding per process: the connection to the service. A request keeps
// its items as the service reads them; a reply keeps its items in the
// layout lblm_c_reply_item_t gives them, and a cursor for
// lblm_c_reply_item_next. The service sends no notifications, so the
// connection is attached to the event manager only for its end, which
// reaches the process's event connection as its down notification.
#include <string.h>

#include <memory>
#include <vector>

#include "lblm_c.h"
#include "sr_labels_proto.h"
#include "sr_transport.h"

// lblm_c_reply_item_next() hands these items out as untyped pointers, so callers depend on the
// layout; a moved field stops the build here.
static_assert(offsetof(lblm_c_reply_item_t, result) == 24);
static_assert(offsetof(lblm_c_reply_item_t, label) == 32);
static_assert(offsetof(lblm_c_reply_item_t, ctx) == 40);
// Labels, item types and contexts pass between the public structs and the service messages without
// translation, which holds only while both sets of constants are equal.
static_assert((uint32_t)LBLM_C_LABEL_ANY == SR_LBL_ANY && (uint32_t)LBLM_C_LABEL_CTX_SIZE == SR_LBL_CTX_SIZE);
static_assert((uint32_t)LBLM_C_ITEM_ALLOC == SR_LBL_REPLY_ALLOC && (uint32_t)LBLM_C_ITEM_FREE == SR_LBL_REPLY_FREE &&
              (uint32_t)LBLM_C_ITEM_CTRL == SR_LBL_REPLY_CTRL);

// Sending does not empty the request: sending it again repeats every item added so far, and the
// caller keeps it until lblm_c_req_free().
struct lblm_c_req {
    sr_lbl_request_msg msg;
};

// The items are filled before the reply is handed out and not added to afterwards, so pointers to
// them stay valid until the reply is freed.
struct lblm_c_reply {
    std::vector<lblm_c_reply_item_t> items;
    size_t next = 0;
};

namespace {

// Unbinding drops the connection but keeps the event manager, so a later bind attaches to the same
// one.
struct lblm_binding {
    event_manager_t *evm = nullptr;
    std::shared_ptr<sr_connection> conn;
};

lblm_binding g_lblm;

ekkono bound_connection(std::shared_ptr<sr_connection> *out)
{
    if (g_lblm.conn == nullptr || !g_lblm.conn->is_open())
        return LBLM_C_ERR_NOT_BOUND;
    *out = g_lblm.conn;
    return 0;
}

// The index is the item's position in the reply, counted from 0 here rather than sent by the
// service.
lblm_c_reply_item_t reply_item(const sr_lbl_reply_item &in, uint32_t index)
{
    lblm_c_reply_item_t out;
    memset(&out, 0, sizeof(out));
    out.type = in.type;
    out.index = index;
    out.result = in.result;
    out.label = in.label;
    memcpy(out.ctx, in.ctx, sizeof(out.ctx));
    return out;
}

// A context, when given, must have as many readable bytes as the item's array, since the full size
// is copied whatever it holds.
ekkono add_item(lblm_c_req_t *req, uint32_t kind, uint32_t flags, uint32_t label, const void *ctx)
{
    if (req == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    sr_lbl_item item;
    item.kind = kind;
    item.flags = flags;
    item.label = label;
    if (ctx != nullptr)
        memcpy(item.ctx, ctx, sizeof(item.ctx));
    req->msg.items.push_back(item);
    return 0;
}

}  // namespace

// Takes effect at the next bind; a connection already open stays where it was attached.
ekkono lblm_c_init(event_manager_t *evm)
{
    g_lblm.evm = evm != nullptr ? evm : event_manager_default();
    return 0;
}

// Closes the current binding before opening another, so a failure past that point leaves none.
// Without an event manager the connection is used unattached.
ekkono lblm_c_bind(int *fd)
{
    if (fd == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    lblm_c_unbind();
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_LABELS, &rc);
    if (conn == nullptr)
        return rc;
    if (g_lblm.evm != nullptr && conn->attach(g_lblm.evm) != 0) {
        conn->close();
        return SR_ERR_CONN_CLOSED;
    }
    // Published only after attaching worked, so bound_connection() does not see a half-made
    // binding.
    g_lblm.conn = conn;
    *fd = conn->fd();
    return 0;
}

ekkono lblm_c_unbind(void)
{
    if (g_lblm.conn != nullptr)
        g_lblm.conn->close();
    g_lblm.conn = nullptr;
    return 0;
}

ekkono lblm_c_app_reg2(uint32_t flags, uint32_t app_type, const char *app_name, const lblm_c_app_params_t *params)
{
    if (app_name == nullptr || params == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    std::shared_ptr<sr_connection> conn;
    if (ekkono rc = bound_connection(&conn))
        return rc;
    sr_writer w;
    sr_write(w, sr_lbl_app_reg_msg{flags, app_type, app_name, params->recovery_time});
    return conn->request(SR_LBL_OP_APP_REG, w);
}

ekkono lblm_c_req_init(uint32_t /*flags*/, lblm_c_req_t **req)
{
    if (req == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    *req = new lblm_c_req;
    return 0;
}

ekkono lblm_c_req_add_lbl_alloc(lblm_c_req_t *req, uint32_t flags, uint32_t /*label_type*/, uint32_t label,
                                const void *ctx)
{
    if (ctx == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    return add_item(req, SR_LBL_ITEM_ALLOC, flags, label, ctx);
}

ekkono lblm_c_req_add_lbl_free(lblm_c_req_t *req, uint32_t flags, uint32_t /*label_type*/, uint32_t label)
{
    return add_item(req, SR_LBL_ITEM_FREE, flags, label, nullptr);
}

// The control code travels in the item's label field.
ekkono lblm_c_req_add_ctrl(lblm_c_req_t *req, uint32_t flags, uint32_t code)
{
    return add_item(req, SR_LBL_ITEM_CTRL, flags, code, nullptr);
}

// Returns 0 once the service has answered with one item per request item; whether each item
// succeeded is in its result. On failure after the argument check the reply is null. On success
// the caller owns it and frees it with lblm_c_reply_free().
ekkono lblm_c_req_send(lblm_c_req_t *req, lblm_c_reply_t **reply)
{
    if (req == nullptr || reply == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    *reply = nullptr;
    std::shared_ptr<sr_connection> conn;
    if (ekkono rc = bound_connection(&conn))
        return rc;
    sr_writer w;
    sr_write(w, req->msg);
    sr_reply answer;
    if (ekkono rc = conn->request(SR_LBL_OP_REQUEST, w, &answer))
        return rc;
    sr_lbl_reply_msg m;
    // Callers pair replies with requests by index, so a differing count is a protocol error.
    if (!sr_read(answer.body, m) || m.items.size() != req->msg.items.size())
        return SR_ERR_PROTOCOL;
    auto out = std::make_unique<lblm_c_reply>();
    out->items.reserve(m.items.size());
    for (size_t i = 0; i < m.items.size(); i++)
        out->items.push_back(reply_item(m.items[i], (uint32_t)i));
    *reply = out.release();
    return 0;
}

void lblm_c_req_free(lblm_c_req_t *req)
{
    delete req;
}

ekkono lblm_c_reply_item_get_cnt(lblm_c_reply_t *reply, uint32_t *count)
{
    if (reply == nullptr || count == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    *count = (uint32_t)reply->items.size();
    return 0;
}

// The cursor only moves forward. With two items, the third call returns LBLM_C_ERR_NO_MORE and
// leaves type and item as they were. The item still belongs to the reply and must not be freed by
// itself.
ekkono lblm_c_reply_item_next(lblm_c_reply_t *reply, uint32_t *type, void **item)
{
    if (reply == nullptr || type == nullptr || item == nullptr)
        return LBLM_C_ERR_INVALID_ARG;
    if (reply->next >= reply->items.size())
        return LBLM_C_ERR_NO_MORE;
    lblm_c_reply_item_t &it = reply->items[reply->next++];
    *type = it.type;
    *item = &it;
    return 0;
}

// Ends the life of every item pointer got from this reply. Null is accepted.
void lblm_c_reply_free(lblm_c_reply_t *reply)
{
    delete reply;
}
