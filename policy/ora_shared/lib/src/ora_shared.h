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
#include "inet_util.h"
#include "peng_async.h"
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
#define ORAA_PLAIN_NO_ANSWER ((ekkono)2)       // an asynchronous answer is not available yet
#define ORAA_PLAIN_NO_PREFIX ((ekkono)16)      // the client's record has no prefix
#define ORAA_PLAIN_NOT_PRESENT ((ekkono)19)    // the client's record has no such value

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

// ---- prefixes ----
// Address families of prefixes: 2 (IPv4, 4 key bytes, 32 bits) and 10
// (IPv6, 16 key bytes, 128 bits).
#define ORAA_AF_IPV4 2
#define ORAA_AF_IPV6 10

// A prefix as the client hands it over. With free_address nonzero the
// address buffer was malloc'd for the hand-over and the receiver frees it.
typedef struct shared_oraa_prefix_addr {
    uint8_t family;
    uint8_t *address;
    uint8_t length;
    uint32_t free_address;
} shared_oraa_prefix_addr_td;

// One entry of a prefix set (heap, 24 + key bytes). The prefix form holds
// address/length with the accepted route lengths ge..le; the
// address-and-wildcard form (acl 1) ignores the address bits set in the
// wildcard (a heap buffer of the key bytes) and has length 0.
typedef struct shared_oraa_prefix_matchspec {
    uint8_t family;
    uint8_t length;
    uint8_t ge;
    uint8_t le;
    uint8_t *wildcard;
    uint32_t acl;
    uint8_t address[];
} shared_oraa_prefix_matchspec_td;

typedef enum shared_oraa_prefix_cmp {
    SHARED_ORAA_PREFIX_MATCH = 1,
    SHARED_ORAA_PREFIX_LONGER = 2,
    SHARED_ORAA_PREFIX_ORLONGER = 3,
} shared_oraa_prefix_cmp_td;

// The client's functions. get-prefix fills the record's prefix and sets
// *more nonzero when a further prefix can be fetched by calling again; plain
// 16 or 19 mean the record has no prefix. Its first argument is the
// descriptor (base print and compare) or the prefix-set context.
typedef ekkono (*shared_oraa_prefix_get_fn)(void *first, const void *record, shared_oraa_prefix_addr_td *prefix,
                                            uint32_t *more);
struct shared_oraa_prefix_desc;
typedef ekkono (*shared_oraa_prefix_set_fn)(struct shared_oraa_prefix_desc *d, void *record, void *built);
struct shared_oraa_prefix_extra_op;
typedef ekkono (*shared_oraa_prefix_check_fn)(struct shared_oraa_prefix_extra_op *op, const void *record,
                                              uint8_t arg, uint32_t *flag);

// A parameterless comparison operator the client defines.
typedef struct shared_oraa_prefix_extra_op {
    const char *name;
    const char *const *locations;
    shared_oraa_prefix_check_fn check;
    uint8_t arg;
} shared_oraa_prefix_extra_op_td;

typedef struct shared_oraa_prefix_desc {
    const char *name;
    shared_oraa_prefix_get_fn get_prefix;
    shared_oraa_prefix_set_fn set_prefix;
    shared_oraa_prefix_extra_op_td *extra_ops;
    uint32_t extra_count;
} shared_oraa_prefix_desc_td;

// Prefix lists decoded for the policy engine.
enum {
    ORAA_QUERY_KEEP_EXACT = 0x1,
    ORAA_QUERY_KEEP_RANGE = 0x2,
    ORAA_QUERY_WILDCARD = 0x4,
};
typedef struct shared_oraa_peng_query_pfx_ctx {
    shared_oraa_prefix_matchspec_td **entries;
    uint32_t count;
    uint32_t flags;
    ekkono result;
} shared_oraa_peng_query_pfx_ctx_t;

uint32_t shared_oraa_prefix_key_bytes(uint32_t family);
uint32_t shared_oraa_prefix_key_len(uint32_t family);
ekkono shared_oraa_prefix_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_prefix_desc_td *d,
                                    oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                    oraa_locations_t extra);
