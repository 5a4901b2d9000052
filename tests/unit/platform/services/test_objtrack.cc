// Object tracking: the service in an in-process platformd and the client
// library with a process loop pumped by the test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "im/im_service.h"
#include "imc.h"
#include "loop_pump.h"
#include "objtrack/objtrack_service.h"
#include "ot_client.h"
#include "platformd_fixture.h"

namespace {

// What the callbacks were given, in order; a state report's event is the
// dispatch it arrived in.
struct heard {
    std::vector<uint32_t> events;
    std::vector<std::pair<std::string, uint32_t>> states;
    // Runs parallel to states: entry i is the value of g_dispatch when states[i] was reported, so
    // the two only line up if both are cleared together.
    std::vector<uint64_t> state_dispatch;
};
heard g_heard;
// Never reset between tests, so its values only mean something when compared with each other.
uint64_t g_dispatch;

void on_event(uint32_t event, void *)
{
    g_heard.events.push_back(event);
}

void on_state(const char *name, uint32_t state)
{
    g_heard.states.emplace_back(name, state);
    g_heard.state_dispatch.push_back(g_dispatch);
}

void count_dispatch(void *)
{
    g_dispatch++;
}

struct ObjtrackTest : ::testing::Test {
    sr_platformd_fixture fx;
    // Declared before pump because members are initialised in declaration order and pump is built
    // from this pointer.
    event_manager_t *evm = event_create_manager(0, 0, 8);
    sr_loop_pump pump{evm, count_dispatch, nullptr};
    ot_client_handle_t handle = 0;

