// The verifiers' known patterns on disk. See store_known.h.
#include "store/store_known.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kestore.h"

namespace {

// Keeps a table of patterns per (process name, root) in memory and mirrors it in one checksummed
// file. Loading replaces the table with the file's contents, and takes entries only after the
// header and checksum hold. Adding a new pattern rewrites the whole file from the table, so load
// and save must agree on field order and byte order. The file is replaced by a rename, so a reader
// finds either the old list or the new one.
constexpr char MAGIC[8] = {'S', 'R', 'S', 'T', 'V', 'E', 'R', '\n'};
constexpr uint32_t VERSION = 1;
// A name, root or pattern longer than this is not one the store took.
constexpr uint32_t TEXT_MAX = 4096;

// FNV-1a over the bytes. Its result is part of the file format: with another sum, files already on
// disk would be refused as damaged.
uint64_t sum_of(std::string_view bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

void put64(std::string &out, uint64_t v)
{
    v = sr_to_le(v);
    out.append((const char *)&v, 8);
}

bool write_all(int fd, const char *data, size_t len)
{
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += (size_t)n;
        len -= (size_t)n;
    }
    return true;
}

}  // namespace

std::string_view store_known_patterns::process_name(std::string_view peer_name)
{
    size_t slash = peer_name.rfind('/');
    // "/usr/bin/foo" gives "foo"; "foo/" stays whole, since nothing follows its slash. The result
    // is a view into the argument.
    if (slash != std::string_view::npos && slash + 1 < peer_name.size())
        peer_name.remove_prefix(slash + 1);
    return peer_name;
}

ekkono store_known_patterns::load(std::string *why)
{
    groups_.clear();
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        // Kept at once, because building the message may change errno.
        int err = errno;
        *why = "cannot read " + path_ + ": " + strerror(err);
        return (ekkono)err;
    }
    std::string file;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                int err = errno;
                close(fd);
                *why = "cannot read " + path_ + ": " + strerror(err);
                return (ekkono)err;
            }
            break;
        }
        file.append(buf, (size_t)n);
    }
    close(fd);
    auto damaged = [&](const std::string &what) {
        // Drops entries read before the fault, so a refused file leaves no partial list.
        groups_.clear();
        *why = path_ + " is damaged: " + what + "; move it away to start with no process known";
        return KESTORE_ERR_PROTOCOL;
    };
    // Magic, version with count, and checksum take 24 bytes, the size of a file with no entries;
    // this also keeps the subtraction below from wrapping.
    if (file.size() < sizeof(MAGIC) + 8 + 8 || memcmp(file.data(), MAGIC, sizeof(MAGIC)) != 0)
        return damaged("it is not a file of verifier patterns");
    std::string_view body(file.data(), file.size() - 8);
    uint64_t sum = 0;
    memcpy(&sum, file.data() + body.size(), 8);
    if (sr_to_le(sum) != sum_of(body))
        return damaged("its checksum does not match its contents");
    sr_reader r((const uint8_t *)body.data() + sizeof(MAGIC), body.size() - sizeof(MAGIC));
    uint32_t version = r.u32();
    if (version != VERSION)
        return damaged("version " + std::to_string(version) + " is not known");
    // An entry takes at least 12 bytes: three u32 lengths.
    uint32_t count = r.count(12);
    for (uint32_t i = 0; i < count && r.ok(); i++) {
        std::string_view name = r.str(), root = r.str(), pattern = r.str();
        if (!r.ok())
            break;
        if (name.empty() || root.empty() || pattern.empty() || name.size() > TEXT_MAX || root.size() > TEXT_MAX ||
            pattern.size() > TEXT_MAX)
            return damaged("entry " + std::to_string(i + 1) + " is not a verifier's pattern");
        groups_[{std::string(name), std::string(root)}].emplace_back(pattern);
    }
    if (!r.ok() || r.remaining() != 0)
        return damaged("its entries do not fill it");
    return 0;
}

bool store_known_patterns::add(std::string_view process, std::string_view root, std::string_view pattern,
                               std::string *why)
{
    std::vector<std::string> &patterns = groups_[{std::string(process), std::string(root)}];
    if (std::find(patterns.begin(), patterns.end(), pattern) != patterns.end())
        return false;
    // Stays in the table even if the save fails, so the next save writes it too.
    patterns.emplace_back(pattern);
    save(why);
    return true;
}

ekkono store_known_patterns::save(std::string *why) const
{
    sr_writer w;
    w.raw(MAGIC, sizeof(MAGIC));
    w.u32(VERSION);
    uint32_t count = 0;
    for (auto &[key, patterns] : groups_)
        count += (uint32_t)patterns.size();
    w.u32(count);
    // The key is repeated for each pattern: one process and root with three patterns gives three
    // entries.
    for (auto &[key, patterns] : groups_)
        for (const std::string &pattern : patterns) {
            w.str(key.first);
            w.str(key.second);
            w.str(pattern);
        }
    std::string bytes((const char *)w.payload(), w.payload_size());
    put64(bytes, sum_of(bytes));

    std::string temp = path_ + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Synced before the rename, so that the real name never points to contents not yet on disk.
    bool ok = fd >= 0 && write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int err = errno;
    // The close is checked too, but an earlier error keeps its own code.
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        *why = "cannot write " + path_ + ": " + strerror(err);
        return (ekkono)err;
    }
    size_t slash = path_.rfind('/');
    int dir = open(slash == std::string::npos ? "." : path_.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Syncing the folder makes the rename itself last through a crash.
        fsync(dir);
        close(dir);
    }
    return 0;
}
