// The route process's counter groups: registration, bounds of the
// increments, clearing, and what a reader of the statistics file sees.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ip_static_debug.h"
#include "ip_static_main.h"
#include "ip_static_stats.h"
#include "sr_paths.h"

namespace {

// The statistics service fails the registration of this group id (-1: none).
int64_t fail_group = -1;
// Group ids in the order in which registration was tried. The list is not cleared between tests,
// so a comparison with exactly {0, 10} needs a process with one initialization.
std::vector<uint32_t> registered_groups;

}  // namespace

namespace {

// Stands in front of the platform's ship_register for the route library.
ekkono register_failing(const char *component, const char *feature, uint32_t group_id, uint32_t flags,
                        const ship_counter_name_t *names, uint32_t count, ship_slot_t **handle)
{
    // Recorded before the failure check, so a refused group is listed as well.
    registered_groups.push_back(group_id);
    if (static_cast<int64_t>(group_id) == fail_group)
        return ENOSPC;
    return ship_register(component, feature, group_id, flags, names, count, handle);
}
// The comma expression installs the wrapper and yields true, which turns the assignment into a
// static initializer that runs before the tests.
[[maybe_unused]] const bool g_register_set = (ip_static_stats_register_fn = register_failing, true);

}  // namespace

namespace {

// Gives each test its own run directory, a main context with a process name, and a sink for debug
// lines.
struct IpStaticStatsTest : ::testing::Test {
    std::string rundir;
    ip_static_main_context_td context = {};
    std::vector<std::string> debug_lines;

    static void capture(const debug_event_t *, const char *text, void *ctx)
    {
        static_cast<IpStaticStatsTest *>(ctx)->debug_lines.push_back(text);
    }
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/ip-static-stats-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        rundir = dir;
        setenv("SR_RUNDIR", dir, 1);
        sr_paths_reset();
        context.process_name = "/opt/bin/sr_static";
        ip_static_main_context = &context;
        debug_set_sink(capture, this);
    }
    void TearDown() override
    {
        debug_set_sink(nullptr, nullptr);
        std::filesystem::remove_all(rundir);
    }
    // Reads through the handle of the error group, so it may be called only after that group has
    // been registered.
    uint32_t error_counter(uint32_t i) { return ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS][i].value; }
};

TEST_F(IpStaticStatsTest, GroupsAreRegisteredUnderTheProcessNameAndReadByName)
{
    ASSERT_EQ(ip_static_stats_init(), 0u);
    EXPECT_EQ(registered_groups, (std::vector<uint32_t>{0, 10}));
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 1);
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_TDB, 2);
    ip_static_ship_stats_inc(IP_STATIC_CNTR_UNKNOWN, 4);

    std::vector<ship_process_view> views;
    // The reader is asked for the last part of the process name, while the feature of a group
    // shows the whole path.
    ASSERT_EQ(ship_read_process("sr_static", &views), 0u);
    ASSERT_EQ(views.size(), 1u);
    ASSERT_EQ(views[0].groups.size(), 2u);
    const ship_group_view &counters = views[0].groups[0];
    const ship_group_view &errors = views[0].groups[1];
    EXPECT_EQ(counters.component, "ip-static");
    EXPECT_EQ(counters.feature, "/opt/bin/sr_static");
    EXPECT_EQ(counters.group_id, 0u);
    ASSERT_EQ(counters.counters.size(), 1u);
    EXPECT_EQ(counters.counters[0].name, "Unknown");
    EXPECT_EQ(counters.counters[0].value, 4u);
    EXPECT_EQ(errors.group_id, 10u);
    ASSERT_EQ(errors.counters.size(), 74u);
    EXPECT_EQ(errors.counters[0].name, "Unknown Error");
    EXPECT_EQ(errors.counters[59].name, "No TDB");
    EXPECT_EQ(errors.counters[59].value, 3u);
    EXPECT_EQ(errors.counters[73].name, "BFD MH no src IP");
}

