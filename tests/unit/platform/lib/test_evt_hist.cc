// Event histories: recording into an object's area, wrap-around after 16
// events, serving as evt_hist_info records and releasing them.
#include <gtest/gtest.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "evt_hist.h"
#include "sr_clock.h"

namespace {

// Checks an event history library through its public calls: a class is created from an event table
// and a limit per object, events are added to an area that the caller owns, and the area is turned
// into an info record that has to be released. The fixture puts the clock in virtual mode before
// each case, so time stamps move only when a case advances it. The cases cover overwriting of old
// events, events that are ignored, areas inside a larger object, and arguments that are refused.
constexpr uint64_t SEC = 1000000000ull;

// The row with a null name ends the table. The third column comes back as evt_sticky, 1 for
// obj-delete.
const evt_hist_event_cfg_t kEvents[] = {
    {1, "obj-create", 0},
    {2, "obj-delete", 1},
    {0, nullptr, 0},
};

// The checks here don't stop the caller, so a failed creation comes back as nullptr.
evt_hist_class_t *make_class(uint8_t per_object, uint32_t offset = 0)
{
    evt_hist_class_cfg_st cfg;
    EXPECT_EQ(evt_hist_class_cfg_st_init(&cfg, 0, per_object), 0u);
    cfg.evt_hist_offset = offset;
    evt_hist_class_t *cls = nullptr;
    EXPECT_EQ(evt_hist_class_create("TEST-CLASS", kEvents, &cfg, &cls), 0u);
    return cls;
}

// Seconds of the day in a "Mon dd hh:mm:ss.mmm" time stamp, in milliseconds.
long millis_of(const char *stamp)
{
    int h, m, s, ms;
    char mon[4];
    int day;
    // Unless six fields are read the result is -1, which the caller tells apart from midnight's 0.
    // For 01:02:03.004 the sum is ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
    if (sscanf(stamp, "%3s %d %d:%d:%d.%d", mon, &day, &h, &m, &s, &ms) != 6)
        return -1;
    return ((h * 60L + m) * 60 + s) * 1000 + ms;
}

struct EvtHistTest : ::testing::Test {
    void SetUp() override { sr_clock_use_virtual(5000 * SEC); }
};

TEST_F(EvtHistTest, HistoryKeepsTheLast16EventsOldestFirst)
{
    evt_hist_class_t *cls = make_class(16);
    ASSERT_NE(cls, nullptr);
    evt_hist_area_t area = {};
    for (int i = 1; i <= 20; i++) {
        // Multiples of 3 become deletes, so the type and name of an entry depend on which event it
        // was.
        ip_lib_evt_hist_add(cls, &area, i % 3 == 0 ? 2 : 1);
        sr_clock_advance_ns(SEC);
    }
    evt_hist_info info;
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, &area, &info), 0u);
    EXPECT_STREQ(info.evt_class_name, "TEST-CLASS");
    ASSERT_EQ(info.evt_entry.evt_entry_len, 16u);
    for (unsigned k = 0; k < 16; k++) {
        const evt_hist_entry &e = info.evt_entry.evt_entry_val[k];
        int i = (int)k + 5;  // events 1 to 4 were overwritten
        bool del = i % 3 == 0;
        EXPECT_EQ(e.evt_type, del ? 2 : 1) << "entry " << k;
        EXPECT_STREQ(e.evt_name, del ? "obj-delete" : "obj-create") << "entry " << k;
        EXPECT_EQ(e.evt_sticky, del ? 1u : 0u);
        EXPECT_EQ(e.evt_many, 0u);
        EXPECT_EQ(e.evt_data.evt_data_len, 0u);
        EXPECT_EQ(e.evt_data.evt_data_val, nullptr);
        ASSERT_NE(e.evt_timestamp, nullptr);
        // "Mon dd " takes 7 characters and "hh:mm:ss.mmm" takes 12.
        EXPECT_EQ(strlen(e.evt_timestamp), 19u) << e.evt_timestamp;
    }
    // Stamps are a second apart (modulo midnight), newest last.
    long first = millis_of(info.evt_entry.evt_entry_val[0].evt_timestamp);
    long last = millis_of(info.evt_entry.evt_entry_val[15].evt_timestamp);
    ASSERT_GE(first, 0);
    // Events 5 and 20 are 15 clock steps apart. Adding a day keeps the difference positive across
    // midnight: 5000 - 86390000 + 86400000 is 15000.
    EXPECT_EQ((last - first + 86400000) % 86400000, 15000);

    evt_hist_free_evt_hist_info_elements(&info);
    EXPECT_EQ(info.evt_class_name, nullptr);
    EXPECT_EQ(info.evt_entry.evt_entry_len, 0u);
    EXPECT_EQ(info.evt_entry.evt_entry_val, nullptr);
    evt_hist_free_evt_hist_info_elements(&info);  // a second release is harmless
}

