// Lists and datalists. See kestore_list.h.
#include "kestore_list.h"

#include <string.h>

#include <algorithm>

#include "sr_wire.h"

namespace kestore {

namespace {

// Packs named records one after another into a single growable buffer and reads them back from any
// such buffer. Appending and reading derive the same offsets from the header's two lengths, so
// those calculations have to change together. A walk keeps its place in an offset that the caller
// starts at 0. The step function returns false both at the end and on a bad record, so a received
// buffer is validated as a whole before its entries count.
constexpr size_t HEADER = 12;
constexpr uint32_t MAX_NAME = 4096;

size_t pad8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

uint32_t load_u32(const char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool entry_list::reserve_more(size_t more)
{
    if (cap_ - size_ >= more)
        return true;
    size_t want = std::max(cap_ * 2, size_ + more);
    want = std::max<size_t>(want, 4096);
    auto *p = static_cast<char *>(sr_buffer_realloc(buf_, size_, want));
    if (p == nullptr)
        return false;
    buf_ = p;
    cap_ = want;
    return true;
}

ekkono entry_list::add(std::string_view name, int32_t kind, const void *data, uint32_t length)
{
    if (name.size() > MAX_NAME || name.find('\0') != std::string_view::npos || (data == nullptr && length != 0))
        return KESTORE_ERR_NO_REQUEST;
    // In an empty list, a 3-byte name with 5 data bytes gives name_end 15, data_at 16 and end 24.
    size_t start = size_;
    size_t name_end = start + HEADER + name.size();
    size_t data_at = pad8(name_end + 1);
    size_t end = pad8(data_at + length);
    if (!reserve_more(end - start))
        return KESTORE_ERR_NOMEM;
    char *p = buf_ + start;
    uint32_t name_len = (uint32_t)name.size();
    memcpy(p, &kind, 4);
    memcpy(p + 4, &name_len, 4);
    memcpy(p + 8, &length, 4);
    memcpy(p + HEADER, name.data(), name.size());
    // The name's NUL and the padding after the name and after the data.
    memset(buf_ + name_end, 0, data_at - name_end);
    if (length != 0)
        memcpy(buf_ + data_at, data, length);
    memset(buf_ + data_at + length, 0, end - data_at - length);
    size_ = end;
    count_++;
    return 0;
}

bool entry_list::next_in(std::string_view bytes, size_t &offset, entry &out)
{
    if (offset + HEADER > bytes.size())
        return false;
    const char *p = bytes.data() + offset;
    int32_t kind;
    memcpy(&kind, p, 4);
    uint32_t name_len = load_u32(p + 4);
    uint32_t length = load_u32(p + 8);
    // The sum is made in size_t so that a huge name_len cannot wrap it; both lengths are checked
    // before anything past the header is used.
    size_t data_at = pad8(offset + HEADER + (size_t)name_len + 1);
    size_t end = pad8(data_at + length);
    if (name_len > MAX_NAME || end > bytes.size())
        return false;
    out.name = std::string_view(p + HEADER, name_len);
    out.kind = kind;
    out.data = length != 0 ? bytes.data() + data_at : nullptr;
    out.length = length;
    offset = end;
    return true;
}

bool entry_list::valid(std::string_view bytes, uint32_t count)
{
    uint32_t seen = 0;
    size_t offset = 0;
    entry e;
    while (offset < bytes.size()) {
        size_t at = offset;
        if (!next_in(bytes, offset, e) || bytes[at + HEADER + e.name.size()] != '\0' ||
            memchr(e.name.data(), '\0', e.name.size()) != nullptr)
            return false;
        seen++;
    }
    return seen == count;
}

bool entry_list::adopt(std::string_view bytes, uint32_t count)
{
    // Emptied first, so that a refused buffer leaves an empty list and reserve_more() counts from
    // zero. The old allocation stays for reuse.
    size_ = 0;
    count_ = 0;
    if (!valid(bytes, count) || !reserve_more(bytes.size()))
        return false;
    if (!bytes.empty())
        memcpy(buf_, bytes.data(), bytes.size());
    size_ = bytes.size();
    count_ = count;
    return true;
}

}  // namespace kestore
