// The items of a configuration batch on the wire: what a commit carries
// (COMMIT, CONTROL_COMMIT) and what a verifier fetches (FETCH reply).
//
// Paths in item lists share their beginning with the path before them:
// each is written as {u16 length of the part shared with the previous path,
// str the rest}, the first path sharing nothing. A batch of routes then
// carries a few tens of bytes of path per item instead of a hundred and
// fifty, and a reader knows without comparing how much of a path it has
// seen already.
//
//   commit items (COMMIT, after its head): per item {u8 delete, shared
//       path, str tuple}.
//   batch items (FETCH reply's item list): per item {u32 registration id,
//       shared path, u8 has old, str old tuple, u8 has new, str new tuple},
//       numbered from 1.
//
// Every length a reader is told is checked against what the message holds
// and against a bound before it is used: a path never outgrows the reader's
// bound (SR_STORE_PATH_MAX), and the size of a commit's items written out
// whole is known, bounded, before anyone makes room for them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "sr_wire.h"

enum : uint32_t {
    // Bytes of one item path (the data store's longest path).
    SR_STORE_PATH_MAX = 1024,
};
// The fewest bytes an item takes on the wire.
constexpr size_t SR_STORE_COMMIT_ITEM_MIN = 1 + 2 + 4 + 4;
constexpr size_t SR_STORE_BATCH_ITEM_MIN = 4 + 2 + 4 + 1 + 4 + 1 + 4;

// How many leading bytes two texts have in common.
size_t sr_common_prefix(std::string_view a, std::string_view b);

// One item of a commit.
struct sr_store_commit_item {
    bool del = false;
    std::string_view path;   // whole; relative to the connection's root
    std::string_view tuple;  // encoded; empty for a delete
    // Read only: leading bytes of the path the previous item's path has.
    uint32_t shared = 0;
};

// One item of a verifier's batch.
struct sr_store_batch_item {
    uint32_t reg_id = 0;
    std::string_view path;  // whole; relative to the verifier's root
    bool has_old = false;
    std::string_view old_value;
    bool has_new = false;
    std::string_view new_value;
    // Read only: leading bytes of the path the previous item's path has.
    uint32_t shared = 0;
};

// Writes the items of one list, each path against the one before it. A
// writer whose caller keeps every path it wrote in place until the next
// write (`paths_stay`) compares with the previous path where it lies;
// otherwise it keeps a copy.
class sr_store_item_writer {
public:
    explicit sr_store_item_writer(bool paths_stay = false) : paths_stay_(paths_stay) {}

    void commit_item(sr_writer &w, const sr_store_commit_item &item);
    void batch_item(sr_writer &w, const sr_store_batch_item &item);
    // The next item starts a new list.
    void reset()
    {
        copy_.clear();
        prev_ = {};
    }

private:
    void path(sr_writer &w, std::string_view path);

    bool paths_stay_;
    std::string copy_;
    std::string_view prev_;
};

// Reads the items of one list in order. An item's path is a view into the
// reader, valid until the next item is read; its other fields are views
// into the message.
enum class sr_store_read_result {
    ok,
    malformed,  // the message does not hold the item
    too_long,   // the path is longer than the reader takes
};
class sr_store_item_reader {
public:
    explicit sr_store_item_reader(size_t max_path = SR_STORE_PATH_MAX);

    sr_store_read_result commit_item(sr_reader &r, sr_store_commit_item &out);
    sr_store_read_result batch_item(sr_reader &r, sr_store_batch_item &out);
    // The length the last path read has whole, also when it was too long
    // to be taken.
    size_t path_length() const { return length_; }

private:
    sr_store_read_result path(sr_reader &r, std::string_view &out, uint32_t &shared);

    size_t max_path_;
    size_t length_ = 0;
    std::string path_;
};

// The bytes `count` commit items take written out whole, each path behind
// `root` bytes and followed by its tuple (a delete's tuple counts nothing):
// a look through the message that copies nothing and leaves `r` where it
// was. It stops at the first item that is malformed or whose path exceeds
// `max_path`, which the reading proper then reports. SIZE_MAX once the sum
// passes `max_bytes`.
size_t sr_store_commit_items_bytes(sr_reader r, uint32_t count, size_t root, size_t max_path, size_t max_bytes);
