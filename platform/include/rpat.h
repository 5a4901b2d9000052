// The route-policy attribute framework: attribute types register here, and
// the policy engine drives the operators they registered.
//
// An attribute library registers an attribute (`rpat_oraa_new`) with its
// locations (the policy attach points, "import", "export", ...), its base
// print and compare, its comparison operators, its set operator and its
// retriever, each operator with a verifier, a constructor, an optional free
// callback, a data word, the locations where it is offered and an argument
// list that declares the type of each parameter. The framework copies every
// string it is given and takes ownership of an argument list once an
// `rpat_oraa_add_*_args` call accepts it (a refused list stays the caller's).
//
// Running a policy (the engine's side, `rpat_fw_*` and `rpat_stmt_*`): a
// statement names an attribute, an operator and a location, and carries the
// policy's parameter strings. Verify runs the operator's verifier. Construct
// copies the strings, builds one value per parameter from the declared
// argument types, and runs the constructor, which hands back an instance made
// with `rpat_new_*_instance` carrying the operator's run callbacks and a
// context. The statement keeps its strings and its built values for its
// whole life: every run of the instance gets the same arrays.
//
// Parameter arrays always end with a NULL element, so an operator without a
// parameter gets an empty array (its first element NULL), never a null
// pointer. The built value of a parameter is a pointer to storage of its
// declared type:
//   "uint32_t"     4 bytes, the text read as an unsigned decimal (0 if not)
//   "ipv4_addr_t"  4 bytes, the IPv4 address in network order (0 if not)
//   "ip_addr_t"    20 bytes, an ip_addr_t: family, length, 2 bytes, address
//   "" (none)      no storage: the built value is NULL
// A parameter past the declared arguments has type none.
//
// Instances: `rpat_new_cmp_instance`, `rpat_new_set_instance` and
// `rpat_new_retriever_instance` make an instance with the context that its
// callbacks get back; a constructor that fails after making one releases it
// with `rpat_free_*_instance`, which does not call the operator's free
// callback. A statement that ends calls its operator's free callback with
// the instance context (when one was registered) and then releases the
// instance.
//
// Every call that an attribute library makes can be made to fail on demand
// (`rpat_fail_call`), and every call is recorded in order (`rpat_calls_*`),
// so that tests can check what a library registered and what it did on each
// failure. Those two are process-wide: argument lists and instances are made
// without a framework handle.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"

