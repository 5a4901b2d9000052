// platformd's server: the listening socket, the client connections and the
// services, driven by one thread on epoll.
//
// A connection's life:
//
//     HELLO   --hello naming a known service, valid name-->   SERVING
//     HELLO   --no hello within hello_timeout_ms-->           DROPPED
//     HELLO   --bad hello, unknown service, refused name-->   DROPPED
//     SERVING --end of file, socket error-->                  DROPPED
//     SERVING --malformed frame-->                            DROPPED
//     any     --a frame left unfinished frame_timeout_ms-->   DROPPED
//     any     --output queue above output_max-->              DROPPED
//     DROPPED --sweep: last flush, close, service told-->     (gone)
//
// A SERVING connection that sends nothing is kept however long it stays
// silent: a registered process may have nothing to say for hours.
//
// Frames are dispatched to the service they name, operation by operation
// (the fault face first). Nothing the server writes ever blocks: each
// connection has an output queue, written from the loop as its socket takes
// it. A notification or reply goes straight to the socket when the queue is
// empty and the socket has room, so a client that reads finds it there at
// once; otherwise it waits in the queue. A client that stops reading delays
// nobody: when its queue passes output_max bytes it is dropped and logged.
// Queues keep their order, so every notification a request causes is queued
// before the reply to that request.
//
// Only peers of the daemon's own user or root are served; a malformed frame
// is logged and closes its connection. A connection's read buffer grows with
// the bytes that arrive, keeps the memory of a batch for the next one and
// gives it back once idle (see sr_frame_buffer). When accept fails (no
// descriptors left), the server stops accepting for a while, logs it, and
// tries again later instead of spinning.
//
// The server also keeps the platform settings and the platform log (a
// bounded list of syslog lines from every process).
#pragma once
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sr_service.h"
#include "common/sr_settings.h"

// Bounds on what a client may cost the server.
enum : uint32_t {
    // Bytes waiting for a client that does not read: one frame of the
    // largest size and 16 MB of notifications behind it.
    SR_OUTPUT_QUEUE_MAX = SR_FRAME_MAX_LENGTH + (16u << 20),
    // A new connection must complete its hello within this time.
    SR_HELLO_TIMEOUT_MS = 10000,
    // A frame begun must not stop arriving for this long.
    SR_FRAME_TIMEOUT_MS = 10000,
    // Pause after accept failed, doubled while it keeps failing.
    SR_ACCEPT_BACKOFF_MS = 100,
    SR_ACCEPT_BACKOFF_MAX_MS = 2000,
};

struct sr_server_options {
    std::string socket_path;  // empty: sr_platform_socket_path()
    size_t log_lines = 2000;  // lines the platform log keeps
    size_t output_max = SR_OUTPUT_QUEUE_MAX;
    uint32_t hello_timeout_ms = SR_HELLO_TIMEOUT_MS;
    uint32_t frame_timeout_ms = SR_FRAME_TIMEOUT_MS;
    bool log_to_stderr = true;  // echo the server's own log lines
    // What reaching an armed stop point does (see stop_point()); empty: the
    // process is killed at once (SIGKILL), as a crash would end it.
    std::function<void(std::string_view point)> on_stop_point;
};

class sr_server {
public:
    explicit sr_server(sr_server_options options = {});
    ~sr_server();
    sr_server(const sr_server &) = delete;
    sr_server &operator=(const sr_server &) = delete;

    // Services. add_all_services() adds every service platformd hosts.
    void add_service(std::unique_ptr<sr_service> service);
    void add_all_services();
    sr_service *find_service(uint16_t id) const;
    sr_service *find_service(std::string_view name) const;
    template <class S> S *service() const
    {
        for (auto &s : services_)
            if (auto *p = dynamic_cast<S *>(s.get()))
                return p;
        return nullptr;
    }
    const std::vector<std::unique_ptr<sr_service>> &services() const { return services_; }

    // Creates the socket. 0, or a code with the reason on standard error.
    ekkono listen();
    const std::string &socket_path() const { return path_; }
    // Serves until stop(); returns 0, or -1 if the loop could not run.
    int run();
    // Asks run() to return; safe from any thread and from a signal handler.
    void stop();
    // Waits until another thread's run() is serving (or stop() was called).
    void wait_running();
    // Runs fn on the server's thread and waits for it (directly when called
    // there). Notifications fn causes are queued when call() returns, and on
    // their sockets unless a socket was full.
    void call(const std::function<void()> &fn);

