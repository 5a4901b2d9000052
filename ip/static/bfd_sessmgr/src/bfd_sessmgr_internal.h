// What the parts of the BFD session manager share: its records, its
// process-wide state and the steps one part calls in another.
//
// Records (all owned by the manager):
//   table node   one per table id with sessions; its sessions by identity
//   VRF node     one per VRF id with table nodes; its table nodes by id
//   session      one per client session: timers, cookie, interface entries,
//                the number of its entries up and the state last reported
//   iface entry  one per interface of a session, with its own state:
//                  NEW --create taken--> ACCEPTED --up--> UP <--> DOWN
//                  NEW, ACCEPTED --create not taken--> RETRY --taken--> ACCEPTED
//                  any --replay--> NEW
//                an entry that is UP or DOWN keeps its state when a create
//                (a timer update) is taken or must be retried: the server
//                keeps the session's state across it
//   peer node    one per session as the server knows it (the request's kind,
//                interface handle, VRF, destination and source); its links
//                are every interface entry that maps to it. Several client
//                sessions can map to one server session (the same next hop
//                in the unicast and the multicast table of a VRF): the server
//                session is created with the first link and deleted with the
//                last, and a state change reaches every link
//   retry entry  one per session identity (kind, VRF, destination, source,
//                and the interface for single-hop) whose request waits for
//                the 5-second retry timer
#pragma once
#include <stdint.h>
#include <string.h>

#include <map>
#include <string>

#include "bfd_api.h"
#include "bfd_sessmgr.h"
#include "qtm_timer.h"

// Interface entry states.
enum : uint32_t {
    BSM_IFACE_NEW = 0,
    BSM_IFACE_UP = 1,
    BSM_IFACE_DOWN = 2,
    BSM_IFACE_ACCEPTED = 16,
    BSM_IFACE_RETRY = 64,
};

// Retry operations.
enum : uint32_t { BSM_RETRY_CREATE = 0, BSM_RETRY_DELETE = 1, BSM_RETRY_DELETE_UNCONFIG = 2 };

// Debug events, in the order of bfd_sessmgr_debug_array.
enum { BSM_DBG_CREATE = 0, BSM_DBG_DELETE = 1, BSM_DBG_UPDATE = 2, BSM_DBG_RETRY = 3, BSM_DBG_ERROR = 4 };

// Numbers of the design.
enum : uint32_t {
    BSM_RETRY_SECONDS = 5,
    BSM_RECONNECT_SECONDS = 60,
    BSM_BUFFER_FIRST_CAPACITY = 32,
    BSM_CONN_PRIORITY = 2,
    BSM_TIMER_PULSE_PRIORITY = 128,
    BSM_TIMER_RETRY = 0,  // leaf type of the retry timer
};
inline constexpr ekkono BSM_OPEN_PENDING = 0x21200e00u;  // an open result that counts as success

struct bfd_sessmgr_session_t;
struct bfd_sessmgr_table_node_t;

// The manager's own lists: elements begin with a platform list link, the
// head is small (a platform list head is 272 bytes, and there is one per
// session and one per peer node).
struct bsm_list {
    yq_list_link_t *first = nullptr;
    yq_list_link_t *last = nullptr;
    uint32_t count = 0;
};
void bsm_list_append(bsm_list *list, void *element);
void bsm_list_remove(bsm_list *list, void *element);
inline void *bsm_list_first(const bsm_list *list)
{
    return list->first;
}
inline uint32_t bsm_list_count(const bsm_list *list)
{
    return list->count;
}
struct bfd_sessmgr_intf_node_t;

// Compared as bytes, like every address of the manager.
inline int bsm_addr_cmp(const struct ip_addr &a, const struct ip_addr &b)
{
    return memcmp(&a, &b, sizeof(a));
}

// What the server knows a session by: the request entry's identity.
struct bsm_peer_key {
    uint32_t kind = 0;
    uint32_t ifh = 0;  // single-hop
    uint32_t vrf_id = 0;  // multihop
    struct ip_addr dest = {};
    struct ip_addr src = {};  // multihop
    bool operator<(const bsm_peer_key &o) const;
};

