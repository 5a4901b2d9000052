// The error-code registry.
//
// It keeps one entry per catalogue group: the loaded catalogue library, its
// header and its texts indexed by row. A catalogue comes in two ways: a
// component registers it by name (ekko_register_dll), or ekko_strerror meets
// a code of a group it does not know and looks once through the catalogue
// folder, loading every catalogue there and indexing it by the group its
// header names. Libraries stay loaded for the life of the process, so the
// texts handed out never move. The platform layer's own codes (the
// transport's group) and the data store's codes are answered from the
// platform's tables; other codes as errno values or with a description.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "adrp_al.h"
#include "bag.h"
#include "bfd_api.h"
#include "btree_s.h"
#include "ekko.h"
#include "evt_hist.h"
#include "imc.h"
#include "lblm_c.h"
#include "ot_client.h"
#include "ptv_api.h"
#include "te_api.h"
#include "sr_labels_proto.h"
#include "ip_rib.h"
#include "kestore.h"
#include "peng_async.h"
#include "rpat.h"
#include "sr_paths.h"
#include "sr_transport.h"
#include "tlog.h"
#include "vtr.h"

namespace {

constexpr std::string_view catalogue_folder = "ekkono/";
constexpr std::string_view catalogue_suffix = ".dll";
constexpr size_t max_name_len = 255;
constexpr uint32_t max_errno = 4095;

struct catalogue {
    void *handle = nullptr;
    const ekko_data_t *data = nullptr;
    std::array<const char *, EKKO_MAX_ROWS> texts{};
};

struct platform_code {
    ekkono code;
    const char *text;
};

// Codes of the platform's own libraries and services, which carry no
// catalogue: every code their headers define has its text here.
constexpr platform_code platform_codes[] = {
    {KESTORE_ERR_FILTERED, "Name filters are not supported for this request"},
    {KESTORE_ERR_NOENT, "No such entry"},
    {KESTORE_ERR_NO_REQUEST, "Missing request or argument"},
    {KESTORE_ERR_NOENT_KEY, "The requested item does not exist"},
    {KESTORE_ERR_NO_LIBRARY, "The data store library is not available"},
    // The store's own codes (kestore.h).
    {KESTORE_ERR_TIMEOUT, "The verifier or provider did not answer in time"},
    {KESTORE_ERR_PEER_LOST, "The verifier or provider went away"},
    {KESTORE_ERR_NO_PATH, "No provider serves the path"},
    {KESTORE_ERR_BAD_PATH, "Invalid item path"},
    {KESTORE_ERR_TOO_LARGE, "The request or its answer is too large"},
    {KESTORE_ERR_REFUSED, "A verifier refused the item"},
    {KESTORE_ERR_EXISTS, "The path is already registered by another client"},
    {KESTORE_ERR_TUPLE, "Malformed value, or a field of another type than asked"},
    {KESTORE_ERR_NO_STORE, "The data store is not running"},
    {KESTORE_ERR_NOMEM, "The data store ran out of memory"},
    {KESTORE_ERR_PROTOCOL, "Malformed message between a client and the data store"},
    {KESTORE_ERR_TWICE, "The commit names the same path twice"},
    {KESTORE_ERR_APPLY_FAILED, "Committed, but a verifier failed to apply it or did not confirm its apply"},
    {KESTORE_ERR_QUEUE_FULL, "Too many commits wait already"},
    {KESTORE_ERR_UNCHECKED, "No running process checks the item"},
    // The record library (bag.h).
    {BAG_ERR_INVALID_ARG, "Missing argument to the record library"},
    {BAG_ERR_BAD_DESCRIPTOR, "Inconsistent record descriptor"},
    {BAG_ERR_NOMEM, "The record library ran out of memory"},
    {BAG_ERR_TRUNCATED, "Encoded record data ends early"},
    {BAG_ERR_MALFORMED, "Malformed encoded record data"},
    {BAG_ERR_WRONG_RECORD, "Encoded data of another record or schema"},
    {BAG_ERR_TOO_LARGE, "A count, length or size beyond its cap"},
    {BAG_ERR_NULL_ARRAY, "Elements counted but no array given"},
    {BAG_ERR_REG_STATE, "Record registration out of sequence"},
    {BAG_ERR_DUPLICATE, "Another record has that name"},
    {BAG_ERR_BAD_NAME, "Descriptor library or type name refused"},
    {BAG_ERR_NO_LIBRARY, "The descriptor library cannot be loaded"},
    {BAG_ERR_NO_SYMBOL, "The descriptor library lacks its export"},
    {BAG_ERR_NOT_FOUND, "No such key in the dictionary"},
    {BAG_ERR_BUFFER, "Text cut to the buffer"},
    // Trace buffers (tlog.h) and event histories (evt_hist.h).
    {TLOG_ERR_INVALID, "Bad trace buffer name or argument"},
    {TLOG_ERR_FILE, "The trace buffer file cannot be created or mapped"},
    {TLOG_ERR_NOMEM, "The trace library ran out of memory"},
    {EVT_HIST_ERR_INVALID, "Bad event history argument"},
    {EVT_HIST_ERR_NOMEM, "The event history ran out of memory"},
    // The VRF and table registry client (vtr.h).
    {VTR_ERR_INVALID_ARG, "Missing or malformed argument to the registry client"},
    {VTR_ERR_NOT_BOUND, "The registry client is not bound"},
    {VTR_ERR_NO_VRF, "No such VRF"},
    {VTR_ERR_NO_TABLE, "No such table"},
    {VTR_ERR_EXISTS, "The VRF or table is already defined"},
    {VTR_ERR_BAD_TABLE_ID, "The table id does not decode"},
    {VTR_ERR_NO_HANDLE, "No registration with that handle"},
    {VTR_ERR_BURST, "Burst operation out of order"},
    {VTR_ERR_NO_MEMORY, "The registry client ran out of memory"},
    {VTR_ERR_IN_USE, "The VRF still holds tables, or is the default"},
    {VTR_ERR_NOT_BOUND_INTF, "The interface is not bound to that table"},
    {VTR_ERR_CONNECT, "The registry cannot be reached"},
    // The RIB client library (ip_rib.h).
    {IP_RIB_ERR_BAD_ARG, "Missing or malformed argument to the RIB client"},
    {IP_RIB_ERR_NOT_BOUND, "No connection to the RIB, or it went down"},
    {IP_RIB_ERR_NO_TABLE, "The RIB holds nothing for that table"},
    {IP_RIB_ERR_NOT_REGISTERED, "The client id is not this connection's"},
    {IP_RIB_ERR_FAMILY, "Address or table of another family"},
    {IP_RIB_ERR_NO_MEMORY, "The RIB client ran out of memory"},
    {IP_RIB_ERR_BATCH_MSG, "The RIB could not read a batch"},
    {IP_RIB_ERR_IN_USE, "Another live connection holds that registration"},
    {IP_RIB_ERR_FULL, "No client id left in that table"},
    {IP_RIB_ERR_NOT_FOUND, "No such next-hop registration"},
    // The interface-manager client library (imc.h) and its address lists (adrp_al.h).
    {IMC_ERR_INVALID_ARG, "Missing or malformed argument to the interface-manager client"},
    {IMC_ERR_NOT_BOUND, "No connection to the interface manager"},
    {IMC_ERR_NO_INTERFACE, "No such interface"},
    {IMC_ERR_EXISTS, "The interface or address exists already"},
    {IMC_ERR_NO_MEMORY, "The interface-manager client ran out of memory"},
    {IMC_ERR_NOT_REGISTERED, "That attribute was not registered"},
    {IMC_ERR_BAD_CAPS, "Capabilities of no known address family"},
    {IMC_ERR_BAD_ATTR, "An attribute the interface manager does not keep"},
    {IMC_ERR_BUFFER_TOO_SMALL, "The buffer is too small for the answer"},
    {IMC_ERR_NO_ADDRESS, "The interface has no such address"},
    {IMC_ERR_BAD_CALLBACK, "Unknown callback handle or kind"},
    {IMC_ERR_CONNECT, "The interface manager cannot be reached"},
    {ADRP_AL_ERR_INVALID_ARG, "Missing address list or TLV, or an unknown family"},
    {ADRP_AL_ERR_DECODE, "The address TLV is malformed"},
    {ADRP_AL_ERR_FAMILY, "The address TLV holds the other family"},
    {ADRP_AL_ERR_NO_MEMORY, "The address list ran out of memory"},
    // The policy attribute framework (rpat.h).
    {RPAT_ERR_INVALID_ARG, "Missing argument or handle to the policy attribute framework"},
    {RPAT_ERR_EXISTS, "The attribute, location or operator is registered already"},
    {RPAT_ERR_NOT_FOUND, "No such attribute, operator or location"},
    {RPAT_ERR_NO_MEMORY, "The policy attribute framework ran out of memory"},
    {RPAT_ERR_NO_INSTANCE, "The operator's constructor made no usable instance"},
    {RPAT_ERR_NO_FUNCTION, "The instance has no callback for that run"},
    {RPAT_ERR_INJECTED, "Injected failure of a policy attribute framework call"},
    {PENG_ERR_INVALID_ARG, "Missing argument to the policy engine's asynchronous services"},
    {PENG_ERR_NOT_FOUND, "No such rib-has-route registration or track name"},
    {PENG_ERR_NO_MEMORY, "The policy engine's asynchronous services ran out of memory"},
    {BTREE_S_ERR_INVALID_ARG, "Missing argument to a sorted tree, or an unknown key kind"},
    {BTREE_S_ERR_NOT_FOUND, "No such key in the sorted tree"},
    {BTREE_S_ERR_EXISTS, "The key is in the sorted tree already"},
    // The BFD client library (bfd_api.h).
    {BFD_API_ERR_UNSUPPORTED_INTERFACE, "BFD is not supported on the interface"},
    {BFD_API_ERR_NOT_BOUND, "Not bound to the BFD server"},
    {BFD_API_ERR_INVALID_ARG, "Missing or malformed argument to the BFD client library"},
    // The object-tracking client library (ot_client.h).
    {OT_CLIENT_ERR_NOT_BOUND, "Not bound to object tracking with that handle"},
    {OT_CLIENT_ERR_INVALID_ARG, "Missing argument to the object-tracking client library"},
    // The SR path-computation client library (ptv_api.h).
    {PTV_API_ERR_INVALID_ARG, "Missing or malformed argument to the SR path-computation client library"},
    {PTV_API_ERR_NOT_INIT, "The SR path-computation client library holds no parameters"},
    {PTV_API_ERR_NOT_CONNECTED, "Not connected to SR path computation"},
    // The TE client library (te_api.h).
    {TE_API_ERR_INVALID_ARG, "Missing or malformed argument to the TE client library"},
    {TE_API_ERR_NOT_INIT, "The TE client library holds no parameters"},
    {TE_API_ERR_NOT_CONNECTED, "Not connected to TE"},
    // The label database and its client library (lblm_c.h).
    {SR_LBL_ERR_RANGE_FULL, "No free label in the label database's range"},
    {SR_LBL_ERR_NOT_HELD, "The label is not held by the application"},
    {SR_LBL_ERR_BAD_ITEM, "Unknown label request item or control code"},
    {LBLM_C_ERR_INVALID_ARG, "Missing request, reply or argument to the label database client library"},
    {LBLM_C_ERR_NOT_BOUND, "Not bound to the label database"},
    {LBLM_C_ERR_NO_MORE, "No reply item left"},
};

std::mutex registry_lock;
std::unordered_map<uint32_t, catalogue> registry;
bool folder_scanned;

// A catalogue name must stay inside the catalogue folder.
bool catalogue_name_valid(const char *path)
{
    if (path == nullptr)
        return false;
    std::string_view name(path, strnlen(path, max_name_len + 1));
    if (name.size() > max_name_len || name.substr(0, catalogue_folder.size()) != catalogue_folder)
        return false;
    std::string_view file = name.substr(catalogue_folder.size());
    return !file.empty() && file.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

std::string catalogue_dir()
{
    return sr_root_path("/pkg/lib/") + std::string(catalogue_folder);
}

bool header_valid(const ekko_data_t *data)
{
    return data != nullptr && data->version == EKKO_FORMAT_VERSION && data->component != nullptr &&
           data->table != nullptr && data->rows <= EKKO_MAX_ROWS && data->group <= 0x7FFFu;
}

// Rows are indexed by their own index word, which a sound catalogue keeps
// equal to the row's position.
void index_rows(catalogue &cat)
{
    for (uint32_t i = 0; i < cat.data->rows; i++) {
        const ekko_row_t &row = cat.data->table[i];
        if (row.index < EKKO_MAX_ROWS && row.text != nullptr)
            cat.texts[row.index] = row.text;
    }
}

// Loads one catalogue library; errno-style code on failure.
ekkono catalogue_load(const std::string &file, catalogue *out)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        return ENOENT;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return ENOEXEC;
    auto data = static_cast<const ekko_data_t *>(dlsym(handle, "ekko_data"));
    if (!header_valid(data)) {
        dlclose(handle);
        return ENOEXEC;
    }
    out->handle = handle;
    out->data = data;
    index_rows(*out);
    return 0;
}

bool has_suffix(const char *name, std::string_view suffix)
{
    std::string_view n(name);
    return n.size() > suffix.size() && n.substr(n.size() - suffix.size()) == suffix;
}

// Looks once through the catalogue folder for groups nobody registered.
void scan_folder_locked()
{
    if (folder_scanned)
        return;
    folder_scanned = true;
    std::string dir = catalogue_dir();
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *ent = readdir(d)) {
        if (ent->d_name[0] == '.' || !has_suffix(ent->d_name, catalogue_suffix))
            continue;
        catalogue cat;
        if (catalogue_load(dir + ent->d_name, &cat) != 0)
            continue;
        if (!registry.emplace(cat.data->group, cat).second)
            dlclose(cat.handle);
    }
    closedir(d);
}

