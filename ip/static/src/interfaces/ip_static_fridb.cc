// Forward-referenced interfaces: table bindings of interfaces that have no
// interface record yet; and table-id sets.
//
// An FR entry lives from the first binding of a handle without interface
// record (or from the parking of a deleted interface's remaining tables)
// until its last table is removed, the registry removes all tables of the
// handle, or the interface manager reports the interface and the entry is
// replayed:
//   (none) --binding / parking--> HELD --last table removed, all removed, replay--> (none)
#include "ip_static_fridb.h"

#include <stdlib.h>

#include <map>
#include <vector>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_im.h"

#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_stats.h"
#include "ip_static_trace.h"
#include "vtr.h"

// Trace messages 201 and 211 carry a reason first.
enum {
    IP_STATIC_NOTIF_R_FR_INSERT = 6,
    IP_STATIC_NOTIF_R_FR_ALLOC = 7,
    IP_STATIC_NOTIF_R_FR_DELETE = 8,
    IP_STATIC_NOTIF_R_FR_NONE = 9,
    IP_STATIC_NOTIF_R_REQUESTED_EXISTS = 11,
    IP_STATIC_NOTIF_R_FR_ALL_NONE = 16,
    IP_STATIC_NOTIF_R_SET_DELETE = 17,
    IP_STATIC_FR_R_NOT_FOUND = 0,
    IP_STATIC_FR_R_TABLE_NOT_FOUND = 1,
    IP_STATIC_FR_R_TABLE_EXISTS = 2,
    IP_STATIC_FR_R_TABLE_INSERT = 3,
};


#define NOTIF_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_NOTIF_EVENTS, __VA_ARGS__)

ip_static_fridb_calls_td ip_static_fridb_calls = {
    .replay = ip_static_if_callback_handler,
    .ifname_of = ip_static_get_ifname_from_im,
    .ifhandle_of = ip_static_get_ifhandle_from_im,
};

static uint32_t ip_static_live_members;
static uint32_t ip_static_live_fr_entries;

uint32_t ip_static_if_tblid_live_members(void)
{
    return ip_static_live_members;
}

uint32_t ip_static_fridb_live_entries(void)
{
    return ip_static_live_fr_entries;
}

// --- Table-id sets ---------------------------------------------------------------

ekkono ip_static_if_tbldb_lookup_tblid(ip_static_if_tblid_td *set, uint32_t tableid, ip_static_if_tblid_td **node)
{
    for (ip_static_if_tblid_td *m = set; m != nullptr && m->tableid <= tableid; m = m->next) {
        if (m->tableid == tableid) {
            *node = m;
            return 0;
        }
    }
    *node = nullptr;
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 1);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TABLE_IN_IDB);
}

ekkono ip_static_if_tbldb_insert_tblid(ip_static_if_tblid_td **set, uint32_t tableid)
{
    if (tableid == 0)
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_INVALID_ARGS);
    auto *member = static_cast<ip_static_if_tblid_td *>(calloc(1, sizeof(ip_static_if_tblid_td)));
    if (member == nullptr) {
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x, in insert", tableid);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
    }
    ip_static_if_tblid_td **link = set;
    while (*link != nullptr && (*link)->tableid < tableid)
        link = &(*link)->next;
    if (*link != nullptr && (*link)->tableid == tableid) {
        free(member);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
    }
    member->tableid = tableid;
    member->next = *link;
    *link = member;
    ip_static_live_members++;
    return 0;
}

ekkono ip_static_if_tbldb_delete_tblid(ip_static_if_tblid_td **set, ip_static_if_tblid_td *member)
{
    for (ip_static_if_tblid_td **link = set; *link != nullptr; link = &(*link)->next) {
        if (*link == member) {
            *link = member->next;
            free(member);
            ip_static_live_members--;
            return 0;
        }
    }
    uint32_t tableid = member != nullptr ? member->tableid : 0;
    ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_SET_DELETE, tableid);
    NOTIF_DEBUG("NOTIF, Failed to delete table %x", tableid);
    return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_TABLE_IN_IDB);
}

