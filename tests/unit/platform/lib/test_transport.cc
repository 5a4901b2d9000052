// The platform transport: field writer and reader, frame reassembly, and a
// client connection against a platformd running in a thread of the test.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_clock.h"
#include "sr_control_proto.h"
#include "sr_transport.h"

namespace {

// --- Writer and reader -----------------------------------------------------------

TEST(FieldsTest, WhatIsWrittenReadsBackLittleEndian)
{
    // One value of each kind goes in and is read back in the same order. The payload carries no
    // type marks that the test relies on, so writer and reader must agree on the sequence by
    // themselves.
    sr_writer w;
    w.u8(0x11);
    w.u16(0x2233);
    w.u32(0x44556677);
    w.u64(0x8899aabbccddeeffull);
    w.i32(-5);
    w.str("route");
    // The length is given explicitly because the first byte is zero: taken as a C string the blob
    // would be empty. The reading side builds its expected view with the same length for the same
    // reason.
    w.blob("\0\1\2", 3);
    w.str(std::string_view());  // empty, with no pointer behind it
    // mark_u32 leaves room for a u32 whose value is not known yet and returns where it is;
    // patch_u32 fills it in later. The reader then finds 9 there like an ordinary u32.
    size_t mark = w.mark_u32();
    w.patch_u32(mark, 9);

    // The u8 takes byte 0, so the u16 begins at offset 1 with no padding in between: 0x2233 lies
    // there as 33 22.
    const uint8_t *p = w.payload();
    EXPECT_EQ(p[1], 0x33);  // low byte first
    EXPECT_EQ(p[2], 0x22);

    sr_reader r(w.payload(), w.payload_size());
    EXPECT_EQ(r.u8(), 0x11);
    EXPECT_EQ(r.u16(), 0x2233);
    EXPECT_EQ(r.u32(), 0x44556677u);
    EXPECT_EQ(r.u64(), 0x8899aabbccddeeffull);
    EXPECT_EQ(r.i32(), -5);
    EXPECT_EQ(r.str(), "route");
    EXPECT_EQ(r.blob(), std::string_view("\0\1\2", 3));
    EXPECT_EQ(r.str(), "");
    EXPECT_EQ(r.u32(), 9u);
    EXPECT_TRUE(r.at_end());
}

TEST(FieldsTest, EveryReadPastTheEndFailsAndStaysFailed)
{
    sr_writer w;
    w.u32(7);
    w.str("abc");
    std::vector<uint8_t> full(w.payload(), w.payload() + w.payload_size());

    // Every cut of the payload short of its end must fail the whole decode.
    for (size_t cut = 0; cut < full.size(); cut++) {
        // The reader is given a smaller size over the same bytes, so a cut below 4 fails in u32()
        // and a later one in str(). The calls need no check in between, since a failure sticks and
        // one ok() at the end covers them.
        sr_reader r(full.data(), cut);
        uint32_t n = r.u32();
        std::string_view s = r.str();
        EXPECT_FALSE(r.ok()) << "cut at " << cut;
        EXPECT_TRUE(s.empty()) << "cut at " << cut;
        EXPECT_EQ(r.u8(), 0) << "a failed reader answers zero";
        (void)n;
    }
    // A string length beyond the payload does not read beyond it.
    sr_writer bad;
    // The u32 stands where str() expects the length of a string: it promises 1000 bytes and 2
    // follow.
    bad.u32(1000);
    bad.raw("xy", 2);
    sr_reader r(bad.payload(), bad.payload_size());
    EXPECT_TRUE(r.str().empty());
    EXPECT_FALSE(r.ok());
}

TEST(FieldsTest, CountRefusesMoreItemsThanThePayloadCanHold)
{
    sr_writer w;
    w.u32(3);
    w.u64(1);
    w.u64(2);
    w.u64(3);
    sr_reader ok(w.payload(), w.payload_size());
    // count(8) reads the u32 and checks it against what is left of the payload: 3 items of 8 bytes
    // need 24, and 24 are there.
    EXPECT_EQ(ok.count(8), 3u);
    EXPECT_TRUE(ok.ok());

    sr_writer lie;
    // This claims 2147483647 items with 8 bytes behind it. Times 8 that no longer fits in 32 bits,
    // so a check made by a 32-bit product could be fooled. The answer is 0, so a loop run up to
    // the count does nothing.
    lie.u32(0x7fffffff);
    lie.u64(1);
    sr_reader r(lie.payload(), lie.payload_size());
    EXPECT_EQ(r.count(8), 0u);
    EXPECT_FALSE(r.ok());
}

// Buffers of several megabytes move to memory asked for huge pages: what was
// written before each growth must come along, whatever the size crossed.
TEST(FieldsTest, GrowingPastSeveralMegabytesKeepsWhatWasWritten)
{
    sr_writer w;
    // 9 MB in words of 4 bytes, 2359296 of them, written without reserve() so that the buffer has
    // to grow on the way.
    const uint32_t words = (9u << 20) / 4;
    for (uint32_t i = 0; i < words; i++)
        w.u32(i * 2654435761u);
    sr_reader r(w.payload(), w.payload_size());
    // Mismatches are counted and checked once, because an expectation per word could print over
    // two million failures. The multiplier is odd, so no two words are equal and a piece copied to
    // the wrong place shows.
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < words; i++)
        wrong += r.u32() != i * 2654435761u ? 1 : 0;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(wrong, 0u);

