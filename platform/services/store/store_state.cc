// The committed configuration on disk. See store_state.h.
#include "store/store_state.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "kestore.h"
#include "kestore_tuple.h"
#include "sr_store_items.h"

namespace {

constexpr char MAGIC[8] = {'S', 'R', 'S', 'T', 'C', 'F', 'G', '\n'};
constexpr uint32_t VERSION = 3;
constexpr uint32_t VERSION_BARE_DELETES = 2;
constexpr uint32_t VERSION_WITHOUT_JOURNAL = 1;
constexpr size_t HEADER_BYTES = 8 + 4 + 4 + 8 + 8;
constexpr size_t PLACE_BYTES = 8 + 8 + 4 + 4;
constexpr char RECORD_TAG[4] = {'S', 'R', 'J', 'B'};
constexpr size_t RECORD_HEADER_BYTES = 4 + 4 + 8 + 8;
constexpr size_t ITEM_HEAD_BYTES = 1 + 2 + 2;
// A journal may hold this many times what a snapshot of the configuration
// would before the next commit writes a snapshot instead.
constexpr uint64_t JOURNAL_GROWTH = 2;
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

uint16_t get16(const char *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return sr_to_le(v);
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

uint64_t record_sum(uint32_t count, uint64_t length, const char *body)
{
    checksum sum;
    sum.mix(count);
    sum.mix(length);
    sum.add(body, length);
    return sum.h;
}

bool config_path(std::string_view path)
{
    return path.substr(0, CFG_ROOT.size()) == CFG_ROOT && path.size() <= KESTORE_PATH_TEXT &&
           path.find('\0') == std::string_view::npos;
}

// One journal record read from a file.
struct record_view {
    uint32_t count;
    std::string_view body;
    size_t end;  // offset just past it
};

// The record at `at`, or false when there is none whole and sound.
bool read_record(std::string_view file, size_t at, record_view &out)
{
    if (file.size() - at < RECORD_HEADER_BYTES || memcmp(file.data() + at, RECORD_TAG, 4) != 0)
        return false;
    uint32_t count = get32(file.data() + at + 4);
    uint64_t length = get64(file.data() + at + 8), sum = get64(file.data() + at + 16);
    if (length > file.size() - at - RECORD_HEADER_BYTES)
        return false;
    const char *body = file.data() + at + RECORD_HEADER_BYTES;
    if (record_sum(count, length, body) != sum)
        return false;
    out = record_view{count, std::string_view(body, length), at + RECORD_HEADER_BYTES + length};
    return true;
}

// The length a damaged record at `at` claims, when its header can be read.
size_t claimed_end(std::string_view file, size_t at)
{
    if (file.size() - at < RECORD_HEADER_BYTES)
        return SIZE_MAX;
    uint64_t length = get64(file.data() + at + 8);
    if (length > file.size() - at - RECORD_HEADER_BYTES)
        return SIZE_MAX;
    return at + RECORD_HEADER_BYTES + length;
}

void unapplied_set(store_table &unapplied, std::string_view path, size_t hash, std::string_view old_tuple)
{
    uint32_t entry = unapplied.find(path, hash);
    if (entry != store_table::NONE)
        unapplied.set(entry, old_tuple);
    else
        unapplied.insert(path, hash, old_tuple);
}

// Applies one record's items to the table and the unapplied deletions;
// false, with the item at fault in *why, when one is not sound (the tables
// are then part way).
bool replay_record(const record_view &r, store_table &table, store_table &unapplied, std::string *why)
{
    // A record of no items: every verifier applied what came before.
    if (r.count == 0 && r.body.empty()) {
        unapplied = store_table();
        return true;
    }
    std::string path;
    size_t at = 0;
    const std::string_view body = r.body;
    for (uint32_t i = 0; i < r.count; i++) {
        auto fault = [&](const std::string &what) {
            *why = "item " + std::to_string(i + 1) + " " + what;
            return false;
        };
        if (body.size() - at < ITEM_HEAD_BYTES)
            return fault("lies outside it");
        uint8_t kind = (uint8_t)body[at];
        if (kind > store_state_batch::KIND_UNAPPLIED)
            return fault("is of no known kind (" + std::to_string(kind) + ")");
        size_t shared = get16(body.data() + at + 1), rest = get16(body.data() + at + 3);
        at += ITEM_HEAD_BYTES;
        size_t tuple_len = 0;
        if (kind != store_state_batch::KIND_DELETE_BARE) {
            if (body.size() - at < 4)
                return fault("lies outside it");
            tuple_len = get32(body.data() + at);
            at += 4;
        }
        if (shared > path.size() || rest > body.size() - at || tuple_len > body.size() - at - rest)
            return fault("lies outside it");
        path.resize(shared);
        path.append(body.data() + at, rest);
        at += rest;
        std::string_view tuple(body.data() + at, tuple_len);
        at += tuple_len;
        if (!config_path(path))
            return fault("has no configuration path");
        if (kind != store_state_batch::KIND_DELETE_BARE &&
            !kestore::tuple_valid((const uint8_t *)tuple.data(), (uint32_t)tuple.size()))
            return fault("(" + path + ") has a malformed value");
        size_t hash = store_table::hash(path);
        if (kind == store_state_batch::KIND_UNAPPLIED) {
            unapplied_set(unapplied, path, hash, tuple);
            continue;
        }
        uint32_t entry = table.find(path, hash);
        if (kind == store_state_batch::KIND_SET) {
            if (entry != store_table::NONE)
                table.set(entry, tuple);
            else
                table.insert(path, hash, tuple);
            uint32_t gone = unapplied.size() != 0 ? unapplied.find(path, hash) : store_table::NONE;
            if (gone != store_table::NONE)
                unapplied.erase(gone);
            continue;
        }
        if (entry != store_table::NONE)
            table.erase(entry);
        if (kind == store_state_batch::KIND_DELETE)
            unapplied_set(unapplied, path, hash, tuple);
    }
    if (at != body.size()) {
        *why = "it holds more than its " + std::to_string(r.count) + " item(s)";
        return false;
    }
    return true;
}

// A new file holding `bytes`, synced. False (errno set) when it cannot be.
bool write_copy(const std::string &path, std::string_view bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    int err = errno;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        errno = err;
    }
    return ok;
}

}  // namespace