// What a retry entry is known by: the session's identity.
struct bsm_retry_key {
    uint32_t ifh = 0;  // single-hop; 0 for multihop
    struct ip_addr dest = {};
    uint32_t kind = 0;
    uint32_t vrf_id = 0;
    struct ip_addr src = {};
    bool operator==(const bsm_retry_key &o) const { return !(*this < o) && !(o < *this); }
    bool operator<(const bsm_retry_key &o) const;
};

struct bfd_sessmgr_iface_t {
    yq_list_link_t link;  // in the session's "session ifaces"
    uint32_t ifh;
    uint32_t up_cnt;
    uint32_t down_cnt;
    uint32_t state;  // BSM_IFACE_*
    uint8_t mark;
    struct bfd_sessmgr_session_if_t *session_if;
};

struct bfd_sessmgr_session_if_t {
    yq_list_link_t link;  // in its node's "iface sessions"
    bfd_sessmgr_session_t *session;
    bfd_sessmgr_iface_t *iface;
    bfd_sessmgr_intf_node_t *node;
};

// The peer node (see above); named after the interface node it refines.
struct bfd_sessmgr_intf_node_t {
    bsm_peer_key key;
    bsm_list sessions;  // "iface sessions"
};

// A session's identity in its table's tree.
struct bsm_session_key {
    struct ip_addr dest = {};
    uint32_t vrf_id = 0;
    uint32_t multihop = 0;
    uint32_t ll_ifh = 0;      // single-hop link-local
    struct ip_addr src = {};  // multihop
    bool operator<(const bsm_session_key &o) const;
};

struct bfd_sessmgr_session_t {
    struct ip_addr dest;
    struct ip_addr src;
    uint32_t ll_ifh;
    uint32_t interval;
    uint32_t multiplier;
    uint32_t multihop;
    void *cookie;
    uint32_t bsm_num_sessionup;
    uint32_t bsm_num_ifaces;
    bsm_list ifaces;  // "session ifaces"
    uint32_t up_cnt;
    uint32_t down_cnt;
    uint32_t reported_state;
    uint32_t vrf_id;
};

struct bfd_sessmgr_table_node_t {
    uint32_t tblid;
    uint32_t vrf_id;
    std::map<bsm_session_key, bfd_sessmgr_session_t *> sessions;
};

struct bfd_sessmgr_vrf_node_t {
    uint32_t vrf_id;
    std::map<uint32_t, bfd_sessmgr_table_node_t *> tables;
};

struct bfd_sessmgr_retry_t {
    bsm_retry_key key;
    uint32_t interval;
    uint32_t multiplier;
    uint32_t multihop;
    uint32_t operation;  // BSM_RETRY_*
};

// One batch being built: the request entries, and per entry the interface
// entry state it answers for (creates; none for deletes and retries) and
// the VRF of the session it was built from.
struct bfd_sessmgr_req_buffer_t {
    bfd_api_session_entry_t *entries = nullptr;
    uint32_t **status = nullptr;
    uint32_t *session_vrf = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    bfd_sessmgr_req_buffer_t() = default;
    ~bfd_sessmgr_req_buffer_t();
    bfd_sessmgr_req_buffer_t(const bfd_sessmgr_req_buffer_t &) = delete;
    bfd_sessmgr_req_buffer_t &operator=(const bfd_sessmgr_req_buffer_t &) = delete;
    void clear();
};

// Process-wide state.
struct bfd_sessmgr_globals {
    bool initialised = false;
    std::string app_name;
    uint8_t policy = 0;
    bool bind_later = false;
    bool bind_done = false;
    uint32_t bind_flags = 0;
    bool nsr_set = false;
    uint32_t nsr_capability = 0;
    bool eor_invoked = false;
    event_conn_t *conn = nullptr;
    int server_fd = -1;
    bool debug_registered = false;
    int timer_pulse = -1;
    qtm_timer_tree_t *timer_tree = nullptr;
    qtm_timer_leaf_t *retry_leaf = nullptr;
    uint64_t allocations = 0;  // counters zeroed by init and close

