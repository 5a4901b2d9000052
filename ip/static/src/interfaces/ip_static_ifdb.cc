// Interface database: interface records per name and table.
//
// Records. A record is made when the first path of a table names the
// interface and goes with its last path. It learns its handle from the
// interface manager's create event, loses it with the delete event, and
// follows the interface's state (see the lifecycle in the header). Records
// of Null0 names are shared by every table and kept in one database of
// their own.
//
// Databases. Each table record holds an interface tree; the Null0 database
// and the GL database are one each. Each database finds records by name and,
// once they have one, by handle.
//
// The representative. The first record of a name made in a table that has
// a table id stands for the name in the GL database: it keeps the interface
// manager's address list and state for the interface and the ids of the
// tables the interface belongs to (confirmed by the registry) or was asked
// for (not yet confirmed). Only the representative stands in the GL handle
// index, so a look-up by handle always finds it. When it goes, its
// role, sets, address list and state pass to the record of the same name in
// the first table of its sets that still has one; with none, they go with
// it and the name leaves the GL database.
#include "ip_static_ifdb.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "adrp_al.h"
#include "clk.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_fridb.h"
#include "ip_static_im.h"
#include "ip_static_msg.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_record_pool.h"
#include "ip_static_path_sink.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "ip_static_zap.h"

// Trace messages 201, 209 and 211 carry a reason first.
enum {
    // The reason values are unique only within their own group: 18 means one thing with the
    // IP_STATIC_GL_R names and another with the IP_STATIC_NOTIF_R names. The groups go out with
    // different trace messages (IM_SKIP_IF_UNREG, VTR_STEP and NOTIF_DEL_TABLE), so a reader of a
    // trace needs the message as well as the number.
    IP_STATIC_GL_R_NO_REP_INFO = 13,
    IP_STATIC_GL_R_HANDLE_DELETE = 14,
    IP_STATIC_GL_R_NO_SUCCESSOR_IDB = 15,
    IP_STATIC_GL_R_INSERT = 16,
    IP_STATIC_GL_R_NO_SUCCESSOR_TABLE = 17,
    IP_STATIC_GL_R_SAME_LIST = 18,
    IP_STATIC_NOTIF_R_UNREG_ALL = 2,
    IP_STATIC_NOTIF_R_REG_ALL = 3,
    IP_STATIC_NOTIF_R_GET_NO_TABLE = 18,
    IP_STATIC_NOTIF_R_SET_NO_TABLE = 19,
    IP_STATIC_FR_R_GET_NO_IFH = 4,
    IP_STATIC_FR_R_SET_NO_IFH = 5,
};


#define IFDB_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_IFDB_EVENTS, __VA_ARGS__)

// Declared ahead of its definition because the name table below derives its keys from the records
// themselves: a slot holds no copy of the name. A record's ifname therefore must not change while
// any name table holds the record.
static std::string_view ip_static_ifdb_key(const char *name);

// Records by name: an open-addressed table of (hash, record) slots, probed
// in a row, the records' own names serving as keys. Every notification looks
// names up several times, most of them for names not there yet, and a
// table of slots answers those from one cache line where a chained hash
// would follow a pointer or two first. At most half the slots are used. A
// walk puts the names in order itself.
//
// The handling of one notification asks for the same name again and again,
// so the last name asked for is remembered, found or not; any change
// forgets it.
class ip_static_ifdb_names {
public:
    // Answers from the remembered record or the remembered miss before it hashes anything. Both
    // shortcuts compare the full name, so a different name falls through to the probe. Not const,
    // since each real probe updates what is remembered.
    ip_static_idb_td *get(std::string_view key)
    {
        // This reads the name out of the remembered record, so that record must still be alive.
        // The rule that follows: take a record out of every name table before freeing it, since
        // remove() is what drops the pointer.
        if (last_ != nullptr && ip_static_ifdb_key(last_->ifname) == key)
            return last_;
        if (missed_valid_ && missed_ == key)
            return nullptr;
        size_t at = 0;
        if (locate(key, hash_of(key), &at)) {
            last_ = slots_[at].idb;
            return last_;
        }
        // The name is copied here, unlike for a hit, because after a miss there is no record whose
        // name could serve and the caller's buffer may be gone by the next call.
        missed_.assign(key);
        missed_valid_ = true;
        return nullptr;
    }

    // False when the name is there already.
    bool add(std::string_view key, ip_static_idb_td *idb)
    {
        // Forgetting comes first, before it is known whether the add succeeds. Without it a miss
        // remembered for this very name would keep get() answering null after the record went in.
        forget();
        size_t h = hash_of(key);
        size_t at = 0;
        if (locate(key, h, &at))
            return false;
        // Keeps at least half of the slots free, which is what ends the loop in locate(). With 16
        // slots the eighth name still fits (8 * 2 = 16), while the ninth gives 18 and doubles the
        // table to 32 first. An empty table has 0 slots, so the first add always grows. Growing
        // moves everything, so the free slot is looked up again afterwards.
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
            (void)locate(key, h, &at);
        }
        slots_[at] = slot_td{h, idb};
        count_++;
        return true;
    }

    // Takes the name out when it stands for that record (any record when
    // null); false when it does not.
    bool remove(std::string_view key, const ip_static_idb_td *idb = nullptr)
    {
        // The remembered record may be the one leaving, and its owner may free it right after this
        // call.
        forget();
        size_t at = 0;
        if (!locate(key, hash_of(key), &at) || (idb != nullptr && slots_[at].idb != idb))
            return false;
        erase_at(at);
        return true;
    }

    size_t size() const { return count_; }

    // Visits records in slot order, which depends on the hashes and means nothing to a user. The
    // callback must not add or remove names: growing replaces the slots under the loop, and an
    // erase shifts entries, so some could be missed or seen twice. The walk further down collects
    // names first for that reason.
    template <typename F>
    void for_each(F fn) const
    {
        for (const slot_td &s : slots_)
            if (s.idb != nullptr)
                fn(s.idb);
    }