void ip_static_if_tbldb_delete_all(ip_static_if_tblid_td **set)
{
    while (*set != nullptr)
        (void)ip_static_if_tbldb_delete_tblid(set, *set);
}

uint32_t ip_static_if_tbldb_count(const ip_static_if_tblid_td *set)
{
    uint32_t n = 0;
    for (; set != nullptr; set = set->next)
        n++;
    return n;
}

// Removes an id from a set where it is a member.
static void ip_static_if_tbldb_remove_id(ip_static_if_tblid_td **set, uint32_t tableid)
{
    for (ip_static_if_tblid_td **link = set; *link != nullptr && (*link)->tableid <= tableid; link = &(*link)->next) {
        if ((*link)->tableid == tableid) {
            (void)ip_static_if_tbldb_delete_tblid(set, *link);
            return;
        }
    }
}

void ip_static_if_tbldb_delete_by_db(struct ip_static_idb_td *idb, const ip_static_if_tblid_td *set)
{
    ip_static_if_tblid_td *confirmed = ip_static_get_idb_tblid_db(idb);
    for (const ip_static_if_tblid_td *m = set; m != nullptr; m = m->next) {
        NOTIF_DEBUG("NOTIF, Delete table id  %x", m->tableid);
        ip_static_if_tbldb_remove_id(&confirmed, m->tableid);
    }
    ip_static_set_idb_tblid_db(idb, confirmed);
}

ekkono ip_static_if_tbldb_get_by_safi(const ip_static_if_tblid_td *set, uint32_t safi, ip_static_if_tblid_td **out)
{
    for (const ip_static_if_tblid_td *m = set; m != nullptr; m = m->next) {
        uint32_t id_safi = 0;
        if (vtr_c_tbl_id_decode2(m->tableid, nullptr, &id_safi, nullptr) != 0 || id_safi != safi)
            continue;
        ip_static_if_tblid_td *have = nullptr;
        if (ip_static_if_tbldb_lookup_tblid(*out, m->tableid, &have) == 0)
            continue;
        ekkono rc = ip_static_if_tbldb_insert_tblid(out, m->tableid);
        if (rc != 0)
            return rc;
    }
    return 0;
}

void ip_static_update_fr_tbldb_by_db(struct ip_static_idb_td *idb, ip_static_if_tblid_td **set,
                                     ip_static_if_tblid_td *requested)
{
    if (requested == nullptr) {
        requested = *set;
    } else {
        while (*set != nullptr) {
            ip_static_if_tblid_td *m = *set;
            ip_static_if_tblid_td *have = nullptr;
            if (ip_static_if_tbldb_lookup_tblid(requested, m->tableid, &have) == 0) {
                ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_REQUESTED_EXISTS, m->tableid);
                NOTIF_DEBUG("NOTIF, Table %x already exists in FR TBLDB", m->tableid);
            } else {
                (void)ip_static_if_tbldb_insert_tblid(&requested, m->tableid);
            }
            (void)ip_static_if_tbldb_delete_tblid(set, m);
        }
    }
    // The caller's set now lives on as the requested set, or is gone.
    *set = nullptr;
    ip_static_set_idb_fr_tblid_db(idb, requested);
}

// --- FR database ---------------------------------------------------------------------

// Entries by handle; the entries are this module's.
static std::map<uint32_t, ip_static_fridb_td *> &ip_static_fridb = *new std::map<uint32_t, ip_static_fridb_td *>;

ip_static_fridb_td *ip_static_fridb_lookup(uint32_t ifhandle)
{
    auto it = ip_static_fridb.find(ifhandle);
    return it != ip_static_fridb.end() ? it->second : nullptr;
}

static void ip_static_fridb_free(ip_static_fridb_td *entry)
{
    ip_static_if_tbldb_delete_all(&entry->tblid_db);
    free(entry);
    ip_static_live_fr_entries--;
}

