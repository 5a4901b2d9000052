// The configuration and operational data store. See store_service.h.
#include "store/store_service.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "common/sr_server.h"
#include "kestore.h"
#include "kestore_list.h"
#include "sr_store_items.h"

// Requests of the store's clients enter here and are handed to config_ for paths under "/cfg/" or
// to oper_ for the rest. A connection first binds to a root, kept in bindings_ by connection id,
// and its later paths are appended to that root; control requests need no binding and give
// absolute paths. Handlers either fill in the reply and return a code, or return SR_REPLY_DEFERRED
// when the reply is sent later under the saved peer and request id. Each handler runs inside a
// wrapper that turns a failed allocation into a refusal.
std::unique_ptr<sr_service> sr_service_make_store()
{
    return std::make_unique<store_service>();
}

namespace {

constexpr std::string_view CFG_ROOT = "/cfg/";

// Matches whole components: "/cfg" and "/cfg/x" are configuration, "/cfgx" is not.
bool is_config(std::string_view abs_path)
{
    return abs_path.substr(0, CFG_ROOT.size()) == CFG_ROOT || abs_path == "/cfg";
}

}  // namespace

// Handlers made with sr_message_handler() receive their message already decoded. Those for reads,
// commits and provider replies take the bare request and decode it themselves. The bool given to
// op_read() and op_commit() tells the control operation from the one that needs a binding.
store_service::store_service() : sr_service(SR_SVC_STORE, "store"), config_(*this), oper_(*this)
{
    using namespace std::placeholders;
    add_guarded(SR_STORE_OP_BIND, "bind", sr_message_handler(this, &store_service::op_bind));
    add_guarded(SR_STORE_OP_REG_VERIFY, "register_verification",
                sr_message_handler(this, &store_service::op_reg_verify));
    add_guarded(SR_STORE_OP_REG_DPX, "register_provider", sr_message_handler(this, &store_service::op_reg_dpx));
    add_guarded(SR_STORE_OP_UNREG_DPX, "unregister_provider", sr_message_handler(this, &store_service::op_unreg_dpx));
    add_guarded(SR_STORE_OP_READ, "read",
                [this](sr_request &req, sr_writer &reply) { return op_read(req, reply, false); });
    add_guarded(SR_STORE_OP_COMMIT, "commit",
                [this](sr_request &req, sr_writer &reply) { return op_commit(req, reply, false); });
    add_guarded(SR_STORE_OP_FETCH, "fetch", sr_message_handler(this, &store_service::op_fetch));
    add_guarded(SR_STORE_OP_VERIFY_DONE, "verify_done", sr_message_handler(this, &store_service::op_verify_done));
    add_guarded(SR_STORE_OP_APPLY_DONE, "apply_done", sr_message_handler(this, &store_service::op_apply_done));
    add_guarded(SR_STORE_OP_DPX_REPLY, "provider_reply", std::bind(&store_service::op_dpx_reply, this, _1, _2));
    add_guarded(SR_STORE_OP_CONTROL_COMMIT, "control_commit",
                [this](sr_request &req, sr_writer &reply) { return op_commit(req, reply, true); });
    add_guarded(SR_STORE_OP_CONTROL_CONFIG, "config", sr_message_handler(this, &store_service::op_config));
    add_guarded(SR_STORE_OP_CONTROL_READ, "control_read",
                [this](sr_request &req, sr_writer &reply) { return op_read(req, reply, true); });
}

// No message of a client may end platformd: a request whose handling runs
// out of memory is refused, and the store goes on with what it held before.
void store_service::add_guarded(uint16_t op, const char *name, sr_op_handler handler)
{
    // The wrapper keeps `name` as a pointer, so it must outlive the service; the constructor
    // passes string literals. Only std::bad_alloc is caught, and other exceptions pass through.
    add_operation(op, name, [this, name, handler = std::move(handler)](sr_request &req, sr_writer &reply) -> ekkono {
        try {
            return handler(req, reply);
        } catch (const std::bad_alloc &) {
            std::string who = req.peer.name + "[" + std::to_string(req.peer.pid) + "]";
            server().log(LOG_ERR, "store", (uint32_t)getpid(),
                         std::string(name) + " from " + who + " refused: out of memory");
            return sr_fail(reply, KESTORE_ERR_NOMEM, "platformd ran out of memory handling this %s", name);
        }
    });
}

