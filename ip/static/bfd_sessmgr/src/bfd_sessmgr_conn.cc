// Server connection, batches, retries and state changes of the BFD session
// manager.
//
// Connection (one event connection, retried every 60 seconds):
//
//     UNBOUND --open handler binds; replay, NSR capability, end of replay--> BOUND
//     BOUND   --connection down (0x4000, 0x2000)--> UNBOUND --open handler--> ...
//     any     --bfd_sessmgr_unbind, bfd_sessmgr_close--> UNBOUND, connection destroyed
//
// A bind replays every session in one create batch (the retry tree is
// emptied first: the replay carries what it held). Batches answer per
// entry; what the server did not take goes to the retry tree, and the
// 5-second retry timer sends the tree again until the server takes it, the
// session goes or a replay empties the tree. End of replay is sent when the
// client asked for it, the manager is bound and nothing waits for a retry.
//
// A server state change reaches every interface entry that maps to the
// server session (single-hop: each entry; multihop: the first entry of each
// session), and becomes a client event under the notification policy:
//   all interfaces (policy 1): up when every entry is up, down at the first down;
//   otherwise: up at the first entry up, down when no entry is up any more.
// Only entries that are up are counted, so a down from an entry that never
// came up takes nothing away, and a session reported up whose entries were
// reset by a replay is reported down by the next down.
// Client events are made after the whole change is applied, so a callback
// that changes sessions finds the databases consistent.
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "bfd_sessmgr_internal.h"

namespace {

// A client event, copied out of the session it is about.
struct pending_report {
    // Holds the session's ll_ifh: the interface handle for an IPv6 link-local destination, 0 for
    // other destinations, as bfd_sessmgr_session_type_check sets it.
    uint32_t ifh;
    struct ip_addr dest;
    // The client's own pointer. It is copied as a value, so an event can still carry it after the
    // manager has freed the session record.
    void *cookie;
    uint32_t event;
};

}  // namespace

// --- Client events --------------------------------------------------------------------------------

void bfd_sessmgr_report(bfd_sessmgr_session_t *s, uint32_t event)
{
    // Without a registered callback the event is dropped. The fields are read straight from the
    // session, so it must still exist here; bfd_sessmgr_statechange_callback works from copies
    // instead.
    if (bfd_sessmgr_callback_function != nullptr)
        bfd_sessmgr_callback_function(s->ll_ifh, s->dest, s->cookie, event);
}

// Called for a create the server refuses because of its interface. Such an entry is not put in the
// retry tree, so this message stands in place of another attempt.
void bfd_sessmgr_unsupported_interface(ekkono status, uint32_t ifh)
{
    (void)qel_errmsg(&qel_msg_rec_ip_static_bfd_sessmgr_unsupported_interface, 4, ekko_strerror(status), ifh);
}

// --- Connection ---------------------------------------------------------------------------------------

static void bfd_sessmgr_conn_notify(event_conn_t *conn, int code, void * /*cookie*/)
{
    // Both down codes end the binding in the same way. Session records, entry states and reported
    // states stay as they are until the replay of the next bind resets the entries.
    if (code == EVENT_CONN_DOWN || code == EVENT_CONN_DOWN_PROTO) {
        if (bsm.bind_done) {
            (void)bfd_api_unbind();
            // With bind_done left set, the next bfd_sessmgr_connect would hand back the old
            // descriptor and skip the replay.
            bsm.bind_done = false;
            bsm.server_fd = -1;
        }
    } else if (code == EVENT_CONN_UP) {
        (void)event_conn_setretry(conn, BSM_RECONNECT_SECONDS, 1);
    }
}

