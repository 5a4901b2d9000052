// Platform queries and the syslog emulation against a platformd running in a
// thread of the test.
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "control/control_service.h"
#include "platform_query.h"
#include "platformd_fixture.h"
#include "sr_paths.h"
#include "yq_syslog.h"

namespace {

// The fixture object is built anew for each test, so a setting made in one test is gone in the
// next. Both helpers pass a callable to fx.get instead of using fx.server() directly from the test
// body.
struct SettingsTest : ::testing::Test {
    sr_platformd_fixture fx;

    // Returns the service's code, 0 when the value was taken. The service gets a string to write
    // its reason to even when the caller passes none; the lambda refers to locals, which is fine
    // because fx.get has its result before set returns.
    ekkono set(const char *name, const char *value, std::string *why = nullptr)
    {
        std::string ignored;
        return fx.get([&] {
            return fx.server().service<control_service>()->set_setting(name, value, why ? why : &ignored);
        });
    }
    // The lines come back by value, so a test can look at them while the server goes on logging.
    std::deque<std::string> log() { return fx.get([&] { return fx.server().log_lines(); }); }
};

TEST_F(SettingsTest, QueriesAnswerTheDocumentedDefaults)
{
    // Starts as all ones because the expected id is 0: a query that reported success without
    // writing would show.
    uint32_t id = 0xFFFFFFFF;
    ASSERT_EQ(platform_get_my_nodeid(&id), 0u);
    EXPECT_EQ(id, 0u);
    char name[32];
    ASSERT_EQ(platform_get_node_name_from_nodeid(0, name, sizeof(name)), 0u);
    EXPECT_STREQ(name, "0/RP0/CPU0");
    EXPECT_EQ(platform_is_qdl_supported(nullptr), 0);
    EXPECT_EQ(platform_get_max_loadbalance_paths(), 64u);
    EXPECT_EQ(tavix_mode_is_in_satellite_mode(), 0);
}

TEST_F(SettingsTest, AChangedSettingIsSeenByTheNextQuery)
{
    // Read once, so that the process holds a copy.
    EXPECT_EQ(platform_is_qdl_supported(nullptr), 0);
    ASSERT_EQ(set("qdl_supported", "1"), 0u);
    // The value may be written in hex: 0x20 is the 32 that the query returns below.
    ASSERT_EQ(set("max_lb_paths", "0x20"), 0u);
    ASSERT_EQ(set("node_id", "4096"), 0u);
    ASSERT_EQ(set("node_name", "0/RSP1/CPU0"), 0u);
    ASSERT_EQ(set("satellite_mode", "1"), 0u);
    EXPECT_EQ(platform_is_qdl_supported(nullptr), 1);
    EXPECT_EQ(platform_get_max_loadbalance_paths(), 32u);
    EXPECT_EQ(tavix_mode_is_in_satellite_mode(), 1);
    uint32_t id = 0;
    ASSERT_EQ(platform_get_my_nodeid(&id), 0u);
    EXPECT_EQ(id, 4096u);
    char name[32];
    ASSERT_EQ(platform_get_node_name_from_nodeid(4096, name, sizeof(name)), 0u);
    EXPECT_STREQ(name, "0/RSP1/CPU0");
    // Only the node's current id has a name. Id 0 resolved under the defaults, but the node is now
    // 4096.
    EXPECT_EQ(platform_get_node_name_from_nodeid(0, name, sizeof(name)), SR_ERR_NOT_FOUND);
}

TEST_F(SettingsTest, BadSettingsAreRefusedAndChangeNothing)
{
    struct bad {
        const char *name;
        const char *value;
        ekkono code;
    };
    // 4294967296 is 2^32, one more than 32 bits hold; "12x" has a good number with a tail, which
    // must not be read as 12.
    const bad cases[] = {
        {"no_such", "1", SR_ERR_NOT_FOUND},     {"node_id", "", SR_ERR_BAD_ARGUMENT},
        {"node_id", "-1", SR_ERR_BAD_ARGUMENT}, {"node_id", "4294967296", SR_ERR_BAD_ARGUMENT},
        {"node_id", "12x", SR_ERR_BAD_ARGUMENT}, {"node_name", "", SR_ERR_BAD_ARGUMENT},
        {"node_name", "a b", SR_ERR_BAD_ARGUMENT},
    };
    for (const bad &c : cases) {
        std::string why;
        EXPECT_EQ(set(c.name, c.value, &why), c.code) << c.name << "=" << c.value;
        EXPECT_FALSE(why.empty()) << c.name << "=" << c.value;
    }
    // Starts at 1, so that the 0 expected below must have been written by the query. It shows that
    // no refused node_id was stored.
    uint32_t id = 1;
    ASSERT_EQ(platform_get_my_nodeid(&id), 0u);
    EXPECT_EQ(id, 0u);
}

TEST_F(SettingsTest, WithoutPlatformdNodeQueriesFailAndTheOthersAnswerDefaults)
{
    fx.stop();
    uint32_t id = 0xFFFFFFFF;
    EXPECT_EQ(platform_get_my_nodeid(&id), SR_ERR_NO_PLATFORMD);
    // A failed query leaves the caller's variable as it was.
    EXPECT_EQ(id, 0xFFFFFFFFu);
    char name[32];
    EXPECT_NE(platform_get_node_name_from_nodeid(0, name, sizeof(name)), 0u);
    // These two have no way to report an error here, so they fall back to 64 and 0, the same
    // answers as a daemon with default settings.
    EXPECT_EQ(platform_get_max_loadbalance_paths(), 64u);
    EXPECT_EQ(platform_is_qdl_supported(nullptr), 0);
}

TEST_F(SettingsTest, AQueryReconnectsAfterPlatformdCameBack)
{
    // A value other than the default makes the restart visible: 7 before it, 0 after. A copy kept
    // from the old daemon would still say 7.
    ASSERT_EQ(set("node_id", "7"), 0u);
    uint32_t id = 0;
    ASSERT_EQ(platform_get_my_nodeid(&id), 0u);
    EXPECT_EQ(id, 7u);
    fx.restart();  // a new daemon holds the defaults again
    ASSERT_EQ(platform_get_my_nodeid(&id), 0u);
    EXPECT_EQ(id, 0u);
}

TEST_F(SettingsTest, SyslogLinesGoToStandardErrorAndThePlatformLog)
{
    // LOG_PID is what puts the process id in brackets after the name.
    yq_openlog("settings_test", LOG_PID | LOG_CONS, LOG_DAEMON);
    testing::internal::CaptureStderr();
    yq_syslog(LOG_ERR, "route %d went %s", 5, "away");
    yq_syslog(LOG_INFO, "two\nlines");
    std::string err = testing::internal::GetCapturedStderr();
    std::string pid = std::to_string(getpid());
    EXPECT_NE(err.find("settings_test[" + pid + "]: route 5 went away\n"), std::string::npos) << err;

    // The log lines are one-way messages: wait until the server took them.
    std::deque<std::string> lines;
    // Polls at most 500 times with 2 ms between, about a second in all, and stops as soon as both
    // lines are there.
    for (int i = 0; i < 500 && lines.size() < 2; i++) {
        usleep(2000);
        lines = log();
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "settings_test[" + pid + "] err: route 5 went away");
    // The line end is stored as the four characters \x0a, followed by the word "lines", so one
    // message stays one entry.
    EXPECT_EQ(lines[1], "settings_test[" + pid + "] info: two\\x0alines") << "a line end cannot forge an entry";
}

TEST(SyslogTest, WithoutPlatformdOnlyStandardError)
{
    setenv("SR_RUNDIR", "/tmp/sr-test-no-such-dir-for-syslog", 1);
    sr_paths_reset();
    yq_openlog("alone", 0, LOG_DAEMON);
    testing::internal::CaptureStderr();
    yq_syslog(LOG_WARNING, "nobody listens");
    // With no LOG_PID there are no brackets, and the comparison is exact: a complaint about the
    // absent daemon would fail it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "alone: nobody listens\n");
    rmdir("/tmp/sr-test-no-such-dir-for-syslog");
}

TEST(PlatformLogTest, TheLogKeepsOnlyItsLastLines)
{
    sr_server_options options;
    options.log_lines = 3;
    sr_platformd_fixture fx(options);
    for (int i = 0; i < 5; i++)
        fx.call([&] { fx.server().log(LOG_INFO, "p", 1, "line " + std::to_string(i), false); });
    auto lines = fx.get([&] { return fx.server().log_lines(); });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "p[1] info: line 2");
    EXPECT_EQ(lines.back(), "p[1] info: line 4");
}

}  // namespace
