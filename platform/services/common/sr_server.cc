// platformd's server loop, connections and dispatch.
#include "common/sr_server.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sr_paths.h"

namespace {

// Serves framed requests on a Unix stream socket from one epoll loop. Bytes pass from
// handle_readable() through handle_frame() to handle_hello() until a connection is serving and to
// dispatch() from then on, which runs a service's handler; output leaves through write_frame() and
// queue_output(), and what the socket does not take waits for flush_output(). drop() only marks a
// connection; sweep(), run after each event, timer and call, closes it and tells its service. Once
// the loop runs, its thread works on connections and timers without a lock, and other threads
// enter through call() and stop(). listen() must succeed before run().
constexpr int SOCKET_BUFFER_BYTES = 4 << 20;
constexpr size_t MAX_LOG_LINE = 1024;

// The mask keeps any value inside the table of eight: 3 gives "err", and so does 11, since 11 & 7
// is 3.
const char *priority_name(int priority)
{
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return names[priority & 7];
}

}  // namespace

// The connection lifecycle drawn in sr_server.h.
enum sr_conn_state { SR_CONN_HELLO, SR_CONN_SERVING, SR_CONN_DROPPED };

// A chunk of output waiting for the socket: a copy of what a frame left, or
// the writer of a handed-over reply itself.
struct out_chunk {
    // Either `copy` or `frame` owns the bytes `data` points at. Chunks are built in place in the
    // deque and not moved afterwards, so the pointer holds until the chunk is popped.
    std::vector<uint8_t> copy;
    sr_writer frame;
    const uint8_t *data = nullptr;
    size_t size = 0;
};

// One connection. The object outlives drop() and is destroyed in sweep(), so code further up the
// stack may go on using its reference after a write has dropped the connection.
struct sr_server::client {
    int fd;
    sr_conn_state state = SR_CONN_HELLO;
    sr_peer peer;
    sr_frame_buffer in;
    uint64_t hello_deadline_ms = 0;
    uint64_t frame_deadline_ms = 0;  // nonzero while a frame is half in
    // Output waiting for the socket: whole chunks, the first one written
    // from out_head on.
    std::deque<out_chunk> out;
    // Bytes of the front chunk already sent; back to 0 whenever that chunk is popped.
    size_t out_head = 0;
    // Unsent bytes over all chunks, held against options_.output_max.
    size_t out_bytes = 0;
    bool watching_out = false;
    bool service_told = false;  // client_connected() ran: client_disconnected() is due

    bool serving() const { return state == SR_CONN_SERVING; }
    bool dropped() const { return state == SR_CONN_DROPPED; }
};

// A descriptor that could not be made is not reported here; listen() looks at both and returns
// SR_ERR_NO_MEMORY.
sr_server::sr_server(sr_server_options options) : options_(std::move(options))
{
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ >= 0 && wake_fd_ >= 0) {
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = wake_fd_;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    }
}

// Services are not told of connections closed here; run() does that on its way out. The path is
// unlinked only while the listening socket is still held: run() sets listen_fd_ to -1 after its
// own unlink, so a socket another server has put there since stays.
sr_server::~sr_server()
{
    for (auto &[id, c] : clients_)
        if (c->fd >= 0)
            close(c->fd);
    clients_.clear();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        unlink(path_.c_str());
    }
    if (epoll_fd_ >= 0)
        close(epoll_fd_);
    if (wake_fd_ >= 0)
        close(wake_fd_);
}

// --- Services ------------------------------------------------------------------

void sr_server::add_service(std::unique_ptr<sr_service> service)
{
    service->set_server(this);
    services_.push_back(std::move(service));
}

void sr_server::add_all_services()
{
// Each SR_SERVICE line of services.def becomes one add_service() call, so the order of that list
// is the order in which listen() starts the services.
#define SR_SERVICE(name) add_service(sr_service_make_##name());
#include "services.def"
#undef SR_SERVICE
}

sr_service *sr_server::find_service(uint16_t id) const
{
    for (auto &s : services_)
        if (s->id() == id)
            return s.get();
    return nullptr;
}

sr_service *sr_server::find_service(std::string_view name) const
{
    for (auto &s : services_)
        if (s->name() == name)
            return s.get();
    return nullptr;
}

// --- Log -------------------------------------------------------------------------

void sr_server::add_stop_point(std::string_view name)
{
    if (std::find(stop_points_.begin(), stop_points_.end(), name) == stop_points_.end())
        stop_points_.emplace_back(name);
}

