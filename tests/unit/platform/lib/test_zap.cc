// Fault points: registration, arming by index or name, and names that fill
// all 64 characters.
#include <errno.h>
#include <gtest/gtest.h>

#include "private_rundir.h"
#include "zap.h"

namespace {

// Gives each test a run directory of its own; no platformd is started here, so the tests see only
// the library's own tables.
struct ZapTest : ::testing::Test {
    private_rundir rundir;
};

// The second name is exactly 64 characters long and leaves no room for a terminating zero.
const zap_point_name_t points[] = {
    zap_name_of("first point"),
    zap_name_of("a point whose name fills every one of the sixty-four characters."),
    zap_name_of("third"),
};

TEST_F(ZapTest, RegistrationGivesDisarmedStatesNamedAfterTheTable)
{
    zap_point_t *hdl = nullptr;
    ASSERT_EQ(zap_register("/usr/bin/proc", points, 3, 0, &hdl), 0u);
    ASSERT_NE(hdl, nullptr);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(hdl[i].armed, 0u);
        EXPECT_EQ(hdl[i].index, i);
    }
    // Compared by length, because a full name has no end mark to stop at.
    EXPECT_EQ(std::string(hdl[1].name, 64), std::string(points[1].text, 64));

    auto list = zap_list_points();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].registration, "proc");
    EXPECT_EQ(list[1].name.size(), 64u);

    zap_point_t *again = nullptr;
    // Only the last part of the path counts, so "proc" collides with the earlier "/usr/bin/proc".
    EXPECT_EQ(zap_register("proc", points, 3, 0, &again), static_cast<ekkono>(EEXIST));
    EXPECT_EQ(zap_register("", points, 3, 0, &again), static_cast<ekkono>(EINVAL));
    EXPECT_EQ(zap_register("q", points, 0, 0, &again), static_cast<ekkono>(EINVAL));
}

TEST_F(ZapTest, ArmAndDisarmByIndexOrName)
{
    zap_point_t *hdl = nullptr;
    ASSERT_EQ(zap_register("proc", points, 3, 0, &hdl), 0u);
    EXPECT_EQ(zap_find("proc", "third"), 2);
    EXPECT_EQ(zap_find("proc", "1"), 1);
    EXPECT_EQ(zap_find("proc", "a point whose name fills every one of the sixty-four characters."), 1);
    // Digits are taken as an index, and three points have indexes 0 to 2, so "3" finds nothing.
    EXPECT_EQ(zap_find("proc", "3"), -1);
    EXPECT_EQ(zap_find("proc", "nope"), -1);
    EXPECT_EQ(zap_find("other", "1"), -1);

    ASSERT_EQ(zap_arm("proc", 2, 5, ZAP_MODE_COUNTED), 0u);
    // Arming writes straight into the array that zap_register handed out; no loop has to run.
    EXPECT_EQ(hdl[2].armed, 1u);
    EXPECT_EQ(hdl[2].count, 5u);
    EXPECT_EQ(hdl[2].mode, ZAP_MODE_COUNTED);
    ASSERT_EQ(zap_disarm("proc", 2), 0u);
    EXPECT_EQ(hdl[2].armed, 0u);
    EXPECT_EQ(zap_arm("proc", 3, 1, 0), static_cast<ekkono>(ENOENT));
    EXPECT_EQ(zap_arm("other", 0, 1, 0), static_cast<ekkono>(ENOENT));
}

}  // namespace
