// Debug options and fault points through platformd's debug and faults
// services: what a process registers is listed there, and switches and
// arming sent there reach the process through its event loop.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "debug.h"
#include "debug/debug_service.h"
#include "faults/faults_service.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "yq_syslog.h"
#include "zap.h"

namespace {

using option_list = std::vector<std::pair<std::string, bool>>;

const zap_point_name_t points[] = {zap_name_of("alloc failure"), zap_name_of("send failure")};

// Tests act on the daemon's services through fx and on the process through the debug and zap
// libraries, with pump() carrying events from one to the other.
struct DiagServicesTest : ::testing::Test {
    sr_platformd_fixture fx;
    // Stays null in a test that needs no loop, which is why TearDown checks it.
    event_manager_t *evm = nullptr;
    debug_event_t flags[2] = {};

    // The name given here is the one the daemon knows this process by, and the one listed(), set()
    // and arm() use.
    void SetUp() override { yq_openlog("diag_test", 0, 0); }
    void TearDown() override
    {
        if (evm != nullptr)
            event_destroy_manager(evm);
    }
    void make_loop()
    {
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    // Sets up both slots with their index in the array. The names are relative: debug_register
    // puts its path in front, so "a" under "/debug/one/" is listed as "/debug/one/a".
    void fill(const char *first, const char *second)
    {
        ASSERT_EQ(debug_init_event(&flags[0], flags, 0, 6, first, 1), 0u);
        ASSERT_EQ(debug_init_event(&flags[1], flags, 1, 6, second, 1), 0u);
    }
    // Drops the service's result and reason, so a failed lookup shows up as an empty list.
    option_list listed(const std::string &process = "diag_test")
    {
        return fx.get([&] {
            option_list out;
            std::string why;
            fx.server().service<debug_service>()->list(process, &out, &why);
            return out;
        });
    }
    // Takes either a bare option name or its full path; a bare name must belong to one path only.
    ekkono set(std::string_view option, bool on, std::string *why)
    {
        return fx.get([&] { return fx.server().service<debug_service>()->set("diag_test", option, on, why); });
    }
    // Returns only the code; the registration name, index and reason that the service fills in are
    // dropped.
    ekkono arm(std::string_view process, std::string_view point, bool armed, uint16_t count, uint32_t mode)
    {
        return fx.get([&] {
            std::string registration, why;
            uint32_t index;
            return fx.server().service<faults_service>()->arm(process, point, armed, count, mode, &registration,
                                                              &index, &why);
        });
    }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
};

TEST_F(DiagServicesTest, RegisteredOptionsAreListedAndSwitchedThroughTheLoop)
{
    make_loop();
    fill("main/events", "rib/routes");
    // Naming evm here is what lets a switch sent by the daemon reach flags through pump().
    ASSERT_EQ(debug_register("/debug/t/ipv6/", flags, evm, nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(listed(), (option_list{{"/debug/t/ipv6/main/events", false}, {"/debug/t/ipv6/rib/routes", false}}));
    EXPECT_EQ(listed(std::to_string(getpid())).size(), 2u) << "a process is also found by its pid";

    std::string why;
    ASSERT_EQ(set("main/events", true, &why), 0u) << why;
    EXPECT_EQ(flags[0].enabled, 0u) << "the switch arrives as an event, not during the call";
    pump();
    EXPECT_NE(flags[0].enabled, 0u);
    EXPECT_EQ(flags[1].enabled, 0u);

    ASSERT_EQ(set("/debug/t/ipv6/main/events", false, &why), 0u) << why;
    pump();
    EXPECT_EQ(flags[0].enabled, 0u);
    EXPECT_EQ(set("main/none", true, &why), SR_ERR_NOT_FOUND);
}

TEST_F(DiagServicesTest, SwitchesMadeInsideTheProcessAndWithdrawnPaths)
{
    make_loop();
    fill("a", "b");
    ASSERT_EQ(debug_register("/debug/one/", flags, evm, nullptr, nullptr, 0, 0), 0u);
    debug_event_t other[1] = {};
    // The same option name as flags[1], under another path, to make "b" alone ambiguous.
    ASSERT_EQ(debug_init_event(&other[0], other, 0, 6, "b", 1), 0u);
    ASSERT_EQ(debug_register("/debug/two/", other, evm, nullptr, nullptr, 0, 0), 0u);

    std::string why;
    EXPECT_EQ(set("b", true, &why), SR_ERR_AMBIGUOUS) << "an option name under two paths";
    ASSERT_EQ(debug_switch("/debug/two/b", 1), 0u);
    sr_loop_pump loop(evm);
    // The daemon hears of a switch made inside the process in its own time, so the listing is
    // polled. "/debug/two/b" comes last in it.
    EXPECT_TRUE(loop.run_until([&] { return listed().back() == std::make_pair(std::string("/debug/two/b"), true); }));

    ASSERT_EQ(debug_cleanup("/debug/one/"), 0u);
    // Only the withdrawn path is gone; the other keeps its option and its state.
    EXPECT_EQ(listed(), (option_list{{"/debug/two/b", true}}));
}

TEST_F(DiagServicesTest, ARefusedRegistrationLeavesNothingBehind)
{
    // Each service is set to refuse one registration, so the first call below fails and a second
    // one goes through.
    fx.with<debug_service>([](debug_service &s) { s.faults().arm(SR_DEBUG_OP_REGISTER, 1, SR_ERR_INJECTED); });
    fx.with<faults_service>([](faults_service &s) { s.faults().arm(SR_FAULTS_OP_REGISTER, 1, SR_ERR_INJECTED); });
    fill("a", "b");
    EXPECT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), SR_ERR_INJECTED);
    // The library has dropped the path too: switching its option finds nothing, even inside the
    // process.
    EXPECT_EQ(debug_switch("/debug/x/a", 1), static_cast<ekkono>(ENOENT));
    zap_point_t *hdl = nullptr;
    EXPECT_EQ(zap_register("diag_test", points, 2, 0, &hdl), SR_ERR_INJECTED);
    EXPECT_EQ(hdl, nullptr);
    EXPECT_EQ(zap_find("diag_test", "0"), -1);

    // Same path and same flags as the refused call, so a leftover of it would get in the way here.
    EXPECT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), 0u) << "the next one is taken";
}

