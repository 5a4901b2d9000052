// Notification request queue: one pulse per burst, a pass bounded to the
// requests counted at its start, handlers by type, and the five batches
// closed in order after every pass.
//
// The handlers and the batch closes are recorders defined here, put in the
// queue's handler table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_manager.h"
#include "ip_static_im.h"
#include "ip_static_main.h"
#include "ip_static_notif_utils.h"
#include "ip_static_vtr.h"

namespace {

// Every recorder appends one line here, so the order of lines is the order in which the queue
// called its handlers. The tests enqueue requests, let the event manager deliver the pulse, and
// compare this log with the expected calls followed by the five batch closes.
std::vector<std::string> g_log;
// Run inside the type 6 handler, once.
void (*g_in_notify)() = nullptr;

void note(const std::string &s)
{
    g_log.push_back(s);
}

}  // namespace

namespace {

// The name is read up to its terminator, so the log shows the string as the queue stored it, after
// any cut to the array size. The result 0 reports success to the queue.
ekkono rec_interface_register(ip_static_intf_reg_req_td *p)
{
    note("intf:" + std::string(p->ifname) + "/" + std::to_string(p->family) + "/" + std::to_string(p->reg));
    return 0;
}
ekkono rec_table_unregister(uint64_t handle)
{
    // Handles are logged in decimal, so one enqueued as 0x1111 is expected as 4369.
    note("tunreg:" + std::to_string(handle));
    return 0;
}
ekkono rec_if_table_unregister(uint64_t handle)
{
    note("iftunreg:" + std::to_string(handle));
    return 0;
}
ekkono rec_table_register(const char *vrf, const char *table, uint32_t afi, uint32_t safi)
{
    note("treg:" + std::string(vrf) + "/" + table + "/" + std::to_string(afi) + "/" + std::to_string(safi));
    return 0;
}
ekkono rec_if_table_register(uint32_t ifh, const char *ifname, uint32_t tableid)
{
    note("iftreg:" + std::to_string(ifh) + "/" + ifname + "/" + std::to_string(tableid));
    return 0;
}
// Besides logging the interface, event and attribute, this recorder is the hook through which a
// test can enqueue more work in the middle of a pass.
ekkono rec_if_notify_update(ip_static_if_notify_req_td *p)
{
    note("notify:" + std::string(p->ifname) + "/" + std::to_string(p->event) + "/" + std::to_string(p->attr));
    if (g_in_notify != nullptr) {
        auto fn = g_in_notify;
        // The hook is cleared before it is called, so a notification handled from within it, or
        // later in the same pass, does not run it again.
        g_in_notify = nullptr;
        fn();
    }
    return 0;
}
// The log follows this handler's parameter order: address family, interface handle, table id,
// sub-family, change.
ekkono rec_process_if_table_event(uint32_t afi, uint32_t ifh, uint32_t tableid, uint32_t safi, uint32_t change)
{
    note("iftcb:" + std::to_string(afi) + "/" + std::to_string(ifh) + "/" + std::to_string(tableid) + "/" +
         std::to_string(safi) + "/" + std::to_string(change));
    return 0;
}
ekkono rec_table_process_callback(ip_static_table_cb_req_td *p)
{
    note("tcb:" + std::to_string(p->event) + "/" + p->vrf_name + "/" + p->table_name + "/" +
         std::to_string(p->tableid) + "/" + std::to_string(p->handle));
    return 0;
}
// A batch close takes no arguments, so its mark in the log carries only its position relative to
// the requests and the other closes.
ekkono rec_table_reg_finish(void)
{
    note("F:treg");
    return 0;
}
ekkono rec_table_unreg_finish(void)
{
    note("F:tunreg");
    return 0;
}
ekkono rec_interface_reg_batch_finish(void)
{
    note("F:intf");
    return 0;
}
ekkono rec_if_table_reg_finish(void)
{
    note("F:iftreg");
    return 0;
}
ekkono rec_if_table_unreg_finish(void)
{
    note("F:iftunreg");
    return 0;
}

// Designated initializers must follow the member order of the struct, so a new handler has to be
// inserted at its declared place.
const ip_static_req_handlers_td recorders = {
    .interface_register = rec_interface_register,
    .table_unregister = rec_table_unregister,
    .if_table_unregister = rec_if_table_unregister,
    .table_register = rec_table_register,
    .if_table_register = rec_if_table_register,
    .if_notify_update = rec_if_notify_update,
    .if_table_event = rec_process_if_table_event,
    .table_callback = rec_table_process_callback,
    .table_reg_finish = rec_table_reg_finish,
    .table_unreg_finish = rec_table_unreg_finish,
    .interface_reg_finish = rec_interface_reg_batch_finish,
    .if_table_reg_finish = rec_if_table_reg_finish,
    .if_table_unreg_finish = rec_if_table_unreg_finish,
};

}  // namespace

