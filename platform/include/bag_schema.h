// Compile-time record schemas: the one source from which a record set's
// descriptor objects and its descriptor library are produced.
//
// A record or sub-type is a `bag_schema::type`: its type number, name,
// description and fields, each field made from the structure member it
// describes (its offset comes from offsetof and its C type is checked against
// its type code, so the schema cannot drift from the structure). From a type
// the templates below produce, at compile time:
//   - the named and the compact schema text (schema_text<T, named>);
//   - the layout list (layout_of<T>);
//   - the dictionaries of a descriptor library (type_dict<T>, enum_dict<E>,
//     subtype_dict<T>), rows sorted by the signed value of their hash.
// The BAG_EXPORT_* macros define a descriptor library's exports and
// BAG_DEFINE_DESCRIPTOR a descriptor object with its getter.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <iterator>
#include <type_traits>
#include <utility>

#include "bag.h"

namespace bag_schema {

enum class code : uint8_t {
    text,          // s: pointer to a NUL-terminated text
    boolean,       // b: 32-bit 0 or 1
    u8,            // C
    u32,           // D
    u64,           // H
    enumeration,   // [name]e: 32-bit value of a named enumeration
    marked_u32,    // PD: 32-bit value carrying the marker P
    addr16,        // 16x%s: 16 address bytes in place
    addr4,         // N: 4 address bytes in place
    pointer,       // p(type): pointer to one value, NULL when absent
    array,         // a(type): 32-bit count, pointer to the elements
    embedded,      // $n: structure of sub-type n in place
};

struct enum_value {
    uint32_t value;
    const char *name;
    const char *description;
};

struct enumeration {
    const char *name;
    const enum_value *values;
    size_t count;
};

struct type;

struct field {
    const char *name;
    code kind;
    const type *sub;                 // element of p() and a(), type of $n
    const enumeration *values;       // enumeration fields
    const char *description;
    uint64_t offset;                 // arrays: offset of the count
    uint64_t items_offset;           // arrays: offset of the element pointer
};

struct type {
    uint32_t number;                 // 0: an anonymous scalar, written by its code
    const char *name;
    const char *description;         // "": no dictionary row keyed by the name
    code scalar;                     // the code of a scalar type
    const field *fields;             // NULL for a scalar type
    size_t field_count;
    uint64_t size;                   // in-memory size
    const uint64_t *offsets;         // offset list, NULL for a scalar type
};

// Compile-time code never compares the address of a schema object with
// NULL: with position-independent code and the undefined-behaviour checks
// such a comparison is not a constant expression. A scalar type is known by
// having no fields, a field's sub-type by its kind, an absent description by
// being empty.
constexpr bool is_scalar(const type &t) { return t.field_count == 0; }

constexpr bool has_sub(const field &f)
{
    return f.kind == code::pointer || f.kind == code::array || f.kind == code::embedded;
}

constexpr bool has_description(const type &t) { return t.description[0] != '\0'; }

constexpr type scalar(uint32_t number, const char *name, code c, uint64_t size)
{
    return type{number, name, "", c, nullptr, 0, size, nullptr};
}

// Element types of p() and a() written by their code alone.
inline constexpr type scalar_text = scalar(0, "s", code::text, sizeof(const char *));
inline constexpr type scalar_bool = scalar(0, "b", code::boolean, sizeof(uint32_t));
inline constexpr type scalar_u8 = scalar(0, "C", code::u8, sizeof(uint8_t));
inline constexpr type scalar_u32 = scalar(0, "D", code::u32, sizeof(uint32_t));
inline constexpr type scalar_u64 = scalar(0, "H", code::u64, sizeof(uint64_t));
inline constexpr type scalar_addr4 = scalar(0, "N", code::addr4, 4);
inline constexpr type scalar_addr16 = scalar(0, "16x%s", code::addr16, 16);

constexpr const char *code_text(code c)
{
    switch (c) {
    case code::text: return "s";
    case code::boolean: return "b";
    case code::u8: return "C";
    case code::u32: return "D";
    case code::u64: return "H";
    case code::enumeration: return "e";
    case code::marked_u32: return "PD";
    case code::addr16: return "16x%s";
    case code::addr4: return "N";
    default: return "?";
    }
}

constexpr bool same_text(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr int compare_text(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return (unsigned char)*a - (unsigned char)*b;
}

// Reached only in constant evaluation of a schema that is inconsistent: the
// name of the function is the compiler's message.
inline void schema_field_type_differs_from_member() {}
inline void schema_sub_type_numbers_conflict() {}
inline void schema_dictionary_key_not_unique() {}
inline void schema_enumeration_values_not_ascending() {}

template <typename M>
constexpr bool member_fits(code kind, const type *sub)
{
    using U = std::remove_cv_t<M>;
    switch (kind) {
    case code::text:
        return std::is_same_v<U, const char *> || std::is_same_v<U, char *>;
    case code::boolean:
    case code::u32:
    case code::enumeration:
    case code::marked_u32:
        return std::is_same_v<U, uint32_t>;
    case code::u8:
        return std::is_same_v<U, uint8_t>;
    case code::u64:
        return std::is_same_v<U, uint64_t>;
    case code::addr16:
        return sizeof(U) == 16 && alignof(U) == 1;
    case code::addr4:
        return sizeof(U) == 4 && alignof(U) == 1;
    case code::pointer:
        if constexpr (std::is_pointer_v<U>)
            return sizeof(std::remove_pointer_t<U>) == sub->size;
        else
            return false;
    case code::embedded:
        return sizeof(U) == sub->size;
    default:
        return false;
    }
}

template <typename M>
constexpr field make_field(const char *name, code kind, const type *sub, const enumeration *values,
                           const char *description, uint64_t offset)
{
    if (!member_fits<M>(kind, sub))
        schema_field_type_differs_from_member();
    return field{name, kind, sub, values, description, offset, 0};
}

template <typename C, typename P>
constexpr field make_array(const char *name, const type *sub, const char *description, uint64_t count_offset,
                           uint64_t items_offset)
{
    bool fits = std::is_same_v<std::remove_cv_t<C>, uint32_t> && std::is_pointer_v<P>;
    if constexpr (std::is_pointer_v<P>)
        fits = fits && sizeof(std::remove_pointer_t<P>) == sub->size;
    if (!fits)
        schema_field_type_differs_from_member();
    return field{name, code::array, sub, nullptr, description, count_offset, items_offset};
}

// --- schema texts ---------------------------------------------------------

// Counts when out is NULL, writes otherwise.
struct sink {
    char *out = nullptr;
    size_t n = 0;
    bool writing = false;

    constexpr void put(char c)
    {
        if (writing)
            out[n] = c;
        ++n;
    }
    constexpr void put(const char *s)
    {
        while (*s != 0)
            put(*s++);
    }
    constexpr void number(uint64_t v)
    {
        char digits[20] = {};
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0)
            put(digits[--k]);
    }
};

// Numbers of the sub-types a type uses, directly or through another sub-type.
constexpr uint64_t used_mask(const type &t)
{
    uint64_t mask = 0;
    for (size_t i = 0; i < t.field_count; ++i) {
        if (!has_sub(t.fields[i]) || t.fields[i].sub->number == 0)
            continue;
        const type &sub = *t.fields[i].sub;
        mask |= (uint64_t{1} << sub.number) | used_mask(sub);
    }
    return mask;
}

// The sub-type numbered `number` that t uses; false when there is none.
constexpr bool find_type(const type &t, uint32_t number, const type *&found)
{
    for (size_t i = 0; i < t.field_count; ++i) {
        if (!has_sub(t.fields[i]) || t.fields[i].sub->number == 0)
            continue;
        const type &sub = *t.fields[i].sub;
        if (sub.number == number) {
            found = &sub;
            return true;
        }
        if (find_type(sub, number, found))
            return true;
    }
    return false;
}

constexpr const type &used_type(const type &t, uint32_t number)
{
    const type *found = &t;
    find_type(t, number, found);
    return *found;
}

// Every reference to number n within the record is the same type (same
// name), and no sub-type refers back to the record.
constexpr bool numbers_agree(const type &root, const type &t)
{
    for (size_t i = 0; i < t.field_count; ++i) {
        if (!has_sub(t.fields[i]) || t.fields[i].sub->number == 0)
            continue;
        const type &sub = *t.fields[i].sub;
        if (sub.number == root.number || !same_text(used_type(root, sub.number).name, sub.name) ||
            !numbers_agree(root, sub))
            return false;
    }
    return true;
}

constexpr void write_ref(sink &s, const type &t, bool named, bool in_place)
{
    if (t.number == 0) {
        s.put(code_text(t.scalar));
        return;
    }
    s.put('$');
    s.number(t.number);
    if (in_place && !named)
        s.put('.');
}

constexpr void write_field(sink &s, const field &f, bool named)
{
    if (named) {
        s.put('{');
        s.put(f.name);
        s.put('}');
    }
    switch (f.kind) {
    case code::pointer:
        s.put("p(");
        write_ref(s, *f.sub, named, false);
        s.put(')');
        break;
    case code::array:
        s.put("a(");
        write_ref(s, *f.sub, named, false);
        s.put(')');
        break;
    case code::embedded:
        write_ref(s, *f.sub, named, true);
        break;
    case code::enumeration:
        if (named) {
            s.put('[');
            s.put(f.values->name);
            s.put(']');
        }
        s.put('e');
        break;
    default:
        s.put(code_text(f.kind));
        break;
    }
}

constexpr void write_definition(sink &s, const type &t, bool named)
{
    s.put('$');
    s.number(t.number);
    s.put('=');
    if (is_scalar(t))
        s.put(code_text(t.scalar));
    for (size_t i = 0; i < t.field_count; ++i)
        write_field(s, t.fields[i], named);
    s.put(';');
}

constexpr void write_schema(sink &s, const type &t, bool named)
{
    if (!numbers_agree(t, t))
        schema_sub_type_numbers_conflict();
    write_definition(s, t, named);
    const uint64_t mask = used_mask(t);
    for (uint32_t n = 1; n < 64; ++n)
        if ((mask & (uint64_t{1} << n)) != 0)
            write_definition(s, used_type(t, n), named);
}

template <const type &T, bool Named>
constexpr size_t schema_length()
{
    sink s;
    write_schema(s, T, Named);
    return s.n + 1;
}

template <const type &T, bool Named>
inline constexpr std::array<char, schema_length<T, Named>()> schema_text = [] {
    std::array<char, schema_length<T, Named>()> text{};
    sink s{text.data(), 0, true};
    write_schema(s, T, Named);
    return text;
}();

// --- offset and layout lists ----------------------------------------------

template <size_t N>
constexpr size_t offset_count(const field (&fields)[N])
{
    size_t n = 0;
    for (const field &f : fields)
        n += f.kind == code::array ? 2 : 1;
    return n;
}

template <const auto &Fields>
inline constexpr std::array<uint64_t, offset_count(Fields)> offsets_of = [] {
    std::array<uint64_t, offset_count(Fields)> list{};
    size_t k = 0;
    for (const field &f : Fields) {
        list[k++] = f.offset;
        if (f.kind == code::array)
            list[k++] = f.items_offset;
    }
    return list;
}();

constexpr size_t bit_count(uint64_t v)
{
    size_t n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

template <const type &T>
constexpr size_t subtype_count()
{
    return bit_count(used_mask(T));
}

template <const type &T>
inline constexpr std::array<bag_layout_td, subtype_count<T>() + 1> layout_of = [] {
    std::array<bag_layout_td, subtype_count<T>() + 1> list{};
    list[0] = bag_layout_td{subtype_count<T>(), T.size, T.offsets};
    const uint64_t mask = used_mask(T);
    size_t k = 1;
    for (uint32_t n = 1; n < 64; ++n) {
        if ((mask & (uint64_t{1} << n)) == 0)
            continue;
        const type &sub = used_type(T, n);
        list[k++] = bag_layout_td{n, sub.size, sub.offsets};
    }
    return list;
}();

// --- dictionaries ---------------------------------------------------------

constexpr uint32_t hash(const char *key)
{
    uint32_t h = 0;
    for (; *key != 0; ++key)
        h = h * 33u + (unsigned char)*key;
    return h;
}

constexpr bag_dict_entry_td row(const char *key, const char *text)
{
    return bag_dict_entry_td{hash(key), 0, key, text};
}

constexpr bool row_before(const bag_dict_entry_td &a, const bag_dict_entry_td &b)
{
    const int32_t ha = static_cast<int32_t>(a.hash);
    const int32_t hb = static_cast<int32_t>(b.hash);
    return ha != hb ? ha < hb : compare_text(a.key, b.key) < 0;
}

template <size_t N>
constexpr std::array<bag_dict_entry_td, N> sorted(std::array<bag_dict_entry_td, N> rows)
{
    for (size_t i = 1; i < N; ++i)
        for (size_t j = i; j > 0 && row_before(rows[j], rows[j - 1]); --j)
            std::swap(rows[j], rows[j - 1]);
    for (size_t i = 1; i < N; ++i)
        if (same_text(rows[i].key, rows[i - 1].key))
            schema_dictionary_key_not_unique();
    return rows;
}

// A record's or structure's dictionary: its own description (when it has
// one) and one row per field.
template <const type &T>
inline constexpr auto type_dict = [] {
    constexpr size_t own = has_description(T) ? 1 : 0;
    std::array<bag_dict_entry_td, own + T.field_count> rows{};
    if constexpr (own == 1)
        rows[0] = row(T.name, T.description);
    for (size_t i = 0; i < T.field_count; ++i)
        rows[own + i] = row(T.fields[i].name, T.fields[i].description);
    return sorted(rows);
}();

template <const enumeration &E>
constexpr size_t ids_length()
{
    sink s;
    for (size_t i = 0; i < E.count; ++i) {
        s.number(E.values[i].value);
        s.put(':');
        s.put(E.values[i].name);
        s.put(';');
    }
    return s.n + 1;
}

// "0:NAME;1:NAME;..." in ascending value order.
template <const enumeration &E>
inline constexpr std::array<char, ids_length<E>()> ids_text = [] {
    std::array<char, ids_length<E>()> text{};
    sink s{text.data(), 0, true};
    for (size_t i = 0; i < E.count; ++i) {
        if (i > 0 && E.values[i].value <= E.values[i - 1].value)
            schema_enumeration_values_not_ascending();
        s.number(E.values[i].value);
        s.put(':');
        s.put(E.values[i].name);
        s.put(';');
    }
    return text;
}();

template <const enumeration &E>
inline constexpr auto enum_dict = [] {
    std::array<bag_dict_entry_td, E.count + 1> rows{};
    rows[0] = row("%ids%", ids_text<E>.data());
    for (size_t i = 0; i < E.count; ++i)
        rows[i + 1] = row(E.values[i].name, E.values[i].description);
    return sorted(rows);
}();

template <const type &T>
constexpr size_t subtype_keys_length()
{
    sink s;
    const uint64_t mask = used_mask(T);
    for (uint32_t n = 1; n < 64; ++n)
        if ((mask & (uint64_t{1} << n)) != 0) {
            s.number(n);
            s.put('\0');
        }
    return s.n;
}

// The decimal keys of the sub-type table, each NUL-terminated.
template <const type &T>
inline constexpr std::array<char, subtype_keys_length<T>()> subtype_keys = [] {
    std::array<char, subtype_keys_length<T>()> text{};
    sink s{text.data(), 0, true};
    const uint64_t mask = used_mask(T);
    for (uint32_t n = 1; n < 64; ++n)
        if ((mask & (uint64_t{1} << n)) != 0) {
            s.number(n);
            s.put('\0');
        }
    return text;
}();

// The sub-type table of a record: number in decimal -> sub-type name.
template <const type &T>
inline constexpr auto subtype_dict = [] {
    std::array<bag_dict_entry_td, subtype_count<T>()> rows{};
    const uint64_t mask = used_mask(T);
    size_t k = 0;
    size_t pos = 0;
    for (uint32_t n = 1; n < 64; ++n) {
        if ((mask & (uint64_t{1} << n)) == 0)
            continue;
        const char *key = subtype_keys<T>.data() + pos;
        while (subtype_keys<T>[pos] != '\0')
            ++pos;
        ++pos;
        rows[k++] = row(key, used_type(T, n).name);
    }
    return sorted(rows);
}();

// Registers a record set in its registration order: start, one register per
// descriptor, end; the first failure aborts the set and is returned.
template <size_t N>
inline ekkono register_set(const bag_descriptor_td *const (&set)[N])
{
    ekkono rc = bag_register_start();
    if (rc != 0)
        return rc;
    for (const bag_descriptor_td *descriptor : set) {
        rc = bag_register(descriptor);
        if (rc != 0) {
            bag_register_abort();
            return rc;
        }
    }
    rc = bag_register_end();
    if (rc != 0)
        bag_register_abort();
    return rc;
}

}  // namespace bag_schema

// Exports of descriptor objects and descriptor libraries stay visible when
// the rest is built hidden.
#define BAG_VISIBLE __attribute__((visibility("default")))

#define BAG_CAT_(a, b) a##b
#define BAG_CAT(a, b) BAG_CAT_(a, b)
#define BAG_STR_(x) #x
#define BAG_STR(x) BAG_STR_(x)

// Fields of a structure S, one macro per type code.
#define BAG_MEMBER_TYPE_(S, M) decltype(std::declval<S &>().M)
#define BAG_FIELD_(S, M, KIND, SUB, VALUES, DESCRIPTION)                                              \
    ::bag_schema::make_field<BAG_MEMBER_TYPE_(S, M)>(#M, ::bag_schema::code::KIND, SUB, VALUES, \
                                                     DESCRIPTION, offsetof(S, M))
#define BAG_TEXT(S, M, D) BAG_FIELD_(S, M, text, nullptr, nullptr, D)
#define BAG_BOOL(S, M, D) BAG_FIELD_(S, M, boolean, nullptr, nullptr, D)
#define BAG_U8(S, M, D) BAG_FIELD_(S, M, u8, nullptr, nullptr, D)
#define BAG_U32(S, M, D) BAG_FIELD_(S, M, u32, nullptr, nullptr, D)
#define BAG_U64(S, M, D) BAG_FIELD_(S, M, u64, nullptr, nullptr, D)
#define BAG_MARKED(S, M, D) BAG_FIELD_(S, M, marked_u32, nullptr, nullptr, D)
#define BAG_ENUM(S, M, E, D) BAG_FIELD_(S, M, enumeration, nullptr, &(E), D)
#define BAG_ADDR16(S, M, D) BAG_FIELD_(S, M, addr16, nullptr, nullptr, D)
#define BAG_ADDR4(S, M, D) BAG_FIELD_(S, M, addr4, nullptr, nullptr, D)
#define BAG_PTR(S, M, T, D) BAG_FIELD_(S, M, pointer, &(T), nullptr, D)
#define BAG_EMBED(S, M, T, D) BAG_FIELD_(S, M, embedded, &(T), nullptr, D)
#define BAG_ARR(S, M, T, D)                                                                              \
    ::bag_schema::make_array<BAG_MEMBER_TYPE_(S, M.M##_len), BAG_MEMBER_TYPE_(S, M.M##_val)>(           \
        #M, &(T), D, offsetof(S, M.M##_len), offsetof(S, M.M##_val))

// A structure type numbered NUMBER, named NAME, laid out as S. An empty
// DESCRIPTION gives the type no dictionary row of its own.
#define BAG_STRUCT(NUMBER, NAME, S, DESCRIPTION, FIELDS)                                          \
    ::bag_schema::type                                                                            \
    {                                                                                             \
        NUMBER, NAME, DESCRIPTION, ::bag_schema::code::text, FIELDS, std::size(FIELDS), sizeof(S), \
            ::bag_schema::offsets_of<FIELDS>.data()                                               \
    }

// A descriptor object OBJ of record type T and its getter OBJ_getfn.
#define BAG_DEFINE_DESCRIPTOR(OBJ, T, MAJOR, MINOR, LIBRARY)                          \
    extern "C" BAG_VISIBLE const bag_descriptor_td OBJ = {                            \
        BAG_DESCRIPTOR_KIND,                                                          \
        (T).name,                                                                     \
        MAJOR,                                                                        \
        MINOR,                                                                        \
        LIBRARY,                                                                      \
        ::bag_schema::layout_of<T>.data(),                                            \
        ::bag_schema::schema_text<T, true>.data(),                                    \
        ::bag_schema::schema_text<T, false>.data(),                                   \
    };                                                                                \
    extern "C" BAG_VISIBLE const bag_descriptor_td *BAG_CAT(OBJ, _getfn)(void) { return &OBJ; }

// --- descriptor library exports ---------------------------------------------

#define BAG_EXPORT_FILENAME(TEXT) extern "C" BAG_VISIBLE const char bag_filename[] = TEXT;

// bag_<SET>_bags (record names in registration order) and bag_<SET>_bag_count.
#define BAG_EXPORT_SET(SET, ...)                                                                \
    extern "C" BAG_VISIBLE const char *const BAG_CAT(bag_, BAG_CAT(SET, _bags))[] = {__VA_ARGS__}; \
    extern "C" BAG_VISIBLE const uint32_t BAG_CAT(bag_, BAG_CAT(SET, _bag_count)) =             \
        sizeof(BAG_CAT(bag_, BAG_CAT(SET, _bags))) / sizeof(const char *);

// A fetch function NAME answering from dictionary DICT: the dictionary and
// row count it is given are replaced by its own.
#define BAG_EXPORT_FETCH(NAME, DICT)                                                                        \
    extern "C" BAG_VISIBLE ekkono NAME(const char *key, const bag_dict_entry_td *, uint32_t, char *buffer, \
                                       size_t buffer_len, size_t *text_len)                                \
    {                                                                                                       \
        return bag_fetch_string(key, (DICT).data(), (uint32_t)(DICT).size(), buffer, buffer_len, text_len); \
    }

// Schema, versions and dictionary of record REC (type T); VER is "2_4".
#define BAG_EXPORT_RECORD(REC, T, MAJOR, MINOR, VER)                                                         \
    static_assert(::bag_schema::same_text(BAG_STR(REC), (T).name), "export name differs from record name"); \
    extern "C" BAG_VISIBLE const std::array<char, ::bag_schema::schema_length<T, true>()> BAG_CAT(           \
        bag_bytecode_, REC) = ::bag_schema::schema_text<T, true>;                                            \
    extern "C" BAG_VISIBLE const uint32_t BAG_CAT(bag_major_version_, REC) = MAJOR;                          \
    extern "C" BAG_VISIBLE const uint32_t BAG_CAT(bag_minor_version_, REC) = MINOR;                          \
    BAG_EXPORT_FETCH(BAG_CAT(bag_fetch_, BAG_CAT(REC, BAG_CAT(_, VER))), ::bag_schema::type_dict<T>)

// Dictionary of a described type that is not one of the set's records.
#define BAG_EXPORT_TYPE(NAME, T, VER)                                                                       \
    static_assert(::bag_schema::same_text(BAG_STR(NAME), (T).name), "export name differs from type name"); \
    BAG_EXPORT_FETCH(BAG_CAT(bag_fetch_, BAG_CAT(NAME, BAG_CAT(_, VER))), ::bag_schema::type_dict<T>)

#define BAG_EXPORT_ENUM(NAME, E, VER)                                                       \
    static_assert(::bag_schema::same_text(BAG_STR(NAME), (E).name),                         \
                  "export name differs from enumeration name");                             \
    BAG_EXPORT_FETCH(BAG_CAT(bag_fetch_, BAG_CAT(NAME, BAG_CAT(_, VER))), ::bag_schema::enum_dict<E>)

// Sub-type table of record REC; only records that use sub-types have one.
#define BAG_EXPORT_SUBTYPES(REC, T, VER)                                                                    \
    static_assert(::bag_schema::same_text(BAG_STR(REC), (T).name), "export name differs from record name"); \
    static_assert(::bag_schema::subtype_count<T>() > 0, "record uses no sub-type");                        \
    BAG_EXPORT_FETCH(BAG_CAT(bag_fetch_, BAG_CAT(REC, BAG_CAT(_subtypes_, VER))), ::bag_schema::subtype_dict<T>)
