// libpolattr: route-policy attribute types for the policy attribute
// framework (rpat.h), as its clients, the routing protocols, call them.
//
// A client calls one initialisation function per attribute it offers, with
// the framework handle, an error buffer and a descriptor saying where the
// attribute lives in its route record; the library registers the attribute
// with the framework (locations, base print and compare, comparison
// operators, "assign", the built-in retriever), each at the policy locations
// the client names. The descriptor must live as long as the attribute: every
// callback gets it back. From then on the framework calls the library's
// callbacks when it verifies and builds policy statements and when it
// evaluates them against routes.
//
// Every function returns an `ekkono`: 0, or a code of the library's
// catalogue libpolattrerr (ORAA_CODE(row)), or in a few documented places a
// plain small number.
#pragma once
#include <stdint.h>

#include "ekko.h"
#include "rpat.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes: row N of libpolattrerr, group 1801.
#define ORAA_EKKO_GROUP 1801u
#define ORAA_CODE(row) EKKO_CODE(ORAA_EKKO_GROUP, row)
#define ORAA_ROWS 20u
enum oraa_row {
    ORAA_ROW_SUCCESS = 0,
    ORAA_ROW_AFI_UNSUPPORTED = 1,
    ORAA_ROW_IPV4_NO_CONTEXT = 2,
    ORAA_ROW_BAD_DATA = 3,           // the framework passed invalid data to a callback
    ORAA_ROW_PARAM_COUNT = 4,        // incorrect number of parameters
    ORAA_ROW_NO_STRING = 5,          // no constructor string
    ORAA_ROW_BAD_STRING = 6,         // the constructor string did not read
    ORAA_ROW_NO_BUILT = 7,           // no built parameters
    ORAA_ROW_ADDRESS_SIZE = 8,
    ORAA_ROW_ABOVE_MAXIMUM = 9,
    ORAA_ROW_BELOW_MINIMUM = 10,
    ORAA_ROW_NO_MEMORY = 11,
    ORAA_ROW_NO_RETRIEVER = 12,
    ORAA_ROW_NO_VARIABLES = 13,
    ORAA_ROW_NO_LOCATION = 14,       // every location list is empty
    ORAA_ROW_HOST_BITS = 15,
    ORAA_ROW_NO_PREFIX = 16,
    ORAA_ROW_PREFIX_TREE = 17,
    ORAA_ROW_BAD_OPERAND = 18,
    ORAA_ROW_NOT_PRESENT = 19,
};
// Plain results some callbacks return instead of a catalogue code.
#define ORAA_PLAIN_BAD_DATA ((ekkono)3)
#define ORAA_PLAIN_PARAM_MISMATCH ((ekkono)4)

// Location lists are NULL-terminated; a NULL list counts as empty.
typedef const char *const *oraa_locations_t;

// ---- integers of 8, 16 and 32 bits ----
// The value is element `index` of the route record viewed as an array of
// the family's width (byte offset index * width). Constants must lie within
// minimum..maximum.
typedef struct shared_oraa_uint8_desc {
    const char *name;
    uint64_t index;
    uint8_t minimum;
    uint8_t maximum;
} shared_oraa_uint8_desc_td;

typedef struct shared_oraa_uint16_desc {
    const char *name;
    uint64_t index;
    uint16_t minimum;
    uint16_t maximum;
} shared_oraa_uint16_desc_td;

typedef struct shared_oraa_uint32_desc {
    const char *name;
    uint64_t index;
    uint32_t minimum;
    uint32_t maximum;
} shared_oraa_uint32_desc_td;