    // --- For services (server thread only) ---
    // Queues a notification to one connection. False if it is gone (or was
    // closed now because it stopped reading).
    bool notify(uint64_t peer_id, uint16_t service, uint16_t operation, sr_writer &payload);
    // Answers a request that its handler deferred.
    bool reply(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation, ekkono result,
               sr_writer &body);
    // The same for a reply written whole by the service: its first u32 is
    // left for the result (write it with mark_u32()), so a large reply is
    // written from the service's own buffer; only what the socket does not
    // take at once is copied into the connection's queue.
    bool reply_prepared(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation, ekkono result,
                        sr_writer &reply);
    // The same, with the writer handed over: what the socket does not take
    // at once waits in the writer itself, not in a copy.
    bool reply_handed(uint64_t peer_id, uint32_t request_id, uint16_t service, uint16_t operation, ekkono result,
                      sr_writer &&reply);
    // Closes a connection, as if its process had gone (its service is told).
    void disconnect(uint64_t peer_id, const char *why);
    const sr_peer *peer(uint64_t peer_id) const;
    std::vector<const sr_peer *> peers() const;
    // Runs fn once on the server's thread, delay_ms from now (monotonic
    // clock), between frames. Returns an id for cancel_timer(); cancelling a
    // timer that ran or was cancelled does nothing. Timers still waiting when
    // the server stops never run.
    uint64_t add_timer(uint32_t delay_ms, std::function<void()> fn);
    void cancel_timer(uint64_t id);

    // Stop points: named steps of a service's work at which platformd can
    // be made to stop at once, as a crash would stop it, so that tests see
    // what a restart finds after each step. A service declares its points
    // when it starts and calls stop_point() at each step; the faults service
    // arms them (platformctl fault platformd <point> <count> 0). A point
    // armed with count N stops platformd the Nth time it is reached; count
    // 0 disarms it.
    void add_stop_point(std::string_view name);
    const std::vector<std::string> &stop_points() const { return stop_points_; }
    // 0, or SR_ERR_NOT_FOUND for a name that is no point.
    ekkono arm_stop_point(std::string_view name, uint16_t count);
    void stop_point(std::string_view name);

    sr_settings &settings() { return settings_; }
    // Adds a line to the platform log (and to standard error when `echo`).
    void log(int priority, std::string_view ident, uint32_t pid, std::string_view text, bool echo = true);
    const std::deque<std::string> &log_lines() const { return log_; }

private:
    struct client;
    void accept_clients();
    void accept_failed(int err);
    void handle_readable(client &c);
    bool handle_frame(client &c, const sr_frame &f);
    bool handle_hello(client &c, const sr_frame &f);
    bool dispatch(client &c, const sr_frame &f);
    // `take`: the writer may be moved into the output queue.
    bool write_frame(client &c, sr_writer &w, uint16_t service, uint16_t operation, uint32_t id, bool take = false);
    bool queue_output(client &c, const uint8_t *data, size_t len, sr_writer *take = nullptr);
    bool flush_output(client &c);
    void watch_output(client &c, bool on);
    void drop(client &c, const char *why);
    void sweep();
    void watch_limits();
    void check_limits();
    void run_calls();
    void drain_wake();
    int timer_wait_ms() const;
    void run_timers();
    void watch_buffers();

    sr_server_options options_;
    std::string path_;
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    uint64_t next_peer_id_ = 1;
    std::map<uint64_t, std::unique_ptr<client>> clients_;
    std::map<int, uint64_t> by_fd_;
    // Connections dropped and not yet swept, in the order they were dropped.
    std::deque<uint64_t> dropped_;
    std::vector<std::unique_ptr<sr_service>> services_;
    sr_settings settings_;
    std::vector<std::string> stop_points_;
    std::map<std::string, uint16_t, std::less<>> armed_stops_;  // point -> reaches left
    std::deque<std::string> log_;
    // Timers by (deadline in ms, id); ids map back to their deadline.
    std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> timers_;
    std::map<uint64_t, uint64_t> timer_deadline_;
    uint64_t next_timer_id_ = 1;
    uint64_t buffer_timer_ = 0;  // looks for client buffers to give back
    uint64_t limits_timer_ = 0;  // looks for hellos and frames that are late
    uint32_t accept_backoff_ms_ = 0;  // nonzero while accepting is paused
    uint64_t accept_failures_ = 0;    // in the current pause

    // call(): functions waiting for the server thread.
    std::mutex calls_lock_;
    std::condition_variable calls_done_;
    std::deque<std::pair<const std::function<void()> *, bool *>> calls_;
    bool running_ = false;
    std::thread::id thread_;
};

// Service factories: one line per service in services.def.
#define SR_SERVICE(name) std::unique_ptr<sr_service> sr_service_make_##name();
#include "services.def"
#undef SR_SERVICE
