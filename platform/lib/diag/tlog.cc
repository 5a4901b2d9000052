// Trace buffers.
//
// A buffer is one file: a 4 KiB header, then a ring of 256-byte records. The
// header names the format, the ring's size, the generation and the number of
// the last record written. A record is 32 words: its sequence number, the
// message id, the writer's time stamp, seven slots and 176 bytes of string
// text; a string slot holds the offset of its text in that area and its
// length (offset | length << 16), so the record carries no pointers.
//
// The one writer of a buffer fills record n in place: it clears the record's
// sequence word, writes the rest, then stores n in the sequence word with
// release order, and finally moves the header's last-record number on. A
// reader copies a record out, checks that the sequence word held n before and
// after the copy, and checks the copy's string slots; a record that was being
// rewritten, or that does not add up, is skipped. Nothing is locked, so a
// writer never waits for readers and a reader never disturbs the writer.
//
// The writer holds an exclusive flock on its file while it runs, and the
// kernel lets it go when the writer ends, however it ends. A writer starting
// under a name whose file nobody holds, with the same ring size, name and
// clock base, and whose last record is whole, takes the ring over and goes
// on after that record: the trace of the instance before it (most often one
// that crashed) stays readable. Any other start, including one while
// another writer still holds the file, begins a new generation.
#include "tlog.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "clk.h"
#include "sr_clock.h"
#include "sr_paths.h"

