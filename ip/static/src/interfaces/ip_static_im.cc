// Interface-manager client.
//
// A route process registers for the state (attribute 1) and the addresses of
// its family (attribute 75) of the interfaces it cares about: a static
// process interface by interface, for the names its paths use ("Null0" names
// for state only); a connected or local process once, with one wildcard
// entry. Notifications arrive in bulk; each record that matters becomes one
// interface notification (request 6) on the notification queue, handled by
// a later pass. Registrations are requests too; the pass gathers them into
// one of two batches (register, unregister), sent when full and at the end
// of every pass.
//
// Lifecycle of the client:
//   NOT STARTED --ip_static_im_init--> STARTED (connection created; init_done 1)
//   STARTED --open handler binds--> BOUND (connected 1; registrations flow)
//   BOUND --down notification--> STARTED (unbound; registrations made
//         meanwhile are skipped, the open handler registers everything again)
#include "ip_static_im.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "adrp_al.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_trace.h"
#include "vtr.h"

// Links the process to the interface manager: it keeps the connection bound, sends registrations,
// turns notifications into queued requests and answers direct queries. The binding and the
// connected flag are shared by all of these; the open handler sets them, and a down notification
// or a failed set-up step clears them together. Registrations gather in static batches, so a pass
// that calls ip_static_interface_register must end with ip_static_interface_reg_batch_finish or a
// part-filled batch stays unsent. Address attributes are decoded into an old and a new list, and
// ip_static_process_addr_attr_info later reduces such a pair to single additions and removals.
uint32_t ip_static_im_init_done;
imc_conn_ctx_t *ip_static_im_conn_ctx;
// Tested before registrations are queued and before look-ups by name or handle. It follows the
// binding, not the start, so it can be 0 while ip_static_im_init_done is 1.
uint32_t ip_static_im_connected;
// Given by imc_specify_callback on each binding and put into every registration request, so
// registrations may be sent only after the callback is installed.
uint32_t imc_cb_handle;

// Created once and kept over reconnections; only the binding made on it is replaced.
static event_conn_t *ip_static_im_conn;

#define IM_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_IM_EVENTS, __VA_ARGS__)

enum {
    IP_STATIC_IM_RETRY_SEC = 1200,
    IP_STATIC_IM_TIMEOUT_SEC = 12,
    // The buffer lies on the stack of ip_static_imc_query and its size is passed along as the
    // limit of the reply.
    IP_STATIC_IM_QUERY_BYTES = 1024,  // reply buffer of an address query
};

// Reasons of trace 59 (reason list 1).
enum {
    IM_R_QUERY = 16,
    IM_R_DECODE = 17,
    IM_R_REGISTER = 18,
    IM_R_UNREGISTER = 19,
    IM_R_WILDCARD = 20,
    IM_R_STATE_QUERY = 21,
    IM_R_BIND = 22,
    IM_R_CONNID = 23,
    IM_R_CALLBACK = 24,
    IM_R_CONN_CREATE = 26,
    IM_R_CONN_NOTIFY = 27,
    IM_R_CONN_OPEN = 28,
    IM_R_TLV_INIT = 29,
    IM_R_CONN_SETRETRY = 34,
};

// Forms of traces 201, 204 and 209 written here.
enum {
    IM_T201_BULK = 4,
    IM_T201_IGNORED_TYPE = 5,
    IM_T204_NOT_UP = 6,
    IM_T204_UP = 7,
    IM_T204_DOWN = 8,
    IM_T209_ROUTES_EXIST = 0,
    IM_T209_NO_EVENT = 1,
};

// Interface types whose notifications the process ignores.
static const uint16_t ip_static_im_ignored_types[] = {18, 22, 27, 33, 40, 206};

// Entries point at these arrays with a separate attr_count, 2 here and 1 for the state-only array;
// a change of length must be matched where the count is set.
static const uint16_t ip_static_im_attrs_all[] = {IMC_ATTR_ADDRESSES, IMC_ATTR_STATE};
static const uint16_t ip_static_im_attrs_state[] = {IMC_ATTR_STATE};

// One registration batch: entries, the names they point at, their results.
struct ip_static_im_batch_td {
    // Doubles as the index of the next free slot. It stays below IP_STATIC_IM_BATCH_MAX between
    // calls, because a batch that becomes full is sent at once.
    uint32_t count;
    imc_attr_reg_entry_t entries[IP_STATIC_IM_BATCH_MAX];
    // Each entry's ifname points at the slot of the same index here, so the name outlives the
    // request it came from until the batch is sent.
    char names[IP_STATIC_IM_BATCH_MAX][IMC_IFNAME_MAX];
    // One code per entry, under the same index; meaningful only when the call for the whole batch
    // returned 0.
    ekkono results[IP_STATIC_IM_BATCH_MAX];
};