private:
    struct slot_td {
        // The full hash is kept so that most mismatches are settled without touching the record,
        // and so that growing and erasing can work out an entry's home slot without reading its
        // name.
        size_t hash;
        ip_static_idb_td *idb;  // null: free
    };

    static size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

    // The slot of the name, or (false) the free slot that ends its run.
    bool locate(std::string_view key, size_t h, size_t *at) const
    {
        // Without slots there is no mask to probe with, and the position is left unset. add() can
        // live with that because it then grows and locates again; the other callers use the
        // position only after a true result.
        if (slots_.empty())
            return false;
        size_t mask = slots_.size() - 1;
        // Probing starts at the home slot and wraps round: with 16 slots the mask is 15, so a hash
        // ending in hex f starts at slot 15 and goes on at slot 0. The first free slot proves the
        // name absent, which holds only as long as no run has a gap in it; erase_at() keeps that
        // true.
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const slot_td &s = slots_[i];
            if (s.idb == nullptr) {
                *at = i;
                return false;
            }
            if (s.hash == h && ip_static_ifdb_key(s.idb->ifname) == key) {
                *at = i;
                return true;
            }
        }
    }

    void grow()
    {
        std::vector<slot_td> old;
        old.swap(slots_);
        // At least 16 slots, then doubling, so the size stays a power of two and the mask
        // arithmetic stays valid.
        slots_.assign(std::max<size_t>(16, old.size() * 2), slot_td{0, nullptr});
        size_t mask = slots_.size() - 1;
        for (const slot_td &s : old) {
            if (s.idb == nullptr)
                continue;
            // Names in the old table are distinct, so each entry goes into the first free slot of
            // its new run without any name comparison. The stored hash supplies the new home slot.
            size_t i = s.hash & mask;
            while (slots_[i].idb != nullptr)
                i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    // Empties a slot and moves up the entries after it that would no
    // longer be found past the gap.
    void erase_at(size_t i)
    {
        // Entries are shifted instead of leaving a marker for a deleted slot, so look-ups never
        // have to step over dead slots. The loop ends at the first free slot, since no run reaches
        // past one.
        size_t mask = slots_.size() - 1;
        for (size_t j = (i + 1) & mask; slots_[j].idb != nullptr; j = (j + 1) & mask) {
            // Take a gap at 3: an entry at 4 with home 3 would be cut off from its home, so it
            // moves to 3 and the gap becomes 4; an entry at 5 with home 5 then stays, as 5 lies in
            // (4, 5]. The second form of the test handles the wrap: gap 15, entry at 0 with home
            // 15 moves, but one with home 0 stays.
            size_t home = slots_[j].hash & mask;
            // The entry at j may stay when its home lies cyclically in (i, j].
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = slot_td{0, nullptr};
        count_--;
    }

    // Called by add() and remove() before they change anything. The text in missed_ may stay,
    // since it counts only while missed_valid_ is set.
    void forget()
    {
        last_ = nullptr;
        missed_valid_ = false;
    }

    std::vector<slot_td> slots_;  // a power of two of them
    size_t count_ = 0;
    ip_static_idb_td *last_ = nullptr;  // the last record found
    std::string missed_;                // the last name not found, while missed_valid_
    bool missed_valid_ = false;
};

// The two indexes of one database. Neither owns its records: destroying the database frees the
// slots and the map, not what they point at. A record without a handle is in by_name only.
struct ip_static_ifdb_db_td {
    ip_static_ifdb_names by_name;
    // By ifh; in the GL database by gl_ifh.
    std::unordered_map<uint32_t, ip_static_idb_td *> by_handle;
};

// Both are made by ip_static_ifdb_init and shared by all tables. The GL database points at records
// that also stand in a table's own database, so a record leaving its table must leave this one
// too.
ip_static_ifdb_db_td *ip_static_ifdb_null0_db;
ip_static_ifdb_db_td *ip_static_ifdb_gl_db;

// Goes up after a successful allocation in ip_static_ifdb_idb_create and down in
// ip_static_ifdb_free, so records of all databases are counted once, Null0 records included. It is
// a plain integer without any locking.
static uint32_t ip_static_live_idbs;

uint32_t ip_static_ifdb_live_records(void)
{
    return ip_static_live_idbs;
}

// The length is bounded, so a name that fills its whole array without a terminator is still read
// within it. The result points into the caller's buffer and is good only as long as that buffer
// is.
static std::string_view ip_static_ifdb_key(const char *name)
{
    return std::string_view(name, strnlen(name, IP_STATIC_IFNAME_SIZE));
}

// This is a prefix test: a longer name starting with Null0 counts as well, and the comparison is
// case-sensitive. The answer decides which database a record lives in, so creation, look-up and
// deletion must all use this same test. The name must not be null.
bool ip_static_ifdb_is_null0(const char *name)
{
    return strncmp(name, "Null0", 5) == 0;
}

// Also returned where an index refuses an entry, for instance for a handle that is zero or already
// taken, so this error does not prove that an allocation failed.
static ekkono ip_static_ifdb_no_memory(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
}

// All four look-up functions report a miss through here and so raise the counter. That includes
// the expected miss when ip_static_ifdb_idb_create checks whether a new name is already there.
// Internal searches through ip_static_ifdb_find_name do not count.
static ekkono ip_static_ifdb_no_idb(void)
{
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_IDB, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB);
}

// Null0 records may be created without a table; the process's own address family stands in then.
static uint32_t ip_static_ifdb_family(const ip_static_tdb_td *tdb)
{
    return tdb != nullptr ? tdb->afi : ip_static_main_get_afi();
}

// Stub: interface records and databases fill this in.
ekkono (*ip_static_ifdb_table_register_fn)(uint32_t, const char *, uint32_t, uint64_t, uint32_t,
                                          uint32_t) = ip_static_interface_table_register;

// May be called again: a database that exists is kept, so a retry after a failure makes only what
// is missing. It has to succeed before any record is made, because the GL functions use the GL
// database without a null check in several places.
ekkono ip_static_ifdb_init(void)
{
    if (ip_static_ifdb_null0_db == nullptr)
        ip_static_ifdb_null0_db = new (std::nothrow) ip_static_ifdb_db_td;
    if (ip_static_ifdb_null0_db == nullptr)
        return ip_static_ifdb_no_memory();
    if (ip_static_ifdb_gl_db == nullptr)
        ip_static_ifdb_gl_db = new (std::nothrow) ip_static_ifdb_db_td;
    if (ip_static_ifdb_gl_db == nullptr)
        return ip_static_ifdb_no_memory();
    return 0;
}

// --- Event history ------------------------------------------------------------

evt_hist_class_t *ip_static_idb_events;

static const evt_hist_event_cfg_t ip_static_idb_event_cfg[] = {
    {IP_STATIC_IDB_EVT_CREATE, "idb-create", 0},
    {IP_STATIC_IDB_EVT_DELETE, "idb-delete", 0},
    {0, nullptr, 0},
};

ekkono ip_static_idb_evt_hist_init(void)
{
    evt_hist_class_cfg_st config;
    evt_hist_class_cfg_st_init(&config, 0, EVT_HIST_MAX_EVENTS);
    config.evt_hist_offset = 0;
    return evt_hist_class_create("IP-STATIC-IDB-CLASS", ip_static_idb_event_cfg, &config,
                                 &ip_static_idb_events);
}

// --- Accessors --------------------------------------------------------------------

struct ip_static_if_tblid_td *ip_static_get_idb_tblid_db(const ip_static_idb_td *idb)
{
    return idb->tblid_db;
}

struct ip_static_if_tblid_td *ip_static_get_idb_fr_tblid_db(const ip_static_idb_td *idb)
{
    return idb->fr_tblid_db;
}

// Only replaces the head. The previous set is not freed, so the caller must have taken it over or
// released it, and the new set belongs to the record from here on. The same goes for the setter of
// the requested set below.
void ip_static_set_idb_tblid_db(ip_static_idb_td *idb, struct ip_static_if_tblid_td *set)
{
    idb->tblid_db = set;
}

void ip_static_set_idb_fr_tblid_db(ip_static_idb_td *idb, struct ip_static_if_tblid_td *set)
{
    idb->fr_tblid_db = set;
}

struct adrp_al *ip_static_get_idb_addr_info(const ip_static_idb_td *idb)
{
    return idb->addr_info;
}

uint64_t ip_static_get_idb_notif_time(const ip_static_idb_td *idb)
{
    return idb->notif_time;
}

uint32_t ip_static_get_idb_ifh(const ip_static_idb_td *idb)
{
    return idb->ifh;
}

const char *ip_static_get_idb_ifname(const ip_static_idb_td *idb)
{
    return idb->ifname;
}

uint16_t ip_static_get_idb_iftype(const ip_static_idb_td *idb)
{
    return idb->iftype;
}

uint32_t ip_static_get_idb_im_state(const ip_static_idb_td *idb)
{
    return idb->im_state;
}

// Unlike the plain accessors above, this one and the next two accept a null record, answering 0 or
// null for it. A handle of 0 is also what a record without a handle gives, so the two cases look
// alike here.
uint32_t ip_static_ifdb_ifh_from_idb(const ip_static_idb_td *idb)
{
    return idb != nullptr ? idb->ifh : 0;
}

const char *ip_static_ifdb_name_from_idb(const ip_static_idb_td *idb)
{
    return idb != nullptr ? idb->ifname : nullptr;
}

uint16_t ip_static_ifdb_iftype_from_idb(const ip_static_idb_td *idb)
{
    return idb != nullptr ? idb->iftype : 0;
}

// True only in the up state. During a walk that withdraws paths it still answers true, since the
// state event and the handle removal change the state after that walk.
bool ip_static_ifdb_idb_resolved(const ip_static_idb_td *idb)
{
    return idb->state == IP_STATIC_IDB_STATE_UP;
}

void ip_static_ifdb_idb_ref_count_incr(ip_static_idb_td *idb)
{
    idb->ref_count++;
}

void ip_static_ifdb_idb_ref_count_decr(ip_static_idb_td *idb)
{
    // Stops at zero, as the unsigned count would otherwise wrap to a huge value. Nothing in this
    // file deletes a record by this count; ip_static_ifdb_path_delete goes by the path list.
    if (idb->ref_count > 0)
        idb->ref_count--;
}

uint32_t ip_static_ifdb_get_idb_ref_count(const ip_static_idb_td *idb)
{
    return idb->ref_count;
}

// --- Per-table trees ------------------------------------------------------------------

ip_static_ifdb_db_td *ip_static_ifdb_of_table(const struct ip_static_tdb_td *tdb)
{
    return tdb != nullptr ? static_cast<ip_static_ifdb_db_td *>(tdb->idb_db) : nullptr;
}

// Stores the new database without looking at what the table held, so it is for a table that has
// none yet; a second call would lose the first database.
ekkono ip_static_ifdb_tdb_init(struct ip_static_tdb_td *tdb)
{
    ip_static_trace(IP_STATIC_TRC_IFDB_INITIALIZING);
    IFDB_DEBUG("IFDB, %s:", "ip_static_ifdb_tdb_init");
    auto *db = new (std::nothrow) ip_static_ifdb_db_td;
    if (db == nullptr)
        return ip_static_ifdb_no_memory();
    tdb->idb_db = db;
    return 0;
}

void ip_static_ifdb_tdb_delete(struct ip_static_tdb_td *tdb)
{
    ip_static_trace(IP_STATIC_TRC_IFDB_INITIALIZING);
    IFDB_DEBUG("IFDB, %s:", "ip_static_ifdb_tdb_delete");
    // Deletes only the two indexes. Records still listed there would stay allocated with no table
    // database leading to them, so they have to be deleted first.
    delete ip_static_ifdb_of_table(tdb);
    tdb->idb_db = nullptr;
}

// The database a record of that name lives in for that table.
static ip_static_ifdb_db_td *ip_static_ifdb_home(struct ip_static_tdb_td *tdb, const char *name)
{
    // A Null0 name leads to the shared database whatever the table, so the table may be null for
    // such names. For other names a null table gives a null database, which the searches treat as
    // a miss.
    return ip_static_ifdb_is_null0(name) ? ip_static_ifdb_null0_db : ip_static_ifdb_of_table(tdb);
}

// --- Look-ups -----------------------------------------------------------------------------

// Takes the record out of an index where it stands under that key.
template <typename Map, typename Key>
static bool ip_static_ifdb_erase(Map *index, const Key &key, const ip_static_idb_td *idb)
{
    if (index == nullptr)
        return false;
    // The record is compared as well as the key, so a handle that has since been given to another
    // record is not taken away from it. False tells the caller that nothing was removed.
    auto it = index->find(key);
    if (it == index->end() || it->second != idb)
        return false;
    index->erase(it);
    return true;
}

static ip_static_idb_td *ip_static_ifdb_find_name(ip_static_ifdb_db_td *db, const char *name)
{
    if (db == nullptr || name == nullptr)
        return nullptr;
    return db->by_name.get(ip_static_ifdb_key(name));
}

static ip_static_idb_td *ip_static_ifdb_find_handle(const ip_static_ifdb_db_td *db, uint32_t ifh)
{
    if (db == nullptr)
        return nullptr;
    auto it = db->by_handle.find(ifh);
    return it != db->by_handle.end() ? it->second : nullptr;
}

ekkono ip_static_ifdb_lookup_by_name(struct ip_static_tdb_td *tdb, const char *name, ip_static_idb_td **idb)
{
    *idb = ip_static_ifdb_find_name(ip_static_ifdb_home(tdb, name), name);
    return *idb != nullptr ? 0 : ip_static_ifdb_no_idb();
}

ekkono ip_static_ifdb_lookup_by_handle(struct ip_static_tdb_td *tdb, uint32_t ifh, ip_static_idb_td **idb)
{
    // A null table selects the Null0 database here. The registration handle functions below depend
    // on this: when they cannot find the table, they pass null and so look among the Null0
    // records.
    ip_static_ifdb_db_td *db = tdb != nullptr ? ip_static_ifdb_of_table(tdb) : ip_static_ifdb_null0_db;
    *idb = ip_static_ifdb_find_handle(db, ifh);
    return *idb != nullptr ? 0 : ip_static_ifdb_no_idb();
}

ekkono ip_static_ifdb_lookup_gl_by_name(const char *name, ip_static_idb_td **idb)
{
    *idb = ip_static_ifdb_find_name(ip_static_ifdb_gl_db, name);
    return *idb != nullptr ? 0 : ip_static_ifdb_no_idb();
}

ekkono ip_static_ifdb_lookup_gl_by_handle(uint32_t ifh, ip_static_idb_td **idb)
{
    *idb = ip_static_ifdb_find_handle(ip_static_ifdb_gl_db, ifh);
    return *idb != nullptr ? 0 : ip_static_ifdb_no_idb();
}

// --- The representative ----------------------------------------------------------------------

static ip_static_idb_td *ip_static_ifdb_rep(const char *name)
{
    return ip_static_ifdb_find_name(ip_static_ifdb_gl_db, name);
}

const struct adrp_al *ip_static_ifdb_rep_addr_info(const char *name)
{
    const ip_static_idb_td *rep = ip_static_ifdb_rep(name);
    return rep != nullptr ? rep->addr_info : nullptr;
}

ekkono ip_static_ifdb_insert_gl_handle(ip_static_idb_td *idb, uint32_t ifh)
{
    // The representative stands for the name in the handle index, whichever
    // of the name's records learnt the handle: a record that is not the
    // representative is never linked there, so freeing it cannot leave the
    // index pointing at freed memory.
    ip_static_idb_td *rep = ip_static_ifdb_rep(idb->ifname);
    // Nothing to index is not an error. A record with no representative, such as one in a table
    // without an id, passes through here when it learns its handle.
    if (rep == nullptr || ifh == 0)
        return 0;
    auto &index = ip_static_ifdb_gl_db->by_handle;
    // The same interface in two tables brings the same handle twice. The first call files the
    // representative under it; the second finds the handle taken and changes nothing.
    if (index.count(ifh) != 0)
        return 0;
    // A representative that stood under another handle is taken out first:
    // one name, one place in the index.
    if (rep->gl_ifh != 0)
        ip_static_ifdb_delete_gl_handle(rep);
    if (!index.emplace(ifh, rep).second) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_INSERT, rep->ifname, 1);
        IFDB_DEBUG("IFDB: Failed to kbal insert %s into GL DB", rep->ifname);
        return ip_static_ifdb_no_memory();
    }
    // gl_ifh records the key the representative is filed under, separately from its own ifh,
    // because the handle may have been learnt by another record of the name. Removal uses this
    // field, so it must be set only when the insert succeeded.
    rep->gl_ifh = ifh;
    return 0;
}

