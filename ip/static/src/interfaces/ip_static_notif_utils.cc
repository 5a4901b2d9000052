// Notification request queue: registrations and notifications towards the table registry
// and the interface manager, drained by a self-posted pulse.
//
// Nothing that a platform client tells the process, and no registration the
// process wants to make, is acted on where it arises: each becomes a request
// on one first-in first-out queue. The first request queued after a pass
// posts one pulse to the process's own event manager; its pass takes exactly
// the requests counted at its start (what the handlers queue meanwhile waits
// for the next pulse), then closes the five registration batches, so that a
// burst of registrations leaves in as few messages as possible.
#include "ip_static_notif_utils.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <vector>

#include "adrp_al.h"
#include "ip_static_debug.h"
#include "ip_static_fridb.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_msg.h"
#include "ip_static_record_pool.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "vtr.h"

// Holds what event_async_attach returned for the pulse handler and stays -1 until an attach has
// succeeded. Posting a pulse needs both this code and ip_static_evm, which are set together.
int ip_static_pulse_code = -1;
event_manager_t *ip_static_evm;
// 1 from the moment a pulse has been sent until its handler starts, otherwise 0. It tells an
// enqueue whether a pass is already on its way.
uint32_t ip_static_pulse_done;

// Singly linked through next, with head the oldest request. Head and tail are either both null or
// both set, and count is the length of the chain; the pass trusts count to decide how many
// requests it takes.
static struct {
    ip_static_req_td *head;
    ip_static_req_td *tail;
    uint32_t count;
} ip_static_req_queue;

#define NOTIF_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NOTIF_EVENTS, __VA_ARGS__)

// Starts with an empty queue and attaches the pulse handler. The queue's pointers are simply reset
// and nothing on it is freed, so this has to run before the first request is queued. The result is
// 0 whether or not the attach worked; a failure shows only in the trace and leaves the pulse code
// and event manager as they were.
ekkono ip_static_notif_init(event_manager_t *event_manager)
{
    ip_static_req_queue.head = nullptr;
    ip_static_req_queue.tail = nullptr;
    ip_static_req_queue.count = 0;
    int code = event_async_attach(event_manager, 128, ip_static_notif_pulse_handler, nullptr);
    if (code == -1) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_NOTIF_ASYNC_ATTACH);
        NOTIF_DEBUG("NOTIF, event_async_attach failed");
        return 0;
    }
    ip_static_pulse_code = code;
    ip_static_evm = event_manager;
    return 0;
}

// Counts the requests not yet taken. The one being handled is already off the queue and is not
// included.
uint32_t ip_static_req_queue_count(void)
{
    return ip_static_req_queue.count;
}

// --- Enqueue ------------------------------------------------------------------

static void ip_static_req_append(ip_static_req_td *req)
{
    // A null tail means an empty queue, so the element becomes the head as well. Its next must
    // already be null on arrival, because neither this function nor ip_static_req_enqueue sets it
    // and the chain's end is recognised by it.
    if (ip_static_req_queue.tail != nullptr)
        ip_static_req_queue.tail->next = req;
    else
        ip_static_req_queue.head = req;
    ip_static_req_queue.tail = req;
    ip_static_req_queue.count++;
}

// Unlinks the oldest request and hands it to the caller, who then has to free it. An empty queue
// gives null and leaves the count alone.
static ip_static_req_td *ip_static_req_take(void)
{
    ip_static_req_td *req = ip_static_req_queue.head;
    if (req == nullptr)
        return nullptr;
    ip_static_req_queue.head = req->next;
    // When the last element leaves, tail has to be cleared too. Otherwise the next append would
    // write its link into an element that the pass has already freed.
    if (ip_static_req_queue.head == nullptr)
        ip_static_req_queue.tail = nullptr;
    ip_static_req_queue.count--;
    req->next = nullptr;
    return req;
}

// At most one pulse is outstanding; a failed send leaves the flag clear so
// that the next enqueue tries again.
static void ip_static_req_post_pulse(void)
{
    // With ten requests queued in a row, the first sends the pulse and sets the flag and the other
    // nine return here. One pass then serves all ten.
    if (ip_static_pulse_done != 0)
        return;
    int rc = event_send_async(ip_static_evm, ip_static_pulse_code, 0);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_NOTIF_SEND_ASYNC, rc);
        NOTIF_DEBUG("NOTIF, Failed event send async: %s", strerror(errno));
        return;
    }
    // Set only after the send has succeeded. Set earlier, a failed send would make later enqueues
    // believe a pass was coming, and the queue would stand still.
    ip_static_pulse_done = 1;
}

// Frees the payload of a request of that type (those of types 2 and 3 are
// the registry handle itself). Interface notifications come from their pool.
static void ip_static_req_payload_free(uint32_t type, void *payload)
{
    // The release must match the allocation: interface notifications come from
    // ip_static_record_alloc, the other records from calloc in ip_static_req_payload_alloc. The
    // address lists a notification points to are not touched here; ip_static_if_notify_update
    // deals with them.
    if (type == IP_STATIC_REQ_IF_NOTIFY)
        ip_static_record_free(static_cast<ip_static_if_notify_req_td *>(payload));
    else if (type != IP_STATIC_REQ_TABLE_UNREG && type != IP_STATIC_REQ_IF_TABLE_UNREG)
        free(payload);
}

// Queues a request whose payload the caller has built. A payload record of
// this module is freed when the element cannot be allocated.
static ekkono ip_static_req_enqueue(uint32_t type, void *payload, bool owned_payload)
{
    // The queue element itself comes from the record pool whatever the type of request, and the
    // pass gives it back there once the request is handled.
    auto *req = ip_static_record_alloc<ip_static_req_td>();
    if (req == nullptr) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_NOTIF_REQ_ALLOC, IP_STATIC_ERR_NO_MEMORY);
        NOTIF_DEBUG("NOTIF, Failed to alloc mem for req data");
        // Callers pass false when the payload is a registry handle, and also for interface
        // notifications, where the caller still has address lists to release before the record
        // goes.
        if (owned_payload)
            ip_static_req_payload_free(type, payload);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    req->type = type;
    req->payload = payload;
    ip_static_req_append(req);
    // The pulse's outcome does not reach the caller. The request is on the queue by now and stays
    // there, so 0 means queued and not that a pass has been scheduled.
    ip_static_req_post_pulse();
    return 0;
}

// The memory is zeroed, so fields an enqueue function leaves alone read as 0. It is released with
// free() by ip_static_req_payload_free.
template <typename T>
static T *ip_static_req_payload_alloc(void)
{
    return static_cast<T *>(calloc(1, sizeof(T)));
}

// The name is copied into the request, so the caller's string has to last only for this call. The
// result says whether the request was queued; the registration itself happens in a later pass and
// its outcome is not reported back.
ekkono ip_static_intf_reg_enqueue(const char *ifname, uint32_t family, bool reg)
{
    auto *p = ip_static_req_payload_alloc<ip_static_intf_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s in IF reg enqueue", ifname);
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_INTF_REG_ALLOC, ifname,
                        IP_STATIC_ERR_NO_MEMORY);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    ip_static_copy_str(p->ifname, sizeof(p->ifname), ifname);
    p->family = family;
    p->reg = reg;
    return ip_static_req_enqueue(IP_STATIC_REQ_INTF_REG, p, true);
}

// No payload is allocated: the registry handle itself travels in the payload pointer and is cast
// back in ip_static_req_handle. That round trip keeps the full 64 bits only where pointers are
// that wide.
ekkono ip_static_table_unreg_enqueue(uint64_t handle)
{
    return ip_static_req_enqueue(IP_STATIC_REQ_TABLE_UNREG, reinterpret_cast<void *>(handle), false);
}

// Like the table variant, it carries the handle in the payload pointer. A handle of 0 means there
// is nothing to unregister and counts as success without a request; the table variant makes no
// such check and queues what it is given.
ekkono ip_static_if_table_unreg_enqueue(uint64_t handle)
{
    if (handle == 0)
        return 0;
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_UNREG, reinterpret_cast<void *>(handle), false);
}

// Both names are copied into the request, so the caller may release its own strings as soon as
// this returns.
ekkono ip_static_table_reg_enqueue(const char *vrf, const char *table, uint32_t afi, uint32_t safi)
{
    auto *p = ip_static_req_payload_alloc<ip_static_table_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s, %s in table CB enque", vrf, table);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    p->afi = afi;
    p->safi = safi;
    ip_static_copy_str(p->vrf_name, sizeof(p->vrf_name), vrf);
    ip_static_copy_str(p->table_name, sizeof(p->table_name), table);
    return ip_static_req_enqueue(IP_STATIC_REQ_TABLE_REG, p, true);
}

