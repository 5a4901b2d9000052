// Lists and datalists: named entries with a kind and, for datalists, a
// record each, kept in one buffer that is also their wire form.
//
// An entry is {i32 kind, u32 name length, u32 data length, name, NUL,
// padding, data, padding}, every entry and every record starting on an
// 8-byte boundary of the buffer, so a reader can hand out records in place.
// A buffer received from a peer is walked once to check every length before
// any entry is read.
#pragma once
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "kestore.h"

namespace kestore {

class entry_list {
public:
    struct entry {
        std::string_view name;
        int32_t kind = 0;
        const void *data = nullptr;
        uint32_t length = 0;
    };

    entry_list() = default;
    ~entry_list() { free(buf_); }
    entry_list(const entry_list &) = delete;
    entry_list &operator=(const entry_list &) = delete;

    ekkono add(std::string_view name, int32_t kind, const void *data, uint32_t length);
    uint32_t count() const { return count_; }
    std::string_view bytes() const { return {buf_, size_}; }
    size_t size_bytes() const { return size_; }

    // Takes a copy of a buffer received from a peer; false (and empty) when
    // it is malformed or does not hold `count` entries.
    bool adopt(std::string_view bytes, uint32_t count);

    // Reads the entry at *offset and moves *offset on; false at the end.
    bool next(size_t &offset, entry &out) const { return next_in(bytes(), offset, out); }

    // The same on a buffer read in place (a reply still in the connection's
    // memory): valid() checks all of it as adopt() does, then next_in()
    // walks it.
    static bool valid(std::string_view bytes, uint32_t count);
    static bool next_in(std::string_view bytes, size_t &offset, entry &out);

private:
    // Room for `more` bytes after the end. The buffer grows by realloc,
    // doubling: a large one is moved by remapping its pages rather than
    // copied, and only the bytes written are ever touched.
    bool reserve_more(size_t more);

    char *buf_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    uint32_t count_ = 0;
};

}  // namespace kestore

// The C containers of kestore.h: one shape for all four.
struct kestore_dpx_list {
    kestore::entry_list entries;
};
struct kestore_dpx_datalist {
    kestore::entry_list entries;
};
struct kestore_read_list {
    kestore::entry_list entries;
    size_t cursor = 0;
};
