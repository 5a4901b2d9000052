// Statistics counters: the slots a process adds to and what another process
// reads back from the file.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ship.h"
#include "sr_paths.h"

namespace {

// A counter is addressed by its position in such a list, so index 1 of two_names is "Beta counter
// 16c". That name is exactly 16 characters long and must be read back uncut.
const ship_counter_name_t two_names[] = {{"Alpha", 0}, {"Beta counter 16c", 0}};
const ship_counter_name_t one_name[] = {{"Only", 0}};

struct ShipTest : ::testing::Test {
    std::string rundir;
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/ship-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        rundir = dir;
        // The variable must hold the new directory before the paths are reset, because the tests
        // expect their files under this rundir and not under that of the test before.
        setenv("SR_RUNDIR", dir, 1);
        sr_paths_reset();
    }
    void TearDown() override { std::filesystem::remove_all(rundir); }
    // Builds the name from the pid of the calling process, so it cannot name the file of a forked
    // child; the test of gone processes puts that name together from the child's pid instead.
    std::string stats_file(const char *process)
    {
        return rundir + "/stats/" + process + "." + std::to_string(getpid());
    }
};

TEST_F(ShipTest, CountersAreReadBackByNameFromTheProcessFile)
{
    ship_slot_t *a = nullptr, *b = nullptr;
    // The two registrations differ in group id (0 and 10) and in names, yet share one file,
    // because the feature is the same.
    ASSERT_EQ(ship_register("comp", "/usr/bin/proc_x", 0, 0, one_name, 1, &a), 0u);
    ASSERT_EQ(ship_register("comp", "/usr/bin/proc_x", 10, 0, two_names, 2, &b), 0u);
    ship_counter_add(a, 0, 3);
    // Index 1 receives 5 and then 2, which makes 7. Index 0 of this group is never added to and
    // must read back as 0.
    ship_counter_add(b, 1, 5);
    ship_counter_add(b, 1, 2);
    EXPECT_EQ(b[1].value, 7u);

    struct stat st;
    ASSERT_EQ(stat(stats_file("proc_x").c_str(), &st), 0) << "file named after the feature without its folder";
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<ship_process_view> views;
    ASSERT_EQ(ship_read_process("proc_x", &views), 0u);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(views[0].running);
    EXPECT_EQ(views[0].pid, static_cast<uint32_t>(getpid()));
    ASSERT_EQ(views[0].groups.size(), 2u);
    // Groups come back in the order they were registered, so index 1 is group 10 and index 0 is
    // the group behind a.
    const ship_group_view &g = views[0].groups[1];
    EXPECT_EQ(g.component, "comp");
    EXPECT_EQ(g.feature, "/usr/bin/proc_x");
    EXPECT_EQ(g.group_id, 10u);
    ASSERT_EQ(g.counters.size(), 2u);
    EXPECT_EQ(g.counters[0].name, "Alpha");
    EXPECT_EQ(g.counters[0].value, 0u);
    EXPECT_EQ(g.counters[1].name, "Beta counter 16c");
    EXPECT_EQ(g.counters[1].value, 7u);
    EXPECT_EQ(views[0].groups[0].counters[0].value, 3u);
}

TEST_F(ShipTest, RegisteringAGroupAgainHandsBackItsSlots)
{
    ship_slot_t *a = nullptr, *again = nullptr, *other = nullptr;
    ASSERT_EQ(ship_register("comp", "p", 10, 0, two_names, 2, &a), 0u);
    EXPECT_EQ(ship_register("comp", "p", 10, 0, two_names, 2, &again), 0u);
    EXPECT_EQ(again, a);
    // The same component, feature and group id with a different name list is refused, since the
    // slots already there have another layout.
    EXPECT_EQ(ship_register("comp", "p", 10, 0, one_name, 1, &other), static_cast<ekkono>(EEXIST));
}

TEST_F(ShipTest, BadArgumentsAndAFullFile)
{
    ship_slot_t *h = nullptr;
    EXPECT_EQ(ship_register(nullptr, "p", 0, 0, one_name, 1, &h), static_cast<ekkono>(EINVAL));
    EXPECT_EQ(ship_register("c", "p", 0, 0, nullptr, 1, &h), static_cast<ekkono>(EINVAL));
    EXPECT_EQ(ship_register("c", "p", 0, 0, one_name, 0, &h), static_cast<ekkono>(EINVAL));
    EXPECT_EQ(ship_register("c", "p", 0, 0, one_name, 1, nullptr), static_cast<ekkono>(EINVAL));

    // A group too large for the file is refused as a whole and uses up no place: the 16 groups
    // registered next still fit, and the one after them does not.
    std::vector<ship_counter_name_t> many(2000, ship_counter_name_t{"n", 0});
    EXPECT_EQ(ship_register("c", "p", 1, 0, many.data(), 2000, &h), static_cast<ekkono>(ENOSPC));
    for (uint32_t g = 0; g < 16; g++)
        EXPECT_EQ(ship_register("c", "p", 100 + g, 0, one_name, 1, &h), 0u) << g;
    EXPECT_EQ(ship_register("c", "p", 200, 0, one_name, 1, &h), static_cast<ekkono>(ENOSPC));
}