TEST_F(EvtHistTest, EmptyAndPartlyFilledHistories)
{
    evt_hist_class_t *cls = make_class(16);
    evt_hist_area_t area = {};
    evt_hist_info info;
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, &area, &info), 0u);
    EXPECT_STREQ(info.evt_class_name, "TEST-CLASS");
    EXPECT_EQ(info.evt_entry.evt_entry_len, 0u);
    evt_hist_free_evt_hist_info_elements(&info);

    ip_lib_evt_hist_add(cls, &area, 1);
    ip_lib_evt_hist_add(cls, &area, 7);  // not an event of the class: ignored
    ip_lib_evt_hist_add(cls, &area, 2);
    // A null class or a null area makes the add do nothing, so the count below stays at 2.
    ip_lib_evt_hist_add(nullptr, &area, 1);
    ip_lib_evt_hist_add(cls, nullptr, 1);
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, &area, &info), 0u);
    ASSERT_EQ(info.evt_entry.evt_entry_len, 2u);
    EXPECT_STREQ(info.evt_entry.evt_entry_val[0].evt_name, "obj-create");
    EXPECT_STREQ(info.evt_entry.evt_entry_val[1].evt_name, "obj-delete");
    evt_hist_free_evt_hist_info_elements(&info);

    EXPECT_EQ(evt_hist_fill_evt_hist_info(nullptr, &area, &info), EVT_HIST_ERR_INVALID);
    EXPECT_EQ(info.evt_class_name, nullptr);
}

TEST_F(EvtHistTest, SmallerClassesWrapAtTheirOwnLimit)
{
    evt_hist_class_t *cls = make_class(3);
    evt_hist_area_t area = {};
    // Events 0 to 6 go into room for three, which leaves 4, 5 and 6. Only event 4 has type 2, so
    // it must come out first.
    for (int i = 0; i < 7; i++)
        ip_lib_evt_hist_add(cls, &area, i == 4 ? 2 : 1);
    evt_hist_info info;
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, &area, &info), 0u);
    ASSERT_EQ(info.evt_entry.evt_entry_len, 3u);
    EXPECT_EQ(info.evt_entry.evt_entry_val[0].evt_type, 2u);
    EXPECT_EQ(info.evt_entry.evt_entry_val[1].evt_type, 1u);
    evt_hist_free_evt_hist_info_elements(&info);
}

TEST_F(EvtHistTest, TheClassOffsetLocatesTheAreaWithinTheObject)
{
    struct object {
        uint64_t key;
        evt_hist_area_t hist;
    } obj = {};
    obj.key = 0x1122334455667788ull;
    evt_hist_class_t *cls = make_class(16, offsetof(object, hist));
    // The library gets the start of the object, not of the area, and applies the class offset
    // itself. An add that ignored the offset would overwrite key.
    auto *base = reinterpret_cast<evt_hist_area_t *>(&obj);
    ip_lib_evt_hist_add(cls, base, 1);
    EXPECT_EQ(obj.key, 0x1122334455667788ull);
    EXPECT_EQ(obj.hist.count, 1u);
    evt_hist_info info;
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, base, &info), 0u);
    EXPECT_EQ(info.evt_entry.evt_entry_len, 1u);
    evt_hist_free_evt_hist_info_elements(&info);
}

TEST_F(EvtHistTest, ClassesOutsideWhatAnAreaHoldsAreRefused)
{
    evt_hist_class_cfg_st cfg;
    // Starts as a non-null value, so the null check in the loop shows that a refused creation
    // clears the output.
    evt_hist_class_t *cls = reinterpret_cast<evt_hist_class_t *>(1);
    struct {
        uint8_t data_words, per_object;
    } bad[] = {{1, 16}, {0, 0}, {0, EVT_HIST_MAX_EVENTS + 1}};
    for (const auto &b : bad) {
        evt_hist_class_cfg_st_init(&cfg, b.data_words, b.per_object);
        EXPECT_EQ(evt_hist_class_create("BAD", kEvents, &cfg, &cls), EVT_HIST_ERR_INVALID);
        EXPECT_EQ(cls, nullptr);
    }
    // The configuration is valid again, so the refusals below come from the missing name and the
    // missing event table.
    evt_hist_class_cfg_st_init(&cfg, 0, 16);
    EXPECT_EQ(evt_hist_class_create(nullptr, kEvents, &cfg, &cls), EVT_HIST_ERR_INVALID);
    EXPECT_EQ(evt_hist_class_create("X", nullptr, &cfg, &cls), EVT_HIST_ERR_INVALID);
}

}  // namespace
