// Byte writer and reader of the platform's messages.
//
// Every message crossing a platformd socket is a frame whose payload is
// written field by field with sr_writer and read back with sr_reader:
// integers little-endian, strings and blobs as a u32 length then the bytes.
// A message's layout lives in its field list (sr_codec.h, beside its
// protocol header); nothing else writes or reads its fields.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>
#include <string_view>

// --- Frames -----------------------------------------------------------------------
enum : uint32_t {
    SR_FRAME_HEADER_SIZE = 12,
    // Bytes after the length word: room for one batch of a few hundred
    // thousand items each way.
    SR_FRAME_MAX_LENGTH = 64u << 20,
};
// Integers travel little-endian; a big-endian host swaps them.
template <class T> inline T sr_to_le(T v)
{
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1)
        return v;
    else if constexpr (sizeof(T) == 2)
        return (T)__builtin_bswap16((uint16_t)v);
    else if constexpr (sizeof(T) == 4)
        return (T)__builtin_bswap32((uint32_t)v);
    else
        return (T)__builtin_bswap64((uint64_t)v);
}

// Growth of a message buffer: like realloc, but only the first `used` bytes
// are kept. A buffer of several megabytes (a batch, a long list) is asked to
// be backed by huge pages where the kernel offers them on request, before
// anything is written to it: it is filled once from end to end, and touching
// it in 4 kB pages would cost a fault each. Returns null on exhaustion, with
// the old buffer left as it was.
void *sr_buffer_realloc(void *p, size_t used, size_t size);

// Gives back the memory of the whole 2 MB blocks that lie in [begin, end)
// of a buffer; they read as zeros after. For a big buffer read once from
// start to end (a batch's items as they are applied): what was read is not
// needed any more, and what the reader builds meanwhile takes its place
// rather than adding to it.
void sr_buffer_release(const void *begin, const void *end);

// --- Field writer ----------------------------------------------------------------
// Builds a payload in one growing buffer, with room kept in front for the
// frame header so that sending needs no copy. Reusable after clear().
class sr_writer {
public:
    sr_writer();
    ~sr_writer();
    sr_writer(const sr_writer &) = delete;
    sr_writer &operator=(const sr_writer &) = delete;
    sr_writer(sr_writer &&other) noexcept;
    sr_writer &operator=(sr_writer &&other) noexcept;

    void clear() { size_ = SR_FRAME_HEADER_SIZE; }
    // Drops what was written after the first payload_bytes.
    void truncate(size_t payload_bytes)
    {
        if (SR_FRAME_HEADER_SIZE + payload_bytes < size_)
            size_ = SR_FRAME_HEADER_SIZE + payload_bytes;
    }
    void reserve(size_t payload_bytes);

    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) { put_le(v); }
    void u32(uint32_t v) { put_le(v); }
    void u64(uint64_t v) { put_le(v); }
    void i32(int32_t v) { put_le((uint32_t)v); }
    void i64(int64_t v) { put_le((uint64_t)v); }
    // u32 length, then the bytes.
    void str(std::string_view s);
    void blob(const void *data, size_t len);
    // Bytes as they are, no length.
    void raw(const void *data, size_t len) { put(data, len); }

    // A u32 written now and filled in later (an item count known at the end).
    size_t mark_u32();
    void patch_u32(size_t mark, uint32_t v);

    const uint8_t *payload() const { return buf_ + SR_FRAME_HEADER_SIZE; }
    size_t payload_size() const { return size_ - SR_FRAME_HEADER_SIZE; }

    // Writes the header in front of the payload; returns the whole frame.
    const uint8_t *seal(uint16_t service, uint16_t operation, uint32_t request_id);
    size_t frame_size() const { return size_; }
    // Whether the frame fits the bound every receiver enforces.
    bool fits_frame() const { return size_ - 4 <= SR_FRAME_MAX_LENGTH; }

private:
    template <class T> void put_le(T v)
    {
        v = sr_to_le(v);
        put(&v, sizeof(v));
    }
    void put(const void *data, size_t len)
    {
        if (len == 0)
            return;  // an empty view may carry no pointer at all
        if (cap_ - size_ < len)
            grow(len);
        memcpy(buf_ + size_, data, len);
        size_ += len;
    }
    void grow(size_t more);

    uint8_t *buf_ = nullptr;
    size_t size_ = SR_FRAME_HEADER_SIZE;
    size_t cap_ = 0;
};

// --- Field reader ------------------------------------------------------------------
// Reads a payload in place. A read past the end marks the reader failed and
// returns zero or an empty view; every later read fails too, so a decoder
// reads all its fields and checks ok() once before acting on them.
class sr_reader {
public:
    sr_reader() = default;
    sr_reader(const uint8_t *data, size_t len) : p_(data), end_(data + len) {}

    uint8_t u8() { return get_le<uint8_t>(); }
    uint16_t u16() { return get_le<uint16_t>(); }
    uint32_t u32() { return get_le<uint32_t>(); }
    uint64_t u64() { return get_le<uint64_t>(); }
    int32_t i32() { return (int32_t)get_le<uint32_t>(); }
    int64_t i64() { return (int64_t)get_le<uint64_t>(); }
    // A length-prefixed string or blob, as a view into the payload.
    std::string_view str()
    {
        uint32_t len = u32();
        if (failed_ || (size_t)(end_ - p_) < len) {
            failed_ = true;
            return {};
        }
        std::string_view s(reinterpret_cast<const char *>(p_), len);
        p_ += len;
        return s;
    }
    std::string_view blob() { return str(); }
    // Copies len bytes written with sr_writer::raw().
    bool raw(void *out, size_t len);
    // A u32 item count, refused (reader failed, 0 returned) when fewer than
    // count * min_item_bytes remain: a decoder may reserve for it safely.
    uint32_t count(size_t min_item_bytes);

    bool ok() const { return !failed_; }
    bool at_end() const { return !failed_ && p_ == end_; }
    size_t remaining() const { return failed_ ? 0 : (size_t)(end_ - p_); }
    void fail() { failed_ = true; }

private:
    template <class T> T get_le()
    {
        T v{};
        if (failed_ || (size_t)(end_ - p_) < sizeof(T)) {
            failed_ = true;
            return T{};
        }
        memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return sr_to_le(v);
    }

    const uint8_t *p_ = nullptr;
    const uint8_t *end_ = nullptr;
    bool failed_ = false;
};

