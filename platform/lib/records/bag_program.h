// A record descriptor read into the form the record library walks: the
// types of the named schema with their fields, each field bound to its
// offset from the layout list.
//
// Reading a descriptor checks it whole before anything uses it: the named
// schema parses, the compact schema is the same schema without names, every
// sub-type that is used is defined and listed in the layout list in
// ascending order, no type refers back to itself, and every field lies
// aligned within its structure. Programs are cached per descriptor object.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "bag.h"

namespace bag_program {

enum class kind : uint8_t {
    text,
    boolean,
    u8,
    u32,
    u64,
    enumeration,
    marked_u32,
    addr16,
    addr4,
    ref,       // a numbered type: in place, or the element of p() / a()
    pointer,
    array,
};

struct type_def;

// A value: a built-in scalar or a numbered type.
struct slot {
    kind k = kind::u32;
    const type_def *type = nullptr;   // k == ref
    std::string enum_name;            // k == enumeration (named form)
};

struct field_def {
    std::string name;
    kind k = kind::u32;     // a scalar kind, ref (in place), pointer or array
    slot value;             // the value in place, or the element of p() / a()
    uint64_t offset = 0;    // arrays: the count
    uint64_t items_offset = 0;
};

struct type_def {
    uint32_t number = 0;
    bool scalar = false;
    kind scalar_kind = kind::text;
    uint64_t size = 0;
    uint64_t align = 1;
    uint64_t min_wire = 0;   // fewest encoded bytes of one value
    std::vector<field_def> fields;
};

struct program {
    bag_descriptor_td descriptor{};   // the descriptor as it was read
    std::string name;
    std::string schema;
    std::map<uint32_t, type_def> types;
    const type_def *root = nullptr;
    uint32_t wire_id = 0;    // identifies name and schema in the encoded form
};

// The checked program of a descriptor, or the reason it was refused.
ekkono program_for(const bag_descriptor_td *descriptor, const program **out);

// In-memory size and alignment of one value of a slot.
uint64_t slot_size(const slot &s);
uint64_t slot_align(const slot &s);
// Fewest encoded bytes of one value of a slot.
uint64_t slot_min_wire(const slot &s);

// The djb-style hash used for dictionary keys and the encoded form's id.
uint32_t text_hash(uint32_t h, const char *text);

// A layout list made from a named schema alone, for records known only by
// their schema text (a descriptor library's): every structure is laid out
// as a C compiler lays out one whose members follow the schema in order.
// Data decoded into it prints and encodes again like the record it came
// from; it is not the layout of any program's own structure.
struct schema_layout {
    std::vector<bag_layout_td> list;
    std::vector<std::vector<uint64_t>> offsets;  // one per structure; `list` points into them
    std::string compact_schema;
};
ekkono layout_from_schema(const char *schema, schema_layout &out);

}  // namespace bag_program
