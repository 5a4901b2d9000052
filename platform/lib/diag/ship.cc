// Statistics counters in a per-process memory-mapped file.
//
// The file "stats/<process>.<pid>" under the run directory has a fixed size:
// a header, a directory of up to 16 groups, and a data area where each group
// keeps its counter names (32 bytes each) and its counter slots (20 bytes
// each). A group is written completely before the header's group count is
// raised, so a reader never sees half a group. The owner never moves or
// shrinks the mapping: the slots handed out stay valid for the life of the
// process. Files left by processes that have gone are removed when a process
// of the same name creates its own.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "ship.h"
#include "sr_paths.h"

namespace {

// Gives a process counter slots that live in shared file memory, and reads such files back by
// process name. The first ship_register creates and maps the file; each call then looks up the
// group id and either returns the slots already there or adds a group. ship_read_process takes no
// lock and does not use the owner's mapping: it maps each matching file read-only and copies names
// and values into views. What joins the two sides is the file layout, the file name and the
// header's group count.
constexpr char ship_magic[8] = "SRSHIP1";
constexpr uint32_t ship_version = 1;
constexpr uint32_t ship_file_size = 64 * 1024;
constexpr uint32_t ship_max_groups = 16;
constexpr uint32_t ship_name_len = 32;
constexpr size_t ship_process_len = 64;

struct ship_file_header {
    char magic[8];
    uint32_t version;
    uint32_t pid;
    uint32_t size;
    uint32_t ngroups;  // raised (release) after a group is complete
    uint32_t used;     // bytes of the data area taken
    uint32_t reserved;
    char process[64];
};

struct ship_file_group {
    char component[32];
    char feature[64];
    uint32_t group_id;
    uint32_t count;
    uint32_t names_off;
    uint32_t slots_off;
    uint32_t reserved[4];
};

struct ship_file {
    ship_file_header header;
    ship_file_group groups[ship_max_groups];
};

// Writer and reader lay these structs directly over the file, so a size change is a format change.
// The data area starts at 96 + 16 * 128 = 2144, which leaves 63392 bytes, or 1219 counters of 52
// bytes in all.
static_assert(sizeof(ship_file_header) == 96 && sizeof(ship_file_group) == 128, "stats file layout");
constexpr uint32_t ship_data_start = sizeof(ship_file);

// Guards ship_map and the adding of groups. Callers update their slots outside it.
std::mutex ship_lock;
// Null until a file has been created and mapped, and never reset after that.
ship_file *ship_map;

// Cuts the text to len - 1 characters and always terminates it; a null source is stored as an
// empty string.
void copy_text(char *dst, size_t len, const char *src)
{
    snprintf(dst, len, "%s", src != nullptr ? src : "");
}

// Signal 0 only tests for existence. EPERM means the process exists but belongs to another user,
// so it counts as running. Pid 0 is ruled out first because kill would take it as the caller's own
// process group.
bool pid_running(uint32_t pid)
{
    return pid != 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// "<process>.<pid>": the pid, or 0 when the name is not one of `process`'s.
uint32_t file_pid(const char *file, const std::string &process)
{
    size_t n = process.size();
    if (strncmp(file, process.c_str(), n) != 0 || file[n] != '.' || file[n + 1] == '\0')
        return 0;
    // The digits must reach the end of the name. For process "bgp", "bgp.123" gives 123, while
    // "bgp.x.123" gives 0, so the files of a process called "bgp.x" are left alone.
    char *end = nullptr;
    unsigned long pid = strtoul(file + n + 1, &end, 10);
    return *end == '\0' && pid > 0 && pid < 0xFFFFFFFFul ? static_cast<uint32_t>(pid) : 0;
}

void remove_stale_files(const std::string &dir, const std::string &process)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *ent = readdir(d)) {
        uint32_t pid = file_pid(ent->d_name, process);
        if (pid != 0 && !pid_running(pid))
            unlink((dir + "/" + ent->d_name).c_str());
    }
    closedir(d);
}

