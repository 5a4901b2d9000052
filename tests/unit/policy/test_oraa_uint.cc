// Integer attributes driven through the framework as a routing protocol's
// policies use them: constants verified against the range, comparisons at
// the edges, "assign" writing only its element, "matches-any" over a list.
#include <string.h>

#include "policy_fixture.h"

namespace {

using namespace policy_test;

// A route record: 16 bytes, viewed as elements of the family's width.
struct route {
    // Room for sixteen 8-bit, eight 16-bit or four 32-bit elements. An index times its width has
    // to stay below 16, because neither the helpers here nor the tests check it.
    unsigned char bytes[16];
};

route filled(unsigned char b)
{
    route r;
    memset(r.bytes, b, sizeof(r.bytes));
    return r;
}

template <typename T>
route holding(uint64_t index, T value)
{
    // All other elements are zero, so reading at a wrong index shows as 0. Index 3 of uint16_t
    // lands at byte 6. memcpy makes alignment irrelevant and keeps the host's byte order.
    route r = filled(0);
    memcpy(r.bytes + index * sizeof(T), &value, sizeof(T));
    return r;
}

struct UintTest : PolicyTest {
    // Each descriptor gives name, element index, lower and upper bound. tos and med pass 0, 0 to
    // the plain registration and accept their full width, as the expected texts below show; the
    // range registration enforces the bounds given, 100 to 200 for weight. med and small_med view
    // the same element 1 and differ only in range.
    shared_oraa_uint8_desc_td tos{"tos", 5, 0, 0};
    shared_oraa_uint16_desc_td weight{"weight", 3, 100, 200};
    shared_oraa_uint32_desc_td med{"med", 1, 0, 0};
    shared_oraa_uint32_desc_td small_med{"small-med", 1, 0, 255};

