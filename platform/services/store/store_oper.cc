// The store's operational data: providers and forwarded reads. See
// store_oper.h.
#include "store/store_oper.h"

#include <sys/socket.h>

#include <algorithm>

#include "kestore.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "sr_store_proto.h"

namespace {

// Operational reads are matched to a provider by path prefix, checked against that provider's
// parse tree where the operation allows it, and then forwarded. A forwarded read waits in pending_
// under a token, with a timer running; the provider's answer, the timer, or the loss of either
// side takes it out again. Whoever takes it out cancels the timer and sends the one reply. Pending
// reads hold bare pointers to their providers, so the reads of a provider must be ended before it
// is erased from providers_.
constexpr uint32_t MAX_TIMEOUT_MS = 600000;

// The address family of a provider's tree, when its prefix names one (a
// route process serves ".../gl/ipv6/" or ".../gl/ipv4/"); 0 when it does not.
int tree_family(std::string_view prefix)
{
    // The slashes keep a component that merely contains "ipv6" from counting. A prefix that ends
    // in the family name still matches, because register_provider() ends each prefix with "/". A
    // prefix with both names counts as IPv6.
    if (prefix.find("/ipv6/") != std::string_view::npos)
        return AF_INET6;
    if (prefix.find("/ipv4/") != std::string_view::npos)
        return AF_INET;
    return 0;
}

// Why keys that the walk read cannot name anything a provider holds: an
// address of the other family than the tree's, or a prefix length (the
// number after an address, "address,length") beyond the address's bits.
// "" when they can.
std::string invalid_keys(const kestore_path_t &keys, std::string_view rel, int family)
{
    for (uint32_t i = 2; i < keys.count && i < KESTORE_PATH_VALUES; i++) {
        const kestore_value_t &a = keys.value[i];
        if (a.type != KESTORE_VALUE_ADDRESS || a.text == nullptr)
            continue;
        const char *name = a.family == AF_INET6 ? "IPv6" : "IPv4";
        // With family 0 the tree names no family, so both are let through here and only the length
        // below is checked.
        if (family != 0 && a.family != family)
            return std::string("the address ") + a.text + " is " + name + ", and this tree holds " +
                   (family == AF_INET6 ? "IPv6" : "IPv4") + " addresses only";
        if (i + 1 >= keys.count || keys.value[i + 1].type != KESTORE_VALUE_NUMBER || keys.value[i + 1].text == nullptr)
            continue;
        // The length of an address key is written in decimal, as its
        // provider names the item ("address,length"); the walk read it as
        // every number key, in hexadecimal, and the provider reads it back
        // from there. Its bound is the decimal value's.
        const kestore_value_t &len = keys.value[i + 1];
        std::string pair = std::string(a.text) + "," + len.text;
        uint32_t bits = a.family == AF_INET6 ? 128 : 32;
        uint32_t length = 0;
        // Text that does not parse as decimal is refused with the same message as a length that is
        // too large.
        if (rel.find(pair) != std::string_view::npos &&
            (!kestore::parse_number(len.text, kestore::number_base::decimal, length) || length > bits))
            return "a prefix length of " + std::string(len.text) + " is longer than an " + name + " address (" +
                   std::to_string(bits) + " bits)";
    }
    return {};
}

}  // namespace

// --- Registrations ---------------------------------------------------------------------

