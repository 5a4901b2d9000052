// Lists and datalists. See kestore_list.h.
#include "kestore_list.h"

#include <string.h>

namespace kestore {

namespace {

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

ekkono entry_list::add(std::string_view name, int32_t kind, const void *data, uint32_t length)
{
    if (name.size() > MAX_NAME || name.find('\0') != std::string_view::npos || (data == nullptr && length != 0))
        return KESTORE_ERR_NO_REQUEST;
    size_t start = bytes_.size();
    size_t data_at = pad8(start + HEADER + name.size() + 1);
    size_t end = pad8(data_at + length);
    bytes_.resize(end, '\0');
    char *p = bytes_.data() + start;
    uint32_t name_len = (uint32_t)name.size();
    memcpy(p, &kind, 4);
    memcpy(p + 4, &name_len, 4);
    memcpy(p + 8, &length, 4);
    memcpy(p + HEADER, name.data(), name.size());
    if (length != 0)
        memcpy(bytes_.data() + data_at, data, length);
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

bool entry_list::adopt(std::string &&bytes, uint32_t count)
{
    if (!valid(bytes, count)) {
        bytes_.clear();
        count_ = 0;
        return false;
    }
    bytes_ = std::move(bytes);
    count_ = count;
    return true;
}

}  // namespace kestore
