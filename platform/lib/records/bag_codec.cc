// Encoding and decoding of records by their descriptor, and the release of
// what decoding allocated.
//
// Encoded form (integers unsigned):
//   header   one byte 1 (the format), then 4 bytes little-endian: the hash of
//            the record name followed by its named schema, so that data of
//            another record or another schema is refused;
//   fields   in schema order, each by its type code:
//     s        varint n: 0 for NULL, else the text's length + 1; then the text
//              without its NUL
//     b        one byte, 0 or 1 (any other value of the structure encodes as 1)
//     C        one byte
//     D e PD   varint, at most 5 bytes, below 2^32
//     H        varint, at most 10 bytes
//     16x%s N  the 16 or 4 address bytes as stored
//     p(T)     one byte, 0 when absent, 1 followed by the value
//     a(T)     varint count, then the elements
//     $n       the value of sub-type n in place (a structure: its fields)
//   varint   7 bits per byte, least significant group first, high bit set on
//            every byte but the last.
// Nothing may follow the record.
//
// The decoder never reads outside its input nor writes outside the structure
// and the blocks it allocates; a text is at most MAX_TEXT bytes, an array at
// most MAX_COUNT elements and never more than the remaining input could hold,
// and one decode allocates at most MAX_DECODE_BYTES. On any failure what was
// allocated is freed and the structure is left zeroed.
#include <stdlib.h>
#include <string.h>

#include "bag.h"
#include "bag_program.h"

using bag_program::field_def;
using bag_program::kind;
using bag_program::slot;
using bag_program::type_def;

namespace {

// Walks the field definitions that program_for derives from a descriptor to turn a structure into
// bytes, bytes into a structure, or to free what a structure points at. The encoder, free_fields
// and the decoder recurse over the same definitions, with value_kind settling scalar types.
// Encoding runs twice, first to measure and check, then to write into a buffer of that size.
// Decoding zeroes the structure first and attaches each block before a later step can fail, which
// lets free_fields clean up a partial result.
constexpr uint8_t FORMAT = 1;
constexpr size_t HEADER = 5;
constexpr uint64_t MAX_TEXT = 16u << 20;
constexpr uint64_t MAX_COUNT = 16u << 20;
// The budget covers the sum of one whole decode, not a single block. Encoding has no such total,
// so bag_decode can refuse a record that bag_encode accepted.
constexpr uint64_t MAX_DECODE_BYTES = 256u << 20;

// Copying through memcpy keeps the access defined whatever the alignment or declared type of the
// field at that offset.
template <typename T>
T load(const uint8_t *p)
{
    T v;
    memcpy(&v, p, sizeof(v));
    return v;
}

template <typename T>
void store(uint8_t *p, T v)
{
    memcpy(p, &v, sizeof(v));
}

// The kind a value is read and written as: a numbered scalar type is its
// scalar.
kind value_kind(const slot &s)
{
    // A ref to a structure stays a ref, which the callers take as the sign to recurse.
    if (s.k == kind::ref && s.type->scalar)
        return s.type->scalar_kind;
    return s.k;
}

// --- encoding -------------------------------------------------------------

// Counts when buf is NULL, writes otherwise.
struct writer {
    uint8_t *buf = nullptr;
    size_t n = 0;

    void byte(uint8_t b)
    {
        if (buf != nullptr)
            buf[n] = b;
        ++n;
    }
    void bytes(const void *p, size_t len)
    {
        if (buf != nullptr && len > 0)
            memcpy(buf + n, p, len);
        n += len;
    }
    void varint(uint64_t v)
    {
        // 300 goes out as 0xAC 0x02: the low seven bits 0x2C with the high bit set, then 300 >> 7
        // = 2. Zero skips the loop and still takes one byte.
        while (v >= 0x80) {
            byte(uint8_t(v) | 0x80);
            v >>= 7;
        }
        byte(uint8_t(v));
    }
};

// Keeps no state beyond the writer and branches only on the structure and its type definitions, so
// both passes of bag_encode take the same path as long as the structure does not change.
class encoder {
public:
    explicit encoder(writer &w) : w_(w) {}