ekkono bfd_sessmgr_open_connection(void)
{
    // An earlier connection goes first, so that two connections do not drive the same open
    // handler.
    bfd_sessmgr_destroy_connection();
    if (event_conn_create(&bsm.conn, bfd_sessmgr_client_evm, bfd_sessmgr_connect, bfd_sessmgr_client_evm,
                          BSM_CONN_PRIORITY) != 0) {
        bsm.conn = nullptr;
        return BFD_SESSMGR_EINVAL;
    }
    // Retry interval and notify handler are in place before the open, so a drop right after it
    // already reaches bfd_sessmgr_conn_notify.
    if (event_conn_setretry(bsm.conn, BSM_RECONNECT_SECONDS, 1) != 0 ||
        event_conn_notify(bsm.conn, EVENT_CONN_MASK_ALL, bfd_sessmgr_conn_notify) != 0) {
        bfd_sessmgr_destroy_connection();
        return BFD_SESSMGR_EINVAL;
    }
    int rc = event_conn_open(bsm.conn);
    // A pending open is not a failure: the connection stays and goes on by its own retries. Other
    // nonzero codes destroy it and give the caller an error.
    if (rc != 0 && (ekkono)rc != BSM_OPEN_PENDING) {
        bfd_sessmgr_destroy_connection();
        return BFD_SESSMGR_EINVAL;
    }
    return 0;
}

// The event connection goes with the binding: left behind, its retries
// would bind the process again on their own.
void bfd_sessmgr_destroy_connection(void)
{
    if (bsm.conn != nullptr)
        (void)event_conn_destroy(bsm.conn);
    // Null makes a second call do nothing, which bfd_sessmgr_open_connection relies on when it
    // calls this before there is a connection.
    bsm.conn = nullptr;
}

// Open handler of the event connection: returns the server's descriptor, or -1 when the bind or a
// later step fails. The order is fixed: sessions can be replayed only over a binding, and end of
// replay must follow the sessions it closes.
int bfd_sessmgr_connect(void * /*cookie*/)
{
    // Once bound, a further call gives the stored descriptor and replays nothing.
    if (bsm.bind_done) {
        BSM_DEBUG(BSM_DBG_RETRY, "%s: Check and bind failed, %s", "already bound");
        return bsm.server_fd;
    }
    bfd_api_bind_info_t info;
    memset(&info, 0, sizeof(info));
    info.evm = bfd_sessmgr_client_evm;
    snprintf(info.name, sizeof(info.name), "%s", bsm.app_name.c_str());
    info.flags = bsm.bind_flags;
    info.callback = bfd_sessmgr_statechange_callback;
    int fd = -1;
    ekkono rc = bfd_api_bind(&info, &fd);
    if (rc != 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Bind failed, %s", ekko_strerror(rc));
        return -1;
    }
    // Set before the replay, because bfd_sessmgr_send_create_batch tests bind_done and would
    // otherwise send the whole replay to the retry tree.
    bsm.bind_done = true;
    bsm.server_fd = fd;
    // Nonzero means the batch as a whole failed. Entries refused one by one leave rc at 0 and wait
    // in the retry tree, which in turn holds back end of replay below.
    if ((rc = bfd_sessmgr_recreate_all_sessions()) != 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s,replay failed: %s", ekko_strerror(rc));
        return -1;
    }
    bfd_sessmgr_check_and_send_nsr_capability();
    if ((rc = bfd_sessmgr_check_and_send_end_of_replay()) != 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s, end of replay failed:%s", ekko_strerror(rc));
        return -1;
    }
    return fd;
}