// The register and the unregister batch; only one holds entries at a time.
static struct {
    ip_static_im_batch_td reg;
    ip_static_im_batch_td unreg;
} ip_static_im_ctrl;

// Like the two helpers below, takes every AFI other than 1 as IPv6.
static uint16_t ip_static_im_caps_a(uint32_t afi)
{
    return afi == 1 ? IMC_CAPS_IPV4 : IMC_CAPS_IPV6;
}

// Used twice: to ask for a family's addresses, and in ip_static_im_record to recognise that
// family's address attribute in a notification.
static uint16_t ip_static_im_caps_b(uint32_t afi)
{
    return afi == 1 ? IMC_CAPS_IPV4_ADDR : IMC_CAPS_IPV6_ADDR;
}

static int ip_static_im_af(uint32_t afi)
{
    return afi == 1 ? AF_INET : AF_INET6;
}

// --- Start and connection ------------------------------------------------------

ekkono ip_static_im_init(void)
{
    // Makes a repeated call harmless: it returns 0 without opening the connection again.
    if (ip_static_im_init_done != 0)
        return 0;
    event_manager_t *evm = ip_static_evm;
    ekkono rc = adrp_al_c_init(evm);
    // A failure here is only traced; the start goes on, since the state of interfaces does not
    // depend on address decoding.
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_TLV_INIT, rc);
    if (ip_static_im_conn == nullptr) {
        if (event_conn_create(&ip_static_im_conn, evm, ip_static_im_open_handler, evm, 0) != 0) {
            // Cleared so that a later call creates the connection anew instead of using a failed
            // one.
            ip_static_im_conn = nullptr;
            ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CONN_CREATE, IP_STATIC_ERR_EVENTS);
            return IP_STATIC_ERR_EVENTS;
        }
        if (event_conn_notify(ip_static_im_conn, EVENT_CONN_MASK_DOWN, ip_static_im_notify_handler) != 0) {
            ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CONN_NOTIFY, IP_STATIC_ERR_EVENTS);
            return IP_STATIC_ERR_EVENTS;
        }
        if (event_conn_setretry(ip_static_im_conn, IP_STATIC_IM_RETRY_SEC, 0) != 0) {
            ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CONN_SETRETRY, IP_STATIC_ERR_EVENTS);
            return IP_STATIC_ERR_EVENTS;
        }
    }
    rc = event_conn_open(ip_static_im_conn) == 0 ? 0 : IP_STATIC_ERR_EVENTS;
    if (rc != 0)
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CONN_OPEN, rc);
    // Set even when the open failed: the caller gets the error once, and later calls return 0 at
    // the top.
    ip_static_im_init_done = 1;
    return rc;
}

// Drops the binding if there is one. The context and the flag are cleared whatever the unbind
// returns, so no later call can use a binding that is gone. Calling it without a binding is
// harmless.
static void ip_static_im_unbind(void)
{
    if (ip_static_im_conn_ctx != nullptr)
        (void)imc_control_server_unbind(&ip_static_im_conn_ctx, 0);
    ip_static_im_conn_ctx = nullptr;
    ip_static_im_connected = 0;
}

// Binds, installs the callback and registers, in that order, and returns the descriptor of the
// connection. Every failure returns -1 with the binding undone.
int ip_static_im_open_handler(void *cookie)
{
    // A binding left from an earlier open is released first, so that its context is not
    // overwritten and lost.
    ip_static_im_unbind();
    imc_server_params_t params = {-1, IP_STATIC_IM_TIMEOUT_SEC};
    ekkono rc = imc_control_server_bind(&params, IMC_BIND_NOTIFY, &ip_static_im_conn_ctx);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_BIND, rc);
        ip_static_im_conn_ctx = nullptr;
        return -1;
    }
    ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IM_T204_UP);
    IM_DEBUG("IM, Connection UP");
    // Must be set before the registrations below, because ip_static_interface_table_register drops
    // requests while it is 0.
    ip_static_im_connected = 1;
    int fd = -1;
    rc = imc_conn_ctx_to_connid(ip_static_im_conn_ctx, 0, &fd);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CONNID, rc);
        ip_static_im_unbind();
        return -1;
    }
    imc_callback_spec_t spec{};
    const char *name = ip_static_main_context != nullptr ? ip_static_main_context->process_name : nullptr;
    ip_static_copy_str(spec.name, sizeof spec.name, name);
    // The cookie is the event manager given to event_conn_create; the notification callback does
    // not use it.
    spec.cookie = cookie;
    spec.callback = ip_static_im_notif_callback;
    rc = imc_specify_callback(ip_static_im_conn_ctx, &spec, IMC_CALLBACK_BULK, &imc_cb_handle);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_CALLBACK, rc);
        ip_static_im_unbind();
        return -1;
    }
    // A static process registers again for each interface it knows, a connected or local one makes
    // its single wildcard entry. Both need the callback handle obtained just above.
    if (ip_static_main_is_static())
        (void)ip_static_ifdb_interface_register_all();
    else
        (void)ip_static_im_wildcard_register(ip_static_main_get_afi(), imc_cb_handle);
    return fd;
}