// --- Journal records ----------------------------------------------------------------

void store_state_batch::reserve(size_t items, size_t bytes)
{
    if (bytes_.empty())
        clear();
    bytes_.reserve(bytes_.size() + items * (ITEM_HEAD_BYTES + 4) + bytes);
}

void store_state_batch::clear()
{
    bytes_.assign(RECORD_HEADER_BYTES, '\0');
    prev_ = {};
    count_ = 0;
    sealed_ = false;
}

void store_state_batch::add(uint8_t kind, std::string_view path, std::string_view tuple, size_t shared)
{
    if (bytes_.empty())
        clear();
    if (count_ == 0)
        shared = 0;
    else if (shared == SIZE_MAX)
        shared = sr_common_prefix(prev_, path);
    shared = std::min({shared, path.size(), prev_.size(), (size_t)UINT16_MAX});
    std::string_view rest = path.substr(shared);
    // Appended piece by piece: the record's bytes are written once, never
    // cleared first.
    char head[ITEM_HEAD_BYTES + 4];
    head[0] = (char)kind;
    uint16_t v16 = sr_to_le((uint16_t)shared);
    memcpy(head + 1, &v16, 2);
    v16 = sr_to_le((uint16_t)rest.size());
    memcpy(head + 3, &v16, 2);
    uint32_t v32 = sr_to_le((uint32_t)tuple.size());
    memcpy(head + ITEM_HEAD_BYTES, &v32, 4);
    bytes_.append(head, ITEM_HEAD_BYTES + (kind == KIND_DELETE_BARE ? 0 : 4));
    bytes_.append(rest);
    bytes_.append(tuple);
    prev_ = path;
    count_++;
    sealed_ = false;
}

const std::string &store_state_batch::bytes()
{
    if (bytes_.empty())
        clear();
    if (!sealed_) {
        uint64_t length = bytes_.size() - RECORD_HEADER_BYTES;
        std::string head(RECORD_TAG, sizeof(RECORD_TAG));
        put32(head, count_);
        put64(head, length);
        put64(head, record_sum(count_, length, bytes_.data() + RECORD_HEADER_BYTES));
        memcpy(bytes_.data(), head.data(), RECORD_HEADER_BYTES);
        sealed_ = true;
    }
    return bytes_;
}

// --- The file ------------------------------------------------------------------------

store_state_file::~store_state_file()
{
    std::string why;
    end_commit(&why);
    drop_ahead();
    close_journal();
}

void store_state_file::close_journal()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

uint64_t store_state_file::snapshot_bytes(const store_table &table)
{
    return HEADER_BYTES + table.size() * PLACE_BYTES + table.byte_store().size();
}