// The stop fires on the count-th pass: with 3, two passes go through and the third stops. 0
// disarms, and a name that was not added is refused.
ekkono sr_server::arm_stop_point(std::string_view name, uint16_t count)
{
    if (std::find(stop_points_.begin(), stop_points_.end(), name) == stop_points_.end())
        return SR_ERR_NOT_FOUND;
    if (count == 0)
        armed_stops_.erase(std::string(name));
    else
        armed_stops_[std::string(name)] = count;
    return 0;
}

void sr_server::stop_point(std::string_view name)
{
    auto it = armed_stops_.find(name);
    if (it == armed_stops_.end() || --it->second != 0)
        return;
    // Disarmed before the hook runs, so that a hook which arms the same point again is not undone.
    armed_stops_.erase(it);
    if (options_.on_stop_point) {
        options_.on_stop_point(name);
        return;
    }
    // SIGKILL leaves no chance to flush stdio or run destructors, so the line goes straight to the
    // descriptor first.
    std::string line = "platformd: stopped at " + std::string(name) + " on demand\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    kill(getpid(), SIGKILL);
}

void sr_server::log(int priority, std::string_view ident, uint32_t pid, std::string_view text, bool echo)
{
    // Names and texts come from clients: control characters are escaped, so
    // that nothing forges a further entry or drives a terminal.
    std::string line = sr_escape_controls(ident);
    line += '[';
    line += std::to_string(pid);
    line += "] ";
    line += priority_name(priority);
    line += ": ";
    line += sr_escape_controls(text);
    // The limit covers the finished line, with its prefix and with the escapes already expanded.
    if (line.size() > MAX_LOG_LINE)
        line.resize(MAX_LOG_LINE);
    if (echo && options_.log_to_stderr)
        fprintf(stderr, "%s\n", line.c_str());
    log_.push_back(std::move(line));
    while (log_.size() > options_.log_lines)
        log_.pop_front();
}

// --- Listening -------------------------------------------------------------------

// The run directory must be ours and closed to everyone else: the socket in
// it is the whole of the platform's access control.
static bool run_dir_is_private(const std::string &socket_path)
{
    // dirname() may write into its argument, hence the copy.
    std::string copy = socket_path;
    std::string dir = dirname(copy.data());
    std::string why;
    if (!sr_private_dir(dir, false, "run directory", &why)) {
        fprintf(stderr, "platformd: %s\n", why.c_str());
        return false;
    }
    return true;
}

// Whether a live platformd answers on the path.
static bool socket_answers(const struct sockaddr_un &addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The socket file of a server that died refuses the connection, so it does not count as
    // running and listen() may replace it.
    bool live = connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) == 0;
    close(fd);
    return live;
}

ekkono sr_server::listen()
{
    path_ = options_.socket_path.empty() ? sr_platform_socket_path() : options_.socket_path;
    if (path_.empty())
        return SR_ERR_PERMISSION;  // the run directory's name is refused (said)
    if (epoll_fd_ < 0 || wake_fd_ < 0)
        return SR_ERR_NO_MEMORY;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating NUL needs a byte too: with Linux's 108-byte
    // sun_path, the longest path is 107 bytes.
    if (path_.size() >= sizeof(addr.sun_path)) {
        fprintf(stderr, "platformd: socket path too long: %s\n", path_.c_str());
        return SR_ERR_BAD_ARGUMENT;
    }
    memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (!run_dir_is_private(path_))
        return SR_ERR_PERMISSION;
    if (socket_answers(addr)) {
        fprintf(stderr, "platformd: already running on %s\n", path_.c_str());
        return SR_ERR_BUSY;
    }
    // Services start in the order they were added and before the socket appears, so no client
    // reaches one that has not started. The first failure ends listen() with that service's code.
    for (auto &s : services_) {
        std::string why;
        if (ekkono rc = s->start(&why)) {
            fprintf(stderr, "platformd: %s: %s\n", s->name().c_str(), why.c_str());
            return rc;
        }
    }
    // Bound and listening under a temporary name first, then renamed into
    // place: whoever sees the socket can connect to it.
    std::string temp = path_ + "." + std::to_string(getpid());
    struct sockaddr_un temp_addr = addr;
    // The temporary name needs its own check, being longer than the final one: pid 4321 adds the
    // five bytes ".4321".
    if (temp.size() >= sizeof(addr.sun_path)) {
        fprintf(stderr, "platformd: socket path too long: %s\n", temp.c_str());
        return SR_ERR_BAD_ARGUMENT;
    }
    memcpy(temp_addr.sun_path, temp.c_str(), temp.size() + 1);
    // A file left under this name by an earlier process with the same pid would make bind() fail.
    unlink(temp.c_str());

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SR_ERR_NO_MEMORY;
    // The order matters: the mode is narrowed before the socket listens, and the rename comes
    // last, replacing a dead server's socket in one step. On failure the temporary file goes and
    // the final path is left as it was.
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&temp_addr), sizeof(temp_addr)) != 0 ||
        chmod(temp.c_str(), 0600) != 0 || ::listen(fd, 128) != 0 || rename(temp.c_str(), path_.c_str()) != 0) {
        fprintf(stderr, "platformd: cannot listen on %s: %s\n", path_.c_str(), strerror(errno));
        unlink(temp.c_str());
        close(fd);
        return SR_ERR_PERMISSION;
    }
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
    listen_fd_ = fd;
    return 0;
}

