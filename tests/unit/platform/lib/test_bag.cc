// The record library on a record of its own that uses every type code:
// the encoded form, refusal of malformed input and of inconsistent
// descriptors, registration, dictionary look-up, loading descriptor
// libraries by name, and printing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bag.h"
#include "bag_schema.h"
#include "sr_paths.h"

namespace {

// Checks a record library by describing one C++ struct in a field table and running the resulting
// descriptor through the calls. The field tables are joined into types, and two of these become
// the descriptors probe_bag and probe_inner_bag. A record goes through encode() to bytes and
// through bag_decode back to a struct, whose allocated parts bag_free_indirections then releases.
// The malformed-input cases start from correct encodings and damage them at fixed offsets, so a
// change in the order of fields moves those offsets too.
struct probe_inner {
    uint32_t number;
    const char *text;
};

// A member added here needs a line in probe_fields. The schema strings, the offsets in
// MalformedInputIsRefused and the printed text then change with it.
struct probe {
    const char *text;
    uint32_t flag;
    uint8_t byte;
    uint32_t word;
    uint64_t wide;
    uint32_t state;
    uint32_t marked;
    uint8_t addr6[16];
    uint8_t addr4[4];
    // Null means absent: the body then holds a single presence byte of 0 for this field. A present
    // value is sent as 1 followed by the value.
    const uint32_t *optional;
    const probe_inner *inner_ptr;
    BAG_ARRAY(uint32_t, words);
    BAG_ARRAY(probe_inner, inners);
    probe_inner inner;
    // A pointer to a pointer, so that a scalar type with its own number is reached through p($2).
    const char *const *leaf;
};

using namespace bag_schema;

constexpr enum_value probe_state_values[] = {{0, "PROBE_OFF", "Off"}, {1, "PROBE_ON", "On"}};
constexpr enumeration probe_state{"probe_state", probe_state_values, 2};

constexpr field inner_fields[] = {
    BAG_U32(probe_inner, number, "A number"),
    BAG_TEXT(probe_inner, text, "A text"),
};
constexpr type inner = BAG_STRUCT(1, "probe_inner", probe_inner, "Inner record", inner_fields);
// The size is that of the pointer, not of the characters it points to. The "scalar of wrong size"
// case below shows a text scalar with another size being refused.
constexpr type leaf = scalar(2, "probe_leaf", code::text, sizeof(const char *));

// This order is the order of the codes in the schema and of the values in the body. With leaf
// last, damaging the final byte of an encoded record makes decoding fail after text and words have
// been read.
constexpr field probe_fields[] = {
    BAG_TEXT(probe, text, "Text"),
    BAG_BOOL(probe, flag, "Flag"),
    BAG_U8(probe, byte, "Byte"),
    BAG_U32(probe, word, "Word"),
    BAG_U64(probe, wide, "Wide"),
    BAG_ENUM(probe, state, probe_state, "State"),
    BAG_MARKED(probe, marked, "Marked"),
    BAG_ADDR16(probe, addr6, "IPv6 address"),
    BAG_ADDR4(probe, addr4, "IPv4 address"),
    BAG_PTR(probe, optional, scalar_u32, "Optional word"),
    BAG_PTR(probe, inner_ptr, inner, "Optional inner"),
    BAG_ARR(probe, words, scalar_u32, "Words"),
    BAG_ARR(probe, inners, inner, "Inners"),
    BAG_EMBED(probe, inner, inner, "Inner in place"),
    BAG_PTR(probe, leaf, leaf, "Leaf"),
};
// The type numbers 3, 1 and 2 appear as $3, $1 and $2 in the schema. The root comes first there,
// whatever its number, and its sub-types follow.
constexpr type probe_type = BAG_STRUCT(3, "probe", probe, "Probe record", probe_fields);

}  // namespace

