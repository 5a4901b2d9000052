// Configuration: verify and apply of the items under "/cfg/gl/static/".
//
// A static process registers six path patterns with the data store: the
// route maximum, the route items of a named VRF, of the default VRF and of a
// table of the default VRF, and the fallback items of the default and of a
// named VRF. For every commit the store calls verify for each item of the
// batch and, once every verifier accepted the whole batch, apply for each.
// Verify checks the item on its face and keeps the batch-wide bookkeeping
// (the paths the batch adds against the maximum, and which VRF and table
// each interface is used in within the batch); apply turns the item into
// topology events: a delete, a create, a delete followed by a create for a
// changed path, or only a BFD timer update.
//
// Each path is configured by one item. Items can name one path through two
// patterns, two spellings of the prefix or another element before the
// comma; verify refuses an item that names a path another item configures
// (held by the process, or created by an earlier item of the batch) unless
// an earlier item of the batch deleted that other item, so that the store
// keeps nothing the process does not apply. Paths still record which
// patterns name them: a configuration kept from before the rule, replayed,
// may hold two items of one path; it is counted once and goes with the
// deletion of the last of its items. The balance against the maximum counts
// a deletion only when it frees its path, and loop detection in verify sees
// the fallback paths the batch's earlier items create and delete.
//
// A batch as the module sees it:
//
//   IDLE    --an item arrives-------------------------------> RUNNING
//   RUNNING --the item numbered as the batch's size----------> IDLE
//   RUNNING --an item of another pass (item 1, an item number
//             not beyond the last one seen, another batch size,
//             or verify after apply and back)----------------> RUNNING
//
// Entering RUNNING starts the batch anew: the added balance, the applied
// count and the inter-VRF flag restart and both verify trees are emptied,
// so a batch that ended part-way (an item the store refused before it
// reached us) leaves nothing behind for the next one. The end-of-batch work
// runs at the last item whatever that item's own result.
#include "ip_static_config.h"

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inet_util.h"
#include "ip_static_colocation.h"
#include "ip_static_debug.h"
#include "ip_static_ifdb.h"
#include "ip_static_loop_batch.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_ocni_tables.h"
#include "ip_static_ot.h"
#include "ip_static_ptv_db.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_tedb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "ip_static_zap.h"
#include "qel_errmsg.h"

#define CFG_ITEM_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_CONFIGURATION_ITEMS, __VA_ARGS__)
#define CFG_BATCH_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_CONFIGURATION_BATCHES, __VA_ARGS__)
#define CFG_CONN_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_CONFIGURATION_CONNECTION, __VA_ARGS__)
#define CFG_MAX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_CONFIGURATION_MAXIMUM, __VA_ARGS__)

// --- Parse trees ----------------------------------------------------------------------

namespace {

enum : int32_t { L = ZORB_KIND_LITERAL, S = ZORB_KIND_STRING, N = ZORB_KIND_NUMBER, A = ZORB_KIND_ADDRESS };
constexpr int32_t ROOT = ZORB_KIND_ROOT;
constexpr int32_t MORE = ZORB_FLAG_CHILDREN, LEAF = ZORB_FLAG_LEAF, PAIR = ZORB_FLAG_PAIR;

// router/<form>/<vrf>/address/<afi>/<safi>/<ord_c|ord_f>/<table>/route/
// <prefix>/<length>/<unused>,<nh vrf>/nexthop/<interface>/<next hop>/
// <explicit path>/<SR policy>
#define IP_STATIC_CONFIG_ROUTE_NODES(form, table_form)                 \
    {                                                                  \
        {nullptr, 0, ROOT, 1, -1, -1, 0, MORE},                        \
        {"router", 0, L, 2, -1, -1, 0, MORE},                          \
        {form, 0, L, 3, -1, -1, 0, MORE},                              \
        {nullptr, 0, S, 4, -1, -1, 0, MORE},                           \
        {"address", 0, L, 5, -1, -1, 0, MORE},                         \
        {IP_STATIC_AFI_NAME, 0, L, 6, -1, -1, 0, MORE},                \
        {nullptr, 0, S, 7, -1, -1, 0, MORE},                           \
        {table_form, 0, L, 8, -1, -1, 0, MORE},                        \
        {nullptr, 0, S, 9, -1, -1, 0, MORE},                           \
        {"route", 0, L, 10, -1, -1, 0, MORE},                          \
        {nullptr, 0, A, 11, -1, -1, 0, MORE},                          \
        {nullptr, 0, N, 12, -1, -1, 0, MORE},                          \
        {nullptr, 0, S, 13, -1, -1, 0, PAIR},                          \
        {nullptr, 0, S, 14, -1, -1, 0, MORE},                          \
        {"nexthop", 0, L, 15, -1, -1, 0, MORE},                        \
        {nullptr, 0, S, 16, -1, -1, 0, MORE},                          \
        {nullptr, 0, A, 17, -1, -1, 0, MORE},                          \
        {nullptr, 0, S, 18, -1, -1, 0, MORE},                          \
        {nullptr, 0, S, -1, -1, 0, 0, LEAF},                           \
    }

// router/<form>/<vrf>/address/<afi>/<safi>/ord_c/<table>/route/<prefix>/
// <length>/ord_z/<fallback vrf>
#define IP_STATIC_CONFIG_FALLBACK_NODES(form)                          \
    {                                                                  \
        {nullptr, 0, ROOT, 1, -1, -1, 0, MORE},                        \
        {"router", 0, L, 2, -1, -1, 0, MORE},                          \
        {form, 0, L, 3, -1, -1, 0, MORE},                              \
        {nullptr, 0, S, 4, -1, -1, 0, MORE},                           \
        {"address", 0, L, 5, -1, -1, 0, MORE},                         \
        {IP_STATIC_AFI_NAME, 0, L, 6, -1, -1, 0, MORE},                \
        {nullptr, 0, S, 7, -1, -1, 0, MORE},                           \
        {"ord_c", 0, L, 8, -1, -1, 0, MORE},                           \
        {nullptr, 0, S, 9, -1, -1, 0, MORE},                           \
        {"route", 0, L, 10, -1, -1, 0, MORE},                          \
        {nullptr, 0, A, 11, -1, -1, 0, MORE},                          \
        {nullptr, 0, N, 12, -1, -1, 0, MORE},                          \
        {"ord_z", 0, L, 13, -1, -1, 0, MORE},                          \
        {nullptr, 0, S, -1, -1, 0, 0, LEAF},                           \
    }

const zorb_parse_node_td max_nodes[] = {
    {nullptr, 0, ROOT, 1, -1, -1, 0, MORE},
    {"router", 0, L, 2, -1, -1, 0, MORE},
    {"max", 0, L, 3, -1, -1, 0, MORE},
    {IP_STATIC_AFI_NAME, 0, L, -1, -1, 0, 0, LEAF},
};
const zorb_parse_node_td vrf_nodes[] = IP_STATIC_CONFIG_ROUTE_NODES("ord_v", "ord_c");
const zorb_parse_node_td vrf_default_nodes[] = IP_STATIC_CONFIG_ROUTE_NODES("ord_d", "ord_c");
const zorb_parse_node_td vrf_default_table_nodes[] = IP_STATIC_CONFIG_ROUTE_NODES("ord_d", "ord_f");
const zorb_parse_node_td vrf_default_fallback_nodes[] = IP_STATIC_CONFIG_FALLBACK_NODES("ord_d");
const zorb_parse_node_td vrf_fallback_nodes[] = IP_STATIC_CONFIG_FALLBACK_NODES("ord_v");

const zorb_term_td max_terms[] = {{.verify = ip_static_config_verify_max, .apply = ip_static_config_apply_max}};
const zorb_term_td route_terms[] = {
    {.verify = ip_static_config_verify_vrf_route, .apply = ip_static_config_apply_vrf_route}};
const zorb_term_td fallback_terms[] = {
    {.verify = ip_static_config_verify_fallback_route, .apply = ip_static_config_apply_fallback_route}};

}  // namespace

const zorb_data_td ip_static_config_max_zorb_data = {max_nodes, max_terms, 1};
const zorb_data_td ip_static_config_vrf_zorb_data = {vrf_nodes, route_terms, 1};
const zorb_data_td ip_static_config_vrf_default_zorb_data = {vrf_default_nodes, route_terms, 1};
const zorb_data_td ip_static_config_vrf_default_table_zorb_data = {vrf_default_table_nodes, route_terms, 1};
const zorb_data_td ip_static_config_vrf_default_fallback_zorb_data = {vrf_default_fallback_nodes, fallback_terms, 1};
const zorb_data_td ip_static_config_vrf_fallback_zorb_data = {vrf_fallback_nodes, fallback_terms, 1};