namespace {

constexpr char kMagic[8] = {'S', 'R', 'T', 'R', 'A', 'C', 'E', '\n'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderSize = 4096;
constexpr uint32_t kRecordWords = 32;
constexpr uint32_t kRecordSize = kRecordWords * 8;
constexpr uint32_t kMaxEntries = 1u << 24;

// Word positions within a record.
constexpr uint32_t kWordSeq = 0;
constexpr uint32_t kWordId = 1;
constexpr uint32_t kWordStamp = 2;
constexpr uint32_t kWordSlots = 3;
constexpr uint32_t kWordText = kWordSlots + TLOG_SLOTS;
static_assert(kWordText * 8 + TLOG_TEXT_SPACE == kRecordSize, "record layout");

struct file_header {
    char magic[8];
    uint32_t version;
    uint32_t header_size;
    uint32_t record_size;
    uint32_t entries;
    uint64_t generation;
    int64_t wall_offset_ns;  // wall clock minus the fast stamp when the writer began
    uint64_t last_seq;       // number of the last record written; 0: none yet
    uint32_t writer_pid;
    uint32_t reserved;
    char name[TLOG_NAME_MAX + 1];
};
static_assert(sizeof(file_header) <= kHeaderSize, "header fits its page");

uint64_t load_acquire(const uint64_t *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

uint64_t load_relaxed(const uint64_t *p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}

// Escapes a buffer name into a file name (see tlog.h).
int escape_name(const char *name, std::string &out)
{
    if (name == nullptr || name[0] == '\0')
        return -EINVAL;
    size_t len = strnlen(name, TLOG_NAME_MAX + 1);
    if (len > TLOG_NAME_MAX)
        return -EINVAL;
    static const char hex[] = "0123456789ABCDEF";
    out.clear();
    for (size_t i = 0; i < len; i++) {
        unsigned char c = (unsigned char)name[i];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return 0;
}

bool header_valid(const file_header *hdr, size_t file_size)
{
    if (file_size < kHeaderSize || memcmp(hdr->magic, kMagic, sizeof(kMagic)) != 0)
        return false;
    if (hdr->version != kVersion || hdr->header_size != kHeaderSize || hdr->record_size != kRecordSize)
        return false;
    if (hdr->entries == 0 || hdr->entries > kMaxEntries)
        return false;
    return (uint64_t)kHeaderSize + (uint64_t)hdr->entries * kRecordSize <= file_size;
}

// The generation of the buffer that a new writer replaces, 0 when none.
uint64_t previous_generation(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    file_header hdr;
    struct stat st;
    uint64_t gen = 0;
    if (fstat(fd, &st) == 0 && pread(fd, &hdr, sizeof(hdr), 0) == (ssize_t)sizeof(hdr) &&
        header_valid(&hdr, (size_t)st.st_size))
        gen = hdr.generation;
    close(fd);
    return gen;
}

int64_t wall_offset_now()
{
    struct timespec ts;
    if (sr_clock_realtime(&ts) != 0)
        return 0;
    uint64_t wall = (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
    return (int64_t)(wall - clk_get_stamp_fast());
}

}  // namespace

struct tlog {
    void *map;
    size_t size;
    file_header *hdr;
    uint64_t *records;
    uint32_t entries;
    uint64_t last_seq;
    int lock_fd;  // open for as long as the writer runs, holding the file's flock
    uint32_t next = 0;  // ring slot of the next record: last_seq % entries, kept without a division
    uint64_t held_stamp = 0;  // the stamp of the event being written (tlog_stamp_hold); 0: read the clock
};

struct tlog_reader {
    const void *map;
    size_t size;
    const file_header *hdr;
    const uint64_t *records;
    uint32_t entries;
};

int tlog_file_path(const char *name, char *path, size_t size)
{
    std::string esc;
    if (path != nullptr && size > 0)
        path[0] = '\0';
    if (path == nullptr || escape_name(name, esc) != 0)
        return -EINVAL;
    std::string dir = sr_run_path("trace");
    if (dir.empty())
        return -EINVAL;  // the run directory's name is refused
    std::string full = dir + "/" + esc;
    if (full.size() + 1 > size)
        return -ENAMETOOLONG;
    memcpy(path, full.c_str(), full.size() + 1);
    return 0;
}

// ---- writer -------------------------------------------------------------

namespace {

// How far the clock base of a ring taken over may lie from the new
// writer's, so that the old records' times and the new ones' both hold.
constexpr int64_t kClockBaseSlackNs = 2000000000;

// Takes over the ring in the file of an earlier writer that has ended, when
// it is what the new writer would build: same ring size, same name, same
// clock base, and its last record whole. Null when it is not.
tlog *attach_buffer_file(const std::string &path, const char *name, uint32_t entries)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    size_t size = kHeaderSize + (size_t)entries * kRecordSize;
    struct stat st;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (uint64_t)st.st_size != size) {
        close(fd);
        return nullptr;
    }
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto *hdr = static_cast<file_header *>(map);
    auto *records = reinterpret_cast<uint64_t *>((char *)map + kHeaderSize);
    uint64_t last = load_acquire(&hdr->last_seq);
    int64_t drift = wall_offset_now() - hdr->wall_offset_ns;
    bool fits = header_valid(hdr, size) && hdr->entries == entries &&
                strncmp(hdr->name, name, sizeof(hdr->name)) == 0 && drift <= kClockBaseSlackNs &&
                drift >= -kClockBaseSlackNs &&
                (last == 0 || load_acquire(&records[((last - 1) % entries) * kRecordWords + kWordSeq]) == last);
    tlog *h = fits ? new (std::nothrow) tlog{map, size, hdr, records, entries, last, fd} : nullptr;
    if (h == nullptr) {
        munmap(map, size);
        close(fd);
        return nullptr;
    }
    h->next = (uint32_t)(last % entries);
    hdr->writer_pid = (uint32_t)getpid();
    return h;
}

// Builds the new generation's file under a temporary name and maps it; it is
// locked before it takes the name, so nobody can take it over meanwhile.
ekkono create_buffer_file(const std::string &dir, const std::string &final_path, const char *name,
                          uint32_t entries, tlog **out)
{
    size_t size = kHeaderSize + (size_t)entries * kRecordSize;
    std::string tmp = dir + "/.new-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return TLOG_ERR_FILE;
    void *map = MAP_FAILED;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, (off_t)size) == 0)
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        unlink(tmp.c_str());
        return TLOG_ERR_FILE;
    }

    auto *hdr = static_cast<file_header *>(map);
    memcpy(hdr->magic, kMagic, sizeof(kMagic));
    hdr->version = kVersion;
    hdr->header_size = kHeaderSize;
    hdr->record_size = kRecordSize;
    hdr->entries = entries;
    hdr->generation = previous_generation(final_path) + 1;
    hdr->wall_offset_ns = wall_offset_now();
    hdr->writer_pid = (uint32_t)getpid();
    strncpy(hdr->name, name, TLOG_NAME_MAX);

