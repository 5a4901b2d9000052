// Scenarios of interfaces and next-hop resolution with the real programs: a
// timed driver.
//
// Each run starts platformd and the route processes it needs in a private
// run directory (their standard error in files there), works the platform
// through its control faces as platformctl does, and times how long the RIB
// takes to show the outcome. The RIB is watched by asking platformd for its
// summary (paths per protocol and table) in a tight loop on one control
// connection: a figure ends when the first summary showing the outcome comes
// back. The outcome came after platformd answered the summary before it, so
// a figure is late by at most the time from asking that one to receiving
// this one; the driver prints the widest such window as the resolution.
//
//   bench_scenario interfaces [interfaces] [rounds]
//     platformd, sr_conn6, sr_local6, sr_conn4, sr_local4. One batch of the
//     interface manager creates the interfaces, each up with one IPv6 and
//     one IPv4 address (one bulk notification to each process): the time
//     until the RIB holds their connected and local routes, four per
//     interface; then one batch deletes them, until the RIB holds none.
//   bench_scenario flap [routes] [rounds] [6|4] [next-hops]
//     platformd, sr_connF, sr_localF, sr_staticF. One interface, up with one
//     address; a commit of the routes through next hops in its subnet (100
//     by default). The interface is set down: the time until the RIB holds
//     no static path; set up: the time until it holds all of them again.
//   bench_scenario backups [routes] [rounds] [6|4] [next-hops]
//     As flap, with a second interface up in another subnet: each route has
//     a backup path at distance 5 through a next hop of the second one. The
//     first interface is set down: the time until every route's selected
//     path in the RIB is its backup; set up: until every one is its primary
//     again. The RIB is watched through its listing of the table (one
//     selected path a route), so the resolution is coarser than flap's.
//   bench_scenario nexthops [routes] [rounds] [6|4] [next-hops]
//     platformd, sr_staticF. A connected route put into the RIB through its
//     control face covers the next hops (1,000 by default) of the routes
//     committed; it is removed and put back, so that resolution goes through
//     the RIB's next-hop notifications: the time until the RIB holds no
//     static path, and then all of them again.
//   bench_scenario te [routes] [rounds] [explicit-paths]
//     platformd, sr_static6, TE in auto mode. A commit of the routes, route
//     i through explicit path i % explicit-paths (100 by default): the time
//     from the commit's return until every route is installed through its
//     tunnel (an interface and a binding label) with its local label from the
//     label database. Each round is a session of its own.
//
// Rounds run in one session; each figure is printed per round and as the
// median. The last lines give the peak resident memory (VmHWM) of each
// process of the session.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adrp_al.h"
#include "imc.h"
#include "sr_im_proto.h"
#include "sr_paths.h"
#include "ip_rib.h"
#include "sr_rib_proto.h"
#include "sr_sysmgr_proto.h"
#include "sr_te_proto.h"
#include "sr_transport.h"

namespace {

const char *const k_bin_dir = SR_BENCH_BIN_DIR;
const uint32_t k_table6 = 0x21000000;  // the default unicast tables
const uint32_t k_table4 = 0x11000000;
const int k_wait_ms = 120000;

uint64_t now_ns()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void die(const char *format, const char *what = "")
{
    fprintf(stderr, "bench_scenario: ");
    fprintf(stderr, format, what);
    fputc('\n', stderr);
    exit(1);
}

double median_ms(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] / 1e6;
}

std::string join_ms(const std::vector<uint64_t> &v)
{
    std::string s;
    char buf[32];
    for (uint64_t ns : v) {
        snprintf(buf, sizeof(buf), "%s%.2f", s.empty() ? "" : " ", ns / 1e6);
        s += buf;
    }
    return s;
}

// --- The session: platformd and route processes in a private run directory ----

