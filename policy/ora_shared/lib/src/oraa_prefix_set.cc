// The prefix-set operators of the prefix attribute: "pfxmatch" (a prefix
// within an entry's length range), "pfxlonger" (strictly longer than the
// entry) and "pfxorlonger" (the entry or longer).
//
// The constructor indexes the set once into a match context: per family a
// radix tree of nodes, each holding the entries whose address masked to
// min(length, ge, le) bits is the node's key; a wild list of the entries
// whose address is all zeros; and the groups of address-and-wildcard
// entries, one per wildcard, each a tree keyed by address AND NOT wildcard.
// Wildcard entries stay in their groups whatever their address, and one key
// of a group keeps every entry that has it. Evaluating a route walks the
// tree nodes covering its prefix, from the longest key back to /0, then the
// wild list and one exact lookup per group. The covering nodes are visited
// in one descent of the tree, longest key first, as a lookup stepped back
// one bit past each found node would find them.
//
// The comparison clears the more-flag before every call of the client's
// get-prefix function. Every failure of a build frees all it built.
#include <stdlib.h>

#include "oraa_prefix.h"

namespace {

// A segment holds one entry of the set: the address, a length or a wildcard, then ge and le.
// Verifier and build both refuse a segment of another size.
constexpr int segment_strings = 4;
constexpr const char *text_longer = "destination longer-than (%";
constexpr const char *text_orlonger = "destination or-longer (%";
constexpr const char *text_in = " in (%";

bool is_all_zero(const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        if (b[i] != 0)
            return false;
    return true;
}

size_t info_size(uint32_t key_bytes)
{
    return sizeof(shared_oraa_prefix_info_td) + key_bytes;
}

// The zeroed memory gives an info with no entries and a key of length 0. That is an empty wild
// list as it stands, and a tree node once shared_oraa_prefix_info_set_key has filled in the key.
shared_oraa_prefix_info_td *info_new(uint32_t family)
{
    return static_cast<shared_oraa_prefix_info_td *>(calloc(1, info_size(shared_oraa_prefix_key_bytes(family))));
}

void entries_free(shared_oraa_prefix_matchspec_td **entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        shared_oraa_prefix_matchspec_free(entries[i]);
    free(entries);
}

// The entry joins the array unless one with the same length, ge and le is
// there; the entry is the array's (or freed) either way.
ekkono add_to_array(shared_oraa_prefix_matchspec_td ***entries, uint32_t *count, shared_oraa_prefix_matchspec_td *e)
{
    // Only length, ge and le are compared. The caller has already picked the array by key, or by
    // the all-zero address for a wild list, so the address is not looked at here.
    for (uint32_t i = 0; i < *count; i++) {
        const shared_oraa_prefix_matchspec_td *o = (*entries)[i];
        if (o->length == e->length && o->ge == e->ge && o->le == e->le) {
            shared_oraa_prefix_matchspec_free(e);
            return 0;
        }
    }
    // The result goes into its own variable because a failed realloc leaves the old array
    // allocated; *entries must keep pointing at it so that its owner can still free it.
    auto grown = static_cast<shared_oraa_prefix_matchspec_td **>(realloc(*entries, (*count + 1) * sizeof(void *)));
    if (grown == nullptr) {
        shared_oraa_prefix_matchspec_free(e);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    grown[(*count)++] = e;
    *entries = grown;
    return 0;
}

void wild_free(shared_oraa_prefix_info_td **wild)
{
    if (*wild != nullptr)
        entries_free((*wild)->entries, (*wild)->count);
    free(*wild);
    *wild = nullptr;
}

// Everything a context holds, leaving it empty (the context itself stays).
void ctx_clear(shared_oraa_prefix_match_ctx_td *ctx)
{
    rn_tree_destroy(&ctx->v4_tree);
    rn_tree_destroy(&ctx->v6_tree);
    wild_free(&ctx->v4_wild);
    wild_free(&ctx->v6_wild);
    shared_oraa_prefix_list_destroy(ctx->v4_groups);
    shared_oraa_prefix_list_destroy(ctx->v6_groups);
    // A failed build clears the context, and cons then calls ctx_free, which clears it again. The
    // group pointers must be null by then, or shared_oraa_prefix_list_destroy would free the lists
    // twice.
    ctx->v4_groups = ctx->v6_groups = nullptr;
}

void ctx_free(shared_oraa_prefix_match_ctx_td *ctx)
{
    if (ctx == nullptr)
        return;
    ctx_clear(ctx);
    // Set only in SHARED_ORAA_PREFIX_MATCH mode; the other two modes print from constant texts and
    // leave it null.
    free(ctx->print_text);
    free(ctx);
}

rn_tree_t *tree_new(size_t key_at, size_t keylen_at, rn_free_fn free_fn, uint32_t family)
{
    return rn_tree_init_bits(key_at, keylen_at, free_fn, shared_oraa_prefix_key_len(family));
}

// Returns the cell that holds the list head, not the first group, so that
// shared_oraa_prefix_compute_list_key can link a new group in front. A family other than IPv4 is
// taken as IPv6, so callers check the family before.
shared_oraa_prefix_list_node **groups_of(shared_oraa_prefix_match_ctx_td *ctx, uint32_t family)
{
    return family == ORAA_AF_IPV4 ? ctx->v4_groups : ctx->v6_groups;
}

// Tests the route prefix against each entry; 1 at the first that matches.
int match_any(const shared_oraa_prefix_addr_td *p, shared_oraa_prefix_matchspec_td **entries, uint32_t count,
              uint32_t mode)
{
    for (uint32_t i = 0; i < count; i++)
        if (shared_oraa_prefix_match(p, entries[i], mode))
            return 1;
    return 0;
}

struct node_test {
    const shared_oraa_prefix_addr_td *prefix;
    uint32_t mode;
};

// Handed to rn_lookup_each for the nodes whose key covers the route prefix. A covering key does
// not settle the match, since the entries of a node can differ in length, ge and le, so they are
// tested one by one.
int node_matches(void *node, void *arg)
{
    auto n = static_cast<shared_oraa_prefix_info_td *>(node);
    auto t = static_cast<node_test *>(arg);
    return match_any(t->prefix, n->entries, n->count, t->mode);
}

// One route prefix against the context: 1 or 0.
int match_prefix(shared_oraa_prefix_match_ctx_td *ctx, const shared_oraa_prefix_addr_td *p)
{
    shared_oraa_prefix_info_td *wild = shared_oraa_prefix_wild(ctx, p->family);
    if (wild != nullptr && match_any(p, wild->entries, wild->count, ctx->mode))
        return 1;
    // The nodes covering the prefix, longest key first, in one descent.
    node_test test{p, ctx->mode};
    if (rn_lookup_each(shared_oraa_prefix_head(ctx, p->family), p->address, p->length, node_matches, &test) != nullptr)
        return 1;
    uint32_t n = shared_oraa_prefix_key_bytes(p->family);
    for (shared_oraa_prefix_list_node *g = *groups_of(ctx, p->family); g != nullptr; g = g->next) {
        uint8_t key[16];
        for (uint32_t i = 0; i < n; i++)
            key[i] = p->address[i] & static_cast<uint8_t>(~g->wildcard[i]);
        auto le = static_cast<shared_oraa_prefix_list_entry_td *>(rn_lookup(g->tree, key, g->keylen));
        if (le == nullptr)
            continue;
        // Equal keys settle only the address bits, so each entry still has its own test. The mode
        // is not passed on: wildcard entries are tested alike for the three operators.
        for (uint32_t i = 0; i < le->count; i++)
            if (le->entries[i]->acl && shared_oraa_prefix_match_acl(p, le->entries[i]))
                return 1;
    }
    return 0;
}

// The constructor behind the three operators, which differ in mode and print text. Once the
// instance is made, the context lives until shared_oraa_prefix_cmp_match_free; if a step fails, it
// is freed here.
ekkono cons(int count, char **params, void **built, void *data, rpat_instance_t **instance, uint32_t mode)
{
    auto d = static_cast<shared_oraa_prefix_desc_td *>(data);
    *instance = nullptr;
    // A null d has its own code below, so this test steps aside for it: with count 4 and both
    // built and d null, the result is ORAA_ROW_IPV4_NO_CONTEXT. After both tests built can be read
    // whenever count is above 0.
    if (built == nullptr && count != 0 && d != nullptr)
        return ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (d == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count > 0 && built[0] == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_VARIABLES);
    auto ctx = static_cast<shared_oraa_prefix_match_ctx_td *>(calloc(1, sizeof(shared_oraa_prefix_match_ctx_td)));
    if (ctx == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    ctx->get_prefix = d->get_prefix;
    ctx->mode = mode;
    ekkono rc = shared_oraa_prefix_match_ctx_build(count, params, ctx);
    if (rc != 0) {
        ctx_free(ctx);
        return rc;
    }
    const char *fixed = mode == SHARED_ORAA_PREFIX_LONGER ? text_longer : text_orlonger;
    rc = oraa::make_instance(oraa::instance_kind::cmp, count, params, built, ctx, instance, [&](rpat_instance_t *i) {
        ekkono r = rpat_oraa_add_cmp_instance_function_cmp(i, shared_oraa_prefix_cmp_match_run);
        if (r == 0)
            r = rpat_oraa_add_cmp_instance_function_print(i, shared_oraa_prefix_cmp_match_print);
        if (r != 0)
            return r;
        if (mode != SHARED_ORAA_PREFIX_MATCH)
            return rpat_oraa_add_cmp_instance_function_print_ctx(i, fixed);
        // With the name "destination" this gives "destination in (%". The text is put together at
        // run time, so the context has to own a copy that lasts as long as the instance.
        std::string text = std::string(d->name != nullptr ? d->name : "") + text_in;
        ctx->print_text = strdup(text.c_str());
        return ctx->print_text != nullptr ? rpat_oraa_add_cmp_instance_function_print_ctx(i, ctx->print_text) : 0;
    });
    if (rc != 0)
        ctx_free(ctx);
    return rc;
}

}  // namespace

extern "C" shared_oraa_prefix_info_td *shared_oraa_prefix_wild(shared_oraa_prefix_match_ctx_td *ctx, uint32_t family)
{
    shared_oraa_prefix_key_bytes(family);  // asserts the family
    return family == ORAA_AF_IPV4 ? ctx->v4_wild : ctx->v6_wild;
}

extern "C" rn_tree_t *shared_oraa_prefix_head(shared_oraa_prefix_match_ctx_td *ctx, uint32_t family)
{
    shared_oraa_prefix_key_bytes(family);
    return family == ORAA_AF_IPV4 ? ctx->v4_tree : ctx->v6_tree;
}

// Takes over the entry whatever the outcome: it is stored, freed as a duplicate or freed on
// failure. Callers must not use or free it afterwards.
extern "C" ekkono shared_oraa_prefix_info_add_spec(shared_oraa_prefix_info_td *info,
                                                   shared_oraa_prefix_matchspec_td *entry)
{
    return add_to_array(&info->entries, &info->count, entry);
}

extern "C" void shared_oraa_prefix_info_set_key(shared_oraa_prefix_info_td *info,
                                                const shared_oraa_prefix_matchspec_td *entry)
{
    uint32_t bits = entry->length;
    if (entry->ge < bits)
        bits = entry->ge;
    if (entry->le < bits)
        bits = entry->le;
    uint32_t n = shared_oraa_prefix_key_bytes(entry->family);
    // Caps the key at the family's width, 32 or 128 bits, which also fits the uint8_t keylen.
    if (bits > n * 8)
        bits = n * 8;
    info->keylen = static_cast<uint8_t>(bits);
    // Whole bytes are copied, the byte the key ends in is masked, and the rest are zeroed so that
    // equal keys have equal bytes. For 12 bits, byte 1 keeps 4 of them: 0xFF00 >> 4 is 0x0FF0, its
    // low byte is 0xF0, and 17 & 0xF0 is 16.
    for (uint32_t i = 0; i < n; i++) {
        if (8 * i + 8 <= bits)
            info->key[i] = entry->address[i];
        else if (8 * i < bits)
            info->key[i] = entry->address[i] & static_cast<uint8_t>(0xFF00u >> (bits - 8 * i));
        else
            info->key[i] = 0;
    }
}

// The free function of both family trees. It also serves for a node that could not be inserted and
// so still belongs to the caller.
extern "C" void shared_oraa_prefix_info_free(void *node)
{
    auto info = static_cast<shared_oraa_prefix_info_td *>(node);
    if (info != nullptr)
        entries_free(info->entries, info->count);
    free(info);
}

extern "C" void shared_oraa_prefix_list_entry_free(void *node)
{
    auto le = static_cast<shared_oraa_prefix_list_entry_td *>(node);
    if (le != nullptr)
        entries_free(le->entries, le->count);
    free(le);
}

// Finds the group with the entry's wildcard, or links a new empty one; the entry's key itself is
// computed by shared_oraa_prefix_list_entry_set_key. A new group stays in the list even if the
// caller then fails to add the entry, and is freed with the context.
extern "C" ekkono shared_oraa_prefix_compute_list_key(shared_oraa_prefix_match_ctx_td *ctx,
                                                      const shared_oraa_prefix_matchspec_td *entry,
                                                      shared_oraa_prefix_list_node **group)
{
    uint32_t n = shared_oraa_prefix_key_bytes(entry->family);
    shared_oraa_prefix_list_node **head = groups_of(ctx, entry->family);
    for (shared_oraa_prefix_list_node *g = *head; g != nullptr; g = g->next) {
        if (memcmp(g->wildcard, entry->wildcard, n) == 0) {
            *group = g;
            return 0;
        }
    }
    auto g = static_cast<shared_oraa_prefix_list_node *>(calloc(1, sizeof(shared_oraa_prefix_list_node) + n));
    if (g == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    // Keys of a group have the family's full length, so the lookup in match_prefix can find
    // nothing but an exact key.
    g->keylen = static_cast<uint8_t>(n * 8);
    memcpy(g->wildcard, entry->wildcard, n);
    g->tree = tree_new(offsetof(shared_oraa_prefix_list_entry_td, key),
                       offsetof(shared_oraa_prefix_list_entry_td, keylen), shared_oraa_prefix_list_entry_free,
                       entry->family);
    // The group is linked only after its tree exists, so a group found in the list has a tree to
    // search.
    if (g->tree == nullptr) {
        free(g);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    g->next = *head;
    *head = g;
    *group = g;
    return 0;
}

extern "C" void shared_oraa_prefix_list_entry_set_key(shared_oraa_prefix_list_entry_td *le,
                                                      const shared_oraa_prefix_matchspec_td *entry,
                                                      const shared_oraa_prefix_list_node *group)
{
    uint32_t n = shared_oraa_prefix_key_bytes(entry->family);
    le->keylen = group->keylen;
    for (uint32_t i = 0; i < n; i++)
        le->key[i] = entry->address[i] & static_cast<uint8_t>(~group->wildcard[i]);
}

extern "C" void shared_oraa_prefix_list_destroy(shared_oraa_prefix_list_node **groups)
{
    if (groups == nullptr)
        return;
    shared_oraa_prefix_list_node *g = *groups;
    while (g != nullptr) {
        shared_oraa_prefix_list_node *next = g->next;
        rn_tree_destroy(&g->tree);
        free(g);
        g = next;
    }
    free(groups);
}

// Adds one entry given as text. The context must already have its trees, wild lists and group
// cells. When this returns, the entry made from the text belongs to the context or has been freed,
// so nothing is left to the caller.
extern "C" ekkono shared_oraa_prefix_match_ctx_add(shared_oraa_prefix_match_ctx_td *ctx, const char *addr_text,
                                                   const char *second, const char *ge_text, const char *le_text,
                                                   int acl)
{
    shared_oraa_prefix_matchspec_td *e = nullptr;
    ekkono rc = acl ? shared_oraa_prefix_cvt_string_to_matchspec_acl(addr_text, second, ge_text, le_text, &e)
                    : shared_oraa_prefix_cvt_string_to_matchspec(addr_text, second, ge_text, le_text, &e);
    if (rc != 0)
        return rc;
    uint32_t n = shared_oraa_prefix_key_bytes(e->family);
    if (acl) {
        shared_oraa_prefix_list_node *g = nullptr;
        if ((rc = shared_oraa_prefix_compute_list_key(ctx, e, &g)) != 0) {
            shared_oraa_prefix_matchspec_free(e);
            return rc;
        }
        // A node is allocated first because the key to search for is computed into it. If the key
        // already exists, the node is dropped and the entry joins the one found.
        size_t size = sizeof(shared_oraa_prefix_list_entry_td) + n;
        auto le = static_cast<shared_oraa_prefix_list_entry_td *>(calloc(1, size));
        if (le == nullptr) {
            shared_oraa_prefix_matchspec_free(e);
            return ORAA_CODE(ORAA_ROW_NO_MEMORY);
        }
        shared_oraa_prefix_list_entry_set_key(le, e, g);
        auto found = static_cast<shared_oraa_prefix_list_entry_td *>(rn_search(g->tree, le->key, le->keylen));
        if (found != nullptr) {
            free(le);
            return add_to_array(&found->entries, &found->count, e);
        }
        // add_to_array has already freed the entry when it fails, and the node has no array yet,
        // so the plain free is enough.
        if ((rc = add_to_array(&le->entries, &le->count, e)) != 0) {
            free(le);
            return rc;
        }
        if (rn_insert(g->tree, le) != 0) {
            shared_oraa_prefix_list_entry_free(le);
            return ORAA_CODE(ORAA_ROW_PREFIX_TREE);
        }
        return 0;
    }
    if (is_all_zero(e->address, n))
        return shared_oraa_prefix_info_add_spec(shared_oraa_prefix_wild(ctx, e->family), e);
    shared_oraa_prefix_info_td *node = info_new(e->family);
    if (node == nullptr) {
        shared_oraa_prefix_matchspec_free(e);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    shared_oraa_prefix_info_set_key(node, e);
    rn_tree_t *tree = shared_oraa_prefix_head(ctx, e->family);
    auto found = static_cast<shared_oraa_prefix_info_td *>(rn_search(tree, node->key, node->keylen));
    if (found != nullptr) {
        free(node);
        return shared_oraa_prefix_info_add_spec(found, e);
    }
    if ((rc = shared_oraa_prefix_info_add_spec(node, e)) != 0) {
        free(node);
        return rc;
    }
    if (rn_insert(tree, node) != 0) {
        shared_oraa_prefix_info_free(node);
        return ORAA_CODE(ORAA_ROW_PREFIX_TREE);
    }
    return 0;
}

// The context must be fresh: one that already has a tree is refused and left as it is, since
// building again would lose the old index. After a later failure the context is empty, but the
// caller still owns the context itself.
extern "C" ekkono shared_oraa_prefix_match_ctx_build(int count, char **params, shared_oraa_prefix_match_ctx_td *ctx)
{
    if (count < 0)
        return ORAA_PLAIN_PARAM_MISMATCH;
    if (ctx->v4_tree != nullptr || ctx->v6_tree != nullptr)
        return ORAA_PLAIN_BAD_DATA;
    size_t info_at = offsetof(shared_oraa_prefix_info_td, key), keylen_at = offsetof(shared_oraa_prefix_info_td, keylen);
    ctx->v4_tree = tree_new(info_at, keylen_at, shared_oraa_prefix_info_free, ORAA_AF_IPV4);
    ctx->v6_tree = tree_new(info_at, keylen_at, shared_oraa_prefix_info_free, ORAA_AF_IPV6);
    ctx->v4_wild = info_new(ORAA_AF_IPV4);
    ctx->v6_wild = info_new(ORAA_AF_IPV6);
    ctx->v4_groups = static_cast<shared_oraa_prefix_list_node **>(calloc(1, sizeof(void *)));
    ctx->v6_groups = static_cast<shared_oraa_prefix_list_node **>(calloc(1, sizeof(void *)));
    if (ctx->v4_tree == nullptr || ctx->v6_tree == nullptr || ctx->v4_wild == nullptr || ctx->v6_wild == nullptr ||
        ctx->v4_groups == nullptr || ctx->v6_groups == nullptr) {
        ctx_clear(ctx);
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    }
    if (count == 0)
        return 0;
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr) {
        ctx_clear(ctx);
        return ORAA_CODE(ORAA_ROW_BAD_STRING);
    }
    ekkono rc = 0;
    for (int n = ora_shared_sl_segment_reset(sl); n >= 0; n = ora_shared_sl_segment_next(sl)) {
        char **s = &sl->strings[sl->start + 1];
        // The size is tested first, so the strings are read only when there are four. Whatever
        // code the add returns, the build reports a parameter mismatch.
        if (n != segment_strings ||
            shared_oraa_prefix_match_ctx_add(ctx, s[0], s[1], s[2], s[3], oraa::wildcard_form(s[1])) != 0) {
            rc = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
    }
    ora_shared_sl_destroy(sl);
    if (rc != 0)
        ctx_clear(ctx);
    return rc;
}

// Walks the same segments as the build but keeps nothing: the converted values are dropped and
// only the return code counts. An empty set is accepted.
extern "C" ekkono shared_oraa_prefix_cmp_match_veri(int count, char **params, void *, char **errtext)
{
    if (count < 0 || (count > 0 && params == nullptr))
        return oraa::offer_text(errtext, oraa::text_no_param_array), ORAA_CODE(ORAA_ROW_NO_BUILT);
    if (count == 0)
        return 0;
    ora_shared_sl_td *sl = ora_shared_sl_create(count, params);
    if (sl == nullptr)
        return oraa::offer_text(errtext, oraa::text_malformed_sl), ORAA_CODE(ORAA_ROW_BAD_STRING);
    ekkono rc = 0;
    for (int n = ora_shared_sl_segment_reset(sl); n >= 0; n = ora_shared_sl_segment_next(sl)) {
        char **s = &sl->strings[sl->start + 1];
        if (n != segment_strings) {
            oraa::offer_text(errtext, oraa::text_mismatch);
            rc = ORAA_PLAIN_PARAM_MISMATCH;
            break;
        }
        ip_addr_t a, w;
        uint32_t len, ge, le;
        rc = oraa::wildcard_form(s[1]) ? shared_oraa_prefix_cvt_string_to_pfx_acl(s[0], s[1], &a, &w)
                                       : shared_oraa_prefix_cvt_string_to_pfx(s[0], s[1], s[2], s[3], &a, &len, &ge,
                                                                              &le, 1);
        if (rc != 0) {
            oraa::offer_text(errtext, oraa::text_bad_prefix);
            break;
        }
    }
    ora_shared_sl_destroy(sl);
    return rc;
}

extern "C" ekkono shared_oraa_prefix_cmp_match_cons(int count, char **params, void **built, void *d,
                                                    rpat_instance_t **instance)
{
    return cons(count, params, built, d, instance, SHARED_ORAA_PREFIX_MATCH);
}

extern "C" ekkono shared_oraa_prefix_cmp_longer_cons(int count, char **params, void **built, void *d,
                                                     rpat_instance_t **instance)
{
    return cons(count, params, built, d, instance, SHARED_ORAA_PREFIX_LONGER);
}

extern "C" ekkono shared_oraa_prefix_cmp_orlonger_cons(int count, char **params, void **built, void *d,
                                                       rpat_instance_t **instance)
{
    return cons(count, params, built, d, instance, SHARED_ORAA_PREFIX_ORLONGER);
}

extern "C" ekkono shared_oraa_prefix_cmp_match_free(void *context)
{
    ctx_free(static_cast<shared_oraa_prefix_match_ctx_td *>(context));
    return 0;
}

// Sets *result to 1 at the first route prefix that matches an entry. A record can carry several
// prefixes: a nonzero more-flag from get_prefix makes the loop ask again.
extern "C" ekkono shared_oraa_prefix_cmp_match_run(const void *record, int count, void **, void *context,
                                                   uint32_t *result)
{
    auto ctx = static_cast<shared_oraa_prefix_match_ctx_td *>(context);
    if (result == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    *result = 0;
    if (ctx == nullptr || ctx->v4_tree == nullptr || ctx->v6_tree == nullptr || ctx->get_prefix == nullptr)
        return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
    if (count == 0)
        return 0;
    for (;;) {
        shared_oraa_prefix_addr_td p = {};
        uint32_t more = 0;
        ekkono rc = ctx->get_prefix(ctx, record, &p, &more);
        // Having no prefix is not an error: the answer is 0 with success, also when earlier
        // prefixes of the record were tried without a match.
        if (rc == ORAA_PLAIN_NO_PREFIX || rc == ORAA_PLAIN_NOT_PRESENT) {
            oraa::release_prefix(&p);
            return 0;
        }
        if (rc != 0) {
            oraa::release_prefix(&p);
            return rc;
        }
        // Must come before match_prefix, whose helpers assert a known family and which reads the
        // address bytes.
        if (oraa::key_bytes_or_zero(p.family) == 0 || p.address == nullptr) {
            oraa::release_prefix(&p);
            return ORAA_CODE(ORAA_ROW_IPV4_NO_CONTEXT);
        }
        int hit = match_prefix(ctx, &p);
        oraa::release_prefix(&p);
        if (hit) {
            *result = 1;
            return 0;
        }
        if (more == 0)
            return 0;
    }
}

extern "C" char *shared_oraa_prefix_cmp_match_print(void *, int count, char **params, void **,
                                                    const char *print_text)
{
    if (count == 0)
        return strdup("");
    return oraa::entry_print(print_text, count, params, true);
}