BAG_DEFINE_DESCRIPTOR(probe_bag, probe_type, 1, 0, "libprobe.dll")
BAG_DEFINE_DESCRIPTOR(probe_inner_bag, inner, 1, 0, "libprobe.dll")

namespace {

// Copies the buffer that bag_encode allocates into a vector and frees it with free(), so the tests
// have nothing to release after encoding.
std::vector<uint8_t> encode(const void *record, const bag_descriptor_td *descriptor)
{
    uint8_t *data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(bag_encode(&data, &length, record, descriptor), 0u);
    std::vector<uint8_t> bytes(data, data + length);
    free(data);
    return bytes;
}

TEST(RecordLibrary, SchemaTextsOfEveryTypeCode)
{
    // The compact form is the full one without the {names} and the [probe_state] part. A dot ends
    // a type number that another code follows directly: {inner}$1{leaf}p($2) becomes $1.p($2). The
    // full form needs no dot there, as the next brace ends the number.
    EXPECT_STREQ(probe_bag.compact_schema, "$3=sbCDHePD16x%sNp(D)p($1)a(D)a($1)$1.p($2);$1=Ds;$2=s;");
    EXPECT_STREQ(probe_bag.schema,
                 "$3={text}s{flag}b{byte}C{word}D{wide}H{state}[probe_state]e{marked}PD{addr6}16x%s{addr4}N"
                 "{optional}p(D){inner_ptr}p($1){words}a(D){inners}a($1){inner}$1{leaf}p($2);"
                 "$1={number}D{text}s;$2=s;");
    // Entry 0 holds the number of sub-types that follow it, here two. A sub-type's entry holds its
    // own type number instead, so the 2 in entry 2 stands for $2, the leaf. That type is a scalar
    // and has no field offsets.
    EXPECT_EQ(probe_bag.layout[0].first, 2u);
    EXPECT_EQ(probe_bag.layout[2].first, 2u);
    EXPECT_EQ(probe_bag.layout[2].offsets, nullptr);
}

TEST(RecordLibrary, EncodedForm)
{
    // 300 is 2 * 128 + 44, so it is sent as 44 with the continuation bit set, 0xac, and then 0x02.
    // A text is sent as its length plus one and then its characters, which gives 3, 'h', 'i'.
    probe_inner in = {300, "hi"};
    std::vector<uint8_t> bytes = encode(&in, &probe_inner_bag);
    // Five header bytes, two for the number and three for the text.
    ASSERT_EQ(bytes.size(), 5u + 2 + 3);
    EXPECT_EQ(bytes[0], 1);   // format
    const std::vector<uint8_t> body(bytes.begin() + 5, bytes.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{0xac, 0x02, 3, 'h', 'i'}));

    in = {0, nullptr};
    bytes = encode(&in, &probe_inner_bag);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()), (std::vector<uint8_t>{0, 0}));
    in = {0, ""};
    // Sending the length plus one keeps an empty text (1) apart from a null one (0). The decode
    // below must therefore return an empty string and not a null pointer.
    bytes = encode(&in, &probe_inner_bag);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()), (std::vector<uint8_t>{0, 1}));

    probe_inner out;
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &out, &probe_inner_bag), 0u);
    EXPECT_STREQ(out.text, "");
    bag_free_indirections(&out, &probe_inner_bag);
}

