// The route process's trace writer over the catalogue, the time base and the
// event-history classes; built for both families.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "evt_hist.h"
#include "ip_static_ifdb.h"
#include "ip_static_nhdb.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "ip_static_trace_catalogue.h"
#include "sr_clock.h"
#include "sr_paths.h"

namespace {

// Covers three neighbouring parts: the trace catalogue with its writer, the offset between process
// time and wall-clock time, and the event-history classes. The writer tests mostly fork a child
// that opens the trace buffer and writes, while the parent reads the same buffer by name and turns
// its records into Rec values for comparison. A message id holds the number, the slot count and
// masks for string and address slots, and both the catalogue checks and the expected records build
// on that layout. The time tests run on a virtual clock, and the history tests fill an area past
// its capacity.
constexpr uint64_t SEC = 1000000000ull;

#ifdef IP_STATIC_IPV4
constexpr int kFamily = AF_INET;
const char *const kAddrText = "192.0.2.33";
#else
constexpr int kFamily = AF_INET6;
const char *const kAddrText = "2001:db8:a:b::1:21";
#endif

// The value starts zeroed, so a text that cannot be parsed is reported and the test goes on with
// an all-zero address.
ip_static_addr_td parse_addr(const char *text)
{
    ip_static_addr_td a = {};
    EXPECT_EQ(inet_pton(kFamily, text, a.bytes), 1) << text;
    return a;
}

// The four address-word slots the build writes for an address.
std::vector<std::string> addr_words(const ip_static_addr_td &a)
{
    uint32_t w[4] = {0, 0, 0, 0};
    memcpy(w, a.bytes, sizeof(a.bytes));
    return {std::to_string(w[0]), std::to_string(w[1]), std::to_string(w[2]), std::to_string(w[3])};
}

// A trace record copied out of the buffer, so it can be compared and printed after the reader is
// closed. Numbers are stored as decimal text and strings with the prefix "s:".
struct Rec {
    uint64_t id;
    std::vector<std::string> slots;
    bool operator==(const Rec &) const = default;
};

// GoogleTest uses this operator to print the records of a failed comparison.
std::ostream &operator<<(std::ostream &os, const Rec &r)
{
    os << "id 0x" << std::hex << r.id << std::dec;
    for (const std::string &s : r.slots)
        os << " [" << s << "]";
    return os;
}

// Returns the records in the order of the walk. A buffer that cannot be opened gives an empty
// list, the same as a buffer without records.
std::vector<Rec> read_all(const char *name)
{
    std::vector<Rec> out;
    tlog_reader_t *r = nullptr;
    if (tlog_reader_open(name, &r) != 0)
        return out;
    // The lambda captures nothing, so it converts to the plain callback pointer, and the output
    // list travels through ctx.
    auto collect = [](const tlog_record_t *rec, void *ctx) {
        Rec x{rec->id, {}};
        for (unsigned i = 0; i < TLOG_ID_NSLOTS(rec->id); i++) {
            const char *s = tlog_record_string(rec, i);
            // A null result means that the slot holds a number. The prefix keeps the string "64"
            // apart from the number 64, and an empty string appears as "s:".
            x.slots.push_back(s != nullptr ? "s:" + std::string(s) : std::to_string(rec->slots[i]));
        }
        static_cast<std::vector<Rec> *>(ctx)->push_back(x);
        return 0;
    };
    tlog_reader_walk(r, collect, &out, nullptr);
    tlog_reader_close(r);
    return out;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- catalogue ------------------------------------------------------------

size_t conversions_in(const char *text)
{
    // Matches optional flags, a width and a length modifier before the conversion letter. "CFG:
    // Tbl:0x%lx; %s: Start of batch, size %lu" gives 3.
    static const std::regex conv("%[-#0 +]*[0-9]*(l|ll|h)?[diouxXsc]");
    std::string t = text;
    return (size_t)std::distance(std::sregex_iterator(t.begin(), t.end(), conv), std::sregex_iterator());
}

TEST(TraceCatalogue, RowsAreUniqueAscendingAndConsistentWithTheirIds)
{
    ASSERT_EQ(ip_static_trace_catalogue_size, 223u);
    uint32_t prev = 0;
    for (size_t i = 0; i < ip_static_trace_catalogue_size; i++) {
        const ip_static_trace_msg &m = ip_static_trace_catalogue[i];
        SCOPED_TRACE("message " + std::to_string(m.number));
        // The first row is left out because message number 0 exists and is not greater than the
        // starting value of prev.
        if (i > 0) {
            EXPECT_GT(m.number, prev);
        }
        prev = m.number;
        EXPECT_LE(m.number, 251u);
        // The low half of the id repeats the number: in 0x2000000C9 it is 0xC9, which is 201, and
        // the 2 above it is the slot count.
        EXPECT_EQ(m.id & 0xffffffffu, m.number);
        unsigned n = TLOG_ID_NSLOTS(m.id);
        ASSERT_LE(n, TLOG_SLOTS);
        // Shifting by the slot count leaves only bits for slots that do not exist, so the rest
        // must be 0. Id 0x804000000CA has 4 slots and string mask 8, which is slot 3; 8 >> 4 is 0.
        EXPECT_EQ(TLOG_ID_STRMASK(m.id) >> n, 0u);
        EXPECT_EQ(TLOG_ID_ADDRMASK(m.id) >> n, 0u);
        // The lookup has to return the table's own row, so the addresses are compared.
        EXPECT_EQ(ip_static_trace_catalogue_find(m.number), &m);
        for (unsigned f = 0; f < m.nforms; f++) {
            const ip_static_trace_form &form = m.forms[f];
            ASSERT_NE(form.text, nullptr);
            EXPECT_EQ(conversions_in(form.text), form.nconvs) << form.text;
            // The cast keeps the comparison signed: a form without a condition has a negative
            // when_slot, which would be a huge number if unsigned.
            EXPECT_LT(form.when_slot, (int)n);
            for (unsigned c = 0; c < form.nconvs; c++) {
                const ip_static_trace_conv &cv = form.convs[c];
                // A literal brings its own text and reads no slot, so the slot check below does
                // not apply to it.
                if (cv.kind == IP_STATIC_TRACE_CONV_LITERAL) {
                    EXPECT_NE(cv.text, nullptr);
                    continue;
                }
                // An address takes four slots in a row starting at cv.slot, so the last of them
                // must be in range too. One starting at slot 0 ends at slot 3.
                unsigned top = cv.kind == IP_STATIC_TRACE_CONV_ADDRESS ? cv.slot + 3u : cv.slot;
                EXPECT_LT(top, n) << form.text << " conversion " << c;
                if (cv.kind == IP_STATIC_TRACE_CONV_FLAG) {
                    EXPECT_TRUE(cv.nchoices > 0 && cv.text != nullptr) << form.text;
                }
                if (cv.kind == IP_STATIC_TRACE_CONV_REASON) {
                    EXPECT_TRUE(cv.other >= 1 && cv.other <= 8) << form.text;
                }
            }
        }
    }
    // Two gaps in the numbering, the first number after the highest one, and the largest possible
    // value.
    for (uint32_t unknown : {68u, 106u, 252u, 0xffffffffu})
        EXPECT_EQ(ip_static_trace_catalogue_find(unknown), nullptr);
}

TEST(TraceCatalogue, IdsTextsAndReasonLists)
{
    struct {
        uint32_t number;
        uint64_t id;
        const char *text;  // of the unconditional form, nullptr for a selector
    } rows[] = {
        {28, 0x1C, "MAIN: Entering event loop"},
        {201, 0x2000000C9, nullptr},
        {202, 0x804000000CA, nullptr},
        {17, 0xf000600000011, "IFDB: Interface address %s/%lu %s"},
        {116, 0x300000074, "MAIN: PM %s cb status:%s, context:0x%lx"},
        {250, 0x2000000fa, nullptr},
        {251, 0x3c0207000000fb, "NOTIF: Tbl:0x%lx; Interface or route not found: %s; %s/%lu"},
        {0, 0x300000000, "CFG: Tbl:0x%lx; %s: Start of batch, size %lu"},
    };
    for (const auto &r : rows) {
        const ip_static_trace_msg *m = ip_static_trace_catalogue_find(r.number);
        ASSERT_NE(m, nullptr) << r.number;
        EXPECT_EQ(m->id, r.id) << r.number;
        const ip_static_trace_form *always = nullptr;
        // Finds the form that has no condition. Messages made only of conditional forms leave the
        // pointer null, which the rows marked nullptr expect.
        for (unsigned f = 0; f < m->nforms; f++)
            if (m->forms[f].when_slot < 0)
                always = &m->forms[f];
        if (r.text == nullptr) {
            EXPECT_EQ(always, nullptr) << r.number;
        } else {
            EXPECT_STREQ(always != nullptr ? always->text : "", r.text) << r.number;
        }
    }
    const ip_static_trace_msg *sel = ip_static_trace_catalogue_find(201);
    // Asserted before forms[22] is read below.
    ASSERT_EQ(sel->nforms, 24);
    EXPECT_STREQ(sel->forms[22].text, "INIT: ip_static_vtr_c_init failed %s");
    EXPECT_EQ(sel->forms[22].convs[0].kind, IP_STATIC_TRACE_CONV_ERRTEXT);
    EXPECT_EQ(ip_static_trace_catalogue_find(20)->nforms, 0);

    EXPECT_STREQ(ip_static_trace_reason_text(3, 2), "nhdb is stale");
    EXPECT_STREQ(ip_static_trace_reason_text(1, 34), "IM, event setretry failed");
    // Reason codes start at 1. List 1 ends at 34, so 35 gives the placeholder text, as do code 0
    // and the unknown list 9.
    EXPECT_STREQ(ip_static_trace_reason_text(1, 35), "???");
    EXPECT_STREQ(ip_static_trace_reason_text(4, 3), "???");
    EXPECT_STREQ(ip_static_trace_reason_text(2, 0), "???");
    EXPECT_STREQ(ip_static_trace_reason_text(9, 1), "???");
}

// ---- writer ---------------------------------------------------------------

struct TraceWriterTest : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/sr-trace-writer-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("SR_RUNDIR", dir.c_str(), 1);
        sr_paths_reset();
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        sr_paths_reset();
    }

