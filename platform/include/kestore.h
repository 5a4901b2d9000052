// The configuration and operational data store, as its clients see it.
//
// The store lives in platformd; this is its client library, libkestore.so,
// found under the platform root as "/pkg/lib/libkestore.so". A client binds a
// handle to a root path; every path given later on that handle is relative to
// that root. One handle is one connection to the store.
//
// Configuration (roots under "/cfg/"). A verifier registers path patterns on
// a handle. A commit is one batch of items, each a path with an old and a new
// value (a tuple; either may be absent). The store hands each verifier the
// part of the batch that matches its patterns in one message; the client
// library calls verify for every item of it (batch size, item number from 1,
// old and new value, parsed path). Only when every verifier accepted every
// item does the store send the apply message, and the library calls apply for
// every item; the store then keeps the new configuration. Any refusal, a
// verifier that does not answer in time, or a verifier that goes away leaves
// the configuration unchanged and nothing applied. A verifier that registers
// while configuration exists gets the matching items replayed to apply as one
// batch (one for all the registrations a verifier makes before its loop
// runs).
//
// Operational data (roots under "/oper/"). A provider registers a parse tree
// below its root. The store matches a reader's path against the tree of the
// provider whose root is the longest prefix of it, forwards get, list and
// datalist (and find, finddata) to that provider, and returns the answer. A
// reader waits at most its timeout and takes replies up to a size cap, so a
// stuck or dead provider gives it an error, never a hang.
//
// Callbacks (verify, apply, get, list, datalist, find, finddata) run only
// from the dispatch step of the event manager given at registration, on the
// thread that runs that loop.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "ekko.h"
#include "event_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// A program that binds to the library at run time declares the names for
// its own stand-ins instead.
#ifndef KESTORE_API
#define KESTORE_API __attribute__((visibility("default")))
#endif
// Defaults of the members of tables that C++ sources initialise by name.
#ifdef __cplusplus
#define KESTORE_INIT(v) = v
#else
#define KESTORE_INIT(v)
#endif

// --- Result codes -------------------------------------------------------------
// Codes answered by providers' callbacks and by the store.
#define KESTORE_ERR_FILTERED ((ekkono)0x40828400u)    // list or datalist request carrying a name filter (refused)
#define KESTORE_ERR_NOENT ((ekkono)0x40828600u)       // no entry with that key
#define KESTORE_ERR_NO_REQUEST ((ekkono)0x40828800u)  // missing request or argument
#define KESTORE_ERR_NOENT_KEY ((ekkono)0x40818600u)   // the keyed item does not exist
#define KESTORE_ERR_NO_LIBRARY ((ekkono)0x8081C200u)  // "/pkg/lib/libkestore.so" absent under the platform root
// Codes of the store itself (same group as the codes above).
#define KESTORE_ERR_TIMEOUT ((ekkono)0x40829000u)    // a provider or verifier did not answer in time
#define KESTORE_ERR_PEER_LOST ((ekkono)0x40829200u)  // the provider or verifier went away
#define KESTORE_ERR_NO_PATH ((ekkono)0x40829400u)    // no provider or tree node serves the path
#define KESTORE_ERR_BAD_PATH ((ekkono)0x40829600u)   // a path that does not fit the registered tree
#define KESTORE_ERR_TOO_LARGE ((ekkono)0x40829800u)  // a reply or request beyond the size cap
#define KESTORE_ERR_REFUSED ((ekkono)0x40829a00u)    // a verifier refused an item without a code
#define KESTORE_ERR_EXISTS ((ekkono)0x40829c00u)     // the path is already registered by another client
#define KESTORE_ERR_TUPLE ((ekkono)0x40829e00u)      // malformed tuple, or a field of another type than asked
#define KESTORE_ERR_NO_STORE ((ekkono)0x4082a000u)   // no connection to the store (platformd not running)
#define KESTORE_ERR_NOMEM ((ekkono)0x4082a200u)      // out of memory
#define KESTORE_ERR_PROTOCOL ((ekkono)0x4082a400u)   // malformed message between a client and the store
#define KESTORE_ERR_TWICE ((ekkono)0x4082a600u)      // a commit names the same path twice
#define KESTORE_ERR_APPLY_FAILED ((ekkono)0x4082a800u)  // committed, but a verifier failed or did not confirm its apply
#define KESTORE_ERR_QUEUE_FULL ((ekkono)0x4082aa00u)    // too many commits wait already; nothing was done
#define KESTORE_ERR_UNCHECKED ((ekkono)0x4082ac00u)     // an item that no running process checks; nothing was done