// The values lie where a wrong width or sign would show: a byte above 127, numbers with the top
// bit set, the largest 32-bit array element, and a null text inside an array.
TEST(RecordLibrary, EveryTypeCodeRoundTrips)
{
    uint32_t optional = 77;
    uint32_t words[] = {1, 0xffffffffu};
    probe_inner inners[] = {{5, "five"}, {6, nullptr}};
    probe_inner pointed = {9, "nine"};
    const char *leaf_text = "leaf";
    probe p = {};
    p.text = "text";
    p.flag = 1;
    p.byte = 0xfe;
    p.word = 123456;
    p.wide = 0xfedcba9876543210ull;
    p.state = 1;
    p.marked = 0x80000000u;
    // Gives 0x00, 0x11 and so on up to 0xff (15 * 17 = 255). The sixteen bytes all differ, so a
    // shifted or swapped byte is noticed.
    for (int i = 0; i < 16; ++i)
        p.addr6[i] = uint8_t(i * 17);
    memcpy(p.addr4, "\xc0\x00\x02\x01", 4);
    p.optional = &optional;
    p.inner_ptr = &pointed;
    // The length comes first, then the pointer. The arrays are locals of this test, so p itself
    // must not be given to bag_free_indirections.
    p.words = {2, words};
    p.inners = {2, inners};
    p.inner = {42, "in place"};
    p.leaf = &leaf_text;

    std::vector<uint8_t> bytes = encode(&p, &probe_bag);
    probe q;
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &q, &probe_bag), 0u);
    EXPECT_STREQ(q.text, "text");
    EXPECT_EQ(q.flag, 1u);
    EXPECT_EQ(q.byte, 0xfe);
    EXPECT_EQ(q.wide, p.wide);
    EXPECT_EQ(q.marked, p.marked);
    EXPECT_EQ(memcmp(q.addr6, p.addr6, 16), 0);
    EXPECT_EQ(memcmp(q.addr4, p.addr4, 4), 0);
    ASSERT_NE(q.optional, nullptr);
    EXPECT_EQ(*q.optional, 77u);
    EXPECT_STREQ(q.inner_ptr->text, "nine");
    ASSERT_EQ(q.words.words_len, 2u);
    EXPECT_EQ(q.words.words_val[1], 0xffffffffu);
    ASSERT_EQ(q.inners.inners_len, 2u);
    EXPECT_STREQ(q.inners.inners_val[0].text, "five");
    EXPECT_EQ(q.inners.inners_val[1].text, nullptr);
    EXPECT_EQ(q.inner.number, 42u);
    EXPECT_STREQ(*q.leaf, "leaf");
    // Encoding the decoded record again must give the same bytes. This also covers fields without
    // an expectation of their own, such as word and state.
    EXPECT_EQ(encode(&q, &probe_bag), bytes);
    // Freeing also sets the pointers to null and the array lengths to zero, so a second call finds
    // nothing left to free.
    bag_free_indirections(&q, &probe_bag);
    EXPECT_EQ(q.text, nullptr);
    EXPECT_EQ(q.inners.inners_len, 0u);
    bag_free_indirections(&q, &probe_bag);   // twice is harmless

    // A boolean other than 0 or 1 is sent as 1.
    p.flag = 7;
    bytes = encode(&p, &probe_bag);
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &q, &probe_bag), 0u);
    EXPECT_EQ(q.flag, 1u);
    bag_free_indirections(&q, &probe_bag);
}