    // Runs `write` in a child process that owns the buffer, and reads the
    // buffer here while the child waits and again after it has exited.
    std::vector<Rec> written_by_child(const std::function<void()> &body)
    {
        // The child reports on one pipe that its records are written and waits on the other until
        // the parent has read them.
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        pid_t pid = fork();
        // The child leaves through _exit on each path, so it does not return into the test
        // framework or run TearDown, which would delete the directory under the parent. Exit codes
        // 2 and 3 reach the parent through waitpid.
        if (pid == 0) {
            if (tlog_init2("static/" IP_STATIC_AFI_NAME, 0, 0, 10000, 32000, 0, &ip_static_tlog) != 0)
                _exit(2);
            body();
            char c = 1;
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
                _exit(3);
            _exit(0);
        }
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        // Read while the child still has the buffer open and is blocked on the second pipe.
        std::vector<Rec> live = read_all("static/" IP_STATIC_AFI_NAME);
        EXPECT_EQ(::write(go[1], &c, 1), 1);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::vector<Rec> after = read_all("static/" IP_STATIC_AFI_NAME);
        // The records must stay readable and unchanged after their writer has exited.
        EXPECT_EQ(live, after);
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        return after;
    }
};

TEST_F(TraceWriterTest, RecordsCarryTheCatalogueIdsAndSlots)
{
    const ip_static_addr_td addr = parse_addr(kAddrText);
    const ekkono code = IP_STATIC_ERR_NO_MEMORY;
    enum role { ROLE_STANDBY = 2 };
    auto got = written_by_child([&] {
        ip_static_trace(28);
        ip_static_trace(201, 22, code);
        // The string is freed before the buffer is read, so the expected "vrf-red" can appear only
        // if the writer copied the text and did not keep the pointer.
        char *vrf = strdup("vrf-red");
        ip_static_trace(202, 0, 0, 0xe0000010u, vrf);
        free(vrf);
        ip_static_trace(17, &addr, 64, 1);
        ip_static_trace(29, 0xe0000000u, &addr, 1);
        // A negative int must be sign-extended to the 64-bit slot, so the expected value is ~0ull
        // and not 4294967295.
        ip_static_trace(43, -1);
        ip_static_trace(87, 1, ROLE_STANDBY);
        ip_static_trace(223, "undefined symbol: ip_static_pd_capabilities_init");
    });
    auto n = [](uint64_t v) { return std::to_string(v); };
    // The third id has string mask 8, so its last slot is text. The fourth has address mask 0xf,
    // so slots 0 to 3 hold the address words and the length and flag follow.
    std::vector<Rec> want = {
        {0x1c, {}},
        {0x2000000c9, {"22", n(code)}},
        {0x804000000ca, {"0", "0", n(0xe0000010u), "s:vrf-red"}},
        {0xf000600000011, cat(addr_words(addr), {"64", "1"})},
        {0x1e00060000001d, cat(cat({n(0xe0000000u)}, addr_words(addr)), {"1"})},
        {0x10000002b, {n(~0ull)}},
        {0x200000057, {"1", "2"}},
        {0x101000000df, {"s:undefined symbol: ip_static_pd_capabilities_init"}},
    };
    EXPECT_EQ(got, want);

    // Laying the four words side by side gives the address back; the IPv4
    // build carries it whole in the first word and zeros after it.
    ASSERT_EQ(got.size(), want.size());
    uint32_t words[4];
    for (int i = 0; i < 4; i++)
        words[i] = (uint32_t)std::stoull(got[3].slots[i]);
    EXPECT_EQ(memcmp(words, addr.bytes, IP_STATIC_ADDR_LEN), 0);
#ifdef IP_STATIC_IPV4
    EXPECT_EQ(got[3].slots[1] + got[3].slots[2] + got[3].slots[3], "000");
#endif
}

