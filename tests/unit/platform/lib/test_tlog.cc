// Trace buffers: records written by one process and read back by another,
// while the writer runs and after it has gone; strings, ring wrap-around,
// generations, names, and files that are not what they should be.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sr_paths.h"
#include "tlog.h"

namespace {

// A private run directory for one test.
struct TempRunDir {
    // Kept for the destructor and for tests that compare full file paths.
    std::string dir;
    TempRunDir()
    {
        char tmpl[] = "/tmp/sr-tlog-test-XXXXXX";
        dir = mkdtemp(tmpl);
        // The order matters: the variable has to name the new directory before the paths are
        // reset, or files would not be expected under dir.
        setenv("SR_RUNDIR", dir.c_str(), 1);
        sr_paths_reset();
    }
    ~TempRunDir()
    {
        std::filesystem::remove_all(dir);
        sr_paths_reset();
    }
};

// Packs a record id: message number in the low 32 bits, slot count from bit 32, the mask of text
// slots from bit 40 and the address mask from bit 48. Bit n of a mask stands for slot n. For
// example id_of(9, 2, 0x01) is 0x10200000009. The casts come before the shifts because a 32-bit
// value cannot be shifted that far.
constexpr uint64_t id_of(uint32_t msg, unsigned nslots, unsigned strmask = 0, unsigned addrmask = 0)
{
    return (uint64_t)msg | (uint64_t)nslots << 32 | (uint64_t)strmask << 40 | (uint64_t)addrmask << 48;
}

// A record as the tests compare it: id, then each slot as text.
struct Rec {
    uint64_t id;
    std::vector<std::string> slots;
    // Compares the id and the slots in order; the sequence number and time stamp are not part of a
    // Rec, so tests that need them walk the records themselves.
    bool operator==(const Rec &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    os << "id 0x" << std::hex << r.id << std::dec;
    for (const std::string &s : r.slots)
        os << " [" << s << "]";
    return os;
}

// Text gets the prefix "s:" and numbers are written in decimal, so the text "5" and the number 5
// stay different. The strings are copied because a record's text pointers are valid during the
// walk only. The second loop limit guards against an id that claims more slots than a record has.
Rec to_rec(const tlog_record_t *r)
{
    Rec out{r->id, {}};
    for (unsigned i = 0; i < TLOG_ID_NSLOTS(r->id) && i < TLOG_SLOTS; i++) {
        const char *s = tlog_record_string(r, i);
        out.slots.push_back(s != nullptr ? "s:" + std::string(s) : std::to_string(r->slots[i]));
    }
    return out;
}

// Walk callback; ctx must point to a std::vector<Rec>. Returning 0 lets the walk go on to the next
// record.
int collect(const tlog_record_t *r, void *ctx)
{
    static_cast<std::vector<Rec> *>(ctx)->push_back(to_rec(r));
    return 0;
}

// An empty result can mean an empty ring or a file that would not open. Callers that need to tell
// these apart pass rc_out; when opening fails, skipped is left untouched.
std::vector<Rec> read_all(const char *name, uint64_t *skipped = nullptr, int *rc_out = nullptr)
{
    std::vector<Rec> out;
    tlog_reader_t *r = nullptr;
    int rc = tlog_reader_open(name, &r);
    if (rc_out != nullptr)
        *rc_out = rc;
    if (rc != 0)
        return out;
    tlog_reader_walk(r, collect, &out, skipped);
    tlog_reader_close(r);
    return out;
}

std::string file_of(const char *name)
{
    char path[512];
    // An EXPECT, since the fatal ASSERT macros can only be used in functions returning void.
    EXPECT_EQ(tlog_file_path(name, path, sizeof(path)), 0);
    return path;
}

// Every writer entry point, with what a reader must get back.
void write_every_kind(tlog_t *h)
{
    _tlog(h, id_of(28, 0));
    _tlog_1(h, id_of(1, 1), 11);
    _tlog_2(h, id_of(2, 2), 21, ~0ull);
    _tlog_3(h, id_of(3, 3), 31, 32, 33);
    _tlog_4(h, id_of(4, 4, 0, 0xf), 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10);
    _tlog_5(h, id_of(5, 5), 51, 52, 53, 54, 55);
    _tlog_6(h, id_of(6, 6, 0, 0x1e), 61, 0xc0a80101, 0, 0, 0, 66);
    _tlog_7(h, id_of(7, 7), 71, 72, 73, 74, 75, 76, 77);
    // The text is overwritten and freed straight after the call, so the expected name comes back
    // only if the writer copied it and did not keep the pointer.
    char *heap = strdup("GigabitEthernet0/0/0/1");
    _stlog(h, id_of(202, 4, 0x08), (uint64_t)0, (uint64_t)1, (uint64_t)0xe0000000, heap);
    memset(heap, 'X', strlen(heap));
    free(heap);
    // Mask 0x15 has bits 0, 2 and 4 set, which makes the three texts slots 0, 2 and 4 and the
    // other four slots numbers.
    _stlog(h, id_of(99, 7, 0x15), "add", (uint64_t)0xe0000000, "2001:db8::/64", (uint64_t)64, "fe80::1",
           (uint64_t)0x20, (uint64_t)0xe0000001);
    // A null text must be accepted and reads back as an empty one, "s:".
    _stlog(h, id_of(9, 2, 0x01), (const char *)nullptr, (uint64_t)5);
}

// Has to match write_every_kind call by call and in the same order, as the two lists are compared
// whole.
std::vector<Rec> every_kind_expected()
{
    auto n = [](uint64_t v) { return std::to_string(v); };
    return {
        {id_of(28, 0), {}},
        {id_of(1, 1), {"11"}},
        {id_of(2, 2), {"21", n(~0ull)}},
        {id_of(3, 3), {"31", "32", "33"}},
        {id_of(4, 4, 0, 0xf), {n(0x01020304), n(0x05060708), n(0x090a0b0c), n(0x0d0e0f10)}},
        {id_of(5, 5), {"51", "52", "53", "54", "55"}},
        {id_of(6, 6, 0, 0x1e), {"61", n(0xc0a80101), "0", "0", "0", "66"}},
        {id_of(7, 7), {"71", "72", "73", "74", "75", "76", "77"}},
        {id_of(202, 4, 0x08), {"0", "1", n(0xe0000000), "s:GigabitEthernet0/0/0/1"}},
        {id_of(99, 7, 0x15),
         {"s:add", n(0xe0000000), "s:2001:db8::/64", "64", "s:fe80::1", n(0x20), n(0xe0000001)}},
        {id_of(9, 2, 0x01), {"s:", "5"}},
    };
}

struct TlogTest : ::testing::Test {
    TempRunDir run;
};

TEST_F(TlogTest, AnotherProcessReadsEverySlotKindWhileTheWriterRunsAndAfterItExits)
{
    // ready tells the parent that the records are written; go keeps the child alive until the
    // parent has read them once.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tlog_t *h = nullptr;
        // The child ends with _exit on every path, because a normal return would run the fixture's
        // destructor in the child and delete the directory the parent still uses.
        if (tlog_init2("static/ipv6", 0, 0, 10000, 32000, 0, &h) != 0)
            _exit(2);
        write_every_kind(h);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
            _exit(3);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(read_all("static/ipv6"), every_kind_expected()) << "while the writer runs";
    ASSERT_EQ(write(go[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child never closed its handle, so this also shows that the records outlive a writer that
    // simply exits.
    EXPECT_EQ(read_all("static/ipv6"), every_kind_expected()) << "after the writer exited";
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

// A reader racing a fast writer only ever sees whole records: each record's
// slots and text are derived from its own number.
TEST_F(TlogTest, ReaderRacingTheWriterSeesOnlyWholeRecords)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // With a ring of 64 entries, 200000 records go round it 3125 times, which gives the reader
    // many chances to meet a record being overwritten.
    constexpr uint64_t kCount = 200000;
    const uint64_t id = id_of(50, 3, 0x04);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tlog_t *h = nullptr;
        if (tlog_init2("race", 0, 0, 64, 0, 0, &h) != 0)
            _exit(2);
        char c = 1;
        // Signalled after the ring exists but before the first record, so the reader can open the
        // file and then races the whole run of writes.
        if (write(ready[1], &c, 1) != 1)
            _exit(3);
        // Counts from 1 because verify expects the value in slot 0 to equal the record's sequence
        // number. The text length changes with i, so a mixture of two records would show.
        for (uint64_t i = 1; i <= kCount; i++) {
            std::string text = "record-" + std::to_string(i) + std::string(i % 40, '+');
            _stlog(h, id, i, ~i, text.c_str());
        }
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    tlog_reader_t *r = nullptr;
    ASSERT_EQ(tlog_reader_open("race", &r), 0);

    struct Check {
        uint64_t id, last_seq = 0, bad = 0, seen = 0;
    } check{id};
    // Rebuilds the whole record from slot 0 and counts any deviation, including a sequence number
    // that does not rise. It captures nothing, so it converts to the plain callback pointer, and
    // its state travels through ctx.
    auto verify = [](const tlog_record_t *rec, void *ctx) {
        auto *k = static_cast<Check *>(ctx);
        uint64_t i = rec->slots[0];
        const char *s = tlog_record_string(rec, 2);
        std::string want = "record-" + std::to_string(i) + std::string(i % 40, '+');
        if (rec->id != k->id || rec->seq != i || rec->slots[1] != ~i || s == nullptr || want != s ||
            rec->seq <= k->last_seq)
            k->bad++;
        k->last_seq = rec->seq;
        k->seen++;
        return 0;
    };
    int status = 0;
    uint64_t walks = 0;
    for (;;) {
        // Asked before the walk and acted on after it, so the last walk runs when the writer is
        // certainly gone.
        pid_t done = waitpid(pid, &status, WNOHANG);
        ASSERT_GE(done, 0);
        // Each walk begins again at the oldest record, so the check for rising numbers has to
        // start over; bad and seen go on adding up.
        check.last_seq = 0;
        tlog_reader_walk(r, verify, &check, nullptr);
        walks++;
        if (done == pid)
            break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(check.bad, 0u) << "of " << check.seen << " records in " << walks << " walks";

    // Once the writer is done the ring holds exactly the newest 64 records.
    check = Check{id};
    EXPECT_EQ(tlog_reader_walk(r, verify, &check, nullptr), 64);
    EXPECT_EQ(check.bad, 0u);
    EXPECT_EQ(check.last_seq, kCount);
    tlog_reader_close(r);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(TlogTest, RingWrapsAroundKeepingTheNewestRecordsInOrder)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("wrap", 0, 0, 8, 0, 0, &h), 0);
    for (uint64_t i = 1; i <= 21; i++)
        _tlog_1(h, id_of(1, 1), i);
    std::vector<Rec> want;
    // 21 records in a ring of 8 leave the numbers 14 to 21.
    for (uint64_t i = 14; i <= 21; i++)
        want.push_back({id_of(1, 1), {std::to_string(i)}});
    // Starts at a value that cannot be right, so the 0 expected below must have been stored by the
    // walk.
    uint64_t skipped = 99;
    EXPECT_EQ(read_all("wrap", &skipped), want);
    EXPECT_EQ(skipped, 0u);
    tlog_close(h);
}

// A record written over an older one with more slots reads back with the
// slots beyond its own count as 0, whatever the older one left there; the
// records of a held stamp carry it, and the clock again once released.
TEST_F(TlogTest, ARecordReadsOnlyItsOwnSlotsAndAHeldStamp)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("slots", 0, 0, 2, 0, 0, &h), 0);
    // These two records fill the ring of 2 with non-zero slots, so the next two are written over
    // them.
    _tlog_7(h, id_of(7, 7), 71, 72, 73, 74, 75, 76, 77);
    _tlog_7(h, id_of(7, 7), 71, 72, 73, 74, 75, 76, 77);
    constexpr uint64_t HELD = 0x123456789;
    tlog_stamp_hold(h, HELD);
    EXPECT_EQ(tlog_stamp_held(h), HELD);
    _tlog_1(h, id_of(1, 1), 11);
    // Holding 0 releases the stamp, and the next record takes its time from the clock.
    tlog_stamp_hold(h, 0);
    _stlog(h, id_of(2, 2, 0x02), (uint64_t)21, "text");
    std::vector<tlog_record_t> got;
    tlog_reader_t *r = nullptr;
    ASSERT_EQ(tlog_reader_open("slots", &r), 0);
    tlog_reader_walk(
        r,
        [](const tlog_record_t *rec, void *ctx) {
            static_cast<std::vector<tlog_record_t> *>(ctx)->push_back(*rec);
            return 0;
        },
        &got, nullptr);
    tlog_reader_close(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].slots[0], 11u);
    EXPECT_EQ(got[0].stamp_ns, HELD);
    EXPECT_EQ(got[1].slots[0], 21u);
    EXPECT_NE(got[1].stamp_ns, HELD);
    got[1].slots[1] = 0;  // the text's pointer, valid during the walk only
    // Starts behind each record's own slots: from slot 1 for the first record and slot 2 for the
    // second, where the older records had left 72 or 73 and more.
    for (const tlog_record_t &rec : got)
        for (unsigned i = TLOG_ID_NSLOTS(rec.id); i < TLOG_SLOTS; i++)
            EXPECT_EQ(rec.slots[i], 0u) << "record " << rec.seq << " slot " << i;
    tlog_close(h);
}

TEST_F(TlogTest, StringsAreCutToTheRecordAndStayTerminated)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("strings", 0, 0, 16, 0, 0, &h), 0);
    std::string huge(1000, 'a');
    std::string mid(100, 'b');
    // One long text may use the whole text area.
    _stlog(h, id_of(1, 1, 0x01), huge.c_str());
    // Three long texts share it: each gets at least a third.
    _stlog(h, id_of(2, 3, 0x07), huge.c_str(), huge.c_str(), huge.c_str());
    // A short first text leaves its unused share to the others.
    _stlog(h, id_of(3, 3, 0x07), "x", mid.c_str(), huge.c_str());
    std::vector<Rec> got = read_all("strings");
    ASSERT_EQ(got.size(), 3u);
    // One byte of the text area goes to the terminating zero.
    EXPECT_EQ(got[0].slots[0], "s:" + std::string(TLOG_TEXT_SPACE - 1, 'a'));
    // What an equal share holds, less its terminating zero.
    size_t third = TLOG_TEXT_SPACE / 3 - 1;
    EXPECT_EQ(got[1].slots[0], "s:" + std::string(third, 'a'));
    // The 2 stands for the "s:" that to_rec puts in front. The last text may be longer than a
    // third, since it can use what the others leave.
    EXPECT_GE(got[1].slots[2].size(), 2 + third);
    EXPECT_EQ(got[2].slots[0], "s:x");
    // "x" and its zero take 2 bytes, and the two remaining texts divide the rest evenly, each with
    // a zero of its own. substr also covers a share larger than the 100 letters of mid.
    EXPECT_EQ(got[2].slots[1], "s:" + mid.substr(0, (TLOG_TEXT_SPACE - 2) / 2 - 1));
    size_t total = 0;
    for (const std::string &s : got[2].slots)
        total += s.size() - 2 + 1;
    EXPECT_LE(total, TLOG_TEXT_SPACE);
    tlog_close(h);
}