ip_static_config_path_td ip_static_config_paths[IP_STATIC_CONFIG_PATH_COUNT];

// --- Batch state ------------------------------------------------------------------------

uint32_t ip_static_config_route_count;

namespace {

typedef enum ip_static_config_batch_state_td {
    IP_STATIC_CONFIG_BATCH_IDLE = 0,
    IP_STATIC_CONFIG_BATCH_RUNNING,
} ip_static_config_batch_state_td;

struct batch_td {
    ip_static_config_batch_state_td state = IP_STATIC_CONFIG_BATCH_IDLE;
    ip_static_config_pass apply = IP_STATIC_CONFIG_VERIFY;
    uint32_t size = 0;
    uint32_t last_item = 0;
    uint32_t tableid = 0;  // of the item that began the batch, for its traces
    int32_t added = 0;     // paths the verify pass adds (deletions subtract)
    uint32_t applied = 0;  // path operations the apply pass carried out
    bool inter_vrf = false;
    bool tracking = false;
    // A maximum the batch sets, in force for the batch's own items: the
    // store applies it before them.
    bool max_pending = false;
    uint32_t max_pending_value = 0;
};

batch_td batch;
uint32_t route_max = IP_STATIC_CONFIG_MAX_DEFAULT;
kestore_handle_t *config_handle;

// Interface name -> VRF name (config tree) and -> table name (topo tree)
// of the interfaces the batch's items use; ordered by interface name.
std::map<std::string, std::string> config_verify_tree;
std::map<std::string, std::string> topo_verify_tree;

// The paths the verify pass's items name. A path is configured by one
// item: a creation that names a path the process holds, or one an earlier
// item of the batch creates, is refused, unless earlier items of the batch
// deleted every item that names it. A deletion counts against the balance
// only when it frees its path, as apply counts it. A path is known here by
// a 128-bit digest of its key.
struct path_key_td {
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const path_key_td &o) const { return a == o.a && b == o.b; }
};
struct path_key_hash {
    size_t operator()(const path_key_td &k) const noexcept { return (size_t)k.a; }
};
// In batch_deleted: the path is freed (every item naming it deleted).
constexpr uint32_t PATH_FREED = 0x80000000u;

// The keys of the paths the batch creates: one array, open addressing with
// linear probing, sized at the batch's first creation for the whole batch
// (at most three quarters full), so a big batch's check costs one cache
// line a path and no allocation; the all-zero key marks a free slot
// (path_key never makes it). A std::unordered_set cost an allocation a path
// and a cache miss for its bucket and another for its node.
class path_key_set {
public:
    // Room for n keys without growing.
    void reserve(size_t n)
    {
        size_t want = 16;
        while (want * 3 < n * 4)
            want *= 2;
        if (want > slots_.size())
            rehash(want);
    }
    bool empty() const { return used_ == 0; }
    bool contains(const path_key_td &k) const
    {
        if (slots_.empty())
            return false;
        for (size_t i = slot_of(k);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == k)
                return true;
            if (is_free(slots_[i]))
                return false;
        }
    }
    void insert(const path_key_td &k)
    {
        reserve(used_ + 1);
        if (place(k))
            used_++;
    }
    // Given back whole: a big batch's keys are not kept for the next one.
    void release()
    {
        std::vector<path_key_td>().swap(slots_);
        used_ = 0;
    }

private:
    static bool is_free(const path_key_td &k) { return k.a == 0 && k.b == 0; }
    size_t slot_of(const path_key_td &k) const { return (size_t)k.a & (slots_.size() - 1); }
    // False when the key was there already.
    bool place(const path_key_td &k)
    {
        for (size_t i = slot_of(k);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == k)
                return false;
            if (is_free(slots_[i])) {
                slots_[i] = k;
                return true;
            }
        }
    }
    void rehash(size_t size)
    {
        std::vector<path_key_td> old(size);
        old.swap(slots_);
        for (const path_key_td &k : old)
            if (!is_free(k))
                (void)place(k);
    }
    std::vector<path_key_td> slots_;
    size_t used_ = 0;
};
path_key_set batch_created;
// Path -> the item forms (IP_STATIC_NAMED_BY_*) whose items the batch
// deleted, and PATH_FREED.
std::unordered_map<path_key_td, uint32_t, path_key_hash> batch_deleted;
// The fallback paths the verify pass's items create and delete, for the
// loop detection of the items after them.
ip_static_loop_batch_td loop_batch;

constexpr size_t NAME_CMP = 33;  // VRF and table names compare over 33 characters
constexpr const char *NAMED_VRF_PATH = "router/ord_v/";
constexpr uint32_t COLOCATION_CLOSE = 2;  // ends the co-location burst
constexpr int REGISTRATION_DEPTH = 20;
constexpr uint32_t MAX_NAME = IP_STATIC_TDB_NAME_SIZE - 1;
constexpr uint32_t MAX_IFNAME = IP_STATIC_IFNAME_SIZE - 1;

const char *pass_word(ip_static_config_pass apply)
{
    return apply == IP_STATIC_CONFIG_APPLY ? "Apply" : "Verify";
}

bool is_set(const char *s)
{
    return s != nullptr && s[0] != '\0';
}

ekkono fail(uint32_t counter, uint32_t row)
{
    ip_static_ship_stats_error_inc(counter, 1);
    return IP_STATIC_ERR(row);
}

uint32_t max_in_force()
{
    return batch.max_pending ? batch.max_pending_value : route_max;
}

void verify_trees_empty()
{
    config_verify_tree.clear();
    topo_verify_tree.clear();
    // Given back whole: a big batch's sets are not kept for the next one.
    batch_created.release();
    std::unordered_map<path_key_td, uint32_t, path_key_hash>().swap(batch_deleted);
    loop_batch.clear();
}

// Called for every item of every pass, before the item's own work; true
// when the item begins a batch.
bool batch_item_begin(ip_static_config_pass apply, const kestore_mox_event_t *info)
{
    bool fresh = batch.state == IP_STATIC_CONFIG_BATCH_IDLE || info->item_number == 1 ||
                 info->item_number <= batch.last_item || info->batch_size != batch.size || apply != batch.apply;
    batch.last_item = info->item_number;
    if (!fresh)
        return false;
    batch.state = IP_STATIC_CONFIG_BATCH_RUNNING;
    batch.apply = apply;
    batch.size = info->batch_size;
    batch.tableid = 0;
    batch.added = 0;
    batch.applied = 0;
    batch.inter_vrf = false;
    if (apply == IP_STATIC_CONFIG_VERIFY)
        batch.max_pending = false;
    verify_trees_empty();
    return true;
}

void batch_start_trace(ip_static_config_pass apply, const kestore_mox_event_t *info, uint32_t tableid)
{
    batch.tableid = tableid;
    ip_static_trace(IP_STATIC_TRC_CFG_START_BATCH_SIZE, tableid, apply, info->batch_size);
    CFG_BATCH_DEBUG("CFG, %s: Tbl:0x%x; %s: Start of batch, size %u", "ip_static_config_process_item", tableid,
                    pass_word(apply), info->batch_size);
}

// The end of an apply batch: the tables' pending co-location changes and
// the tracked objects go out in one go for the whole batch. The result of
// closing the co-location operation is the last item's.
ekkono batch_apply_end(ekkono rc)
{
    if (ip_static_vtr_prod_connected != 0 && batch.inter_vrf) {
        (void)ip_static_tdb_walk(ip_static_tdb_send_colocation_lists);
        if (ip_static_vtr_colocation_op_status != 0)
            rc = ip_static_vtr_colocation_op(COLOCATION_CLOSE);
    }
    if (batch.tracking) {
        (void)ip_static_ot_object_batch_register();
        batch.tracking = false;
    }
    return rc;
}

// Called for every item of every pass after its own work, whatever its
// result.
ekkono batch_item_end(ip_static_config_pass apply, const kestore_mox_event_t *info, ekkono rc)
{
    if (info->item_number != info->batch_size)
        return rc;
    if (apply == IP_STATIC_CONFIG_VERIFY)
        verify_trees_empty();
    ip_static_trace(IP_STATIC_TRC_CFG_END_BATCH_SIZE, batch.tableid, apply, info->batch_size);
    CFG_BATCH_DEBUG("CFG, %s: Tbl:0x%x; %s: End of batch, size %u", "ip_static_config_process_item", batch.tableid,
                    pass_word(apply), info->batch_size);
    if (apply == IP_STATIC_CONFIG_APPLY)
        rc = batch_apply_end(rc);
    batch.state = IP_STATIC_CONFIG_BATCH_IDLE;
    batch.last_item = 0;
    return rc;
}