void ip_static_ifdb_delete_gl_handle(ip_static_idb_td *idb)
{
    auto &index = ip_static_ifdb_gl_db->by_handle;
    auto it = index.find(idb->gl_ifh);
    // Removes the entry only if it really points at this record. The field is cleared in either
    // case, so a second call does not go looking for the same handle again.
    if (it == index.end() || it->second != idb) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_HANDLE_DELETE, idb->ifname, idb->gl_ifh);
        IFDB_DEBUG("IFDB: Failed to delete %s(%x) from GL IDB", idb->ifname, idb->gl_ifh);
    } else {
        index.erase(it);
    }
    idb->gl_ifh = 0;
}

// Makes the record the representative if the name has none, then files the table id with whichever
// record is the representative. With add false only the first half happens; the hand-over uses
// that, since the sets it moves already hold their ids. An id of 0 is never filed.
ekkono ip_static_ifdb_insert_gl_name(ip_static_idb_td *idb, uint32_t tableid, bool add)
{
    ip_static_idb_td *rep = ip_static_ifdb_rep(idb->ifname);
    if (rep == nullptr) {
        if (!ip_static_ifdb_gl_db->by_name.add(ip_static_ifdb_key(idb->ifname), idb)) {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_INSERT, idb->ifname, 1);
            IFDB_DEBUG("IFDB: Failed to kbal insert %s into GL DB", idb->ifname);
            IFDB_DEBUG("IFDB, %s: Failed to insert idb for %s in GL", "ip_static_ifdb_insert_gl_name", idb->ifname);
            return ip_static_ifdb_no_memory();
        }
        rep = idb;
        // A new representative that knows its handle is found by it too.
        if (rep->ifh != 0)
            (void)ip_static_ifdb_insert_gl_handle(rep, rep->ifh);
    }
    if (!add || tableid == 0)
        return 0;
    struct ip_static_if_tblid_td *member = nullptr;
    // An id already confirmed is neither added again nor put into the requested set, which would
    // have the same table in both sets of the name.
    if (ip_static_if_tbldb_lookup_tblid(rep->tblid_db, tableid, &member) == 0)
        return 0;
    // A static process only asked for the table; the tables of a connected
    // or local process come from the registry and are confirmed already.
    if (!ip_static_main_is_static())
        return ip_static_if_tbldb_insert_tblid(&rep->tblid_db, tableid);
    if (ip_static_if_tbldb_lookup_tblid(rep->fr_tblid_db, tableid, &member) == 0)
        return 0;
    return ip_static_if_tbldb_insert_tblid(&rep->fr_tblid_db, tableid);
}

// Frees what only a representative holds.
static void ip_static_ifdb_free_rep_info(ip_static_idb_td *idb)
{
    // Run both when the role ends without a successor and from ip_static_ifdb_free for every
    // record. A record that handed its role on has had these pointers cleared, so the lists now
    // owned by the successor are not freed here.
    ip_static_if_tbldb_delete_all(&idb->tblid_db);
    ip_static_if_tbldb_delete_all(&idb->fr_tblid_db);
    if (idb->addr_info != nullptr)
        adrp_al_c_free(idb->addr_info);
    idb->addr_info = nullptr;
    idb->im_state = 0;
}

// The record of the same name in a table of the sets: confirmed tables
// first, each set in ascending id; the first table that still has one.
static ip_static_idb_td *ip_static_ifdb_find_successor(const ip_static_idb_td *rep)
{
    // Suppose the confirmed set is 20, 40 and the requested set is 10. The order tried is 20, 40,
    // 10: a confirmed table wins over a requested one with a lower id. A table that is unknown or
    // has no record of the name is traced and passed over.
    for (const struct ip_static_if_tblid_td *set : {rep->tblid_db, rep->fr_tblid_db}) {
        for (const struct ip_static_if_tblid_td *m = set; m != nullptr; m = m->next) {
            ip_static_tdb_td *tdb = nullptr;
            if (ip_static_tdb_lookup_table(m->tableid, &tdb) != 0) {
                ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_NO_SUCCESSOR_TABLE, rep->ifname,
                                m->tableid);
                continue;
            }
            ip_static_idb_td *next = ip_static_ifdb_find_name(ip_static_ifdb_of_table(tdb), rep->ifname);
            // The departing record can still be in its table's tree, for instance when its table
            // goes down, and must not be chosen as its own successor.
            if (next == nullptr || next == rep) {
                ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_NO_SUCCESSOR_IDB, rep->ifname,
                                m->tableid);
                IFDB_DEBUG("IFDB: Failed to find IDB %s in %x to shift", rep->ifname, m->tableid);
                continue;
            }
            return next;
        }
    }
    return nullptr;
}