// Asks the kernel to start writing a range to disk without waiting for it.
static void start_writeback(int fd, uint64_t from, uint64_t length)
{
    (void)sync_file_range(fd, (off_t)from, (off_t)length, SYNC_FILE_RANGE_WRITE);
}

ekkono store_state_file::save(const store_table &table, std::string *why)
{
    end_commit(why);
    ekkono rc = begin_save(table, why);
    return rc != 0 ? rc : end_commit(why);
}

// The new snapshot goes to a file of its own; end_commit() puts it in place.
ekkono store_state_file::begin_save(const store_table &table, std::string *why)
{
    // A new file takes the old one's place, with whatever was written ahead.
    ahead_header_.clear();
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

    // The deletions not known to be applied everywhere follow as a record.
    store_state_batch pending_deletes;
    if (unapplied_ != nullptr && unapplied_->size() != 0) {
        pending_deletes.reserve(unapplied_->size(), unapplied_->byte_store().size());
        unapplied_->for_each([&](std::string_view path, std::string_view tuple) { pending_deletes.unapplied(path, tuple); });
    }
    std::string_view record = pending_deletes.count() != 0 ? std::string_view(pending_deletes.bytes()) : std::string_view();

    std::string temp = path_ + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write_all(fd, header.data(), header.size()) &&
              write_all(fd, places.data(), places.size()) && write_all(fd, bytes.data(), bytes.size()) &&
              write_all(fd, record.data(), record.size());
    if (!ok) {
        int err = errno;
        *why = (fd < 0 ? "cannot create " + temp : "cannot write " + path_) + ": " + strerror(err);
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        // The file lacks what the table took since: the next commit
        // writes it whole again.
        rewrite_ = true;
        return (ekkono)err;
    }
    uint64_t size = header.size() + places.size() + bytes.size() + record.size();
    start_writeback(fd, 0, size);
    pending_ = pending::SNAPSHOT;
    pending_fd_ = fd;
    pending_size_ = size;
    pending_journal_ = record.size();
    return 0;
}

ekkono store_state_file::end_commit(std::string *why)
{
    pending what = pending_;
    pending_ = pending::NONE;
    if (what == pending::APPEND) {
        if (fdatasync(fd_) == 0)
            return 0;
        int err = errno;
        *why = "cannot append to " + path_ + ": " + strerror(err) + "; the next commit writes it whole";
        if (ftruncate(fd_, (off_t)pending_from_) != 0)
            close_journal();
        size_ = pending_from_;
        journal_bytes_ -= pending_size_;
        rewrite_ = true;
        return (ekkono)(err != 0 ? err : EIO);
    }
    if (what != pending::SNAPSHOT)
        return 0;
    std::string temp = path_ + ".new";
    int fd = pending_fd_;
    pending_fd_ = -1;
    bool ok = fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path_.c_str()) != 0) {
        if (ok)
            err = errno;
        *why = "cannot write " + path_ + ": " + strerror(err);
        unlink(temp.c_str());
        rewrite_ = true;
        return (ekkono)err;
    }
    // The rename itself lasts once the folder is on disk.
    int dir = open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    // The journal that followed the old snapshot went with its file.
    close_journal();
    present_ = true;
    rewrite_ = false;
    size_ = pending_size_;
    journal_bytes_ = pending_journal_;
    return 0;
}

void store_state_file::all_applied()
{
    // Nothing to say when there is no file, or when the next commit writes
    // it whole anyway; a record in the making comes first.
    if (!present_ || rewrite_ || pending_ != pending::NONE || !ahead_header_.empty())
        return;
    store_state_batch none;
    const std::string &record = none.bytes();
    if (fd_ < 0)
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    // Not synced: lost, it only makes a verifier that registers again
    // delete what it does not hold.
    bool ok = fd_ >= 0 && lseek(fd_, (off_t)size_, SEEK_SET) == (off_t)size_ &&
              write_all(fd_, record.data(), record.size());
    if (!ok) {
        if (fd_ >= 0 && ftruncate(fd_, (off_t)size_) != 0)
            rewrite_ = true;
        return;
    }
    size_ += record.size();
    journal_bytes_ += record.size();
}

ekkono store_state_file::commit(const store_table &table, store_state_batch &batch, std::string *why)
{
    ekkono rc = begin_commit(table, batch, why);
    return rc != 0 ? rc : end_commit(why);
}

// `grown`: bytes the table's snapshot is taken to grow by (the batch is
// not in the table yet).
bool store_state_file::journal_takes(const store_table &table, size_t record_bytes, uint64_t grown) const
{
    return present_ && !rewrite_ &&
           journal_bytes_ + record_bytes <= JOURNAL_GROWTH * (snapshot_bytes(table) + grown);
}

