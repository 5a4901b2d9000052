// Items of a configuration batch on the wire. See sr_store_items.h.
#include "sr_store_items.h"

#include <algorithm>

// Moves the items of a batch to and from the wire with each path cut down to what differs from the
// path before it. The writer finds the shared length with the prefix comparison, and the reader
// rebuilds the whole path from the one it still holds. Both therefore carry state from item to
// item, so items must be read in the order written, and a new list needs a reset writer and a
// fresh reader. The sizing pass walks the same layout but tracks lengths only.
size_t sr_common_prefix(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size()), i = 0;
    // Eight bytes at a time first: paths in a batch share most of their
    // length.
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        memcpy(&x, a.data() + i, 8);
        memcpy(&y, b.data() + i, 8);
        // In little-endian order the first byte in memory is the lowest, so the lowest differing
        // bit gives the first differing byte: bit 26 means byte 3.
        if (x != y)
            return i + (size_t)(std::countr_zero(sr_to_le(x) ^ sr_to_le(y)) / 8);
    }
    while (i < n && a[i] == b[i])
        i++;
    return i;
}

// --- Writing items -----------------------------------------------------------------

void sr_store_item_writer::path(sr_writer &w, std::string_view path)
{
    // Measured before copy_ changes, since prev_ may be a view into it. After "/a/b1", the path
    // "/a/b2" goes out as 4 and "2".
    size_t shared = std::min<size_t>(sr_common_prefix(path, prev_), 0xffff);
    w.u16((uint16_t)shared);
    w.str(path.substr(shared));
    if (paths_stay_) {
        prev_ = path;
    } else {
        // Only what differs from the previous path is copied.
        copy_.resize(shared);
        copy_.append(path.substr(shared));
        // Set again each time because the append may have moved the string's storage.
        prev_ = copy_;
    }
}

void sr_store_item_writer::commit_item(sr_writer &w, const sr_store_commit_item &item)
{
    w.u8(item.del ? 1 : 0);
    path(w, item.path);
    w.str(item.del ? std::string_view() : item.tuple);
}

void sr_store_item_writer::batch_item(sr_writer &w, const sr_store_batch_item &item)
{
    w.u32(item.reg_id);
    path(w, item.path);
    w.u8(item.has_old ? 1 : 0);
    w.str(item.has_old ? item.old_value : std::string_view());
    w.u8(item.has_new ? 1 : 0);
    w.str(item.has_new ? item.new_value : std::string_view());
}

// --- Reading items -----------------------------------------------------------------

sr_store_item_reader::sr_store_item_reader(size_t max_path) : max_path_(max_path)
{
    // The cap keeps a large max_path from reserving that much up front.
    path_.reserve(std::min<size_t>(max_path, SR_STORE_PATH_MAX));
}

sr_store_read_result sr_store_item_reader::path(sr_reader &r, std::string_view &out, uint32_t &shared)
{
    uint16_t claimed = r.u16();
    std::string_view rest = r.str();
    if (!r.ok() || claimed > path_.size())
        return sr_store_read_result::malformed;
    length_ = (size_t)claimed + rest.size();
    // Checked before the path grows: its length is the claim plus what
    // the message holds.
    if (length_ > max_path_)
        return sr_store_read_result::too_long;
    path_.resize(claimed);
    path_.append(rest);
    out = path_;
    shared = claimed;
    return sr_store_read_result::ok;
}

sr_store_read_result sr_store_item_reader::commit_item(sr_reader &r, sr_store_commit_item &out)
{
    out.del = r.u8() != 0;
    sr_store_read_result rc = path(r, out.path, out.shared);
    out.tuple = r.str();
    // The tuple is read even after a path that is too long, so a truncated message is reported as
    // malformed first.
    if (!r.ok())
        return sr_store_read_result::malformed;
    return rc;
}

sr_store_read_result sr_store_item_reader::batch_item(sr_reader &r, sr_store_batch_item &out)
{
    out.reg_id = r.u32();
    sr_store_read_result rc = path(r, out.path, out.shared);
    out.has_old = r.u8() != 0;
    out.old_value = r.str();
    out.has_new = r.u8() != 0;
    out.new_value = r.str();
    if (!r.ok())
        return sr_store_read_result::malformed;
    return rc;
}

size_t sr_store_commit_items_bytes(sr_reader r, uint32_t count, size_t root, size_t max_path, size_t max_bytes)
{
    size_t bytes = 0, prev = 0;
    for (uint32_t i = 0; i < count; i++) {
        bool del = r.u8() != 0;
        size_t shared = r.u16();
        size_t path = shared + r.str().size();
        size_t tuple = r.str().size();
        // A shared length beyond the previous path is refused here as in path(), so an inflated
        // count ends where the message does.
        if (!r.ok() || shared > prev || path > max_path)
            break;
        bytes += root + path + (del ? 0 : tuple);
        if (bytes > max_bytes)
            return SIZE_MAX;
        prev = path;
    }
    return bytes;
}
