// The platform transport: how a process and platformd talk.
//
// platformd listens on $SR_RUNDIR/platform.sock. A process opens one stream
// socket per service connection and says hello first (service id, process
// name, pid). After that both sides exchange frames:
//
//     u32 length | u16 service | u16 operation | u32 request id | payload
//
// `length` counts the bytes after the length word (8 + payload), little-endian
// like every integer on the socket. A frame with a request id asks for exactly
// one reply carrying the same id; id 0 is a notification, answered by nothing.
// A reply's payload starts with the u32 result code of the operation, then
// the operation's own fields (on failure, optionally a text saying why).
//
// Payloads are written field by field with sr_writer and read back with
// sr_reader; every read is bounds-checked and a short or oversized frame is a
// protocol error that closes the connection.
//
// sr_connection is the client side: a blocking request with a timeout, during
// which arriving notifications are queued; they are dispatched later, from
// the event manager's loop (or by dispatch() in programs without one), in
// arrival order.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "ekko.h"
#include "event_manager.h"
#include "sr_codec.h"
#include "sr_errors.h"
#include "sr_service_ids.h"
#include "sr_wire.h"

// --- Frames -----------------------------------------------------------------------

// The socket's path: $SR_RUNDIR/platform.sock.
std::string sr_platform_socket_path();

// Identity a process gives in its hello: the name given to yq_openlog, else
// the program's short name. platformd refuses a hello whose name is empty or
// longer than SR_PROCESS_NAME_MAX bytes (SR_ERR_BAD_NAME).
enum : uint32_t { SR_PROCESS_NAME_MAX = 255 };
const char *sr_process_name();
void sr_process_set_name(const char *name);

// Text made safe for a log line or a terminal: control characters are
// written as \xNN.
std::string sr_escape_controls(std::string_view text);

// Operations of the transport itself (service SR_SVC_TRANSPORT).
enum : uint16_t { SR_OP_HELLO = 1 };

// The hello that opens every connection (a request; its reply carries only
// the result): the service the connection is for and who speaks.
struct sr_hello_msg {
    uint16_t service = 0;
    std::string_view name;  // the process name
    uint32_t pid = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.service, m.name, m.pid); }
    bool operator==(const sr_hello_msg &) const = default;
};

// --- Frame reassembly ----------------------------------------------------------------
struct sr_frame {
    uint16_t service;
    uint16_t operation;
    uint32_t request_id;
    const uint8_t *payload;
    uint32_t size;

    sr_reader reader() const { return sr_reader(payload, size); }
};

// Memory a connection keeps from one big message to the next, so that a
// stream of batches does not touch fresh memory for each (a page fault costs
// as much as copying several pages): up to SR_KEEP_MAX bytes, given back once
// nothing bigger than a read's worth (SR_READ_CHUNK) was needed for
// SR_KEEP_IDLE_MS. A buffer grown beyond SR_KEEP_MAX for one message gives
// its memory back as soon as that message is done with.
enum : uint32_t {
    SR_READ_CHUNK = 64u << 10,
    SR_KEEP_MAX = 32u << 20,
    SR_KEEP_IDLE_MS = 30000,
};

// Memory of frame buffers and replies: from malloc, so that a buffer grows
// by realloc (a large one is moved by remapping its pages, not copied, and
// only the bytes that arrive are ever touched).
struct sr_free_bytes {
    void operator()(uint8_t *p) const { free(p); }
};
using sr_bytes = std::unique_ptr<uint8_t[], sr_free_bytes>;

// Bytes read from a socket, cut into frames. A frame handed out by next()
// stays valid until the next read(). The buffer grows with what arrives, at
// most doubling what it holds of a frame at each read, so a header that
// announces a big frame costs nothing until its bytes come. It keeps its
// memory as said above: read() gives it back when it finds the buffer empty
// and the memory due to go; release_idle() does the same for a buffer that no
// read comes to.
class sr_frame_buffer {
public:
    sr_frame_buffer() = default;
    sr_frame_buffer(const sr_frame_buffer &) = delete;
    sr_frame_buffer &operator=(const sr_frame_buffer &) = delete;

    // One non-blocking read. Returns the bytes read (> 0), 0 at end of file,
    // -1 on a socket error (errno set), -2 when nothing is there yet.
    long read(int fd);
    // 1: a frame is in *out; 0: not complete yet; -1: malformed (bad length).
    int next(sr_frame *out);
    // Bytes received and not yet handed out.
    size_t pending() const { return tail_ - head_; }
    // Bytes of memory held.
    size_t capacity() const { return cap_; }
    // Gives the memory back if the buffer is empty and its memory is due to
    // go at `now_ms` (monotonic clock). True when it holds none above a
    // read's worth afterwards.
    bool release_idle(uint64_t now_ms);
    // When the frame last handed out is all the buffer holds, trades the
    // buffer's memory for `mem` (read into from now on; it may be none):
    // that frame then lies, where it was, in what `mem` holds, and a big
    // frame changes hands without a copy. False, and nothing done, when
    // more bytes follow it.
    bool trade(sr_bytes &mem, size_t &mem_cap);

private:
    // At least `least` bytes free after the data; when it must grow, `grow`.
    void make_room(size_t least, size_t grow);