// Binds an interface to a table in a later pass. Handle, name and table id are captured now, so
// the request reflects the values at the time of the call even if the interface changes before the
// pass.
ekkono ip_static_if_table_reg_enqueue(uint32_t ifhandle, const char *ifname, uint32_t tableid)
{
    auto *p = ip_static_req_payload_alloc<ip_static_if_table_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x in IF Table reg enqueue", ifhandle);
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_IFTB_REG_ALLOC, ifhandle);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    p->tableid = tableid;
    p->ifhandle = ifhandle;
    ip_static_copy_str(p->ifname, sizeof(p->ifname), ifname);
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_REG, p, true);
}

// With enqueue nonzero the notification waits for a pass, and the result only says whether it was
// queued. With enqueue 0 the whole handling has run by the time this returns, and the result is
// the handler's. ip_static_process_if_table_event depends on the second form, as it goes on to
// update sets that the handling reads.
ekkono ip_static_if_notify_enqueue(uint32_t family, const char *ifname, uint32_t ifhandle, uint16_t iftype,
                                   void *prev_addr, void *curr_addr, uint32_t tableid, uint32_t safi, uint32_t event,
                                   uint32_t im_state, uint8_t attr, uint32_t change_type, uint32_t enqueue)
{
    // A notification handled at once (a registry binding) needs no request
    // of its own: its lists may be the representative's own, which no
    // failure here may free.
    ip_static_if_notify_req_td now{};
    // Queued, the lists are the request's from here; a request that cannot
    // be made frees them, except a registry removal's, which the
    // representative owns.
    auto drop_lists = [&] {
        // Change type 2 is NOTIF_CHANGE_TABLE_REMOVE, the same case in which
        // ip_static_if_notify_update leaves the lists alone. The two places have to agree on who
        // owns the lists.
        if (change_type == 2)
            return;
        if (curr_addr != nullptr)
            adrp_al_c_free(static_cast<adrp_al_t *>(curr_addr));
        // One list may be passed as both previous and current, and comparing the pointers keeps it
        // from being freed twice.
        if (prev_addr != nullptr && prev_addr != curr_addr)
            adrp_al_c_free(static_cast<adrp_al_t *>(prev_addr));
    };
    // Only the queued form allocates. The immediate form uses the record on this stack frame, so
    // the null check below can fail for queued notifications alone.
    auto *p = enqueue != 0 ? ip_static_record_alloc<ip_static_if_notify_req_td>() : &now;
    if (p == nullptr) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IP_STATIC_STEP_NOTIF_NOTIFY_ALLOC, IP_STATIC_ERR_NO_MEMORY);
        NOTIF_DEBUG("NOTIF, Failed to alloc mem for notif data");
        drop_lists();
        return IP_STATIC_ERR_NO_MEMORY;
    }
    p->tableid = tableid;
    ip_static_copy_str(p->ifname, sizeof(p->ifname), ifname);
    p->ifhandle = ifhandle;
    p->iftype = iftype;
    p->event = event;
    p->attr = attr;
    p->change_type = change_type;
    p->im_state = im_state;
    p->family = (uint8_t)family;
    p->curr_addr = curr_addr;
    p->prev_addr = prev_addr;
    p->safi = safi;
    if (enqueue != 0) {
        // Passing false keeps the record alive when queueing fails. The lists are then dropped
        // first and the record is given back here, once; with true it would already have been
        // freed inside the call.
        ekkono rc = ip_static_req_enqueue(IP_STATIC_REQ_IF_NOTIFY, p, false);
        if (rc != 0) {
            drop_lists();
            ip_static_record_free(p);
        }
        return rc;
    }
    // Goes through the handler table just as a queued request does, so a replaced handler sees
    // both forms.
    return ip_static_req_handlers.if_notify_update(p);
}

// Carries a registry event about one interface and one table. A table id of 0 in a removal stands
// for all of the interface's tables of that safi.
ekkono ip_static_if_table_cb_enqueue(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi,
                                     uint32_t change)
{
    auto *p = ip_static_req_payload_alloc<ip_static_if_table_cb_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x, %x in if table CB enque", ifhandle, tableid);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    p->afi = afi;
    p->safi = safi;
    p->tableid = tableid;
    p->ifhandle = ifhandle;
    p->change = change;
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_CB, p, true);
}

// Keeps copies of the names together with the ids and the registry handle, so the table callback
// can run in a later pass without going back to whoever reported the event.
ekkono ip_static_table_cb_enqueue(uint32_t event, const char *vrf, uint32_t vrfid, const char *table,
                                  uint32_t tableid, uint32_t afi, uint32_t safi, uint64_t handle)
{
    auto *p = ip_static_req_payload_alloc<ip_static_table_cb_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s, %s in table CB enque", vrf, table);
        return IP_STATIC_ERR_NO_MEMORY;
    }
    p->event = event;
    p->afi = afi;
    p->safi = safi;
    p->tableid = tableid;
    p->vrfid = vrfid;
    ip_static_copy_str(p->vrf_name, sizeof(p->vrf_name), vrf);
    ip_static_copy_str(p->table_name, sizeof(p->table_name), table);
    p->handle = handle;
    return ip_static_req_enqueue(IP_STATIC_REQ_TABLE_CB, p, true);
}

// --- The pass -----------------------------------------------------------------

ekkono (*ip_static_notif_topology_event_fn)(const ip_static_topology_event_args_td *) = ip_static_topology_event;

// The pass reaches its handlers through this table, so exchanging an entry redirects the work
// without touching the queue. Entries are called without a null check, so each one has to be set.
// The finish entries run at the end of a pass, not per request.
ip_static_req_handlers_td ip_static_req_handlers = {
    .interface_register = ip_static_interface_register,
    .table_unregister = ip_static_table_unregister,
    .if_table_unregister = ip_static_if_table_unregister,
    .table_register = ip_static_table_register,
    .if_table_register = ip_static_if_table_register,
    .if_notify_update = ip_static_if_notify_update,
    .if_table_event = ip_static_process_if_table_event,
    .table_callback = ip_static_table_process_callback,
    .table_reg_finish = ip_static_table_reg_finish,
    .table_unreg_finish = ip_static_table_unreg_finish,
    .interface_reg_finish = ip_static_interface_reg_batch_finish,
    .if_table_reg_finish = ip_static_if_table_reg_finish,
    .if_table_unreg_finish = ip_static_if_table_unreg_finish,
};


static void ip_static_req_handle_if_table_cb(ip_static_if_table_cb_req_td *p)
{
    // Only the low eight bits of afi are passed on, so 0x0102 would arrive as 2. A failing result
    // is traced and the event is then dropped; it is not queued again.
    ekkono rc = ip_static_req_handlers.if_table_event(p->afi & 0xFFu, p->ifhandle, p->tableid, p->safi, p->change);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_PROCESSING_NOT_DONE_IFTB, p->ifhandle, p->tableid, p->change, rc);
        NOTIF_DEBUG("NOTIF, Processing not done for the IFTB  event for ifh %x, table %x, change %d  - %s",
                    p->ifhandle, p->tableid, (int)p->change, ekko_strerror(rc));
    }
}

// Runs one request and then releases its payload. Handlers only borrow the payload, so one that
// wants to keep a name or record has to copy it. Their results are discarded, except that an
// interface-table event's failure is traced.
static void ip_static_req_handle(ip_static_req_td *req)
{
    void *payload = req->payload;
    switch (req->type) {
    case IP_STATIC_REQ_INTF_REG:
        (void)ip_static_req_handlers.interface_register(static_cast<ip_static_intf_reg_req_td *>(payload));
        break;
    case IP_STATIC_REQ_TABLE_UNREG:
        (void)ip_static_req_handlers.table_unregister(reinterpret_cast<uint64_t>(payload));
        // Returns without going on to the release below, because the payload is a handle value and
        // not memory.
        return;
    case IP_STATIC_REQ_IF_TABLE_UNREG:
        (void)ip_static_req_handlers.if_table_unregister(reinterpret_cast<uint64_t>(payload));
        return;
    case IP_STATIC_REQ_TABLE_REG: {
        auto *p = static_cast<ip_static_table_reg_req_td *>(payload);
        (void)ip_static_req_handlers.table_register(p->vrf_name, p->table_name, p->afi, p->safi);
        break;
    }
    case IP_STATIC_REQ_IF_TABLE_REG: {
        auto *p = static_cast<ip_static_if_table_reg_req_td *>(payload);
        (void)ip_static_req_handlers.if_table_register(p->ifhandle, p->ifname, p->tableid);
        break;
    }
    case IP_STATIC_REQ_IF_NOTIFY:
        (void)ip_static_req_handlers.if_notify_update(static_cast<ip_static_if_notify_req_td *>(payload));
        break;
    case IP_STATIC_REQ_IF_TABLE_CB:
        ip_static_req_handle_if_table_cb(static_cast<ip_static_if_table_cb_req_td *>(payload));
        break;
    case IP_STATIC_REQ_TABLE_CB:
        (void)ip_static_req_handlers.table_callback(static_cast<ip_static_table_cb_req_td *>(payload));
        break;
    default:
        // An unknown type has no payload of ours to free.
        return;
    }
    ip_static_req_payload_free(req->type, payload);
}