void ip_static_im_notify_handler(event_conn_t * /*conn*/, int code, void * /*cookie*/)
{
    // Other codes leave the binding alone; only the two down codes end it.
    if (code != EVENT_CONN_DOWN && code != EVENT_CONN_DOWN_PROTO)
        return;
    ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IM_T204_DOWN);
    IM_DEBUG("IM, Connection DOWN (0x%x)", (unsigned)code);
    ip_static_im_unbind();
}

// --- Registration ----------------------------------------------------------------

ekkono ip_static_interface_table_register(uint32_t afi, const char *ifname, uint32_t tableid, uint64_t handle,
                                          uint32_t reg, uint32_t if_only)
{
    ip_static_trace(IP_STATIC_TRC_IM_VTR_REQUEST_INTERFACE_TABLEID, reg != 0 ? 1 : 0, ifname, tableid);
    // Returns 0 although nothing was queued: being unconnected is no error for the caller, since
    // the open handler registers everything once the binding is made.
    if (ip_static_im_connected == 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_EVENT, IM_T204_NOT_UP);
        IM_DEBUG("IM, Skipping IF/IF table reg as IM connection is not up yet");
        return 0;
    }
    if (if_only == 0) {
        ip_static_idb_td *rep = nullptr;
        (void)ip_static_ifdb_lookup_gl_by_name(ifname, &rep);
        if (reg == 1 && rep != nullptr) {
            // A table registration needs the handle, which is still 0 until the interface is
            // known.
            if (rep->ifh == 0) {
                ip_static_trace(IP_STATIC_TRC_IM_SKIPPING_TABLE_REGISTRATION, tableid, ifname, rep->ifh);
                IM_DEBUG("IM, Skipping IF table reg for table %x for IF %s, as IF is not yet created", tableid,
                         ifname);
                return 0;
            }
            uint32_t dflt = afi == 1 ? vtr_c_tbl_id_ipv4_ucast_dflt() : vtr_c_tbl_id_ipv6_ucast_dflt();
            // The family's default unicast table is not registered; its table callback is queued
            // directly, as if the answer had already come.
            if (tableid == dflt)
                return ip_static_if_table_cb_enqueue(afi, rep->ifh, tableid, 1, 1);
            return ip_static_if_table_reg_enqueue(rep->ifh, ifname, tableid);
        }
        // Two separate decisions: the table registration is given up for every name but a Null0
        // one, while the interface registration is given up only when no representative is left.
        if (reg == 0) {
            if (!ip_static_ifdb_is_null0(ifname))
                (void)ip_static_if_table_unreg_enqueue(handle);
            // Other records may still need the interface, so its own registration stays. Example:
            // a name used in two tables loses one; the table is unregistered and this returns 0.
            if (rep != nullptr) {
                ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IM_T209_ROUTES_EXIST, ifname, rep->ifh);
                IM_DEBUG("IM, Skipping unregister for  IF %s(%x), as static routes exist for this IF", ifname,
                         rep->ifh);
                return 0;
            }
        }
    }
    return ip_static_intf_reg_enqueue(ifname, afi, reg);
}

// The entry keeps the name pointer and does not copy the text, so name must live until the entry
// is sent. A Null0 name asks for state only and leaves both capability fields 0.
static void ip_static_im_entry_fill(imc_attr_reg_entry_t *e, const char *name, uint32_t afi)
{
    memset(e, 0, sizeof *e);
    e->ifname = name;
    e->iftype = IMC_IFTYPE_ANY;
    e->node = IMC_NODE_ANY;
    e->flags = IMC_REG_FLAG_BULK;
    if (ip_static_ifdb_is_null0(name)) {
        e->attr_count = 1;
        e->attrs = ip_static_im_attrs_state;
    } else {
        e->caps_a = ip_static_im_caps_a(afi);
        e->caps_b = ip_static_im_caps_b(afi);
        e->attr_count = 2;
        e->attrs = ip_static_im_attrs_all;
    }
}

