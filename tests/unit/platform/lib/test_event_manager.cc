// Event manager and managed timers, on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "event_manager.h"
#include "private_rundir.h"
#include "qtm_timer.h"
#include "sr_clock.h"

namespace {

// Drives an event manager, its timers and its connections on a virtual clock that counts in
// nanoseconds, so that minutes of waiting take no real time. Time moves when a test calls
// event_advance; idle() handles what is already due. The fixtures build on each other:
// EventManagerTest owns the manager and a log, TimerFixture adds a timer tree whose pulse collects
// expired leaves, and ConnFixture adds a connection whose opens follow a script. Handlers get the
// fixture as their context and record what happened, and the tests then compare counts and order.
constexpr uint64_t SEC = 1000000000ull;

struct EventManagerTest : ::testing::Test {
    event_manager_t *evm = nullptr;
    std::vector<std::string> log;

    void SetUp() override
    {
        // The clock is switched before the manager is created, so the manager works on virtual
        // time from the start.
        sr_clock_use_virtual(1000 * SEC);
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    void TearDown() override { event_destroy_manager(evm); }
    // Returns the number of events handled, which several tests compare with the number they
    // caused.
    int idle() { return event_run_until_idle(evm, nullptr, nullptr); }
    // Like idle(), but gives up after `limit` events so that a loop that
    // spins fails the test instead of hanging it.
    int turns(int limit)
    {
        int count = 0;
        event_block_t block = {};
        block.evm = evm;
        uint32_t stop = 0;
        // Asking event_pending first keeps event_block from being entered with nothing to deliver.
        // One turn takes one event into the block and dispatches it.
        while (count < limit && event_pending(evm)) {
            event_block(&block);
            yq_event_dispatch(&block, &stop);
            count++;
        }
        return count;
    }
};

void log_pulse(event_manager_t *, int code, int value, void *ctx)
{
    static_cast<EventManagerTest *>(ctx)->log.push_back("p" + std::to_string(code) + ":" + std::to_string(value));
}

// Sending just queues a pulse, so the log is still empty after three sends. Pulses of different
// codes share one queue and keep their order.
TEST_F(EventManagerTest, PulsesRunOnceEachInSendOrderAndNeverInsideSend)
{
    int a = event_async_attach(evm, 128, log_pulse, this);
    int b = event_async_attach(evm, 128, log_pulse, this);
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b);
    ASSERT_EQ(event_send_async(evm, a, 1), 0);
    ASSERT_EQ(event_send_async(evm, b, 2), 0);
    ASSERT_EQ(event_send_async(evm, a, 3), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(idle(), 3);
    std::vector<std::string> want = {"p" + std::to_string(a) + ":1", "p" + std::to_string(b) + ":2",
                                     "p" + std::to_string(a) + ":3"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(idle(), 0);
    // A code that was not attached is refused at the send and queues nothing.
    EXPECT_EQ(event_send_async(evm, 9999, 0), -1);
}

TEST_F(EventManagerTest, EventBlockAndDispatchDeliverOneEventEach)
{
    int a = event_async_attach(evm, 128, log_pulse, this);
    event_send_async(evm, a, 7);
    event_send_async(evm, a, 8);
    event_block_t block = {};
    block.evm = evm;
    uint32_t stop = 0;
    ASSERT_EQ(event_block(&block), 0);
    ASSERT_EQ(yq_event_dispatch(&block, &stop), 0);
    EXPECT_EQ(log.size(), 1u);
    // Dispatching empties the block, so a second dispatch without a new event_block has nothing to
    // run.
    EXPECT_EQ(yq_event_dispatch(&block, &stop), -1) << "a block holds one event";
    // The pulse with value 8 is still queued at this point, yet the next turn already reports the
    // stop.
    event_manager_stop(evm);
    ASSERT_EQ(event_block(&block), 0);
    ASSERT_EQ(yq_event_dispatch(&block, &stop), 0);
    EXPECT_EQ(stop, 1u);
}

// Each expiry that raises the tree's pulse ends up in on_pulse, which takes the expired leaves and
// notes their types in fired. With take set to false the handler leaves them in the tree.
struct TimerFixture : EventManagerTest {
    qtm_timer_tree_t *tree = nullptr;
    int code = 0;
    std::vector<uint16_t> fired;
    int pulses = 0;
    bool take = true;

    void SetUp() override
    {
        EventManagerTest::SetUp();
        code = event_async_attach(evm, 128, on_pulse, this);
        event_sigevent_t sev;
        // The sigevent ties the tree to the pulse code, so the code has to be attached first.
        ASSERT_EQ(event_init_sigevent(evm, code, 0, 0, &sev), 0);
        tree = qtm_timer_tree_new(&sev, 0);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override
    {
        // The tree goes before the manager it sends its pulses to. The opposite order is tested in
        // TimerLifetime.
        qtm_timer_tree_free(tree);
        EventManagerTest::TearDown();
    }
    static void on_pulse(event_manager_t *, int, int, void *ctx)
    {
        auto *self = static_cast<TimerFixture *>(ctx);
        self->pulses++;
        if (!self->take)
            return;
        // qtm_timer_tree_first_expired takes the leaf it returns out of the expired ones, which is
        // what ends this loop.
        while (qtm_timer_leaf_t *leaf = qtm_timer_tree_first_expired(self->tree))
            self->fired.push_back(qtm_timer_leaf_get_type(leaf));
    }
    static timespec secs(long s) { return timespec{s, 0}; }
};

TEST_F(TimerFixture, ExpiredLeavesAreTakenInDeadlineOrderFromOnePulse)
{
    qtm_timer_leaf_t *l1 = qtm_timer_leaf_new(tree, nullptr, 1, nullptr);
    qtm_timer_leaf_t *l2 = qtm_timer_leaf_new(tree, nullptr, 2, nullptr);
    qtm_timer_leaf_t *l3 = qtm_timer_leaf_new(tree, nullptr, 3, nullptr);
    timespec d3 = secs(3), d1 = secs(1), d9 = secs(9);
    qtm_timer_leaf_start(l1, &d3);
    qtm_timer_leaf_start(l2, &d1);
    qtm_timer_leaf_start(l3, &d9);
    // At 5 s the leaves due at 1 s and 3 s have expired, and fired holds their types in order of
    // deadline, 2 before 1. The leaf due at 9 s has 4 s left.
    event_advance(evm, 5 * SEC, nullptr, nullptr);
    EXPECT_EQ(fired, (std::vector<uint16_t>{2, 1}));
    EXPECT_FALSE(qtm_timer_leaf_running(l1));
    EXPECT_TRUE(qtm_timer_leaf_running(l3));
    EXPECT_EQ(qtm_timer_leaf_remaining_ns(l3), (int64_t)(4 * SEC));
    qtm_timer_leaf_free(l1);
    qtm_timer_leaf_free(l2);
    qtm_timer_leaf_free(l3);
}

// Two leaves with the same deadline share one pulse, so a handler has to take leaves until none is
// left and must not stop after the first.
TEST_F(TimerFixture, SimultaneousExpiriesRaiseOnePulse)
{
    qtm_timer_leaf_t *a = qtm_timer_leaf_new(tree, nullptr, 1, nullptr);
    qtm_timer_leaf_t *b = qtm_timer_leaf_new(tree, nullptr, 2, nullptr);
    timespec d = secs(2);
    qtm_timer_leaf_start(a, &d);
    qtm_timer_leaf_start(b, &d);
    event_advance(evm, 2 * SEC, nullptr, nullptr);
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(fired.size(), 2u);
    qtm_timer_leaf_free(a);
    qtm_timer_leaf_free(b);
}

TEST_F(TimerFixture, RestartingARunningLeafCountsFromNow)
{
    qtm_timer_leaf_t *leaf = qtm_timer_leaf_new(tree, nullptr, 7, this);
    timespec d = secs(10);
    qtm_timer_leaf_start(leaf, &d);
    event_advance(evm, 6 * SEC, nullptr, nullptr);
    // Restarted at 6 s, the leaf is now due at 16 s. The next step reaches 12 s, past the old
    // deadline of 10 s, and the last one reaches 16 s.
    qtm_timer_leaf_start(leaf, &d);
    event_advance(evm, 6 * SEC, nullptr, nullptr);
    EXPECT_TRUE(fired.empty()) << "restart must push the expiry to 16s, not keep 10s";
    event_advance(evm, 4 * SEC, nullptr, nullptr);
    EXPECT_EQ(fired, (std::vector<uint16_t>{7}));
    EXPECT_EQ(qtm_timer_leaf_get_context(leaf), this);
    qtm_timer_leaf_free(leaf);
}

TEST_F(TimerFixture, StoppedLeavesAndStoppedParentsDoNotFire)
{
    qtm_timer_parent_t *parent = qtm_timer_parent_new(tree, 0);
    qtm_timer_leaf_t *a = qtm_timer_leaf_new(tree, parent, 1, nullptr);
    qtm_timer_leaf_t *b = qtm_timer_leaf_new(tree, parent, 2, nullptr);
    qtm_timer_leaf_t *c = qtm_timer_leaf_new(tree, nullptr, 3, nullptr);
    timespec d = secs(1);
    qtm_timer_leaf_start(a, &d);
    qtm_timer_leaf_start(b, &d);
    qtm_timer_leaf_start(c, &d);
    // Stopping the parent stops both of its leaves; c has no parent and is stopped by itself.
    qtm_timer_parent_stop(parent);
    qtm_timer_leaf_stop(c);
    event_advance(evm, 2 * SEC, nullptr, nullptr);
    EXPECT_EQ(pulses, 0);
    // The parent is freed before its leaves here, and after its leaf in
    // AFreedTreeDetachesItsLeavesAndDropsItsRaisedPulse. Both orders have to work.
    qtm_timer_parent_free(parent);
    qtm_timer_leaf_free(a);
    qtm_timer_leaf_free(b);
    qtm_timer_leaf_free(c);
}

// A leaf that the handler does not take raises no further pulse, however much time passes. It
// stays in the tree and can be fetched later.
TEST_F(TimerFixture, ALeafTheHandlerLeavesDoesNotSpin)
{
    take = false;
    qtm_timer_leaf_t *leaf = qtm_timer_leaf_new(tree, nullptr, 1, nullptr);
    timespec d = secs(1);
    qtm_timer_leaf_start(leaf, &d);
    event_advance(evm, 3 * SEC, nullptr, nullptr);
    EXPECT_EQ(pulses, 1);
    EXPECT_EQ(qtm_timer_tree_first_expired(tree), leaf);
    qtm_timer_leaf_free(leaf);
}

// A second tree whose pulse only counts, to outlive or be outlived.
struct counted_tree {
    int pulses = 0;
    qtm_timer_tree_t *tree = nullptr;
    std::vector<std::string> *log = nullptr;
    std::string name;
    static void on_pulse(event_manager_t *, int, int, void *ctx)
    {
        auto *self = static_cast<counted_tree *>(ctx);
        self->pulses++;
        if (self->log != nullptr)
            self->log->push_back(self->name);
        // Takes the expired leaves and ignores them, since the tests look at the pulse count or
        // the log.
        while (qtm_timer_tree_first_expired(self->tree) != nullptr) {
        }
    }
    // The pulse handler keeps this object's address, so a counted_tree must stay where it was
    // built. It does not free its tree; the tests do that.
    explicit counted_tree(event_manager_t *evm, std::vector<std::string> *to = nullptr, std::string called = "")
        : log(to), name(std::move(called))
    {
        event_sigevent_t sev;
        event_init_sigevent(evm, event_async_attach(evm, 128, on_pulse, this), 0, 0, &sev);
        tree = qtm_timer_tree_new(&sev, 0);
    }
};

TEST_F(TimerFixture, AFreedTreeDetachesItsLeavesAndDropsItsRaisedPulse)
{
    counted_tree other(evm);
    qtm_timer_parent_t *parent = qtm_timer_parent_new(other.tree, 0);
    qtm_timer_leaf_t *due = qtm_timer_leaf_new(other.tree, parent, 1, nullptr);
    qtm_timer_leaf_t *later = qtm_timer_leaf_new(other.tree, nullptr, 2, nullptr);
    qtm_timer_leaf_t *idle_leaf = qtm_timer_leaf_new(other.tree, nullptr, 3, nullptr);
    timespec now = secs(0), d = secs(5);
    // A delay of zero makes the leaf due at once and raises the pulse before the loop has run.
    // That pulse is still waiting when the tree is freed.
    qtm_timer_leaf_start(due, &now);
    qtm_timer_leaf_start(later, &d);
    ASSERT_TRUE(event_pending(evm)) << "the due leaf raised the tree's pulse";

    qtm_timer_tree_free(other.tree);
    EXPECT_FALSE(qtm_timer_leaf_running(due));
    EXPECT_FALSE(qtm_timer_leaf_running(later));
    // A leaf outlives its tree but can no longer be started. Stopping it still succeeds, and it
    // still has to be freed.
    EXPECT_EQ(qtm_timer_leaf_start(idle_leaf, &d), -1);
    EXPECT_EQ(qtm_timer_leaf_start(later, &d), -1);
    EXPECT_EQ(qtm_timer_leaf_stop(later), 0);
    event_advance(evm, 10 * SEC, nullptr, nullptr);
    EXPECT_EQ(other.pulses, 0);

    qtm_timer_parent_stop(parent);
    qtm_timer_leaf_free(due);
    qtm_timer_parent_free(parent);
    qtm_timer_leaf_free(later);
    qtm_timer_leaf_free(idle_leaf);
}

// Uses no fixture, because it destroys the manager itself and EventManagerTest's TearDown would
// destroy it again.
TEST(TimerLifetime, ADestroyedManagerLeavesItsTreesInert)
{
    sr_clock_use_virtual(1000 * SEC);
    event_manager_t *evm = event_create_manager(0, 0, 8);
    counted_tree owned(evm);
    qtm_timer_leaf_t *running = qtm_timer_leaf_new(owned.tree, nullptr, 1, nullptr);
    qtm_timer_leaf_t *expired = qtm_timer_leaf_new(owned.tree, nullptr, 2, nullptr);
    timespec now = {0, 0}, d = {5, 0};
    qtm_timer_leaf_start(running, &d);
    qtm_timer_leaf_start(expired, &now);
    ASSERT_TRUE(event_pending(evm));

    event_destroy_manager(evm);
    EXPECT_FALSE(qtm_timer_leaf_running(running));
    EXPECT_FALSE(qtm_timer_leaf_running(expired));
    // One leaf was already due, but with the manager gone the tree hands out nothing and accepts
    // no new leaf.
    EXPECT_EQ(qtm_timer_tree_first_expired(owned.tree), nullptr);
    EXPECT_EQ(qtm_timer_leaf_start(running, &d), -1);
    EXPECT_EQ(qtm_timer_leaf_new(owned.tree, nullptr, 3, nullptr), nullptr);
    qtm_timer_leaf_free(running);
    // Tree and leaves are still the test's to free after the manager has gone, and a leaf may be
    // freed after its tree.
    qtm_timer_tree_free(owned.tree);
    qtm_timer_leaf_free(expired);
    EXPECT_EQ(owned.pulses, 0);
}

// A connection whose open handler answers from a script: -1 or a socket.
struct ConnFixture : EventManagerTest {
    private_rundir rundir;
    event_conn_t *conn = nullptr;
    std::vector<int> answers;  // -1 fail, 1 connect
    int opens = 0;
    std::vector<int> notes;
    int peer = -1;

    // Plays the part of a client library's connect. The answer at index opens decides the result,
    // and beyond the end of the script an open fails. On success the connection gets one end of a
    // socket pair, and the test keeps the other as peer to write to or close.
    static int on_open(void *cookie)
    {
        auto *self = static_cast<ConnFixture *>(cookie);
        int want = self->opens < (int)self->answers.size() ? self->answers[self->opens] : -1;
        self->opens++;
        self->log.push_back("open");
        if (want < 0)
            return -1;
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        self->peer = sv[1];
        return sv[0];
    }
    static void on_note(event_conn_t *, int code, void *cookie)
    {
        static_cast<ConnFixture *>(cookie)->notes.push_back(code);
    }
    // Sets the mask and the retry interval before event_conn_open, so they hold from the first
    // open on.
    void open_with(uint32_t mask, uint32_t retry)
    {
        ASSERT_EQ(event_conn_create(&conn, evm, on_open, this, 2), 0);
        event_conn_notify(conn, mask, on_note);
        event_conn_setretry(conn, retry, 1);
        ASSERT_EQ(event_conn_open(conn), 0);
    }
    void TearDown() override
    {
        if (peer >= 0)
            close(peer);
        EventManagerTest::TearDown();
    }
};

TEST_F(ConnFixture, OpenRunsFromTheLoopAndIsRetriedAfterTheInterval)
{
    answers = {-1, -1, 1};
    open_with(EVENT_CONN_MASK_ALL, 60);
    EXPECT_EQ(opens, 0) << "the open handler must not run inside event_conn_open";
    idle();
    EXPECT_EQ(opens, 1);
    // The first open fails at time 0, so with an interval of 60 s the next is due at 60 s. The
    // test looks at 59 s and at 60 s to pin the moment; the third open follows at 120 s and
    // connects.
    event_advance(evm, 59 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 1);
    event_advance(evm, 1 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 2);
    event_advance(evm, 60 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 3);
    EXPECT_GE(event_conn_fd(conn), 0);
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_UP}));
}

// A down is followed at once by a new open; when that fails, the retry
// interval paces the next.
TEST_F(ConnFixture, PeerCloseIsADownAndTheConnectionIsOpenedAgainAtOnce)
{
    answers = {1, -1, 1};
    open_with(EVENT_CONN_MASK_DOWN, 900);
    idle();
    ASSERT_EQ(opens, 1);
    EXPECT_TRUE(notes.empty()) << "up is delivered only to connections that ask for it";
    int fd = event_conn_fd(conn);
    close(peer);
    // Marks the peer as closed, so that TearDown does not close the same number a second time.
    peer = -1;
    idle();
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_DOWN}));
    // The second open comes in the same run as the down, without any advance of the clock. It
    // fails by the script, and the 900 s count from there.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(event_conn_fd(conn), -1);
    // The manager drops the descriptor but does not close it; that is left to its owner.
    close(fd);  // the client library's unbind
    event_advance(evm, 899 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 2);
    event_advance(evm, 1 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 3);
    EXPECT_GE(event_conn_fd(conn), 0);
}