ekkono store_oper::register_provider(uint64_t peer, std::string_view prefix, uint32_t reg_id, sr_reader &tree_in,
                                     std::string *why)
{
    // Built aside and added only once every check has passed, so a refusal leaves providers_ as it
    // was. Each provider has its own allocation: pending reads keep its address, which must not
    // change when the vector grows.
    auto p = std::make_unique<provider>();
    p->peer = peer;
    const sr_peer *who = service_.server().peer(peer);
    p->label = who != nullptr ? who->name + "[" + std::to_string(who->pid) + "]" : "connection " + std::to_string(peer);
    p->reg_id = reg_id;
    p->prefix = std::string(prefix);
    // The closing slash makes prefixes match whole components: "/oper/if" is kept as "/oper/if/",
    // which "/oper/ifx" does not start with. provider_for() also relies on it when it cuts the
    // last character off.
    if (p->prefix.empty() || p->prefix.back() != '/')
        p->prefix += '/';
    // Decoded before the search for duplicates, so the tree is consumed from the message even when
    // the prefix is then refused. fail() marks the reader as bad, which op_reg_dpx() checks as
    // well.
    if (!kestore::tree_decode(tree_in, p->tree)) {
        tree_in.fail();
        return SR_ERR_PROTOCOL;
    }
    // Only an equal prefix is refused, also when the same connection holds it. One prefix inside
    // another is allowed, and provider_for() then picks the longer.
    for (auto &q : providers_)
        if (q->prefix == p->prefix) {
            *why = p->prefix + " is provided by " + provider_name(*q);
            return KESTORE_ERR_EXISTS;
        }
    providers_.push_back(std::move(p));
    return 0;
}

// Connection and registration id must both match, so a connection can withdraw only its own
// providers, and two connections may use the same id.
ekkono store_oper::unregister_provider(uint64_t peer, uint32_t reg_id)
{
    for (auto it = providers_.begin(); it != providers_.end(); ++it) {
        if ((*it)->peer != peer || (*it)->reg_id != reg_id)
            continue;
        // Tokens are collected first because fail_pending() erases from pending_, which would
        // invalidate the iterator of a loop over it.
        std::vector<uint32_t> tokens;
        for (auto &[token, p] : pending_)
            if (p.prov == it->get())
                tokens.push_back(token);
        // Must come before the erase: the waiting reads point at this provider, and the message
        // uses its prefix.
        for (uint32_t token : tokens)
            fail_pending(token, KESTORE_ERR_NO_PATH, (*it)->prefix + " is no longer provided");
        providers_.erase(it);
        return 0;
    }
    return SR_ERR_NOT_FOUND;
}

// Ends the reads in which the connection takes part on either side, as provider or as reader, and
// then drops the providers it registered.
void store_oper::peer_gone(uint64_t peer)
{
    std::vector<uint32_t> tokens;
    for (auto &[token, p] : pending_)
        if (p.prov->peer == peer || p.rq.peer == peer)
            tokens.push_back(token);
    for (uint32_t token : tokens) {
        // The message is built before fail_pending() is entered, so this reference into pending_
        // is not used after its entry is erased.
        const pending_read &p = pending_.at(token);
        fail_pending(token, KESTORE_ERR_PEER_LOST, provider_name(*p.prov) + " went away before answering");
    }
    providers_.erase(std::remove_if(providers_.begin(), providers_.end(), [&](auto &p) { return p->peer == peer; }),
                     providers_.end());
}

std::string store_oper::provider_name(const provider &p) const
{
    return p.label + " (" + p.prefix + ")";
}

// --- Reads ------------------------------------------------------------------------------------

const store_oper::provider *store_oper::provider_for(std::string_view path) const
{
    const provider *best = nullptr;
    for (auto &p : providers_) {
        std::string_view prefix = p->prefix;
        // The second test lets the provider's own root be named without its slash. For the prefix
        // "/oper/if/", "/oper/if/eth0" passes the first test, "/oper/if" the second, and
        // "/oper/ifx" neither.
        bool under = path.substr(0, prefix.size()) == prefix || path == prefix.substr(0, prefix.size() - 1);
        if (under && (best == nullptr || prefix.size() > best->prefix.size()))
            best = p.get();
    }
    return best;
}