// Both the batches and the wildcard registration call through this pointer, so replacing it
// redirects every registration sent.
ekkono (*ip_static_im_attr_register_fn)(imc_conn_ctx_t *, uint32_t, imc_attr_reg_req_t *, uint32_t,
                                       ekkono *) = imc_attr_register;

// Sends one batch and empties it; the last entry's code.
static ekkono ip_static_im_batch_send(ip_static_im_batch_td *b, bool reg)
{
    if (b->count == 0)
        return 0;
    imc_attr_reg_req_t request{imc_cb_handle, b->entries, b->results};
    ekkono status = 0;
    // Without a binding the call is not made; the batch is reported as failed and emptied like any
    // other.
    ekkono rc = ip_static_im_conn_ctx == nullptr
                    ? IMC_ERR_NOT_BOUND
                    : ip_static_im_attr_register_fn(ip_static_im_conn_ctx, b->count, &request,
                                                    reg ? IMC_REG_REGISTER : IMC_REG_UNREGISTER, &status);
    ekkono last = rc;
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, reg ? IM_R_REGISTER : IM_R_UNREGISTER, rc);
    } else {
        // The call as a whole worked, so each entry is judged by its own code. Failures are traced
        // one by one, while last ends as the final entry's code: with results 0, 5, 0 the function
        // returns 0.
        for (uint32_t n = 0; n < b->count; n++) {
            last = b->results[n];
            if (b->results[n] == 0)
                continue;
            ip_static_trace(IP_STATIC_TRC_IM_FAILED_IF, reg ? 1 : 0, b->names[n], b->results[n]);
            if (reg)
                IM_DEBUG("IM, Registration failed for %s: %s", b->names[n], ekko_strerror(b->results[n]));
            else
                IM_DEBUG("IM, Unregistration failed for %s: %s", b->names[n], ekko_strerror(b->results[n]));
        }
    }
    // Emptied on failure too; the entries are not kept for another attempt.
    b->count = 0;
    return last;
}

// Adds one request to the batch of its kind and sends that batch when it becomes full. A return of
// 0 for a batch not yet full means only that the entry was stored.
ekkono ip_static_interface_register(struct ip_static_intf_reg_req_td *request)
{
    bool reg = request->reg != 0;
    ip_static_im_batch_td *mine = reg ? &ip_static_im_ctrl.reg : &ip_static_im_ctrl.unreg;
    ip_static_im_batch_td *other = reg ? &ip_static_im_ctrl.unreg : &ip_static_im_ctrl.reg;
    // The other kind goes first, so the manager sees the operations in order.
    if (other->count != 0)
        (void)ip_static_im_batch_send(other, !reg);
    uint32_t n = mine->count;
    // Copied before the entry is filled, because the entry points at this copy and not at the
    // request's own text.
    ip_static_copy_str(mine->names[n], IMC_IFNAME_MAX, request->ifname);
    ip_static_im_entry_fill(&mine->entries[n], mine->names[n], request->family);
    mine->results[n] = 0;
    mine->count = n + 1;
    if (mine->count == IP_STATIC_IM_BATCH_MAX)
        return ip_static_im_batch_send(mine, reg);
    return 0;
}

// Sends whatever is left in either batch; an empty one costs nothing and gives 0. The unregister
// code wins if both fail.
ekkono ip_static_interface_reg_batch_finish(void)
{
    ekkono rc = ip_static_im_batch_send(&ip_static_im_ctrl.reg, true);
    ekkono rc2 = ip_static_im_batch_send(&ip_static_im_ctrl.unreg, false);
    return rc2 != 0 ? rc2 : rc;
}

ekkono ip_static_im_wildcard_register(uint32_t afi, uint32_t cb_handle)
{
    // Static because the entry holds only a pointer to it; being constant, it can serve every
    // call.
    static const imc_filter_t filter = {IMC_FILTER_NODE_CLASS, 0};
    imc_attr_reg_entry_t entry{};
    // No name is set: the entry matches by any type, any node and the filter, where a batch entry
    // names one interface.
    entry.iftype = IMC_IFTYPE_ANY;
    entry.node = IMC_NODE_ANY;
    entry.filters = &filter;
    entry.filter_count = 1;
    entry.flags = IMC_REG_FLAG_BULK;
    entry.caps_a = ip_static_im_caps_a(afi);
    entry.caps_b = ip_static_im_caps_b(afi);
    entry.attr_count = 2;
    entry.attrs = ip_static_im_attrs_all;
    ekkono result = 0;
    imc_attr_reg_req_t request{cb_handle, &entry, &result};
    ekkono status = 0;
    ekkono rc = ip_static_im_attr_register_fn(ip_static_im_conn_ctx, 1, &request, IMC_REG_WILDCARD, &status);
    // The call and its single entry can fail separately; the entry's code counts only when the
    // call itself worked.
    if (rc == 0)
        rc = result;
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_WILDCARD, rc);
        IM_DEBUG("IM, WC Registration failed: %s", ekko_strerror(rc));
    }
    return rc;
}

