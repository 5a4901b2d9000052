// The BFD session manager against the BFD server in platformd: requests,
// batches and their statuses, retries on the virtual clock, replays, the
// notification policies and the interface rules.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "bfd_api.h"
#include "bfd_fixture.h"
#include "bfd_sessmgr_internal.h"
#include "qel_errmsg.h"

namespace {

using strings = std::vector<std::string>;

// T1 and T2 are used as two tables of the same VRF. The server listing prints the VRF in decimal,
// so 0x60000000 appears there as 1610612736, and it shows 0 for single-hop sessions.
constexpr uint32_t T1 = 0xe0000000, T2 = 0xe0800000, VRF = 0x60000000;

// Takes a single-hop and a multihop session through create, a timer change and both kinds of
// delete, and ends by checking that neither the server nor the manager keeps anything of them.
TEST_F(BfdTest, CreateUpdateAndDeleteReachTheServerInOneBatchEach)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "10.0.0.2", {0x100, 0x200}, B, "10.0.0.1");
    create(r);
    // The multihop session is one server session whatever its interfaces.
    EXPECT_EQ(server_sessions(),
              (strings{"0x100 0 2001:db8::2 0 300/3", "0x0 1610612736 10.0.0.2 0 300/3"}));
    // get_state gives 0 when there is no such session, so this value shows that the session exists
    // although the server has not reported a state yet.
    EXPECT_EQ(get_state(r[0]), (uint32_t)BFD_SESSMGR_STATE_NOT_REPORTED);

    bfd_requests timers;
    timers.add(T1, VRF, "2001:db8::2", {0x100}, A, "", 100, 5);
    auto a = timers.array();
    // Table, destination and interface are unchanged, so the server session stays and only its
    // timers go from 300/3 to 100/5. The change travels as a create batch, the second one in the
    // list checked below.
    bfd_sessmgr_sessions_update(1, a.data(), 0);
    pump();
    EXPECT_EQ(server_sessions()[0], "0x100 0 2001:db8::2 0 100/5");
    bfd_sessmgr_addup_info_t got = timers[0];
    // Cleared so that the 100 and 5 read back below can only come from the manager. get_state
    // works on a copy of the record, which is why the fields are then read with a direct call.
    got.interval = got.multiplier = 0;
    EXPECT_EQ(get_state(got), (uint32_t)BFD_SESSMGR_STATE_NOT_REPORTED);
    ASSERT_EQ(bfd_sessmgr_session_get(&got, nullptr, nullptr), 1);
    EXPECT_EQ(got.interval, 100u);
    EXPECT_EQ(got.multiplier, 5u);

    bfd_requests first, second;
    first.add(T1, VRF, "2001:db8::2", {0x100}, A);
    second.add(T1, VRF, "10.0.0.2", {0x100, 0x200}, B, "10.0.0.1");
    remove(first);
    remove(second, true);
    EXPECT_EQ(server_count(), 0u);
    // The first create carries both sessions and the second the new timers; each remove makes a
    // batch of its own, with its own operation for the unconfigure variant.
    EXPECT_EQ(bfd([](bfd_service &s) { return s.batches(); }),
              (std::vector<uint16_t>{SR_BFD_OP_CREATE, SR_BFD_OP_CREATE, SR_BFD_OP_DELETE, SR_BFD_OP_DELETE_UNCONFIG}));
    EXPECT_EQ(get_state(r[0]), 0u) << "the session is gone with its table";
    // The nodes for tables, VRFs and interfaces go with the last session that uses them.
    EXPECT_TRUE(bsm.tables.empty() && bsm.vrfs.empty() && bsm.intfs.empty());
}

// The second record differs in interface and cookie but has the same table, VRF and destination,
// and that makes it a duplicate. The first record stands unchanged, with interface 0x100 and
// cookie A.
TEST_F(BfdTest, ASessionCreatedTwiceIsRefusedTheSecondTime)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "2001:db8::2", {0x200}, B);
    create(r);
    EXPECT_EQ(server_sessions(), strings{"0x100 0 2001:db8::2 0 300/3"});
    // A single event with cookie A shows that the refused record left no second listener behind.
    set_state("2001:db8::2", SR_BFD_SESSION_UP);
    EXPECT_EQ(log.take(), strings{"up A 0x0 2001:db8::2"});
}

