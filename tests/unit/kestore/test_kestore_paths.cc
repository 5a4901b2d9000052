// Paths: tree walks, the node each operation names, configuration items,
// verification patterns, number keys and string keys.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "kestore_path.h"
#include "sr_store_items.h"
#include "kestore_test_trees.h"

using namespace kestore;
using kestore_test::cfg_route_tree;
using kestore_test::key_texts;
using kestore_test::oper_tree;

namespace {

// What one path lookup yields. tgt is filled only when rc is 0; keys holds copied strings, so they
// outlive the values structure that resolve drops on return.
struct walked {
    ekkono rc;
    target tgt;
    std::vector<std::string> keys;
};

// Chains the two steps of a lookup: tree_walk consumes the path, fills the values and leaves its
// stopping point in end, then tree_target picks what serves op there. The first error wins, since
// end means nothing to tree_target after a failed walk. Keys are collected in either case.
walked resolve(std::string_view path, uint32_t op)
{
    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    walk_end end;
    walked w{tree_walk(oper_tree, path, number_base::hex, *values, end), {}, {}};
    if (w.rc == 0)
        w.rc = tree_target(oper_tree, end, op, w.tgt);
    w.keys = key_texts(*values);
    return w;
}

// The operation and a trailing slash both take part in the choice. "table/0" with GET names
// terminal 2, while "table/0xe0000000/" with LIST goes one node deeper to terminal 3. One
// component can carry two keys: "2001:db8::,64" gives an address and a length.
TEST(KestorePaths, EachOperationNamesTheNodeOfItsPath)
{
    struct {
        const char *path;
        uint32_t op;
        int32_t term;  // -1: literal listing
        std::vector<std::string> keys;
    } cases[] = {
        {"", KESTORE_OP_LIST, 0, {}},
        {"vrf/red/default/2/1/topology/2001:db8::,64", KESTORE_OP_GET, 1, {"red", "default", "2", "1", "2001:db8::", "64"}},
        {"vrf/red/default/2/1/topology/", KESTORE_OP_DATALIST, 1, {"red", "default", "2", "1"}},
        {"vrf/red/default/2/1/topology", KESTORE_OP_LIST, 1, {"red", "default", "2", "1"}},
        {"vrf/red/default/2/1/", KESTORE_OP_LIST, -1, {"red", "default", "2", "1"}},
        {"table/0", KESTORE_OP_DATALIST, 2, {"0"}},
        {"table/0", KESTORE_OP_GET, 2, {"0"}},
        {"table/", KESTORE_OP_LIST, 2, {}},
        {"table/0xe0000000/", KESTORE_OP_LIST, 3, {"0xe0000000"}},
        {"table_events", KESTORE_OP_DATALIST, 4, {}},
        {"table_events/", KESTORE_OP_DATALIST, 4, {}},
    };
    for (auto &c : cases) {
        walked w = resolve(c.path, c.op);
        // This has to stop the test, because tgt is left at its defaults when the lookup failed.
        ASSERT_EQ(w.rc, 0u) << c.path;
        // A listing of literal children has no terminal, so it is folded to -1 here and term is
        // not looked at.
        EXPECT_EQ(w.tgt.literal_listing ? -1 : w.tgt.term, c.term) << c.path;
        EXPECT_EQ(w.keys, c.keys) << c.path;
    }
}

// Three different causes share one error code: a key that does not read as its type ("6g", "two"),
// a word the tree does not have ("nosuch"), and a node that exists but lacks a callback for the
// operation.
TEST(KestorePaths, PathsOutsideTheTreeOrWithoutTheCallbackNameNothing)
{
    struct {
        const char *path;
        uint32_t op;
        ekkono rc;
    } cases[] = {
        {"vrf/red/default/2/1/topology/not-an-address,64", KESTORE_OP_GET, KESTORE_ERR_NO_PATH},
        {"vrf/red/default/2/1/topology/2001:db8::,6g", KESTORE_OP_GET, KESTORE_ERR_NO_PATH},
        {"vrf/red/default/two/1/", KESTORE_OP_LIST, KESTORE_ERR_NO_PATH},
        {"nosuch", KESTORE_OP_LIST, KESTORE_ERR_NO_PATH},
        {"table/0/", KESTORE_OP_DATALIST, KESTORE_ERR_NO_PATH},  // the name node has only a list
        {"table/0/", KESTORE_OP_GET, KESTORE_ERR_NO_PATH},
        {"table_events/1/x", KESTORE_OP_GET, KESTORE_ERR_NO_PATH},
    };
    for (auto &c : cases)
        EXPECT_EQ(resolve(c.path, c.op).rc, c.rc) << c.path;
}

// The base passed to tree_walk decides how plain digits read; a 0x prefix means hexadecimal under
// either base.
TEST(KestorePaths, NumberKeysReadHexInOperationalPathsAndDecimalInConfiguration)
{
    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    walk_end end;
    ASSERT_EQ(tree_walk(oper_tree, "vrf/a/b/0x1/2/topology/10.0.0.0,64", number_base::hex, *values, end), 0u);
    // Keys start at value[2], so "a" and "b" fill 2 and 3, and the two numbers after them land in
    // 4 and 5. The last component splits at its comma into 6 and 7.
    EXPECT_EQ(values->value[4].number, 1u);
    EXPECT_EQ(values->value[5].number, 2u);
    EXPECT_EQ(values->value[6].family, AF_INET);
    EXPECT_EQ(values->value[7].number, 0x64u);  // plain digits are hexadecimal
    EXPECT_EQ(values->value[7].type, KESTORE_VALUE_NUMBER);

    uint32_t n = 0;
    EXPECT_TRUE(parse_number("ff", number_base::hex, n));
    EXPECT_EQ(n, 0xffu);
    EXPECT_TRUE(parse_number("64", number_base::decimal, n));
    EXPECT_EQ(n, 64u);
    // The prefix overrides the decimal base: 0x40 is 64, the same number that "64" gave above.
    EXPECT_TRUE(parse_number("0x40", number_base::decimal, n));
    EXPECT_EQ(n, 64u);
    EXPECT_FALSE(parse_number("ff", number_base::decimal, n));
    // Nine hex digits make 2^32, one more than a uint32_t holds. It must be refused, since a
    // silent wrap would give 0.
    EXPECT_FALSE(parse_number("100000000", number_base::hex, n));
    // A prefix with no digit after it is no number, and neither is the empty text below.
    EXPECT_FALSE(parse_number("0x", number_base::hex, n));
    EXPECT_FALSE(parse_number("", number_base::hex, n));
}

// The verdict for each text comes from inet_pton at run time, so the grouping in the list is only
// a guide for the reader. A new text can be added without stating its expected result.
TEST(KestorePaths, AddressesReadAsTheSystemReadsThem)
{
    // The path reader has its own address parser; it must take exactly
    // what inet_pton takes, and give the same bytes.
    const char *texts[] = {
        "2001:db8::1", "2001:DB8:0:0:0:0:0:1", "::", "::1", "1::", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::",
        "::2:3:4:5:6:7:8", "fe80::1:2", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "::ffff:10.0.0.1",
        "1:2:3:4:5:6:1.2.3.4", "0:0:0:0:0:0:0:0",
        // refused
        ":", ":::", "1:::2", "1::2::3", ":1::2", "1:2:3:4:5:6:7:8:9", "1::2:3:4:5:6:7:8", "1:2:3:4:5:6:7",
        "12345::", "1:", "1:2:", "g::1", "::1 ", " ::1", "::ffff:10.0.0", "::ffff:10.0.0.256", "1.2.3.4:5",
        "2001:db8::/64",
        // IPv4
        "10.0.0.1", "0.0.0.0", "255.255.255.255", "256.0.0.1", "10.0.0", "10.0.0.1.2", "10.0.0.01", "010.0.0.1",
        "10..0.1", "10.0.0.", "1234.0.0.1", "a.b.c.d", "", "1"};
    for (const char *text : texts) {
        uint8_t expected[16] = {0};
        bool v6 = strchr(text, ':') != nullptr;
        bool valid = inet_pton(v6 ? AF_INET6 : AF_INET, text, expected) == 1;
        kestore_value_t v{};
        ASSERT_EQ(parse_address(text, v), valid) << "'" << text << "'";
        if (valid) {
            EXPECT_EQ(v.family, v6 ? AF_INET6 : AF_INET) << text;
            // Only the bytes that belong to the family are compared: 4 for IPv4, 16 for IPv6.
            EXPECT_EQ(memcmp(v.address, expected, v6 ? 16 : 4), 0) << text;
        }
    }
}

// The escaped characters include those with a meaning in paths: the slash parts components, the
// comma parts keys within one, the star is a wildcard and the percent sign starts an escape.
// Colons stay as they are, which keeps addresses readable.
TEST(KestorePaths, StringKeysAreDecodedAndEmptyComponentsAreAbsent)
{
    std::string encoded = string_encode("2001:db8::/64 a,b*%");
    EXPECT_EQ(encoded, "2001:db8::%2F64%20a%2Cb%2A%25");
    EXPECT_EQ(string_decode(encoded), "2001:db8::/64 a,b*%");
    // A percent sign that is not followed by two hex digits is kept as plain text, so decoding has
    // no failure case.
    EXPECT_EQ(string_decode("100%"), "100%");
    EXPECT_EQ(string_decode("%zz"), "%zz");

    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    walk_end end;
    // The double slash leaves value 3 empty and the lone comma leaves 6 and 7 empty. The walk
    // still succeeds, even though 6 and 7 are an address and a number that could not be read from
    // an empty text.
    ASSERT_EQ(tree_walk(oper_tree, "vrf/" + encoded + "//1/1/topology/,", number_base::hex, *values, end), 0u);
    EXPECT_EQ(std::string(values->value[2].text), "2001:db8::/64 a,b*%");
    EXPECT_EQ(key_texts(*values), (std::vector<std::string>{"2001:db8::/64 a,b*%", "-", "1", "1", "-", "-"}));
    // Bits 0 and 1 are set because no key lives there. With bits 3, 6 and 7 for the empty keys,
    // the low byte is 0xcb.
    EXPECT_EQ(values->absent & 0xff, 0x3u | 1u << 3 | 1u << 6 | 1u << 7);
}

// The absent mask has one bit per value index, and the keys of this tree occupy indexes 2 to 12.
// That is why count is 13 while key_texts shows 11 entries.
TEST(KestorePaths, ConfigurationItemsFillEveryValueOfTheTree)
{
    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    int32_t term = -1;
    std::string base = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8::/64";

    ASSERT_EQ(tree_parse_item(cfg_route_tree, base + "/,blue/nexthop/Gi0_0_0_0/fe80::1", *values, term), 0u);
    EXPECT_EQ(term, 0);
    EXPECT_EQ(values->count, 13u);
    EXPECT_EQ(key_texts(*values), (std::vector<std::string>{"default", "unicast", "default", "2001:db8::", "64", "-",
                                                            "blue", "Gi0_0_0_0", "fe80::1", "-", "-"}));
    EXPECT_EQ(values->value[6].number, 64u);
    EXPECT_EQ(values->value[5].family, AF_INET6);
    // 0x77c has bits 2 to 6 and 8 to 10 set, the keys that are present. Bit 7 stays absent because
    // nothing stands before the comma in ",blue", and 11 and 12 because the path ends earlier.
    EXPECT_EQ(values->absent, 0xffffffffu & ~0x77cu);

    // Only the prefix and length: everything after them is absent.
    ASSERT_EQ(tree_parse_item(cfg_route_tree, base + "/", *values, term), 0u);
    EXPECT_EQ(values->count, 13u);
    EXPECT_EQ(values->absent, 0xffffffffu & ~0x7cu);

    // "other" stands where the path above has "nexthop". A configuration path that does not fit
    // gives BAD_PATH, whereas tree_walk answers NO_PATH.
    EXPECT_EQ(tree_parse_item(cfg_route_tree, base + "/,/other", *values, term), KESTORE_ERR_BAD_PATH);
    EXPECT_EQ(tree_parse_item(cfg_route_tree, "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/x/64",
                              *values, term),
              KESTORE_ERR_BAD_PATH);
}

// Everything a callback can read of a parsed item, absent values included.
std::string parsed_form(ekkono rc, int32_t term, const kestore_path_t &v)
{
    std::string out = "rc " + std::to_string(rc);
    if (rc != 0)
        return out;
    out += " term " + std::to_string(term) + " count " + std::to_string(v.count) + " absent " + std::to_string(v.absent);
    // Runs over the whole array and not just up to count, so a leftover from an earlier item shows
    // in a value this tree does not use.
    for (uint32_t i = 0; i < KESTORE_PATH_VALUES; i++) {
        const kestore_value_t &x = v.value[i];
        char addr[INET6_ADDRSTRLEN] = "";
        if (x.type == KESTORE_VALUE_ADDRESS)
            inet_ntop(x.family, x.address, addr, sizeof(addr));
        out += " [" + std::to_string(x.type) + " " + std::to_string(x.number) + " " + addr + " " +
               (x.text != nullptr ? x.text : "(null)") + "]";
        // Texts are expected to point into the structure's own buffer. The marker exposes a
        // pointer left over from scribble, whose literal lies outside it.
        if (x.text != nullptr && (x.text < v.text || x.text >= v.text + sizeof(v.text)))
            out += " (text outside the structure)";
    }
    return out;
}

// A run of items as a batch brings them: paths that share much, differ
// inside a key, fail to fit, change tree.
struct batch_step {
    const zorb_data_td *tree;
    std::string path;
};

// The order is part of the test: each step is chosen for how it differs from the one before it, so
// inserting or sorting steps changes what is covered. Both batch tests use the same run.
std::vector<batch_step> batch_steps()
{
    std::string route = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/";
    // Every second character becomes a slash, giving 70 one-letter components behind "router/".
    std::string deep(70 * 2, 'x');
    for (size_t i = 1; i < deep.size(); i += 2)
        deep[i] = '/';
    return {
        {&cfg_route_tree, route + "2001:db8::/64/,blue/nexthop/Gi0_0_0_0/fe80::1"},
        {&cfg_route_tree, route + "2001:db8:1::/64/,blue/nexthop/Gi0_0_0_0/fe80::1"},  // differs inside a key
        {&cfg_route_tree, route + "2001:db8:1::/64/,blue/nexthop/Gi0_0_0_0/fe80::1"},  // the same again
        {&cfg_route_tree, route + "2001:db8:1::/6"},                                    // a component cut short
        {&cfg_route_tree, route + "2001:db8:1::/64x"},                                  // ... or grown: no number
        {&cfg_route_tree, route + "2001:db8:1::/64/,red//"},
        {&cfg_route_tree, route + "x/64"},                                              // not an address
        {&cfg_route_tree, route + "x/64/,red"},
        {&cfg_route_tree, route + "::/0/x%2Fy,red/nexthop/Null0"},
        {&cfg_route_tree, route + "10.0.0.0/8/,red/nexthop/Null0/10.0.0.10"},
        {&cfg_route_tree, route + "10.0.0.0/9/,red/nexthop/Null0/10.0.0.1"},  // a next hop read before, cut short
        {&cfg_route_tree, route + "10.0.0.0/10/,red/nexthop/Null0/10.0.0.1"},  // ... and the same again
        {&cfg_route_tree, route + "::/0/,red/nexthop/Null0/10.0.0.1"},
        // The same tail behind a key whose text grows, shrinks, changes kind:
        // its values are the ones read before, their texts further on or back.
        {&cfg_route_tree, route + "2001:db8::/64/a%2Fb,blue/nexthop/Gi0%2F1/fe80::1/e/s"},
        {&cfg_route_tree, route + "2001:db8:abcd:1234::/64/a%2Fb,blue/nexthop/Gi0%2F1/fe80::1/e/s"},
        {&cfg_route_tree, route + "::/64/a%2Fb,blue/nexthop/Gi0%2F1/fe80::1/e/s"},
        {&cfg_route_tree, route + "::/64/a%2Fb,blue/nexthop/Gi0%2F2/fe80::1/e/s"},
        {&cfg_route_tree, route + "10.1.2.0/24/a%2Fb,blue/nexthop/Gi0%2F2/fe80::1/e"},
        {&cfg_route_tree, route + "10.1.3.0/24/a%2Fb,/nexthop/Gi0%2F2/fe80::1/e"},
        {&cfg_route_tree, route + "10.1.4.0/24/a%2Fb,/nexthop/Gi0%2F2/fe80::1/e"},
        {&cfg_route_tree, route + "::/1/,red/nexthop/Null0/::1"},
        {&cfg_route_tree, route + "::/2/,red/nexthop/Null0/::1"},
        {&kestore_test::cfg_max_tree, "router/max/ipv6"},                               // another tree
        {&cfg_route_tree, "router/max/ipv6"},
        {&cfg_route_tree, route + "::/0/x%2Fy,red/nexthop/Null0/::1/e/s"},
        {&cfg_route_tree, route + "::/0/x%2Fy,red/nexthop/Null0/::1/e/s/more"},
        {&cfg_route_tree, "router/ord_d/other/address/ipv6/unicast/ord_c/default/route/::/0/,"},
        {&cfg_route_tree, "router/" + deep},                                            // too many components
        {&cfg_route_tree, route + "::/0/,"},
        {&cfg_route_tree, ""},
    };
}

// Scribbles over what a callback was given, as a callback may.
void scribble(kestore_path_t &values)
{
    for (uint32_t i = 2; i < values.count; i++) {
        values.value[i].number = 99;
        values.value[i].text = "scribbled";
    }
    memset(values.text, '#', sizeof(values.text));
}

// Compares an incremental parser with a fresh parse of each path. values is initialised once and
// reused through all steps, while alone is reset every time, so state that leaks from one item to
// the next shows as a difference.
TEST(KestorePaths, ItemsReadOneAfterTheOtherReadAsEachAlone)
{
    std::vector<batch_step> steps = batch_steps();
    item_parser parser;
    auto values = std::make_unique<kestore_path_t>();
    auto alone = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    std::string prev;
    for (const batch_step &s : steps) {
        path_values_init(*alone);
        int32_t term_alone = -1, term = -1;
        ekkono rc_alone = tree_parse_item(*s.tree, s.path, *alone, term_alone);
        // The shared prefix can end inside a key: "2001:db8::" and "2001:db8:1::" part after
        // "2001:db8:". The parser must not take such a key as already read.
        ekkono rc = parser.parse(*s.tree, s.path, sr_common_prefix(prev, s.path), *values, term);
        // Moves on after a failed parse too, because the prefix is measured against the last path
        // given to the parser, not the last one that fitted.
        prev = s.path;
        EXPECT_EQ(parsed_form(rc, term, *values), parsed_form(rc_alone, term_alone, *alone)) << s.path;
        // What a callback does to the values it was given stays there.
        scribble(*values);
    }
}

// A verify records its parses and its apply replays them: the apply's
// callbacks read what the verify's read, and a replay that meets an item it
// did not record stops there for good, the parser going on from that item
// as if alone.
TEST(KestorePaths, APassReplaysWhatThePassBeforeParsed)
{
    std::vector<batch_step> steps = batch_steps();
    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    parse_log log;
    std::vector<std::string> parsed;
    {
        item_parser parser;
        std::string prev;
        // Items are numbered from 1, and the replay has to ask for them by the same numbers.
        // Failed parses are recorded as well.
        for (uint32_t n = 1; n <= steps.size(); n++) {
            const batch_step &s = steps[n - 1];
            int32_t term = -1;
            ekkono rc = parser.parse(*s.tree, s.path, sr_common_prefix(prev, s.path), *values, term, &log, n);
            prev = s.path;
            // The form is taken before scribble, which destroys what it reads.
            parsed.push_back(parsed_form(rc, term, *values));
            scribble(*values);
        }
    }
    ASSERT_FALSE(log.empty());

    // The recording parser is gone by now, so the replay has nothing but the log to work from. The
    // replayer is given a pointer to the log, which must stay alive while it is used.
    item_parser replaying;
    item_parser::replayer whole(&log);
    for (uint32_t n = 1; n <= steps.size(); n++) {
        int32_t term = -1;
        // Starts as an error, so a replay that returned true without setting rc would not pass for
        // a successful parse.
        ekkono rc = 1;
        // True means that the item was found in the log, not that it parsed: for a recorded
        // failure, next returns true and rc carries the error.
        ASSERT_TRUE(whole.next(replaying, *steps[n - 1].tree, n, *values, term, rc)) << n;
        EXPECT_EQ(parsed_form(rc, term, *values), parsed[n - 1]) << steps[n - 1].path;
        scribble(*values);
    }
    int32_t term = -1;
    ekkono rc = 0;
    // One number past the last recorded item has nothing to replay.
    EXPECT_FALSE(whole.next(replaying, *steps[0].tree, (uint32_t)steps.size() + 1, *values, term, rc));

    // Stopped by a tree that is not the recorded one, then by an item number.
    for (uint32_t stop : {2u, 5u}) {
        item_parser parser;
        item_parser::replayer part(&log);
        for (uint32_t n = 1; n < stop; n++)
            ASSERT_TRUE(part.next(parser, *steps[n - 1].tree, n, *values, term, rc));
        const zorb_data_td *other =
            steps[stop - 1].tree == &cfg_route_tree ? &kestore_test::cfg_max_tree : &cfg_route_tree;
        // At 2 the number is right but the tree is not; at 5 the tree is right but item 6 is asked
        // for.
        EXPECT_FALSE(stop == 2 ? part.next(parser, *other, stop, *values, term, rc)
                               : part.next(parser, *steps[stop - 1].tree, stop + 1, *values, term, rc));
        // Now tree and number both fit the record, and the answer must still be no: a stopped
        // replayer does not resume.
        EXPECT_FALSE(part.next(parser, *steps[stop - 1].tree, stop, *values, term, rc));
        // The last item replayed was stop - 1, found at index stop - 2. The parser stands at that
        // path, so the first prefix has to be measured from it.
        std::string prev = steps[stop - 2].path;
        for (uint32_t n = stop; n <= steps.size(); n++) {
            const batch_step &s = steps[n - 1];
            rc = parser.parse(*s.tree, s.path, sr_common_prefix(prev, s.path), *values, term);
            prev = s.path;
            EXPECT_EQ(parsed_form(rc, term, *values), parsed[n - 1]) << "after a stop at " << stop << ": " << s.path;
            scribble(*values);
        }
    }
}

// A ".*" fills one component and ".*,.*" asks for a comma inside it, which is what keeps "ord_z"
// from passing as a route. A pattern ending in a slash accepts further components, while one
// without, such as "router/max/ipv6", wants exactly its own number.
TEST(KestorePaths, PatternsTellRouteFallbackAndMaximumItemsApart)
{
    pattern route("router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/");
    pattern fallback("router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/ord_z/");
    pattern max("router/max/ipv6");
    split_path sp;
    // Each call overwrites the one shared split_path, and its components are views into the path
    // given. The temporary strings below last until the end of their statement, so the result must
    // be used within it.
    auto comps = [&](std::string_view p) -> const split_path & {
        path_split(p, sp);
        return sp;
    };
    std::string base = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/";

    EXPECT_TRUE(route.matches(comps(base + ",")));
    EXPECT_TRUE(route.matches(comps(base + "x,red/nexthop/Null0")));
    EXPECT_FALSE(route.matches(comps(base + "ord_z/red")));
    EXPECT_TRUE(fallback.matches(comps(base + "ord_z/red")));
    EXPECT_FALSE(fallback.matches(comps(base + ",")));
    EXPECT_FALSE(route.matches(comps("router/ord_v/red/address/ipv6/unicast/ord_c/default/route/::/0/,")));
    EXPECT_TRUE(max.matches(comps("router/max/ipv6")));
    EXPECT_FALSE(max.matches(comps("router/max/ipv6/more")));
    EXPECT_FALSE(max.matches(comps("router/max")));
}

// Keeps, for each pattern, the component where it failed on the path before. Example:
// "router/max/ipv6" fails at component 1 (ord_d) on the first path; the second path shares that
// component, so it must fail at 1 again.
TEST(KestorePaths, PathsSplitOneAfterTheOtherSplitAndMatchAsEachAlone)
{
    // The store splits a batch's paths in order and skips a pattern that
    // failed on a component the path shares with the one before.
    const pattern patterns[] = {
        pattern("router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/"),
        pattern("router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/ord_z/"),
        pattern("router/max/ipv6"),
        pattern("router/ord_d/red/"),
    };
    std::string base = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/";
    std::string deep = "a";
    for (int i = 0; i < 70; i++)
        deep += "/a";
    const std::string paths[] = {
        base + "::/0/,",
        base + "::/1/,",
        base + "::/1/ord_z/red",
        base + "::/1/ord_z",
        base + "::/1/ord_z/",
        base + "::/1/x,red/nexthop/Null0",
        "router/max/ipv6",
        "router/max/ipv6/more",
        "router/max/ipv6",
        "router/max",
        "router/max//",
        "router/ord_d/red/address",
        "router/ord_d/red",
        deep,
        "router/ord_d/red/x",
        "",
        base + "::/0/,",
    };
    path_splitter splitter;
    std::vector<uint32_t> failed(std::size(patterns), 0);
    std::string prev;
    for (const std::string &path : paths) {
        split_path alone;
        bool ok = path_split(path, alone);
        uint32_t shared = 0;
        // A null result means the path could not be split; otherwise shared receives the number of
        // leading components in common with the path before.
        const split_path *sp = splitter.split(path, sr_common_prefix(prev, path), shared);
        prev = path;
        ASSERT_EQ(sp != nullptr, ok) << path;
        if (!ok) {
            // After a path that did not split there are no earlier results to build on, so the
            // next path is matched from component 0.
            failed.assign(failed.size(), 0);
            continue;
        }
        ASSERT_EQ(sp->count, alone.count) << path;
        EXPECT_EQ(sp->trailing_slash, alone.trailing_slash) << path;
        for (uint32_t i = 0; i < alone.count; i++) {
            EXPECT_EQ(sp->comps[i], alone.comps[i]) << path << " component " << i;
            // The splitter may reuse its work but not the old views: those point into the path
            // before, while a caller holds only the current one.
            EXPECT_EQ(sp->comps[i].data(), alone.comps[i].data()) << path << ": a view into the path itself";
        }
        for (size_t k = 0; k < std::size(patterns); k++) {
            uint32_t at = patterns[k].mismatch(*sp);
            EXPECT_EQ(at == pattern::MATCH, patterns[k].matches(alone)) << path << " " << patterns[k].text();
            if (failed[k] < shared) {
                EXPECT_EQ(at, failed[k]) << path << " fails where the path before failed " << patterns[k].text();
            }
            // What matched on the path before needs no second look.
            EXPECT_EQ(patterns[k].mismatch(*sp, std::min(failed[k], shared)), at) << path << " " << patterns[k].text();
            failed[k] = at;
        }
    }
}

// Encodes a tree, decodes it into an owned copy and looks a path up in the copy. The broken inputs
// after that must be refused at decoding or counting, before anything walks them.
TEST(KestorePaths, TreesTravelToTheStoreAndKeepWhatTheyServe)
{
    sr_writer w;
    ASSERT_TRUE(tree_encode(oper_tree, w));
    std::string bytes((const char *)w.payload(), w.payload_size());
    owned_tree copy;
    sr_reader r((const uint8_t *)bytes.data(), bytes.size());
    ASSERT_TRUE(tree_decode(r, copy));
    EXPECT_EQ(tree_node_count(copy.data), 14);
    auto values = std::make_unique<kestore_path_t>();
    path_values_init(*values);
    walk_end end;
    target tgt;
    ASSERT_EQ(tree_walk(copy.data, "table_events", number_base::hex, *values, end), 0u);
    ASSERT_EQ(tree_target(copy.data, end, KESTORE_OP_DATALIST, tgt), 0u);
    EXPECT_EQ(tgt.term, 4);
    // table_events serves a datalist but no list, so the set of operations on each node has to
    // survive the trip along with its name.
    EXPECT_EQ(tree_target(copy.data, end, KESTORE_OP_LIST, tgt), KESTORE_ERR_NO_PATH);

    // A child index out of range, a cycle, and a cut message are refused.
    for (size_t cut : {bytes.size() - 1, (size_t)10}) {
        owned_tree t;
        sr_reader rr((const uint8_t *)bytes.data(), cut);
        EXPECT_FALSE(tree_decode(rr, t));
    }
    // The root's first child is node 1 and that node's first child is node 0 again, so a count
    // that just followed the links would not end. It has to answer -1.
    zorb_parse_node_td loop[] = {{nullptr, 0, ZORB_KIND_ROOT, 1, -1, -1, 0, 1},
                                 {"a", 0, ZORB_KIND_LITERAL, 0, -1, -1, 0, 1}};
    EXPECT_EQ(tree_node_count(zorb_data_td{loop, nullptr, 0}), -1);
    std::string bad = bytes;
    // The offset follows the layout written by tree_encode and must move with it. 99 lies beyond
    // the 14 nodes of this tree.
    bad[4 + 1 + 4 + 4] = 99;  // node 0's first child
    owned_tree t;
    sr_reader rb((const uint8_t *)bad.data(), bad.size());
    EXPECT_FALSE(tree_decode(rb, t));
}

// Patterns are anchored at both ends, so "red" does not match "redder". In "*db8*64" the first
// star takes "2001:" and the second "::%2F". Names are matched in their encoded form here.
TEST(KestorePaths, GlobsMatchRunsOfCharacters)
{
    EXPECT_TRUE(glob_match("*", "anything"));
    EXPECT_FALSE(glob_match("", "anything"));
    EXPECT_TRUE(glob_match("2001*", "2001:db8::%2F64"));
    EXPECT_FALSE(glob_match("2001*", "10.0.0.0%2F8"));
    EXPECT_TRUE(glob_match("*db8*64", "2001:db8::%2F64"));
    EXPECT_FALSE(glob_match("red", "redder"));
    EXPECT_TRUE(glob_match("red", "red"));
}

}  // namespace
