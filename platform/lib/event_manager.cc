// The event manager and managed timers.
//
// Events wait in one FIFO: pulses, connection opens and descriptor readiness,
// in the order they became ready. event_block() first moves what is due into
// the FIFO (timer-tree pulses, connection retries, descriptors whose client
// library holds data already read), then, when the FIFO is empty, waits on
// epoll until a descriptor is readable or the next deadline. Each event is
// dispatched once; handlers run only from dispatch. Objects are referred to
// by id from queued events, so an event whose object went away meanwhile is
// dropped at dispatch.
//
// A connection's life (event_conn):
//
//   CLOSED  --event_conn_open-->                        OPENING
//   OPENING --open handler gives a descriptor-->        UP
//   OPENING --open handler gives -1-->                  WAITING, or CLOSED without a retry interval
//   UP      --end of file or error (down delivered)-->  OPENING, at once
//   UP      --event_conn_close-->                       WAITING
//   WAITING --retry interval over, or platformd back--> OPENING
//
// platformd's return is seen as its socket appearing in the run directory
// (it is listening by the time the name is there), through an inotify watch
// that the first connection to wait for a retry sets up. So after platformd
// restarts every connection opens as soon as it is back, while the retry
// interval still paces opens that fail with platformd there.
#include "event_manager.h"

#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qtm_timer.h"
#include "sr_clock.h"
#include "sr_transport.h"

namespace {

enum event_kind : uint32_t {
    EV_NONE = 0,
    EV_PULSE,
    EV_TREE_PULSE,
    EV_CONN_OPEN,
    EV_FD,
};

// Carries an id or a code instead of a pointer, so dispatch can look the object up again and drop
// the event if it is gone.
struct queued_event {
    event_kind kind;
    int code;
    int value;
    uint64_t id;  // tree, connection or watch id
    int fd;
};

struct pulse_entry {
    event_async_handler_t handler;
    void *ctx;
};

struct fd_watch {
    // New with each watch_add(), so an event queued for an earlier watch of the same descriptor
    // number does not reach the current one.
    uint64_t id;
    event_fd_handler_t handler;  // null: the manager's own end-of-file watch
    void *ctx;
    // An event for this watch is already in the FIFO, which holds at most one for it.
    bool queued;
    // Set by event_fd_set_pending() and cleared at dispatch; epoll cannot report data that a
    // library has already taken off the socket.
    bool pending;
};

constexpr uint64_t NS_PER_SEC = 1000000000ull;
// The largest value, so it loses each std::min() against a real deadline.
constexpr uint64_t NO_DEADLINE = ~0ull;

}  // namespace

struct event_conn {
    uint64_t id;
    event_manager_t *evm;
    event_conn_open_handler_t open_handler;
    void *cookie;
    uint32_t mask;
    event_conn_notify_handler_t notify;
    uint32_t retry_sec;
    int fd;
    // Keeps a connection to one queued open, however many causes ask for it.
    bool open_queued;
    uint64_t retry_at;  // NO_DEADLINE while no retry is due
};

struct qtm_timer_tree {
    uint64_t id;
    event_manager_t *evm;
    int code;
    int value;
    bool pulse_pending;
    // The sequence keeps leaves with equal deadlines apart and orders them by when they were
    // started.
    std::map<std::pair<uint64_t, uint64_t>, qtm_timer_leaf *> running;  // (deadline, seq)
};

struct qtm_timer_parent {
    qtm_timer_tree *tree;
    std::set<qtm_timer_leaf *> leaves;
};

struct qtm_timer_leaf {
    qtm_timer_tree *tree;
    qtm_timer_parent *parent;
    uint16_t type;
    void *context;
    bool running;
    bool announced;  // its tree's pulse was raised for this expiry
    uint64_t deadline;
    uint64_t seq;
};

struct event_manager {
    int epfd = -1;
    uint64_t next_id = 1;
    // Only counts up, so a pulse left in the queue after a detach cannot reach a handler attached
    // later.
    int next_code = 1;
    bool stop_requested = false;
    std::deque<queued_event> queue;
    std::unordered_map<int, pulse_entry> pulses;
    std::unordered_map<int, fd_watch> watches;
    std::unordered_map<uint64_t, event_conn *> conns;
    std::unordered_map<uint64_t, qtm_timer_tree *> trees;
    uint64_t leaf_seq = 0;
    std::vector<std::pair<event_destroy_hook_t, void *>> destroy_hooks;
    int platform_watch = -1;  // inotify on the run directory, once a connection waited for a retry
};

