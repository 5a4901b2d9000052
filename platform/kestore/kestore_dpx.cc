// Provider side of the store's client library: function sets, the generic
// dispatch to a tree's terminals, lists and datalists, string keys, and the
// generic find and finddata.
//
// Function sets are kept by the library from kestore_dpx_fns_init until
// they are freed or the process ends; a registration copies them, so a
// caller may drop its pointer at any time.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <vector>

#include "kestore.h"
#include "kestore_list.h"
#include "kestore_path.h"

namespace {

// Guards fns_kept, which owns the sets that kestore_dpx_fns_init hands out; callers hold plain
// pointers to them.
std::mutex fns_lock;
std::vector<std::unique_ptr<kestore_dpx_fns_t>> fns_kept;

// Null means no request, no tree, or a term outside the tree: with term_count 3, terms 0 to 2 are
// found and -1 or 3 is not. The callbacks below turn null into KESTORE_ERR_NO_REQUEST.
const zorb_term_td *request_term(const kestore_dpx_req_t *request)
{
    if (request == nullptr || request->tree == nullptr || request->term < 0 ||
        request->term >= request->tree->term_count)
        return nullptr;
    return &request->tree->terms[request->term];
}

// Calls the list (find) or datalist (finddata) of the node that the
// request path's prefix names, and keeps the names that match its filter.
ekkono common_find(const zorb_data_td *tree, kestore_dpx_req_t *request, uint32_t op)
{
    if (tree == nullptr || request == nullptr || request->path == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    std::string_view path = request->path;
    // The last slash stays with the prefix: "a/b/c*" splits into "a/b/" and "c*", a path without a
    // slash is all filter, and "a/b/" leaves an empty filter, which keeps every name.
    size_t slash = path.rfind('/');
    // A string of its own, because sub->path needs a NUL after the prefix; it has to outlive the
    // callback's use of sub.
    std::string prefix(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    std::string_view filter = slash == std::string_view::npos ? path : path.substr(slash + 1);

    // The callback gets a zeroed request of its own, so the caller's path, term and output lists
    // stay as they were while the prefix is looked up.
    auto sub = std::make_unique<kestore_dpx_req_t>();
    memset(sub.get(), 0, sizeof(*sub));
    sub->op = op;
    sub->path = prefix.c_str();
    // The caller's filter is not passed down; matches applies it to the names that come back.
    sub->filter = "";
    sub->tree = tree;
    kestore::walk_end end;
    ekkono rc = kestore::tree_walk(*tree, prefix, kestore::number_base::hex, sub->keys, end);
    kestore::target tgt;
    // A failed walk skips the target lookup, and an error from either step returns before a
    // callback has run, when there is no list to free yet.
    if (rc == 0)
        rc = kestore::tree_target(*tree, end, op, tgt);
    if (rc != 0)
        return rc;
    // The trailing slash is dropped for the comparison only: "eth0/" is tested as "eth0", but is
    // added with its slash.
    auto matches = [&](std::string_view name) {
        if (!name.empty() && name.back() == '/')
            name.remove_suffix(1);
        return filter.empty() || kestore::glob_match(filter, name);
    };
    if (tgt.literal_listing) {
        // These names come from the tree itself, without a provider callback, and are added as
        // directories with no data. The first failed add ends the find; names added before it stay
        // in the caller's list.
        for (const std::string &name : kestore::tree_literal_children(*tree, tgt.node))
            if (matches(name) && request->list != nullptr &&
                (rc = request->list->entries.add(prefix + name, KESTORE_KIND_DIR, nullptr, 0)) != 0)
                return rc;
        return 0;
    }
    // Set before the callback runs, since this request is all it is given besides the place for
    // its list.
    sub->node = tgt.node;
    sub->term = tgt.term;
    const zorb_term_td &term = tree->terms[tgt.term];
    // Lists and datalists both hold an entry_list, so one copying loop below serves both
    // operations.
    kestore::entry_list *found = nullptr;
    kestore_dpx_list_t *list = nullptr;
    kestore_dpx_datalist_t *datalist = nullptr;
    if (op == KESTORE_OP_LIST) {
        rc = term.list(&list, sub.get());
        // A callback may succeed without making a list; that counts as no entries.
        found = list != nullptr ? &list->entries : nullptr;
    } else {
        rc = term.datalist(&datalist, sub.get());
        found = datalist != nullptr ? &datalist->entries : nullptr;
    }
    size_t offset = 0;
    kestore::entry_list::entry e;
    // Null when the caller supplied no list for this operation; nothing is copied then and the
    // callback's result is returned.
    kestore::entry_list *out = op == KESTORE_OP_LIST ? (request->list ? &request->list->entries : nullptr)
                                                     : (request->datalist ? &request->datalist->entries : nullptr);
    // The callback's names are relative to the node, so "c" under prefix "a/b/" is added as
    // "a/b/c". A failed add stops the loop through rc and still reaches the frees below.
    while (rc == 0 && found != nullptr && out != nullptr && found->next(offset, e))
        if (matches(e.name))
            rc = out->add(prefix + std::string(e.name), e.kind, e.data, e.length);
    // Reached on success and on failure, so a list made by a callback that then failed is freed
    // too. The pointer that this operation did not use is still null, which delete accepts.
    kestore_dpx_list_free(list);
    kestore_dpx_datalist_free(datalist);
    return rc;
}

}  // namespace

extern "C" {

ekkono kestore_dpx_fns_init(kestore_dpx_fns_t **fns)
{
    if (fns == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    auto set = std::make_unique<kestore_dpx_fns_t>();
    // Members that the caller never sets stay zero, so a function left out reads as null.
    memset(set.get(), 0, sizeof(*set));
    std::lock_guard<std::mutex> g(fns_lock);
    *fns = set.get();
    // Moving the unique_ptr, or a later growth of the vector, does not move the set, so the
    // pointer given to the caller stays valid.
    fns_kept.push_back(std::move(set));
    return 0;
}

// The pointer is only compared with the kept ones, so null, or a set that is not kept here, is
// left alone.
void kestore_dpx_fns_free(kestore_dpx_fns_t *fns)
{
    std::lock_guard<std::mutex> g(fns_lock);
    for (auto it = fns_kept.begin(); it != fns_kept.end(); ++it)
        if (it->get() == fns) {
            // The erase invalidates the iterator, so the loop must end here.
            fns_kept.erase(it);
            return;
        }
}

ekkono backend_dpx_get_cb(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const zorb_term_td *term = request_term(request);
    if (item == nullptr || term == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    // A terminal without a get function answers KESTORE_ERR_NO_PATH, which keeps it apart from a
    // malformed request. The list and datalist callbacks do the same.
    return term->get != nullptr ? term->get(item, request) : KESTORE_ERR_NO_PATH;
}

ekkono backend_dpx_list_cb(kestore_dpx_list_t **list, kestore_dpx_req_t *request)
{
    const zorb_term_td *term = request_term(request);
    if (list == nullptr || term == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    return term->list != nullptr ? term->list(list, request) : KESTORE_ERR_NO_PATH;
}

ekkono backend_dpx_datalist_cb(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *request)
{
    const zorb_term_td *term = request_term(request);
    if (datalist == nullptr || term == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    return term->datalist != nullptr ? term->datalist(datalist, request) : KESTORE_ERR_NO_PATH;
}

ekkono dpx_common_find(const zorb_data_td *tree, kestore_dpx_req_t *request)
{
    return common_find(tree, request, KESTORE_OP_LIST);
}

ekkono dpx_common_finddata(const zorb_data_td *tree, kestore_dpx_req_t *request)
{
    return common_find(tree, request, KESTORE_OP_DATALIST);
}

ekkono dpx_common_tlog_init(void)
{
    return 0;
}

ekkono kestore_dpx_list_create(kestore_dpx_list_t **list)
{
    if (list == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    *list = new (std::nothrow) kestore_dpx_list;
    // With nothrow, a failed allocation of the list comes back as an error code and a null *list
    // instead of an exception.
    return *list != nullptr ? 0 : KESTORE_ERR_NOMEM;
}

ekkono kestore_dpx_list_add(kestore_dpx_list_t *list, const char *name, int32_t kind, uint32_t /*flags*/)
{
    if (list == nullptr || name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    return list->entries.add(name, kind, nullptr, 0);
}

void kestore_dpx_list_free(kestore_dpx_list_t *list)
{
    delete list;
}

ekkono kestore_dpx_datalist_create(kestore_dpx_datalist_t **datalist)
{
    if (datalist == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    *datalist = new (std::nothrow) kestore_dpx_datalist;
    return *datalist != nullptr ? 0 : KESTORE_ERR_NOMEM;
}

ekkono kestore_dpx_datalist_add(kestore_dpx_datalist_t *datalist, const char *name, int32_t kind, uint32_t /*flags*/,
                                const void *data, uint32_t length)
{
    if (datalist == nullptr || name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    return datalist->entries.add(name, kind, data, length);
}

void kestore_dpx_datalist_free(kestore_dpx_datalist_t *datalist)
{
    delete datalist;
}

ekkono kestore_string_encode(const char *text, char **encoded, uint32_t *length)
{
    if (text == nullptr || encoded == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    std::string e = kestore::string_encode(text);
    char *out = (char *)malloc(e.size() + 1);
    if (out == nullptr)
        return KESTORE_ERR_NOMEM;
    memcpy(out, e.c_str(), e.size() + 1);
    *encoded = out;
    // The length leaves out the NUL: five encoded bytes take a block of six and report 5. The
    // block comes from malloc, so the caller releases it with free.
    if (length != nullptr)
        *length = (uint32_t)e.size();
    return 0;
}

}  // extern "C"
