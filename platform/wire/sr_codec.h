// Messages as field lists: one writer and one reader for every message.
//
// A message is a struct that names its fields once, in wire order, in a
// static member template `fields` that hands them to a visitor:
//
//     struct sr_foo_bind_msg {
//         std::string_view name;
//         uint32_t flags = 0;
//         template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.flags); }
//         bool operator==(const sr_foo_bind_msg &) const = default;
//     };
//
// sr_write(w, msg) puts the fields on a writer and sr_read(r, msg) takes them
// back (false when the payload is short or malformed). How a field travels
// follows from its type:
//
//   bool                      u8, 0 or 1 (any other value reads as true)
//   integers, enums           little-endian, their own size
//   std::string_view          u32 length + bytes; read as a view into the payload
//   std::string               the same, read as a copy
//   uint8_t[N]                N bytes as they are
//   std::vector<T>            u32 count + the items; a count the payload cannot
//                             hold (count x the item's smallest size) is refused
//                             before anything is reserved
//   std::pair<A, B>           A then B
//   a struct with `fields`    its fields, in place (no length, no count)
//   a leaf type               its own encoding: sr_wire_leaf<T> (addresses whose
//                             size follows a length byte, say)
//
// A field of type sr_wire_rest marks where the payload may end early: a
// message cut there reads as whole, with the fields after the mark at their
// defaults (a reply whose failure carries only its text, say).
//
// A struct may add `bool valid() const`: a read that yields an invalid value
// fails as a short payload does. Nothing else writes or reads a message's
// fields: the service, its client library and platformctl all go through
// sr_write and sr_read.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sr_wire.h"

// A leaf type with an encoding of its own specialises this with
//   static void put(sr_writer &, const T &);
//   static void get(sr_reader &, T &);      // r.fail() on a malformed value
//   static constexpr size_t min_bytes;      // its smallest encoding
template <class T> struct sr_wire_leaf {};

// Marks where the rest of a message may be missing altogether; takes no bytes.
struct sr_wire_rest {
    bool operator==(const sr_wire_rest &) const = default;
};

namespace sr_wire_detail {

template <class T> struct vector_of {
    static constexpr bool yes = false;
};
template <class E, class A> struct vector_of<std::vector<E, A>> {
    static constexpr bool yes = true;
    using item = E;
};
template <class T> struct pair_of {
    static constexpr bool yes = false;
};
template <class A, class B> struct pair_of<std::pair<A, B>> {
    static constexpr bool yes = true;
};

// A visitor that takes any fields and does nothing.
struct probe {
    template <class... A> void operator()(A &...) const {}
};

template <class T> constexpr bool dependent_false = false;

}  // namespace sr_wire_detail

// T names its fields.
template <class T>
concept sr_message_fields = requires(T &t) { T::fields(t, sr_wire_detail::probe{}); };
// T has an encoding of its own.
template <class T>
concept sr_wire_leaf_type = requires { sr_wire_leaf<T>::min_bytes; };
// T is checked after it is read.
template <class T>
concept sr_wire_checked = requires(const T &t) {
    { t.valid() } -> std::convertible_to<bool>;
};

// The fewest bytes T takes on the wire.
template <class T> constexpr size_t sr_wire_min();

namespace sr_wire_detail {

// Visits a field list to add up the fields' smallest sizes, in the type
// of its answer only.
struct min_visitor {
    template <class... A>
    std::integral_constant<size_t, (sr_wire_min<std::remove_cvref_t<A>>() + ... + 0)> operator()(A &...) const
    {
        return {};
    }
};

}  // namespace sr_wire_detail

template <class T> constexpr size_t sr_wire_min()
{
    using namespace sr_wire_detail;
    if constexpr (std::is_same_v<T, sr_wire_rest>)
        return 0;
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return sizeof(T);
    else if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>)
        return 4;
    else if constexpr (std::is_array_v<T>)
        return sizeof(T);
    else if constexpr (vector_of<T>::yes)
        return 4;
    else if constexpr (pair_of<T>::yes)
        return sr_wire_min<typename T::first_type>() + sr_wire_min<typename T::second_type>();
    else if constexpr (sr_wire_leaf_type<T>)
        return sr_wire_leaf<T>::min_bytes;
    else if constexpr (sr_message_fields<T>)
        return decltype(T::fields(std::declval<T &>(), min_visitor{}))::value;
    else
        static_assert(dependent_false<T>, "a field of a type the wire does not know");
}