TEST_F(TraceWriterTest, RecordsAlwaysCarryTheIdsSlotCount)
{
    const ip_static_addr_td addr = parse_addr(kAddrText);
    auto got = written_by_child([&] {
        ip_static_trace(30, 0xe0000000u);               // six values missing
        ip_static_trace(25, 1, 2);                      // no slots: values dropped
        ip_static_trace(66, 0xe0000000u, -1);           // a number where the id has a string
        ip_static_trace(66, 0xe0000000u, "Gi0/1", &addr, 64);  // an address into a string slot
        ip_static_trace(13, "oops");                    // a text where the id has a number
        ip_static_trace(17, &addr);                     // length and flag missing
        ip_static_trace(116, 2, 0x43758400u, 0x55u);    // the context has its own slot
        ip_static_trace(11, (const char *)nullptr);
    });
    auto n = [](uint64_t v) { return std::to_string(v); };
    std::vector<Rec> want = {
        {0x1e00070000001e, {n(0xe0000000u), "0", "0", "0", "0", "0", "0"}},
        {0x19, {}},
        {0x60400000042, {n(0xe0000000u), "s:ffffffffffffffff", "s:", "0"}},
        {0x60400000042, {n(0xe0000000u), "s:Gi0/1", std::string("s:") + kAddrText, "64"}},
        {0x10000000d, {"0"}},
        {0xf000600000011, cat(addr_words(addr), {"0", "0"})},
        {0x300000074, {"2", n(0x43758400u), n(0x55u)}},
        {0x1010000000b, {"s:"}},
    };
    EXPECT_EQ(got, want);
}