// Withdraws one record's table from the name and, if the record was the representative, hands the
// role on. It reads the id from the record's own table, so it must run while that table still has
// its id. Afterwards the record is out of the GL database but still allocated and possibly still
// in its table's tree.
void ip_static_ifdb_delete_gl_name(ip_static_idb_td *idb)
{
    ip_static_idb_td *rep = ip_static_ifdb_rep(idb->ifname);
    if (rep == nullptr)
        return;
    // The table id is taken from the representative's sets even when another record is leaving.
    // Doing so before the successor search also keeps the search from returning to the table being
    // left.
    uint32_t own = idb->tdb != nullptr ? idb->tdb->tableid : 0;
    struct ip_static_if_tblid_td *member = nullptr;
    if (own != 0 && ip_static_if_tbldb_lookup_tblid(rep->fr_tblid_db, own, &member) == 0)
        (void)ip_static_if_tbldb_delete_tblid(&rep->fr_tblid_db, member);
    if (own != 0 && ip_static_if_tbldb_lookup_tblid(rep->tblid_db, own, &member) == 0)
        (void)ip_static_if_tbldb_delete_tblid(&rep->tblid_db, member);
    if (rep != idb)
        return;

    // Saved because removing the handle clears the field, and the successor has to be filed under
    // the same handle.
    uint32_t gl_ifh = idb->gl_ifh;
    if (gl_ifh != 0)
        ip_static_ifdb_delete_gl_handle(idb);
    // The name must be free before the successor is inserted: ip_static_ifdb_insert_gl_name adds a
    // record only when it finds no representative for the name.
    if (!ip_static_ifdb_gl_db->by_name.remove(ip_static_ifdb_key(idb->ifname), idb)) {
        ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_INSERT, idb->ifname, 0);
        IFDB_DEBUG("IFDB: Failed to kbal delete %s into GL DB", idb->ifname);
    }

    // With sets 10, 20 confirmed and 30 requested, and the representative in table 10 leaving, id
    // 10 is already gone here. Table 20 is tried and then 30; if only 30 has the record, it takes
    // over with both sets, 20 and 30, as they are.
    ip_static_idb_td *next = ip_static_ifdb_find_successor(idb);
    if (next == nullptr) {
        ip_static_ifdb_free_rep_info(idb);
        return;
    }
    // The role moves with everything it carries, the interface manager's
    // state included: a later table binding takes the interface's state
    // from the representative, and a successor left with its own would
    // bind an interface that is up as down.
    next->tblid_db = idb->tblid_db;
    next->fr_tblid_db = idb->fr_tblid_db;
    next->addr_info = idb->addr_info;
    next->im_state = idb->im_state;
    // From here the successor owns the lists. Clearing the old pointers keeps the coming free of
    // this record from releasing them a second time.
    idb->tblid_db = nullptr;
    idb->fr_tblid_db = nullptr;
    idb->addr_info = nullptr;
    idb->im_state = 0;
    uint32_t next_id = next->tdb != nullptr ? next->tdb->tableid : 0;
    if (ip_static_ifdb_insert_gl_name(next, next_id, false) != 0)
        return;
    // The insert above files the successor only if it knows a handle itself. This call covers a
    // successor that has not learnt it yet, so the name stays reachable by handle; when both
    // handles agree it changes nothing.
    if (gl_ifh != 0)
        (void)ip_static_ifdb_insert_gl_handle(next, gl_ifh);
    ip_static_trace(IP_STATIC_TRC_IFDB_SHIFTED_GL_IDB, next->ifname, own, next_id);
    IFDB_DEBUG("IFDB: Shifted GL IDB %s from %x to %x", next->ifname, own, next_id);
}

// Copies from an interface manager record to the representative only what the record's attribute
// bits say it carries. A name without a representative is traced and skipped, and the address list
// then stays with the notification record.
void ip_static_ifdb_update_info(struct notif_if_record_t *record)
{
    if ((record->attr & IP_STATIC_IF_ATTR_ADDR_MASK) != 0) {
        ip_static_idb_td *rep = ip_static_ifdb_rep(record->ifname);
        if (rep == nullptr) {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_NO_REP_INFO, record->ifname, 0);
            IFDB_DEBUG("IFDB: Failed to find GL IDB for %s during addr info set", record->ifname);
        } else {
            // If both already point at the same list, freeing the old one would free the new one
            // too, so that case is only traced.
            if (rep->addr_info == record->curr_addr) {
                ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_SAME_LIST, record->ifname,
                                record->if_handle);
                IFDB_DEBUG("IFDB: Incoming & existing addr points to same for %s(%x))", record->ifname,
                           record->if_handle);
            } else if (rep->addr_info != nullptr) {
                adrp_al_c_free(rep->addr_info);
            }
            rep->addr_info = record->curr_addr;
            // The representative owns the list now. Leaving the pointer in the notification record
            // would give the list two owners.
            record->curr_addr = nullptr;
        }
    }
    if ((record->attr & IP_STATIC_IF_ATTR_STATE_MASK) != 0) {
        ip_static_idb_td *rep = ip_static_ifdb_rep(record->ifname);
        if (rep == nullptr) {
            ip_static_trace(IP_STATIC_TRC_IM_SKIP_IF_UNREG, IP_STATIC_GL_R_NO_REP_INFO, record->ifname, 1);
            IFDB_DEBUG("IFDB: Failed to find GL IDB for %s during state set", record->ifname);
        } else {
            rep->im_state = record->im_state;
        }
    }
}

// --- Creation and deletion ----------------------------------------------------------------------

// Takes the record out of its name index, and out of the GL database when
// it stands there.
static void ip_static_ifdb_unlink_name(ip_static_idb_td *idb, ip_static_ifdb_db_td *db)
{
    (void)db->by_name.remove(ip_static_ifdb_key(idb->ifname), idb);
    // Used when a creation fails. The record can be the representative only because the name had
    // none before, so the role is dropped without searching for a successor.
    if (ip_static_ifdb_rep(idb->ifname) == idb) {
        if (idb->gl_ifh != 0)
            ip_static_ifdb_delete_gl_handle(idb);
        (void)ip_static_ifdb_gl_db->by_name.remove(ip_static_ifdb_key(idb->ifname));
        ip_static_ifdb_free_rep_info(idb);
    }
}

static ekkono ip_static_ifdb_insert_name(ip_static_idb_td *idb, struct ip_static_tdb_td *tdb)
{
    bool null0 = ip_static_ifdb_is_null0(idb->ifname);
    ip_static_ifdb_db_td *db = ip_static_ifdb_home(tdb, idb->ifname);
    bool linked = db->by_name.add(ip_static_ifdb_key(idb->ifname), idb);
    if (linked && ip_static_zap_fire(IP_STATIC_ZAP_IDB_INSERT)) {
        (void)db->by_name.remove(ip_static_ifdb_key(idb->ifname), idb);
        linked = false;
    }
    if (!linked) {
        IFDB_DEBUG("IFDB, %s: Failed to insert idb for %s", "ip_static_ifdb_idb_create", idb->ifname);
        return ip_static_ifdb_no_memory();
    }
    // Null0 records belong to no single table and have no representative. A record in a table
    // without an id waits: ip_static_ifdb_up_one enters it in the GL database when the table has
    // one.
    if (null0 || tdb->tableid == 0)
        return 0;
    ekkono rc = ip_static_ifdb_insert_gl_name(idb, tdb->tableid, true);
    // A record that is freed after a failure must not stay reachable.
    if (rc != 0)
        ip_static_ifdb_unlink_name(idb, db);
    return rc;
}

// The record must already be out of every index and its path list empty; nothing here checks that.
static void ip_static_ifdb_free(ip_static_idb_td *idb)
{
    ip_static_ifdb_free_rep_info(idb);
    ip_static_record_free(idb);
    ip_static_live_idbs--;
}

ekkono ip_static_ifdb_idb_create(struct ip_static_tdb_td *tdb, const char *name, uint32_t reg, uint32_t sr_policy,
                                 ip_static_idb_td **out)
{
    *out = nullptr;
    // Checked first, since the Null0 test below reads the name.
    if (name == nullptr)
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
    bool null0 = ip_static_ifdb_is_null0(name);
    if (!null0 && tdb == nullptr)
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
    ip_static_idb_td *idb = nullptr;
    // Creating is also how callers get an existing record: a name already there is returned with
    // success. The reg and sr_policy arguments then have no effect on it.
    if (ip_static_ifdb_lookup_by_name(tdb, name, &idb) == 0) {
        ip_lib_evt_hist_add(ip_static_idb_events, &idb->evt_hist, IP_STATIC_IDB_EVT_CREATE);
        *out = idb;
        return 0;
    }
    ip_static_trace(IP_STATIC_TRC_IFDB_CREATING_IDB, name);
    IFDB_DEBUG("IFDB, %s: Creating idb for %s", "ip_static_ifdb_idb_create", name);
    if (ip_static_zap_fire(IP_STATIC_ZAP_IDB_ALLOC))
        return ip_static_ifdb_no_memory();
    idb = ip_static_record_alloc<ip_static_idb_td>();
    if (idb == nullptr)
        return ip_static_ifdb_no_memory();
    ip_static_live_idbs++;
    ip_static_copy_str(idb->ifname, sizeof idb->ifname, name);
    IFDB_DEBUG("IFDB, %s: New idb for %s", "ip_static_ifdb_idb_create", idb->ifname);
    // A Null0 record is shared by all tables, so it never points at the one it was created for.
    // Functions that take both a record and a table have to cope with this null.
    idb->tdb = null0 ? nullptr : tdb;
    idb->sr_policy = sr_policy != 0 ? 1 : 0;

    // A static table without id registers its interfaces when it comes up.
    if (reg != 0 && (null0 || tdb->tableid != 0)) {
        (void)ip_static_ifdb_table_register_fn(ip_static_ifdb_family(tdb), idb->ifname,
                                                 null0 || tdb == nullptr ? 0 : tdb->tableid, 0, 1, 0);
        idb->registered = 1;
    }
    ekkono rc = ip_static_ifdb_insert_name(idb, tdb);
    if (rc != 0) {
        // The registration went out first (it looks for the name's
        // representative, which the insert may make); it is taken back.
        if (idb->registered == 1)
            (void)ip_static_ifdb_table_register_fn(ip_static_ifdb_family(tdb), idb->ifname,
                                                     null0 || tdb == nullptr ? 0 : tdb->tableid, 0, 0, 0);
        ip_static_ifdb_free(idb);
        return rc;
    }
    ip_lib_evt_hist_add(ip_static_idb_events, &idb->evt_hist, IP_STATIC_IDB_EVT_CREATE);
    *out = idb;
    return 0;
}

