// The running configuration as the store keeps it: item paths (absolute)
// with their tuples, found by path.
//
// Entries sit in one array in the order they were added, their paths and
// tuples in one byte store in the same order; an open-addressing index of
// entry numbers finds a path. A batch usually changes items in the order it
// once added them, so its lookups and changes walk the entries and their
// bytes in order instead of chasing one allocation per item. Erasing an
// entry leaves a hole, and a tuple that grows moves to the end of the store;
// compact() closes the holes once they outweigh what is live. The table
// keeps the room it grew to, so a configuration deleted and committed again
// finds its memory ready, until release_room(). Its stores grow with a
// slack, and keep one when their room is given back, so that a small batch
// after a big one adds to them in place rather than copying them whole.
//
// Entry numbers and the views the table hands out stay valid until the
// next insert, set, erase or compact.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// Paths are hashed eight bytes at a time. A batch's paths go through one
// hasher, which keeps its state after each eight bytes of the path before:
// a path is hashed from where it leaves that one.
class store_path_hasher {
public:
    // `shared`: leading bytes `path` has in common with the path hashed
    // before (0 when unknown).
    size_t hash(std::string_view path, size_t shared)
    {
        size_t blocks = path.size() / 8;
        size_t k = std::min(shared / 8, kept_);
        uint64_t h = k == 0 ? SEED : state_[k - 1];
        for (; k < blocks; k++) {
            h = step(h, load(path.data() + k * 8, 8));
            if (k < KEPT)
                state_[k] = h;
        }
        kept_ = std::min(blocks, KEPT);
        return finish(h, path.data() + blocks * 8, path.size());
    }
    // A path on its own, hashed as a batch's hasher would.
    static size_t hash_once(std::string_view path)
    {
        uint64_t h = SEED;
        size_t blocks = path.size() / 8;
        for (size_t k = 0; k < blocks; k++)
            h = step(h, load(path.data() + k * 8, 8));
        return finish(h, path.data() + blocks * 8, path.size());
    }

private:
    static constexpr uint64_t SEED = 0x243f6a8885a308d3ull;
    static constexpr size_t KEPT = 128;  // blocks of a path the longest the store takes
    static uint64_t load(const char *p, size_t n)
    {
        uint64_t w = 0;
        memcpy(&w, p, n);
        return w;
    }
    // Each step is one-to-one in the state, so paths of one length that
    // differ in one block never collide.
    static uint64_t step(uint64_t h, uint64_t w)
    {
        h = (h ^ w) * 0x9e3779b97f4a7c15ull;
        return h ^ (h >> 32);
    }
    static size_t finish(uint64_t h, const char *tail, size_t length)
    {
        h = step(h, load(tail, length % 8)) ^ length;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return (size_t)h;
    }

    uint64_t state_[KEPT];  // state_[k]: after block k of the path before
    size_t kept_ = 0;
};

class store_table {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    static size_t hash(std::string_view path) { return store_path_hasher::hash_once(path); }

    // The entry of `path` (whose hash is given), or NONE.
    uint32_t find(std::string_view path, size_t hash) const;
    // Asks for the index slot of a hash that a find will come to shortly.
    void prefetch(size_t hash) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    std::string_view path(uint32_t entry) const;
    std::string_view tuple(uint32_t entry) const;

    // Adds a path that the table does not hold.
    void insert(std::string_view path, size_t hash, std::string_view tuple);
    // An empty table (no entries, no holes) takes `bytes` as its byte store
    // and hands back its own store, emptied, in exchange: a batch that fills
    // an empty configuration is kept where it was read instead of copied.
    // Its entries are then added with insert_at(). False, and nothing done,
    // when the table is not empty.
    bool adopt(std::string &bytes);
    // Adds a path whose bytes, followed by those of its tuple, are in the
    // adopted store at `at`.
    void insert_at(size_t at, uint32_t path_len, uint32_t tuple_len, size_t hash);
    void set(uint32_t entry, std::string_view tuple);
    void erase(uint32_t entry);
    // Room for `entries` more entries of `bytes` bytes in all.
    void reserve(size_t entries, size_t bytes);
    // Closes the holes when they outweigh the live entries or bytes.
    void compact();
    // Closes every hole and gives back the room beyond what the entries
    // hold.
    void release_room();

    size_t size() const { return live_; }
    // Calls fn(path, tuple) for every entry, in the order they were added.
    template <class F> void for_each(F &&fn) const
    {
        for (const entry &e : entries_)
            if (e.path_len != DEAD)
                fn(std::string_view(bytes_.data() + e.path_at, e.path_len),
                   std::string_view(bytes_.data() + e.tuple_at, e.tuple_len));
    }

    // For writing the table out as it stands: the byte store, and
    // fn(path offset, tuple offset, path length, tuple length) for every
    // entry, in the order they were added.
    const std::string &byte_store() const { return bytes_; }
    template <class F> void for_each_place(F &&fn) const
    {
        for (const entry &e : entries_)
            if (e.path_len != DEAD)
                fn(e.path_at, e.tuple_at, e.path_len, e.tuple_len);
    }

private:
    static constexpr uint32_t DEAD = UINT32_MAX;  // path_len of an erased entry
    static constexpr uint32_t GONE = UINT32_MAX - 1;  // a slot whose entry was erased
    struct entry {
        size_t path_at;
        size_t tuple_at;
        size_t hash;
        uint32_t path_len;  // DEAD when erased
        uint32_t tuple_len;
    };
    // An index slot: the entry number (NONE empty, GONE erased) and the top
    // of the entry's hash, so that most probes need not read the entry.
    struct slot {
        uint32_t tag;
        uint32_t entry;
    };
    static constexpr size_t SLACK_MIN = 4096;  // entries or bytes
    static size_t room_for(size_t need, size_t room);
    static uint32_t tag_of(size_t hash) { return (uint32_t)(hash >> 32); }
    size_t slot_of(uint32_t entry) const;
    void rehash(size_t entries);
    void place(uint32_t entry);
    void close_holes();

    std::vector<entry> entries_;
    std::string bytes_;
    std::vector<slot> slots_;
    size_t live_ = 0;
    size_t used_slots_ = 0;  // slots holding an entry or GONE
    size_t dead_bytes_ = 0;
};