    auto *h = new (std::nothrow) tlog{map, size, hdr, reinterpret_cast<uint64_t *>((char *)map + kHeaderSize),
                                      entries, 0, fd};
    if (h == nullptr || rename(tmp.c_str(), final_path.c_str()) != 0) {
        ekkono rc = h == nullptr ? TLOG_ERR_NOMEM : TLOG_ERR_FILE;
        delete h;
        munmap(map, size);
        close(fd);
        unlink(tmp.c_str());
        return rc;
    }
    *out = h;
    return 0;
}

// A record is written straight into its ring slot: the slot's sequence
// word is cleared first and set last, so a reader that copies the slot
// meanwhile sees it changed and drops the copy.
uint64_t *publish_begin(tlog_t *h, uint64_t *seq)
{
    *seq = ++h->last_seq;
    uint64_t *dst = h->records + (size_t)h->next * kRecordWords;
    if (++h->next == h->entries)
        h->next = 0;
    __atomic_store_n(&dst[kWordSeq], 0, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    return dst;
}

void publish_words(uint64_t *dst, uint32_t from, const uint64_t *words, uint32_t n)
{
    for (uint32_t w = 0; w < n; w++)
        __atomic_store_n(&dst[from + w], words != nullptr ? words[w] : 0, __ATOMIC_RELAXED);
}

void publish_end(tlog_t *h, uint64_t *dst, uint64_t seq)
{
    __atomic_store_n(&dst[kWordSeq], seq, __ATOMIC_RELEASE);
    __atomic_store_n(&h->hdr->last_seq, seq, __ATOMIC_RELEASE);
}

// Writes each page of the mapping once, with what it holds, so that the
// kernel gives the file its pages now rather than while records are being
// written: on some machines a first write to a page costs as much as a
// thousand records. A reader sees the same bytes throughout.
void touch_pages(tlog *h)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    for (size_t at = 0; at < h->size; at += page) {
        volatile uint8_t *b = static_cast<uint8_t *>(h->map) + at;
        *b = *b;
    }
}

}  // namespace

// Seam: test_ip_static_main replaces this with its own definition.
ekkono tlog_init2(const char *name, int flags, int reserved, uint32_t entries, uint32_t max_kbytes, int options,
                  tlog_t **handle)
{
    if (handle == nullptr)
        return TLOG_ERR_INVALID;
    *handle = nullptr;
    std::string esc;
    if (flags != 0 || reserved != 0 || options != 0 || entries == 0 || escape_name(name, esc) != 0)
        return TLOG_ERR_INVALID;
    uint64_t fit = kMaxEntries;
    if (max_kbytes != 0) {
        uint64_t bytes = (uint64_t)max_kbytes * 1024;
        if (bytes < kHeaderSize + kRecordSize)
            return TLOG_ERR_INVALID;
        fit = std::min<uint64_t>(fit, (bytes - kHeaderSize) / kRecordSize);
    }
    uint32_t ring = (uint32_t)std::min<uint64_t>(entries, fit);
    std::string dir = sr_run_subdir("trace");
    if (dir.empty())
        return TLOG_ERR_FILE;
    std::string path = dir + "/" + esc;
    if ((*handle = attach_buffer_file(path, name, ring)) == nullptr) {
        if (ekkono rc = create_buffer_file(dir, path, name, ring, handle))
            return rc;
    }
    touch_pages(*handle);
    return 0;
}

void tlog_close(tlog_t *h)
{
    if (h == nullptr)
        return;
    munmap(h->map, h->size);
    close(h->lock_fd);
    delete h;
}

namespace {

// Set bits of a string mask (at most TLOG_SLOTS of them), without the
// library call a popcount becomes on a processor not known to have one.
constexpr unsigned kStringMaskValues = 1u << TLOG_SLOTS;
constexpr std::array<uint8_t, kStringMaskValues> kStringCount = [] {
    std::array<uint8_t, kStringMaskValues> t{};
    for (unsigned m = 1; m < kStringMaskValues; m++)
        t[m] = (uint8_t)(t[m >> 1] + (m & 1));
    return t;
}();

}  // namespace