// --- An item -----------------------------------------------------------------------

struct item_td {
    ip_static_config_pass apply = IP_STATIC_CONFIG_VERIFY;
    ip_static_config_item_kind kind = IP_STATIC_CONFIG_ROUTE_ITEM;
    const kestore_mox_event_t *info = nullptr;
    const char *vrf = nullptr;
    const char *vrf_form = nullptr;  // "ord_v" or "ord_d"; none for fallback items
    const char *table = nullptr;
    const char *nh_vrf = nullptr;
    const char *ifname = nullptr;
    const char *explicit_path = nullptr;
    const char *sr_policy = nullptr;
    uint32_t safi = 0;
    ip_static_addr_td prefix{};
    uint32_t prefix_len = 0;
    ip_static_addr_td nexthop_addr{};
    bool has_nexthop = false;
    uint32_t cross = 0;
    uint32_t tableid = 0;
    uint32_t vrfid = 0;
    uint32_t nh_tableid = 0;
    ip_static_path_flags_td path_flags = 0;
    uint32_t named_by = 0;  // the item's form, IP_STATIC_NAMED_BY_*

    const ip_static_addr_td *nexthop() const { return has_nexthop ? &nexthop_addr : nullptr; }
    // The VRF whose tables hold the path's interface and next-hop records.
    const char *record_vrf() const { return cross != 0 ? nh_vrf : vrf; }
    const char *op_word() const
    {
        return info->new_value == nullptr ? "Delete" : info->old_value == nullptr ? "Create" : "Change";
    }
};

// One value of an item (new or old) with what is derived from it.
struct value_td {
    ip_static_config_tuple_td t{};
    bool present = false;
    bool track = false;
    ip_static_addr_td src{};
    ip_static_path_flags_td flags = 0;
};

const char *text_value(const kestore_path_t *path, uint32_t i)
{
    if (i >= path->count || (path->absent >> i & 1u) != 0 || path->value[i].type == KESTORE_VALUE_ABSENT)
        return nullptr;
    const char *t = path->value[i].text;
    return is_set(t) ? t : nullptr;
}

ekkono address_value(const kestore_path_t *path, uint32_t i, ip_static_addr_td *out, bool *present)
{
    *present = false;
    if (i >= path->count || (path->absent >> i & 1u) != 0 || path->value[i].type == KESTORE_VALUE_ABSENT)
        return 0;
    const kestore_value_t &v = path->value[i];
    int family = IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6;
    if (v.type != KESTORE_VALUE_ADDRESS || v.family != family)
        return fail(IP_STATIC_ERRCNT_INVLD_AFI, IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    memcpy(out->bytes, v.address, IP_STATIC_ADDR_LEN);
    *present = true;
    return 0;
}

uint32_t safi_of(const char *text)
{
    if (text != nullptr && strcmp(text, "unicast") == 0)
        return 1;
    if (text != nullptr && strcmp(text, "multicast") == 0)
        return 2;
    return 0;
}

// A name longer than its record's field would be cut and could then stand
// for another one: refused rather than merged.
bool name_too_long(const char *name, uint32_t max)
{
    return name != nullptr && strnlen(name, max + 1) > max;
}

// Whether the element of an item path after `skip` others is `want`.
bool element_is(const char *item_path, uint32_t skip, const char *want)
{
    const char *e = item_path;
    for (uint32_t i = 0; i < skip && e != nullptr; i++) {
        e = strchr(e, '/');
        if (e != nullptr)
            e++;
    }
    size_t n = strlen(want);
    return e != nullptr && strncmp(e, want, n) == 0 && (e[n] == '/' || e[n] == '\0');
}

// The form of an item among those that can name one path: which of the
// registered patterns it came through.
uint32_t named_by_of(const item_td &it)
{
    constexpr uint32_t TABLE_FORM = 6;  // router/<form>/<vrf>/address/<afi>/<safi>/<table form>
    bool named_vrf = strncmp(it.info->item_path, NAMED_VRF_PATH, strlen(NAMED_VRF_PATH)) == 0;
    if (it.kind == IP_STATIC_CONFIG_FALLBACK_ITEM)
        return named_vrf ? IP_STATIC_NAMED_BY_VRF_FALLBACK : IP_STATIC_NAMED_BY_DEFAULT_FALLBACK;
    if (named_vrf)
        return IP_STATIC_NAMED_BY_VRF_ROUTE;
    return element_is(it.info->item_path, TABLE_FORM, "ord_f") ? IP_STATIC_NAMED_BY_DEFAULT_TABLE_ROUTE
                                                                : IP_STATIC_NAMED_BY_DEFAULT_ROUTE;
}

ekkono read_elements(const kestore_path_t *path, item_td &it)
{
    it.vrf = text_value(path, IP_STATIC_CONFIG_VAL_VRF);
    it.table = text_value(path, IP_STATIC_CONFIG_VAL_TABLE);
    if (it.vrf == nullptr || it.table == nullptr)
        return fail(IP_STATIC_ERRCNT_KESTORE_DATA, IP_STATIC_ERR_ROW_NO_VALUE);
    if (it.kind == IP_STATIC_CONFIG_ROUTE_ITEM)
        it.vrf_form = strncmp(it.info->item_path, NAMED_VRF_PATH, strlen(NAMED_VRF_PATH)) == 0 ? "ord_v" : "ord_d";
    it.named_by = named_by_of(it);
    it.safi = safi_of(text_value(path, IP_STATIC_CONFIG_VAL_SAFI));
    if (it.safi == 0)
        return fail(IP_STATIC_ERRCNT_INVLD_AFI, IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    CFG_ITEM_DEBUG("CFG, %s: vrf: %s Tbl: %s", "ip_static_config_process_item", it.vrf, it.table);
    if (ip_static_tdb_tableid_lookup(it.vrf, it.table, &it.tableid, &it.vrfid, IP_STATIC_AFI, it.safi) != 0)
        it.tableid = it.vrfid = 0;
    CFG_ITEM_DEBUG("CFG, %s: table id %x", "ip_static_config_process_item", it.tableid);

    bool present = false;
    ekkono rc = address_value(path, IP_STATIC_CONFIG_VAL_PREFIX, &it.prefix, &present);
    if (rc == 0 && !present)
        rc = fail(IP_STATIC_ERRCNT_INVLD_AFI, IP_STATIC_ERR_ROW_ADDRESS_FAMILY);
    if (rc != 0)
        return rc;
    const kestore_value_t &len = path->value[IP_STATIC_CONFIG_VAL_LENGTH];
    if ((path->absent >> IP_STATIC_CONFIG_VAL_LENGTH & 1u) != 0 || len.type != KESTORE_VALUE_NUMBER)
        return fail(IP_STATIC_ERRCNT_INVLD_LEN, IP_STATIC_ERR_ROW_INVALID_LENGTH);
    // A length beyond the address is refused here: cut to eight bits, /320
    // would read as /64.
    if (len.number > IP_STATIC_HOST_LEN)
        return fail(IP_STATIC_ERRCNT_INVLD_LEN, IP_STATIC_ERR_ROW_INVALID_LENGTH);
    it.prefix_len = len.number;

    if (it.kind == IP_STATIC_CONFIG_FALLBACK_ITEM) {
        it.nh_vrf = text_value(path, IP_STATIC_CONFIG_VAL_FALLBACK_VRF);
    } else {
        it.sr_policy = text_value(path, IP_STATIC_CONFIG_VAL_SR_POLICY);
        it.nh_vrf = text_value(path, IP_STATIC_CONFIG_VAL_NH_VRF);
        it.ifname = text_value(path, IP_STATIC_CONFIG_VAL_IFNAME);
        it.explicit_path = text_value(path, IP_STATIC_CONFIG_VAL_EXPLICIT_PATH);
        if ((rc = address_value(path, IP_STATIC_CONFIG_VAL_NEXTHOP, &it.nexthop_addr, &it.has_nexthop)) != 0)
            return rc;
        if (it.ifname != nullptr && !it.has_nexthop)
            it.path_flags = IP_STATIC_PATH_FLAG_INTF_ONLY;
    }
    it.cross = it.nh_vrf != nullptr ? 1 : 0;
    if (it.cross != 0 && it.apply == IP_STATIC_CONFIG_APPLY)
        batch.inter_vrf = true;
    if (name_too_long(it.vrf, MAX_NAME) || name_too_long(it.table, MAX_NAME) || name_too_long(it.nh_vrf, MAX_NAME) ||
        name_too_long(it.ifname, MAX_IFNAME))
        return fail(IP_STATIC_ERRCNT_INVALID_CONF, IP_STATIC_ERR_ROW_INVALID_CONFIG);
    if (it.cross != 0) {
        uint32_t vrfid = 0;
        if (ip_static_tdb_tableid_lookup(it.nh_vrf, "default", &it.nh_tableid, &vrfid, IP_STATIC_AFI, it.safi) != 0)
            it.nh_tableid = 0;
        CFG_ITEM_DEBUG("CFG, %s: fallback table id %x", "ip_static_config_process_item", it.nh_tableid);
    }
    return 0;
}

// The algorithm a value names: none (0), or 128 to 255 in the default VRF
// of the IPv6 build.
ekkono check_algorithm(const item_td &it, int32_t algorithm)
{
    const char *who = "ip_static_config_process_item";
    if (algorithm == 0)
        return 0;
#ifdef IP_STATIC_IPV4
    CFG_BATCH_DEBUG("CFG, %s: Invalid config as algorithm can't be configured for ipv4 routes", who);
    (void)it;
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_CONFIG);
#else
    if (strcmp(it.vrf, "default") != 0) {
        CFG_BATCH_DEBUG("CFG, %s: Invalid config as algorithm and named vrf combination is being provided", who);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_CONFIG);
    }
    if (algorithm < IP_STATIC_CONFIG_ALGORITHM_MIN || algorithm > IP_STATIC_CONFIG_ALGORITHM_MAX) {
        CFG_BATCH_DEBUG("CFG, %s: Invalid config as algorithm value %d is out of range.", who, algorithm);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_CONFIG);
    }
    CFG_BATCH_DEBUG("CFG, %s: Valid algorithm with value %d", who, algorithm);
    return 0;