    void SetUp() override
    {
        PolicyTest::SetUp();
        ASSERT_EQ(shared_oraa_uint8_base_init(fw, err, sizeof(err), &tos), 0u) << err;
        ASSERT_EQ(shared_oraa_uint16_range_base_init(fw, err, sizeof(err), &weight, default_cmp, default_set,
                                                     default_cmp, nullptr),
                  0u)
            << err;
        ASSERT_EQ(shared_oraa_uint32_base_init(fw, err, sizeof(err), &med), 0u) << err;
        ASSERT_EQ(shared_oraa_uint32_range_base_init(fw, err, sizeof(err), &small_med, default_cmp, default_set,
                                                     default_cmp, nullptr),
                  0u)
            << err;
    }
    static constexpr const char *default_cmp[] = {"import", "export", nullptr};
    static constexpr const char *default_set[] = {"export", nullptr};
};

struct verify_case {
    const char *attr;
    rpat_op_kind_t kind;
    const char *op;
    std::vector<const char *> params;
    ekkono code;
    const char *text;  // nullptr: no text left
};

// The verifier of "exact-match", "le", "ge" and "assign": count, variables,
// number text, range; a valid constant leaves no text.
TEST_F(UintTest, VerifierTable)
{
    // Above the range is code(9) and below it is code(10), but "-1" against 0 - 4294967295 is
    // reported as code(9). The text repeats the constant as it was written, so even
    // 18446744073709551616, which is 2^64, appears in full.
    const verify_case cases[] = {
        {"tos", RPAT_OP_CMP, "exact-match", {"300"}, code(9), "Value (300) not within acceptable range: 0 - 255"},
        {"tos", RPAT_OP_CMP, "le", {"255"}, 0, nullptr},
        {"tos", RPAT_OP_CMP, "ge", {"12abc"}, code(6), "Invalid constructor string - Must be a number"},
        {"tos", RPAT_OP_CMP, "exact-match", {""}, 0, nullptr},
        {"tos", RPAT_OP_CMP, "exact-match", {"1", "2"}, code(4), "Requires exactly one parameter"},
        {"tos", RPAT_OP_CMP, "exact-match", {}, code(4), "Requires exactly one parameter"},
        {"tos", RPAT_OP_CMP, "exact-match", {nullptr}, code(5), "Cannot handle variables at this time"},
        {"tos", RPAT_OP_SET, "assign", {"256"}, code(9), "Value (256) not within acceptable range: 0 - 255"},
        {"weight", RPAT_OP_CMP, "exact-match", {"99"}, code(10), "Value (99) not within acceptable range: 100 - 200"},
        {"weight", RPAT_OP_CMP, "le", {"201"}, code(9), "Value (201) not within acceptable range: 100 - 200"},
        {"weight", RPAT_OP_SET, "assign", {"150"}, 0, nullptr},
        {"med", RPAT_OP_CMP, "ge", {"4294967295"}, 0, nullptr},
        // Constants of 2^32 and above are refused, not cut to their low bits.
        {"med", RPAT_OP_CMP, "exact-match", {"4294967296"}, code(9),
         "Value (4294967296) not within acceptable range: 0 - 4294967295"},
        {"med", RPAT_OP_SET, "assign", {"18446744073709551616"}, code(9),
         "Value (18446744073709551616) not within acceptable range: 0 - 4294967295"},
        {"tos", RPAT_OP_CMP, "exact-match", {"4294967296"}, code(9),
         "Value (4294967296) not within acceptable range: 0 - 255"},
        {"med", RPAT_OP_CMP, "le", {"-1"}, code(9), "Value (-1) not within acceptable range: 0 - 4294967295"},
        {"med", RPAT_OP_RETRIEVER, nullptr, {"1"}, code(4), nullptr},
        {"med", RPAT_OP_RETRIEVER, nullptr, {}, 0, nullptr},
    };
    for (const verify_case &c : cases) {
        // The retriever has no operator name and some cases have no first parameter or a null one.
        // The trace replaces these, since appending a null pointer to a string is undefined.
        SCOPED_TRACE(std::string(c.attr) + " " + (c.op != nullptr ? c.op : "retriever") + " " +
                     (c.params.empty() || c.params[0] == nullptr ? "-" : c.params[0]));
        verdict v = verify(c.attr, c.kind, c.op, c.params);
        EXPECT_EQ(v.code, c.code);
        // Checked apart from the text itself, because a refusal may also leave none: the retriever
        // with one parameter fails with code(4) and no text.
        EXPECT_EQ(v.has_text, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(v.text, c.text);
        }
    }
}

// The constructor alone reads the leading number and skips the strict test,
// but refuses what does not fit in 32 bits.
TEST_F(UintTest, ConstructorReadsWithoutTheStrictTest)
{
    rpat_stmt_t *eq = build("tos", RPAT_OP_CMP, "exact-match", {"12abc"});
    ASSERT_NE(eq, nullptr);
    uint32_t built;
    // The constant is built as 32 bits even for the 8-bit attribute; the width matters only when
    // the record is read or written.
    memcpy(&built, rpat_stmt_built(eq)[0], sizeof(built));
    EXPECT_EQ(built, 12u);
    route r = holding<uint8_t>(5, 12);
    EXPECT_EQ(eval(eq, &r), 1u);

    ekkono rc;
    // 4294967296 is 2^32. Cut to 32 bits it would become 0 and quietly match or assign zero, so it
    // has to be refused even without the verifier.
    EXPECT_EQ(build("med", RPAT_OP_CMP, "exact-match", {"4294967296"}, &rc), nullptr);
    EXPECT_EQ(rc, code(9));
    EXPECT_EQ(build("med", RPAT_OP_SET, "assign", {"4294967296"}, &rc), nullptr);
    EXPECT_EQ(rc, code(9));
    EXPECT_EQ(build("tos", RPAT_OP_CMP, "le", {nullptr}, &rc), nullptr);
    EXPECT_EQ(rc, code(5));
    EXPECT_EQ(build("tos", RPAT_OP_CMP, "le", {"1", "2"}, &rc), nullptr);
    EXPECT_EQ(rc, code(4));
    EXPECT_EQ(build("tos", RPAT_OP_SET, "assign", {}, &rc), nullptr);
    EXPECT_EQ(rc, code(4));
}

struct compare_case {
    const char *attr;
    const char *op;
    const char *constant;
    uint32_t value;
    uint32_t result;
};

// The indexes repeat those of the fixture's descriptors and have to change with them. Names other
// than "tos" and "weight" fall through to 32-bit element 1.
route record_for(const std::string &attr, uint32_t value)
{
    if (attr == "tos")
        return holding<uint8_t>(5, static_cast<uint8_t>(value));
    if (attr == "weight")
        return holding<uint16_t>(3, static_cast<uint16_t>(value));
    return holding<uint32_t>(1, value);
}

TEST_F(UintTest, ComparisonsAtTheEdges)
{
    // The record's value is on the left: "le" with constant 7 holds for 6 and 7 but not for 8. The
    // 4294967295 rows need an unsigned comparison; read as signed the value would be -1, and "le
    // 0" would wrongly hold.
    const compare_case cases[] = {
        {"tos", "exact-match", "7", 7, 1},      {"tos", "exact-match", "7", 8, 0},
        {"tos", "le", "7", 6, 1},               {"tos", "le", "7", 7, 1},
        {"tos", "le", "7", 8, 0},               {"tos", "ge", "7", 6, 0},
        {"tos", "ge", "7", 7, 1},               {"tos", "ge", "255", 255, 1},
        {"tos", "le", "0", 0, 1},               {"tos", "le", "0", 1, 0},
        {"weight", "ge", "200", 199, 0},        {"weight", "le", "100", 100, 1},
        {"med", "ge", "4294967295", 4294967295u, 1}, {"med", "le", "0", 4294967295u, 0},
        {"med", "exact-match", "4294967295", 4294967295u, 1}, {"med", "le", "4294967294", 4294967295u, 0},
    };
    for (const compare_case &c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.op + " " + c.constant + " on " + std::to_string(c.value));
        rpat_stmt_t *stmt = build(c.attr, RPAT_OP_CMP, c.op, {c.constant});
        ASSERT_NE(stmt, nullptr);
        route r = record_for(c.attr, c.value);
        EXPECT_EQ(eval(stmt, &r), c.result);
        rpat_stmt_free(stmt);
    }
}