ekkono store_state_file::begin_commit(const store_table &table, store_state_batch &batch, std::string *why)
{
    // Commits are kept in their order: one left unfinished ends first.
    std::string earlier;
    end_commit(&earlier);
    if (batch.count() == 0 && present_ && !rewrite_) {
        drop_ahead();
        return 0;  // nothing changed
    }
    const std::string &record = batch.bytes();
    if (!journal_takes(table, record.size(), 0)) {
        drop_ahead();
        return begin_save(table, why);
    }
    return append(record, why);
}

void store_state_file::write_ahead(const store_table &table, store_state_batch &batch)
{
    drop_ahead();
    if (pending_ != pending::NONE || batch.count() == 0)
        return;
    // No file yet, or one lacking what the table took (a write failed):
    // the table as it stands is written whole first, while the verifiers
    // work, and the batch then goes after it like any other.
    std::string why;
    if ((!present_ || rewrite_) && save(table, &why) != 0)
        return;
    // The table before the batch: a batch that adds items grows the
    // snapshot by about as much as its record. When the guess is wrong,
    // begin_commit() cuts this off and writes the table whole.
    const std::string &record = batch.bytes();
    if (!journal_takes(table, record.size(), record.size()))
        return;
    if (fd_ < 0)
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    std::string blank(RECORD_HEADER_BYTES, '\0');
    bool ok = fd_ >= 0 && lseek(fd_, (off_t)size_, SEEK_SET) == (off_t)size_ &&
              write_all(fd_, blank.data(), blank.size()) &&
              write_all(fd_, record.data() + RECORD_HEADER_BYTES, record.size() - RECORD_HEADER_BYTES);
    if (!ok) {
        // Nothing is lost: the commit appends as it would have.
        if (fd_ >= 0 && ftruncate(fd_, (off_t)size_) != 0)
            rewrite_ = true;
        return;
    }
    start_writeback(fd_, size_, record.size());
    ahead_header_.assign(record.data(), RECORD_HEADER_BYTES);
}

void store_state_file::drop_ahead()
{
    if (ahead_header_.empty())
        return;
    ahead_header_.clear();
    // Left in place, it would be dropped as an append cut short at the
    // next load, or written over by the next append, which may be shorter.
    if (fd_ < 0 || ftruncate(fd_, (off_t)size_) != 0)
        rewrite_ = true;
}

// A record goes after the last good one and is synced before the commit
// ends. One that could not be written whole is cut off again, and the next
// commit writes the table whole, since the journal lacks this batch.
ekkono store_state_file::append(const std::string &record, std::string *why)
{
    // Written ahead already: only its header is missing.
    bool ahead = !ahead_header_.empty() && record.compare(0, RECORD_HEADER_BYTES, ahead_header_) == 0;
    if (!ahead)
        drop_ahead();
    ahead_header_.clear();
    if (fd_ < 0)
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd_ >= 0 && lseek(fd_, (off_t)size_, SEEK_SET) == (off_t)size_ &&
              write_all(fd_, record.data(), ahead ? RECORD_HEADER_BYTES : record.size());
    if (!ok) {
        int err = errno;
        *why = "cannot append to " + path_ + ": " + strerror(err) + "; the next commit writes it whole";
        if (fd_ >= 0 && ftruncate(fd_, (off_t)size_) != 0)
            close_journal();
        rewrite_ = true;
        return (ekkono)(err != 0 ? err : EIO);
    }
    start_writeback(fd_, size_, record.size());
    pending_ = pending::APPEND;
    pending_from_ = size_;
    pending_size_ = record.size();
    size_ += record.size();
    journal_bytes_ += record.size();
    return 0;
}