// --- Binding --------------------------------------------------------------------
typedef struct kestore_handle kestore_handle_t;

enum { KESTORE_BIND_READ = 0, KESTORE_BIND_PROVIDER = 1 };

// Connects to the store and binds the handle to `path` (a root such as
// "/cfg/gl/static/" or "/oper/static/gl/ipv6/"; a missing trailing "/" is
// added). Mode 0 for configuration and readers, 1 for providers. Returns
// KESTORE_ERR_NO_LIBRARY while "/pkg/lib/libkestore.so" has never been found
// readable under the platform root (checked with access(R_OK) until found),
// KESTORE_ERR_NO_STORE when platformd cannot be reached.
KESTORE_API ekkono _kestore_bind(kestore_handle_t **handle, const char *path, int mode);
// Ends every registration of the handle and closes it. A null handle is
// skipped.
KESTORE_API ekkono _kestore_unbind(kestore_handle_t *handle);
// Whether "/pkg/lib/libkestore.so" is readable under the platform root (1/0).
KESTORE_API int kestore_library_present(void);

// --- Parse trees (generated path tables) -----------------------------------------
// A tree describes the paths below a registration: node 0 is the root (the
// registration's own path); each node's children are the possible next
// components. Literal nodes match their text exactly; key nodes take the
// component as a value: a string (decoded, see kestore_string_encode), a
// number, or an address (IPv6 when it contains ':', else IPv4). A key node
// with flag ZORB_FLAG_PAIR takes the text before the first ',' of the
// component, and its first child, the second key, takes the text after it
// ("2001:db8::,64", "STATIC,DEFAULT"). An empty component, or an empty side
// of a pair, is an absent value.
//
// Number components: in operational paths, "0x"-prefixed or plain hexadecimal
// digits, both read as hexadecimal ("64" is 0x64); in configuration paths,
// "0x"-prefixed hexadecimal or decimal digits.
enum {
    ZORB_KIND_LITERAL = 1,
    ZORB_KIND_STRING = 2,
    ZORB_KIND_NUMBER = 5,
    ZORB_KIND_ROOT = 8,
    ZORB_KIND_ADDRESS = 10,
};
enum { ZORB_FLAG_LEAF = 0, ZORB_FLAG_CHILDREN = 1, ZORB_FLAG_PAIR = 2 };

typedef struct zorb_parse_node_td {
    const char *literal;  // the component of a literal node; null for keys and the root
    int32_t zero0;
    int32_t kind;     // ZORB_KIND_*
    int32_t child;    // first child, -1 none
    int32_t sibling;  // next sibling, -1 none
    int32_t term;     // terminal, -1 none
    int32_t zero1;
    int32_t flag;  // ZORB_FLAG_*
} zorb_parse_node_td;

struct kestore_mox_event;
struct kestore_path;
struct kestore_item;
struct kestore_dpx_req;
struct kestore_dpx_list;
struct kestore_dpx_datalist;