// Element 3 of a 16-bit family is bytes 6 and 7; an 8-bit "assign" writes
// its one byte and nothing else, cut to 8 bits when not verified.
TEST_F(UintTest, ElementsAreReadAndWrittenAtTheirWidth)
{
    route r = filled(0);
    uint16_t w = 0x1234;
    memcpy(r.bytes + 6, &w, sizeof(w));
    // 0x1234 is 4660. The value is stored and read in host order, so the result does not depend on
    // the byte order.
    EXPECT_EQ(print("weight", &r), "4660");
    rpat_stmt_t *eq = build("weight", RPAT_OP_CMP, "exact-match", {"4660"});
    EXPECT_EQ(eval(eq, &r), 1u);

    const struct {
        const char *constant;
        unsigned char byte;
    } assigns[] = {{"7", 7}, {"511", 0xFF}};
    // 511 is 0x1FF, whose low eight bits are 0xFF. The verifier would refuse it as above 255, but
    // build does not run that test.
    for (const auto &a : assigns) {
        // A fill that is neither 0 nor one of the assigned values makes a write outside byte 5
        // visible in the loop below.
        route rec = filled(0xAA);
        rpat_stmt_t *set = build("tos", RPAT_OP_SET, "assign", {a.constant});
        ASSERT_EQ(rpat_stmt_set(set, &rec), 0u);
        for (size_t i = 0; i < sizeof(rec.bytes); i++)
            EXPECT_EQ(rec.bytes[i], i == 5 ? a.byte : 0xAA) << "byte " << i << " after assign " << a.constant;
        rpat_stmt_free(set);
    }
}

TEST_F(UintTest, BasePrintCompareAndRetriever)
{
    route max = holding<uint32_t>(1, 4294967295u), other = holding<uint32_t>(1, 4);
    EXPECT_EQ(print("med", &max), "4294967295");
    EXPECT_EQ(print("med", nullptr), "<<No route?>>");
    // tos is byte 5, which lies inside med's bytes 4 to 7. The value 4 occupies byte 4 or byte 7
    // depending on byte order, so byte 5 is 0 on either kind of host.
    EXPECT_EQ(print("tos", &other), "0");
    uint32_t equal = 9;
    EXPECT_EQ(rpat_fw_base_cmp(fw, "med", &max, &other, &equal), 0u);
    EXPECT_EQ(equal, 0u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "med", &max, &max, &equal), 0u);
    EXPECT_EQ(equal, 1u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "med", &max, nullptr, &equal), code(7));
    // Without a descriptor the print still returns a heap text, which the caller frees.
    char *no_desc = shared_oraa_uint32_base_print(nullptr, &max, nullptr);
    EXPECT_STREQ(no_desc, "<<Internal error (no context)>>");
    free(no_desc);

    rpat_stmt_t *retr = build("med", RPAT_OP_RETRIEVER, nullptr, {});
    // Starts at 1, so the 0 expected below shows that the call did change the variable.
    uint32_t value = 1;
    EXPECT_EQ(rpat_stmt_retrieve(retr, &max, &value), 0u);
    EXPECT_EQ(value, 0u) << "the integer retriever writes no value";
}