// Fault points are registered before the process has a loop; the loop named
// with the debug registration then receives the arming.
TEST_F(DiagServicesTest, FaultPointsArmedThroughTheLoopNamedLater)
{
    zap_point_t *hdl = nullptr;
    // Known afterwards both by the process name "diag_test" and by the last part of this path,
    // "diag_proc"; the arming below uses each in turn.
    ASSERT_EQ(zap_register("/opt/bin/diag_proc", points, 2, 0, &hdl), 0u);
    make_loop();
    fill("a", "b");
    ASSERT_EQ(debug_register("/debug/f/", flags, evm, nullptr, nullptr, 0, 0), 0u);

    ASSERT_EQ(arm("diag_test", "send failure", true, 3, ZAP_MODE_COUNTDOWN), 0u);
    // Still disarmed although the request succeeded: the daemon has only sent the event, and the
    // loop has yet to deliver it.
    EXPECT_EQ(hdl[1].armed, 0u);
    pump();
    EXPECT_EQ(hdl[1].armed, 1u);
    EXPECT_EQ(hdl[1].count, 3u);
    EXPECT_EQ(hdl[1].mode, ZAP_MODE_COUNTDOWN);

    ASSERT_EQ(arm("diag_proc", "1", false, 0, 0), 0u) << "by registration name and index";
    pump();
    EXPECT_EQ(hdl[1].armed, 0u);
    // Two points have indexes 0 and 1, so 2 is out of range.
    EXPECT_EQ(arm("diag_test", "2", true, 1, 0), SR_ERR_NOT_FOUND);
    EXPECT_EQ(arm("nobody", "0", true, 1, 0), SR_ERR_NOT_FOUND);
}

// After platformd restarts, both connections are opened again from the loop
// and the new daemon is told every registration of the process again, so
// that switches and arming work as before; a later registration adds to them.
TEST_F(DiagServicesTest, ANewDaemonLearnsEveryRegistrationAgain)
{
    zap_point_t *hdl = nullptr;
    ASSERT_EQ(zap_register("/opt/bin/diag_proc", points, 2, 0, &hdl), 0u);
    make_loop();
    fill("a", "b");
    ASSERT_EQ(debug_register("/debug/one/", flags, evm, nullptr, nullptr, 0, 0), 0u);
    fx.restart();
    // The process makes no registration call between the restart and the listing, so what is
    // listed came from the loop's reconnect.
    pump();
    EXPECT_EQ(listed(), (option_list{{"/debug/one/a", false}, {"/debug/one/b", false}}));
    std::string why;
    ASSERT_EQ(set("/debug/one/b", true, &why), 0u) << why;
    ASSERT_EQ(arm("diag_test", "send failure", true, 3, ZAP_MODE_COUNTDOWN), 0u);
    pump();
    // Option and fault point are checked after the same pump, which shows that both connections
    // work again.
    EXPECT_NE(flags[1].enabled, 0u);
    EXPECT_EQ(hdl[1].armed, 1u);

    debug_event_t other[1] = {};
    ASSERT_EQ(debug_init_event(&other[0], other, 0, 6, "c", 1), 0u);
    ASSERT_EQ(debug_register("/debug/two/", other, evm, nullptr, nullptr, 0, 0), 0u);
    // The new path joins the two options told again after the restart, and "/debug/one/b" keeps
    // the state it was switched to since.
    EXPECT_EQ(listed(), (option_list{{"/debug/one/a", false}, {"/debug/one/b", true}, {"/debug/two/c", false}}));
}

}  // namespace