// Runs once per pass whatever the requests were, so a batch may well be empty when its finish
// handler is called. The results are discarded, and a failure in one batch does not keep the
// others from being sent.
static void ip_static_req_finish_batches(void)
{
    (void)ip_static_req_handlers.table_reg_finish();
    (void)ip_static_req_handlers.table_unreg_finish();
    (void)ip_static_req_handlers.interface_reg_finish();
    (void)ip_static_req_handlers.if_table_reg_finish();
    (void)ip_static_req_handlers.if_table_unreg_finish();
}

void ip_static_notif_pulse_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    // Cleared first: a request queued by a handler below posts a new pulse.
    ip_static_pulse_done = 0;

    // Fixed before the loop. With three requests waiting and the first one queueing another, n
    // stays 3 and the fourth is left for the pulse it has just posted. Reading the live count
    // instead could keep the pass going for as long as handlers queue more work.
    uint32_t n = ip_static_req_queue.count;
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_QUEUE_SIZE, n);
    NOTIF_DEBUG("NOTIF, queue size is %d", (int)n);

    for (uint32_t i = 0; i < n; i++) {
        ip_static_req_td *req = ip_static_req_take();
        // Reached only if the count is ahead of the chain. The loop still ends, since n does not
        // change.
        if (req == nullptr) {
            ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_NOTIF_NULL_REQ);
            NOTIF_DEBUG("NOTIF, Received NULL req data");
            continue;
        }
        ip_static_req_handle(req);
        // Gives back the queue element only; ip_static_req_handle has already released the
        // payload. The element was unlinked before handling, so requests queued by the handler
        // never link to it.
        ip_static_record_free(req);
    }
    ip_static_req_finish_batches();
}

// --- Interface notifications --------------------------------------------------
//
// Both the interface manager's notifications (request 6) and the registry's
// interface-table events (request 7) become one notification record, which
// keeps the interface's representative up to date and is handled once for
// every table the interface belongs to. A set that is walked is detached
// from the representative first, and the representative is looked up again
// afterwards: the handling of one table may delete or replace it.

// Change types of a notification record.
enum { NOTIF_CHANGE_IM = 0, NOTIF_CHANGE_TABLE_ADD = 1, NOTIF_CHANGE_TABLE_REMOVE = 2 };
// Interface-manager events.
enum { NOTIF_IM_CREATE = 1, NOTIF_IM_UPDATE = 2, NOTIF_IM_DELETE = 3 };
// Address change of one notif_addr_t.
enum { NOTIF_ADDR_ADDED = 1, NOTIF_ADDR_REMOVED = 2 };

// An afi of 1 selects the IPv4 default unicast table and any other value the IPv6 one.
static uint32_t ip_static_notif_dflt_table(uint32_t afi)
{
    return afi == 1 ? vtr_c_tbl_id_ipv4_ucast_dflt() : vtr_c_tbl_id_ipv6_ucast_dflt();
}

// Adds one address to the record's chain, copying the address. Entries go in at the tail, so the
// per-table handling sees them in the order they were added. The record must start out with null
// head and tail, and ip_static_if_addr_free_all releases the chain.
ekkono ip_static_if_addr_insert_by_val(notif_if_record_t *record, const ip_static_addr_td *addr, uint8_t prefix_len,
                                       uint32_t tag, uint32_t prefix_sid, uint32_t change)
{
    auto *a = static_cast<notif_addr_t *>(calloc(1, sizeof(notif_addr_t)));
    if (a == nullptr) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IP_STATIC_STEP_NOTIF_ADDR_ALLOC);
        NOTIF_DEBUG("NOTIF, Failed to allocate memory IF address create");
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
    }
    a->change = change;
    a->addr = *addr;
    a->prefix_len = prefix_len;
    a->tag = tag;
    // Built for IPv4, the entry stores 0 here and the caller's value is ignored.
    a->prefix_sid = IP_STATIC_AFI == 1 ? 0 : prefix_sid;
    if (record->addr_tail != nullptr)
        record->addr_tail->next = a;
    else
        record->addr_head = a;
    record->addr_tail = a;
    return 0;
}

// Reads each link before freeing its entry, then clears both ends, so the record can be filled
// again or released a second time without meeting old entries.
static void ip_static_if_addr_free_all(notif_if_record_t *record)
{
    for (notif_addr_t *a = record->addr_head, *next = nullptr; a != nullptr; a = next) {
        next = a->next;
        free(a);
    }
    record->addr_head = record->addr_tail = nullptr;
}

// Turns a request into one notification record, runs it through ip_static_if_callback and then
// settles who owns the address lists. The record lives on this stack frame, so nothing called from
// here may keep a pointer to it; its address chain is freed before returning.
ekkono ip_static_if_notify_update(ip_static_if_notify_req_td *request)
{
    notif_if_record_t record{};
    ip_static_copy_str(record.ifname, sizeof record.ifname, request->ifname);
    record.if_handle = request->ifhandle;
    record.iftype = request->iftype;
    record.event = request->event;
    record.change_type = request->change_type;
    auto *prev = static_cast<adrp_al_t *>(request->prev_addr);
    auto *curr = static_cast<adrp_al_t *>(request->curr_addr);
    // Compares the two lists while both still exist. The record carries the resulting changes to
    // every table, so the comparison is made once and not per table.
    ip_static_process_addr_attr_info(request->family, prev, curr, &record);
    record.curr_addr = curr;
    record.tableid = request->tableid;
    record.safi = request->safi;
    record.im_state = request->im_state;
    // Added with OR, not assigned, because the address comparison above may already have set bits
    // in attr.
    record.attr |= request->attr;

    ekkono rc = ip_static_if_callback(&record);

    ip_static_if_addr_free_all(&record);
    // On a registry removal the lists belong to the representative, or to the caller that asked
    // the interface manager for them, so they are left alone. This matches what
    // ip_static_if_notify_enqueue does on failure.
    if (record.change_type != NOTIF_CHANGE_TABLE_REMOVE) {
        // A table added hands on the representative's own list; unless the
        // representative took it afresh, it still holds it.
        const adrp_al_t *held =
            record.change_type == NOTIF_CHANGE_TABLE_ADD ? ip_static_ifdb_rep_addr_info(record.ifname) : nullptr;
        // Reads the record's pointer again instead of the local curr, because the callback may
        // have cleared it: ip_static_if_callback_known frees the list and sets the field to null
        // when an updated interface has no representative any more.
        if (record.curr_addr != nullptr && record.curr_addr != held)
            adrp_al_c_free(record.curr_addr);
        // The comparison with curr covers a request that names the same list twice, which has
        // either been freed just above or been kept.
        if (prev != nullptr && prev != curr && prev != held)
            adrp_al_c_free(prev);
    }
    // The request may no longer point at lists that are freed or owned elsewhere. Releasing the
    // payload afterwards therefore concerns the record alone.
    request->prev_addr = request->curr_addr = nullptr;
    return rc;
}

// The ids of a set, copied: the handling of one table may change the set.
static std::vector<uint32_t> ip_static_if_tblid_ids(const ip_static_if_tblid_td *set)
{
    // Holds plain numbers and no pointers into the set, so entries may be added, removed or freed
    // while the ids are being worked through.
    std::vector<uint32_t> ids;
    for (const ip_static_if_tblid_td *m = set; m != nullptr; m = m->next)
        ids.push_back(m->tableid);
    return ids;
}

static void ip_static_if_callback_each(const ip_static_if_tblid_td *set, notif_if_record_t *record)
{
    // The ids are collected once before the first table is handled. A table added to the set
    // meanwhile is not visited, and one removed meanwhile still is. One table's result does not
    // stop the next.
    for (uint32_t id : ip_static_if_tblid_ids(set)) {
        NOTIF_DEBUG("NOTIF, Update IF params for table id %x", id);
        (void)ip_static_if_callback_handler(id, record);
    }
}

static bool ip_static_if_tbldb_has(ip_static_if_tblid_td *set, uint32_t tableid)
{
    // An empty set is a null pointer, for which the loop does not run and the answer is false.
    ip_static_if_tblid_td *m = nullptr;
    for (m = set; m != nullptr; m = m->next)
        if (m->tableid == tableid)
            return true;
    return false;
}

// Takes an id out of a set when it is there.
static bool ip_static_if_tbldb_take(ip_static_if_tblid_td **set, uint32_t tableid)
{
    // The set is passed by address because removing its first entry changes the head. The result
    // is true only if the id was found and its removal returned 0, so false also covers a failed
    // removal.
    for (ip_static_if_tblid_td *m = *set; m != nullptr; m = m->next)
        if (m->tableid == tableid)
            return ip_static_if_tbldb_delete_tblid(set, m) == 0;
    return false;
}

