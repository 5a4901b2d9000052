// Configuration side of the store's client library: verification function
// sets, the generic verify and apply, tuples, and commit batches.
//
// A batch is kept in its wire form (see kestore_client.h), so committing it
// sends the buffer as it stands.
#include <stdarg.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestore.h"
#include "kestore_tuple.h"
#include "kestore_client.h"

namespace {

// Separate from the lock and list of the same names on the provider side, so a set must go back to
// the free function of its own kind.
std::mutex fns_lock;
std::vector<std::unique_ptr<kestore_mox_fns_t>> fns_kept;

const zorb_term_td *request_term(const kestore_mox_req_t *request)
{
    if (request == nullptr || request->tree == nullptr || request->term < 0 ||
        request->term >= request->tree->term_count)
        return nullptr;
    return &request->tree->terms[request->term];
}

// Sets and deletes both end here, so this is where a null batch or an empty path is refused. The
// batch's constructor has already placed the head, so items follow it in the buffer.
ekkono batch_add(kestore_batch_t *batch, bool del, const char *path, std::string_view tuple)
{
    if (batch == nullptr || path == nullptr || path[0] == '\0')
        return KESTORE_ERR_NO_REQUEST;
    batch->writer.commit_item(batch->items, sr_store_commit_item{del, path, tuple});
    // Counts calls, not distinct paths: setting one path twice makes 2.
    batch->count++;
    return 0;
}

}  // namespace

extern "C" {

ekkono kestore_mox_fns_init(kestore_mox_fns_t **fns)
{
    if (fns == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    auto set = std::make_unique<kestore_mox_fns_t>();
    // Verify and apply stay null until the two calls below set them.
    memset(set.get(), 0, sizeof(*set));
    std::lock_guard<std::mutex> g(fns_lock);
    *fns = set.get();
    fns_kept.push_back(std::move(set));
    return 0;
}

// A null verify is stored like any other and clears one set earlier.
ekkono kestore_mox_fns_verify_init(kestore_mox_fns_t *fns, kestore_mox_verify_fn verify)
{
    if (fns == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    fns->verify = verify;
    return 0;
}

ekkono kestore_mox_fns_apply_init(kestore_mox_fns_t *fns, kestore_mox_apply_fn apply)
{
    if (fns == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    fns->apply = apply;
    return 0;
}

void kestore_mox_fns_free(kestore_mox_fns_t *fns)
{
    std::lock_guard<std::mutex> g(fns_lock);
    for (auto it = fns_kept.begin(); it != fns_kept.end(); ++it)
        if (it->get() == fns) {
            fns_kept.erase(it);
            return;
        }
}

ekkono backend_mox_verify(kestore_mox_req_t *request, int *accept)
{
    const zorb_term_td *term = request_term(request);
    if (term == nullptr || accept == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    // With no verify function there is nothing to object, so the change is accepted. The return
    // code is a separate answer from *accept and tells only whether the call worked.
    if (term->verify == nullptr) {
        *accept = 1;
        return 0;
    }
    // Event and path are passed as pointers into the request, so they last no longer than it does.
    return term->verify(&request->event, &request->path, accept);
}

ekkono backend_mox_apply(kestore_mox_req_t *request)
{
    const zorb_term_td *term = request_term(request);
    if (term == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    // A missing apply function counts as success, unlike a missing get on the provider side, which
    // is an error.
    return term->apply != nullptr ? term->apply(&request->event, &request->path) : 0;
}

ekkono tuple_unpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    ekkono rc = kestore::tuple_unpack(tuple, mask, format, args);
    va_end(args);
    return rc;
}

// For callers that hold a va_list already. They call va_end themselves and must not read further
// arguments from it after this call.
ekkono tuple_vunpack_mask(const kestore_tuple_t *tuple, uint32_t *mask, const char *format, va_list args)
{
    return kestore::tuple_unpack(tuple, mask, format, args);
}

ekkono kestore_batch_create(kestore_batch_t **batch)
{
    if (batch == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    *batch = new (std::nothrow) kestore_batch;
    return *batch != nullptr ? 0 : KESTORE_ERR_NOMEM;
}

// The tuple is packed into a local string first, so a packing error leaves the batch unchanged.
// The batch and path are checked only after that, in batch_add.
ekkono kestore_batch_set(kestore_batch_t *batch, const char *path, uint32_t present, const char *format, ...)
{
    if (format == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    std::string tuple;
    va_list args;
    va_start(args, format);
    ekkono rc = kestore::tuple_pack(tuple, present, format, args);
    va_end(args);
    return rc != 0 ? rc : batch_add(batch, false, path, tuple);
}

ekkono kestore_batch_set_tuple(kestore_batch_t *batch, const char *path, const kestore_tuple_t *tuple)
{
    // Null data is allowed only with length 0.
    if (tuple == nullptr || (tuple->data == nullptr && tuple->length != 0))
        return KESTORE_ERR_NO_REQUEST;
    // Checked here because these bytes were encoded elsewhere and go into the batch as given;
    // kestore_batch_set packs its own.
    if (!kestore::tuple_valid(tuple->data, tuple->length))
        return KESTORE_ERR_TUPLE;
    return batch_add(batch, false, path, std::string_view((const char *)tuple->data, tuple->length));
}

ekkono kestore_batch_delete(kestore_batch_t *batch, const char *path)
{
    // A delete carries an empty tuple; the del flag tells it from a set.
    return batch_add(batch, true, path, {});
}

uint32_t kestore_batch_size(const kestore_batch_t *batch)
{
    // A null batch has size 0, the same as one just created.
    return batch != nullptr ? batch->count : 0;
}

void kestore_batch_free(kestore_batch_t *batch)
{
    delete batch;
}

}  // extern "C"