    void SetUp() override
    {
        // The record is global and outlives a test, so it is emptied before the bind; otherwise
        // the start of day of an earlier test would be counted here. The callback table is static
        // so that its address stays valid after SetUp returns.
        g_heard = heard{};
        static const ot_client_callbacks_t callbacks = {on_event, on_state};
        ASSERT_EQ(ot_client_bind_v2(OT_CLIENT_VERSION_2, "probe_RP0", &callbacks, evm, &handle), 0u);
        // Delivers the start of day now, so test bodies begin with a bound handle and that event
        // already recorded.
        pump.run_until_idle();
    }
    // The unbind result is ignored because a test may end with its connection already gone, as the
    // restart test does. The unbind comes first, while the event manager it was bound with still
    // exists.
    void TearDown() override
    {
        (void)ot_client_unbind_v2(handle);
        event_destroy_manager(evm);
    }
    void with(const std::function<void(objtrack_service &)> &fn) { fx.with<objtrack_service>(fn); }
    // Creates the object or redefines an existing one, then pumps, so any report it causes is
    // already recorded on return. Given an interface name, the object follows that interface and
    // the state passed does not decide what is reported.
    void define(const char *name, uint32_t state, const char *ifname = nullptr)
    {
        sr_ot_define_msg m;
        m.name = name;
        m.state = state;
        if (ifname != nullptr) {
            m.follow = SR_OT_FOLLOW_INTERFACE;
            m.ifname = ifname;
        }
        with([&](objtrack_service &s) {
            std::string why;
            EXPECT_EQ(s.define(m, &why), 0u) << why;
        });
        pump.run_until_idle();
    }
    // Hands over the reports since the last call and empties the list, so each check sees only
    // what its own step caused. It leaves state_dispatch alone; a test that uses that must clear
    // it itself.
    std::vector<std::pair<std::string, uint32_t>> states()
    {
        auto out = std::move(g_heard.states);
        g_heard.states.clear();
        return out;
    }
};

using changes = std::vector<std::pair<std::string, uint32_t>>;

TEST_F(ObjtrackTest, BindStartsTheDayAndRegistrationsAnswerTheState)
{
    EXPECT_EQ(g_heard.events, std::vector<uint32_t>{OT_CLIENT_EVENT_START_OF_DAY});
    EXPECT_NE(handle, 0u);

    define("up1", SR_OT_STATE_UP);
    ASSERT_EQ(ot_client_register_v2(handle, "up1"), 0u);
    ASSERT_EQ(ot_client_register_v2(handle, "nobody"), 0u);
    EXPECT_TRUE(g_heard.states.empty()) << "callbacks run from the loop, never inside a call";
    pump.run_until_idle();
    // A name that no one has defined is still answered, with down, so a client gets one report for
    // each registration.
    EXPECT_EQ(states(), (changes{{"up1", OT_CLIENT_STATE_UP}, {"nobody", OT_CLIENT_STATE_DOWN}}));

    // Unknown names unregister fine; a stale handle is refused.
    EXPECT_EQ(ot_client_unregister_v2(handle, "never"), 0u);
    EXPECT_EQ(ot_client_register_v2(handle + 1, "up1"), OT_CLIENT_ERR_NOT_BOUND);
    EXPECT_EQ(ot_client_register_v2(handle, nullptr), OT_CLIENT_ERR_INVALID_ARG);

    // Defining a registered name tells its new state; deleting it tells down.
    define("nobody", SR_OT_STATE_UP);
    EXPECT_EQ(states(), (changes{{"nobody", OT_CLIENT_STATE_UP}}));
    with([](objtrack_service &s) {
        std::string why;
        EXPECT_EQ(s.remove("nobody", &why), 0u);
        EXPECT_EQ(s.remove("nobody", &why), SR_ERR_NOT_FOUND);
    });
    pump.run_until_idle();
    EXPECT_EQ(states(), (changes{{"nobody", OT_CLIENT_STATE_DOWN}}));

    // Unregistered: no more reports.
    ASSERT_EQ(ot_client_unregister_v2(handle, "up1"), 0u);
    // This redefinition takes up1 from up to down, a real change, so the silence below can only
    // come from the unregistration.
    define("up1", SR_OT_STATE_DOWN);
    EXPECT_TRUE(states().empty());
}

TEST_F(ObjtrackTest, OneRequestsChangesArriveInOneEvent)
{
    for (const char *n : {"a", "b", "c"}) {
        define(n, SR_OT_STATE_UP);
        ASSERT_EQ(ot_client_register_v2(handle, n), 0u);
    }
    pump.run_until_idle();
    // Throws away the three answers to the registrations. The dispatch list needs its own clear,
    // or index 0 below would belong to a.
    states();
    g_heard.state_dispatch.clear();
    uint32_t changed = 0;
    with([&](objtrack_service &s) {
        std::string why;
        // One request sets c down; the next sets all three, of which a and
        // b change; a request naming an unknown object changes nothing.
        EXPECT_EQ(s.set_state(SR_OT_STATE_DOWN, {"c"}, &changed, &why), 0u);
        EXPECT_EQ(s.set_state(SR_OT_STATE_DOWN, {"a", "b", "c"}, &changed, &why), 0u);
        EXPECT_EQ(s.set_state(SR_OT_STATE_UP, {"a", "nobody"}, &changed, &why), SR_ERR_NOT_FOUND) << "nothing changes";
    });
    // All three calls write to the same variable, so this is the count left after the refused one.
    EXPECT_EQ(changed, 0u);
    pump.run_until_idle();
    // Reports follow the order of the requests, then the order of names within a request. The
    // second request names c too, but c is already down and is not told again.
    EXPECT_EQ(states(), (changes{{"c", 2}, {"a", 2}, {"b", 2}}));
    ASSERT_EQ(g_heard.state_dispatch.size(), 3u);
    EXPECT_NE(g_heard.state_dispatch[0], g_heard.state_dispatch[1]);
    EXPECT_EQ(g_heard.state_dispatch[1], g_heard.state_dispatch[2]) << "a and b came in one message";
}

TEST_F(ObjtrackTest, AnObjectFollowsItsInterface)
{
    // Defined as up, yet it follows Gi0, which does not exist so far.
    define("uplink", SR_OT_STATE_UP, "Gi0");
    ASSERT_EQ(ot_client_register_v2(handle, "uplink"), 0u);
    pump.run_until_idle();
    EXPECT_EQ(states(), (changes{{"uplink", OT_CLIENT_STATE_DOWN}})) << "a missing interface is down";

    // Pumps after each interface change so that it has passed through the object service to the
    // client before states() is read.
    auto im = [&](const std::function<void(im_service &)> &fn) {
        fx.with<im_service>(fn);
        pump.run_until_idle();
    };
    uint32_t ifh = 0;
    im([&](im_service &s) { EXPECT_EQ(s.create("Gi0", 1, IMC_NODE_NONE, &ifh), 0u); });
    // A newly created interface is not up, so the object stays down and there is no change to
    // report.
    EXPECT_TRUE(states().empty());
    im([](im_service &s) { EXPECT_EQ(s.set_state("Gi0", IMC_STATE_UP), 0u); });
    EXPECT_EQ(states(), (changes{{"uplink", OT_CLIENT_STATE_UP}}));
    // The state of an object that follows an interface cannot be set by hand.
    with([](objtrack_service &s) {
        uint32_t changed = 0;
        std::string why;
        EXPECT_EQ(s.set_state(SR_OT_STATE_DOWN, {"uplink"}, &changed, &why), SR_ERR_BAD_ARGUMENT) << why;
    });
    im([](im_service &s) { EXPECT_EQ(s.remove("Gi0"), 0u); });
    EXPECT_EQ(states(), (changes{{"uplink", OT_CLIENT_STATE_DOWN}}));
}

TEST_F(ObjtrackTest, RebindDropsRegistrationsAndRestartDropsConnections)
{
    define("t1", SR_OT_STATE_UP);
    ASSERT_EQ(ot_client_register_v2(handle, "t1"), 0u);
    // Counts what the service holds, not what the client library believes. It reads the first
    // client and at(0) throws when there is none, so it must not be called after the restart
    // below.
    auto registered = [&] {
        return fx.get([&] { return fx.server().service<objtrack_service>()->clients().clients.at(0).objects.size(); });
    };
    EXPECT_EQ(registered(), 1u);

    static const ot_client_callbacks_t callbacks = {on_event, on_state};
    ot_client_handle_t again = 0;
    ASSERT_EQ(ot_client_bind_v2(OT_CLIENT_VERSION_2, "probe_RP0", &callbacks, evm, &again), 0u);
    EXPECT_NE(again, handle);
    EXPECT_EQ(ot_client_register_v2(handle, "t1"), OT_CLIENT_ERR_NOT_BOUND) << "the old binding is gone";
    // TearDown unbinds whatever this member holds, so it has to take over the live binding.
    handle = again;
    pump.run_until_idle();
    // One start of day from SetUp and one from the second bind. A client has to register again on
    // each, as the count of 0 below shows.
    EXPECT_EQ(g_heard.events.size(), 2u);
    EXPECT_EQ(registered(), 0u);

    with([](objtrack_service &s) { s.restart(); });
    // The client learns of the lost connection from its loop, so the pump has to run before the
    // old handle is tried.
    pump.run_until_idle();
    EXPECT_EQ(ot_client_register_v2(handle, "t1"), OT_CLIENT_ERR_NOT_BOUND) << "the connection went with the restart";
    with([](objtrack_service &s) {
        EXPECT_TRUE(s.clients().clients.empty());
        EXPECT_EQ(s.list().objects.size(), 1u) << "objects stay";
    });
}

}  // namespace
