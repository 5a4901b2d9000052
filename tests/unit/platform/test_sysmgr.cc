// The system-manager client against the system-manager service, through a
// platformd running in a thread of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_sysmgr_proto.h"
#include "sysmgr.h"
#include "sysmgr/sysmgr_service.h"
#include "yq_syslog.h"

namespace {

// Runs the client calls of this process against a service hosted by the fixture, and checks both
// ends. Callbacks get the fixture as their context and append a line to seen, but only once pump()
// runs the event loop. The service's side is read through me(), which looks this process up by
// pid. Tests therefore pump before looking at seen, while me() needs no pump.
struct SysmgrTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::vector<std::string> seen;

    void SetUp() override
    {
        yq_openlog("sysmgr_test", 0, 0);
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    void TearDown() override { event_destroy_manager(evm); }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }

    sysmgr_process me()
    {
        // The record is copied inside the callback, so no pointer into the service's data leaves
        // it. An unknown pid gives a default record, not a crash.
        return fx.get([&] {
            const sysmgr_process *p = fx.server().service<sysmgr_service>()->find(std::to_string(getpid()));
            return p != nullptr ? *p : sysmgr_process{};
        });
    }
};

void on_role(uint32_t role, void *ctx)
{
    static_cast<SysmgrTest *>(ctx)->seen.push_back("role " + std::to_string(role));
}

void on_cleanup(uint32_t value, void *ctx)
{
    static_cast<SysmgrTest *>(ctx)->seen.push_back("cleanup " + std::to_string(value));
}

TEST_F(SysmgrTest, RegistrationIsAnsweredWithTheRoleFromTheLoopNotFromTheCall)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    EXPECT_TRUE(seen.empty());
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{"role 1"});

    sysmgr_process p = me();
    // The service knows the process by the name SetUp passed to yq_openlog.
    EXPECT_EQ(p.name, "sysmgr_test");
    EXPECT_TRUE(p.registered);
    EXPECT_FALSE(p.ready);
    EXPECT_EQ(p.role, 1u);
}

TEST_F(SysmgrTest, ReadyAvailableAndCleanupValueReachTheService)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    ASSERT_EQ(sysmgr_register_cleanup_notify_evm(evm, on_cleanup, this), 0u);
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    ASSERT_EQ(sysmgr_proc_available(), 0u);
    sysmgr_process p = me();
    EXPECT_TRUE(p.ready);
    EXPECT_TRUE(p.available);
    EXPECT_TRUE(p.cleanup_registered);

    std::string why;
    ekkono rc = fx.get([&] { return fx.server().service<sysmgr_service>()->cleanup("sysmgr_test", 7, &why); });
    ASSERT_EQ(rc, 0u) << why;
    // Nothing was pumped earlier in this test, so the role answer is still waiting and must be
    // delivered ahead of the cleanup value.
    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"role 1", "cleanup 7"}));
}

}  // namespace