#endif
}

void tuple_defaults(ip_static_config_tuple_td &t)
{
    t = ip_static_config_tuple_td{};
    t.interval = IP_STATIC_CONFIG_DFLT_INTERVAL;
    t.multiplier = IP_STATIC_CONFIG_DFLT_MULTIPLIER;
    t.distance = IP_STATIC_CONFIG_DFLT_DISTANCE;
    t.vrf_label = (int32_t)IP_STATIC_NO_LABEL;
    t.metric = IP_STATIC_CONFIG_DFLT_METRIC;
    t.object_name = t.reserved = t.index = t.bfd_source = "";
}

// Reads one value. A fallback item's value carries no fields the process
// reads: it has the defaults and no tracking.
ekkono read_value(const item_td &it, const kestore_tuple_t *tuple, value_td &v)
{
    tuple_defaults(v.t);
    v.present = tuple != nullptr;
    if (!v.present || it.kind == IP_STATIC_CONFIG_FALLBACK_ITEM)
        return 0;
    ip_static_config_tuple_td &t = v.t;
    if (tuple_unpack_mask(tuple, &t.mask, IP_STATIC_CONFIG_TUPLE_FORMAT, &t.bfd_enable, &t.interval, &t.multiplier,
                          &t.distance, &t.path_tag, &t.permanent, &t.vrf_label, &t.rib_path_arg, &t.object_name,
                          &t.reserved, &t.metric, &t.index, &t.bfd_multihop, &t.bfd_source, &t.algorithm,
                          &t.prefer_rib_over_ldp) != 0)
        return fail(IP_STATIC_ERRCNT_TUPLE_UNPACK, IP_STATIC_ERR_ROW_UNPACK);
    if (ekkono rc = check_algorithm(it, t.algorithm); rc != 0)
        return rc;
    if (IP_STATIC_CONFIG_HAS(t.mask, IP_STATIC_CONFIG_F_BFD_MULTIHOP) &&
        IP_STATIC_CONFIG_HAS(t.mask, IP_STATIC_CONFIG_F_BFD_SOURCE) && t.bfd_multihop != 0 &&
        hex_string2ip_addr(t.bfd_source, v.src.bytes, IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6) != 0) {
        // A session from an unreadable source would silently use none.
        CFG_ITEM_DEBUG("CFG, %s: bfd source '%s' is not an address", "ip_static_config_process_item", t.bfd_source);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_CONFIG);
    }
    if (t.permanent != 0)
        v.flags |= IP_STATIC_PATH_FLAG_PERMANENT;
    v.track = IP_STATIC_CONFIG_HAS(t.mask, IP_STATIC_CONFIG_F_OBJECT_NAME);
    return 0;
}

void debug_value(const item_td &it, const value_td &v)
{
    const char *who = "ip_static_config_process_item";
    const ip_static_config_tuple_td &t = v.t;
    CFG_BATCH_DEBUG("CFG, %s: distance:%u; path_tag:%u; permanent:%s; metric:%u; path_flags = 0x%x, index = %s,  "
                    "algorithm:%u, prefer_rib_over_ldp:%u",
                    who, (uint32_t)t.distance, (uint32_t)t.path_tag, t.permanent != 0 ? "TRUE" : "FALSE",
                    (uint32_t)t.metric, it.path_flags | v.flags, t.index, (uint32_t)t.algorithm,
                    (uint32_t)t.prefer_rib_over_ldp);
    CFG_BATCH_DEBUG("CFG, %s: bfd enable: %s; interval:%u ; multipier = %u;bfd_multihop = %u", who,
                    t.bfd_enable != 0 ? "TRUE" : "FALSE", (uint32_t)t.interval, (uint32_t)t.multiplier,
                    (uint32_t)t.bfd_multihop);
    if (v.track)
        CFG_BATCH_DEBUG("CFG, %s: track enable, object_name: %s", who, t.object_name);
    else
        CFG_BATCH_DEBUG("CFG, %s: track disable", who);
}

// Only the BFD timers differ: everything else of the path, the tracked
// object and the index included, is the same in both values.
bool only_bfd_changes(const value_td &o, const value_td &n)
{
    const ip_static_config_tuple_td &a = o.t, &b = n.t;
    return o.present && n.present && b.bfd_enable != 0 && a.bfd_enable == b.bfd_enable &&
           a.distance == b.distance && a.path_tag == b.path_tag && a.permanent == b.permanent &&
           a.vrf_label == b.vrf_label && a.rib_path_arg == b.rib_path_arg && a.metric == b.metric &&
           a.algorithm == b.algorithm && a.prefer_rib_over_ldp == b.prefer_rib_over_ldp &&
           ip_static_nhdb_bfd_mh_changed((uint32_t)a.bfd_multihop, &o.src, (uint32_t)b.bfd_multihop, &n.src) == 0 &&
           o.track == n.track && strcmp(a.object_name, b.object_name) == 0 && strcmp(a.index, b.index) == 0 &&
           (a.interval != b.interval || a.multiplier != b.multiplier);
}

// The check looks where the apply works: in the table that holds the
// path's next-hop record, the next-hop VRF's default table for a cross-VRF
// path.
ekkono bfd_check(const item_td &it, const value_td &n, const value_td &o)
{
    bool cross = it.cross != 0;
    return ip_static_nhdb_bfd_check(it.record_vrf(), cross ? "default" : it.table, cross ? it.nh_tableid : it.tableid,
                                    IP_STATIC_AFI, it.safi, n.present ? 1 : 0, o.present ? 1 : 0,
                                    o.present && o.t.bfd_enable != 0 ? 1 : 0, it.nexthop(), (uint32_t)n.t.interval,
                                    (uint32_t)n.t.multiplier, (uint32_t)n.t.bfd_multihop, &n.src);
}