// Brings the representative up to date for an interface-manager event and returns its two sets:
// confirmed holds the tables the registry has bound, requested those still asked for. Ownership
// depends on the event. After a delete the caller owns both, after an update it owns confirmed
// only, and after a create both still belong to the representative and must not be freed.
ekkono ip_static_process_im_event(ip_static_idb_td *rep, notif_if_record_t *record, ip_static_if_tblid_td **confirmed,
                                  ip_static_if_tblid_td **requested)
{
    bool is_static = ip_static_main_is_static();
    // An update for a client that is not static is left out here. ip_static_if_callback_known
    // makes it after the tables have been handled, so their handling runs before the
    // representative changes.
    if (record->event == NOTIF_IM_CREATE || record->event == NOTIF_IM_DELETE ||
        (record->event == NOTIF_IM_UPDATE && is_static))
        ip_static_ifdb_update_info(record);

    if (record->event == NOTIF_IM_CREATE && is_static) {
        // The table counts as confirmed only if it had been asked for. The default table then
        // leaves the requested set at once, while another table stays in it and is registered with
        // the rest of that set below.
        if (ip_static_if_tbldb_has(rep->fr_tblid_db, record->tableid)) {
            if (record->tableid == ip_static_notif_dflt_table(ip_static_main_get_afi()))
                (void)ip_static_if_tbldb_take(&rep->fr_tblid_db, record->tableid);
            // Guards against a second entry for the same id, which would make the walk over the
            // confirmed set handle that table twice.
            if (!ip_static_if_tbldb_has(rep->tblid_db, record->tableid))
                (void)ip_static_if_tbldb_insert_tblid(&rep->tblid_db, record->tableid);
        } else {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_SKIP_CB, record->ifname,
                            record->tableid);
            NOTIF_DEBUG("NOTIF, Skipping CB for %s with table %x", record->ifname, record->tableid);
            if (!ip_static_ifdb_is_null0(record->ifname))
                (void)ip_static_ifdb_insert_gl_handle(rep, record->if_handle);
        }
        (void)ip_static_if_table_reg_all(rep->fr_tblid_db, record->if_handle, record->ifname);
    }
    *confirmed = rep->tblid_db;
    *requested = rep->fr_tblid_db;
    // The unregistrations read both sets from the representative, so they come before the sets are
    // detached. The output pointers were taken just above and keep the chains reachable
    // afterwards.
    if (record->event == NOTIF_IM_DELETE) {
        if (is_static) {
            (void)ip_static_if_table_unreg_all(rep->tblid_db, record->if_handle);
            (void)ip_static_if_table_unreg_all(rep->fr_tblid_db, record->if_handle);
            if (rep->gl_ifh != 0)
                ip_static_ifdb_delete_gl_handle(rep);
        }
        // From here the caller holds the only references to both chains and has to free them or
        // pass them on.
        rep->tblid_db = nullptr;
        rep->fr_tblid_db = nullptr;
    } else if (record->event == NOTIF_IM_UPDATE) {
        // Only the confirmed set is detached for an update; the requested set stays where it is.
        // The caller puts the confirmed set back once the tables are done.
        rep->tblid_db = nullptr;
    }
    return 0;
}

// An interface-manager notification for an interface that has a representative.
static void ip_static_if_callback_known(ip_static_idb_td *rep, notif_if_record_t *record)
{
    // Handles the event for each confirmed table and then finds a home for the sets that
    // ip_static_process_im_event detached. A create detaches nothing, so neither branch below
    // applies and there is nothing to release.
    ip_static_if_tblid_td *confirmed = nullptr;
    ip_static_if_tblid_td *requested = nullptr;
    (void)ip_static_process_im_event(rep, record, &confirmed, &requested);
    ip_static_if_callback_each(confirmed, record);
    // The handling of a table may have deleted this representative, so the branches below look it
    // up again by name and must not go back to this pointer.
    rep = nullptr;

    if (record->event == NOTIF_IM_DELETE) {
        ip_static_idb_td *now = nullptr;
        // A static client whose representative survived hands both sets to it, so neither is freed
        // here. If it is gone, both are freed further down.
        if (ip_static_main_is_static() && ip_static_ifdb_lookup_gl_by_name(record->ifname, &now) == 0) {
            ip_static_update_fr_tbldb_by_db(now, &confirmed, requested);
            return;
        }
        if (ip_static_main_is_static()) {
            ip_static_if_tbldb_delete_all(&confirmed);
            ip_static_if_tbldb_delete_all(&requested);
            return;
        }
        ip_static_if_tbldb_delete_all(&requested);
        // For the other clients the notification's own table is finished with the delete, and the
        // remaining ones are kept under the interface handle. With confirmed tables 5 and 7 and a
        // notification for 5, only 7 goes on to the fridb. A missing id is logged and the rest is
        // still kept.
        if (!ip_static_if_tbldb_take(&confirmed, record->tableid)) {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NOT_IN_SET, record->ifname,
                            record->tableid);
            NOTIF_DEBUG("NOTIF, Failed to find table %x in IFDB %s", record->tableid, record->ifname);
        }
        // An empty remainder creates no entry. Otherwise the chain itself is handed over and is no
        // longer this function's to free.
        if (confirmed != nullptr)
            (void)ip_static_fridb_insert_with_tbldb(record->if_handle, confirmed);
        return;
    }
    if (record->event == NOTIF_IM_UPDATE) {
        ip_static_idb_td *now = nullptr;
        if (ip_static_ifdb_lookup_gl_by_name(record->ifname, &now) != 0) {
            ip_static_trace(IP_STATIC_TRC_NOTIF_IDB_DOESN_T_EXIST, record->ifname, record->if_handle);
            NOTIF_DEBUG("NOTIF, IDB doesn't exist for %s(%x), freeing data", record->ifname, record->if_handle);
            // Nobody is left to take the detached set back, so it is freed here. The current list
            // is freed too and its field cleared, which keeps ip_static_if_notify_update from
            // freeing it a second time.
            ip_static_if_tbldb_delete_all(&confirmed);
            if (record->curr_addr != nullptr)
                adrp_al_c_free(record->curr_addr);
            record->curr_addr = nullptr;
            return;
        }
        // The representative may have gained a new confirmed set while its own was detached. That
        // one is dropped, and the detached set takes its place.
        ip_static_if_tbldb_delete_all(&now->tblid_db);
        now->tblid_db = confirmed;
        if (!ip_static_main_is_static())
            ip_static_ifdb_update_info(record);
    }
}

// Routes a record by its source. Interface-manager records go to the representative's tables, or
// on a create without one to the record's table. Registry records go to the named table, or with
// table id 0 and a removal to all confirmed tables of that safi. Events that fit none of these are
// ignored with 0.
ekkono ip_static_if_callback(notif_if_record_t *record)
{
    ip_static_trace(IP_STATIC_TRC_NOTIF_TABLE_HANDLE_EVENT_ATTR, record->ifname, record->tableid, record->if_handle,
                    record->event, record->attr, record->change_type, record->iftype);
    NOTIF_DEBUG("NOTIF, CB invoked for %s, table %x, handle %x, event %d, attr %d, change type %d if type %d",
                record->ifname, record->tableid, record->if_handle, (int)record->event, (int)record->attr,
                (int)record->change_type, (int)record->iftype);
    // The null interface is handled without a table, so it passes 0 as the id and bypasses both
    // the representative and the sets.
    if (ip_static_ifdb_is_null0(record->ifname))
        return ip_static_if_callback_handler(0, record);

    if (record->change_type == NOTIF_CHANGE_IM) {
        ip_static_idb_td *rep = nullptr;
        if (ip_static_ifdb_lookup_gl_by_name(record->ifname, &rep) == 0) {
            ip_static_if_callback_known(rep, record);
            return 0;
        }
        // With no representative yet, the record's own table is handled first, then the bindings
        // waiting in the fridb for this handle, and last the representative's information is
        // updated. Any other event needs an existing representative and is only logged.
        if (record->event == NOTIF_IM_CREATE) {
            (void)ip_static_if_callback_handler(record->tableid, record);
            ip_static_if_process_fridb(record);
            ip_static_ifdb_update_info(record);
        } else {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_UNEXPECTED, record->ifname,
                            record->event);
            NOTIF_DEBUG("NOTIF, IF %s received unexpected event %d", record->ifname, (int)record->event);
        }
        return 0;
    }

    // A registry event for one table. Its effect on the confirmed set was already applied by
    // ip_static_if_table_event_confirm before the record was built.
    if (record->tableid != 0) {
        (void)ip_static_if_callback_handler(record->tableid, record);
        if (record->change_type == NOTIF_CHANGE_TABLE_ADD) {
            ip_static_ifdb_update_info(record);
        } else if (ip_static_main_is_static() && record->safi == 1) {
            ip_static_idb_td *rep = nullptr;
            // Because the table has already been taken out of the confirmed set, a null set here
            // means that the last one has gone. Only then does a removal change the
            // representative's information.
            if (ip_static_ifdb_lookup_gl_by_handle(record->if_handle, &rep) == 0 && rep->tblid_db == nullptr)
                ip_static_ifdb_update_info(record);
        }
        return 0;
    }
    // Table id 0 means all tables, which has a meaning only for removals; an add without a table
    // is dropped here.
    if (record->change_type != NOTIF_CHANGE_TABLE_REMOVE)
        return 0;
    ip_static_idb_td *rep = nullptr;
    if (ip_static_ifdb_lookup_gl_by_handle(record->if_handle, &rep) != 0) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_ALL_DELETE_NO_IDB, record->ifname,
                        record->if_handle);
        NOTIF_DEBUG("NOTIF, All IF tables delete received for  non-existent IF %s(%x)", record->ifname,
                    record->if_handle);
        return 0;
    }
    // The selection is a list of its own that is freed at the end, while the representative's
    // confirmed set is changed separately.
    ip_static_if_tblid_td *selection = nullptr;
    (void)ip_static_if_tbldb_get_by_safi(rep->tblid_db, record->safi, &selection);
    if (selection == nullptr)
        return 0;
    ip_static_if_callback_each(selection, record);
    // Looked up again, since handling the tables may have removed the representative. For a static
    // client the selected tables leave the confirmed set and are handed over together with the
    // requested set.
    if (ip_static_main_is_static() && ip_static_ifdb_lookup_gl_by_handle(record->if_handle, &rep) == 0) {
        ip_static_if_tbldb_delete_by_db(rep, selection);
        ip_static_update_fr_tbldb_by_db(rep, &selection, rep->fr_tblid_db);
    }
    ip_static_if_tbldb_delete_all(&selection);
    return 0;
}