// --- Notifications -----------------------------------------------------------------

bool ip_static_im_unsupported_intf(uint16_t iftype, const imc_notif_record_t *record)
{
    for (uint16_t t : ip_static_im_ignored_types) {
        if (t == iftype) {
            ip_static_trace(IP_STATIC_TRC_VTR_STEP, IM_T201_IGNORED_TYPE, iftype);
            IM_DEBUG("IM, Ignoring notif for %d IF type", (int)iftype);
            return true;
        }
    }
    if (ip_static_rp_and_lc_combined_ha != 1 || (record->flags & IMC_RECORD_FLAG_LOCATION) == 0)
        return false;
    uint32_t node = IMC_NODE_NONE;
    ekkono status = 0;
    ekkono rc = imc_interface_get_location(ip_static_im_conn_ctx, record->ifhandle, &node, &status);
    if (rc == 0)
        rc = status;
    // When the location cannot be learnt the record is processed, so a failing query does not lose
    // a notification.
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_IM_PROCEEDING_THOUGH_IMC_INTERFACE_GET_LOCATION_FAILED, rc);
        return false;
    }
    ip_static_trace(IP_STATIC_TRC_IM_CURRENTNODE_STATICMYNODE, node, static_my_node);
    // Both nodes must be known and equal for the record to be kept; IMC_NODE_NONE on either side
    // counts as a different node.
    if (node != IMC_NODE_NONE && static_my_node != IMC_NODE_NONE && node == static_my_node) {
        ip_static_trace(IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_SAME_PROCEED);
        return false;
    }
    ip_static_trace(IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_DIFFERENT_NOT);
    return true;
}

// Clears the caller's pointer as well, so a second call on the same list does nothing.
static void ip_static_im_list_free(adrp_al_t **list)
{
    if (*list != nullptr)
        adrp_al_c_free(*list);
    *list = nullptr;
}

// Drops the inactive addresses; a list left empty goes.
static void ip_static_im_drop_inactive(adrp_al_t **list)
{
    if (*list == nullptr)
        return;
    (void)ip_addr_c_remove_inactive_addr(*list);
    if (adrp_al_c_is_empty(*list))
        ip_static_im_list_free(list);
}

// Decodes one address attribute into its two lists and the event it makes;
// false when a list cannot be decoded (nothing is kept then).
static bool ip_static_im_addr_attr(const imc_notif_record_t *rec, const imc_notif_attr_t *a, uint32_t afi,
                                   adrp_al_t **new_list, adrp_al_t **old_list, uint32_t *event)
{
    int af = ip_static_im_af(afi);
    ekkono rc = 0;
    // A length of 0 means that side is missing; its list stays null, and the event below is
    // derived from that.
    if (a->new_len != 0)
        rc = adrp_al_c_tlv2addr(a->new_tlv, a->new_len, af, new_list);
    if (rc == 0 && a->old_len != 0)
        rc = adrp_al_c_tlv2addr(a->old_tlv, a->old_len, af, old_list);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_DECODE, rc);
        IM_DEBUG("IM, Failed IP Address decode for ifh %x: %s", rec->ifhandle, ekko_strerror(rc));
        // The first list may have been decoded before the second failed, so both are released. The
        // event keeps its earlier value, and a state attribute in the same record still counts.
        ip_static_im_list_free(new_list);
        ip_static_im_list_free(old_list);
        return false;
    }
    if (rec->event == IMC_EVENT_DELETE) {
        // What a delete record gives is what the interface had.
        if (*old_list == nullptr) {
            *old_list = *new_list;
            *new_list = nullptr;
        }
        ip_static_im_list_free(new_list);
        *event = 3;
        return true;
    }
    // A static IPv6 process is the one case that keeps inactive addresses in its lists.
    if (afi == 1 || !ip_static_main_is_static()) {
        ip_static_im_drop_inactive(new_list);
        ip_static_im_drop_inactive(old_list);
    }
    // The event follows from which lists remain after the filter: only a new one gives 1, only an
    // old one gives 3, both or neither give 2. An old list whose addresses were all inactive is
    // gone by now, so such a change becomes an add.
    if (*new_list != nullptr && *old_list == nullptr)
        *event = 1;
    else if (*new_list == nullptr && *old_list != nullptr)
        *event = 3;
    else
        *event = 2;
    return true;
}