// --- Connections ------------------------------------------------------------------

static uint64_t server_now_ms();

void sr_server::accept_clients()
{
    // Takes everything in the backlog and ends when accept4() would block; a connection aborted
    // before it was taken is passed over.
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                accept_failed(errno);
            return;
        }
        if (accept_failures_ != 0) {
            log(LOG_NOTICE, "platformd", (uint32_t)getpid(),
                "accepting connections again after " + std::to_string(accept_failures_) + " failed attempts");
            accept_failures_ = 0;
        }
        accept_backoff_ms_ = 0;
        struct ucred cred = {};
        socklen_t len = sizeof(cred);
        // The kernel supplies these credentials, not the client. Only the server's own effective
        // user and root are let in.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (cred.uid != geteuid() && cred.uid != 0)) {
            log(LOG_WARNING, "platformd", (uint32_t)getpid(),
                "refused a connection from uid " + std::to_string(cred.uid));
            close(fd);
            continue;
        }
        int size = SOCKET_BUFFER_BYTES;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));

        auto c = std::make_unique<client>();
        c->fd = fd;
        // Ids are counted up while descriptor numbers get reused, so an id kept by a service or a
        // deferred reply does not come to mean a later connection. Service and name stay empty
        // until the hello.
        c->peer = sr_peer{next_peer_id_++, 0, "", (uint32_t)cred.pid, (uint32_t)cred.uid};
        c->hello_deadline_ms = server_now_ms() + options_.hello_timeout_ms;
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        by_fd_[fd] = c->peer.id;
        clients_[c->peer.id] = std::move(c);
        watch_limits();
    }
}

// The pending connection stays in the backlog and the listening socket stays
// readable: without a pause the loop would spin on it. The socket is taken
// out of the loop for a while, longer each time accepting fails again.
void sr_server::accept_failed(int err)
{
    // Only the first failure of a run is logged; the count is reported by accept_clients() once a
    // connection is accepted again.
    if (accept_failures_++ == 0)
        log(LOG_ERR, "platformd", (uint32_t)getpid(),
            std::string("cannot accept connections: ") + strerror(err) + "; trying again in " +
                std::to_string(SR_ACCEPT_BACKOFF_MS) + " ms");
    // With a start of S the pauses go S, 2S, 4S and so on up to SR_ACCEPT_BACKOFF_MAX_MS; an
    // accepted connection resets the pause to 0.
    accept_backoff_ms_ = accept_backoff_ms_ == 0 ? SR_ACCEPT_BACKOFF_MS
                                                 : std::min<uint32_t>(accept_backoff_ms_ * 2, SR_ACCEPT_BACKOFF_MAX_MS);
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
    add_timer(accept_backoff_ms_, [this] {
        // run() may have closed the listening socket while the timer was pending.
        if (listen_fd_ < 0)
            return;
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev);
        // Tries at once instead of waiting for an event; if it fails again, accept_failed() takes
        // the socket back out with a longer pause.
        accept_clients();
    });
}