// The manager created last, or null once that one is destroyed, even if an older one still lives.
static event_manager_t *g_default_evm;

// --- Manager ------------------------------------------------------------

event_manager_t *event_create_manager(int /*flags*/, int /*reserved*/, int /*priorities*/)
{
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0)
        return nullptr;
    auto *evm = new event_manager;
    evm->epfd = epfd;
    g_default_evm = evm;
    return evm;
}

// The hooks run first, while connections, trees and descriptors are still in place. After that
// everything the manager owns goes, and event_conn pointers held elsewhere are no longer valid.
void event_destroy_manager(event_manager_t *evm)
{
    if (evm == nullptr)
        return;
    // A copy, because a hook may remove itself or another from the list while the loop runs.
    auto hooks = evm->destroy_hooks;
    for (auto &[hook, ctx] : hooks)
        hook(evm, ctx);
    for (auto &[id, conn] : evm->conns)
        delete conn;
    // Trees cannot outlive their manager; their leaves stay with their
    // owners, stopped.
    for (auto &[id, tree] : evm->trees) {
        for (auto &[key, leaf] : tree->running)
            leaf->running = false;
        delete tree;
    }
    if (evm->platform_watch >= 0)
        close(evm->platform_watch);
    close(evm->epfd);
    if (g_default_evm == evm)
        g_default_evm = nullptr;
    delete evm;
}

int event_manager_add_destroy_hook(event_manager_t *evm, event_destroy_hook_t hook, void *ctx)
{
    if (evm == nullptr || hook == nullptr)
        return -1;
    evm->destroy_hooks.emplace_back(hook, ctx);
    return 0;
}

// Hook and context must both match. If the same pair was added twice, one call removes only the
// earlier one.
int event_manager_remove_destroy_hook(event_manager_t *evm, event_destroy_hook_t hook, void *ctx)
{
    if (evm == nullptr)
        return -1;
    auto &hooks = evm->destroy_hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it)
        if (it->first == hook && it->second == ctx) {
            hooks.erase(it);
            return 0;
        }
    return -1;
}

event_manager_t *event_manager_default(void)
{
    return g_default_evm;
}

void *event_manager_levm_get(event_manager_t *evm)
{
    return evm;
}

// Only sets a flag, which yq_event_dispatch() passes on after it has handled an event. The flag
// stays set, so each later dispatch reports the stop too.
void event_manager_stop(event_manager_t *evm)
{
    evm->stop_requested = true;
}

// --- Pulses ---------------------------------------------------------------

int event_async_attach(event_manager_t *evm, int /*priority*/, event_async_handler_t handler, void *ctx)
{
    if (evm == nullptr || handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int code = evm->next_code++;
    evm->pulses[code] = pulse_entry{handler, ctx};
    return code;
}

int event_async_detach(event_manager_t *evm, int code)
{
    return evm->pulses.erase(code) != 0 ? 0 : -1;
}

// Checks that the code is attached now; if it is detached before the pulse's turn,
// dispatch_pulse() drops the pulse. Repeated sends are not merged, so each one reaches the handler
// with its own value.
int event_send_async(event_manager_t *evm, int code, int value)
{
    if (evm == nullptr || evm->pulses.find(code) == evm->pulses.end()) {
        errno = EINVAL;
        return -1;
    }
    evm->queue.push_back(queued_event{EV_PULSE, code, value, 0, -1});
    return 0;
}

int event_init_sigevent(event_manager_t *evm, int code, int value, int /*flags*/, event_sigevent_t *out)
{
    if (evm == nullptr || out == nullptr) {
        errno = EINVAL;
        return -1;
    }
    out->evm = evm;
    out->code = code;
    out->value = value;
    return 0;
}

// --- Descriptors ----------------------------------------------------------

static int watch_add(event_manager_t *evm, int fd, event_fd_handler_t handler, void *ctx)
{
    struct epoll_event ev = {};
    // The manager's own watch only looks for the end of the connection: the
    // data on it belongs to whoever reads the socket.
    ev.events = handler != nullptr ? EPOLLIN : (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    ev.data.fd = fd;
    auto it = evm->watches.find(fd);
    // epoll refuses to add a descriptor it already holds, so a replacement has to be a
    // modification.
    int op = it == evm->watches.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(evm->epfd, op, fd, &ev) != 0)
        return -1;
    evm->watches[fd] = fd_watch{evm->next_id++, handler, ctx, false, false};
    return 0;
}

int event_fd_watch(event_manager_t *evm, int fd, event_fd_handler_t handler, void *ctx)
{
    if (evm == nullptr || fd < 0 || handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return watch_add(evm, fd, handler, ctx);
}

// Leaves the descriptor open; closing it is up to its owner. An event still queued for it is
// dropped at dispatch, as its watch id is no longer found.
int event_fd_unwatch(event_manager_t *evm, int fd)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end())
        return -1;
    epoll_ctl(evm->epfd, EPOLL_CTL_DEL, fd, nullptr);
    evm->watches.erase(it);
    return 0;
}

