// Configuration through the store in a platformd thread: commits verified
// and applied by a verifier whose loop the test pumps, refusals, timeouts,
// lost verifiers, replays and reads of the running configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

#include "kestore.h"
#include "kestore_path.h"
#include "kestore_test_trees.h"
#include "kestore_tuple.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_store_items.h"
#include "sr_store_proto.h"
#include "store/store_service.h"

using kestore_test::seen;

namespace {

const std::string ROOT = "/cfg/gl/static/";
const std::string ROUTE = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/";
const char *ROUTE_PATTERN = "router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/";

std::string value(int32_t distance, int32_t tag = -1, const char *object = nullptr)
{
    kestore::tuple_writer w;
    for (int i = 0; i < 3; i++)
        w.absent();
    w.number((uint32_t)distance);
    if (tag >= 0)
        w.number((uint32_t)tag);
    else
        w.absent();
    if (object != nullptr) {
        for (int i = 0; i < 3; i++)
            w.absent();
        w.text(object);
    }
    return w.take();
}

store_commit_item set(const std::string &rel, const std::string &tuple)
{
    return store_commit_item{false, ROOT + rel, tuple};
}

store_commit_item del(const std::string &rel)
{
    return store_commit_item{true, ROOT + rel, {}};
}

std::vector<std::string> callbacks()
{
    std::vector<std::string> out;
    for (auto &s : seen)
        out.push_back(s.callback);
    return out;
}

struct ConfigTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    kestore_handle_t *verifier = nullptr;

    void SetUp() override
    {
        seen.clear();
        evm = event_create_manager(0, 0, 8);
        pump = std::make_unique<sr_loop_pump>(evm);
    }
    void TearDown() override
    {
        _kestore_unbind(verifier);
        event_destroy_manager(evm);
    }

    // The route process's way: the maximum's pattern first, then a route
    // pattern, each with a fresh function set.
    void register_verifier(kestore_handle_t **h)
    {
        ASSERT_EQ(_kestore_bind(h, ROOT.c_str(), 0), 0u);
        const struct {
            const char *pattern;
            const zorb_data_td *tree;
        } regs[] = {{"router/max/ipv6", &kestore_test::cfg_max_tree}, {ROUTE_PATTERN, &kestore_test::cfg_route_tree}};
        for (auto &r : regs) {
            kestore_mox_fns_t *fns = nullptr;
            ASSERT_EQ(kestore_mox_fns_init(&fns), 0u);
            kestore_mox_fns_verify_init(fns, backend_mox_verify);
            kestore_mox_fns_apply_init(fns, backend_mox_apply);
            kestore_mox_reg_t *reg = nullptr;
            ASSERT_EQ(kestore_register_verification3(*h, r.pattern, 7, fns, evm, r.tree, 0, 20, &reg), 0u);
            EXPECT_NE(reg, nullptr);
        }
    }

    // Commits through the control face and pumps the verifier's loop until
    // the commit ended.
    store_commit_outcome commit(std::vector<store_commit_item> items, uint32_t timeout_ms = 10000, bool run_loop = true)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto out = std::make_shared<store_commit_outcome>();
        fx.with<store_service>([&](store_service &s) {
            s.commit(std::move(items), timeout_ms, [done, out](const store_commit_outcome &o) {
                *out = o;
                *done = true;
            });
        });
        if (run_loop)
            pump->run_until([&] { return done->load(); }, 15000);
        else
            while (!done->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done->load());
        return *out;
    }

    size_t configured()
    {
        return fx.get([&] { return fx.server().service<store_service>()->config().size(); });
    }
};

TEST_F(ConfigTest, ABatchIsVerifiedWholeThenAppliedItemByItemInRegistrationOrder)
{
    register_verifier(&verifier);
    store_commit_outcome o = commit({
        set(ROUTE + "2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1", value(5, 7, "trk")),
        set("router/max/ipv6", value(1)),
        set(ROUTE + "::/0/x,red", value(2)),
    });
    EXPECT_EQ(o.code, 0u) << o.text;
    EXPECT_EQ(callbacks(), (std::vector<std::string>{
                               "verify 1/3 router/max/ipv6",
                               "verify 2/3 " + ROUTE + "2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1",
                               "verify 3/3 " + ROUTE + "::/0/x,red",
                               "apply 1/3 router/max/ipv6",
                               "apply 2/3 " + ROUTE + "2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1",
                               "apply 3/3 " + ROUTE + "::/0/x,red",
                           }));
    const auto &route = seen[1];
    EXPECT_EQ(route.typed, (std::vector<std::string>{"t:default", "t:unicast", "t:default", "a6:2001:db8::", "n:64", "-",
                                                     "-", "t:Gi0_0_0_0", "a6:2001:db8::1", "-", "-"}));
    EXPECT_EQ(route.absent, 0xffffffffu & ~0x67cu);
    EXPECT_EQ(route.value, "old{none} new{mask=118 distance=5 interval=100 tag=7 label=100001 metric=1 object=trk}");
    EXPECT_EQ(seen[2].typed[5], "t:x");
    EXPECT_EQ(seen[2].typed[6], "t:red");
    EXPECT_EQ(configured(), 3u);

    // A modification and a delete carry their old values.
    seen.clear();
    o = commit({set(ROUTE + "::/0/x,red", value(3)), del("router/max/ipv6")});
    EXPECT_EQ(o.code, 0u) << o.text;
    ASSERT_EQ(callbacks().size(), 4u);
    EXPECT_EQ(seen[0].callback, "verify 1/2 router/max/ipv6");
    EXPECT_EQ(seen[0].value, "old{mask=8 distance=1 interval=100 tag=0 label=100001 metric=1 object=} new{none}");
    EXPECT_EQ(seen[1].value, "old{mask=8 distance=2 interval=100 tag=0 label=100001 metric=1 object=} "
                             "new{mask=8 distance=3 interval=100 tag=0 label=100001 metric=1 object=}");
    EXPECT_EQ(configured(), 2u);
}