ekkono shared_oraa_prefix_cvt_string_to_ipaddr(const char *text, ip_addr_t *addr, uint32_t *max_len);
ekkono shared_oraa_prefix_cvt_string_to_pfx(const char *addr_text, const char *len_text, const char *ge_text,
                                            const char *le_text, ip_addr_t *addr, uint32_t *len, uint32_t *ge,
                                            uint32_t *le, int strict);
ekkono shared_oraa_prefix_cvt_string_to_pfx_acl(const char *addr_text, const char *wild_text, ip_addr_t *addr,
                                                ip_addr_t *wild);
ekkono shared_oraa_prefix_cvt_string_to_matchspec(const char *addr_text, const char *len_text, const char *ge_text,
                                                  const char *le_text, shared_oraa_prefix_matchspec_td **entry);
ekkono shared_oraa_prefix_cvt_string_to_matchspec_acl(const char *addr_text, const char *wild_text,
                                                      const char *ge_text, const char *le_text,
                                                      shared_oraa_prefix_matchspec_td **entry);
void shared_oraa_prefix_matchspec_free(shared_oraa_prefix_matchspec_td *entry);
char *shared_oraa_prefix_cvt_pfx_to_string(const shared_oraa_prefix_addr_td *prefix, int address_only);
ekkono shared_oraa_prefix_ipaddr_to_pfxaddr(const ip_addr_t *addr, shared_oraa_prefix_addr_td *prefix);
int shared_oraa_prefix_match(const shared_oraa_prefix_addr_td *prefix, shared_oraa_prefix_matchspec_td *entry,
                             uint32_t mode);
int shared_oraa_prefix_compare_ipv6_range(const uint8_t *addr, uint32_t len, const uint8_t *prefix, uint32_t length,
                                          uint32_t ge, uint32_t le);
int shared_oraa_prefix_match_acl(const shared_oraa_prefix_addr_td *prefix,
                                 const shared_oraa_prefix_matchspec_td *entry);
char *shared_oraa_prefix_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_prefix_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_prefix_set_assign_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_prefix_set_assign_cons(int count, char **params, void **built, void *d,
                                          rpat_instance_t **instance);
ekkono shared_oraa_prefix_set_assign_run(void *record, int count, void **built, void *d);
char *shared_oraa_prefix_set_assign_print(void *unused, int count, char **params, void **built, void *d);
ekkono shared_oraa_prefix_noparam_veri(int count, char **params, void *entry, char **errtext);
ekkono shared_oraa_prefix_noparam_cons(int count, char **params, void **built, void *entry,
                                       rpat_instance_t **instance);
ekkono shared_oraa_prefix_noparam_run(const void *record, int count, void **built, void *entry, uint32_t *result);
ekkono shared_oraa_prefix_retr_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_prefix_retr_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_prefix_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value,
                                   void *d);
void shared_oraa_decode_pfxs(int count, char **strings, shared_oraa_peng_query_pfx_ctx_t *query);
void shared_oraa_free_query_ctx(shared_oraa_peng_query_pfx_ctx_t *query);

// The prefix-set operators "pfxmatch", "pfxlonger", "pfxorlonger".
ekkono shared_oraa_prefix_cmp_match_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_prefix_cmp_match_cons(int count, char **params, void **built, void *d,
                                         rpat_instance_t **instance);
ekkono shared_oraa_prefix_cmp_longer_cons(int count, char **params, void **built, void *d,
                                          rpat_instance_t **instance);
ekkono shared_oraa_prefix_cmp_orlonger_cons(int count, char **params, void **built, void *d,
                                            rpat_instance_t **instance);
ekkono shared_oraa_prefix_cmp_match_free(void *context);
ekkono shared_oraa_prefix_cmp_match_run(const void *record, int count, void **built, void *context,
                                        uint32_t *result);
char *shared_oraa_prefix_cmp_match_print(void *unused, int count, char **params, void **built,
                                         const char *print_text);

// ---- IPv4 address ----
// A 4-byte address (network order) and an 8-bit length at byte offsets of
// the route record.
typedef struct shared_oraa_ipv4_desc {
    const char *name;
    uint64_t address_offset;
    uint64_t length_offset;
} shared_oraa_ipv4_desc_td;