void tlog_write_slots(tlog_t *h, uint64_t id, const uint64_t *slots, unsigned count)
{
    if (h == nullptr)
        return;
    uint64_t head[kWordText] = {};
    head[kWordId] = id;
    head[kWordStamp] = h->held_stamp != 0 ? h->held_stamp : clk_get_stamp_fast();
    unsigned n = std::min(TLOG_ID_NSLOTS(id), TLOG_SLOTS);
    unsigned strmask = TLOG_ID_STRMASK(id) & ((1u << n) - 1);
    unsigned strings_left = kStringCount[strmask];
    // The text area is built here when a string slot needs it: the texts
    // and their terminating zeros fill it from the start without a gap, and
    // only the words they reach are written (the rest of the last one
    // cleared). The words after them, like the whole area of a record
    // without strings, keep what an older record left there: a reader takes
    // a text only through its slot, up to its terminating zero.
    uint64_t text_words[TLOG_TEXT_SPACE / 8];
    char *text = reinterpret_cast<char *>(text_words);
    size_t used = 0;
    for (unsigned i = 0; i < n; i++) {
        uint64_t v = (slots != nullptr && i < count) ? slots[i] : 0;
        if ((strmask & (1u << i)) == 0) {
            head[kWordSlots + i] = v;
            continue;
        }
        // Each remaining string may use an equal share of what is left, so
        // a long first text cannot starve the ones after it.
        const char *s = reinterpret_cast<const char *>((uintptr_t)v);
        size_t share = (TLOG_TEXT_SPACE - used) / strings_left--;
        size_t len = s != nullptr ? strnlen(s, share - 1) : 0;
        memcpy(text + used, s != nullptr ? s : "", len);
        text[used + len] = '\0';
        head[kWordSlots + i] = (uint64_t)used | ((uint64_t)len << 16);
        used += len + 1;
    }
    size_t text_used_words = (used + 7) / 8;
    for (size_t b = used; b < text_used_words * 8; b++)
        text[b] = '\0';
    uint64_t seq;
    uint64_t *dst = publish_begin(h, &seq);
    // Only the slots the id carries: a reader takes the others as 0, so a
    // record of up to five slots without text stays in its first cache line.
    publish_words(dst, kWordId, head + kWordId, kWordSlots + n - kWordId);
    publish_words(dst, kWordText, text_words, (uint32_t)text_used_words);
    publish_end(h, dst, seq);
    // The next record's first line is asked for now, so that the miss on it
    // (the ring is larger than the caches close to the processor) overlaps
    // the work before the next record instead of stalling its write.
    __builtin_prefetch(h->records + (size_t)h->next * kRecordWords, 1, 3);
}

void tlog_stamp_hold(tlog_t *h, uint64_t stamp)
{
    if (h != nullptr)
        h->held_stamp = stamp;
}

uint64_t tlog_stamp_held(const tlog_t *h)
{
    return h != nullptr ? h->held_stamp : 0;
}

void _tlog(tlog_t *h, uint64_t id)
{
    tlog_write_slots(h, id, nullptr, 0);
}

void _tlog_1(tlog_t *h, uint64_t id, uint64_t a1)
{
    const uint64_t s[] = {a1};
    tlog_write_slots(h, id, s, 1);
}

void _tlog_2(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2)
{
    const uint64_t s[] = {a1, a2};
    tlog_write_slots(h, id, s, 2);
}

void _tlog_3(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3)
{
    const uint64_t s[] = {a1, a2, a3};
    tlog_write_slots(h, id, s, 3);
}

void _tlog_4(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4)
{
    const uint64_t s[] = {a1, a2, a3, a4};
    tlog_write_slots(h, id, s, 4);
}

void _tlog_5(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5)
{
    const uint64_t s[] = {a1, a2, a3, a4, a5};
    tlog_write_slots(h, id, s, 5);
}

void _tlog_6(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6)
{
    const uint64_t s[] = {a1, a2, a3, a4, a5, a6};
    tlog_write_slots(h, id, s, 6);
}

void _tlog_7(tlog_t *h, uint64_t id, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
             uint64_t a7)
{
    const uint64_t s[] = {a1, a2, a3, a4, a5, a6, a7};
    tlog_write_slots(h, id, s, 7);
}

void _stlog(tlog_t *h, uint64_t id, ...)
{
    if (h == nullptr)
        return;
    unsigned n = std::min(TLOG_ID_NSLOTS(id), TLOG_SLOTS);
    unsigned strmask = TLOG_ID_STRMASK(id);
    uint64_t s[TLOG_SLOTS] = {};
    va_list ap;
    va_start(ap, id);
    for (unsigned i = 0; i < n; i++) {
        if (strmask & (1u << i))
            s[i] = (uintptr_t)va_arg(ap, const char *);
        else
            s[i] = va_arg(ap, uint64_t);
    }
    va_end(ap);
    tlog_write_slots(h, id, s, n);
}

