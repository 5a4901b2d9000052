// The record library: operational records ("bags") described by descriptor
// objects, turned into a compact byte form and back.
//
// A descriptor object names its record, its version, the descriptor library
// that holds the record set's texts, the in-memory layout of the record and
// its sub-types (offsets produced from the structure definitions), and the
// record's schema in a named and a compact form. Encoding and decoding work
// from the descriptor alone; registration is only needed to make a record
// known by name within the process.
//
// Decoding treats its input as coming from another process: every read is
// bounds-checked, counts and lengths are capped, and a failed decode leaves
// nothing allocated.
//
// Descriptor libraries are data-only shared libraries found by the file name
// a descriptor carries, under the platform root's "/pkg/lib/bags/" and
// nowhere else.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

// One triple of the layout list. The first triple of a record's list holds
// {number of sub-types, size of the record, offsets of the record's fields};
// one triple per sub-type follows in ascending type number: {type number,
// size, offsets of its fields (NULL for a scalar sub-type)}. An offset list
// has one entry per field in schema order; an array field has two (its
// 32-bit count, then its element pointer).
typedef struct bag_layout_td {
    uint64_t first;
    uint64_t size;
    const uint64_t *offsets;
} bag_layout_td;

typedef struct bag_descriptor_td {
    uint64_t kind;                 // always BAG_DESCRIPTOR_KIND
    const char *name;              // record name
    uint32_t major_version;
    uint32_t minor_version;
    const char *library;           // descriptor library file, "libsrbags6.dll"
    const bag_layout_td *layout;
    const char *schema;            // named schema text
    const char *compact_schema;    // the same without names
} bag_descriptor_td;

#define BAG_DESCRIPTOR_KIND 1u

// A row of a descriptor library's dictionary (24 bytes); rows are sorted by
// the hash read as a signed 32-bit number.
typedef struct bag_dict_entry_td {
    uint32_t hash;
    uint32_t zero;
    const char *key;
    const char *text;
} bag_dict_entry_td;

// In-memory form of an array field `name`: a 32-bit element count
// (name.name_len) followed by a pointer to that many elements (name.name_val).
#define BAG_ARRAY(T, name) \
    struct {               \
        uint32_t name##_len; \
        T *name##_val;     \
    } name

// Result codes of the record library (group BAG_EKKO_GROUP).
#define BAG_EKKO_GROUP 1093u
#define BAG_ERR_INVALID_ARG    EKKO_CODE(BAG_EKKO_GROUP, 1)   // missing argument
#define BAG_ERR_BAD_DESCRIPTOR EKKO_CODE(BAG_EKKO_GROUP, 2)   // descriptor inconsistent
#define BAG_ERR_NOMEM          EKKO_CODE(BAG_EKKO_GROUP, 3)
#define BAG_ERR_TRUNCATED      EKKO_CODE(BAG_EKKO_GROUP, 4)   // encoded data ends early
#define BAG_ERR_MALFORMED      EKKO_CODE(BAG_EKKO_GROUP, 5)   // encoded data invalid
#define BAG_ERR_WRONG_RECORD   EKKO_CODE(BAG_EKKO_GROUP, 6)   // data of another record or schema
#define BAG_ERR_TOO_LARGE      EKKO_CODE(BAG_EKKO_GROUP, 7)   // over a count, length or size cap
#define BAG_ERR_NULL_ARRAY     EKKO_CODE(BAG_EKKO_GROUP, 8)   // elements counted, pointer NULL
#define BAG_ERR_REG_STATE      EKKO_CODE(BAG_EKKO_GROUP, 9)   // registration out of sequence
#define BAG_ERR_DUPLICATE      EKKO_CODE(BAG_EKKO_GROUP, 10)  // another record of that name
#define BAG_ERR_BAD_NAME       EKKO_CODE(BAG_EKKO_GROUP, 11)  // library or type name refused
#define BAG_ERR_NO_LIBRARY     EKKO_CODE(BAG_EKKO_GROUP, 12)  // descriptor library not loadable
#define BAG_ERR_NO_SYMBOL      EKKO_CODE(BAG_EKKO_GROUP, 13)  // library lacks the export
#define BAG_ERR_NOT_FOUND      EKKO_CODE(BAG_EKKO_GROUP, 14)  // key not in the dictionary
#define BAG_ERR_BUFFER         EKKO_CODE(BAG_EKKO_GROUP, 15)  // text cut to the buffer

