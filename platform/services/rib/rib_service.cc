// The RIB as a platformd service (see rib_service.h).
#include "rib/rib_service.h"

#include <syslog.h>
#include <unistd.h>

#include "common/sr_server.h"
#include "ip_rib.h"
#include "sr_rib_proto.h"

using namespace sr_services;

// Puts the routing information base on the platform's message server: requests come in through
// registered handlers, which pass the connection id and decoded input to `rib_` and write its
// result or an error text as the reply. The service is also the sink of `rib_`, so route and
// next-hop changes found during a call come back through the notification methods and go out
// through the server. `conns_` holds the address family each connection bound; registering a
// protocol or next hop and sending a batch need that bind first. Losing a connection forgets its
// binding, then lets `rib_` deal with what it owned.
std::unique_ptr<sr_service> sr_service_make_rib()
{
    return std::make_unique<rib_service>();
}

namespace {

const char *rib_why(ekkono code)
{
    // The text is only an explanation; the client still gets the code itself. A code without a
    // case here reads as "refused".
    switch (code) {
    case IP_RIB_ERR_BAD_ARG:
        return "invalid argument";
    case IP_RIB_ERR_NOT_BOUND:
        return "not bound to the RIB";
    case IP_RIB_ERR_NO_TABLE:
        return "the RIB holds nothing for that table";
    case IP_RIB_ERR_NOT_REGISTERED:
        return "no such registration on this connection";
    case IP_RIB_ERR_FAMILY:
        return "address or table of another family";
    case IP_RIB_ERR_NO_MEMORY:
        return "no memory";
    case IP_RIB_ERR_BATCH_MSG:
        return "malformed batch";
    case IP_RIB_ERR_FULL:
        return "no room left";
    case IP_RIB_ERR_NOT_FOUND:
        return "not found";
    default:
        return "refused";
    }
}

// Ends a request that has no body of its own: on 0 the reply stays as it is, otherwise the code
// goes out with its text. Handlers that return data call this only on failure and write their
// struct themselves.
ekkono answer(sr_writer &reply, ekkono rc)
{
    return rc == 0 ? 0 : sr_fail(reply, rc, "%s", rib_why(rc));
}

}  // namespace

// `rib_` gets this object as its sink, so it can call back into the methods below while one of its
// own calls is still running.
rib_service::rib_service() : sr_service(SR_SVC_RIB, "rib"), rib_(this)
{
    add_operation(SR_RIB_OP_BIND, "bind", &rib_service::op_bind);
    add_operation(SR_RIB_OP_COLLOCATED, "collocated", &rib_service::op_collocated);
    add_operation(SR_RIB_OP_REGISTER, "register", &rib_service::op_register);
    add_operation(SR_RIB_OP_UNREGISTER, "unregister", &rib_service::op_unregister);
    add_operation(SR_RIB_OP_UPDATE_COMPLETE, "update_complete",
                  &rib_service::op_update_complete);
    // Registered without a decoded argument: the handler hands the raw reader on, because `rib_`
    // reads the records one by one as it applies them.
    add_operation(SR_RIB_OP_BATCH, "batch", &rib_service::op_batch);
    add_operation(SR_RIB_OP_NH_REGISTER, "nh_register", &rib_service::op_nh_register);
    add_operation(SR_RIB_OP_NH_UNREGISTER, "nh_unregister", &rib_service::op_nh_unregister);
    add_operation(SR_RIB_OP_LOOKUP, "lookup", &rib_service::op_lookup);
    add_operation(SR_RIB_OP_SHOW, "show", &rib_service::op_show);
    add_operation(SR_RIB_OP_SUMMARY, "summary", &rib_service::op_summary);
    // Add and delete share one handler; the lambda fixes the direction, and op_route() decodes the
    // request itself.
    add_operation(SR_RIB_OP_ROUTE_ADD, "route_add",
                  [this](sr_request &req, sr_writer &reply) { return op_route(req, reply, true); });
    add_operation(SR_RIB_OP_ROUTE_DEL, "route_del",
                  [this](sr_request &req, sr_writer &reply) { return op_route(req, reply, false); });
    add_operation(SR_RIB_OP_SET_COLLOCATED, "set_collocated",
                  &rib_service::op_set_collocated);
    add_operation(SR_RIB_OP_REFUSE, "refuse", &rib_service::op_refuse);
    add_operation(SR_RIB_OP_RESTART, "restart", &rib_service::op_restart);
    add_operation(SR_RIB_OP_CLEAR, "clear", &rib_service::op_clear);
    add_operation(SR_RIB_OP_TABLE_STATE, "table_state", &rib_service::op_table_state);
}