    sr_bytes buf_;
    size_t cap_ = 0;
    size_t head_ = 0;
    size_t tail_ = 0;
    uint64_t used_big_ms_ = 0;  // when room above a read's worth was last needed
};

// --- Client connection ----------------------------------------------------------------
struct sr_reply {
    ekkono result = 0;
    sr_reader body;  // the fields after the result code
    // The text a failed operation sent with its code, if any.
    std::string_view error_text() const;
};

class sr_connection : public std::enable_shared_from_this<sr_connection> {
public:
    // A notification: its operation and a reader over its payload.
    using notify_fn = std::function<void(uint16_t operation, sr_reader &payload)>;
    using down_fn = std::function<void()>;

    // Connects to platformd and says hello for `service`. Null on failure,
    // with the reason in *result (SR_ERR_NO_PLATFORMD when nobody listens).
    static std::shared_ptr<sr_connection> open(uint16_t service, ekkono *result);
    ~sr_connection();
    sr_connection(const sr_connection &) = delete;
    sr_connection &operator=(const sr_connection &) = delete;

    // Sends a request and waits for its reply; notifications arriving
    // meanwhile are queued. The reply's body stays valid until the next
    // request on this connection. Returns the reply's result, or a transport
    // code (SR_ERR_TIMEOUT, SR_ERR_CONN_CLOSED, ...); after a transport
    // failure the connection is down.
    ekkono request(uint16_t operation, sr_writer &payload, sr_reply *reply = nullptr);
    ekkono request(uint16_t service, uint16_t operation, sr_writer &payload, sr_reply *reply);
    // The two halves of a request: the send, whose id goes to *id, and the
    // wait for its reply, which may come later. Between them the caller may
    // work, but makes no other request on this connection; a reply that the
    // event manager reads meanwhile is kept for the wait.
    ekkono send_request(uint16_t operation, sr_writer &payload, uint32_t *id);
    ekkono wait_reply(uint32_t id, sr_reply *reply);
    // A one-way message (request id 0).
    ekkono send(uint16_t operation, sr_writer &payload);
    // Takes the memory of the last reply: its body stays where it is, valid
    // for as long as the caller holds the memory, and the next reply goes to
    // memory of its own. Null when there is no reply.
    sr_bytes take_reply();

    void set_timeout_ms(int ms) { timeout_ms_ = ms; }
    static void set_default_timeout_ms(int ms);
    static int default_timeout_ms();

    void on_notification(notify_fn fn) { notify_ = std::move(fn); }
    // Called once when the connection goes down (end of file, error, timeout).
    void on_down(down_fn fn) { down_ = std::move(fn); }

    // Lets the event manager watch the socket: notifications are then
    // dispatched from its loop, one per event. Returns 0 or -1.
    int attach(event_manager_t *evm);
    void detach();
    event_manager_t *attached() const { return evm_; }

    // Without an event manager: waits up to timeout_ms for data and queues
    // what arrives (0 or -1 when the connection is down), and dispatches the
    // queued notifications in order (returns how many ran).
    int poll(int timeout_ms);
    int dispatch();
    size_t queued() const { return queue_.size(); }

    int fd() const { return fd_; }
    uint16_t service() const { return service_; }
    bool is_open() const { return fd_ >= 0 && !dead_; }
    // Closes the socket (unwatching it first). Safe from a notification handler.
    void close();

private:
    struct notification {
        uint16_t operation;
        std::vector<uint8_t> payload;
    };
    sr_connection(int fd, uint16_t service);
    static int on_readable(event_manager_t *evm, int fd, void *ctx);
    static void on_evm_destroyed(event_manager_t *evm, void *ctx);
    void unwatch();
    int handle_readable();
    ekkono send_frame(sr_writer &payload, uint16_t service, uint16_t operation, uint32_t id);
    ekkono send_request(uint16_t service, uint16_t operation, sr_writer &payload, uint32_t *id);
    // Moves complete frames from the buffer into the queue; a reply whose id
    // is `want` is kept as the reply instead. -1 on a protocol error.
    int collect_frames(uint32_t want, bool *got_reply, ekkono *result);
    void keep_reply(const sr_frame &f);
    bool dispatch_one();
    void go_down();
    void tell_down();

    int fd_;
    uint16_t service_;
    bool dead_ = false;
    bool down_told_ = false;
    uint32_t next_id_ = 1;
    // The request sent and not yet waited for (0: none), and its reply if
    // it has come.
    uint32_t awaited_ = 0;
    bool awaited_got_ = false;
    ekkono awaited_result_ = 0;
    int timeout_ms_;
    event_manager_t *evm_ = nullptr;
    sr_frame_buffer in_;
    std::deque<notification> queue_;
    // The last reply's payload, in reply_mem_: copied there, or there with
    // the memory the frame buffer traded for it.
    sr_bytes reply_mem_;
    size_t reply_cap_ = 0;
    const uint8_t *reply_data_ = nullptr;
    size_t reply_size_ = 0;
    uint64_t reply_big_ms_ = 0;  // when a reply above a read's worth last came
    notify_fn notify_;
    down_fn down_;
};

// True on the thread that runs platformd's server: client libraries used
// there must not connect to the server they run in (it could not answer).
bool sr_transport_is_server_thread();
void sr_transport_set_server_thread(bool on);
