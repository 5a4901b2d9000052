// The route process's fault points: the registered table and the firing
// rules a site applies.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_zap.h"
#include "private_rundir.h"

namespace {

// Checks the fault-point table and what ip_static_zap_fire answers under each arming mode. Points
// are registered by ip_static_zap_init under a registration name, then armed and disarmed through
// that name plus an index, while firing takes the index alone. Registration therefore comes first
// in a test, except where its absence is the subject.
struct IpStaticZapTest : ::testing::Test {
    private_rundir rundir;
};

// The position is the index that arming and firing use, so a reordered entry fails the test. Names
// are compared letter for letter, spelling and spacing included.
const char *const point_names[] = {
    "NHDB Allocation Failure.",
    "IDB Allocation Failure",
    "Path Allocation Failure",
    "ERROR Generation at ip_static_rib_nexthop_change",
    "Inserted IDB Failure, No memory error counter",
    "Path alloc Error Counter",
    "ip_static_config_process_item",
    "deleted node = NULL, in ip_static_ifdb_delete_name function",
    "change = TRUE, in ip_static_nhdb_state_event",
    "orvo_get_sec_addr=TRUE,in ifdb_covers_nexthop_count",
    "tdb = NULL, in ocni_find_next_hop_index",
    "tdb->topology->total_routes = 0, in ocni_find_next_hop_index",
    "tdb = NULL,in ocni_find_static_routes_prefix",
    "topology->total_routes = 0, in ocni_find_static_routes_prefix",
    "tdb = NULL, in ocni_finddata_static_routes_prefix",
    "toplogy->total_routes = 0, in ocni_finddata_static_routes_prefix",
    "tdb = NULL, in overlay_ocni_static_state_get",
    "topology->total_routes = 0, in overlay_ocni_static_state_get",
    "tdb = NULL,in overlay_ocni_static_list",
    "tdb->topology->total_routes = 0, in overlay_ocni_static_list",
    "tdb = NULL, in ocni_finddata_next_hop_index",
    "tdb->topology->total_routes = 0, in ocni_finddata_next_hop_index",
    "Tuple param count mismatch",
    "Return error for installtion of batch in RIB",
    "Return error for installtion of path in RIB",
};

TEST_F(IpStaticZapTest, TwentyFivePointsRegisteredUnderTheProcessName)
{
    ip_static_zap_init("sr_static6");
    ASSERT_NE(ip_static_zap_hdl, nullptr);
    auto points = zap_list_points();
    ASSERT_EQ(points.size(), 25u);
    for (uint32_t k = 0; k < 25; k++) {
        EXPECT_EQ(points[k].registration, "sr_static6");
        EXPECT_EQ(points[k].name, point_names[k]) << "point " << k;
        EXPECT_FALSE(ip_static_zap_fire(k)) << "point " << k << " fires unarmed";
    }
    // The name lookup returns the same index: the last of 25 is 24.
    EXPECT_EQ(zap_find("sr_static6", "Return error for installtion of path in RIB"), 24);
    // 25 is the first index past the table, answered as not firing.
    EXPECT_FALSE(ip_static_zap_fire(25));
}

TEST_F(IpStaticZapTest, NoRegistrationNeverFiresAndAFailedOneIsReported)
{
    EXPECT_FALSE(ip_static_zap_fire(0));
    ip_static_zap_init("sr_static6");
    zap_point_t *first = ip_static_zap_hdl;
    // Capture starts after the first registration, so the text compared belongs to the repeated
    // one alone.
    testing::internal::CaptureStderr();
    ip_static_zap_init("sr_static6");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zap_register() failed: 17\n");
    // The refused repeat leaves the first handle in place.
    EXPECT_EQ(ip_static_zap_hdl, first);
}

struct fire_case {
    const char *what;
    uint32_t mode;
    uint16_t count;
    // Its length also sets how many times the point is tested.
    const char *fires;  // one character per test: 1 fired, 0 not
};

// The count reads differently per mode: with 2, count down stays quiet once and then fires once
// ("010000"), while counted fires on the first two tests ("110000"). With neither bit set the
// count is ignored.
const fire_case fire_cases[] = {
    {"count down from 3: third test only", ZAP_MODE_COUNTDOWN, 3, "001000"},
    {"count down from 1", ZAP_MODE_COUNTDOWN, 1, "100000"},
    {"count down from 0 fires at once", ZAP_MODE_COUNTDOWN, 0, "100000"},
    {"counted 2: twice, then disarmed", ZAP_MODE_COUNTED, 2, "110000"},
    {"counted 0 fires once", ZAP_MODE_COUNTED, 0, "100000"},
    {"both bits: count down wins", ZAP_MODE_COUNTDOWN | ZAP_MODE_COUNTED, 2, "010000"},
    {"neither bit: every test", 0, 0, "111111"},
    {"neither bit, other bits set", 0x10, 2, "111111"},
};

TEST_F(IpStaticZapTest, FiringModes)
{
    ip_static_zap_init("sr_static6");
    for (const fire_case &c : fire_cases) {
        ASSERT_EQ(zap_arm("sr_static6", 7, c.count, c.mode), 0u);
        std::string got;
        for (size_t i = 0; i < strlen(c.fires); i++)
            got += ip_static_zap_fire(7) ? '1' : '0';
        EXPECT_EQ(got, c.fires) << c.what;
        EXPECT_FALSE(ip_static_zap_fire(6)) << "a neighbour stays quiet";
        // A point in an every-time mode is still armed here and must not carry into the next case.
        zap_disarm("sr_static6", 7);
    }
}

TEST_F(IpStaticZapTest, DisarmingStopsAnEveryTimePoint)
{
    ip_static_zap_init("sr_static6");
    // Count 0 with mode 0 fires without limit, so only the disarm can explain the final quiet
    // test.
    ASSERT_EQ(zap_arm("sr_static6", 0, 0, 0), 0u);
    EXPECT_TRUE(ip_static_zap_fire(0));
    EXPECT_TRUE(ip_static_zap_fire(0));
    ASSERT_EQ(zap_disarm("sr_static6", 0), 0u);
    EXPECT_FALSE(ip_static_zap_fire(0));
}

}  // namespace
