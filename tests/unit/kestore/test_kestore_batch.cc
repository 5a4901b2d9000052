// A verifier's pass over a batch message, without the store.
#include <gtest/gtest.h>

#include "kestore.h"
#include "kestore_mox_batch.h"
#include "kestore_path.h"
#include "kestore_test_trees.h"
#include "kestore_tuple.h"
#include "sr_store_items.h"
#include "sr_transport.h"

using namespace kestore;
using kestore_test::seen;

namespace {

// Drives run_pass directly over batch messages built in memory. Tests append items through the
// fixture, which keeps the bytes and the item count side by side, then run a verify or an apply
// pass over them. The callbacks log each call in the shared list seen, so a test clears that list
// before a pass whose calls it wants to look at alone. Results are judged from seen and from the
// returned pass_result.
const std::string ROUTE = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/";

struct BatchPass : ::testing::Test {
    mox_registration route_reg, max_reg;
    // Indexed by registration id, so slot 0 stays null. The entries point at the fixture's own
    // registrations, so a tree changed later is seen by the next pass.
    std::vector<const mox_registration *> regs;
    sr_writer items;
    sr_store_item_writer writer;
    // Kept apart from the message bytes and handed to run_pass separately, which lets a test
    // announce a count the bytes do not match.
    uint32_t count = 0;

    std::string_view bytes() const { return std::string_view((const char *)items.payload(), items.payload_size()); }

    void SetUp() override
    {
        seen.clear();
        route_reg = mox_registration{1, {backend_mox_verify, backend_mox_apply}, &kestore_test::cfg_route_tree};
        max_reg = mox_registration{2, {backend_mox_verify, backend_mox_apply}, &kestore_test::cfg_max_tree};
        regs = {nullptr, &route_reg, &max_reg};
    }

    // A null value pointer means the item has no such value, which the has_ flags keep distinct
    // from an empty one: null old is an addition, null new a deletion.
    void add(uint32_t reg, const std::string &path, const std::string *old_value, const std::string *new_value)
    {
        sr_store_batch_item item;
        item.reg_id = reg;
        item.path = path;
        item.has_old = old_value != nullptr;
        item.old_value = old_value ? std::string_view(*old_value) : std::string_view();
        item.has_new = new_value != nullptr;
        item.new_value = new_value ? std::string_view(*new_value) : std::string_view();
        writer.batch_item(items, item);
        count++;
    }

    // The number is the fourth field of the tuple, so three absent fields have to come before it.
    static std::string distance(uint32_t d)
    {
        tuple_writer w;
        for (int i = 0; i < 3; i++)
            w.absent();
        w.number(d);
        return w.take();
    }
};

TEST_F(BatchPass, EveryItemSeesItsNumberTheBatchSizeAndItsValues)
{
    std::string v5 = distance(5), v7 = distance(7);
    add(2, "router/max/ipv6", nullptr, &v5);
    add(1, ROUTE + "2001:db8::/64/,/nexthop//2001:db8::1", &v5, &v7);
    add(1, ROUTE + "::/0/,red", &v7, nullptr);
    pass_result r = run_pass(regs, bytes(), count, true);
    EXPECT_FALSE(r.malformed);
    EXPECT_EQ(r.failures, 0u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].callback, "verify 1/3 router/max/ipv6");
    EXPECT_EQ(seen[1].callback, "verify 2/3 " + ROUTE + "2001:db8::/64/,/nexthop//2001:db8::1");
    // Empty and missing path parts read as "-": nothing on either side of the comma, no interface
    // before the next hop, and nothing after it.
    EXPECT_EQ(seen[1].keys, (std::vector<std::string>{"default", "unicast", "default", "2001:db8::", "64", "-", "-",
                                                      "-", "2001:db8::1", "-", "-"}));
    EXPECT_EQ(seen[2].keys[6], "red");

    seen.clear();
    r = run_pass(regs, bytes(), count, false);
    EXPECT_EQ(r.failures, 0u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].callback, "apply 3/3 " + ROUTE + "::/0/,red");
}