static void ip_static_fridb_remove(ip_static_fridb_td *entry)
{
    auto it = ip_static_fridb.find(entry->ifhandle);
    if (it == ip_static_fridb.end() || it->second != entry) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_FR_DELETE, entry->ifhandle);
        NOTIF_DEBUG("NOTIF, Failed to delete ifh %x from FR DB - kbal failure", entry->ifhandle);
        return;
    }
    ip_static_fridb.erase(it);
}

ekkono ip_static_fridb_insert_with_tbldb(uint32_t ifhandle, ip_static_if_tblid_td *set)
{
    auto *entry = static_cast<ip_static_fridb_td *>(calloc(1, sizeof(ip_static_fridb_td)));
    if (entry == nullptr) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_FR_ALLOC, ifhandle);
        NOTIF_DEBUG("NOTIF, Failed to allocate memory for %x in FR IDB", ifhandle);
        ip_static_if_tbldb_delete_all(&set);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_MEMORY);
    }
    entry->ifhandle = ifhandle;
    ip_static_live_fr_entries++;
    if (!ip_static_fridb.emplace(ifhandle, entry).second) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_FR_INSERT, ifhandle);
        NOTIF_DEBUG("NOTIF, Failed to insert %x in FR IDB", ifhandle);
        ip_static_if_tbldb_delete_all(&set);
        ip_static_fridb_free(entry);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_FR_CREATE);
    }
    entry->tblid_db = set;
    return 0;
}

void ip_static_if_process_fridb(notif_if_record_t *record)
{
    ip_static_fridb_td *entry = ip_static_fridb_lookup(record->if_handle);
    if (entry == nullptr) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_FR_NONE, record->if_handle);
        NOTIF_DEBUG("NOTIF, No FR IDB exist for %x", record->if_handle);
        return;
    }
    // The entry goes before the replay, which may bind the handle again.
    ip_static_if_tblid_td *set = entry->tblid_db;
    entry->tblid_db = nullptr;
    ip_static_fridb_remove(entry);
    ip_static_fridb_free(entry);
    while (set != nullptr) {
        if (set->tableid != record->tableid)
            (void)ip_static_fridb_calls.replay(set->tableid, record);
        (void)ip_static_if_tbldb_delete_tblid(&set, set);
    }
}

void ip_static_fridb_table_add(uint32_t ifhandle, uint32_t tableid)
{
    ip_static_fridb_td *entry = ip_static_fridb_lookup(ifhandle);
    if (entry == nullptr) {
        if (ip_static_fridb_insert_with_tbldb(ifhandle, nullptr) != 0)
            return;
        entry = ip_static_fridb_lookup(ifhandle);
    } else {
        ip_static_if_tblid_td *have = nullptr;
        if (ip_static_if_tbldb_lookup_tblid(entry->tblid_db, tableid, &have) == 0) {
            ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_TABLE_EXISTS, ifhandle, tableid);
            NOTIF_DEBUG("NOTIF, Table %x already exists in FR IDB %x", tableid, ifhandle);
            return;
        }
    }
    ekkono rc = ip_static_if_tbldb_insert_tblid(&entry->tblid_db, tableid);
    if (rc != 0) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_TABLE_INSERT, ifhandle, rc);
        NOTIF_DEBUG("NOTIF, Failed to insert %x in FR IDB %x", tableid, ifhandle);
        // An entry made for this binding alone does not stay empty.
        if (entry->tblid_db == nullptr) {
            ip_static_fridb_remove(entry);
            ip_static_fridb_free(entry);
        }
    }
}

void ip_static_fridb_table_remove(uint32_t ifhandle, uint32_t tableid)
{
    ip_static_fridb_td *entry = ip_static_fridb_lookup(ifhandle);
    if (entry == nullptr) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_NOT_FOUND, tableid, ifhandle);
        NOTIF_DEBUG("NOTIF, FR IDB not found for %x ifhandle", ifhandle);
        return;
    }
    ip_static_if_tblid_td *member = nullptr;
    if (ip_static_if_tbldb_lookup_tblid(entry->tblid_db, tableid, &member) != 0) {
        ip_static_trace(IP_STATIC_TRC_NOTIF_DEL_TABLE, IP_STATIC_FR_R_TABLE_NOT_FOUND, tableid, ifhandle);
        NOTIF_DEBUG("NOTIF, Table %x not found in %x ifh FR IDB", tableid, ifhandle);
        return;
    }
    (void)ip_static_if_tbldb_delete_tblid(&entry->tblid_db, member);
    if (entry->tblid_db == nullptr) {
        ip_static_fridb_remove(entry);
        ip_static_fridb_free(entry);
    }
}