// platformd coming back (its socket renamed into the run directory) opens a
// connection that waits for its retry at once; other names do nothing.
TEST_F(ConnFixture, PlatformdSocketAppearingOpensAWaitingConnectionAtOnce)
{
    answers = {-1, -1, 1};
    open_with(EVENT_CONN_MASK_ALL, 1200);
    idle();
    ASSERT_EQ(opens, 1);
    std::string sock = rundir.path() + "/platform.sock";
    std::string temp = sock + ".1234";
    ASSERT_EQ(close(creat((rundir.path() + "/other").c_str(), 0600)), 0);
    idle();
    EXPECT_EQ(opens, 1);
    // The file is created under a temporary name and renamed, and the count must rise by exactly
    // one. An open on the temporary name as well would make it two.
    ASSERT_EQ(close(creat(temp.c_str(), 0600)), 0);
    ASSERT_EQ(rename(temp.c_str(), sock.c_str()), 0);
    idle();
    EXPECT_EQ(opens, 2);
    // The failed open waits again; the next appearance opens it.
    unlink(sock.c_str());
    // Creating the file directly under its final name counts as an appearance too. The clock has
    // not moved, so the 1200 s interval plays no part in these opens.
    ASSERT_EQ(close(creat(sock.c_str(), 0600)), 0);
    idle();
    EXPECT_EQ(opens, 3);
    EXPECT_GE(event_conn_fd(conn), 0);
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_UP}));
}