TEST_F(TraceWriterTest, UnknownNumbersAndAMissingBufferWriteNothing)
{
    ip_static_tlog = nullptr;
    ip_static_trace(28);  // before the buffer exists
    EXPECT_EQ(ip_static_trace_unknown_count(), 0u);
    ASSERT_EQ(tlog_init2("local/" IP_STATIC_AFI_NAME, 0, 0, 100, 0, 0, &ip_static_tlog), 0);
    ip_static_trace(68, 1);
    ip_static_trace(252);
    ip_static_trace(1000000, "x");
    ip_static_trace(27);
    // 68, 252 and 1000000 are not in the catalogue and are counted. Message 27 is known, so it is
    // the single record found below.
    EXPECT_EQ(ip_static_trace_unknown_count(), 3u);
    EXPECT_EQ(read_all("local/" IP_STATIC_AFI_NAME), (std::vector<Rec>{{0x1b, {}}}));
    tlog_close(ip_static_tlog);
    ip_static_tlog = nullptr;
}

// ---- time base --------------------------------------------------------------

uint64_t realtime_ns()
{
    // This is the system's own clock, which the shifts set in the tests do not change, so the
    // comparisons add the shift themselves.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t)ts.tv_sec * SEC + (uint64_t)ts.tv_nsec;
}

int64_t diff(uint64_t a, uint64_t b)
{
    // The unsigned difference wraps and the cast makes it signed again: 5 - 7 gives -2.
    return (int64_t)(a - b);
}