// Input of another process: each case is the body after a valid header.
TEST(RecordLibrary, MalformedInputIsRefused)
{
    probe_inner valid = {1, "x"};
    // A correct encoding supplies the five header bytes, so the cases need not spell out the four
    // that tell this record from another.
    const std::vector<uint8_t> good = encode(&valid, &probe_inner_bag);
    const std::vector<uint8_t> header(good.begin(), good.begin() + 5);
    // Numbers carry seven bits a byte, lowest first. Four times 0x80 and then 0x10 is 16 << 28, or
    // 2^32, one more than a uint32_t holds. Four times 0x80 and then 0x01 is 1 << 28, a text of
    // 268435455 characters. That is refused as too large although the input has also run out, so
    // the cap is checked before the remaining length. In the NUL case, 3 announces two characters,
    // 'a' and the NUL.
    struct {
        const char *what;
        std::vector<uint8_t> bytes;   // whole input when with_header is false
        bool with_header;
        ekkono expected;
    } cases[] = {
        {"empty input", {}, false, BAG_ERR_TRUNCATED},
        {"unknown format", {2, good[1], good[2], good[3], good[4], 1, 0}, false, BAG_ERR_MALFORMED},
        {"another record", {1, 0, 0, 0, 0, 1, 0}, false, BAG_ERR_WRONG_RECORD},
        {"number over 32 bits", {0x80, 0x80, 0x80, 0x80, 0x10, 0}, true, BAG_ERR_MALFORMED},
        {"varint too long", {0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0}, true, BAG_ERR_MALFORMED},
        {"text with a NUL", {1, 3, 'a', 0}, true, BAG_ERR_MALFORMED},
        {"text longer than the input", {1, 10, 'a'}, true, BAG_ERR_TRUNCATED},
        {"text over the cap", {1, 0x80, 0x80, 0x80, 0x80, 0x01}, true, BAG_ERR_TOO_LARGE},
        {"trailing byte", {1, 0, 0}, true, BAG_ERR_MALFORMED},
        {"missing field", {1}, true, BAG_ERR_TRUNCATED},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> input = c.with_header ? header : std::vector<uint8_t>{};
        input.insert(input.end(), c.bytes.begin(), c.bytes.end());
        probe_inner out;
        // The pattern makes untouched memory visible. Both fields must be zero after a refusal,
        // even when the header was already wrong or when number was read as 1 before the text
        // failed.
        memset(&out, 0xa5, sizeof(out));
        EXPECT_EQ(bag_decode(input.data(), uint32_t(input.size()), &out, &probe_inner_bag), c.expected) << c.what;
        EXPECT_EQ(out.number, 0u) << c.what;
        EXPECT_EQ(out.text, nullptr) << c.what;
    }

    // In the probe record: flags, presence bytes and array counts.
    probe p = {};
    const std::vector<uint8_t> zero = encode(&p, &probe_bag);
    // Body layout of the zero record: text 0, flag 0, byte 0, word 0, wide 0,
    // state 0, marked 0, 16 + 4 address bytes, optional 0, inner_ptr 0, words
    // count 0, inners count 0, inner {0, 0}, leaf 0.
    const size_t flag_at = 5 + 1;
    // Five header bytes, seven fields of one byte from text to marked, and 20 address bytes put
    // optional at 32. The two presence bytes then put the count of words at 34.
    const size_t optional_at = 5 + 7 + 20;
    const size_t words_at = optional_at + 2;
    // Four times 0xff and then 0x0f is 0xffffffff, which is over the cap. 0x80, 0x01 is 128, which
    // the cap allows but the four bytes after the count cannot supply: the inners count, two bytes
    // of inner and the leaf byte.
    struct {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
        ekkono expected;
    } edits[] = {
        {"boolean 2", flag_at, {2}, BAG_ERR_MALFORMED},
        {"presence 2", optional_at, {2}, BAG_ERR_MALFORMED},
        {"present value too long", optional_at, {1, 0x80, 0x80, 0x80, 0x80, 0x80}, BAG_ERR_MALFORMED},
        {"array count over the cap", words_at, {0xff, 0xff, 0xff, 0xff, 0x0f}, BAG_ERR_TOO_LARGE},
        {"array count over the input", words_at, {0x80, 0x01}, BAG_ERR_TRUNCATED},
    };
    for (const auto &e : edits) {
        std::vector<uint8_t> input = zero;
        // Replaces one byte by the bytes of the case. This works because the edited fields take a
        // single byte in the zero record.
        input.erase(input.begin() + long(e.at));
        input.insert(input.begin() + long(e.at), e.bytes.begin(), e.bytes.end());
        probe out;
        EXPECT_EQ(bag_decode(input.data(), uint32_t(input.size()), &out, &probe_bag), e.expected) << e.what;
    }

    // A failure deep inside frees what was decoded before it.
    uint32_t words[] = {1, 2, 3};
    p.text = "allocated first";
    p.words = {3, words};
    std::vector<uint8_t> bytes = encode(&p, &probe_bag);
    // leaf is null in p, so the last byte is its presence byte. 5 means neither absent nor
    // present, and by then text and words have been decoded.
    bytes.back() = 5;   // leaf presence byte
    probe out;
    EXPECT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &out, &probe_bag), BAG_ERR_MALFORMED);
    EXPECT_EQ(out.text, nullptr);
    EXPECT_EQ(out.words.words_val, nullptr);
}