TEST_F(ConnFixture, PeerCloseBehindUnreadDataIsADownOnceTheDataIsRead)
{
    answers = {1};
    open_with(EVENT_CONN_MASK_DOWN, 900);
    idle();
    int fd = event_conn_fd(conn);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(peer, "xy", 2), 2);
    close(peer);
    peer = -1;
    // The peer is closed but two bytes are unread. A loop that reported the hang-up again and
    // again would use up the ten turns, so at most one is allowed.
    EXPECT_LE(turns(10), 1) << "the close must not wake the loop on every turn";
    EXPECT_TRUE(notes.empty()) << "the data is still there to be read";
    EXPECT_EQ(event_conn_fd(conn), fd);

    char buf[2];
    ASSERT_EQ(recv(fd, buf, 1, 0), 1);
    EXPECT_EQ(turns(10), 0) << "a byte is still unread";
    ASSERT_EQ(recv(fd, buf, 1, 0), 1);
    // With the last byte read, the close can be reported. The down and the new open follow without
    // any advance of the clock.
    turns(10);
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_DOWN}));
    EXPECT_EQ(event_conn_fd(conn), -1);
    EXPECT_EQ(opens, 2) << "a down is opened again at once";
    close(fd);
    event_advance(evm, 900 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 3) << "the failed reopen waits for the interval";
}