TEST_F(ConfigTest, ARefusedItemLeavesTheWholeBatchUnapplied)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(1))}).code, 0u);
    seen.clear();
    store_commit_outcome o = commit({
        set(ROUTE + "::/2/,", value(1)),
        set(ROUTE + "::/3/,", value(255)),
        del(ROUTE + "::/1/,"),
    });
    EXPECT_EQ(o.code, KESTORE_ERR_REFUSED);
    EXPECT_EQ(o.item, 2u);
    EXPECT_EQ(o.path, ROOT + ROUTE + "::/3/,");
    EXPECT_NE(o.text.find("refused"), std::string::npos) << o.text;
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"verify 1/3 " + ROUTE + "::/2/,", "verify 2/3 " + ROUTE + "::/3/,",
                                                     "verify 3/3 " + ROUTE + "::/1/,"}));
    EXPECT_EQ(configured(), 1u);

    // The next batch starts clean.
    seen.clear();
    EXPECT_EQ(commit({set(ROUTE + "::/2/,", value(1))}).code, 0u);
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"verify 1/1 " + ROUTE + "::/2/,", "apply 1/1 " + ROUTE + "::/2/,"}));
}

TEST_F(ConfigTest, AVerifierThatDoesNotAnswerOrGoesAwayAppliesNothing)
{
    register_verifier(&verifier);
    store_commit_outcome o = commit({set(ROUTE + "::/2/,", value(1))}, 200, false);
    EXPECT_EQ(o.code, KESTORE_ERR_TIMEOUT);
    EXPECT_NE(o.text.find("did not answer within 200 ms"), std::string::npos) << o.text;
    EXPECT_EQ(configured(), 0u);
    // When the late verifier gets to it, the batch is gone: nothing to verify.
    pump->run_until_idle();
    EXPECT_TRUE(seen.empty());

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto out = std::make_shared<store_commit_outcome>();
    fx.with<store_service>([&](store_service &s) {
        s.commit({set(ROUTE + "::/3/,", value(1))}, 10000, [done, out](const store_commit_outcome &r) {
            *out = r;
            *done = true;
        });
    });
    _kestore_unbind(verifier);
    verifier = nullptr;
    for (int i = 0; i < 500 && !done->load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done->load());
    EXPECT_EQ(out->code, KESTORE_ERR_PEER_LOST);
    EXPECT_EQ(configured(), 0u);
}

TEST_F(ConfigTest, ALateVerifierGetsTheConfigurationReplayedToApply)
{
    // Committed while another verifier runs, which goes before the late one comes.
    kestore_handle_t *first = nullptr;
    register_verifier(&first);
    ASSERT_EQ(commit({set(ROUTE + "::/2/,", value(4)), set("router/max/ipv6", value(9)), set(ROUTE + "::/1/,", value(1))})
                  .code,
              0u);
    _kestore_unbind(first);
    seen.clear();
    register_verifier(&verifier);
    EXPECT_TRUE(seen.empty());  // never inside the registration call
    pump->run_until_idle();
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"apply 1/3 router/max/ipv6", "apply 2/3 " + ROUTE + "::/1/,",
                                                     "apply 3/3 " + ROUTE + "::/2/,"}));
    EXPECT_EQ(seen[2].value, "old{none} new{mask=8 distance=4 interval=100 tag=0 label=100001 metric=1 object=}");
}

// After platformd restarts, the verifier is registered again on its own:
// it gets the configuration the new store holds replayed, and verifies the
// next commit.
TEST_F(ConfigTest, AVerifierIsRegisteredAgainWhenPlatformdComesBack)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(1))}).code, 0u);
    seen.clear();
    fx.stop();
    pump->run_until_idle();
    fx.restart();
    ASSERT_TRUE(pump->run_until([&] { return !seen.empty(); }));
    pump->run_until_idle();
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"apply 1/1 " + ROUTE + "::/1/,"}));

    seen.clear();
    ASSERT_EQ(commit({set("router/max/ipv6", value(9))}).code, 0u);
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"verify 1/1 router/max/ipv6", "apply 1/1 router/max/ipv6"}));
}