// Marks the connection and takes it out of epoll; descriptor and object stay until sweep(). The
// early return makes repeated drops harmless, so an id is queued once and the first reason is the
// one logged. A null `why` drops without a log entry.
void sr_server::drop(client &c, const char *why)
{
    if (c.dropped())
        return;
    c.state = SR_CONN_DROPPED;
    dropped_.push_back(c.peer.id);
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
    if (why != nullptr) {
        std::string text = "closed the connection of ";
        text += c.peer.name.empty() ? "pid" : c.peer.name;
        text += "[" + std::to_string(c.peer.pid) + "]: ";
        text += why;
        log(LOG_WARNING, "platformd", (uint32_t)getpid(), text);
    }
}

// Forgets the connections dropped since the last sweep, in the order they
// were dropped; a service told of a departure may send notifications that
// drop further connections, which join the list and are forgotten in the
// same sweep. Costs what was dropped, not what is connected.
void sr_server::sweep()
{
    while (!dropped_.empty()) {
        uint64_t id = dropped_.front();
        dropped_.pop_front();
        auto it = clients_.find(id);
        if (it == clients_.end())
            continue;
        client *gone = it->second.get();
        // Copied because the erase below destroys the client, while the service still needs the
        // peer.
        sr_peer peer = gone->peer;
        bool said_hello = gone->service_told;
        // What is queued still goes out if the socket takes it at once (the
        // answer to a refused hello, say); nothing waits for it.
        flush_output(*gone);
        // The descriptor's mapping goes before the close, after which the kernel may hand the same
        // number to a new connection.
        by_fd_.erase(gone->fd);
        close(gone->fd);
        clients_.erase(it);
        // The service hears of it after the entry is gone, so a notification it sends to this peer
        // from the callback is simply not delivered. A connection whose hello was refused was not
        // announced, and so is not reported as leaving either.
        if (said_hello)
            if (sr_service *s = find_service(peer.service))
                s->client_disconnected(peer);
    }
}

void sr_server::disconnect(uint64_t peer_id, const char *why)
{
    auto it = clients_.find(peer_id);
    if (it != clients_.end())
        drop(*it->second, why);
}

// Null for an unknown id, and also before the hello is accepted and after a drop.
const sr_peer *sr_server::peer(uint64_t peer_id) const
{
    auto it = clients_.find(peer_id);
    return it == clients_.end() || !it->second->serving() ? nullptr : &it->second->peer;
}

// The pointers lead into the client objects and hold only until a sweep() destroys them.
std::vector<const sr_peer *> sr_server::peers() const
{
    std::vector<const sr_peer *> out;
    for (auto &[id, c] : clients_)
        if (c->serving())
            out.push_back(&c->peer);
    return out;
}

// --- Writing ----------------------------------------------------------------------

bool sr_server::write_frame(client &c, sr_writer &w, uint16_t service, uint16_t operation, uint32_t id, bool take)
{
    if (c.dropped())
        return false;
    if (!w.fits_frame()) {
        // The receiver would take it for a malformed frame: a reply says
        // why instead, a notification is lost and logged.
        log(LOG_ERR, "platformd", (uint32_t)getpid(),
            "message of " + std::to_string(w.payload_size()) + " bytes to " + c.peer.name + " is too large");
        // Id 0 marks a notification, which has no one waiting for an error. A reply's body is
        // replaced by an error code and text, so the caller still gets its answer.
        if (id == 0)
            return false;
        w.clear();
        w.u32(SR_ERR_TOO_BIG);
        w.str("reply too large");
    }
    const uint8_t *frame = w.seal(service, operation, id);
    return queue_output(c, frame, w.frame_size(), take ? &w : nullptr);
}

// Writes what the socket takes now and queues the rest; never waits.
bool sr_server::queue_output(client &c, const uint8_t *data, size_t len, sr_writer *take)
{
    // Sending directly is right only with an empty queue; otherwise these bytes would overtake
    // earlier frames.
    if (c.out.empty()) {
        while (len > 0) {
            ssize_t n = send(c.fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                len -= (size_t)n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop(c, nullptr);
                return false;
            }
        }
        if (len == 0)
            return true;
    }
    // Only the unsent tail is queued: if 60 bytes of a 100-byte frame went out, the chunk covers
    // the last 40. For a writer taken over, `data` then points 60 bytes into its frame.
    out_chunk &chunk = c.out.emplace_back();
    if (take != nullptr) {
        chunk.frame = std::move(*take);  // the bytes stay where they are
        chunk.data = data;
    } else {
        chunk.copy.assign(data, data + len);
        chunk.data = chunk.copy.data();
    }
    chunk.size = len;
    c.out_bytes += len;
    // Counts what waits here, not what the kernel's socket buffer holds. A client that does not
    // read is dropped instead of making the server's memory grow.
    if (c.out_bytes > options_.output_max) {
        char why[128];
        snprintf(why, sizeof(why), "it stopped reading (%zu bytes waiting, at most %zu)", c.out_bytes,
                 options_.output_max);
        drop(c, why);
        return false;
    }
    watch_output(c, true);
    return true;
}

