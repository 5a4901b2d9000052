// The telemetry producer library against the telemetry service, through a
// platformd running in a thread of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "event_manager.h"
#include "mdt_evt.h"
#include "platformd_fixture.h"
#include "sr_telemetry_proto.h"
#include "sr_transport.h"
#include "telemetry/telemetry_service.h"

namespace {

// Publishes events through the producer library and then asks the telemetry service what reached
// it. An event names one of these templates by its number, counted from 1, and its keys take the
// places of the <> marks in order. Events queue in the library until pump() turns the loop or a
// batch is full; they travel one way, so tests wait for the service's count before reading paths.
// A producer has to be started before anything can be published.
const char *const k_templates[] = {"/oper/a/<>/state", "/oper/a/<>/r/<>,<>"};

struct TelemetryTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;

    void SetUp() override
    {
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    // The producer sends its batches from this event manager's loop, although the manager is not
    // passed to it, so it is ended before the manager is destroyed.
    void TearDown() override
    {
        mdt_evt_producer_end();
        event_destroy_manager(evm);
    }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }

    telemetry_service &svc() { return *fx.server().service<telemetry_service>(); }
    // Adds up the counts of the service's producers. The sum is made inside the lambda because the
    // pointers lead into the service's own data.
    uint64_t received()
    {
        return fx.get([&] {
            uint64_t n = 0;
            for (const telemetry_producer *p : svc().producers())
                n += p->received;
            return n;
        });
    }
    // One-way batches arrive at the service's own pace.
    uint64_t wait_received(uint64_t want)
    {
        uint64_t got = received();
        // At most 1000 waits of 10 ms, so about ten seconds. On running out the last count is
        // returned, and the caller's own check then shows how many are missing.
        for (int i = 0; i < 1000 && got < want; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            got = received();
        }
        return got;
    }
    // Renders the kept events as text inside the lambda, so no event pointer leaves the service.
    // Operation 1 reads as a delete, as in "2 delete /oper/a/red/r/STATIC,DEFAULT".
    std::vector<std::string> paths()
    {
        return fx.get([&] {
            std::vector<std::string> out;
            for (const telemetry_event *e : svc().events("", 0))
                out.push_back(std::to_string(e->seq) + (e->operation == 1 ? " delete " : " update ") + e->path);
            return out;
        });
    }
};

ekkono publish(uint32_t tmpl, std::vector<const char *> keys, uint32_t op = MDT_EVT_OP_UPDATE)
{
    mdt_evt_keys_t k = {};
    // The count is the full number of keys even when the array has no room for them all; the loop
    // below stops at MDT_EVT_KEYS_MAX.
    k.count = (uint32_t)keys.size();
    for (size_t i = 0; i < keys.size() && i < MDT_EVT_KEYS_MAX; i++)
        k.key[i] = {MDT_EVT_KEY_TEXT, keys[i]};
    return mdt_evt_producer_publish(tmpl, "%s ", "x ", &k, op, 0, 0, 0);
}

TEST_F(TelemetryTest, EventsOfOneLoopTurnLeaveTogetherWithTheirKeysFilledIn)
{
    ASSERT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV6_STATIC", 0), 0u);
    ASSERT_EQ(publish(1, {"red"}), 0u);
    ASSERT_EQ(publish(2, {"red", "STATIC", "DEFAULT"}, MDT_EVT_OP_DELETE), 0u);
    // Queued until the loop turns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Without the 20 ms above, a batch sent too early might not have arrived yet and the 0 would
    // prove nothing.
    EXPECT_EQ(received(), 0u);
    pump();
    ASSERT_EQ(wait_received(2), 2u);
    EXPECT_EQ(paths(), (std::vector<std::string>{"1 update /oper/a/red/state",
                                                 "2 delete /oper/a/red/r/STATIC,DEFAULT"}));
    auto producers = fx.get([&] { return svc().producers(); });
    ASSERT_EQ(producers.size(), 1u);
    // The list holds pointers into the service, so they are followed inside another fx.get.
    EXPECT_EQ(fx.get([&] { return producers[0]->name + " " + std::to_string(producers[0]->pid); }),
              "IPV6_STATIC " + std::to_string(getpid()));
}

TEST_F(TelemetryTest, ABatchLeavesAtOneMegabyteWithoutWaitingForTheLoop)
{
    ASSERT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV6_STATIC", 0), 0u);
    // 1100 keys of 1000 bytes make 1.1 million bytes. Counting the keys alone, one megabyte
    // (1,048,576) is reached by event 1049, so the first batch holds over 1000 events and leaves
    // some behind.
    std::string key(1000, 'k');
    for (int i = 0; i < 1100; i++)
        ASSERT_EQ(publish(1, {key.c_str()}), 0u);
    EXPECT_GE(wait_received(1000), 1000u);
    // The tail is below the limit and stays queued until the pump() below sends it.
    EXPECT_LT(received(), 1100u);
    pump();
    EXPECT_EQ(wait_received(1100), 1100u);
}