// An item that no process checks is refused before any verifier hears of
// the commit, and nothing of the batch is applied: a path that no pattern a
// verifier ever registered covers, one whose verifier is not running (also
// after platformd started again, before it registered again), and the
// deletion of an item that is not configured.
TEST_F(ConfigTest, ItemsThatNoRunningProcessChecksAreRefused)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(1))}).code, 0u);
    const std::string name = program_invocation_short_name;
    const std::string not_running = name + " is not running: its configuration cannot be checked";
    struct refusal {
        std::vector<store_commit_item> items;
        ekkono code;
        std::string text;
        uint32_t item;  // the item refused
    };
    const refusal typo = {{set(ROUTE + "::/2/,", value(1)), set("router/statik/max", value(1))},
                          KESTORE_ERR_UNCHECKED,
                          "no process takes configuration at " + ROOT + "router/statik/max; nothing was changed",
                          2};
    const refusal typo_alone = {{set("router/statik/max", value(1))},
                                KESTORE_ERR_UNCHECKED,
                                "no process takes configuration at " + ROOT + "router/statik/max", 1};
    const refusal short_route = {{set(ROUTE + "2001:db8:900::/48", value(1))},
                                 KESTORE_ERR_UNCHECKED,
                                 "no process takes configuration at " + ROOT + ROUTE + "2001:db8:900::/48", 1};
    const refusal absent = {{set(ROUTE + "::/2/,", value(1)), del(ROUTE + "::/9/,")},
                            KESTORE_ERR_NOENT,
                            "not configured: there is nothing to delete", 2};
    const refusal stopped = {{set(ROUTE + "::/3/,", value(1))},
                             KESTORE_ERR_UNCHECKED,
                             not_running, 1};
    auto refused = [&](const refusal &r, const char *when) {
        seen.clear();
        store_commit_outcome o = commit(r.items);
        EXPECT_EQ(o.code, r.code) << when << ": " << o.text;
        EXPECT_NE(o.text.find(r.text), std::string::npos) << when << ": " << o.text;
        EXPECT_EQ(o.item, r.item) << when;
        EXPECT_EQ(o.path, r.items[r.item - 1].path) << when;
        EXPECT_TRUE(seen.empty()) << when;
        EXPECT_EQ(configured(), 1u) << when;
    };
    refused(typo, "running");
    refused(short_route, "running");
    refused(absent, "running");

    _kestore_unbind(verifier);
    verifier = nullptr;
    pump->run_until_idle();
    refused(typo_alone, "stopped");
    refused(stopped, "stopped");
    fx.restart();
    refused(typo_alone, "after a restart");
    refused(stopped, "after a restart");

    // Running again, it checks its items.
    register_verifier(&verifier);
    pump->run_until_idle();
    EXPECT_EQ(commit({set(ROUTE + "::/3/,", value(1))}).code, 0u);
}

TEST_F(ConfigTest, ARegistrationDuringACommitGetsItsItemsOnceAccepted)
{
    register_verifier(&verifier);
    auto done = std::make_shared<std::atomic<bool>>(false);
    fx.with<store_service>([&](store_service &s) {
        s.commit({set("router/max/ipv6", value(5)), set(ROUTE + "::/1/,", value(1))}, 10000,
                 [done](const store_commit_outcome &) { *done = true; });
    });
    // A second verifier of routes only registers while the first has not
    // answered yet.
    kestore_handle_t *second = nullptr;
    ASSERT_EQ(_kestore_bind(&second, ROOT.c_str(), 0), 0u);
    kestore_mox_fns_t *fns = nullptr;
    kestore_mox_fns_init(&fns);
    kestore_mox_fns_verify_init(fns, backend_mox_verify);
    kestore_mox_fns_apply_init(fns, backend_mox_apply);
    ASSERT_EQ(kestore_register_verification3(second, ROUTE_PATTERN, 7, fns, evm, &kestore_test::cfg_route_tree, 0, 20,
                                             nullptr),
              0u);
    pump->run_until([&] { return done->load(); });
    pump->run_until_idle();
    std::vector<std::string> got = callbacks();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 2),
              (std::vector<std::string>{"verify 1/2 router/max/ipv6", "verify 2/2 " + ROUTE + "::/1/,"}));
    // The two connections apply in whatever order their loop takes them.
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
              (std::vector<std::string>{"apply 1/1 " + ROUTE + "::/1/,", "apply 1/2 router/max/ipv6",
                                        "apply 2/2 " + ROUTE + "::/1/,"}));
    _kestore_unbind(second);
}

TEST_F(ConfigTest, ABatchRefusedAsItStandsNamesItsFirstFaultyItem)
{
    std::string good = value(1), bad = "\xff";
    std::vector<store_commit_item> many;
    for (int i = 0; i < 5000; i++)
        many.push_back(set(ROUTE + "::" + std::to_string(i) + "/128/,", good));
    many.push_back(set(ROUTE + "::17/128/,", good));
    std::string nul_path = ROOT + "router/max/ip";
    nul_path += '\0';
    const struct {
        std::vector<store_commit_item> items;
        ekkono code;
        std::string text;
    } cases[] = {
        {{set("a", good), set("a", good), set("b", bad)}, KESTORE_ERR_TWICE, "item 2: " + ROOT + "a is given twice"},
        {{set("a", good), set("b", bad), set("a", good)}, KESTORE_ERR_TUPLE, "item 2: malformed value"},
        {{set("a", good), {false, "/oper/a", good}, set("a", good)}, KESTORE_ERR_BAD_PATH,
         "item 2: /oper/a is not configuration"},
        {{set("a", good), {false, nul_path, good}}, KESTORE_ERR_BAD_PATH,
         "item 2: not a valid item path: it holds a NUL byte"},
        {{set("a", good), set(std::string(10240, 'p'), good)}, KESTORE_ERR_BAD_PATH,
         "item 2: the path is 10255 bytes long; an item path takes at most 1024"},
        {{set("a", good), set("b", good), set("c", good), del("b")}, KESTORE_ERR_TWICE,
         "item 4: " + ROOT + "b is given twice"},
        {many, KESTORE_ERR_TWICE, "item 5001: " + ROOT + ROUTE + "::17/128/, is given twice"},
    };
    for (auto &c : cases) {
        store_commit_outcome o = commit(c.items);
        EXPECT_EQ(o.code, c.code) << c.text;
        EXPECT_EQ(o.text, c.text);
    }
    EXPECT_EQ(configured(), 0u);
}

// A commit's items as they arrive (paths relative to ROOT), read by the store.
struct read_outcome {
    ekkono code = 0;
    std::string why;
};