TEST_F(BfdTest, ReplacingTheOnlyInterfaceOfAnUpSessionReportsItDownAndDeletesBeforeCreating)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A);
    create(r);
    set_state("2001:db8::2", SR_BFD_SESSION_UP);
    EXPECT_EQ(log.take(), strings{"up A 0x0 2001:db8::2"});

    bfd_requests moved;
    moved.add(T1, VRF, "2001:db8::2", {0x200}, A);
    auto a = moved.array();
    // Called directly and not through a helper that pumps, so that the log can be read before the
    // loop has run: the down comes from inside the update and does not wait for the server.
    bfd_sessmgr_sessions_update(1, a.data(), 1);
    EXPECT_EQ(log.take(), strings{"down A 0x0 2001:db8::2"}) << "reported at once";
    pump();
    EXPECT_EQ(server_sessions(), strings{"0x200 0 2001:db8::2 0 300/3"});
    // The first create is for 0x100. The replacement then sends the delete of 0x100 ahead of the
    // create of 0x200.
    EXPECT_EQ(bfd([](bfd_service &s) { return s.batches(); }),
              (std::vector<uint16_t>{SR_BFD_OP_CREATE, SR_BFD_OP_DELETE, SR_BFD_OP_CREATE}));
    // A second up is reported because the down above also reset what the client was last told.
    set_state("2001:db8::2", SR_BFD_SESSION_UP);
    EXPECT_EQ(log.take(), strings{"up A 0x0 2001:db8::2"});
    remove(moved);
    EXPECT_EQ(server_count(), 0u);
}

// One batch, four answers: a status to retry, taken, an interface the
// server cannot run BFD on (reported, never retried), and taken.
TEST_F(BfdTest, EachEntryOfABatchIsAnsweredOnItsOwn)
{
    start();
    strings messages;
    // The sink writes to a local vector, so it is taken off again before the test returns.
    qel_errmsg_set_sink(
        [](const qel_msg_rec_t *rec, int, const char *text, void *ctx) {
            static_cast<strings *>(ctx)->push_back(std::string(rec->mnemonic) + " " + text);
        },
        &messages);
    fx.with<bfd_service>([](bfd_service &s) {
        s.set_unsupported(0x300, true);
        // An injected status answers a single entry, while a fault armed with faults().arm refuses
        // a whole request. With a count of 1 the first entry, on 0x200, uses it up and the others
        // are judged normally.
        s.inject(SR_BFD_OP_CREATE, 0xdead, 1);
    });
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x200}, B)
        .add(T1, VRF, "2001:db8::1", {0x100}, A)
        .add(T1, VRF, "2001:db8::3", {0x300}, C)
        .add(T1, VRF, "2001:db8::4", {0x400}, C);
    create(r);
    EXPECT_EQ(server_sessions(), (strings{"0x100 0 2001:db8::1 0 300/3", "0x400 0 2001:db8::4 0 300/3"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("UNSUPPORTED_INTERFACE"), std::string::npos);
    EXPECT_NE(messages[0].find("Interface Handle - 0x300"), std::string::npos) << messages[0];
    // Only the entry on 0x200 waits; the unsupported 0x300 leaves no retry entry.
    EXPECT_EQ(bsm.retries.size(), 1u);

    advance(5);
    EXPECT_EQ(server_count(), 3u) << "the refused entry is taken on the retry, the unsupported one never";
    EXPECT_TRUE(bsm.retries.empty());
    // Two further retry periods, enough to show that 0x300 is not tried again.
    advance(10);
    EXPECT_EQ(server_count(), 3u);
    qel_errmsg_set_sink(nullptr, nullptr);
    remove(r);
    EXPECT_EQ(server_count(), 0u);
}

// With two refusals armed, the create is refused at 0 and 5 seconds and taken at 10. The delete
// then runs through a refused batch, a retry with one refused entry and a last retry, so the
// server's count goes 2, 1, 0.
TEST_F(BfdTest, TheRetryTimerResendsRefusedBatchesEveryFiveSecondsUntilTaken)
{
    start();
    fx.with<bfd_service>([](bfd_service &s) { s.faults().arm(SR_BFD_OP_CREATE, 2, SR_ERR_INJECTED); });
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "2001:db8::3", {0x100}, B);
    create(r);
    EXPECT_EQ(server_count(), 0u);
    // Stops one second short of the period; the next single second reaches it.
    advance(4);
    EXPECT_EQ(server_count(), 0u) << "not before five seconds";
    advance(1);
    EXPECT_EQ(server_count(), 0u) << "refused a second time";
    advance(5);
    EXPECT_EQ(server_count(), 2u);

    // This status is not used up by the batch that the armed fault below refuses as a whole. It
    // waits for the retry, where it refuses one of the two entries.
    fx.with<bfd_service>([](bfd_service &s) { s.inject(SR_BFD_OP_DELETE, 0xbad, 1); });
    fx.with<bfd_service>([](bfd_service &s) { s.faults().arm(SR_BFD_OP_DELETE, 1, SR_ERR_INJECTED); });
    remove(r);
    EXPECT_EQ(server_count(), 2u) << "the whole batch refused";
    advance(5);
    EXPECT_EQ(server_count(), 1u) << "one entry refused on the retry";
    advance(5);
    EXPECT_EQ(server_count(), 0u);
    EXPECT_TRUE(bsm.retries.empty());
}

