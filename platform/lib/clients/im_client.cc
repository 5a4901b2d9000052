// Interface-manager client library (see imc.h).
//
// A context holds one connection to the interface-manager service and the
// callbacks named over it. A bulk notification is decoded into records laid
// out one after the other in one buffer (each record followed by its
// attributes, the TLVs pointing into the notification) and handed to the
// callback whose handle it names, from the event manager's loop.
//
// Queries without a context go over the library's own connection, opened on
// first use and again after it dropped.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "imc.h"
#include "sr_im_proto.h"
#include "sr_transport.h"

namespace {

struct callback {
    void *cookie;
    imc_notif_cb_t fn;
};

event_manager_t *g_evm;  // from adrp_al_c_init

std::mutex g_query_lock;
std::shared_ptr<sr_connection> g_query_conn;

event_manager_t *watching_manager()
{
    return g_evm != nullptr ? g_evm : event_manager_default();
}

size_t align8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

}  // namespace

struct imc_conn_ctx {
    std::shared_ptr<sr_connection> conn;
    std::map<uint32_t, callback> callbacks;
    uint32_t next_cb = 1;
    // Expires with the context: notifications still queued on the
    // connection then find nobody to call.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

// Room for the records of one bulk, kept from one bulk to the next: a bulk
// of thousands of interfaces is laid out in memory that is already mapped
// rather than in fresh pages faulted in (and zeroed) each time. A callback
// that somehow receives a bulk while it runs gets a room of its own.
class record_room {
public:
    ~record_room() { free(mem_); }

    // Takes the kept memory (or none) for one bulk.
    static record_room take()
    {
        record_room r;
        std::swap(r.mem_, kept().mem_);
        std::swap(r.cap_, kept().cap_);
        return r;
    }
    // Hands the memory back for the next bulk, unless it grew too big to keep.
    void give_back()
    {
        if (cap_ > KEEP_MAX || kept().cap_ >= cap_)
            return;
        std::swap(mem_, kept().mem_);
        std::swap(cap_, kept().cap_);
    }
    // At least `bytes`, what was written kept; null when out of memory.
    char *reserve(size_t bytes)
    {
        if (bytes <= cap_)
            return mem_;
        size_t want = std::max(bytes, cap_ + cap_ / 2);
        auto *p = static_cast<char *>(realloc(mem_, want));
        if (p == nullptr)
            return nullptr;
        mem_ = p;
        cap_ = want;
        return mem_;
    }
    char *data() const { return mem_; }