// Runs under ship_lock at the first registration, whose feature thus names the file for the whole
// process. On failure ship_map stays null, so the next registration tries again.
ekkono create_file_locked(const char *feature)
{
    std::string process = ship_process_name(feature);
    if (process.empty())
        process = ship_process_name(program_invocation_short_name);
    std::string dir = sr_run_subdir("stats");
    if (dir.empty())
        return EACCES;
    remove_stale_files(dir, process);
    std::string path = dir + "/" + process + "." + std::to_string(getpid());
    // A leftover file with this same pid counts as running and survives the cleanup; O_TRUNC
    // empties it. O_NOFOLLOW refuses a symbolic link in its place.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    // Growing the empty file fills it with zeros, which is why the group count, the used bytes and
    // the counters need no explicit start value.
    if (ftruncate(fd, ship_file_size) != 0) {
        int err = errno;
        close(fd);
        unlink(path.c_str());
        return err;
    }
    void *map = mmap(nullptr, ship_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close, which may overwrite errno. The mapping stays valid once the descriptor
    // is closed.
    int err = errno;
    close(fd);
    if (map == MAP_FAILED) {
        unlink(path.c_str());
        return err;
    }
    ship_map = static_cast<ship_file *>(map);
    ship_file_header &h = ship_map->header;
    h.version = ship_version;
    h.pid = static_cast<uint32_t>(getpid());
    h.size = ship_file_size;
    copy_text(h.process, sizeof(h.process), process.c_str());
    // Until the magic is there, read_file turns the file down.
    memcpy(h.magic, ship_magic, sizeof(h.magic));
    return 0;
}

ship_slot_t *group_slots(const ship_file_group &g)
{
    return reinterpret_cast<ship_slot_t *>(reinterpret_cast<char *>(ship_map) + g.slots_off);
}

// Cuts the given text as copy_text did when storing it. A component name of 40 characters is kept
// as 31, and would otherwise never match its own entry.
bool same_text(const char *stored, size_t len, const char *given)
{
    char buf[64];
    copy_text(buf, std::min(len, sizeof(buf)), given);
    return strncmp(stored, buf, len) == 0;
}

// An earlier registration of the same group id, or nullptr.
const ship_file_group *find_group_locked(uint32_t group_id)
{
    for (uint32_t i = 0; i < ship_map->header.ngroups; i++)
        if (ship_map->groups[i].group_id == group_id)
            return &ship_map->groups[i];
    return nullptr;
}

ekkono add_group_locked(const char *component, const char *feature, uint32_t group_id,
                        const ship_counter_name_t *names, uint32_t count, ship_slot_t **handle)
{
    ship_file_header &h = ship_map->header;
    // Computed in 64 bits so that a huge count cannot wrap past the space check. The 32-bit
    // arithmetic below relies on that check having passed.
    uint64_t need = uint64_t{count} * (ship_name_len + sizeof(ship_slot_t));
    if (h.ngroups >= ship_max_groups || ship_data_start + h.used + need > h.size)
        return ENOSPC;
    ship_file_group &g = ship_map->groups[h.ngroups];
    copy_text(g.component, sizeof(g.component), component);
    copy_text(g.feature, sizeof(g.feature), feature);
    g.group_id = group_id;
    g.count = count;
    // Names come first, then slots. A first group of 10 counters has its names at 2144 and its
    // slots at 2464, and the next group starts at 2664. Both entry sizes are multiples of 4, so
    // slots stay aligned as the reader demands.
    g.names_off = ship_data_start + h.used;
    g.slots_off = g.names_off + count * ship_name_len;
    char *base = reinterpret_cast<char *>(ship_map);
    for (uint32_t i = 0; i < count; i++)
        copy_text(base + g.names_off + i * ship_name_len, ship_name_len, names[i].name);
    h.used += static_cast<uint32_t>(need);
    *handle = group_slots(g);
    // Must remain the last write: the release store makes the entry and names above visible to a
    // reader that loads the new count with acquire.
    __atomic_store_n(&h.ngroups, h.ngroups + 1, __ATOMIC_RELEASE);
    return 0;
}

// --- Reading -------------------------------------------------------------

struct mapped_file {
    // Owns the mapping and unmaps it on destruction, so read_file can return at any point. It must
    // not be copied, or the same range would be unmapped twice.
    const char *base = nullptr;
    size_t size = 0;
    ~mapped_file()
    {
        if (base != nullptr)
            munmap(const_cast<char *>(base), size);
    }
};

bool map_for_reading(const std::string &path, mapped_file *m)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st;
    // The lower bound lets the header and the whole group directory be read without further size
    // checks; the upper bound caps the mapping at 1 MiB.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(ship_file)) &&
              st.st_size <= static_cast<off_t>(16 * ship_file_size);
    if (ok) {
        void *map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            m->base = static_cast<const char *>(map);
            m->size = static_cast<size_t>(st.st_size);
        }
    }
    close(fd);
    return ok;
}

// A field that fills its whole width may lack a terminator, so the search stops at len.
std::string bounded_text(const char *p, size_t len)
{
    return std::string(p, strnlen(p, len));
}

