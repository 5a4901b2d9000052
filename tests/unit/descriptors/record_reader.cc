// Reads every record of the build back from the store, in a process of its
// own: each one alone (item get) and all together (datalist) below the root
// given as the argument, decoded with the compiled-in descriptors and
// compared field by field with the record that the serving test filled from
// the same seed. Prints one line per record that differs or is missing;
// exit 0 when every record came back equal, 1 otherwise, 2 when the store
// could not be reached.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>

#include "bag_model.h"
#include "kestore.h"
#include "record_store_cases.h"

namespace {

// Decodes `data` as the case's record and names the first field that
// differs from the filled record, "" when none does.
std::string compare(const record_store::filled &expected, const void *data, uint32_t length)
{
    const bag_descriptor_td *d = expected.c->descriptor;
    std::unique_ptr<uint8_t, decltype(&free)> decoded(static_cast<uint8_t *>(calloc(1, expected.c->model->size)),
                                                      &free);
    ekkono rc = bag_decode(data, length, decoded.get(), d);
    if (rc != 0)
        return "bag_decode failed: " + std::to_string(rc);
    std::string diff = bag_model::comparer().fields(*expected.c->model, expected.record.get(), decoded.get());
    bag_free_indirections(decoded.get(), d);
    return diff.empty() ? "" : "differs at " + diff;
}

int read_each(kestore_handle_t *h, const std::vector<record_store::filled> &records)
{
    int bad = 0;
    for (const record_store::filled &f : records) {
        std::string path = std::string("rec/") + f.c->descriptor->name;
        int32_t kind = KESTORE_KIND_RECORD;
        void *data = nullptr;
        uint32_t length = 0;
        ekkono rc = kestore_item_get(h, path.c_str(), &kind, &data, &length, 0);
        std::string diff = rc != 0 ? "get failed: " + std::to_string(rc)
                           : kind != KESTORE_KIND_RECORD ? "kind " + std::to_string(kind)
                                                         : compare(f, data, length);
        free(data);
        if (!diff.empty()) {
            printf("get %s: %s\n", f.c->descriptor->name, diff.c_str());
            bad++;
        }
    }
    return bad;
}

int read_all(kestore_handle_t *h, const std::vector<record_store::filled> &records)
{
    std::map<std::string, const record_store::filled *> by_name;
    for (const record_store::filled &f : records)
        by_name[f.c->descriptor->name] = &f;
    kestore_datalist_t *dl = nullptr;
    uint32_t count = 0;
    ekkono rc = kestore_datalist(h, "rec/", "", &count, &dl, 0);
    if (rc != 0) {
        printf("datalist failed: %u\n", rc);
        return 1;
    }
    int bad = 0;
    const char *name;
    int32_t kind;
    const void *data;
    uint32_t length;
    while (kestore_datalist_next(dl, &name, &kind, &data, &length) == 0 && name != nullptr) {
        auto it = by_name.find(name);
        std::string diff = it == by_name.end()            ? "not served"
                           : kind != KESTORE_KIND_RECORD ? "kind " + std::to_string(kind)
                                                         : compare(*it->second, data, length);
        if (it != by_name.end())
            by_name.erase(it);
        if (!diff.empty()) {
            printf("datalist %s: %s\n", name, diff.c_str());
            bad++;
        }
    }
    kestore_datalist_free(dl);
    for (auto &[missing, f] : by_name) {
        printf("datalist %s: missing\n", missing.c_str());
        bad++;
    }
    return bad;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    bag_model::arena arena;
    std::vector<record_store::filled> records = record_store::fill_all(arena);
    kestore_handle_t *h = nullptr;
    if (_kestore_bind(&h, argv[1], KESTORE_BIND_READ) != 0)
        return 2;
    int bad = read_each(h, records) + read_all(h, records);
    _kestore_unbind(h);
    return bad == 0 ? 0 : 1;
}