    ekkono fields(const type_def &t, const uint8_t *base)
    {
        for (const field_def &f : t.fields) {
            ekkono rc = field(f, base);
            if (rc != 0)
                return rc;
        }
        return 0;
    }

    ekkono value(const slot &s, const uint8_t *p)
    {
        switch (value_kind(s)) {
        case kind::text: return text(load<const char *>(p));
        case kind::boolean: w_.byte(load<uint32_t>(p) != 0 ? 1 : 0); return 0;
        case kind::u8: w_.byte(*p); return 0;
        case kind::u32:
        case kind::enumeration:
        case kind::marked_u32: w_.varint(load<uint32_t>(p)); return 0;
        case kind::u64: w_.varint(load<uint64_t>(p)); return 0;
        case kind::addr16: w_.bytes(p, 16); return 0;
        case kind::addr4: w_.bytes(p, 4); return 0;
        case kind::ref: return fields(*s.type, p);
        default: return BAG_ERR_BAD_DESCRIPTOR;
        }
    }

private:
    writer &w_;

    ekkono text(const char *s)
    {
        if (s == nullptr) {
            w_.varint(0);
            return 0;
        }
        size_t len = strnlen(s, MAX_TEXT + 1);
        if (len > MAX_TEXT)
            return BAG_ERR_TOO_LARGE;
        // The added 1 keeps NULL and empty apart: NULL is 0, "" is 1, and "ab" is 3 followed by
        // two bytes.
        w_.varint(len + 1);
        w_.bytes(s, len);
        return 0;
    }

    ekkono field(const field_def &f, const uint8_t *base)
    {
        if (f.k == kind::pointer) {
            const uint8_t *target = load<const uint8_t *>(base + f.offset);
            w_.byte(target != nullptr ? 1 : 0);
            return target != nullptr ? value(f.value, target) : 0;
        }
        if (f.k == kind::array) {
            uint32_t count = load<uint32_t>(base + f.offset);
            const uint8_t *items = load<const uint8_t *>(base + f.items_offset);
            if (count > MAX_COUNT)
                return BAG_ERR_TOO_LARGE;
            // A null list is accepted only with a count of zero; otherwise the loop below would
            // read through null.
            if (count > 0 && items == nullptr)
                return BAG_ERR_NULL_ARRAY;
            w_.varint(count);
            const uint64_t stride = bag_program::slot_size(f.value);
            for (uint32_t i = 0; i < count; ++i) {
                ekkono rc = value(f.value, items + i * stride);
                if (rc != 0)
                    return rc;
            }
            return 0;
        }
        return value(f.value, base + f.offset);
    }
};

// --- releasing ------------------------------------------------------------

void free_fields(const type_def &t, uint8_t *base);

// Releases what a value points at but not the memory holding the value, which belongs to the
// enclosing structure, pointer block or array.
void free_value(const slot &s, uint8_t *p)
{
    kind k = value_kind(s);
    if (k == kind::text) {
        free(load<char *>(p));
        store<char *>(p, nullptr);
    } else if (k == kind::ref) {
        free_fields(*s.type, p);
    }
}

bool holds_indirections(const slot &s)
{
    kind k = value_kind(s);
    return k == kind::text || k == kind::ref;
}

void free_fields(const type_def &t, uint8_t *base)
{
    for (const field_def &f : t.fields) {
        if (f.k == kind::pointer) {
            uint8_t *target = load<uint8_t *>(base + f.offset);
            if (target != nullptr) {
                // Inner blocks go first, because their addresses are stored inside the block freed
                // next.
                free_value(f.value, target);
                free(target);
            }
            store<uint8_t *>(base + f.offset, nullptr);
        } else if (f.k == kind::array) {
            uint32_t count = load<uint32_t>(base + f.offset);
            uint8_t *items = load<uint8_t *>(base + f.items_offset);
            if (items != nullptr && holds_indirections(f.value)) {
                const uint64_t stride = bag_program::slot_size(f.value);
                for (uint32_t i = 0; i < count; ++i)
                    free_value(f.value, items + i * stride);
            }
            free(items);
            // With count and pointer cleared, a second release of the same structure finds nothing
            // to free.
            store<uint32_t>(base + f.offset, 0);
            store<uint8_t *>(base + f.items_offset, nullptr);
        } else {
            free_value(f.value, base + f.offset);
        }
    }
}

// --- decoding -------------------------------------------------------------

class reader {
public:
    reader(const uint8_t *p, size_t len) : p_(p), end_(p + len) {}