TEST_F(ConfigTest, CommitMessagesAreBoundedBeforeTheStoreTakesRoomForThem)
{
    // What the commit ended with, once it was taken.
    auto ended = std::make_shared<store_commit_outcome>();
    auto read = [&](const sr_writer &w) {
        read_outcome out;
        fx.with<store_service>([&](store_service &s) {
            sr_reader in(w.payload(), w.payload_size());
            uint32_t count = in.count(SR_STORE_COMMIT_ITEM_MIN);
            if (!in.ok()) {
                out.code = SR_ERR_PROTOCOL;
                return;
            }
            out.code = s.config().commit_payload(
                in, count, ROOT, 1000, [ended](const store_commit_outcome &e) { *ended = e; }, &out.why);
        });
        return out;
    };
    auto raw = [](uint32_t count, std::string_view first, uint16_t shared, std::string_view rest) {
        sr_writer w;
        w.u32(count);
        for (uint32_t i = 0; i < count; i++) {
            w.u8(0);
            w.u16(i == 0 ? 0 : shared);
            w.str(i == 0 ? first : rest);
            w.str("");
        }
        return w;
    };

    // A long first path, then items that each claim all of it: written out
    // whole they would take tens of gigabytes.
    read_outcome o = read(raw(300000, std::string(0xffff, 'a'), 0xffff, ""));
    EXPECT_EQ(o.code, KESTORE_ERR_BAD_PATH);
    EXPECT_EQ(o.why, "item 1: the path is " + std::to_string(ROOT.size() + 0xffff) +
                         " bytes long; an item path takes at most 1024");

    // Paths each within the bound, together beyond the room of one commit.
    uint32_t count = (uint32_t)(SR_STORE_COMMIT_MAX_BYTES / 1000 + 1000);
    o = read(raw(count, std::string(1000 - ROOT.size(), 'a'), 1000 - (uint16_t)ROOT.size() - 1, "b"));
    EXPECT_EQ(o.code, KESTORE_ERR_TOO_LARGE);
    EXPECT_NE(o.why.find("more than 256 MiB"), std::string::npos) << o.why;
    EXPECT_EQ(configured(), 0u);

    // Twice the largest configuration expected, with routes of 160
    // characters, is taken.
    const uint32_t routes = 280000;
    sr_writer w;
    w.u32(routes);
    sr_store_item_writer writer;
    std::string tuple = value(1, 7);
    for (uint32_t i = 0; i < routes; i++) {
        char path[200];
        snprintf(path, sizeof(path),
                 "router/ord_v/vrf-blue-%02u/address/ipv6/unicast/ord_c/default/route/2001:db8:%x:%x::/64/"
                 "x,transit-vrf-blue/nexthop/Hu0%%2F0%%2F0%%2F%u/2001:db8:ffff::%x",
                 i / 20000, i >> 16, i & 0xffff, i % 32, i % 32 + 1);
        writer.commit_item(w, sr_store_commit_item{false, path, tuple});
    }
    ASSERT_TRUE(w.fits_frame());
    o = read(w);
    EXPECT_EQ(o.code, 0u) << o.why;
    // Read whole and started: only then found to be no process's.
    EXPECT_EQ(ended->code, KESTORE_ERR_UNCHECKED) << ended->text;
    EXPECT_NE(ended->text.find("no process takes configuration at " + ROOT + "router/ord_v/vrf-blue-00/"),
              std::string::npos)
        << ended->text;
}

TEST_F(ConfigTest, CommitsFromAClientGetTheRefusalAndReadTheRunningConfiguration)
{
    register_verifier(&verifier);
    kestore_batch_t *batch = nullptr;
    ASSERT_EQ(kestore_batch_create(&batch), 0u);
    ASSERT_EQ(kestore_batch_set(batch, (ROUTE + "::/1/,").c_str(), 0x18, "%d%d%d%d%d", 0, 0, 0, 5, 6), 0u);
    ASSERT_EQ(kestore_batch_set(batch, "router/max/ipv6", 0x8, "%d%d%d%d", 0, 0, 0, 255), 0u);
    kestore_commit_result_t result;
    std::atomic<bool> done{false};
    ekkono rc = 0;
    std::thread committer([&] {
        kestore_handle_t *h = nullptr;
        rc = _kestore_bind(&h, ROOT.c_str(), 0);
        if (rc == 0)
            rc = kestore_commit(h, batch, 5000, &result);
        _kestore_unbind(h);
        done = true;
    });
    pump->run_until([&] { return done.load(); });
    committer.join();
    EXPECT_EQ(rc, KESTORE_ERR_REFUSED);
    EXPECT_EQ(result.code, KESTORE_ERR_REFUSED);
    EXPECT_EQ(result.item, 2u);
    EXPECT_STREQ(result.path, (ROOT + "router/max/ipv6").c_str());

    // Twice the same path is refused before any verifier hears of it.
    kestore_batch_t *twice = nullptr;
    kestore_batch_create(&twice);
    kestore_batch_delete(twice, "router/max/ipv6");
    kestore_batch_delete(twice, "router/max/ipv6/");
    kestore_handle_t *h = nullptr;
    ASSERT_EQ(_kestore_bind(&h, ROOT.c_str(), 0), 0u);
    EXPECT_EQ(kestore_commit(h, twice, 5000, &result), KESTORE_ERR_TWICE);
    EXPECT_NE(std::string(result.text).find("given twice"), std::string::npos) << result.text;

    // Reading: one item, and every item below a path with its value.
    seen.clear();
    kestore_batch_t *ok = nullptr;
    kestore_batch_create(&ok);
    kestore_batch_set(ok, (ROUTE + "::/1/,").c_str(), 0x8, "%d%d%d%d", 0, 0, 0, 5);
    kestore_batch_set(ok, (ROUTE + "::/2/,").c_str(), 0x0, "");
    done = false;
    std::thread again([&] {
        kestore_handle_t *c = nullptr;
        _kestore_bind(&c, ROOT.c_str(), 0);
        rc = kestore_commit(c, ok, 5000, nullptr);
        _kestore_unbind(c);
        done = true;
    });
    pump->run_until([&] { return done.load(); });
    again.join();
    ASSERT_EQ(rc, 0u);
    int32_t kind = 0;
    void *data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kestore_item_get(h, (ROUTE + "::/1/,/").c_str(), &kind, &data, &length, 0), 0u);
    EXPECT_EQ(kind, KESTORE_KIND_TUPLE);
    kestore_tuple_t t{(const uint8_t *)data, length};
    uint32_t mask = 0;
    int32_t distance = 0;
    ASSERT_EQ(tuple_unpack_mask(&t, &mask, "%d%d%d%d", nullptr, nullptr, nullptr, &distance), 0u);
    EXPECT_EQ(distance, 5);
    free(data);
    EXPECT_EQ(kestore_item_get(h, "router/max/ipv6", &kind, &data, &length, 0), KESTORE_ERR_NOENT);

    uint32_t count = 0;
    kestore_datalist_t *dl = nullptr;
    ASSERT_EQ(kestore_datalist(h, "router/", "", &count, &dl, 0), 0u);
    EXPECT_EQ(count, 2u);
    const char *name = nullptr;
    const void *bytes = nullptr;
    ASSERT_EQ(kestore_datalist_next(dl, &name, &kind, &bytes, &length), 0u);
    EXPECT_STREQ(name, (ROUTE + "::/1/,").c_str());
    kestore_datalist_free(dl);
    _kestore_unbind(h);
    kestore_batch_free(batch);
    kestore_batch_free(twice);
    kestore_batch_free(ok);
}


