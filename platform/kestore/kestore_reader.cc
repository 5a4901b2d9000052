// Reader side of the store's client library: walking the lists that reads
// return.
#include "kestore.h"
#include "kestore_list.h"

extern "C" {

ekkono kestore_datalist_next(kestore_datalist_t *datalist, const char **name, int32_t *kind, const void **data,
                             uint32_t *length)
{
    if (datalist == nullptr || name == nullptr)
        return KESTORE_ERR_NO_REQUEST;
    kestore::entry_list::entry e;
    if (!datalist->entries.next(datalist->cursor, e)) {
        *name = nullptr;
        return 0;
    }
    // Names are stored with their NUL, so they can be handed out in place.
    *name = e.name.data();
    if (kind != nullptr)
        *kind = e.kind;
    if (data != nullptr)
        *data = e.data;
    if (length != nullptr)
        *length = e.length;
    return 0;
}

void kestore_datalist_free(kestore_datalist_t *datalist)
{
    delete datalist;
}

}  // extern "C"
