// The IPv4 address and MAC address attributes driven through the framework:
// "pfxmatch" with its host-bit check and length ranges, the prefix
// conversion both families use, "macaddrmatch" over a list, and the texts
// both read and print.
#include <arpa/inet.h>
#include <string.h>

#include "policy_fixture.h"

namespace {

using namespace policy_test;

// A route record: the IPv4 address at byte 4, its length at byte 9, a MAC
// address the client hands over with the length it claims.
struct route {
    // The framework reads address and length by byte offset, so member order and sizes matter. All
    // members up to length are bytes and need no padding: 4 + 4 + 1 puts length at 9. A member
    // added before it would need new offsets in the nexthop descriptor.
    uint8_t pad[4] = {};
    uint8_t address[4] = {};
    uint8_t filler = 0;
    uint8_t length = 0;
    uint8_t mac[6] = {};
    uint8_t mac_length = 6;
    bool has_mac = true;
};

route v4(const char *addr, uint8_t len)
{
    route r;
    EXPECT_EQ(inet_pton(AF_INET, addr, r.address), 1);
    r.length = len;
    return r;
}

// Takes at most 6 bytes, the size of the record's array. length is only what the client claims and
// need not agree with the number of bytes given.
route mac(std::initializer_list<uint8_t> bytes, uint8_t length = 6)
{
    route r;
    size_t i = 0;
    for (uint8_t b : bytes)
        r.mac[i++] = b;
    r.mac_length = length;
    return r;
}

// The callback the "mac" attribute uses to fetch an address. It copies all 6 bytes whatever length
// is claimed, which lets tests claim 200 or 3 without reading outside the record. Without an
// address it returns before touching *v.
ekkono get_mac(void *, const void *record, shared_oraa_mac_address_td *v)
{
    auto r = static_cast<const route *>(record);
    if (!r->has_mac)
        return ORAA_PLAIN_NOT_PRESENT;
    memcpy(v->bytes, r->mac, 6);
    v->length = r->mac_length;
    return 0;
}

struct AddrTest : PolicyTest {
    // The offsets 4 and 9 must match the layout of route.
    shared_oraa_ipv4_desc_td nexthop{"nexthop", 4, 9};
    shared_oraa_mac_address_desc_td hw{"mac", get_mac};
    // The segment lists hold pointers into these strings, so they have to outlive the call that
    // builds a statement.
    std::vector<std::string> markers;

    void SetUp() override
    {
        // The base creates fw and must run before the attributes are registered on it.
        PolicyTest::SetUp();
        ASSERT_EQ(shared_oraa_ipv4_base_init(fw, err, sizeof(err), &nexthop), 0u) << err;
        // The list of locations ends at the null pointer.
        const char *cmp[] = {"import", "export", nullptr};
        ASSERT_EQ(shared_oraa_mac_address_base_init(fw, err, sizeof(err), &hw, cmp, nullptr, nullptr, nullptr), 0u)
            << err;
    }
    rpat_stmt_t *macs(const std::vector<const char *> &values)
    {
        return build("mac", RPAT_OP_CMP, "macaddrmatch", one_value_segments(values, markers));
    }
};

TEST_F(AddrTest, PfxmatchVerifiesHostBitsAndLengths)
{
    // The array exists to get a null in the middle of a parameter list: the last case copies it
    // through the vector's iterator-range constructor.
    const char *null_len[] = {"10.0.0.0", nullptr, "8", "8"};
    struct {
        std::vector<const char *> params;
        ekkono code;
        const char *text;
    } cases[] = {
        {{"10.0.0.0", "8", "16", "24"}, 0, nullptr},
        {{"10.16.0.0", "12", "12", "32"}, 0, nullptr},
        {{"10.17.0.0", "12", "12", "32"}, code(15), "Invalid prefix: Bits set outside of mask."},
        // Only the last stored byte is examined: 10.1.0.0/8 stores one byte.
        {{"10.1.0.0", "8", "8", "32"}, 0, nullptr},
        {{"10.0.0.0", "33", "8", "32"}, code(8), "Invalid prefix match parameters."},
        {{"10.0.0.0", "8", "24", "16"}, code(8), "Invalid prefix match parameters."},
        {{"10.0.0.256", "8", "8", "8"}, code(6), "Invalid prefix match parameters."},
        {{"10.0.0.0", "8", "8"}, code(4), "Requires exactly four paramters."},
        {{null_len, null_len + 4}, code(13), "Does not (yet) substitute for variables."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params[0]);
        verdict v = verify("nexthop", RPAT_OP_CMP, "pfxmatch", c.params);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.has_text, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(v.text, c.text);
        }
    }
}