    size_t remaining() const { return size_t(end_ - p_); }

    ekkono byte(uint8_t &b)
    {
        if (p_ == end_)
            return BAG_ERR_TRUNCATED;
        b = *p_++;
        return 0;
    }

    ekkono bytes(void *out, size_t len)
    {
        if (remaining() < len)
            return BAG_ERR_TRUNCATED;
        memcpy(out, p_, len);
        p_ += len;
        return 0;
    }

    // Does no bounds check: the caller must have compared `len` with remaining() first, as text()
    // does.
    const uint8_t *take(size_t len)
    {
        const uint8_t *start = p_;
        p_ += len;
        return start;
    }

    // A varint of at most `bits` significant bits.
    ekkono varint(uint64_t &v, unsigned bits)
    {
        v = 0;
        for (unsigned shift = 0;; shift += 7) {
            uint8_t b;
            ekkono rc = byte(b);
            if (rc != 0)
                return rc;
            uint64_t group = b & 0x7f;
            // The last group may carry only the bits that are left. For 32 bits the fifth byte has
            // shift 28 and 4 bits of room, so a group above 15 is refused, and a sixth byte has
            // shift 35 and is refused whatever its value. Padded forms within that length pass:
            // 0x80 0x00 reads as 0.
            if (shift >= bits || (bits - shift < 7 && (group >> (bits - shift)) != 0))
                return BAG_ERR_MALFORMED;
            v |= group << shift;
            if ((b & 0x80) == 0)
                return 0;
        }
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// Serves one decode, since `allocated_` only grows. It frees nothing on error; bag_decode releases
// whatever was attached to the structure by then.
class decoder {
public:
    explicit decoder(reader &r) : r_(r) {}

    ekkono fields(const type_def &t, uint8_t *base)
    {
        for (const field_def &f : t.fields) {
            ekkono rc = field(f, base);
            if (rc != 0)
                return rc;
        }
        return 0;
    }

private:
    reader &r_;
    uint64_t allocated_ = 0;

    void *allocate(uint64_t size)
    {
        // `allocated_` stays at or below the limit, so the subtraction cannot wrap, while adding
        // `size` to it first could.
        if (size > MAX_DECODE_BYTES - allocated_)
            return nullptr;
        allocated_ += size;
        // Zeroed memory matters for cleanup: pointers in parts not yet decoded read as null, and
        // the byte after a copied text is already its NUL.
        return calloc(1, size_t(size));
    }

    ekkono flag(uint8_t &b)
    {
        ekkono rc = r_.byte(b);
        return rc != 0 ? rc : b > 1 ? BAG_ERR_MALFORMED : 0;
    }

    ekkono text(uint8_t *p)
    {
        uint64_t n;
        ekkono rc = r_.varint(n, 64);
        if (rc != 0 || n == 0)
            return rc;
        const uint64_t len = n - 1;
        if (len > MAX_TEXT)
            return BAG_ERR_TOO_LARGE;
        if (len > r_.remaining())
            return BAG_ERR_TRUNCATED;
        const uint8_t *src = r_.take(size_t(len));
        // An embedded NUL would end the text early for C readers, and encoding it again would drop
        // the rest.
        if (memchr(src, '\0', size_t(len)) != nullptr)
            return BAG_ERR_MALFORMED;
        char *copy = static_cast<char *>(allocate(len + 1));
        if (copy == nullptr)
            return allocated_ + len + 1 > MAX_DECODE_BYTES ? BAG_ERR_TOO_LARGE : BAG_ERR_NOMEM;
        memcpy(copy, src, size_t(len));
        store<char *>(p, copy);
        return 0;
    }

    ekkono value(const slot &s, uint8_t *p)
    {
        uint64_t v;
        uint8_t b;
        ekkono rc;
        switch (value_kind(s)) {
        case kind::text: return text(p);
        case kind::boolean:
            if ((rc = flag(b)) == 0)
                store<uint32_t>(p, b);
            return rc;
        case kind::u8: return r_.byte(*p);
        case kind::u32:
        case kind::enumeration:
        case kind::marked_u32:
            if ((rc = r_.varint(v, 32)) == 0)
                store<uint32_t>(p, uint32_t(v));
            return rc;
        case kind::u64:
            if ((rc = r_.varint(v, 64)) == 0)
                store<uint64_t>(p, v);
            return rc;
        case kind::addr16: return r_.bytes(p, 16);
        case kind::addr4: return r_.bytes(p, 4);
        case kind::ref: return fields(*s.type, p);
        default: return BAG_ERR_BAD_DESCRIPTOR;
        }
    }

    ekkono pointer(const field_def &f, uint8_t *base)
    {
        uint8_t present;
        ekkono rc = flag(present);
        if (rc != 0 || present == 0)
            return rc;
        const uint64_t size = bag_program::slot_size(f.value);
        uint8_t *target = static_cast<uint8_t *>(allocate(size));
        if (target == nullptr)
            return BAG_ERR_NOMEM;
        // Attached before its content is decoded, so a failure inside value() leaves the block
        // reachable for free_fields.
        store<uint8_t *>(base + f.offset, target);
        return value(f.value, target);
    }

    ekkono array(const field_def &f, uint8_t *base)
    {
        uint64_t count;
        ekkono rc = r_.varint(count, 32);
        if (rc != 0 || count == 0)
            return rc;
        if (count > MAX_COUNT)
            return BAG_ERR_TOO_LARGE;
        // Checked before allocating, so a few input bytes cannot claim a large block. With 10
        // bytes left and elements of at least 2, counts up to 5 pass and 6 is refused. The divisor
        // must not be zero.
        if (count > r_.remaining() / bag_program::slot_min_wire(f.value))
            return BAG_ERR_TRUNCATED;
        const uint64_t stride = bag_program::slot_size(f.value);
        // Testing the budget here separates the two failures: a null from allocate() below then
        // means calloc itself failed.
        if (count * stride > MAX_DECODE_BYTES - allocated_)
            return BAG_ERR_TOO_LARGE;
        uint8_t *items = static_cast<uint8_t *>(allocate(count * stride));
        if (items == nullptr)
            return BAG_ERR_NOMEM;
        // Pointer and count are stored before the elements, so after a failure midway free_fields
        // can walk the whole array; elements not reached are zero and release nothing.
        store<uint8_t *>(base + f.items_offset, items);
        store<uint32_t>(base + f.offset, uint32_t(count));
        for (uint64_t i = 0; i < count; ++i)
            if ((rc = value(f.value, items + i * stride)) != 0)
                return rc;
        return 0;
    }

    ekkono field(const field_def &f, uint8_t *base)
    {
        if (f.k == kind::pointer)
            return pointer(f, base);
        if (f.k == kind::array)
            return array(f, base);
        return value(f.value, base + f.offset);
    }
};

ekkono header_check(reader &r, uint32_t wire_id)
{
    uint8_t head[HEADER];
    ekkono rc = r.bytes(head, HEADER);
    if (rc != 0)
        return rc;
    if (head[0] != FORMAT)
        return BAG_ERR_MALFORMED;
    // Bytes 78 56 34 12 give 0x12345678. The casts come first because shifting a promoted int by
    // 24 could reach its sign bit.
    uint32_t id = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
    return id == wire_id ? 0 : BAG_ERR_WRONG_RECORD;
}

void write_header(writer &w, uint32_t wire_id)
{
    w.byte(FORMAT);
    for (int i = 0; i < 4; ++i)
        w.byte(uint8_t(wire_id >> (8 * i)));
}

}  // namespace

ekkono bag_encoded_record_id(const void *data, uint32_t length, uint32_t *id)
{
    if (id == nullptr || (data == nullptr && length > 0))
        return BAG_ERR_INVALID_ARG;
    *id = 0;
    if (length < HEADER)
        return BAG_ERR_TRUNCATED;
    const uint8_t *head = static_cast<const uint8_t *>(data);
    if (head[0] != FORMAT)
        return BAG_ERR_MALFORMED;
    *id = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
    return 0;
}

ekkono bag_encode(uint8_t **data, uint32_t *length, const void *structure, const bag_descriptor_td *descriptor)
{
    if (data == nullptr || length == nullptr || structure == nullptr)
        return BAG_ERR_INVALID_ARG;
    *data = nullptr;
    *length = 0;
    const bag_program::program *prog;
    ekkono rc = bag_program::program_for(descriptor, &prog);
    if (rc != 0)
        return rc;
    const uint8_t *base = static_cast<const uint8_t *>(structure);

    writer counter;
    write_header(counter, prog->wire_id);
    if ((rc = encoder(counter).fields(*prog->root, base)) != 0)
        return rc;
    if (counter.n > UINT32_MAX)
        return BAG_ERR_TOO_LARGE;

    // Never a zero-byte request, since the header alone takes HEADER bytes. On success the block
    // passes to the caller.
    writer out{static_cast<uint8_t *>(malloc(counter.n)), 0};
    if (out.buf == nullptr)
        return BAG_ERR_NOMEM;
    write_header(out, prog->wire_id);
    // The result is ignored because the first pass already ran the same checks. The structure must
    // not change between the passes, as writes are not checked against the measured size.
    encoder(out).fields(*prog->root, base);
    *data = out.buf;
    *length = uint32_t(out.n);
    return 0;
}

ekkono bag_decode(const void *data, uint32_t length, void *structure, const bag_descriptor_td *descriptor)
{
    if (structure == nullptr || (data == nullptr && length > 0))
        return BAG_ERR_INVALID_ARG;
    const bag_program::program *prog;
    ekkono rc = bag_program::program_for(descriptor, &prog);
    if (rc != 0)
        return rc;
    uint8_t *base = static_cast<uint8_t *>(structure);
    // Must precede decoding, or the cleanup below would free stale pointers. Old contents are
    // overwritten, not freed, so a structure decoded earlier needs bag_free_indirections first.
    memset(base, 0, size_t(prog->root->size));

    reader r(static_cast<const uint8_t *>(data), length);
    rc = header_check(r, prog->wire_id);
    if (rc == 0)
        rc = decoder(r).fields(*prog->root, base);
    if (rc == 0 && r.remaining() != 0)
        rc = BAG_ERR_MALFORMED;
    if (rc != 0) {
        free_fields(*prog->root, base);
        // free_fields clears only pointers and array counts; this also wipes scalars decoded
        // before the failure.
        memset(base, 0, size_t(prog->root->size));
    }
    return rc;
}

void bag_free_indirections(void *structure, const bag_descriptor_td *descriptor)
{
    const bag_program::program *prog;
    // A descriptor that program_for refuses leaves the structure untouched, with nothing freed.
    if (structure == nullptr || bag_program::program_for(descriptor, &prog) != 0)
        return;
    free_fields(*prog->root, static_cast<uint8_t *>(structure));
}
