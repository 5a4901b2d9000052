// Descriptor libraries and their dictionaries.
//
// A descriptor library is loaded by the file name a descriptor carries, from
// the platform root's "/pkg/lib/bags/" only: the name must be a plain file
// name (no "/", no "..", only letters, digits and "._+-"), so that neither
// the current directory nor the library search path is ever consulted.
// Loaded libraries stay loaded for the life of the process.
//
// A dictionary is an array of rows sorted by the signed value of their key
// hash; a look-up is a binary search on the hash followed by a comparison of
// the keys that share it.
#include <dlfcn.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "bag.h"
#include "bag_program.h"
#include "sr_paths.h"

namespace {

constexpr size_t MAX_LIBRARY_NAME = 128;
constexpr size_t MAX_TYPE_NAME = 200;
constexpr const char *LIBRARY_DIR = "/pkg/lib/bags/";

std::mutex g_lock;
std::map<std::string, void *> g_libraries;

bool plain_file_name(const char *name)
{
    size_t n = strnlen(name, MAX_LIBRARY_NAME + 1);
    if (n == 0 || n > MAX_LIBRARY_NAME || strstr(name, "..") != nullptr)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '+' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool identifier(const char *name)
{
    size_t n = strnlen(name, MAX_TYPE_NAME + 1);
    if (n == 0 || n > MAX_TYPE_NAME)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

ekkono copy_text(const char *text, char *buffer, size_t buffer_len, size_t *text_len)
{
    size_t len = strlen(text);
    if (text_len != nullptr)
        *text_len = len;
    if (buffer == nullptr || buffer_len == 0)
        return len == 0 ? 0 : BAG_ERR_BUFFER;
    size_t n = len < buffer_len ? len : buffer_len - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n == len ? 0 : BAG_ERR_BUFFER;
}

}  // namespace

ekkono bag_fetch_string(const char *key, const bag_dict_entry_td *dict, uint32_t rows, char *buffer,
                        size_t buffer_len, size_t *text_len)
{
    if (buffer != nullptr && buffer_len > 0)
        buffer[0] = '\0';
    if (text_len != nullptr)
        *text_len = 0;
    if (key == nullptr || (dict == nullptr && rows > 0))
        return BAG_ERR_INVALID_ARG;
    const int32_t h = static_cast<int32_t>(bag_program::text_hash(0, key));
    uint32_t lo = 0;
    uint32_t hi = rows;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (static_cast<int32_t>(dict[mid].hash) < h)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < rows && static_cast<int32_t>(dict[i].hash) == h; ++i)
        if (dict[i].key != nullptr && strcmp(dict[i].key, key) == 0)
            return copy_text(dict[i].text != nullptr ? dict[i].text : "", buffer, buffer_len, text_len);
    return BAG_ERR_NOT_FOUND;
}

void *bag_library_load(const char *library, ekkono *result)
{
    ekkono ignored;
    ekkono &rc = result != nullptr ? *result : ignored;
    if (library == nullptr || !plain_file_name(library)) {
        rc = BAG_ERR_BAD_NAME;
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_libraries.find(library);
    if (it != g_libraries.end()) {
        rc = 0;
        return it->second;
    }
    std::string path = sr_root_path((std::string(LIBRARY_DIR) + library).c_str());
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        rc = BAG_ERR_NO_LIBRARY;
        return nullptr;
    }
    g_libraries.emplace(library, handle);
    rc = 0;
    return handle;
}

ekkono bag_describe(const bag_descriptor_td *descriptor, const char *type_name, const char *key, char *buffer,
                    size_t buffer_len, size_t *text_len)
{
    if (buffer != nullptr && buffer_len > 0)
        buffer[0] = '\0';
    if (descriptor == nullptr || type_name == nullptr || key == nullptr || descriptor->library == nullptr)
        return BAG_ERR_INVALID_ARG;
    if (!identifier(type_name))
        return BAG_ERR_BAD_NAME;
    ekkono rc;
    void *handle = bag_library_load(descriptor->library, &rc);
    if (handle == nullptr)
        return rc;
    std::string symbol = "bag_fetch_" + std::string(type_name) + "_" + std::to_string(descriptor->major_version) +
                         "_" + std::to_string(descriptor->minor_version);
    auto fetch = reinterpret_cast<bag_fetch_fn>(dlsym(handle, symbol.c_str()));
    if (fetch == nullptr)
        return BAG_ERR_NO_SYMBOL;
    return fetch(key, nullptr, 0, buffer, buffer_len, text_len);
}