// --- Control face ---------------------------------------------------------------------

void rib_service::set_collocated(bool on)
{
    // Setting the value it already has sends nothing, so clients hear of changes only.
    if (on == collocated_)
        return;
    collocated_ = on;
    sr_rib_collocated_msg m;
    m.collocated = on ? 1 : 0;
    // A connection with family 0 has not bound yet and is passed over; it learns the current value
    // from the reply to its bind.
    for (auto &[id, b] : conns_)
        if (b.family != 0) {
            sr_writer w;
            sr_write(w, m);
            server().notify(id, SR_SVC_RIB, SR_RIB_NOTIFY_COLLOCATED, w);
        }
}

void rib_service::restart()
{
    // The ids are copied first because client_disconnected() erases from `conns_`; disconnecting
    // while walking the map could invalidate the iterator. Only connections are dropped: `rib_` is
    // not rebuilt, so clients' registrations wait as orphans to be taken back, and their routes
    // stay until the purge time passes.
    std::vector<uint64_t> ids;
    for (auto &[id, b] : conns_)
        ids.push_back(id);
    for (uint64_t id : ids)
        server().disconnect(id, "the RIB restarted");
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "RIB restarted", false);
}

void rib_service::client_connected(const sr_peer &peer)
{
    // A fresh binding counts as unbound until op_bind() sets its family.
    conns_[peer.id] = binding{};
}

void rib_service::client_disconnected(const sr_peer &peer)
{
    // The binding goes first, so whatever connection_gone() sets off already finds this peer
    // unbound.
    conns_.erase(peer.id);
    rib_.connection_gone(peer.id);
}

// --- Sink ------------------------------------------------------------------------------

void rib_service::next_hops_changed(rib_conn_id conn, const std::vector<sr_rib_nh_answer> &answers)
{
    sr_writer w;
    // All answers for one connection travel in a single message, in the order `rib_` found them.
    sr_write(w, sr_rib_nh_list{answers});
    server().notify(conn, SR_SVC_RIB, SR_RIB_NOTIFY_NEXT_HOP, w);
}

void rib_service::cleared(rib_conn_id conn, const sr_rib_prefix_sel &what)
{
    sr_writer w;
    sr_write(w, what);
    server().notify(conn, SR_SVC_RIB, SR_RIB_NOTIFY_CLEAR, w);
}

void rib_service::converged(rib_conn_id conn, uint32_t table_id)
{
    sr_writer w;
    // Convergence has no type of its own, so the table event is reused with type 0; the
    // notification code tells the two apart.
    sr_write(w, sr_rib_table_evt{table_id, 0});
    server().notify(conn, SR_SVC_RIB, SR_RIB_NOTIFY_CONVERGE, w);
}

void rib_service::table_changed(rib_conn_id conn, uint32_t table_id, uint32_t type)
{
    sr_writer w;
    sr_write(w, sr_rib_table_evt{table_id, type});
    server().notify(conn, SR_SVC_RIB, SR_RIB_NOTIFY_TABLE, w);
}

uint64_t rib_service::add_timer(uint32_t delay_ms, std::function<void()> fn)
{
    // The server's timer id is returned unchanged, which is why cancel_timer() can pass it
    // straight back.
    return server().add_timer(delay_ms, std::move(fn));
}

void rib_service::cancel_timer(uint64_t id)
{
    server().cancel_timer(id);
}

// --- Client face --------------------------------------------------------------------------

uint32_t rib_service::family_of(uint64_t peer) const
{
    // An unknown peer and one that has not bound both give 0, so callers need a single test.
    auto it = conns_.find(peer);
    return it == conns_.end() ? 0 : it->second.family;
}

ekkono rib_service::op_bind(sr_request &req, const sr_rib_bind_req &in, sr_writer &reply)
{
    auto it = conns_.find(req.peer.id);
    if (it == conns_.end())
        return sr_fail(reply, IP_RIB_ERR_NOT_BOUND, "not a RIB connection");
    // Checked before the binding is touched: a bind with family 3, say, fails and leaves an
    // earlier binding as it was.
    if (in.family != IP_RIB_AFI_IPV4 && in.family != IP_RIB_AFI_IPV6)
        return sr_fail(reply, IP_RIB_ERR_BAD_ARG, "family must be 1 (IPv4) or 2 (IPv6), not %u", in.family);
    it->second.family = in.family;
    it->second.standby = in.standby != 0;
    // The reply carries the current state, which covers any change made while this connection was
    // still unbound and so not notified.
    sr_write(reply, sr_rib_collocated_msg{(uint8_t)(collocated_ ? 1 : 0)});
    return 0;
}

