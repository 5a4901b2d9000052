// Test helpers that walk a record by its compile-time schema (bag_schema),
// independently of the record library's own reading of the descriptor:
// fill a structure with deterministic pseudo-random values, and compare two
// structures field by field, naming the first field that differs.
#pragma once
#include <stdint.h>
#include <string.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bag_schema.h"

namespace bag_model {

// xorshift64*: the same seed gives the same values on every run.
struct rng {
    // Must not be zero: the shifts and xors would then yield zero forever. The + 1 in the
    // constructor keeps seed 0 out of that state.
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        // The three steps update the state; the multiplication below scrambles only the returned
        // value and is not stored back.
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1 and uses up one draw; n must not be zero.
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }
};

// Owns every text and block the filler points a structure at.
struct arena {
    // A deque, because push_back leaves existing strings where they are. In a vector, growth could
    // move short strings and leave the c_str() pointers already handed out dangling.
    std::deque<std::string> texts;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;

    // The trailing () zeroes the block, so bytes no schema field covers, such as padding, have a
    // known value. A request for 0 bytes still gets one.
    uint8_t *block(size_t n)
    {
        blocks.emplace_back(new uint8_t[n == 0 ? 1 : n]());
        return blocks.back().get();
    }
};

class filler {
public:
    // Keeps a reference to the arena, which must outlive both the filler and the structures it
    // filled. Repeating a record takes the same seed, sparse flag and order of calls, since every
    // draw shifts the ones after it.
    filler(uint64_t seed, arena &a, bool sparse = false) : r_(seed), a_(a), sparse_(sparse) {}

    void fields(const bag_schema::type &t, uint8_t *base)
    {
        for (size_t i = 0; i < t.field_count; ++i)
            field(t.fields[i], base);
    }

private:
    rng r_;
    arena &a_;
    bool sparse_;   // more NULLs and empty arrays

    // T sets how many bytes are written, hence the explicit put<uint32_t> in scalar(). memcpy
    // avoids alignment and aliasing trouble at raw byte offsets.
    template <typename T>
    static void put(uint8_t *p, T v)
    {
        memcpy(p, &v, sizeof(v));
    }

    const char *text()
    {
        // Sparse mode draws only 0 or 1, so a text is NULL or empty. Otherwise each of those has
        // one chance in six, and the rest get 1 to 24 printable characters, 0x20 to 0x7e.
        uint32_t pick = r_.below(sparse_ ? 2 : 6);
        if (pick == 0)
            return nullptr;
        if (pick == 1)
            return "";
        std::string s;
        uint32_t len = 1 + r_.below(24);
        for (uint32_t i = 0; i < len; ++i)
            s += char(0x20 + r_.below(0x5f));
        a_.texts.push_back(s);
        return a_.texts.back().c_str();
    }

    void scalar(bag_schema::code c, const bag_schema::enumeration *values, uint8_t *p)
    {
        using bag_schema::code;
        switch (c) {
        case code::text: put(p, text()); break;
        case code::boolean: put<uint32_t>(p, r_.below(2)); break;
        case code::u8: *p = uint8_t(r_.next()); break;
        case code::u32:
        // About a third of the values are 0 to 9, so small numbers turn up as well as ones spread
        // over all 32 bits.
        case code::marked_u32: put<uint32_t>(p, r_.below(3) == 0 ? r_.below(10) : uint32_t(r_.next())); break;
        case code::enumeration:
            // Picks among the listed values when the field has a list, which must not be empty;
            // without one, as when called from value(), it takes 0 to 3.
            put<uint32_t>(p, values != nullptr ? values->values[r_.below(uint32_t(values->count))].value : r_.below(4));
            break;
        case code::u64: put<uint64_t>(p, r_.below(3) == 0 ? r_.below(1000) : r_.next()); break;
        case code::addr16:
            for (int i = 0; i < 16; ++i)
                p[i] = uint8_t(r_.next());
            break;
        case code::addr4:
            for (int i = 0; i < 4; ++i)
                p[i] = uint8_t(r_.next());
            break;
        default: break;
        }
    }

    void value(const bag_schema::type &t, uint8_t *p)
    {
        if (bag_schema::is_scalar(t))
            scalar(t.scalar, nullptr, p);
        else
            fields(t, p);
    }

