// Debug options: filling and registering flag arrays, switching options by
// path, and where debug lines go.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug.h"
#include "private_rundir.h"

namespace {

// Runs the debug option calls on an array of three flags that belongs to the fixture. fill() gives
// the entries their names, debug_register puts the array under a path, and from then on an option
// is addressed by that path followed by its name. SetUp installs a sink that collects debug lines
// as "name|text", and TearDown removes it because its context is the fixture itself. Filling has
// to come before registering, which refuses an array with an unfilled entry.
struct DebugTest : ::testing::Test {
    private_rundir rundir;
    debug_event_t flags[3] = {};
    std::vector<std::string> lines;

    static void capture(const debug_event_t *event, const char *text, void *ctx)
    {
        static_cast<DebugTest *>(ctx)->lines.push_back(std::string(event->name) + "|" + text);
    }
    void SetUp() override { debug_set_sink(capture, this); }
    void TearDown() override { debug_set_sink(nullptr, nullptr); }
    void fill()
    {
        const char *names[] = {"a/one", "a/two", "b/three"};
        for (uint32_t i = 0; i < 3; i++)
            ASSERT_EQ(debug_init_event(&flags[i], flags, i, 6, names[i], 1), 0u);
    }
};

TEST_F(DebugTest, OptionsSwitchByFullPathAndOnlyTheirEntryChanges)
{
    fill();
    ASSERT_EQ(debug_register("/debug/x/ipv6/", flags, nullptr, nullptr, nullptr, 0, 0), 0u);
    for (const debug_event_t &f : flags)
        EXPECT_EQ(f.enabled, 0u);

    // The path is the registered prefix "/debug/x/ipv6/" followed by the entry's name "a/two".
    EXPECT_EQ(debug_switch("/debug/x/ipv6/a/two", 1), 0u);
    EXPECT_EQ(flags[0].enabled, 0u);
    EXPECT_NE(flags[1].enabled, 0u);
    EXPECT_EQ(flags[2].enabled, 0u);

    auto options = debug_list_options();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[1].path, "/debug/x/ipv6/a/two");
    EXPECT_TRUE(options[1].on);
    EXPECT_FALSE(options[2].on);

    EXPECT_EQ(debug_switch("/debug/x/ipv6/a/two", 0), 0u);
    EXPECT_EQ(flags[1].enabled, 0u);
    // An unknown name under a registered prefix and an unknown prefix give the same error.
    EXPECT_EQ(debug_switch("/debug/x/ipv6/a/none", 1), static_cast<ekkono>(ENOENT));
    EXPECT_EQ(debug_switch("/debug/y/ipv6/a/two", 1), static_cast<ekkono>(ENOENT));

    // Cleanup takes the prefix away: its options can no longer be switched, and a second cleanup
    // finds nothing.
    EXPECT_EQ(debug_cleanup("/debug/x/ipv6/"), 0u);
    EXPECT_EQ(debug_switch("/debug/x/ipv6/a/two", 1), static_cast<ekkono>(ENOENT));
    EXPECT_EQ(debug_cleanup("/debug/x/ipv6/"), static_cast<ekkono>(ENOENT));
}

TEST_F(DebugTest, BadEntriesAndPathsAreRefused)
{
    // The entry's address must be that of array[index]; here entry 1 is given with index 0.
    EXPECT_EQ(debug_init_event(&flags[1], flags, 0, 6, "a", 1), static_cast<ekkono>(EINVAL)) << "slot not array[i]";
    for (const char *name : {(const char *)nullptr, "", "/abs", "trail/", "sp ace", "a/../b", "a//b"})
        EXPECT_EQ(debug_init_event(&flags[0], flags, 0, 6, name, 1), static_cast<ekkono>(EINVAL))
            << (name ? name : "(null)");
    std::string long_name(128, 'n');
    EXPECT_EQ(debug_init_event(&flags[0], flags, 0, 6, long_name.c_str(), 1), static_cast<ekkono>(EINVAL));

    // Entry 1 never filled: the array is incomplete.
    ASSERT_EQ(debug_init_event(&flags[0], flags, 0, 6, "a", 1), 0u);
    // Index 1 is skipped and still zero from the fixture, which registration has to notice.
    ASSERT_EQ(debug_init_event(&flags[2], flags, 2, 6, "c", 1), 0u);
    EXPECT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), static_cast<ekkono>(EINVAL));

    fill();
    // A path needs at least one part after "/debug/", a slash at both ends, and no ".." or space.
    for (const char *path : {"/debug/", "/debug/x", "/other/x/", "debug/x/", "/debug/../x/", "/debug/a b/"})
        EXPECT_EQ(debug_register(path, flags, nullptr, nullptr, nullptr, 0, 0), static_cast<ekkono>(EINVAL)) << path;
    debug_event_t never[1] = {};
    EXPECT_EQ(debug_register("/debug/never/", never, nullptr, nullptr, nullptr, 0, 0), static_cast<ekkono>(EINVAL));
    ASSERT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), static_cast<ekkono>(EEXIST));
}

TEST_F(DebugTest, DprintFormatsIntoTheSinkOrStandardError)
{
    fill();
    ASSERT_EQ(debug_register("/debug/x/", flags, nullptr, nullptr, nullptr, 0, 0), 0u);
    // The option has not been switched on, yet the line is written: dprint does not look at the
    // flag itself.
    dprint(&flags[2], 0, 0, "value %d of %s", 7, "it");
    EXPECT_EQ(lines, std::vector<std::string>{"b/three|value 7 of it"});

    debug_set_sink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    // Without a sink the line gets a "debug" prefix, the full option path and a line feed.
    dprint(&flags[0], 0, 0, "to stderr %u", 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug /debug/x/a/one: to stderr 1\n");
}

}  // namespace