ekkono bfd_only_change(const item_td &it, const value_td &o, const value_td &n)
{
    const char *who = "ip_static_config_process_item";
    CFG_ITEM_DEBUG("CFG, %s: %s: Only BFD parameters are changing: old (%d/%d/%d) new (%d/%d/%d)", who,
                   it.apply == IP_STATIC_CONFIG_APPLY ? "apply" : "verify", o.t.interval, o.t.multiplier,
                   o.t.bfd_multihop, n.t.interval, n.t.multiplier, n.t.bfd_multihop);
    ekkono rc;
    if (it.apply == IP_STATIC_CONFIG_VERIFY) {
        if ((rc = bfd_check(it, n, o)) != 0) {
            CFG_ITEM_DEBUG("CFG, %s: Failed ip_static_nhdb_bfd_check", who);
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_NHDB_BFD, 1);
        }
        return rc;
    }
    ip_static_tdb_td *tdb = nullptr;
    rc = it.cross != 0 ? ip_static_tdb_lookup(it.nh_vrf, "default", it.nh_tableid, IP_STATIC_AFI, it.safi, &tdb)
                       : ip_static_tdb_lookup(it.vrf, it.table, it.tableid, IP_STATIC_AFI, it.safi, &tdb);
    if (rc != 0) {
        CFG_ITEM_DEBUG("CFG, %s: Failed to find tdb to BFD update", who);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB_FOR_BFD, 1);
        return rc;
    }
    rc = ip_static_config_bfd_update_fn(tdb, it.nexthop(), (uint32_t)o.t.interval, (uint32_t)o.t.multiplier,
                                        (uint32_t)o.t.bfd_multihop, (uint32_t)n.t.interval, (uint32_t)n.t.multiplier,
                                        (uint32_t)n.t.bfd_multihop, &o.src, &n.src);
    if (rc != 0) {
        CFG_ITEM_DEBUG("CFG, %s: Failed to update BFD parameters", who);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_UPDATE_BFD, 1);
    }
    return rc;
}

// Whether an interface is used within this batch with another name than
// `want` in one of the verify trees.
bool batch_uses_elsewhere(const std::map<std::string, std::string> &tree, const char *ifname, const char *want)
{
    auto hit = tree.find(std::string(ifname, strnlen(ifname, MAX_IFNAME)));
    return hit != tree.end() && strncmp(hit->second.c_str(), want, NAME_CMP) != 0;
}

void batch_note_interface(const item_td &it)
{
    std::string key(it.ifname, strnlen(it.ifname, MAX_IFNAME));
    // An interface already noted keeps its first entry.
    if (!ip_static_ifdb_is_null0(it.ifname)) {
        if (config_verify_tree.emplace(key, std::string(it.record_vrf(), strnlen(it.record_vrf(), MAX_NAME))).second)
            CFG_ITEM_DEBUG("CFG: KBAL insert succeeded for %s", it.ifname);
        else
            CFG_ITEM_DEBUG("CFG: KBAL insert failed for %s", it.ifname);
    }
    if (topo_verify_tree.emplace(key, std::string(it.table, strnlen(it.table, MAX_NAME))).second)
        CFG_ITEM_DEBUG("CFG: TOPO KBAL insert succeeded for %s", it.ifname);
    else
        CFG_ITEM_DEBUG("CFG: TOPO KBAL insert failed for %s", it.ifname);
}

// --- The path an item names ------------------------------------------------------

// Whether a path of the item's table and route is the one the item names:
// the same next-hop VRF, interface, next hop, explicit path and SR policy
// (the key the topology finds a path by, compared by name).
bool same_text(const char *a, const char *b)
{
    return (a == nullptr || a[0] == '\0') ? (b == nullptr || b[0] == '\0') : b != nullptr && strcmp(a, b) == 0;
}

bool names_path(const item_td &it, const ip_static_path_td *p)
{
    const ip_static_path_extra_td &x = ip_static_path_extra(p);
    if (it.cross != 0) {
        if (x.nh_tdb == nullptr || strncmp(x.nh_tdb->vrf_name, it.nh_vrf, NAME_CMP) != 0 ||
            strcmp(x.nh_tdb->table_name, "default") != 0)
            return false;
    } else if (x.nh_tdb != nullptr) {
        return false;
    }
    if ((p->path_flags & IP_STATIC_PATH_FLAG_INTF_ONLY) != (it.path_flags & IP_STATIC_PATH_FLAG_INTF_ONLY))
        return false;
    const ip_static_addr_td *nh = ip_static_topology_nh_from_path(p);
    if ((nh != nullptr) != it.has_nexthop ||
        (nh != nullptr && memcmp(nh->bytes, it.nexthop_addr.bytes, IP_STATIC_ADDR_LEN) != 0))
        return false;
    return same_text(ip_static_topology_if_name_from_path(p), it.ifname) &&
           same_text(x.tedb != nullptr ? ip_static_tedb_name_from_tedb(x.tedb) : nullptr, it.explicit_path) &&
           same_text(x.ptv_db != nullptr ? ip_static_ptv_policy_name_from_ptv_db(x.ptv_db) : nullptr, it.sr_policy);
}

// The path the process holds for the item, or none; looks up, makes nothing.
ip_static_path_td *held_path(const item_td &it)
{
    ip_static_tdb_td *tdb = ip_static_tdb_find_by_names(it.vrf, it.table, IP_STATIC_AFI, it.safi);
    if (tdb == nullptr || tdb->topology == nullptr)
        return nullptr;
    ip_static_route_td *route = ip_static_topology_route_search(tdb->topology, &it.prefix, it.prefix_len);
    for (ip_static_path_td *p = route != nullptr ? route->paths.head : nullptr; p != nullptr; p = p->next)
        if (names_path(it, p))
            return p;
    return nullptr;
}

// The digest of the path key: two hashes of different kinds over the same
// bytes. The VRF of the table is the one the item names, whichever form
// (ord_v or ord_d) names it; the prefix is its address value, however it
// was written.
path_key_td path_key(const item_td &it)
{
    // Both hashes run over the bytes as they come, so the key is built
    // nowhere: a string of it cost an allocation an item.
    uint64_t fnv = 0xcbf29ce484222325ull;
    uint64_t mix = 0x9e3779b97f4a7c15ull;
    auto bytes = [&fnv, &mix](const void *b, size_t len) {
        const unsigned char *c = static_cast<const unsigned char *>(b);
        for (size_t i = 0; i < len; i++) {
            fnv = (fnv ^ c[i]) * 0x100000001b3ull;
            mix = (mix + c[i] + 1) * 0xff51afd7ed558ccdull;
            mix ^= mix >> 29;
        }
    };
    auto byte = [&bytes](char c) { bytes(&c, 1); };
    auto text = [&bytes](const char *t) { bytes(t != nullptr ? t : "", t != nullptr ? strlen(t) + 1 : 1); };
    text(it.vrf);
    text(it.table);
    byte((char)it.safi);
    ip_static_addr_td masked = it.prefix;
    ip_static_topology_mask_prefix(&masked, (uint8_t)it.prefix_len);
    bytes(masked.bytes, IP_STATIC_ADDR_LEN);
    byte((char)it.prefix_len);
    text(it.cross != 0 ? it.nh_vrf : nullptr);
    text(it.ifname);
    byte(it.has_nexthop ? '\1' : '\0');
    if (it.has_nexthop)
        bytes(it.nexthop_addr.bytes, IP_STATIC_ADDR_LEN);
    text(it.explicit_path);
    text(it.sr_policy);
    path_key_td key{fnv, mix};
    if (key.a == 0 && key.b == 0)
        key.a = 1;  // the all-zero key marks a free slot of path_key_set
    return key;
}

// A creation in the verify pass: refused when another item configures the
// path the item names.
ekkono claim_path(const item_td &it)
{
    const char *who = "ip_static_config_process_item";
    path_key_td k = path_key(it);
    if (batch_created.contains(k)) {
        CFG_ITEM_DEBUG("CFG, %s: Pfx %s/%u: an earlier item of the batch configures this path", who,
                       ip_static_topology_addr_str(&it.prefix), it.prefix_len);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_NAMED_TWICE);
    }
    const ip_static_path_td *p = held_path(it);
    auto d = batch_deleted.find(k);
    if (p != nullptr && (d == batch_deleted.end() || (d->second & PATH_FREED) == 0)) {
        CFG_ITEM_DEBUG("CFG, %s: Pfx %s/%u: an item of form 0x%x configures this path", who,
                       ip_static_topology_addr_str(&it.prefix), it.prefix_len, (uint32_t)p->named_by);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_NAMED_TWICE);
    }
    if (batch_created.empty())
        batch_created.reserve(batch.size);
    batch_created.insert(k);
    return 0;
}

// A deletion in the verify pass: the path goes, and leaves room under the
// maximum, when no other item names it still (items of another form of a
// configuration kept from before the rule, and not deleted by the batch).
void release_path(const item_td &it)
{
    const ip_static_path_td *p = held_path(it);
    if (p == nullptr)
        return;
    uint32_t &forms = batch_deleted[path_key(it)];
    if ((forms & PATH_FREED) != 0)
        return;
    forms |= it.named_by;
    if ((p->named_by & ~forms) == 0) {
        forms |= PATH_FREED;
        batch.added--;
    }
}

