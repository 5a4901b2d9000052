// The running configuration as the store keeps it. See store_table.h.
#include "store/store_table.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr size_t MIN_SLOTS = 16;

}  // namespace

std::string_view store_table::path(uint32_t n) const
{
    const entry &e = entries_[n];
    return std::string_view(bytes_.data() + e.path_at, e.path_len);
}

std::string_view store_table::tuple(uint32_t n) const
{
    const entry &e = entries_[n];
    return std::string_view(bytes_.data() + e.tuple_at, e.tuple_len);
}

// --- Index --------------------------------------------------------------------------

// Linear probing from the hash's home slot; at most half the slots are in
// use (erased ones count until the next rehash), so a probe always ends at
// an empty slot.
uint32_t store_table::find(std::string_view path, size_t hash) const
{
    if (slots_.empty())
        return NONE;
    size_t mask = slots_.size() - 1;
    uint32_t tag = tag_of(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot &s = slots_[i];
        if (s.entry == NONE)
            return NONE;
        if (s.entry != GONE && s.tag == tag && entries_[s.entry].hash == hash && this->path(s.entry) == path)
            return s.entry;
    }
}

size_t store_table::slot_of(uint32_t n) const
{
    size_t mask = slots_.size() - 1;
    for (size_t i = entries_[n].hash & mask;; i = (i + 1) & mask)
        if (slots_[i].entry == n)
            return i;
}

void store_table::place(uint32_t n)
{
    size_t hash = entries_[n].hash;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        slot &s = slots_[i];
        if (s.entry == NONE || s.entry == GONE) {
            used_slots_ += s.entry == NONE ? 1 : 0;
            s = slot{tag_of(hash), n};
            return;
        }
    }
}

// Room for `entries` live entries at half load; erased slots go.
void store_table::rehash(size_t entries)
{
    size_t size = MIN_SLOTS;
    while (size < 2 * entries)
        size *= 2;
    slots_.assign(size, slot{0, NONE});
    used_slots_ = 0;
    for (uint32_t n = 0; n < entries_.size(); n++)
        if (entries_[n].path_len != DEAD)
            place(n);
}

// --- Changes ------------------------------------------------------------------------

// What a store that must hold `need` takes: its room as it is when that
// suffices, else the need with a slack of an eighth (the next few small
// batches then add to it in place), and at least half as much again as it
// had, so that growing by small steps copies it only now and then.
size_t store_table::room_for(size_t need, size_t room)
{
    if (need <= room)
        return room;
    return std::max(need + need / 8 + SLACK_MIN, room + room / 2);
}

void store_table::reserve(size_t entries, size_t bytes)
{
    entries_.reserve(room_for(entries_.size() + entries, entries_.capacity()));
    bytes_.reserve(room_for(bytes_.size() + bytes, bytes_.capacity()));
    if (2 * (used_slots_ + entries) > slots_.size())
        rehash(live_ + entries);
}

void store_table::insert(std::string_view path, size_t hash, std::string_view tuple)
{
    if (2 * (used_slots_ + 1) > slots_.size())
        rehash(live_ + 1);
    size_t at = bytes_.size();
    bytes_.append(path);
    bytes_.append(tuple);
    entries_.push_back(entry{at, at + path.size(), hash, (uint32_t)path.size(), (uint32_t)tuple.size()});
    live_++;
    place((uint32_t)(entries_.size() - 1));
}

bool store_table::adopt(std::string &bytes)
{
    if (!entries_.empty())
        return false;
    bytes_.clear();
    bytes_.swap(bytes);
    // Unused until entries take them.
    dead_bytes_ = bytes_.size();
    return true;
}

void store_table::insert_at(size_t at, uint32_t path_len, uint32_t tuple_len, size_t hash)
{
    if (2 * (used_slots_ + 1) > slots_.size())
        rehash(live_ + 1);
    entries_.push_back(entry{at, at + path_len, hash, path_len, tuple_len});
    dead_bytes_ -= (size_t)path_len + tuple_len;
    live_++;
    place((uint32_t)(entries_.size() - 1));
}

// A tuple that fits where the old one was overwrites it; a longer one goes
// to the end of the store.
void store_table::set(uint32_t n, std::string_view tuple)
{
    entry &e = entries_[n];
    if (tuple.size() <= e.tuple_len) {
        if (!tuple.empty())
            memcpy(bytes_.data() + e.tuple_at, tuple.data(), tuple.size());
        dead_bytes_ += e.tuple_len - tuple.size();
    } else {
        dead_bytes_ += e.tuple_len;
        e.tuple_at = bytes_.size();
        bytes_.append(tuple);
    }
    e.tuple_len = (uint32_t)tuple.size();
}

void store_table::erase(uint32_t n)
{
    slots_[slot_of(n)].entry = GONE;
    entry &e = entries_[n];
    dead_bytes_ += (size_t)e.path_len + e.tuple_len;
    e.path_len = DEAD;
    live_--;
}

void store_table::compact()
{
    size_t holes = entries_.size() - live_;
    if (holes > live_ || dead_bytes_ > bytes_.size() - dead_bytes_)
        close_holes();
}

void store_table::release_room()
{
    if (entries_.size() > live_ || dead_bytes_ > 0)
        close_holes();
    // The room beyond the entries goes back, but for a slack: the next
    // small commit adds to the stores in place instead of copying the whole
    // configuration into bigger ones.
    if (entries_.capacity() > room_for(entries_.size() + 1, 0) + entries_.size() / 8) {
        std::vector<entry> kept;
        kept.reserve(room_for(entries_.size() + 1, 0));
        kept.assign(entries_.begin(), entries_.end());
        entries_.swap(kept);
    }
    if (bytes_.capacity() > room_for(bytes_.size() + 1, 0) + bytes_.size() / 8) {
        std::string kept;
        kept.reserve(room_for(bytes_.size() + 1, 0));
        kept.assign(bytes_);
        bytes_.swap(kept);
    }
    rehash(live_);
    slots_.shrink_to_fit();
}

void store_table::close_holes()
{
    if (live_ == 0) {
        // Emptied: the room stays for the next configuration.
        entries_.clear();
        bytes_.clear();
    } else {
        std::string bytes;
        bytes.reserve(bytes_.capacity());
        size_t kept = 0;
        for (const entry &e : entries_) {
            if (e.path_len == DEAD)
                continue;
            entry moved = e;
            moved.path_at = bytes.size();
            bytes.append(bytes_, e.path_at, e.path_len);
            moved.tuple_at = bytes.size();
            bytes.append(bytes_, e.tuple_at, e.tuple_len);
            entries_[kept++] = moved;
        }
        entries_.resize(kept);
        bytes_.swap(bytes);
    }
    dead_bytes_ = 0;
    rehash(live_);
}