    record_room(record_room &&o) noexcept : mem_(o.mem_), cap_(o.cap_)
    {
        o.mem_ = nullptr;
        o.cap_ = 0;
    }
    record_room(const record_room &) = delete;
    record_room &operator=(const record_room &) = delete;
    record_room &operator=(record_room &&) = delete;

private:
    record_room() = default;
    // Enough for some 60,000 records; a bigger room goes after its bulk.
    static constexpr size_t KEEP_MAX = 16u << 20;
    static record_room &kept()
    {
        static thread_local record_room room;
        return room;
    }
    char *mem_ = nullptr;  // malloc'd, 8-byte aligned
    size_t cap_ = 0;
};

// Lays the bulk's records out as imc_notif_record_t, each followed by its
// attributes, and calls the callback. Nothing of the context is touched once
// the callback runs: it may unbind.
void deliver_bulk(imc_conn_ctx *ctx, sr_reader &r)
{
    uint32_t cb_handle;
    uint32_t count;
    if (!sr_im_bulk_read_header(r, &cb_handle, &count))
        return;
    auto cb = ctx->callbacks.find(cb_handle);
    if (cb == ctx->callbacks.end())
        return;
    callback target = cb->second;

    record_room room = record_room::take();
    // Most records carry a state and one or two address attributes.
    if (room.reserve(std::max<size_t>(1, count) * align8(sizeof(imc_notif_record_t) + 2 * sizeof(imc_notif_attr_t))) ==
        nullptr)
        return;
    size_t used = 0;
    sr_im_record rec;
    for (uint32_t n = 0; n < count; n++) {
        if (!sr_read(r, rec))
            return;
        size_t len = align8(sizeof(imc_notif_record_t) + rec.attrs.size() * sizeof(imc_notif_attr_t));
        if (room.reserve(used + len) == nullptr)
            return;
        auto *out = reinterpret_cast<imc_notif_record_t *>(room.data() + used);
        memset(out, 0, len);
        out->length = (uint32_t)len;
        out->kind = rec.kind;
        out->iftype = rec.iftype;
        out->ifhandle = rec.ifhandle;
        out->event = rec.event;
        out->flags = rec.flags;
        out->attr_count = (uint16_t)rec.attrs.size();
        size_t name_len = std::min(rec.name.size(), (size_t)IMC_IFNAME_MAX - 1);
        memcpy(out->ifname, rec.name.data(), name_len);
        auto *attrs = reinterpret_cast<imc_notif_attr_t *>(out + 1);
        for (size_t a = 0; a < rec.attrs.size(); a++) {
            attrs[a].attr = rec.attrs[a].attr;
            attrs[a].caps = rec.attrs[a].caps;
            attrs[a].state = rec.attrs[a].state;
            attrs[a].new_tlv = rec.attrs[a].new_tlv.bytes.data();
            attrs[a].new_len = (uint32_t)rec.attrs[a].new_tlv.bytes.size();
            attrs[a].old_tlv = rec.attrs[a].old_tlv.bytes.data();
            attrs[a].old_len = (uint32_t)rec.attrs[a].old_tlv.bytes.size();
        }
        used += len;
    }
    // The attribute pointers are set once the room no longer moves.
    char *base = room.data();
    for (size_t off = 0; off < used;) {
        auto *out = reinterpret_cast<imc_notif_record_t *>(base + off);
        out->attrs = reinterpret_cast<const imc_notif_attr_t *>(out + 1);
        off += out->length;
    }
    imc_bulk_notif_t bulk = {cb_handle, count, reinterpret_cast<const imc_notif_record_t *>(base)};
    target.fn(target.cookie, &bulk);
    room.give_back();
}

// The context's connection, or the library's own one without a context.
ekkono query_connection(imc_conn_ctx *ctx, std::shared_ptr<sr_connection> *out)
{
    if (ctx != nullptr) {
        if (ctx->conn == nullptr || !ctx->conn->is_open())
            return IMC_ERR_NOT_BOUND;
        *out = ctx->conn;
        return 0;
    }
    if (sr_transport_is_server_thread())
        return IMC_ERR_CONNECT;
    if (g_query_conn == nullptr || !g_query_conn->is_open()) {
        ekkono rc;
        g_query_conn = sr_connection::open(SR_SVC_IMGR, &rc);
        if (g_query_conn == nullptr)
            return rc;
    }
    *out = g_query_conn;
    return 0;
}

// A query over the context's connection or the library's own. The library's
// own connection learns that it was dropped (a restart of the manager) only
// when it is next used: the query is then asked once more over a new one.
ekkono ask(imc_conn_ctx *ctx, uint16_t operation, sr_writer &w, sr_reply *reply)
{
    std::lock_guard<std::mutex> hold(g_query_lock);
    for (int attempt = 0;; attempt++) {
        std::shared_ptr<sr_connection> conn;
        ekkono rc = query_connection(ctx, &conn);
        if (rc != 0)
            return rc;
        rc = conn->request(operation, w, reply);
        if (rc != SR_ERR_CONN_CLOSED || ctx != nullptr || attempt > 0)
            return rc;
        g_query_conn.reset();
    }
}

// Asks for an interface's name, type, location and state.
ekkono intf_info(imc_conn_ctx *ctx, uint32_t ifhandle, sr_im_info_reply *out)
{
    sr_writer w;
    sr_write(w, sr_im_info_request{ifhandle});
    sr_reply reply;
    ekkono rc = ask(ctx, SR_IM_OP_INTF_INFO, w, &reply);
    if (rc != 0)
        return rc;
    return sr_read(reply.body, *out) ? 0 : SR_ERR_PROTOCOL;
}

}  // namespace

