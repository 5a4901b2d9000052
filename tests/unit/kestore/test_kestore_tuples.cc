// Tuples and the text form of configuration.
#include <gtest/gtest.h>

#include "kestore.h"
#include "kestore_text.h"
#include "kestore_tuple.h"

using namespace kestore;

namespace {

// Packs route fields into tuples, unpacks them through a mask, and takes the same tuples through
// the text form and back. A field has no name inside a tuple: its position decides its bit in the
// mask, its conversion in this format and the variable that route_value::unpack hands over, so all
// three must keep one order. The commit text tests parse a line into a tuple, then unpack it with
// this format or print it and parse it again.
const char *ROUTE_FORMAT = "%d%d%d%d%d%d%d%d%s%s%d%s%d%s%d%d";

// The initial values are the defaults the tests look for: a field absent from the tuple keeps what
// it held before the call. A check of defaults needs a fresh object, since values from an earlier
// unpack would stay.
struct route_value {
    int32_t bfd = 0, interval = 100, multiplier = 3, distance = 1, tag = 0, permanent = 0, vrf_label = 0x100001,
            rib_arg = 0;
    const char *object = "", *unused = "";
    int32_t metric = 1;
    const char *index = "";
    int32_t multihop = 0;
    const char *source = "";
    int32_t algorithm = 0, prefer = 0;
    uint32_t mask = 0;

