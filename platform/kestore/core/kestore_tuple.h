// Configuration values (tuples): their encoding, reading and building.
//
// A tuple is a run of fields, each one tag byte followed by its value:
// absent (nothing), a 32-bit number (4 bytes, little-endian), or a text
// (32-bit little-endian length, the bytes, a NUL). Texts hold no NUL of
// their own, so a reader can hand out pointers into the encoding.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "kestore.h"

namespace kestore {

enum tuple_tag : uint8_t { TUPLE_ABSENT = 0, TUPLE_NUMBER = 1, TUPLE_TEXT = 2 };

struct tuple_field {
    tuple_tag tag = TUPLE_ABSENT;
    uint32_t number = 0;
    std::string_view text;  // without the NUL, which follows it
};

class tuple_reader {
public:
    tuple_reader(const uint8_t *data, uint32_t length) : p_(data), end_(data + length) {}
    // 1: a field was read; 0: the end; -1: the encoding is malformed.
    int next(tuple_field &field);

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

bool tuple_valid(const uint8_t *data, uint32_t length);

class tuple_writer {
public:
    void number(uint32_t value);
    void text(std::string_view value);
    void absent() { bytes_ += (char)TUPLE_ABSENT; }
    const std::string &bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// The work of tuple_unpack_mask.
ekkono tuple_unpack(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, va_list args);
// Builds a tuple from `format` ("%d", "%u", "%s") and one argument per
// conversion; a field whose bit is clear in `present` is absent.
ekkono tuple_pack(std::string &out, uint32_t present, const char *format, va_list args);

}  // namespace kestore