// ---- reader -------------------------------------------------------------

int tlog_reader_open_path(const char *path, tlog_reader_t **reader)
{
    if (path == nullptr || reader == nullptr)
        return -EINVAL;
    *reader = nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size < kHeaderSize) {
        close(fd);
        return -EBADMSG;
    }
    size_t size = (size_t)st.st_size;
    void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return -EBADMSG;
    auto *hdr = static_cast<const file_header *>(map);
    if (!header_valid(hdr, size)) {
        munmap(map, size);
        return -EBADMSG;
    }
    auto *r = new (std::nothrow) tlog_reader{
        map, size, hdr, reinterpret_cast<const uint64_t *>((const char *)map + kHeaderSize), hdr->entries};
    if (r == nullptr) {
        munmap(map, size);
        return -ENOMEM;
    }
    *reader = r;
    return 0;
}

int tlog_reader_open(const char *name, tlog_reader_t **reader)
{
    char path[4096];
    int rc = tlog_file_path(name, path, sizeof(path));
    if (rc != 0)
        return rc;
    return tlog_reader_open_path(path, reader);
}

void tlog_reader_close(tlog_reader_t *r)
{
    if (r == nullptr)
        return;
    munmap(const_cast<void *>(r->map), r->size);
    delete r;
}

uint64_t tlog_reader_generation(const tlog_reader_t *r)
{
    return r->hdr->generation;
}

uint32_t tlog_reader_entries(const tlog_reader_t *r)
{
    return r->entries;
}

namespace {

// Copies record `seq` out of the ring; false when it is not (or no longer)
// that record, or when its contents do not hold together.
bool copy_record(const uint64_t *src, uint64_t seq, uint64_t *copy)
{
    if (load_acquire(&src[kWordSeq]) != seq)
        return false;
    for (uint32_t w = 1; w < kRecordWords; w++)
        copy[w] = load_relaxed(&src[w]);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (load_relaxed(&src[kWordSeq]) != seq)
        return false;
    copy[kWordSeq] = seq;

    uint64_t id = copy[kWordId];
    unsigned n = TLOG_ID_NSLOTS(id);
    if (n > TLOG_SLOTS)
        return false;
    const char *text = reinterpret_cast<const char *>(&copy[kWordText]);
    for (unsigned i = 0; i < n; i++) {
        if ((TLOG_ID_STRMASK(id) & (1u << i)) == 0)
            continue;
        uint64_t v = copy[kWordSlots + i];
        uint64_t off = v & 0xffff, len = (v >> 16) & 0xffff;
        if ((v >> 32) != 0 || off + len >= TLOG_TEXT_SPACE || text[off + len] != '\0')
            return false;
    }
    return true;
}

void fill_record(const tlog_reader_t *r, const uint64_t *copy, tlog_record_t *rec)
{
    rec->seq = copy[kWordSeq];
    rec->id = copy[kWordId];
    rec->stamp_ns = copy[kWordStamp];
    rec->wall_ns = rec->stamp_ns + (uint64_t)r->hdr->wall_offset_ns;
    const char *text = reinterpret_cast<const char *>(&copy[kWordText]);
    unsigned n = TLOG_ID_NSLOTS(rec->id);
    for (unsigned i = 0; i < TLOG_SLOTS; i++) {
        uint64_t v = i < n ? copy[kWordSlots + i] : 0;
        if (i < n && (TLOG_ID_STRMASK(rec->id) & (1u << i)))
            v = (uintptr_t)(text + (v & 0xffff));
        rec->slots[i] = v;
    }
}

}  // namespace

long tlog_reader_walk(tlog_reader_t *r, tlog_record_fn fn, void *ctx, uint64_t *skipped)
{
    if (r == nullptr || fn == nullptr)
        return -EINVAL;
    uint64_t dropped = 0;
    long delivered = 0;
    uint64_t last = load_acquire(&r->hdr->last_seq);
    uint64_t first = last >= r->entries ? last - r->entries + 1 : 1;
    for (uint64_t seq = first; seq != 0 && seq <= last; seq++) {
        const uint64_t *src = r->records + ((seq - 1) % r->entries) * kRecordWords;
        uint64_t copy[kRecordWords];
        if (!copy_record(src, seq, copy)) {
            dropped++;
            continue;
        }
        tlog_record_t rec;
        fill_record(r, copy, &rec);
        delivered++;
        if (fn(&rec, ctx) != 0)
            break;
    }
    if (skipped != nullptr)
        *skipped = dropped;
    return delivered;
}