// Callbacks named in a tree's terminals.
typedef ekkono (*zorb_verify_cb)(const struct kestore_mox_event *event, const struct kestore_path *path, int *accept);
typedef ekkono (*zorb_apply_cb)(const struct kestore_mox_event *event, const struct kestore_path *path);
typedef ekkono (*zorb_get_cb)(struct kestore_item *item, struct kestore_dpx_req *request);
typedef ekkono (*zorb_list_cb)(struct kestore_dpx_list **list, struct kestore_dpx_req *request);
typedef ekkono (*zorb_datalist_cb)(struct kestore_dpx_datalist **datalist, struct kestore_dpx_req *request);

// A terminal: 13 slots. Slot 0 is KESTORE_KIND_RECORD on terminals that
// carry a record; slots 2 and 3 the verify and apply callbacks of a
// configuration tree; slots 6, 11 and 12 the get, list and datalist
// callbacks of an operational tree. In C++ a table names only what it sets:
// {.kind = KESTORE_KIND_RECORD, .get = f, .list = g, .datalist = h}.
typedef struct zorb_term_td {
    int32_t kind KESTORE_INIT(0);                     // slot 0
    const char *record_name KESTORE_INIT(nullptr);    // slot 1: name of the record, for readers' information
    zorb_verify_cb verify KESTORE_INIT(nullptr);      // slot 2
    zorb_apply_cb apply KESTORE_INIT(nullptr);        // slot 3
    void *slot4 KESTORE_INIT(nullptr);
    void *slot5 KESTORE_INIT(nullptr);
    zorb_get_cb get KESTORE_INIT(nullptr);            // slot 6
    void *slot7 KESTORE_INIT(nullptr);
    void *slot8 KESTORE_INIT(nullptr);
    void *slot9 KESTORE_INIT(nullptr);
    void *slot10 KESTORE_INIT(nullptr);
    zorb_list_cb list KESTORE_INIT(nullptr);          // slot 11
    zorb_datalist_cb datalist KESTORE_INIT(nullptr);  // slot 12
} zorb_term_td;

typedef struct zorb_data_td {
    const zorb_parse_node_td *nodes;
    const zorb_term_td *terms;
    int32_t term_count;
} zorb_data_td;

// --- Parsed paths ---------------------------------------------------------------------
// The key values of a path, in path order: value i of the path's key
// elements is at index i + 2 (indexes 0 and 1 are never filled). Bit n of
// `absent` is set when value[n] is absent (bits 0 and 1 always are). Keys of
// the tree that the path does not reach are absent. Texts point into `text`
// and live as long as the structure (a copy's texts still point into the
// original).
#define KESTORE_PATH_VALUES 32
#define KESTORE_PATH_TEXT 1024

enum {
    KESTORE_VALUE_ABSENT = 0,
    KESTORE_VALUE_TEXT = 1,
    KESTORE_VALUE_NUMBER = 2,
    KESTORE_VALUE_ADDRESS = 3,
};

typedef struct kestore_value {
    int32_t type;    // KESTORE_VALUE_*
    uint32_t number;  // number values
    int32_t family;   // address values: AF_INET or AF_INET6
    uint8_t address[16];
    const char *text;  // every present value: the component's text (decoded for strings); null when absent
} kestore_value_t;

typedef struct kestore_path {
    uint32_t count;   // indexes in use: 2 + number of key elements
    uint32_t absent;  // bit n: value[n] absent
    kestore_value_t value[KESTORE_PATH_VALUES];
    char text[KESTORE_PATH_TEXT];
} kestore_path_t;

// --- Tuples ---------------------------------------------------------------------------
// A configuration value: a sequence of fields, each a 32-bit number, a text,
// or absent. The bytes are the store's encoding; a tuple handed to a
// callback lives as long as the callback runs.
typedef struct kestore_tuple {
    const uint8_t *data;
    uint32_t length;
} kestore_tuple_t;

