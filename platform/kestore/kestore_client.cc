// The store's client library: binding, registrations, the loop's handling of
// what the store sends (batches to verify and apply, provider requests),
// reads and commits.
//
// Everything a handle is told arrives as a notification on its connection,
// dispatched from the event manager given at registration, one per event;
// a handle's callbacks therefore run on that loop and never inside a
// library call. A verifier fetches each batch it is told of with a request
// of its own, and answers with a one-way message; a provider answers each
// request the same way.
//
// A handle that registered keeps its registrations across a restart of
// platformd: when its connection goes down, the loop opens a new one at
// once (then when platformd comes back, or every KESTORE_RETRY_SEC seconds),
// binds it as before and makes each registration again in its order. The
// store treats them as new: a verifier gets the configuration replayed, a
// provider serves its path again. Calls made while the handle is down fail
// with KESTORE_ERR_NO_STORE.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "kestore.h"
#include "kestore_client.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "sr_paths.h"
#include "sr_store_items.h"
#include "sr_store_proto.h"

namespace {

constexpr uint32_t DEFAULT_MAX_REPLY = SR_FRAME_MAX_LENGTH - 64;
constexpr int TIMEOUT_MARGIN_MS = 2000;
// Between two attempts at a new connection when platformd is there but the
// handle could not be bound or registered again.
constexpr uint32_t KESTORE_RETRY_SEC = 5;

bool library_found = false;

// A transport failure as the store's clients see it.
ekkono from_transport(ekkono rc)
{
    if (rc == SR_ERR_TIMEOUT)
        return KESTORE_ERR_TIMEOUT;
    if (rc == SR_ERR_CONN_CLOSED || rc == SR_ERR_NO_PLATFORMD)
        return KESTORE_ERR_NO_STORE;
    return rc;
}

ekkono request(kestore_handle_t *h, uint16_t op, sr_writer &w, sr_reply *reply, int timeout_ms)
{
    if (h == nullptr || h->conn == nullptr || !h->conn->is_open())
        return KESTORE_ERR_NO_STORE;
    // A request replaces the connection's reply: a batch kept there takes
    // the reply's memory with it first, so that a pass over the batch whose
    // callback makes this request reads on undisturbed.
    if (!h->kept_items.empty() && h->kept_memory == nullptr)
        h->kept_memory = h->conn->take_reply();
    h->conn->set_timeout_ms(timeout_ms);
    return from_transport(h->conn->request(op, w, reply));
}

int default_wait_ms()
{
    return (int)SR_STORE_READ_TIMEOUT_MS + TIMEOUT_MARGIN_MS;
}

// --- Batches ---------------------------------------------------------------------------

std::vector<const kestore::mox_registration *> registrations(const kestore_handle_t *h)
{
    std::vector<const kestore::mox_registration *> regs(h->mox.size(), nullptr);
    for (size_t i = 0; i < h->mox.size(); i++)
        regs[i] = h->mox[i].get();
    return regs;
}

// Fetches the batch the store announced into the handle's kept batch.
ekkono fetch_batch(kestore_handle_t *h, uint32_t batch, uint32_t announced)
{
    sr_writer w;
    sr_write(w, sr_store_batch_ref{batch});
    sr_reply reply;
    ekkono rc = request(h, SR_STORE_OP_FETCH, w, &reply, default_wait_ms());
    if (rc != 0)
        return rc;
    sr_store_fetch_reply got;
    if (!sr_read(reply.body, got) || got.count != announced)
        return KESTORE_ERR_PROTOCOL;
    // The items stay in the connection's reply buffer until the apply, or
    // until another request needs it (see request()).
    h->kept_items = got.items;
    h->kept_batch = batch;
    h->kept_count = got.count;
    return 0;
}

void forget_batch(kestore_handle_t *h)
{
    h->kept_batch = 0;
    h->kept_count = 0;
    h->kept_items = {};
    h->kept_memory.reset();
    h->kept_parses.clear();
}

void send_apply_done(kestore_handle_t *h, uint32_t batch, const kestore::pass_result &r, ekkono failure)
{
    sr_store_apply_done m{batch, 1, 0, failure};
    if (failure == 0)
        m = {batch, r.malformed ? std::max(r.failures, 1u) : r.failures, r.first_item,
             r.malformed ? KESTORE_ERR_PROTOCOL : r.first_code};
    sr_writer w;
    sr_write(w, m);
    h->conn->send(SR_STORE_OP_APPLY_DONE, w);
}

void on_verify(kestore_handle_t *h, uint32_t batch, uint32_t count)
{
    forget_batch(h);
    ekkono rc = fetch_batch(h, batch, count);
    kestore::pass_result r;
    if (rc == 0)
        r = kestore::run_pass(registrations(h), h->kept_items, h->kept_count, true, &h->kept_parses);
    if (rc == 0 && r.malformed)
        rc = KESTORE_ERR_PROTOCOL;
    sr_writer w;
    sr_write(w, sr_store_verify_done{batch, rc == 0 ? r.first_item : 0, rc != 0 ? rc : r.first_code});
    h->conn->send(SR_STORE_OP_VERIFY_DONE, w);
    if (rc != 0)
        forget_batch(h);
}

void on_apply(kestore_handle_t *h, uint32_t batch)
{
    if (h->kept_batch != batch) {
        send_apply_done(h, batch, {}, KESTORE_ERR_PROTOCOL);
        return;
    }
    kestore::pass_result r =
        kestore::run_pass(registrations(h), h->kept_items, h->kept_count, false, nullptr, &h->kept_parses, true);
    forget_batch(h);
    send_apply_done(h, batch, r, 0);
}

void on_apply_items(kestore_handle_t *h, uint32_t batch, uint32_t count)
{
    // A replay may arrive between a verify and its apply: keep that batch
    // (the fetch moves it out of the reply buffer).
    sr_writer w;
    sr_write(w, sr_store_batch_ref{batch});
    sr_reply reply;
    ekkono rc = request(h, SR_STORE_OP_FETCH, w, &reply, default_wait_ms());
    // A replay grows while registrations follow each other: it is announced
    // again each time, and fetched (whole) once.
    if (rc == SR_ERR_NOT_FOUND)
        return;
    // The replay's items stay in this memory while callbacks run, whatever
    // requests they make.
    sr_bytes items = rc == 0 ? h->conn->take_reply() : sr_bytes();
    sr_store_fetch_reply got;
    if (rc == 0 && (!sr_read(reply.body, got) || got.count < count))
        rc = KESTORE_ERR_PROTOCOL;
    kestore::pass_result r;
    if (rc == 0)
        r = kestore::run_pass(registrations(h), got.items, got.count, false);
    send_apply_done(h, batch, r, rc);
}

// --- Provider requests -------------------------------------------------------------------------

// Calls the provider's callback for one request and writes the reply's
// fields after the code.
ekkono serve(const kestore_dpx_reg &reg, kestore_dpx_req_t &req, sr_writer &out)
{
    const kestore_dpx_fns_t &fns = reg.fns;
    ekkono rc = 0;
    if (req.op == KESTORE_OP_GET || req.op == KESTORE_OP_LIST || req.op == KESTORE_OP_DATALIST) {
        kestore::walk_end end;
        kestore::target tgt;
        rc = kestore::tree_walk(*reg.tree, req.path, kestore::number_base::hex, req.keys, end);
        if (rc == 0)
            rc = kestore::tree_target(*reg.tree, end, req.op, tgt);
        if (rc == 0 && tgt.literal_listing)
            rc = KESTORE_ERR_NO_PATH;  // the store answers those itself
        if (rc != 0)
            return rc;
        req.node = tgt.node;
        req.term = tgt.term;
    }
    switch (req.op) {
    case KESTORE_OP_GET: {
        kestore_item_t item{};
        rc = fns.get != nullptr ? fns.get(&item, &req) : KESTORE_ERR_NO_PATH;
        if (rc == 0)
            sr_write(out, sr_store_read_reply::item(
                              item.kind, std::string_view((const char *)item.data,
                                                          item.data != nullptr ? item.length : 0)));
        free(item.data);
        return rc;
    }
    case KESTORE_OP_LIST:
    case KESTORE_OP_FIND: {
        kestore_dpx_list_t *list = nullptr;
        if (req.op == KESTORE_OP_LIST) {
            rc = fns.list != nullptr ? fns.list(&list, &req) : KESTORE_ERR_NO_PATH;
        } else if ((rc = kestore_dpx_list_create(&req.list)) == 0) {
            rc = fns.find != nullptr ? fns.find(&req) : KESTORE_ERR_NO_PATH;
            list = req.list;
            req.list = nullptr;
        }
        if (rc == 0)
            sr_write(out, sr_store_read_reply::list(list != nullptr ? list->entries.count() : 0,
                                                    list != nullptr ? list->entries.bytes() : std::string_view()));
        kestore_dpx_list_free(list);
        return rc;
    }
    case KESTORE_OP_DATALIST:
    case KESTORE_OP_FINDDATA: {
        kestore_dpx_datalist_t *dl = nullptr;
        if (req.op == KESTORE_OP_DATALIST) {
            rc = fns.datalist != nullptr ? fns.datalist(&dl, &req) : KESTORE_ERR_NO_PATH;
        } else if ((rc = kestore_dpx_datalist_create(&req.datalist)) == 0) {
            rc = fns.finddata != nullptr ? fns.finddata(&req) : KESTORE_ERR_NO_PATH;
            dl = req.datalist;
            req.datalist = nullptr;
        }
        if (rc == 0)
            sr_write(out, sr_store_read_reply::list(dl != nullptr ? dl->entries.count() : 0,
                                                    dl != nullptr ? dl->entries.bytes() : std::string_view()));
        kestore_dpx_datalist_free(dl);
        return rc;
    }
    default:
        return KESTORE_ERR_NO_REQUEST;
    }
}

void on_dpx_request(kestore_handle_t *h, sr_reader &in)
{
    sr_store_dpx_request m;
    if (!sr_read(in, m))
        return;
    std::string path(m.path);
    std::string filter(m.filter);
    auto req = std::make_unique<kestore_dpx_req_t>();
    memset(req.get(), 0, sizeof(*req));
    req->op = m.op;
    req->path = path.c_str();
    req->filter = filter.c_str();
    req->flags = m.flags;
    req->term = -1;
    // The read reply is written after a head whose code is known last.
    sr_writer out;
    sr_write(out, sr_store_dpx_reply_head{m.token, 0});
    auto it = h->dpx.find(m.reg_id);
    ekkono rc = KESTORE_ERR_NO_PATH;
    if (it != h->dpx.end()) {
        req->tree = it->second->tree;
        rc = serve(*it->second, *req, out);
    }
    // An answer that cannot travel is refused rather than sent.
    if (rc == 0 && out.payload_size() > DEFAULT_MAX_REPLY)
        rc = KESTORE_ERR_TOO_LARGE;
    if (rc != 0) {
        out.clear();
        sr_write(out, sr_store_dpx_reply_head{m.token, rc});
    }
    h->conn->send(SR_STORE_OP_DPX_REPLY, out);
}

void on_notification(kestore_handle_t *h, uint16_t op, sr_reader &in)
{
    h->dispatching = true;
    sr_store_batch_note note;
    sr_store_batch_ref ref;
    switch (op) {
    case SR_STORE_NOTIFY_VERIFY:
        if (sr_read(in, note))
            on_verify(h, note.batch, note.count);
        break;
    case SR_STORE_NOTIFY_APPLY:
        if (sr_read(in, ref))
            on_apply(h, ref.batch);
        break;
    case SR_STORE_NOTIFY_APPLY_ITEMS:
        if (sr_read(in, note))
            on_apply_items(h, note.batch, note.count);
        break;
    case SR_STORE_NOTIFY_ABORT:
        if (sr_read(in, ref) && h->kept_batch == ref.batch)
            forget_batch(h);
        break;
    default:
        break;
    }
    h->dispatching = false;
    if (h->unbound)
        delete h;
}

// --- A new connection after a down ------------------------------------------------------

void listen(kestore_handle_t *h, sr_connection &conn);

ekkono bind_request(kestore_handle_t *h)
{
    sr_writer w;
    sr_write(w, sr_store_bind{(uint32_t)h->mode, h->root});
    return request(h, SR_STORE_OP_BIND, w, nullptr, default_wait_ms());
}

// A new connection, bound and registered as the old one was.
ekkono reconnect(kestore_handle_t *h)
{
    ekkono rc = 0;
    auto conn = sr_connection::open(SR_SVC_STORE, &rc);
    if (conn == nullptr)
        return from_transport(rc);
    listen(h, *conn);
    forget_batch(h);
    h->conn = conn;
    if (conn->attach(h->evm) != 0)
        rc = KESTORE_ERR_NO_STORE;
    if (rc == 0)
        rc = bind_request(h);
    for (auto it = h->made.begin(); rc == 0 && it != h->made.end(); ++it) {
        sr_writer w;
        w.raw(it->second.second.data(), it->second.second.size());
        rc = request(h, it->second.first, w, nullptr, default_wait_ms());
    }
    if (rc != 0)
        conn->close();
    return rc;
}

int reopen(void *cookie)
{
    auto *h = static_cast<kestore_handle_t *>(cookie);
    if (h->conn != nullptr && h->conn->is_open())
        return h->conn->fd();
    return reconnect(h) == 0 ? h->conn->fd() : -1;
}

void on_evm_destroyed(event_manager_t *, void *cookie)
{
    auto *h = static_cast<kestore_handle_t *>(cookie);
    h->evm = nullptr;
    h->reopen = nullptr;  // destroyed with its manager
}

void stop_reopening(kestore_handle_t *h)
{
    if (h->evm == nullptr)
        return;
    event_conn_destroy(h->reopen);
    event_manager_remove_destroy_hook(h->evm, on_evm_destroyed, h);
    h->reopen = nullptr;
    h->evm = nullptr;
}

// The loop of a handle's first registration watches its connection and
// opens a new one after a down.
ekkono attach(kestore_handle_t *h, event_manager_t *evm)
{
    if (evm == nullptr)
        evm = event_manager_default();
    if (evm == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    if (h->conn->attached() != evm && h->conn->attach(evm) != 0)
        return KESTORE_ERR_NO_STORE;
    if (h->evm != nullptr)
        return 0;
    if (event_conn_create(&h->reopen, evm, reopen, h, 0) != 0) {
        h->reopen = nullptr;
        return KESTORE_ERR_NOMEM;
    }
    h->evm = evm;
    event_manager_add_destroy_hook(evm, on_evm_destroyed, h);
    event_conn_setretry(h->reopen, KESTORE_RETRY_SEC, 0);
    event_conn_open(h->reopen);
    return 0;
}

void remember(kestore_handle_t *h, uint32_t id, uint16_t op, const sr_writer &w)
{
    h->made[id] = {op, std::string((const char *)w.payload(), w.payload_size())};
}

// --- Reads ------------------------------------------------------------------------------------

ekkono read(kestore_handle_t *h, uint32_t op, const char *path, const char *filter, uint32_t flags, sr_reply &reply)
{
    if (h == nullptr || path == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    sr_writer w;
    sr_write(w, sr_store_read_req{op, path, filter != nullptr ? filter : "", flags, h->timeout_ms, h->max_reply});
    return request(h, SR_STORE_OP_READ, w, &reply, (int)h->timeout_ms + TIMEOUT_MARGIN_MS);
}

ekkono read_list(kestore_handle_t *h, uint32_t op, const char *path, const char *filter, uint32_t *count,
                 kestore_datalist_t **datalist, uint32_t flags)
{
    if (datalist == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    *datalist = nullptr;
    if (count != nullptr)
        *count = 0;
    sr_reply reply;
    ekkono rc = read(h, op, path, filter, flags, reply);
    if (rc != 0)
        return rc;
    sr_store_read_reply got;
    auto out = std::make_unique<kestore_datalist_t>();
    if (!sr_read(reply.body, got) || got.form != SR_STORE_FORM_LIST ||
        !out->entries.adopt(got.entries, got.count))
        return KESTORE_ERR_PROTOCOL;
    if (count != nullptr)
        *count = got.count;
    *datalist = out.release();
    return 0;
}

}  // namespace

namespace {

void listen(kestore_handle_t *h, sr_connection &conn)
{
    conn.on_notification([h](uint16_t op, sr_reader &in) {
        if (op == SR_STORE_NOTIFY_DPX_REQUEST) {
            h->dispatching = true;
            on_dpx_request(h, in);
            h->dispatching = false;
            if (h->unbound)
                delete h;
            return;
        }
        on_notification(h, op, in);
    });
}

}  // namespace

extern "C" {

// --- Binding ---------------------------------------------------------------------------------

int kestore_library_present(void)
{
    if (!library_found)
        library_found = access(sr_root_path("/pkg/lib/libkestore.so").c_str(), R_OK) == 0;
    return library_found ? 1 : 0;
}

ekkono _kestore_bind(kestore_handle_t **handle, const char *path, int mode)
{
    if (handle == nullptr || path == nullptr || path[0] != '/')
        return KESTORE_ERR_NO_REQUEST;
    *handle = nullptr;
    if (!kestore_library_present())
        return KESTORE_ERR_NO_LIBRARY;
    ekkono rc = 0;
    auto h = std::make_unique<kestore_handle_t>();
    h->conn = sr_connection::open(SR_SVC_STORE, &rc);
    if (h->conn == nullptr)
        return KESTORE_ERR_NO_STORE;
    h->root = path;
    if (h->root.back() != '/')
        h->root += '/';
    h->mode = mode;
    h->timeout_ms = SR_STORE_READ_TIMEOUT_MS;
    h->max_reply = DEFAULT_MAX_REPLY;
    listen(h.get(), *h->conn);
    rc = bind_request(h.get());
    if (rc != 0) {
        h->conn->close();
        return rc;
    }
    *handle = h.release();
    return 0;
}

// Seam: test_ip_static_dpx replaces this with its own definition.
ekkono _kestore_unbind(kestore_handle_t *handle)
{
    if (handle == nullptr)
        return 0;
    stop_reopening(handle);
    if (handle->conn != nullptr)
        handle->conn->close();
    if (handle->dispatching)
        handle->unbound = true;
    else
        delete handle;
    return 0;
}

ekkono kestore_set_limits(kestore_handle_t *handle, uint32_t timeout_ms, uint32_t max_reply_bytes)
{
    if (handle == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    handle->timeout_ms = timeout_ms != 0 ? timeout_ms : SR_STORE_READ_TIMEOUT_MS;
    handle->max_reply = max_reply_bytes != 0 ? std::min(max_reply_bytes, DEFAULT_MAX_REPLY) : DEFAULT_MAX_REPLY;
    return 0;
}

// --- Registrations ---------------------------------------------------------------------------

ekkono kestore_register_verification3(kestore_handle_t *handle, const char *pattern, int value_kind,
                                      const kestore_mox_fns_t *fns, event_manager_t *event_manager,
                                      const zorb_data_td *tree, int flag, int depth, kestore_mox_reg_t **registration)
{
    if (handle == nullptr || pattern == nullptr || fns == nullptr || tree == nullptr ||
        kestore::tree_node_count(*tree) <= 0)
        return KESTORE_ERR_NO_REQUEST;
    if (ekkono rc = attach(handle, event_manager))
        return rc;
    uint32_t id = handle->next_reg++;
    if (handle->mox.size() <= id)
        handle->mox.resize(id + 1);
    // In place before the request: the replay it causes may be handled
    // from the loop as soon as the call returns.
    handle->mox[id] = std::make_unique<kestore::mox_registration>(kestore::mox_registration{id, *fns, tree});
    sr_writer w;
    sr_write(w, sr_store_reg_verify{id, pattern, value_kind, flag, depth});
    ekkono rc = request(handle, SR_STORE_OP_REG_VERIFY, w, nullptr, default_wait_ms());
    if (rc != 0) {
        handle->mox[id].reset();
        return rc;
    }
    remember(handle, id, SR_STORE_OP_REG_VERIFY, w);
    handle->mox_handles.push_back(std::make_unique<kestore_mox_reg_t>(kestore_mox_reg_t{id}));
    if (registration != nullptr)
        *registration = handle->mox_handles.back().get();
    return 0;
}

ekkono kestore_register_dpx2(kestore_handle_t *handle, const char *path, const kestore_dpx_fns_t *fns,
                             event_manager_t *event_manager, const zorb_data_td *tree, uint32_t flags,
                             kestore_dpx_reg_t **registration)
{
    if (handle == nullptr || path == nullptr || fns == nullptr || tree == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    sr_writer w;
    uint32_t id = handle->next_reg;
    sr_write(w, sr_store_reg_dpx{id, path, flags});
    if (!kestore::tree_encode(*tree, w))
        return KESTORE_ERR_NO_REQUEST;
    if (ekkono rc = attach(handle, event_manager))
        return rc;
    handle->next_reg++;
    handle->dpx[id] = std::make_unique<kestore_dpx_reg_t>(kestore_dpx_reg_t{id, *fns, tree});
    ekkono rc = request(handle, SR_STORE_OP_REG_DPX, w, nullptr, default_wait_ms());
    if (rc != 0) {
        handle->dpx.erase(id);
        return rc;
    }
    remember(handle, id, SR_STORE_OP_REG_DPX, w);
    if (registration != nullptr)
        *registration = handle->dpx[id].get();
    return 0;
}

ekkono kestore_dpx_unregister(kestore_handle_t *handle, kestore_dpx_reg_t *registration)
{
    if (handle == nullptr || registration == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    auto it = handle->dpx.find(registration->id);
    if (it == handle->dpx.end() || it->second.get() != registration)
        return KESTORE_ERR_NO_REQUEST;
    sr_writer w;
    sr_write(w, sr_store_reg_ref{registration->id});
    ekkono rc = request(handle, SR_STORE_OP_UNREG_DPX, w, nullptr, default_wait_ms());
    handle->made.erase(registration->id);
    handle->dpx.erase(it);
    return rc;
}

// --- Reads --------------------------------------------------------------------------------------

ekkono kestore_item_get(kestore_handle_t *handle, const char *path, int32_t *kind, void **data, uint32_t *length,
                        uint32_t flags)
{
    if (data == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    *data = nullptr;
    sr_reply reply;
    ekkono rc = read(handle, KESTORE_OP_GET, path, "", flags, reply);
    if (rc != 0)
        return rc;
    sr_store_read_reply got;
    if (!sr_read(reply.body, got) || got.form != SR_STORE_FORM_ITEM)
        return KESTORE_ERR_PROTOCOL;
    int32_t k = got.kind;
    std::string_view bytes = got.data;
    void *copy = malloc(bytes.size() != 0 ? bytes.size() : 1);
    if (copy == nullptr)
        return KESTORE_ERR_NOMEM;
    memcpy(copy, bytes.data(), bytes.size());
    *data = copy;
    if (kind != nullptr)
        *kind = k;
    if (length != nullptr)
        *length = (uint32_t)bytes.size();
    return 0;
}

ekkono kestore_datalist(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                        kestore_datalist_t **datalist, uint32_t flags)
{
    return read_list(handle, KESTORE_OP_DATALIST, path, filter, count, datalist, flags);
}

ekkono kestore_datalist_each(kestore_handle_t *handle, const char *path, const char *filter, uint32_t flags,
                             kestore_datalist_visit_fn fn, void *cookie, uint32_t *count)
{
    if (count != nullptr)
        *count = 0;
    if (fn == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    sr_reply reply;
    ekkono rc = read(handle, KESTORE_OP_DATALIST, path, filter, flags, reply);
    if (rc != 0)
        return rc;
    sr_store_read_reply got;
    if (!sr_read(reply.body, got) || got.form != SR_STORE_FORM_LIST || !kestore::entry_list::valid(got.entries, got.count))
        return KESTORE_ERR_PROTOCOL;
    if (count != nullptr)
        *count = got.count;
    size_t offset = 0;
    kestore::entry_list::entry e;
    while (kestore::entry_list::next_in(got.entries, offset, e))
        if (fn(cookie, e.name.data(), e.kind, e.data, e.length) != 0)
            break;
    return 0;
}

ekkono kestore_list(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                    kestore_datalist_t **datalist, uint32_t flags)
{
    return read_list(handle, KESTORE_OP_LIST, path, filter, count, datalist, flags);
}

ekkono kestore_find(kestore_handle_t *handle, const char *path, uint32_t *count, kestore_datalist_t **datalist,
                    uint32_t flags)
{
    return read_list(handle, KESTORE_OP_FIND, path, "", count, datalist, flags);
}

ekkono kestore_finddata(kestore_handle_t *handle, const char *path, uint32_t *count, kestore_datalist_t **datalist,
                        uint32_t flags)
{
    return read_list(handle, KESTORE_OP_FINDDATA, path, "", count, datalist, flags);
}

// --- Commits -------------------------------------------------------------------------------------

ekkono kestore_commit(kestore_handle_t *handle, const kestore_batch_t *batch, uint32_t timeout_ms,
                      kestore_commit_result_t *result)
{
    if (result != nullptr)
        memset(result, 0, sizeof(*result));
    if (handle == nullptr || batch == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    uint32_t timeout = timeout_ms != 0 ? timeout_ms : SR_STORE_COMMIT_TIMEOUT_MS;
    sr_store_commit_head{timeout, batch->count}.patch(batch->items, batch->head_mark);
    sr_reply reply;
    // The store answers within a timeout for the verify and one for the
    // apply; the connection waits a little longer than both.
    int wait = (int)std::min<uint64_t>(2ull * timeout + TIMEOUT_MARGIN_MS, 0x7fffffff);
    ekkono rc = request(handle, SR_STORE_OP_COMMIT, batch->items, &reply, wait);
    if (result != nullptr) {
        sr_store_commit_reply got;
        bool ok = sr_read(reply.body, got);
        result->code = rc;
        if (ok) {
            result->item = got.item;
            result->apply_failures = got.apply_failures;
            snprintf(result->path, sizeof(result->path), "%.*s", (int)got.path.size(), got.path.data());
            snprintf(result->verifier, sizeof(result->verifier), "%.*s", (int)got.verifier.size(),
                     got.verifier.data());
        }
        std::string_view text = ok ? got.text : std::string_view();
        if (text.empty() && rc != 0)
            text = sr_strerror(rc);
        snprintf(result->text, sizeof(result->text), "%.*s", (int)text.size(), text.data());
    }
    return rc;
}

}  // extern "C"