TEST(TimeBase, OffsetMovesOnlyWhenTheClocksDriftMoreThanTwoSeconds)
{
    sr_clock_use_virtual(1000 * SEC);
    EXPECT_EQ(ip_static_get_time(5), 5u);  // no offset before start-up
    EXPECT_EQ(ip_static_get_stamp(), 1000 * SEC);

    ip_static_set_initial_time();
    uint64_t first = ip_static_get_time(1000 * SEC);
    // The tenth of a second allows for the time that passes between the two clock reads.
    EXPECT_LT(std::abs(diff(first, realtime_ns())), (int64_t)SEC / 10);

    // A shift replaces the previous one, while advances add up, so the process clock stays 1.9 s
    // ahead from the third step on. Then 3.8 - 1.9 = 1.9 s is tolerated and 4.1 - 1.9 = 2.2 s is
    // taken over. The last step gives 2.0 - 1.9 = 0.1 s, which is 2.1 s below 2.2 and moves the
    // offset again.
    struct {
        int64_t realtime_shift_ns;
        uint64_t advance_ns;
        bool moves;
    } steps[] = {
        {1900000000, 0, false},   // the wall clock jumps 1.9 s ahead
        {-1900000000, 0, false},  // or behind
        {0, 1900000000, false},   // the process clock runs 1.9 s ahead of it
        {3800000000, 0, false},   // both ahead: 1.9 s apart
        {4100000000, 0, true},    // 2.2 s apart: the offset moves
        {2000000000, 0, true},    // 2.1 s back from there
    };
    // Converting the same stamp each time means that a changed result can come only from a changed
    // offset.
    uint64_t stamp = 1000 * SEC;
    for (const auto &s : steps) {
        uint64_t before = ip_static_get_time(stamp);
        sr_clock_set_realtime_offset_ns(s.realtime_shift_ns);
        sr_clock_advance_ns(s.advance_ns);
        ip_static_set_initial_time();
        SCOPED_TRACE(std::to_string(s.realtime_shift_ns) + " " + std::to_string(s.advance_ns));
        if (s.moves) {
            // Now a fresh stamp reads as the shifted wall clock.
            EXPECT_LT(std::abs(diff(ip_static_get_time(ip_static_get_stamp()), realtime_ns() + s.realtime_shift_ns)),
                      (int64_t)SEC / 10);
        } else {
            EXPECT_EQ(ip_static_get_time(stamp), before);
        }
    }

    // A failing clock read leaves the offset as it is.
    uint64_t kept = ip_static_get_time(stamp);
    // A shift of 50 s would move the offset if the clock could be read, so an unchanged result
    // shows that the failed read was noticed.
    sr_clock_set_realtime_offset_ns(50 * (int64_t)SEC);
    sr_clock_fail_realtime(1);
    ip_static_set_initial_time();
    EXPECT_EQ(ip_static_get_time(stamp), kept);
}

// ---- event-history classes ----------------------------------------------------

TEST(EvtHistClasses, EachRecordKindHasItsClassAndEvents)
{
    // The handle is listed by address because init sets it, and its value is read only after that
    // call.
    struct {
        ekkono (*init)(void);
        evt_hist_class_t **handle;
        const char *name, *create, *del;
    } kinds[] = {
        {ip_static_idb_evt_hist_init, &ip_static_idb_events, "IP-STATIC-IDB-CLASS", "idb-create", "idb-delete"},
        {ip_static_tdb_evt_hist_init, &ip_static_tdb_events, "IP-STATIC-TDB-CLASS", "tdb-create", "tdb-delete"},
        {ip_static_nhdb_evt_hist_init, &ip_static_nhdb_events, "IP-STATIC-NHDB-CLASS", "nhdb-create",
         "nhdb-delete"},
        {ip_static_topo_evt_hist_init, &ip_static_topo_events, "IP-STATIC-TOPO-CLASS", "topo-create",
         "topo-delete"},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(k.init(), 0u);
        ASSERT_NE(*k.handle, nullptr);
        evt_hist_area_t area = {};
        // Event 1 is the creation and event 2 the deletion, added in turn for i = 0 to 16. The
        // area keeps 16 entries, so the creation at i = 0 is pushed out. Reading from oldest to
        // newest then starts with the deletion of i = 1 and ends with the creation of i = 16.
        for (int i = 0; i < 17; i++)
            ip_lib_evt_hist_add(*k.handle, &area, i % 2 == 0 ? 1 : 2);
        evt_hist_info info;
        ASSERT_EQ(evt_hist_fill_evt_hist_info(*k.handle, &area, &info), 0u);
        EXPECT_STREQ(info.evt_class_name, k.name);
        ASSERT_EQ(info.evt_entry.evt_entry_len, 16u);
        EXPECT_STREQ(info.evt_entry.evt_entry_val[0].evt_name, k.del);
        EXPECT_STREQ(info.evt_entry.evt_entry_val[15].evt_name, k.create);
        // Releases what the fill call allocated inside info, so it has to come after the last
        // check that reads the names.
        evt_hist_free_evt_hist_info_elements(&info);
    }
}

}  // namespace