ekkono rib_service::op_collocated(sr_request &, sr_writer &reply)
{
    sr_write(reply, sr_rib_collocated_msg{(uint8_t)(collocated_ ? 1 : 0)});
    return 0;
}

ekkono rib_service::op_register(sr_request &req, const sr_rib_register_req &in, sr_writer &reply)
{
    // The family comes from the bind, not from the request, so one connection registers under the
    // family it bound.
    uint32_t family = family_of(req.peer.id);
    if (family == 0)
        return answer(reply, IP_RIB_ERR_NOT_BOUND);
    sr_rib_register_rep out;
    ekkono rc = rib_.register_protocol(req.peer.id, family, in, &out.client_id);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

ekkono rib_service::op_unregister(sr_request &req, const sr_rib_client_req &in, sr_writer &reply)
{
    // No bind check is needed here: the connection id goes along, and a client id counts only on
    // the connection that holds the registration.
    return answer(reply, rib_.unregister_protocol(req.peer.id, in.client_id, in.table_id));
}

ekkono rib_service::op_update_complete(sr_request &req, const sr_rib_client_req &in, sr_writer &reply)
{
    return answer(reply, rib_.update_complete(req.peer.id, in.client_id, in.table_id));
}

ekkono rib_service::op_batch(sr_request &req, sr_writer &reply)
{
    if (family_of(req.peer.id) == 0)
        return answer(reply, IP_RIB_ERR_NOT_BOUND);
    sr_rib_batch_rep rep;
    // The path limit is read from the settings for each batch. When the batch turns out malformed,
    // `rep` is dropped and only the error is sent, though the records before the fault stay
    // applied: with a bad fifth record, the first four took effect but their results are not
    // reported.
    ekkono rc = rib_.batch(req.peer.id, req.in, server().settings().max_lb_paths, &rep);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, rep);
    return 0;
}

ekkono rib_service::op_nh_register(sr_request &req, const sr_rib_nh_req &in, sr_writer &reply)
{
    uint32_t family = family_of(req.peer.id);
    if (family == 0)
        return answer(reply, IP_RIB_ERR_NOT_BOUND);
    sr_rib_nh_answer out;
    // The reply holds the answer as of now; later changes arrive through next_hops_changed().
    ekkono rc = rib_.next_hop_register(req.peer.id, family, in, &out);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

ekkono rib_service::op_nh_unregister(sr_request &req, const sr_rib_nh_req &in, sr_writer &reply)
{
    return answer(reply, rib_.next_hop_unregister(req.peer.id, in));
}

ekkono rib_service::op_lookup(sr_request &, const sr_rib_lookup_req &in, sr_writer &reply)
{
    sr_rib_lookup_rep out;
    ekkono rc = rib_.lookup(in, &out);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

// --- Control face over the socket ----------------------------------------------------------

ekkono rib_service::op_show(sr_request &, const sr_rib_prefix_sel &in, sr_writer &reply)
{
    sr_rib_show_rep out;
    ekkono rc = rib_.show(in, &out);
    if (rc != 0)
        return answer(reply, rc);
    sr_write(reply, out);
    return 0;
}

ekkono rib_service::op_summary(sr_request &, sr_writer &reply)
{
    sr_rib_summary_rep out;
    rib_.summary(&out);
    sr_write(reply, out);
    return 0;
}

ekkono rib_service::op_route(sr_request &req, sr_writer &reply, bool add)
{
    sr_rib_route_ctl in;
    // An undecodable request returns the protocol error directly, without a text, and `rib_` is
    // not called.
    if (!sr_read(req.in, in))
        return SR_ERR_PROTOCOL;
    return answer(reply, add ? rib_.route_add(in) : rib_.route_del(in));
}

ekkono rib_service::op_set_collocated(sr_request &, const sr_rib_collocated_msg &in, sr_writer &)
{
    // Any non-zero value counts as on; clients are sent exactly 1 or 0.
    set_collocated(in.collocated != 0);
    return 0;
}

ekkono rib_service::op_refuse(sr_request &, const sr_rib_refuse_req &in, sr_writer &reply)
{
    return answer(reply, rib_.refuse(in));
}

ekkono rib_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}

ekkono rib_service::op_clear(sr_request &, const sr_rib_prefix_sel &in, sr_writer &reply)
{
    // Clients whose routes are removed are told through cleared(), called from within this call.
    return answer(reply, rib_.clear(in));
}

ekkono rib_service::op_table_state(sr_request &, const sr_rib_table_state_req &in, sr_writer &reply)
{
    return answer(reply, rib_.table_state(in));
}
