// The VRF and table registry (see registry.h).
#include "registry/registry.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include "vtr.h"

namespace sr_services {

namespace {

// Holds VRFs, tables and interface bindings in memory and tells registered clients of table and
// binding changes through sink_. Such a change goes to a notify function, which collects candidate
// registrations from the index, fetches each row with row_of() and tests it before an event goes
// out. A new registration passes check_row(), enters the index and is then replayed the current
// state. The rows in clients_ and the index describe the same registrations and have to change
// together. Producers are kept apart: their bursts and colocation lists raise no events.
// keep_ids_in() has to run before tables other than the default ones are defined.
constexpr uint32_t DEFAULT_VR = 1;  // vtr_c_vr_id_dflt()

bool family_known(uint32_t v)
{
    return v == 1 || v == 2;
}

bool filter_valid(uint32_t filter)
{
    return filter != 0 && (filter & ~3u) == 0;
}

bool filter_has(uint32_t filter, uint32_t value)
{
    // Value 1 is bit 0 and value 2 is bit 1, so filter 3 takes both and filter 2 only the value 2.
    // The value has to be at least 1, else the shift count wraps around.
    return (filter & (1u << (value - 1))) != 0;
}

// Names travel in text interfaces: 1 to 32 printable characters, no blanks.
bool name_valid(const std::string &name)
{
    if (name.empty() || name.size() > VTR_NAME_MAX)
        return false;
    // Blanks and newlines have to stay out because the ids file separates names by blanks and
    // names_key() joins them with a newline. Bytes from 0x80 up fail whether char is signed or
    // not.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

uint32_t family_key(uint32_t afi, uint32_t safi)
{
    // Four bits each: afi 2 and safi 1 give 0x21, which intf_unbind() splits again with a shift
    // and a mask.
    return afi << 4 | safi;
}

std::string names_key(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi)
{
    // A newline cannot occur in a valid name, so two different pairs never share a key; joined
    // bare, "ab" with "c" and "a" with "bc" would.
    return vrf + '\n' + table + '\n' + std::to_string(family_key(afi, safi));
}

// The key of the registrations of one VRF and table name, any family.
std::string row_key(const std::string &vrf, const std::string &table)
{
    return vrf + '\n' + table;
}

template <typename T>
void erase_ref(std::unordered_map<T, std::set<std::pair<uint64_t, uint64_t>>> &index, const T &key,
               const std::pair<uint64_t, uint64_t> &ref)
{
    auto it = index.find(key);
    if (it == index.end())
        return;
    it->second.erase(ref);
    if (it->second.empty())
        index.erase(it);
}

}  // namespace

registry::registry(registry_sink *sink) : sink_(sink)
{
    // Entered directly because vrf_define() adds a counter to VTR_VRF_ID_DFLT. It has to come
    // before the two tables, which table_define() refuses without their VRF. No client exists yet,
    // so nothing is notified.
    vrfs_["default"] = registry_vrf{"default", VTR_VRF_ID_DFLT};
    uint32_t id;
    table_define("default", "default", VTR_AFI_IPV4, VTR_SAFI_UCAST, &id);
    table_define("default", "default", VTR_AFI_IPV6, VTR_SAFI_UCAST, &id);
}

// --- Definitions -----------------------------------------------------------------

ekkono registry::vrf_define(const std::string &name, uint32_t *vrfid)
{
    if (!name_valid(name))
        return VTR_ERR_INVALID_ARG;
    if (vrfs_.count(name) != 0)
        return VTR_ERR_EXISTS;
    // The counter only rises, so a VRF deleted and defined again gets a new vrfid, while its
    // tables, once defined again, get their old table ids back from known_ids_.
    registry_vrf v{name, VTR_VRF_ID_DFLT + ++next_vrfid_};
    vrfs_[name] = v;
    if (vrfid != nullptr)
        *vrfid = v.vrfid;
    return 0;
}

ekkono registry::vrf_delete(const std::string &name)
{
    auto it = vrfs_.find(name);
    if (it == vrfs_.end())
        return VTR_ERR_NO_VRF;
    if (name == "default")
        return VTR_ERR_IN_USE;
    // Copied out first because table_delete() erases from tables_, which would upset this loop.
    // Going through table_delete() also ends each table's bindings and tells the clients.
    std::vector<registry_table> gone;
    for (auto &[id, t] : tables_)
        if (t.vrf == name)
            gone.push_back(t);
    for (const registry_table &t : gone)
        table_delete(t.vrf, t.table, t.afi, t.safi);
    vrfs_.erase(name);
    return 0;
}

registry_table *registry::find_table(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi)
{
    auto it = by_names_.find(names_key(vrf, table, afi, safi));
    return it != by_names_.end() ? &tables_.at(it->second) : nullptr;
}

uint32_t registry::table_id_for(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi)
{
    // Default tables have the fixed index 0. The counters below start at 1, so no other table can
    // get such an id.
    if (vrf == "default" && table == "default")
        return VTR_TBL_ID(afi, safi, 0);
    std::string key = names_key(vrf, table, afi, safi);
    auto it = known_ids_.find(key);
    // table_delete() leaves known_ids_ alone, so a table defined again under the same names and
    // family has its earlier id.
    if (it != known_ids_.end())
        return it->second;
    uint32_t &next = next_index_[family_key(afi, safi)];
    // Each family counts for itself. With its indexes used up the answer is 0, which
    // table_define() turns into VTR_ERR_NO_MEMORY; 0 is no valid id because afi and safi are at
    // least 1.
    if (next >= VTR_TBL_INDEX_MAX)
        return 0;
    uint32_t id = VTR_TBL_ID(afi, safi, ++next);
    known_ids_[key] = id;
    if (!ids_file_.empty()) {
        // A failure to write leaves the id in memory: it holds for this run.
        if (FILE *f = fopen(ids_file_.c_str(), "a")) {
            fprintf(f, "0x%08x %s %s\n", id, vrf.c_str(), table.c_str());
            fclose(f);
        }
    }
    return id;
}

ekkono registry::keep_ids_in(const std::string &file, std::string *why)
{
    // Set before the open, so that without a file yet table_id_for() still creates one with the
    // first id it gives out.
    ids_file_ = file;
    FILE *f = fopen(file.c_str(), "r");
    if (f == nullptr)
        return 0;  // the first run
    char line[2 * VTR_NAME_MAX + 32];
    unsigned number = 0;
    std::string damage;
    while (damage.empty() && fgets(line, sizeof(line), f) != nullptr) {
        number++;
        size_t n = strlen(line);
        if (n == 0 || line[n - 1] != '\n') {
            if (!feof(f))
                damage = "line " + std::to_string(number) + " is too long";
            break;  // else the last line, cut short by a crash: that table gets a new id
        }
        line[n - 1] = '\0';
        unsigned id = 0;
        int used = 0;
        char vrf[VTR_NAME_MAX + 1] = "", table[VTR_NAME_MAX + 1] = "";
        // The %32s limits match the two buffers. %n does not count towards the result of 3, and
        // used is looked at only after all three fields were read; it then shows whether text
        // follows them.
        bool read = sscanf(line, "%x %32s %32s%n", &id, vrf, table, &used) == 3 && line[used] == '\0';
        // The reverse of VTR_TBL_ID: 0x21000003 is afi 2, safi 1, index 3. Index 0 is refused
        // below since it belongs to the default tables.
        uint32_t afi = id >> 28, safi = (id >> 24) & 0xF, index = id & VTR_TBL_INDEX_MAX;
        if (!read || !name_valid(vrf) || !name_valid(table) || !family_known(afi) || !family_known(safi) ||
            index == 0) {
            damage = "line " + std::to_string(number) + " is not \"<table id> <vrf> <table>\"";
            break;
        }
        // known_ids_ is keyed by names, so finding a repeated id takes a walk over its values; a
        // repeated name shows when emplace() inserts nothing.
        bool id_taken = false;
        for (const auto &[k, v] : known_ids_)
            id_taken = id_taken || v == id;
        if (id_taken || !known_ids_.emplace(names_key(vrf, table, afi, safi), id).second) {
            damage = "line " + std::to_string(number) + " gives a table or an id again";
            break;
        }
        uint32_t &next = next_index_[family_key(afi, safi)];
        // The highest index counts, not the last: lines with 3 and then 1 leave the counter at 3,
        // and the next new table gets 4.
        next = std::max(next, index);
    }
    fclose(f);
    if (damage.empty())
        return 0;
    // Without a file name nothing more is appended to the damaged file. Ids read before the damage
    // stay in known_ids_, and why must not be null.
    ids_file_.clear();
    *why = file + " is damaged: " + damage + "; move it away to give out table ids afresh";
    return VTR_ERR_INVALID_ARG;
}

ekkono registry::table_define(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi,
                              uint32_t *tableid)
{
    if (!name_valid(vrf) || !name_valid(table) || !family_known(afi) || !family_known(safi))
        return VTR_ERR_INVALID_ARG;
    auto v = vrfs_.find(vrf);
    if (v == vrfs_.end())
        return VTR_ERR_NO_VRF;
    if (find_table(vrf, table, afi, safi) != nullptr)
        return VTR_ERR_EXISTS;
    uint32_t id = table_id_for(vrf, table, afi, safi);
    if (id == 0)
        return VTR_ERR_NO_MEMORY;
    registry_table &t = tables_[id] = registry_table{id, v->second.vrfid, vrf, table, afi, safi};
    by_names_[names_key(vrf, table, afi, safi)] = id;
    if (tableid != nullptr)
        *tableid = id;
    notify_table(t, VTR_C_EVT_UPDATE);
    return 0;
}

ekkono registry::table_delete(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi)
{
    registry_table *t = find_table(vrf, table, afi, safi);
    if (t == nullptr)
        return VTR_ERR_NO_TABLE;
    // A copy, since t points into the entry erased below and the final event still needs its data.
    // Bindings are ended first, while the table can still be found: clients hear DELETE for them,
    // then for the table.
    registry_table gone = *t;
    unbind_table(gone.tableid);
    by_names_.erase(names_key(vrf, table, afi, safi));
    tables_.erase(gone.tableid);
    notify_table(gone, VTR_C_EVT_DELETE);
    return 0;
}

// --- Bindings ------------------------------------------------------------------------

ekkono registry::intf_bind(uint32_t ifhandle, uint32_t tableid, const std::string &ifname)
{
    if (ifhandle == 0)
        return VTR_ERR_INVALID_ARG;
    auto t = tables_.find(tableid);
    if (t == tables_.end())
        return VTR_ERR_NO_TABLE;
    uint32_t key = family_key(t->second.afi, t->second.safi);
    // Comes after the checks because [] creates an entry; a refused call would otherwise leave an
    // interface with no bindings.
    auto &slots = bindings_[ifhandle];
    if (!ifname.empty())
        ifnames_[ifhandle] = ifname;
    auto cur = slots.find(key);
    if (cur != slots.end()) {
        if (cur->second == tableid)
            return 0;
        // An interface has one table per family. Moving it from table A to B is told as DELETE for
        // A and then UPDATE for B, and the slot changes between the two, so bound_table() still
        // gives A during the first.
        notify_binding(ifhandle, tables_.at(cur->second), VTR_C_EVT_DELETE);
    }
    slots[key] = tableid;
    notify_binding(ifhandle, t->second, VTR_C_EVT_UPDATE);
    return 0;
}

ekkono registry::intf_unbind(uint32_t ifhandle, uint32_t tableid)
{
    auto b = bindings_.find(ifhandle);
    if (b == bindings_.end())
        return VTR_ERR_NOT_BOUND_INTF;
    if (tableid == 0) {
        // Copied because the erase destroys b->second. The interface is already unbound when each
        // family is told; key 0x21 gives afi 2 and safi 1.
        std::map<uint32_t, uint32_t> slots = b->second;
        bindings_.erase(b);
        for (auto &[key, id] : slots)
            notify_unbound_family(ifhandle, key >> 4, key & 0xFu);
        return 0;
    }
    auto t = tables_.find(tableid);
    if (t == tables_.end())
        return VTR_ERR_NO_TABLE;
    auto slot = b->second.find(family_key(t->second.afi, t->second.safi));
    if (slot == b->second.end() || slot->second != tableid)
        return VTR_ERR_NOT_BOUND_INTF;
    b->second.erase(slot);
    // An interface with no slots left loses its entry, so the first lookup can report it as not
    // bound.
    if (b->second.empty())
        bindings_.erase(b);
    notify_binding(ifhandle, t->second, VTR_C_EVT_DELETE);
    return 0;
}

// A table that goes takes its bindings with it, each one notified.
void registry::unbind_table(uint32_t tableid)
{
    const registry_table &t = tables_.at(tableid);
    uint32_t key = family_key(t.afi, t.safi);
    for (auto b = bindings_.begin(); b != bindings_.end();) {
        auto slot = b->second.find(key);
        if (slot != b->second.end() && slot->second == tableid) {
            b->second.erase(slot);
            notify_binding(b->first, t, VTR_C_EVT_DELETE);
        }
        // erase() returns the following entry, so the walk goes on after a removal. b is in use
        // across the notification above, so a callback must not remove this interface's entry.
        b = b->second.empty() ? bindings_.erase(b) : std::next(b);
    }
}

// --- Matching --------------------------------------------------------------------------------

bool registry::table_row_matches(const registry_row &row, const registry_table &t) const
{
    if (!filter_has(row.afi_filter, t.afi) || !filter_has(row.safi_filter, t.safi))
        return false;
    if (row.kind == REGISTRY_ROW_TBL_BY_VR)
        return row.table.empty() || row.table == t.table;
    if (row.kind == REGISTRY_ROW_TBL_BY_VRF_NAME)
        return row.vrf == t.vrf && row.table == t.table;
    return false;
}

bool registry::intf_row_matches(const registry_row &row, uint32_t ifhandle, const registry_table &t) const
{
    if (row.kind == REGISTRY_ROW_INTF_TBL_BY_IFH && row.ifhandle != ifhandle)
        return false;
    if (row.kind != REGISTRY_ROW_INTF_TBL_BY_IFH && row.kind != REGISTRY_ROW_INTF_TBL_ALL)
        return false;
    if (!filter_has(row.afi_filter, t.afi) || !filter_has(row.safi_filter, t.safi))
        return false;
    // Only the name is compared: a row naming "red" matches tables called "red" in every VRF.
    return row.table.empty() || row.table == t.table;
}

// --- The registration index -------------------------------------------------------------

void registry::index_row(registry_client_id id, uint64_t handle, const registry_row &row)
{
    reg_ref ref{id, handle};
    switch (row.kind) {
    case REGISTRY_ROW_TBL_BY_VR:
        table_wildcards_.insert(ref);
        break;
    case REGISTRY_ROW_TBL_BY_VRF_NAME:
        table_named_[row_key(row.vrf, row.table)].insert(ref);
        break;
    case REGISTRY_ROW_INTF_TBL_ALL:
        intf_wildcards_.insert(ref);
        break;
    case REGISTRY_ROW_INTF_TBL_BY_IFH:
        intf_by_ifh_[row.ifhandle].insert(ref);
        break;
    default:
        break;
    }
}

// Has to mirror index_row() case for case and use the same key; a reference left behind would name
// a registration that is gone.
void registry::unindex_row(registry_client_id id, uint64_t handle, const registry_row &row)
{
    reg_ref ref{id, handle};
    switch (row.kind) {
    case REGISTRY_ROW_TBL_BY_VR:
        table_wildcards_.erase(ref);
        break;
    case REGISTRY_ROW_TBL_BY_VRF_NAME:
        erase_ref(table_named_, row_key(row.vrf, row.table), ref);
        break;
    case REGISTRY_ROW_INTF_TBL_ALL:
        intf_wildcards_.erase(ref);
        break;
    case REGISTRY_ROW_INTF_TBL_BY_IFH:
        erase_ref(intf_by_ifh_, row.ifhandle, ref);
        break;
    default:
        break;
    }
}

const registry_row *registry::row_of(const reg_ref &ref) const
{
    // The notify loops run over a copied list, so a client or registration can go while one is
    // under way; the null answer makes the loop skip it.
    auto c = clients_.find(ref.first);
    if (c == clients_.end())
        return nullptr;
    auto r = c->second.rows.find(ref.second);
    return r != c->second.rows.end() ? &r->second : nullptr;
}

// The wildcards and the named registrations of one bucket, merged into the
// order notifications go in.
static std::vector<std::pair<uint64_t, uint64_t>> merged(const std::set<std::pair<uint64_t, uint64_t>> &a,
                                                         const std::set<std::pair<uint64_t, uint64_t>> *b)
{
    // Both sets are sorted by client, then handle, so a single merging pass keeps that order:
    // (1,4) and (3,2) with (2,5) give (1,4), (2,5), (3,2). index_row() puts a row into one set
    // only, so none comes twice.
    std::vector<std::pair<uint64_t, uint64_t>> out;
    out.reserve(a.size() + (b != nullptr ? b->size() : 0));
    if (b == nullptr)
        out.assign(a.begin(), a.end());
    else
        std::merge(a.begin(), a.end(), b->begin(), b->end(), std::back_inserter(out));
    return out;
}

std::vector<registry::reg_ref> registry::table_candidates(const registry_table &t) const
{
    auto named = table_named_.find(row_key(t.vrf, t.table));
    return merged(table_wildcards_, named != table_named_.end() ? &named->second : nullptr);
}

std::vector<registry::reg_ref> registry::intf_candidates(uint32_t ifhandle) const
{
    auto one = intf_by_ifh_.find(ifhandle);
    return merged(intf_wildcards_, one != intf_by_ifh_.end() ? &one->second : nullptr);
}

// --- Notifying ------------------------------------------------------------------------------

void registry::notify_table(const registry_table &t, uint32_t event)
{
    for (const reg_ref &ref : table_candidates(t)) {
        const registry_row *row = row_of(ref);
        if (row != nullptr && table_row_matches(*row, t))
            sink_->table_event(ref.first, registry_table_event{ref.second, event, t.tableid, t.vrfid, t.vrf, t.table});
    }
}

void registry::notify_binding(uint32_t ifhandle, const registry_table &t, uint32_t event)
{
    if (observer_)
        observer_(ifhandle);
    for (const reg_ref &ref : intf_candidates(ifhandle)) {
        const registry_row *row = row_of(ref);
        if (row != nullptr && intf_row_matches(*row, ifhandle, t))
            sink_->intf_table_event(ref.first,
                                    registry_intf_event{ref.second, event, ifhandle, t.tableid, t.afi, t.safi});
    }
}

// Every table of one family left the interface: told as an update to no table.
void registry::notify_unbound_family(uint32_t ifhandle, uint32_t afi, uint32_t safi)
{
    if (observer_)
        observer_(ifhandle);
    // The row's table name is not compared, since there is no table to compare it with: a row for
    // table "red" hears this too. The candidates are interface rows that cover this handle, so
    // their kind needs no check.
    for (const reg_ref &ref : intf_candidates(ifhandle)) {
        const registry_row *row = row_of(ref);
        if (row != nullptr && filter_has(row->afi_filter, afi) && filter_has(row->safi_filter, safi))
            sink_->intf_table_event(ref.first,
                                    registry_intf_event{ref.second, VTR_C_EVT_UPDATE, ifhandle, 0, afi, safi});
    }
}

void registry::replay_table(registry_client_id id, uint64_t handle, const registry_table &t)
{
    sink_->table_event(id, registry_table_event{handle, VTR_C_EVT_UPDATE, t.tableid, t.vrfid, t.vrf, t.table});
}

void registry::replay_bindings(registry_client_id id, uint64_t handle, const registry_row &row, uint32_t ifhandle,
                               const std::map<uint32_t, uint32_t> &slots)
{
    for (auto &[key, tid] : slots) {
        const registry_table &t = tables_.at(tid);
        if (intf_row_matches(row, ifhandle, t))
            sink_->intf_table_event(id, registry_intf_event{handle, VTR_C_EVT_UPDATE, ifhandle, tid, t.afi, t.safi});
    }
}

// A new registration is told what already exists, as updates, in table-id
// order (a named row looks up its at most four families directly; the ids
// of one name rise with afi, then safi).
void registry::replay(registry_client_id id, uint64_t handle, const registry_row &row)
{
    switch (row.kind) {
    case REGISTRY_ROW_TBL_BY_VR:
        for (auto &[tid, t] : tables_)
            if (table_row_matches(row, t))
                replay_table(id, handle, t);
        return;
    case REGISTRY_ROW_TBL_BY_VRF_NAME:
        for (uint32_t afi = VTR_AFI_IPV4; afi <= VTR_AFI_IPV6; afi++)
            for (uint32_t safi = VTR_SAFI_UCAST; safi <= VTR_SAFI_MCAST; safi++)
                if (filter_has(row.afi_filter, afi) && filter_has(row.safi_filter, safi))
                    if (const registry_table *t = find_table(row.vrf, row.table, afi, safi))
                        replay_table(id, handle, *t);
        return;
    case REGISTRY_ROW_INTF_TBL_BY_IFH: {
        auto b = bindings_.find(row.ifhandle);
        if (b != bindings_.end())
            replay_bindings(id, handle, row, b->first, b->second);
        return;
    }
    default:
        for (auto &[ifh, slots] : bindings_)
            replay_bindings(id, handle, row, ifh, slots);
        return;
    }
}

// --- Clients -----------------------------------------------------------------------------

void registry::client_connect(registry_client_id id, const std::string &name)
{
    // An id still connected is cleared first; overwriting its entry alone would leave its old
    // references in the index.
    client_disconnect(id);
    clients_[id] = client{name, {}};
}

void registry::client_disconnect(registry_client_id id)
{
    auto c = clients_.find(id);
    if (c == clients_.end())
        return;
    for (auto &[handle, row] : c->second.rows)
        unindex_row(id, handle, row);
    clients_.erase(c);
}

ekkono registry::check_row(const registry_row &row) const
{
    if (!filter_valid(row.afi_filter) || !filter_valid(row.safi_filter))
        return VTR_ERR_INVALID_ARG;
    if (!row.table.empty() && !name_valid(row.table))
        return VTR_ERR_INVALID_ARG;
    switch (row.kind) {
    case REGISTRY_ROW_TBL_BY_VR:
        return row.vr_id == DEFAULT_VR ? 0 : VTR_ERR_INVALID_ARG;
    case REGISTRY_ROW_TBL_BY_VRF_NAME:
        if (row.vr_id != DEFAULT_VR || !name_valid(row.vrf) || row.table.empty())
            return VTR_ERR_INVALID_ARG;
        return 0;
    case REGISTRY_ROW_INTF_TBL_ALL:
        return 0;
    case REGISTRY_ROW_INTF_TBL_BY_IFH:
        return row.ifhandle != 0 ? 0 : VTR_ERR_INVALID_ARG;
    default:
        return VTR_ERR_INVALID_ARG;
    }
}

std::vector<registry_reg_result> registry::notif_reg(registry_client_id id, const std::vector<registry_row> &rows)
{
    std::vector<registry_reg_result> results;
    auto c = clients_.find(id);
    for (const registry_row &row : rows) {
        if (c == clients_.end()) {
            // One result per row, in the order given, with handle 0 for a failure; a bad row does
            // not stop the ones after it.
            results.push_back({VTR_ERR_NOT_BOUND, 0});
            continue;
        }
        ekkono rc = check_row(row);
        if (rc != 0) {
            results.push_back({rc, 0});
            continue;
        }
        uint64_t handle = next_handle_++;
        c->second.rows.emplace_hint(c->second.rows.end(), handle, row);
        index_row(id, handle, row);
        results.push_back({0, handle});
        // The sink gets these events before the caller gets the handle, as results are returned
        // only at the end.
        replay(id, handle, row);
    }
    return results;
}

ekkono registry::notif_unreg(registry_client_id id, const std::vector<uint64_t> &handles)
{
    auto c = clients_.find(id);
    if (c == clients_.end())
        return VTR_ERR_NOT_BOUND;
    ekkono first = 0;
    for (uint64_t h : handles) {
        auto r = c->second.rows.find(h);
        if (r == c->second.rows.end()) {
            // The first error is kept and the rest still handled: for 5, 99, 6 with 99 unknown, 5
            // and 6 go and the answer is VTR_ERR_NO_HANDLE. A handle listed twice is unknown the
            // second time.
            if (first == 0)
                first = VTR_ERR_NO_HANDLE;
            continue;
        }
        unindex_row(id, h, r->second);
        c->second.rows.erase(r);
    }
    return first;
}

// --- Producers ------------------------------------------------------------------------------

void registry::producer_connect(registry_client_id id, const std::string &name)
{
    // Bursts are numbered from 1 because record_change() uses 0 for changes outside a burst.
    // Connecting again under the same id drops the earlier record.
    producers_[id] = producer{name, {}, 1, {}};
}

void registry::producer_disconnect(registry_client_id id)
{
    producers_.erase(id);
}

ekkono registry::tdl_op(registry_client_id id, uint32_t kind, uint32_t op)
{
    auto p = producers_.find(id);
    if (p == producers_.end())
        return VTR_ERR_NOT_BOUND;
    if (kind != VTR_P_TDL_KIND_COLOCATION)
        return VTR_ERR_INVALID_ARG;
    std::vector<registry_burst> &bursts = p->second.bursts;
    // Only the last burst can be open, since BEGIN is refused until END has closed it.
    bool open = !bursts.empty() && bursts.back().open;
    if (op == VTR_P_TDL_OP_BEGIN) {
        if (open)
            return VTR_ERR_BURST;
        bursts.push_back(registry_burst{p->second.next_burst++, kind, true, {}});
        if (bursts.size() > BURSTS_KEPT)
            bursts.erase(bursts.begin());
        return 0;
    }
    if (op == VTR_P_TDL_OP_END) {
        if (!open)
            return VTR_ERR_BURST;
        bursts.back().open = false;
        return 0;
    }
    return VTR_ERR_INVALID_ARG;
}

void registry::record_change(producer &p, const registry_tdl_change &change)
{
    // A change outside an open burst gets a closed burst of its own, so three such changes in a
    // row make three bursts numbered 0, and each can push the oldest one out.
    if (p.bursts.empty() || !p.bursts.back().open) {
        p.bursts.push_back(registry_burst{0, VTR_P_TDL_KIND_COLOCATION, false, {}});
        if (p.bursts.size() > BURSTS_KEPT)
            p.bursts.erase(p.bursts.begin());
    }
    p.bursts.back().changes.push_back(change);
}

ekkono registry::modify_tdl(registry_client_id id, uint32_t /*flags*/, uint32_t op, uint32_t tableid,
                            const std::vector<uint32_t> &tableids)
{
    auto p = producers_.find(id);
    if (p == producers_.end())
        return VTR_ERR_NOT_BOUND;
    // The null outputs mean only the return code is wanted. The table does not have to be defined
    // here, and tableids is stored as given.
    if (vtr_c_tbl_id_decode2(tableid, nullptr, nullptr, nullptr) != 0)
        return VTR_ERR_BAD_TABLE_ID;
    if (op == VTR_P_TDL_MOD_FIRST || op == VTR_P_TDL_MOD_CHANGE) {
        p->second.colocation[tableid] = tableids;
    } else if (op == VTR_P_TDL_MOD_EMPTY) {
        p->second.colocation.erase(tableid);
    } else {
        return VTR_ERR_INVALID_ARG;
    }
    record_change(p->second, registry_tdl_change{op, tableid, tableids});
    return 0;
}

// --- Restart and views ----------------------------------------------------------------------------

std::vector<registry_client_id> registry::restart()
{
    std::vector<registry_client_id> dropped;
    for (auto &[id, c] : clients_)
        dropped.push_back(id);
    for (auto &[id, p] : producers_)
        dropped.push_back(id);
    // Registrations and their index go together. VRFs, tables, bindings and the handle counter
    // stay, so handles given out later do not repeat earlier ones. No events are sent; the caller
    // gets the ids, clients first and then producers.
    clients_.clear();
    producers_.clear();
    table_wildcards_.clear();
    table_named_.clear();
    intf_wildcards_.clear();
    intf_by_ifh_.clear();
    return dropped;
}

std::vector<registry_vrf> registry::vrfs() const
{
    std::vector<registry_vrf> out;
    for (auto &[name, v] : vrfs_)
        out.push_back(v);
    return out;
}

std::vector<registry_table> registry::tables() const
{
    std::vector<registry_table> out;
    for (auto &[id, t] : tables_)
        out.push_back(t);
    return out;
}

std::vector<registry_binding> registry::bindings() const
{
    std::vector<registry_binding> out;
    for (auto &[ifh, slots] : bindings_) {
        auto name = ifnames_.find(ifh);
        for (auto &[key, tid] : slots)
            out.push_back(registry_binding{ifh, name != ifnames_.end() ? name->second : "", tid});
    }
    return out;
}

uint32_t registry::bound_table(uint32_t ifhandle, uint32_t afi, uint32_t safi) const
{
    auto b = bindings_.find(ifhandle);
    // 0 stands for no table, as in the events of notify_unbound_family().
    if (b == bindings_.end())
        return 0;
    auto slot = b->second.find(family_key(afi, safi));
    return slot != b->second.end() ? slot->second : 0;
}

std::vector<registry_client_view> registry::clients() const
{
    std::vector<registry_client_view> out;
    for (auto &[id, c] : clients_) {
        registry_client_view v{id, c.name, {}};
        for (auto &[handle, row] : c.rows)
            v.registrations.push_back(registry_registration{handle, row});
        out.push_back(v);
    }
    return out;
}

std::vector<registry_producer_view> registry::producers() const
{
    std::vector<registry_producer_view> out;
    for (auto &[id, p] : producers_)
        out.push_back(registry_producer_view{id, p.name, p.bursts, p.colocation});
    return out;
}

}  // namespace sr_services