TEST_F(ConnFixture, CloseDeliversNothingAndRetriesAfterTheInterval)
{
    answers = {1, 1};
    open_with(EVENT_CONN_MASK_ALL, 60);
    idle();
    int fd = event_conn_fd(conn);
    // A close by the program gives no down note, although the mask asks for them. It also does not
    // reopen at once, as a close by the peer does, but waits for the interval.
    ASSERT_EQ(event_conn_close(conn), 0);
    close(fd);
    EXPECT_EQ(event_conn_fd(conn), -1);
    event_advance(evm, 59 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 1);
    event_advance(evm, 1 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_UP, EVENT_CONN_UP}));
}

// The first open fails at 0 s and is due again after 2 s. Tree b is due at 1 s and tree a at 3 s,
// so the log reads open (0), b (1), open (2), a (3), open (4). The next retry at 6 s lies beyond
// the 5 s advanced.
TEST_F(ConnFixture, TimersOfEveryTreeAndRetriesFireInDeadlineOrder)
{
    counted_tree a(evm, &log, "a"), b(evm, &log, "b");
    qtm_timer_leaf_t *la = qtm_timer_leaf_new(a.tree, nullptr, 1, nullptr);
    qtm_timer_leaf_t *lb = qtm_timer_leaf_new(b.tree, nullptr, 1, nullptr);
    timespec d3 = {3, 0}, d1 = {1, 0};
    qtm_timer_leaf_start(la, &d3);
    qtm_timer_leaf_start(lb, &d1);
    answers = {-1, -1};
    open_with(EVENT_CONN_MASK_DOWN, 2);
    idle();
    event_advance(evm, 5 * SEC, nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"open", "b", "open", "a", "open"}));
    qtm_timer_leaf_free(la);
    qtm_timer_leaf_free(lb);
    qtm_timer_tree_free(a.tree);
    qtm_timer_tree_free(b.tree);
}

