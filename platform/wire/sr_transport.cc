// The platform transport: field writer and reader, frame reassembly, and the
// client connection to platformd.
//
// A client connection is a stream socket that said hello. Requests block on
// their reply with a timeout taken on the real monotonic clock (a test's
// virtual clock must not stop a dead daemon from being noticed); while a
// request is being written or waited for, incoming notifications are read
// and queued, so a daemon writing to a busy client can never deadlock with
// it. Queued notifications are dispatched in arrival order: one per event
// when an event manager watches the socket, all at once by dispatch()
// otherwise. A connection that fails (end of file, socket error, timeout,
// malformed frame) is down for good; its owner opens a new one.
#include "sr_transport.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "sr_paths.h"

namespace {

std::mutex g_name_lock;
std::string g_process_name;
thread_local bool t_server_thread;
int g_default_timeout_ms = 10000;

constexpr int SOCKET_BUFFER_BYTES = 4 << 20;

uint64_t monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

uint32_t load_le32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return sr_to_le(v);
}

uint16_t load_le16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return sr_to_le(v);
}

// Whether memory of `capacity` bytes, last needed above a read's worth at
// `used_ms`, is given back at `now_ms` (see SR_KEEP_MAX).
bool keep_expired(size_t capacity, uint64_t used_ms, uint64_t now_ms)
{
    return capacity > SR_KEEP_MAX || (capacity > SR_READ_CHUNK && now_ms - used_ms >= SR_KEEP_IDLE_MS);
}