TEST_F(BfdTest, RequestsMadeWhileUnboundWaitAndTheBindReplaysThem)
{
    // start() would bind at once, so the manager is initialised by hand. Flags 3 include the
    // bind-later bit, which leaves it unbound until bfd_sessmgr_bind.
    ASSERT_EQ(bfd_sessmgr_init("bfd_test", evm, callback, 3), 0u);
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A);
    create(r);
    // A request that cannot be sent waits in the same tree as one the server refused.
    EXPECT_EQ(bsm.retries.size(), 1u);
    EXPECT_EQ(bsm.retries.begin()->second.operation, (uint32_t)BSM_RETRY_CREATE);
    ASSERT_EQ(bfd_sessmgr_bind(BFD_SESSMGR_BIND_ACTIVE), 0u);
    // The virtual clock is not advanced here, so it is the bind and not the five-second timer that
    // sends the waiting create.
    pump();
    EXPECT_TRUE(bsm.retries.empty());
    EXPECT_EQ(server_count(), 1u);
}

// The server restarts: the connection goes down, the manager binds again at
// once, replays every session and, since its client asked for it, sends end
// of replay; a session that was up is reported down by the next down.
TEST_F(BfdTest, AServerRestartIsFollowedByAReplayAndEndOfReplay)
{
    start();
    fx.with<bfd_service>([](bfd_service &s) { s.set_auto_up(true); });
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "2001:db8::3", {0x100, 0x200}, B);
    create(r);
    EXPECT_EQ(log.take(), (strings{"up A 0x0 2001:db8::2", "up B 0x0 2001:db8::3"}));
    // The client asks for this and for the NSR message once, before the restart. What the server
    // has recorded afterwards must have been sent again by the manager itself.
    EXPECT_EQ(bfd_sessmgr_send_end_of_replay(), 0u);
    bfd_sessmgr_send_nsr_capable(1);

    // Automatic up is switched off before the restart, so the replayed sessions do not come up by
    // themselves and the log can show that the replay alone makes no event.
    fx.with<bfd_service>([](bfd_service &s) { s.set_auto_up(false);
        s.restart(); });
    pump();
    // A single-hop session has one server session per interface: one for ::2 and two for ::3.
    EXPECT_EQ(server_count(), 3u) << "replayed";
    const bfd_client *c = nullptr;
    uint32_t eors = bfd([&](bfd_service &s) {
        c = s.client("bfd_test");
        return c != nullptr ? c->end_of_replays : 0u;
    });
    EXPECT_EQ(eors, 1u);
    EXPECT_TRUE(bfd([](bfd_service &s) { return s.client("bfd_test")->nsr_told; }));
    EXPECT_TRUE(log.take().empty()) << "the reported state stays";
    EXPECT_EQ(get_state(r[0]), (uint32_t)BFD_SESSMGR_STATE_UP);

    set_state("2001:db8::2", SR_BFD_SESSION_DOWN);
    // Only 0x100 goes down, and that is enough for a down event: since the replay no interface of
    // ::3 has been reported up, so 0x200 does not hold the session up as it would have before the
    // restart.
    set_state("2001:db8::3", SR_BFD_SESSION_DOWN, 0x100);
    EXPECT_EQ(log.take(), (strings{"down A 0x0 2001:db8::2", "down B 0x0 2001:db8::3"}));
}

