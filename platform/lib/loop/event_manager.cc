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
// Every deadline the loop waits for sits in one ordered set keyed by
// (deadline, sequence): each running timer leaf whose expiry has not yet
// raised its tree's pulse, and each connection waiting to retry its open. A
// turn looks at the front of that set and at the descriptors marked pending
// since the last turn, so it costs what is due, not what is watched.
//
// Connection states:
//
//   IDLE    --event_conn_open-----------------------------------> OPENING
//   OPENING --open handler gives a descriptor; up delivered------> UP
//             (the one its client library named, when it named one)
//   OPENING --open handler gives -1-----------------------------> RETRY
//   UP      --end of file or socket error; down delivered--------> OPENING, at once
//   UP      --protocol error from the library; down delivered---> OPENING, at once
//   UP      --event_conn_close; nothing delivered----------------> RETRY
//   RETRY   --retry interval ends, or event_conn_open------------> OPENING
//   RETRY   --platformd's socket appears in the run directory----> OPENING
//   AWAIT   --platformd's socket appears in the run directory----> OPENING
//   AWAIT   --event_conn_open-----------------------------------> OPENING
//   any     --event_conn_destroy--------------------------------> (gone)
//
// A connection without a retry interval goes to AWAIT where RETRY is
// written: no deadline paces it, so only platformd's return (or another
// event_conn_open) opens it again. Without that, a client whose reopen after
// a down failed while platformd was away would never be opened again.
//
// platformd's return is seen as its socket appearing in the run directory
// (it is listening by the time the name is there), through an inotify watch
// that the first connection to wait for a retry sets up. So after platformd
// restarts every connection opens as soon as it is back, while the retry
// interval still paces opens that fail with platformd there.
//
// A descriptor that the manager watches for a connection itself (no client
// library reads it from the loop) is watched only for its end. When the peer
// has closed while data is still unread, the watch is parked: it leaves epoll,
// which would report the close again on every turn, and the down is delivered
// on the first turn after whoever owns the data has read all of it.
//
// Timer leaves:
//
//   STOPPED --qtm_timer_leaf_start-------------------------------> RUNNING
//   RUNNING --deadline passes; the tree's pulse is raised--------> EXPIRED
//   RUNNING, EXPIRED --taken by first_expired, or stopped---------> STOPPED
//   RUNNING, EXPIRED --qtm_timer_leaf_start: restarted from now---> RUNNING
//
// One pulse per tree is outstanding at a time, and an expired leaf that its
// handler leaves in place raises no further pulse. A freed tree detaches its
// leaves: they stay stopped and cannot be started again. A destroyed manager
// leaves its trees inert: their leaves stop, none can be started or created,
// and their owners still free them.
#include "event_manager.h"

#include <errno.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "event_dispatch.h"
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

enum watch_state : uint8_t {
    WATCH_ARMED,        // in epoll
    WATCH_PEER_CLOSED,  // the manager's own watch, parked: peer gone, data unread
};

struct fd_watch {
    uint64_t id;
    event_fd_handler_t handler;  // null: the manager's own end-of-file watch
    void *ctx;
    watch_state state;
    bool queued;
    bool pending;
};

// Where a socket's peer stands, seen without taking any data.
enum peer_state {
    PEER_QUIET,  // nothing to read, still open
    PEER_DATA,   // data waiting to be read
    PEER_GONE,   // end of file or a socket error
};

enum conn_state : uint8_t {
    CONN_IDLE,
    CONN_OPENING,  // its open is queued
    CONN_UP,       // holds a descriptor
    CONN_RETRY,    // its retry deadline is set
    CONN_AWAIT,    // no retry interval: waits for platformd's socket to appear
};

enum leaf_state : uint8_t {
    LEAF_STOPPED,
    LEAF_RUNNING,  // its deadline is in the manager's set
    LEAF_EXPIRED,  // its tree's pulse was raised for this expiry
};

using deadline_key = std::pair<uint64_t, uint64_t>;  // (deadline ns, sequence)

// What a deadline belongs to: a timer leaf or a connection's retry.
struct deadline_owner {
    qtm_timer_leaf *leaf;
    event_conn *conn;
};

