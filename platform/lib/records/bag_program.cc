// Reading and checking record descriptors (see bag_program.h).
#include "bag_program.h"

#include <ctype.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace bag_program {

namespace {

// Reads record descriptors into checked programs, and builds layout lists from schema text alone.
// Both paths start with schema_parser, which collects types by number, and resolve_refs, which
// turns those numbers into pointers. For a descriptor, build then compares the compact text,
// matches the layout list to the types and has type_checker bind the offsets from the root
// downwards. For bare schema text, natural_layout computes sizes and offsets instead of checking
// given ones. program_for is the cached way into build, with one lock over the cache and the
// replaced programs.
constexpr size_t MAX_NAME = 128;
constexpr uint32_t MAX_TYPE_NUMBER = 65535;
constexpr uint64_t MAX_STRUCT_SIZE = 1u << 20;

struct scalar_info {
    uint64_t size;
    uint64_t align;
    uint64_t min_wire;
    const char *code;
};

// The default row answers for ref, pointer and array, which have no fixed scalar form; its size 0
// makes natural_layout refuse such a kind as a scalar type. Both address kinds have alignment 1,
// so they may sit at any offset. The code column is what compact_text prints.
scalar_info info_of(kind k)
{
    switch (k) {
    case kind::text: return {sizeof(char *), alignof(char *), 1, "s"};
    case kind::boolean: return {4, 4, 1, "b"};
    case kind::u8: return {1, 1, 1, "C"};
    case kind::u32: return {4, 4, 1, "D"};
    case kind::u64: return {8, 8, 1, "H"};
    case kind::enumeration: return {4, 4, 1, "e"};
    case kind::marked_u32: return {4, 4, 1, "PD"};
    case kind::addr16: return {16, 1, 16, "16x%s"};
    case kind::addr4: return {4, 1, 4, "N"};
    default: return {0, 1, 0, "?"};
    }
}

// Parser of the named schema text. Types refer to each other by number until
// every definition has been read.
class schema_parser {
public:
    explicit schema_parser(const char *text) : p_(text) {}

    const std::map<uint32_t, std::vector<uint32_t>> &refs() const { return refs_; }

    // Fills the types and their order in the text; the first number in that order is the record.
    // Fails on a number defined twice and on empty text, so after success order[0] exists.
    bool parse(std::map<uint32_t, type_def> &types, std::vector<uint32_t> &order)
    {
        while (*p_ != '\0') {
            type_def t;
            if (!definition(t) || types.count(t.number) != 0)
                return false;
            order.push_back(t.number);
            types.emplace(t.number, std::move(t));
        }
        return !order.empty();
    }

private:
    const char *p_;

    bool eat(char c)
    {
        if (*p_ != c)
            return false;
        ++p_;
        return true;
    }