// Runs after each replay as well, so a capability set while unbound reaches the server with the
// next bind. A failed send is logged and does not fail the bind.
void bfd_sessmgr_check_and_send_nsr_capability(void)
{
    if (!bsm.bind_done || !bsm.nsr_set)
        return;
    ekkono rc = bfd_api_send_nsr_capable(bsm.nsr_capability);
    if (rc != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s, Notifying NSR capability failed:%s", ekko_strerror(rc));
}

// An unmet condition returns 0, not an error: the retry timer service asks again after it has
// walked the tree. For example, a replay of 10 sessions with one refused leaves one retry entry,
// so end of replay waits until that entry is taken.
ekkono bfd_sessmgr_check_and_send_end_of_replay(void)
{
    if (bsm.bind_done && bsm.retries.empty() && bsm.eor_invoked)
        return bfd_api_send_end_of_replay();
    BSM_DEBUG(BSM_DBG_RETRY,
              "%s: Condition for end of replay not met, bind_done:%u, retry_entry_count=%u, "
              "bfd_sessmgr_eor_invoked: %u",
              (unsigned)bsm.bind_done, (unsigned)bsm.retries.size(), (unsigned)bsm.eor_invoked);
    return 0;
}

// --- Replay ------------------------------------------------------------------------------------------

ekkono bfd_sessmgr_recreate_all_sessions(void)
{
    if (!bsm.initialised)
        return 0;
    // Emptied before the batch is built, since refused entries are put back during the send and an
    // old entry with the same key would win over the new one. Waiting deletes go too; the replay
    // carries just what the tables still hold.
    bsm.retries.clear();
    bfd_sessmgr_req_buffer_t creates;
    // Every interface entry has one link on one peer node, so the sum of the node lists is the
    // number of requests. It is summed in 64 bits and then capped for the 32-bit buffer size.
    uint64_t links = 0;
    for (const auto &[key, node] : bsm.intfs)
        links += bsm_list_count(&node->sessions);
    bfd_sessmgr_buffer_reserve(&creates, (uint32_t)std::min<uint64_t>(links, UINT32_MAX / 2));
    for (auto &[tblid, t] : bsm.tables) {
        BSM_DEBUG(BSM_DBG_CREATE, "%s: Recreating sessions for tblid = 0x%x", tblid);
        for (auto &[key, s] : t->sessions) {
            // Entries count as not up until the server reports them again. The reported state is
            // left alone, so the client hears nothing of the replay itself.
            s->bsm_num_sessionup = 0;
            for (auto *f = static_cast<bfd_sessmgr_iface_t *>(bsm_list_first(&s->ifaces)); f != nullptr;
                 f = static_cast<bfd_sessmgr_iface_t *>(yq_list_next(f))) {
                f->state = BSM_IFACE_NEW;
                // The batch keeps a pointer to the entry's state, so the entry must live until the
                // batch has been sent.
                if (bfd_sessmgr_add_to_buffer(&creates, s, f->ifh, &f->state) == 0)
                    BSM_DEBUG(BSM_DBG_CREATE, "%s: adding ifh = 0x%x", f->ifh);
                else
                    BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed adding ifh = 0x%x rc:%s", f->ifh, "no memory");
            }
        }
    }
    ekkono rc = bfd_sessmgr_send_create_batch(&creates);
    if (rc != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Error when sending re create sessions to BFD");
    return rc;
}

// --- Batches -------------------------------------------------------------------------------------------

// Applies `fn` to every interface entry of the server session of `entry`.
template <class F> static void for_each_peer_entry(const bfd_api_session_entry_t &entry, F fn)
{
    // No node means that the sessions behind the request have been deleted since it was made;
    // there is then no state to change.
    bfd_sessmgr_intf_node_t *node = bfd_sessmgr_find_peer(bfd_sessmgr_peer_key(entry));
    if (node == nullptr)
        return;
    for (auto *l = static_cast<bfd_sessmgr_session_if_t *>(bsm_list_first(&node->sessions)); l != nullptr;
         l = static_cast<bfd_sessmgr_session_if_t *>(yq_list_next(l)))
        fn(l->iface);
}

// The server took the create: a new or waiting entry is accepted; one that
// is up or down keeps its state.
static void mark_accepted(uint32_t *state)
{
    // Up and down are kept because a timer update sends a create for sessions that already run.
    if (*state == BSM_IFACE_NEW || *state == BSM_IFACE_RETRY)
        *state = BSM_IFACE_ACCEPTED;
}

static void mark_waiting(uint32_t *state)
{
    // An entry that is up or down keeps its state here too: a refused timer update does not stop
    // the running session.
    if (*state == BSM_IFACE_NEW || *state == BSM_IFACE_ACCEPTED)
        *state = BSM_IFACE_RETRY;
}

static void create_taken(const bfd_sessmgr_req_buffer_t *buf, uint32_t i)
{
    // A first request points at the state of its own entry. A request rebuilt from the retry tree
    // has no such pointer, as the entry may be gone by then, so its entries are looked up through
    // the peer node.
    if (buf->status[i] != nullptr)
        mark_accepted(buf->status[i]);
    else
        for_each_peer_entry(buf->entries[i], [](bfd_sessmgr_iface_t *f) { mark_accepted(&f->state); });
}

static void retry_all(bfd_sessmgr_req_buffer_t *buf, uint32_t operation)
{
    // For deletes the status pointers are null, and bfd_sessmgr_add_to_retry_db looks at them for
    // creates alone.
    for (uint32_t i = 0; i < buf->count; i++)
        bfd_sessmgr_add_to_retry_db(buf->entries[i], buf->status[i], buf->session_vrf[i], operation);
}

// Returns the result of the call as a whole. Refusals of single entries go to the retry tree and
// still give 0. Once a batch is handled the buffer is empty and its status pointers are gone.
ekkono bfd_sessmgr_send_create_batch(bfd_sessmgr_req_buffer_t *buf)
{
    if (!bsm.initialised)
        return 0;
    BSM_DEBUG(BSM_DBG_CREATE, "%s: Send batch of %u  to BFD server", buf->count);
    if (buf->count == 0)
        return 0;
    // One answer per entry, zeroed, so an entry the server leaves untouched reads as taken.
    auto *status = static_cast<uint32_t *>(calloc(buf->count, sizeof(uint32_t)));
    if (status == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out Of Memory allocating status in create_batch");
        buf->clear();
        return (ekkono)-1;
    }
    ekkono rc;
    // Without a binding the requests are kept, not lost: each goes to the retry tree, and the
    // caller gets BFD_SESSMGR_ENOTBOUND.
    if (!bsm.bind_done) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s, Error in create session, bind not yet done");
        rc = BFD_SESSMGR_ENOTBOUND;
        retry_all(buf, BSM_RETRY_CREATE);
    } else {
        BSM_DEBUG(BSM_DBG_CREATE, "%s: v3 Create session");
        rc = bfd_api_session_create_v3(buf->count, buf->entries, status);
        if (rc != 0) {
            BSM_DEBUG(BSM_DBG_RETRY, "%s: Retry create all sessions");
            retry_all(buf, BSM_RETRY_CREATE);
        }
        // The answers are read only when the call itself succeeded; after a failed call every
        // entry already waits in the tree.
        for (uint32_t i = 0; rc == 0 && i < buf->count; i++) {
            if (status[i] == 0) {
                create_taken(buf, i);
            } else if (status[i] == BFD_API_ERR_UNSUPPORTED_INTERFACE) {
                BSM_DEBUG(BSM_DBG_ERROR, "%s: Unsupported session");
                bfd_sessmgr_unsupported_interface(status[i], buf->entries[i].ifh);
            } else {
                BSM_DEBUG(BSM_DBG_RETRY, "%s: Retry create one session");
                bfd_sessmgr_add_to_retry_db(buf->entries[i], buf->status[i], buf->session_vrf[i], BSM_RETRY_CREATE);
            }
        }
    }
    free(status);
    buf->clear();
    return rc;
}

// Unlike the create batch, a failed call still returns 0, because its entries are waiting in the
// retry tree. Nonzero is returned only when the status array cannot be allocated. The binding is
// not tested here; the server call reports the failure.
ekkono bfd_sessmgr_send_delete_batch(bfd_sessmgr_req_buffer_t *buf, int unconfig)
{
    if (buf->count == 0)
        return 0;
    auto *status = static_cast<uint32_t *>(calloc(buf->count, sizeof(uint32_t)));
    if (status == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Out of Memory allocating status for delete batch");
        buf->clear();
        return (ekkono)-1;
    }
    // The kind of delete is stored with the retry entry, so that the walk repeats the same server
    // call.
    uint32_t operation = unconfig ? BSM_RETRY_DELETE_UNCONFIG : BSM_RETRY_DELETE;
    ekkono rc;
    if (unconfig) {
        BSM_DEBUG(BSM_DBG_DELETE, "%s: Send delete unconfig v3 batch of %u to BFD server", buf->count);
        rc = bfd_api_session_delete_unconfig_v3(buf->count, buf->entries, status);
    } else {
        BSM_DEBUG(BSM_DBG_DELETE, "%s: Send delete v3 batch of %u to BFD server", buf->count);
        rc = bfd_api_session_delete_v3(buf->count, buf->entries, status);
    }
    if (rc != 0) {
        BSM_DEBUG(BSM_DBG_RETRY, "%s: Retry delete all session");
        retry_all(buf, operation);
    }
    for (uint32_t i = 0; rc == 0 && i < buf->count; i++) {
        // A session the server does not know is already in the wanted state, so it counts as
        // deleted.
        if (status[i] == BFD_API_STATUS_NO_SESSION) {
            BSM_DEBUG(BSM_DBG_DELETE, "%s: Entry does not exist");
        } else if (status[i] != 0) {
            BSM_DEBUG(BSM_DBG_RETRY, "%s: Retry delete one session");
            // No state pointer is passed: remove_iface has already freed the interface entry.
            bfd_sessmgr_add_to_retry_db(buf->entries[i], nullptr, buf->session_vrf[i], operation);
        }
    }
    free(status);
    buf->clear();
    return 0;
}

// --- Retry tree ----------------------------------------------------------------------------------------

static void start_retry_timer(void)
{
    // A running timer is left alone. Restarting it on each refusal would push the expiry back as
    // long as refusals keep coming. Without a leaf the entries just stay in the tree.
    if (bsm.retry_leaf == nullptr || qtm_timer_leaf_running(bsm.retry_leaf))
        return;
    BSM_DEBUG(BSM_DBG_RETRY, "%s: Start retry timer from add_to_retry_db");
    struct timespec t = {BSM_RETRY_SECONDS, 0};
    (void)qtm_timer_leaf_start(bsm.retry_leaf, &t);
}

void bfd_sessmgr_add_to_retry_db(const bfd_api_session_entry_t &entry, uint32_t *status, uint32_t session_vrf,
                                 uint32_t operation)
{
    bfd_sessmgr_retry_t r;
    // The session's VRF is passed separately because a single-hop request carries none, yet
    // sessions in different VRFs wait under different keys.
    r.key = bfd_sessmgr_retry_key(entry, session_vrf);
    r.interval = entry.interval;
    r.multiplier = entry.multiplier;
    r.multihop = entry.kind == BFD_API_KIND_IPV4_MULTIHOP || entry.kind == BFD_API_KIND_IPV6_MULTIHOP;
    r.operation = operation;
    if (operation == BSM_RETRY_CREATE) {
        if (status != nullptr)
            mark_waiting(status);
        else
            for_each_peer_entry(entry, [](bfd_sessmgr_iface_t *f) { mark_waiting(&f->state); });
    }
    // The first entry for a key stays and keeps its timers and operation. That is why add_iface
    // and update_timers remove a waiting entry before they ask again.
    if (!bsm.retries.emplace(r.key, r).second) {
        BSM_DEBUG(BSM_DBG_RETRY, "%s: AVL insert failed for retry node");
        return;
    }
    start_retry_timer();
}

void bfd_sessmgr_remove_retry(const bsm_retry_key &key)
{
    bsm.retries.erase(key);
}

// The request entry a retry entry stands for.
static bfd_api_session_entry_t retry_entry(const bfd_sessmgr_retry_t &r)
{
    // Gives the same request that fill_entry made. A multihop request has a VRF and no interface;
    // a single-hop one has an interface and no VRF, although its retry key holds the session's
    // VRF.
    bfd_api_session_entry_t e;
    memset(&e, 0, sizeof(e));
    e.kind = r.key.kind;
    e.ifh = r.multihop ? 0 : r.key.ifh;
    e.vrf_id = r.multihop ? r.key.vrf_id : 0;
    e.dest = r.key.dest;
    e.src = r.key.src;
    e.interval = r.interval;
    e.multiplier = r.multiplier;
    e.af = r.key.dest.family;
    return e;
}

void bfd_sessmgr_walk_retry_db(void)
{
    BSM_DEBUG(BSM_DBG_RETRY, "%s: Walk retry db start");
    bfd_sessmgr_req_buffer_t bufs[3];  // by operation
    for (auto it = bsm.retries.begin(); it != bsm.retries.end();) {
        const bfd_sessmgr_retry_t &r = it->second;
        // The operation is used as an index into bufs, so a value past the last one must not get
        // that far.
        if (r.operation > BSM_RETRY_DELETE_UNCONFIG) {
            it = bsm.retries.erase(it);
            continue;
        }
        // The state pointer is null, so create_taken finds the entries through their peer node.
        if (bfd_sessmgr_add_entry_to_buffer(&bufs[r.operation], retry_entry(r), nullptr, r.key.vrf_id) != 0) {
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed bfd_sessmgr_add_to_buffer");
            ++it;
            continue;
        }
        // Taken out before the batches are sent. Refused entries are then inserted afresh by
        // bfd_sessmgr_add_to_retry_db, which also starts the timer again.
        it = bsm.retries.erase(it);
    }
    BSM_DEBUG(BSM_DBG_RETRY, "%s: Walk retry db end now send sessions to BFD");
    // A key holds one operation at a time, so no key is in two of these batches.
    ekkono rc1 = bfd_sessmgr_send_create_batch(&bufs[BSM_RETRY_CREATE]);
    ekkono rc2 = bfd_sessmgr_send_delete_batch(&bufs[BSM_RETRY_DELETE], 0);
    ekkono rc3 = bfd_sessmgr_send_delete_batch(&bufs[BSM_RETRY_DELETE_UNCONFIG], 1);
    if (rc1 != 0 || rc2 != 0 || rc3 != 0)
        BSM_DEBUG(BSM_DBG_ERROR,
                  "%s: Error %s when sending create/delete sessions to BFD in retry walk: rc1- %s, rc2- %s",
                  ekko_strerror(rc1), ekko_strerror(rc2), ekko_strerror(rc3));
}

void bfd_sessmgr_service_retry_timer(void)
{
    BSM_DEBUG(BSM_DBG_RETRY, "%s: Service the retry timer");
    bfd_sessmgr_walk_retry_db();
    // This is where a delayed end of replay goes out: the walk has just sent what was waiting, and
    // the tree is empty if the server took it.
    ekkono rc = bfd_sessmgr_check_and_send_end_of_replay();
    if (rc != 0)
        BSM_DEBUG(BSM_DBG_ERROR, "%s, end of replay failed:%s", ekko_strerror(rc));
}

static void retry_pulse(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    if (bsm.timer_tree == nullptr)
        return;
    while (qtm_timer_leaf_t *leaf = qtm_timer_tree_first_expired(bsm.timer_tree))
        if (qtm_timer_leaf_get_type(leaf) == BSM_TIMER_RETRY)
            bfd_sessmgr_service_retry_timer();
}

// A failure to get the pulse or its event is an error. A missing timer tree or leaf is only logged
// and 0 is returned; start_retry_timer then finds no leaf and does nothing.
ekkono bfd_sessmgr_register_timer_handle(void)
{
    bsm.timer_pulse = event_async_attach(bfd_sessmgr_client_evm, BSM_TIMER_PULSE_PRIORITY, retry_pulse, nullptr);
    event_sigevent_t sev;
    // Both failures share one exit: the release function detaches the pulse only if it is not
    // negative.
    if (bsm.timer_pulse < 0 || event_init_sigevent(bfd_sessmgr_client_evm, bsm.timer_pulse, 0, 0, &sev) != 0) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed event_init_event");
        bfd_sessmgr_release_timer_handle();
        return BFD_SESSMGR_EINVAL;
    }
    bsm.timer_tree = qtm_timer_tree_new(&sev, 0);
    if (bsm.timer_tree == nullptr) {
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed qtm_timer_tree_new");
        return 0;
    }
    bsm.retry_leaf = qtm_timer_leaf_new(bsm.timer_tree, nullptr, BSM_TIMER_RETRY, nullptr);
    if (bsm.retry_leaf == nullptr)
        BSM_DEBUG(BSM_DBG_ERROR, "%s: Failed qtm_timer_leaf_new");
    return 0;
}