constexpr uint64_t NS_PER_SEC = 1000000000ull;
constexpr uint64_t NO_DEADLINE = ~0ull;
constexpr int EPOLL_BATCH = 64;
constexpr int MAX_WAIT_MS = 60000;

}  // namespace

struct event_conn {
    uint64_t id;
    event_manager_t *evm;
    event_conn_open_handler_t open_handler;
    void *cookie;
    uint32_t mask;
    event_conn_notify_handler_t notify;
    uint32_t retry_sec;
    conn_state state;
    int fd;                  // >= 0 only while UP
    deadline_key retry_key;  // while RETRY
};

struct qtm_timer_tree {
    uint64_t id;
    event_manager_t *evm;  // none once the manager was destroyed
    int code;
    int value;
    bool pulse_pending;
    qtm_timer_leaf *leaves;                            // every leaf, running or not
    std::map<deadline_key, qtm_timer_leaf *> running;  // RUNNING and EXPIRED leaves
};

struct qtm_timer_parent {
    std::set<qtm_timer_leaf *> leaves;
};

struct qtm_timer_leaf {
    qtm_timer_tree *tree;  // none once the tree was freed
    qtm_timer_parent *parent;
    qtm_timer_leaf *prev;  // the tree's list of its leaves
    qtm_timer_leaf *next;
    uint16_t type;
    void *context;
    leaf_state state;
    deadline_key key;  // while RUNNING or EXPIRED
};

struct event_manager {
    int epfd = -1;
    uint64_t next_id = 1;
    uint64_t next_seq = 0;
    int next_code = 1;
    bool stop_requested = false;
    std::deque<queued_event> queue;
    std::unordered_map<int, pulse_entry> pulses;
    std::unordered_map<int, fd_watch> watches;
    std::vector<int> pending_fds;  // watches marked pending since the last turn
    std::vector<int> pending_scratch;
    std::vector<int> parked_fds;  // watches in WATCH_PEER_CLOSED
    std::unordered_map<uint64_t, event_conn *> conns;
    std::unordered_map<int, event_conn *> conn_fds;  // UP connections by descriptor
    std::unordered_map<uint64_t, qtm_timer_tree *> trees;
    std::map<deadline_key, deadline_owner> deadlines;
    std::vector<std::pair<event_destroy_hook_t, void *>> destroy_hooks;
    // While an open handler runs: true, and the descriptor its client
    // library asked the connection to watch (-1: the handler's own).
    bool in_open_handler = false;
    int open_handler_fd = -1;
    int platform_watch = -1;  // inotify on the run directory, once a connection waited for a retry
};

static event_manager_t *g_default_evm;

static void leaf_unschedule(qtm_timer_leaf *leaf);

// --- Manager ------------------------------------------------------------

// Seam: test_ip_static_main replaces this with its own definition.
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