TEST(RecordLibrary, ArgumentsAreChecked)
{
    probe_inner in = {1, "x"};
    uint8_t *data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(bag_encode(nullptr, &length, &in, &probe_inner_bag), BAG_ERR_INVALID_ARG);
    EXPECT_EQ(bag_encode(&data, &length, nullptr, &probe_inner_bag), BAG_ERR_INVALID_ARG);
    EXPECT_EQ(bag_encode(&data, &length, &in, nullptr), BAG_ERR_INVALID_ARG);
    // Null data with a length of 3 is a bad argument, whereas empty input of length 0 counts as
    // truncated in the test above.
    EXPECT_EQ(bag_decode(nullptr, 3, &in, &probe_inner_bag), BAG_ERR_INVALID_ARG);
    bag_free_indirections(nullptr, &probe_inner_bag);
    // Without a descriptor nothing may be freed: in.text points to a string literal.
    bag_free_indirections(&in, nullptr);
}

// A descriptor that does not agree with itself is refused by every call.
TEST(RecordLibrary, InconsistentDescriptorsAreRefused)
{
    // Offsets of two uint32_t fields in a record of 8 bytes. Together with plain and "$1=DD;" they
    // form the consistent descriptor at the end of this test.
    static const uint64_t two_words[] = {0, 4};
    // Offset 1 is not a multiple of 4, the alignment of a uint32_t.
    static const uint64_t misaligned[] = {1, 8};
    // Offset 16 lies outside the 8 bytes that bad_range gives the record.
    static const uint64_t outside[] = {0, 16};
    static const bag_layout_td plain[] = {{0, 8, two_words}};
    static const bag_layout_td bad_align[] = {{0, 8, misaligned}};
    static const bag_layout_td bad_range[] = {{0, 8, outside}};
    // Entry 0 announces one sub-type and entry 1 describes it as $2. A schema that uses $3, or no
    // sub-type at all, does not fit this table.
    static const bag_layout_td with_sub[] = {{1, 8, two_words}, {2, 8, two_words}};
    static const uint64_t array_offsets[] = {0, 8};
    // Used with a $2 that holds a $2 in place, which could have no finite size.
    static const bag_layout_td cycle[] = {{1, 16, two_words}, {2, 16, two_words}};
    // Here the types refer to each other through arrays. Their sizes would be finite, but the
    // cycle is refused all the same.
    static const bag_layout_td cycle_arrays[] = {{1, 16, array_offsets}, {2, 16, array_offsets}};
    // $2 is a text in the schema, and its pointer does not fit in 3 bytes.
    static const bag_layout_td scalar_wrong_size[] = {{1, 16, array_offsets}, {2, 3, nullptr}};
    // Apart from "compact differs", both schema strings of a case carry the same change, so that a
    // mismatch between the two forms is not the reason for the refusal.
    struct {
        const char *what;
        bag_descriptor_td d;
    } cases[] = {
        {"kind", {2, "r", 1, 0, "l.dll", plain, "$1={a}D{b}D;", "$1=DD;"}},
        {"name", {1, "a b", 1, 0, "l.dll", plain, "$1={a}D{b}D;", "$1=DD;"}},
        {"compact differs", {1, "r", 1, 0, "l.dll", plain, "$1={a}D{b}D;", "$1=DH;"}},
        {"unterminated", {1, "r", 1, 0, "l.dll", plain, "$1={a}D{b}D", "$1=DD"}},
        {"unknown code", {1, "r", 1, 0, "l.dll", plain, "$1={a}D{b}Q;", "$1=DQ;"}},
        {"misaligned field", {1, "r", 1, 0, "l.dll", bad_align, "$1={a}D{b}D;", "$1=DD;"}},
        {"field outside", {1, "r", 1, 0, "l.dll", bad_range, "$1={a}D{b}D;", "$1=DD;"}},
        {"sub-type not listed", {1, "r", 1, 0, "l.dll", plain, "$1={a}D{b}$2;$2={c}D;", "$1=D$2.;$2=D;"}},
        {"undefined sub-type", {1, "r", 1, 0, "l.dll", with_sub, "$1={a}D{b}$3;$2={c}D;", "$1=D$3.;$2=D;"}},
        {"unused sub-type", {1, "r", 1, 0, "l.dll", with_sub, "$1={a}D{b}D;$2={c}D;", "$1=DD;$2=D;"}},
        {"type in itself", {1, "r", 1, 0, "l.dll", cycle, "$1={a}D{b}$2;$2={c}D{d}$2;", "$1=D$2.;$2=D$2.;"}},
        {"types in each other",
         {1, "r", 1, 0, "l.dll", cycle_arrays, "$1={a}a($2);$2={c}a($1);", "$1=a($2);$2=a($1);"}},
        {"scalar of wrong size", {1, "r", 1, 0, "l.dll", scalar_wrong_size, "$1={a}D{b}p($2);$2=s;", "$1=Dp($2);$2=s;"}},
    };
    for (const auto &c : cases) {
        uint8_t record[64] = {};
        uint8_t *data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(bag_encode(&data, &length, record, &c.d), BAG_ERR_BAD_DESCRIPTOR) << c.what;
        // The input would be refused as well, since its format byte is 0. Getting the descriptor
        // error shows that the descriptor is checked before the input.
        EXPECT_EQ(bag_decode(record, 8, record, &c.d), BAG_ERR_BAD_DESCRIPTOR) << c.what;
        EXPECT_EQ(bag_print(stdout, record, &c.d), BAG_ERR_BAD_DESCRIPTOR) << c.what;
    }
    // The consistent counterpart of the cases above. Five header bytes and one byte each for 3 and
    // 4 make seven.
    bag_descriptor_td fine = {1, "r", 1, 0, "l.dll", plain, "$1={a}D{b}D;", "$1=DD;"};
    uint32_t record[2] = {3, 4};
    std::vector<uint8_t> bytes = encode(record, &fine);
    EXPECT_EQ(bytes.size(), 7u);
}

