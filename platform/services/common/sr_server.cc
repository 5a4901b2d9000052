// platformd's server loop, connections and dispatch.
#include "common/sr_server.h"

#include <errno.h>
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

namespace {

constexpr int SOCKET_BUFFER_BYTES = 4 << 20;
constexpr size_t MAX_NAME = 4096;  // a process name may be a program's path
constexpr size_t MAX_LOG_LINE = 1024;

const char *priority_name(int priority)
{
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return names[priority & 7];
}

}  // namespace

struct sr_server::client {
    int fd;
    bool hello = false;
    bool dead = false;
    sr_peer peer;
    sr_frame_buffer in;
};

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

void sr_server::log(int priority, std::string_view ident, uint32_t pid, std::string_view text, bool echo)
{
    std::string line(ident);
    line += '[';
    line += std::to_string(pid);
    line += "] ";
    line += priority_name(priority);
    line += ": ";
    line += text;
    if (line.size() > MAX_LOG_LINE)
        line.resize(MAX_LOG_LINE);
    // One line per entry: embedded line ends would forge further entries.
    for (char &ch : line)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    if (echo)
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
    std::string copy = socket_path;
    std::string dir = dirname(copy.data());
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "platformd: no run directory %s\n", dir.c_str());
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        fprintf(stderr, "platformd: run directory %s must be owned by this user with mode 0700\n", dir.c_str());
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
    bool live = connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) == 0;
    close(fd);
    return live;
}

ekkono sr_server::listen()
{
    path_ = options_.socket_path.empty() ? sr_platform_socket_path() : options_.socket_path;
    if (epoll_fd_ < 0 || wake_fd_ < 0)
        return SR_ERR_NO_MEMORY;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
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
    if (temp.size() >= sizeof(addr.sun_path)) {
        fprintf(stderr, "platformd: socket path too long: %s\n", temp.c_str());
        return SR_ERR_BAD_ARGUMENT;
    }
    memcpy(temp_addr.sun_path, temp.c_str(), temp.size() + 1);
    unlink(temp.c_str());

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return SR_ERR_NO_MEMORY;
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

void sr_server::accept_clients()
{
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        struct ucred cred = {};
        socklen_t len = sizeof(cred);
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
        c->peer = sr_peer{next_peer_id_++, 0, "", (uint32_t)cred.pid, (uint32_t)cred.uid};
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
        by_fd_[fd] = c->peer.id;
        clients_[c->peer.id] = std::move(c);
    }
}

void sr_server::drop(client &c, const char *why)
{
    if (c.dead)
        return;
    c.dead = true;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
    if (why != nullptr) {
        std::string text = "closed the connection of ";
        text += c.peer.name.empty() ? "pid" : c.peer.name;
        text += "[" + std::to_string(c.peer.pid) + "]: ";
        text += why;
        log(LOG_WARNING, "platformd", (uint32_t)getpid(), text);
    }
}

// Forgets dropped connections; a service told of a departure may send
// notifications that drop further connections, so repeat until none is left.
void sr_server::sweep()
{
    for (;;) {
        client *gone = nullptr;
        for (auto &[id, c] : clients_)
            if (c->dead) {
                gone = c.get();
                break;
            }
        if (gone == nullptr)
            return;
        uint64_t id = gone->peer.id;
        sr_peer peer = gone->peer;
        bool said_hello = gone->hello;
        by_fd_.erase(gone->fd);
        close(gone->fd);
        clients_.erase(id);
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

const sr_peer *sr_server::peer(uint64_t peer_id) const
{
    auto it = clients_.find(peer_id);
    return it == clients_.end() || it->second->dead || !it->second->hello ? nullptr : &it->second->peer;
}

std::vector<const sr_peer *> sr_server::peers() const
{
    std::vector<const sr_peer *> out;
    for (auto &[id, c] : clients_)
        if (c->hello && !c->dead)
            out.push_back(&c->peer);
    return out;
}

// --- Writing ----------------------------------------------------------------------

bool sr_server::write_frame(client &c, sr_writer &w, uint16_t service, uint16_t operation, uint32_t id)
{
    if (c.dead)
        return false;
    if (!w.fits_frame()) {
        // The receiver would take it for a malformed frame: a reply says
        // why instead, a notification is lost and logged.
        log(LOG_ERR, "platformd", (uint32_t)getpid(),
            "message of " + std::to_string(w.payload_size()) + " bytes to " + c.peer.name + " is too large");
        if (id == 0)
            return false;
        w.clear();
        w.u32(SR_ERR_TOO_BIG);
        w.str("reply too large");
    }
    const uint8_t *frame = w.seal(service, operation, id);
    if (sr_send_all(c.fd, frame, w.frame_size(), options_.stall_ms) != 0) {
        drop(c, errno == ETIMEDOUT ? "it stopped reading" : nullptr);
        return false;
    }
    return true;
}

bool sr_server::reply_prepared(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation,
                               ekkono result, sr_writer &reply)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || request_id == 0 || reply.payload_size() < 4)
        return false;
    reply.patch_u32(SR_FRAME_HEADER_SIZE, result);
    return write_frame(*it->second, reply, service, operation, request_id);
}