void ip_static_fridb_entry_remove(uint32_t ifhandle)
{
    ip_static_fridb_td *entry = ip_static_fridb_lookup(ifhandle);
    if (entry == nullptr) {
        ip_static_trace(IP_STATIC_TRC_VTR_STEP, IP_STATIC_NOTIF_R_FR_ALL_NONE, ifhandle);
        NOTIF_DEBUG("NOTIF, Failed to find FR IDB for %x for all tables removal", ifhandle);
        return;
    }
    ip_static_fridb_remove(entry);
    ip_static_fridb_free(entry);
}

// --- Operational data ------------------------------------------------------------------
// fridb/{vrf}/{table}/{afi}/{safi}/{interface}: the FR database is not per
// table, so the keys before the interface only have to be there and sound.

// Key places in a request: VRF, table, AFI, SAFI, interface.
enum { IP_STATIC_FR_KEY_VRF = 2, IP_STATIC_FR_KEY_AFI = 4, IP_STATIC_FR_KEY_SAFI = 5, IP_STATIC_FR_KEY_IF = 6 };

#define DPX_DEBUG(...) IP_STATIC_DEBUG(IP_STATIC_DBG_DPX_EVENTS, __VA_ARGS__)

static const kestore_value_t *ip_static_fridb_key(const kestore_dpx_req_t *request, uint32_t index)
{
    if (index >= request->keys.count || (request->keys.absent & (1u << index)) != 0)
        return nullptr;
    const kestore_value_t *v = &request->keys.value[index];
    return v->type == KESTORE_VALUE_ABSENT ? nullptr : v;
}

static bool ip_static_fridb_family_key(const kestore_dpx_req_t *request, uint32_t index, const char *what,
                                       const char *fn)
{
    const kestore_value_t *v = ip_static_fridb_key(request, index);
    if (v == nullptr)
        DPX_DEBUG("DPX: %s,%s name not provided", fn, what);
    return v != nullptr && v->type == KESTORE_VALUE_NUMBER && (v->number == 1 || v->number == 2);
}

// The checks of every request: a VRF name, an AFI and a SAFI of 1 or 2.
static ekkono ip_static_fridb_dpx_check(const kestore_dpx_req_t *request, const char *fn)
{
    if (ip_static_fridb_key(request, IP_STATIC_FR_KEY_VRF) == nullptr) {
        DPX_DEBUG("DPX: %s,vrf name not provided", fn);
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_VRF, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_VRF);
    }
    if (!ip_static_fridb_family_key(request, IP_STATIC_FR_KEY_AFI, "AFI", fn) ||
        !ip_static_fridb_family_key(request, IP_STATIC_FR_KEY_SAFI, "SAFI", fn)) {
        ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TABLE, 1);
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_BAD_AFI);
    }
    return 0;
}

// Encodes an entry, with the name the interface manager gives its handle.
static ekkono ip_static_fridb_encode(ip_static_fridb_td *entry, uint8_t **data, uint32_t *length)
{
    char name[IP_STATIC_IFNAME_SIZE] = "";
    ekkono rc = ip_static_fridb_calls.ifname_of(entry->ifhandle, name);
    if (rc == IP_STATIC_IM_ERR_UNKNOWN_IFH)
        return ip_static_fridb_lookup(entry->ifhandle) != nullptr ? IP_STATIC_ERR(IP_STATIC_ERR_ROW_STALE_FR) : rc;
    if (rc != 0)
        return rc;
    ip_static_copy_str(entry->ifname, sizeof entry->ifname, name);

    uint32_t count = ip_static_if_tbldb_count(entry->tblid_db);
    std::vector<uint32_t> tables;
    tables.reserve(count);
    for (const ip_static_if_tblid_td *m = entry->tblid_db; m != nullptr; m = m->next)
        tables.push_back(m->tableid);
    ip_static_fridb_bd record{};
    record.if_name = entry->ifname;
    record.if_handle = entry->ifhandle;
    record.tblid_db.tblid_db_len = count;
    record.tblid_db.tblid_db_val = tables.data();
    DPX_DEBUG("DPX: %s %d", "ip_static_fridb_encode", (int)count);
    return bag_encode(data, length, &record, IP_STATIC_BD(fridb_bd_bag_getfn)());
}

