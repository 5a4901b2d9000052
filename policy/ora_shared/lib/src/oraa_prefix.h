// What the prefix families share inside libpolattr: the prefix-set index
// (match context) and its parts, the entry print rules, and small helpers
// on prefixes and entries (oraa_prefix.cc, oraa_prefix_set.cc,
// oraa_ribhasroute.cc).
#pragma once
#include <string>

#include "oraa_shared.h"
#include "rn_radix.h"

extern "C" {

// A node of a family tree, and the layout of a wild list: every entry whose
// key (address masked to min(length, ge, le) bits) and key length are the
// node's.
typedef struct shared_oraa_prefix_info {
    rn_node_t header;
    uint32_t count;
    shared_oraa_prefix_matchspec_td **entries;
    uint8_t keylen;
    uint8_t key[];
} shared_oraa_prefix_info_td;

// A group of address-and-wildcard entries with one wildcard.
typedef struct shared_oraa_prefix_list_node {
    rn_tree_t *tree;
    struct shared_oraa_prefix_list_node *next;
    uint8_t keylen;
    uint8_t wildcard[];
} shared_oraa_prefix_list_node;

// The entries of a group whose address AND NOT wildcard is the key; entries
// of one key differ in ge and le.
typedef struct shared_oraa_prefix_list_entry {
    rn_node_t header;
    uint32_t count;
    shared_oraa_prefix_matchspec_td **entries;
    uint8_t keylen;
    uint8_t key[];
} shared_oraa_prefix_list_entry_td;

typedef struct shared_oraa_prefix_match_ctx {
    rn_tree_t *v4_tree;
    rn_tree_t *v6_tree;
    shared_oraa_prefix_info_td *v4_wild;
    shared_oraa_prefix_info_td *v6_wild;
    shared_oraa_prefix_list_node **v4_groups;
    shared_oraa_prefix_list_node **v6_groups;
    shared_oraa_prefix_get_fn get_prefix;
    uint32_t mode;
    char *print_text;
} shared_oraa_prefix_match_ctx_td;

ekkono shared_oraa_prefix_match_ctx_build(int count, char **params, shared_oraa_prefix_match_ctx_td *ctx);
ekkono shared_oraa_prefix_match_ctx_add(shared_oraa_prefix_match_ctx_td *ctx, const char *addr_text,
                                        const char *second, const char *ge_text, const char *le_text, int acl);
shared_oraa_prefix_info_td *shared_oraa_prefix_wild(shared_oraa_prefix_match_ctx_td *ctx, uint32_t family);
rn_tree_t *shared_oraa_prefix_head(shared_oraa_prefix_match_ctx_td *ctx, uint32_t family);
ekkono shared_oraa_prefix_info_add_spec(shared_oraa_prefix_info_td *info, shared_oraa_prefix_matchspec_td *entry);
void shared_oraa_prefix_info_set_key(shared_oraa_prefix_info_td *info, const shared_oraa_prefix_matchspec_td *entry);
void shared_oraa_prefix_info_free(void *node);
void shared_oraa_prefix_list_entry_free(void *node);
ekkono shared_oraa_prefix_compute_list_key(shared_oraa_prefix_match_ctx_td *ctx,
                                           const shared_oraa_prefix_matchspec_td *entry,
                                           shared_oraa_prefix_list_node **group);
void shared_oraa_prefix_list_entry_set_key(shared_oraa_prefix_list_entry_td *le,
                                           const shared_oraa_prefix_matchspec_td *entry,
                                           const shared_oraa_prefix_list_node *group);
void shared_oraa_prefix_list_destroy(shared_oraa_prefix_list_node **groups);
}

namespace oraa {

constexpr const char *text_no_param_array = "Internal error:  no parameter array";
constexpr const char *text_malformed_sl = "Internal error:  malformed paramters";
constexpr const char *text_bad_prefix = "Invalid prefix match parameters.";

// Whether a prefix-set segment is in the address-and-wildcard form: its
// second string is longer than 3 characters (a missing one is not).
bool wildcard_form(const char *second);

// The print text with its placeholder (the last '%') replaced by the entry
// of parameters 1 to 4 and " ...)", built by concatenation so that a '%' in
// an attribute name is plain text. with_acl: the wildcard form is shown as
// address/wildcard.
char *entry_print(const char *print_text, int count, char **params, bool with_acl);

// A match entry's family fits a key of that many bytes.
uint32_t key_bytes_or_zero(uint32_t family);

// Frees an address handed over with the free flag.
void release_prefix(shared_oraa_prefix_addr_td *p);

}  // namespace oraa