// A commit frame of a few megabytes whose paths each claim to share the
// whole of a long previous path: whole, they would take hundreds of
// gigabytes. The store refuses it without reserving that, and goes on.
TEST_F(ConfigTest, ItemsClaimingMoreThanTheFrameHoldsAreRefusedBeforeAnyReservation)
{
    ekkono rc = 0;
    std::shared_ptr<sr_connection> conn = sr_connection::open(SR_SVC_STORE, &rc);
    ASSERT_NE(conn, nullptr);
    sr_writer bind;
    sr_write(bind, sr_store_bind{0, "/cfg/"});
    ASSERT_EQ(conn->request(SR_STORE_OP_BIND, bind), 0u);

    const uint32_t count = 400000;
    const std::string first = "gl/" + std::string(1000, 'x');
    sr_writer w;
    sr_write(w, sr_store_commit_head{5000, count});
    for (uint32_t i = 0; i < count; i++) {
        w.u8(0);
        w.u16(i == 0 ? 0 : (uint16_t)first.size());
        w.str(i == 0 ? std::string_view(first) : std::string_view());
        w.str({});
    }
    sr_reply reply;
    conn->set_timeout_ms(20000);
    EXPECT_EQ(conn->request(SR_STORE_OP_COMMIT, w, &reply), KESTORE_ERR_TOO_LARGE);
    EXPECT_NE(std::string(reply.error_text()).find("MiB"), std::string::npos) << reply.error_text();

    // The store still serves.
    register_verifier(&verifier);
    EXPECT_EQ(commit({set("router/max/ipv6", value(1))}).code, 0u);
}


// A verifier that speaks the store's messages itself, so that the test
// decides when, and whether, it answers.
struct raw_verifier {
    std::shared_ptr<sr_connection> conn;
    std::deque<std::pair<uint16_t, std::vector<uint8_t>>> notes;

    bool open(const char *pattern)
    {
        ekkono rc = 0;
        conn = sr_connection::open(SR_SVC_STORE, &rc);
        if (conn == nullptr)
            return false;
        conn->on_notification([this](uint16_t op, sr_reader &in) {
            std::vector<uint8_t> bytes(in.remaining());
            in.raw(bytes.data(), bytes.size());
            notes.emplace_back(op, std::move(bytes));
        });
        sr_writer bind, reg;
        sr_write(bind, sr_store_bind{0, ROOT});
        sr_write(reg, sr_store_reg_verify{1, pattern, 7, 0, 20});
        return conn->request(SR_STORE_OP_BIND, bind) == 0 && conn->request(SR_STORE_OP_REG_VERIFY, reg) == 0;
    }
    // The batch of the store's next message `op` (others are passed over),
    // or 0 when none came within two seconds.
    uint32_t next(uint16_t op)
    {
        for (int i = 0; i < 200; i++) {
            conn->dispatch();
            while (!notes.empty()) {
                auto [got, bytes] = std::move(notes.front());
                notes.pop_front();
                sr_reader in(bytes.data(), bytes.size());
                sr_store_batch_ref ref;
                if (got == op && sr_read(in, ref))
                    return ref.batch;
            }
            conn->poll(10);
        }
        return 0;
    }
    void accept(uint32_t batch)
    {
        sr_writer fetch, done;
        sr_write(fetch, sr_store_batch_ref{batch});
        conn->request(SR_STORE_OP_FETCH, fetch);
        sr_write(done, sr_store_verify_done{batch, 0, 0});
        conn->send(SR_STORE_OP_VERIFY_DONE, done);
    }
};

std::string me()
{
    return std::string(sr_process_name()) + "[" + std::to_string(getpid()) + "]";
}