const catalogue *find_group_locked(uint32_t group)
{
    auto it = registry.find(group);
    if (it == registry.end()) {
        scan_folder_locked();
        it = registry.find(group);
    }
    return it == registry.end() ? nullptr : &it->second;
}

bool is_component_code(ekkono code)
{
    return (code & 0xC00001FFu) == 0x40000000u;
}

const char *platform_text(ekkono code)
{
    for (const platform_code &pc : platform_codes)
        if (pc.code == code)
            return pc.text;
    return nullptr;
}

// Texts made up for one call: a small ring so that a caller may hold a few
// of them at once (two reasons in one message, say).
char *scratch_text()
{
    static thread_local char ring[4][128];
    static thread_local unsigned next;
    return ring[next++ % 4];
}

const char *component_text(ekkono code)
{
    uint32_t group = EKKO_GROUP(code), row = EKKO_ROW(code);
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        const catalogue *cat = find_group_locked(group);
        if (cat != nullptr && cat->texts[row] != nullptr)
            return cat->texts[row];
        if (cat != nullptr) {
            char *buf = scratch_text();
            snprintf(buf, 128, "%s: unknown error code 0x%08x (row %u)", cat->data->component, code, row);
            return buf;
        }
    }
    char *buf = scratch_text();
    snprintf(buf, 128, "Unknown error code 0x%08x (group %u, row %u)", code, group, row);
    return buf;
}

