// Message records: the text sent, the severity, and the rate limit per record
// on the process clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_errmsg.h"
#include "sr_clock.h"

namespace {

constexpr uint64_t SEC = 1000000000ull;

// Messages travel from qel_errmsg through the capture sink into sent, one "mnemonic/severity:text"
// string each, so a test can check the return code and the delivered text separately.
struct QelTest : ::testing::Test {
    std::vector<std::string> sent;
    static void capture(const qel_msg_rec_t *rec, int severity, const char *text, void *ctx)
    {
        static_cast<QelTest *>(ctx)->sent.push_back(std::string(rec->mnemonic) + "/" + std::to_string(severity) +
                                                     ":" + text);
    }
    void SetUp() override
    {
        // Time moves only when a test advances it, which makes the window edges exact.
        sr_clock_use_virtual(1000 * SEC);
        qel_errmsg_set_sink(capture, this);
    }
    // The sink holds a pointer to this fixture, so it must be detached before the fixture is
    // destroyed.
    void TearDown() override { qel_errmsg_set_sink(nullptr, nullptr); }
};

qel_msg_limit_t limit_two = {2, {}};
qel_msg_limit_t no_limit = {0, {}};
const qel_msg_rec_t limited = {0, "n=%u %s", &limit_two, "FAC", "CAT", "LIMITED", 0, 3, {}, 1, 0};
const qel_msg_rec_t unlimited = {0, "u%d", &no_limit, "FAC", "CAT", "FREE", 0, 6, {}, 2, 0};
const qel_msg_rec_t no_record = {0, "x", nullptr, "FAC", "CAT", "NULLREC", 0, 4, {}, 3, 0};

TEST_F(QelTest, AtMostLimitMessagesPerWindowOfSixtySeconds)
{
    EXPECT_EQ(qel_errmsg(&limited, 3, 1u, "a"), 0);
    EXPECT_EQ(qel_errmsg(&limited, 3, 2u, "b"), 0);
    EXPECT_EQ(qel_errmsg(&limited, 3, 3u, "c"), 1);
    // The window opened at 1000 s. At 1059 s it still holds two sent messages, so "d" is held back
    // with 1; at 1060 s a new window lets "e" through.
    sr_clock_advance_ns(59 * SEC);
    EXPECT_EQ(qel_errmsg(&limited, 3, 4u, "d"), 1);
    sr_clock_advance_ns(1 * SEC);
    EXPECT_EQ(qel_errmsg(&limited, 3, 5u, "e"), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"LIMITED/3:n=1 a", "LIMITED/3:n=2 b", "LIMITED/3:n=5 e"}));
}

TEST_F(QelTest, LimitZeroOrNoLimitRecordSendsEverything)
{
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(qel_errmsg(&unlimited, 6, i), 0);
        EXPECT_EQ(qel_errmsg(&no_record, 4), 0);
    }
    EXPECT_EQ(sent.size(), 100u);
}

TEST_F(QelTest, SeverityOutsideSyslogLevelsTakesTheRecords)
{
    // 99 and -1 are no syslog level and fall back to the record's 6, while 7 is valid and stays.
    qel_errmsg(&unlimited, 99, 1);
    qel_errmsg(&unlimited, -1, 2);
    qel_errmsg(&unlimited, 7, 3);
    EXPECT_EQ(sent, (std::vector<std::string>{"FREE/6:u1", "FREE/6:u2", "FREE/7:u3"}));
    EXPECT_EQ(qel_errmsg(nullptr, 3), -1);
}

}  // namespace