#ifdef __cplusplus
extern "C" {
#endif

// The framework's own result codes.
#define RPAT_GROUP 1802u
#define RPAT_ERR_INVALID_ARG EKKO_CODE(RPAT_GROUP, 1)  // a missing argument or handle
#define RPAT_ERR_EXISTS EKKO_CODE(RPAT_GROUP, 2)       // the attribute, location or operator is there already
#define RPAT_ERR_NOT_FOUND EKKO_CODE(RPAT_GROUP, 3)    // no such attribute, operator or location
#define RPAT_ERR_NO_MEMORY EKKO_CODE(RPAT_GROUP, 4)
#define RPAT_ERR_NO_INSTANCE EKKO_CODE(RPAT_GROUP, 5)  // a constructor succeeded without a usable instance
#define RPAT_ERR_NO_FUNCTION EKKO_CODE(RPAT_GROUP, 6)  // the instance has no callback for that run
#define RPAT_ERR_INJECTED EKKO_CODE(RPAT_GROUP, 7)     // the default code of an injected failure

typedef struct rpat_fw rpat_fw_t;
typedef struct rpat_oraa rpat_oraa_t;
typedef struct rpat_args rpat_args_t;
typedef struct rpat_instance rpat_instance_t;
typedef struct rpat_stmt rpat_stmt_t;

// Callbacks of an attribute type.
typedef char *(*rpat_base_print_fn)(void *unused, const void *record, void *data);
typedef ekkono (*rpat_base_cmp_fn)(const void *record_a, const void *record_b, void *data, uint32_t *equal);
typedef ekkono (*rpat_verify_fn)(int count, char **params, void *data, char **errtext);
typedef ekkono (*rpat_construct_fn)(int count, char **params, void **built, void *data, rpat_instance_t **instance);
typedef ekkono (*rpat_free_fn)(void *context);
typedef ekkono (*rpat_cmp_run_fn)(const void *record, int count, void **built, void *context, uint32_t *result);
typedef ekkono (*rpat_cmp_async_fn)(const void *record, int count, void **built, void *context, uint32_t *result,
                                    uintptr_t unused, uint64_t request_key);
typedef ekkono (*rpat_update_fn)(void *request, void *context, int count, char **params);
typedef char *(*rpat_cmp_print_fn)(void *unused, int count, char **params, void **built, const char *print_text);
typedef ekkono (*rpat_set_run_fn)(void *record, int count, void **built, void *context);
typedef char *(*rpat_set_print_fn)(void *unused, int count, char **params, void **built, void *context);
typedef ekkono (*rpat_retrieve_fn)(const void *record, uintptr_t unused1, uintptr_t unused2, uint32_t *value,
                                   void *context);

// Registration.
ekkono rpat_oraa_new(const char *name, rpat_fw_t *fw, const char *value_type, const char *version,
                     rpat_oraa_t **attr);
ekkono rpat_oraa_add_location(const char *location, rpat_oraa_t *attr);
ekkono rpat_oraa_add_base_function_print(rpat_oraa_t *attr, rpat_base_print_fn fn, void *data);
ekkono rpat_oraa_add_base_function_cmp(rpat_oraa_t *attr, rpat_base_cmp_fn fn, void *data);
ekkono rpat_oraa_add_cmp(const char *op, rpat_oraa_t *attr, rpat_verify_fn verify, rpat_construct_fn construct,
                         rpat_free_fn free_fn, void *data);
ekkono rpat_oraa_add_cmp_location(const char *op, rpat_oraa_t *attr, const char *location);
ekkono rpat_oraa_add_cmp_args(const char *op, rpat_oraa_t *attr, rpat_args_t *args);
ekkono rpat_oraa_add_set(const char *op, rpat_oraa_t *attr, rpat_verify_fn verify, rpat_construct_fn construct,
                         rpat_free_fn free_fn, void *data);
ekkono rpat_oraa_add_set_location(const char *op, rpat_oraa_t *attr, const char *location);
ekkono rpat_oraa_add_set_args(const char *op, rpat_oraa_t *attr, rpat_args_t *args);
// The retriever: `name` NULL is the built-in one, the only kind there is.
ekkono rpat_oraa_add_retriever(const char *name, rpat_oraa_t *attr, const char *value_type, const char *version,
                               rpat_verify_fn verify, rpat_construct_fn construct, rpat_free_fn free_fn, void *data);
ekkono rpat_oraa_add_retriever_location(const char *name, rpat_oraa_t *attr, const char *location);
ekkono rpat_oraa_add_retriever_args(const char *name, rpat_oraa_t *attr, rpat_args_t *args);

// Argument lists: `single` one parameter of the type, `infinite` any number
// (at least `min`), `n` between `min` and `max`.
ekkono rpat_args_new(rpat_args_t **args);
ekkono rpat_args_single_add(rpat_args_t *args, const char *type, const char *version);
ekkono rpat_args_infinite_add(rpat_args_t *args, const char *type, const char *version, int min);
ekkono rpat_args_n_add(rpat_args_t *args, const char *type, const char *version, int min, int max);
// Frees a list that was not handed over; NULL is ignored.
void rpat_args_free(rpat_args_t *args);

// Instances, made by constructors.
ekkono rpat_new_cmp_instance(rpat_instance_t **instance, int count, char **params, void **built, void *context);
ekkono rpat_new_set_instance(rpat_instance_t **instance, int count, char **params, void **built, void *context);
ekkono rpat_new_retriever_instance(rpat_instance_t **instance, int count, char **params, void **built,
                                   void *context);
ekkono rpat_oraa_add_cmp_instance_function_cmp(rpat_instance_t *instance, rpat_cmp_run_fn fn);
ekkono rpat_oraa_add_cmp_instance_function_print(rpat_instance_t *instance, rpat_cmp_print_fn fn);
// The print text is the caller's and must live as long as the instance.
ekkono rpat_oraa_add_cmp_instance_function_print_ctx(rpat_instance_t *instance, const char *print_text);
ekkono rpat_oraa_add_cmp_instance_function_update(rpat_instance_t *instance, rpat_update_fn fn);
ekkono rpat_oraa_add_cmp_instance_function_cmp_async(rpat_instance_t *instance, rpat_cmp_async_fn fn);
ekkono rpat_oraa_add_set_instance_function_set(rpat_instance_t *instance, rpat_set_run_fn fn);
ekkono rpat_oraa_add_set_instance_function_print(rpat_instance_t *instance, rpat_set_print_fn fn);
ekkono rpat_oraa_add_retriever_instance_function_retrieve(rpat_instance_t *instance, rpat_retrieve_fn fn);
void rpat_free_cmp_instance(rpat_instance_t *instance);
void rpat_free_set_instance(rpat_instance_t *instance);
void rpat_free_retriever_instance(rpat_instance_t *instance);

// The engine's side.
typedef enum rpat_op_kind {
    RPAT_OP_CMP = 1,
    RPAT_OP_SET = 2,
    RPAT_OP_RETRIEVER = 3,
} rpat_op_kind_t;

ekkono rpat_fw_new(rpat_fw_t **fw);
// Ends every statement still open on the framework, then the framework.
void rpat_fw_free(rpat_fw_t *fw);
// The attribute's base functions on route records.
char *rpat_fw_base_print(rpat_fw_t *fw, const char *attr, const void *record);
ekkono rpat_fw_base_cmp(rpat_fw_t *fw, const char *attr, const void *record_a, const void *record_b,
                        uint32_t *equal);
// Runs the verifier of the operator (`op` NULL for the retriever) offered at
// the location. A text the verifier leaves is handed to the caller (free()).
ekkono rpat_fw_verify(rpat_fw_t *fw, const char *attr, rpat_op_kind_t kind, const char *op, const char *location,
                      int count, const char *const *params, char **errtext);
// Builds the values and runs the constructor; the statement is the caller's
// until rpat_stmt_free (or rpat_fw_free).
ekkono rpat_fw_construct(rpat_fw_t *fw, const char *attr, rpat_op_kind_t kind, const char *op,
                         const char *location, int count, const char *const *params, rpat_stmt_t **stmt);
ekkono rpat_stmt_eval(rpat_stmt_t *stmt, const void *record, uint32_t *result);
ekkono rpat_stmt_eval_async(rpat_stmt_t *stmt, const void *record, uint64_t request_key, uint32_t *result);
ekkono rpat_stmt_update(rpat_stmt_t *stmt, void *request);
ekkono rpat_stmt_set(rpat_stmt_t *stmt, void *record);
// *value is 0 before the retrieve function runs.
ekkono rpat_stmt_retrieve(rpat_stmt_t *stmt, const void *record, uint32_t *value);
// The instance's print (comparison) or set print: a heap text, or NULL.
char *rpat_stmt_print(rpat_stmt_t *stmt);
// The built values the instance runs with (count + 1 pointers, the last NULL).
void **rpat_stmt_built(rpat_stmt_t *stmt);
void rpat_stmt_free(rpat_stmt_t *stmt);

// Every call an attribute library makes, by kind.
typedef enum rpat_call {
    RPAT_CALL_ORAA_NEW,
    RPAT_CALL_ADD_LOCATION,
    RPAT_CALL_ADD_BASE_PRINT,
    RPAT_CALL_ADD_BASE_CMP,
    RPAT_CALL_ADD_CMP,
    RPAT_CALL_ADD_CMP_LOCATION,
    RPAT_CALL_ADD_CMP_ARGS,
    RPAT_CALL_ADD_SET,
    RPAT_CALL_ADD_SET_LOCATION,
    RPAT_CALL_ADD_SET_ARGS,
    RPAT_CALL_ADD_RETRIEVER,
    RPAT_CALL_ADD_RETRIEVER_LOCATION,
    RPAT_CALL_ADD_RETRIEVER_ARGS,
    RPAT_CALL_ARGS_NEW,
    RPAT_CALL_ARGS_SINGLE_ADD,
    RPAT_CALL_ARGS_INFINITE_ADD,
    RPAT_CALL_ARGS_N_ADD,
    RPAT_CALL_ARGS_FREE,
    RPAT_CALL_NEW_CMP_INSTANCE,
    RPAT_CALL_NEW_SET_INSTANCE,
    RPAT_CALL_NEW_RETRIEVER_INSTANCE,
    RPAT_CALL_CMP_INSTANCE_CMP,
    RPAT_CALL_CMP_INSTANCE_PRINT,
    RPAT_CALL_CMP_INSTANCE_PRINT_CTX,
    RPAT_CALL_CMP_INSTANCE_UPDATE,
    RPAT_CALL_CMP_INSTANCE_CMP_ASYNC,
    RPAT_CALL_SET_INSTANCE_SET,
    RPAT_CALL_SET_INSTANCE_PRINT,
    RPAT_CALL_RETRIEVER_INSTANCE_RETRIEVE,
    RPAT_CALL_FREE_INSTANCE,
    RPAT_CALL_KINDS
} rpat_call_t;

// The name of a call kind ("rpat_oraa_add_cmp_location", ...).
const char *rpat_call_name(rpat_call_t call);
// Makes the call of that kind fail with `code` after `skip` further calls of
// the kind succeeded; once only. `rpat_args_free` cannot fail.
void rpat_fail_call(rpat_call_t call, unsigned skip, ekkono code);
// Forgets the recorded calls, every pending failure and the count of bad
// frees.
void rpat_calls_reset(void);
size_t rpat_calls_count(void);
rpat_call_t rpat_calls_kind(size_t i);
// What the call was about: the name, location, operator or type it was given.
const char *rpat_calls_detail(size_t i);
// The result the call returned.
ekkono rpat_calls_result(size_t i);
// Argument lists made and not yet freed or handed over, and frees of lists
// that were not live (freed twice, or owned by the framework).
size_t rpat_args_live(void);
size_t rpat_args_bad_frees(void);

#ifdef __cplusplus
}
#endif