ekkono store_state_file::load(store_table &table, std::string *why, std::string *note)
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
    store_table no_unapplied;
    store_table &unapplied = unapplied_ != nullptr ? *unapplied_ : no_unapplied;
    auto damaged = [&](const std::string &what) {
        table = store_table();
        unapplied = store_table();
        *why = path_ + " is damaged: " + what + "; move it away to start with an empty configuration";
        return KESTORE_ERR_PROTOCOL;
    };
    if (!read_ok)
        return damaged("it cannot be read whole");
    if (file.size() < HEADER_BYTES || memcmp(file.data(), MAGIC, sizeof(MAGIC)) != 0)
        return damaged("it is not a configuration state file");
    uint32_t version = get32(file.data() + 8);
    if (version != VERSION && version != VERSION_BARE_DELETES && version != VERSION_WITHOUT_JOURNAL)
        return damaged("version " + std::to_string(version) + " is not known");
    uint64_t count = get32(file.data() + 12), bytes_len = get64(file.data() + 16), sum = get64(file.data() + 24);
    // Compared piece by piece: a damaged length added up could pass the top
    // of a 64-bit number and seem to fit.
    uint64_t room = file.size() - HEADER_BYTES;
    if (count * PLACE_BYTES > room || bytes_len > room - count * PLACE_BYTES)
        return damaged("it holds " + std::to_string(file.size()) + " bytes, its header announces more: " +
                       std::to_string(count) + " items and " + std::to_string(bytes_len) + " bytes of text");
    uint64_t snapshot_len = HEADER_BYTES + count * PLACE_BYTES + bytes_len;
    if (version == VERSION_WITHOUT_JOURNAL && file.size() != snapshot_len)
        return damaged("it holds " + std::to_string(file.size()) + " bytes, its header announces " +
                       std::to_string(snapshot_len));
    const char *places = file.data() + HEADER_BYTES;
    std::string_view bytes(places + count * PLACE_BYTES, bytes_len);
    checksum check;
    check.add(places, count * PLACE_BYTES);
    check.add(bytes.data(), bytes.size());
    if (check.h != sum)
        return damaged("its checksum does not match its contents");

    // Every item of the snapshot is checked before the table takes any.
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
        if (!config_path(path))
            return damaged("item " + std::to_string(i + 1) + " has no configuration path");
        if (!kestore::tuple_valid((const uint8_t *)tuple.data(), tuple_len))
            return damaged("item " + std::to_string(i + 1) + " (" + std::string(path) + ") has a malformed value");
        items.emplace_back(path, tuple);
    }
    table.reserve(items.size(), bytes_len);
    for (size_t i = 0; i < items.size(); i++) {
        auto &[path, tuple] = items[i];
        size_t hash = store_table::hash(path);
        if (table.find(path, hash) != store_table::NONE)
            return damaged("item " + std::to_string(i + 1) + " (" + std::string(path) + ") comes twice");
        table.insert(path, hash, tuple);
    }

    // The journal, record by record.
    size_t at = snapshot_len;
    uint32_t number = 0;
    bool whole = false;  // the last record is all there, but fails its checksum
    for (record_view r{}; at < file.size(); at = r.end) {
        number++;
        if (!read_record(file, at, r)) {
            // A sound record right after this one's claimed end: the
            // damage is inside the journal, not an append cut short.
            size_t end = claimed_end(file, at);
            record_view next;
            if (end < file.size() && read_record(file, end, next))
                return damaged("journal record " + std::to_string(number) + " does not match its checksum");
            whole = end == file.size() && memcmp(file.data() + at, RECORD_TAG, 4) == 0;
            break;
        }
        std::string fault;
        if (!replay_record(r, table, unapplied, &fault))
            return damaged("journal record " + std::to_string(number) + ": " + fault);
    }
    table.compact();
    unapplied.compact();
    if (at < file.size()) {
        std::string dropped;
        if (whole) {
            // Its every byte was written: something changed it since. The
            // file as it was is kept for whoever looks into it.
            std::string aside = path_ + ".damaged-" + std::to_string((long long)time(nullptr));
            bool kept = write_copy(aside, file);
            dropped = "journal record " + std::to_string(number) + " of " + path_ +
                      " (the last, a commit) is damaged: it is all there but does not match its checksum; it was "
                      "dropped, the configuration is that of before it, and " +
                      (kept ? "the file as it was is kept in " + aside
                            : "the file as it was could not be kept (" + std::string(strerror(errno)) + ")");
        } else {
            dropped = "the last " + std::to_string(file.size() - at) + " bytes of " + path_ + " (journal record " +
                      std::to_string(number) + ", a commit cut short) were dropped";
        }
        // Cut off, so that the next record follows the last good one.
        int wfd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        bool cut = wfd >= 0 && ftruncate(wfd, (off_t)at) == 0 && fsync(wfd) == 0;
        if (wfd >= 0)
            close(wfd);
        if (!cut) {
            dropped += "; the file could not be cut short (" + std::string(strerror(errno)) +
                       "), the next commit writes it whole";
            rewrite_ = true;
        }
        if (note != nullptr)
            *note = dropped;
    }
    present_ = true;
    size_ = at;
    journal_bytes_ = at - snapshot_len;
    return 0;
}