// Leaves the indexes first, then the registry, and frees last, because every earlier step still
// reads the record's name or registration handle. The path list is not touched, so it must be
// empty by now. The pointer is invalid on return.
ekkono ip_static_ifdb_idb_delete(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, uint32_t unreg)
{
    ip_static_trace(IP_STATIC_TRC_IFDB_DELETING_IDB, idb->ifh);
    IFDB_DEBUG("IFDB, %s: Deleting idb for %s", "ip_static_ifdb_idb_delete", idb->ifname);
    ip_lib_evt_hist_add(ip_static_idb_events, &idb->evt_hist, IP_STATIC_IDB_EVT_DELETE);
    // Only with a handle set, as removing a handle that is not indexed logs an error. The argument
    // 0 suppresses the path walk, since the record is going anyway.
    if (idb->ifh != 0)
        ip_static_ifdb_delete_handle(idb, 0);

    bool null0 = ip_static_ifdb_is_null0(idb->ifname);
    // The database comes from the record's own table, not from the tdb argument, which serves only
    // the registry call further down.
    ip_static_ifdb_db_td *db = null0 ? ip_static_ifdb_null0_db : ip_static_ifdb_of_table(idb->tdb);
    if (db == nullptr || !db->by_name.remove(ip_static_ifdb_key(idb->ifname), idb))
        qel_errmsg(qel_msg_rec_ip_static_idb_delete_getfn(), LOG_ERR, idb->ifname, "name");
    if (!null0)
        ip_static_ifdb_delete_gl_name(idb);

    if (unreg != 0 && idb->registered == 1 && (null0 || (tdb != nullptr && tdb->tableid != 0))) {
        (void)ip_static_ifdb_table_register_fn(ip_static_ifdb_family(tdb), idb->ifname,
                                                 tdb != nullptr ? tdb->tableid : 0, idb->tbl_reg_handle, 0, 0);
        idb->registered = 0;
    }
    ip_static_ifdb_free(idb);
    return 0;
}

// --- Path back-references ------------------------------------------------------------------------

static bool ip_static_ifdb_path_linked(const ip_static_idb_td *idb, const ip_static_path_td *path)
{
    // The head of the list has no predecessor, so a null idb_prev alone cannot tell it from a path
    // that is not linked; comparing with the head settles that case.
    return idb->paths == path || ip_static_path_extra(path).idb_prev != nullptr;
}

ekkono ip_static_ifdb_path_add(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, struct ip_static_path_td *path)
{
    if (ip_static_debug_on(IP_STATIC_DBG_IFDB_EVENTS) && path->route != nullptr)
        ip_static_debug_print(IP_STATIC_DBG_IFDB_EVENTS, "IFDB, %s: Tbl:0x%x; VRF:%s Interface %s, adding path to %s/%u",
                              "ip_static_ifdb_path_add", tdb != nullptr ? tdb->tableid : 0,
                              tdb != nullptr ? tdb->vrf_name : "", idb->ifname,
                              ip_static_topology_addr_str(&path->route->prefix), path->route->prefix_len);
    // Linking a path twice would make the list circular or cut it off, so a second add is refused,
    // with the no-memory error.
    if (ip_static_ifdb_path_linked(idb, path))
        return ip_static_ifdb_no_memory();
    ip_static_path_extra_td *x;
    // The links live in the path's extra part, which is made before the record is changed; a
    // failure leaves list and count as they were. From here on each linked path has an extra part,
    // which the list code relies on without checking.
    if (ekkono rc = ip_static_topology_path_extra_make(path, &x))
        return rc;
    x->idb_prev = nullptr;
    x->idb_next = idb->paths;
    if (idb->paths != nullptr)
        idb->paths->extra->idb_prev = path;
    idb->paths = path;
    idb->path_count++;
    return 0;
}

// Unlinks the path and deletes the record once no path is left, so the caller must not use the
// record afterwards unless it knows that other paths remain. The path itself is not freed.
void ip_static_ifdb_path_delete(struct ip_static_tdb_td *tdb, ip_static_idb_td *idb, struct ip_static_path_td *path,
                                uint32_t unreg)
{
    const ip_static_addr_td *prefix = path->route != nullptr ? &path->route->prefix : nullptr;
    uint32_t prefix_len = path->route != nullptr ? path->route->prefix_len : 0;
    IFDB_DEBUG("IFDB, %s: Tbl:0x%x; vrf %s Interface %s, deleting path to %s/%u", "ip_static_ifdb_path_delete",
               tdb != nullptr ? tdb->tableid : 0, tdb != nullptr ? tdb->vrf_name : "", idb->ifname,
               ip_static_topology_addr_str(prefix), prefix_len);
    if (!ip_static_ifdb_path_linked(idb, path)) {
        qel_errmsg(qel_msg_rec_ip_static_path_bp_delete_getfn(), LOG_ERR, ip_static_topology_addr_str(prefix),
                   prefix_len, "interface", idb->ifname);
    } else {
        ip_static_path_extra_td *x = path->extra;
        if (x->idb_prev != nullptr)
            x->idb_prev->extra->idb_next = x->idb_next;
        else
            idb->paths = x->idb_next;
        if (x->idb_next != nullptr)
            x->idb_next->extra->idb_prev = x->idb_prev;
        // Both links are cleared, so a later ip_static_ifdb_path_linked gives false for this path
        // and it can be added again.
        x->idb_prev = x->idb_next = nullptr;
        idb->path_count--;
    }
    if (idb->paths == nullptr)
        (void)ip_static_ifdb_idb_delete(tdb, idb, unreg);
}

// --- Handles -------------------------------------------------------------------------------------

static ip_static_ifdb_db_td *ip_static_ifdb_handle_home(const ip_static_idb_td *idb, struct ip_static_tdb_td *tdb)
{
    return ip_static_ifdb_is_null0(idb->ifname) ? ip_static_ifdb_null0_db : ip_static_ifdb_of_table(tdb);
}

// Handles three cases. A record without a handle learns this one and installs its permanent paths;
// the same handle again leaves the indexes alone and may still register the record; a different
// handle is refused with an error. The vrf argument is only tested for null.
ekkono ip_static_ifdb_insert_handle(ip_static_idb_td *idb, const char *vrf, struct ip_static_tdb_td *tdb,
                                    uint32_t ifh, uint16_t iftype, uint32_t reg)
{
    if (vrf == nullptr)
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
    bool null0 = ip_static_ifdb_is_null0(idb->ifname);
    IFDB_DEBUG("IFDB, %s: old Interface handle for %s is 0x%x", "ip_static_ifdb_insert_handle", idb->ifname, idb->ifh);
    if (idb->ifh == 0) {
        ip_static_ifdb_db_td *db = ip_static_ifdb_handle_home(idb, tdb);
        // A handle of 0 stands for none and is refused, as is one that another record of this
        // database holds. Nothing in the record has changed at this point.
        if (db == nullptr || ifh == 0 || !db->by_handle.emplace(ifh, idb).second)
            return ip_static_ifdb_no_memory();
        idb->ifh = ifh;
        idb->iftype = iftype;
        ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_HANDLE, ifh, ifh);
        IFDB_DEBUG("IFDB, %s: Interface handle for %s is 0x%x", "ip_static_ifdb_insert_handle", idb->ifname, ifh);
        if (!null0)
            (void)ip_static_ifdb_insert_gl_handle(idb, ifh);
        // The walk has to come before the state is set below: it reads the NONE state as the
        // handle arriving and installs the permanent paths. In the DOWN state it would withdraw
        // them.
        ip_static_ifdb_path_walk(idb, false, false);
    } else if (idb->ifh != ifh) {
        // Without a delete event between them the old handle is stale: the
        // record forgets it and learns the new one from the next create.
        ip_static_ifdb_db_td *db = ip_static_ifdb_handle_home(idb, idb->tdb);
        (void)ip_static_ifdb_erase(db != nullptr ? &db->by_handle : nullptr, idb->ifh, idb);
        idb->ifh = 0;
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_IFH_CHANGED, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_HANDLE_CHANGED);
    }
    // A first handle takes the record from NONE to DOWN, and the other paths wait for the state
    // event. A repeated create event must not pull down an interface that is already up.
    if (idb->state != IP_STATIC_IDB_STATE_UP)
        idb->state = IP_STATIC_IDB_STATE_DOWN;
    if (reg != 0 && idb->registered == 0 && !null0 && tdb != nullptr) {
        (void)ip_static_ifdb_table_register_fn(tdb->afi, idb->ifname, idb->tdb != nullptr ? idb->tdb->tableid : 0,
                                                 idb->tbl_reg_handle, 1, 0);
        idb->registered = 1;
    }
    return 0;
}

