// A named record that paths depend on: the shape shared by the tracked
// objects, the explicit paths and the SR policies.
//
// One record per name that at least one path uses, in a name-ordered tree.
// A record's name is cut to 32 characters (two names that agree in their
// first 32 share a record), or, for a record declared with
// IP_STATIC_DEP_NAME_ANY, kept whole as a private copy. A record counts the paths that reference it and keeps a
// reference to each, ordered by the path's identity; it carries a flag
// word, a state (0 unknown, 1 up, 2 down), the last state its service
// reported and the fast time stamp of that report. The database owns its
// records: one is freed when its last path goes.
//
// A database is declared as
//
//     struct ip_static_otdb_td : ip_static_dep_record<ip_static_path_td> { ...what differs... };
//     ip_static_dep_db<ip_static_otdb_td, ip_static_path_td> db;
//
// What the three differ in (their service's registration, their extra
// fields, their operational record) stays with each; the walk over the
// dependent paths calls back for the install or withdrawal of each path, so
// the tree needs nothing of the RIB client.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "kestore.h"

// The state of a record as its service reports it.
enum ip_static_dep_state : uint32_t {
    IP_STATIC_DEP_STATE_UNKNOWN = 0,
    IP_STATIC_DEP_STATE_UP = 1,
    IP_STATIC_DEP_STATE_DOWN = 2,
};

// Bits of a record's flag word.
enum ip_static_dep_flag : uint32_t {
    IP_STATIC_DEP_REGISTERED = 0x1,     // registered with its service
    IP_STATIC_DEP_STALE = 0x2,          // the connection to its service was lost
    IP_STATIC_DEP_LAST_WITHDRAW = 0x4,  // set only while a down walk withdraws the last path
};

// Characters of a name that count; longer names are cut at creation.
constexpr size_t IP_STATIC_DEP_NAME_MAX = 32;
// A record whose name counts whole, whatever its length.
constexpr size_t IP_STATIC_DEP_NAME_ANY = 0;

// Where a record keeps its name: in place, cut to Max characters...
template <size_t Max>
struct ip_static_dep_name {
    static constexpr size_t name_max = Max;
    char name[Max + 1] = {};
    bool set_name(const std::string &k)
    {
        memcpy(name, k.data(), k.size());
        return true;
    }
};

// ...or as a private copy of any length (false when out of memory).
template <>
struct ip_static_dep_name<IP_STATIC_DEP_NAME_ANY> {
    static constexpr size_t name_max = SIZE_MAX;
    char *name = nullptr;
    ip_static_dep_name() = default;
    ip_static_dep_name(const ip_static_dep_name &) = delete;
    ip_static_dep_name &operator=(const ip_static_dep_name &) = delete;
    ~ip_static_dep_name() { free(name); }
    bool set_name(const std::string &k)
    {
        name = strdup(k.c_str());
        return name != nullptr;
    }
};

// Whether a walk over the dependent paths installs or withdraws them.
enum class ip_static_dep_walk { WITHDRAW = 0, INSTALL = 1 };

template <class Path, size_t NameMax = IP_STATIC_DEP_NAME_MAX>
struct ip_static_dep_record : ip_static_dep_name<NameMax> {
    uint32_t state = IP_STATIC_DEP_STATE_UNKNOWN;
    uint32_t ref_count = 0;  // paths that reference the record
    uint32_t flags = 0;
    uint32_t last_state = 0;  // as the service last reported it
    uint64_t last_time = 0;   // fast time stamp of that report, 0 = never
    std::set<Path *> paths;   // the references, ordered by path identity

    // The record counts as resolved only when it is up.
    bool resolved() const { return state == IP_STATIC_DEP_STATE_UP; }
    void set_flag(uint32_t bits) { flags |= bits; }
    void reset_flag(uint32_t bits) { flags &= ~bits; }
    bool test_flag(uint32_t bits) const { return (flags & bits) != 0; }
};

template <class Rec, class Path>
class ip_static_dep_db {
public:
    // The key of a name: the characters of it that count.
    static std::string key(const char *name) { return std::string(name, strnlen(name, Rec::name_max)); }

    Rec *lookup(const char *name) const
    {
        auto it = records_.find(key(name));
        return it == records_.end() ? nullptr : it->second.get();
    }

    // The record of the name, made (zero-filled, name copied) when there is
    // none; nullptr when out of memory (the name's copy included). *made
    // says which.
    Rec *create(const char *name, bool *made = nullptr)
    {
        if (made != nullptr)
            *made = false;
        std::string k = key(name);
        auto it = records_.find(k);
        if (it != records_.end())
            return it->second.get();
        std::unique_ptr<Rec> rec(new (std::nothrow) Rec());
        if (rec == nullptr || !rec->set_name(k))
            return nullptr;
        Rec *r = rec.get();
        records_.emplace(std::move(k), std::move(rec));
        if (made != nullptr)
            *made = true;
        return r;
    }

    // Takes the record out of the tree and frees it. False (and nothing
    // freed) when the tree holds another record under its name.
    bool erase(Rec *rec)
    {
        auto it = records_.find(key(rec->name));
        if (it == records_.end() || it->second.get() != rec)
            return false;
        records_.erase(it);
        return true;
    }

