// Field writer and reader for the store's message payloads: integers
// little-endian, strings and blobs with a 32-bit length. Every read is
// bounds-checked; the first failure sticks, so a caller checks once at the
// end of a message.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

namespace kestore {

class wire_writer {
public:
    explicit wire_writer(std::string &out) : out_(out) {}
    void u8(uint8_t v) { out_ += (char)v; }
    void u32(uint32_t v)
    {
        char b[4] = {(char)(v & 0xff), (char)(v >> 8 & 0xff), (char)(v >> 16 & 0xff), (char)(v >> 24 & 0xff)};
        out_.append(b, 4);
    }
    void i32(int32_t v) { u32((uint32_t)v); }
    void str(std::string_view s)
    {
        u32((uint32_t)s.size());
        out_.append(s);
    }
    std::string &buffer() { return out_; }

private:
    std::string &out_;
};

class wire_reader {
public:
    wire_reader(const char *data, size_t length) : p_(data), end_(data + length) {}
    explicit wire_reader(std::string_view s) : wire_reader(s.data(), s.size()) {}

    uint8_t u8()
    {
        if (!need(1))
            return 0;
        return (uint8_t)*p_++;
    }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        const unsigned char *q = (const unsigned char *)p_;
        p_ += 4;
        return (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16 | (uint32_t)q[3] << 24;
    }
    int32_t i32() { return (int32_t)u32(); }
    std::string_view str()
    {
        uint32_t n = u32();
        if (!need(n))
            return {};
        std::string_view s(p_, n);
        p_ += n;
        return s;
    }
    bool ok() const { return ok_; }
    bool at_end() const { return ok_ && p_ == end_; }
    void fail() { ok_ = false; }

private:
    bool need(size_t n)
    {
        if (!ok_ || (size_t)(end_ - p_) < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const char *p_;
    const char *end_;
    bool ok_ = true;
};

}  // namespace kestore