// With walk set, withdraws the paths as well as forgetting the handle. The walks run while the
// state is still UP or DOWN, which is how the path walk knows that the handle is leaving and not
// arriving; the state becomes NONE only after them.
void ip_static_ifdb_delete_handle(ip_static_idb_td *idb, uint32_t walk)
{
    ip_static_trace(IP_STATIC_TRC_IFDB_REMOVING_INTERFACE_HANDLE, idb->ifh);
    IFDB_DEBUG("IFDB, %s: Removing Interface handle 0x%x for %s", "ip_static_ifdb_delete_handle", idb->ifh,
               idb->ifname);
    ip_static_ifdb_db_td *db = ip_static_ifdb_handle_home(idb, idb->tdb);
    if (!ip_static_ifdb_erase(db != nullptr ? &db->by_handle : nullptr, idb->ifh, idb))
        qel_errmsg(qel_msg_rec_ip_static_idb_delete_getfn(), LOG_ERR, idb->ifname, "interface handle");
    if (walk != 0) {
        // The ordinary paths are installed only while the interface is up, so they are withdrawn
        // only then. The permanent ones are withdrawn in either state, after them.
        if (idb->state == IP_STATIC_IDB_STATE_UP)
            ip_static_ifdb_path_walk(idb, true, false);
        ip_static_ifdb_path_walk(idb, false, false);
    }
    idb->state = IP_STATIC_IDB_STATE_NONE;
    idb->ifh = 0;
}

// --- Primary address -----------------------------------------------------------------------------

ekkono ip_static_ifdb_lookup_primary_addr(struct ip_static_tdb_td *tdb, const char *name, ip_static_addr_td *addr,
                                          uint8_t *prefix_len, uint32_t *tag)
{
    // Success means only that the record exists. With no address set, the outputs are an all-zero
    // address and length 0, so callers test the address themselves.
    ip_static_idb_td *idb = nullptr;
    ekkono rc = ip_static_ifdb_lookup_by_name(tdb, name, &idb);
    if (rc != 0)
        return rc;
    *addr = idb->primary_addr;
    *prefix_len = idb->primary_prefix_len;
    *tag = idb->primary_tag;
    return 0;
}

ekkono ip_static_ifdb_set_primary_addr(ip_static_idb_td *idb, const ip_static_addr_td *addr, uint32_t prefix_len,
                                       uint32_t tag)
{
    // For this family nothing is stored and the call still succeeds, so callers need no test of
    // their own. The length is not checked either in that case.
    if (ip_static_main_get_afi() == 2)
        return 0;
    if (!ip_static_topology_prefix_len_ok(prefix_len, "ip_static_ifdb_set_primary_addr"))
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_LENGTH);
    idb->primary_addr = *addr;
    idb->primary_prefix_len = (uint8_t)prefix_len;
    idb->primary_tag = tag;
    return 0;
}

void ip_static_ifdb_reset_primary_addr(ip_static_idb_td *idb)
{
    // An all-zero address is what ip_static_ifdb_covers_nexthop_count takes as having no primary.
    // Without that test the length 0 would cover every next hop.
    memset(&idb->primary_addr, 0, sizeof idb->primary_addr);
    idb->primary_prefix_len = 0;
}

// --- Registration handles ------------------------------------------------------------------------

ekkono ip_static_ifdb_get_tbl_reg_handle(uint32_t tableid, uint32_t ifhandle, uint64_t *handle)
{
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_GET_NO_TABLE, tableid);
        IFDB_DEBUG("IFDB: Failed to find table for %x during get", tableid);
        // An unknown table is traced but does not end the look-up: with null, the handle is
        // searched among the Null0 records, which belong to no table.
        tdb = nullptr;
    }
    ip_static_idb_td *idb = nullptr;
    ekkono rc = ip_static_ifdb_lookup_by_handle(tdb, ifhandle, &idb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_GET_NO_IFH, ifhandle, tableid);
        IFDB_DEBUG("IFDB: Failed to find ifh %x for table for %x during get", ifhandle, tableid);
        return rc;
    }
    *handle = idb->tbl_reg_handle;
    return 0;
}

ekkono ip_static_ifdb_set_tbl_reg_handle(uint32_t tableid, uint32_t ifhandle, const char *ifname, uint64_t handle)
{
    ip_static_tdb_td *tdb = nullptr;
    if (ip_static_tdb_lookup_table(tableid, &tdb) != 0) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_SET_NO_TABLE, tableid);
        IFDB_DEBUG("IFDB: Failed to find table for %x during set", tableid);
        tdb = nullptr;
    }
    ip_static_idb_td *idb = nullptr;
    ekkono rc = ip_static_ifdb_lookup_by_handle(tdb, ifhandle, &idb);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_SET_NO_IFH, ifhandle, tableid);
        IFDB_DEBUG("IFDB: Failed to find ifh %x for table for %x during set", ifhandle, tableid);
        // The name is a second way to the record, for a registration answer that comes before the
        // record has learnt its interface handle. Without a name the failure of the handle search
        // is returned.
        if (ifname == nullptr)
            return rc;
        rc = ip_static_ifdb_lookup_by_name(tdb, ifname, &idb);
        if (rc != 0)
            return rc;
    }
    idb->tbl_reg_handle = handle;
    return 0;
}

// --- Walks -------------------------------------------------------------------------------------------

// Takes the names in order, as they were at the start, and finds each
// record again before its callback: a callback may delete the current
// record or others.
static int ip_static_ifdb_walk_v(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn, va_list ap)
{
    // The names are copied, not viewed, because a callback may free the record that holds the
    // text. Sorting is by bytes, so Ethernet10 comes before Ethernet2. A name added during the
    // walk is not visited.
    std::vector<std::string> names;
    names.reserve(db->by_name.size());
    db->by_name.for_each([&](const ip_static_idb_td *idb) { names.emplace_back(ip_static_ifdb_key(idb->ifname)); });
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        // Null means an earlier callback deleted the record. If it was deleted and made again, the
        // new record is visited. The database itself must outlive the walk.
        ip_static_idb_td *idb = db->by_name.get(name);
        if (idb == nullptr)
            continue;
        va_list copy;
        // The callback consumes its arguments with va_arg, so every record needs a fresh copy;
        // with a shared list the second record would read past the arguments of the first.
        va_copy(copy, ap);
        int rc = fn(idb, copy);
        va_end(copy);
        // A non-zero result ends the walk at once and becomes its result, so the records with
        // later names are not visited.
        if (rc != 0)
            return rc;
    }
    return 0;
}

int ip_static_ifdb_walk(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn, ...)
{
    va_list ap;
    va_start(ap, fn);
    int rc = ip_static_ifdb_walk_v(db, fn, ap);
    va_end(ap);
    return rc;
}

int ip_static_gl_ifdb_walk(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn, ...)
{
    va_list ap;
    va_start(ap, fn);
    int rc = ip_static_ifdb_walk_v(db, fn, ap);
    va_end(ap);
    return rc;
}

// --- Registering everything again -----------------------------------------------------------------

ekkono ip_static_if_table_reg_all(const struct ip_static_if_tblid_td *set, uint32_t ifh, const char *name)
{
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_REG_ALL, ifh);
    for (const struct ip_static_if_tblid_td *m = set; m != nullptr; m = m->next)
        (void)ip_static_if_table_reg_enqueue(ifh, name, m->tableid);
    return ip_static_if_table_reg_finish();
}

ekkono ip_static_if_table_unreg_all(const struct ip_static_if_tblid_td *set, uint32_t ifh)
{
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_UNREG_ALL, ifh);
    for (const struct ip_static_if_tblid_td *m = set; m != nullptr; m = m->next) {
        uint64_t handle = 0;
        // Unregistering needs the handle the registry gave out, kept in the record of that table.
        // A table whose record cannot be found is passed over.
        if (ip_static_ifdb_get_tbl_reg_handle(m->tableid, ifh, &handle) == 0)
            (void)ip_static_if_table_unreg_enqueue(handle);
    }
    return 0;
}

static int ip_static_if_table_register_one(ip_static_idb_td *rep, va_list)
{
    // Without an interface handle there is nothing to register the tables for; the representative
    // is skipped and the walk goes on, as 0 does not stop it.
    if (rep->ifh == 0)
        return 0;
    (void)ip_static_if_table_reg_all(rep->tblid_db, rep->ifh, rep->ifname);
    (void)ip_static_if_table_reg_all(rep->fr_tblid_db, rep->ifh, rep->ifname);
    return 0;
}

ekkono ip_static_if_table_register_all(void)
{
    if (ip_static_ifdb_gl_db != nullptr)
        (void)ip_static_gl_ifdb_walk(ip_static_ifdb_gl_db, ip_static_if_table_register_one);
    return 0;
}

static int ip_static_ifdb_interface_register_one(ip_static_idb_td *idb, va_list)
{
    (void)ip_static_ifdb_table_register_fn(ip_static_main_get_afi(), idb->ifname, 0, 0, 1, 1);
    return 0;
}

ekkono ip_static_ifdb_interface_register_all(void)
{
    // The GL database has one record per name, so an interface used in several tables is
    // registered once. Null0 names never stand there and need the second walk.
    if (ip_static_ifdb_gl_db != nullptr)
        (void)ip_static_gl_ifdb_walk(ip_static_ifdb_gl_db, ip_static_ifdb_interface_register_one);
    if (ip_static_ifdb_null0_db != nullptr)
        (void)ip_static_ifdb_walk(ip_static_ifdb_null0_db, ip_static_ifdb_interface_register_one);
    return 0;
}