// For a client library that has read more than it handed out. collect_due() then queues the
// descriptor on the next turn although epoll sees nothing on it.
int event_fd_set_pending(event_manager_t *evm, int fd)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end())
        return -1;
    it->second.pending = true;
    return 0;
}

static void queue_fd(event_manager_t *evm, int fd, fd_watch &w)
{
    if (w.queued)
        return;
    w.queued = true;
    evm->queue.push_back(queued_event{EV_FD, 0, 0, w.id, fd});
}

// --- Connections ------------------------------------------------------------

int event_conn_create(event_conn_t **conn, event_manager_t *evm, event_conn_open_handler_t open_handler, void *cookie,
                      int /*priority*/)
{
    if (conn == nullptr || evm == nullptr || open_handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    auto *c = new event_conn{evm->next_id++, evm, open_handler, cookie, 0, nullptr, 0, -1, false, NO_DEADLINE};
    evm->conns[c->id] = c;
    *conn = c;
    return 0;
}

int event_conn_notify(event_conn_t *conn, uint32_t mask, event_conn_notify_handler_t handler)
{
    if (conn == nullptr)
        return -1;
    conn->mask = mask;
    conn->notify = handler;
    return 0;
}

int event_conn_setretry(event_conn_t *conn, uint32_t seconds, int /*flags*/)
{
    if (conn == nullptr)
        return -1;
    conn->retry_sec = seconds;
    return 0;
}

// The open handler never runs from here, only from the loop, so callers may be in the middle of
// another handler. A retry deadline is cleared, since this open takes its place.
static void conn_queue_open(event_conn_t *conn)
{
    if (conn->open_queued)
        return;
    conn->open_queued = true;
    conn->retry_at = NO_DEADLINE;
    conn->evm->queue.push_back(queued_event{EV_CONN_OPEN, 0, 0, conn->id, -1});
}

static void platform_watch_arm(event_manager_t *evm);

// With an interval of 5 the next open is due five seconds from now. With 0 no deadline is set, and
// platformd's return does not open the connection either, because conns_open_waiting() looks for a
// set deadline.
static void conn_schedule_retry(event_conn_t *conn)
{
    conn->retry_at = conn->retry_sec != 0 ? sr_clock_now_ns() + conn->retry_sec * NS_PER_SEC : NO_DEADLINE;
    if (conn->retry_at != NO_DEADLINE)
        platform_watch_arm(conn->evm);
}

// platformd is back: every connection waiting for its retry is opened now.
static void conns_open_waiting(event_manager_t *evm)
{
    for (auto &[id, conn] : evm->conns)
        if (conn->fd < 0 && conn->retry_at != NO_DEADLINE)
            conn_queue_open(conn);
}

static int on_run_dir_event(event_manager_t *evm, int fd, void *)
{
    std::string path = sr_platform_socket_path();
    // Only the last part of the path is compared, as inotify reports names relative to the watched
    // directory.
    std::string name = path.substr(path.rfind('/') + 1);
    alignas(struct inotify_event) char buf[4096];
    bool back = false;
    ssize_t n;
    // The descriptor does not block, so the loop ends with a failed read once every waiting record
    // is taken.
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<struct inotify_event *>(p);
            back = back || (ev->len > 0 && name == ev->name);
            // Records vary in size: len counts the padded name that follows the fixed part, and
            // skipping less would misread the next record.
            p += sizeof(*ev) + ev->len;
        }
    }
    if (back)
        conns_open_waiting(evm);
    // A negative result would make dispatch_fd() remove this watch.
    return 0;
}