// Writes queued output until the socket is full. False when the connection
// failed.
bool sr_server::flush_output(client &c)
{
    while (!c.out.empty()) {
        out_chunk &chunk = c.out.front();
        ssize_t n = send(c.fd, chunk.data + c.out_head, chunk.size - c.out_head, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0) {
            drop(c, nullptr);
            return false;
        }
        // A partial send moves the head: 25 bytes taken of a 40-byte chunk leave out_head at 25
        // and 15 bytes for the next send.
        c.out_head += (size_t)n;
        c.out_bytes -= (size_t)n;
        if (c.out_head == chunk.size) {
            c.out.pop_front();
            c.out_head = 0;
        }
    }
    watch_output(c, false);
    return true;
}

// Leaves epoll alone when nothing changes. A dropped connection is already out of the epoll set,
// and sweep()'s last flush still comes through here, hence the second test.
void sr_server::watch_output(client &c, bool on)
{
    if (c.watching_out == on || c.dropped())
        return;
    c.watching_out = on;
    struct epoll_event ev = {};
    ev.events = on ? (uint32_t)(EPOLLIN | EPOLLOUT) : (uint32_t)EPOLLIN;
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

// For a reply whose first four payload bytes were reserved for the result, which is filled in
// here; a shorter payload has no such slot and is refused. Request id 0 asked for no answer. False
// also when the peer has gone, as may happen before a deferred reply.
bool sr_server::reply_prepared(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation,
                               ekkono result, sr_writer &reply)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || request_id == 0 || reply.payload_size() < 4)
        return false;
    reply.patch_u32(SR_FRAME_HEADER_SIZE, result);
    return write_frame(*it->second, reply, service, operation, request_id);
}

// Like reply_prepared(), but gives the writer up: if the socket does not take the whole frame, its
// memory moves into the queue instead of being copied.
bool sr_server::reply_handed(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation,
                             ekkono result, sr_writer &&reply)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || request_id == 0 || reply.payload_size() < 4)
        return false;
    reply.patch_u32(SR_FRAME_HEADER_SIZE, result);
    return write_frame(*it->second, reply, service, operation, request_id, true);
}

// Nothing is sent to a connection before its hello is accepted or after it was dropped.
bool sr_server::notify(uint64_t peer_id, uint16_t service, uint16_t operation, sr_writer &payload)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || !it->second->serving())
        return false;
    return write_frame(*it->second, payload, service, operation, 0);
}

// Here `body` has no result slot: the result is put in front of a copy of it.
bool sr_server::reply(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation, ekkono result,
                      sr_writer &body)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || request_id == 0)
        return false;
    sr_writer w;
    w.reserve(4 + body.payload_size());
    w.u32(result);
    w.raw(body.payload(), body.payload_size());
    return write_frame(*it->second, w, service, operation, request_id);
}

// --- Reading and dispatch ------------------------------------------------------------

void sr_server::handle_readable(client &c)
{
    long n = c.in.read(c.fd);
    if (c.in.capacity() > SR_READ_CHUNK)
        watch_buffers();
    // Frames that arrived before the end are served: a process may send its
    // last words and exit.
    sr_frame f;
    int r = 0;
    // next() gives 1 for a whole frame, 0 when more bytes are needed and a negative value for
    // bytes that form no frame. Handling a frame can drop the connection, so that is tested before
    // each one.
    while (!c.dropped() && (r = c.in.next(&f)) == 1)
        if (!handle_frame(c, f))
            return;
    if (c.dropped())
        return;
    if (r < 0) {
        drop(c, "malformed frame");
        return;
    }
    // Comes after the frames were served, so the end of the stream does not discard requests
    // already received.
    if (n == 0 || n == -1) {
        drop(c, nullptr);
        return;
    }
    // A frame begun must go on arriving; progress moves its deadline.
    if (c.in.pending() == 0) {
        c.frame_deadline_ms = 0;
    } else if (n > 0 || c.frame_deadline_ms == 0) {
        // A read that brought nothing does not extend a deadline already set; only arriving bytes
        // do.
        c.frame_deadline_ms = server_now_ms() + options_.frame_timeout_ms;
        watch_limits();
    }
}