// One "pfxmatch" prefix: the leading (length + 7) / 8 address bytes.
typedef struct shared_oraa_ipv4_match_ctx {
    const shared_oraa_ipv4_desc_td *desc;
    uint8_t length;
    uint8_t le;
    uint8_t ge;
    uint8_t address[];
} shared_oraa_ipv4_match_ctx_td;

ekkono shared_oraa_ipv4_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_ipv4_desc_td *d);
ekkono shared_oraa_ipv4_base_init_v2(rpat_fw_t *fw, char *err, int errlen, shared_oraa_ipv4_desc_td *d,
                                     oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                     oraa_locations_t extra);
ekkono shared_oraa_ipv4_cvt_string(const char *text, const void *unused, uint8_t *address);
ekkono shared_oraa_ipv6_cvt_string(const char *text, uint8_t *address);
ekkono shared_oraa_pfxmatch_cvt_string(const char *addr_text, const char *len_text, const char *ge_text,
                                       const char *le_text, uint32_t family, int strict,
                                       shared_oraa_ipv4_match_ctx_td **ctx);
ekkono shared_oraa_ip_check_prefix(const uint8_t *bytes, uint32_t n, uint32_t length);
char *shared_oraa_ipv4_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_ipv4_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_ipv4_cmp_match_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_ipv4_cmp_match_cons(int count, char **params, void **built, void *d,
                                       rpat_instance_t **instance);
ekkono shared_oraa_ipv4_cmp_match_free(void *context);
ekkono shared_oraa_ipv4_cmp_match_run(const void *record, int count, void **built, void *context, uint32_t *result);
ekkono shared_oraa_ipv4_retr_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_ipv4_retr_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_ipv4_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value,
                                 void *d);

// ---- MAC address ----
typedef struct shared_oraa_mac_address {
    uint8_t bytes[6];
    uint8_t length;  // 6 unless the client sets another; at most 6 bytes are compared
} shared_oraa_mac_address_td;

// Plain 19: the record has no MAC address. The first argument is the
// descriptor (base print and compare) or the operator's context.
typedef ekkono (*shared_oraa_mac_get_fn)(void *first, const void *record, shared_oraa_mac_address_td *value);

typedef struct shared_oraa_mac_address_desc {
    const char *name;
    shared_oraa_mac_get_fn get_mac;
} shared_oraa_mac_address_desc_td;

typedef struct shared_oraa_mac_address_node {
    uint8_t bytes[6];
    uint8_t length;
    struct shared_oraa_mac_address_node *next;
    struct shared_oraa_mac_address_node *prev;
} shared_oraa_mac_address_node_td;

typedef struct shared_oraa_mac_address_match_ctx {
    shared_oraa_mac_address_node_td *first;
    shared_oraa_mac_get_fn get_mac;
} shared_oraa_mac_address_match_ctx_td;

ekkono shared_oraa_mac_address_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_mac_address_desc_td *d,
                                         oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                         oraa_locations_t extra);
ekkono shared_oraa_cvt_string_to_mac_address(const char *text, uint8_t *bytes);
char *shared_oraa_cvt_mac_address_to_string(const uint8_t *bytes, uint32_t count);
uint32_t HextoInt(char c);
char *shared_oraa_mac_address_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_mac_address_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_mac_address_cmp_match_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_mac_address_cmp_match_cons(int count, char **params, void **built, void *d,
                                              rpat_instance_t **instance);
ekkono shared_oraa_mac_address_cmp_match_free(void *context);
ekkono shared_oraa_mac_address_cmp_match_run(const void *record, int count, void **built, void *context,
                                             uint32_t *result);
ekkono shared_oraa_mac_address_list_build(int count, char **params, shared_oraa_mac_address_match_ctx_td *ctx);

// ---- rib-has-route ----
struct ip_rib_conn;
// Names the RIB connection and table in which the record's policy runs.
typedef ekkono (*shared_oraa_rhr_rib_ctx_fn)(const void *record, struct ip_rib_conn **conn, uint32_t *table_id);

typedef struct shared_oraa_rhr_desc {
    void *unused;
    shared_oraa_rhr_rib_ctx_fn rib_ctx;
} shared_oraa_rhr_desc_td;

typedef struct shared_oraa_rhr_in_ctx {
    shared_oraa_rhr_rib_ctx_fn rib_ctx;
    uint32_t count;
    shared_oraa_prefix_matchspec_td **entries;
} shared_oraa_rhr_in_ctx_td;

