// The attributes whose constants are names the client defines: the
// enumeration (a keyword table), the bit-masked value and the 64-bit flags
// (the client's conversion and print functions), driven through the
// framework.
#include <stdio.h>
#include <string.h>

#include "policy_fixture.h"

namespace {

using namespace policy_test;

// Route record: words[0] the enumeration, words[1] a bit-masked value,
// words[2] its presence word; flags at byte 16.
struct route {
    // Four 32-bit words fill bytes 0 to 15, which puts flags at byte 16, the offset given in the
    // flags descriptor. A change to this layout must be carried over to the descriptors in
    // NamedTest.
    uint32_t words[4];
    uint64_t flags;
};

// The repeats are deliberate. "static" and "Static" differ only in case, so a keyword lookup
// ignoring case must stop at value 1; "connected" and "direct" share value 2, so printing 2 must
// give "connected".
const shared_oraa_enum_keyword_td protocols[] = {
    {1, "static"}, {2, "connected"}, {2, "direct"}, {3, "Static"}, {0, nullptr},
};

// The client's functions of the bit-masked value: decimal numbers below
// 1000; "bad" is refused with the client's own code.
constexpr ekkono client_refusal = 0x4000BEEFu;

// Counts its calls through ctx, which lets a test see that the descriptor's context pointer
// arrives here.
ekkono tag_convert(const char *text, void *ctx, int check, uint32_t *value)
{
    (*static_cast<int *>(ctx))++;
    if (text == nullptr || strcmp(text, "bad") == 0)
        return client_refusal;
    uint32_t v = static_cast<uint32_t>(strtoul(text, nullptr, 10));
    // The limit holds only in check mode: "1000" is refused with check set and converts to 1000
    // without it.
    if (check && v >= 1000)
        return client_refusal;
    if (value != nullptr)
        *value = v;
    return 0;
}

// Receives the whole route record and picks the word itself, unlike flag_print below, which is
// given the address of the flags.
char *tag_print(void *, const void *record, void *)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "tag %u", static_cast<const route *>(record)->words[1]);
    return strdup(buf);
}

// The client's functions of the flags: a mask in any base; "bad" refused.
ekkono flag_convert(const char *text, void *, uint64_t *mask, void *fourth)
{
    // A fourth argument that is not null is refused, so each successful conversion also shows that
    // the library passes null there.
    if (text == nullptr || strcmp(text, "bad") == 0 || fourth != nullptr)
        return client_refusal;
    // Base 0 reads the prefix, so "0x3" and "3" give the same mask.
    if (mask != nullptr)
        *mask = strtoull(text, nullptr, 0);
    return 0;
}

char *flag_print(void *, const void *word, const shared_oraa_flag64_desc_td *)
{
    uint64_t flags;
    // Copied bytewise, so nothing is assumed about the alignment or type behind the pointer.
    memcpy(&flags, word, sizeof(flags));
    char buf[32];
    snprintf(buf, sizeof(buf), "flags 0x%llx", static_cast<unsigned long long>(flags));
    return strdup(buf);
}

struct NamedTest : PolicyTest {
    int conversions = 0;
    shared_oraa_enum_desc_td protocol{"protocol", 0, protocols};
    // The last three values place the attribute: the value in words[1], the presence word in
    // words[2], and 0x4 as the presence bit.
    shared_oraa_bitmasked_desc_td tag{"tag", &conversions, tag_print, tag_convert, 1, 2, 0x4};
    shared_oraa_flag64_desc_td flags{"flags", nullptr, flag_print, flag_convert, 16, 0};
    static constexpr const char *cmp[] = {"import", "export", nullptr};
    static constexpr const char *set_list[] = {"export", nullptr};