// Takes rq by value because a forwarded read is moved into pending_ and outlives the call.
ekkono store_oper::read(store_read rq, sr_writer &reply)
{
    const provider *prov = provider_for(rq.path);
    if (prov == nullptr)
        return sr_fail(reply, KESTORE_ERR_NO_PATH, "no provider serves %s", rq.path.c_str());
    // The path can be one character shorter than the prefix, when it names the provider's root
    // without the slash. substr() would throw there, so the relative path is set to empty.
    std::string rel = rq.path.size() >= prov->prefix.size() ? rq.path.substr(prov->prefix.size()) : std::string();
    if (rq.op == KESTORE_OP_GET || rq.op == KESTORE_OP_LIST || rq.op == KESTORE_OP_DATALIST) {
        auto values = std::make_unique<kestore_path_t>();
        kestore::path_values_init(*values);
        kestore::walk_end end;
        kestore::target tgt;
        ekkono rc = kestore::tree_walk(prov->tree.data, rel, kestore::number_base::hex, *values, end);
        if (rc == 0)
            rc = kestore::tree_target(prov->tree.data, end, rq.op, tgt);
        if (rc != 0)
            return sr_fail(reply, rc, "no data at %s", rq.path.c_str());
        // Runs only after a successful walk, which filled in the values. The relative path goes
        // along because its text shows whether a number belongs to the address before it.
        std::string invalid = invalid_keys(*values, rel, tree_family(prov->prefix));
        if (!invalid.empty())
            return sr_fail(reply, KESTORE_ERR_BAD_PATH, "%s: invalid: %s", rq.path.c_str(), invalid.c_str());
        if (tgt.literal_listing) {
            kestore::entry_list names;
            for (const std::string &name : kestore::tree_literal_children(prov->tree.data, tgt.node))
                names.add(name, KESTORE_KIND_DIR, nullptr, 0);
            sr_write(reply, sr_store_read_reply::list(names.count(), names.bytes()));
            return 0;
        }
    } else if (rq.op != KESTORE_OP_FIND && rq.op != KESTORE_OP_FINDDATA) {
        return sr_fail(reply, KESTORE_ERR_NO_REQUEST, "unknown read operation %u", rq.op);
    }

    // The provider sends this token back with its answer; the timer and provider_reply() find the
    // read by it.
    uint32_t token = next_token_++;
    sr_writer w;
    sr_write(w, sr_store_dpx_request{token, prov->reg_id, rq.op, rel, rq.filter, rq.flags});
    // Sent before the timer and the table entry exist, so a failure here leaves nothing to undo.
    if (!server().notify(prov->peer, SR_SVC_STORE, SR_STORE_NOTIFY_DPX_REQUEST, w))
        return sr_fail(reply, KESTORE_ERR_PEER_LOST, "%s went away", provider_name(*prov).c_str());
    // 0 selects the default; anything else is capped, so 900000 ms becomes 600000 ms.
    uint32_t timeout = rq.timeout_ms == 0 ? SR_STORE_READ_TIMEOUT_MS : std::min(rq.timeout_ms, MAX_TIMEOUT_MS);
    if (rq.max_reply == 0 || rq.max_reply > SR_FRAME_MAX_LENGTH - 64)
        rq.max_reply = SR_FRAME_MAX_LENGTH - 64;
    // The timer keeps the token and not a pointer, and looks the read up again when it fires,
    // since the entry may be gone by then.
    uint64_t timer = server().add_timer(timeout, [this, token, timeout] {
        auto it = pending_.find(token);
        if (it != pending_.end())
            fail_pending(token, KESTORE_ERR_TIMEOUT,
                         provider_name(*it->second.prov) + " did not answer within " + std::to_string(timeout) + " ms");
    });
    pending_.emplace(token, pending_read{std::move(rq), prov, timer});
    return SR_REPLY_DEFERRED;
}

// Carries the error answers, whose body is a text. A successful answer goes out through
// reply_handed() in provider_reply() instead.
void store_oper::answer(const store_read &rq, ekkono code, sr_writer &body)
{
    server().reply(rq.peer, rq.request_id, SR_SVC_STORE, rq.operation, code, body);
}