// After the verify, the configuration stands; a verifier that then fails
// an item, stays silent or goes away makes the commit end with its own
// code, naming the verifier and the items.
TEST_F(ConfigTest, AnApplyThatFailsOrIsNotConfirmedIsReportedNamingTheVerifierAndTheItems)
{
    register_verifier(&verifier);
    store_commit_outcome o = commit({set(ROUTE + "::/1/,", value(1)),
                                     set(ROUTE + "::/2/,", value(kestore_test::APPLY_FAILS_DISTANCE))});
    EXPECT_EQ(o.code, KESTORE_ERR_APPLY_FAILED) << o.text;
    EXPECT_EQ(o.item, 2u);
    EXPECT_EQ(o.path, ROOT + ROUTE + "::/2/,");
    EXPECT_EQ(o.verifier, me());
    EXPECT_EQ(o.apply_failures, 1u);
    EXPECT_NE(o.text.find(me() + ": 1 item(s) failed to apply, the first, item 2 (" + ROOT + ROUTE + "::/2/,)"),
              std::string::npos)
        << o.text;
    EXPECT_EQ(configured(), 2u);

    // A verifier that accepts and then stays silent, or goes away.
    _kestore_unbind(verifier);
    verifier = nullptr;
    for (bool goes_away : {false, true}) {
        raw_verifier v;
        ASSERT_TRUE(v.open(ROUTE_PATTERN));
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto out = std::make_shared<store_commit_outcome>();
        fx.with<store_service>([&](store_service &s) {
            s.commit({set(ROUTE + "::/3/,", value(goes_away ? 4 : 3))}, 300, [done, out](const store_commit_outcome &r) {
                *out = r;
                *done = true;
            });
        });
        uint32_t batch = v.next(SR_STORE_NOTIFY_VERIFY);
        ASSERT_NE(batch, 0u);
        v.accept(batch);
        EXPECT_EQ(v.next(SR_STORE_NOTIFY_APPLY), batch);
        if (goes_away)
            v.conn->close();
        for (int i = 0; i < 300 && !done->load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(done->load());
        EXPECT_EQ(out->code, KESTORE_ERR_APPLY_FAILED);
        EXPECT_EQ(out->verifier, me());
        EXPECT_EQ(out->item, 1u);
        std::string why = goes_away ? " went away before confirming its apply" : " did not confirm its apply within 300 ms";
        EXPECT_EQ(out->text, me() + why + " (1 item(s): item 1 (" + ROOT + ROUTE + "::/3/,))");
        EXPECT_EQ(configured(), 3u);
    }
}

// Commits wait in a bounded queue; one whose deadline (counted from its
// submission) passed while it waited, or whose committer left, never starts.
TEST_F(ConfigTest, QueuedCommitsAreBoundedAndNeverStartAfterTheirCommitterGaveUp)
{
    register_verifier(&verifier);
    // The first commit hangs: its verifier's loop does not run for now.
    auto first = std::make_shared<std::atomic<bool>>(false);
    fx.with<store_service>([&](store_service &s) {
        s.commit({set(ROUTE + "::/1/,", value(1))}, 400, [first](const store_commit_outcome &) { *first = true; });
    });
    std::vector<ekkono> codes(SR_STORE_QUEUE_MAX + 1, 1);
    std::string full;
    fx.with<store_service>([&](store_service &s) {
        for (uint32_t i = 0; i <= SR_STORE_QUEUE_MAX; i++)
            s.commit({set(ROUTE + "::/" + std::to_string(10 + i) + "/,", value(1))}, 100,
                     [&codes, &full, i](const store_commit_outcome &o) {
                         codes[i] = o.code;
                         if (i == SR_STORE_QUEUE_MAX)
                             full = o.text;
                     });
    });
    EXPECT_EQ(codes[SR_STORE_QUEUE_MAX], KESTORE_ERR_QUEUE_FULL);
    EXPECT_NE(full.find("16 commits wait already"), std::string::npos) << full;
    EXPECT_EQ(fx.get([&] { return fx.server().service<store_service>()->config().queued(); }), SR_STORE_QUEUE_MAX);

    for (int i = 0; i < 200 && !first->load(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first->load());
    for (uint32_t i = 0; i < SR_STORE_QUEUE_MAX; i++)
        EXPECT_EQ(fx.get([&] { return codes[i]; }), KESTORE_ERR_TIMEOUT) << "queued commit " << i;
    pump->run_until_idle();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(configured(), 0u);

    // A client's commit waits behind a hanging one, and its client leaves.
    fx.with<store_service>([&](store_service &s) {
        s.commit({set(ROUTE + "::/2/,", value(2))}, 5000, [first](const store_commit_outcome &) { *first = true; });
    });
    *first = false;
    ekkono rc = 0;
    std::shared_ptr<sr_connection> conn = sr_connection::open(SR_SVC_STORE, &rc);
    ASSERT_NE(conn, nullptr);
    sr_writer bind;
    sr_write(bind, sr_store_bind{0, ROOT});
    ASSERT_EQ(conn->request(SR_STORE_OP_BIND, bind), 0u);
    sr_writer w;
    sr_write(w, sr_store_commit_head{5000, 1});
    sr_store_item_writer().commit_item(w, sr_store_commit_item{false, ROUTE + "::/3/,", value(3)});
    conn->set_timeout_ms(100);
    EXPECT_EQ(conn->request(SR_STORE_OP_COMMIT, w), SR_ERR_TIMEOUT);
    conn->close();
    for (int i = 0; i < 100 && fx.get([&] { return fx.server().service<store_service>()->config().queued(); }) != 0;
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fx.get([&] { return fx.server().service<store_service>()->config().queued(); }), 0u);
    seen.clear();
    ASSERT_TRUE(pump->run_until([&] { return first->load(); }));
    pump->run_until_idle();
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"verify 1/1 " + ROUTE + "::/2/,", "apply 1/1 " + ROUTE + "::/2/,"}));
    EXPECT_EQ(configured(), 1u);
}