// One field (or a whole message) onto the writer.
template <class T> void sr_put(sr_writer &w, const T &v)
{
    using namespace sr_wire_detail;
    if constexpr (std::is_same_v<T, sr_wire_rest>) {
        // nothing on the wire
    } else if constexpr (std::is_same_v<T, bool>) {
        w.u8(v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        if constexpr (sizeof(T) == 1)
            w.u8((uint8_t)v);
        else if constexpr (sizeof(T) == 2)
            w.u16((uint16_t)v);
        else if constexpr (sizeof(T) == 4)
            w.u32((uint32_t)v);
        else
            w.u64((uint64_t)v);
    } else if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
        w.str(v);
    } else if constexpr (std::is_array_v<T>) {
        static_assert(sizeof(v[0]) == 1, "only byte arrays travel as they are");
        w.raw(v, sizeof(v));
    } else if constexpr (vector_of<T>::yes) {
        // A long list of known size is given its room at once.
        if (v.size() > 64)
            w.reserve(w.payload_size() + 4 + v.size() * sr_wire_min<typename vector_of<T>::item>());
        w.u32((uint32_t)v.size());
        for (const auto &item : v)
            sr_put(w, item);
    } else if constexpr (pair_of<T>::yes) {
        sr_put(w, v.first);
        sr_put(w, v.second);
    } else if constexpr (sr_wire_leaf_type<T>) {
        sr_wire_leaf<T>::put(w, v);
    } else if constexpr (sr_message_fields<T>) {
        T::fields(v, [&w](const auto &...f) { (sr_put(w, f), ...); });
    } else {
        static_assert(dependent_false<T>, "a field of a type the wire does not know");
    }
}

template <class T> void sr_get(sr_reader &r, T &v);

namespace sr_wire_detail {

template <class T> void get_field(sr_reader &r, T &f, bool &rest_absent)
{
    if constexpr (std::is_same_v<T, sr_wire_rest>)
        rest_absent = r.at_end();
    else if (rest_absent) {
        if constexpr (std::is_array_v<T>)
            memset(f, 0, sizeof(f));
        else
            f = T{};
    }
    else
        sr_get(r, f);
}

}  // namespace sr_wire_detail

// One field (or a whole message) from the reader; a failure stays in the
// reader (ok() false) and every later read fails too.
template <class T> void sr_get(sr_reader &r, T &v)
{
    using namespace sr_wire_detail;
    if constexpr (std::is_same_v<T, bool>) {
        v = r.u8() != 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        if constexpr (sizeof(T) == 1)
            v = (T)r.u8();
        else if constexpr (sizeof(T) == 2)
            v = (T)r.u16();
        else if constexpr (sizeof(T) == 4)
            v = (T)r.u32();
        else
            v = (T)r.u64();
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        v = r.str();
    } else if constexpr (std::is_same_v<T, std::string>) {
        v.assign(r.str());
    } else if constexpr (std::is_array_v<T>) {
        static_assert(sizeof(v[0]) == 1, "only byte arrays travel as they are");
        if (!r.raw(v, sizeof(v)))
            r.fail();
    } else if constexpr (vector_of<T>::yes) {
        constexpr size_t least = sr_wire_min<typename vector_of<T>::item>();
        static_assert(least > 0, "a list of items that take no bytes");
        v.resize(r.count(least));
        for (auto &item : v)
            sr_get(r, item);
    } else if constexpr (pair_of<T>::yes) {
        sr_get(r, v.first);
        sr_get(r, v.second);
    } else if constexpr (sr_wire_leaf_type<T>) {
        sr_wire_leaf<T>::get(r, v);
    } else if constexpr (sr_message_fields<T>) {
        // Once a payload ends at an sr_wire_rest, the fields after it are
        // left at their defaults.
        bool rest_absent = false;
        T::fields(v, [&r, &rest_absent](auto &...f) { (sr_wire_detail::get_field(r, f, rest_absent), ...); });
        if constexpr (sr_wire_checked<T>)
            if (r.ok() && !v.valid())
                r.fail();
    } else {
        static_assert(dependent_false<T>, "a field of a type the wire does not know");
    }
}

// A message onto the writer, after what it holds already.
template <class M> void sr_write(sr_writer &w, const M &m)
{
    sr_put(w, m);
}

// A message from the reader; false when the payload is short or malformed
// (the message's fields are then not to be used). Bytes after the message
// are left for the caller.
template <class M> bool sr_read(sr_reader &r, M &m)
{
    sr_get(r, m);
    return r.ok();
}
