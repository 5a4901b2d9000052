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

#include "ip_static_debug.h"
#include "ip_static_im.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"

int ip_static_pulse_code = -1;
event_manager_t *ip_static_evm;
uint32_t ip_static_pulse_done;

static struct {
    ip_static_req_td *head;
    ip_static_req_td *tail;
    uint32_t count;
} ip_static_req_queue;

#define NOTIF_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NOTIF_EVENTS, __VA_ARGS__)

// Seam: test_ip_static_main replaces this with its own definition.
ekkono ip_static_notif_init(event_manager_t *event_manager)
{
    ip_static_req_queue.head = nullptr;
    ip_static_req_queue.tail = nullptr;
    ip_static_req_queue.count = 0;
    int code = event_async_attach(event_manager, 128, ip_static_notif_pulse_handler, nullptr);
    if (code == -1) {
        ip_static_trace(204, 10);
        NOTIF_DEBUG("NOTIF, event_async_attach failed");
        return 0;
    }
    ip_static_pulse_code = code;
    ip_static_evm = event_manager;
    return 0;
}

uint32_t ip_static_req_queue_count(void)
{
    return ip_static_req_queue.count;
}

// --- Enqueue ------------------------------------------------------------------

static void ip_static_req_append(ip_static_req_td *req)
{
    if (ip_static_req_queue.tail != nullptr)
        ip_static_req_queue.tail->next = req;
    else
        ip_static_req_queue.head = req;
    ip_static_req_queue.tail = req;
    ip_static_req_queue.count++;
}

static ip_static_req_td *ip_static_req_take(void)
{
    ip_static_req_td *req = ip_static_req_queue.head;
    if (req == nullptr)
        return nullptr;
    ip_static_req_queue.head = req->next;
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
    if (ip_static_pulse_done != 0)
        return;
    int rc = event_send_async(ip_static_evm, ip_static_pulse_code, 0);
    if (rc != 0) {
        ip_static_trace(59, 32, rc);
        NOTIF_DEBUG("NOTIF, Failed event send async: %s", strerror(errno));
        return;
    }
    ip_static_pulse_done = 1;
}

// Queues a request whose payload the caller has built. A payload record of
// this module is freed when the element cannot be allocated.
static ekkono ip_static_req_enqueue(uint32_t type, void *payload, bool owned_payload)
{
    auto *req = static_cast<ip_static_req_td *>(calloc(1, sizeof(ip_static_req_td)));
    if (req == nullptr) {
        ip_static_trace(59, 33, IP_STATIC_ERR(32));
        NOTIF_DEBUG("NOTIF, Failed to alloc mem for req data");
        if (owned_payload)
            free(payload);
        return IP_STATIC_ERR(32);
    }
    req->type = type;
    req->payload = payload;
    ip_static_req_append(req);
    ip_static_req_post_pulse();
    return 0;
}

template <typename T>
static T *ip_static_req_payload_alloc(void)
{
    return static_cast<T *>(calloc(1, sizeof(T)));
}

ekkono ip_static_intf_reg_enqueue(const char *ifname, uint32_t family, uint32_t reg)
{
    auto *p = ip_static_req_payload_alloc<ip_static_intf_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s in IF reg enqueue", ifname);
        ip_static_trace(209, 20, ifname, IP_STATIC_ERR(32));
        return IP_STATIC_ERR(32);
    }
    ip_static_copy_str(p->ifname, sizeof(p->ifname), ifname);
    p->family = family;
    p->reg = reg;
    return ip_static_req_enqueue(IP_STATIC_REQ_INTF_REG, p, true);
}

ekkono ip_static_table_unreg_enqueue(uint64_t handle)
{
    return ip_static_req_enqueue(IP_STATIC_REQ_TABLE_UNREG, reinterpret_cast<void *>(handle), false);
}

ekkono ip_static_if_table_unreg_enqueue(uint64_t handle)
{
    if (handle == 0)
        return 0;
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_UNREG, reinterpret_cast<void *>(handle), false);
}

ekkono ip_static_table_reg_enqueue(const char *vrf, const char *table, uint32_t afi, uint32_t safi)
{
    auto *p = ip_static_req_payload_alloc<ip_static_table_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s, %s in table CB enque", vrf, table);
        return IP_STATIC_ERR(32);
    }
    p->afi = afi;
    p->safi = safi;
    ip_static_copy_str(p->vrf_name, sizeof(p->vrf_name), vrf);
    ip_static_copy_str(p->table_name, sizeof(p->table_name), table);
    return ip_static_req_enqueue(IP_STATIC_REQ_TABLE_REG, p, true);
}

ekkono ip_static_if_table_reg_enqueue(uint32_t ifhandle, const char *ifname, uint32_t tableid)
{
    auto *p = ip_static_req_payload_alloc<ip_static_if_table_reg_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x in IF Table reg enqueue", ifhandle);
        ip_static_trace(201, 20, ifhandle);
        return IP_STATIC_ERR(32);
    }
    p->tableid = tableid;
    p->ifhandle = ifhandle;
    ip_static_copy_str(p->ifname, sizeof(p->ifname), ifname);
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_REG, p, true);
}