TEST(RecordLibrary, RegistrationBySets)
{
    // No set is open yet, so neither adding a descriptor nor ending a set is allowed.
    EXPECT_EQ(bag_register(&probe_bag), BAG_ERR_REG_STATE);
    EXPECT_EQ(bag_register_end(), BAG_ERR_REG_STATE);

    ASSERT_EQ(bag_register_start(), 0u);
    EXPECT_EQ(bag_register_start(), BAG_ERR_REG_STATE);
    EXPECT_EQ(bag_register(&probe_bag), 0u);
    EXPECT_EQ(bag_registered("probe"), nullptr);   // not before the set ends
    // Aborting drops what was added since the start, so the name stays unknown and the set below
    // can begin afresh.
    EXPECT_EQ(bag_register_abort(), 0u);
    EXPECT_EQ(bag_registered("probe"), nullptr);

    ASSERT_EQ(bag_register_start(), 0u);
    EXPECT_EQ(bag_register(&probe_bag), 0u);
    EXPECT_EQ(bag_register(&probe_inner_bag), 0u);
    EXPECT_EQ(bag_register_end(), 0u);
    // The look-up returns the address that was registered, not a copy, so a registered descriptor
    // has to stay alive.
    EXPECT_EQ(bag_registered("probe"), &probe_bag);
    EXPECT_EQ(bag_registered("probe_inner"), &probe_inner_bag);

    // The same record again is fine, another record under its name is not.
    bag_descriptor_td copy = probe_inner_bag;
    // Differs in the minor version alone, which is enough to make it another record.
    bag_descriptor_td other = probe_inner_bag;
    other.minor_version = 1;
    ASSERT_EQ(bag_register_start(), 0u);
    EXPECT_EQ(bag_register(&copy), 0u);
    EXPECT_EQ(bag_register(&other), BAG_ERR_DUPLICATE);
    EXPECT_EQ(bag_register(nullptr), BAG_ERR_INVALID_ARG);
    // copy and other are locals of this test, so the set is dropped instead of ended. The entry
    // from the earlier set must survive this.
    bag_register_abort();
    EXPECT_EQ(bag_registered("probe_inner"), &probe_inner_bag);
}