// The records the restart tests write: one slot each, counting from from to to, both included.
std::vector<Rec> numbered(uint64_t from, uint64_t to)
{
    std::vector<Rec> out;
    for (uint64_t i = from; i <= to; i++)
        out.push_back({id_of(1, 1), {std::to_string(i)}});
    return out;
}

// Separate from read_all because a Rec leaves out the sequence number. A file that does not open
// gives an empty list.
std::vector<uint64_t> seqs_of(const char *name)
{
    std::vector<uint64_t> out;
    tlog_reader_t *r = nullptr;
    if (tlog_reader_open(name, &r) != 0)
        return out;
    tlog_reader_walk(
        r, [](const tlog_record_t *rec, void *ctx) {
            static_cast<std::vector<uint64_t> *>(ctx)->push_back(rec->seq);
            return 0;
        },
        &out, nullptr);
    tlog_reader_close(r);
    return out;
}

// A writer killed in the middle of its work leaves its ring; the next one
// under the name takes it over and goes on after its last record, also
// across the ring's wrap.
TEST_F(TlogTest, AWriterRestartingAfterACrashGoesOnAfterTheLastRecord)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        tlog_t *h = nullptr;
        if (tlog_init2("local/ipv6", 0, 0, 4, 0, 0, &h) != 0)
            _exit(2);
        // Six records in a ring of 4 leave 3 to 6, so the next writer takes over a ring that has
        // already wrapped.
        for (uint64_t i = 1; i <= 6; i++)
            _tlog_1(h, id_of(1, 1), i);
        char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(3);
        // Keeps the child alive until SIGKILL ends it, so it never closes its handle.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGKILL);
    // The child must be gone before the next init: a writer that still holds the file would make
    // the new one begin another generation.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);

    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("local/ipv6", 0, 0, 4, 0, 0, &h), 0);
    EXPECT_EQ(read_all("local/ipv6"), numbered(3, 6)) << "the crashed writer's records are kept";
    _tlog_1(h, id_of(1, 1), 7);
    EXPECT_EQ(read_all("local/ipv6"), numbered(4, 7));
    // Sequence numbers go on as well: the new writer's first record is 7 and replaces number 3,
    // the oldest.
    EXPECT_EQ(seqs_of("local/ipv6"), (std::vector<uint64_t>{4, 5, 6, 7}));
    tlog_reader_t *r = nullptr;
    ASSERT_EQ(tlog_reader_open("local/ipv6", &r), 0);
    // Still the first generation, which shows that the file was taken over and not replaced.
    EXPECT_EQ(tlog_reader_generation(r), 1u);
    tlog_reader_close(r);
    tlog_close(h);
    close(ready[0]);
    close(ready[1]);
}