std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The committed configuration outlives platformd: a restarted store holds it
// and replays it to a verifier that registers.
TEST_F(ConfigTest, TheCommittedConfigurationIsKeptAcrossARestart)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(1)), set(ROUTE + "::/2/,", value(2, 7, "trk")),
                      set("router/max/ipv6", value(9))})
                  .code,
              0u);
    // Changed, deleted and added items after the first commit.
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(5, 1, "a longer text than before")), del(ROUTE + "::/2/,"),
                      set(ROUTE + "::/3/,", value(3))})
                  .code,
              0u);
    _kestore_unbind(verifier);
    verifier = nullptr;
    fx.restart();
    EXPECT_EQ(configured(), 3u);
    EXPECT_EQ(fx.get([&] {
        return std::string(*fx.server().service<store_service>()->config().item(ROOT + ROUTE + "::/1/,"));
    }),
              value(5, 1, "a longer text than before"));

    seen.clear();
    register_verifier(&verifier);
    pump->run_until_idle();
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"apply 1/3 router/max/ipv6", "apply 2/3 " + ROUTE + "::/1/,",
                                                     "apply 3/3 " + ROUTE + "::/3/,"}));
}

// Big batches have their state-file record made while they are verified: a
// refused one leaves nothing in the file, an accepted one is kept whole.
TEST_F(ConfigTest, ABigBatchIsKeptInTheStateFileOnlyOnceAccepted)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set("router/max/ipv6", value(9))}).code, 0u);
    auto batch = [](const char *prefix, size_t refused_at) {
        std::vector<store_commit_item> items;
        for (size_t i = 0; i < 6000; i++)
            items.push_back(set(ROUTE + prefix + std::to_string(i) + "::/64/,", value(i == refused_at ? 255 : 1)));
        return items;
    };
    store_commit_outcome o = commit(batch("2001:db8:", 4321));
    ASSERT_EQ(o.code, KESTORE_ERR_REFUSED);
    EXPECT_EQ(o.item, 4322u);
    // The maximum's registration comes first: its item, last in the batch,
    // is verified first.
    std::vector<store_commit_item> accepted = batch("2001:db9:", SIZE_MAX);
    accepted.push_back(set("router/max/ipv6", value(7)));
    seen.clear();
    ASSERT_EQ(commit(accepted).code, 0u);
    ASSERT_EQ(callbacks().size(), 2 * 6001u);
    EXPECT_EQ(callbacks()[0], "verify 1/6001 router/max/ipv6");
    EXPECT_EQ(callbacks()[6000], "verify 6001/6001 " + ROUTE + "2001:db9:5999::/64/,");
    EXPECT_EQ(configured(), 6001u);

    _kestore_unbind(verifier);
    verifier = nullptr;
    fx.restart();
    EXPECT_EQ(configured(), 6001u);
    auto has = [&](const std::string &path) {
        return fx.get([&] { return fx.server().service<store_service>()->config().item(ROOT + path).has_value(); });
    };
    EXPECT_TRUE(has(ROUTE + "2001:db9:5999::/64/,"));
    EXPECT_FALSE(has(ROUTE + "2001:db8:0::/64/,"));
}