// Without a retry interval no deadline reopens a failed open, but
// platformd's return does: a down whose reopen failed while platformd was
// away is not left closed for good.
TEST_F(ConnFixture, WithoutARetryIntervalAFailedOpenWaitsForPlatformdToComeBack)
{
    // The script plays out as a connect, a failed reopen after the down, a failed open on the
    // socket's first appearance and a connect on its second.
    answers = {1, -1, -1, 1};
    open_with(EVENT_CONN_MASK_DOWN, 0);
    idle();
    int fd = event_conn_fd(conn);
    ASSERT_GE(fd, 0);
    close(peer);
    peer = -1;
    idle();
    close(fd);
    ASSERT_EQ(opens, 2) << "a down is opened again at once";
    event_advance(evm, 100000 * SEC, nullptr, nullptr);
    EXPECT_EQ(opens, 2) << "no interval: no timed retry";
    std::string sock = rundir.path() + "/platform.sock";
    ASSERT_EQ(close(creat(sock.c_str(), 0600)), 0);
    idle();
    EXPECT_EQ(opens, 3) << "platformd's socket appearing must open it again";
    unlink(sock.c_str());
    ASSERT_EQ(close(creat(sock.c_str(), 0600)), 0);
    idle();
    EXPECT_EQ(opens, 4);
    EXPECT_GE(event_conn_fd(conn), 0);
}