bool sr_server::handle_frame(client &c, const sr_frame &f)
{
    if (!c.serving())
        return handle_hello(c, f);
    if (!dispatch(c, f)) {
        char why[96];
        snprintf(why, sizeof(why), "malformed frame (service %u operation %u)", f.service, f.operation);
        drop(c, why);
        return false;
    }
    return true;
}

bool sr_server::handle_hello(client &c, const sr_frame &f)
{
    sr_reader r = f.reader();
    sr_hello_msg hello;
    bool ok = sr_read(r, hello);
    uint16_t service = hello.service;
    std::string_view name = hello.name;
    uint32_t pid = hello.pid;
    // A hello without a request id is refused, since its result could not be sent back.
    if (f.service != SR_SVC_TRANSPORT || f.operation != SR_OP_HELLO || f.request_id == 0 || !ok) {
        drop(c, "malformed hello");
        return false;
    }
    sr_writer reply;
    // The refusal is written before the drop, and sweep() flushes it. The peer's name is not set
    // yet, so the log entry calls the connection "pid".
    if (name.empty() || name.size() > SR_PROCESS_NAME_MAX) {
        reply.u32(SR_ERR_BAD_NAME);
        reply.str(name.empty() ? "empty process name"
                               : "process name of " + std::to_string(name.size()) + " bytes; at most " +
                                     std::to_string(SR_PROCESS_NAME_MAX));
        write_frame(c, reply, SR_SVC_TRANSPORT, SR_OP_HELLO, f.request_id);
        drop(c, name.empty() ? "empty process name" : "process name too long");
        return false;
    }
    c.peer.service = service;
    c.peer.name = std::string(name);
    // The pid from the hello is only compared and logged; services get the one the kernel gave.
    if (pid != c.peer.pid)
        log(LOG_NOTICE, "platformd", (uint32_t)getpid(),
            c.peer.name + " said pid " + std::to_string(pid) + ", its socket says " + std::to_string(c.peer.pid));

    sr_service *s = find_service(service);
    if (s == nullptr) {
        reply.u32(SR_ERR_UNKNOWN_SERVICE);
        reply.str("unknown service " + std::to_string(service));
        write_frame(c, reply, SR_SVC_TRANSPORT, SR_OP_HELLO, f.request_id);
        drop(c, nullptr);
        return false;
    }
    // Set before client_connected() so that the service can already notify the new client from
    // there; such frames go out ahead of the hello's reply.
    c.state = SR_CONN_SERVING;
    c.hello_deadline_ms = 0;
    c.service_told = true;
    s->client_connected(c.peer);
    reply.u32(0);
    return write_frame(c, reply, SR_SVC_TRANSPORT, SR_OP_HELLO, f.request_id);
}

// The service comes from the frame, not from the hello, so one connection can call operations of
// any service. False means a malformed request, for which the caller drops the connection without
// a reply.
bool sr_server::dispatch(client &c, const sr_frame &f)
{
    sr_writer reply;
    // The result's place is reserved first, so handlers and sr_fail() append their body behind it;
    // it is filled in once the result is known.
    size_t result_slot = reply.mark_u32();
    ekkono result;
    sr_service *s = find_service(f.service);
    const sr_operation *op = s != nullptr ? s->find_operation(f.operation) : nullptr;
    if (s == nullptr) {
        result = sr_fail(reply, SR_ERR_UNKNOWN_SERVICE, "unknown service %u", f.service);
    } else if (op == nullptr) {
        result = sr_fail(reply, SR_ERR_UNKNOWN_OPERATION, "unknown operation %u of %s", f.operation,
                         s->name().c_str());
    } else if ((result = s->faults().take(f.operation)) != 0) {
        // An armed fault answers in the handler's place, so the request changes nothing in the
        // service.
        sr_fail(reply, result, "%s %s failed on demand", s->name().c_str(), op->name.c_str());
    } else {
        sr_request req{*this, c.peer, f.service, f.operation, f.request_id, f.reader()};
        result = op->handler(req, reply);
        // The reader is checked as well as the result: a handler that ran past the end of its
        // input counts as malformed even if it returned 0.
        if (result == SR_ERR_PROTOCOL || !req.in.ok())
            return false;
        // The service answers later through one of the reply functions, with the peer and request
        // ids it kept.
        if (result == SR_REPLY_DEFERRED)
            return true;
    }
    if (f.request_id == 0)
        return true;
    reply.patch_u32(result_slot, result);
    write_frame(c, reply, f.service, f.operation, f.request_id);
    return true;
}