// A registry binding of a handle that has no interface record.
static void ip_static_if_table_event_fr(uint32_t ifhandle, uint32_t tableid, uint32_t change)
{
    // Remembers a binding by handle until the interface is known. For a removal, table id 0 drops
    // the whole entry, and any other id takes out just that table.
    if (change == NOTIF_CHANGE_TABLE_ADD)
        ip_static_fridb_table_add(ifhandle, tableid);
    else if (tableid != 0)
        ip_static_fridb_table_remove(ifhandle, tableid);
    else
        ip_static_fridb_entry_remove(ifhandle);
}

// The confirmed set of a known interface follows a registry binding.
static ekkono ip_static_if_table_event_confirm(ip_static_idb_td *rep, uint32_t tableid, uint32_t change)
{
    // A nonzero result makes the caller stop before any notification is made, so a repeated
    // binding does not add the interface's addresses twice. On success the id stays in the
    // requested set for now; the caller removes it once the notification has been handled.
    if (change == NOTIF_CHANGE_TABLE_ADD) {
        if (ip_static_if_tbldb_has(rep->tblid_db, tableid)) {
            ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_DUP_CREATE, tableid);
            NOTIF_DEBUG("NOTIF, Duplicate IF TBL add request received - %x", tableid);
            (void)ip_static_if_tbldb_take(&rep->fr_tblid_db, tableid);
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_DUPLICATE);
        }
        // A non-empty requested set limits what may be confirmed, while an empty one accepts any
        // table. With only 5 requested, an add for 7 is refused; with nothing requested, 7 is
        // accepted.
        if (rep->fr_tblid_db != nullptr && !ip_static_if_tbldb_has(rep->fr_tblid_db, tableid))
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_NOT_ASKED);
        return ip_static_if_tbldb_insert_tblid(&rep->tblid_db, tableid);
    }
    // Removing a table that is not confirmed returns the same code as a repeated add, and this too
    // ends the event before it reaches the tables.
    if (!ip_static_if_tbldb_take(&rep->tblid_db, tableid)) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_REMOVE_MISSING, tableid);
        NOTIF_DEBUG("NOTIF, Duplicate IF TBL del request received - %x", tableid);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_DUPLICATE);
    }
    return 0;
}

// Turns a registry binding into an interface notification. A known interface supplies name, type,
// state and addresses from its representative; otherwise a static client ignores the event, and
// another client asks the interface manager. If the interface cannot be described yet, the binding
// is parked in the fridb.
ekkono ip_static_process_if_table_event(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi,
                                        uint32_t change)
{
    bool is_static = ip_static_main_is_static();
    char name[64] = "";
    uint16_t type = 0;
    adrp_al_t *list = nullptr;
    uint32_t state = 0;
    ip_static_idb_td *rep = nullptr;
    if (ip_static_ifdb_lookup_gl_by_handle(ifhandle, &rep) == 0) {
        // Copied, because the name is still needed for the notification and for tracing after the
        // representative may have been deleted.
        ip_static_copy_str(name, sizeof name, rep->ifname);
        type = rep->iftype;
        list = rep->addr_info;
        state = rep->im_state;
    } else if (is_static) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_STEP_NOTIF_VTR_NO_IDB, ifhandle, tableid);
        NOTIF_DEBUG("NOTIF: Failed to find IDB ifh %x for VTR notif for table %x", ifhandle, tableid);
        return 0;
    } else {
        // The order of the conditions matters. An existing fridb entry settles it without asking
        // the interface manager, and getting past all three means that both queries have filled in
        // name and type, which the notification below needs.
        if (ip_static_fridb_lookup(ifhandle) != nullptr || ip_static_get_ifname_from_im(ifhandle, name) != 0 ||
            ip_static_get_iftype_from_im(ifhandle, &type) != 0) {
            ip_static_if_table_event_fr(ifhandle, tableid, change);
            return 0;
        }
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_SKIP_FR, name, tableid);
        NOTIF_DEBUG("NOTIF, Trying to skip FR IDB processing for %s for table %x", name, tableid);
    }

    if (rep != nullptr) {
        // The confirmed set is changed before the notification runs, because ip_static_if_callback
        // tests it to see whether the last table has gone.
        if (tableid != 0) {
            ekkono rc = ip_static_if_table_event_confirm(rep, tableid, change);
            if (rc != 0)
                return rc;
        } else if (rep->tblid_db == nullptr) {
            // Table id 0 addresses the whole confirmed set; when that is empty there is nothing to
            // act on.
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_TABLE_DUPLICATE);
        }
    } else {
        // The list returned here belongs to this function, unlike the one borrowed from a
        // representative above. The add path passes it on to be kept or freed, and the removal
        // path frees it itself.
        ekkono rc = ip_static_imc_query(ifhandle, &state, &list);
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_QUERY, name, rc);
            return rc;
        }
    }

    if (list != nullptr) {
        uint8_t attr = state == IP_STATIC_IM_STATE_UP ? IP_STATIC_IF_ATTR_UP : IP_STATIC_IF_ATTR_NOT_UP;
        // An add presents the addresses as current with nothing before them, so they count as new.
        // A removal presents them as previous with nothing after. Both run at once, with enqueue
        // 0, so the sets can be adjusted below in the knowledge that the tables have been handled.
        if (change == NOTIF_CHANGE_TABLE_ADD) {
            (void)ip_static_if_notify_enqueue(afi, name, ifhandle, type, nullptr, list, tableid, safi, NOTIF_IM_CREATE,
                                              state, attr, change, 0);
        } else {
            (void)ip_static_if_notify_enqueue(afi, name, ifhandle, type, list, nullptr, tableid, safi, NOTIF_IM_DELETE,
                                              state, attr, change, 0);
            // A removal leaves the lists to the representative; a list the
            // interface manager was asked for belongs to nobody else.
            if (rep == nullptr)
                adrp_al_c_free(list);
        }
    } else {
        // With no addresses to announce, the binding of an unknown interface is kept in the fridb,
        // where a later create notification picks it up.
        if (rep == nullptr)
            ip_static_if_table_event_fr(ifhandle, tableid, change);
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_ADDR_INFO, name, tableid);
        NOTIF_DEBUG("NOTIF, Skipping IF notify for %s for table %x, no addr info", name, tableid);
    }

    // Keeps the requested set complementary to the confirmed one. With table 5 requested, an add
    // confirms 5 earlier and takes it out of the requested set here. A later removal takes it out
    // of the confirmed set and puts it back as requested. This happens whether or not the
    // interface had addresses.
    if (is_static && tableid != 0) {
        // A fresh lookup, since the notification may have deleted or replaced the representative
        // found at the start.
        ip_static_idb_td *now = nullptr;
        if (ip_static_ifdb_lookup_gl_by_handle(ifhandle, &now) == 0) {
            if (change == NOTIF_CHANGE_TABLE_ADD) {
                if (!ip_static_if_tbldb_take(&now->fr_tblid_db, tableid)) {
                    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_NON_FR_CREATE, tableid);
                    NOTIF_DEBUG("NOTIF, Create received for non FR TBLDB table %x", tableid);
                }
            } else if (ip_static_if_tbldb_has(now->fr_tblid_db, tableid)) {
                ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_FR_TABLE_REMOVE, tableid);
                NOTIF_DEBUG("NOTIF, Remove received for FR TBLDB table %x", tableid);
            } else {
                (void)ip_static_if_tbldb_insert_tblid(&now->fr_tblid_db, tableid);
            }
        }
    }
    return 0;
}