// platformd itself goes away and comes back: the connection's down
// notification unbinds, and the manager binds to the new daemon as soon as
// its socket is there and offers every session again.
TEST_F(BfdTest, APlatformdRestartIsFollowedByABindAndAReplay)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "10.0.0.2", {0x100}, B, "10.0.0.1");
    create(r);
    set_state("", SR_BFD_SESSION_UP);
    EXPECT_EQ(log.take().size(), 2u);
    fx.restart();
    // The new daemon's socket appears in its own time, so running the loop until idle once is not
    // enough; this pump goes on until both sessions are held again.
    sr_loop_pump pump(evm);
    EXPECT_TRUE(pump.run_until([&] { return server_count() == 2; }, 10000));
    EXPECT_TRUE(bsm.bind_done);
    // The client was last told up, before the restart, so the first down from the new daemon still
    // makes an event.
    set_state("2001:db8::2", SR_BFD_SESSION_DOWN);
    EXPECT_EQ(log.take(), strings{"down A 0x0 2001:db8::2"});
}

TEST_F(BfdTest, EndOfReplayWaitsUntilTheRetryPassEmptiesTheTree)
{
    start();
    fx.with<bfd_service>([](bfd_service &s) { s.inject(SR_BFD_OP_CREATE, 0xdead, 1); });
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A);
    create(r);
    // Returns 0 although nothing is sent yet: the request is remembered while a create waits. The
    // server drops sessions that were not offered by the end of replay, so that message must not
    // overtake a waiting create.
    EXPECT_EQ(bfd_sessmgr_send_end_of_replay(), 0u);
    auto eors = [&] { return bfd([](bfd_service &s) { return s.client("bfd_test")->end_of_replays; }); };
    EXPECT_EQ(eors(), 0u);
    // One retry pass does both: it creates the session, which empties the tree, and then sends the
    // end of replay.
    advance(5);
    EXPECT_EQ(eors(), 1u);
    EXPECT_EQ(server_count(), 1u);
}

// The notification policies, for a session with two interfaces: each case
// is a sequence of server state changes and the client events they make.
struct policy_case {
    const char *name;
    uint32_t flags;
    std::vector<std::pair<uint32_t, uint32_t>> changes;  // (ifh, state)
    // Event names only. Cookie, interface and address are the same in all the cases, so the test
    // cuts each logged line at its first space.
    strings events;
};

// UNCFG is the server's administrative down, which the client hears as "unconfig" and not as
// "down".
constexpr uint32_t UP = SR_BFD_SESSION_UP, DOWN = SR_BFD_SESSION_DOWN, UNCFG = SR_BFD_SESSION_ADMIN_DOWN;
// The policy is the low 8 bits, bind-later among them: the all-interfaces
// policy (exactly 1) binds at initialisation.
constexpr uint32_t FIRST_UP = 3, ALL_IFACES = BFD_SESSMGR_POLICY_ALL_IFACES;

// In the second case, 0x1 up gives "up"; 0x2 down gives nothing because 0x2 never counted as up;
// 0x1 down then takes the last one away and gives "down". Under the all-interfaces policy the same
// first two steps stay silent, and "up" comes only when 0x2 is up too.
const policy_case k_policy_cases[] = {
    {"first up, last down", FIRST_UP, {{0x1, UP}, {0x2, UP}, {0x1, DOWN}, {0x2, DOWN}}, {"up", "down"}},
    {"a down from an interface never up takes nothing away",
     FIRST_UP,
     {{0x1, UP}, {0x2, DOWN}, {0x1, DOWN}},
     {"up", "down"}},
    {"a second down changes nothing", FIRST_UP, {{0x1, UP}, {0x1, DOWN}, {0x1, DOWN}, {0x1, UP}}, {"up", "down", "up"}},
    {"unconfigured", FIRST_UP, {{0x1, UP}, {0x1, UNCFG}}, {"up", "unconfig"}},
    {"all interfaces: up when both are", ALL_IFACES, {{0x1, UP}, {0x2, UP}, {0x1, DOWN}, {0x2, DOWN}}, {"up", "down"}},
    {"all interfaces: never up while one is down", ALL_IFACES, {{0x1, UP}, {0x2, DOWN}, {0x2, UP}}, {"up"}},
    {"all interfaces: unconfigured", ALL_IFACES, {{0x1, UP}, {0x2, UP}, {0x2, UNCFG}, {0x1, DOWN}}, {"up", "unconfig"}},
};