// --- State and address events ----------------------------------------------------------------
//
// A state event installs or withdraws the paths through the interface; the
// handle coming or going does the same for its permanent paths; an address
// added or removed resolves or unresolves the next hops that lie inside it.

static bool ip_static_ifdb_addr_zero(const ip_static_addr_td *a)
{
    static const ip_static_addr_td zero{};
    return memcmp(a->bytes, zero.bytes, IP_STATIC_ADDR_LEN) == 0;
}

static bool ip_static_ifdb_addr_equal(const ip_static_addr_td *a, const ip_static_addr_td *b)
{
    return memcmp(a->bytes, b->bytes, IP_STATIC_ADDR_LEN) == 0;
}

// Whether the next hop lies in address/length.
static bool ip_static_ifdb_covers(const ip_static_addr_td *addr, uint32_t prefix_len, const ip_static_addr_td *nexthop)
{
    // The check precedes the narrowing to eight bits, where a length of 257 would turn into 1 and
    // match almost anything.
    if (prefix_len > IP_STATIC_HOST_LEN)
        return false;
    // Both addresses are masked as copies and compared, so the caller's values stay as they are.
    // With length 24, two addresses with the same first three bytes are equal after masking
    // whatever follows; with length 0 everything matches.
    ip_static_addr_td a = *addr;
    ip_static_addr_td n = *nexthop;
    ip_static_topology_mask_prefix(&a, (uint8_t)prefix_len);
    ip_static_topology_mask_prefix(&n, (uint8_t)prefix_len);
    return ip_static_ifdb_addr_equal(&a, &n);
}

// With state_change, the ordinary paths are installed or withdrawn as the up argument says.
// Without it, the permanent paths are handled, up is ignored, and the record's state decides: NONE
// means the handle is just arriving, anything else that it is leaving. Callers must therefore run
// the walk before they change that state.
void ip_static_ifdb_path_walk(ip_static_idb_td *idb, bool state_change, bool up)
{
    for (ip_static_path_td *path = idb->paths, *next = nullptr; path != nullptr; path = next) {
        // The successor is read before the path is handed on, because unlinking a path clears its
        // links and the walk would stop early.
        next = path->extra->idb_next;
        IFDB_DEBUG("IFDB, %s: state_change = 0x%x", idb->ifname, (unsigned)state_change);
        bool permanent = (path->path_flags & IP_STATIC_PATH_FLAG_PERMANENT) != 0;
        ekkono rc = 0;
        ip_static_tdb_td *ptdb = ip_static_path_tdb(path);
        if (state_change) {
            if (permanent)
                continue;
            rc = up ? ip_static_path_sink->new_path(ptdb, path) : ip_static_path_sink->old_path(ptdb, path);
            // The next hop's BFD session follows its interface, whatever
            // the RIB said.
            if (up)
                (void)ip_static_add_bfd_session_by_path(path, IP_STATIC_NHDB_SRC_RIB);
            else
                (void)ip_static_delete_special_bfd_session_by_path(path, IP_STATIC_NHDB_SRC_RIB);
        } else {
            if (!permanent)
                continue;
            rc = idb->state == IP_STATIC_IDB_STATE_NONE ? ip_static_path_sink->new_path(ptdb, path)
                                                        : ip_static_path_sink->old_path(ptdb, path);
        }
        // A failure is logged with the route and the walk continues, so one refused path does not
        // hold up the others.
        if (rc != 0 && path->route != nullptr)
            qel_errmsg(qel_msg_rec_ip_static_rib_interface_getfn(), LOG_ERR, ptdb != nullptr ? ptdb->tableid : 0,
                       ip_static_topology_addr_str(&path->route->prefix), path->route->prefix_len, idb->ifname,
                       ekko_strerror(rc));
    }
}

void ip_static_ifdb_state_event(ip_static_idb_td *idb, bool up)
{
    IFDB_DEBUG("IFDB, %s: Interface = %s new_state = 0x%x prev state = 0x%x", "ip_static_ifdb_state_event",
               idb->ifname, (unsigned)up, (unsigned)idb->state);
    // These two are updated by every event, even one that repeats the present state, while paths
    // are walked only on a real change.
    idb->last_if_state = up ? 2 : 1;
    idb->notif_time = clk_get_stamp_fast();
    if (up && idb->state != IP_STATIC_IDB_STATE_UP) {
        ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_UP, idb->ifh);
        IFDB_DEBUG("IFDB, %s: Interface UP - %s", "ip_static_ifdb_state_event", idb->ifname);
        // Coming up, the state is set before the walk; going down, it is set after. In both walks
        // a query through ip_static_ifdb_idb_resolved therefore sees the interface as up.
        idb->state = IP_STATIC_IDB_STATE_UP;
        ip_static_ifdb_path_walk(idb, true, true);
    } else if (!up && idb->state == IP_STATIC_IDB_STATE_UP) {
        ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_DOWN, idb->ifh);
        IFDB_DEBUG("IFDB, %s: Interface DOWN - %s", "ip_static_ifdb_state_event", idb->ifname);
        ip_static_ifdb_path_walk(idb, true, false);
        idb->state = IP_STATIC_IDB_STATE_DOWN;
    }
}

// Keeps, per next hop, a count of the path and address pairs that cover it. Two paths sharing a
// next hop raise it from 0 to 2 when the address comes and lower it back to 0 when it goes; the
// unresolve event goes out only with the second decrement. Paths not marked as counted are left
// out.
void ip_static_ifdb_address_event(ip_static_idb_td *idb, ip_static_addr_td addr, uint32_t prefix_len, uint32_t ifh,
                                  uint32_t up)
{
    for (ip_static_path_td *path = idb->paths, *next = nullptr; path != nullptr; path = next) {
        next = path->extra->idb_next;
        IFDB_DEBUG("IFDB, %s: ip_addr change = %s, up = %u, path->flags=0x%x", "ip_static_ifdb_address_event",
                   ip_static_topology_addr_str(&addr), up, path->status);
        ip_static_nhdb_node_td *nh = path->nhdb;
        if ((path->status & IP_STATIC_PATH_IF_COUNTED) == 0 || nh == nullptr ||
            !ip_static_ifdb_covers(&addr, prefix_len, &nh->addr))
            continue;
        ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS_COVERS_NEXT, &addr, prefix_len);
        ip_static_trace(IP_STATIC_TRC_NEXT_HOP, &nh->addr);
        // A next hop in another table is resolved in that table; the record's own is used only
        // when the node names none.
        ip_static_tdb_td *tdb = nh->tdb != nullptr ? nh->tdb : idb->tdb;
        bool local = ip_static_is_nexthop_local_ip(nh) != 0;
        bool same = ip_static_ifdb_addr_equal(&addr, &nh->addr);
        int32_t count = ip_static_nhdb_get_conn_ref_count(nh);
        if (up != 0) {
            if (!local && same) {
                // An address equal to the next hop makes the next hop one of this device's own
                // addresses. It is marked before the event below, which then reports it as local
                // and not as connected.
                ip_static_set_nhdb_local_ip(nh);
                local = true;
            }
            // A connected next hop that already has a covering address on this interface is only
            // counted, without a new event. The event is sent for the first cover, for a cover
            // through another interface and for every local match.
            if (local || count == 0 || ip_static_nhdb_get_ifh(nh, IP_STATIC_NHDB_SRC_CONN) != ifh) {
                const char *word = local ? "local" : "connected";
                (void)ip_static_nhdb_conn_state_event_fn(tdb, nh, &addr, ifh, local ? 65535 : 65534, word,
                                                         (uint32_t)strlen(word), IP_STATIC_NHDB_SRC_CONN);
            }
            ip_static_trace(IP_STATIC_TRC_NHDB_DELETE_COUNT, IP_STATIC_NH_COUNT_UP, count, 1,
                            IP_STATIC_NH_COUNT_AT_IFDB_WALK);
            ip_static_nhdb_adjust_conn_ref_count(nh, 1, true);
        } else {
            ip_static_trace(IP_STATIC_TRC_NHDB_DELETE_COUNT, IP_STATIC_NH_COUNT_DOWN, count, 1,
                            IP_STATIC_NH_COUNT_AT_IFDB_WALK);
            // A path counted before the address came has nothing to give back.
            if (count == 0)
                continue;
            ip_static_nhdb_adjust_conn_ref_count(nh, 1, false);
            if (local && same)
                ip_static_reset_nhdb_local_ip(nh);
            // Other addresses may still cover the next hop, so it is unresolved only when the last
            // cover has gone. The event then carries no address and handle 0.
            if (ip_static_nhdb_get_conn_ref_count(nh) == 0)
                (void)ip_static_nhdb_conn_state_event_fn(tdb, nh, nullptr, 0, 65535, "", 0, IP_STATIC_NHDB_SRC_CONN);
        }
    }
}