// Goes in reverse order of creation: the leaf belongs to the tree, and the tree signals through
// the pulse. The reset at the end lets a second call pass through without effect.
void bfd_sessmgr_release_timer_handle(void)
{
    if (bsm.retry_leaf != nullptr)
        qtm_timer_leaf_free(bsm.retry_leaf);
    if (bsm.timer_tree != nullptr)
        qtm_timer_tree_free(bsm.timer_tree);
    if (bsm.timer_pulse >= 0)
        (void)event_async_detach(bfd_sessmgr_client_evm, bsm.timer_pulse);
    bsm.retry_leaf = nullptr;
    bsm.timer_tree = nullptr;
    bsm.timer_pulse = -1;
}

// --- State changes ---------------------------------------------------------------------------------------

// The request kind of a state change's kind, or 0.
static uint32_t request_kind(uint32_t event_kind)
{
    // Events and requests number their kinds separately, and the peer nodes are keyed by the
    // request kind.
    switch (event_kind) {
    case BFD_API_EVENT_IPV4_SINGLEHOP:
        return BFD_API_KIND_IPV4_SINGLEHOP;
    case BFD_API_EVENT_IPV6_SINGLEHOP:
        return BFD_API_KIND_IPV6_SINGLEHOP;
    case BFD_API_EVENT_IPV4_MULTIHOP:
        return BFD_API_KIND_IPV4_MULTIHOP;
    case BFD_API_EVENT_IPV6_MULTIHOP:
        return BFD_API_KIND_IPV6_MULTIHOP;
    default:
        return 0;
    }
}

