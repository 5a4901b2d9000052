// The items of a configuration batch on the wire: what is written is read
// back, and every claimed length is checked before it is used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sr_store_items.h"

namespace {

// Starts a new reader at the first payload byte, so one message can be gone through several times,
// as the checks of the byte sum do.
sr_reader reader_of(const sr_writer &w)
{
    return sr_reader(w.payload(), w.payload_size());
}

TEST(StoreItems, CommitItemsComeBackAsWrittenWithWhatEachSharesWithThePathBefore)
{
    const std::string route = "router/ord_v/blue/address/ipv6/unicast/ord_c/default/route/";
    const struct {
        bool del;
        std::string path;
        // May contain zero bytes: the 7-byte tuple below is built with an explicit length, as a
        // plain literal would end at its first zero.
        std::string tuple;
    } items[] = {
        {false, route + "2001:db8::/64/x,red/nexthop/Hu0%2F0/2001:db8::1", "\x01\x05\x00\x00\x00"},
        {false, route + "2001:db8:1::/64/x,red/nexthop/Hu0%2F0/2001:db8::1", ""},
        {true, route + "2001:db8:1::/64", ""},  // a prefix of the path before
        {true, "router/max/ipv6", ""},          // nothing in common
        {false, "router/max/ipv6", std::string("\x02\x01\x00\x00\x00x\x00", 7)},
        {false, "", ""},
    };
    // Both settings must give the same items back. The paths live in the array for the whole loop,
    // so they outlast the writer in either case.
    for (bool paths_stay : {false, true}) {
        sr_writer w;
        // One writer serves the whole message, since what an item shares is counted against the
        // path written before it.
        sr_store_item_writer writer(paths_stay);
        for (const auto &item : items)
            writer.commit_item(w, sr_store_commit_item{item.del, item.path, item.tuple});

        sr_reader r = reader_of(w);
        // Expected size with every path written out: 5 bytes per item, the path, and the tuple
        // unless the item is a deletion. For "router/max/ipv6" (15 bytes) that is 20 as a deletion
        // and 27 with the 7-byte tuple.
        size_t whole = 0;
        for (const auto &item : items)
            whole += 5 + item.path.size() + (item.del ? 0 : item.tuple.size());
        // The summing must leave r where it was, because the loop below reads the same r from its
        // first item.
        EXPECT_EQ(sr_store_commit_items_bytes(r, (uint32_t)std::size(items), 5, SR_STORE_PATH_MAX, SIZE_MAX), whole);
        sr_store_item_reader reader;
        // Starts empty, so the first item shares 0 bytes. Later, "router/max/ipv6" shares the 7
        // bytes of "router/" with the route path before it, its repetition shares all 15, and the
        // empty path shares 0 again.
        std::string prev;
        for (const auto &want : items) {
            sr_store_commit_item got;
            ASSERT_EQ(reader.commit_item(r, got), sr_store_read_result::ok);
            EXPECT_EQ(got.del, want.del);
            EXPECT_EQ(got.path, want.path);
            EXPECT_EQ(got.tuple, want.tuple);
            EXPECT_EQ(got.shared, sr_common_prefix(prev, want.path)) << want.path;
            prev = want.path;
        }
        EXPECT_TRUE(r.at_end());
    }
}

TEST(StoreItems, BatchItemsComeBackAsWritten)
{
    // The explicit lengths keep the zero bytes. A new value of one zero byte must come back as
    // present, distinct from a value that is absent.
    std::string old_value("\x01\x02\x00\x00\x00", 5), new_value("\x00", 1);
    const std::vector<sr_store_batch_item> items = {
        {1, "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/,", true, old_value, true, new_value},
        {1, "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/1/,", false, {}, true, new_value},
        {7, "router/max/ipv6", true, old_value, false, {}},
    };
    sr_writer w;
    sr_store_item_writer writer(true);
    for (const sr_store_batch_item &item : items)
        writer.batch_item(w, item);

    sr_reader in = reader_of(w);
    sr_store_item_reader reader;
    for (const sr_store_batch_item &want : items) {
        // A fresh item for each read, so an absent value compares as empty and cannot be left over
        // from the item before.
        sr_store_batch_item got;
        ASSERT_EQ(reader.batch_item(in, got), sr_store_read_result::ok);
        EXPECT_EQ(got.reg_id, want.reg_id);
        EXPECT_EQ(got.path, want.path);
        EXPECT_EQ(got.has_old, want.has_old);
        EXPECT_EQ(got.old_value, want.old_value);
        EXPECT_EQ(got.has_new, want.has_new);
        EXPECT_EQ(got.new_value, want.new_value);
    }
    EXPECT_TRUE(in.at_end());
    // With the input used up, a further read must report malformed and not succeed with an empty
    // item.
    sr_store_batch_item past;
    EXPECT_EQ(reader.batch_item(in, past), sr_store_read_result::malformed);
}

// A commit message written field by field, as a faulty or hostile sender
// would.
struct raw_item {
    // Written as it stands, without comparison to the path before, so a test can claim more than
    // there is to share.
    uint16_t shared;
    std::string rest;
};

// Writes the fields directly, bypassing sr_store_item_writer, which would work out a correct
// share. Each item is marked as not deleted and carries an empty tuple.
sr_writer raw_commit(const std::vector<raw_item> &items)
{
    sr_writer w;
    for (const raw_item &item : items) {
        w.u8(0);
        w.u16(item.shared);
        w.str(item.rest);
        w.str("");
    }
    return w;
}

TEST(StoreItems, ClaimedLengthsAreCheckedBeforeAnythingGrows)
{
    const std::string long_path(SR_STORE_PATH_MAX + 1, 'a');
    const struct {
        const char *what;
        std::vector<raw_item> items;
        // Result of the last item read; the items before it must be accepted, because reading
        // stops at the first refusal.
        sr_store_read_result last;
        size_t length;  // of the last path, whole, refused or not
    } cases[] = {
        {"the first path shares nothing", {{3, "abc"}}, sr_store_read_result::malformed, 0},
        {"a share longer than the path before", {{0, "abc"}, {4, "d"}}, sr_store_read_result::malformed, 3},
        {"a path over the bound", {{0, long_path}}, sr_store_read_result::too_long, SR_STORE_PATH_MAX + 1},
        {"a share that takes a path over the bound",
         {{0, long_path.substr(0, SR_STORE_PATH_MAX)}, {SR_STORE_PATH_MAX, "b"}},
         sr_store_read_result::too_long, SR_STORE_PATH_MAX + 1},
        {"a path exactly at the bound", {{0, long_path.substr(0, SR_STORE_PATH_MAX)}}, sr_store_read_result::ok,
         SR_STORE_PATH_MAX},
    };
    for (const auto &c : cases) {
        sr_writer w = raw_commit(c.items);
        sr_reader r = reader_of(w);
        sr_store_item_reader reader;
        sr_store_commit_item item;
        sr_store_read_result got = sr_store_read_result::ok;
        for (size_t i = 0; i < c.items.size() && got == sr_store_read_result::ok; i++)
            got = reader.commit_item(r, item);
        EXPECT_EQ(got, c.last) << c.what;
        // A share that cannot be right leaves the length of the path before (3 for "abc", 0 at the
        // start), while a path over the bound reports the length it would have had.
        EXPECT_EQ(reader.path_length(), c.length) << c.what;
    }

    // What a commit takes written out whole is summed from the claims
    // alone, and the sum stops at its bound: a few bytes of message can
    // claim gigabytes.
    std::vector<raw_item> claims = {{0, std::string(1000, 'a')}};
    // Each of these items carries no path bytes of its own but stands for 1000, so the 101 items
    // come to 101000 bytes.
    for (int i = 0; i < 100; i++)
        claims.push_back({1000, ""});
    sr_writer w = raw_commit(claims);
    EXPECT_EQ(sr_store_commit_items_bytes(reader_of(w), 101, 0, SR_STORE_PATH_MAX, SIZE_MAX), 101000u);
    // The bound is one byte below the true sum, and SIZE_MAX is the answer for a sum that exceeds
    // it.
    EXPECT_EQ(sr_store_commit_items_bytes(reader_of(w), 101, 0, SR_STORE_PATH_MAX, 100999), SIZE_MAX);
    // ... up to the first item the reading proper refuses.
    claims[50].shared = 1001;
    sr_writer bad = raw_commit(claims);
    // Item 50 claims 1001 bytes of a path of 1000, so the sum covers items 0 to 49: 50 times 1000.
    EXPECT_EQ(sr_store_commit_items_bytes(reader_of(bad), 101, 0, SR_STORE_PATH_MAX, SIZE_MAX), 50000u);
    // The undamaged message again, with a path bound of 999: the very first path is refused and
    // nothing is counted.
    EXPECT_EQ(sr_store_commit_items_bytes(reader_of(w), 101, 0, 999, SIZE_MAX), 0u);

    // A cut item is malformed, not read past the end.
    sr_writer cut;
    cut.u8(0);
    cut.u16(0);
    // Claims 10 bytes of path where just 3 follow.
    cut.u32(10);
    cut.raw("abc", 3);
    sr_reader cr = reader_of(cut);
    sr_store_item_reader reader;
    sr_store_commit_item item;
    EXPECT_EQ(reader.commit_item(cr, item), sr_store_read_result::malformed);
}

TEST(StoreItems, CommonPrefixCountsEveryByte)
{
    const std::string a = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8::/64";
    // Puts the first difference at every offset in turn, so a comparison working in larger steps
    // would be caught at any of them. The last round, with cut equal to the size, leaves b
    // identical and expects the full length.
    for (size_t cut = 0; cut <= a.size(); cut++) {
        std::string b = a;
        // The character does not occur in a, so the strings are sure to differ exactly at cut.
        if (cut < b.size())
            b[cut] = '#';
        EXPECT_EQ(sr_common_prefix(a, b), cut);
        EXPECT_EQ(sr_common_prefix(a, a.substr(0, cut)), cut);
    }
}

}  // namespace