void event_destroy_manager(event_manager_t *evm)
{
    if (evm == nullptr)
        return;
    auto hooks = evm->destroy_hooks;
    for (auto &[hook, ctx] : hooks)
        hook(evm, ctx);
    for (auto &[id, conn] : evm->conns)
        delete conn;
    // The trees stay with their owners, inert.
    for (auto &[id, tree] : evm->trees) {
        for (qtm_timer_leaf *leaf = tree->leaves; leaf != nullptr; leaf = leaf->next)
            leaf_unschedule(leaf);
        tree->evm = nullptr;
        tree->pulse_pending = false;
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

void event_manager_stop(event_manager_t *evm)
{
    evm->stop_requested = true;
}

// --- Deadlines ------------------------------------------------------------

static deadline_key deadline_add(event_manager_t *evm, uint64_t at, deadline_owner owner)
{
    deadline_key key{at, ++evm->next_seq};
    evm->deadlines.emplace(key, owner);
    return key;
}

static uint64_t next_deadline(const event_manager_t *evm)
{
    return evm->deadlines.empty() ? NO_DEADLINE : evm->deadlines.begin()->first.first;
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

static int epoll_arm(event_manager_t *evm, int fd, event_fd_handler_t handler, int op)
{
    struct epoll_event ev = {};
    // The manager's own watch only looks for the end of the connection: the
    // data on it belongs to whoever reads the socket.
    ev.events = handler != nullptr ? EPOLLIN : (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    ev.data.fd = fd;
    return epoll_ctl(evm->epfd, op, fd, &ev);
}

static void unpark(event_manager_t *evm, int fd)
{
    auto &parked = evm->parked_fds;
    parked.erase(std::remove(parked.begin(), parked.end(), fd), parked.end());
}

static int watch_add(event_manager_t *evm, int fd, event_fd_handler_t handler, void *ctx)
{
    auto it = evm->watches.find(fd);
    bool in_epoll = it != evm->watches.end() && it->second.state == WATCH_ARMED;
    if (epoll_arm(evm, fd, handler, in_epoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD) != 0)
        return -1;
    if (it != evm->watches.end() && it->second.state == WATCH_PEER_CLOSED)
        unpark(evm, fd);
    evm->watches[fd] = fd_watch{evm->next_id++, handler, ctx, WATCH_ARMED, false, false};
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

int event_fd_unwatch(event_manager_t *evm, int fd)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end())
        return -1;
    if (it->second.state == WATCH_ARMED)
        epoll_ctl(evm->epfd, EPOLL_CTL_DEL, fd, nullptr);
    else
        unpark(evm, fd);
    evm->watches.erase(it);
    return 0;
}

int event_fd_set_pending(event_manager_t *evm, int fd)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end())
        return -1;
    if (!it->second.pending) {
        it->second.pending = true;
        evm->pending_fds.push_back(fd);
    }
    return 0;
}

static void queue_fd(event_manager_t *evm, int fd, fd_watch &w)
{
    if (w.queued)
        return;
    w.queued = true;
    evm->queue.push_back(queued_event{EV_FD, 0, 0, w.id, fd});
}

static peer_state peek_peer(int fd)
{
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return PEER_DATA;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return PEER_QUIET;
    return PEER_GONE;
}

// The manager's own watch woke, or its parked descriptor is looked at again:
// -1 when the connection is gone, 0 while it is not or data is unread.
static int own_watch_check(event_manager_t *evm, int fd, fd_watch &w)
{
    switch (peek_peer(fd)) {
    case PEER_GONE:
        return -1;
    case PEER_DATA:
        if (w.state == WATCH_ARMED) {
            epoll_ctl(evm->epfd, EPOLL_CTL_DEL, fd, nullptr);
            w.state = WATCH_PEER_CLOSED;
            evm->parked_fds.push_back(fd);
        }
        return 0;
    case PEER_QUIET:
        if (w.state == WATCH_PEER_CLOSED && epoll_arm(evm, fd, nullptr, EPOLL_CTL_ADD) == 0) {
            w.state = WATCH_ARMED;
            unpark(evm, fd);
        }
        return 0;
    }
    return 0;
}

// --- Connections ------------------------------------------------------------

int event_conn_create(event_conn_t **conn, event_manager_t *evm, event_conn_open_handler_t open_handler, void *cookie,
                      int /*priority*/)
{
    if (conn == nullptr || evm == nullptr || open_handler == nullptr) {
        errno = EINVAL;
        return -1;
    }
    auto *c = new event_conn{evm->next_id++, evm, open_handler, cookie, 0, nullptr, 0, CONN_IDLE, -1, {}};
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

static void conn_queue_open(event_conn_t *conn)
{
    if (conn->state == CONN_RETRY)
        conn->evm->deadlines.erase(conn->retry_key);
    conn->state = CONN_OPENING;
    conn->evm->queue.push_back(queued_event{EV_CONN_OPEN, 0, 0, conn->id, -1});
}

static void platform_watch_arm(event_manager_t *evm);

static void conn_wait_retry(event_conn_t *conn)
{
    if (conn->retry_sec == 0) {
        conn->state = CONN_AWAIT;
        platform_watch_arm(conn->evm);
        return;
    }
    conn->state = CONN_RETRY;
    uint64_t at = sr_clock_now_ns() + conn->retry_sec * NS_PER_SEC;
    conn->retry_key = deadline_add(conn->evm, at, deadline_owner{nullptr, conn});
    platform_watch_arm(conn->evm);
}

// platformd is back: every connection waiting for its retry, or for this
// without one, is opened now.
static void conns_open_waiting(event_manager_t *evm)
{
    for (auto &[id, conn] : evm->conns)
        if (conn->state == CONN_RETRY || conn->state == CONN_AWAIT)
            conn_queue_open(conn);
}

static int on_run_dir_event(event_manager_t *evm, int fd, void *)
{
    std::string path = sr_platform_socket_path();
    std::string name = path.substr(path.rfind('/') + 1);
    alignas(struct inotify_event) char buf[4096];
    bool back = false;
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<struct inotify_event *>(p);
            back = back || (ev->len > 0 && name == ev->name);
            p += sizeof(*ev) + ev->len;
        }
    }
    if (back)
        conns_open_waiting(evm);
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

static void conn_set_up(event_conn_t *conn, int fd)
{
    event_manager_t *evm = conn->evm;
    conn->state = CONN_UP;
    conn->fd = fd;
    evm->conn_fds[fd] = conn;
    if (evm->watches.find(fd) == evm->watches.end())
        watch_add(evm, fd, nullptr, nullptr);
}

static void conn_drop_fd(event_conn_t *conn)
{
    event_manager_t *evm = conn->evm;
    auto it = evm->watches.find(conn->fd);
    if (it != evm->watches.end() && it->second.handler == nullptr)
        event_fd_unwatch(evm, conn->fd);
    auto owner = evm->conn_fds.find(conn->fd);
    if (owner != evm->conn_fds.end() && owner->second == conn)
        evm->conn_fds.erase(owner);
    conn->fd = -1;
}

int event_conn_open(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->state == CONN_IDLE || conn->state == CONN_RETRY || conn->state == CONN_AWAIT)
        conn_queue_open(conn);
    return 0;
}