// --- Per-table handling ---------------------------------------------------------
//
// One notification for one table: the interface record of that table learns
// or loses its handle and follows the state; addresses added or removed
// resolve next hops (static) or become connected and local routes.

// Per-table events.
enum { IF_TBL_NONE = 0, IF_TBL_CREATE = 1, IF_TBL_DELETE = 2, IF_TBL_UPDATE = 3 };

// Rows are the change type, columns the record's event minus one. Once the registry adds a table,
// an update counts as a create for it, and once it removes one, an update counts as a delete. The
// two combinations that contradict each other give no event.
static const uint32_t ip_static_if_tbl_events[3][3] = {
    {IF_TBL_CREATE, IF_TBL_UPDATE, IF_TBL_DELETE},  // interface manager: create, update, delete
    {IF_TBL_CREATE, IF_TBL_CREATE, IF_TBL_NONE},    // registry add
    {IF_TBL_NONE, IF_TBL_DELETE, IF_TBL_DELETE},    // registry remove
};

static uint32_t ip_static_if_tbl_event(const notif_if_record_t *record)
{
    // Change type 3 shares the row of a registry removal.
    uint32_t change = record->change_type == 3 ? 2u : record->change_type;
    // Checked before indexing: the change has three rows, and event 0 would turn into a huge
    // unsigned column once 1 is subtracted.
    if (change > 2 || record->event < 1 || record->event > 3)
        return IF_TBL_NONE;
    // For example, an interface-manager delete reads row 0, column 2 and gives IF_TBL_DELETE; a
    // registry add carrying a create reads row 1, column 0 and gives IF_TBL_CREATE.
    return ip_static_if_tbl_events[change][record->event - 1];
}

static bool ip_static_if_is_local(void)
{
    return ip_static_main_get_protocol() == IP_STATIC_PROTO_LOCAL;
}

static const char *ip_static_if_text(const ip_static_addr_td *a)
{
    return ip_static_topology_addr_str(a);
}

// The line argument is a format string that has to take exactly one unsigned value, the table id.
// After a failure *tdb is null, so a caller that carries on does not use an old pointer.
static ekkono ip_static_if_lookup_table(uint32_t tableid, ip_static_tdb_td **tdb, const char *line)
{
    ekkono rc = ip_static_tdb_lookup_table(tableid, tdb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_NO_TABLE, tableid);
        NOTIF_DEBUG(line, tableid);
        *tdb = nullptr;
    }
    return rc;
}

// Gives an interface record its handle and type. The record must already exist in that table under
// the name; an unknown one is returned as an error and is not created here. The null interface has
// no table, so its lookup runs with a null table and an empty VRF name.
ekkono ip_static_if_create_event(uint32_t tableid, const char *ifname, uint32_t ifhandle, uint16_t iftype)
{
    ip_static_tdb_td *tdb = nullptr;
    if (!ip_static_ifdb_is_null0(ifname)) {
        ekkono rc = ip_static_if_lookup_table(tableid, &tdb, "NOTIF, Lookup failed for table %x");
        if (rc != 0)
            return rc;
    }
    NOTIF_DEBUG("NOTIF, Lookup for if %s(%x) in table %x", ifname, ifhandle, tableid);
    ip_static_idb_td *idb = nullptr;
    ekkono rc = ip_static_ifdb_lookup_by_name(tdb, ifname, &idb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_IDB, ifname, tableid);
        NOTIF_DEBUG("NOTIF, Lookup failed for ifh %x in table %x", ifhandle, tableid);
        return rc;
    }
    NOTIF_DEBUG("NOTIF, Create %s in table %x", ifname, tableid);
    rc = ip_static_ifdb_insert_handle(idb, tdb != nullptr ? tdb->vrf_name : "", tdb, ifhandle, iftype,
                                      ip_static_main_is_static() ? 1 : 0);
    // The handle could not be entered for a record that does exist, so this is reported in the
    // system log, unlike a failed lookup, which is only traced.
    if (rc != 0)
        qel_errmsg(qel_msg_rec_ip_static_interface_create_getfn(), LOG_ERR, ifname, ekko_strerror(rc));
    return rc;
}

// Finds the record by handle, where the create event goes by name. A failed table lookup does not
// end it: the search continues with a null table and decides the result.
ekkono ip_static_if_delete_event(uint32_t tableid, const char *ifname, uint32_t ifhandle)
{
    ip_static_tdb_td *tdb = nullptr;
    if (!ip_static_ifdb_is_null0(ifname))
        (void)ip_static_if_lookup_table(tableid, &tdb, "NOTIF, Lookup failed for table %x");
    ip_static_idb_td *idb = nullptr;
    ekkono rc = ip_static_ifdb_lookup_by_handle(tdb, ifhandle, &idb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_IDB, ifname, tableid);
        return rc;
    }
    if (ip_static_main_is_static())
        NOTIF_DEBUG("NOTIF, Protocol assinged is static");
    ip_static_ifdb_delete_handle(idb, 1);
    return 0;
}

static void ip_static_if_state_change(uint32_t tableid, notif_if_record_t *record)
{
    // The null interface has no table and counts as up whatever state the record carries. For
    // other interfaces any state but IP_STATIC_IM_STATE_UP means down.
    bool null0 = ip_static_ifdb_is_null0(record->ifname);
    uint32_t up = null0 ? 1u : (record->im_state == IP_STATIC_IM_STATE_UP ? 1u : 0u);
    ip_static_tdb_td *tdb = nullptr;
    ip_static_idb_td *idb = nullptr;
    bool found = true;
    if (!null0)
        found = ip_static_if_lookup_table(tableid, &tdb, "NOTIF, Failed table lookup for table %x") == 0;
    // Searches by handle, so the handle must have been inserted first. That is why
    // ip_static_if_callback_handler runs the create step ahead of the update step.
    if (found)
        found = ip_static_ifdb_lookup_by_handle(tdb, record->if_handle, &idb) == 0;
    if (!found) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_IDB, record->ifname, tableid);
        NOTIF_DEBUG("NOTIF, Failed ifdb lookup for %x in table %x", record->if_handle, tableid);
        qel_errmsg(qel_msg_rec_ip_static_interface_event_getfn(), LOG_DEBUG, "state change",
                   interface_name(record->if_handle, IMC_NAME_OR_HANDLE));
        return;
    }
    ip_static_ifdb_state_event(idb, up);
}

// The event is passed separately and may differ from the record's own: an update is first run as a
// create so that the handle is in place. Results are dropped here, since the called functions do
// their own reporting.
static void ip_static_if_handler(uint32_t event, uint32_t tableid, notif_if_record_t *record)
{
    switch (event) {
    case IF_TBL_CREATE:
        (void)ip_static_if_create_event(tableid, record->ifname, record->if_handle, record->iftype);
        NOTIF_DEBUG("NOTIF, Create event for IF %s table %x", record->ifname, tableid);
        break;
    case IF_TBL_DELETE:
        (void)ip_static_if_delete_event(tableid, record->ifname, record->if_handle);
        NOTIF_DEBUG("NOTIF, Delete event for IF %s table %x", record->ifname, tableid);
        break;
    case IF_TBL_UPDATE:
        NOTIF_DEBUG("NOTIF, Update event for IF %s table %x", record->ifname, tableid);
        ip_static_if_state_change(tableid, record);
        break;
    default:
        break;
    }
}

