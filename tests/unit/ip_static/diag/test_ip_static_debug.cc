// The route process's debug options: the 31 options under the process's
// debug path, and debug lines printed only while their option is on.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_static_debug.h"
#include "private_rundir.h"

namespace {

// Runs ip_static_debug_init through two wrappers that record or refuse a step and otherwise pass
// the call on to the real debug service. The wrappers are installed during static initialization,
// before a test body runs. Printed lines come back through the debug sink into the fixture's list,
// where the tests compare them. fail_at and registered_path are globals that the fixture does not
// reset, so they keep their values between tests run in one process. The position of a name in
// option_names is its option index.
const char *const option_names[] = {
    "rib/connection",
    "rib/routes",
    "rib/batches",
    "rib/nexthops",
    "rib/events",
    "rib/registrations",
    "rib/tables",
    "rib/clear",
    "rib/converge",
    "configuration/connection",
    "configuration/items",
    "configuration/batches",
    "configuration/maximum",
    "ifdb/events",
    "nhdb/events",
    "otdb/events",
    "tedb/events",
    "topology/events",
    "dpx/events",
    "tables/events",
    "main/events",
    "ot/init",
    "ot/events",
    "te/init",
    "te/events",
    "vtr/events",
    "mpls/lblm",
    "notif/events",
    "im/events",
    "ptv/events",
    "ptv_db/events",
};

// The debug service fails this step (-1: none): debug_init_event for the
// given index, or debug_register when it is 31.
int fail_at = -1;
std::string registered_path;

}  // namespace

namespace {

ekkono init_event_failing(debug_event_t *event, debug_event_t *array, uint32_t index, uint32_t level,
                          const char *name, uint32_t flags)
{
    // The index is compared as a signed number, so -1 matches no entry. With fail_at 5, entries 0
    // to 4 still reach the real service.
    if (static_cast<int>(index) == fail_at)
        return EIO;
    return debug_init_event(event, array, index, level, name, flags);
}

ekkono register_failing(const char *path, debug_event_t *array, event_manager_t *evm, void *r1, void *r2,
                        uint32_t r3, uint32_t r4)
{
    // The path is stored before the failure check, so a refused registration leaves its path here
    // too.
    registered_path = path;
    if (fail_at == 31)
        return EEXIST;
    return debug_register(path, array, evm, r1, r2, r3, r4);
}

// The debug service's calls go through the recorders above from the start.
[[maybe_unused]] const bool g_calls_set =
    (ip_static_debug_calls = {init_event_failing, register_failing}, true);

}  // namespace

namespace {

#ifdef IP_STATIC_IPV4
const char debug_path[] = "/debug/local/ipv4/";
#else
const char debug_path[] = "/debug/local/ipv6/";
#endif

struct IpStaticDebugTest : ::testing::Test {
    private_rundir rundir;
    std::vector<std::string> lines;
    static void capture(const debug_event_t *event, const char *text, void *ctx)
    {
        static_cast<IpStaticDebugTest *>(ctx)->lines.push_back(std::string(event->name) + ": " + text);
    }
    void SetUp() override { debug_set_sink(capture, this); }
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { debug_set_sink(nullptr, nullptr); }
};

TEST_F(IpStaticDebugTest, ThirtyOneOptionsUnderTheFamilysDebugPath)
{
    ASSERT_EQ(ip_static_debug_init(nullptr, "local/"), 0u);
    EXPECT_EQ(registered_path, debug_path);
    auto options = debug_list_options();
    ASSERT_EQ(options.size(), 31u);
    for (uint32_t i = 0; i < 31; i++) {
        EXPECT_STREQ(ip_static_debug_options[i].name, option_names[i]);
        EXPECT_EQ(ip_static_debug_options[i].word, 1u);
        // Index 20, for example, must be listed as debug_path followed by "main/events".
        EXPECT_EQ(options[i].path, std::string(debug_path) + option_names[i]);
        EXPECT_FALSE(options[i].on);
        EXPECT_EQ(ip_static_debug_flags[i].level, 6u);
    }
}

int evaluated;
const char *counted(const char *s)
{
    evaluated++;
    return s;
}

TEST_F(IpStaticDebugTest, LinesOnlyWhileTheirOptionIsOnAndArgumentsUntouchedWhileOff)
{
    ASSERT_EQ(ip_static_debug_init(nullptr, "local/"), 0u);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "off %s", counted("x"));
    // A count of 0 shows that the option is tested before the arguments are evaluated; passing
    // them to a plain function would already have counted one.
    EXPECT_EQ(evaluated, 0);

    ASSERT_EQ(debug_switch((std::string(debug_path) + "main/events").c_str(), 1), 0u);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "MAIN: %s", counted("on"));
    IP_STATIC_DEBUG(IP_STATIC_DBG_RIB_ROUTES, "still off %s", counted("y"));
    EXPECT_EQ(evaluated, 1);

    ASSERT_EQ(debug_switch((std::string(debug_path) + "main/events").c_str(), 0), 0u);
    IP_STATIC_DEBUG(IP_STATIC_DBG_MAIN_EVENTS, "off again %s", counted("z"));
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"main/events: MAIN: on"});
}

TEST_F(IpStaticDebugTest, TheFirstFailureOfTheDebugServiceIsReturned)
{
    fail_at = 5;
    EXPECT_EQ(ip_static_debug_init(nullptr, "static/"), static_cast<ekkono>(EIO));
    // This needs a process in which no earlier test has registered, because the string is not
    // cleared in between.
    EXPECT_TRUE(registered_path.empty()) << "nothing registered after a failed entry";
    // Index 30 is the last entry, so with 31 the entries succeed and the registration itself is
    // refused.
    fail_at = 31;
    EXPECT_EQ(ip_static_debug_init(nullptr, "static/"), static_cast<ekkono>(EEXIST));
}

}  // namespace