TEST_F(AddrTest, PfxmatchComparesLeadingBitsWithinTheRange)
{
    struct {
        std::vector<const char *> spec;
        const char *addr;
        uint8_t len;
        uint32_t expected;
    } cases[] = {
        {{"10.0.0.0", "8", "16", "24"}, "10.1.0.0", 16, 1},
        {{"10.0.0.0", "8", "16", "24"}, "10.1.2.128", 25, 0},
        {{"10.0.0.0", "8", "16", "24"}, "10.0.0.0", 8, 0},
        {{"10.1.0.0", "8", "8", "32"}, "10.200.0.0", 16, 1},
        {{"10.1.0.0", "8", "8", "32"}, "11.0.0.0", 16, 0},
        {{"10.16.0.0", "12", "12", "32"}, "10.31.0.0", 16, 1},
        {{"10.16.0.0", "12", "12", "32"}, "10.32.0.0", 16, 0},
        // A length above the family's maximum, unverified: the context
        // keeps at most the 4 address bytes.
        {{"10.1.2.3", "4294967295", "0", "32"}, "10.1.2.3", 32, 1},
        {{"10.1.2.3", "200", "0", "32"}, "10.1.2.4", 32, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.spec[0]) + "/" + c.spec[1] + " vs " + c.addr);
        // build skips verification, which is how the oversized lengths reach the construct step at
        // all.
        rpat_stmt_t *s = build("nexthop", RPAT_OP_CMP, "pfxmatch", c.spec);
        ASSERT_NE(s, nullptr);
        route r = v4(c.addr, c.len);
        EXPECT_EQ(eval(s, &r), c.expected);
        rpat_stmt_free(s);
    }
}

TEST_F(AddrTest, PrefixConversionOfBothFamilies)
{
    shared_oraa_ipv4_match_ctx_td *ctx = nullptr;
    // The fifth argument is the family: 7 is refused, 2 takes the IPv4 text and 10 the IPv6 text.
    // With 1 as the sixth argument a length of 129 is refused, with 0 even 300 passes.
    EXPECT_EQ(shared_oraa_pfxmatch_cvt_string("10.0.0.0", "8", "8", "8", 7, 1, &ctx), code(1));
    EXPECT_EQ(shared_oraa_pfxmatch_cvt_string("2001:db8::", "129", "0", "128", 10, 1, &ctx), code(8));
    ASSERT_EQ(shared_oraa_pfxmatch_cvt_string("2001:db8:ff::", "300", "0", "128", 10, 0, &ctx), 0u);
    // 2001:db8:ff:: starts with the bytes 20 01 0d b8 00 ff, so the group "ff" fills bytes 4 and
    // 5.
    EXPECT_EQ(ctx->address[4], 0x00);
    EXPECT_EQ(ctx->address[5], 0xFF);
    // The length is kept in one byte, so 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(ctx->length, static_cast<uint8_t>(300));
    // The caller owns the context and frees it before the same pointer receives the next one.
    free(ctx);
    ASSERT_EQ(shared_oraa_pfxmatch_cvt_string("10.1.2.3", "24", "24", "32", 2, 1, &ctx), 0u);
    EXPECT_EQ(ctx->ge, 24);
    EXPECT_EQ(ctx->le, 32);
    EXPECT_EQ(ctx->address[2], 2);
    free(ctx);
    const uint8_t bytes[] = {10, 16, 0, 0};
    // At 12 bits the second byte, 16 or 0x10, has its low 4 bits clear. At 11 bits the low 5 count
    // as host bits and 0x10 is among them. With only 1 byte stored the second is not looked at, so
    // 10 bits pass.
    EXPECT_EQ(shared_oraa_ip_check_prefix(bytes, 4, 12), 0u);
    EXPECT_EQ(shared_oraa_ip_check_prefix(bytes, 4, 11), code(15));
    EXPECT_EQ(shared_oraa_ip_check_prefix(bytes, 1, 10), 0u);
}

TEST_F(AddrTest, Ipv4PrintAndCompare)
{
    route a = v4("10.0.0.0", 8), b = v4("10.0.0.0", 16), c = v4("10.1.0.0", 8), d = v4("10.2.0.0", 8);
    EXPECT_EQ(print("nexthop", &a), "10.0.0.0/8");
    EXPECT_EQ(print("nexthop", nullptr), "<<no destination prefix>>");
    // Starting at 9, a value neither result uses, shows that the comparison wrote its answer.
    uint32_t eq = 9;
    EXPECT_EQ(rpat_fw_base_cmp(fw, "nexthop", &a, &b, &eq), 0u);
    EXPECT_EQ(eq, 0u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "nexthop", &c, &d, &eq), 0u);
    EXPECT_EQ(eq, 1u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "nexthop", &c, nullptr, &eq), code(7));
}