    void SetUp() override
    {
        PolicyTest::SetUp();
        ASSERT_EQ(shared_oraa_enum_base_init_v2(fw, err, sizeof(err), &protocol, cmp, set_list, cmp, nullptr), 0u) << err;
        ASSERT_EQ(shared_oraa_bitmasked_base_init_v2(fw, err, sizeof(err), &tag, cmp, set_list, cmp, nullptr), 0u) << err;
        // Only the set list is given, as the flags offer neither comparisons nor a retriever.
        ASSERT_EQ(shared_oraa_flag64_base_init_v2(fw, err, sizeof(err), &flags, nullptr, set_list, nullptr, nullptr), 0u)
            << err;
    }
};

// ---- enumeration ----

TEST_F(NamedTest, EnumerationKeywordsAreCaseInsensitiveAndTheFirstWins)
{
    // A null keyword stands for a variable operand and gets code 5, whereas an unknown name gets
    // code 6 with a text. A null text in a row means that no text may be set at all.
    const struct {
        rpat_op_kind_t kind;
        const char *op;
        const char *keyword;
        ekkono code;
        const char *text;
    } cases[] = {
        {RPAT_OP_CMP, "exact-match", "STATIC", 0, nullptr},
        {RPAT_OP_CMP, "exact-match", "bgp", code(6), "- Type not supported at this attachpoint"},
        {RPAT_OP_CMP, "exact-match", nullptr, code(5), nullptr},
        {RPAT_OP_SET, "assign", "Connected", 0, nullptr},
        {RPAT_OP_SET, "assign", "bgp", code(6), "- Type not supported at this attachpoint"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + (c.keyword != nullptr ? c.keyword : "(variable)"));
        verdict v = verify("protocol", c.kind, c.op, {c.keyword});
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.has_text, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(v.text, c.text);
        }
    }
    verdict two = verify("protocol", RPAT_OP_SET, "assign", {"static", "static"});
    EXPECT_EQ(two.code, code(4));
    EXPECT_EQ(two.text, "Requires exactly one parameter");

    uint32_t value = 0;
    // Called directly because a verdict does not show which value the keyword gave.
    EXPECT_EQ(shared_oraa_enum_cvt_string("sTaTiC", &protocol, nullptr, &value), 0u);
    EXPECT_EQ(value, 1u) << "the first entry of a repeated keyword";

    rpat_stmt_t *eq = build("protocol", RPAT_OP_CMP, "exact-match", {"STATIC"});
    // The two records hold the values of "static" and "Static". Only the one with 1 may match, so
    // the built statement also took the first entry.
    route one = {{1, 0, 0, 0}, 0}, three = {{3, 0, 0, 0}, 0};
    EXPECT_EQ(eval(eq, &one), 1u);
    EXPECT_EQ(eval(eq, &three), 0u);
}