// --- Connection ---------------------------------------------------------------------------------

ekkono adrp_al_c_init(event_manager_t *evm)
{
    if (evm == nullptr)
        return ADRP_AL_ERR_INVALID_ARG;
    g_evm = evm;
    return 0;
}

ekkono imc_control_server_bind(const imc_server_params_t *params, uint32_t flags, imc_conn_ctx_t **ctx)
{
    if (params == nullptr || ctx == nullptr)
        return IMC_ERR_INVALID_ARG;
    *ctx = nullptr;
    if (sr_transport_is_server_thread())
        return IMC_ERR_CONNECT;
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_IMGR, &rc);
    if (conn == nullptr)
        return rc;
    if (params->timeout_s != 0)
        conn->set_timeout_ms((int)(params->timeout_s * 1000));
    event_manager_t *evm = watching_manager();
    if (evm != nullptr && conn->attach(evm) != 0) {
        conn->close();
        return IMC_ERR_CONNECT;
    }
    sr_writer w;
    sr_write(w, sr_im_bind{sr_process_name(), flags});
    rc = conn->request(SR_IM_OP_BIND, w);
    if (rc != 0) {
        conn->close();
        return rc;
    }
    auto *c = new (std::nothrow) imc_conn_ctx;
    if (c == nullptr) {
        conn->close();
        return IMC_ERR_NO_MEMORY;
    }
    c->conn = conn;
    conn->on_notification([c, alive = std::weak_ptr<bool>(c->alive)](uint16_t operation, sr_reader &r) {
        if (operation == SR_IM_NOTIFY_BULK && !alive.expired())
            deliver_bulk(c, r);
    });
    *ctx = c;
    return 0;
}

ekkono imc_control_server_unbind(imc_conn_ctx_t **ctx, uint32_t /*flags*/)
{
    if (ctx == nullptr)
        return IMC_ERR_INVALID_ARG;
    imc_conn_ctx *c = *ctx;
    *ctx = nullptr;
    if (c == nullptr)
        return 0;
    if (c->conn != nullptr)
        c->conn->close();
    delete c;
    return 0;
}

ekkono imc_conn_ctx_to_connid(const imc_conn_ctx_t *ctx, uint32_t /*kind*/, int *id)
{
    if (ctx == nullptr || id == nullptr)
        return IMC_ERR_INVALID_ARG;
    if (ctx->conn == nullptr || !ctx->conn->is_open())
        return IMC_ERR_NOT_BOUND;
    *id = ctx->conn->fd();
    return 0;
}

ekkono imc_specify_callback(imc_conn_ctx_t *ctx, const imc_callback_spec_t *spec, uint32_t kind,
                            uint32_t *cb_handle)
{
    if (ctx == nullptr || spec == nullptr || spec->callback == nullptr || cb_handle == nullptr)
        return IMC_ERR_INVALID_ARG;
    if (kind != IMC_CALLBACK_BULK)
        return IMC_ERR_BAD_CALLBACK;
    uint32_t h = ctx->next_cb++;
    ctx->callbacks[h] = callback{spec->cookie, spec->callback};
    *cb_handle = h;
    return 0;
}

// --- Registration -----------------------------------------------------------------------------