namespace {

// The order matters: tests compare it element by element with the closes that the pulse handler
// makes.
const std::vector<std::string> FINISH = {"F:treg", "F:tunreg", "F:intf", "F:iftreg", "F:iftunreg"};

struct NotifTest : ::testing::Test {
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    void SetUp() override
    {
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "sr_test";
        ctx.afi = IP_STATIC_AFI;
        ip_static_main_context = &ctx;
        // The handler table is global to the program. It is copied before the recorders replace
        // it, so that TearDown can put it back for tests outside this fixture.
        saved = ip_static_req_handlers;
        ip_static_req_handlers = recorders;
        evm = event_create_manager(0, 0, 8);
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_EQ(ip_static_notif_init(evm), 0u);
    }
    void TearDown() override
    {
        event_destroy_manager(evm);
        ip_static_req_handlers = saved;
    }
    ip_static_req_handlers_td saved = {};
    // Handles events until none is left and returns how many were handled, which the tests read as
    // the number of pulses delivered.
    int run() { return event_run_until_idle(evm, nullptr, nullptr); }
};

// Takes its argument by value, so the batch closes are appended to a copy and the caller's list
// stays as it was.
std::vector<std::string> with_finish(std::vector<std::string> v)
{
    v.insert(v.end(), FINISH.begin(), FINISH.end());
    return v;
}

TEST_F(NotifTest, EveryTypeReachesItsHandlerInQueueOrderAndTheBatchesCloseAfter)
{
    ASSERT_EQ(ip_static_intf_reg_enqueue("Gi0/0/0/1", 2, 1), 0u);
    ASSERT_EQ(ip_static_table_unreg_enqueue(0x1111), 0u);
    ASSERT_EQ(ip_static_if_table_unreg_enqueue(0x2222), 0u);
    ASSERT_EQ(ip_static_if_table_unreg_enqueue(0), 0u);  // no handle: nothing queued
    ASSERT_EQ(ip_static_table_reg_enqueue("red", "default", 2, 1), 0u);
    ASSERT_EQ(ip_static_if_table_reg_enqueue(7, "Gi0/0/0/2", 0x21000005), 0u);
    ASSERT_EQ(ip_static_if_notify_enqueue(2, "Gi0/0/0/3", 9, 1, nullptr, nullptr, 0, 0, 1, 3, 0x10, 0, 1), 0u);
    // The family is passed as 0x102 but the handler is expected to see 2: the bits above the low
    // byte do not reach it.
    ASSERT_EQ(ip_static_if_table_cb_enqueue(0x102, 9, 0x21000005, 1, 1), 0u);
    ASSERT_EQ(ip_static_table_cb_enqueue(1, "blue", 0x60000002, "default", 0x21000006, 2, 1, 0x33), 0u);
    // Nine calls succeeded but the one with handle 0 queued nothing, which leaves eight. No
    // handler has run yet, since that takes the pulse.
    EXPECT_EQ(ip_static_req_queue_count(), 8u);
    EXPECT_TRUE(g_log.empty());

    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_log, with_finish({"intf:Gi0/0/0/1/2/1", "tunreg:4369", "iftunreg:8738", "treg:red/default/2/1",
                                  "iftreg:7/Gi0/0/0/2/553648133", "notify:Gi0/0/0/3/1/16",
                                  "iftcb:2/9/553648133/1/1", "tcb:1/blue/default/553648134/51"}));
    EXPECT_EQ(ip_static_req_queue_count(), 0u);
    // Back at 0 after the pass, so the next enqueue sends a new pulse.
    EXPECT_EQ(ip_static_pulse_done, 0u);
}

TEST_F(NotifTest, ABurstOfEnqueuesCostsOnePulseAndOnePass)
{
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(ip_static_table_unreg_enqueue(i + 1), 0u);
    // Set by the first enqueue that sends a pulse; while it is 1, the other 999 add their requests
    // without sending another.
    EXPECT_EQ(ip_static_pulse_done, 1u);
    EXPECT_EQ(run(), 1);
    // 1000 requests plus one set of five closes: the batches are closed per pass, not per request.
    ASSERT_EQ(g_log.size(), 1005u);
    EXPECT_EQ(g_log.front(), "tunreg:1");
    EXPECT_EQ(g_log[999], "tunreg:1000");
    EXPECT_EQ(std::vector<std::string>(g_log.end() - 5, g_log.end()), FINISH);
}

