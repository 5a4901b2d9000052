// BFD client library (see bfd_api.h).
//
// One binding per process: the connection to the BFD service, the callback
// and a generation number. A state-change message is decoded whole and
// handed to the callback record by record; a callback that unbinds or binds
// again ends the delivery of the rest of that message, which was meant for
// the binding it left.
#include <string.h>

#include <memory>
#include <string>

#include "bfd_api.h"
#include "sr_bfd_proto.h"
#include "sr_transport.h"

namespace {

// The connection and callback are set together once the service accepts a bind and cleared
// together by close_binding(), while the generation outlives them and only counts up.
struct bfd_binding {
    std::shared_ptr<sr_connection> conn;
    bfd_api_statechange_fn callback = nullptr;
    uint64_t generation = 0;
};

bfd_binding g_binding;

// Also runs when nothing is bound, and still moves the generation on. The handler is taken off
// before the connection closes, so the old binding's callback is no longer reachable through it.
void close_binding()
{
    if (g_binding.conn != nullptr) {
        g_binding.conn->on_notification(nullptr);
        g_binding.conn->close();
    }
    g_binding.conn.reset();
    g_binding.callback = nullptr;
    g_binding.generation++;
}

void fill_info(const sr_bfd_change &c, bfd_api_event_info_t *info)
{
    // deliver() reuses one struct for all records of a message, so it is cleared each time; a
    // field not assigned below reads as zero.
    memset(info, 0, sizeof(*info));
    info->kind = c.kind;
    info->key.ifh = c.key.ifh;
    info->vrf_id = c.key.vrf_id;
    info->dest = c.key.dest;
    info->src = c.key.src;
    info->state = c.state;
    info->event = c.event;
}

// The message is a local copy of the records, so a callback may close the connection it came over
// while this loop runs. The info passed to the callback is overwritten by the next record and must
// be copied if it is needed after the call.
void deliver(sr_reader &r)
{
    sr_bfd_state_msg m;
    if (!sr_read(r, m))
        return;
    // Both values are taken before the first callback. If the generation is 4 and the first of
    // three callbacks unbinds, close_binding() makes it 5 and the check ahead of the second record
    // returns.
    uint64_t generation = g_binding.generation;
    bfd_api_statechange_fn callback = g_binding.callback;
    bfd_api_event_info_t info;
    for (const sr_bfd_change &c : m.changes) {
        if (g_binding.generation != generation || callback == nullptr)
            return;
        fill_info(c, &info);
        (void)callback(&info);
    }
}

// Gives the caller its own reference, so the connection object lives until the request ends even
// if the binding is dropped meanwhile.
ekkono bound_connection(std::shared_ptr<sr_connection> *out)
{
    if (g_binding.conn == nullptr || !g_binding.conn->is_open())
        return BFD_API_ERR_NOT_BOUND;
    *out = g_binding.conn;
    return 0;
}

// Entries and status are parallel arrays of count elements. A return of 0 means only that the
// service answered; the outcome of each session is in its status slot, and status stays untouched
// on any error. An empty batch may pass null arrays and is still sent.
ekkono send_batch(uint16_t operation, uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status)
{
    if (count != 0 && (entries == nullptr || status == nullptr))
        return BFD_API_ERR_INVALID_ARG;
    std::shared_ptr<sr_connection> conn;
    ekkono rc = bound_connection(&conn);
    if (rc != 0)
        return rc;
    sr_bfd_batch_msg m;
    m.entries.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        const bfd_api_session_entry_t &in = entries[i];
        m.entries[i] = sr_bfd_entry{sr_bfd_key{in.kind, in.ifh, in.vrf_id, in.dest, in.src}, in.interval,
                                    in.multiplier};
    }
    sr_writer w;
    sr_write(w, m);
    sr_reply reply;
    rc = conn->request(operation, w, &reply);
    if (rc != 0)
        return rc;
    sr_bfd_batch_reply out;
    // The copy below takes count values from this vector, so a reply with any other number is
    // refused rather than read past its end.
    if (!sr_read(reply.body, out) || out.status.size() != count)
        return SR_ERR_PROTOCOL;
    if (count != 0)
        memcpy(status, out.status.data(), count * sizeof(uint32_t));
    return 0;
}

ekkono send_value(uint16_t operation, uint32_t value)
{
    std::shared_ptr<sr_connection> conn;
    ekkono rc = bound_connection(&conn);
    if (rc != 0)
        return rc;
    sr_writer w;
    sr_write(w, sr_bfd_value_msg{value});
    return conn->request(operation, w);
}

}  // namespace

// The old binding is closed as soon as the arguments pass, so a bind that fails later leaves the
// process unbound instead of on its former connection. The descriptor is written only on success.
ekkono bfd_api_bind(const bfd_api_bind_info_t *info, int *fd)
{
    if (info == nullptr || fd == nullptr || info->callback == nullptr)
        return BFD_API_ERR_INVALID_ARG;
    close_binding();
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_BFD, &rc);
    if (conn == nullptr)
        return rc;
    event_manager_t *evm = info->evm != nullptr ? info->evm : event_manager_default();
    if (evm != nullptr && conn->attach(evm) != 0) {
        conn->close();
        return SR_ERR_CONN_CLOSED;
    }
    sr_writer w;
    // The name is measured within its array, so one that fills it with no terminator is sent
    // whole.
    sr_write(w, sr_bfd_bind_msg{std::string_view(info->name, strnlen(info->name, sizeof(info->name))), info->flags});
    rc = conn->request(SR_BFD_OP_BIND, w);
    if (rc != 0) {
        conn->close();
        return rc;
    }
    // Stored only after the service accepted the bind, and before the handler is installed, so
    // deliver() finds the callback in place.
    g_binding.conn = conn;
    g_binding.callback = info->callback;
    conn->on_notification([](uint16_t operation, sr_reader &r) {
        if (operation == SR_BFD_NOTIFY_STATE)
            deliver(r);
    });
    *fd = conn->fd();
    return 0;
}

ekkono bfd_api_unbind(void)
{
    close_binding();
    return 0;
}

ekkono bfd_api_session_create_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status)
{
    return send_batch(SR_BFD_OP_CREATE, count, entries, status);
}

ekkono bfd_api_session_delete_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status)
{
    return send_batch(SR_BFD_OP_DELETE, count, entries, status);
}

ekkono bfd_api_session_delete_unconfig_v3(uint32_t count, const bfd_api_session_entry_t *entries, uint32_t *status)
{
    return send_batch(SR_BFD_OP_DELETE_UNCONFIG, count, entries, status);
}

ekkono bfd_api_send_go_active(uint32_t flags)
{
    return send_value(SR_BFD_OP_GO_ACTIVE, flags);
}

ekkono bfd_api_send_nsr_capable(uint32_t capability)
{
    return send_value(SR_BFD_OP_NSR_CAPABLE, capability);
}

ekkono bfd_api_send_end_of_replay(void)
{
    std::shared_ptr<sr_connection> conn;
    ekkono rc = bound_connection(&conn);
    if (rc != 0)
        return rc;
    sr_writer w;
    return conn->request(SR_BFD_OP_END_OF_REPLAY, w);
}