// Reads the tuple's fields in order, one conversion of `format` per field:
// "%d" into an int32_t *, "%u" into a uint32_t *, "%s" into a const char **
// (pointing into the tuple). Bit i of *mask is set when field i is present;
// an absent field leaves its destination as the caller set it. Fields beyond
// the tuple's end are absent; fields beyond the format are ignored. A field
// of another type than its conversion, or a malformed tuple, gives
// KESTORE_ERR_TUPLE.
KESTORE_API ekkono tuple_unpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, ...);
// The same with the fields' destinations in a va_list.
KESTORE_API ekkono tuple_vunpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, va_list args);

// --- Verification (configuration) ---------------------------------------------------------
typedef struct kestore_mox_event {
    const kestore_tuple_t *old_value;  // null: the item did not exist
    const kestore_tuple_t *new_value;  // null: the item is deleted
    uint32_t batch_size;
    uint32_t item_number;   // 1 .. batch_size
    const char *item_path;  // relative to the handle's root
} kestore_mox_event_t;

// What the library hands a function set's verify and apply for one item.
typedef struct kestore_mox_req {
    const zorb_data_td *tree;  // the registration's tree
    int32_t term;              // the terminal the item's path reaches
    kestore_mox_event_t event;
    kestore_path_t path;
} kestore_mox_req_t;

typedef ekkono (*kestore_mox_verify_fn)(kestore_mox_req_t *request, int *accept);
typedef ekkono (*kestore_mox_apply_fn)(kestore_mox_req_t *request);

typedef struct kestore_mox_fns {
    kestore_mox_verify_fn verify;
    kestore_mox_apply_fn apply;
} kestore_mox_fns_t;

typedef struct kestore_mox_reg kestore_mox_reg_t;

// A function set lives until kestore_mox_fns_free or the end of the process;
// a registration copies what it holds.
KESTORE_API ekkono kestore_mox_fns_init(kestore_mox_fns_t **fns);
KESTORE_API ekkono kestore_mox_fns_verify_init(kestore_mox_fns_t *fns, kestore_mox_verify_fn verify);
KESTORE_API ekkono kestore_mox_fns_apply_init(kestore_mox_fns_t *fns, kestore_mox_apply_fn apply);
KESTORE_API void kestore_mox_fns_free(kestore_mox_fns_t *fns);

// The generic verify and apply: they call the verify or apply callback of
// the terminal that the item's path reaches in the registration's tree.
// verify's accept flag: nonzero accepts. A refusal is a zero flag or a
// nonzero code; the first refusal of a batch is what the committer sees.
KESTORE_API ekkono backend_mox_verify(kestore_mox_req_t *request, int *accept);
KESTORE_API ekkono backend_mox_apply(kestore_mox_req_t *request);

// Registers `pattern` (relative to the handle's root) for verification.
// Pattern components are literals, ".*" (any one component) or pairs such
// as ".*,.*" (a component holding a ',', each side literal or ".*"); a
// trailing "/" lets the pattern cover every path below it, without it the
// pattern names single items of exactly that many components. An item goes
// to every registration whose pattern matches it; each handle gets the items
// of all its registrations as one batch, grouped by registration in the
// order the registrations were made and in commit order within each.
// `tree` parses the item's whole path (from the handle's root) into its
// values; its terminals carry the verify and apply callbacks. `value_kind`
// (7: tuples), `flag` and `depth` are recorded and not used by the store.
// Existing matching configuration is replayed to apply, from the loop after
// the registration returns: as one batch for all the registrations a handle
// made before its loop got to the replay.
KESTORE_API ekkono kestore_register_verification3(kestore_handle_t *handle, const char *pattern, int value_kind,
                                                  const kestore_mox_fns_t *fns, event_manager_t *event_manager,
                                                  const zorb_data_td *tree, int flag, int depth,
                                                  kestore_mox_reg_t **registration);

// --- Providers (operational data) ---------------------------------------------------------------
enum {
    KESTORE_OP_GET = 1,
    KESTORE_OP_LIST = 2,
    KESTORE_OP_DATALIST = 3,
    KESTORE_OP_FIND = 4,
    KESTORE_OP_FINDDATA = 5,
};