// The connection's id is the key in all three places. Besides its own waiting reads, this ends
// those that other connections have waiting on its providers.
void store_service::client_disconnected(const sr_peer &peer)
{
    config_.peer_gone(peer.id);
    oper_.peer_gone(peer.id);
    bindings_.erase(peer.id);
}

// Null until the connection has bound, which each caller has to check. The pointer goes straight
// into bindings_ and is good until the connection's entry is erased.
const store_service::binding *store_service::bound(const sr_peer &peer) const
{
    auto it = bindings_.find(peer.id);
    return it != bindings_.end() ? &it->second : nullptr;
}

// --- Binding and registrations -------------------------------------------------------

ekkono store_service::op_bind(sr_request &req, const sr_store_bind &m, sr_writer &reply)
{
    uint32_t mode = m.mode;
    std::string root(m.root);
    // A NUL inside the root would cut it short wherever it is used as a C string, as in the
    // messages here.
    if (root.empty() || root[0] != '/' || root.find('\0') != std::string::npos)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a root is an absolute path, not '%s'", root.c_str());
    // Later paths are appended with nothing in between, so the root must end in a slash: "/oper/"
    // and "if" give "/oper/if".
    if (root.back() != '/')
        root += '/';
    // Binding again replaces the root. Providers registered earlier keep the absolute prefix made
    // from the old one.
    bindings_[req.peer.id] = binding{root, mode};
    return 0;
}

// Value kind, flag and depth are recorded by the client.
ekkono store_service::op_reg_verify(sr_request &req, const sr_store_reg_verify &m, sr_writer &reply)
{
    uint32_t reg_id = m.reg_id;
    std::string_view pattern = m.pattern;
    const binding *b = bound(req.peer);
    if (b == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "bind before registering");
    // The root itself must be "/cfg/" or lie below it; "/" is refused although configuration paths
    // start with it.
    if (!is_config(b->root))
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "verification needs a configuration root, not %s", b->root.c_str());
    if (pattern.empty())
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "empty pattern");
    return config_.register_verifier(req.peer.id, b->root, reg_id, pattern);
}

// The flags are recorded by the client; the parse tree follows the message.
ekkono store_service::op_reg_dpx(sr_request &req, const sr_store_reg_dpx &m, sr_writer &reply)
{
    uint32_t reg_id = m.reg_id;
    std::string_view path = m.path;
    const binding *b = bound(req.peer);
    if (b == nullptr || is_config(b->root)) {
        // Read the tree anyway so that the request is checked whole.
        kestore::owned_tree unused;
        // A malformed tree is reported as a protocol error ahead of the missing or unsuitable
        // binding.
        if (!kestore::tree_decode(req.in, unused))
            return SR_ERR_PROTOCOL;
        return sr_fail(reply, b == nullptr ? SR_ERR_NOT_REGISTERED : SR_ERR_BAD_ARGUMENT,
                       b == nullptr ? "bind before registering" : "operational data cannot live under /cfg/");
    }
    std::string why;
    ekkono rc = oper_.register_provider(req.peer.id, b->root + std::string(path), reg_id, req.in, &why);
    // A tree that does not decode leaves `why` empty, so the bare code is returned without a text.
    // The only other refusal, a prefix already taken, comes with one.
    if (rc == SR_ERR_PROTOCOL || !req.in.ok())
        return SR_ERR_PROTOCOL;
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", why.c_str());
}

// The id comes from the connection and not from the message, so a client cannot withdraw another's
// provider.
ekkono store_service::op_unreg_dpx(sr_request &req, const sr_store_reg_ref &m, sr_writer &)
{
    return oper_.unregister_provider(req.peer.id, m.reg_id);
}

// --- Reads --------------------------------------------------------------------------------