static void entry_up(bfd_sessmgr_session_t *s, bfd_sessmgr_iface_t *f, std::vector<pending_report> *out)
{
    // A repeated up must not count the same entry twice in bsm_num_sessionup.
    if (f->state == BSM_IFACE_UP)
        return;
    BSM_DEBUG(BSM_DBG_CREATE, "%s: session up for iface ifh = 0x%x", f->ifh);
    f->state = BSM_IFACE_UP;
    f->up_cnt++;
    s->up_cnt++;
    s->bsm_num_sessionup++;
    bool all = bsm.policy == BFD_SESSMGR_POLICY_ALL_IFACES;
    // With policy 1 and three interfaces, the first two ups bring the count to 2 and stay silent;
    // the third makes it 3 and gives the event. Under another policy the first up gives it, and
    // later ones find the state already up.
    if (s->reported_state != BFD_SESSMGR_STATE_UP && (!all || s->bsm_num_sessionup == s->bsm_num_ifaces)) {
        BSM_DEBUG(BSM_DBG_CREATE, "%s %d: Sending session up notification", __LINE__);
        s->reported_state = BFD_SESSMGR_STATE_UP;
        out->push_back({s->ll_ifh, s->dest, s->cookie, BFD_SESSMGR_EVENT_UP});
    }
}