// --- The loop ------------------------------------------------------------------------

// --- Timers ------------------------------------------------------------------------

static uint64_t server_now_ms()
{
    // The steady clock keeps deadlines unaffected when the system time is set.
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Timers are ordered by (deadline, id), so those due in the same millisecond run in the order they
// were added; timer_deadline_ leads from an id back to that key for cancel_timer(). No lock is
// taken and the loop is not woken, so this belongs on the loop's thread.
uint64_t sr_server::add_timer(uint32_t delay_ms, std::function<void()> fn)
{
    uint64_t id = next_timer_id_++;
    uint64_t deadline = server_now_ms() + delay_ms;
    timers_.emplace(std::make_pair(deadline, id), std::move(fn));
    timer_deadline_[id] = deadline;
    return id;
}

// An id that has run or was cancelled before is ignored.
void sr_server::cancel_timer(uint64_t id)
{
    auto it = timer_deadline_.find(id);
    if (it == timer_deadline_.end())
        return;
    timers_.erase({it->second, id});
    timer_deadline_.erase(it);
}

// The result is epoll_wait()'s timeout: -1 waits without limit, 0 means a timer is due. A timer
// 90000 ms away gives 60000; the loop then wakes, finds nothing due and waits the other 30000.
int sr_server::timer_wait_ms() const
{
    if (timers_.empty())
        return -1;
    uint64_t now = server_now_ms();
    uint64_t first = timers_.begin()->first.first;
    return first <= now ? 0 : (int)std::min<uint64_t>(first - now, 60000);
}

void sr_server::run_timers()
{
    // Read once for the pass, so a callback that sets itself again with a nonzero delay waits for
    // a later pass and cannot hold the loop here.
    uint64_t now = server_now_ms();
    while (!timers_.empty() && timers_.begin()->first.first <= now && !stopping_) {
        // Taken out of both maps before it runs, so the callback may add and cancel timers freely.
        auto node = timers_.extract(timers_.begin());
        timer_deadline_.erase(node.key().second);
        node.mapped()();
        sweep();
    }
}

// A client's buffer keeps the memory of a batch for the next one; once idle
// it gives it back (see SR_KEEP_IDLE_MS), even if no read comes to it. One
// timer looks at every client while any keeps memory.
void sr_server::watch_buffers()
{
    if (buffer_timer_ != 0)
        return;
    buffer_timer_ = add_timer(SR_KEEP_IDLE_MS, [this] {
        buffer_timer_ = 0;
        uint64_t now = server_now_ms();
        bool kept = false;
        // release_idle() stands left of the || so that it is called for each client, even after
        // one has kept its memory.
        for (auto &[id, c] : clients_)
            kept = !c->in.release_idle(now) || kept;
        if (kept)
            watch_buffers();
    });
}

// One timer looks for late hellos and stalled frames while any connection
// has such a deadline; a deadline is met a quarter of its time late at most.
void sr_server::watch_limits()
{
    if (limits_timer_ != 0)
        return;
    // With 8000 ms for a hello and 4000 ms for a frame the period is 1000 ms; timeouts under 4 ms
    // would divide to 0 and are raised to 1.
    uint32_t period = std::max<uint32_t>(std::min(options_.hello_timeout_ms, options_.frame_timeout_ms) / 4, 1);
    limits_timer_ = add_timer(period, [this] {
        // Cleared before the check, which may need watch_limits() to set the next timer.
        limits_timer_ = 0;
        check_limits();
    });
}

void sr_server::check_limits()
{
    uint64_t now = server_now_ms();
    bool waiting = false;
    // Dropping inside the loop is possible because drop() leaves clients_ unchanged until the next
    // sweep().
    for (auto &[id, c] : clients_) {
        if (c->dropped())
            continue;
        // Bytes that came while the server was busy are read before the
        // connection is judged late.
        char peek;
        if (recv(c->fd, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
            waiting = true;
            continue;
        }
        char why[96];
        if (c->state == SR_CONN_HELLO && now >= c->hello_deadline_ms) {
            snprintf(why, sizeof(why), "no hello within %u ms", options_.hello_timeout_ms);
            drop(*c, why);
        } else if (c->frame_deadline_ms != 0 && now >= c->frame_deadline_ms) {
            snprintf(why, sizeof(why), "a frame left unfinished for %u ms", options_.frame_timeout_ms);
            drop(*c, why);
        } else {
            waiting = waiting || c->state == SR_CONN_HELLO || c->frame_deadline_ms != 0;
        }
    }
    if (waiting)
        watch_limits();
}

void sr_server::drain_wake()
{
    uint64_t v;
    // One read empties the eventfd's counter however many wakes were added; the next finds it
    // empty and, as the descriptor does not block, ends the loop.
    while (read(wake_fd_, &v, sizeof(v)) > 0) {
    }
}

void sr_server::run_calls()
{
    std::unique_lock<std::mutex> hold(calls_lock_);
    while (!calls_.empty()) {
        auto [fn, done] = calls_.front();
        calls_.pop_front();
        // The lock is released while the function runs: other threads can queue theirs meanwhile,
        // and a nested call() from the function itself takes the same lock.
        hold.unlock();
        (*fn)();
        sweep();
        hold.lock();
        *done = true;
        calls_done_.notify_all();
    }
}

void sr_server::call(const std::function<void()> &fn)
{
    std::unique_lock<std::mutex> hold(calls_lock_);
    // With no loop running there is no one to hand the function to, and the loop's own thread
    // would wait for itself; both run it directly.
    if (!running_ || std::this_thread::get_id() == thread_) {
        hold.unlock();
        fn();
        return;
    }
    bool done = false;
    // The queue holds pointers to the caller's function and to a flag on its stack. They stay
    // valid because the caller does not return before the flag is set, which happens under the
    // lock.
    calls_.emplace_back(&fn, &done);
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
    calls_done_.wait(hold, [&] { return done; });
}

// Also returns when run() gave up for want of a listening socket, so waking does not prove that
// the server runs.
void sr_server::wait_running()
{
    std::unique_lock<std::mutex> hold(calls_lock_);
    calls_done_.wait(hold, [&] { return running_ || stopping_; });
}

// Only sets the flag and wakes epoll_wait(); the closing is done by run() on its own thread.
void sr_server::stop()
{
    stopping_ = true;
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
}

int sr_server::run()
{
    if (listen_fd_ < 0) {
        std::lock_guard<std::mutex> hold(calls_lock_);
        stopping_ = true;
        calls_done_.notify_all();
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(calls_lock_);
        running_ = true;
        thread_ = std::this_thread::get_id();
        calls_done_.notify_all();
    }
    sr_transport_set_server_thread(true);
    struct epoll_event events[64];
    while (!stopping_) {
        int n = epoll_wait(epoll_fd_, events, 64, timer_wait_ms());
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && !stopping_; i++) {
            int fd = events[i].data.fd;
            if (fd == wake_fd_) {
                drain_wake();
                run_calls();
            } else if (fd == listen_fd_) {
                accept_clients();
            } else {
                auto it = by_fd_.find(fd);
                // An earlier event of the same batch may have led to this connection's removal;
                // its leftover event then finds no entry and is skipped.
                if (it != by_fd_.end())
                    if (auto c = clients_.find(it->second); c != clients_.end()) {
                        client &cl = *c->second;
                        if ((events[i].events & EPOLLOUT) != 0)
                            flush_output(cl);
                        // The flush may have dropped the connection, hence the test. Hang-ups and
                        // errors take the reading path too, which serves what had arrived before
                        // it finds the end.
                        if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && !cl.dropped())
                            handle_readable(cl);
                    }
            }
            sweep();
        }
        // After what arrived was read: a deadline is never judged on bytes
        // that wait unread.
        run_timers();
    }
    // Dropping everyone and sweeping, rather than just closing, lets each service see its clients
    // leave.
    for (auto &[id, c] : clients_)
        drop(*c, nullptr);
    sweep();
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(path_.c_str());
    sr_transport_set_server_thread(false);
    std::lock_guard<std::mutex> hold(calls_lock_);
    // From here on call() runs functions on the caller's own thread.
    running_ = false;
    thread_ = std::thread::id();
    // Whoever still waits in call() is served here, on the way out.
    while (!calls_.empty()) {
        auto [fn, done] = calls_.front();
        calls_.pop_front();
        (*fn)();
        *done = true;
    }
    calls_done_.notify_all();
    return 0;
}