// A fallback path: a cross-VRF path with neither interface nor next hop.
bool is_fallback_path(const item_td &it)
{
    return it.cross != 0 && it.ifname == nullptr && !it.has_nexthop;
}

// The checks an applied creation repeats (the batch may have changed what
// they look at).
ekkono create_checks(const item_td &it)
{
    ekkono rc = ip_static_config_check_loop(it.vrf, it.table, it.nh_vrf, it.cross, it.ifname);
    if (rc != 0) {
        CFG_ITEM_DEBUG("CFG, %s: Failed loop checking", "ip_static_config_process_item");
        return rc;
    }
    // Verify sees the fallback paths of the batch's earlier items as the
    // apply of this item will.
    const ip_static_loop_batch_td *checked = it.apply == IP_STATIC_CONFIG_VERIFY ? &loop_batch : nullptr;
    if (it.kind == IP_STATIC_CONFIG_FALLBACK_ITEM &&
        (rc = ip_static_topology_loop_detection_batch(it.vrf, it.table, IP_STATIC_AFI, it.safi, &it.prefix,
                                                      it.prefix_len, it.nh_vrf, "default", checked)) != 0) {
        CFG_ITEM_DEBUG("CFG, %s: Failed loop detection", "ip_static_config_process_item");
        return rc;
    }
    return 0;
}

ekkono verify_new(const item_td &it, const value_td &n, const value_td &o)
{
    const ip_static_config_tuple_td &t = n.t;
    if (it.ifname != nullptr) {
        if (!ip_static_ifdb_is_null0(it.ifname) && batch_uses_elsewhere(config_verify_tree, it.ifname, it.record_vrf()))
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_OTHER_VRF);
        if (batch_uses_elsewhere(topo_verify_tree, it.ifname, it.table))
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_CONFIG);
    }
    ekkono rc = ip_static_config_check_item(it.vrf, it.vrf_form, it.nh_vrf, &it.prefix, it.prefix_len, it.cross,
                                            it.nexthop(), it.ifname, (uint32_t)t.distance, it.explicit_path,
                                            it.sr_policy, (uint32_t)t.bfd_multihop, t.mask);
    if (rc == 0)
        rc = create_checks(it);
    if (rc != 0)
        return rc;
    if (t.bfd_enable != 0) {
        if (!it.has_nexthop)
            return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BFD_NO_NEXTHOP);
        if ((rc = bfd_check(it, n, o)) != 0) {
            CFG_ITEM_DEBUG("CFG, %s: Failed ip_static_nhdb_bfd_check", "ip_static_config_process_item");
            ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_FAIL_NHDB_BFD, 1);
            return rc;
        }
    }
    if (t.permanent != 0 && (n.track || t.bfd_enable != 0))
        return fail(IP_STATIC_ERRCNT_INVALID_CONF, IP_STATIC_ERR_ROW_INVALID_CONFIG);
    if (!o.present) {
        if ((rc = claim_path(it)) != 0)
            return rc;
        batch.added++;
        if ((int64_t)batch.added + ip_static_config_route_count > (int64_t)max_in_force())
            return fail(IP_STATIC_ERRCNT_MAX_ROUTES, IP_STATIC_ERR_ROW_MAX_ROUTES);
        if (is_fallback_path(it))
            loop_batch.add(it.vrf, it.table, it.safi, &it.prefix, it.prefix_len, it.nh_vrf);
    }
    if (it.ifname != nullptr)
        batch_note_interface(it);
    return 0;
}

ip_static_topology_event_args_td event_args(const item_td &it, const value_td &v, uint32_t create, uint32_t del,
                                            char *index)
{
    const ip_static_config_tuple_td &t = v.t;
    ip_static_topology_event_args_td a{};
    a.create = create;
    a.delete_ = del;
    a.register_ = 1;
    a.tableid = it.tableid;
    a.vrfid = it.vrfid;
    a.vrf_name = it.vrf;
    a.table_name = it.table;
    a.afi = IP_STATIC_AFI;
    a.safi = it.safi;
    a.prefix = &it.prefix;
    a.prefix_len = it.prefix_len;
    a.primary = 0;
    a.cross_vrf = it.cross;
    a.nh_vrf_name = it.nh_vrf;
    a.nh_table_name = "default";
    a.if_name = it.ifname;
    a.nexthop = it.nexthop();
    a.bfd_enable = (uint32_t)t.bfd_enable;
    a.bfd_interval = (uint32_t)t.interval;
    a.bfd_multiplier = (uint32_t)t.multiplier;
    a.bfd_multihop = (uint32_t)t.bfd_multihop;
    a.bfd_src = &v.src;
    a.distance = (ip_static_distance_td)t.distance;
    a.tag = (uint32_t)t.path_tag;
    a.metric = (uint32_t)t.metric;
    a.path_flags = it.path_flags | v.flags;
    a.vrf_label = (uint32_t)t.vrf_label;
    a.rib_path_arg = (uint32_t)t.rib_path_arg;
    a.track = v.track ? 1 : 0;
    a.object_name = t.object_name;
    a.explicit_path_name = it.explicit_path;
    a.prefix_sid = 0;
    a.index = index;
    a.sr_policy_name = it.sr_policy;
    a.algorithm = (uint32_t)t.algorithm;
    a.prefer_rib_over_ldp = (uint32_t)t.prefer_rib_over_ldp;
    a.named_by = it.named_by;
    return a;
}

const ekkono ROW_PATH_EXISTS = IP_STATIC_ERR(IP_STATIC_ERR_ROW_PATH_EXISTS);
const ekkono ROW_OBJECT_MISMATCH = IP_STATIC_ERR(IP_STATIC_ERR_ROW_UNUSED_38);

// Apply, old value present: the deletion, or the compare of a change. Sets
// *done when the item has nothing further to do, and *others to the item
// forms besides the item's own that named a path a change removed, for the
// path made again.
ekkono apply_old(const item_td &it, const value_td &o, const value_td &n, char *index, bool *done,
                 uint32_t *others)
{
    const value_td &v = n.present ? n : o;
    ip_static_copy_str(index, IP_STATIC_TOPO_INDEX_SIZE, v.t.index);
    ip_static_topology_event_args_td a = event_args(it, v, n.present ? 1 : 0, 1, index);
    a.named_by_others = others;
    ekkono rc = ip_static_topology_event(&a);
    if ((n.present && rc == ROW_PATH_EXISTS) || (!n.present && rc == ROW_OBJECT_MISMATCH)) {
        *done = true;
        return 0;
    }
    if (rc != 0)
        return rc;
    batch.applied++;
    // An item of another form names the path still: it stays, counted once.
    if (!n.present && *others != 0) {
        *done = true;
        return 0;
    }
    ip_static_config_route_count--;
    ip_static_config_if_vrf_remove(it.ifname, it.record_vrf());
    const char *published = n.present ? o.t.index : index;
    const char *prefix = ip_static_topology_addr_str(&it.prefix);
    CFG_ITEM_DEBUG("CFG, %s: Calling mdt_evt_publish_function_delete with vrf '%s' prefix '%s' index '%s'",
                   "ip_static_config_process_item", it.vrf, prefix, published);
    mdt_evt_publish_function_delete(it.vrf, prefix, it.prefix_len, published);
    return 0;
}