ekkono store_service::op_read(sr_request &req, sr_writer &reply, bool control)
{
    store_read rq;
    rq.peer = req.peer.id;
    rq.request_id = req.request_id;
    rq.operation = req.operation;
    sr_store_read_req m;
    // Decoded before the binding is looked at, so a malformed message is a protocol error for
    // unbound connections too.
    if (!sr_read(req.in, m))
        return SR_ERR_PROTOCOL;
    rq.op = m.op;
    std::string_view path = m.path;
    // Copied into rq, because a forwarded read waits in oper_ after this request has been handled.
    rq.filter = std::string(m.filter);
    rq.flags = m.flags;
    rq.timeout_ms = m.timeout_ms;
    rq.max_reply = m.max_reply;
    const binding *b = bound(req.peer);
    if (!control && b == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "bind before reading");
    // A control read may come from a connection without a binding, so `b` is not touched for it.
    // Its empty root makes names found below a provider come back as full paths.
    rq.reader_root = control ? std::string() : b->root;
    rq.path = control ? std::string(path) : b->root + std::string(path);
    // Only a control path can fail this, since a bound root starts with "/".
    if (rq.path.empty() || rq.path[0] != '/')
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "paths are absolute here, not '%s'", rq.path.c_str());
    if (req.request_id == 0)
        return 0;  // nobody waits for the answer
    if (is_config(rq.path))
        return read_config(rq, reply);
    return oper_.read(std::move(rq), reply);
}

// Answers at once from the configuration held in config_, with no deferral, so the timeout and the
// filter of the read play no part here.
ekkono store_service::read_config(const store_read &rq, sr_writer &reply)
{
    std::string path = rq.path;
    if (rq.op == KESTORE_OP_GET) {
        // "/cfg/a/b/" and "/cfg/a/b" ask for the same item, so closing slashes are taken off
        // before the lookup.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        std::optional<std::string_view> tuple = config_.item(path);
        if (!tuple)
            return sr_fail(reply, KESTORE_ERR_NOENT, "%s is not configured", path.c_str());
        sr_write(reply, sr_store_read_reply::item(KESTORE_KIND_TUPLE, *tuple));
        return 0;
    }
    if (rq.op != KESTORE_OP_LIST && rq.op != KESTORE_OP_DATALIST)
        return sr_fail(reply, KESTORE_ERR_NO_PATH, "configuration is read with get, list and datalist");
    kestore::entry_list items;
    for (auto &[item_path, tuple] : config_.below(path)) {
        std::string_view name = item_path;
        // For a reader bound to "/cfg/net/", the item "/cfg/net/if/mtu" is listed as "if/mtu".
        // With the empty root of a control read nothing is removed.
        if (name.substr(0, rq.reader_root.size()) == rq.reader_root)
            name.remove_prefix(rq.reader_root.size());
        bool data = rq.op == KESTORE_OP_DATALIST;
        // A plain list carries names only, so its entries get no data and length 0.
        items.add(name, KESTORE_KIND_TUPLE, data ? tuple.data() : nullptr, data ? (uint32_t)tuple.size() : 0);
    }
    // A max_reply of 0 sets no limit here, whereas store_oper::read() replaces it with a bound of
    // its own.
    if (rq.max_reply != 0 && items.size_bytes() > rq.max_reply)
        return sr_fail(reply, KESTORE_ERR_TOO_LARGE, "the configuration below %s is larger than the reader takes",
                       path.c_str());
    sr_write(reply, sr_store_read_reply::list(items.count(), items.bytes()));
    return 0;
}

// The configuration at or below a path, in path order, in parts of at most
// SR_STORE_CONFIG_PART_BYTES: a configuration larger than a frame is read
// with one request per part, each naming the last path it got.
ekkono store_service::op_config(sr_request &, const sr_store_config_req &m, sr_writer &reply)
{
    auto items = config_.below(m.below.empty() ? std::string_view("/cfg") : m.below);
    // The search needs the items in path order and finds the first one strictly after the last
    // path the client got, so that one is not sent twice. With items a, b, c and `after` b, the
    // part starts at c; were b deleted in the meantime, it would still start at c.
    auto from = std::upper_bound(items.begin(), items.end(), m.after,
                                 [](std::string_view after, const auto &item) { return after < item.first; });
    if (m.after.empty())
        from = items.begin();
    sr_store_config_reply out;
    size_t bytes = 0;
    for (auto it = from; it != items.end(); ++it) {
        size_t item_bytes = 8 + it->first.size() + it->second.size();
        // The first item is taken whatever its size. Otherwise an item larger than a part would
        // give an empty part, and the client would have no new path to continue from.
        if (!out.items.empty() && bytes + item_bytes > SR_STORE_CONFIG_PART_BYTES) {
            // Tells the client to ask again, naming the last path of this part.
            out.more = true;
            break;
        }
        bytes += item_bytes;
        out.items.push_back(*it);
    }
    sr_write(reply, out);
    return 0;
}