static void ip_static_im_enqueue(uint32_t afi, const imc_notif_record_t *rec, adrp_al_t *old_list,
                                 adrp_al_t *new_list, uint32_t tableid, uint32_t event, uint32_t state, uint8_t attr)
{
    // The queue owns the lists from here, also when it fails.
    (void)ip_static_if_notify_enqueue(afi, rec->ifname, rec->ifhandle, rec->iftype, old_list, new_list, tableid, 0,
                                      event, state, attr, 0, 1);
}

// Folds all attributes of one record into a single event, state and pair of lists, then queues one
// request, or two when the table changed.
static void ip_static_im_record(const imc_notif_record_t *rec, uint32_t afi)
{
    uint32_t event = 0;
    uint32_t state = 0;
    uint8_t attr = 0;
    adrp_al_t *new_list = nullptr;
    adrp_al_t *old_list = nullptr;
    const imc_notif_attr_t *attrs = rec->attrs;
    for (uint16_t n = 0; n < rec->attr_count; n++) {
        const imc_notif_attr_t *a = &attrs[n];
        if (a->attr == IMC_ATTR_STATE) {
            state = a->state;
            attr |= state == IMC_STATE_UP ? IP_STATIC_IF_ATTR_UP : IP_STATIC_IF_ATTR_NOT_UP;
            // State alone makes event 2, but it does not replace an event already set by the
            // addresses; an address attribute that follows does replace this 2.
            if (event == 0)
                event = 2;
        } else if (a->attr == IMC_ATTR_ADDRESSES && a->caps == ip_static_im_caps_b(afi)) {
            // Should the attribute occur twice, the later one counts, and the lists of the earlier
            // one must go before their pointers are reused.
            ip_static_im_list_free(&new_list);
            ip_static_im_list_free(&old_list);
            (void)ip_static_im_addr_attr(rec, a, afi, &new_list, &old_list, &event);
        }
    }
    // The table is taken from the new list, else from the old one. A record with state only has
    // neither and gives 0.
    uint32_t tableid = new_list != nullptr ? new_list->tableid : old_list != nullptr ? old_list->tableid : 0;
    // Example: addresses move from table 5 to table 7. The first request is event 3 for table 5
    // with the old list and state down; the second is event 1 for table 7 with the new list and
    // the state the record gave.
    if (new_list != nullptr && old_list != nullptr && new_list->tableid != old_list->tableid) {
        // A move: the addresses leave the old table, then arrive in the new.
        ip_static_im_enqueue(afi, rec, old_list, nullptr, old_list->tableid, 3, IMC_STATE_DOWN,
                             IP_STATIC_IF_ATTR_NOT_UP);
        // The queue owns the old list now, so it must not go out again with the second request.
        old_list = nullptr;
        event = 1;
    }
    if (event == 0) {
        IM_DEBUG("IM, no action for this  notif for IF %s", rec->ifname);
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IM_T209_NO_EVENT, rec->ifname, rec->ifhandle);
        ip_static_im_list_free(&new_list);
        ip_static_im_list_free(&old_list);
        return;
    }
    ip_static_im_enqueue(afi, rec, old_list, new_list, tableid, event, state, attr);
}

void ip_static_im_notif_callback(void * /*cookie*/, const imc_bulk_notif_t *bulk)
{
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IM_T201_BULK, bulk->count);
    uint32_t afi = ip_static_main_get_afi();
    const imc_notif_record_t *rec = bulk->records;
    // Records are reached by stepping with imc_notif_next, not by index; as it stands in the loop
    // header, a skipped record is stepped over too.
    for (uint32_t n = 0; n < bulk->count; n++, rec = imc_notif_next(rec)) {
        if (rec->kind != IMC_RECORD_INTF || ip_static_im_unsupported_intf(rec->iftype, rec))
            continue;
        ip_static_im_record(rec, afi);
    }
}

// --- Queries ------------------------------------------------------------------------