#define ORAA_UINT_API(W)                                                                                          \
    ekkono shared_oraa_uint##W##_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_uint##W##_desc_td *d); \
    ekkono shared_oraa_uint##W##_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_uint##W##_desc_td *d, \
                                              oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,   \
                                              oraa_locations_t extra);                                              \
    ekkono shared_oraa_uint##W##_range_base_init(rpat_fw_t *fw, char *err, int errlen,                              \
                                                 shared_oraa_uint##W##_desc_td *d, oraa_locations_t cmp,            \
                                                 oraa_locations_t set, oraa_locations_t retr,                       \
                                                 oraa_locations_t extra);                                           \
    ekkono shared_oraa_uint##W##_shared_base_init(rpat_fw_t *fw, char *err, int errlen,                             \
                                                  shared_oraa_uint##W##_desc_td *d, oraa_locations_t cmp,           \
                                                  oraa_locations_t set, oraa_locations_t retr,                      \
                                                  oraa_locations_t extra);                                          \
    ekkono shared_oraa_uint##W##_cvt_string(const char *text, const void *unused, int strict, uint32_t *value);    \
    ekkono shared_oraa_uint##W##_cmp_get_val(const void *record, const shared_oraa_uint##W##_desc_td *d,           \
                                             uint32_t *value);                                                     \
    char *oraa_uint##W##_range_error_string(uint32_t value, uint32_t minimum, uint32_t maximum);                   \
    char *shared_oraa_uint##W##_base_print(void *unused, const void *record, void *d);                             \
    ekkono shared_oraa_uint##W##_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);                 \
    ekkono shared_oraa_uint##W##_range_veri(int count, char **params, void *d, char **errtext);                    \
    ekkono shared_oraa_uint##W##_match_cons(int count, char **params, void **built, void *d,                       \
                                            rpat_instance_t **instance, rpat_cmp_run_fn run);                     \
    ekkono shared_oraa_uint##W##_eq_cons(int count, char **params, void **built, void *d,                          \
                                         rpat_instance_t **instance);                                              \
    ekkono shared_oraa_uint##W##_le_cons(int count, char **params, void **built, void *d,                          \
                                         rpat_instance_t **instance);                                              \
    ekkono shared_oraa_uint##W##_ge_cons(int count, char **params, void **built, void *d,                          \
                                         rpat_instance_t **instance);                                              \
    ekkono shared_oraa_uint##W##_eq_run(const void *record, int count, void **built, void *d, uint32_t *result);  \
    ekkono shared_oraa_uint##W##_le_run(const void *record, int count, void **built, void *d, uint32_t *result);  \
    ekkono shared_oraa_uint##W##_ge_run(const void *record, int count, void **built, void *d, uint32_t *result);  \
    ekkono shared_oraa_uint##W##_set_assign_cons(int count, char **params, void **built, void *d,                  \
                                                 rpat_instance_t **instance);                                      \
    ekkono shared_oraa_uint##W##_set_assign_run(void *record, int count, void **built, void *d);                   \
    ekkono shared_oraa_uint##W##_retr_veri(int count, char **params, void *d, char **errtext);                     \
    ekkono shared_oraa_uint##W##_retr_cons(int count, char **params, void **built, void *d,                        \
                                           rpat_instance_t **instance);                                            \
    ekkono shared_oraa_uint##W##_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2,               \
                                          uint32_t *value, void *d);

ORAA_UINT_API(8)
ORAA_UINT_API(16)
ORAA_UINT_API(32)
#undef ORAA_UINT_API

// "matches-any" of the 32-bit family: the constants in a sorted array.
typedef struct shared_oraa_uint32_match_any_ctx {
    shared_oraa_uint32_desc_td desc;
    uint32_t *values;  // a 32-bit number of values, then the values in ascending order
} shared_oraa_uint32_match_any_ctx_td;

ekkono shared_oraa_uint32_match_any_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_uint32_match_any_cons(int count, char **params, void **built, void *d,
                                         rpat_instance_t **instance);
ekkono shared_oraa_uint32_match_any_free(void *context);
ekkono shared_oraa_uint32_match_any_run(const void *record, int count, void **built, void *context,
                                        uint32_t *result);

// ---- enumeration ----
// A 32-bit value (element `index` of the record in 32-bit elements) named
// by keywords; the table ends with an entry whose keyword is NULL.
typedef struct shared_oraa_enum_keyword {
    uint32_t value;
    const char *keyword;
} shared_oraa_enum_keyword_td;

typedef struct shared_oraa_enum_desc {
    const char *name;
    uint64_t index;
    const shared_oraa_enum_keyword_td *keywords;
} shared_oraa_enum_desc_td;

ekkono shared_oraa_enum_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_enum_desc_td *d,
                                     oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                     oraa_locations_t extra);
ekkono shared_oraa_enum_cvt_string(const char *text, const shared_oraa_enum_desc_td *d, const void *unused,
                                   uint32_t *value);
char *shared_oraa_enum_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_enum_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_enum_cmp_match_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_enum_cmp_match_cons(int count, char **params, void **built, void *d,
                                       rpat_instance_t **instance);