// Without the watch (no inotify, no run directory) the retry interval
// alone paces the opens.
static void platform_watch_arm(event_manager_t *evm)
{
    if (evm->platform_watch >= 0)
        return;
    std::string path = sr_platform_socket_path();
    std::string dir = path.substr(0, path.rfind('/'));
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    if (inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0 ||
        event_fd_watch(evm, fd, on_run_dir_event, nullptr) != 0) {
        close(fd);
        return;
    }
    evm->platform_watch = fd;
}

// Succeeds without doing anything when the connection is up. Otherwise the open is only queued,
// and its outcome arrives through the notify handler.
int event_conn_open(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->fd < 0)
        conn_queue_open(conn);
    return 0;
}

// Removes only the manager's own watch, the one without a handler; a watch with a handler belongs
// to whoever registered it. The descriptor itself is not closed.
static void conn_drop_fd(event_conn_t *conn)
{
    event_manager_t *evm = conn->evm;
    auto it = evm->watches.find(conn->fd);
    if (it != evm->watches.end() && it->second.handler == nullptr)
        event_fd_unwatch(evm, conn->fd);
    conn->fd = -1;
}

int event_conn_close(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->fd >= 0)
        conn_drop_fd(conn);
    conn_schedule_retry(conn);
    return 0;
}

// An open still queued for the connection is harmless, because conn_run_open() looks it up by id
// and finds nothing.
int event_conn_destroy(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->fd >= 0)
        conn_drop_fd(conn);
    conn->evm->conns.erase(conn->id);
    delete conn;
    return 0;
}

int event_conn_fd(const event_conn_t *conn)
{
    return conn != nullptr ? conn->fd : -1;
}

static event_conn_t *conn_by_fd(event_manager_t *evm, int fd)
{
    for (auto &[id, conn] : evm->conns)
        if (conn->fd == fd)
            return conn;
    return nullptr;
}

// The handler may destroy the connection, so callers make this their last use of it.
static void conn_notify(event_conn_t *conn, int code)
{
    if (conn->notify != nullptr && (conn->mask & (uint32_t)code) != 0)
        conn->notify(conn, code, conn->cookie);
}

// Runs one queued open. The flag is cleared before the handler runs, so the handler or a later
// event can queue another open.
static void conn_run_open(event_manager_t *evm, uint64_t id)
{
    auto it = evm->conns.find(id);
    if (it == evm->conns.end())
        return;
    event_conn_t *conn = it->second;
    conn->open_queued = false;
    // An open queued while the handler of an earlier one ran finds the connection already up.
    if (conn->fd >= 0)
        return;

    int fd = conn->open_handler(conn->cookie);
    // Looked up by id, because conn itself may point to freed memory by now.
    if (evm->conns.find(id) == evm->conns.end())
        return;  // the open handler destroyed its connection
    if (fd < 0) {
        conn_schedule_retry(conn);
        return;
    }
    conn->fd = fd;
    // The open handler may have registered a watch of its own on the descriptor, and replacing it
    // would cut off its reader.
    if (evm->watches.find(fd) == evm->watches.end())
        watch_add(evm, fd, nullptr, nullptr);
    conn_notify(conn, EVENT_CONN_UP);
}

// Called after the descriptor's watch is removed; does nothing when no connection holds the
// descriptor. The reopen is queued before the notify handler runs, so the handler sees the
// connection already without a descriptor.
static void conn_went_down(event_manager_t *evm, int fd, int code)
{
    event_conn_t *conn = conn_by_fd(evm, fd);
    if (conn == nullptr)
        return;
    conn->fd = -1;
    conn_queue_open(conn);
    conn_notify(conn, code);
}

// --- Timers -------------------------------------------------------------------

qtm_timer_tree_t *qtm_timer_tree_new(const event_sigevent_t *sigevent, int /*flags*/)
{
    if (sigevent == nullptr || sigevent->evm == nullptr)
        return nullptr;
    event_manager_t *evm = sigevent->evm;
    auto *tree = new qtm_timer_tree{evm->next_id++, evm, sigevent->code, sigevent->value, false, {}};
    evm->trees[tree->id] = tree;
    return tree;
}

void qtm_timer_tree_free(qtm_timer_tree_t *tree)
{
    if (tree == nullptr)
        return;
    for (auto &[key, leaf] : tree->running)
        leaf->running = false;
    if (tree->evm != nullptr)
        tree->evm->trees.erase(tree->id);
    delete tree;
}