// Withdraws the old address, announces the new one, or does both in that order through the
// topology event function. With both flags clear it only writes the debug line. The old and new
// values are looked at only for the side whose flag is set in that line.
ekkono ip_static_if_addr_event(notif_if_record_t *record, uint32_t tableid, uint32_t vrfid, const char *vrf_name,
                               const char *table_name, uint32_t afi, uint32_t safi, uint32_t create, uint32_t del,
                               const ip_static_addr_td *new_addr, uint32_t new_len, uint32_t new_tag,
                               const ip_static_addr_td *old_addr, uint32_t old_len, uint32_t old_tag,
                               uint32_t prefix_sid, uint32_t primary)
{
    bool local = ip_static_if_is_local();
    if (local) {
        if (del != 0)
            old_len = IP_STATIC_HOST_LEN;
        if (create != 0)
            new_len = IP_STATIC_HOST_LEN;
    }
    const char *text = create != 0 && del != 0 ? "Change" : create != 0 ? "Create" : del != 0 ? "Delete" : "No Change";
    NOTIF_DEBUG("NOTIF, Tbl:0x%x; %s; Interface:%s; Was:%s/%u(tag:%u); Now:%s/%u(tag:%u); prefix_sid:%d", tableid, text,
                record->ifname, del != 0 ? ip_static_if_text(old_addr) : "", del != 0 ? old_len : 0,
                del != 0 ? old_tag : 0, create != 0 ? ip_static_if_text(new_addr) : "", create != 0 ? new_len : 0,
                create != 0 ? new_tag : 0, (int)prefix_sid);

    // One argument block serves both calls. Only the two action flags, the prefix and its length
    // change between them.
    ip_static_topology_event_args_td args{};
    args.register_ = 0;
    args.tableid = tableid;
    args.vrfid = vrfid;
    args.vrf_name = vrf_name;
    args.table_name = table_name;
    args.afi = afi;
    args.safi = safi;
    args.primary = primary;
    args.if_name = record->ifname;
    args.distance = 0;
    args.tag = new_tag;
    args.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY |
                      (local ? IP_STATIC_PATH_FLAG_LOCAL : (ip_static_path_flags_td)IP_STATIC_PATH_FLAG_CONNECTED);
    args.vrf_label = IP_STATIC_NO_LABEL;
    args.prefix_sid = local ? prefix_sid : 0;
    if (del != 0) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_TOPOLOGY_EVENTS, "TOPO, ==== Calling: ip_static_topology_event() ==== ");
        args.delete_ = 1;
        args.create = 0;
        args.prefix = old_addr;
        args.prefix_len = old_len;
        ekkono rc = ip_static_notif_topology_event_fn(&args);
        // A route that is not there to withdraw already matches the wanted result, so it is traced
        // and the create half still runs. Any other failure returns before the new address is
        // announced.
        if (rc == IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB) || rc == IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MATCHING_ROUTE)) {
            // A message of its own: the RIB path failure message would
            // decode these values as something they are not.
            ip_static_trace(IP_STATIC_TRC_NOTIF_ROUTE_NOT_FOUND, tableid, record->ifname, old_addr, old_len);
            NOTIF_DEBUG("NOTIF, Tbl:0x%x; %s; Interface or route not found: %s; %s/%u", tableid, text, record->ifname,
                        ip_static_if_text(old_addr), old_len);
        } else if (rc != 0) {
            return rc;
        }
    }
    if (create != 0) {
        IP_STATIC_DEBUG(IP_STATIC_DBG_TOPOLOGY_EVENTS, "TOPO, ==== Calling: ip_static_topology_event() ==== ");
        args.delete_ = 0;
        args.create = 1;
        args.prefix = new_addr;
        args.prefix_len = new_len;
        ekkono rc = ip_static_notif_topology_event_fn(&args);
        // A path that exists already counts as success, so repeating an announcement does no harm.
        // After another failure a withdrawal made above is not undone.
        if (rc != 0 && rc != IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS)) {
            ip_static_trace(IP_STATIC_TRC_NOTIF_TOPO_EVENT_FAILED_IF, text, record->ifname, tableid, rc);
            qel_errmsg(qel_msg_rec_ip_static_event_getfn(), LOG_ERR, text, record->ifname, tableid, ekko_strerror(rc));
            return rc;
        }
    }
    return 0;
}

// Create and delete of one address from the per-table event and the address's change.
static void ip_static_addr_get_sec_action(uint32_t event, uint32_t change, bool *create, bool *del)
{
    *create = *del = false;
    // Change 0 marks an address that stayed the same. A table that is being created or deleted
    // still has to learn or lose it, so it counts there, while an update ignores it. An address
    // just removed is not created in a new table. The two flags are never both set here.
    if (event == IF_TBL_UPDATE) {
        *del = change == NOTIF_ADDR_REMOVED;
        *create = change == NOTIF_ADDR_ADDED;
    } else if (event == IF_TBL_DELETE) {
        *del = change == 0 || change == NOTIF_ADDR_REMOVED;
    } else if (event == IF_TBL_CREATE) {
        *create = change == 0 || change == NOTIF_ADDR_ADDED;
    }
}

// Walks the record's address chain for one table. A static client passes the changes to its
// interface record, where next hops depend on them; the others turn them into topology events. The
// table and, for a static client, the interface record must exist, or nothing is done.
static void ip_static_if_sec_addr_event(uint32_t event, notif_if_record_t *record, uint32_t tableid)
{
    NOTIF_DEBUG("NOTIF, IF %s static_event=0x%x, ", record->ifname, event);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0) {
        NOTIF_DEBUG("NOTIF, failed ip_static_tdb_lookup_table %s", record->ifname);
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_NO_TABLE, tableid);
        return;
    }
    bool is_static = ip_static_main_is_static();
    ip_static_idb_td *idb = nullptr;
    ip_static_addr_td primary{};
    uint8_t primary_len = 0;
    uint32_t primary_tag = 0;
    if (is_static) {
        ekkono rc = ip_static_ifdb_lookup_by_name(tdb, record->ifname, &idb);
        if (rc != 0) {
            NOTIF_DEBUG("NOTIF, Lookup failed for IF %s in table %x: %s", record->ifname, tableid, ekko_strerror(rc));
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_IDB, record->ifname, tableid);
            return;
        }
    } else {
        // The primary address is needed below to recognise a deletion that concerns it. If it
        // cannot be found, the error is counted and the walk goes on with a zeroed address and
        // length 0.
        ekkono rc = ip_static_ifdb_lookup_primary_addr(tdb, record->ifname, &primary, &primary_len, &primary_tag);
        if (rc != 0) {
            NOTIF_DEBUG("NOTIF, failed pri addr lookup for IF %s: %s", record->ifname, ekko_strerror(rc));
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_PRIMARY_ADDR, 1);
            ip_static_trace(IP_STATIC_TRC_TOPO_TABLE, IP_STATIC_STEP_TOPO_NO_PRIMARY, rc);
            primary = ip_static_addr_td{};
            primary_len = 0;
        }
    }
    // IF_TBL_NONE leaves here, as no address has anything to do for it.
    if (event != IF_TBL_CREATE && event != IF_TBL_DELETE && event != IF_TBL_UPDATE)
        return;
    ip_static_addr_td new_addr{}, old_addr{};
    uint32_t new_len = 0, old_len = 0, new_tag = 0, old_tag = 0, sid = 0;
    for (const notif_addr_t *a = record->addr_head; a != nullptr; a = a->next) {
        bool create = false, del = false;
        ip_static_addr_get_sec_action(event, a->change, &create, &del);
        if (create) {
            new_addr = a->addr;
            new_len = a->prefix_len;
            new_tag = a->tag;
        }
        if (del) {
            old_addr = a->addr;
            old_len = a->prefix_len;
            old_tag = a->tag;
        }
        sid = a->prefix_sid;
        if (is_static) {
            // A record with no references gets no address events. The loop goes on, but the count
            // is read afresh for each address.
            if (idb->ref_count == 0)
                continue;
            if (del) {
                ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS, &old_addr, old_len, 0);
                ip_static_ifdb_address_event(idb, old_addr, old_len, record->if_handle, 0);
            }
            if (create) {
                ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS, &new_addr, new_len, 1);
                ip_static_ifdb_address_event(idb, new_addr, new_len, record->if_handle, 1);
            }
            NOTIF_DEBUG("%s, Done, create:%u, delete=%u", record->ifname, create ? 1u : 0u, del ? 1u : 0u);
            continue;
        }
        if (del && !create && memcmp(old_addr.bytes, primary.bytes, IP_STATIC_ADDR_LEN) == 0 &&
            (ip_static_if_is_local() || old_len == primary_len)) {
            NOTIF_DEBUG("NOTIF, Ignoring sec addr delete event: pri_addr=%s/%d, sec_addr=%s/%d",
                        ip_static_if_text(&primary), (int)primary_len, ip_static_if_text(&old_addr), (int)old_len);
            ip_static_trace(IP_STATIC_TRC_ORVO_IGNORING_SEC_ADDR_DELETE, &primary, primary_len);
            ip_static_trace(IP_STATIC_TRC_SEC_ADDR, &old_addr, old_len);
            continue;
        }
        // An address that did not change during an update ends here and causes no event.
        if (!create && !del)
            continue;
        (void)ip_static_if_addr_event(record, tableid, tdb->vrfid, tdb->vrf_name, tdb->table_name, tdb->afi,
                                      tdb->safi, create, del, &new_addr, new_len, new_tag, &old_addr, old_len,
                                      old_tag, ip_static_if_is_local() ? sid : 0, 0);
    }
}

// Create and delete of the IPv4 primary address.
static void ip_static_addr_get_action(uint32_t event, uint32_t change, bool *create, bool *del)
{
    *create = *del = false;
    // The changes read as 0 unchanged, 1 added, 2 removed and 3 replaced. An update with 3 deletes
    // the old and creates the new address, whereas a table being created has no old one, so 3 only
    // creates there.
    if (event == IF_TBL_UPDATE) {
        *create = change == 1 || change == 3;
        *del = change == 2 || change == 3;
    } else if (event == IF_TBL_DELETE) {
        *del = change == 0 || change == 2;
    } else if (event == IF_TBL_CREATE) {
        *create = change == 0 || change == 1 || change == 3;
    }
}

