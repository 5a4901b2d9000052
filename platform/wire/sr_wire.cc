// Byte writer and reader of platform messages.
#include "sr_wire.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>

namespace {

constexpr size_t HUGE_PAGE_BYTES = 2u << 20;

// Gives `advice` for the whole huge pages that lie in [begin, end).
void advise_whole_huge_pages(uintptr_t begin, uintptr_t end, int advice)
{
    // Rounding inwards leaves a huge page only partly inside the range untouched, since its other
    // bytes may belong to someone else. For begin 0x300000 and end 0x900000 the advice covers
    // 0x400000 to 0x800000, two pages.
    uintptr_t from = (begin + HUGE_PAGE_BYTES - 1) & ~(uintptr_t)(HUGE_PAGE_BYTES - 1);
    uintptr_t to = end & ~(uintptr_t)(HUGE_PAGE_BYTES - 1);
    if (to > from)
        (void)madvise((void *)from, to - from, advice);
}

}  // namespace

void *sr_buffer_realloc(void *p, size_t used, size_t size)
{
    // From 4 MB up, a block holds at least one whole huge page however malloc aligns it.
    if (size < 2 * HUGE_PAGE_BYTES)
        return realloc(p, size);
    void *out = malloc(size);
    if (out == nullptr)
        return nullptr;
    // Asked before anything is written to it.
    advise_whole_huge_pages((uintptr_t)out, (uintptr_t)out + size, MADV_HUGEPAGE);
    if (p != nullptr)
        memcpy(out, p, std::min(used, size));
    free(p);
    return out;
}

void sr_buffer_release(const void *begin, const void *end)
{
    advise_whole_huge_pages((uintptr_t)begin, (uintptr_t)end, MADV_DONTNEED);
}

// --- Writer ----------------------------------------------------------------------

sr_writer::sr_writer()
{
    // With only the header room counted, this asks for 12 + 256 = 268 bytes.
    grow(256);
}

sr_writer::~sr_writer()
{
    free(buf_);
}

sr_writer::sr_writer(sr_writer &&other) noexcept : buf_(other.buf_), size_(other.size_), cap_(other.cap_)
{
    other.buf_ = nullptr;
    other.size_ = SR_FRAME_HEADER_SIZE;
    other.cap_ = 0;
}

sr_writer &sr_writer::operator=(sr_writer &&other) noexcept
{
    if (this != &other) {
        free(buf_);
        buf_ = other.buf_;
        size_ = other.size_;
        cap_ = other.cap_;
        other.buf_ = nullptr;
        other.size_ = SR_FRAME_HEADER_SIZE;
        other.cap_ = 0;
    }
    return *this;
}

void sr_writer::grow(size_t more)
{
    // Doubling keeps many small appends cheap, while one large append gets what it needs: capacity
    // 268, size 200 and 1000 more give 1200, not 536.
    size_t want = std::max(cap_ * 2, size_ + more);
    want = std::max<size_t>(want, 256);
    auto *p = static_cast<uint8_t *>(sr_buffer_realloc(buf_, size_, want));
    if (p == nullptr)
        abort();  // as operator new would on exhaustion
    buf_ = p;
    cap_ = want;
}

void sr_writer::reserve(size_t payload_bytes)
{
    // Counts the whole payload from its start, not bytes on top of what is already written.
    size_t want = SR_FRAME_HEADER_SIZE + payload_bytes;
    if (want > cap_)
        grow(want - size_);
}

void sr_writer::str(std::string_view s)
{
    u32((uint32_t)s.size());
    put(s.data(), s.size());
}

void sr_writer::blob(const void *data, size_t len)
{
    u32((uint32_t)len);
    put(data, len);
}

size_t sr_writer::mark_u32()
{
    // An offset from the start of the frame, not a pointer, because later writes may move the
    // buffer. In an empty payload it is 12.
    size_t at = size_;
    u32(0);
    return at;
}

void sr_writer::patch_u32(size_t mark, uint32_t v)
{
    v = sr_to_le(v);
    memcpy(buf_ + mark, &v, 4);
}

const uint8_t *sr_writer::seal(uint16_t service, uint16_t operation, uint32_t request_id)
{
    // The length word does not count itself: a 20-byte payload makes size_ 32 and length 28.
    uint32_t length = sr_to_le((uint32_t)(size_ - 4));
    service = sr_to_le(service);
    operation = sr_to_le(operation);
    request_id = sr_to_le(request_id);
    memcpy(buf_, &length, 4);
    memcpy(buf_ + 4, &service, 2);
    memcpy(buf_ + 6, &operation, 2);
    memcpy(buf_ + 8, &request_id, 4);
    return buf_;
}

// --- Reader ----------------------------------------------------------------------

bool sr_reader::raw(void *out, size_t len)
{
    if (len == 0)
        return !failed_;
    // A refused read leaves both out and the position unchanged.
    if (failed_ || (size_t)(end_ - p_) < len) {
        failed_ = true;
        return false;
    }
    memcpy(out, p_, len);
    p_ += len;
    return true;
}

uint32_t sr_reader::count(size_t min_item_bytes)
{
    uint32_t n = u32();
    // The product is taken in 64 bits: 0x40000000 items of 8 bytes would come to 0 in 32 bits and
    // pass.
    if (failed_ || (min_item_bytes != 0 && (uint64_t)n * min_item_bytes > (uint64_t)(end_ - p_))) {
        failed_ = true;
        return 0;
    }
    return n;
}