ekkono ip_static_imc_query(uint32_t ifh, uint32_t *state, struct adrp_al **addresses)
{
    *addresses = nullptr;
    uint32_t afi = ip_static_main_get_afi();
    uint8_t buffer[IP_STATIC_IM_QUERY_BYTES];
    imc_query_t q{};
    q.ifhandle = ifh;
    q.attr = IMC_ATTR_ADDRESSES;
    q.caps_a = ip_static_im_caps_a(afi);
    q.caps_b = ip_static_im_caps_b(afi);
    q.value = buffer;
    q.value_size = sizeof buffer;
    ekkono status = 0;
    ekkono rc = imc_attr_query(ip_static_im_conn_ctx, 1, &q, 0, &status);
    // The call and the single query in it each have a code; the query's counts only if the call
    // worked.
    if (rc == 0)
        rc = q.status;
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_QUERY, rc);
        IM_DEBUG("IM, Failed IP Address query for ifh %x: %s", ifh, ekko_strerror(rc));
        return rc;
    }
    adrp_al_t *list = nullptr;
    if (q.value_len != 0) {
        rc = adrp_al_c_tlv2addr(buffer, q.value_len, ip_static_im_af(afi), &list);
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_DECODE, rc);
            IM_DEBUG("IM, Failed IP Address decode for ifh %x: %s", ifh, ekko_strerror(rc));
            return rc;
        }
    }
    // No addresses is a success: the state is not asked for and *state keeps the caller's value,
    // so callers must test the list before reading it.
    if (list == nullptr)
        return 0;
    uint32_t value = 0;
    imc_query_t s{};
    s.ifhandle = ifh;
    s.attr = IMC_ATTR_STATE;
    s.value = &value;
    s.value_size = sizeof value;
    rc = imc_attr_query(ip_static_im_conn_ctx, 1, &s, 0, &status);
    if (rc == 0)
        rc = s.status;
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_STEP_FAILED, IM_R_STATE_QUERY, rc);
        IM_DEBUG("IM, Failed state query for ifh %x: %s", ifh, ekko_strerror(rc));
        // The list has not been handed over yet, so it is released here; both results are set only
        // after both queries worked.
        adrp_al_c_free(list);
        return rc;
    }
    *state = value;
    *addresses = list;
    return 0;
}

// The buffer behind name must hold IMC_IFNAME_MAX bytes, since no size is passed. It is written
// only on success, because the answer first goes into a local buffer.
ekkono ip_static_get_ifname_from_im(uint32_t ifh, char *name)
{
    if (name == nullptr || ifh == 0)
        return 22;
    if (ip_static_im_connected == 0)
        return 107;
    ekkono status = 0;
    char buffer[IMC_IFNAME_MAX];
    ekkono rc = imc_interface_name(ip_static_im_conn_ctx, ifh, buffer, sizeof buffer, &status);
    if (rc != 0)
        return rc;
    if (status != 0)
        return status;
    ip_static_copy_str(name, IMC_IFNAME_MAX, buffer);
    return 0;
}

// Writes *iftype only when both the call and the status it returns are 0.
ekkono ip_static_get_iftype_from_im(uint32_t ifh, uint16_t *iftype)
{
    ekkono status = 0;
    uint16_t type = 0;
    ekkono rc = imc_interface_get_type(ip_static_im_conn_ctx, ifh, &type, &status);
    if (rc != 0)
        return rc;
    if (status != 0)
        return status;
    *iftype = type;
    return 0;
}

ekkono ip_static_get_ifhandle_from_im(const char *ifname, uint32_t *ifh)
{
    if (ip_static_im_connected == 0)
        return 107;
    return imc_s_interface_find(ip_static_im_conn_ctx, ifh, 0, ifname);
}

// --- Address differences ---------------------------------------------------------

static ip_static_addr_td ip_static_im_addr(const adrp_al_entry_t *e)
{
    ip_static_addr_td a{};
    memcpy(a.bytes, e->addr, IP_STATIC_ADDR_LEN);
    return a;
}

static bool ip_static_im_active(const adrp_al_entry_t *e)
{
    return (e->flags & ADRP_AL_ADDR_INACTIVE) == 0;
}

// Null covers three cases alike: no list, no primary flagged, or a primary that is inactive. A
// primary turning inactive is therefore seen as removed.
static const adrp_al_entry_t *ip_static_im_active_primary(const adrp_al_t *list)
{
    if (list == nullptr || (list->flags & ADRP_AL_HAS_PRIMARY) == 0 || !ip_static_im_active(&list->primary))
        return nullptr;
    return &list->primary;
}

// For IPv4 only the secondary addresses are searched; the primary is compared separately in
// ip_static_process_addr_attr_info.
static bool ip_static_im_present(uint32_t family, const adrp_al_t *list, const adrp_al_entry_t *e)
{
    return family == 1 ? ip_addr_c_ipv4_sec_addr_present(list, e) != 0 : ip_addr_c_ipv6_addr_present(list, e) != 0;
}