ekkono ip_static_if_notify_enqueue(uint32_t family, const char *ifname, uint32_t ifhandle, uint16_t iftype,
                                   void *prev_addr, void *curr_addr, uint32_t tableid, uint32_t safi, uint32_t event,
                                   uint32_t im_state, uint8_t attr, uint32_t change_type, uint32_t enqueue)
{
    auto *p = ip_static_req_payload_alloc<ip_static_if_notify_req_td>();
    if (p == nullptr) {
        ip_static_trace(59, 31, IP_STATIC_ERR(32));
        NOTIF_DEBUG("NOTIF, Failed to alloc mem for notif data");
        return IP_STATIC_ERR(32);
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
    if (enqueue != 0)
        return ip_static_req_enqueue(IP_STATIC_REQ_IF_NOTIFY, p, true);
    ekkono rc = ip_static_if_notify_update(p);
    free(p);
    return rc;
}

ekkono ip_static_if_table_cb_enqueue(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi,
                                     uint32_t change)
{
    auto *p = ip_static_req_payload_alloc<ip_static_if_table_cb_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x, %x in if table CB enque", ifhandle, tableid);
        return IP_STATIC_ERR(32);
    }
    p->afi = afi;
    p->safi = safi;
    p->tableid = tableid;
    p->ifhandle = ifhandle;
    p->change = change;
    return ip_static_req_enqueue(IP_STATIC_REQ_IF_TABLE_CB, p, true);
}

ekkono ip_static_table_cb_enqueue(uint32_t event, const char *vrf, uint32_t vrfid, const char *table,
                                  uint32_t tableid, uint32_t afi, uint32_t safi, uint64_t handle)
{
    auto *p = ip_static_req_payload_alloc<ip_static_table_cb_req_td>();
    if (p == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %s, %s in table CB enque", vrf, table);
        return IP_STATIC_ERR(32);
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

static void ip_static_req_handle_if_table_cb(ip_static_if_table_cb_req_td *p)
{
    ekkono rc = ip_static_process_if_table_event(p->afi & 0xFFu, p->ifhandle, p->tableid, p->safi, p->change);
    if (rc != 0) {
        ip_static_trace(219, p->ifhandle, p->tableid, p->change, rc);
        NOTIF_DEBUG("NOTIF, Processing not done for the IFTB  event for ifh %x, table %x, change %d  - %s",
                    p->ifhandle, p->tableid, (int)p->change, ekko_strerror(rc));
    }
}

static void ip_static_req_handle(ip_static_req_td *req)
{
    void *payload = req->payload;
    switch (req->type) {
    case IP_STATIC_REQ_INTF_REG:
        (void)ip_static_interface_register(static_cast<ip_static_intf_reg_req_td *>(payload));
        break;
    case IP_STATIC_REQ_TABLE_UNREG:
        (void)ip_static_table_unregister(reinterpret_cast<uint64_t>(payload));
        return;
    case IP_STATIC_REQ_IF_TABLE_UNREG:
        (void)ip_static_if_table_unregister(reinterpret_cast<uint64_t>(payload));
        return;
    case IP_STATIC_REQ_TABLE_REG: {
        auto *p = static_cast<ip_static_table_reg_req_td *>(payload);
        (void)ip_static_table_register(p->vrf_name, p->table_name, p->afi, p->safi);
        break;
    }
    case IP_STATIC_REQ_IF_TABLE_REG: {
        auto *p = static_cast<ip_static_if_table_reg_req_td *>(payload);
        (void)ip_static_if_table_register(p->ifhandle, p->ifname, p->tableid);
        break;
    }
    case IP_STATIC_REQ_IF_NOTIFY:
        (void)ip_static_if_notify_update(static_cast<ip_static_if_notify_req_td *>(payload));
        break;
    case IP_STATIC_REQ_IF_TABLE_CB:
        ip_static_req_handle_if_table_cb(static_cast<ip_static_if_table_cb_req_td *>(payload));
        break;
    case IP_STATIC_REQ_TABLE_CB:
        (void)ip_static_table_process_callback(static_cast<ip_static_table_cb_req_td *>(payload));
        break;
    default:
        // An unknown type has no payload of ours to free.
        return;
    }
    free(payload);
}

static void ip_static_req_finish_batches(void)
{
    (void)ip_static_table_reg_finish();
    (void)ip_static_table_unreg_finish();
    (void)ip_static_interface_reg_batch_finish();
    (void)ip_static_if_table_reg_finish();
    (void)ip_static_if_table_unreg_finish();
}

void ip_static_notif_pulse_handler(event_manager_t * /*evm*/, int /*code*/, int /*value*/, void * /*ctx*/)
{
    // Cleared first: a request queued by a handler below posts a new pulse.
    ip_static_pulse_done = 0;

    uint32_t n = ip_static_req_queue.count;
    ip_static_trace(201, 17, n);
    NOTIF_DEBUG("NOTIF, queue size is %d", (int)n);

    for (uint32_t i = 0; i < n; i++) {
        ip_static_req_td *req = ip_static_req_take();
        if (req == nullptr) {
            ip_static_trace(204, 9);
            NOTIF_DEBUG("NOTIF, Received NULL req data");
            continue;
        }
        ip_static_req_handle(req);
        free(req);
    }
    ip_static_req_finish_batches();
}

// --- Interface notifications --------------------------------------------------
// Stub: interface notifications fill these in; their requests leave the queue without effect.

// Seam: test_ip_static_notif replaces this with its own definition.
ekkono ip_static_if_notify_update(ip_static_if_notify_req_td * /*request*/)
{
    return 0;
}

// Seam: test_ip_static_notif and test_ip_static_vtr replace this with their own definitions.
ekkono ip_static_process_if_table_event(uint32_t /*afi*/, uint32_t /*ifhandle*/, uint32_t /*tableid*/,
                                        uint32_t /*safi*/, uint32_t /*change*/)
{
    return 0;
}

// Stub: the per-table interface handling (handles, state, connected and
// local routes) will fill this.
ekkono ip_static_if_callback_handler(uint32_t /*tableid*/, notif_if_record_t * /*record*/)
{
    return 0;
}