    void field(const bag_schema::field &f, uint8_t *base)
    {
        using bag_schema::code;
        if (f.kind == code::pointer) {
            uint8_t *target = nullptr;
            // NULL comes up half the time in sparse mode, otherwise one time in four.
            if (r_.below(sparse_ ? 2 : 4) != 0) {
                target = a_.block(f.sub->size);
                value(*f.sub, target);
            }
            put(base + f.offset, target);
        } else if (f.kind == code::array) {
            // Sparse arrays hold 0 or 1 items, others 0 to 3. A zero count leaves the item pointer
            // NULL.
            uint32_t count = sparse_ ? r_.below(2) : r_.below(4);
            uint8_t *items = count > 0 ? a_.block(count * f.sub->size) : nullptr;
            for (uint32_t i = 0; i < count; ++i)
                value(*f.sub, items + i * f.sub->size);
            put(base + f.offset, count);
            put(base + f.items_offset, items);
        } else if (f.kind == code::embedded) {
            value(*f.sub, base + f.offset);
        } else {
            scalar(f.kind, f.values, base + f.offset);
        }
    }
};

// The path of the first field that differs ("paths[1].next_hop"), or "".
class comparer {
public:
    std::string fields(const bag_schema::type &t, const uint8_t *a, const uint8_t *b, const std::string &at = "")
    {
        for (size_t i = 0; i < t.field_count; ++i) {
            // The path grows on the way down: "paths" gets "[1]" in the array branch, then
            // ".next_hop" here. At the top level the path is empty, so no dot is put in front.
            std::string d = field(t.fields[i], a, b, at.empty() ? t.fields[i].name : at + "." + t.fields[i].name);
            if (!d.empty())
                return d;
        }
        return "";
    }

private:
    template <typename T>
    static T get(const uint8_t *p)
    {
        T v;
        memcpy(&v, p, sizeof(v));
        return v;
    }

    // Has to agree with the sizes the filler writes: booleans, enumerations, both u32 kinds and
    // addr4 take the default of 4. Texts are handled before this is called.
    static size_t width(bag_schema::code c)
    {
        using bag_schema::code;
        switch (c) {
        case code::u8: return 1;
        case code::u64: return 8;
        case code::addr16: return 16;
        default: return 4;
        }
    }

    std::string scalar(bag_schema::code c, const uint8_t *a, const uint8_t *b, const std::string &at)
    {
        if (c == bag_schema::code::text) {
            const char *x = get<const char *>(a);
            const char *y = get<const char *>(b);
            // NULL and "" count as different. The first test also ensures that strcmp runs only
            // when both pointers are set.
            if ((x == nullptr) != (y == nullptr) || (x != nullptr && strcmp(x, y) != 0))
                return at;
            return "";
        }
        return memcmp(a, b, width(c)) == 0 ? "" : at;
    }

    std::string value(const bag_schema::type &t, const uint8_t *a, const uint8_t *b, const std::string &at)
    {
        return bag_schema::is_scalar(t) ? scalar(t.scalar, a, b, at) : fields(t, a, b, at);
    }

    std::string field(const bag_schema::field &f, const uint8_t *a, const uint8_t *b, const std::string &at)
    {
        using bag_schema::code;
        if (f.kind == code::pointer) {
            const uint8_t *x = get<const uint8_t *>(a + f.offset);
            const uint8_t *y = get<const uint8_t *>(b + f.offset);
            // Only whether each pointer is NULL is compared, not the addresses, since equal
            // records may keep their targets in different memory.
            if ((x == nullptr) != (y == nullptr))
                return at;
            return x == nullptr ? "" : value(*f.sub, x, y, at);
        }
        if (f.kind == code::array) {
            uint32_t n = get<uint32_t>(a + f.offset);
            // Unequal counts end the comparison before any item is read, so the loop cannot run
            // past the shorter array. With both counts zero, the item pointers are ignored.
            if (n != get<uint32_t>(b + f.offset))
                return at + ".count";
            const uint8_t *x = get<const uint8_t *>(a + f.items_offset);
            const uint8_t *y = get<const uint8_t *>(b + f.items_offset);
            for (uint32_t i = 0; i < n; ++i) {
                std::string d = value(*f.sub, x + i * f.sub->size, y + i * f.sub->size,
                                      at + "[" + std::to_string(i) + "]");
                if (!d.empty())
                    return d;
            }
            return "";
        }
        if (f.kind == code::embedded)
            return value(*f.sub, a + f.offset, b + f.offset, at);
        return scalar(f.kind, a + f.offset, b + f.offset, at);
    }
};

}  // namespace bag_model
