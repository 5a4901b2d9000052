// Records known by their descriptor library alone.
//
// A program that reads records of other programs without their structures
// (a generic reader, say) finds what a record is from the id its encoded
// form carries, and describes it with a descriptor made from the exports of
// the record set's descriptor library: the record names, each record's named
// schema and version. Such descriptors get layouts made from the schema, so
// they serve for decoding, printing and encoding again, and are kept for the
// life of the process like the libraries themselves.
#include <dlfcn.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bag.h"
#include "bag_program.h"

namespace {

constexpr uint32_t MAX_RECORDS = 4096;

// One descriptor made from a library's exports, with what it points at.
struct made_record {
    std::string name;
    std::string library;
    std::string schema;
    bag_program::schema_layout layout;
    bag_descriptor_td descriptor{};
};

struct library_records {
    ekkono result = 0;
    std::deque<made_record> records;
    std::vector<const bag_descriptor_td *> descriptors;
};

std::mutex g_lock;
std::map<std::string, std::unique_ptr<library_records>> g_made;

template <typename T>
const T *symbol(void *handle, const std::string &name)
{
    return static_cast<const T *>(dlsym(handle, name.c_str()));
}

ekkono make_record(void *handle, const char *library, const char *name, made_record &r)
{
    r.name = name;
    r.library = library;
    const char *schema = symbol<char>(handle, "bag_bytecode_" + r.name);
    const uint32_t *major = symbol<uint32_t>(handle, "bag_major_version_" + r.name);
    const uint32_t *minor = symbol<uint32_t>(handle, "bag_minor_version_" + r.name);
    if (schema == nullptr || major == nullptr || minor == nullptr)
        return BAG_ERR_NO_SYMBOL;
    r.schema = schema;
    ekkono rc = bag_program::layout_from_schema(r.schema.c_str(), r.layout);
    if (rc != 0)
        return rc;
    r.descriptor = bag_descriptor_td{BAG_DESCRIPTOR_KIND, r.name.c_str(),          *major,
                                     *minor,              r.library.c_str(),       r.layout.list.data(),
                                     r.schema.c_str(),    r.layout.compact_schema.c_str()};
    // The record library's own reading checks the descriptor whole.
    const bag_program::program *prog;
    return bag_program::program_for(&r.descriptor, &prog);
}

ekkono make_library(const char *library, library_records &out)
{
    ekkono rc;
    void *handle = bag_library_load(library, &rc);
    if (handle == nullptr)
        return rc;
    const char *set = symbol<char>(handle, "bag_filename");
    if (set == nullptr)
        return BAG_ERR_NO_SYMBOL;
    const char *const *names = symbol<const char *>(handle, "bag_" + std::string(set) + "_bags");
    const uint32_t *count = symbol<uint32_t>(handle, "bag_" + std::string(set) + "_bag_count");
    if (names == nullptr || count == nullptr)
        return BAG_ERR_NO_SYMBOL;
    if (*count > MAX_RECORDS)
        return BAG_ERR_TOO_LARGE;
    for (uint32_t i = 0; i < *count; ++i) {
        if (names[i] == nullptr)
            return BAG_ERR_BAD_DESCRIPTOR;
        made_record &r = out.records.emplace_back();
        if ((rc = make_record(handle, library, names[i], r)) != 0)
            return rc;
        out.descriptors.push_back(&r.descriptor);
    }
    return 0;
}

}  // namespace

uint32_t bag_record_id(const bag_descriptor_td *descriptor)
{
    const bag_program::program *prog;
    return bag_program::program_for(descriptor, &prog) == 0 ? prog->wire_id : 0;
}

ekkono bag_library_descriptors(const char *library, const bag_descriptor_td *const **descriptors, uint32_t *count)
{
    if (library == nullptr || descriptors == nullptr || count == nullptr)
        return BAG_ERR_INVALID_ARG;
    *descriptors = nullptr;
    *count = 0;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_made.find(library);
    if (it == g_made.end()) {
        auto made = std::make_unique<library_records>();
        // A library that fails keeps what was made of it: the record
        // library's cache may know those descriptors by their address.
        made->result = make_library(library, *made);
        it = g_made.emplace(library, std::move(made)).first;
    }
    if (it->second->result != 0)
        return it->second->result;
    *descriptors = it->second->descriptors.data();
    *count = uint32_t(it->second->descriptors.size());
    return 0;
}