bool sr_server::notify(uint64_t peer_id, uint16_t service, uint16_t operation, sr_writer &payload)
{
    auto it = clients_.find(peer_id);
    if (it == clients_.end() || !it->second->hello)
        return false;
    return write_frame(*it->second, payload, service, operation, 0);
}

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
    int r;
    while (!c.dead && (r = c.in.next(&f)) == 1)
        if (!handle_frame(c, f))
            return;
    if (c.dead)
        return;
    if (r < 0) {
        drop(c, "malformed frame");
        return;
    }
    if (n == 0 || n == -1)
        drop(c, nullptr);
}

bool sr_server::handle_frame(client &c, const sr_frame &f)
{
    if (!c.hello)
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
    uint16_t service = r.u16();
    std::string_view name = r.str();
    uint32_t pid = r.u32();
    if (f.service != SR_SVC_TRANSPORT || f.operation != SR_OP_HELLO || f.request_id == 0 || !r.ok() ||
        name.size() > MAX_NAME) {
        drop(c, "malformed hello");
        return false;
    }
    c.peer.service = service;
    c.peer.name = std::string(name);
    if (pid != c.peer.pid)
        log(LOG_NOTICE, "platformd", (uint32_t)getpid(),
            c.peer.name + " said pid " + std::to_string(pid) + ", its socket says " + std::to_string(c.peer.pid));

    sr_writer reply;
    sr_service *s = find_service(service);
    if (s == nullptr) {
        reply.u32(SR_ERR_UNKNOWN_SERVICE);
        reply.str("unknown service " + std::to_string(service));
        write_frame(c, reply, SR_SVC_TRANSPORT, SR_OP_HELLO, f.request_id);
        drop(c, nullptr);
        return false;
    }
    c.hello = true;
    s->client_connected(c.peer);
    reply.u32(0);
    return write_frame(c, reply, SR_SVC_TRANSPORT, SR_OP_HELLO, f.request_id);
}

bool sr_server::dispatch(client &c, const sr_frame &f)
{
    sr_writer reply;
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
        sr_fail(reply, result, "%s %s failed on demand", s->name().c_str(), op->name.c_str());
    } else {
        sr_request req{*this, c.peer, f.service, f.operation, f.request_id, f.reader()};
        result = op->handler(req, reply);
        if (result == SR_ERR_PROTOCOL || !req.in.ok())
            return false;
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
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t sr_server::add_timer(uint32_t delay_ms, std::function<void()> fn)
{
    uint64_t id = next_timer_id_++;
    uint64_t deadline = server_now_ms() + delay_ms;
    timers_.emplace(std::make_pair(deadline, id), std::move(fn));
    timer_deadline_[id] = deadline;
    return id;
}

void sr_server::cancel_timer(uint64_t id)
{
    auto it = timer_deadline_.find(id);
    if (it == timer_deadline_.end())
        return;
    timers_.erase({it->second, id});
    timer_deadline_.erase(it);
}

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
    uint64_t now = server_now_ms();
    while (!timers_.empty() && timers_.begin()->first.first <= now && !stopping_) {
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
        for (auto &[id, c] : clients_)
            kept = !c->in.release_idle(now) || kept;
        if (kept)
            watch_buffers();
    });
}

void sr_server::drain_wake()
{
    uint64_t v;
    while (read(wake_fd_, &v, sizeof(v)) > 0) {
    }
}

void sr_server::run_calls()
{
    std::unique_lock<std::mutex> hold(calls_lock_);
    while (!calls_.empty()) {
        auto [fn, done] = calls_.front();
        calls_.pop_front();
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
    if (!running_ || std::this_thread::get_id() == thread_) {
        hold.unlock();
        fn();
        return;
    }
    bool done = false;
    calls_.emplace_back(&fn, &done);
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
    calls_done_.wait(hold, [&] { return done; });
}

void sr_server::wait_running()
{
    std::unique_lock<std::mutex> hold(calls_lock_);
    calls_done_.wait(hold, [&] { return running_ || stopping_; });
}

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
        run_timers();
        for (int i = 0; i < n && !stopping_; i++) {
            int fd = events[i].data.fd;
            if (fd == wake_fd_) {
                drain_wake();
                run_calls();
            } else if (fd == listen_fd_) {
                accept_clients();
            } else {
                auto it = by_fd_.find(fd);
                if (it != by_fd_.end())
                    if (auto c = clients_.find(it->second); c != clients_.end())
                        handle_readable(*c->second);
            }
            sweep();
        }
    }
    for (auto &[id, c] : clients_)
        drop(*c, nullptr);
    sweep();
    close(listen_fd_);
    listen_fd_ = -1;
    unlink(path_.c_str());
    sr_transport_set_server_thread(false);
    std::lock_guard<std::mutex> hold(calls_lock_);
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