TEST_F(NotifTest, RequestsQueuedDuringAPassWaitForTheNextPulse)
{
    // The lambda captures nothing, which is what lets it convert to the plain function pointer of
    // the hook.
    g_in_notify = [] { ip_static_if_table_reg_enqueue(5, "Gi0/0/0/5", 0x21000001); };
    ip_static_if_notify_enqueue(2, "Gi0/0/0/5", 5, 1, nullptr, nullptr, 0, 0, 1, 3, 0x10, 0, 1);
    ip_static_table_unreg_enqueue(0x44);

    // One pulse covers the notification and the unregistration, the second covers the registration
    // queued from inside the handler.
    EXPECT_EQ(run(), 2);
    // The unregistration was counted at the start of the pass, so it comes before the closes; the
    // registration added meanwhile comes after them, with closes of its own.
    std::vector<std::string> first = with_finish({"notify:Gi0/0/0/5/1/16", "tunreg:68"});
    std::vector<std::string> want = first;
    for (const auto &s : with_finish({"iftreg:5/Gi0/0/0/5/553648129"}))
        want.push_back(s);
    EXPECT_EQ(g_log, want);
}

TEST_F(NotifTest, AnEmptyPassStillClosesTheBatches)
{
    // A pulse whose requests were taken by an earlier pass.
    ip_static_notif_pulse_handler(evm, ip_static_pulse_code, 0, nullptr);
    EXPECT_EQ(g_log, FINISH);
}

TEST_F(NotifTest, WithoutTheEnqueueFlagTheNotificationIsHandledAtOnce)
{
    // The last argument is the enqueue flag, here 0. The event is the ninth argument (3) and the
    // attribute the eleventh (0x20, logged as 32).
    ip_static_if_notify_enqueue(2, "Gi0/0/0/6", 6, 1, nullptr, nullptr, 0x21000001, 1, 3, 2, 0x20, 2, 0);
    // No batch close follows, because the handler was called directly and no pass took place.
    EXPECT_EQ(g_log, std::vector<std::string>{"notify:Gi0/0/0/6/3/32"});
    EXPECT_EQ(ip_static_req_queue_count(), 0u);
    EXPECT_EQ(run(), 0);
}

TEST_F(NotifTest, StringsAreCutToTheirArrays)
{
    std::string vrf(40, 'v');
    std::string ifname(80, 'i');
    ip_static_table_reg_enqueue(vrf.c_str(), "default", 2, 1);
    ip_static_intf_reg_enqueue(ifname.c_str(), 2, 0);
    run();
    // All 32 characters of the table request's VRF name are kept out of 40, while the interface
    // name below keeps 63 out of 80.
    EXPECT_EQ(g_log[0], "treg:" + std::string(32, 'v') + "/default/2/1");
    EXPECT_EQ(g_log[1], "intf:" + std::string(63, 'i') + "/2/0");
}

// A pulse that could not be sent leaves its request queued; the next enqueue
// that does send one has both handled.
TEST_F(NotifTest, AFailedPulseSendIsRetriedByTheNextEnqueue)
{
    int code = ip_static_pulse_code;
    // With its code detached the pulse has no receiver, so the send inside the next enqueue fails.
    ASSERT_EQ(event_async_detach(evm, code), 0);
    ip_static_table_unreg_enqueue(1);
    // The flag stays 0 after a failed send; were it set, later enqueues would take a pulse to be
    // on its way and the queue would never be drained.
    EXPECT_EQ(ip_static_pulse_done, 0u);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ip_static_req_queue_count(), 1u);

    // Attaching again yields a code that must be stored in the global, since that is the one the
    // enqueue sends to.
    ip_static_pulse_code = event_async_attach(evm, 128, ip_static_notif_pulse_handler, nullptr);
    ip_static_table_unreg_enqueue(2);
    EXPECT_EQ(ip_static_pulse_done, 1u);
    EXPECT_EQ(run(), 1);
    // The older request is handled first, and a single set of closes shows that one pass took
    // both.
    EXPECT_EQ(g_log, with_finish({"tunreg:1", "tunreg:2"}));
}

}  // namespace