static void entry_down(bfd_sessmgr_session_t *s, bfd_sessmgr_iface_t *f, uint32_t event,
                       std::vector<pending_report> *out)
{
    // Down and admin down lead to the same entry state, so the second of the two is ignored, even
    // if its event differs.
    if (f->state == BSM_IFACE_DOWN)
        return;
    BSM_DEBUG(BSM_DBG_DELETE, "%s: Session down (%s) for ifh = 0x%x",
              event == BFD_SESSMGR_EVENT_DOWN ? "down" : "unconfig", f->ifh);
    // Read before the state is overwritten, as it decides whether the count goes down.
    bool was_up = f->state == BSM_IFACE_UP;
    f->state = BSM_IFACE_DOWN;
    f->down_cnt++;
    s->down_cnt++;
    if (was_up)
        s->bsm_num_sessionup--;
    else
        BSM_DEBUG(BSM_DBG_DELETE, "%s: interface 0x%x was not up", f->ifh);
    // A session that was not reported up has no down to report; this also keeps the second failing
    // interface from repeating the event.
    if (s->reported_state != BFD_SESSMGR_STATE_UP)
        return;
    bool all = bsm.policy == BFD_SESSMGR_POLICY_ALL_IFACES;
    // With two entries up under a policy other than 1, the first down leaves a count of 1 and is
    // kept quiet; the second leaves 0 and is reported.
    if (!all && s->bsm_num_sessionup != 0)
        return;
    BSM_DEBUG(BSM_DBG_DELETE, all ? "%s: ending session DOWN notification" : "%s: Sending session down notification");
    // The event value itself is stored as the state, so bfd_sessmgr_session_get can tell an
    // unconfig from a plain down.
    s->reported_state = event;
    out->push_back({s->ll_ifh, s->dest, s->cookie, event});
}