TEST_F(NamedTest, EnumerationAssignPrintAndRetrieve)
{
    // The 9s are markers: "assign" may replace the 7 in words[0] and must leave the neighbouring
    // words alone.
    route r = {{7, 9, 9, 9}, 0};
    rpat_stmt_t *set = build("protocol", RPAT_OP_SET, "assign", {"DIRECT"});
    ASSERT_EQ(rpat_stmt_set(set, &r), 0u);
    EXPECT_EQ(r.words[0], 2u);
    EXPECT_EQ(r.words[1], 9u);
    EXPECT_EQ(print("protocol", &r), "connected") << "the first entry of a repeated value";

    rpat_stmt_t *retr = build("protocol", RPAT_OP_RETRIEVER, nullptr, {});
    ASSERT_NE(retr, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(rpat_stmt_retrieve(retr, &r, &value), 0u);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(verify("protocol", RPAT_OP_RETRIEVER, nullptr, {}).code, 0u);
    // Called directly without arguments the verifier answers code 13, although the framework's
    // verification just above succeeds. The two results are not interchangeable.
    EXPECT_EQ(shared_oraa_enum_retr_veri(0, nullptr, &protocol, nullptr), code(13));

    // The records differ in every word but the first and still compare equal, so the base
    // comparison looks at the enumeration alone.
    route a = {{1, 0, 0, 0}, 0}, b = {{1, 5, 5, 5}, 0};
    uint32_t equal = 0;
    EXPECT_EQ(rpat_fw_base_cmp(fw, "protocol", &a, &b, &equal), 0u);
    EXPECT_EQ(equal, 1u);
}

// Values without a keyword print as a number, the longest of them whole.
TEST_F(NamedTest, UnknownEnumerationValuesPrintWhole)
{
    // The number is printed as signed, so 0x80000000 becomes -2147483648, the longest text with
    // its sign and ten digits.
    const struct {
        uint32_t value;
        const char *text;
    } cases[] = {
        {7, "<< unknown enum 7 >>"},
        {0x7FFFFFFFu, "<< unknown enum 2147483647 >>"},
        {0x80000000u, "<< unknown enum -2147483648 >>"},
        {0xFFFFFFFFu, "<< unknown enum -1 >>"},
    };
    for (const auto &c : cases) {
        route r = {{c.value, 0, 0, 0}, 0};
        EXPECT_EQ(print("protocol", &r), c.text);
    }
    EXPECT_EQ(print("protocol", nullptr), "<<No route?>>");
}

// ---- bit-masked ----

TEST_F(NamedTest, BitmaskedAssignSetsValueAndPresenceBits)
{
    // The presence word starts with a foreign bit. Setting 0x4 on top of 0x1 gives 0x5, so the
    // assignment adds its bit and keeps the others.
    route r = {{0, 0, 0x1, 0}, 0};
    rpat_stmt_t *set = build("tag", RPAT_OP_SET, "assign", {"5"});
    ASSERT_EQ(rpat_stmt_set(set, &r), 0u);
    EXPECT_EQ(r.words[1], 5u);
    EXPECT_EQ(r.words[2], 0x5u);
    EXPECT_EQ(print("tag", &r), "tag 5");

    rpat_stmt_t *eq = build("tag", RPAT_OP_CMP, "exact-match", {"5"});
    EXPECT_EQ(eval(eq, &r), 1u);
    rpat_stmt_t *retr = build("tag", RPAT_OP_RETRIEVER, nullptr, {});
    uint32_t value = 0;
    EXPECT_EQ(rpat_stmt_retrieve(retr, &r, &value), 0u);
    EXPECT_EQ(value, 5u);
}

TEST_F(NamedTest, BitmaskedMatchesAnyAndTheClientsRefusals)
{
    std::vector<std::string> markers;
    // The values are out of order, so a match must not depend on the client giving them sorted.
    auto list = one_value_segments({"10", "30", "20"}, markers);
    EXPECT_EQ(verify("tag", RPAT_OP_CMP, "matches-any", list).code, 0u);
    rpat_stmt_t *any = build("tag", RPAT_OP_CMP, "matches-any", list);
    ASSERT_NE(any, nullptr);
    for (uint32_t v : {10u, 20u, 30u, 15u, 0u}) {
        // The presence word is 0 in these records and 10, 20 and 30 still match, so "matches-any"
        // goes by the value alone.
        route r = {{0, v, 0, 0}, 0};
        EXPECT_EQ(eval(any, &r), v % 10 == 0 && v != 0 ? 1u : 0u) << "value " << v;
    }
    // Each segment must hold exactly one value. Two values under one marker are a mismatch for the
    // verifier and for the constructor alike.
    verdict v = verify("tag", RPAT_OP_CMP, "matches-any", {"arg0:2", "10", "20"});
    EXPECT_EQ(v.code, ORAA_PLAIN_PARAM_MISMATCH);
    EXPECT_EQ(v.text, "Parameter mismatch.");
    ekkono rc;
    EXPECT_EQ(build("tag", RPAT_OP_CMP, "matches-any", {"arg0:2", "10", "20"}, &rc), nullptr);
    EXPECT_EQ(rc, ORAA_PLAIN_PARAM_MISMATCH);

    // A text the client refuses in check mode fails both verifiers with its
    // code; "matches-any" checks each value the same way.
    EXPECT_EQ(verify("tag", RPAT_OP_CMP, "exact-match", {"1000"}).code, client_refusal);
    verdict set = verify("tag", RPAT_OP_SET, "assign", {"bad"});
    EXPECT_EQ(set.code, client_refusal);
    EXPECT_EQ(set.text, "- Type not supported at this attachpoint");
    EXPECT_EQ(verify("tag", RPAT_OP_CMP, "matches-any", one_value_segments({"1", "1000"}, markers)).code,
              client_refusal);
    EXPECT_EQ(build("tag", RPAT_OP_CMP, "matches-any", one_value_segments({"1", "1000"}, markers), &rc), nullptr);
    EXPECT_EQ(rc, client_refusal);
    EXPECT_GT(conversions, 0);
}

// ---- 64-bit flags ----

// Each "assign" keeps the mask it was built with, whatever was built after.
TEST_F(NamedTest, TwoFlagAssignsKeepTheirOwnMasks)
{
    rpat_stmt_t *low = build("flags", RPAT_OP_SET, "assign", {"0x3"});
    rpat_stmt_t *high = build("flags", RPAT_OP_SET, "assign", {"0x100000000"});
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    uint32_t built;
    // The first 32 bits of the built value read 0 although the mask is 0x3, so the mask cannot be
    // taken from there.
    memcpy(&built, rpat_stmt_built(low)[0], sizeof(built));
    EXPECT_EQ(built, 0u);

    route a = {{0, 0, 0, 0}, 0x10}, b = {{0, 0, 0, 0}, 0x10};
    ASSERT_EQ(rpat_stmt_set(low, &a), 0u);
    ASSERT_EQ(rpat_stmt_set(high, &b), 0u);
    // The mask is ORed into the word: 0x10 with 0x3 gives 0x13, and 0x10 with 0x100000000 gives
    // 0x100000010, which needs the full 64 bits.
    EXPECT_EQ(a.flags, 0x13u);
    EXPECT_EQ(b.flags, 0x100000010u);
    ASSERT_EQ(rpat_stmt_set(low, &b), 0u);
    EXPECT_EQ(b.flags, 0x100000013u) << "bits already set stay set";
    EXPECT_EQ(print("flags", &b), "flags 0x100000013");

    // A third statement with the first one's mask shares its kept mask; the
    // first one still works once the other statements are gone.
    rpat_stmt_t *again = build("flags", RPAT_OP_SET, "assign", {"3"});
    rpat_stmt_free(high);
    rpat_stmt_free(again);
    route c = {{0, 0, 0, 0}, 0};
    ASSERT_EQ(rpat_stmt_set(low, &c), 0u);
    EXPECT_EQ(c.flags, 0x3u);
}

TEST_F(NamedTest, FlagVerifierAndPrintOfNoRoute)
{
    verdict two = verify("flags", RPAT_OP_SET, "assign", {"1", "2"});
    EXPECT_EQ(two.code, code(4));
    EXPECT_EQ(two.text, "Requires exactly one parameter");
    verdict bad = verify("flags", RPAT_OP_SET, "assign", {"bad"});
    EXPECT_EQ(bad.code, client_refusal);
    EXPECT_EQ(bad.text, "- Type not supported at this attachpoint");
    EXPECT_EQ(verify("flags", RPAT_OP_SET, "assign", {"0x8"}).code, 0u);
    ekkono rc;
    // The constructor converts the text itself and returns the client's code unchanged, so a build
    // without a prior verify is refused too.
    EXPECT_EQ(build("flags", RPAT_OP_SET, "assign", {"bad"}, &rc), nullptr);
    EXPECT_EQ(rc, client_refusal);
    EXPECT_EQ(print("flags", nullptr), "<<No route?>>");
}

}  // namespace