TEST(RecordLibrary, DictionaryLookUp)
{
    // "Ab" and "BA" share a hash.
    static_assert(hash("Ab") == hash("BA"));
    static constexpr std::array<bag_dict_entry_td, 5> rows = sorted(std::array<bag_dict_entry_td, 5>{
        row("Ab", "first of a pair"), row("BA", "second of a pair"), row("evt_class_info", "top bit set"),
        row("State", "state"), row("%ids%", "0:OFF;1:ON;")});
    // According to its text this key has a hash with the top bit set. Coming first fits an order
    // of signed numbers, in which such a hash is negative.
    EXPECT_STREQ(rows[0].key, "evt_class_info");
    char buf[32];
    size_t len = 0;
    // The two keys that share a hash must each give their own text, so finding the hash is not
    // enough and the key has to be compared too.
    for (const auto &r : rows) {
        EXPECT_EQ(bag_fetch_string(r.key, rows.data(), uint32_t(rows.size()), buf, sizeof(buf), &len), 0u);
        EXPECT_STREQ(buf, r.text);
        EXPECT_EQ(len, strlen(r.text));
    }
    EXPECT_EQ(bag_fetch_string("Ac", rows.data(), uint32_t(rows.size()), buf, sizeof(buf), &len), BAG_ERR_NOT_FOUND);
    EXPECT_STREQ(buf, "");
    // Four bytes hold three characters and the NUL. len still reports the full 16, so a caller
    // knows that 17 bytes are needed.
    EXPECT_EQ(bag_fetch_string("BA", rows.data(), uint32_t(rows.size()), buf, 4, &len), BAG_ERR_BUFFER);
    EXPECT_STREQ(buf, "sec");
    EXPECT_EQ(len, strlen("second of a pair"));
    // A null buffer of size 0 asks for the length alone.
    EXPECT_EQ(bag_fetch_string("BA", rows.data(), uint32_t(rows.size()), nullptr, 0, &len), BAG_ERR_BUFFER);
    EXPECT_EQ(len, strlen("second of a pair"));
    // An empty dictionary may be a null pointer, and so may the place for the length.
    EXPECT_EQ(bag_fetch_string("BA", nullptr, 0, buf, sizeof(buf), nullptr), BAG_ERR_NOT_FOUND);
    EXPECT_EQ(bag_fetch_string(nullptr, rows.data(), 1, buf, sizeof(buf), nullptr), BAG_ERR_INVALID_ARG);
}