int event_conn_close(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->state == CONN_UP) {
        conn_drop_fd(conn);
        conn_wait_retry(conn);
    }
    return 0;
}

int event_conn_destroy(event_conn_t *conn)
{
    if (conn == nullptr)
        return -1;
    if (conn->state == CONN_UP)
        conn_drop_fd(conn);
    else if (conn->state == CONN_RETRY)
        conn->evm->deadlines.erase(conn->retry_key);
    conn->evm->conns.erase(conn->id);
    delete conn;
    return 0;
}

int event_conn_fd(const event_conn_t *conn)
{
    return conn != nullptr ? conn->fd : -1;
}

int event_conn_opening_use_fd(event_manager_t *evm, int fd)
{
    if (evm == nullptr || !evm->in_open_handler || fd < 0)
        return -1;
    evm->open_handler_fd = fd;
    return 0;
}

static void conn_notify(event_conn_t *conn, int code)
{
    if (conn->notify != nullptr && (conn->mask & (uint32_t)code) != 0)
        conn->notify(conn, code, conn->cookie);
}

static void conn_run_open(event_manager_t *evm, uint64_t id)
{
    auto it = evm->conns.find(id);
    if (it == evm->conns.end() || it->second->state != CONN_OPENING)
        return;
    event_conn_t *conn = it->second;

    evm->in_open_handler = true;
    evm->open_handler_fd = -1;
    int fd = conn->open_handler(conn->cookie);
    evm->in_open_handler = false;
    if (evm->conns.find(id) == evm->conns.end())
        return;  // the open handler destroyed its connection
    if (fd >= 0 && evm->open_handler_fd >= 0)
        fd = evm->open_handler_fd;
    if (fd < 0) {
        conn_wait_retry(conn);
        return;
    }
    conn_set_up(conn, fd);
    conn_notify(conn, EVENT_CONN_UP);
}

// The descriptor's watch is already gone.
static void conn_went_down(event_manager_t *evm, int fd, int code)
{
    auto it = evm->conn_fds.find(fd);
    if (it == evm->conn_fds.end())
        return;
    event_conn_t *conn = it->second;
    evm->conn_fds.erase(it);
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
    auto *tree = new qtm_timer_tree{evm->next_id++, evm, sigevent->code, sigevent->value, false, nullptr, {}};
    evm->trees[tree->id] = tree;
    return tree;
}