TEST_F(UintTest, MatchesAnyOverAListOfConstants)
{
    std::vector<std::string> markers;
    // The list is unsorted and repeats 5, so neither may matter to the result. The probes lie
    // below, between and above the listed values as well as on them.
    rpat_stmt_t *any = build("med", RPAT_OP_CMP, "matches-any", one_value_segments({"5", "3", "5"}, markers));
    ASSERT_NE(any, nullptr);
    for (uint32_t v : {3u, 5u, 4u, 0u, 6u}) {
        route r = holding<uint32_t>(1, v);
        EXPECT_EQ(eval(any, &r), v == 3 || v == 5 ? 1u : 0u) << "value " << v;
    }

    // The offending constant is in the middle, so checking only the first or last value would miss
    // it, and the text names it.
    verdict v = verify("small-med", RPAT_OP_CMP, "matches-any", one_value_segments({"5", "300", "7"}, markers));
    EXPECT_EQ(v.code, code(9));
    EXPECT_EQ(v.text, "Value (300) not within acceptable range: 0 - 255");
    // The second segment announces two values where each may hold one, hence a mismatch. The list
    // after it starts with arg1 where arg0 is expected and is refused as malformed.
    v = verify("med", RPAT_OP_CMP, "matches-any", {"arg0:1", "5", "arg1:2", "6", "7"});
    EXPECT_EQ(v.code, ORAA_PLAIN_PARAM_MISMATCH);
    EXPECT_EQ(v.text, "Parameter mismatch.");
    v = verify("med", RPAT_OP_CMP, "matches-any", {"arg1:1", "5"});
    EXPECT_EQ(v.code, code(6));
    EXPECT_EQ(v.text, "Internal error: malformed parameters");
    v = verify("med", RPAT_OP_CMP, "matches-any", {});
    EXPECT_EQ(v.code, code(4));
    EXPECT_EQ(verify("med", RPAT_OP_CMP, "matches-any", one_value_segments({"4294967296"}, markers)).code, code(9));

    ekkono rc;
    EXPECT_EQ(build("med", RPAT_OP_CMP, "matches-any", {"arg0:1", "5", "arg1:2", "6", "7"}, &rc), nullptr);
    EXPECT_EQ(rc, ORAA_PLAIN_PARAM_MISMATCH);
    // An empty list is code(7) from the constructor but code(4) from the verifier above.
    EXPECT_EQ(build("med", RPAT_OP_CMP, "matches-any", {}, &rc), nullptr);
    EXPECT_EQ(rc, code(7));
    EXPECT_EQ(build("med", RPAT_OP_CMP, "matches-any", {"arg0:1", "x"}, &rc), nullptr);
    EXPECT_EQ(rc, code(6));
}

// A marker whose count would reach past the list ends the list there: the
// values before it are kept, nothing behind it is read.
TEST_F(UintTest, MatchesAnyStopsAtAMarkerThatDoesNotFit)
{
    // 2147483647 is the largest 32-bit signed int, so adding it to a position in the list would
    // overflow; only one string is left behind that marker. The verifier accepts the list all the
    // same, and 5 becomes the only constant.
    std::vector<const char *> list = {"arg0:1", "5", "arg1:2147483647", "7"};
    EXPECT_EQ(verify("med", RPAT_OP_CMP, "matches-any", list).code, 0u);
    rpat_stmt_t *any = build("med", RPAT_OP_CMP, "matches-any", list);
    route five = holding<uint32_t>(1, 5), seven = holding<uint32_t>(1, 7);
    EXPECT_EQ(eval(any, &five), 1u);
    EXPECT_EQ(eval(any, &seven), 0u);
}

}  // namespace