    // Only the bytes in use are kept.
    auto *p = static_cast<uint8_t *>(malloc(64));
    memset(p, 0xab, 64);
    // The arguments are the old block, the bytes in use and the new capacity. The old pointer must
    // not be used afterwards, so the result replaces it; it is released with free(). The checks
    // look at the first and the last of the 16 bytes in use.
    p = static_cast<uint8_t *>(sr_buffer_realloc(p, 16, 8u << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0xab);
    EXPECT_EQ(p[15], 0xab);
    free(p);
}

// --- Frame reassembly -----------------------------------------------------------

struct socket_pair {
    int fd[2];
    // Tests write to fd[0] and let the frame buffer read from fd[1].
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~socket_pair()
    {
        close(fd[0]);
        close(fd[1]);
    }
    // The write blocks once the socket is full, so whoever puts more than it holds needs a reader
    // in another thread. A failed assertion here leaves put() and not the test that called it.
    void put(const void *p, size_t n) { ASSERT_EQ(write(fd[0], p, n), (ssize_t)n); }
};

// Gives the bytes of a whole frame, header included, as they travel on the socket. seal() puts the
// header before the payload; the result is a copy, so it outlives the writer.
std::vector<uint8_t> frame_bytes(uint16_t service, uint16_t op, uint32_t id, std::string_view payload)
{
    sr_writer w;
    w.raw(payload.data(), payload.size());
    const uint8_t *p = w.seal(service, op, id);
    return std::vector<uint8_t>(p, p + w.frame_size());
}

TEST(FrameBufferTest, FramesComeOutWholeWhateverTheyArrivedIn)
{
    socket_pair sp;
    auto a = frame_bytes(2, 3, 4, "hello");
    auto b = frame_bytes(5, 6, 0, "");
    std::vector<uint8_t> both(a);
    both.insert(both.end(), b.begin(), b.end());

    // read() answers with the number of bytes taken, or -2 when the open socket has nothing to
    // give. next() answers 1 with a frame, 0 when more bytes are needed and -1 when the stream is
    // malformed.
    sr_frame_buffer in;
    sr_frame f;
    sp.put(both.data(), 7);  // part of the first header
    EXPECT_GT(in.read(sp.fd[1]), 0);
    EXPECT_EQ(in.next(&f), 0);
    // The rest of the first frame arrives together with the whole second one, so one read must
    // yield two frames from two calls of next().
    sp.put(both.data() + 7, both.size() - 7);
    EXPECT_GT(in.read(sp.fd[1]), 0);
    ASSERT_EQ(in.next(&f), 1);
    EXPECT_EQ(f.service, 2);
    EXPECT_EQ(f.operation, 3);
    EXPECT_EQ(f.request_id, 4u);
    EXPECT_EQ(std::string_view((const char *)f.payload, f.size), "hello");
    // The second frame has no payload: a size of 0 is a complete frame and must not be taken for
    // one still on its way.
    ASSERT_EQ(in.next(&f), 1);
    EXPECT_EQ(f.service, 5);
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(in.next(&f), 0);
    EXPECT_EQ(in.read(sp.fd[1]), -2);
}

TEST(FrameBufferTest, OnlyTheLastFrameReadTradesItsMemoryAndStaysWhole)
{
    socket_pair sp;
    auto a = frame_bytes(1, 1, 1, "first");
    auto b = frame_bytes(1, 1, 2, "second");
    std::vector<uint8_t> both(a);
    both.insert(both.end(), b.begin(), b.end());
    sp.put(both.data(), both.size());

    sr_frame_buffer in;
    sr_frame f;
    // The caller offers its own memory, here none, and trade() gives the buffer's block in return.
    // From then on mem owns the bytes that the last frame points into.
    sr_bytes mem;
    size_t cap = 0;
    ASSERT_GT(in.read(sp.fd[1]), 0);
    ASSERT_EQ(in.next(&f), 1);
    // The second frame already lies in the same block behind the first, so giving the block away
    // now would take unread bytes with it.
    EXPECT_FALSE(in.trade(mem, cap)) << "a frame follows: the memory stays";
    ASSERT_EQ(in.next(&f), 1);
    ASSERT_TRUE(in.trade(mem, cap));
    EXPECT_NE(mem, nullptr);
    EXPECT_GT(cap, 0u);
    // The traded frame stays whole while the buffer reads on in other memory.
    auto c = frame_bytes(1, 1, 3, "third");
    sp.put(c.data(), c.size());
    sr_frame g;
    ASSERT_GT(in.read(sp.fd[1]), 0);
    ASSERT_EQ(in.next(&g), 1);
    EXPECT_EQ(std::string_view((const char *)g.payload, g.size), "third");
    EXPECT_EQ(std::string_view((const char *)f.payload, f.size), "second");
    // The payload pointer from before the trade must lie within the block received: the bytes were
    // not moved, and f stays usable as long as mem holds the block.
    EXPECT_GE((const uint8_t *)f.payload, mem.get());
    EXPECT_LE((const uint8_t *)f.payload + f.size, mem.get() + cap);
}

TEST(FrameBufferTest, LengthsOutsideTheirBoundsAreMalformed)
{
    // The length counts what follows the length field itself, and that is at least the 8 bytes of
    // service, operation and request id. So 7 is the highest value too low, and
    // SR_FRAME_MAX_LENGTH + 1 the lowest too high.
    const uint32_t bad_lengths[] = {0, 7, SR_FRAME_MAX_LENGTH + 1, 0xffffffffu};
    for (uint32_t len : bad_lengths) {
        socket_pair sp;
        // A complete header is sent, so that next() cannot answer 0 for lack of bytes and its -1
        // is about the length alone.
        uint8_t header[12] = {};
        memcpy(header, &len, 4);
        sp.put(header, sizeof(header));
        sr_frame_buffer in;
        sr_frame f;
        in.read(sp.fd[1]);
        EXPECT_EQ(in.next(&f), -1) << "length " << len;
    }
}

// A payload whose every byte tells where it is, so that a frame read into
// memory that held another shows any byte left over.
std::string patterned(size_t size, uint8_t seed)
{
    std::string s(size, '\0');
    // The factor 7 makes neighbours differ, but that part repeats every 256 bytes; the shift adds
    // one more for every 4096, so data a page off is noticed too. With seed 1, byte 0 is 1 and
    // byte 4096 is 2.
    for (size_t i = 0; i < size; i++)
        s[i] = (char)(seed + i * 7 + (i >> 12));
    return s;
}

uint64_t now_ms()
{
    // The monotonic clock does not jump when the wall time is set, so it serves for deadlines and
    // for the times handed to release_idle().
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

TEST(FrameBufferTest, MemoryFollowsTheBytesThatCameNotTheLengthAHeaderClaims)
{
    socket_pair sp;
    sr_frame_buffer in;
    std::vector<uint8_t> header(SR_FRAME_HEADER_SIZE, 0);
    // The claimed length has to stay within SR_FRAME_MAX_LENGTH, since the test wants next() to
    // keep answering 0, frame incomplete, and not -1.
    uint32_t len = 60u << 20;
    memcpy(header.data(), &len, 4);
    sp.put(header.data(), header.size());
    in.read(sp.fd[1]);
    std::string piece(100, 'x');
    sp.put(piece.data(), piece.size());
    in.read(sp.fd[1]);
    EXPECT_LE(in.capacity(), 2u * SR_READ_CHUNK) << "a 60 MB header alone";

    // As the bytes come, the buffer grows with them: it at most doubles, with
    // an eighth to spare.
    std::string chunk(SR_READ_CHUNK, 'y');
    size_t sent = header.size() + piece.size();
    sr_frame f;
    for (int i = 0; i < 48; i++) {
        // The same thread writes the chunk and then reads it, so a chunk must fit in the socket's
        // buffer or put() would block for good.
        sp.put(chunk.data(), chunk.size());
        sent += chunk.size();
        // One read may bring in part of the chunk. Reading until pending() has caught up with what
        // was sent makes the capacity comparable to a known number of bytes.
        while (in.pending() < sent)
            ASSERT_GT(in.read(sp.fd[1]), 0);
        // The factor 9/4 is a doubling with an eighth on top: 2 times 9/8. With 8 MB received, the
        // buffer may hold 18 MB and one chunk.
        EXPECT_LE(in.capacity(), sent * 9 / 4 + SR_READ_CHUNK) << sent << " bytes in";
        EXPECT_EQ(in.next(&f), 0);
    }
}

TEST(FrameBufferTest, BigFramesReuseTheBufferWhichGoesWhenOversizedOrIdle)
{
    socket_pair sp;
    // The same buffer serves all the passes below, and each expectation depends on the capacity
    // the passes before it left behind. Their order cannot be changed freely.
    sr_frame_buffer in;
    // Sends frames back to back from a thread (the socket holds less than a
    // batch) and reads until they are all out.
    auto pass = [&](std::vector<size_t> sizes) {
        std::vector<std::string> payloads;
        std::vector<uint8_t> bytes;
        for (size_t size : sizes) {
            // The seed depends on the position and the size, so frames of one pass differ in
            // content. For {100, 1 << 20, 10, 2 << 20} the seeds are 100, 1, 12 and 3.
            payloads.push_back(patterned(size, (uint8_t)(payloads.size() + size)));
            auto frame = frame_bytes(1, 2, 3, payloads.back());
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        std::thread writer([&] { sp.put(bytes.data(), bytes.size()); });
        sr_frame f;
        // Starts above zero so that the loop below goes in for its first read.
        long n = 1;
        for (const std::string &payload : payloads) {
            int r;
            // Goes on while no frame is complete and the last read either brought bytes or found
            // nothing yet (-2). At the end of the stream or on an error it stops with r at 0,
            // which fails the check below and does not spin.
            while ((r = in.next(&f)) == 0 && (n > 0 || n == -2)) {
                struct pollfd pfd = {sp.fd[1], POLLIN, 0};
                poll(&pfd, 1, 5000);
                n = in.read(sp.fd[1]);
            }
            EXPECT_EQ(r, 1) << payload.size() << " bytes";
            if (r != 1)
                break;
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both payloads, megabytes
            // of them, on a mismatch.
            EXPECT_TRUE(std::string_view((const char *)f.payload, f.size) == payload) << payload.size() << " bytes";
        }
        // The thread uses bytes by reference, so it has to end before this call returns.
        // Destroying a thread that was not joined would also terminate the program.
        writer.join();
    };
    pass({3 << 20});
    size_t kept = in.capacity();
    EXPECT_GE(kept, 3u << 20);
    pass({100});
    pass({2 << 20});  // fits what is kept
    EXPECT_EQ(in.capacity(), kept) << "the batch buffer is kept between frames of any size";
    pass({6 << 20});  // more than is kept: grows
    EXPECT_GE(in.capacity(), 6u << 20);
    kept = in.capacity();
    pass({(6 << 20) + 1000});  // a little bigger: fits what the growth left spare
    EXPECT_EQ(in.capacity(), kept);
    EXPECT_FALSE(in.release_idle(now_ms())) << "just used: kept";

    pass({SR_KEEP_MAX + 1000});  // beyond what is ever kept
    // The big buffer can go when the next frame is asked for, not sooner, because the last frame
    // handed out still points into it. This small pass gives that occasion.
    pass({100});
    EXPECT_LE(in.capacity(), SR_READ_CHUNK) << "an oversized buffer goes once its frame is done with";

    pass({3 << 20});
    EXPECT_FALSE(in.release_idle(now_ms()));
    // The time is an argument, so idleness is tested by naming a later moment rather than by
    // waiting for it.
    EXPECT_TRUE(in.release_idle(now_ms() + SR_KEEP_IDLE_MS + 1000));
    EXPECT_EQ(in.capacity(), 0u) << "idle: given back";
    // A small frame and a big one read together: the big one grows the
    // buffer behind what was handed out.
    pass({100, 1 << 20, 10, 2 << 20});
}

// --- Against platformd ------------------------------------------------------------

enum : uint16_t {
    TEST_SVC = 900,
    DEPARTURES_SVC = 902,
    OP_NOTIFY_THEN_REPLY = 1,  // {u32 n}: n notifications {u32 i}, then reply {u32 n}
    OP_NEVER = 2,              // never answered
    OP_SUM = 3,                // {u32 count, count x u64} -> {u64 sum}
    OP_ECHO = 4,               // {str} -> {str}
    OP_FLOOD = 5,              // {u64 peer, u32 n, u32 size}: n notifications of size bytes to peer
    // The operation number of the probe's notifications. Their payload starts with {u32 i},
    // counted from 1; those of a flood carry a {str} behind it, which the handlers here leave
    // unread.
    NOTIFY_SEQ = 0x100,
};

// A service that exercises the transport.
class probe_service : public sr_service {
public:
    // The id of the connection that came last. It belongs to the server's thread, so tests read it
    // through fx.call or fx.get, and they must do so before another client of this service
    // connects.
    uint64_t last_peer = 0;

    probe_service() : sr_service(TEST_SVC, "probe")
    {
        add_operation(OP_NOTIFY_THEN_REPLY, "notify_then_reply", [this](sr_request &req, sr_writer &reply) {
            uint32_t n = req.in.u32();
            if (!req.in.ok())
                return SR_ERR_PROTOCOL;
            // The notifications go out before the reply, so the client meets them while it still
            // waits in request() and has to put them aside. Several tests rest on this order.
            tell(req.peer.id, n);
            reply.u32(n);
            return (ekkono)0;
        });
        // Returning SR_REPLY_DEFERRED sends no reply now, and nothing here sends one later, so the
        // caller runs into its timeout.
        add_operation(OP_NEVER, "never", [](sr_request &, sr_writer &) { return SR_REPLY_DEFERRED; });
        add_operation(OP_SUM, "sum", [](sr_request &req, sr_writer &reply) {
            // count() answers 0 and fails the reader when the payload cannot hold that many items.
            // The loop is then skipped and the ok() below turns the failure into an error, so no
            // separate check of n is needed.
            uint32_t n = req.in.count(8);
            uint64_t sum = 0;
            for (uint32_t i = 0; i < n; i++)
                sum += req.in.u64();
            if (!req.in.ok())
                return SR_ERR_PROTOCOL;
            reply.u64(sum);
            return (ekkono)0;
        });
        add_operation(OP_ECHO, "echo", [](sr_request &req, sr_writer &reply) {
            std::string_view bytes = req.in.str();
            if (!req.in.ok())
                return SR_ERR_PROTOCOL;
            reply.str(bytes);
            return (ekkono)0;
        });
        add_operation(OP_FLOOD, "flood", [this](sr_request &req, sr_writer &) {
            // The target comes from the payload and need not be the sender. That lets one client
            // fill the output of another and still see its own request answered.
            uint64_t peer = req.in.u64();
            uint32_t n = req.in.u32();
            uint32_t size = req.in.u32();
            if (!req.in.ok())
                return SR_ERR_PROTOCOL;
            std::string filler(size, 'x');
            for (uint32_t i = 1; i <= n; i++) {
                sr_writer w;
                w.u32(i);
                w.str(filler);
                server().notify(peer, TEST_SVC, NOTIFY_SEQ, w);
            }
            return (ekkono)0;
        });
    }
    void client_connected(const sr_peer &peer) override { last_peer = peer.id; }
    // Has to run in the server's thread: the operation above already does, and tests go through
    // fx.call. With n at 0 nothing is sent, which gives tests a request that just answers.
    void tell(uint64_t peer, uint32_t n)
    {
        for (uint32_t i = 1; i <= n; i++) {
            sr_writer w;
            w.u32(i);
            server().notify(peer, TEST_SVC, NOTIFY_SEQ, w);
        }
    }
};

struct TransportTest : ::testing::Test {
    sr_platformd_fixture fx;
    // Numbers from the probe's notifications in the order the handler got them. The handler runs
    // in the test's thread, from dispatch() or the event loop, so no lock is needed.
    std::vector<uint32_t> seen;
    int downs = 0;

    // The options let a derived fixture start the server with other limits, as BoundsTest does.
    explicit TransportTest(sr_server_options options = {}) : fx(std::move(options)) {}

    void SetUp() override
    {
        // The server runs in its own thread, so the service is added there by way of fx.call.
        fx.call([&] { fx.server().add_service(std::make_unique<probe_service>()); });
    }
    // Opens a connection whose notifications and end are recorded in seen and downs. The handlers
    // refer to the fixture, so the connection must not outlive it. EXPECT is used because ASSERT
    // cannot return from a function with a value; on failure the result is null.
    std::shared_ptr<sr_connection> open_probe()
    {
        ekkono rc;
        auto conn = sr_connection::open(TEST_SVC, &rc);
        EXPECT_NE(conn, nullptr) << sr_strerror(rc);
        if (conn != nullptr) {
            conn->on_notification([this](uint16_t op, sr_reader &r) {
                EXPECT_EQ(op, NOTIFY_SEQ);
                seen.push_back(r.u32());
            });
            conn->on_down([this] { downs++; });
        }
        return conn;
    }
    // The lines are fetched in the server's thread and returned as a copy, which the test can
    // search while the server goes on logging.
    std::deque<std::string> log() { return fx.get([&] { return fx.server().log_lines(); }); }
    bool logged(const std::string &text)
    {
        for (const std::string &line : log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(TransportTest, NotificationsARequestCausesWaitForTheLoopAndComeOneEventEachInOrder)
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    auto conn = open_probe();
    ASSERT_EQ(conn->attach(evm), 0);

    sr_writer w;
    w.u32(3);
    sr_reply reply;
    ASSERT_EQ(conn->request(OP_NOTIFY_THEN_REPLY, w, &reply), 0u);
    EXPECT_EQ(reply.body.u32(), 3u);
    EXPECT_TRUE(seen.empty()) << "nothing is dispatched inside the request";
    // The three notifications came in ahead of the reply; request() took them off the socket and
    // queued them.
    EXPECT_EQ(conn->queued(), 3u);

    EXPECT_EQ(event_run_until_idle(evm, nullptr, nullptr), 3);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    // The connection is attached to the event manager, so it is let go first.
    conn.reset();
    event_destroy_manager(evm);
}

TEST_F(TransportTest, AControlCallsNotificationsAreOnTheSocketWhenTheCallReturns)
{
    auto conn = open_probe();
    fx.call([&] { fx.server().service<probe_service>()->tell(fx.server().service<probe_service>()->last_peer, 2); });
    // No waiting: the bytes must already be there.
    ASSERT_EQ(conn->poll(0), 0);
    conn->poll(0);
    conn->dispatch();
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
}

TEST_F(TransportTest, WithoutAnEventManagerPollAndDispatchDeliverInOrder)
{
    auto conn = open_probe();
    sr_writer w;
    w.u32(2);
    ASSERT_EQ(conn->request(OP_NOTIFY_THEN_REPLY, w), 0u);
    // dispatch() returns how many notifications it delivered: the two that request() had queued.
    // The later call returning 0 shows that none is delivered twice.
    EXPECT_EQ(conn->dispatch(), 2);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(conn->poll(0), 0);
    EXPECT_EQ(conn->dispatch(), 0);
}

TEST_F(TransportTest, AnUnansweredRequestTimesOutAndTheConnectionGoesDown)
{
    auto conn = open_probe();
    conn->set_timeout_ms(200);
    sr_writer w;
    // The timeout ends the connection and not just this request, and the down handler has run by
    // the time request() returns, with no event loop involved.
    EXPECT_EQ(conn->request(OP_NEVER, w), SR_ERR_TIMEOUT);
    EXPECT_FALSE(conn->is_open());
    EXPECT_EQ(downs, 1);
    // On a closed connection the request fails with another code, and the down handler is not
    // called a second time.
    EXPECT_EQ(conn->request(OP_NEVER, w), SR_ERR_CONN_CLOSED);
    EXPECT_EQ(downs, 1);
}

TEST_F(TransportTest, AGoneDaemonIsNoticedAndNoDaemonIsSaidSo)
{
    auto conn = open_probe();
    fx.stop();
    sr_writer w;
    w.u32(0);
    EXPECT_EQ(conn->request(OP_NOTIFY_THEN_REPLY, w), SR_ERR_CONN_CLOSED);
    EXPECT_EQ(downs, 1);
    // Set to a value other than the expected one, so the check below proves that open() filled it
    // in.
    ekkono rc = 0;
    EXPECT_EQ(sr_connection::open(TEST_SVC, &rc), nullptr);
    EXPECT_EQ(rc, SR_ERR_NO_PLATFORMD);
}

// A service told of a departure may close further connections: each one is
// forgotten in the same sweep, and its service is told of it once.
class departures_service : public sr_service {
public:
    std::vector<uint64_t> told;

    departures_service() : sr_service(DEPARTURES_SVC, "departures") {}
    void client_disconnected(const sr_peer &peer) override
    {
        // The id is recorded before any further closing, so the size is 1 for the first departure
        // and larger for those that follow. Just the first one therefore starts closing the rest.
        told.push_back(peer.id);
        if (told.size() == 1)
            for (const sr_peer *p : server().peers())
                if (p->service == DEPARTURES_SVC)
                    server().disconnect(p->id, nullptr);
    }
};

TEST_F(TransportTest, ADepartureThatClosesEveryOtherConnectionIsSweptWhole)
{
    fx.call([&] { fx.server().add_service(std::make_unique<departures_service>()); });
    constexpr size_t N = 20;
    std::vector<std::shared_ptr<sr_connection>> conns;
    for (size_t i = 0; i < N; i++) {
        ekkono rc;
        conns.push_back(sr_connection::open(DEPARTURES_SVC, &rc));
        ASSERT_NE(conns.back(), nullptr) << sr_strerror(rc);
    }
    std::vector<uint64_t> ids = fx.get([&] {
        std::vector<uint64_t> out;
        for (const sr_peer *p : fx.server().peers())
            out.push_back(p->id);
        return out;
    });
    ASSERT_EQ(ids.size(), N);

    // The middle one goes first, so connections remain on both sides of it in the list while the
    // sweep runs.
    fx.call([&] { fx.server().disconnect(ids[N / 2], nullptr); });
    std::vector<uint64_t> told = fx.get([&] { return fx.server().service<departures_service>()->told; });
    // Twenty entries for twenty connections, together with the comparison below, mean that none
    // was missed and none told twice.
    ASSERT_EQ(told.size(), N);
    EXPECT_EQ(told.front(), ids[N / 2]);
    // The order in which the others are told is left open, so the ids are sorted first. The
    // comparison holds because peers() is expected to list ids in ascending order.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, ids);
    EXPECT_EQ(fx.get([&] { return fx.server().peers().size(); }), 0u);
}

TEST_F(TransportTest, DownIsDeliveredThroughTheLoopAfterTheQueuedNotifications)
{
    event_manager_t *evm = event_create_manager(0, 0, 8);
    auto conn = open_probe();
    ASSERT_EQ(conn->attach(evm), 0);
    fx.call([&] { fx.server().service<probe_service>()->tell(fx.server().service<probe_service>()->last_peer, 2); });
    // Stopping the server before the loop has run puts the two notifications and the end of the
    // socket in wait together, so the order of delivery is what gets tested.
    fx.stop();
    event_run_until_idle(evm, nullptr, nullptr);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(conn->is_open());
    conn.reset();
    event_destroy_manager(evm);
}

// The product's connection pattern over the transport: the open handler
// connects and returns the socket; the socket's end is the connection's down
// notification; the handler is retried after the retry interval.
struct conn_pattern {
    TransportTest *test;
    // Keeps the connection alive while the event library works with nothing but the descriptor
    // that pattern_open returned.
    std::shared_ptr<sr_connection> conn;
    event_manager_t *evm;
    std::vector<std::string> events;
};

int pattern_open(void *cookie)
{
    auto *p = static_cast<conn_pattern *>(cookie);
    ekkono rc;
    p->conn = sr_connection::open(TEST_SVC, &rc);
    if (p->conn != nullptr)
        p->conn->on_notification([p](uint16_t, sr_reader &r) { p->test->seen.push_back(r.u32()); });
    if (p->conn == nullptr || p->conn->attach(p->evm) != 0) {
        p->events.push_back("open failed");
        return -1;
    }
    p->events.push_back("open");
    return p->conn->fd();
}

void pattern_notify(event_conn_t *, int code, void *cookie)
{
    auto *p = static_cast<conn_pattern *>(cookie);
    p->events.push_back(code == EVENT_CONN_UP ? "up" : code == EVENT_CONN_DOWN ? "down" : "other");
    // Letting go of the connection here means the next call of the open handler starts with none.
    if (code != EVENT_CONN_UP)
        p->conn.reset();  // unbind
}

TEST_F(TransportTest, AConnectionsSocketEndIsItsDownAndItIsOpenedAgainWhenPlatformdIsBack)
{
    // With a virtual clock the 60 second retry passes when event_advance says so, and the test
    // does not wait for it.
    sr_clock_use_virtual(1000000000000ull);
    conn_pattern p{this, nullptr, event_create_manager(0, 0, 8), {}};
    event_conn_t *ec = nullptr;
    ASSERT_EQ(event_conn_create(&ec, p.evm, pattern_open, &p, 2), 0);
    event_conn_notify(ec, EVENT_CONN_MASK_ALL, pattern_notify);
    event_conn_setretry(ec, 60, 1);
    event_conn_open(ec);
    event_run_until_idle(p.evm, nullptr, nullptr);
    EXPECT_EQ(p.events, (std::vector<std::string>{"open", "up"}));

    fx.call([&] { fx.server().service<probe_service>()->tell(fx.server().service<probe_service>()->last_peer, 1); });
    fx.stop();
    event_run_until_idle(p.evm, nullptr, nullptr);
    EXPECT_EQ(seen, std::vector<uint32_t>{1}) << "what came before the end is delivered";
    // Opened again at once, which fails while platformd is away.
    EXPECT_EQ(p.events, (std::vector<std::string>{"open", "up", "down", "open failed"}));

    event_advance(p.evm, 60000000000ull, nullptr, nullptr);
    // One more entry: advancing by 60000000000 ns, just the retry interval of 60 seconds, brings
    // one further attempt.
    EXPECT_EQ(p.events.size(), 5u);
    EXPECT_EQ(p.events.back(), "open failed");
    // platformd's return opens it without waiting for the interval.
    fx.restart();
    // The restarted server has to be given the probe service again. It is in place before the loop
    // runs, and no attempt to open can come in between, because the handlers run in this thread.
    fx.call([&] { fx.server().add_service(std::make_unique<probe_service>()); });
    event_run_until_idle(p.evm, nullptr, nullptr);
    EXPECT_EQ(p.events,
              (std::vector<std::string>{"open", "up", "down", "open failed", "open failed", "open", "up"}));

    // Taken apart from the user down: the event connection calls handlers that use p, the
    // connection is attached to the manager, and the manager goes last.
    event_conn_destroy(ec);
    p.conn.reset();
    event_destroy_manager(p.evm);
}

TEST_F(TransportTest, UnknownServiceOrOperationIsAnErrorReplyNotAClose)
{
    auto conn = open_probe();
    sr_writer w;
    sr_reply reply;
    // This form of request() names the service itself, so a connection opened for one service can
    // address another number.
    EXPECT_EQ(conn->request(77, 1, w, &reply), SR_ERR_UNKNOWN_SERVICE);
    EXPECT_EQ(conn->request(TEST_SVC, 99, w, &reply), SR_ERR_UNKNOWN_OPERATION);
    EXPECT_NE(reply.error_text().find("99"), std::string_view::npos);
    EXPECT_TRUE(conn->is_open());
}

TEST_F(TransportTest, ABatchCrossesAsOneFrameEachWay)
{
    auto conn = open_probe();
    const uint32_t n = 1000000;  // 8 MB: more than any socket buffer holds
    sr_writer w;
    // Room for the u32 count and one million items of 8 bytes, 8000004 bytes in all, so the writer
    // need not grow in the loop.
    w.reserve(4 + 8 * (size_t)n);
    w.u32(n);
    uint64_t want = 0;
    for (uint32_t i = 0; i < n; i++) {
        w.u64(i);
        // The sum of 0 to 999999 is 499999500000, too large for 32 bits, so a sum cut short on
        // either side would not match.
        want += i;
    }
    sr_reply reply;
    ASSERT_EQ(conn->request(OP_SUM, w, &reply), 0u);
    EXPECT_EQ(reply.body.u64(), want);
}

TEST_F(TransportTest, BatchesOfEverySizeInTurnCrossWhole)
{
    // Each side keeps its buffers from one batch to the next: a smaller
    // batch in a kept buffer, or a bigger one that outgrows it, must come
    // out as it went in.
    auto conn = open_probe();
    const size_t sizes[] = {3 << 20, 10, 2 << 20, 6 << 20, 0, 5 << 20};
    uint8_t seed = 0;
    for (size_t size : sizes) {
        // A new seed for each size makes the contents differ from round to round, so bytes left in
        // a kept buffer from an earlier batch cannot pass for new ones.
        std::string payload = patterned(size, ++seed);
        sr_writer w;
        w.str(payload);
        sr_reply reply;
        ASSERT_EQ(conn->request(OP_ECHO, w, &reply), 0u) << size;
        EXPECT_TRUE(reply.body.str() == payload) << size << " bytes came back changed";
    }
}

TEST_F(TransportTest, AMessageAboveTheBoundIsRefusedBeforeItLeaves)
{
    auto conn = open_probe();
    sr_writer w;
    // The frame length includes 8 bytes of header besides the payload. The largest payload is
    // therefore SR_FRAME_MAX_LENGTH - 8, and this one is a single byte more.
    std::vector<uint8_t> big(SR_FRAME_MAX_LENGTH - 8 + 1);
    w.raw(big.data(), big.size());
    EXPECT_EQ(conn->request(OP_SUM, w), SR_ERR_TOO_BIG);
    EXPECT_TRUE(conn->is_open()) << "nothing was sent, the connection is fine";
    // A valid request on the same connection shows that the refused one left no partial frame in
    // the stream. A count of 0 is the smallest request the operation accepts.
    sr_writer ok;
    ok.u32(0);
    EXPECT_EQ(conn->request(OP_SUM, ok), 0u);
}

TEST_F(TransportTest, FaultFaceFailsOnceNTimesAlwaysWithTheGivenCode)
{
    auto conn = open_probe();
    // Arms the fault for the next count calls of the operation, in the server's thread.
    auto arm = [&](int32_t count, ekkono code) {
        fx.call([&] { fx.server().service<probe_service>()->faults().arm(OP_NOTIFY_THEN_REPLY, count, code); });
    };
    auto call = [&] {
        sr_writer w;
        w.u32(1);
        return conn->request(OP_NOTIFY_THEN_REPLY, w);
    };
    arm(1, 0x43758400);
    EXPECT_EQ(call(), 0x43758400u);
    EXPECT_EQ(conn->queued(), 0u) << "a failed operation does not run";
    EXPECT_EQ(call(), 0u);
    // With a code of 0 the fault cannot pass for success: the caller gets SR_ERR_INJECTED in its
    // place, for two calls, and the third goes through.
    arm(2, 0);
    EXPECT_EQ(call(), SR_ERR_INJECTED);
    EXPECT_EQ(call(), SR_ERR_INJECTED);
    EXPECT_EQ(call(), 0u);
    arm(sr_fault_face::ALWAYS, 5);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(call(), 5u);
    // A count of 0 ends a fault armed with ALWAYS.
    arm(0, 0);
    EXPECT_EQ(call(), 0u);
}

// --- Malformed input closes the connection, and is logged -------------------------

struct raw_client {
    // Owned by the client and closed with it. A test may put another descriptor in its place,
    // provided it closes the old one.
    int fd = -1;
    explicit raw_client(const std::string &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        EXPECT_EQ(connect(fd, (struct sockaddr *)&addr, sizeof(addr)), 0);
    }
    ~raw_client() { close(fd); }
    void put(const std::vector<uint8_t> &bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    // Says hello with a name of its own; the hello's result code, or
    // SR_ERR_CONN_CLOSED when the server closed without answering.
    ekkono hello_as(uint16_t service, std::string_view name)
    {
        sr_writer w;
        sr_write(w, sr_hello_msg{service, name, (uint32_t)getpid()});
        const uint8_t *p = w.seal(SR_SVC_TRANSPORT, SR_OP_HELLO, 1);
        put(std::vector<uint8_t>(p, p + w.frame_size()));
        sr_frame_buffer in;
        sr_frame f;
        // Reads until the reply is complete, and gives up when nothing arrives for 5 seconds or
        // the stream ends, so a silent server cannot hang the test.
        while (in.next(&f) == 0) {
            struct pollfd pfd = {fd, POLLIN, 0};
            if (poll(&pfd, 1, 5000) != 1 || in.read(fd) <= 0)
                return SR_ERR_CONN_CLOSED;
        }
        sr_reader r = f.reader();
        return r.u32();
    }
    void hello(uint16_t service)
    {
        sr_writer w;
        sr_write(w, sr_hello_msg{service, "raw", (uint32_t)getpid()});
        const uint8_t *p = w.seal(SR_SVC_TRANSPORT, SR_OP_HELLO, 1);
        put(std::vector<uint8_t>(p, p + w.frame_size()));
        // The reply is a header of 12 bytes and a result code of 4. Reading just these 16 leaves
        // the stream at a frame boundary for what the test does next.
        std::vector<uint8_t> reply(16);
        ASSERT_EQ(read(fd, reply.data(), reply.size()), 16) << "hello answered";
    }
    // True when the server closed the connection (after any data it sent).
    bool closed()
    {
        // The receive timeout makes read() return -1 if the server keeps the connection open, so
        // the answer is false after 5 quiet seconds rather than a test that hangs.
        struct timeval tv = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char buf[256];
        ssize_t n;
        // Data sent before the end is thrown away, since a read returns 0 only after what was
        // still queued has been taken.
        while ((n = read(fd, buf, sizeof(buf))) > 0) {
        }
        return n == 0;
    }
};

std::vector<uint8_t> header_only(uint32_t length)
{
    std::vector<uint8_t> b(12, 0);
    memcpy(b.data(), &length, 4);
    return b;
}

TEST_F(TransportTest, MalformedFramesCloseTheConnectionAndAreLogged)
{
    struct bad_case {
        const char *what;
        bool hello_first;
        std::vector<uint8_t> bytes;
        const char *logged;
    };
    sr_writer short_set;  // a set request whose second string is cut off
    sr_write(short_set, sr_control_set_msg{"node_id", std::string(50, '1')});
    // Done before seal(), so the length in the header is right and the frame itself is well
    // formed. The fault lies in the payload: the string says 50 bytes and 40 are there.
    short_set.truncate(short_set.payload_size() - 10);
    const uint8_t *p = short_set.seal(SR_SVC_CONTROL, SR_CONTROL_OP_SET, 5);
    std::vector<uint8_t> short_set_bytes(p, p + short_set.frame_size());

    const bad_case cases[] = {
        {"length below the header", true, header_only(3), "malformed frame"},
        {"length above the maximum", true, header_only(SR_FRAME_MAX_LENGTH + 1), "malformed frame"},
        {"payload shorter than its fields", true, short_set_bytes, "malformed frame (service 1 operation 32769)"},
        {"no hello first", false, frame_bytes(SR_SVC_CONTROL, SR_CONTROL_OP_GET, 1, std::string(4, '\0')),
         "malformed hello"},
    };
    for (const bad_case &c : cases) {
        // Each case needs a connection of its own, because the server closes it at the end of the
        // case.
        raw_client raw(fx.server().socket_path());
        if (c.hello_first)
            raw.hello(SR_SVC_CONTROL);
        raw.put(c.bytes);
        EXPECT_TRUE(raw.closed()) << c.what;
        EXPECT_TRUE(logged(c.logged)) << c.what;
    }
    // The daemon still serves everyone else.
    auto conn = open_probe();
    sr_writer w;
    w.u32(0);
    EXPECT_EQ(conn->request(OP_NOTIFY_THEN_REPLY, w), 0u);
}

TEST_F(TransportTest, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Let another user reach the socket so that only the credential check
    // stands in its way.
    chmod(fx.rundir().c_str(), 0711);
    chmod(fx.server().socket_path().c_str(), 0666);
    sr_writer w;
    sr_write(w, sr_hello_msg{TEST_SVC, "intruder", 0});
    const uint8_t *p = w.seal(SR_SVC_TRANSPORT, SR_OP_HELLO, 1);
    // The hello and the path are made ready before the fork, so that the child need not allocate
    // memory: another thread might have held the allocator's lock at that moment.
    std::vector<uint8_t> hello(p, p + w.frame_size());
    std::string path = fx.server().socket_path();

    pid_t child = fork();
    if (child == 0) {
        // Only system calls here: the parent has other threads.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // One more than the size, to take the terminating zero along.
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0)
            _exit(4);
        // The server may close before the hello is even sent.
        (void)!send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        char buf[64];
        _exit(read(fd, buf, sizeof(buf)) <= 0 ? 0 : 5);  // closed without an answer
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child was not killed by a signal, so this is
    // checked first.
    ASSERT_TRUE(WIFEXITED(status));
    // The number tells how far the child came: 3 when it could not change its user, 4 when it
    // could not connect, 5 when the server answered, 0 when it was closed without an answer.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(logged("refused a connection from uid 65534"));
}

// --- Clients that do not read, do not finish, or never start ----------------------

uint64_t last_probe_peer(sr_platformd_fixture &fx)
{
    return fx.get([&] { return fx.server().service<probe_service>()->last_peer; });
}

// The payload alone, without a frame header: peer, number of notifications and size of the filler
// in each, in the order the operation reads them.
std::vector<uint8_t> flood_request(uint64_t peer, uint32_t n, uint32_t size)
{
    sr_writer w;
    w.u64(peer);
    w.u32(n);
    w.u32(size);
    return std::vector<uint8_t>(w.payload(), w.payload() + w.payload_size());
}

ekkono ask_flood(sr_connection &conn, uint64_t peer, uint32_t n, uint32_t size)
{
    auto bytes = flood_request(peer, n, size);
    sr_writer w;
    w.raw(bytes.data(), bytes.size());
    return conn.request(OP_FLOOD, w);
}

TEST_F(TransportTest, AClientThatStopsReadingDelaysNobodyAndLosesNothing)
{
    auto other = open_probe();
    ekkono rc;
    auto stuck = sr_connection::open(TEST_SVC, &rc);
    ASSERT_NE(stuck, nullptr);
    // Taken right after the second connection was opened, so it is the id of the stuck client and
    // not of the other.
    uint64_t stuck_peer = last_probe_peer(fx);

    // 16 MB for a client that reads nothing: far more than its socket holds.
    other->set_timeout_ms(3000);
    ASSERT_EQ(ask_flood(*other, stuck_peer, 256, 64 << 10), 0u) << "answered while the stuck client reads nothing";
    sr_writer w;
    w.u32(1);
    EXPECT_EQ(other->request(OP_NOTIFY_THEN_REPLY, w), 0u);

    // When it reads at last, everything is there, in order.
    std::vector<uint32_t> got;
    // The handler can be set this late because the stuck connection has been neither polled nor
    // dispatched so far.
    stuck->on_notification([&](uint16_t, sr_reader &r) { got.push_back(r.u32()); });
    // The loop ends at 20 seconds even if some notifications are missing, and the count below then
    // reports the loss.
    uint64_t give_up = now_ms() + 20000;
    while (got.size() < 256 && now_ms() < give_up && stuck->poll(1000) == 0)
        stuck->dispatch();
    ASSERT_EQ(got.size(), 256u);
    for (uint32_t i = 0; i < got.size(); i++)
        ASSERT_EQ(got[i], i + 1);
    EXPECT_TRUE(stuck->is_open());
}

struct BoundsTest : TransportTest {
    // Static because it is called to build the argument of the base class constructor, before the
    // object exists.
    static sr_server_options small_bounds()
    {
        sr_server_options o;
        // 1 MB of output for one client and times of 200 ms are small enough for the tests to pass
        // them quickly.
        o.output_max = 1 << 20;
        o.hello_timeout_ms = 200;
        o.frame_timeout_ms = 200;
        return o;
    }
    BoundsTest() : TransportTest(small_bounds()) {}
};

TEST_F(BoundsTest, AClientWhoseOutputPassesTheBoundIsClosedAndLogged)
{
    auto other = open_probe();
    // A raw client reads nothing by itself once its hello is answered, so the flood piles up in
    // the server.
    raw_client stuck(fx.server().socket_path());
    stuck.hello(TEST_SVC);
    uint64_t stuck_peer = last_probe_peer(fx);

    // What the socket cannot take is 16 MB, far above the 1 MB of output_max. The request is still
    // answered with 0, since the limit hits the target and not the one who asked.
    ASSERT_EQ(ask_flood(*other, stuck_peer, 384, 64 << 10), 0u);  // 24 MB: the socket holds 8
    EXPECT_TRUE(stuck.closed()) << "what the socket held, then the end";
    EXPECT_TRUE(logged("closed the connection of raw[")) << "the log names the client";
    EXPECT_TRUE(logged("it stopped reading"));
    sr_writer w;
    w.u32(2);
    EXPECT_EQ(other->request(OP_NOTIFY_THEN_REPLY, w), 0u);
}

TEST_F(BoundsTest, SilentAndHalfSentConnectionsAreClosedButAnIdleProcessIsKept)
{
    auto idle = open_probe();
    raw_client silent(fx.server().socket_path());
    raw_client half_header(fx.server().socket_path());
    half_header.hello(TEST_SVC);
    // Three of the four bytes of the length field: not even the size of the frame is known yet.
    half_header.put(std::vector<uint8_t>{20, 0, 0});
    raw_client half_payload(fx.server().socket_path());
    half_payload.hello(TEST_SVC);
    auto frame = frame_bytes(TEST_SVC, OP_ECHO, 7, std::string(100, 'z'));
    // The frame has 12 bytes of header and 100 of payload. Cut to 50, its header is complete and
    // 38 bytes of payload follow.
    frame.resize(50);
    half_payload.put(frame);

    EXPECT_TRUE(silent.closed());
    EXPECT_TRUE(half_header.closed());
    EXPECT_TRUE(half_payload.closed());
    EXPECT_TRUE(logged("no hello within 200 ms"));
    EXPECT_TRUE(logged("a frame left unfinished for 200 ms"));

    // Many times the limits later, a process that said hello and then
    // nothing is still served.
    usleep(600 * 1000);
    // The idle client said its hello and has no frame begun, so neither limit applies to it
    // however long it stays quiet.
    sr_writer w;
    w.u32(1);
    EXPECT_EQ(idle->request(OP_NOTIFY_THEN_REPLY, w), 0u);
    EXPECT_EQ(downs, 0);
}

TEST_F(TransportTest, HelloNamesMustBeGivenAndBoundedAndAreLoggedEscaped)
{
    struct name_case {
        const char *what;
        std::string name;
        ekkono result;
    };
    const name_case cases[] = {
        {"empty", "", SR_ERR_BAD_NAME},
        {"longest", std::string(SR_PROCESS_NAME_MAX, 'n'), 0},
        {"one byte too long", std::string(SR_PROCESS_NAME_MAX + 1, 'n'), SR_ERR_BAD_NAME},
        {"4 kB", std::string(4096, 'n'), SR_ERR_BAD_NAME},
        {"control characters", "evil\n\x1b[2Jname", 0},
    };
    for (const name_case &c : cases) {
        raw_client raw(fx.server().socket_path());
        // A refused name is answered with its code and not met with a silent close. Control
        // characters are accepted in a name, as escaping is left to the log.
        EXPECT_EQ(raw.hello_as(SR_SVC_CONTROL, c.name), c.result) << c.what;
    }
    // What a process with such a name is told.
    sr_process_set_name(std::string(4096, 'n').c_str());
    ekkono rc = 0;
    EXPECT_EQ(sr_connection::open(TEST_SVC, &rc), nullptr);
    // The name belongs to the whole process, so it is reset before later connections are opened
    // under it.
    sr_process_set_name(nullptr);
    EXPECT_EQ(rc, SR_ERR_BAD_NAME);
    EXPECT_STREQ(sr_strerror(rc), "process name empty or longer than 255 bytes");

    // A log line from the process with the odd name, with odd text.
    raw_client raw(fx.server().socket_path());
    ASSERT_EQ(raw.hello_as(SR_SVC_CONTROL, "evil\n\x1b[2Jname"), 0u);
    sr_writer w;
    // The text holds a newline followed by something that looks like a log entry of its own.
    // Written as it is, it would appear as a second line; escaped as \x0a it stays inside the
    // first.
    sr_write(w, sr_control_log_msg{6, "tag\x07", "line one\nforged[1] err: line two\r"});
    const uint8_t *p = w.seal(SR_SVC_CONTROL, SR_CONTROL_OP_LOG, 0);
    raw.put(std::vector<uint8_t>(p, p + w.frame_size()));
    bool found = false;
    // The log message is sent without waiting for an answer, so the line may appear a little
    // later. The test looks up to 100 times, 10 ms apart, about one second.
    for (int i = 0; i < 100 && !found; i++) {
        for (const std::string &line : log()) {
            // Checks the whole log, so lines about the names used earlier in this test are covered
            // as well.
            for (char ch : line)
                EXPECT_FALSE((unsigned char)ch < 0x20 || ch == 0x7f) << "raw control character in: " << line;
            found = found || line == "tag\\x07[" + std::to_string(getpid()) +
                                         "] info: line one\\x0aforged[1] err: line two\\x0d";
        }
        if (!found)
            usleep(10000);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(logged("closed the connection of pid[")) << "the refused names are logged too";
}

// The highest descriptor number the process holds.
int highest_fd()
{
    // Begins at the standard descriptors. The directory opened for the scan is listed too, so the
    // result may be that descriptor, closed again on return; for its use as a lower limit to stay
    // above, this does no harm.
    int high = 2;
    DIR *d = opendir("/proc/self/fd");
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            high = std::max(high, atoi(e->d_name));
    closedir(d);
    return high;
}

uint64_t cpu_ns()
{
    struct timespec ts;
    // This clock adds up the time of all threads in the process, which is how the server's thread
    // can be measured from the test's.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

TEST_F(TransportTest, WithoutDescriptorsTheServerBacksOffLogsAndAcceptsLater)
{
    // Every descriptor the process may have is taken, then one client
    // connects: the server cannot accept it.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. The limit is
    // one above the highest number allowed: with 10 in use it becomes 18, and 11 to 17 are left.
    low.rlim_cur = (rlim_t)highest_fd() + 8;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Opens sockets until that fails, which also fills gaps among the lower numbers.
    for (int fd; (fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0;)
        taken.push_back(fd);
    ASSERT_GE(taken.size(), 1u);
    // Connecting needs a socket that exists already, so one of those taken becomes the client. The
    // server still finds no free descriptor for its side.
    int pending = taken.back();
    taken.pop_back();
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", fx.server().socket_path().c_str());
    // The connect succeeds although the server cannot accept: the kernel completes it and keeps it
    // in the listening socket's queue.
    ASSERT_EQ(connect(pending, (struct sockaddr *)&addr, sizeof(addr)), 0);

    // The test thread sleeps: whatever CPU the process uses is the server's.
    // (Nothing else runs meanwhile: without a free descriptor the sanitizers
    // cannot check memory either.)
    uint64_t before = cpu_ns();
    usleep(500 * 1000);
    uint64_t used = cpu_ns() - before;

    // The descriptors and the limit are given back before anything is checked, since the checks
    // and the server need descriptors again.
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    // Half of one processor over the 500 ms slept. A loop that retried accept without a pause
    // would use nearly all of it.
    EXPECT_LT(used, 250u * 1000 * 1000) << "the server spins while it cannot accept";
    EXPECT_TRUE(logged("cannot accept connections: Too many open files"));

    // Once descriptors are back, the waiting client is served.
    raw_client waiting(fx.server().socket_path());
    // The connection the constructor made is replaced by the one that waited through the shortage,
    // so the hello goes out on that one. The destructor then closes pending.
    close(waiting.fd);
    waiting.fd = pending;
    struct timeval tv = {10, 0};
    setsockopt(pending, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(waiting.hello_as(TEST_SVC, "late"), 0u);
    EXPECT_TRUE(logged("accepting connections again"));
}

}  // namespace
