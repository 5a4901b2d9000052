// Configuration values (tuples). See kestore_tuple.h.
#include "kestore_tuple.h"

#include <string.h>

namespace kestore {

// Encodes and decodes the tagged byte form of tuples, and moves values between it and printf-like
// argument lists. Reading goes through tuple_reader::next: tuple_valid runs it to the end as a
// check, then tuple_unpack runs a fresh reader in step with the format. Packing feeds each
// argument to a tuple_writer. Both directions step through the format with next_conversion, so
// they accept the same conversions.
static uint32_t load_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_u32(std::string &out, uint32_t v)
{
    char b[4] = {(char)(v & 0xff), (char)(v >> 8 & 0xff), (char)(v >> 16 & 0xff), (char)(v >> 24 & 0xff)};
    out.append(b, 4);
}

int tuple_reader::next(tuple_field &field)
{
    if (p_ == end_)
        return 0;
    // Clears what the previous call left, so an absent field carries no stale number or text.
    field = tuple_field{};
    switch (*p_++) {
    case TUPLE_ABSENT:
        return 1;
    case TUPLE_NUMBER:
        if (end_ - p_ < 4)
            return -1;
        field.tag = TUPLE_NUMBER;
        field.number = load_u32(p_);
        p_ += 4;
        return 1;
    case TUPLE_TEXT: {
        if (end_ - p_ < 4)
            return -1;
        uint32_t len = load_u32(p_);
        p_ += 4;
        // The sum is 64-bit so that a length of 0xffffffff asks for 4294967296 bytes instead of
        // wrapping to 0. The size test comes first because p_[len] may be read only once it is
        // known to fit.
        if ((uint64_t)(end_ - p_) < (uint64_t)len + 1 || p_[len] != '\0' || memchr(p_, '\0', len) != nullptr)
            return -1;
        field.tag = TUPLE_TEXT;
        field.text = std::string_view((const char *)p_, len);
        p_ += len + 1;
        return 1;
    }
    default:
        return -1;
    }
}

// An empty tuple is valid: the first next() already returns 0.
bool tuple_valid(const uint8_t *data, uint32_t length)
{
    tuple_reader r(data, length);
    tuple_field f;
    int rc;
    while ((rc = r.next(f)) == 1) {
    }
    return rc == 0;
}

void tuple_writer::number(uint32_t value)
{
    bytes_ += (char)TUPLE_NUMBER;
    put_u32(bytes_, value);
}

void tuple_writer::text(std::string_view value)
{
    // A text cannot carry a NUL of its own: it ends at the first one.
    value = value.substr(0, value.find('\0'));
    bytes_ += (char)TUPLE_TEXT;
    put_u32(bytes_, (uint32_t)value.size());
    bytes_.append(value);
    bytes_ += '\0';
}

// Steps through a format of "%d", "%u" and "%s" conversions; anything else
// in it is refused so that a wrong format cannot misread the arguments.
static int next_conversion(const char *&f)
{
    if (f[0] == '\0')
        return 0;
    // A lone "%" at the end is refused too, since f[1] is then the terminating NUL.
    if (f[0] != '%' || (f[1] != 'd' && f[1] != 'u' && f[1] != 's'))
        return -1;
    int c = f[1];
    f += 2;
    return c;
}

// Texts are handed out as pointers into tuple->data and last only as long as it does. On a type
// mismatch, earlier destinations are already written but the mask is not.
ekkono tuple_unpack(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, va_list args)
{
    if (tuple == nullptr || format == nullptr || (tuple->data == nullptr && tuple->length != 0))
        return KESTORE_ERR_NO_REQUEST;
    if (!tuple_valid(tuple->data, tuple->length))
        return KESTORE_ERR_TUPLE;
    tuple_reader r(tuple->data, tuple->length);
    uint32_t present = 0;
    const char *f = format;
    for (uint32_t i = 0;; i++) {
        int conv = next_conversion(f);
        if (conv == 0)
            break;
        if (conv < 0)
            return KESTORE_ERR_TUPLE;
        tuple_field field;
        // A tuple shorter than the format reads as absent from there on; fields beyond the format
        // are ignored.
        bool have = r.next(field) == 1;
        if (conv == 's') {
            // The argument is taken even for an absent field, or later conversions would get the
            // wrong pointers.
            const char **dst = va_arg(args, const char **);
            if (!have || field.tag == TUPLE_ABSENT)
                continue;
            if (field.tag != TUPLE_TEXT)
                return KESTORE_ERR_TUPLE;
            if (dst != nullptr)
                *dst = field.text.data();
        } else if (conv == 'd') {
            int32_t *dst = va_arg(args, int32_t *);
            if (!have || field.tag == TUPLE_ABSENT)
                continue;
            if (field.tag != TUPLE_NUMBER)
                return KESTORE_ERR_TUPLE;
            if (dst != nullptr)
                *dst = (int32_t)field.number;
        } else {
            uint32_t *dst = va_arg(args, uint32_t *);
            if (!have || field.tag == TUPLE_ABSENT)
                continue;
            if (field.tag != TUPLE_NUMBER)
                return KESTORE_ERR_TUPLE;
            if (dst != nullptr)
                *dst = field.number;
        }
        // With "%d%s%u" and an absent text the mask is 1 | 4 = 5. Fields from index 32 on are
        // stored but have no bit.
        if (i < 32)
            present |= 1u << i;
    }
    if (mask != nullptr)
        *mask = present;
    return 0;
}

ekkono tuple_pack(std::string &out, uint32_t present, const char *format, va_list args)
{
    tuple_writer w;
    const char *f = format;
    for (uint32_t i = 0;; i++) {
        int conv = next_conversion(f);
        if (conv == 0)
            break;
        if (conv < 0)
            return KESTORE_ERR_TUPLE;
        // Fields from index 32 on have no bit and are packed as absent.
        bool here = i < 32 && (present & (1u << i)) != 0;
        if (conv == 's') {
            const char *text = va_arg(args, const char *);
            if (here && text != nullptr)
                w.text(text);
            else
                w.absent();
        } else {
            uint32_t v = conv == 'd' ? (uint32_t)va_arg(args, int) : va_arg(args, unsigned int);
            if (here)
                w.number(v);
            else
                w.absent();
        }
    }
    // Reached only when the whole format was accepted, so a refused one leaves the caller's string
    // unchanged.
    out = w.take();
    return 0;
}

}  // namespace kestore
