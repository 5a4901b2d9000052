// The committed configuration on disk. See store_state.h.
#include "store/store_state.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "kestore.h"
#include "kestore_tuple.h"

namespace {

constexpr char MAGIC[8] = {'S', 'R', 'S', 'T', 'C', 'F', 'G', '\n'};
constexpr uint32_t VERSION = 1;
constexpr size_t HEADER_BYTES = 8 + 4 + 4 + 8 + 8;
constexpr size_t PLACE_BYTES = 8 + 8 + 4 + 4;
constexpr std::string_view CFG_ROOT = "/cfg/";

// A checksum of 8-byte words, fast enough to run over a large configuration
// on every commit; it detects damage, not tampering.
struct checksum {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    void add(const void *data, size_t len)
    {
        const unsigned char *p = (const unsigned char *)data;
        for (; len >= 8; p += 8, len -= 8) {
            uint64_t w;
            memcpy(&w, p, 8);
            mix(sr_to_le(w));
        }
        uint64_t tail = len;
        for (size_t i = 0; i < len; i++)
            tail = tail << 8 | p[i];
        mix(tail);
    }
    void mix(uint64_t w)
    {
        h ^= w;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
};

void put64(std::string &out, uint64_t v)
{
    v = sr_to_le(v);
    out.append((const char *)&v, 8);
}

void put32(std::string &out, uint32_t v)
{
    v = sr_to_le(v);
    out.append((const char *)&v, 4);
}

uint64_t get64(const char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return sr_to_le(v);
}

uint32_t get32(const char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return sr_to_le(v);
}

bool write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

ekkono store_state_file::save(const store_table &table, std::string *why) const
{
    const std::string &bytes = table.byte_store();
    std::string places;
    places.reserve(table.size() * PLACE_BYTES);
    table.for_each_place([&](size_t path_at, size_t tuple_at, uint32_t path_len, uint32_t tuple_len) {
        put64(places, path_at);
        put64(places, tuple_at);
        put32(places, path_len);
        put32(places, tuple_len);
    });
    checksum sum;
    sum.add(places.data(), places.size());
    sum.add(bytes.data(), bytes.size());
    std::string header(MAGIC, sizeof(MAGIC));
    put32(header, VERSION);
    put32(header, (uint32_t)table.size());
    put64(header, bytes.size());
    put64(header, sum.h);

    std::string temp = path_ + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        *why = "cannot create " + temp + ": " + strerror(err);
        return (ekkono)err;
    }
    bool ok = write_all(fd, header.data(), header.size()) && write_all(fd, places.data(), places.size()) &&
              write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path_.c_str()) != 0) {
        if (ok)
            err = errno;
        *why = "cannot write " + path_ + ": " + strerror(err);
        unlink(temp.c_str());
        return (ekkono)err;
    }
    // The rename itself lasts once the folder is on disk.
    int dir = open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

ekkono store_state_file::load(store_table &table, std::string *why) const
{
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT)
            return 0;
        *why = "cannot read " + path_ + ": " + strerror(err);
        return (ekkono)err;
    }
    struct stat st;
    std::string file;
    bool read_ok = fstat(fd, &st) == 0;
    if (read_ok) {
        file.resize((size_t)st.st_size);
        size_t got = 0;
        while (got < file.size()) {
            ssize_t n = read(fd, file.data() + got, file.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        read_ok = got == file.size();
    }
    close(fd);
    auto damaged = [&](const std::string &what) {
        *why = path_ + " is damaged: " + what + "; move it away to start with an empty configuration";
        return KESTORE_ERR_PROTOCOL;
    };
    if (!read_ok)
        return damaged("it cannot be read whole");
    if (file.size() < HEADER_BYTES || memcmp(file.data(), MAGIC, sizeof(MAGIC)) != 0)
        return damaged("it is not a configuration state file");
    if (get32(file.data() + 8) != VERSION)
        return damaged("version " + std::to_string(get32(file.data() + 8)) + " is not known");
    uint64_t count = get32(file.data() + 12), bytes_len = get64(file.data() + 16), sum = get64(file.data() + 24);
    if (file.size() - HEADER_BYTES != count * PLACE_BYTES + bytes_len)
        return damaged("it holds " + std::to_string(file.size()) + " bytes, its header announces " +
                       std::to_string(HEADER_BYTES + count * PLACE_BYTES + bytes_len));
    const char *places = file.data() + HEADER_BYTES;
    std::string_view bytes(places + count * PLACE_BYTES, bytes_len);
    checksum check;
    check.add(places, count * PLACE_BYTES);
    check.add(bytes.data(), bytes.size());
    if (check.h != sum)
        return damaged("its checksum does not match its contents");

    // Every item is checked before the table takes any.
    std::vector<std::pair<std::string_view, std::string_view>> items;
    items.reserve(count);
    for (uint64_t i = 0; i < count; i++) {
        const char *p = places + i * PLACE_BYTES;
        uint64_t path_at = get64(p), tuple_at = get64(p + 8);
        uint32_t path_len = get32(p + 16), tuple_len = get32(p + 20);
        if (path_at > bytes_len || path_len > bytes_len - path_at || tuple_at > bytes_len ||
            tuple_len > bytes_len - tuple_at)
            return damaged("item " + std::to_string(i + 1) + " lies outside the file");
        std::string_view path = bytes.substr(path_at, path_len), tuple = bytes.substr(tuple_at, tuple_len);
        if (path.substr(0, CFG_ROOT.size()) != CFG_ROOT || path.size() > KESTORE_PATH_TEXT ||
            path.find('\0') != std::string_view::npos)
            return damaged("item " + std::to_string(i + 1) + " has no configuration path");
        if (!kestore::tuple_valid((const uint8_t *)tuple.data(), tuple_len))
            return damaged("item " + std::to_string(i + 1) + " (" + std::string(path) + ") has a malformed value");
        items.emplace_back(path, tuple);
    }
    table.reserve(items.size(), bytes_len);
    for (size_t i = 0; i < items.size(); i++) {
        auto &[path, tuple] = items[i];
        size_t hash = store_table::hash(path);
        if (table.find(path, hash) != store_table::NONE) {
            table = store_table();
            return damaged("item " + std::to_string(i + 1) + " (" + std::string(path) + ") comes twice");
        }
        table.insert(path, hash, tuple);
    }
    return 0;
}