struct btree_s;
typedef struct shared_oraa_rhr_async_ctx {
    struct btree_s *tree;  // request key -> heap box of the registration id
} shared_oraa_rhr_async_ctx_td;

typedef peng_rhr_req_t shared_oraa_rhr_async_req_td;
typedef peng_rhr_reg_t shared_oraa_rhr_async_reg_td;

// The family mismatch of a connection and an entry.
#define ORAA_RHR_AFI_MISMATCH ((ekkono)0xA2D28400u)
// Memory exhausted in the registration trees.
#define ORAA_RHR_BTREE_NO_MEMORY ((ekkono)0xC2C60200u)
#define ORAA_RHR_ASYNC_MAX_ENTRIES 16

extern struct btree_s *oraa_eecompi_rhr_info_list;

ekkono shared_oraa_rhr_base_init(rpat_fw_t *fw, char *err, int errlen, shared_oraa_rhr_desc_td *d,
                                 oraa_locations_t cmp, oraa_locations_t set, oraa_locations_t retr,
                                 oraa_locations_t extra);
char *shared_oraa_rhr_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_rhr_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_rhr_cvt_string_to_pfx(const char *addr_text, const char *len_text, const char *ge_text,
                                         const char *le_text, ip_addr_t *addr, uint32_t *len, uint32_t *ge,
                                         uint32_t *le, int strict);
ekkono shared_oraa_rhr_match(struct ip_rib_conn *conn, uint32_t table_id, const shared_oraa_prefix_matchspec_td *entry,
                             int *found, void *route);
ekkono shared_oraa_rhr_in_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_rhr_in_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_rhr_in_free(void *context);
ekkono shared_oraa_rhr_in_run(const void *record, int count, void **built, void *context, uint32_t *result);
ekkono shared_oraa_rhr_in_update(void *request, void *context, int count, char **params);
ekkono shared_oraa_rhr_async_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_rhr_async_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_rhr_async_free(void *context);
ekkono shared_oraa_rhr_async_run(const void *record, int count, void **built, void *context, uint32_t *result,
                                 uintptr_t unused, uint64_t request_key);
ekkono shared_oraa_rhr_async_update(void *request, void *context, int count, char **params);
char *shared_oraa_rhr_cmp_match_print(void *unused, int count, char **params, void **built, const char *print_text);
void oraa_rib_callback(uint64_t service, uint64_t request_key, uint32_t reg_id, uint32_t answer);
ekkono shared_oraa_rhr_btree_alloc(size_t size, void **out);
void shared_oraa_rhr_btree_free(void *block);
ekkono shared_oraa_rhr_btree_insert(struct btree_s *tree, uint64_t key, uint32_t *box);
ekkono shared_oraa_rhr_retr_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_rhr_retr_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_rhr_retr_run(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value, void *d);

// ---- track ----
#define ORAA_TRACK_NAME_MAX 32

typedef struct shared_oraa_track_is_ctx {
    char *name;     // set by the update; NULL until then
    uint8_t state;  // wanted: 1 up, 2 down, 0 not yet known
} shared_oraa_track_is_ctx_td;

ekkono shared_oraa_track_base_init(rpat_fw_t *fw, char *err, int errlen, void *d, oraa_locations_t cmp,
                                   oraa_locations_t set, oraa_locations_t retr, oraa_locations_t extra);
char *shared_oraa_track_base_print(void *unused, const void *record, void *d);
ekkono shared_oraa_track_base_cmp(const void *a, const void *b, void *d, uint32_t *equal);
ekkono shared_oraa_track_is_veri(int count, char **params, void *d, char **errtext);
ekkono shared_oraa_track_is_cons(int count, char **params, void **built, void *d, rpat_instance_t **instance);
ekkono shared_oraa_track_is_free(void *context);
ekkono shared_oraa_track_is_run(const void *record, int count, void **built, void *context, uint32_t *result);
ekkono shared_oraa_track_is_update(void *request, void *context, int count, char **params);
char *shared_oraa_track_is_print(void *unused, int count, char **params, void **built, const char *print_text);
void oraa_async_object_track_callback(const char *name, uint32_t state, void *request);

#ifdef __cplusplus
}
#endif
