// The trace decoder against the catalogue: every id renders, unknown ids are
// refused, and the rows' conversions stay inside the slots their ids carry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "ip_static_common.h"
#include "ip_static_show.h"
#include "ip_static_trace_catalogue.h"

namespace {

// Slots past the end of the list stay zero, and tests rely on that for values they don't set. The
// list must not hold more values than the record has slots, as the copy does not check.
tlog_record_t record(uint64_t id, std::initializer_list<uint64_t> slots = {})
{
    tlog_record_t r{};
    r.id = id;
    unsigned i = 0;
    for (uint64_t v : slots)
        r.slots[i++] = v;
    return r;
}

// Fills the buffer with Z first, so a decoder that wrote nothing or left out its terminator would
// show up as trailing Zs in the compared line. The NUL in the last byte bounds the string built
// from the buffer even then.
std::string decode(const tlog_record_t &r, int *rc = nullptr)
{
    char buf[512];
    memset(buf, 'Z', sizeof(buf));
    buf[sizeof(buf) - 1] = '\0';
    int res = ip_static_show_trace_decode(&r, nullptr, buf, sizeof(buf));
    if (rc != nullptr)
        *rc = res;
    return buf;
}

// The slot carries the pointer itself, not the characters, so the text must outlive every decode
// of the record. String literals and static arrays meet that.
uint64_t text_slot(const char *s)
{
    return (uint64_t)(uintptr_t)s;
}

// The address words of an address as the writer lays them out.
void put_address(tlog_record_t *r, unsigned from, const char *text)
{
    ip_static_addr_td a{};
#ifdef IP_STATIC_IPV4
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on. The macro also needs a void function, which is why the record is filled through a
    // pointer.
    ASSERT_EQ(inet_pton(AF_INET, text, a.bytes), 1);
    uint32_t w;
    memcpy(&w, a.bytes, 4);
    r->slots[from] = w;
#else
    ASSERT_EQ(inet_pton(AF_INET6, text, a.bytes), 1);
    // Takes four consecutive slots: from = 2 fills slots 2 to 5.
    for (unsigned i = 0; i < 4; i++) {
        uint32_t w;
        memcpy(&w, a.bytes + 4 * i, 4);
        r->slots[from + i] = w;
    }
#endif
}

TEST(ShowTrace, EveryCatalogueIdDecodes)
{
    ASSERT_EQ(ip_static_trace_catalogue_size, 223u);
    static const char empty[] = "";
    for (size_t i = 0; i < ip_static_trace_catalogue_size; i++) {
        const ip_static_trace_msg &m = ip_static_trace_catalogue[i];
        tlog_record_t r = record(m.id);
        // record() left these slots zero, which as a string would be a null pointer. Bit s of the
        // mask stands for slot s, so each flagged slot gets a real terminated string.
        for (unsigned s = 0; s < TLOG_SLOTS; s++)
            if (TLOG_ID_STRMASK(m.id) & (1u << s))
                r.slots[s] = text_slot(empty);
        int rc = -2;
        std::string line = decode(r, &rc);
        EXPECT_EQ(rc, 0) << "message " << m.number;
        // No conversion is left unrendered.
        EXPECT_EQ(line.find("%l"), std::string::npos) << "message " << m.number << ": " << line;
    }
}

TEST(ShowTrace, UnknownIdsAreRefusedAndLeaveTheBuffer)
{
    const ip_static_trace_msg *m19 = ip_static_trace_catalogue_find(19);
    ASSERT_NE(m19, nullptr);
    // The third id flips bit 32 of message 19's id, giving 0x3d010600000013. Its low 32 bits still
    // read 19, so a lookup by those bits alone would wrongly accept it.
    const uint64_t ids[] = {68, 252, (uint64_t)m19->id ^ (1ull << 32), 0xffffffffffffffffull};
    for (uint64_t id : ids) {
        char buf[16] = "untouched";
        tlog_record_t r = record(id);
        EXPECT_EQ(ip_static_show_trace_decode(&r, nullptr, buf, sizeof(buf)), -1) << std::hex << id;
        EXPECT_STREQ(buf, "untouched");
    }
}

TEST(ShowTrace, ConversionsStayInsideTheSlotsOfTheirIds)
{
    for (size_t i = 0; i < ip_static_trace_catalogue_size; i++) {
        const ip_static_trace_msg &m = ip_static_trace_catalogue[i];
        unsigned n = TLOG_ID_NSLOTS(m.id);
        unsigned strs = TLOG_ID_STRMASK(m.id);
        // A slot that is a string is never an address word, whatever the id's mask says.
        unsigned words = TLOG_ID_ADDRMASK(m.id) & ~strs;
        for (unsigned f = 0; f < m.nforms; f++) {
            const ip_static_trace_form &form = m.forms[f];
            // A negative when_slot names no slot; cast to unsigned it would become huge and fail
            // the bound.
            if (form.when_slot >= 0) {
                EXPECT_LT((unsigned)form.when_slot, n) << "message " << m.number;
            }
            for (unsigned c = 0; c < form.nconvs; c++) {
                const ip_static_trace_conv &cv = form.convs[c];
                if (cv.kind == IP_STATIC_TRACE_CONV_LITERAL)
                    continue;
                EXPECT_LT(cv.slot, n) << "message " << m.number << " conversion " << c;
                if (cv.kind == IP_STATIC_TRACE_CONV_ADDRESS) {
#ifdef IP_STATIC_IPV4
                    unsigned span = 1;
#else
                    unsigned span = 4;
#endif
                    for (unsigned w = 0; w < span; w++) {
                        EXPECT_TRUE(words & (1u << (cv.slot + w))) << "message " << m.number << " word " << w;
                    }
                }
                // These two kinds read a second slot, so that index needs its own bound.
                if (cv.kind == IP_STATIC_TRACE_CONV_SUM || cv.kind == IP_STATIC_TRACE_CONV_DIFFERENCE) {
                    EXPECT_LT(cv.other, n) << "message " << m.number;
                }
            }
        }
    }
}

TEST(ShowTrace, PrimaryAddressFormsAndStringOverAddressWord)
{
    const ip_static_trace_msg *m = ip_static_trace_catalogue_find(19);
    ASSERT_NE(m, nullptr);
    // The slot positions below are written for this exact id, so a changed layout stops the test
    // here.
    ASSERT_EQ(m->id, 0x3d010700000013ull);
    tlog_record_t r = record(m->id, {text_slot("eth0"), 0});
    EXPECT_EQ(decode(r), "IFDB: Primary address not found for interface eth0");
    // Slot 1 selects the form: zero gave the "not found" line, one gives the address line.
    r.slots[1] = 1;
#ifdef IP_STATIC_IPV4
    put_address(&r, 2, "10.1.2.3");
    r.slots[6] = 24;
    EXPECT_EQ(decode(r), "IFDB: Primary address is 10.1.2.3/24 for interface eth0");
#else
    put_address(&r, 2, "2001:db8::1");
    // The prefix length sits in slot 6 in both builds; the IPv4 build leaves slots 3 to 5 zero.
    r.slots[6] = 64;
    EXPECT_EQ(decode(r), "IFDB: Primary address is 2001:db8::1/64 for interface eth0");
#endif
}

TEST(ShowTrace, SelectorsFlagsAndReasons)
{
    struct {
        uint64_t id;
        std::initializer_list<uint64_t> slots;
        const char *line;
    } cases[] = {
        {0x200000018, {1, 2}, "MAIN: Received node role change notification - was ACTIVE, now STANDBY"},
        {0x200000018, {0, 7}, "MAIN: Received node role change notification - was UNKNOWN, now UNKNOWN"},
        {0x2000000c9, {24, 5}, ""},
        {0x2000000c9, {17, 5}, "NOTIF: Queue size received is 5"},
        {0x15, {}, ""},
        {0x20000004d, {99, 0}, "TOPO: ??? 0x0 "},
        {0x4000000e2, {1, 3, 2, 1},
         "NHDB : ip_static_topology_path_insert : Add a entry for next-hop, Increasing count from 3 to 5"},
        {0x4000000e2, {0, 3, 2, 2},
         "NHDB : ip_static_topology_path_delete : Delete a entry for next-hop, Decreasing count from 3 to 1"},
        {0x10000001a, {0}, "MAIN: Beginning Process Manager Initialization"},
        {0x100000020, {0x21000000}, "NHDB: Tbl:0x21000000; Initializing next-hops tree"},
    };
    for (const auto &c : cases) {
        tlog_record_t r = record(c.id, c.slots);
        int rc = -2;
        std::string line = decode(r, &rc);
        EXPECT_EQ(rc, 0) << std::hex << c.id;
        // Only the start of this row's line is compared; rfind from position 0 matches solely at
        // the beginning.
        if (strncmp(c.line, "TOPO: ???", 9) == 0) {
            EXPECT_EQ(line.rfind("TOPO: ??? 0x0 ", 0), 0u) << line;
        } else {
            EXPECT_EQ(line, c.line) << std::hex << c.id;
        }
    }
    // The error-text conversion renders the code's text.
    tlog_record_t r = record(0x2000000c9, {22, 0});
    EXPECT_EQ(decode(r).rfind("INIT: ip_static_vtr_c_init failed ", 0), 0u);
}

TEST(ShowTrace, AddressesInTheSlotsOrder)
{
    // "NHDB: Tbl:0x%lx; Next-hop %s now resolved to 0x%lx by %s": an address
    // between integers, taken from the slots in order.
    tlog_record_t r = record(0x1e00070000001e, {0x21000000});
#ifdef IP_STATIC_IPV4
    put_address(&r, 1, "192.0.2.1");
    const char *want = "NHDB: Tbl:0x21000000; Next-hop 192.0.2.1 now resolved to 0x40 by RIB";
#else
    // The four 32-bit words all differ, so words read in the wrong order would change the text.
    put_address(&r, 1, "2001:db8:0:1:2:3:4:5");
    const char *want = "NHDB: Tbl:0x21000000; Next-hop 2001:db8:0:1:2:3:4:5 now resolved to 0x40 by RIB";
#endif
    r.slots[5] = 0x40;
    r.slots[6] = 1;
    EXPECT_EQ(decode(r), want);
    // A short buffer cuts the line and keeps it terminated.
    char small[10];
    // Ten bytes hold nine characters and the terminator, and a cut line still returns 0.
    EXPECT_EQ(ip_static_show_trace_decode(&r, nullptr, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "NHDB: Tbl");
}

}  // namespace
