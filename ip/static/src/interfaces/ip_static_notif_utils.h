// Notification request queue: registrations and notifications towards the table registry
// and the interface manager, drained by a self-posted pulse.
#pragma once
#include <stdint.h>

#include "event_manager.h"
#include "ip_static_common.h"
#include "ip_static_context.h"

struct adrp_al;

typedef enum ip_static_req_type_td {
    IP_STATIC_REQ_INTF_REG = 1,       // interface (un)registration with the interface manager
    IP_STATIC_REQ_TABLE_UNREG = 2,    // table unregistration with the registry
    IP_STATIC_REQ_IF_TABLE_UNREG = 3, // interface-table unregistration with the registry
    IP_STATIC_REQ_TABLE_REG = 4,      // table registration with the registry
    IP_STATIC_REQ_IF_TABLE_REG = 5,   // interface-table registration with the registry
    IP_STATIC_REQ_IF_NOTIFY = 6,      // interface notification
    IP_STATIC_REQ_IF_TABLE_CB = 7,    // interface-table event from the registry
    IP_STATIC_REQ_TABLE_CB = 8,       // table event from the registry
} ip_static_req_type_td;

// One queued request. Types 2 and 3 carry the registry handle itself as
// their payload; every other payload is a record below, freed after handling.
typedef struct ip_static_req_td {
    struct ip_static_req_td *next;
    uint32_t type;
    void *payload;
} ip_static_req_td;

typedef struct ip_static_intf_reg_req_td {
    char ifname[64];
    uint32_t family;  // 1 IPv4, 2 IPv6
    uint32_t reg;     // 1 register, 0 unregister
} ip_static_intf_reg_req_td;

typedef struct ip_static_table_reg_req_td {
    uint32_t afi;
    uint32_t safi;
    char vrf_name[33];
    char table_name[33];
} ip_static_table_reg_req_td;

typedef struct ip_static_if_table_reg_req_td {
    uint32_t tableid;
    uint32_t ifhandle;
    char ifname[64];
} ip_static_if_table_reg_req_td;

// The address lists are the interface manager's platform address lists;
// the record owns them until the notification handling passes them on.
typedef struct ip_static_if_notify_req_td {
    uint32_t tableid;
    char ifname[64];
    uint32_t ifhandle;
    uint16_t iftype;
    uint32_t event;       // 1 create, 2 update, 3 delete
    uint8_t attr;         // attribute bits
    uint32_t change_type; // 0 interface manager, 1 registry add, 2 registry remove
    uint32_t im_state;
    uint8_t family;       // 1 IPv4, 2 IPv6
    void *curr_addr;
    void *prev_addr;
    uint32_t safi;
} ip_static_if_notify_req_td;

typedef struct ip_static_if_table_cb_req_td {
    uint32_t afi;  // only the low byte is used
    uint32_t safi;
    uint32_t tableid;
    uint32_t ifhandle;
    uint32_t change;  // 1 add, 2 remove
} ip_static_if_table_cb_req_td;

typedef struct ip_static_table_cb_req_td {
    uint32_t event;  // 0 update, 1 delete
    uint32_t afi;
    uint32_t safi;
    uint32_t tableid;
    uint32_t vrfid;
    char vrf_name[33];
    char table_name[33];
    uint64_t handle;
} ip_static_table_cb_req_td;

extern int ip_static_pulse_code;
extern event_manager_t *ip_static_evm;
extern uint32_t ip_static_pulse_done;

ekkono ip_static_notif_init(event_manager_t *event_manager);
// Requests queued and not yet taken by a pass.
uint32_t ip_static_req_queue_count(void);

ekkono ip_static_intf_reg_enqueue(const char *ifname, uint32_t family, bool reg);
ekkono ip_static_table_unreg_enqueue(uint64_t handle);
ekkono ip_static_if_table_unreg_enqueue(uint64_t handle);
ekkono ip_static_table_reg_enqueue(const char *vrf, const char *table, uint32_t afi, uint32_t safi);
ekkono ip_static_if_table_reg_enqueue(uint32_t ifhandle, const char *ifname, uint32_t tableid);
ekkono ip_static_if_notify_enqueue(uint32_t family, const char *ifname, uint32_t ifhandle, uint16_t iftype,
                                   void *prev_addr, void *curr_addr, uint32_t tableid, uint32_t safi, uint32_t event,
                                   uint32_t im_state, uint8_t attr, uint32_t change_type, uint32_t enqueue);
ekkono ip_static_if_table_cb_enqueue(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi,
                                     uint32_t change);
ekkono ip_static_table_cb_enqueue(uint32_t event, const char *vrf, uint32_t vrfid, const char *table,
                                  uint32_t tableid, uint32_t afi, uint32_t safi, uint64_t handle);

// The pass the pulse runs: the requests queued at its start, then the five
// registration batches.
void ip_static_notif_pulse_handler(event_manager_t *evm, int code, int value, void *ctx);

// Interface notifications and registry interface-table events, handled by
// the pass.
ekkono ip_static_if_notify_update(ip_static_if_notify_req_td *request);
ekkono ip_static_process_if_table_event(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi,
                                        uint32_t change);