qtm_timer_parent_t *qtm_timer_parent_new(qtm_timer_tree_t *tree, int /*flags*/)
{
    if (tree == nullptr)
        return nullptr;
    return new qtm_timer_parent{tree, {}};
}

// Stopping a leaf leaves it in the parent's set, so the loop stays valid and the leaves can be
// started again.
void qtm_timer_parent_stop(qtm_timer_parent_t *parent)
{
    if (parent == nullptr)
        return;
    for (qtm_timer_leaf *leaf : parent->leaves)
        qtm_timer_leaf_stop(leaf);
}

void qtm_timer_parent_free(qtm_timer_parent_t *parent)
{
    if (parent == nullptr)
        return;
    // The leaves stay with their owners; they only lose their parent.
    for (qtm_timer_leaf *leaf : parent->leaves)
        leaf->parent = nullptr;
    delete parent;
}

qtm_timer_leaf_t *qtm_timer_leaf_new(qtm_timer_tree_t *tree, qtm_timer_parent_t *parent, uint16_t type, void *context)
{
    if (tree == nullptr)
        return nullptr;
    auto *leaf = new qtm_timer_leaf{tree, parent, type, context, false, false, 0, 0};
    if (parent != nullptr)
        parent->leaves.insert(leaf);
    return leaf;
}

// The key is built from the leaf's own deadline and sequence, so these must not change while it is
// running. Stopping a stopped leaf succeeds.
int qtm_timer_leaf_stop(qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr)
        return -1;
    if (leaf->running) {
        leaf->tree->running.erase({leaf->deadline, leaf->seq});
        leaf->running = false;
    }
    return 0;
}

int qtm_timer_leaf_start(qtm_timer_leaf_t *leaf, const struct timespec *duration)
{
    if (leaf == nullptr || duration == nullptr || duration->tv_sec < 0 || duration->tv_nsec < 0)
        return -1;
    // Must come before the new deadline is stored, or the old entry could no longer be found and
    // would stay in the map.
    qtm_timer_leaf_stop(leaf);
    qtm_timer_tree *tree = leaf->tree;
    uint64_t delta = (uint64_t)duration->tv_sec * NS_PER_SEC + (uint64_t)duration->tv_nsec;
    leaf->deadline = sr_clock_now_ns() + delta;
    leaf->seq = tree->evm != nullptr ? ++tree->evm->leaf_seq : 0;
    leaf->running = true;
    leaf->announced = false;
    tree->running[{leaf->deadline, leaf->seq}] = leaf;
    return 0;
}

int qtm_timer_leaf_running(const qtm_timer_leaf_t *leaf)
{
    return leaf != nullptr && leaf->running ? 1 : 0;
}

void qtm_timer_leaf_free(qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr)
        return;
    qtm_timer_leaf_stop(leaf);
    if (leaf->parent != nullptr)
        leaf->parent->leaves.erase(leaf);
    delete leaf;
}

uint16_t qtm_timer_leaf_get_type(const qtm_timer_leaf_t *leaf)
{
    return leaf->type;
}

void *qtm_timer_leaf_get_context(const qtm_timer_leaf_t *leaf)
{
    return leaf->context;
}

// Gives -1 for a stopped leaf and 0 for one whose deadline has passed but which nobody has taken
// yet.
int64_t qtm_timer_leaf_remaining_ns(const qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr || !leaf->running)
        return -1;
    uint64_t now = sr_clock_now_ns();
    return leaf->deadline > now ? (int64_t)(leaf->deadline - now) : 0;
}

// Takes the earliest expired leaf out of the tree and returns it stopped, ready to be restarted or
// freed. Since one pulse can stand for several leaves, a pulse handler calls this until it gets
// null.
qtm_timer_leaf_t *qtm_timer_tree_first_expired(qtm_timer_tree_t *tree)
{
    if (tree == nullptr || tree->running.empty())
        return nullptr;
    auto it = tree->running.begin();
    if (it->first.first > sr_clock_now_ns())
        return nullptr;
    qtm_timer_leaf *leaf = it->second;
    tree->running.erase(it);
    leaf->running = false;
    return leaf;
}

// --- The loop -------------------------------------------------------------------