    // strncmp stops at the terminating zero, so a text shorter than the token simply does not
    // match. The position moves only on a full match, which lets callers try one token after
    // another.
    bool eat(const char *s)
    {
        size_t n = strlen(s);
        if (strncmp(p_, s, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    // The first digit must be 1 to 9: zero is kept free to mean "no reference", and each number
    // has one spelling. The limit is tested after every digit, so 65536 goes from 6553 to 65536
    // and fails there, and v cannot overflow however long the digits run.
    bool number(uint32_t &n)
    {
        if (*p_ < '1' || *p_ > '9')
            return false;
        uint64_t v = 0;
        while (*p_ >= '0' && *p_ <= '9') {
            v = v * 10 + uint64_t(*p_++ - '0');
            if (v > MAX_TYPE_NUMBER)
                return false;
        }
        n = uint32_t(v);
        return true;
    }

    bool ident(std::string &out)
    {
        const char *start = p_;
        if (!(isalpha((unsigned char)*p_) || *p_ == '_'))
            return false;
        while (isalnum((unsigned char)*p_) || *p_ == '_')
            ++p_;
        if (size_t(p_ - start) > MAX_NAME)
            return false;
        out.assign(start, p_);
        return true;
    }

    // An enumeration is either a bare e or carries its name, as in [color]e. Both give the same
    // kind, and so the same compact code; only the name in the slot differs.
    bool scalar(slot &s)
    {
        if (eat('[')) {
            if (!ident(s.enum_name) || !eat(']') || !eat('e'))
                return false;
            s.k = kind::enumeration;
            return true;
        }
        if (eat("PD")) {
            s.k = kind::marked_u32;
            return true;
        }
        if (eat("16x%s")) {
            s.k = kind::addr16;
            return true;
        }
        switch (*p_) {
        case 's': s.k = kind::text; break;
        case 'b': s.k = kind::boolean; break;
        case 'C': s.k = kind::u8; break;
        case 'D': s.k = kind::u32; break;
        case 'H': s.k = kind::u64; break;
        case 'e': s.k = kind::enumeration; break;
        case 'N': s.k = kind::addr4; break;
        default: return false;
        }
        ++p_;
        return true;
    }

    // A scalar or a numbered type (its number kept in `type_number`).
    bool value(slot &s, uint32_t &type_number)
    {
        type_number = 0;
        if (eat('$')) {
            // The slot's type stays null until resolve_refs runs, because the number may belong to
            // a definition further on in the text.
            s.k = kind::ref;
            return number(type_number);
        }
        return scalar(s);
    }

    bool field(field_def &f, std::vector<uint32_t> &refs)
    {
        if (!eat('{') || !ident(f.name) || !eat('}'))
            return false;
        uint32_t ref = 0;
        const bool pointer = eat("p(");
        const bool array = !pointer && eat("a(");
        if (pointer || array) {
            f.k = array ? kind::array : kind::pointer;
            if (!value(f.value, ref) || !eat(')'))
                return false;
        } else {
            if (!value(f.value, ref))
                return false;
            f.k = f.value.k;
        }
        // The zero of a scalar field is stored too. resolve_refs pairs numbers[i] with fields[i],
        // and skipping an entry would shift every later reference to the wrong field.
        refs.push_back(ref);
        return true;
    }

    // Reads one definition, such as $1={id}D{next}p($2); for a structure or $2=H; for a scalar. A
    // structure has at least one field, and a number cannot stand for another number, since the
    // part after = goes to scalar(), which knows no $.
    bool definition(type_def &t)
    {
        if (!eat('$') || !number(t.number) || !eat('='))
            return false;
        if (*p_ == '{') {
            while (*p_ == '{') {
                field_def f;
                if (!field(f, pending_refs_))
                    return false;
                t.fields.push_back(std::move(f));
            }
        } else {
            slot s;
            if (!scalar(s))
                return false;
            t.scalar = true;
            t.scalar_kind = s.k;
        }
        refs_.emplace(t.number, std::move(pending_refs_));
        // A moved-from vector has no promised content, so it is emptied before the next definition
        // collects its own references.
        pending_refs_.clear();
        return eat(';');
    }

    // Type numbers referred to by each definition's fields, in field order
    // (0 for a field without one).
    std::map<uint32_t, std::vector<uint32_t>> refs_;
    std::vector<uint32_t> pending_refs_;
};

// The stored pointers aim at elements of the map itself. std::map keeps elements in place when
// others are added, but a copied map would still point into the old one.
bool resolve_refs(std::map<uint32_t, type_def> &types, const std::map<uint32_t, std::vector<uint32_t>> &refs)
{
    for (auto &[number, t] : types) {
        const std::vector<uint32_t> &numbers = refs.at(number);
        for (size_t i = 0; i < t.fields.size(); ++i) {
            if (numbers[i] == 0)
                continue;
            auto it = types.find(numbers[i]);
            if (it == types.end())
                return false;
            t.fields[i].value.type = &it->second;
        }
    }
    return true;
}

// Depth-first from the root: no type reached again on its own path, and the
// sizes, alignments and minimal encoded sizes of the used types are filled in
// after their sub-types.
class type_checker {
public:
    explicit type_checker(const std::map<uint32_t, const bag_layout_td *> &layout) : layout_(layout) {}

    // The path test comes first: with $1 using $2 and $2 using $1, the second arrival at $1 finds
    // it on the path and fails. A type shared by two fields is bound once and then found in done_.
    // A failed type is marked done as well, which does no harm because a failure is passed
    // straight up to the root.
    bool check(type_def &t)
    {
        if (on_path_.count(t.number) != 0)
            return false;
        if (done_.count(t.number) != 0)
            return true;
        on_path_.insert(t.number);
        bool ok = bind(t);
        on_path_.erase(t.number);
        done_.insert(t.number);
        return ok;
    }

    // build compares this with the number of definitions, so a type that the root does not reach
    // makes the descriptor fail.
    size_t visited() const { return done_.size(); }

private:
    const std::map<uint32_t, const bag_layout_td *> &layout_;
    std::set<uint32_t> on_path_;
    std::set<uint32_t> done_;

    bool bind(type_def &t)
    {
        // read_layout has entered every number of the schema, so at() finds an entry here.
        const bag_layout_td *entry = layout_.at(t.number);
        t.size = entry->size;
        if (t.scalar) {
            scalar_info si = info_of(t.scalar_kind);
            t.align = si.align;
            t.min_wire = si.min_wire;
            return t.size == si.size;
        }
        if (entry->offsets == nullptr || t.size == 0 || t.size > MAX_STRUCT_SIZE)
            return false;
        // The offsets follow the fields in order, one for each and two for an array: its count,
        // then its items pointer. Fields D, a(H), C therefore take four offsets, and the array
        // behind the pointer must hold that many.
        const uint64_t *offsets = entry->offsets;
        t.align = 1;
        t.min_wire = 0;
        for (field_def &f : t.fields) {
            // The sub-type goes first because field_fits needs its size, alignment and minimal
            // encoded size. Types behind pointers and arrays are followed too, so a cycle through
            // a pointer is refused like one in place.
            if (f.value.type != nullptr && !check(*const_cast<type_def *>(f.value.type)))
                return false;
            f.offset = *offsets++;
            if (f.k == kind::array)
                f.items_offset = *offsets++;
            if (!field_fits(t, f))
                return false;
        }
        // In an array the next element starts t.size bytes on, so the size must be a multiple of
        // the alignment to keep it aligned.
        return t.size % t.align == 0;
    }

    // Testing offset against t.size first keeps the subtraction from wrapping. In a structure of
    // 24 bytes, 8 bytes at offset 16 just fit, while at offset 24 nothing is left and they fail.
    // The structure's alignment grows to that of its strictest field.
    static bool place(type_def &t, uint64_t offset, uint64_t size, uint64_t align)
    {
        if (offset % align != 0 || offset > t.size || size > t.size - offset)
            return false;
        if (align > t.align)
            t.align = align;
        return true;
    }

    static bool field_fits(type_def &t, field_def &f)
    {
        switch (f.k) {
        case kind::pointer:
            t.min_wire += 1;
            return place(t, f.offset, sizeof(void *), alignof(void *));
        case kind::array:
            t.min_wire += 1;
            return place(t, f.offset, 4, 4) && place(t, f.items_offset, sizeof(void *), alignof(void *));
        default:
            t.min_wire += slot_min_wire(f.value);
            return place(t, f.offset, slot_size(f.value), slot_align(f.value));
        }
    }
};

void compact_value(std::string &out, const slot &s, bool in_place)
{
    if (s.k != kind::ref) {
        out += info_of(s.k).code;
        return;
    }
    // A type used in place ends with a dot, so $2. differs from the $2 inside p($2). The dot also
    // closes the number: before an address code, $2 and 16x%s would otherwise run together as
    // $216x%s.
    out += '$';
    out += std::to_string(s.type->number);
    if (in_place)
        out += '.';
}

// Prints the schema without names, in the order of the text: $1={id}D{next}p($2);$2=H; becomes
// $1=Dp($2);$2=H;.
std::string compact_text(const std::map<uint32_t, type_def> &types, const std::vector<uint32_t> &order)
{
    std::string out;
    for (uint32_t number : order) {
        const type_def &t = types.at(number);
        out += '$';
        out += std::to_string(number);
        out += '=';
        if (t.scalar)
            out += info_of(t.scalar_kind).code;
        for (const field_def &f : t.fields) {
            if (f.k == kind::pointer || f.k == kind::array) {
                out += f.k == kind::pointer ? "p(" : "a(";
                compact_value(out, f.value, false);
                out += ')';
            } else {
                compact_value(out, f.value, true);
            }
        }
        out += ';';
    }
    return out;
}

bool plain_name(const char *name)
{
    // Looking at no more than 129 bytes bounds the scan; a result of 129 means the name is too
    // long.
    size_t n = strnlen(name, MAX_NAME + 1);
    if (n == 0 || n > MAX_NAME)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!(isalnum((unsigned char)name[i]) || name[i] == '_'))
            return false;
    return true;
}

// The layout list's triples by type number; the record first.
bool read_layout(const bag_descriptor_td *d, const std::vector<uint32_t> &order,
                 std::map<uint32_t, const bag_layout_td *> &layout)
{
    const bag_layout_td *list = d->layout;
    // In the record's entry, first holds the number of sub-types; in the others it holds the type
    // number. The count is compared before any later entry is read. The subtraction cannot wrap,
    // as parse() refuses an empty schema.
    if (list[0].first != order.size() - 1)
        return false;
    layout[order[0]] = &list[0];
    std::vector<uint32_t> subtypes(order.begin() + 1, order.end());
    for (size_t i = 0; i < subtypes.size(); ++i) {
        if (i > 0 && subtypes[i] <= subtypes[i - 1])
            return false;
        if (list[i + 1].first != subtypes[i])
            return false;
        layout[subtypes[i]] = &list[i + 1];
    }
    return true;
}

// Each step relies on the ones before it, from the null checks to the bound offsets. On failure
// prog may be half filled, and program_for throws it away.
ekkono build(const bag_descriptor_td *d, program &prog)
{
    if (d->kind != BAG_DESCRIPTOR_KIND || d->name == nullptr || d->schema == nullptr ||
        d->compact_schema == nullptr || d->layout == nullptr || d->library == nullptr || !plain_name(d->name))
        return BAG_ERR_BAD_DESCRIPTOR;
    prog.descriptor = *d;
    prog.name = d->name;
    prog.schema = d->schema;

    schema_parser parser(d->schema);
    std::vector<uint32_t> order;
    if (!parser.parse(prog.types, order) || !resolve_refs(prog.types, parser.refs()))
        return BAG_ERR_BAD_DESCRIPTOR;
    for (const auto &[number, t] : prog.types)
        for (const field_def &f : t.fields)
            if (f.value.type == &prog.types.at(order[0]))
                return BAG_ERR_BAD_DESCRIPTOR;
    if (compact_text(prog.types, order) != d->compact_schema)
        return BAG_ERR_BAD_DESCRIPTOR;

    std::map<uint32_t, const bag_layout_td *> layout;
    if (!read_layout(d, order, layout))
        return BAG_ERR_BAD_DESCRIPTOR;
    type_def &root = prog.types.at(order[0]);
    if (root.scalar)
        return BAG_ERR_BAD_DESCRIPTOR;
    type_checker checker(layout);
    if (!checker.check(root) || checker.visited() != prog.types.size())
        return BAG_ERR_BAD_DESCRIPTOR;
    prog.root = &root;
    // Hashing the schema from the name's hash gives the hash of the two texts joined.
    prog.wire_id = text_hash(text_hash(0, d->name), d->schema);
    return 0;
}

// Descriptors are read-only: the object at an address whose fields still
// point at the same texts and layout is the one that was read.
bool same_descriptor(const program &prog, const bag_descriptor_td *d)
{
    const bag_descriptor_td &seen = prog.descriptor;
    return d->kind == seen.kind && d->name == seen.name && d->major_version == seen.major_version &&
           d->minor_version == seen.minor_version && d->library == seen.library && d->layout == seen.layout &&
           d->schema == seen.schema && d->compact_schema == seen.compact_schema;
}

// Guards both g_cache and g_retired. program_for holds it while building, so two threads cannot
// build the same descriptor at once.
std::mutex g_lock;
std::unordered_map<const bag_descriptor_td *, std::unique_ptr<program>> g_cache;
// Programs replaced in the cache stay alive: callers may still hold them.
std::vector<std::unique_ptr<program>> g_retired;

// Sizes and alignments of the types of a parsed schema as a compiler lays
// them out, and the offsets of their fields.
class natural_layout {
public:
    // Walks the types like type_checker, sub-types before their users and cycles refused, but
    // computes the layout rather than comparing it.
    bool place(type_def &t)
    {
        if (done_.count(t.number) != 0)
            return true;
        if (on_path_.count(t.number) != 0)
            return false;
        on_path_.insert(t.number);
        bool ok = t.scalar ? place_scalar(t) : place_fields(t);
        on_path_.erase(t.number);
        done_.insert(t.number);
        return ok;
    }

private:
    std::set<uint32_t> on_path_;
    std::set<uint32_t> done_;

    static uint64_t round_up(uint64_t n, uint64_t align) { return (n + align - 1) / align * align; }

    static bool place_scalar(type_def &t)
    {
        scalar_info si = info_of(t.scalar_kind);
        t.size = si.size;
        t.align = si.align;
        return t.size != 0;
    }

    // Each field goes to the next multiple of its alignment. For D, C, H the offsets are 0, 4 and
    // 8: C ends at 5, which rounds up to 8 for H, and the size is 16 with alignment 8.
    bool place_fields(type_def &t)
    {
        uint64_t at = 0;
        t.align = 1;
        for (field_def &f : t.fields) {
            if (f.value.type != nullptr && !place(*const_cast<type_def *>(f.value.type)))
                return false;
            uint64_t size, align;
            if (f.k == kind::pointer) {
                size = sizeof(void *);
                align = alignof(void *);
            } else if (f.k == kind::array) {
                // {uint32_t count; T *items;}
                align = alignof(void *);
                // The count is padded up to the pointer's alignment. With 8-byte pointers the
                // items pointer lies 8 bytes in and the pair takes 16.
                size = round_up(4, alignof(void *)) + sizeof(void *);
            } else if (f.value.type != nullptr) {
                size = f.value.type->size;
                align = f.value.type->align;
            } else {
                size = info_of(f.k).size;
                align = info_of(f.k).align;
            }
            at = round_up(at, align);
            f.offset = at;
            if (f.k == kind::array)
                f.items_offset = at + round_up(4, alignof(void *));
            at += size;
            if (align > t.align)
                t.align = align;
            if (at > MAX_STRUCT_SIZE)
                return false;
        }
        t.size = round_up(at, t.align);
        return t.size != 0;
    }
};

}  // namespace

// For a numbered type the answer is valid only after the type has been checked or placed; until
// then its size is still 0.
uint64_t slot_size(const slot &s)
{
    return s.k == kind::ref ? s.type->size : info_of(s.k).size;
}

uint64_t slot_align(const slot &s)
{
    return s.k == kind::ref ? s.type->align : info_of(s.k).align;
}

uint64_t slot_min_wire(const slot &s)
{
    return s.k == kind::ref ? s.type->min_wire : info_of(s.k).min_wire;
}

// Starts from h, so hashes can be chained over several texts, and wraps modulo 2^32. From 0, "ab"
// gives 97 and then 97 * 33 + 98 = 3299. The cast keeps the result the same whether char is signed
// or not.
uint32_t text_hash(uint32_t h, const char *text)
{
    for (; *text != '\0'; ++text)
        h = h * 33u + (unsigned char)*text;
    return h;
}

ekkono layout_from_schema(const char *schema, schema_layout &out)
{
    if (schema == nullptr)
        return BAG_ERR_INVALID_ARG;
    std::map<uint32_t, type_def> types;
    std::vector<uint32_t> order;
    schema_parser parser(schema);
    if (!parser.parse(types, order) || !resolve_refs(types, parser.refs()))
        return BAG_ERR_BAD_DESCRIPTOR;
    natural_layout layout;
    // Every definition is placed, including those the first one does not reach.
    for (uint32_t number : order)
        if (!layout.place(types.at(number)))
            return BAG_ERR_BAD_DESCRIPTOR;

    out.offsets.assign(order.size(), {});
    for (size_t i = 0; i < order.size(); ++i)
        for (const field_def &f : types.at(order[i]).fields) {
            out.offsets[i].push_back(f.offset);
            if (f.k == kind::array)
                out.offsets[i].push_back(f.items_offset);
        }
    // The list takes raw pointers into the offset vectors, so it is built only after all of them
    // are full; a later push_back could move their storage. For the same reason a copy of the
    // result would still point into the original.
    out.list.clear();
    for (size_t i = 0; i < order.size(); ++i) {
        const type_def &t = types.at(order[i]);
        uint64_t first = i == 0 ? uint64_t(order.size() - 1) : uint64_t(t.number);
        out.list.push_back({first, t.size, t.scalar ? nullptr : out.offsets[i].data()});
    }
    out.compact_schema = compact_text(types, order);
    return 0;
}

// Sets *out only on success. The program stays owned by the cache, and the pointer remains usable
// even after the descriptor's entry is replaced.
ekkono program_for(const bag_descriptor_td *descriptor, const program **out)
{
    if (descriptor == nullptr)
        return BAG_ERR_INVALID_ARG;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_cache.find(descriptor);
    // The key is just an address, so its contents are compared as well: another descriptor may
    // have come to lie there, and then a new program is built.
    if (it != g_cache.end() && same_descriptor(*it->second, descriptor)) {
        *out = it->second.get();
        return 0;
    }
    // Built outside the cache, so a refused descriptor leaves any earlier entry as it was and is
    // read again on the next call.
    auto prog = std::make_unique<program>();
    ekkono rc = build(descriptor, *prog);
    if (rc != 0)
        return rc;
    *out = prog.get();
    if (it != g_cache.end()) {
        // The old program must be moved out first, since assigning over it would destroy it under
        // its holders.
        g_retired.push_back(std::move(it->second));
        it->second = std::move(prog);
    } else {
        g_cache.emplace(descriptor, std::move(prog));
    }
    return 0;
}

}  // namespace bag_program