ekkono imc_attr_register(imc_conn_ctx_t *ctx, uint32_t count, imc_attr_reg_req_t *request, uint32_t kind,
                         ekkono *status)
{
    if (ctx == nullptr || request == nullptr || (count != 0 && request->entries == nullptr))
        return IMC_ERR_INVALID_ARG;
    if (ctx->callbacks.count(request->cb_handle) == 0)
        return IMC_ERR_BAD_CALLBACK;
    if (ctx->conn == nullptr || !ctx->conn->is_open())
        return IMC_ERR_NOT_BOUND;
    sr_im_reg_request m;
    m.cb_handle = request->cb_handle;
    m.kind = kind;
    m.entries.resize(count);
    for (uint32_t n = 0; n < count; n++) {
        const imc_attr_reg_entry_t &in = request->entries[n];
        sr_im_reg_entry &e = m.entries[n];
        e.ifhandle = in.ifhandle;
        e.ifname = in.ifname != nullptr ? std::string(in.ifname, strnlen(in.ifname, IMC_IFNAME_MAX)) : "";
        e.iftype = in.iftype;
        e.node = in.node;
        e.flags = in.flags;
        e.caps_a = in.caps_a;
        e.caps_b = in.caps_b;
        if (in.attr_count != 0 && in.attrs == nullptr)
            return IMC_ERR_INVALID_ARG;
        e.attrs.assign(in.attrs, in.attrs + in.attr_count);
        if (in.filter_count != 0 && in.filters == nullptr)
            return IMC_ERR_INVALID_ARG;
        for (uint32_t f = 0; f < in.filter_count; f++)
            e.filters.push_back(sr_im_filter{in.filters[f].type, in.filters[f].value});
    }
    sr_writer w;
    sr_write(w, m);
    std::shared_ptr<sr_connection> conn = ctx->conn;
    sr_reply reply;
    ekkono rc = conn->request(SR_IM_OP_ATTR_REGISTER, w, &reply);
    if (rc != 0)
        return rc;
    sr_im_reg_reply out;
    if (!sr_read(reply.body, out) || out.results.size() != count)
        return SR_ERR_PROTOCOL;
    ekkono first = 0;
    for (uint32_t n = 0; n < count; n++) {
        if (request->results != nullptr)
            request->results[n] = out.results[n];
        if (first == 0)
            first = out.results[n];
    }
    if (status != nullptr)
        *status = first;
    return 0;
}

// --- Queries ------------------------------------------------------------------------------------

ekkono imc_attr_query(imc_conn_ctx_t *ctx, uint32_t count, imc_query_t *queries, uint32_t /*flags*/, ekkono *status)
{
    if (count == 0 || queries == nullptr)
        return IMC_ERR_INVALID_ARG;
    sr_im_query_request m;
    for (uint32_t n = 0; n < count; n++)
        m.items.push_back(sr_im_query_item{queries[n].ifhandle, queries[n].attr, queries[n].caps_b});

    sr_writer w;
    sr_write(w, m);
    sr_reply reply;
    ekkono rc = ask(ctx, SR_IM_OP_ATTR_QUERY, w, &reply);
    if (rc != 0)
        return rc;
    sr_im_query_reply out;
    if (!sr_read(reply.body, out) || out.answers.size() != count)
        return SR_ERR_PROTOCOL;
    ekkono first = 0;
    for (uint32_t n = 0; n < count; n++) {
        imc_query_t &q = queries[n];
        const sr_im_query_answer &a = out.answers[n];
        q.status = a.status;
        q.value_len = 0;
        if (a.status == 0 && q.attr == IMC_ATTR_STATE) {
            if (q.value == nullptr || q.value_size < sizeof(uint32_t))
                q.status = IMC_ERR_BUFFER_TOO_SMALL;
            else {
                memcpy(q.value, &a.state, sizeof(uint32_t));
                q.value_len = sizeof(uint32_t);
            }
        } else if (a.status == 0) {
            if (a.tlv.bytes.size() > q.value_size || (q.value == nullptr && !a.tlv.bytes.empty()))
                q.status = IMC_ERR_BUFFER_TOO_SMALL;
            else {
                if (!a.tlv.bytes.empty())
                    memcpy(q.value, a.tlv.bytes.data(), a.tlv.bytes.size());
                q.value_len = (uint32_t)a.tlv.bytes.size();
            }
        }
        if (first == 0)
            first = q.status;
    }
    if (status != nullptr)
        *status = first;
    return 0;
}