const char *tlog_record_string(const tlog_record_t *rec, unsigned i)
{
    if (i >= TLOG_SLOTS || i >= TLOG_ID_NSLOTS(rec->id) || (TLOG_ID_STRMASK(rec->id) & (1u << i)) == 0)
        return nullptr;
    return reinterpret_cast<const char *>((uintptr_t)rec->slots[i]);
}

// ---- printing -----------------------------------------------------------

namespace {

// A record's slots as text: integers in hex, strings quoted with every byte
// that could steer a terminal escaped.
void format_raw(const tlog_record_t *rec, FILE *out)
{
    fprintf(out, "0x%llx", (unsigned long long)rec->id);
    unsigned n = std::min(TLOG_ID_NSLOTS(rec->id), TLOG_SLOTS);
    for (unsigned i = 0; i < n; i++) {
        const char *s = tlog_record_string(rec, i);
        if (s == nullptr) {
            fprintf(out, " 0x%llx", (unsigned long long)rec->slots[i]);
            continue;
        }
        fputs(" \"", out);
        for (; *s != '\0'; s++) {
            unsigned char c = (unsigned char)*s;
            if (c == '"' || c == '\\')
                fprintf(out, "\\%c", c);
            else if (c < 0x20 || c >= 0x7f)
                fprintf(out, "\\x%02x", c);
            else
                fputc(c, out);
        }
        fputc('"', out);
    }
}

void format_wall(uint64_t wall_ns, char *buf, size_t size)
{
    time_t secs = (time_t)(wall_ns / 1000000000ull);
    struct tm tm;
    if (localtime_r(&secs, &tm) == nullptr || strftime(buf, size, "%b %e %H:%M:%S", &tm) == 0) {
        snprintf(buf, size, "%llu", (unsigned long long)secs);
        return;
    }
    size_t len = strlen(buf);
    snprintf(buf + len, size - len, ".%06u", (unsigned)((wall_ns % 1000000000ull) / 1000));
}

struct show_ctx {
    tlog_decode_fn decoder;
};

int show_one(const tlog_record_t *rec, void *ctx)
{
    auto *sc = static_cast<show_ctx *>(ctx);
    char when[64];
    format_wall(rec->wall_ns, when, sizeof(when));
    char line[1024];
    line[0] = '\0';
    if (sc->decoder != nullptr && sc->decoder(rec, nullptr, line, sizeof(line)) == 0) {
        line[sizeof(line) - 1] = '\0';
        if (line[0] != '\0')
            printf("%s %s\n", when, line);
        return 0;
    }
    printf("%s ", when);
    format_raw(rec, stdout);
    fputc('\n', stdout);
    return 0;
}

struct dump_ctx {
    FILE *out;
};

int dump_one(const tlog_record_t *rec, void *ctx)
{
    FILE *out = static_cast<dump_ctx *>(ctx)->out;
    fprintf(out, "%llu ", (unsigned long long)rec->seq);
    format_raw(rec, out);
    fputc('\n', out);
    return 0;
}

}  // namespace

const char *tlog_options(void)
{
    return "";
}

int tlog_show(int /*argc*/, char ** /*argv*/, const char * /*optstring*/, int /*flags*/, tlog_decode_fn decoder,
              const char *const *names)
{
    if (names == nullptr)
        return -EINVAL;
    int result = 0;
    show_ctx sc{decoder};
    for (; *names != nullptr && (*names)[0] != '\0'; names++) {
        tlog_reader_t *r = nullptr;
        int rc = tlog_reader_open(*names, &r);
        if (rc != 0) {
            if (result == 0)
                result = rc;
            continue;
        }
        tlog_reader_walk(r, show_one, &sc, nullptr);
        tlog_reader_close(r);
    }
    fflush(stdout);
    return result;
}

int tlog_dump(const char *name, FILE *out)
{
    tlog_reader_t *r = nullptr;
    int rc = tlog_reader_open(name, &r);
    if (rc != 0)
        return rc;
    dump_ctx dc{out};
    tlog_reader_walk(r, dump_one, &dc, nullptr);
    tlog_reader_close(r);
    return 0;
}