// The entry leaves the table before the reply is sent, so a read cannot be answered twice. An
// unknown token is ignored.
void store_oper::fail_pending(uint32_t token, ekkono code, const std::string &text)
{
    auto it = pending_.find(token);
    if (it == pending_.end())
        return;
    pending_read p = std::move(it->second);
    pending_.erase(it);
    server().cancel_timer(p.timer);
    sr_writer body;
    body.str(text);
    answer(p.rq, code, body);
}

// Names found below a provider are relative to its prefix; a reader bound
// elsewhere gets them relative to its own root.
bool store_oper::rename_found(const pending_read &p, const sr_store_read_reply &got, sr_writer &body)
{
    kestore::entry_list found;
    if (!found.adopt(got.entries, got.count))
        return false;
    kestore::entry_list renamed;
    size_t offset = 0;
    kestore::entry_list::entry e;
    while (found.next(offset, e)) {
        std::string full = p.prov->prefix + std::string(e.name);
        std::string_view root = p.rq.reader_root;
        // With prefix "/oper/if/" and name "eth0/mtu", a reader bound to "/oper/" gets
        // "if/eth0/mtu". An empty root, as control reads have, or one the name does not lie under
        // leaves the full path.
        std::string name = full.compare(0, root.size(), root) == 0 ? full.substr(root.size()) : full;
        renamed.add(name, e.kind, e.data, e.length);
    }
    sr_write(body, sr_store_read_reply{got.form, got.kind, got.data, renamed.count(), renamed.bytes()});
    return true;
}

// Once the token is matched, the read is out of the table before the rest of the answer is looked
// at, so each path below must send the reader a reply itself.
void store_oper::provider_reply(uint64_t peer, sr_reader &in)
{
    sr_store_dpx_reply_head head;
    if (!sr_read(in, head))
        return;
    uint32_t token = head.token;
    ekkono code = head.code;
    auto it = pending_.find(token);
    // The token alone is not enough: the answer must come from the connection the read was
    // forwarded to.
    if (it == pending_.end() || it->second.prov->peer != peer)
        return;  // late, after the timeout or the reader's departure
    pending_read p = std::move(it->second);
    pending_.erase(it);
    server().cancel_timer(p.timer);
    if (code != 0) {
        sr_writer body;
        body.str(sr_strerror(code));
        answer(p.rq, code, body);
        return;
    }
    bool found = p.rq.op == KESTORE_OP_FIND || p.rq.op == KESTORE_OP_FINDDATA;
    sr_store_read_reply got;
    bool ok = sr_read(in, got);
    // The answer is written once, after room for the result, and sent from
    // there (what the reader's socket does not take waits in it): a list of
    // many records is copied once on its way through.
    sr_writer reply;
    if (ok)
        reply.reserve(4 + 32 + got.data.size() + got.entries.size());
    reply.mark_u32();
    // Names need no change when the reader's root is the provider's prefix, so the entries then
    // pass through as they came.
    if (ok && found && p.rq.reader_root != p.prov->prefix)
        ok = rename_found(p, got, reply);
    else if (ok)
        sr_write(reply, got);
    // Both sides learn of it: the failed reader makes op_dpx_reply() return a protocol error for
    // the provider's message, and the waiting reader gets an error of its own from a fresh writer.
    if (!ok) {
        in.fail();
        sr_writer err;
        err.str(provider_name(*p.prov) + " sent a malformed answer");
        answer(p.rq, KESTORE_ERR_PROTOCOL, err);
        return;
    }
    // The u32 marked at the front is not counted as part of the answer: a payload of 1004 bytes is
    // an answer of 1000. Measured after renaming, which can make names longer.
    size_t answer_bytes = reply.payload_size() - 4;
    if (answer_bytes > p.rq.max_reply) {
        sr_writer err;
        err.str("the answer (" + std::to_string(answer_bytes) + " bytes) is larger than the reader takes (" +
                std::to_string(p.rq.max_reply) + " bytes)");
        answer(p.rq, KESTORE_ERR_TOO_LARGE, err);
        return;
    }
    server().reply_handed(p.rq.peer, p.rq.request_id, SR_SVC_STORE, p.rq.operation, 0, std::move(reply));
}