ekkono apply_new(item_td &it, const value_td &n, const value_td &o, char *index, bool carried, uint32_t others)
{
    const ip_static_config_tuple_td &t = n.t;
    ekkono rc = create_checks(it);
    if (rc != 0)
        return rc;
    if (t.bfd_enable != 0 && it.has_nexthop && (rc = bfd_check(it, n, o)) != 0)
        return rc;
    if (t.permanent != 0 && (n.track || t.bfd_enable != 0))
        return fail(IP_STATIC_ERRCNT_INVALID_CONF, IP_STATIC_ERR_ROW_INVALID_CONFIG);
    // A path the process holds already (the store replaying what it keeps)
    // adds nothing to the count: the maximum does not refuse it.
    if (ip_static_config_route_count >= route_max && held_path(it) == nullptr)
        return fail(IP_STATIC_ERRCNT_MAX_ROUTES, IP_STATIC_ERR_ROW_MAX_ROUTES);
    if (n.track)
        batch.tracking = true;
    if (!carried)
        ip_static_copy_str(index, IP_STATIC_TOPO_INDEX_SIZE, t.index);
    // A deletion just before may have taken the table with its last path.
    if (carried &&
        ip_static_tdb_tableid_lookup(it.vrf, it.table, &it.tableid, &it.vrfid, IP_STATIC_AFI, it.safi) != 0)
        it.tableid = it.vrfid = 0;
    ip_static_topology_event_args_td a = event_args(it, n, 1, 0, index);
    a.named_by |= others;
    uint32_t existed = 0;
    a.existed = &existed;
    if ((rc = ip_static_topology_event(&a)) != 0)
        return rc;
    batch.applied++;
    // A path the process holds already (replayed by the store after
    // platformd came back, or named by an item of another form) is not
    // configured, nor counted, a second time.
    if (existed != 0)
        return 0;
    ip_static_config_route_count++;
    ip_static_config_if_vrf_add(it.ifname, it.record_vrf());
    mdt_evt_publish_function(it.vrf, ip_static_topology_addr_str(&it.prefix), it.prefix_len, index);
    return 0;
}

// The trace flags of an item: bit 0 apply, bits 1 and 2 create (1),
// delete (2) or change (3).
uint32_t trace_flags(const item_td &it)
{
    uint32_t op = it.info->new_value == nullptr ? 2 : it.info->old_value == nullptr ? 1 : 3;
    return (it.apply == IP_STATIC_CONFIG_APPLY ? 1u : 0u) | op << 1;
}

ekkono process_values(item_td &it)
{
    const kestore_mox_event_t *info = it.info;
    const char *who = "ip_static_config_process_item";
    CFG_ITEM_DEBUG("CFG, %s: vrf: %s Tbl:0x%x; %s: %s: Pfx %s/%u; safi: 0x%x; Fallback: %s Fallback VRF: %s NH %s; "
                   "If:%s; SR mpls path: %s ; Batch:%u/%u; Label:%d Algorithm: %d ",
                   who, it.vrf, it.tableid, pass_word(it.apply), it.op_word(), ip_static_topology_addr_str(&it.prefix),
                   it.prefix_len, it.safi, it.cross != 0 ? "TRUE" : "FALSE", it.nh_vrf != nullptr ? it.nh_vrf : "",
                   it.has_nexthop ? ip_static_topology_addr_str(&it.nexthop_addr) : "", it.ifname ? it.ifname : "",
                   it.explicit_path ? it.explicit_path : "", info->item_number, info->batch_size, 0, 0);
    value_td n, o;
    ekkono rc = read_value(it, info->new_value, n);
    if (rc != 0)
        return rc;
    if (n.present)
        debug_value(it, n);
    if ((rc = read_value(it, info->old_value, o)) != 0)
        return rc;
    if (o.present)
        CFG_ITEM_DEBUG(" CFG : %s, old_index : %s ", who, o.t.index);

    if (ip_static_zap_fire(IP_STATIC_ZAP_CONFIG_PROCESS_ITEM) && o.present && n.present && n.t.bfd_enable != 0) {
        ip_static_config_tuple_td &a = n.t;
        const ip_static_config_tuple_td &b = o.t;
        a.distance = b.distance;
        a.path_tag = b.path_tag;
        a.permanent = b.permanent;
        a.vrf_label = b.vrf_label;
        a.rib_path_arg = b.rib_path_arg;
        a.metric = b.metric;
        a.algorithm = b.algorithm;
        a.prefer_rib_over_ldp = b.prefer_rib_over_ldp;
        a.object_name = b.object_name;
        a.index = b.index;
        a.interval = 0;
        n.track = o.track;
    }
    if (only_bfd_changes(o, n))
        return bfd_only_change(it, o, n);

    if (it.apply == IP_STATIC_CONFIG_VERIFY) {
        if (n.present) {
            rc = verify_new(it, n, o);
        } else {
            release_path(it);
            if (is_fallback_path(it))
                loop_batch.remove(it.vrf, it.table, it.safi, &it.prefix, it.prefix_len, it.nh_vrf);
        }
        if (rc == 0)
            ip_static_trace(IP_STATIC_TRC_CFG_ROUTE, &it.prefix, it.prefix_len, it.tableid, trace_flags(it));
        return rc;
    }

    char index[IP_STATIC_TOPO_INDEX_SIZE] = "";
    bool carried = false;
    uint32_t others = 0;
    if (o.present && ip_static_config_route_count != 0) {
        bool done = false;
        if ((rc = apply_old(it, o, n, index, &done, &others)) != 0 || done)
            return rc;
        carried = true;
    }
    if (n.present)
        rc = apply_new(it, n, o, index, carried, others);
    return rc;
}

}  // namespace

ekkono ip_static_config_process_item(ip_static_config_pass apply, ip_static_config_item_kind kind,
                                     const kestore_mox_event_t *info, const kestore_path_t *path)
{
    const char *who = "ip_static_config_process_item";
    ip_static_trace_event event;
    CFG_ITEM_DEBUG("%s:", who);
    item_td it;
    it.apply = apply;
    it.kind = kind;
    it.info = info;
    bool first = batch_item_begin(apply, info);

    ekkono rc = read_elements(path, it);
    if (rc == 0 && info->old_value == nullptr && info->new_value == nullptr)
        rc = fail(IP_STATIC_ERRCNT_KESTORE_DATA, IP_STATIC_ERR_ROW_NO_VALUE);
    // The batch's first trace names the table of its first item, once that
    // item could be read.
    if (first && rc == 0)
        batch_start_trace(apply, info, it.tableid);
    if (rc == 0)
        rc = process_values(it);

    if (apply == IP_STATIC_CONFIG_APPLY) {
        CFG_ITEM_DEBUG("item numb = %d batch = %d count = %d", (int)info->item_number, (int)info->batch_size,
                       (int)batch.applied);
        if (info->item_number == info->batch_size && batch.applied == info->batch_size)
            (void)ip_static_rib_batch_complete(0, "Configuration batch notification");
        ip_static_trace(IP_STATIC_TRC_CFG_ROUTE, &it.prefix, it.prefix_len, it.tableid, trace_flags(it));
    }
    rc = batch_item_end(apply, info, rc);
    if (rc != 0)
        CFG_ITEM_DEBUG("CFG, %s: Tbl:0x%x; %s: returning ERROR %s", who, it.tableid, pass_word(apply),
                       ekko_strerror(rc));
    return rc;
}

// --- Callbacks ------------------------------------------------------------------------

ekkono ip_static_config_verify_vrf_route(const kestore_mox_event_t *info, const kestore_path_t *path, int *accept)
{
    ekkono rc = ip_static_config_process_item(IP_STATIC_CONFIG_VERIFY, IP_STATIC_CONFIG_ROUTE_ITEM, info, path);
    *accept = rc == 0;
    return rc;
}

ekkono ip_static_config_apply_vrf_route(const kestore_mox_event_t *info, const kestore_path_t *path)
{
    return ip_static_config_process_item(IP_STATIC_CONFIG_APPLY, IP_STATIC_CONFIG_ROUTE_ITEM, info, path);
}

ekkono ip_static_config_verify_fallback_route(const kestore_mox_event_t *info, const kestore_path_t *path,
                                              int *accept)
{
    ekkono rc = ip_static_config_process_item(IP_STATIC_CONFIG_VERIFY, IP_STATIC_CONFIG_FALLBACK_ITEM, info, path);
    *accept = rc == 0;
    return rc;
}

ekkono ip_static_config_apply_fallback_route(const kestore_mox_event_t *info, const kestore_path_t *path)
{
    return ip_static_config_process_item(IP_STATIC_CONFIG_APPLY, IP_STATIC_CONFIG_FALLBACK_ITEM, info, path);
}

// --- The route maximum ------------------------------------------------------------------

uint32_t ip_static_config_max_get(void)
{
    return route_max;
}

namespace {

// The maximum a value sets; false when it carries no readable number.
ekkono max_value(const kestore_mox_event_t *info, uint32_t *value)
{
    *value = 0;
    if (info->new_value == nullptr)
        return 0;
    int32_t v = 0;
    uint32_t mask = 0;
    if (tuple_unpack_mask(info->new_value, &mask, "%d", &v) != 0)
        return fail(IP_STATIC_ERRCNT_TUPLE_UNPACK, IP_STATIC_ERR_ROW_UNPACK);
    *value = (mask & 1u) != 0 ? (uint32_t)v : 0;
    return 0;
}

}  // namespace