TEST_F(IpStaticStatsTest, IncrementsOutsideTheGroupsOrBeforeRegistrationAreIgnored)
{
    // No group is registered yet, so these two amounts are lost and not added later: both counters
    // still read 0 after the initialization.
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_NO_MEMORY, 1);
    ip_static_ship_stats_inc(IP_STATIC_CNTR_UNKNOWN, 1);
    ASSERT_EQ(ip_static_stats_init(), 0u);
    EXPECT_EQ(error_counter(IP_STATIC_ERRCNT_NO_MEMORY), 0u);
    EXPECT_EQ(ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_COUNTERS][0].value, 0u);

    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_BFD_MH_NO_SRC_IP, 2);
    // The count is the first index past the end, and the largest 32-bit value would expose a
    // signed or wrapping bounds check. The group of general counters has one entry, so index 1 is
    // outside it too.
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_COUNT, 5);
    ip_static_ship_stats_error_inc(0xFFFFFFFFu, 5);
    ip_static_ship_stats_inc(1, 5);
    EXPECT_EQ(error_counter(IP_STATIC_ERRCNT_BFD_MH_NO_SRC_IP), 2u);

    std::vector<ship_process_view> views;
    ASSERT_EQ(ship_read_process("sr_static", &views), 0u);
    // Adding up all the counters also finds a stray write to a neighbour. A single misplaced 5
    // would make the total 7.
    uint64_t total = 0;
    for (const ship_group_view &g : views.at(0).groups)
        for (const ship_counter_view &c : g.counters)
            total += c.value;
    EXPECT_EQ(total, 2u) << "only counter 73 changed";
}

TEST_F(IpStaticStatsTest, ClearingKeepsCounterZero)
{
    ASSERT_EQ(ip_static_stats_init(), 0u);
    // Counter i receives i + 1, so none is zero beforehand: counter 0 holds 1 and counter 73 holds
    // 74. A counter skipped by the clearing would therefore show.
    for (uint32_t i = 0; i < IP_STATIC_ERRCNT_COUNT; i++)
        ip_static_ship_stats_error_inc(i, i + 1);
    ip_static_ship_clear_stats();
    EXPECT_EQ(error_counter(0), 1u);
    for (uint32_t i = 1; i < IP_STATIC_ERRCNT_COUNT; i++)
        EXPECT_EQ(error_counter(i), 0u) << i;
}

TEST_F(IpStaticStatsTest, AFailingFirstGroupStillRegistersTheSecond)
{
    // Switches the option on directly in the flags, without registering the debug options, so that
    // the failure line reaches the sink.
    ip_static_debug_flags[IP_STATIC_DBG_MAIN_EVENTS].enabled = 1;
    fail_group = 0;
    EXPECT_EQ(ip_static_stats_init(), static_cast<ekkono>(ENOSPC)) << "a failed first group is the result";
    EXPECT_EQ(registered_groups, (std::vector<uint32_t>{0, 10}));
    EXPECT_EQ(ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_COUNTERS], nullptr);
    ASSERT_NE(ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS], nullptr);
    EXPECT_EQ(debug_lines, std::vector<std::string>{"Ship registration failed"});

    // The handle of this group is null after the failed registration, so the increment has to do
    // nothing, while the next one still counts.
    ip_static_ship_stats_inc(IP_STATIC_CNTR_UNKNOWN, 1);
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_EVENTMGR, 1);
    EXPECT_EQ(error_counter(IP_STATIC_ERRCNT_EVENTMGR), 1u);
}

TEST_F(IpStaticStatsTest, AFailingSecondGroupIsTheResultToo)
{
    fail_group = 10;
    EXPECT_EQ(ip_static_stats_init(), static_cast<ekkono>(ENOSPC));
    EXPECT_NE(ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_COUNTERS], nullptr);
    EXPECT_EQ(ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS], nullptr);
    EXPECT_TRUE(debug_lines.empty()) << "main/events is off";
    // Nothing is compared after these two calls. The test passes if both return although the error
    // group's handle is null.
    ip_static_ship_stats_error_inc(IP_STATIC_ERRCNT_EVENTMGR, 1);
    ip_static_ship_clear_stats();
}

}  // namespace
