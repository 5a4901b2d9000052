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

// Drives the system-manager client library as one process and checks both ends of it. Role and
// cleanup notifications wait until pump() turns the event loop, where the two callbacks append a
// line to seen; what the service recorded is read back through me(). The service lives in
// platformd's thread, so the tests reach it inside lambdas given to fx.get or fx.call. A test
// makes its client calls, pumps, and only then compares seen.
struct SysmgrTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::vector<std::string> seen;

    void SetUp() override
    {
        // The service lists this process under the name given here, so the tests address it as
        // "sysmgr_test"; changing one means changing the other.
        yq_openlog("sysmgr_test", 0, 0);
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    void TearDown() override { event_destroy_manager(evm); }
    // Returns how many events were handled, which lets a test count notifications as well as read
    // them.
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }

    sysmgr_service &sysmgr() { return *fx.server().service<sysmgr_service>(); }
    // The process may be given by name or by pid written as text. A caller that does not want the
    // reason still hands the service a real string, the local one, which outlives the lambda
    // because fx.get returns its result.
    ekkono set_role(const std::string &process, uint32_t role, std::string *why = nullptr)
    {
        std::string ignored;
        return fx.get([&] { return sysmgr().set_role(process, role, why != nullptr ? why : &ignored); });
    }
    ekkono cleanup(const std::string &process, uint32_t value, std::string *why = nullptr)
    {
        std::string ignored;
        return fx.get([&] { return sysmgr().cleanup(process, value, why != nullptr ? why : &ignored); });
    }
    // Arms the next count calls of one operation to fail with code. A code of 0 comes back to the
    // client as SR_ERR_INJECTED.
    void fail_next(uint16_t op, int32_t count, ekkono code)
    {
        fx.call([&] { sysmgr().faults().arm(op, count, code); });
    }

    // Looks this process up by pid, since a name can be shared by several connections. The record
    // is copied inside the lambda, so the caller holds no pointer into the service's list; an
    // unknown process gives a default record.
    sysmgr_process me()
    {
        return fx.get([&] {
            const sysmgr_process *p = fx.server().service<sysmgr_service>()->find(std::to_string(getpid()));
            return p != nullptr ? *p : sysmgr_process{};
        });
    }
};

// ctx is the fixture that was passed as this at registration. The callback runs from the loop that
// pump() turns, on the test's own thread, so seen is used without a lock.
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
    // The call has already returned 0, yet the role must still be waiting: a callback run from
    // inside the call would find its caller half way through registering.
    EXPECT_TRUE(seen.empty());
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{"role 1"});

    sysmgr_process p = me();
    EXPECT_EQ(p.name, "sysmgr_test");
    EXPECT_TRUE(p.registered);
    // Registering for roles does not make a process ready; that takes sysmgr_proc_ready().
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
    // A result of 0 says that the service accepted the request. The callback runs in the pump()
    // below, after the role that has been waiting since registration, which gives the order "role
    // 1", "cleanup 7".
    ASSERT_EQ(cleanup("sysmgr_test", 7, &why), 0u) << why;
    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"role 1", "cleanup 7"}));
}

TEST_F(SysmgrTest, RoleChangesAreNotifiedEvenWhenRepeated)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    // Takes the first "role 1" out of the way, so that the later pump() counts just the three
    // changes.
    pump();
    ASSERT_EQ(set_role(std::to_string(getpid()), 2), 0u);
    // Role 2 is set a second time, now by name instead of by pid. Both notifications must arrive,
    // so neither side may drop a role for being equal to the last one.
    ASSERT_EQ(set_role("sysmgr_test", 2), 0u);
    ASSERT_EQ(set_role("sysmgr_test", 7), 0u);
    EXPECT_EQ(pump(), 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"role 1", "role 2", "role 2", "role 7"}));
    EXPECT_EQ(me().role, 7u);
}

TEST_F(SysmgrTest, ARegisteringProcessIsToldTheNodeRoleOrTheRoleSetForIt)
{
    // Known to the system manager (it said it was ready) but not registered.
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    // Setting a role succeeds before registration: the service keeps it and gives it as the first
    // answer, in place of the usual role 1. A cleanup request in the same state is refused.
    ASSERT_EQ(set_role("sysmgr_test", 2), 0u);
    pump();
    EXPECT_TRUE(seen.empty()) << "an unregistered process is told nothing";
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{"role 2"});
}

TEST_F(SysmgrTest, TheNodeRoleSettingIsWhatNewProcessesGet)
{
    // Has to be set before the registration, which is answered with the node's role when none was
    // set for the process itself.
    fx.call([&] { fx.server().settings().node_role = 2; });
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{"role 2"});
}