    ekkono unpack(const std::string &bytes)
    {
        kestore_tuple_t t{(const uint8_t *)bytes.data(), (uint32_t)bytes.size()};
        // Sixteen pointers follow the sixteen conversions in order: an int32_t for a %d, a const
        // char pointer for a %s.
        return tuple_unpack_mask(&t, &mask, ROUTE_FORMAT, &bfd, &interval, &multiplier, &distance, &tag, &permanent,
                                 &vrf_label, &rib_arg, &object, &unused, &metric, &index, &multihop, &source,
                                 &algorithm, &prefer);
    }
};

TEST(KestoreTuples, UnpackSetsTheMaskAndLeavesAbsentFieldsAtTheirDefaults)
{
    tuple_writer w;
    w.absent();           // bfd
    w.number(300);        // interval
    w.absent();           // multiplier
    w.number(5);          // distance
    w.number(0xffffffff);  // tag
    // Fills positions 5 to 7, so that the text lands on position 8, the first %s of the format.
    for (int i = 0; i < 3; i++)
        w.absent();
    w.text("track1");  // object
    route_value v;
    ASSERT_EQ(v.unpack(w.bytes()), 0u);
    // Positions 1, 3, 4 and 8 were written, so the mask is 2 + 8 + 16 + 256 = 282. The tuple ends
    // after the text, and positions 9 to 15 count as absent just like those marked so.
    EXPECT_EQ(v.mask, 0x1u << 1 | 1u << 3 | 1u << 4 | 1u << 8);
    EXPECT_EQ(v.interval, 300);
    EXPECT_EQ(v.multiplier, 3);
    EXPECT_EQ(v.distance, 5);
    // The 32 bits are kept as they are: 0xffffffff read into a signed field is -1.
    EXPECT_EQ(v.tag, -1);
    EXPECT_STREQ(v.object, "track1");
    EXPECT_EQ(v.metric, 1);
    EXPECT_EQ(v.vrf_label, 0x100001);

    route_value empty;
    // No bytes at all is a valid tuple with every field absent, not an error.
    ASSERT_EQ(empty.unpack(""), 0u);
    EXPECT_EQ(empty.mask, 0u);
}

TEST(KestoreTuples, WrongTypesAndBrokenEncodingsAreRefused)
{
    tuple_writer w;
    w.text("five");  // a text where bfd enable is a number
    route_value v;
    EXPECT_EQ(v.unpack(w.bytes()), KESTORE_ERR_TUPLE);

    std::string cut = "\x02\x05\x00\x00\x00ab";  // text cut short
    EXPECT_EQ(v.unpack(cut), KESTORE_ERR_TUPLE);
    EXPECT_EQ(v.unpack(std::string("\x07", 1)), KESTORE_ERR_TUPLE);
    EXPECT_EQ(v.unpack(std::string("\x02\x01\x00\x00\x00a\x01", 7)), KESTORE_ERR_TUPLE);  // no NUL after the text

    kestore_tuple_t t{nullptr, 0};
    uint32_t mask;
    int32_t n;
    // An empty tuple unpacks without error under a good format, so the refusal comes from the %x:
    // the format is checked even when there is no field to read.
    EXPECT_EQ(tuple_unpack_mask(&t, &mask, "%d%x", &n, &n), KESTORE_ERR_TUPLE);
}

TEST(KestoreTuples, CommitFilesNameTheirFields)
{
    std::vector<commit_line> lines;
    std::string text =
        "# routes\n"
        "\n"
        "set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/,/nexthop/Null0 "
        "distance=5 object_name=\"my track\" metric=0x10 f9=\"7\"\n"
        "set /cfg/gl/static/router/max/ipv6 maximum=5000\n"
        "  delete /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/1/,\n"
        "set /cfg/other/item f0=12 f1=abc f2=\"12\"\n";
    ASSERT_EQ(parse_commit_text(text, lines), "");
    // The comment and the blank line give no entry and the indented delete counts like any other
    // line, which leaves three sets and one delete.
    ASSERT_EQ(lines.size(), 4u);
    route_value v;
    ASSERT_EQ(v.unpack(lines[0].tuple), 0u);
    // distance, object_name and metric name positions 3, 8 and 10 on this path, while f9 gives
    // position 9 by number: 8 + 256 + 512 + 1024 = 1800.
    EXPECT_EQ(v.mask, 1u << 3 | 1u << 8 | 1u << 9 | 1u << 10);
    EXPECT_EQ(v.distance, 5);
    EXPECT_STREQ(v.object, "my track");
    EXPECT_STREQ(v.unused, "7");
    EXPECT_EQ(v.metric, 16);
    EXPECT_TRUE(lines[2].del);

    // Tuples are compared rather than text, because printing need not keep the spelling of the
    // input, such as 0x10 for 16. Deletes are left out: format_config_line takes a path and a
    // tuple and writes a set line.
    for (const commit_line &l : lines)
        if (!l.del) {
            std::string printed = format_config_line(l.path, (const uint8_t *)l.tuple.data(), (uint32_t)l.tuple.size());
            std::vector<commit_line> again;
            ASSERT_EQ(parse_commit_text(printed, again), "") << printed;
            EXPECT_EQ(again[0].tuple, l.tuple) << printed;
        }
    EXPECT_EQ(format_config_line(lines[1].path, (const uint8_t *)lines[1].tuple.data(), (uint32_t)lines[1].tuple.size()),
              "set /cfg/gl/static/router/max/ipv6 maximum=5000");
}

TEST(KestoreTuples, CommitFileErrorsNameTheLineAndTheItem)
{
    // Built in steps because a string made from a literal ends at its first NUL; appending the
    // byte as a char keeps it inside the value.
    std::string nul = "set /cfg/gl/static/x object_name=\"a";
    nul += '\0';
    nul += "b\"";
    struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"put /cfg/a", "line 1: expected \"set\" or \"delete\""},
        {"\nset cfg/a", "line 2: the path must start with \"/cfg/\""},
        {"set /cfg/gl/static/x colour=red", "line 1 (/cfg/gl/static/x): unknown field \"colour\""},
        {"set /cfg/gl/static/x distance=five", "line 1 (/cfg/gl/static/x): field distance needs a number, not \"five\""},
        {"set /cfg/gl/static/x distance=1 distance=2", "line 1 (/cfg/gl/static/x): field \"distance\" given twice"},
        {"set /cfg/gl/static/x index=\"open", "line 1 (/cfg/gl/static/x): unterminated quoted value"},
        {"delete /cfg/a f0=1", "line 1 (/cfg/a): a delete takes no fields"},
        // A fallback item has no fields of its own.
        {"set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/ord_z/red distance=1",
         "line 1 (/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/ord_z/red): "
         "unknown field \"distance\""},
        // Numbers hold 32 bits, written signed or unsigned; nothing wraps.
        {"set /cfg/gl/static/x distance=-4294967295",
         "line 1 (/cfg/gl/static/x): field distance: -4294967295 does not fit a 32-bit number (-2147483648 to 4294967295)"},
        {"set /cfg/gl/static/x distance=-2147483649",
         "line 1 (/cfg/gl/static/x): field distance: -2147483649 does not fit a 32-bit number (-2147483648 to 4294967295)"},
        {"set /cfg/gl/static/x distance=4294967296",
         "line 1 (/cfg/gl/static/x): field distance: 4294967296 does not fit a 32-bit number (-2147483648 to 4294967295)"},
        {"set /cfg/other f2=0x100000000",
         "line 1 (/cfg/other): field f2: 0x100000000 does not fit a 32-bit number (-2147483648 to 4294967295)"},
        {nul, "line 1 (/cfg/gl/static/x): field object_name: a text cannot hold a NUL byte"},
        {"set /cfg/gl/static/x object_name=\"a\\x00b\"",
         "line 1 (/cfg/gl/static/x): field object_name: a text cannot hold a NUL byte"},
    };
    for (auto &c : cases) {
        std::vector<commit_line> lines;
        EXPECT_EQ(parse_commit_text(c.text, lines), c.error) << c.text;
    }
    std::vector<commit_line> lines;
    // Both ends of the accepted range: the lowest signed and the highest unsigned value. path_tag
    // fills position 4, where 4294967295 is read as -1 and the cast below turns it back.
    ASSERT_EQ(parse_commit_text("set /cfg/gl/static/x distance=-2147483648 path_tag=4294967295", lines), "");
    route_value v;
    ASSERT_EQ(v.unpack(lines[0].tuple), 0u);
    EXPECT_EQ(v.distance, INT32_MIN);
    EXPECT_EQ((uint32_t)v.tag, 4294967295u);
}

// Texts with control characters, quotes and backslashes print on one line
// and read back to the same value.
TEST(KestoreTuples, PrintedTextsReadBackUnchanged)
{
    const std::string texts[] = {"tab\there", "two\nlines", "cr\r", "bell\x07 del\x7f", "q\"uote \\ back", "\x1b[31m"};
    for (const std::string &text : texts) {
        tuple_writer w;
        for (int i = 0; i < 8; i++)
            w.absent();
        w.text(text);
        std::string tuple = w.take();
        std::string line = format_config_line("/cfg/gl/static/x", (const uint8_t *)tuple.data(), (uint32_t)tuple.size());
        // The cast matters where char is signed: a byte of 0x80 or above would be negative there
        // and count as below 0x20.
        for (char c : line)
            EXPECT_FALSE((unsigned char)c < 0x20 || c == 0x7f) << line;
        std::vector<commit_line> again;
        ASSERT_EQ(parse_commit_text(line, again), "") << line;
        EXPECT_EQ(again[0].tuple, tuple) << line;
    }
}

}  // namespace