TEST_F(BfdTest, NotificationPolicies)
{
    for (const policy_case &pc : k_policy_cases) {
        SCOPED_TRACE(pc.name);
        // Every case runs with a manager of its own, so no policy or interface state carries over.
        // It is closed at the end of the turn because a second initialisation is refused while one
        // is open.
        start(pc.flags);
        bfd_requests r;
        r.add(T1, VRF, "2001:db8::2", {0x1, 0x2}, A);
        create(r);
        for (auto [ifh, state] : pc.changes)
            set_state("2001:db8::2", state, ifh);
        strings got;
        for (const std::string &e : log.take())
            got.push_back(e.substr(0, e.find(' ')));
        EXPECT_EQ(got, pc.events);
        remove(r);
        EXPECT_EQ(server_count(), 0u);
        bfd_sessmgr_close();
        pump();
    }
}

// For a link-local destination the interface decides which session is meant, so fe80::1 on 0x1 and
// on 0x2 are two sessions in the same table, each with its own cookie and state.
TEST_F(BfdTest, ALinkLocalDestinationNeedsExactlyOneInterfaceWhichIsPartOfItsIdentity)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "fe80::1", {0x1, 0x2}, A)  // refused
        .add(T1, VRF, "fe80::1", {0x1}, A)
        .add(T1, VRF, "fe80::1", {0x2}, B)
        .add(T1, VRF, "2001:db8::9", {}, C);  // refused: no interface
    create(r);
    EXPECT_EQ(server_sessions(), (strings{"0x1 0 fe80::1 0 300/3", "0x2 0 fe80::1 0 300/3"}));
    // Only the session on 0x2 changes. Its event names 0x2, where the events of other destinations
    // carry 0x0.
    set_state("fe80::1", UP, 0x2);
    EXPECT_EQ(log.take(), strings{"up B 0x2 fe80::1"}) << "the event carries the link-local interface";
    EXPECT_EQ(get_state(r[1]), (uint32_t)BFD_SESSMGR_STATE_NOT_REPORTED);
    EXPECT_EQ(get_state(r[2]), (uint32_t)BFD_SESSMGR_STATE_UP);
    // With two interfaces the record cannot name a link-local session, so the lookup finds
    // nothing.
    EXPECT_EQ(get_state(r[0]), 0u);
    bfd_requests del;
    del.add(T1, VRF, "fe80::1", {0x1}, A).add(T1, VRF, "fe80::1", {0x2}, B);
    remove(del);
    EXPECT_EQ(server_count(), 0u);
}

// A multihop create waiting for its retry, then deleted: the retry entry
// goes with it, and the next pass creates nothing.
TEST_F(BfdTest, DeletingAMultihopSessionWhoseCreateWaitsDropsTheRetry)
{
    start();
    fx.with<bfd_service>([](bfd_service &s) { s.inject(SR_BFD_OP_CREATE, 0xdead, 1); });
    bfd_requests r;
    r.add(T1, VRF, "10.0.0.2", {0x100}, A, "10.0.0.1");
    create(r);
    EXPECT_EQ(bsm.retries.size(), 1u);
    // The server never took this session, so the delete has only the waiting create to undo.
    remove(r);
    EXPECT_TRUE(bsm.retries.empty());
    // Passes the time of the next retry, to catch a create that outlived the delete.
    advance(5);
    EXPECT_EQ(server_count(), 0u);
}

// Taken as a signed number, 0x80000010 would be negative and sort before 0x10. The first half
// checks the comparison itself, the second the order of the tree and that a delete finds each
// entry in it.
TEST_F(BfdTest, RetryEntriesOrderHandlesAsUnsignedNumbers)
{
    bsm_retry_key low, high;
    low.ifh = 0x10;
    high.ifh = 0x80000010;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);

    start();
    // A count of 3 refuses all three creates, so each leaves a retry entry.
    fx.with<bfd_service>([](bfd_service &s) { s.inject(SR_BFD_OP_CREATE, 0xdead, 3); });
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x10}, A)
        .add(T1, VRF, "2001:db8::3", {0x80000010}, B)
        .add(T1, VRF, "2001:db8::4", {0x40000000}, C);
    create(r);
    ASSERT_EQ(bsm.retries.size(), 3u);
    strings order;
    for (const auto &[key, entry] : bsm.retries)
        order.push_back(std::to_string(key.ifh));
    // In hexadecimal 0x10, 0x40000000 and 0x80000010, although the records were added with the
    // highest handle in the middle.
    EXPECT_EQ(order, (strings{"16", "1073741824", "2147483664"}));
    remove(r);
    EXPECT_TRUE(bsm.retries.empty()) << "each found again by its key";
    advance(5);
    EXPECT_EQ(server_count(), 0u);
}