    // Adds a reference to the path and counts it. False when out of memory
    // or when the record already references the path.
    bool path_add(Rec *rec, Path *path)
    {
        try {
            if (!rec->paths.insert(path).second)
                return false;
        } catch (const std::bad_alloc &) {
            return false;
        }
        rec->ref_count++;
        return true;
    }

    // Removes the path's reference; the count goes down whether or not the
    // reference was there. At 0, `last(rec)` runs (a service's
    // unregistration) and the record is freed. Returns whether the
    // reference was there; *freed says whether the record went.
    template <class Last>
    bool path_delete(Rec *rec, Path *path, Last last, bool *freed = nullptr)
    {
        bool found = rec->paths.erase(path) != 0;
        if (rec->ref_count > 0)
            rec->ref_count--;
        bool gone = rec->ref_count == 0;
        if (gone) {
            last(rec);
            erase(rec);
        }
        if (freed != nullptr)
            *freed = gone;
        return found;
    }

    // Records in name order.
    Rec *first() const { return records_.empty() ? nullptr : records_.begin()->second.get(); }
    Rec *next(const Rec *rec) const
    {
        auto it = records_.upper_bound(key(rec->name));
        return it == records_.end() ? nullptr : it->second.get();
    }
    size_t size() const { return records_.size(); }

    // Calls fn(record) for every record in name order and stops at the
    // first non-zero result, which it returns. fn may free its record.
    template <class Fn>
    int walk(Fn fn) const
    {
        for (Rec *r = first(); r != nullptr;) {
            std::string k = key(r->name);
            if (int rc = fn(r))
                return rc;
            auto it = records_.upper_bound(k);
            r = it == records_.end() ? nullptr : it->second.get();
        }
        return 0;
    }

    // Installs or withdraws every dependent path in path order: install(path)
    // or withdraw(path), each returning a result code. Around a withdrawal
    // after which `last(path)` says nothing else of the path's route follows
    // the record, the record carries IP_STATIC_DEP_LAST_WITHDRAW, so that the
    // route's new best distance leaves out the record's other paths (the
    // record still reads up while a down walk runs). A non-zero result goes
    // to failed(path, code) and the walk goes on. Returns the first non-zero
    // result, or 0.
    template <class Install, class Withdraw, class Last, class Failed>
    int64_t paths_walk(Rec *rec, ip_static_dep_walk how, Install install, Withdraw withdraw, Last last, Failed failed)
    {
        int64_t first_rc = 0;
        // The next reference is found again after each call: a call may
        // take a path's reference away.
        for (auto it = rec->paths.begin(); it != rec->paths.end();) {
            Path *path = *it;
            int64_t rc;
            if (how == ip_static_dep_walk::INSTALL) {
                rc = install(path);
            } else {
                if (last(path))
                    rec->set_flag(IP_STATIC_DEP_LAST_WITHDRAW);
                rc = withdraw(path);
                rec->reset_flag(IP_STATIC_DEP_LAST_WITHDRAW);
            }
            if (rc != 0) {
                failed(path, rc);
                if (first_rc == 0)
                    first_rc = rc;
            }
            it = rec->paths.upper_bound(path);
        }
        return first_rc;
    }

    // Operational data. `encode(rec, &data, &length)` makes a record's
    // buffer (malloc'd). get answers the record of a name (`missing` when
    // there is none); list names every record with `kind`; datalist adds
    // every record's buffer. A failure frees what was built and is returned.
    template <class Encode>
    ekkono dpx_get(const char *name, kestore_item_t *item, Encode encode, ekkono missing) const
    {
        const Rec *rec = name != nullptr ? lookup(name) : nullptr;
        if (rec == nullptr)
            return missing;
        uint8_t *data = nullptr;
        uint32_t length = 0;
        if (ekkono rc = encode(rec, &data, &length))
            return rc;
        item->kind = KESTORE_KIND_RECORD;
        item->data = data;
        item->length = length;
        return 0;
    }

    ekkono dpx_list(kestore_dpx_list_t **list, int kind) const
    {
        kestore_dpx_list_t *built = nullptr;
        if (ekkono rc = kestore_dpx_list_create(&built))
            return rc;
        for (auto &[k, rec] : records_)
            if (ekkono rc = kestore_dpx_list_add(built, rec->name, kind, 0)) {
                kestore_dpx_list_free(built);
                return rc;
            }
        *list = built;
        return 0;
    }

    template <class Encode>
    ekkono dpx_datalist(kestore_dpx_datalist_t **datalist, Encode encode) const
    {
        kestore_dpx_datalist_t *built = nullptr;
        if (ekkono rc = kestore_dpx_datalist_create(&built))
            return rc;
        for (auto &[k, rec] : records_) {
            uint8_t *data = nullptr;
            uint32_t length = 0;
            ekkono rc = encode(static_cast<const Rec *>(rec.get()), &data, &length);
            if (rc == 0) {
                rc = kestore_dpx_datalist_add(built, rec->name, KESTORE_KIND_RECORD, 0, data, length);
                free(data);
            }
            if (rc != 0) {
                kestore_dpx_datalist_free(built);
                return rc;
            }
        }
        *datalist = built;
        return 0;
    }

private:
    std::map<std::string, std::unique_ptr<Rec>> records_;
};