// Compares the record's primary address with the stored one and acts on the difference. The
// withdrawal uses the stored address, not the record's, since that is the one announced earlier.
// Outside IPv4 it returns without doing anything.
static void ip_static_if_primary_addr_event(uint32_t event, notif_if_record_t *record, uint32_t tableid)
{
    NOTIF_DEBUG("NOTIF, %s", record->ifname);
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0) {
        NOTIF_DEBUG("NOTIF, failed ip_static_tdb_lookup_table %x", tableid);
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_STEP_NOTIF_NO_TABLE, tableid);
        return;
    }
    bool is_static = ip_static_main_is_static();
    ip_static_idb_td *idb = nullptr;
    if (is_static && ip_static_ifdb_lookup_by_name(tdb, record->ifname, &idb) != 0) {
        NOTIF_DEBUG("NOTIF, Lookup failed for IF %s in table %x", record->ifname, tableid);
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_STEP_NOTIF_NO_IDB, record->ifname, tableid);
        return;
    }
    if (IP_STATIC_AFI != 1) {
        NOTIF_DEBUG("NOTIF: %s No need to update %s/%d", record->ifname, "", 0);
        return;
    }
    bool create = false, del = false;
    ip_static_addr_get_action(event, record->primary_change, &create, &del);
    // A record that carries no primary address has none to create: the
    // interface has no primary, or it is unchanged.
    if (create && record->primary_len == 0)
        create = false;
    // These are local copies, so the old address is still at hand for the delete event after the
    // static client has overwritten the stored one.
    ip_static_addr_td stored{};
    uint8_t stored_len = 0;
    uint32_t stored_tag = 0;
    bool have = ip_static_ifdb_lookup_primary_addr(tdb, record->ifname, &stored, &stored_len, &stored_tag) == 0;
    const ip_static_addr_td &now = record->primary_addr;
    // Without a stored primary there is nothing to delete; a new primary
    // is still made, or it would never be.
    if (del && (!have || stored_len == 0)) {
        if (!create)
            return;
        // A replacement with nothing stored is reduced to a plain create; a pure deletion has
        // already returned above.
        del = false;
    }
    // Neither flag is set, so only a changed tag is of interest. With 10 stored and 10 in the
    // record this returns; with 20 in the record it continues, and a static client then stores the
    // new tag without raising an address event.
    if (!create && !del) {
        if (!have || record->primary_len == 0)
            return;
        if (stored_tag == record->primary_tag) {
            NOTIF_DEBUG("NOTIF: %s No need to update %s/%d", record->ifname, ip_static_if_text(&now),
                        (int)record->primary_len);
            return;
        }
        NOTIF_DEBUG("NOTIF: %s need to change R-Tag for %s/%d (Old:%u,New:%u)", record->ifname,
                    ip_static_if_text(&now), (int)record->primary_len, stored_tag, record->primary_tag);
    }
    // Clients that are not static announce the change as a route, marked as primary by the last
    // argument. They do not store the address at this point.
    if (!is_static) {
        (void)ip_static_if_addr_event(record, tableid, tdb->vrfid, tdb->vrf_name, tdb->table_name, tdb->afi, tdb->safi,
                                      create, del, &now, record->primary_len, record->primary_tag, &stored, stored_len,
                                      stored_tag, 0, 1);
        return;
    }
    (void)ip_static_ifdb_set_primary_addr(idb, &now, record->primary_len, record->primary_tag);
    // The new primary has been stored by now even if nothing refers to the record. The events
    // follow only when something does, first the loss of the old address and then the arrival of
    // the new one.
    if (idb->ref_count != 0) {
        if (del)
            ip_static_ifdb_address_event(idb, stored, stored_len, record->if_handle, 0);
        if (create)
            ip_static_ifdb_address_event(idb, now, record->primary_len, record->if_handle, 1);
    }
    NOTIF_DEBUG("NOTIF, Done, create:%u, delete=%u", create ? 1u : 0u, del ? 1u : 0u);
}

// Handles one notification for one table: primary address, then secondary addresses, then
// interface state. The result is 0 throughout, also for an unknown table, which is skipped.
ekkono ip_static_if_callback_handler(uint32_t tableid, notif_if_record_t *record)
{
    bool null0 = ip_static_ifdb_is_null0(record->ifname);
    if (!null0) {
        // The lookup only checks that the table exists. Each step below looks it up again by id
        // instead of sharing this pointer.
        ip_static_tdb_td *tdb = nullptr;
        if (ip_static_if_lookup_table(tableid, &tdb, "NOTIF, Lookup failed for table %x") != 0)
            return 0;
    }
    uint32_t event = ip_static_if_tbl_event(record);
    uint8_t attr = record->attr;
    NOTIF_DEBUG("NOTIF, event: 0x%x, static_event: 0x%x, attr: 0x%x table_id: 0x%xif = %s,  handle = 0x%x",
                record->event, event, attr, tableid, record->ifname, record->if_handle);
    ip_static_trace(IP_STATIC_TRC_ORVO_RX_INTERFACE_NOTIFICATION_IF, record->ifname, tableid, record->if_handle,
                    record->event, attr, record->primary_tag);

    bool v4 = ip_static_main_get_afi() == 1;
    // The null interface always takes the primary path. Its address event is skipped there, but
    // the path is what gets its handle inserted or removed.
    bool primary = null0, secondary = false, state = false;
    switch (event) {
    case IF_TBL_CREATE:
        // A new table takes the primary address unless the low two bits of attr are exactly
        // IP_STATIC_IF_ATTR_SECONDARY, which means that only secondary addresses are concerned.
        primary = primary || (v4 && (attr & 0x3) != IP_STATIC_IF_ATTR_SECONDARY);
        secondary = state = true;
        break;
    case IF_TBL_DELETE:
        // A delete does not consult attr, because everything the table holds for the interface has
        // to go.
        primary = primary || v4;
        secondary = state = true;
        break;
    case IF_TBL_UPDATE:
        // An update does only what attr announces. The family is not checked here;
        // ip_static_if_primary_addr_event returns by itself outside IPv4, and the handle and state
        // steps still follow.
        primary = primary || (attr & IP_STATIC_IF_ATTR_PRIMARY) != 0;
        // Any one of three bits is enough: attr 0x4 sets it, while attr 0x1 does not.
        secondary = (attr & 0xe) != 0;
        state = (attr & IP_STATIC_IF_ATTR_STATE_MASK) != 0;
        break;
    default:
        break;
    }
    bool is_static = ip_static_main_is_static();
    bool created = false, deleted = false;
    if (primary) {
        NOTIF_DEBUG("NOTIF, Handle primary address change");
        if (!null0)
            ip_static_if_primary_addr_event(event, record, tableid);
        if ((event == IF_TBL_CREATE || event == IF_TBL_UPDATE) && record->if_handle != 0) {
            // Also done for an update, so that the record carries the handle by which the state
            // change then finds it. A record without a handle skips this. The created flag keeps
            // the secondary step from inserting it again.
            ip_static_if_handler(IF_TBL_CREATE, tableid, record);
            created = true;
            NOTIF_DEBUG("NOTIF, Change interface state for %s", record->ifname);
            if (event == IF_TBL_UPDATE)
                ip_static_if_handler(IF_TBL_UPDATE, tableid, record);
        } else if (event == IF_TBL_DELETE && is_static) {
            // A static client gives up the handle right after the primary address. The deleted
            // flag keeps the secondary step from raising a state change for it afterwards.
            ip_static_if_handler(IF_TBL_DELETE, tableid, record);
            deleted = true;
        }
    }
    if (secondary) {
        NOTIF_DEBUG("NOTIF, Handle secondary  address change");
        ip_static_if_sec_addr_event(event, record, tableid);
        if ((event == IF_TBL_CREATE || event == IF_TBL_UPDATE) && !created && record->if_handle != 0)
            ip_static_if_handler(IF_TBL_CREATE, tableid, record);
        else if (event == IF_TBL_DELETE && is_static && !deleted)
            ip_static_if_handler(IF_TBL_UPDATE, tableid, record);
    }
    if (state) {
        NOTIF_DEBUG("NOTIF, Handle state change");
        // A create ends with an update, which applies the current up or down state to the handle
        // just inserted. For clients that are not static, this is the one place where a delete
        // removes the handle, after both address steps have run.
        ip_static_if_handler(event == IF_TBL_DELETE ? IF_TBL_DELETE : IF_TBL_UPDATE, tableid, record);
    }
    ip_static_trace(IP_STATIC_TRC_ORVO_DONE_PROCESSING_IF_NOTIFICATION, record->ifname, tableid, record->if_handle,
                    record->event, attr);
    return 0;
}