// Starts that cannot take the ring over begin a fresh generation, and a
// reader of the old file keeps reading it whole.
TEST_F(TlogTest, AWriterStartsAFreshGenerationWhenTheRingIsNotItsToTake)
{
    struct {
        const char *what;
        uint32_t entries;    // of the second writer
        bool first_running;  // the first writer still holds the file
        bool break_last;     // the last record is left half written
    } cases[] = {
        {"the first writer still runs", 100, true, false},
        {"another ring size", 50, false, false},
        {"the last record is not whole", 100, false, true},
    };
    for (auto &tc : cases) {
        SCOPED_TRACE(tc.what);
        // A directory for each case, so that every one begins at generation 1. It takes SR_RUNDIR
        // over from the fixture's directory.
        TempRunDir own;
        tlog_t *first = nullptr;
        ASSERT_EQ(tlog_init2("local/ipv6", 0, 0, 100, 0, 0, &first), 0);
        for (uint64_t i = 1; i <= 5; i++)
            _tlog_1(first, id_of(1, 1), i);
        tlog_reader_t *old_reader = nullptr;
        // Opened before the second writer starts, so this reader stays on the old file when the
        // name passes to the new one.
        ASSERT_EQ(tlog_reader_open("local/ipv6", &old_reader), 0);
        if (tc.break_last) {
            // Opened for update, which changes the bytes in place without cutting the file.
            FILE *f = fopen(file_of("local/ipv6").c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            uint64_t zero = 0;
            // Records follow a 4096-byte header at 256 bytes each, so record 5, at index 4, begins
            // at 5120.
            fseek(f, 4096 + 4 * 256, SEEK_SET);  // record 5's sequence word
            fwrite(&zero, 8, 1, f);
            fclose(f);
        }
        if (!tc.first_running)
            tlog_close(first);

        tlog_t *second = nullptr;
        ASSERT_EQ(tlog_init2("local/ipv6", 0, 0, tc.entries, 0, 0, &second), 0);
        EXPECT_TRUE(read_all("local/ipv6").empty());
        _tlog_1(second, id_of(1, 1), 42);
        // The first writer goes on into its own file: record 6 must appear to the old reader and
        // not among the records read by name.
        if (tc.first_running)
            _tlog_1(first, id_of(1, 1), 6);
        EXPECT_EQ(read_all("local/ipv6"), (std::vector<Rec>{{id_of(1, 1), {"42"}}}));
        tlog_reader_t *new_reader = nullptr;
        ASSERT_EQ(tlog_reader_open("local/ipv6", &new_reader), 0);
        EXPECT_EQ(tlog_reader_generation(new_reader), 2u);
        tlog_reader_close(new_reader);

        std::vector<Rec> old;
        tlog_reader_walk(old_reader, collect, &old, nullptr);
        // The old file holds 1 to 6 if its writer went on, 1 to 4 if record 5 was broken, and 1 to
        // 5 otherwise.
        EXPECT_EQ(old, numbered(1, tc.first_running ? 6 : tc.break_last ? 4 : 5));
        tlog_reader_close(old_reader);
        if (tc.first_running)
            tlog_close(first);
        tlog_close(second);
    }
}

TEST_F(TlogTest, NamesAreEscapedIntoOneFileOfTheTraceFolder)
{
    struct {
        const char *name;
        // A slash becomes %2F, and a dot is escaped at the start of a name only. The percent sign
        // is escaped too; otherwise "a%2Fb" and "a/b" would end up in the same file.
        const char *file;
    } cases[] = {
        {"local/ipv6", "local%2Fipv6"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {".hidden", "%2Ehidden"},
        {"a%2Fb", "a%252Fb"},
        {"sp ace\n", "sp%20ace%0A"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(file_of(c.name), run.dir + "/trace/" + c.file) << c.name;
        tlog_t *h = nullptr;
        ASSERT_EQ(tlog_init2(c.name, 0, 0, 4, 0, 0, &h), 0) << c.name;
        _tlog(h, id_of(1, 0));
        tlog_close(h);
        EXPECT_EQ(read_all(c.name).size(), 1u) << c.name;
    }
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(run.dir + "/trace"))
        files.push_back(e.path().filename());
    // As many files as names: no two names share a file, and nothing else is left in the folder.
    EXPECT_EQ(files.size(), std::size(cases));

    char path[64];
    tlog_t *h = nullptr;
    std::string too_long(TLOG_NAME_MAX + 1, 'n');
    // Both limits of the name length. The path function answers with a negative errno value, init
    // with its own error code.
    for (const char *bad : {"", too_long.c_str()}) {
        EXPECT_EQ(tlog_file_path(bad, path, sizeof(path)), -EINVAL);
        EXPECT_EQ(tlog_init2(bad, 0, 0, 4, 0, 0, &h), TLOG_ERR_INVALID);
    }
    EXPECT_EQ(tlog_init2(nullptr, 0, 0, 4, 0, 0, &h), TLOG_ERR_INVALID);
}

TEST_F(TlogTest, InitArgumentsAreCheckedAndTheSizeBoundShortensTheRing)
{
    tlog_t *h = nullptr;
    // Each of these calls spoils a single argument of an otherwise good one.
    EXPECT_EQ(tlog_init2("x", 1, 0, 10, 0, 0, &h), TLOG_ERR_INVALID);
    EXPECT_EQ(tlog_init2("x", 0, 1, 10, 0, 0, &h), TLOG_ERR_INVALID);
    EXPECT_EQ(tlog_init2("x", 0, 0, 10, 0, 1, &h), TLOG_ERR_INVALID);
    EXPECT_EQ(tlog_init2("x", 0, 0, 0, 0, 0, &h), TLOG_ERR_INVALID);
    // 4 KiB is taken up by the header alone.
    EXPECT_EQ(tlog_init2("x", 0, 0, 10, 4, 0, &h), TLOG_ERR_INVALID);  // not even one record
    // A refused init leaves the caller's handle as it was.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(tlog_init2("x", 0, 0, 10, 0, 0, nullptr), TLOG_ERR_INVALID);

    // 8192 bytes less the 4096 of the header leave room for 16 records of 256 bytes, so the ring
    // gets 16 entries and not 1000.
    ASSERT_EQ(tlog_init2("x", 0, 0, 1000, 8, 0, &h), 0);  // 8 KiB: header and 16 records
    tlog_reader_t *r = nullptr;
    ASSERT_EQ(tlog_reader_open("x", &r), 0);
    EXPECT_EQ(tlog_reader_entries(r), 16u);
    tlog_reader_close(r);
    tlog_close(h);

    ASSERT_EQ(tlog_init2("route", 0, 0, 10000, 32000, 0, &h), 0);
    ASSERT_EQ(tlog_reader_open("route", &r), 0);
    // 10000 records and the header need 2504 KiB, well below the bound of 32000, so the number
    // asked for is kept.
    EXPECT_EQ(tlog_reader_entries(r), 10000u);
    tlog_reader_close(r);
    tlog_close(h);

    // Writing through a null handle does nothing.
    _tlog(nullptr, 1);
    _stlog(nullptr, id_of(1, 1, 1), "x");
}

// Damage to a file in the trace folder: the reader refuses or skips, and
// never reads outside what it checked.
TEST_F(TlogTest, ReaderRefusesDamagedFilesAndSkipsDamagedRecords)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("victim", 0, 0, 8, 0, 0, &h), 0);
    // Four records in a ring of 8 leave half of it unwritten. Slot 0 counts from 0 while sequence
    // numbers count from 1, so record 2 holds the value 1.
    for (uint64_t i = 0; i < 4; i++)
        _stlog(h, id_of(1, 2, 0x02), i, "text");
    tlog_close(h);
    std::string path = file_of("victim");
    std::string pristine;
    {
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            pristine.append(buf, n);
        fclose(f);
    }
    // Opening with "wb" empties the file first, so the shortened images really are shorter on
    // disk.
    auto write_file = [&](const std::string &bytes) {
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    auto poke64 = [](std::string &bytes, size_t off, uint64_t v) { memcpy(&bytes[off], &v, 8); };
    // These sizes and the offsets used below repeat the file layout and have to change together
    // with it.
    constexpr size_t kHeader = 4096, kRecord = 256;

    int rc = 0;
    read_all("nothing-here", nullptr, &rc);
    EXPECT_EQ(rc, -ENOENT);

    struct {
        const char *what;
        std::string bytes;
    } refused[] = {
        {"empty file", ""},
        {"cut inside the header", pristine.substr(0, 100)},
        {"cut inside the ring", pristine.substr(0, kHeader + 3 * kRecord)},
        {"wrong magic", "XX" + pristine.substr(2)},
        {"foreign record size", [&] {
             std::string b = pristine;
             uint32_t v = 128;
             memcpy(&b[16], &v, 4);
             return b;
         }()},
        {"ring larger than the file", [&] {
             std::string b = pristine;
             // 1000 records would need 260096 bytes, but the file with its 8 records has 6144.
             uint32_t v = 1000;
             memcpy(&b[20], &v, 4);
             return b;
         }()},
    };
    for (const auto &c : refused) {
        write_file(c.bytes);
        read_all("victim", nullptr, &rc);
        EXPECT_EQ(rc, -EBADMSG) << c.what;
    }

    // Damaged records inside a sound file are skipped and counted.
    std::string b = pristine;
    poke64(b, kHeader + 0 * kRecord + 0, 77);                 // wrong sequence number
    poke64(b, kHeader + 1 * kRecord + 8, id_of(1, 9, 0x02));  // more slots than a record has
    poke64(b, kHeader + 2 * kRecord + 32, 170 | 20 << 16);    // text runs past the area
    poke64(b, 40, 1u << 30);                                  // absurd last record number
    write_file(b);
    uint64_t skipped = 0;
    std::vector<Rec> got = read_all("victim", &skipped, &rc);
    EXPECT_EQ(rc, 0);
    // Record 4 itself is undamaged, but the reader goes by the last number in the header and
    // expects numbers near 1 << 30 in all 8 places, so it matches none of them.
    EXPECT_EQ(got, (std::vector<Rec>{}));
    EXPECT_EQ(skipped, 8u);  // the reader looked at one ring's worth only

    // This time the header keeps its true last number, so damage to records 1 and 3 costs just
    // those two. Places never written are not counted as skipped.
    b = pristine;
    poke64(b, kHeader + 0 * kRecord + 0, 77);
    poke64(b, kHeader + 2 * kRecord + 32, 170 | 20 << 16);
    write_file(b);
    got = read_all("victim", &skipped, &rc);
    EXPECT_EQ(got, (std::vector<Rec>{{id_of(1, 2, 0x02), {"1", "s:text"}}, {id_of(1, 2, 0x02), {"3", "s:text"}}}));
    EXPECT_EQ(skipped, 2u);
}

// Chooses by the message number in the low 32 bits of the id. 0 means the record is dealt with,
// even if nothing was written; -1 has it printed raw.
int test_decoder(const tlog_record_t *rec, void *, char *buf, size_t size)
{
    switch (rec->id & 0xffffffff) {
    case 1:
        snprintf(buf, size, "value %lu name %s", (unsigned long)rec->slots[0], tlog_record_string(rec, 1));
        return 0;
    case 2:
        return 0;  // known, writes nothing
    default:
        return -1;
    }
}

TEST_F(TlogTest, ShowPrintsDecodedLinesAndRawRecordsTheDecoderRefuses)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("static/ipv4", 0, 0, 8, 0, 0, &h), 0);
    _stlog(h, id_of(1, 2, 0x02), (uint64_t)7, "eth0");
    _tlog(h, id_of(2, 0));
    // A message the decoder refuses, with a quote and an escape character in its text; both must
    // be printed escaped, so a trace cannot send control sequences to the terminal.
    _stlog(h, id_of(3, 2, 0x02), (uint64_t)0x1f, "a\"b\x1b[2J");
    tlog_close(h);

    EXPECT_STREQ(tlog_options(), "");
    // The list of names ends with an empty string here and with a null pointer in missing below;
    // both endings are accepted.
    const char *names[] = {"static/ipv4", ""};
    char arg0[] = "srshow4";
    char *argv[] = {arg0, nullptr};
    testing::internal::CaptureStdout();
    int rc = tlog_show(1, argv, "L", 0, test_decoder, names);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    // Lines begin with the wall-clock time; what follows is the record.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl - pos);
        // The first dot of a line belongs to the time, which comes before the record, so dots in
        // the record's own text do no harm.
        size_t dot = line.find('.');
        ASSERT_NE(dot, std::string::npos) << line;
        lines.push_back(line.substr(dot + 8));
        pos = nl + 1;
    }
    // Three records give two lines, since the decoder accepted message 2 without writing anything.
    EXPECT_EQ(lines, (std::vector<std::string>{"value 7 name eth0", "0x20200000003 0x1f \"a\\\"b\\x1b[2J\""}));

    const char *missing[] = {"static/ipv6", nullptr};
    // Captured and dropped, to keep the output of the failing call out of the test's own.
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlog_show(1, argv, "L", 0, test_decoder, missing), -ENOENT);
    testing::internal::GetCapturedStdout();
}

TEST_F(TlogTest, DumpPrintsEachRecordRaw)
{
    tlog_t *h = nullptr;
    ASSERT_EQ(tlog_init2("connected/ipv6", 0, 0, 8, 0, 0, &h), 0);
    _tlog(h, 0x1c);
    _stlog(h, id_of(9, 2, 0x01), "Loopback0", (uint64_t)0x20);
    tlog_close(h);
    char *buf = nullptr;
    size_t len = 0;
    // The stream allocates buf and sets buf and len when it is flushed or closed, so they are read
    // after fclose, and the caller frees the buffer.
    FILE *out = open_memstream(&buf, &len);
    EXPECT_EQ(tlog_dump("connected/ipv6", out), 0);
    EXPECT_EQ(tlog_dump("absent", out), -ENOENT);
    fclose(out);
    // A line is the sequence number, the id in hex and then the slots, texts in quotes and numbers
    // in hex. The absent file added nothing to the stream.
    EXPECT_EQ(std::string(buf, len), "1 0x1c\n2 0x10200000009 \"Loopback0\" 0x20\n");
    free(buf);
}

}  // namespace