void qtm_timer_tree_free(qtm_timer_tree_t *tree)
{
    if (tree == nullptr)
        return;
    qtm_timer_leaf *next;
    for (qtm_timer_leaf *leaf = tree->leaves; leaf != nullptr; leaf = next) {
        next = leaf->next;
        leaf_unschedule(leaf);
        leaf->tree = nullptr;
        leaf->prev = leaf->next = nullptr;
    }
    if (tree->evm != nullptr)
        tree->evm->trees.erase(tree->id);
    delete tree;
}

qtm_timer_parent_t *qtm_timer_parent_new(qtm_timer_tree_t *tree, int /*flags*/)
{
    if (tree == nullptr)
        return nullptr;
    return new qtm_timer_parent{};
}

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
    if (tree == nullptr || tree->evm == nullptr)
        return nullptr;
    auto *leaf = new qtm_timer_leaf{tree, parent, nullptr, tree->leaves, type, context, LEAF_STOPPED, {}};
    if (tree->leaves != nullptr)
        tree->leaves->prev = leaf;
    tree->leaves = leaf;
    if (parent != nullptr)
        parent->leaves.insert(leaf);
    return leaf;
}

// Only a leaf of a tree whose manager lives is ever RUNNING or EXPIRED.
static void leaf_unschedule(qtm_timer_leaf *leaf)
{
    if (leaf->state == LEAF_STOPPED)
        return;
    qtm_timer_tree *tree = leaf->tree;
    tree->running.erase(leaf->key);
    if (leaf->state == LEAF_RUNNING)
        tree->evm->deadlines.erase(leaf->key);
    leaf->state = LEAF_STOPPED;
}

// Its deadline has passed: the tree's handler will find it.
static void leaf_expire(event_manager_t *evm, qtm_timer_leaf *leaf)
{
    evm->deadlines.erase(leaf->key);
    leaf->state = LEAF_EXPIRED;
    qtm_timer_tree *tree = leaf->tree;
    if (!tree->pulse_pending) {
        tree->pulse_pending = true;
        evm->queue.push_back(queued_event{EV_TREE_PULSE, tree->code, tree->value, tree->id, -1});
    }
}

int qtm_timer_leaf_stop(qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr)
        return -1;
    leaf_unschedule(leaf);
    return 0;
}

int qtm_timer_leaf_start(qtm_timer_leaf_t *leaf, const struct timespec *duration)
{
    if (leaf == nullptr || duration == nullptr || duration->tv_sec < 0 || duration->tv_nsec < 0)
        return -1;
    qtm_timer_tree *tree = leaf->tree;
    if (tree == nullptr || tree->evm == nullptr)
        return -1;
    leaf_unschedule(leaf);
    uint64_t delta = (uint64_t)duration->tv_sec * NS_PER_SEC + (uint64_t)duration->tv_nsec;
    leaf->key = deadline_add(tree->evm, sr_clock_now_ns() + delta, deadline_owner{leaf, nullptr});
    leaf->state = LEAF_RUNNING;
    tree->running.emplace(leaf->key, leaf);
    return 0;
}

int qtm_timer_leaf_running(const qtm_timer_leaf_t *leaf)
{
    return leaf != nullptr && leaf->state != LEAF_STOPPED ? 1 : 0;
}

void qtm_timer_leaf_free(qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr)
        return;
    leaf_unschedule(leaf);
    if (leaf->parent != nullptr)
        leaf->parent->leaves.erase(leaf);
    if (leaf->tree != nullptr) {
        if (leaf->prev != nullptr)
            leaf->prev->next = leaf->next;
        else
            leaf->tree->leaves = leaf->next;
        if (leaf->next != nullptr)
            leaf->next->prev = leaf->prev;
    }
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

int64_t qtm_timer_leaf_remaining_ns(const qtm_timer_leaf_t *leaf)
{
    if (leaf == nullptr || leaf->state == LEAF_STOPPED)
        return -1;
    uint64_t now = sr_clock_now_ns();
    return leaf->key.first > now ? (int64_t)(leaf->key.first - now) : 0;
}