// The same next hop in the unicast and the multicast table of one VRF: one
// server session, whose state reaches both, deleted with the last of them.
TEST_F(BfdTest, TwoTablesOfAVrfShareOneServerSession)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T2, VRF, "2001:db8::2", {0x100}, B);
    r.add(T1, VRF, "10.1.0.2", {0x100}, A, "10.1.0.1").add(T2, VRF, "10.1.0.2", {0x100}, B, "10.1.0.1");
    create(r);
    // Four records make two server sessions, one single-hop and one multihop, because the table is
    // not part of what the server tells sessions apart by.
    EXPECT_EQ(server_count(), 2u);
    set_state("", UP);
    // Each server change is passed on once for each table that holds the session, with that
    // table's cookie.
    EXPECT_EQ(log.take(), (strings{"up A 0x0 2001:db8::2", "up B 0x0 2001:db8::2", "up A 0x0 10.1.0.2",
                                   "up B 0x0 10.1.0.2"}));
    bfd_requests first;
    first.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "10.1.0.2", {0x100}, A, "10.1.0.1");
    // Takes away the sessions of T1 only. The server must keep its two for T2, and the later downs
    // reach cookie B alone.
    remove(first);
    EXPECT_EQ(server_count(), 2u) << "the other table still needs them";
    set_state("", DOWN);
    EXPECT_EQ(log.take(), (strings{"down B 0x0 2001:db8::2", "down B 0x0 10.1.0.2"}));
    bfd_requests second;
    second.add(T2, VRF, "2001:db8::2", {0x100}, B).add(T2, VRF, "10.1.0.2", {0x100}, B, "10.1.0.1");
    remove(second);
    EXPECT_EQ(server_count(), 0u);
}

// A skipped record removes the table node it made, and a delete the table
// it emptied; the next record of that table must not find the freed node.
TEST_F(BfdTest, ARemovedTableNodeIsNotReusedByTheNextRecord)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A);
    r[0].dest.family = 7;  // neither family: skipped after its table node was made
    r.add(T1, VRF, "2001:db8::3", {0x100}, B);
    create(r);
    EXPECT_EQ(server_sessions(), strings{"0x100 0 2001:db8::3 0 300/3"});

    bfd_requests del;
    // The same delete twice in one call: the first removes the last session and the table with it,
    // so the second has to look the table up afresh and find none.
    del.add(T1, VRF, "2001:db8::3", {0x100}, B).add(T1, VRF, "2001:db8::3", {0x100}, B);
    remove(del);
    EXPECT_EQ(server_count(), 0u);
    EXPECT_TRUE(bsm.tables.empty());
}

// Unbinding destroys the connection: nothing binds again behind the
// client's back, now or after the reconnect interval.
TEST_F(BfdTest, UnbindAndCloseLeaveNoConnectionBehind)
{
    start();
    // A client the server no longer knows counts as unbound, and so does one it knows but which is
    // not bound.
    auto bound = [&] {
        return bfd([](bfd_service &s) { return s.client("bfd_test") != nullptr && s.client("bfd_test")->bound; });
    };
    ASSERT_TRUE(bound());
    bfd_sessmgr_unbind();
    pump();
    EXPECT_FALSE(bound());
    advance(61);
    EXPECT_FALSE(bound());
    // Another connection takes the descriptor number the binding had, and
    // goes down: nothing of the old binding may take that for its own.
    ekkono rc;
    auto other = sr_connection::open(SR_SVC_SYSMGR, &rc);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->attach(evm), 0);
    fx.call([&] {
        // The ids are collected first so that no peer is disconnected while the list is being
        // walked. The filter leaves peers of other services alone.
        std::vector<uint64_t> ids;
        for (const sr_peer *p : fx.server().peers())
            if (p->service == SR_SVC_SYSMGR)
                ids.push_back(p->id);
        for (uint64_t id : ids)
            fx.server().disconnect(id, "test");
    });
    pump();
    EXPECT_FALSE(bound());

    // After an unbind the client can still bind by its own choice, and close must then end this
    // binding as thoroughly as the unbind ended the first.
    ASSERT_EQ(bfd_sessmgr_bind(BFD_SESSMGR_BIND_STANDBY), 0u);
    pump();
    EXPECT_TRUE(bound());
    bfd_sessmgr_close();
    pump();
    advance(61);
    EXPECT_FALSE(bound());
}