// Registration of a record set: start, one register per descriptor, end; on
// a failure the caller aborts, which forgets the set's registrations.
ekkono bag_register_start(void);
ekkono bag_register(const bag_descriptor_td *descriptor);
ekkono bag_register_end(void);
ekkono bag_register_abort(void);
// The registered descriptor of a record name, or NULL.
const bag_descriptor_td *bag_registered(const char *name);

// Encodes the structure into a malloc'ed buffer that the caller frees.
ekkono bag_encode(uint8_t **data, uint32_t *length, const void *structure, const bag_descriptor_td *descriptor);
// Decodes into the structure (zeroed first), allocating texts, pointed-to
// values and arrays; release them with bag_free_indirections. On failure the
// structure is left zeroed and nothing stays allocated.
ekkono bag_decode(const void *data, uint32_t length, void *structure, const bag_descriptor_td *descriptor);
// Frees what bag_decode allocated and zeroes those pointers and counts.
void bag_free_indirections(void *structure, const bag_descriptor_td *descriptor);

// Dictionary look-up used by the descriptor libraries' fetch functions: the
// text of `key` is copied into buffer (always NUL-terminated when buffer_len
// > 0) and its full length stored in *text_len (may be NULL). Result 0, or
// BAG_ERR_BUFFER when the text was cut, BAG_ERR_NOT_FOUND.
ekkono bag_fetch_string(const char *key, const bag_dict_entry_td *dict, uint32_t rows, char *buffer, size_t buffer_len, size_t *text_len);
typedef ekkono (*bag_fetch_fn)(const char *key, const bag_dict_entry_td *dict, uint32_t rows, char *buffer, size_t buffer_len, size_t *text_len);

// Loads a descriptor library by its file name from the platform root
// (cached). Names with "/" or "..", or with other than [A-Za-z0-9._+-], are
// refused. Returns the dlopen handle or NULL with *result set.
void *bag_library_load(const char *library, ekkono *result);
// Looks up the text of `key` in the dictionary of `type_name` (a record,
// sub-type or enumeration of the descriptor's set, or "<record>_subtypes"),
// through the fetch function bag_fetch_<type_name>_<major>_<minor> of the
// descriptor's library. Same output as bag_fetch_string.
ekkono bag_describe(const bag_descriptor_td *descriptor, const char *type_name, const char *key, char *buffer, size_t buffer_len, size_t *text_len);

// Which record encoded data holds. The encoded form carries an id made from
// the record name and its named schema: bag_record_id gives a descriptor's
// (0 for a descriptor that is refused), bag_encoded_record_id reads the one
// that data carries (BAG_ERR_TRUNCATED, BAG_ERR_MALFORMED when it has none).
uint32_t bag_record_id(const bag_descriptor_td *descriptor);
ekkono bag_encoded_record_id(const void *data, uint32_t length, uint32_t *id);
// The records of a descriptor library (loaded as bag_library_load does), as
// descriptor objects made from its exports: record name, version, named
// schema, and a layout list made from the schema (each structure laid out as
// the compiler lays out one with the schema's fields in order). They decode,
// print and encode the library's records, not into any program's own
// structures. Made once per library, they live as long as the process.
ekkono bag_library_descriptors(const char *library, const bag_descriptor_td *const **descriptors,
                               uint32_t *count);

// Prints a (decoded or filled) record field by field: names, values,
// sub-records, arrays and enumeration value names (from the descriptor
// library when it can be loaded). Texts are quoted with unprintable bytes
// escaped.
ekkono bag_print(FILE *out, const void *structure, const bag_descriptor_td *descriptor);

#ifdef __cplusplus
}
#endif