// Every offset of a group is checked against the file before it is read.
bool read_group(const mapped_file &m, const ship_file_group &g, ship_group_view *out)
{
    // The sums are 64-bit, so large offsets or counts from the file cannot wrap around to a small
    // end.
    uint64_t names_end = uint64_t{g.names_off} + uint64_t{g.count} * ship_name_len;
    uint64_t slots_end = uint64_t{g.slots_off} + uint64_t{g.count} * sizeof(ship_slot_t);
    if (g.names_off < ship_data_start || g.slots_off < ship_data_start || names_end > m.size || slots_end > m.size ||
        g.slots_off % 4 != 0)
        return false;
    out->component = bounded_text(g.component, sizeof(g.component));
    out->feature = bounded_text(g.feature, sizeof(g.feature));
    out->group_id = g.group_id;
    for (uint32_t i = 0; i < g.count; i++) {
        const char *name = m.base + g.names_off + i * ship_name_len;
        auto slot = reinterpret_cast<const ship_slot_t *>(m.base + g.slots_off + i * sizeof(ship_slot_t));
        // Each value is loaded on its own while the owner may be counting, so the counters of a
        // group are no snapshot of one instant.
        out->counters.push_back({bounded_text(name, ship_name_len), __atomic_load_n(&slot->value, __ATOMIC_RELAXED)});
    }
    return true;
}

bool read_file(const std::string &path, ship_process_view *out)
{
    mapped_file m;
    if (!map_for_reading(path, &m))
        return false;
    auto f = reinterpret_cast<const ship_file *>(m.base);
    if (memcmp(f->header.magic, ship_magic, sizeof(ship_magic)) != 0 || f->header.version != ship_version)
        return false;
    // The acquire load pairs with the release store in add_group_locked. The cap keeps the loop
    // inside the directory whatever count the file holds.
    uint32_t ngroups = std::min(__atomic_load_n(&f->header.ngroups, __ATOMIC_ACQUIRE), ship_max_groups);
    out->process = bounded_text(f->header.process, sizeof(f->header.process));
    out->pid = f->header.pid;
    out->running = pid_running(out->pid);
    for (uint32_t i = 0; i < ngroups; i++) {
        ship_group_view g;
        // A group with bad offsets is left out; the others are still reported.
        if (read_group(m, f->groups[i], &g))
            out->groups.push_back(std::move(g));
    }
    return true;
}

}  // namespace

// Writer and reader both pass through here, so they agree on the file name. "ipv4/static" becomes
// "static"; null or a text ending in a slash gives an empty name.
std::string ship_process_name(const char *feature)
{
    if (feature == nullptr)
        return "";
    const char *base = strrchr(feature, '/');
    base = base != nullptr ? base + 1 : feature;
    std::string name;
    for (const char *p = base; *p != '\0' && name.size() < ship_process_len; p++) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || c == '.';
        name += plain ? c : '_';
    }
    // A leading dot would hide the file and could spell "..".
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return name;
}

// Seam: test_ip_static_stats replaces this with its own definition.
extern "C" ekkono ship_register(const char *component, const char *feature, uint32_t group_id, uint32_t /*flags*/,
                                const ship_counter_name_t *names, uint32_t count, ship_slot_t **handle)
{
    if (component == nullptr || names == nullptr || count == 0 || handle == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> guard(ship_lock);
    if (ship_map == nullptr) {
        ekkono rc = create_file_locked(feature);
        if (rc != 0)
            return rc;
    }
    // Registering a group id again returns the existing slots with their current values. Only the
    // count and component are compared; the feature and counter names of the repeat are ignored.
    if (const ship_file_group *g = find_group_locked(group_id)) {
        if (g->count != count || !same_text(g->component, sizeof(g->component), component))
            return EEXIST;
        *handle = group_slots(*g);
        return 0;
    }
    return add_group_locked(component, feature, group_id, names, count, handle);
}

// Appends to out without clearing it. A missing directory is success with nothing added, and files
// of processes that have ended are reported too, marked as not running.
ekkono ship_read_process(const char *process, std::vector<ship_process_view> *out)
{
    std::string name = ship_process_name(process);
    if (name.empty())
        return EINVAL;
    std::string dir = sr_run_path("stats");
    if (dir.empty())
        return 0;  // the run directory's name is refused (said): nothing to read
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return 0;
    std::vector<std::pair<time_t, ship_process_view>> found;
    while (struct dirent *ent = readdir(d)) {
        if (file_pid(ent->d_name, name) == 0)
            continue;
        std::string path = dir + "/" + ent->d_name;
        ship_process_view view;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && read_file(path, &view))
            found.emplace_back(st.st_mtime, std::move(view));
    }
    closedir(d);
    // Running processes come first, and within each half the most recently modified file leads.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        if (a.second.running != b.second.running)
            return a.second.running;
        return a.first > b.first;
    });
    for (auto &f : found)
        out->push_back(std::move(f.second));
    return 0;
}