TEST(RecordLibrary, LibrariesOnlyByPlainNameFromTheRoot)
{
    ekkono rc = 0;
    // Refused are an empty name, anything with a slash, a space, and two dots in a row even inside
    // a name. The error differs from the one for a library that is not there.
    for (const char *name : {"", "..", "../libsrbags6.dll", "bags/libsrbags6.dll", "/tmp/libx.dll", "lib x.dll",
                             "lib..dll"}) {
        EXPECT_EQ(bag_library_load(name, &rc), nullptr) << name;
        EXPECT_EQ(rc, BAG_ERR_BAD_NAME) << name;
    }
    EXPECT_EQ(bag_library_load(std::string(200, 'a').c_str(), &rc), nullptr);
    EXPECT_EQ(rc, BAG_ERR_BAD_NAME);
    EXPECT_EQ(bag_library_load(nullptr, &rc), nullptr);
    EXPECT_EQ(rc, BAG_ERR_BAD_NAME);

    // A library in the current directory is not found.
    char dir[] = "/tmp/sr-bag-cwd-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string copy = std::string(dir) + "/libcwdonly.dll";
    // The copy is made from a library that loads below, so its not being found is down to the
    // place and not to the file.
    std::string source = sr_root_path("/pkg/lib/bags/libocbags.dll");
    ASSERT_EQ(system(("cp " + source + " " + copy).c_str()), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EXPECT_EQ(bag_library_load("libcwdonly.dll", &rc), nullptr);
    EXPECT_EQ(rc, BAG_ERR_NO_LIBRARY);
    ASSERT_EQ(chdir(old), 0);
    unlink(copy.c_str());
    rmdir(dir);

    void *lib = bag_library_load("libocbags.dll", &rc);
    EXPECT_NE(lib, nullptr);
    // Loading the same name again returns the same handle.
    EXPECT_EQ(bag_library_load("libocbags.dll", &rc), lib);

    // Type names reach the library only as identifiers.
    char buf[16];
    bag_descriptor_td d = probe_bag;
    // Names a library that can be loaded, so the refusal below concerns the type name.
    d.library = "libocbags.dll";
    EXPECT_EQ(bag_describe(&d, "state_;x", "Index", buf, sizeof(buf), nullptr), BAG_ERR_BAD_NAME);
    // The names are well formed here, but the descriptor names libprobe.dll, which cannot be
    // loaded.
    EXPECT_EQ(bag_describe(&probe_bag, "probe", "text", buf, sizeof(buf), nullptr), BAG_ERR_NO_LIBRARY);
}

TEST(RecordLibrary, PrintsEveryTypeCode)
{
    uint32_t words[] = {4, 5};
    probe_inner inners[] = {{6, "six"}};
    // Holds a quote, a backslash and a line feed. The printer puts a backslash before the first
    // two and writes the third as \x0a, which keeps the value on one line.
    const char *leaf_text = "l\"e\\af\n";
    probe p = {};
    p.text = "t";
    p.flag = 1;
    p.byte = 200;
    p.wide = 1ull << 40;
    p.state = 1;
    p.addr6[15] = 1;
    memcpy(p.addr4, "\x0a\x00\x00\x01", 4);
    p.words = {2, words};
    p.inners = {1, inners};
    p.inner = {8, nullptr};
    p.leaf = &leaf_text;
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    ASSERT_EQ(bag_print(out, &p, &probe_bag), 0u);
    // open_memstream sets text and len when the stream is flushed or closed, so the close must
    // come before they are read. The buffer is then released with free().
    fclose(out);
    EXPECT_EQ(std::string(text, len), "probe\n"
                                      "  text: \"t\"\n"
                                      "  flag: true\n"
                                      "  byte: 200\n"
                                      "  word: 0\n"
                                      "  wide: 1099511627776\n"
                                      "  state: 1\n"
                                      "  marked: 0\n"
                                      "  addr6: ::1\n"
                                      "  addr4: 10.0.0.1\n"
                                      "  optional: (none)\n"
                                      "  inner_ptr: (none)\n"
                                      "  words: [2]\n"
                                      "    [0]: 4\n"
                                      "    [1]: 5\n"
                                      "  inners: [1]\n"
                                      "    [0]:\n"
                                      "      number: 6\n"
                                      "      text: \"six\"\n"
                                      "  inner:\n"
                                      "    number: 8\n"
                                      "    text: (null)\n"
                                      "  leaf: \"l\\\"e\\\\af\\x0a\"\n");
    free(text);
}

}  // namespace