// Adds the active addresses of `from` that `other` lacks; the number added.
static uint32_t ip_static_im_diff(uint32_t family, const adrp_al_t *from, const adrp_al_t *other, uint32_t change,
                                  notif_if_record_t *record)
{
    uint32_t added = 0;
    if (from == nullptr)
        return 0;
    for (const adrp_al_entry_t *e = from->head; e != nullptr; e = e->next) {
        // An inactive address of this list is neither added nor removed.
        if (!ip_static_im_active(e))
            continue;
        if (other != nullptr && ip_static_im_present(family, other, e))
            continue;
        ip_static_addr_td a = ip_static_im_addr(e);
        // Only insertions that return 0 are counted, so a result of 0 can also mean that nothing
        // could be stored. The SID is passed for IPv6 only.
        if (ip_static_if_addr_insert_by_val(record, &a, e->prefix_len, e->tag, family == 1 ? 0 : e->prefix_sid,
                                            change) == 0)
            added++;
    }
    return added;
}

// Writes into the record what separates the previous list from the current one: change 1 for an
// added address, 2 for a removed one. Example: previous {A, B} and current {B, C} give A with 2,
// then C with 1.
void ip_static_process_addr_attr_info(uint32_t family, struct adrp_al *previous, struct adrp_al *current,
                                      struct notif_if_record_t *record)
{
    bool from_record = false;
    // An add without an old list is compared with what the representative already holds, so
    // addresses known from before are not reported as new.
    if (previous == nullptr && current != nullptr && record->change_type == 0) {
        ip_static_idb_td *rep = nullptr;
        // By handle first, then by name, since a representative may not stand in the handle index
        // yet.
        if (ip_static_ifdb_lookup_gl_by_handle(record->if_handle, &rep) != 0)
            (void)ip_static_ifdb_lookup_gl_by_name(record->ifname, &rep);
        if (rep != nullptr && rep->addr_info != nullptr) {
            // Only borrowed for the comparison; the list still belongs to the representative.
            previous = rep->addr_info;
            from_record = true;
        }
    }
    uint8_t bits = 0;
    if (family == 1) {
        const adrp_al_entry_t *was = ip_static_im_active_primary(previous);
        const adrp_al_entry_t *now = ip_static_im_active_primary(current);
        uint32_t change = 0;
        if (was == nullptr && now != nullptr)
            change = 1;
        else if (was != nullptr && now == nullptr)
            change = 2;
        else if (was != nullptr &&
                 (memcmp(was->addr, now->addr, 4) != 0 || was->prefix_len != now->prefix_len || was->tag != now->tag))
            change = 3;
        record->primary_change = change;
        // For a removal (2) the record's primary fields are left as they are, as there is no
        // current primary to copy.
        if (change == 1 || change == 3) {
            record->primary_addr = ip_static_im_addr(now);
            record->primary_len = now->prefix_len;
            record->primary_tag = now->tag;
        }
        if (change != 0)
            bits |= IP_STATIC_IF_ATTR_PRIMARY;
        // Removals are inserted before additions, in both families, by swapping the two lists
        // between the calls.
        uint32_t n = ip_static_im_diff(family, previous, current, 2, record);
        n += ip_static_im_diff(family, current, previous, 1, record);
        if (n != 0)
            bits |= IP_STATIC_IF_ATTR_SECONDARY;
    } else if (previous != nullptr || current != nullptr) {
        // Only a notification that carries addresses says what they are: the
        // interface manager leaves them out of one that changes only the state.
        uint32_t n = ip_static_im_diff(family, previous, current, 2, record);
        n += ip_static_im_diff(family, current, previous, 1, record);
        bits |= n != 0 ? IP_STATIC_IF_ATTR_ADDRS : IP_STATIC_IF_ATTR_ADDRS_SAME;
    }
    record->attr |= bits;
    // The add brought nothing the representative did not hold, so it is passed on as event 2
    // rather than as new addresses.
    if (from_record && record->event == 1 && bits == 0)
        record->event = 2;
}

// Frees the chained entries and leaves the list itself, with its flags and primary, to the caller.
// Head, tail and count are reset, so the list can be used again.
void ip_static_addr_delete_all(struct adrp_al *list)
{
    if (list == nullptr)
        return;
    adrp_al_entry_t *e = list->head;
    while (e != nullptr) {
        // Read before the entry is freed, because the link lies inside it.
        adrp_al_entry_t *next = e->next;
        free(e);
        e = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
}