const char *errno_text(ekkono code)
{
    const char *text = strerrordesc_np(static_cast<int>(code));
    if (text != nullptr)
        return text;
    char *buf = scratch_text();
    snprintf(buf, 128, "Unknown error %u", code);
    return buf;
}

}  // namespace

extern "C" ekkono ekko_register_dll(uint32_t group, const char *path)
{
    if (!catalogue_name_valid(path) || group > 0x7FFFu)
        return EINVAL;
    std::string file = sr_root_path("/pkg/lib/") + path;
    std::lock_guard<std::mutex> guard(registry_lock);
    catalogue cat;
    ekkono rc = catalogue_load(file, &cat);
    if (rc != 0)
        return rc;
    if (cat.data->group != group) {
        dlclose(cat.handle);
        return EINVAL;
    }
    // Loading the same file again hands back the same library: drop the
    // extra reference. A catalogue that is replaced stays loaded, since its
    // texts may have been handed out.
    auto it = registry.find(group);
    if (it != registry.end() && it->second.handle == cat.handle)
        dlclose(cat.handle);
    registry[group] = cat;
    return 0;
}

extern "C" const char *ekko_strerror(ekkono code)
{
    if (code == 0)
        return "Success";
    if (const char *text = platform_text(code))
        return text;
    if (is_component_code(code) && EKKO_GROUP(code) == SR_PLATFORM_GROUP)
        if (const char *text = sr_platform_strerror(code))
            return text;
    if (is_component_code(code))
        return component_text(code);
    if (code <= max_errno)
        return errno_text(code);
    char *buf = scratch_text();
    snprintf(buf, 128, "Unknown error code 0x%08x", code);
    return buf;
}