TEST(MacText, ReadAndPrint)
{
    struct {
        const char *text;
        uint8_t bytes[6];
    } cases[] = {
        {"0011.2233.4455", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"0011.2233", {0x00, 0x11, 0x22, 0x33, 0xAA, 0xAA}},
        {"0011.22.4455", {0x00, 0x11, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"zzzz.0000.0000", {0xEF, 0xEF, 0x00, 0x00, 0x00, 0x00}},
        {"0011.2233.4455.6677", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"AbCd.eF01.2345", {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t b[6];
        // Bytes the reader leaves alone stay 0xAA, which is how the table tells untouched bytes
        // from zeros.
        memset(b, 0xAA, sizeof(b));
        EXPECT_EQ(shared_oraa_cvt_string_to_mac_address(c.text, b), 0u);
        EXPECT_EQ(memcmp(b, c.bytes, 6), 0);
    }
    EXPECT_EQ(shared_oraa_cvt_string_to_mac_address(nullptr, nullptr), code(5));
    const uint8_t b[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    struct {
        uint32_t count;
        const char *text;
    } prints[] = {{6, "0011.2233.4455"}, {0, ""}, {3, "0011.22"}, {200, "0011.2233.4455"}};
    for (const auto &p : prints) {
        char *t = shared_oraa_cvt_mac_address_to_string(b, p.count);
        EXPECT_STREQ(t, p.text) << p.count;
        // Each text is allocated for the caller, the empty one included.
        free(t);
    }
    EXPECT_EQ(HextoInt('f'), 15u);
    EXPECT_EQ(HextoInt('G'), 0xFFFFFFFFu);
}

TEST_F(AddrTest, MacMatchesAnyAddressOfItsList)
{
    rpat_stmt_t *s = macs({"0011.2233.4455", "aaaa.bbbb.cccc"});
    ASSERT_NE(s, nullptr);
    route first = mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), second = mac({0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC}),
          other = mac({0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCD}), none;
    none.has_mac = false;
    EXPECT_EQ(eval(s, &first), 1u);
    EXPECT_EQ(eval(s, &second), 1u);
    EXPECT_EQ(eval(s, &other), 0u);
    // A missing address is a plain non-match here: eval also requires that the evaluation reports
    // no error.
    EXPECT_EQ(eval(s, &none), 0u);
    // A length the client claims beyond 6 compares the 6 bytes there are.
    route claims_more = mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 200);
    EXPECT_EQ(eval(s, &claims_more), 1u);
    // Only the 3 claimed bytes are compared; 00 11 22 agrees with the first entry and the 0x99
    // bytes play no part.
    route claims_less = mac({0x00, 0x11, 0x22, 0x99, 0x99, 0x99}, 3);
    EXPECT_EQ(eval(s, &claims_less), 1u);

    EXPECT_EQ(print("mac", &first), "0011.2233.4455");
    EXPECT_EQ(print("mac", &none), "<<no mac address>>");
    EXPECT_EQ(print("mac", nullptr), "<<no route>>");
    EXPECT_EQ(print("mac", &claims_more), "0011.2233.4455");
    uint32_t eq = 9;
    // Claimed lengths of 6 and 200 compare equal, since both stand for the same 6 bytes.
    EXPECT_EQ(rpat_fw_base_cmp(fw, "mac", &first, &claims_more, &eq), 0u);
    EXPECT_EQ(eq, 1u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "mac", &first, &other, &eq), 0u);
    EXPECT_EQ(eq, 0u);
    // Unlike evaluation, the base comparison hands on the callback's "not present" code.
    EXPECT_EQ(rpat_fw_base_cmp(fw, "mac", &first, &none, &eq), ORAA_PLAIN_NOT_PRESENT);
}

TEST_F(AddrTest, MacListsThatDoNotVerify)
{
    EXPECT_EQ(verify("mac", RPAT_OP_CMP, "macaddrmatch", {"arg0:1", "0011.2233.4455"}).code, 0u);
    // The second segment is well formed but carries two values where one is wanted, so this is a
    // mismatch. "arg0:3" below promises three strings and only one follows, which makes the list
    // itself malformed.
    verdict v = verify("mac", RPAT_OP_CMP, "macaddrmatch", {"arg0:1", "0011.2233.4455", "arg1:2", "a", "b"});
    EXPECT_EQ(v.code, ORAA_PLAIN_PARAM_MISMATCH);
    EXPECT_EQ(v.text, "Parameter mismatch.");
    v = verify("mac", RPAT_OP_CMP, "macaddrmatch", {"arg0:3", "a"});
    EXPECT_EQ(v.code, code(6));
    EXPECT_EQ(v.text, "Internal error: malformed parameters");
    v = verify("mac", RPAT_OP_CMP, "macaddrmatch", {"arg0:1", nullptr});
    EXPECT_EQ(v.code, code(5));
    EXPECT_FALSE(v.has_text);
    ekkono rc;
    // Construct checks the list again and returns the same code, so skipping verification does not
    // let it through.
    EXPECT_EQ(build("mac", RPAT_OP_CMP, "macaddrmatch", {"arg0:1", "0011.2233.4455", "arg1:2", "a", "b"}, &rc),
              nullptr);
    EXPECT_EQ(rc, ORAA_PLAIN_PARAM_MISMATCH);
    // A framework failure after the list was built frees list and context.
    rpat_fail_call(RPAT_CALL_CMP_INSTANCE_CMP, 0, 0x4000ABCDu);
    // Both addresses are valid, so the list is complete when the framework refuses the instance.
    // The fixture's TearDown then counts argument lists left live or freed twice.
    EXPECT_EQ(build("mac", RPAT_OP_CMP, "macaddrmatch", one_value_segments({"0011.2233.4455", "aaaa.bbbb.cccc"}, markers),
                    &rc),
              nullptr);
    EXPECT_EQ(rc, 0x4000ABCDu);
}

}  // namespace