// Waits for `events` on fd up to timeout_ms; the revents, 0 on timeout, -1
// on error.
int wait_fd(int fd, short events, int timeout_ms)
{
    struct pollfd pfd = {fd, events, 0};
    int r;
    do {
        r = ::poll(&pfd, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return r;
    return pfd.revents;
}

}  // namespace

// --- Codes ----------------------------------------------------------------------

const char *sr_platform_strerror(ekkono code)
{
    switch (code) {
    case SR_ERR_NO_PLATFORMD:
        return "platformd is not running";
    case SR_ERR_TIMEOUT:
        return "platformd did not answer in time";
    case SR_ERR_CONN_CLOSED:
        return "connection to platformd closed";
    case SR_ERR_PROTOCOL:
        return "malformed message";
    case SR_ERR_UNKNOWN_SERVICE:
        return "unknown service";
    case SR_ERR_UNKNOWN_OPERATION:
        return "unknown operation";
    case SR_ERR_BAD_ARGUMENT:
        return "bad argument";
    case SR_ERR_NOT_FOUND:
        return "not found";
    case SR_ERR_AMBIGUOUS:
        return "ambiguous name";
    case SR_ERR_NOT_REGISTERED:
        return "not registered";
    case SR_ERR_INJECTED:
        return "injected failure";
    case SR_ERR_PERMISSION:
        return "permission denied";
    case SR_ERR_NO_MEMORY:
        return "out of memory";
    case SR_ERR_BUSY:
        return "platformd is already running";
    case SR_ERR_TOO_BIG:
        return "message too large";
    case SR_ERR_BAD_NAME:
        return "process name empty or longer than 255 bytes";
    default:
        return nullptr;
    }
}

const char *sr_strerror(ekkono code)
{
    const char *text = sr_platform_strerror(code);
    return text != nullptr ? text : ekko_strerror(code);
}

std::string sr_platform_socket_path()
{
    return sr_run_path("platform.sock");
}

const char *sr_process_name()
{
    std::lock_guard<std::mutex> hold(g_name_lock);
    if (g_process_name.empty())
        g_process_name = program_invocation_short_name;
    return g_process_name.c_str();
}

void sr_process_set_name(const char *name)
{
    std::lock_guard<std::mutex> hold(g_name_lock);
    g_process_name = name != nullptr && name[0] != '\0' ? name : program_invocation_short_name;
}

std::string sr_escape_controls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = (unsigned char)ch;
        if (c < 0x20 || c == 0x7f) {
            char esc[5];
            snprintf(esc, sizeof(esc), "\\x%02x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

bool sr_transport_is_server_thread()
{
    return t_server_thread;
}

void sr_transport_set_server_thread(bool on)
{
    t_server_thread = on;
}

// --- Frame buffer -----------------------------------------------------------------

bool sr_frame_buffer::release_idle(uint64_t now_ms)
{
    if (head_ == tail_ && keep_expired(cap_, used_big_ms_, now_ms)) {
        buf_.reset();
        cap_ = head_ = tail_ = 0;
    }
    return cap_ <= SR_READ_CHUNK;
}

void sr_frame_buffer::make_room(size_t least, size_t grow)
{
    if (cap_ - tail_ >= least)
        return;
    if (head_ > 0) {
        memmove(buf_.get(), buf_.get() + head_, tail_ - head_);
        tail_ -= head_;
        head_ = 0;
    }
    if (cap_ - tail_ >= least)
        return;
    // Left uninitialised: the read fills it, and clearing a batch-sized
    // buffer first would cost as much as the read. A batch gets an eighth
    // more than it asks for, so that the next one, a little bigger, still
    // fits.
    size_t cap = tail_ + std::max(least, grow);
    if (cap > SR_READ_CHUNK)
        cap += cap / 8;
    auto *grown = static_cast<uint8_t *>(sr_buffer_realloc(buf_.get(), tail_, cap));
    if (grown == nullptr)
        abort();  // as operator new would on exhaustion
    (void)buf_.release();
    buf_.reset(grown);
    cap_ = cap;
}

bool sr_frame_buffer::trade(sr_bytes &mem, size_t &mem_cap)
{
    if (head_ != tail_ || buf_ == nullptr)
        return false;
    std::swap(buf_, mem);
    std::swap(cap_, mem_cap);
    head_ = tail_ = 0;
    return true;
}

long sr_frame_buffer::read(int fd)
{
    if (head_ == tail_) {
        head_ = tail_ = 0;
        if (cap_ > SR_READ_CHUNK)
            release_idle(monotonic_ms());
    }
    // Room for a read's worth at least. A buffer that fills up in the middle
    // of a frame grows towards the frame's end, but by no more than what
    // already came of it: memory follows the bytes a peer really sends, not
    // the length it claims, and doubling keeps the copies few. A kept buffer
    // takes a batch straight into place.
    size_t have = tail_ - head_;
    size_t least = SR_READ_CHUNK;
    size_t grow = SR_READ_CHUNK;
    if (have >= 4) {
        uint32_t len = load_le32(buf_.get() + head_);
        if (len <= SR_FRAME_MAX_LENGTH && 4 + (size_t)len > have) {
            size_t rest = 4 + (size_t)len - have;
            least = std::min(rest, least);
            grow = std::min(rest, std::max(grow, have));
        }
    }
    make_room(least, grow);

    ssize_t n;
    do {
        n = recv(fd, buf_.get() + tail_, cap_ - tail_, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    tail_ += (size_t)n;
    return (long)n;
}

int sr_frame_buffer::next(sr_frame *out)
{
    size_t have = tail_ - head_;
    if (have < 4)
        return 0;
    const uint8_t *p = buf_.get() + head_;
    uint32_t len = load_le32(p);
    if (len < SR_FRAME_HEADER_SIZE - 4 || len > SR_FRAME_MAX_LENGTH)
        return -1;
    if (have < 4 + (size_t)len)
        return 0;
    out->service = load_le16(p + 4);
    out->operation = load_le16(p + 6);
    out->request_id = load_le32(p + 8);
    out->payload = p + SR_FRAME_HEADER_SIZE;
    out->size = len - (SR_FRAME_HEADER_SIZE - 4);
    head_ += 4 + (size_t)len;
    if (4 + (size_t)len > SR_READ_CHUNK)
        used_big_ms_ = monotonic_ms();
    return 1;
}

// --- Client connection ---------------------------------------------------------------

std::string_view sr_reply::error_text() const
{
    if (result == 0)
        return {};
    sr_reader copy = body;
    std::string_view text = copy.str();
    return copy.ok() ? text : std::string_view();
}

void sr_connection::set_default_timeout_ms(int ms)
{
    g_default_timeout_ms = ms;
}

int sr_connection::default_timeout_ms()
{
    return g_default_timeout_ms;
}

sr_connection::sr_connection(int fd, uint16_t service) : fd_(fd), service_(service), timeout_ms_(g_default_timeout_ms)
{
}

sr_connection::~sr_connection()
{
    unwatch();
    if (fd_ >= 0)
        ::close(fd_);
}

void sr_connection::unwatch()
{
    if (evm_ == nullptr)
        return;
    if (fd_ >= 0)
        event_fd_unwatch(evm_, fd_);
    event_manager_remove_destroy_hook(evm_, on_evm_destroyed, this);
    evm_ = nullptr;
}

void sr_connection::on_evm_destroyed(event_manager_t *, void *ctx)
{
    // The manager's watch goes with it; the socket stays ours.
    static_cast<sr_connection *>(ctx)->evm_ = nullptr;
}

static int connect_platformd(ekkono *result)
{
    std::string path = sr_platform_socket_path();
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        *result = SR_ERR_NO_PLATFORMD;
        return -1;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *result = SR_ERR_NO_PLATFORMD;
        return -1;
    }
    int r;
    do {
        r = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        ::close(fd);
        *result = SR_ERR_NO_PLATFORMD;
        return -1;
    }
    // Serve ourselves only from a daemon of our own user (or root).
    struct ucred cred = {};
    socklen_t clen = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &clen) != 0 || (cred.uid != geteuid() && cred.uid != 0)) {
        ::close(fd);
        *result = SR_ERR_PERMISSION;
        return -1;
    }
    int size = SOCKET_BUFFER_BYTES;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    return fd;
}

std::shared_ptr<sr_connection> sr_connection::open(uint16_t service, ekkono *result)
{
    ekkono dummy;
    if (result == nullptr)
        result = &dummy;
    *result = 0;
    if (t_server_thread) {
        *result = SR_ERR_NO_PLATFORMD;
        return nullptr;
    }
    int fd = connect_platformd(result);
    if (fd < 0)
        return nullptr;
    std::shared_ptr<sr_connection> conn(new sr_connection(fd, service));

    sr_writer w;
    sr_write(w, sr_hello_msg{service, sr_process_name(), (uint32_t)getpid()});
    sr_reply reply;
    *result = conn->request(SR_SVC_TRANSPORT, SR_OP_HELLO, w, &reply);
    if (*result != 0)
        return nullptr;
    return conn;
}

void sr_connection::go_down()
{
    if (dead_)
        return;
    dead_ = true;
    if (evm_ != nullptr) {
        // The event manager must see the end through our handler, so that it
        // unwatches the descriptor and tells the connection's owner.
        event_fd_set_pending(evm_, fd_);
        return;
    }
    tell_down();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The owner hears of the end while the descriptor is still open, so that a
// connection it opens at once cannot get the same descriptor number.
void sr_connection::tell_down()
{
    if (down_told_)
        return;
    down_told_ = true;
    if (down_)
        down_();
}

void sr_connection::close()
{
    if (fd_ < 0)
        return;
    unwatch();
    ::close(fd_);
    fd_ = -1;
    dead_ = true;
    down_told_ = true;  // closed on purpose: nobody to tell
}

ekkono sr_connection::send_frame(sr_writer &payload, uint16_t service, uint16_t operation, uint32_t id)
{
    if (!payload.fits_frame())
        return SR_ERR_TOO_BIG;
    const uint8_t *p = payload.seal(service, operation, id);
    size_t left = payload.frame_size();
    while (left > 0) {
        ssize_t n = ::send(fd_, p, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return SR_ERR_CONN_CLOSED;
        // The socket is full: keep reading what platformd sends meanwhile,
        // so that neither side waits on the other.
        int r = wait_fd(fd_, POLLIN | POLLOUT, timeout_ms_);
        if (r == 0)
            return SR_ERR_TIMEOUT;
        if (r < 0)
            return SR_ERR_CONN_CLOSED;
        if ((r & POLLIN) != 0) {
            long got = in_.read(fd_);
            if (got == 0 || got == -1)
                return SR_ERR_CONN_CLOSED;
        } else if ((r & POLLOUT) == 0) {
            return SR_ERR_CONN_CLOSED;
        }
    }
    return 0;
}

// The reply's payload is taken out of the frame buffer, which the next read
// may reuse: a big reply that ends what was read takes the frame buffer's
// memory, which reads the reply memory's from then on (the two trade, and
// a batch is not copied); any other reply is copied. The reply's memory is
// kept as the frame buffer's is.
void sr_connection::keep_reply(const sr_frame &f)
{
    uint64_t now = monotonic_ms();
    if (reply_cap_ > f.size && keep_expired(reply_cap_, reply_big_ms_, now)) {
        reply_mem_.reset();
        reply_cap_ = 0;
    }
    if (f.size > SR_READ_CHUNK) {
        reply_big_ms_ = now;
        if (in_.trade(reply_mem_, reply_cap_)) {
            reply_data_ = f.payload;
            reply_size_ = f.size;
            return;
        }
    }
    // Grown with an eighth to spare, as the frame buffer is.
    if (f.size > reply_cap_) {
        reply_cap_ = f.size + f.size / 8;
        reply_mem_.reset(static_cast<uint8_t *>(malloc(reply_cap_)));
        if (reply_mem_ == nullptr)
            abort();  // as operator new would on exhaustion
    }
    memcpy(reply_mem_.get(), f.payload, f.size);
    reply_data_ = reply_mem_.get();
    reply_size_ = f.size;
}

sr_bytes sr_connection::take_reply()
{
    reply_data_ = nullptr;
    reply_size_ = 0;
    reply_cap_ = 0;
    return std::move(reply_mem_);
}

int sr_connection::collect_frames(uint32_t want, bool *got_reply, ekkono *result)
{
    sr_frame f;
    int r;
    while ((r = in_.next(&f)) == 1) {
        if (f.request_id == 0) {
            queue_.push_back(notification{f.operation, std::vector<uint8_t>(f.payload, f.payload + f.size)});
            continue;
        }
        // Only one request is ever outstanding: any other reply is wrong.
        if (f.request_id != want || *got_reply || f.size < 4)
            return -1;
        keep_reply(f);
        *result = load_le32(reply_data_);
        *got_reply = true;
    }
    return r < 0 ? -1 : 0;
}

ekkono sr_connection::wait_reply(uint32_t id, sr_reply *reply)
{
    auto self = shared_from_this();
    if (id == 0 || id != awaited_)
        return SR_ERR_PROTOCOL;
    bool got = awaited_got_;
    ekkono result = awaited_result_;
    awaited_ = 0;
    awaited_got_ = false;
    if (!got && !is_open())
        return SR_ERR_CONN_CLOSED;
    uint64_t deadline = monotonic_ms() + (uint64_t)std::max(timeout_ms_, 0);
    for (;;) {
        if (collect_frames(id, &got, &result) < 0) {
            fprintf(stderr, "%s: malformed frame from platformd; connection closed\n", sr_process_name());
            go_down();
            return SR_ERR_PROTOCOL;
        }
        if (got)
            break;
        uint64_t now = monotonic_ms();
        if (now >= deadline) {
            go_down();
            return SR_ERR_TIMEOUT;
        }
        int r = wait_fd(fd_, POLLIN, (int)std::min<uint64_t>(deadline - now, 60000));
        if (r == 0)
            continue;
        long n = r < 0 ? -1 : in_.read(fd_);
        if (n == 0 || n == -1) {
            go_down();
            return SR_ERR_CONN_CLOSED;
        }
    }
    if (evm_ != nullptr && !queue_.empty())
        event_fd_set_pending(evm_, fd_);
    if (reply != nullptr) {
        reply->result = result;
        reply->body = sr_reader(reply_data_ + 4, reply_size_ - 4);
    }
    return result;
}

ekkono sr_connection::request(uint16_t operation, sr_writer &payload, sr_reply *reply)
{
    return request(service_, operation, payload, reply);
}

ekkono sr_connection::request(uint16_t service, uint16_t operation, sr_writer &payload, sr_reply *reply)
{
    auto self = shared_from_this();
    uint32_t id = 0;
    ekkono rc = send_request(service, operation, payload, &id);
    return rc != 0 ? rc : wait_reply(id, reply);
}

ekkono sr_connection::send_request(uint16_t operation, sr_writer &payload, uint32_t *id)
{
    return send_request(service_, operation, payload, id);
}

ekkono sr_connection::send_request(uint16_t service, uint16_t operation, sr_writer &payload, uint32_t *id)
{
    auto self = shared_from_this();
    *id = 0;
    if (!is_open())
        return SR_ERR_CONN_CLOSED;
    if (awaited_ != 0)
        return SR_ERR_PROTOCOL;  // the reply of the one before is still to be read
    uint32_t next = next_id_++;
    if (next_id_ == 0)
        next_id_ = 1;
    ekkono rc = send_frame(payload, service, operation, next);
    if (rc != 0) {
        if (rc != SR_ERR_TOO_BIG)
            go_down();
        return rc;
    }
    awaited_ = next;
    awaited_got_ = false;
    *id = next;
    return 0;
}

ekkono sr_connection::send(uint16_t operation, sr_writer &payload)
{
    auto self = shared_from_this();
    if (!is_open())
        return SR_ERR_CONN_CLOSED;
    ekkono rc = send_frame(payload, service_, operation, 0);
    if (rc != 0 && rc != SR_ERR_TOO_BIG)
        go_down();
    return rc;
}

int sr_connection::attach(event_manager_t *evm)
{
    if (evm == nullptr || fd_ < 0 || dead_)
        return -1;
    if (evm_ == evm)
        return 0;
    unwatch();
    if (event_fd_watch(evm, fd_, on_readable, this) != 0)
        return -1;
    evm_ = evm;
    event_manager_add_destroy_hook(evm_, on_evm_destroyed, this);
    if (!queue_.empty() || in_.pending() > 0)
        event_fd_set_pending(evm_, fd_);
    return 0;
}

void sr_connection::detach()
{
    unwatch();
}

bool sr_connection::dispatch_one()
{
    if (queue_.empty())
        return false;
    notification n = std::move(queue_.front());
    queue_.pop_front();
    sr_reader r(n.payload.data(), n.payload.size());
    if (notify_)
        notify_(n.operation, r);
    return true;
}

int sr_connection::dispatch()
{
    auto self = shared_from_this();
    int count = 0;
    while (dispatch_one())
        count++;
    return count;
}

int sr_connection::poll(int timeout_ms)
{
    auto self = shared_from_this();
    if (!is_open())
        return -1;
    uint64_t deadline = monotonic_ms() + (uint64_t)std::max(timeout_ms, 0);
    size_t before = queue_.size();
    for (;;) {
        // A reply read here is the awaited one's, kept for its wait.
        if (collect_frames(awaited_, &awaited_got_, &awaited_result_) < 0) {
            go_down();
            return -1;
        }
        if (queue_.size() > before)
            return 0;
        uint64_t now = monotonic_ms();
        int wait = now >= deadline ? 0 : (int)(deadline - now);
        int r = wait_fd(fd_, POLLIN, wait);
        if (r == 0)
            return 0;
        long n = r < 0 ? -1 : in_.read(fd_);
        if (n == 0 || n == -1) {
            go_down();
            return -1;
        }
    }
}

int sr_connection::on_readable(event_manager_t *, int, void *ctx)
{
    return static_cast<sr_connection *>(ctx)->handle_readable();
}

int sr_connection::handle_readable()
{
    auto self = shared_from_this();
    if (!dead_) {
        long n = in_.read(fd_);
        // A reply read here is the awaited one's, kept for its wait.
        if (collect_frames(awaited_, &awaited_got_, &awaited_result_) < 0) {
            fprintf(stderr, "%s: malformed frame from platformd; connection closed\n", sr_process_name());
            dead_ = true;
            queue_.clear();
        } else if (n == 0 || n == -1) {
            dead_ = true;
        }
    }
    // Notifications that arrived before the end are still delivered.
    dispatch_one();
    if (fd_ < 0)
        return 0;  // the handler closed the connection itself
    if (!queue_.empty()) {
        event_fd_set_pending(evm_, fd_);
        return 0;
    }
    if (!dead_)
        return 0;
    // Down: the event manager unwatches the descriptor after we return.
    tell_down();
    if (fd_ >= 0) {
        event_manager_remove_destroy_hook(evm_, on_evm_destroyed, this);
        evm_ = nullptr;
        ::close(fd_);
        fd_ = -1;
    }
    return -1;
}