// Kinds of items and names.
enum {
    KESTORE_KIND_DIR = -3,    // a name that leads further down (ends with "/")
    KESTORE_KIND_KEY = 1,     // a key value that leads further down
    KESTORE_KIND_ITEM = 3,    // the name of an item
    KESTORE_KIND_RECORD = 7,  // an encoded record
    KESTORE_KIND_TUPLE = 8,   // a configuration value (encoded tuple)
};

typedef struct kestore_item {
    int32_t kind;
    void *data;  // allocated with malloc by the callback; the store frees it
    uint32_t length;
} kestore_item_t;

typedef struct kestore_dpx_list kestore_dpx_list_t;
typedef struct kestore_dpx_datalist kestore_dpx_datalist_t;

// A request as a provider's callbacks see it.
//
// Which node a request names: a get names the node where its path ends (no
// trailing "/"). A list or datalist names:
//  - for a path ending at a key with its value given and no trailing "/"
//    ("table/0"): that key's node, with the value among the keys (a callback
//    that lists a whole table ignores it);
//  - for a path ending at a literal ("table_events", ".../topology/"), or any
//    path with a trailing "/" ("ifdb/red/"): the node itself when its terminal
//    has the callback (the root's list), else its key child (for a pair, the
//    pair's second key), with the keys given so far;
//  - failing both, a list of a node whose children are literals is answered
//    by the store with their names (kind KESTORE_KIND_DIR).
typedef struct kestore_dpx_req {
    uint32_t op;             // KESTORE_OP_*
    const char *path;        // relative to the registration's path
    const char *filter;      // name filter; "" when none
    uint32_t flags;          // the request's flag word; 0 for plain requests
    uint32_t count;          // a list callback may set the number of names it gives
    const zorb_data_td *tree;
    int32_t node;  // the node the request names
    int32_t term;  // its terminal
    kestore_path_t keys;               // key i at index i + 2
    kestore_dpx_list_t *list;          // find: full paths found are added here
    kestore_dpx_datalist_t *datalist;  // finddata: full paths and records found are added here
} kestore_dpx_req_t;