// --- Commits ---------------------------------------------------------------------------------

ekkono store_service::op_commit(sr_request &req, sr_writer &reply, bool control)
{
    sr_store_commit_head head;
    if (!sr_read(req.in, head))
        return SR_ERR_PROTOCOL;
    uint32_t timeout_ms = head.timeout_ms;
    uint32_t count = head.count;
    // The count is the client's claim, so it is held against the bytes that are really there
    // before it is used. Dividing avoids the overflow a multiplication could have: were the
    // minimum 10 bytes, 100 remaining bytes would allow a count of 10 and refuse 11.
    if (count > req.in.remaining() / SR_STORE_COMMIT_ITEM_MIN)
        return SR_ERR_PROTOCOL;
    const binding *b = bound(req.peer);
    if (!control && b == nullptr)
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "bind before committing");
    std::string root = control ? std::string() : b->root;
    uint64_t peer = req.peer.id;
    uint32_t request_id = req.request_id;
    uint16_t operation = req.operation;
    // Captures copies of the ids and not the request, because a commit can end long after this
    // call has returned. A request id of 0 means nobody waits, and no reply is sent.
    auto done = [this, peer, request_id, operation](const store_commit_outcome &o) {
        if (request_id == 0)
            return;
        sr_writer body;
        sr_write(body, sr_store_commit_reply{o.text, o.item, o.apply_failures, o.path, o.verifier});
        server().reply(peer, request_id, SR_SVC_STORE, operation, o.code, body);
    };
    std::string why;
    ekkono rc = config_.commit_payload(req.in, count, root, timeout_ms, done, &why, request_id != 0 ? peer : 0);
    // Checked ahead of other refusals: a payload that cannot be read is a protocol error whatever
    // else the commit returned.
    if (rc == SR_ERR_PROTOCOL || !req.in.ok())
        return SR_ERR_PROTOCOL;
    // 0 means the commit was taken on, and `done` sends the reply when it ends.
    return rc == 0 ? SR_REPLY_DEFERRED : sr_fail(reply, rc, "%s", why.c_str());
}

ekkono store_service::op_fetch(sr_request &req, const sr_store_batch_ref &m, sr_writer &reply)
{
    if (req.request_id == 0)
        return 0;
    // The request id goes along so that the reply can be sent later; on success this handler
    // leaves `reply` unused.
    ekkono rc = config_.fetch(req.peer.id, req.request_id, m.batch);
    return rc == 0 ? SR_REPLY_DEFERRED : sr_fail(reply, rc, "no batch %u waits for this connection", m.batch);
}

// The sender is identified by its connection, not by anything in the message. The handler returns
// 0 whatever config_ makes of the report.
ekkono store_service::op_verify_done(sr_request &req, const sr_store_verify_done &m, sr_writer &)
{
    config_.verify_done(req.peer.id, m.batch, m.item, m.code);
    return 0;
}

// As with verify_done, the connection's id says who reports, and the request itself succeeds in
// any case.
ekkono store_service::op_apply_done(sr_request &req, const sr_store_apply_done &m, sr_writer &)
{
    config_.apply_done(req.peer.id, m.batch, m.failures, m.first, m.code);
    return 0;
}

// provider_reply() returns nothing, so the state of the reader is what tells a malformed answer
// from a good one. An answer that comes too late leaves the reader unmarked and is not an error.
ekkono store_service::op_dpx_reply(sr_request &req, sr_writer &)
{
    oper_.provider_reply(req.peer.id, req.in);
    return req.in.ok() ? (ekkono)0 : (ekkono)SR_ERR_PROTOCOL;
}