class session {
public:
    session()
    {
        char dir[] = "/tmp/sr-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            die("cannot make a run directory");
        rundir_ = dir;
        setenv("SR_RUNDIR", dir, 1);
        sr_paths_reset();
        start("platformd");
        for (int i = 0; i < 200 && access(sr_platform_socket_path().c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ekkono rc = 0;
        for (int i = 0; i < 100 && ctl_ == nullptr; i++) {
            ctl_ = sr_connection::open(SR_SVC_CONTROL, &rc);
            if (ctl_ == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ctl_ == nullptr)
            die("platformd does not answer (%s)", sr_strerror(rc));
        ctl_->set_timeout_ms(k_wait_ms);
    }

    ~session()
    {
        ctl_.reset();
        for (auto it = procs_.rbegin(); it != procs_.rend(); ++it)
            kill(it->pid, SIGTERM);
        for (const proc &p : procs_)
            waitpid(p.pid, nullptr, 0);
        std::string cmd = "rm -rf '" + rundir_ + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "bench_scenario: could not remove %s\n", rundir_.c_str());
    }

    // Starts a program of the build by name (its name is its argv[0], as
    // when an operator starts it).
    void start(const std::string &name)
    {
        std::string path = std::string(k_bin_dir) + "/" + name;
        std::string log = rundir_ + "/" + name + ".log";
        pid_t pid = fork();
        if (pid < 0)
            die("fork failed");
        if (pid == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            execl(path.c_str(), name.c_str(), (char *)nullptr);
            _exit(127);
        }
        procs_.push_back(proc{name, pid});
    }

    // Waits until the system manager has every program started as ready.
    void wait_ready()
    {
        for (int i = 0; i < 1000; i++) {
            sr_writer w;
            sr_reply reply;
            sr_sysmgr_list_reply list;
            if (ctl_->request(SR_SVC_SYSMGR, SR_SYSMGR_OP_LIST, w, &reply) == 0 && sr_read(reply.body, list)) {
                size_t ready = 0;
                for (const proc &p : procs_)
                    for (const sr_sysmgr_process_row &row : list.processes)
                        if (row.pid == (uint32_t)p.pid && row.ready)
                            ready++;
                if (ready + 1 == procs_.size())  // all but platformd
                    return;
            }
            for (const proc &p : procs_)
                if (waitpid(p.pid, nullptr, WNOHANG) == p.pid)
                    die("%s exited during start-up", p.name.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        die("the route processes did not become ready");
    }

    sr_connection &ctl() { return *ctl_; }
    const std::string &rundir() const { return rundir_; }

    // A request on the control connection that must succeed.
    // Dies on a refusal, but for the code `allowed` (when not 0), which it returns.
    ekkono ask(uint16_t service, uint16_t op, sr_writer &w, sr_reply *reply, const char *what, ekkono allowed = 0)
    {
        ekkono rc = ctl_->request(service, op, w, reply);
        if (rc != 0 && rc != allowed) {
            std::string why(reply->error_text());
            fprintf(stderr, "bench_scenario: %s: %s (0x%08x) %s\n", what, sr_strerror(rc), rc, why.c_str());
            exit(1);
        }
        return rc;
    }

    // Peak resident memory of every program started, as one line.
    std::string peaks() const
    {
        std::string out;
        for (const proc &p : procs_) {
            std::ifstream in("/proc/" + std::to_string(p.pid) + "/status");
            std::string line;
            while (std::getline(in, line))
                if (line.compare(0, 6, "VmHWM:") == 0) {
                    out += (out.empty() ? "" : " ") + p.name + " " + std::to_string(atol(line.c_str() + 6));
                    break;
                }
        }
        return out;
    }

    // CPU time (user and system, ms) each program started has used so far,
    // in the order they were started.
    std::vector<double> cpu_ms() const
    {
        std::vector<double> out;
        long tick = sysconf(_SC_CLK_TCK);
        for (const proc &p : procs_) {
            std::ifstream in("/proc/" + std::to_string(p.pid) + "/stat");
            std::string line;
            std::getline(in, line);
            // Fields after the command name (which may hold spaces): state is
            // the 3rd field, utime the 14th and stime the 15th.
            size_t close = line.rfind(')');
            double ms = 0;
            if (close != std::string::npos && tick > 0) {
                std::vector<std::string> f;
                std::string field;
                for (size_t i = close + 2; i <= line.size(); i++) {
                    if (i == line.size() || line[i] == ' ') {
                        f.push_back(field);
                        field.clear();
                    } else {
                        field += line[i];
                    }
                }
                if (f.size() > 12)
                    ms = (atof(f[11].c_str()) + atof(f[12].c_str())) * 1000.0 / tick;
            }
            out.push_back(ms);
        }
        return out;
    }

    // The CPU time each program used since `before` (from cpu_ms()), per
    // round, as one line.
    std::string cpu_line(const std::vector<double> &before, int rounds) const
    {
        std::vector<double> now = cpu_ms();
        std::string out;
        char buf[96];
        for (size_t i = 0; i < procs_.size() && i < before.size(); i++) {
            snprintf(buf, sizeof(buf), "%s%s %.0f", out.empty() ? "" : " ", procs_[i].name.c_str(),
                     (now[i] - before[i]) / rounds);
            out += buf;
        }
        return out;
    }

private:
    struct proc {
        std::string name;
        pid_t pid;
    };
    std::string rundir_;
    std::vector<proc> procs_;
    std::shared_ptr<sr_connection> ctl_;
};

// --- Watching the RIB ------------------------------------------------------------

uint32_t paths_of(const sr_rib_summary_rep &rep, uint32_t table, const char *protocol)
{
    for (const sr_rib_summary_table &t : rep.tables)
        if (t.table_id == table)
            for (const auto &[name, n] : t.per_protocol)
                if (name == protocol)
                    return n;
    return 0;
}

class rib_watch {
public:
    explicit rib_watch(session &s) : s_(s) {}

    // Asks for the summary until `done` holds for it; the time, from t0,
    // at which the answer that showed it came back.
    // `seen`, when given, is shown every summary with its time from t0.
    uint64_t until(uint64_t t0, const std::function<bool(const sr_rib_summary_rep &)> &done, const char *what,
                   const std::function<void(const sr_rib_summary_rep &, uint64_t)> &seen = nullptr)
    {
        sr_rib_summary_rep rep;
        uint64_t asked_before = t0;  // when the summary before this one was asked
        for (uint64_t asked = now_ns();; asked = now_ns()) {
            sr_writer w;
            sr_reply reply;
            s_.ask(SR_SVC_RIB, SR_RIB_OP_SUMMARY, w, &reply, "rib summary");
            if (!sr_read(reply.body, rep))
                die("malformed RIB summary");
            uint64_t got = now_ns();
            polls_++;
            rtt_sum_ += got - asked;
            rtt_max_ = std::max(rtt_max_, got - asked);
            if (seen)
                seen(rep, got - t0);
            if (done(rep)) {
                // The RIB got there after platformd answered the summary
                // before (asked at asked_before) and before it answered this one.
                window_max_ = std::max(window_max_, got - asked_before);
                return got - t0;
            }
            asked_before = asked;
            if (got - t0 > (uint64_t)k_wait_ms * 1000000) {
                fprintf(stderr, "bench_scenario: %s: not reached after %d ms; the RIB holds:\n", what, k_wait_ms);
                for (const sr_rib_summary_table &t : rep.tables) {
                    fprintf(stderr, "  0x%08x", t.table_id);
                    for (const auto &[name, n] : t.per_protocol)
                        fprintf(stderr, " %s %u", name.c_str(), n);
                    fprintf(stderr, "\n");
                }
                exit(1);
            }
        }
    }

    // As until, over the listing of one table instead of the summary.
    uint64_t until_listed(uint64_t t0, uint32_t table, const std::function<bool(const sr_rib_show_rep &)> &done,
                          const char *what)
    {
        sr_rib_prefix_sel sel;
        sel.table_id = table;
        sr_rib_show_rep rep;
        uint64_t asked_before = t0;
        for (uint64_t asked = now_ns();; asked = now_ns()) {
            sr_writer w;
            sr_write(w, sel);
            sr_reply reply;
            // Until the process has installed a first route the RIB may
            // hold nothing for the table: an empty listing.
            if (s_.ask(SR_SVC_RIB, SR_RIB_OP_SHOW, w, &reply, "rib show", IP_RIB_ERR_NO_TABLE) != 0)
                rep.rows.clear();
            else if (!sr_read(reply.body, rep))
                die("malformed RIB listing");
            uint64_t got = now_ns();
            polls_++;
            rtt_sum_ += got - asked;
            rtt_max_ = std::max(rtt_max_, got - asked);
            if (done(rep)) {
                window_max_ = std::max(window_max_, got - asked_before);
                return got - t0;
            }
            asked_before = asked;
            if (got - t0 > (uint64_t)k_wait_ms * 1000000)
            {
                fprintf(stderr, "bench_scenario: %s: not reached after %d ms (%zu paths listed)\n", what, k_wait_ms,
                        rep.rows.size());
                exit(1);
            }
        }
    }

    // Forgets the summaries asked so far (those of the setting up).
    void reset() { polls_ = rtt_sum_ = rtt_max_ = window_max_ = 0; }

    // The resolution of the figures: the widest window in which the RIB
    // reached an outcome, and the round trips of the summaries (long while
    // platformd works through a big message, since it serves one at a time).
    void print_resolution() const
    {
        printf("resolution: %.1f us at worst (a figure is late by at most that); round trip of a query mean %.1f us, "
               "longest %.1f us, %llu queries\n",
               window_max_ / 1e3, polls_ ? rtt_sum_ / 1e3 / polls_ : 0.0, rtt_max_ / 1e3, (unsigned long long)polls_);
    }

private:
    session &s_;
    uint64_t polls_ = 0;
    uint64_t rtt_sum_ = 0;
    uint64_t rtt_max_ = 0;
    uint64_t window_max_ = 0;
};

// --- Interface manager and RIB control faces ---------------------------------------

// A batch of the interface manager, written once and sent as often as asked
// (an operator's tool has it ready before it sends it: not timed).
struct im_batch {
    size_t count = 0;
    sr_writer w;
};

void im_batch_write(im_batch *b, const std::vector<sr_im_change> &changes)
{
    sr_im_apply_request m;
    m.changes = changes;
    b->w.clear();
    sr_write(b->w, m);
    b->count = changes.size();
}

void im_apply(session &s, im_batch &b)
{
    sr_reply reply;
    s.ask(SR_SVC_IMGR, SR_IM_OP_APPLY, b.w, &reply, "interface batch");
    sr_im_apply_reply out;
    if (!sr_read(reply.body, out) || out.results.size() != b.count)
        die("malformed answer to an interface batch");
    for (const sr_im_apply_result &r : out.results)
        if (r.result != 0)
            die("an interface change was refused: %s", sr_strerror(r.result));
}

void im_apply(session &s, const std::vector<sr_im_change> &changes)
{
    im_batch b;
    im_batch_write(&b, changes);
    im_apply(s, b);
}

sr_im_change intf_change(uint32_t op, const std::string &name, uint32_t value = 0)
{
    sr_im_change c;
    c.op = op;
    c.name = name;
    c.value = value;
    c.location = IMC_NODE_NONE;
    return c;
}

sr_im_change addr_change(const std::string &name, int fam, const uint8_t *addr, uint8_t len)
{
    sr_im_change c = intf_change(SR_IM_CHANGE_ADDR_ADD, name);
    c.afi = fam == 6 ? SR_IM_AFI_IPV6 : SR_IM_AFI_IPV4;
    memcpy(c.addr, addr, fam == 6 ? 16 : 4);
    c.prefix_len = len;
    if (fam == 4)
        c.flags = ADRP_AL_ADDR_PRIMARY;
    return c;
}

void rib_route(session &s, bool add, uint32_t table, int fam, const uint8_t *prefix, uint32_t len, uint32_t ifh)
{
    sr_rib_route_ctl ctl;
    ctl.table_id = table;
    ctl.protocol = "connected";
    ctl.prefix.set(prefix, fam == 6 ? 16 : 4);
    ctl.length = len;
    ctl.ifhandle = ifh;
    sr_writer w;
    sr_write(w, ctl);
    sr_reply reply;
    s.ask(SR_SVC_RIB, add ? SR_RIB_OP_ROUTE_ADD : SR_RIB_OP_ROUTE_DEL, w, &reply, "rib route");
}

// --- Addresses of the scenarios ------------------------------------------------------

struct addr16 {
    uint8_t b[16] = {};
};

addr16 parse(const char *text)
{
    addr16 a;
    if (inet_pton(strchr(text, ':') != nullptr ? AF_INET6 : AF_INET, text, a.b) != 1)
        die("bad address %s", text);
    return a;
}

std::string text_of(int fam, const addr16 &a)
{
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(fam == 6 ? AF_INET6 : AF_INET, a.b, buf, sizeof(buf));
    return buf;
}

// The k-th next hop above `base` (k below 65,536; IPv4 counts in the last
// two bytes).
addr16 next_hop(int fam, const addr16 &base, uint32_t k)
{
    addr16 a = base;
    int last = fam == 6 ? 15 : 3;
    uint32_t v = ((uint32_t)a.b[last - 1] << 8 | a.b[last]) + k;
    a.b[last - 1] = (uint8_t)(v >> 8);
    a.b[last] = (uint8_t)v;
    return a;
}

// A commit of `routes` static routes in the default table, route i through
// next hop i % nhs, with the maximum (which counts paths) raised to fit; committed by
// platformctl (not timed). With a backup base, each route also has a path
// at distance 5 through the same next hop counted from that base.
constexpr uint32_t k_backup_distance = 5;

void commit_routes(session &s, int fam, uint32_t routes, const addr16 &nh_base, uint32_t nhs,
                   const addr16 *backup_base = nullptr)
{
    const char *afi = fam == 6 ? "ipv6" : "ipv4";
    std::string file = s.rundir() + "/routes.batch";
    FILE *f = fopen(file.c_str(), "w");
    if (f == nullptr)
        die("cannot write %s", file.c_str());
    fprintf(f, "set /cfg/gl/static/router/max/%s maximum=%u\n", afi, std::max(routes * (backup_base ? 2 : 1), 1u));
    std::string root =
        std::string("/cfg/gl/static/router/ord_d/default/address/") + afi + "/unicast/ord_c/default/route/";
    for (uint32_t i = 0; i < routes; i++) {
        char prefix[64];
        if (fam == 6)
            snprintf(prefix, sizeof(prefix), "2001:db8:%x:%x::/64", 256 + i / 65536, i % 65536);
        else
            snprintf(prefix, sizeof(prefix), "%u.%u.%u.0/24", 16 + i / 65536, (i / 256) % 256, i % 256);
        fprintf(f, "set %s%s/,/nexthop//%s\n", root.c_str(), prefix, text_of(fam, next_hop(fam, nh_base, i % nhs)).c_str());
        if (backup_base != nullptr)
            fprintf(f, "set %s%s/,/nexthop//%s distance=%u\n", root.c_str(), prefix,
                    text_of(fam, next_hop(fam, *backup_base, i % nhs)).c_str(), k_backup_distance);
    }
    fclose(f);
    std::string cmd = std::string(k_bin_dir) + "/platformctl commit '" + file + "' 120000 >/dev/null";
    if (system(cmd.c_str()) != 0)
        die("the commit of the routes failed");
}

// --- The scenarios ----------------------------------------------------------------------

int run_interfaces(uint32_t count, int rounds)
{
    session s;
    for (const char *p : {"sr_conn6", "sr_local6", "sr_conn4", "sr_local4"})
        s.start(p);
    s.wait_ready();
    rib_watch rib(s);

    std::vector<sr_im_change> created, deleted;
    for (uint32_t i = 0; i < count; i++) {
        std::string name = "Gi0/" + std::to_string(i / 1000) + "/" + std::to_string(i % 1000);
        created.push_back(intf_change(SR_IM_CHANGE_CREATE, name));
        addr16 a6;  // 2001:db8:xxxx:xx00::1/64
        a6.b[0] = 0x20, a6.b[1] = 0x01, a6.b[2] = 0x0d, a6.b[3] = 0xb8;
        a6.b[4] = (uint8_t)(i >> 16), a6.b[5] = (uint8_t)(i >> 8), a6.b[6] = (uint8_t)i, a6.b[15] = 1;
        created.push_back(addr_change(name, 6, a6.b, 64));
        uint32_t v4 = htonl(0x0A000001u + (i << 8));  // 10.x.y.1/24
        created.push_back(addr_change(name, 4, (const uint8_t *)&v4, 24));
        created.push_back(intf_change(SR_IM_CHANGE_STATE, name, IMC_STATE_UP));
        deleted.push_back(intf_change(SR_IM_CHANGE_DELETE, name));
    }
    auto all = [&](uint32_t n) {
        return [n](const sr_rib_summary_rep &r) {
            return paths_of(r, k_table6, "connected") == n && paths_of(r, k_table6, "local") == n &&
                   paths_of(r, k_table4, "connected") == n && paths_of(r, k_table4, "local") == n;
        };
    };

    // Warm-up: one interface through all four processes, so that each is
    // known to hold its interface-manager and RIB connections.
    std::vector<sr_im_change> one(created.begin(), created.begin() + 4);
    uint64_t t = now_ns();
    im_apply(s, one);
    rib.until(t, all(1), "warm-up");
    t = now_ns();
    im_apply(s, {deleted.front()});
    rib.until(t, all(0), "warm-up removal");
    rib.reset();

    // Where the time goes: when each process's first route and last route
    // were seen in the RIB.
    struct counter {
        uint32_t table;
        const char *protocol;
        const char *process;
        std::vector<uint64_t> first_ns, last_ns;
    };
    std::vector<counter> counters = {{k_table6, "connected", "sr_conn6", {}, {}},
                                     {k_table6, "local", "sr_local6", {}, {}},
                                     {k_table4, "connected", "sr_conn4", {}, {}},
                                     {k_table4, "local", "sr_local4", {}, {}}};
    std::vector<uint64_t> create_ns, delete_ns, apply_ns;
    im_batch create_batch, delete_batch;
    im_batch_write(&create_batch, created);
    im_batch_write(&delete_batch, deleted);
    std::vector<double> cpu_before = s.cpu_ms();
    for (int r = 0; r < rounds; r++) {
        for (counter &c : counters) {
            c.first_ns.push_back(0);
            c.last_ns.push_back(0);
        }
        auto seen = [&](const sr_rib_summary_rep &rep, uint64_t at) {
            for (counter &c : counters) {
                uint32_t n = paths_of(rep, c.table, c.protocol);
                if (n != 0 && c.first_ns.back() == 0)
                    c.first_ns.back() = at;
                if (n == count && c.last_ns.back() == 0)
                    c.last_ns.back() = at;
            }
        };
        uint64_t t0 = now_ns();
        im_apply(s, create_batch);
        apply_ns.push_back(now_ns() - t0);
        create_ns.push_back(rib.until(t0, all(count), "routes of the interfaces", seen));
        t0 = now_ns();
        im_apply(s, delete_batch);
        delete_ns.push_back(rib.until(t0, all(0), "routes of the deleted interfaces"));
    }
    printf("interfaces %u, rounds %d\n", count, rounds);
    printf("create, per round (ms): %s\n", join_ms(create_ns).c_str());
    printf("delete, per round (ms): %s\n", join_ms(delete_ns).c_str());
    printf("median: create until the RIB holds %u routes %.2f ms; interface batch answered %.2f ms; "
           "delete until none %.2f ms\n",
           4 * count, median_ms(create_ns), median_ms(apply_ns), median_ms(delete_ns));
    for (const counter &c : counters)
        printf("  %-9s (%s routes of table 0x%08x): first in the RIB at %.2f ms, all at %.2f ms (medians)\n",
               c.process, c.protocol, c.table, median_ms(c.first_ns), median_ms(c.last_ns));
    rib.print_resolution();
    // Less sensitive to a busy machine than the times: what each process
    // worked (platformd includes the summaries the driver asks for).
    printf("CPU per round, create and delete (ms): %s\n", s.cpu_line(cpu_before, rounds).c_str());
    printf("peak RSS (kB): %s\n", s.peaks().c_str());
    return 0;
}

// The static paths of the default table: all `routes`, or none.
std::function<bool(const sr_rib_summary_rep &)> statics(uint32_t table, uint32_t n)
{
    return [table, n](const sr_rib_summary_rep &r) { return paths_of(r, table, "static") == n; };
}

int run_flap(uint32_t routes, int rounds, int fam, uint32_t nhs)
{
    const std::string f = std::to_string(fam);
    const uint32_t table = fam == 6 ? k_table6 : k_table4;
    session s;
    for (std::string p : {"sr_conn", "sr_local", "sr_static"})
        s.start(p + f);
    s.wait_ready();
    rib_watch rib(s);

    const std::string name = "Gi0/0/0/0";
    addr16 own = parse(fam == 6 ? "2001:db8::1" : "10.0.0.1");
    uint8_t len = fam == 6 ? 64 : 16;  // room for the next hops
    addr16 nh_base = parse(fam == 6 ? "2001:db8::100" : "10.0.1.0");
    uint64_t t = now_ns();
    im_apply(s, {intf_change(SR_IM_CHANGE_CREATE, name), addr_change(name, fam, own.b, len),
                 intf_change(SR_IM_CHANGE_STATE, name, IMC_STATE_UP)});
    rib.until(t, [&](const sr_rib_summary_rep &r) {
        return paths_of(r, table, "connected") == 1 && paths_of(r, table, "local") == 1;
    }, "the interface's routes");
    t = now_ns();
    commit_routes(s, fam, routes, nh_base, nhs);
    uint64_t installed = rib.until(t, statics(table, routes), "the committed routes");
    rib.reset();

    std::vector<uint64_t> down_ns, up_ns;
    for (int r = 0; r < rounds; r++) {
        uint64_t t0 = now_ns();
        im_apply(s, {intf_change(SR_IM_CHANGE_STATE, name, IMC_STATE_DOWN)});
        down_ns.push_back(rib.until(t0, statics(table, 0), "static paths withdrawn"));
        t0 = now_ns();
        im_apply(s, {intf_change(SR_IM_CHANGE_STATE, name, IMC_STATE_UP)});
        up_ns.push_back(rib.until(t0, statics(table, routes), "static paths reinstalled"));
    }
    printf("flap, IPv%d, %u static routes through %u next hops of one interface, rounds %d\n", fam, routes, nhs,
           rounds);
    printf("commit until installed %.2f ms\n", installed / 1e6);
    printf("down, per round (ms): %s\n", join_ms(down_ns).c_str());
    printf("up, per round (ms): %s\n", join_ms(up_ns).c_str());
    printf("median: down until none installed %.2f ms; up until all installed %.2f ms\n", median_ms(down_ns),
           median_ms(up_ns));
    rib.print_resolution();
    printf("peak RSS (kB): %s\n", s.peaks().c_str());
    return 0;
}

// The routes whose selected static path in the listing is at `distance`.
uint32_t selected_at(const sr_rib_show_rep &rep, uint32_t distance)
{
    uint32_t n = 0;
    for (const sr_rib_show_row &row : rep.rows)
        if (row.selected != 0 && row.distance == distance && row.protocol == "static")
            n++;
    return n;
}

int run_backups(uint32_t routes, int rounds, int fam, uint32_t nhs)
{
    const std::string f = std::to_string(fam);
    const uint32_t table = fam == 6 ? k_table6 : k_table4;
    session s;
    for (std::string p : {"sr_conn", "sr_local", "sr_static"})
        s.start(p + f);
    s.wait_ready();
    rib_watch rib(s);

    const std::string primary = "Gi0/0/0/0", backup = "Gi0/0/0/1";
    uint8_t len = fam == 6 ? 64 : 16;
    addr16 own_p = parse(fam == 6 ? "2001:db8::1" : "10.0.0.1");
    addr16 own_b = parse(fam == 6 ? "2001:db8:0:1::1" : "10.1.0.1");
    addr16 nh_p = parse(fam == 6 ? "2001:db8::100" : "10.0.1.0");
    addr16 nh_b = parse(fam == 6 ? "2001:db8:0:1::100" : "10.1.1.0");
    uint64_t t = now_ns();
    im_apply(s, {intf_change(SR_IM_CHANGE_CREATE, primary), addr_change(primary, fam, own_p.b, len),
                 intf_change(SR_IM_CHANGE_STATE, primary, IMC_STATE_UP), intf_change(SR_IM_CHANGE_CREATE, backup),
                 addr_change(backup, fam, own_b.b, len), intf_change(SR_IM_CHANGE_STATE, backup, IMC_STATE_UP)});
    rib.until(t, [&](const sr_rib_summary_rep &r) {
        return paths_of(r, table, "connected") == 2 && paths_of(r, table, "local") == 2;
    }, "the interfaces' routes");
    t = now_ns();
    commit_routes(s, fam, routes, nh_p, nhs, &nh_b);
    auto all_at = [routes](uint32_t distance) {
        return [routes, distance](const sr_rib_show_rep &r) { return selected_at(r, distance) == routes; };
    };
    uint64_t installed = rib.until_listed(t, table, all_at(1), "the committed routes");
    rib.reset();

    std::vector<uint64_t> down_ns, up_ns;
    for (int r = 0; r < rounds; r++) {
        uint64_t t0 = now_ns();
        im_apply(s, {intf_change(SR_IM_CHANGE_STATE, primary, IMC_STATE_DOWN)});
        down_ns.push_back(rib.until_listed(t0, table, all_at(k_backup_distance), "every backup selected"));
        t0 = now_ns();
        im_apply(s, {intf_change(SR_IM_CHANGE_STATE, primary, IMC_STATE_UP)});
        up_ns.push_back(rib.until_listed(t0, table, all_at(1), "every primary selected again"));
    }
    printf("backups, IPv%d, %u static routes through %u next hops of one interface, each with a backup through "
           "another, rounds %d\n",
           fam, routes, nhs, rounds);
    printf("commit until installed %.2f ms\n", installed / 1e6);
    printf("down, per round (ms): %s\n", join_ms(down_ns).c_str());
    printf("up, per round (ms): %s\n", join_ms(up_ns).c_str());
    printf("median: down until every backup selected %.2f ms; up until every primary selected %.2f ms\n",
           median_ms(down_ns), median_ms(up_ns));
    rib.print_resolution();
    printf("peak RSS (kB): %s\n", s.peaks().c_str());
    return 0;
}

int run_nexthops(uint32_t routes, int rounds, int fam, uint32_t nhs)
{
    const uint32_t table = fam == 6 ? k_table6 : k_table4;
    session s;
    s.start(std::string("sr_static") + std::to_string(fam));
    s.wait_ready();
    rib_watch rib(s);

    addr16 cover = parse(fam == 6 ? "2001:db8::" : "10.0.0.0");
    uint32_t len = fam == 6 ? 64 : 16;
    addr16 nh_base = parse(fam == 6 ? "2001:db8::1:0" : "10.0.1.0");
    const uint32_t ifh = 0x10;
    rib_route(s, true, table, fam, cover.b, len, ifh);
    uint64_t t = now_ns();
    commit_routes(s, fam, routes, nh_base, nhs);
    uint64_t installed = rib.until(t, statics(table, routes), "the committed routes");
    rib.reset();

    std::vector<uint64_t> down_ns, up_ns;
    for (int r = 0; r < rounds; r++) {
        uint64_t t0 = now_ns();
        rib_route(s, false, table, fam, cover.b, len, ifh);
        down_ns.push_back(rib.until(t0, statics(table, 0), "static paths withdrawn"));
        t0 = now_ns();
        rib_route(s, true, table, fam, cover.b, len, ifh);
        up_ns.push_back(rib.until(t0, statics(table, routes), "static paths reinstalled"));
    }
    printf("next hops, IPv%d, %u static routes through %u next hops under one connected route, rounds %d\n", fam,
           routes, nhs, rounds);
    printf("commit until installed %.2f ms\n", installed / 1e6);
    printf("withdrawn, per round (ms): %s\n", join_ms(down_ns).c_str());
    printf("reinstalled, per round (ms): %s\n", join_ms(up_ns).c_str());
    printf("median: route removed until none installed %.2f ms; route back until all installed %.2f ms\n",
           median_ms(down_ns), median_ms(up_ns));
    rib.print_resolution();
    printf("peak RSS (kB): %s\n", s.peaks().c_str());
    return 0;
}

// Routes through explicit paths: every one installed through a tunnel.
int run_te(uint32_t routes, int rounds, uint32_t paths)
{
    std::vector<uint64_t> ns;
    for (int r = 0; r < rounds; r++) {
        session s;
        s.start("sr_static6");
        s.wait_ready();
        rib_watch rib(s);
        sr_writer w;
        sr_write(w, sr_te_value_msg{1});
        sr_reply reply;
        s.ask(SR_SVC_TE, SR_TE_OP_AUTO, w, &reply, "TE auto mode");

        std::string file = s.rundir() + "/routes.batch";
        FILE *f = fopen(file.c_str(), "w");
        if (f == nullptr)
            die("cannot write %s", file.c_str());
        fprintf(f, "set /cfg/gl/static/router/max/ipv6 maximum=%u\n", routes);
        for (uint32_t i = 0; i < routes; i++)
            fprintf(f,
                    "set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/"
                    "2001:db8:%x:%x::/64/,/nexthop///ep%u\n",
                    256 + i / 65536, i % 65536, i % paths);
        fclose(f);
        std::string cmd = std::string(k_bin_dir) + "/platformctl commit '" + file + "' 120000 >/dev/null";
        if (system(cmd.c_str()) != 0)
            die("the commit of the routes failed");
        uint64_t t0 = now_ns();
        ns.push_back(rib.until_listed(t0, k_table6,
                                      [routes](const sr_rib_show_rep &rep) {
                                          uint32_t n = 0;
                                          for (const sr_rib_show_row &row : rep.rows)
                                              if (row.protocol == "static" && row.selected != 0 &&
                                                  row.has_binding_label != 0 && row.ifhandle != 0 &&
                                                  row.local_label >= SR_RIB_LOCAL_LABEL_MIN &&
                                                  row.local_label <= SR_RIB_LOCAL_LABEL_MAX)
                                                  n++;
                                          return n == routes;
                                      },
                                      "every route through its tunnel with its local label"));
        if (r + 1 == rounds) {
            printf("te, IPv6, %u static routes through %u explicit paths, TE in auto mode, rounds %d\n", routes,
                   paths, rounds);
            rib.print_resolution();
            printf("peak RSS (kB): %s\n", s.peaks().c_str());
        }
    }
    printf("commit's return until every route is through its tunnel with its label, per round (ms): %s\n", join_ms(ns).c_str());
    printf("median %.2f ms\n", median_ms(ns));
    return 0;
}

int usage()
{
    fprintf(stderr,
            "usage: bench_scenario interfaces [interfaces] [rounds]\n"
            "       bench_scenario flap [routes] [rounds] [6|4] [next-hops]\n"
            "       bench_scenario backups [routes] [rounds] [6|4] [next-hops]\n"
            "       bench_scenario nexthops [routes] [rounds] [6|4] [next-hops]\n"
            "       bench_scenario te [routes] [rounds] [explicit-paths]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::string what = argv[1];
    auto arg = [&](int i, uint32_t dflt) { return argc > i ? (uint32_t)strtoul(argv[i], nullptr, 0) : dflt; };
    signal(SIGPIPE, SIG_IGN);
    if (what == "interfaces") {
        uint32_t count = arg(2, 10000);
        int rounds = (int)arg(3, 5);
        if (count == 0 || count > 0xFFFFFF || rounds <= 0)
            return usage();
        return run_interfaces(count, rounds);
    }
    if (what == "flap" || what == "backups" || what == "nexthops") {
        bool flap = what != "nexthops";
        uint32_t routes = arg(2, 10000);
        int rounds = (int)arg(3, 5);
        int fam = (int)arg(4, 6);
        uint32_t nhs = arg(5, flap ? 100 : 1000);
        if (routes == 0 || routes > 0xFFFFFF || rounds <= 0 || (fam != 6 && fam != 4) || nhs == 0 ||
            nhs > 60000)
            return usage();
        if (what == "backups")
            return run_backups(routes, rounds, fam, nhs);
        return flap ? run_flap(routes, rounds, fam, nhs) : run_nexthops(routes, rounds, fam, nhs);
    }
    if (what == "te") {
        uint32_t routes = arg(2, 10000);
        int rounds = (int)arg(3, 3);
        uint32_t paths = arg(4, 100);
        if (routes == 0 || routes > 140000 || rounds <= 0 || paths == 0)
            return usage();
        return run_te(routes, rounds, paths);
    }
    return usage();
}