// A process name from outside never leaves the stats folder.
TEST_F(ShipTest, ProcessNamesAreFileNamesInsideTheStatsFolder)
{
    EXPECT_EQ(ship_process_name("/a/b/sr_conn6"), "sr_conn6");
    // A leading dot is replaced while the second one stays, so the result can no longer mean the
    // parent folder.
    EXPECT_EQ(ship_process_name(".."), "_.");
    EXPECT_EQ(ship_process_name("x y*z"), "x_y_z");
    ship_slot_t *h = nullptr;
    ASSERT_EQ(ship_register("c", "../../escape", 0, 0, one_name, 1, &h), 0u);
    EXPECT_TRUE(std::filesystem::exists(stats_file("escape")));
    std::vector<ship_process_view> views;
    EXPECT_EQ(ship_read_process("", &views), static_cast<ekkono>(EINVAL));
    // Reading reduces the name in the same way as registering, so this finds the file that
    // "../../escape" created.
    EXPECT_EQ(ship_read_process("../stats/escape", &views), 0u);
    EXPECT_EQ(views.size(), 1u);
}

// Files of processes that have gone are read (marked as not running) and
// are removed when a process of the same name starts; damaged files are
// skipped without reading outside them.
TEST_F(ShipTest, FilesOfGoneProcessesAndDamagedFiles)
{
    // The child leaves through _exit, which skips destructors and exit handlers, so its statistics
    // file stays behind with the value 9 in it.
    pid_t child = fork();
    if (child == 0) {
        ship_slot_t *h = nullptr;
        ship_register("c", "gone", 0, 0, one_name, 1, &h);
        ship_counter_add(h, 0, 9);
        _exit(0);
    }
    int status = 0;
    // Once reaped, the child's pid no longer exists; the file must then be reported as not
    // running.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string gone_file = rundir + "/stats/gone." + std::to_string(child);
    ASSERT_TRUE(std::filesystem::exists(gone_file));

    std::string damaged = rundir + "/stats/gone.1999999";
    int fd = open(damaged.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "SRSHIP1\0", 8), 8);
    close(fd);

    // Whole size, one group whose counters would run far past the end.
    std::string bogus = rundir + "/stats/gone.1999998";
    std::vector<char> image(64 * 1024, 0);
    // Eight bytes copy the seven letters and the literal's terminating zero.
    memcpy(image.data(), "SRSHIP1", 8);
    // The second word repeats the pid from the file name and the third the size of the image, so
    // these agree with the file and the group below is what fails.
    uint32_t words[] = {1, 1999998, 64 * 1024, 1};
    memcpy(image.data() + 8, words, sizeof(words));
    uint32_t group[] = {10, 0xFFFFFFFFu, 2208, 4000};
    memcpy(image.data() + 96 + 96, group, sizeof(group));
    fd = open(bogus.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);

    std::vector<ship_process_view> views;
    ASSERT_EQ(ship_read_process("gone", &views), 0u);
    // The two views are the child's file and the 64 KiB image. The file of 8 bytes yields no view
    // at all.
    ASSERT_EQ(views.size(), 2u);
    for (const ship_process_view &v : views) {
        EXPECT_FALSE(v.running);
        // The order of the views is not relied on; the pid tells them apart. The at() calls throw
        // if a group or counter is absent, instead of reading outside the vector.
        if (v.pid == static_cast<uint32_t>(child))
            EXPECT_EQ(v.groups.at(0).counters.at(0).value, 9u);
        else
            EXPECT_TRUE(v.groups.empty());
    }

    // This comes after the reading above because registering under the name "gone" removes the
    // child's file.
    ship_slot_t *h = nullptr;
    ASSERT_EQ(ship_register("c", "gone", 0, 0, one_name, 1, &h), 0u);
    EXPECT_FALSE(std::filesystem::exists(gone_file));
}

}  // namespace