// Where the pass hands each request type and which registration batches it
// closes after every pass: the registry client's and the interface-manager
// client's functions and the notification handling above, unless a test
// puts its own in their place (to see what the pass hands on).
typedef struct ip_static_req_handlers_td {
    ekkono (*interface_register)(struct ip_static_intf_reg_req_td *request);
    ekkono (*table_unregister)(uint64_t handle);
    ekkono (*if_table_unregister)(uint64_t handle);
    ekkono (*table_register)(const char *vrf, const char *table, uint32_t afi, uint32_t safi);
    ekkono (*if_table_register)(uint32_t ifhandle, const char *ifname, uint32_t tableid);
    ekkono (*if_notify_update)(ip_static_if_notify_req_td *request);
    ekkono (*if_table_event)(uint32_t afi, uint32_t ifhandle, uint32_t tableid, uint32_t safi, uint32_t change);
    ekkono (*table_callback)(ip_static_table_cb_req_td *request);
    // The five batch closes, in the order they are called.
    ekkono (*table_reg_finish)(void);
    ekkono (*table_unreg_finish)(void);
    ekkono (*interface_reg_finish)(void);
    ekkono (*if_table_reg_finish)(void);
    ekkono (*if_table_unreg_finish)(void);
} ip_static_req_handlers_td;
extern ip_static_req_handlers_td ip_static_req_handlers;

// Where the per-table handling sends the events of an interface's addresses:
// the topology's events unless a test puts its own in their place (to count
// them).
struct ip_static_topology_event_args_td;
extern ekkono (*ip_static_notif_topology_event_fn)(const struct ip_static_topology_event_args_td *args);

// Attribute bits of an interface notification (ip_static_if_attr_t).
enum {
    IP_STATIC_IF_ATTR_PRIMARY = 0x1,       // primary address changed (IPv4)
    IP_STATIC_IF_ATTR_SECONDARY = 0x2,     // secondary addresses changed (IPv4)
    IP_STATIC_IF_ATTR_ADDRS = 0x4,         // addresses changed (IPv6)
    IP_STATIC_IF_ATTR_ADDRS_SAME = 0x8,    // addresses reported without change (IPv6)
    IP_STATIC_IF_ATTR_UP = 0x10,
    IP_STATIC_IF_ATTR_NOT_UP = 0x20,
    IP_STATIC_IF_ATTR_ADDR_MASK = 0xf,
    IP_STATIC_IF_ATTR_STATE_MASK = 0x30,
};

// One added or removed address of a notification.
typedef struct notif_addr_t {
    struct notif_addr_t *next;
    uint32_t change;  // 1 added, 2 removed, 0 as the event says
    ip_static_addr_td addr;
    uint8_t prefix_len;
    uint32_t tag;
    uint32_t prefix_sid;
} notif_addr_t;

// One interface notification, as the per-table handling sees it; built on
// the stack for one notification.
typedef struct notif_if_record_t {
    uint32_t tableid;  // 0 = none or all tables
    char ifname[64];
    uint32_t if_handle;
    uint16_t iftype;
    uint32_t event;        // 1 create, 2 update, 3 delete
    uint8_t attr;          // IP_STATIC_IF_ATTR_ bits
    uint32_t change_type;  // 0 interface manager, 1 registry add, 2 registry remove
    uint32_t im_state;     // 3 up
    uint32_t primary_change;
    ip_static_addr_td primary_addr;
    uint8_t primary_len;
    uint32_t primary_tag;
    notif_addr_t *addr_head;
    notif_addr_t *addr_tail;
    struct adrp_al *curr_addr;  // the address list; the record owns it until handed on
    uint32_t safi;
} notif_if_record_t;

// The per-table handling of one notification for one table.
ekkono ip_static_if_callback_handler(uint32_t tableid, notif_if_record_t *record);

struct ip_static_idb_td;
struct ip_static_if_tblid_td;

// Appends one changed address to the record's address changes.
ekkono ip_static_if_addr_insert_by_val(notif_if_record_t *record, const ip_static_addr_td *addr, uint8_t prefix_len,
                                       uint32_t tag, uint32_t prefix_sid, uint32_t change);
// Hands a notification to the per-table handling of every table of the interface.
ekkono ip_static_if_callback(notif_if_record_t *record);
// An interface-manager notification on an interface with a representative:
// its address list and state, and its two table-id sets for the caller.
ekkono ip_static_process_im_event(struct ip_static_idb_td *rep, notif_if_record_t *record,
                                  struct ip_static_if_tblid_td **confirmed, struct ip_static_if_tblid_td **requested);
// The interface record of the table learns (loses) the handle.
ekkono ip_static_if_create_event(uint32_t tableid, const char *ifname, uint32_t ifhandle, uint16_t iftype);
ekkono ip_static_if_delete_event(uint32_t tableid, const char *ifname, uint32_t ifhandle);
// A connected or local address becomes a route: the old one's route goes
// (delete), then the new one's comes (create).
ekkono ip_static_if_addr_event(notif_if_record_t *record, uint32_t tableid, uint32_t vrfid, const char *vrf_name,
                               const char *table_name, uint32_t afi, uint32_t safi, uint32_t create, uint32_t del,
                               const ip_static_addr_td *new_addr, uint32_t new_len, uint32_t new_tag,
                               const ip_static_addr_td *old_addr, uint32_t old_len, uint32_t old_tag,
                               uint32_t prefix_sid, uint32_t primary);