qtm_timer_leaf_t *qtm_timer_tree_first_expired(qtm_timer_tree_t *tree)
{
    if (tree == nullptr || tree->running.empty())
        return nullptr;
    auto it = tree->running.begin();
    if (it->first.first > sr_clock_now_ns())
        return nullptr;
    qtm_timer_leaf *leaf = it->second;
    leaf_unschedule(leaf);
    return leaf;
}

// --- The loop -------------------------------------------------------------------

// Moves what is due into the FIFO, in deadline order, then the descriptors
// that have data waiting in their library and the parked ones whose data has
// been read.
static void collect_due(event_manager_t *evm)
{
    uint64_t now = sr_clock_now_ns();
    while (!evm->deadlines.empty() && evm->deadlines.begin()->first.first <= now) {
        deadline_owner owner = evm->deadlines.begin()->second;
        if (owner.leaf != nullptr)
            leaf_expire(evm, owner.leaf);
        else
            conn_queue_open(owner.conn);
    }

    evm->pending_scratch.swap(evm->pending_fds);
    for (int fd : evm->pending_scratch) {
        auto it = evm->watches.find(fd);
        if (it != evm->watches.end() && it->second.pending)
            queue_fd(evm, fd, it->second);
    }
    evm->pending_scratch.clear();

    for (int fd : evm->parked_fds) {
        auto it = evm->watches.find(fd);
        if (it != evm->watches.end() && peek_peer(fd) != PEER_DATA)
            queue_fd(evm, fd, it->second);
    }
}

// Waits up to timeout_ms (-1: no limit) for descriptors and queues them.
static int poll_descriptors(event_manager_t *evm, int timeout_ms)
{
    struct epoll_event events[EPOLL_BATCH];
    int n;
    do {
        n = epoll_wait(evm->epfd, events, EPOLL_BATCH, timeout_ms);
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
    if (next == NO_DEADLINE || sr_clock_is_virtual())
        return -1;
    uint64_t now = sr_clock_now_ns();
    if (next <= now)
        return 0;
    uint64_t ms = (next - now + 999999) / 1000000;
    return ms > MAX_WAIT_MS ? MAX_WAIT_MS : (int)ms;
}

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

static void dispatch_fd(event_manager_t *evm, int fd, uint64_t watch_id)
{
    auto it = evm->watches.find(fd);
    if (it == evm->watches.end() || it->second.id != watch_id)
        return;
    fd_watch &w = it->second;
    w.queued = false;
    w.pending = false;

    int result = w.handler != nullptr ? w.handler(evm, fd, w.ctx) : own_watch_check(evm, fd, w);
    if (result >= 0)
        return;
    it = evm->watches.find(fd);
    if (it != evm->watches.end() && it->second.id == watch_id)
        event_fd_unwatch(evm, fd);
    conn_went_down(evm, fd, result == -2 ? EVENT_CONN_DOWN_PROTO : EVENT_CONN_DOWN);
}

namespace {
std::atomic<uint64_t> g_dispatch_serials{0};
thread_local uint64_t t_dispatch_serial = 0;

// Gives the handler that runs meanwhile its own dispatch serial.
class dispatch_scope {
public:
    dispatch_scope() : outer_(t_dispatch_serial) { t_dispatch_serial = ++g_dispatch_serials; }
    ~dispatch_scope() { t_dispatch_serial = outer_; }
    dispatch_scope(const dispatch_scope &) = delete;
    dispatch_scope &operator=(const dispatch_scope &) = delete;

private:
    uint64_t outer_;
};
}  // namespace

uint64_t sr_event_dispatch_serial()
{
    return t_dispatch_serial;
}

int yq_event_dispatch(event_block_t *block, uint32_t *stop_flag)
{
    if (block == nullptr || block->evm == nullptr)
        return -1;
    event_manager_t *evm = block->evm;
    uint32_t kind = block->kind;
    block->kind = EV_NONE;
    dispatch_scope scope;

    switch (kind) {
    case EV_PULSE:
        dispatch_pulse(evm, block->code, block->value);
        break;
    case EV_TREE_PULSE: {
        auto it = evm->trees.find(block->seq);
        if (it == evm->trees.end())
            break;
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
    uint64_t now = sr_clock_now_ns();
    if (target > now)
        sr_clock_advance_ns(target - now);
    return count + event_run_until_idle(evm, after, ctx);
}