TEST_F(BfdTest, ARebindRequestReachesTheClientWhichBindsAgain)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A);
    create(r);
    // Runs inside the event callback, so the manager has its connection taken down and a new one
    // opened while it is still delivering the event that asked for it.
    on_rebind = [] {
        bfd_sessmgr_unbind();
        EXPECT_EQ(bfd_sessmgr_bind(BFD_SESSMGR_BIND_ACTIVE), 0u);
    };
    std::string why;
    EXPECT_EQ(bfd([&](bfd_service &s) { return s.rebind("bfd_test", 7, &why); }), 0u) << why;
    pump();
    // For a rebind the cookie points to the word sent by the server, here 7, and there is no
    // interface or destination, hence 0x0 and "-".
    EXPECT_EQ(log.take(), strings{"rebind 0x0 - word 7"});
    EXPECT_EQ(bfd([](bfd_service &s) { return s.client_count(); }), 1u) << "the old connection is gone";
    // The client did not create the session again; the manager offered it on the new binding.
    EXPECT_EQ(server_count(), 1u);
    set_state("2001:db8::2", UP);
    EXPECT_EQ(log.take(), strings{"up A 0x0 2001:db8::2"});
}

TEST_F(BfdTest, InitialisationAndBindFlags)
{
    ASSERT_EQ(bfd_sessmgr_init("bfd_test", evm, callback, 3), 0u);
    EXPECT_EQ(bfd_sessmgr_init("other", evm, callback, 1), (ekkono)BFD_SESSMGR_EALREADY);
    // 0x3 has both node-role bits, 0x18 both upgrade-role bits without a node role, 0x1b both of
    // each, and 0x20 none of either kind. The 0x9 taken below has one of each.
    for (uint32_t bad : {0x3u, 0x18u, 0x20u, 0x1bu})
        EXPECT_EQ(bfd_sessmgr_bind(bad), (ekkono)BFD_SESSMGR_EINVAL) << bad;
    EXPECT_EQ(bfd_sessmgr_bind(0x9), 0u);
    pump();
    EXPECT_EQ(bfd_sessmgr_bind(0x9), (ekkono)BFD_SESSMGR_EINVAL) << "bound already";
    EXPECT_EQ(bfd([](bfd_service &s) { return s.client("bfd_test")->bind_flags; }), 0x9u);
    // Gives the server a new word without another bind: the upgrade-role bit changes from primary
    // (0x8) to secondary (0x10).
    EXPECT_EQ(bfd_sessmgr_send_go_active(0x11), 0u);
    EXPECT_EQ(bfd([](bfd_service &s) { return s.client("bfd_test")->active_flags; }), 0x11u);
    bfd_sessmgr_close();

    // Without bind-later the connection opens at once and bind does nothing.
    ASSERT_EQ(bfd_sessmgr_init("bfd_test", evm, callback, 1), 0u);
    // The same 0x3 was refused with EINVAL above; the 0 here shows that the flags are not even
    // judged.
    EXPECT_EQ(bfd_sessmgr_bind(0x3), 0u);
    pump();
    EXPECT_TRUE(bfd([](bfd_service &s) { return s.client("bfd_test") != nullptr; }));
}

// A capacity of 64 after a single doubling means the buffer started with 32, so the 33rd entry is
// the first that does not fit.
TEST_F(BfdTest, ThirtyThreeRequestsDoubleTheBufferOnce)
{
    start();
    bfd_sessmgr_req_buffer_t buf;
    bfd_api_session_entry_t e;
    memset(&e, 0, sizeof(e));
    for (int i = 0; i < 33; i++)
        ASSERT_EQ(bfd_sessmgr_add_entry_to_buffer(&buf, e, nullptr, 0), 0);
    EXPECT_EQ(buf.capacity, 64u);
}

// A control request that brings many sessions down costs each client one
// message.
TEST_F(BfdTest, ManyChangesOfOneRequestAreOneMessage)
{
    start();
    fx.with<bfd_service>([](bfd_service &s) { s.set_auto_up(true); });
    bfd_requests r;
    char dest[64];
    for (int i = 0; i < 1000; i++) {
        // The last group runs in hexadecimal from 1 to 3e8, giving a thousand different
        // destinations on one interface.
        snprintf(dest, sizeof(dest), "2001:db8::%x", i + 1);
        r.add(T1, VRF, dest, {0x100}, A);
    }
    // Read after start, so that messages from the bind are not counted.
    uint64_t before = bfd([](bfd_service &s) { return s.messages_sent(); });
    create(r);
    EXPECT_EQ(log.take().size(), 1000u);
    set_state("", DOWN);
    EXPECT_EQ(log.take().size(), 1000u);
    // Two messages for 2000 events: one brings the ups that follow the create, the other the downs
    // of the control request.
    EXPECT_EQ(bfd([](bfd_service &s) { return s.messages_sent(); }) - before, 2u);
    remove(r);
    EXPECT_EQ(server_count(), 0u);
}

}  // namespace