// Moves what is due into the FIFO.
static void collect_due(event_manager_t *evm)
{
    uint64_t now = sr_clock_now_ns();
    for (auto &[id, tree] : evm->trees) {
        // One pulse per expiry: a leaf that its handler left in place does
        // not raise the pulse again.
        bool fresh = false;
        // The map is ordered by deadline, so the walk ends at the first leaf that is not due. With
        // leaves due at 3, 5 and 9 and now at 6, the first two are marked and one pulse is raised
        // for both.
        for (auto it = tree->running.begin(); it != tree->running.end() && it->first.first <= now; ++it) {
            fresh = fresh || !it->second->announced;
            it->second->announced = true;
        }
        // While a pulse is still queued it covers the newly expired leaves as well, since its
        // handler looks at the tree only when it runs.
        if (fresh && !tree->pulse_pending) {
            tree->pulse_pending = true;
            evm->queue.push_back(queued_event{EV_TREE_PULSE, tree->code, tree->value, tree->id, -1});
        }
    }
    for (auto &[id, conn] : evm->conns)
        if (conn->retry_at != NO_DEADLINE && conn->retry_at <= now && conn->fd < 0)
            conn_queue_open(conn);
    for (auto &[fd, w] : evm->watches)
        if (w.pending)
            queue_fd(evm, fd, w);
}

// Leaves already announced are left out: their deadlines are in the past and would turn each wait
// into an immediate return for as long as a handler leaves them in place.
static uint64_t next_deadline(const event_manager_t *evm)
{
    uint64_t next = NO_DEADLINE;
    for (auto &[id, tree] : evm->trees)
        for (auto &[key, leaf] : tree->running)
            if (!leaf->announced) {
                next = std::min(next, key.first);
                // The first leaf not yet announced has the tree's earliest open deadline.
                break;
            }
    for (auto &[id, conn] : evm->conns)
        if (conn->fd < 0 && !conn->open_queued)
            next = std::min(next, conn->retry_at);
    return next;
}