// Counts the addresses of the interface whose prefix contains the next hop. A covering primary
// gives 1 and each active covering entry of the representative's list adds 1, so a primary and two
// such entries give 3. A null table gives 0.
int32_t ip_static_ifdb_covers_nexthop_count(struct ip_static_tdb_td *tdb, const char *ifname,
                                            const ip_static_addr_td *nexthop)
{
    int32_t count = 0;
    ip_static_addr_td primary{};
    uint8_t len = 0;
    uint32_t tag = 0;
    if (tdb != nullptr && ip_static_ifdb_lookup_primary_addr(tdb, ifname, &primary, &len, &tag) == 0) {
        IFDB_DEBUG("IFDB, %s: Primary addr is %s/%d for %s", "ip_static_ifdb_covers_nexthop_count",
                   ip_static_topology_addr_str(&primary), (int)len, ifname);
        ip_static_trace(IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR, ifname, 1, &primary, len);
        if (!ip_static_ifdb_addr_zero(&primary) && ip_static_ifdb_covers(&primary, len, nexthop))
            count = 1;
    } else {
        IFDB_DEBUG("IFDB, %s: Primary addr not found for %s", "ip_static_ifdb_covers_nexthop_count", ifname);
        ip_static_trace(IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR, ifname, 0, &primary, len);
    }
    ip_static_idb_td *rep = ip_static_ifdb_rep(ifname);
    struct ip_static_if_tblid_td *member = nullptr;
    // The list is shared by all tables of the interface name, so it counts only for a table
    // confirmed as bound to the interface. A table that is merely requested gets no match from it.
    if (tdb != nullptr && rep != nullptr && rep->addr_info != nullptr && rep->tblid_db != nullptr &&
        ip_static_if_tbldb_lookup_tblid(rep->tblid_db, tdb->tableid, &member) == 0) {
        for (const adrp_al_entry_t *e = rep->addr_info->head; e != nullptr; e = e->next) {
            ip_static_addr_td a{};
            memcpy(a.bytes, e->addr, IP_STATIC_ADDR_LEN);
            // An inactive address stays in the list but must not resolve a next hop.
            bool inactive = (e->flags & ADRP_AL_ADDR_INACTIVE) != 0;
            IFDB_DEBUG("IFDB, %s: Secondary addr is %s/%d for %s, inactive %u", "ip_static_ifdb_covers_nexthop_count",
                       ip_static_topology_addr_str(&a), (int)e->prefix_len, ifname, inactive ? 1u : 0u);
            if (!inactive && !ip_static_ifdb_addr_zero(&a) && ip_static_ifdb_covers(&a, e->prefix_len, nexthop))
                count++;
        }
    }
    IFDB_DEBUG("IFDB, %s: %d Matching Pri or Sec addr found for %s", "ip_static_ifdb_covers_nexthop_count", (int)count,
               ifname);
    return count;
}

// --- The VRF check ---------------------------------------------------------------------------

ekkono ip_static_ifdb_tdb_check_idb(struct ip_static_tdb_td *tdb, const char *vrf, const char * /*table*/,
                                    const char *ifname)
{
    // An interface may be used in several tables of one VRF, so a table of the same VRF is never
    // in conflict. In another VRF the mere existence of a record for the name is one.
    if (strncmp(tdb->vrf_name, vrf, IP_STATIC_TDB_NAME_SIZE) == 0)
        return 0;
    ip_static_idb_td *idb = nullptr;
    if (ip_static_ifdb_lookup_by_name(tdb, ifname, &idb) != 0)
        return 0;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_INVALID_VRF, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_IF_OTHER_VRF);
}

static int ip_static_ifdb_tdb_check_one(ip_static_tdb_td *tdb, va_list ap)
{
    // The arguments must be read in the order in which ip_static_ifdb_check_idb passes them to the
    // table walk.
    const char *vrf = va_arg(ap, const char *);
    const char *table = va_arg(ap, const char *);
    const char *ifname = va_arg(ap, const char *);
    return (int)ip_static_ifdb_tdb_check_idb(tdb, vrf, table, ifname);
}

// Returns 1 when the interface may be used in that VRF and 0 when it may not, the reverse of the
// functions it calls, where non-zero is an error. Null0 names pass at once because every VRF may
// use them. Known tables are checked first, then the forward references.
int ip_static_ifdb_check_idb(const char *ifname, const char *vrf, const char *table)
{
    if (ip_static_ifdb_is_null0(ifname))
        return 1;
    if (ip_static_tdb_walk(ip_static_ifdb_tdb_check_one, vrf, table, ifname) != 0)
        return 0;
    return ip_static_tdb_fwd_ref_check_idb(ifname, vrf, table) != 0 ? 0 : 1;
}

// --- Tables coming and going ---------------------------------------------------------------------

// The table a record of a walk is handled with, or none when the walk's
// table is not the record's.
static ip_static_tdb_td *ip_static_ifdb_walk_table(ip_static_idb_td *idb, ip_static_tdb_td *tdb, const char *vrf,
                                                   const char *table)
{
    // Shared Null0 records have no table, so they are handled with the one that is coming or
    // going.
    if (idb->tdb == nullptr)
        return tdb;
    if (strncmp(idb->tdb->vrf_name, vrf, IP_STATIC_TDB_NAME_SIZE) != 0 ||
        strncmp(idb->tdb->table_name, table, IP_STATIC_TDB_NAME_SIZE) != 0)
        return nullptr;
    return idb->tdb;
}

static int ip_static_ifdb_up_one(ip_static_idb_td *idb, va_list ap)
{
    // Table, VRF and table name arrive in this order from all four up and down walks below; the
    // order must be changed in all of them together.
    auto *tdb = va_arg(ap, ip_static_tdb_td *);
    const char *vrf = va_arg(ap, const char *);
    const char *table = va_arg(ap, const char *);
    ip_static_tdb_td *t = ip_static_ifdb_walk_table(idb, tdb, vrf, table);
    if (t == nullptr)
        return 0;
    ekkono rc = 0;
    // Does the work that creation put off for a table without an id: registration and entry in the
    // GL database. A record already registered is left alone, so a repeated up event does no harm.
    // An error from the GL insert is returned and so ends the walk.
    if (idb->registered == 0 && t->tableid != 0) {
        (void)ip_static_ifdb_table_register_fn(t->afi, idb->ifname, t->tableid, idb->tbl_reg_handle, 1, 0);
        idb->registered = 1;
        if (!ip_static_ifdb_is_null0(idb->ifname))
            rc = ip_static_ifdb_insert_gl_name(idb, t->tableid, true);
    }
    ip_static_trace(IP_STATIC_TRC_ORVO_RECONNECT_HELPER_IF_RES, idb->ifh, rc, idb->registered);
    return (int)rc;
}

static int ip_static_ifdb_down_one(ip_static_idb_td *idb, va_list ap)
{
    auto *tdb = va_arg(ap, ip_static_tdb_td *);
    const char *vrf = va_arg(ap, const char *);
    const char *table = va_arg(ap, const char *);
    ip_static_tdb_td *t = ip_static_ifdb_walk_table(idb, tdb, vrf, table);
    // The table must still have its id when the down walk runs, since both steps below need it;
    // with id 0 the record is left as it is.
    if (t == nullptr || idb->registered == 0 || t->tableid == 0)
        return 0;
    // Hands the representative's role to another table's record if there is one. For Null0 records
    // it finds no representative and does nothing. The record stays in its table's tree, and
    // clearing the registered mark lets the next up event enter it again.
    ip_static_ifdb_delete_gl_name(idb);
    (void)ip_static_ifdb_table_register_fn(t->afi, idb->ifname, t->tableid, idb->tbl_reg_handle, 0, 0);
    idb->registered = 0;
    return 0;
}

static ekkono ip_static_ifdb_walk_tables(ip_static_ifdb_db_td *db, ip_static_ifdb_walk_fn fn,
                                         struct ip_static_tdb_td *tdb, const char *vrf, const char *table,
                                         const char *who)
{
    IFDB_DEBUG("IFDB, %s: %s", who, "TDB is up");
    if (db == nullptr)
        return 0;
    // The first failing record's error becomes the result; an absent database counts as success.
    return (ekkono)ip_static_ifdb_walk(db, fn, tdb, vrf, table);
}

ekkono ip_static_ifdb_tdb_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    return ip_static_ifdb_walk_tables(ip_static_ifdb_of_table(tdb), ip_static_ifdb_up_one, tdb, vrf, table,
                                      "ip_static_ifdb_tdb_up");
}

ekkono ip_static_ifdb_global_up(struct ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    return ip_static_ifdb_walk_tables(ip_static_ifdb_null0_db, ip_static_ifdb_up_one, tdb, vrf, table,
                                      "ip_static_ifdb_global_up");
}

ekkono ip_static_ifdb_tdb_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    ip_static_ifdb_db_td *db = ip_static_ifdb_of_table(tdb);
    return db != nullptr ? (ekkono)ip_static_ifdb_walk(db, ip_static_ifdb_down_one, tdb, vrf, table) : 0;
}

ekkono ip_static_ifdb_global_down(struct ip_static_tdb_td *tdb, const char *vrf, const char *table)
{
    ip_static_ifdb_db_td *db = ip_static_ifdb_null0_db;
    return db != nullptr ? (ekkono)ip_static_ifdb_walk(db, ip_static_ifdb_down_one, tdb, vrf, table) : 0;
}

ekkono ip_static_ifdb_rib_batch_complete(struct ip_static_tdb_td *tdb, const char *text)
{
    // Passes straight to the path sink, the same interface through which the path walk installs
    // and withdraws paths.
    return ip_static_path_sink->batch_complete(tdb, text);
}

// Operational data of interface records: ip_static_ifdb_oper.cc.