namespace {

struct ctl_result {
    int status;
    std::string out;
};

// Runs platformctl through a shell and returns its standard output and exit status. Error output
// is discarded, so a failure shows in the status, where -1 stands for a pipe that could not be
// opened or a command that did not exit normally. platformd has its own thread and can answer
// while the test waits here.
ctl_result ctl(const std::string &args)
{
    const char *bin = getenv("SR_BIN");
    EXPECT_NE(bin, nullptr) << "SR_BIN names the folder of the programs";
    std::string cmd = std::string(bin != nullptr ? bin : ".") + "/platformctl " + args + " 2>/dev/null";
    ctl_result r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[512];
    // Reads to the end of the output before pclose, so the program can finish writing; a line
    // longer than the buffer arrives in pieces and is joined again.
    while (fgets(buf, sizeof(buf), p) != nullptr)
        r.out += buf;
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// platformctl bfd as an operator runs it: the listing, state changes that
// reach the client, an unsupported interface, auto mode and a restart.
TEST_F(BfdTest, PlatformctlBfdVerbs)
{
    start();
    bfd_requests r;
    r.add(T1, VRF, "2001:db8::2", {0x100}, A).add(T1, VRF, "10.0.0.2", {0x100}, B, "10.0.0.1");
    create(r);
    ctl_result list = ctl("bfd list");
    EXPECT_EQ(list.status, 0);
    // The single-hop session is listed with vrf 0x0 and the multihop one with ifh 0x0, although
    // both requests named a VRF and an interface: the server does not keep that part.
    EXPECT_EQ(list.out, "v6-single vrf 0x0 ifh 0x100 dest 2001:db8::2 src - state init client bfd_test\n"
                        "v4-multi vrf 0x60000000 ifh 0x0 dest 10.0.0.2 src 10.0.0.1 state init client bfd_test\n");

    ctl_result changed = ctl("bfd state all up");
    EXPECT_EQ(changed.out, "2 session(s) changed\n");
    EXPECT_EQ(ctl("bfd state 10.0.0.2 unconfig vrf 0x60000000").out, "1 session(s) changed\n");
    // No session runs on 0x999, so nothing matches and no down may appear in the log below.
    EXPECT_EQ(ctl("bfd state 2001:db8::2 down ifh 0x999").out, "0 session(s) changed\n");
    pump();
    // The events of the separate commands wait until the loop runs and then arrive in the order
    // the commands were given.
    EXPECT_EQ(log.take(), (strings{"up A 0x0 2001:db8::2", "up B 0x0 10.0.0.2", "unconfig B 0x0 10.0.0.2"}));

    EXPECT_EQ(ctl("bfd unsupported 0x200").status, 0);
    EXPECT_EQ(ctl("bfd auto on").status, 0);
    bfd_requests more;
    more.add(T1, VRF, "2001:db8::3", {0x200}, C).add(T1, VRF, "2001:db8::4", {0x100}, C);
    create(more);
    EXPECT_EQ(log.take(), strings{"up C 0x0 2001:db8::4"});
    // The two earlier sessions and ::4, which auto mode brought up at once; ::3 was refused
    // because its interface is marked unsupported.
    EXPECT_EQ(server_count(), 3u);

    EXPECT_EQ(ctl("bfd restart").status, 0);
    pump();
    EXPECT_EQ(server_count(), 3u) << "offered again after the restart";

    // Status 2 answers a command line that is incomplete or cannot be understood. The well-formed
    // rebind below, which names an unknown client, gives 1.
    for (const char *bad : {"bfd", "bfd state", "bfd state nowhere up", "bfd state all sideways", "bfd auto maybe",
                            "bfd unsupported x", "bfd inject update 1", "bfd frobnicate"})
        EXPECT_EQ(ctl(bad).status, 2) << bad;
    EXPECT_EQ(ctl("bfd rebind nosuch").status, 1);
}

}  // namespace