ekkono shared_oraa_enum_cmp_match_run(const void *record, int count, void **built, void *d, uint32_t *result);
ekkono shared_oraa_enum_set_assign_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_enum_set_assign_cons(int count, char **params, void **built, void *d,
                                        rpat_instance_t **instance);
ekkono shared_oraa_enum_set_assign_run(void *record, int count, void **built, void *d);
ekkono shared_oraa_enum_retr_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_enum_retr_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_enum_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value,
                                 void *d);

// ---- bit-masked ----
// A 32-bit value whose presence is marked by bits of another 32-bit word of
// the record; texts are read and made by the client's two functions.
typedef char *(*shared_oraa_bitmasked_print_fn)(void *unused, const void *record, void *conv_ctx);
typedef ekkono (*shared_oraa_bitmasked_cvt_fn)(const char *text, void *conv_ctx, int check, uint32_t *value);

typedef struct shared_oraa_bitmasked_desc {
    const char *name;
    void *conv_ctx;
    shared_oraa_bitmasked_print_fn print;
    shared_oraa_bitmasked_cvt_fn convert;
    uint64_t value_index;     // in 32-bit elements
    uint64_t presence_index;  // in 32-bit elements
    uint32_t presence_bits;   // ORed into the presence word by "assign"
} shared_oraa_bitmasked_desc_td;

typedef struct shared_oraa_bitmasked_match_any_ctx {
    shared_oraa_bitmasked_desc_td desc;
    uint32_t *values;  // as in shared_oraa_uint32_match_any_ctx_td
} shared_oraa_bitmasked_match_any_ctx_td;

ekkono shared_oraa_bitmasked_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_bitmasked_desc_td *d,
                                          oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                          oraa_locations_t extra);
char *shared_oraa_bitmasked_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_bitmasked_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_bitmasked_cmp_match_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_bitmasked_cmp_match_cons(int count, char **params, void **built, void *d,
                                            rpat_instance_t **instance);
ekkono shared_oraa_bitmasked_cmp_match_run(const void *record, int count, void **built, void *d,
                                           uint32_t *result);
ekkono shared_oraa_bitmasked_match_any_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_bitmasked_match_any_cons(int count, char **params, void **built, void *d,
                                            rpat_instance_t **instance);
ekkono shared_oraa_bitmasked_match_any_free(void *context);
ekkono shared_oraa_bitmasked_match_any_run(const void *record, int count, void **built, void *context,
                                           uint32_t *result);
ekkono shared_oraa_bitmasked_set_assign_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_bitmasked_set_assign_cons(int count, char **params, void **built, void *d,
                                             rpat_instance_t **instance);
ekkono shared_oraa_bitmasked_set_assign_run(void *record, int count, void **built, void *d);
ekkono shared_oraa_bitmasked_retr_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_bitmasked_retr_cons(int count, char **params, void **built, void *d,
                                       rpat_instance_t **instance);
ekkono shared_oraa_bitmasked_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value,
                                      void *d);

// ---- 64-bit flags ----
// "assign" ORs a mask into a 64-bit word at a byte offset of the record.
// Each "assign" statement keeps the mask its constant converted to; the
// descriptor's `mask` field is not used by the library.
struct shared_oraa_flag64_desc;
typedef char *(*shared_oraa_flag64_print_fn)(void *unused, const void *flag_word,
                                             const struct shared_oraa_flag64_desc *d);
typedef ekkono (*shared_oraa_flag64_cvt_fn)(const char *text, void *conv_ctx, uint64_t *mask, void *unused);

typedef struct shared_oraa_flag64_desc {
    const char *name;
    void *conv_ctx;
    shared_oraa_flag64_print_fn print;
    shared_oraa_flag64_cvt_fn convert;
    uint64_t offset;  // byte offset of the flag word
    uint64_t mask;
} shared_oraa_flag64_desc_td;

ekkono shared_oraa_flag64_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_flag64_desc_td *d,
                                       oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                       oraa_locations_t extra);
char *shared_oraa_flag64_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_flag64_set_assign_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_flag64_set_assign_cons(int count, char **params, void **built, void *d,
                                          rpat_instance_t **instance);
ekkono shared_oraa_flag64_set_assign_run(void *record, int count, void **built, void *context);

#ifdef __cplusplus
}
#endif