// A damaged state file is refused whole: platformd does not start, and says
// which file and what is wrong with it.
TEST_F(ConfigTest, ADamagedStateFileKeepsPlatformdFromStarting)
{
    register_verifier(&verifier);
    ASSERT_EQ(commit({set(ROUTE + "::/1/,", value(1)), set(ROUTE + "::/2/,", value(2))}).code, 0u);
    fx.stop();
    std::string file = fx.rundir() + "/state/config";
    std::string good = read_file(file);
    ASSERT_GT(good.size(), 64u);
    std::string flipped = good, wrong_magic = good;
    flipped[good.size() - 3] ^= 0x20;
    wrong_magic[0] = 'X';
    const struct {
        std::string bytes;
        const char *why;
    } cases[] = {
        {good.substr(0, good.size() - 1), "its header announces"},
        {flipped, "its checksum does not match"},
        {wrong_magic, "not a configuration state file"},
    };
    for (auto &c : cases) {
        write_file(file, c.bytes);
        sr_server server;
        server.add_all_services();
        testing::internal::CaptureStderr();
        EXPECT_NE(server.listen(), 0u);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(file + " is damaged: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find("move it away"), std::string::npos) << err;
    }
    write_file(file, good);
    fx.restart();
    EXPECT_EQ(configured(), 2u);
}

// Commits after the first are appended to the state file; a restarted
// store replays them, and drops the last one when a crash cut it short,
// saying so in the log.
TEST_F(ConfigTest, ACommitCutShortInTheStateFileIsDroppedAndLogged)
{
    register_verifier(&verifier);
    for (int i = 1; i <= 3; i++)
        ASSERT_EQ(commit({set(ROUTE + "::/" + std::to_string(i) + "/,", value(i))}).code, 0u);
    fx.stop();
    std::string file = fx.rundir() + "/state/config";
    std::string bytes = read_file(file);
    write_file(file, bytes.substr(0, bytes.size() - 1));
    fx.restart();
    EXPECT_EQ(configured(), 2u);
    std::string logged = fx.get([&] {
        std::string all;
        for (auto &line : fx.server().log_lines())
            all += line + "\n";
        return all;
    });
    EXPECT_NE(logged.find(" bytes of " + file + " (journal record 2, a commit cut short) were dropped"),
              std::string::npos)
        << logged;
}


// A store with one more operation, which runs out of memory.
struct exhausting_store : store_service {
    static constexpr uint16_t OP = 0x7f00;
    exhausting_store()
    {
        add_guarded(OP, "exhaust", [](sr_request &, sr_writer &) -> ekkono { throw std::bad_alloc(); });
    }
};

// A request whose handling runs out of memory is refused and logged; it
// does not end platformd.
TEST_F(ConfigTest, ARequestThatRunsOutOfMemoryIsRefusedAndLogged)
{
    sr_server server;
    server.add_service(std::make_unique<exhausting_store>());
    const sr_operation *op = server.find_service(SR_SVC_STORE)->find_operation(exhausting_store::OP);
    ASSERT_NE(op, nullptr);
    sr_peer peer{1, SR_SVC_STORE, "client", 42, 0};
    sr_request req{server, peer, SR_SVC_STORE, exhausting_store::OP, 7, sr_reader()};
    sr_writer reply;
    reply.mark_u32();
    testing::internal::CaptureStderr();
    EXPECT_EQ(op->handler(req, reply), KESTORE_ERR_NOMEM);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(server.log_lines().empty());
    EXPECT_NE(server.log_lines().back().find("exhaust from client[42] refused: out of memory"), std::string::npos)
        << server.log_lines().back();
}


// A verifier that binds its connection again, to another root, and
// registers there while a batch it was told of waits: the batch was cut
// for the root its items matched under, and fetching it must neither end
// platformd nor hand it paths cut for another root.
TEST_F(ConfigTest, AVerifierThatBindsAnotherRootBeforeFetchingLeavesTheStoreServing)
{
    for (const std::string &other : {std::string("/cfg/"), ROOT + std::string(200, 'x') + "/"}) {
        SCOPED_TRACE(other);
        raw_verifier v;
        ASSERT_TRUE(v.open(ROUTE_PATTERN));
        auto done = std::make_shared<std::atomic<bool>>(false);
        fx.with<store_service>([&](store_service &s) {
            s.commit({set(ROUTE + "::/1/,", value(1))}, 2000, [done](const store_commit_outcome &) { *done = true; });
        });
        uint32_t batch = v.next(SR_STORE_NOTIFY_VERIFY);
        ASSERT_NE(batch, 0u);

        sr_writer bind, reg;
        sr_write(bind, sr_store_bind{0, other});
        sr_write(reg, sr_store_reg_verify{2, "a/b", 7, 0, 20});
        ASSERT_EQ(v.conn->request(SR_STORE_OP_BIND, bind), 0u);
        ASSERT_EQ(v.conn->request(SR_STORE_OP_REG_VERIFY, reg), 0u);

        sr_writer fetch;
        sr_write(fetch, sr_store_batch_ref{batch});
        sr_reply reply;
        ekkono rc = v.conn->request(SR_STORE_OP_FETCH, fetch, &reply);
        if (rc == 0) {
            sr_store_fetch_reply got;
            ASSERT_TRUE(sr_read(reply.body, got));
            ASSERT_EQ(got.count, 1u);
            sr_reader items((const uint8_t *)got.items.data(), got.items.size());
            sr_store_item_reader reader;
            sr_store_batch_item item;
            ASSERT_EQ(reader.batch_item(items, item), sr_store_read_result::ok);
            EXPECT_EQ(std::string(item.path), ROUTE + "::/1/,") << "the item's path, cut for another root";
        }
        v.conn->close();
        for (int i = 0; i < 300 && !done->load(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(done->load());
    }

    // The store still serves.
    register_verifier(&verifier);
    EXPECT_EQ(commit({set("router/max/ipv6", value(1))}).code, 0u);
}


// The handle a verify callback reads the configuration through, and what
// it verified.
kestore_handle_t *reading_handle = nullptr;
std::vector<std::string> read_while_verifying;

ekkono verify_reading_the_maximum(kestore_mox_req_t *req, int *accept)
{
    int32_t kind = 0;
    void *data = nullptr;
    uint32_t length = 0;
    if (kestore_item_get(reading_handle, "router/max/ipv6", &kind, &data, &length, 0) == 0)
        free(data);
    read_while_verifying.push_back(req->event.item_path);
    *accept = 1;
    return 0;
}

// A verify callback that reads the configuration through its own handle
// makes a request on the connection the batch was fetched on: the pass
// goes on with the batch's items all the same.
TEST_F(ConfigTest, AVerifierThatReadsThroughItsHandleWhileVerifyingSeesTheWholeBatch)
{
    // An item whose answer is larger than the batch the verifier fetches.
    register_verifier(&verifier);
    ASSERT_EQ(commit({set("router/max/ipv6", value(1, 1, std::string(3000, 'o').c_str()))}).code, 0u);
    _kestore_unbind(verifier);
    verifier = nullptr;

    ASSERT_EQ(_kestore_bind(&verifier, ROOT.c_str(), 0), 0u);
    reading_handle = verifier;
    read_while_verifying.clear();
    kestore_mox_fns_t *fns = nullptr;
    ASSERT_EQ(kestore_mox_fns_init(&fns), 0u);
    kestore_mox_fns_verify_init(fns, verify_reading_the_maximum);
    kestore_mox_reg_t *reg = nullptr;
    ASSERT_EQ(kestore_register_verification3(verifier, ROUTE_PATTERN, 7, fns, evm, &kestore_test::cfg_route_tree, 0,
                                             20, &reg),
              0u);
    pump->run_until_idle();

    store_commit_outcome o =
        commit({set(ROUTE + "::/1/,", value(1)), set(ROUTE + "::/2/,", value(2)), set(ROUTE + "::/3/,", value(3))});
    EXPECT_EQ(o.code, 0u) << o.text;
    EXPECT_EQ(read_while_verifying,
              (std::vector<std::string>{ROUTE + "::/1/,", ROUTE + "::/2/,", ROUTE + "::/3/,"}));
    reading_handle = nullptr;
}

}  // namespace