typedef ekkono (*kestore_dpx_get_fn)(kestore_item_t *item, kestore_dpx_req_t *request);
typedef ekkono (*kestore_dpx_list_fn)(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
typedef ekkono (*kestore_dpx_datalist_fn)(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);
typedef ekkono (*kestore_dpx_find_fn)(kestore_dpx_req_t *request);

typedef struct kestore_dpx_fns {
    kestore_dpx_get_fn get;
    kestore_dpx_list_fn list;
    kestore_dpx_datalist_fn datalist;
    kestore_dpx_find_fn find;
    kestore_dpx_find_fn finddata;
} kestore_dpx_fns_t;

typedef struct kestore_dpx_reg kestore_dpx_reg_t;

// A zeroed function set; it lives until kestore_dpx_fns_free or the end of
// the process, and a registration copies it.
KESTORE_API ekkono kestore_dpx_fns_init(kestore_dpx_fns_t **fns);
KESTORE_API void kestore_dpx_fns_free(kestore_dpx_fns_t *fns);

// The generic get, list and datalist: they call the callback of the
// request's terminal (slot 6, 11 or 12); a terminal without it gives
// KESTORE_ERR_NO_PATH.
KESTORE_API ekkono backend_dpx_get_cb(kestore_item_t *item, kestore_dpx_req_t *request);
KESTORE_API ekkono backend_dpx_list_cb(kestore_dpx_list_t **list, kestore_dpx_req_t *request);
KESTORE_API ekkono backend_dpx_datalist_cb(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request);

// Generic find and finddata over a tree. The request path is a list path
// and a name filter: everything up to the last "/" names the list (as for a
// list request), the rest is the filter, where "*" matches any run of
// characters (an empty filter matches every name). The list (find) or
// datalist (finddata) of that node is taken unfiltered; every name that
// matches is added to request->list or request->datalist as its full path.
KESTORE_API ekkono dpx_common_find(const zorb_data_td *tree, kestore_dpx_req_t *request);
KESTORE_API ekkono dpx_common_finddata(const zorb_data_td *tree, kestore_dpx_req_t *request);
KESTORE_API ekkono dpx_common_tlog_init(void);

// Registers the handle as the provider of `path` (relative to its root; ""
// for the root itself) with `tree`. A path that another client provides is
// refused with KESTORE_ERR_EXISTS. `flags` is recorded.
KESTORE_API ekkono kestore_register_dpx2(kestore_handle_t *handle, const char *path, const kestore_dpx_fns_t *fns,
                                         event_manager_t *event_manager, const zorb_data_td *tree, uint32_t flags,
                                         kestore_dpx_reg_t **registration);
KESTORE_API ekkono kestore_dpx_unregister(kestore_handle_t *handle, kestore_dpx_reg_t *registration);

// Lists and datalists a callback builds and hands over (the store frees
// them); on failure the callback frees what it built. Names are copied; a
// datalist copies each record.
KESTORE_API ekkono kestore_dpx_list_create(kestore_dpx_list_t **list);
KESTORE_API ekkono kestore_dpx_list_add(kestore_dpx_list_t *list, const char *name, int32_t kind, uint32_t flags);
KESTORE_API void kestore_dpx_list_free(kestore_dpx_list_t *list);
KESTORE_API ekkono kestore_dpx_datalist_create(kestore_dpx_datalist_t **datalist);
KESTORE_API ekkono kestore_dpx_datalist_add(kestore_dpx_datalist_t *datalist, const char *name, int32_t kind,
                                            uint32_t flags, const void *data, uint32_t length);
KESTORE_API void kestore_dpx_datalist_free(kestore_dpx_datalist_t *datalist);

// Encodes a key text so that it can stand as one path component: '%', '/',
// ',', '*', blanks and control characters become "%XX". The store decodes
// string keys before callbacks see them. *encoded is allocated with malloc;
// *length is its length without the terminating NUL.
KESTORE_API ekkono kestore_string_encode(const char *text, char **encoded, uint32_t *length);

// --- Readers ---------------------------------------------------------------------------------
typedef struct kestore_read_list kestore_datalist_t;

// Reads one item. *data is allocated with malloc (the caller frees it);
// *kind is overwritten with the item's kind. Paths under a "/cfg/" root read
// the running configuration (kind KESTORE_KIND_TUPLE).
KESTORE_API ekkono kestore_item_get(kestore_handle_t *handle, const char *path, int32_t *kind, void **data,
                                    uint32_t *length, uint32_t flags);
// Reads a list with its records (see kestore_dpx_req_t for the node a path
// names). Under a "/cfg/" root: every configured item at or below the path,
// in path order, with its tuple. `filter` and `flags` go to the provider as
// they are ("" and 0 for a plain request).
KESTORE_API ekkono kestore_datalist(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                                    kestore_datalist_t **datalist, uint32_t flags);
// Reads a list of names: the same container with no data.
KESTORE_API ekkono kestore_list(kestore_handle_t *handle, const char *path, const char *filter, uint32_t *count,
                                kestore_datalist_t **datalist, uint32_t flags);
// Searches below a provider: names (find) or names and records (finddata).
KESTORE_API ekkono kestore_find(kestore_handle_t *handle, const char *path, uint32_t *count,
                                kestore_datalist_t **datalist, uint32_t flags);
KESTORE_API ekkono kestore_finddata(kestore_handle_t *handle, const char *path, uint32_t *count,
                                    kestore_datalist_t **datalist, uint32_t flags);
// The next entry: *name is null after the last one. Name and data belong to
// the datalist.
KESTORE_API ekkono kestore_datalist_next(kestore_datalist_t *datalist, const char **name, int32_t *kind,
                                         const void **data, uint32_t *length);
KESTORE_API void kestore_datalist_free(kestore_datalist_t *datalist);
// Reads a list with its records as kestore_datalist does, and hands each
// entry to fn in order where the reply lies, with no copy: name and data are
// valid during the call only, and fn must not use the handle. fn returns 0
// to go on, anything else to stop. The whole reply is checked before the
// first entry is handed out; *count (if given) is the number of entries it
// holds.
typedef int (*kestore_datalist_visit_fn)(void *cookie, const char *name, int32_t kind, const void *data,
                                         uint32_t length);
KESTORE_API ekkono kestore_datalist_each(kestore_handle_t *handle, const char *path, const char *filter,
                                         uint32_t flags, kestore_datalist_visit_fn fn, void *cookie, uint32_t *count);

// The reader's limits on this handle: how long a request waits for its
// answer (default 10000 ms) and the largest reply it takes (default and most:
// the largest message the platform carries, 64 MiB). When the store itself
// does not answer within the timeout and 2 s more, the read gives
// KESTORE_ERR_TIMEOUT and the handle's connection is closed.
KESTORE_API ekkono kestore_set_limits(kestore_handle_t *handle, uint32_t timeout_ms, uint32_t max_reply_bytes);

// --- Committing configuration ---------------------------------------------------------------
typedef struct kestore_batch kestore_batch_t;

KESTORE_API ekkono kestore_batch_create(kestore_batch_t **batch);
// Sets `path` (relative to the handle's root) to a tuple of the fields of
// `format` ("%d" int32_t, "%u" uint32_t, "%s" const char *), one argument
// each; fields whose bit is clear in `present` are absent (their argument is
// still passed).
KESTORE_API ekkono kestore_batch_set(kestore_batch_t *batch, const char *path, uint32_t present, const char *format,
                                     ...);
// Sets `path` to an already encoded tuple.
KESTORE_API ekkono kestore_batch_set_tuple(kestore_batch_t *batch, const char *path, const kestore_tuple_t *tuple);
// Deletes `path`; a commit that deletes a path that is not configured is
// refused (KESTORE_ERR_NOENT).
KESTORE_API ekkono kestore_batch_delete(kestore_batch_t *batch, const char *path);
KESTORE_API uint32_t kestore_batch_size(const kestore_batch_t *batch);
KESTORE_API void kestore_batch_free(kestore_batch_t *batch);

typedef struct kestore_commit_result {
    ekkono code;          // 0: verified, kept, applied, confirmed; KESTORE_ERR_APPLY_FAILED: kept, not applied
    uint32_t item;        // the refused item's position in the batch (from 1), or the first not applied; 0 none
    uint32_t apply_failures;  // items whose apply failed or was not confirmed (the commit stands)
    char path[512];       // the refused item's path, or the first not applied
    char text[256];       // what went wrong: the refusal's code text, or the store's own account
    char verifier[128];   // the verifier that refused the item or did not apply, "name[pid]"
} kestore_commit_result_t;

// Commits a batch: verified by every verifier whose patterns match, then
// kept and applied, or nothing at all. Waits for the end of the apply;
// `result` may be null. `timeout_ms` (0: 30000 ms) bounds the verify, counted
// from the submission (a commit that waited longer behind others is dropped
// with KESTORE_ERR_TIMEOUT), and then the apply. KESTORE_ERR_QUEUE_FULL: too
// many commits wait already. KESTORE_ERR_APPLY_FAILED: the batch was kept,
// but a verifier failed to apply some of it, or did not confirm its apply in
// time or went away (named in `result`).
KESTORE_API ekkono kestore_commit(kestore_handle_t *handle, const kestore_batch_t *batch, uint32_t timeout_ms,
                                  kestore_commit_result_t *result);

#ifdef __cplusplus
}
#endif