ekkono ip_static_fridb_dpx_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    if (item == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    DPX_DEBUG("DPX: %s", "ip_static_fridb_dpx_get");
    ekkono rc = ip_static_fridb_dpx_check(request, "ip_static_fridb_dpx_get");
    if (rc != 0)
        return rc;
    const kestore_value_t *ifkey = ip_static_fridb_key(request, IP_STATIC_FR_KEY_IF);
    const char *ifname = ifkey != nullptr ? ifkey->text : nullptr;
    if (ifname == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ip_static_trace(IP_STATIC_TRC_DPX_GET, 0, ifname);
    DPX_DEBUG("DPX: Get interface %s", ifname);
    uint32_t ifh = 0;
    rc = ip_static_fridb_calls.ifhandle_of(ifname, &ifh);
    if (rc != 0)
        return rc;
    ip_static_fridb_td *entry = ip_static_fridb_lookup(ifh);
    if (entry == nullptr)
        return IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_IDB);
    uint8_t *data = nullptr;
    uint32_t length = 0;
    rc = ip_static_fridb_encode(entry, &data, &length);
    if (rc != 0)
        return rc;
    item->kind = KESTORE_KIND_RECORD;
    item->data = data;
    item->length = length;
    return 0;
}

ekkono ip_static_fridb_dpx_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    if (datalist == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ekkono rc = ip_static_fridb_dpx_check(request, "ip_static_fridb_dpx_datalist");
    if (rc != 0)
        return rc;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: Datalisting fridbs");
    kestore_dpx_datalist_t *built = nullptr;
    rc = kestore_dpx_datalist_create(&built);
    if (rc != 0) {
        DPX_DEBUG("kestore dpx datalistcreate failed:%s", ekko_strerror(rc));
        return rc;
    }
    for (auto &[ifh, entry] : ip_static_fridb) {
        uint8_t *data = nullptr;
        uint32_t length = 0;
        rc = ip_static_fridb_encode(entry, &data, &length);
        if (rc == IP_STATIC_ERR(IP_STATIC_ERR_ROW_STALE_FR))
            continue;
        if (rc == 0) {
            rc = kestore_dpx_datalist_add(built, entry->ifname, KESTORE_KIND_RECORD, 0, data, length);
            free(data);
            if (rc != 0)
                ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_DATALIST_ADD_FAILED);
        }
        if (rc != 0) {
            kestore_dpx_datalist_free(built);
            return rc;
        }
    }
    *datalist = built;
    return 0;
}

ekkono ip_static_fridb_dpx_list(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    if (list == nullptr || request == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    ekkono rc = ip_static_fridb_dpx_check(request, "ip_static_fridb_dpx_list");
    if (rc != 0)
        return rc;
    if (ip_static_dpx_request_filtered(request))
        return KESTORE_ERR_FILTERED;
    DPX_DEBUG("DPX: listing fridbs");
    kestore_dpx_list_t *built = nullptr;
    rc = kestore_dpx_list_create(&built);
    if (rc != 0) {
        DPX_DEBUG("kestore dpx listcreate failed:%s", ekko_strerror(rc));
        return rc;
    }
    // Names are the ones the entries were last served with.
    for (auto &[ifh, entry] : ip_static_fridb) {
        rc = kestore_dpx_list_add(built, entry->ifname, KESTORE_KIND_ITEM, 0);
        if (rc != 0) {
            ip_static_trace(IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED);
            break;
        }
    }
    *list = built;
    return 0;
}