// An apply replays what its verify parsed; from an item whose registration
// has another tree since, it parses again, and reads what a pass without
// the verify's record reads.
TEST_F(BatchPass, AnApplyReadsItsItemsAsItsVerifyDid)
{
    std::string v5 = distance(5);
    add(1, ROUTE + "2001:db8::/64/,/nexthop//2001:db8::1", nullptr, &v5);
    add(1, ROUTE + "2001:db8:1::/64/,red/nexthop/Gi0%2F1/2001:db8::2", nullptr, &v5);
    add(2, "router/max/ipv6", nullptr, &v5);
    add(1, ROUTE + "bad/64/,", nullptr, &v5);
    add(1, ROUTE + "::/0/,", &v5, nullptr);
    auto pass = [&](bool verify, parse_log *record, parse_log *replay) {
        seen.clear();
        pass_result r = run_pass(regs, bytes(), count, verify, record, replay);
        std::vector<std::string> out{std::to_string(r.failures) + " failed, first " + std::to_string(r.first_item)};
        for (auto &s : seen) {
            // Drops the leading "verify" or "apply" so that the two kinds of pass can be compared
            // line by line.
            std::string line = s.callback.substr(s.callback.find(' '));
            for (auto &k : s.keys)
                line += " " + k;
            out.push_back(line);
        }
        return out;
    };
    parse_log log;
    std::vector<std::string> verified = pass(true, &log, nullptr);
    // One summary line plus four callbacks.
    ASSERT_EQ(verified.size(), 5u);  // the path that fits no tree reaches no callback
    EXPECT_EQ(verified[0], "1 failed, first 4");
    EXPECT_EQ(pass(false, nullptr, &log), verified);

    // The log was recorded while registration 2 had the other tree, so its entry for the maximum's
    // item no longer applies.
    max_reg.tree = &kestore_test::cfg_route_tree;
    EXPECT_EQ(pass(false, nullptr, &log), pass(false, nullptr, nullptr));
}

// An apply that reads its batch for the last time gives back the memory of
// what it went past: what lies ahead must still read as it was.
TEST_F(BatchPass, AnApplyGivingBackWhatItReadSeesEveryItemWhole)
{
    std::string v5 = distance(5);
    char path[160];
    for (uint32_t i = 0; i < 80000; i++) {
        // For example, i = 70000 gives
        // 2001:db8:1:1170::/64/,vrf-0/nexthop/Gi0%2F0%2F16/2001:db8:ffff::11; splitting i over two
        // groups keeps every prefix distinct past 65535.
        snprintf(path, sizeof path, "2001:db8:%x:%x::/64/,vrf-%u/nexthop/Gi0%%2F0%%2F%u/2001:db8:ffff::%x", i >> 16,
                 i & 0xffff, i % 7, i % 32, i % 32 + 1);
        add(1, ROUTE + path, nullptr, &v5);
    }
    ASSERT_GT(items.payload_size(), 4u << 20);  // several blocks to give back
    auto applied = [&](parse_log *replay, bool last_read) {
        seen.clear();
        pass_result r = run_pass(regs, bytes(), count, false, nullptr, replay, last_read);
        std::vector<std::string> out{std::to_string(r.failures) + " failed"};
        for (auto &s : seen) {
            std::string line = s.callback + s.value;
            for (auto &k : s.keys)
                line += " " + k;
            out.push_back(std::move(line));
        }
        return out;
    };
    parse_log log;
    ASSERT_EQ(run_pass(regs, bytes(), count, true, &log).failures, 0u);
    // The reference pass has to come first, with last_read false, because it leaves the bytes and
    // the log whole for the second pass.
    std::vector<std::string> expected = applied(&log, false);
    ASSERT_EQ(expected.size(), count + 1);
    EXPECT_EQ(applied(&log, true), expected);
    EXPECT_TRUE(log.empty());
}

TEST_F(BatchPass, ARefusalIsReportedAndTheRestOfTheBatchStillVerified)
{
    std::string ok = distance(1), refused = distance(255);
    add(1, ROUTE + "::/0/,", nullptr, &ok);
    add(1, ROUTE + "::/1/,", nullptr, &refused);
    add(1, ROUTE + "bad/1/,", nullptr, &ok);
    add(1, ROUTE + "::/2/,", nullptr, &ok);
    pass_result r = run_pass(regs, bytes(), count, true);
    EXPECT_EQ(r.first_item, 2u);
    EXPECT_EQ(r.first_code, KESTORE_ERR_REFUSED);
    // Item 3 reaches no callback but still takes its number, so seen holds three calls and the
    // last one is 4/4.
    EXPECT_EQ(r.failures, 2u);  // the refusal and the path that does not fit the tree
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().callback, "verify 4/4 " + ROUTE + "::/2/,");
}

TEST_F(BatchPass, AnUnknownRegistrationOrACutMessageIsNoSilentSuccess)
{
    std::string ok = distance(1);
    // regs has only slots 0 to 2, so id 9 names no registration.
    add(9, ROUTE + "::/0/,", nullptr, &ok);
    pass_result r = run_pass(regs, bytes(), count, true);
    EXPECT_EQ(r.first_code, KESTORE_ERR_PROTOCOL);

    r = run_pass(regs, bytes().substr(0, bytes().size() - 1), count, true);
    EXPECT_TRUE(r.malformed);
    // The bytes are whole here, but the count announces a second item they do not hold.
    r = run_pass(regs, bytes(), count + 1, true);
    EXPECT_TRUE(r.malformed);
}

}  // namespace