// States other than these three change nothing.
static void apply_state(bfd_sessmgr_session_t *s, bfd_sessmgr_iface_t *f, uint32_t state,
                        std::vector<pending_report> *out)
{
    if (state == BFD_API_STATE_UP)
        entry_up(s, f, out);
    else if (state == BFD_API_STATE_DOWN)
        entry_down(s, f, BFD_SESSMGR_EVENT_DOWN, out);
    else if (state == BFD_API_STATE_ADMIN_DOWN)
        entry_down(s, f, BFD_SESSMGR_EVENT_UNCONFIG, out);
}

int bfd_sessmgr_statechange_callback(bfd_api_event_info_t *info)
{
    // This event concerns no session: address and handle are zero, and the cookie argument points
    // at the event value inside `info`, so the client may read it only during the callback.
    if (info->kind == BFD_API_EVENT_REBIND) {
        struct ip_addr zero;
        memset(&zero, 0, sizeof(zero));
        if (bfd_sessmgr_callback_function != nullptr)
            bfd_sessmgr_callback_function(0, zero, &info->event, BFD_SESSMGR_EVENT_REBIND);
        return 0;
    }
    uint32_t kind = request_kind(info->kind);
    if (kind == 0)
        return BFD_SESSMGR_EINVAL;
    bool multihop = kind == BFD_API_KIND_IPV4_MULTIHOP || kind == BFD_API_KIND_IPV6_MULTIHOP;
    // Must be filled like peer_key_of does: interface for single-hop, VRF and source for multihop.
    // A field set on one side alone would make the lookup miss.
    bsm_peer_key key;
    key.kind = kind;
    key.dest = info->dest;
    if (multihop) {
        key.vrf_id = info->vrf_id;
        key.src = info->src;
    } else {
        key.ifh = info->key.ifh;
    }
    bfd_sessmgr_intf_node_t *node = bfd_sessmgr_find_peer(key);
    if (node == nullptr) {
        if (multihop)
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Did not find an session entry for dest %xsrc:%x, vrf:0x%x",
                      (unsigned)info->dest.addr[0], (unsigned)info->src.addr[0], info->vrf_id);
        else
            BSM_DEBUG(BSM_DBG_ERROR, "%s: Did not find ifh = 0x%x in avl when notified by BFD", info->key.ifh);
        return 2;
    }
    // Events are gathered first because a callback may delete sessions, which would free the links
    // this loop walks.
    std::vector<pending_report> reports;
    for (auto *l = static_cast<bfd_sessmgr_session_if_t *>(bsm_list_first(&node->sessions)); l != nullptr;
         l = static_cast<bfd_sessmgr_session_if_t *>(yq_list_next(l))) {
        // A multihop session's state is carried by its first interface.
        if (multihop && bsm_list_first(&l->session->ifaces) != l->iface)
            continue;
        apply_state(l->session, l->iface, info->state, &reports);
    }
    // The callback pointer is tested again for each event, as the client may clear it from within
    // the callback before.
    for (const pending_report &r : reports)
        if (bfd_sessmgr_callback_function != nullptr)
            bfd_sessmgr_callback_function(r.ifh, r.dest, r.cookie, r.event);
    return 0;
}