ekkono ip_static_config_verify_max(const kestore_mox_event_t *info, const kestore_path_t * /*path*/, int *accept)
{
    if (batch_item_begin(IP_STATIC_CONFIG_VERIFY, info))
        batch_start_trace(IP_STATIC_CONFIG_VERIFY, info, 0);
    bool set = info->new_value != nullptr;
    uint32_t value = 0;
    ekkono rc = max_value(info, &value);
    CFG_MAX_DEBUG("CFG: Verify: %s: maximum value: New:%u (Previous:%u)", set ? "Set" : "Delete", value, route_max);
    if (rc == 0 && set) {
        if (value < IP_STATIC_CONFIG_MAX_LOWEST || value > IP_STATIC_CONFIG_MAX_HIGHEST)
            rc = fail(IP_STATIC_ERRCNT_INVLD_MAX, IP_STATIC_ERR_ROW_MAX_RANGE);
        else if (value < ip_static_config_route_count)
            rc = fail(IP_STATIC_ERRCNT_CONFLICTING_MAX, IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES);
    } else if (rc == 0 && ip_static_config_route_count > IP_STATIC_CONFIG_MAX_DEFAULT) {
        rc = fail(IP_STATIC_ERRCNT_CONFLICTING_MAX, IP_STATIC_ERR_ROW_MAX_BELOW_ROUTES);
    }
    if (rc == 0) {
        batch.max_pending = true;
        batch.max_pending_value = set ? value : IP_STATIC_CONFIG_MAX_DEFAULT;
    }
    *accept = rc == 0;
    return batch_item_end(IP_STATIC_CONFIG_VERIFY, info, rc);
}

ekkono ip_static_config_apply_max(const kestore_mox_event_t *info, const kestore_path_t * /*path*/)
{
    if (batch_item_begin(IP_STATIC_CONFIG_APPLY, info))
        batch_start_trace(IP_STATIC_CONFIG_APPLY, info, 0);
    bool set = info->new_value != nullptr;
    uint32_t value = 0;
    // A value verify would refuse (one replayed from before) leaves the default.
    if (max_value(info, &value) != 0 || !set || value < IP_STATIC_CONFIG_MAX_LOWEST ||
        value > IP_STATIC_CONFIG_MAX_HIGHEST)
        value = IP_STATIC_CONFIG_MAX_DEFAULT;
    uint32_t old = route_max;
    ip_static_trace(IP_STATIC_TRC_CFG_APPLY_MAXIMUM_VALUE_NEW, set ? 1u : 0u, value, old);
    CFG_MAX_DEBUG("CFG: Apply: %s: maximum value: New:%u (Previous:%u)", set ? "Set" : "Delete", value, old);
    if (value != old)
        qel_errmsg(qel_msg_rec_ip_static_config_maximum_change_getfn(), LOG_INFO, old, value);
    route_max = value;
    batch.max_pending = false;
    return batch_item_end(IP_STATIC_CONFIG_APPLY, info, 0);
}

// --- Start-up ----------------------------------------------------------------------------

namespace {

struct path_template_td {
    bool max;
    const char *form;        // "ord_v/" or "ord_d/"
    const char *table_form;  // "ord_c/.*/" or "ord_f/.*/"
    const char *tail;        // ".*/.*/.*,.*/" or ".*/.*/ord_z/"
    const zorb_data_td *tree;
    int flag;
};

const path_template_td path_templates[IP_STATIC_CONFIG_PATH_COUNT] = {
    {true, nullptr, nullptr, nullptr, &ip_static_config_max_zorb_data, 1},
    {false, "ord_v/", "ord_c/.*/", ".*/.*/.*,.*/", &ip_static_config_vrf_zorb_data, 0},
    {false, "ord_d/", "ord_c/.*/", ".*/.*/.*,.*/", &ip_static_config_vrf_default_zorb_data, 0},
    {false, "ord_d/", "ord_f/.*/", ".*/.*/.*,.*/", &ip_static_config_vrf_default_table_zorb_data, 0},
    {false, "ord_d/", "ord_c/.*/", ".*/.*/ord_z/", &ip_static_config_vrf_default_fallback_zorb_data, 0},
    {false, "ord_v/", "ord_c/.*/", ".*/.*/ord_z/", &ip_static_config_vrf_fallback_zorb_data, 0},
};

ekkono build_patterns(const char *afi_path)
{
    size_t len = strlen(afi_path);
    if (len == 0 || len - 1 > IP_STATIC_CONFIG_PATTERN_SIZE - 2)
        return fail(IP_STATIC_ERRCNT_NO_MEMORY, IP_STATIC_ERR_ROW_NO_MEMORY);
    std::string family(afi_path, len - 1);
    for (uint32_t i = 0; i < IP_STATIC_CONFIG_PATH_COUNT; i++) {
        const path_template_td &t = path_templates[i];
        ip_static_config_path_td &p = ip_static_config_paths[i];
        if (t.max)
            snprintf(p.pattern, sizeof p.pattern, "%s%s%s%s", "router/", "max", "/", family.c_str());
        else
            snprintf(p.pattern, sizeof p.pattern, "%s%s%s%s%s%s%s%s%s", "router/", t.form, ".*/", "address/",
                     afi_path, ".*/", t.table_form, "route/", t.tail);
        p.tree = t.tree;
        p.flag = t.flag;
    }
    return 0;
}

ekkono unbind_with(ekkono rc)
{
    (void)_kestore_unbind(config_handle);
    config_handle = nullptr;
    return rc;
}

}  // namespace

ekkono ip_static_config_kestore_register(const char *afi_path, event_manager_t *event_manager)
{
    ekkono rc = build_patterns(afi_path);
    if (rc != 0)
        return rc;
    ip_static_trace(IP_STATIC_TRC_CFG_BINDING_KESTORE_CONFIGURATION_DATA);
    CFG_CONN_DEBUG("CFG: Binding to Kestore for configuration data");
    if ((rc = _kestore_bind(&config_handle, IP_STATIC_CONFIG_ROOT, KESTORE_BIND_READ)) != 0)
        return unbind_with(rc);
    ip_static_trace(IP_STATIC_TRC_CFG_REGISTERING_CONFIGURATION_EVENTS);
    CFG_CONN_DEBUG("CFG: Registering for configuration events root = %s", IP_STATIC_CONFIG_ROOT);
    for (const ip_static_config_path_td &p : ip_static_config_paths) {
        kestore_mox_fns_t *fns = nullptr;
        if ((rc = kestore_mox_fns_init(&fns)) != 0 || (rc = kestore_mox_fns_verify_init(fns, backend_mox_verify)) != 0 ||
            (rc = kestore_mox_fns_apply_init(fns, backend_mox_apply)) != 0)
            return unbind_with(rc);
        CFG_CONN_DEBUG("CFG: Regiter verfication to Kestore for %s\n", p.pattern);
        kestore_mox_reg_t *registration = nullptr;
        rc = kestore_register_verification3(config_handle, p.pattern, KESTORE_KIND_RECORD, fns, event_manager, p.tree,
                                            p.flag, REGISTRATION_DEPTH, &registration);
        if (rc != 0)
            return unbind_with(rc);
    }
    ip_static_trace(IP_STATIC_TRC_CFG_COMPLETED_CONFIGURATION_SCAN);
    CFG_CONN_DEBUG("CFG: Completed configuration scan");
    return 0;
}

ekkono (*ip_static_config_bfd_update_fn)(struct ip_static_tdb_td *, const ip_static_addr_td *, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint32_t, uint32_t, const ip_static_addr_td *,
                                        const ip_static_addr_td *) = ip_static_nhdb_bfd_modify_param;

ekkono ip_static_config_init(const char *afi_path, event_manager_t *event_manager)
{
    ip_static_config_route_count = 0;
    route_max = IP_STATIC_CONFIG_MAX_DEFAULT;
    batch = batch_td{};
    verify_trees_empty();
    ip_static_config_if_vrf_clear();
    if (ip_static_zap_fire(IP_STATIC_ZAP_TUPLE_MISMATCH))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_TUPLE_FORMAT);
    ekkono rc = ekko_register_dll(IP_STATIC_GROUP, "ekkono/libsrerr.dll");
    if (rc == 0)
        rc = ekko_register_dll(IP_STATIC_GROUP_MORE, "ekkono/libsrerr_more.dll");
    if (rc != 0)
        return rc;
    return ip_static_config_kestore_register(afi_path, event_manager);
}