    std::map<uint32_t, bfd_sessmgr_table_node_t *> tables;
    std::map<uint32_t, bfd_sessmgr_vrf_node_t *> vrfs;
    std::map<bsm_peer_key, bfd_sessmgr_intf_node_t *> intfs;
    std::map<bsm_retry_key, bfd_sessmgr_retry_t> retries;
};
extern bfd_sessmgr_globals bsm;

#define BSM_DEBUG(ev, fmt, ...)                                                                           \
    do {                                                                                                 \
        if (bfd_sessmgr_debug_array[ev].enabled)                                                         \
            dprint(&bfd_sessmgr_debug_array[ev], 0, 0, fmt, bsm.app_name.c_str() __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// A fatal assertion, in every build: a broken invariant of the databases or
// a call against the contract ends the process with the condition's text.
#define BSM_ASSERT(cond)                                                                 \
    do {                                                                                 \
        if (!(cond))                                                                     \
            bfd_sessmgr_fatal(#cond, __FILE__, __LINE__);                                \
    } while (0)
[[noreturn]] void bfd_sessmgr_fatal(const char *what, const char *file, int line);

// --- Databases and requests (bfd_sessmgr_db.cc) ---
bool bfd_sessmgr_session_type_check(const bfd_sessmgr_addup_info_t *rec, uint32_t *ll_ifh);
int bfd_sessmgr_add_to_buffer(bfd_sessmgr_req_buffer_t *buf, const bfd_sessmgr_session_t *s, uint32_t ifh,
                              uint32_t *status);
// Gives back the memory kept for the next batch (at close).
void bfd_sessmgr_release_kept_buffer(void);
// Room for `entries` requests at once (the capacity still a doubling of 32).
void bfd_sessmgr_buffer_reserve(bfd_sessmgr_req_buffer_t *buf, uint32_t entries);
int bfd_sessmgr_add_entry_to_buffer(bfd_sessmgr_req_buffer_t *buf, const bfd_api_session_entry_t &entry,
                                    uint32_t *status, uint32_t session_vrf);
void bfd_sessmgr_sessions_delete_common(uint32_t count, bfd_sessmgr_addup_info_t *records, int unconfig);
bsm_retry_key bfd_sessmgr_retry_key(const bfd_api_session_entry_t &entry, uint32_t session_vrf);
bsm_peer_key bfd_sessmgr_peer_key(const bfd_api_session_entry_t &entry);
bfd_sessmgr_intf_node_t *bfd_sessmgr_find_peer(const bsm_peer_key &key);
void bfd_sessmgr_free_all(void);

// --- Server connection, batches, retries, state changes (bfd_sessmgr_conn.cc) ---
ekkono bfd_sessmgr_open_connection(void);
void bfd_sessmgr_destroy_connection(void);
int bfd_sessmgr_connect(void *cookie);
int bfd_sessmgr_statechange_callback(bfd_api_event_info_t *info);
ekkono bfd_sessmgr_recreate_all_sessions(void);
ekkono bfd_sessmgr_send_create_batch(bfd_sessmgr_req_buffer_t *buf);
ekkono bfd_sessmgr_send_delete_batch(bfd_sessmgr_req_buffer_t *buf, int unconfig);
void bfd_sessmgr_add_to_retry_db(const bfd_api_session_entry_t &entry, uint32_t *status, uint32_t session_vrf,
                                 uint32_t operation);
void bfd_sessmgr_remove_retry(const bsm_retry_key &key);
void bfd_sessmgr_walk_retry_db(void);
void bfd_sessmgr_service_retry_timer(void);
ekkono bfd_sessmgr_register_timer_handle(void);
void bfd_sessmgr_release_timer_handle(void);
ekkono bfd_sessmgr_check_and_send_end_of_replay(void);
void bfd_sessmgr_check_and_send_nsr_capability(void);
void bfd_sessmgr_report(bfd_sessmgr_session_t *s, uint32_t event);
void bfd_sessmgr_unsupported_interface(ekkono status, uint32_t ifh);