TEST_F(TelemetryTest, ProducerStartAndPublishRefusals)
{
    // No producer yet.
    EXPECT_EQ(publish(1, {"red"}), SR_ERR_NOT_REGISTERED);
    ASSERT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV6_STATIC", 0), 0u);
    // The same name and templates again is accepted; anything else is not.
    EXPECT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV6_STATIC", 0), 0u);
    EXPECT_EQ(mdt_evt_producer_init(k_templates, 1, "IPV6_STATIC", 0), SR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV4_STATIC", 0), SR_ERR_BAD_ARGUMENT);

    // Each row breaks one rule and is otherwise valid, so a refusal points to that rule. Template
    // 1 takes one key and template 2 takes three.
    struct {
        uint32_t tmpl;
        std::vector<const char *> keys;
        uint32_t op;
    } bad[] = {
        {0, {"red"}, 0},                 // templates are numbered from 1
        {3, {"red"}, 0},                 // beyond the templates
        {1, {}, 0},                      // fewer keys than placeholders
        {2, {"red", "STATIC"}, 0},       // fewer keys than placeholders
        {1, {"red", "blue"}, 0},         // more
        {1, {"red"}, 2},                 // neither update nor delete
    };
    for (auto &b : bad)
        EXPECT_EQ(publish(b.tmpl, b.keys, b.op), SR_ERR_BAD_ARGUMENT) << "template " << b.tmpl;
    mdt_evt_keys_t k = {};
    k.count = 1;
    k.key[0] = {1, "red"};  // not a text
    EXPECT_EQ(mdt_evt_producer_publish(1, "%s ", "red ", &k, 0, 0, 0, 0), SR_ERR_BAD_ARGUMENT);
    // Sends whatever a refused call might have queued; the count of 0 shows that none of them left
    // an event behind.
    pump();
    EXPECT_EQ(received(), 0u);
    EXPECT_EQ(fx.get([&] { return svc().producers().size(); }), 1u);
}

// A connection that registered no producer has its events refused by the
// service as well.
TEST_F(TelemetryTest, TheServiceRefusesEventsOfAConnectionWithoutProducer)
{
    ekkono rc = 0;
    // A bare connection goes around the producer library, which would refuse the event itself
    // before the service saw it.
    auto conn = sr_connection::open(SR_SVC_TELEMETRY, &rc);
    ASSERT_NE(conn, nullptr);
    sr_writer w;
    sr_write(w, sr_telemetry_publish_msg{{{1, 0, {"red"}}}});
    // Success here means sent, not accepted. A one-way message gets no answer, so the refusal is
    // looked for in the service's counter.
    ASSERT_EQ(conn->send(SR_TELEMETRY_OP_PUBLISH, w), 0u);
    for (int i = 0; i < 1000 && fx.get([&] { return svc().refused(); }) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fx.get([&] { return svc().refused(); }), 1u);
    EXPECT_TRUE(fx.get([&] { return svc().producers().empty(); }));
}

TEST_F(TelemetryTest, TheServiceKeepsTheLastEventsAndCountsAllUntilCleared)
{
    ASSERT_EQ(mdt_evt_producer_init(k_templates, 2, "IPV6_STATIC", 0), 0u);
    // Five more than the service keeps: events 1 to 5 are dropped and the oldest one left has
    // sequence number 6, while the received count still includes the dropped ones.
    const size_t total = SR_TELEMETRY_KEEP + 5;
    for (size_t i = 0; i < total; i++)
        ASSERT_EQ(publish(1, {std::to_string(i).c_str()}), 0u);
    pump();
    ASSERT_EQ(wait_received(total), total);
    auto first_last = fx.get([&] {
        auto all = svc().events("", 0);
        return std::make_pair(all.size(), all.front()->seq);
    });
    EXPECT_EQ(first_last.first, SR_TELEMETRY_KEEP);
    EXPECT_EQ(first_last.second, 6u);
    // A producer is selected as name[pid], and the second argument limits how many events come
    // back. A name that matches no producer gives an empty list, not an error.
    EXPECT_EQ(fx.get([&] { return svc().events("IPV6_STATIC[" + std::to_string(getpid()) + "]", 2).size(); }), 2u);
    EXPECT_EQ(fx.get([&] { return svc().events("OTHER", 0).size(); }), 0u);
    fx.call([&] { svc().clear(); });
    EXPECT_EQ(received(), 0u);
    EXPECT_TRUE(paths().empty());
}

}  // namespace