// A client library's own watch: its handler reads, and its -1 or -2 is the
// connection's down.
struct WatchedConn : ConnFixture {
    int reads = 0;
    int verdict = 0;
    static int on_readable(event_manager_t *, int fd, void *ctx)
    {
        auto *self = static_cast<WatchedConn *>(ctx);
        char buf[16];
        // Does not block, because the handler can also run when the socket has nothing to read. A
        // result of 0 means that the peer has closed; otherwise verdict is returned, which a test
        // can set to report an error.
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        self->reads++;
        if (n == 0)
            return -1;
        return self->verdict;
    }
    // Opens through the script and then puts the watch on the new socket, before the connection
    // learns of it.
    static int on_open_watched(void *cookie)
    {
        auto *self = static_cast<WatchedConn *>(cookie);
        int fd = on_open(cookie);
        if (fd >= 0)
            event_fd_watch(self->evm, fd, on_readable, self);
        return fd;
    }
};

TEST_F(WatchedConn, ProtocolErrorFromTheLibraryIsDeliveredAsDown2000)
{
    answers = {1};
    ASSERT_EQ(event_conn_create(&conn, evm, on_open_watched, this, 2), 0);
    event_conn_notify(conn, EVENT_CONN_MASK_ALL, on_note);
    event_conn_setretry(conn, 60, 1);
    event_conn_open(conn);
    idle();
    ASSERT_EQ(write(peer, "x", 1), 1);
    idle();
    EXPECT_EQ(reads, 1);
    // The first byte was read with verdict 0 and left the connection up. With -2 the handler
    // reports a protocol error, which arrives as a note of its own, distinct from the plain down.
    verdict = -2;
    ASSERT_EQ(write(peer, "y", 1), 1);
    idle();
    EXPECT_EQ(notes, (std::vector<int>{EVENT_CONN_UP, EVENT_CONN_DOWN_PROTO}));
}

TEST_F(WatchedConn, PendingDataRunsTheHandlerWithoutReadableSocket)
{
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    event_fd_watch(evm, sv[0], on_readable, this);
    EXPECT_EQ(idle(), 0);
    // Stands for data that a library has already taken from the socket into its own buffer, which
    // the socket would not report. The mark runs the handler once and is then used up, so idle()
    // returns 1.
    event_fd_set_pending(evm, sv[0]);
    EXPECT_EQ(idle(), 1);
    EXPECT_EQ(reads, 1);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
