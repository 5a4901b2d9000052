// The configuration manager's end of configuration, against the store in a
// platformd thread: it waits for the replay a verifier of the process has
// to apply, carries the replay's apply failure, and comes at once when
// nothing is left to replay.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "cfgmgr.h"
#include "cfgmgr/cfgmgr_service.h"
#include "kestore.h"
#include "kestore_test_trees.h"
#include "kestore_tuple.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "store/store_service.h"

namespace {

const std::string ROOT = "/cfg/gl/static/";
const std::string ROUTE = "router/ord_d/default/address/ipv6/unicast/ord_c/default/route/";
const char *ROUTE_PATTERN = "router/ord_d/.*/address/ipv6/.*/ord_c/.*/route/.*/.*/.*,.*/";

std::vector<std::vector<ekkono>> g_statuses;
std::vector<ekkono> g_eocs;

void on_status(const ekkono *statuses, uint32_t count)
{
    g_statuses.emplace_back(statuses, statuses + count);
}

void on_eoc(const ekkono *status)
{
    g_eocs.push_back(*status);
}

std::string value(int32_t distance)
{
    kestore::tuple_writer w;
    for (int i = 0; i < 3; i++)
        w.absent();
    w.number((uint32_t)distance);
    return w.take();
}

struct CfgmgrTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    std::vector<kestore_handle_t *> verifiers;

    void SetUp() override
    {
        g_statuses.clear();
        g_eocs.clear();
        evm = event_create_manager(0, 0, 8);
        pump = std::make_unique<sr_loop_pump>(evm);
    }
    void TearDown() override
    {
        for (kestore_handle_t *h : verifiers)
            _kestore_unbind(h);
        event_destroy_manager(evm);
    }

    // A verifier of the route items; what is configured is replayed to it.
    void add_verifier()
    {
        kestore_handle_t *h = nullptr;
        ASSERT_EQ(_kestore_bind(&h, ROOT.c_str(), 0), 0u);
        verifiers.push_back(h);
        kestore_mox_fns_t *fns = nullptr;
        ASSERT_EQ(kestore_mox_fns_init(&fns), 0u);
        kestore_mox_fns_verify_init(fns, backend_mox_verify);
        kestore_mox_fns_apply_init(fns, backend_mox_apply);
        ASSERT_EQ(kestore_register_verification3(h, ROUTE_PATTERN, 7, fns, evm, &kestore_test::cfg_route_tree, 0, 20,
                                                 nullptr),
                  0u);
    }

    void commit(std::vector<store_commit_item> items)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        fx.with<store_service>([&](store_service &s) {
            s.commit(std::move(items), 10000, [done](const store_commit_outcome &) { *done = true; });
        });
        ASSERT_TRUE(pump->run_until([&] { return done->load(); }, 15000));
    }

    ekkono register_eoc(const std::string &partition = ROOT)
    {
        cfgmgr_partition_t slots[1];
        memset(slots, 0, sizeof(slots));
        memcpy(slots[0], partition.data(), partition.size());
        return cfgmgr_register_partition_done_notification(evm, 0, on_status, on_eoc, slots, 1);
    }


    // A route configured, then a verifier that has it replayed: the end of
    // configuration waits until that verifier confirmed the apply, and
    // carries its first failure; a registration made afterwards finds
    // nothing left and gets the end at once.
    void expect_end_after_replay(int32_t distance, ekkono eoc)
    {
        add_verifier();
        pump->run_until_idle();
        commit({store_commit_item{false, ROOT + ROUTE + "2001:db8::/32/,", value(distance)}});
        pump->run_until_idle();

        add_verifier();
        ASSERT_EQ(register_eoc(), 0u);
        EXPECT_TRUE(g_eocs.empty()) << "no callback runs inside the call";
        ASSERT_TRUE(pump->run_until([] { return !g_eocs.empty(); }, 15000));
        EXPECT_EQ(g_statuses, (std::vector<std::vector<ekkono>>{{0}}));
        EXPECT_EQ(g_eocs, (std::vector<ekkono>{eoc}));

        ASSERT_EQ(register_eoc(), 0u);
        pump->run_until_idle();
        EXPECT_EQ(g_statuses.back(), (std::vector<ekkono>{CFGMGR_EOC_ALREADY_DONE}));
        EXPECT_EQ(g_eocs, (std::vector<ekkono>{eoc, 0}));

        // The second registration replaced the first.
        auto regs = fx.get([&] {
            size_t n = 0;
            for (auto &[id, client] : fx.server().service<cfgmgr_service>()->clients())
                n += client.regs.size();
            return n;
        });
        EXPECT_EQ(regs, 1u);
    }
};

TEST_F(CfgmgrTest, TheEndComesOnceTheReplayIsApplied)
{
    expect_end_after_replay(1, 0);
}

TEST_F(CfgmgrTest, TheEndCarriesTheReplaysApplyFailure)
{
    expect_end_after_replay(kestore_test::APPLY_FAILS_DISTANCE, KESTORE_ERR_TUPLE);
}

TEST_F(CfgmgrTest, ARegistrationOutsideThePlatformsRulesIsRefused)
{
    EXPECT_EQ(register_eoc("cfg/gl/static/"), SR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(cfgmgr_register_partition_done_notification(evm, 1, on_status, on_eoc, nullptr, 0), SR_ERR_BAD_ARGUMENT);
    fx.with<cfgmgr_service>([](cfgmgr_service &s) { s.faults().arm(SR_CFGMGR_OP_REGISTER, 1, SR_ERR_INJECTED); });
    EXPECT_EQ(register_eoc(), SR_ERR_INJECTED);
    pump->run_until_idle();
    EXPECT_TRUE(g_statuses.empty());
    EXPECT_TRUE(g_eocs.empty());
}

}  // namespace
