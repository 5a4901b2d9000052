// The frame every attribute family of libpolattr is built on: the one-time
// catalogue registration, the union of location lists, the registration
// sequence driven by a family's table, the reader of segmented parameter
// lists, and the small helpers the callbacks share (texts, record access).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <span>

#include "ora_shared.h"
#include "qel_errmsg.h"

extern "C" {

void oraa_shared_init_if_needed(void);
// The union of the four lists, in list order, each string once (byte-wise
// equality); the strings are the caller's. *merged is freed with free().
ekkono oraa_shared_merge_locations(const char ***merged, oraa_locations_t cmp, oraa_locations_t set,
                                   oraa_locations_t retr, oraa_locations_t extra);
const qel_msg_rec_t *qel_msg_rec_ora_shared_err_dll_reg_getfn(void);

// Reader of a segmented parameter list: markers "arg<segment>:<N>", each
// followed by its N argument strings. The string array stays the caller's.
typedef struct ora_shared_sl {
    int32_t count;
    char **strings;
    int32_t start;    // index of the current segment's marker
    int32_t end;      // one past its last argument: the next marker
    int32_t current;  // index of the current argument
} ora_shared_sl_td;

ora_shared_sl_td *ora_shared_sl_create(int count, char **strings);
int ora_shared_sl_reset(ora_shared_sl_td *sl);
int ora_shared_sl_segment_next(ora_shared_sl_td *sl);
int ora_shared_sl_segment_reset(ora_shared_sl_td *sl);
char *ora_shared_sl_argument(ora_shared_sl_td *sl);
char *ora_shared_sl_argument_next(ora_shared_sl_td *sl);
int ora_shared_sl_argument_index(ora_shared_sl_td *sl);
void ora_shared_sl_destroy(ora_shared_sl_td *sl);
}

namespace oraa {

// The registration tables. Every operator's argument list is declared by
// rows; `line` identifies the registering row in the family's source in
// the error text of a failed argument call.
enum class arg_kind { single, infinite, between_1_and_3 };

struct arg_spec {
    arg_kind kind;
    const char *type;
};

struct op_spec {
    const char *name;
    rpat_verify_fn verify;
    rpat_construct_fn construct;
    rpat_free_fn free_fn;
    std::span<const arg_spec> args;
    int line;
    void *data = nullptr;                     // nullptr: the descriptor
    const char *const *locations = nullptr;   // nullptr: the comparison list
};

struct retriever_spec {
    rpat_verify_fn verify;
    rpat_construct_fn construct;
    int line;
};

struct family_spec {
    const char *source;      // "policy/ora_shared/lib/src/oraa_<family>"
    const char *value_type;  // nullptr or "uint32_t"
    rpat_base_print_fn base_print;
    rpat_base_cmp_fn base_cmp;  // nullptr: the family registers print only
    std::span<const op_spec> cmps;
    const op_spec *set;                  // nullptr: no "assign"
    const retriever_spec *retriever;     // nullptr: no retriever
};

struct location_lists {
    oraa_locations_t cmp;
    oraa_locations_t set;
    oraa_locations_t retr;
    oraa_locations_t extra;
};

// The default lists of the short entry points.
extern const location_lists default_locations;

// The whole registration of one attribute (every long-form entry point):
// catalogue, union of locations, the framework calls in the table's order;
// the first failure ends it with one text in the error buffer.
ekkono register_attribute(const family_spec &family, const char *name, void *desc, void *base_data, rpat_fw_t *fw,
                          char *err, int errlen, const location_lists &lists);

constexpr const char *text_no_context = "Invalid context pointer";
constexpr const char *text_one_param = "Requires exactly one parameter";
constexpr const char *text_null_vector = "NULL parameter vector";
constexpr const char *text_no_variables = "Cannot handle variables at this time";
constexpr const char *text_not_number = "Invalid constructor string - Must be a number";
constexpr const char *text_no_params = "Internal error: no parameters";
constexpr const char *text_malformed = "Internal error: malformed parameters";
constexpr const char *text_mismatch = "Parameter mismatch.";
constexpr const char *text_type_unsupported = "- Type not supported at this attachpoint";
constexpr const char *text_no_route = "<<No route?>>";
constexpr const char *text_no_desc = "<<Internal error (no context)>>";

// A heap copy of the text into an empty place (a given place still NULL).
void offer_text(char **place, const char *text);
// The heap text into the place, replacing (and freeing) what it held.
void replace_text(char **place, char *text);

// Element `index` of a record viewed as an array of T.
template <typename T>
T read_element(const void *record, uint64_t index)
{
    T v;
    memcpy(&v, static_cast<const unsigned char *>(record) + index * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
void write_element(void *record, uint64_t index, T v)
{
    memcpy(static_cast<unsigned char *>(record) + index * sizeof(T), &v, sizeof(T));
}

inline void store_built(void **built, uint32_t v)
{
    memcpy(built[0], &v, sizeof(v));
}

inline uint32_t built_value(void *const *built)
{
    uint32_t v;
    memcpy(&v, built[0], sizeof(v));
    return v;
}

// A sorted value array with room for `capacity` values: a 32-bit number of
// values, then the values. Freed with free().
uint32_t *value_array_new(int capacity);
inline uint32_t *value_array_values(uint32_t *array)
{
    return array + 1;
}

// Makes an instance of the kind with the context and adds its run callback
// (`add`); on a failure releases it. The instance, or NULL, goes into the
// constructor's place.
enum class instance_kind { cmp, set, retriever };

template <typename Add>
ekkono make_instance(instance_kind kind, int count, char **params, void **built, void *context,
                     rpat_instance_t **instance, Add add)
{
    rpat_instance_t *inst = nullptr;
    ekkono rc = kind == instance_kind::cmp   ? rpat_new_cmp_instance(&inst, count, params, built, context)
                : kind == instance_kind::set ? rpat_new_set_instance(&inst, count, params, built, context)
                                             : rpat_new_retriever_instance(&inst, count, params, built, context);
    if (rc == 0)
        rc = add(inst);
    if (rc != 0 && inst != nullptr) {
        if (kind == instance_kind::cmp)
            rpat_free_cmp_instance(inst);
        else if (kind == instance_kind::set)
            rpat_free_set_instance(inst);
        else
            rpat_free_retriever_instance(inst);
        inst = nullptr;
    }
    *instance = inst;
    return rc;
}

// Walks a segmented list of one-value segments from its current segment,
// handing each value to `each`: 0 at the end of the list, the first nonzero
// result of `each`, or plain 4 at a segment whose count is not 1.
template <typename Each>
ekkono each_single_value(ora_shared_sl_td *sl, Each each)
{
    int n = ora_shared_sl_segment_reset(sl);
    while (n == 1) {
        ekkono rc = each(ora_shared_sl_argument(sl));
        if (rc != 0)
            return rc;
        n = ora_shared_sl_segment_next(sl);
    }
    return n < 0 ? 0 : ORAA_PLAIN_PARAM_MISMATCH;
}

}  // namespace oraa