TEST_F(SysmgrTest, FaultFaceFailsTheOperationWithTheGivenCodeAndLeavesItUndone)
{
    fail_next(SR_SYSMGR_OP_READY, 1, 0x43758400);
    EXPECT_EQ(sysmgr_proc_ready(), 0x43758400u);
    EXPECT_FALSE(me().ready);
    // The single armed failure is used up, so the same call now goes through and the ready flag
    // appears.
    EXPECT_EQ(sysmgr_proc_ready(), 0u);
    EXPECT_TRUE(me().ready);

    // ALWAYS does not run out: the second attempt fails like the first, with the given code handed
    // to the caller unchanged.
    fail_next(SR_SYSMGR_OP_REGISTER_ROLE, sr_fault_face::ALWAYS, 0x1234);
    EXPECT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0x1234u);
    EXPECT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0x1234u);
    pump();
    EXPECT_TRUE(seen.empty()) << "a failed registration tells no role";
    EXPECT_FALSE(me().registered);

    // Two failures with code 0: two calls return SR_ERR_INJECTED and the third succeeds.
    fail_next(SR_SYSMGR_OP_AVAILABLE, 2, 0);
    EXPECT_EQ(sysmgr_proc_available(), SR_ERR_INJECTED);
    EXPECT_EQ(sysmgr_proc_available(), SR_ERR_INJECTED);
    EXPECT_EQ(sysmgr_proc_available(), 0u);
}

TEST_F(SysmgrTest, ControlFaceRefusesUnknownUnregisteredAndAmbiguousProcesses)
{
    // Makes the process known without registering it, so that cleanup below is refused as not
    // registered rather than as not found.
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    std::string why;
    EXPECT_EQ(set_role("nosuch", 1, &why), SR_ERR_NOT_FOUND);
    EXPECT_NE(why.find("nosuch"), std::string::npos);
    EXPECT_EQ(set_role("999999999", 1), SR_ERR_NOT_FOUND);
    EXPECT_EQ(cleanup("sysmgr_test", 1, &why), SR_ERR_NOT_REGISTERED);

    // A second connection under the same name makes the name ambiguous.
    ekkono rc;
    auto other = sr_connection::open(SR_SVC_SYSMGR, &rc);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(set_role("sysmgr_test", 1, &why), SR_ERR_AMBIGUOUS);
    EXPECT_NE(why.find("pid"), std::string::npos);
    other->close();
}

TEST_F(SysmgrTest, AProcessIsForgottenWhenItsConnectionCloses)
{
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_SYSMGR, &rc);
    ASSERT_NE(conn, nullptr);
    // No client call is made in this test, so the one entry is the connection opened above:
    // connecting is enough to be listed.
    EXPECT_EQ(fx.get([&] { return sysmgr().processes().size(); }), 1u);
    conn->close();
    sr_loop_pump none(evm);
    // The server notices the close on its own thread.
    EXPECT_TRUE(none.run_until([&] { return fx.get([&] { return sysmgr().processes().size(); }) == 0; }));
}

// A restarted platformd is told again what the process had told the old
// one, and its role notification reaches the callback: right after the
// restart, and when platformd comes back only after a while.
TEST_F(SysmgrTest, ARestartedPlatformdIsToldAgainWhatTheProcessHadSaid)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    ASSERT_EQ(sysmgr_proc_available(), 0u);
    ASSERT_EQ(sysmgr_register_cleanup_notify_evm(evm, on_cleanup, this), 0u);
    pump();
    // The first round restarts platformd at once. The second stops it and turns the loop while it
    // is down, so the client meets the loss before there is anything to reconnect to.
    for (bool away : {false, true}) {
        SCOPED_TRACE(away ? "platformd away for a while" : "platformd restarted at once");
        seen.clear();
        if (away) {
            fx.stop();
            pump();
            EXPECT_TRUE(seen.empty());
        }
        fx.restart();
        pump();
        // Exactly one role per round: the repeated registration is answered like a first one, and
        // losing the connection adds no callback of its own.
        EXPECT_EQ(seen, std::vector<std::string>{"role 1"});
        sysmgr_process p = me();
        EXPECT_EQ(p.name, "sysmgr_test");
        EXPECT_TRUE(p.registered);
        EXPECT_TRUE(p.ready);
        EXPECT_TRUE(p.available);
        EXPECT_TRUE(p.cleanup_registered);
        EXPECT_EQ(p.role, 1u);
    }
    std::string why;
    // The flag alone would not prove that notifications still arrive, so a value is sent through
    // the new connection. The "role 1" expected below is left in seen from the last round.
    ASSERT_EQ(cleanup("sysmgr_test", 3, &why), 0u) << why;
    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"role 1", "cleanup 3"}));
}

// Only what succeeded is told again: a process that never became ready is
// not reported ready to the new platformd.
TEST_F(SysmgrTest, WhatFailedIsNotToldAgain)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    fail_next(SR_SYSMGR_OP_READY, 1, SR_ERR_INJECTED);
    // This call uses up the armed failure, so a wrongly repeated ready would get through after the
    // restart and show in p.ready.
    EXPECT_EQ(sysmgr_proc_ready(), SR_ERR_INJECTED);
    fx.restart();
    pump();
    sysmgr_process p = me();
    EXPECT_TRUE(p.registered);
    EXPECT_FALSE(p.ready);
    EXPECT_FALSE(p.cleanup_registered);
}

TEST_F(SysmgrTest, WithoutPlatformdEveryCallSaysSo)
{
    // Stopped before the first client call, so the failure must come back from the call itself
    // instead of being put off until platformd returns.
    fx.stop();
    EXPECT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), SR_ERR_NO_PLATFORMD);
    EXPECT_EQ(sysmgr_proc_ready(), SR_ERR_NO_PLATFORMD);
    EXPECT_EQ(sysmgr_register_cleanup_notify_evm(evm, on_cleanup, this), SR_ERR_NO_PLATFORMD);
}

}  // namespace