// The getters below: asks for the interface's information, gives its status
// and, when the interface is there, lets take() copy out what the caller asked.
template <typename Take>
static ekkono intf_info_get(imc_conn_ctx_t *ctx, uint32_t ifhandle, ekkono *status, Take take)
{
    sr_im_info_reply info;
    ekkono rc = intf_info(ctx, ifhandle, &info);
    if (rc != 0)
        return rc;
    *status = info.status;
    if (info.status == 0)
        take(info);
    return 0;
}

ekkono imc_interface_name(imc_conn_ctx_t *ctx, uint32_t ifhandle, char *name, size_t size, ekkono *status)
{
    if (name == nullptr || size == 0 || status == nullptr)
        return IMC_ERR_INVALID_ARG;
    return intf_info_get(ctx, ifhandle, status,
                         [&](const sr_im_info_reply &info) { snprintf(name, size, "%s", info.name.c_str()); });
}

ekkono imc_interface_get_type(imc_conn_ctx_t *ctx, uint32_t ifhandle, uint16_t *iftype, ekkono *status)
{
    if (iftype == nullptr || status == nullptr)
        return IMC_ERR_INVALID_ARG;
    return intf_info_get(ctx, ifhandle, status, [&](const sr_im_info_reply &info) { *iftype = info.iftype; });
}

ekkono imc_interface_get_location(imc_conn_ctx_t *ctx, uint32_t ifhandle, uint32_t *node, ekkono *status)
{
    if (node == nullptr || status == nullptr)
        return IMC_ERR_INVALID_ARG;
    return intf_info_get(ctx, ifhandle, status, [&](const sr_im_info_reply &info) { *node = info.location; });
}

ekkono imc_s_interface_find(imc_conn_ctx_t *ctx, uint32_t *ifhandle, uint32_t /*flags*/, const char *ifname)
{
    if (ifhandle == nullptr || ifname == nullptr)
        return IMC_ERR_INVALID_ARG;
    sr_writer w;
    sr_write(w, sr_im_find_request{std::string(ifname, strnlen(ifname, IMC_IFNAME_MAX))});
    sr_reply reply;
    ekkono rc = ask(ctx, SR_IM_OP_INTF_FIND, w, &reply);
    if (rc != 0)
        return rc;
    sr_im_find_reply out;
    if (!sr_read(reply.body, out))
        return SR_ERR_PROTOCOL;
    if (out.status == 0)
        *ifhandle = out.ifhandle;
    return out.status;
}

const char *interface_name(uint32_t ifhandle, int flags)
{
    static thread_local char names[4][IMC_IFNAME_MAX];
    static thread_local unsigned next;
    char *out = names[next++ % 4];
    ekkono status = 0;
    if (ifhandle != 0 && imc_interface_name(nullptr, ifhandle, out, IMC_IFNAME_MAX, &status) == 0 && status == 0)
        return out;
    if (flags == IMC_NAME_ONLY)
        out[0] = '\0';
    else
        snprintf(out, IMC_IFNAME_MAX, "0x%x", ifhandle);
    return out;
}

ekkono imc_display_namestring(const char *name, char *buffer, size_t size, uint32_t /*flags*/)
{
    if (name == nullptr || buffer == nullptr || size == 0)
        return IMC_ERR_INVALID_ARG;
    snprintf(buffer, size, "%s", name);
    return 0;
}

const char *im_state_reverse_lookup(uint32_t state, ekkono *error)
{
    const char *text;
    switch (state) {
    case IMC_STATE_ADMIN_DOWN:
        text = "admin-down";
        break;
    case IMC_STATE_DOWN:
        text = "down";
        break;
    case IMC_STATE_UP:
        text = "up";
        break;
    default:
        if (error != nullptr)
            *error = IMC_ERR_INVALID_ARG;
        return "";
    }
    if (error != nullptr)
        *error = 0;
    return text;
}