// Waits up to timeout_ms (-1: no limit) for descriptors and queues them.
static int poll_descriptors(event_manager_t *evm, int timeout_ms)
{
    struct epoll_event events[64];
    int n;
    do {
        // One call takes up to 64 descriptors. The watches are level-triggered, so those left over
        // are reported by the next call.
        n = epoll_wait(evm->epfd, events, 64, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    for (int i = 0; i < n; i++) {
        auto it = evm->watches.find(events[i].data.fd);
        if (it != evm->watches.end())
            queue_fd(evm, it->first, it->second);
    }
    return n;
}

static int wait_timeout_ms(const event_manager_t *evm)
{
    uint64_t next = next_deadline(evm);
    // Virtual time does not pass while the thread sleeps, so a timeout worked out from it would
    // mean nothing.
    if (next == NO_DEADLINE || sr_clock_is_virtual())
        return -1;
    uint64_t now = sr_clock_now_ns();
    if (next <= now)
        return 0;
    // Rounded up to whole milliseconds: 1500000 ns left becomes 2 ms. Rounded down, the wait would
    // end early and the loop would spin through zero timeouts until the deadline.
    uint64_t ms = (next - now + 999999) / 1000000;
    // The cap also keeps the value within an int; event_block() simply waits again when nothing is
    // due.
    return ms > 60000 ? 60000 : (int)ms;
}

// The queue must not be empty. The object's id travels in the block's seq field, where
// yq_event_dispatch() reads it.
static void take_event(event_manager_t *evm, event_block_t *block)
{
    queued_event ev = evm->queue.front();
    evm->queue.pop_front();
    block->kind = ev.kind;
    block->code = ev.code;
    block->value = ev.value;
    block->fd = ev.fd;
    block->seq = ev.id;
}

// Hands out one event and runs no handler; the caller passes the block to yq_event_dispatch(). The
// loop repeats because a wait can end on a timeout with nothing queued yet.
int event_block(event_block_t *block)
{
    if (block == nullptr || block->evm == nullptr) {
        errno = EINVAL;
        return -1;
    }
    event_manager_t *evm = block->evm;
    for (;;) {
        collect_due(evm);
        if (!evm->queue.empty())
            break;
        if (poll_descriptors(evm, wait_timeout_ms(evm)) < 0)
            return -1;
    }
    take_event(evm, block);
    return 0;
}

static void dispatch_pulse(event_manager_t *evm, int code, int value)
{
    auto it = evm->pulses.find(code);
    if (it != evm->pulses.end())
        it->second.handler(evm, code, value, it->second.ctx);
}

// A result of 0 or more keeps the watch. A negative one removes it and takes down the connection
// on that descriptor, -2 being reported as a protocol error and other values as a plain down.
static void dispatch_fd(event_manager_t *evm, int fd, uint64_t watch_id)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end() || it->second.id != watch_id)
        return;
    fd_watch &w = it->second;
    // Cleared before the handler runs, so that a handler which leaves data in its library can mark
    // the descriptor pending again.
    w.queued = false;
    w.pending = false;

    int result;
    if (w.handler != nullptr) {
        result = w.handler(evm, fd, w.ctx);
    } else {
        char c;
        // Peeking leaves the byte for the socket's reader. A result of 0 means end of file, while
        // an empty but open socket gives EAGAIN and counts as alive.
        ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        result = (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ? -1 : 0;
    }
    if (result >= 0)
        return;
    // Looked up again, since the handler may have removed the watch or put a new one on the same
    // descriptor, and a new one must stay.
    it = evm->watches.find(fd);
    if (it != evm->watches.end() && it->second.id == watch_id)
        event_fd_unwatch(evm, fd);
    conn_went_down(evm, fd, result == -2 ? EVENT_CONN_DOWN_PROTO : EVENT_CONN_DOWN);
}

int yq_event_dispatch(event_block_t *block, uint32_t *stop_flag)
{
    if (block == nullptr || block->evm == nullptr)
        return -1;
    event_manager_t *evm = block->evm;
    uint32_t kind = block->kind;
    // Marks the block as used, so dispatching it twice without a new event returns -1 and does not
    // repeat the handler.
    block->kind = EV_NONE;

    switch (kind) {
    case EV_PULSE:
        dispatch_pulse(evm, block->code, block->value);
        break;
    case EV_TREE_PULSE: {
        auto it = evm->trees.find(block->seq);
        if (it == evm->trees.end())
            break;
        // Cleared before the handler runs, because the handler may free the tree. Leaves that
        // expire later can then raise a new pulse.
        it->second->pulse_pending = false;
        dispatch_pulse(evm, block->code, block->value);
        break;
    }
    case EV_CONN_OPEN:
        conn_run_open(evm, block->seq);
        break;
    case EV_FD:
        dispatch_fd(evm, block->fd, block->seq);
        break;
    default:
        return -1;
    }
    if (evm->stop_requested && stop_flag != nullptr)
        *stop_flag = 1;
    return 0;
}

// --- Test helpers -------------------------------------------------------------------

int event_pending(event_manager_t *evm)
{
    collect_due(evm);
    if (evm->queue.empty())
        poll_descriptors(evm, 0);
    return evm->queue.empty() ? 0 : 1;
}

// Returns the number of events dispatched, including those that handlers queue meanwhile. A stop
// request does not end the run, as the local flag is not looked at.
int event_run_until_idle(event_manager_t *evm, event_after_dispatch_t after, void *ctx)
{
    int count = 0;
    event_block_t block = {};
    block.evm = evm;
    while (event_pending(evm)) {
        take_event(evm, &block);
        uint32_t stop = 0;
        yq_event_dispatch(&block, &stop);
        if (after != nullptr)
            after(ctx);
        count++;
    }
    return count;
}

// Moves the clock from deadline to deadline, so each handler sees the time its timer was due. A 3
// s timer that restarts itself fires at 3, 6 and 9 during an advance of 10 s, and the clock ends
// at 10.
int event_advance(event_manager_t *evm, uint64_t delta_ns, event_after_dispatch_t after, void *ctx)
{
    uint64_t target = sr_clock_now_ns() + delta_ns;
    int count = event_run_until_idle(evm, after, ctx);
    for (;;) {
        uint64_t next = next_deadline(evm);
        if (next == NO_DEADLINE || next > target)
            break;
        uint64_t now = sr_clock_now_ns();
        if (next > now)
            sr_clock_advance_ns(next - now);
        count += event_run_until_idle(evm, after, ctx);
    }
    // The last deadline may lie before the target, so the rest of the span is added here.
    uint64_t now = sr_clock_now_ns();
    if (target > now)
        sr_clock_advance_ns(target - now);
    return count + event_run_until_idle(evm, after, ctx);
}
