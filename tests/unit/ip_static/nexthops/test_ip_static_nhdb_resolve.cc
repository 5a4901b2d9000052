// Next-hop resolution: what one report does to the record, to its paths
// (offered again, withdrawn, in path order) and to its BFD session.
//
// The RIB client's path calls and the BFD session actions are recorded
// through the path sink and the BFD session actions, so the order of the
// walks can be read back.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "ip_static_nhdb.h"
#include "ip_static_rib.h"
#include "ip_static_tdb.h"
#include "qel_errmsg.h"
#include "route_fixture.h"

using namespace route_fixture;

namespace {
// "new X" offered, "old X" withdrawn, "old! X" withdrawn with need-withdraw
// set, "bfd N 0xH" a session action; X is the path's letter.
std::vector<std::string> g_calls;
std::map<const ip_static_path_td *, std::string> g_names;
std::map<std::string, ekkono> g_path_result;  // by letter; 0 when absent
std::vector<std::string> g_messages;           // mnemonics, in order

std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

void capture(const qel_msg_rec_t *rec, int, const char *, void *)
{
    g_messages.push_back(rec->mnemonic);
}
}  // namespace

static ekkono table_reg_ignored(const char *, const char *, uint32_t, uint32_t)
{
    return 0;
}

static ekkono sink_next_hop(ip_static_tdb_td *, const ip_static_addr_td *, uint32_t)
{
    return 0;
}

static ekkono sink_new_path(ip_static_tdb_td *, ip_static_path_td *path)
{
    const std::string &name = g_names[path];
    g_calls.push_back("new " + name + ((path->status & IP_STATIC_PATH_WITHDRAW) != 0 ? " (withdrawn)" : ""));
    return g_path_result[name];
}

static ekkono sink_old_path(ip_static_tdb_td *, ip_static_path_td *path)
{
    const std::string &name = g_names[path];
    g_calls.push_back(((path->status & IP_STATIC_PATH_NEED_WITHDRAW) != 0 ? "old! " : "old ") + name);
    return g_path_result[name];
}

static ekkono bfd_recorded(ip_static_nh_bfd_session_event_td action, ip_static_tdb_td *, ip_static_nhdb_node_td *,
                           uint32_t ifh)
{
    g_calls.push_back("bfd " + std::to_string(action) + " " + hex(ifh));
    return 0;
}
static const ip_static_nhdb_bfd_ops_td bfd_recorder = {bfd_recorded};
// The recorders stand in their seams from the program's start.
[[maybe_unused]] static const bool g_recorders_set =
    (ip_static_tdb_parts.reg_enqueue = table_reg_ignored, ip_static_nhdb_set_bfd_ops(&bfd_recorder), true);

namespace {

using Calls = std::vector<std::string>;

constexpr uint32_t IF_A = 0x41, IF_B = 0x42;
constexpr ip_static_nhdb_source_td RIB = IP_STATIC_NHDB_SRC_RIB, CONN = IP_STATIC_NHDB_SRC_CONN;
constexpr uint32_t SESSION = IP_STATIC_NHDB_FLAG_BFD_SESSION, CONNECTED = IP_STATIC_NHDB_FLAG_CONNECTED,
                   MARKED = IP_STATIC_NHDB_FLAG_MARKED, LOCAL = IP_STATIC_NHDB_FLAG_LOCAL,
                   WITH_STATIC = IP_STATIC_NHDB_FLAG_BFD_WITH_STATIC;
constexpr uint32_t UNRESOLVED = IP_STATIC_NHDB_CODE_UNRESOLVED, COVERED = IP_STATIC_NHDB_CODE_CONNECTED;

const ip_static_addr_td NH = addr("2001:db8::1", "10.0.0.1");
const ip_static_addr_td LL = addr("fe80::1", "169.254.0.1");
const ip_static_addr_td ZERO{};

// The prior resolution of a record; the other source is left unresolved
// unless set.
struct Prior {
    uint32_t state = 0, ifh = 0, conn_state = 0, conn_ifh = 0, flags = 0, multihop = 0;
};

struct Report {
    ip_static_nhdb_source_td rib_nfn = RIB;
    uint32_t code = 0;
    const char *proto = "";
    uint32_t ifh = 0;
};

// The entries of the path sink these tests replace.
static void use_test_sink(ip_static_path_sink_td &t)
{
    t.new_path = sink_new_path;
    t.old_path = sink_old_path;
    t.next_hop_register = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 1); };
    t.next_hop_unregister = [](ip_static_tdb_td *tdb, const ip_static_addr_td *a) { return sink_next_hop(tdb, a, 0); };
}

struct ResolveTest : ::testing::Test, Process {
    TestPathSink sink;
    ResolveTest() { use_test_sink(sink.table); }
    ip_static_tdb_td *t = nullptr;
    ip_static_idb_td *if_a = nullptr, *if_b = nullptr;
    // Paths live in one array so that their order in the record (by
    // address) is the order of their letters in a case.
    std::array<ip_static_path_td, 8> paths{};
    size_t used = 0;
    ip_static_nhdb_node_td *n = nullptr;

    void SetUp() override
    {
        g_calls.clear();
        g_names.clear();
        g_path_result.clear();
        g_messages.clear();
        start(IP_STATIC_PROTO_STATIC);
        ASSERT_EQ(ip_static_nhdb_evt_hist_init(), 0u);
        t = table("red", 3);
        if_a = interface("GigE0/0/0/1", IF_A);
        if_b = interface("GigE0/0/0/2", IF_B);
        qel_errmsg_set_sink(capture, nullptr);
    }
    void TearDown() override
    {
        qel_errmsg_set_sink(nullptr, nullptr);
        release();
        stop();
    }

    ip_static_idb_td *interface(const char *name, uint32_t ifh)
    {
        ip_static_idb_td *idb = nullptr;
        EXPECT_EQ(ip_static_ifdb_idb_create(t, name, 0, 0, &idb), 0u);
        EXPECT_EQ(ip_static_ifdb_insert_handle(idb, "red", t, ifh, 5, 0), 0u);
        return idb;
    }

    // A record of the address with the paths of `letters`, in that order:
    //   A no interface          B on IF_A              C on IF_B
    //   D on IF_A, permanent    E BFD, no interface    F BFD on IF_A
    //   H BFD on IF_A, the next hop's own host route
    //   T no interface, tagged and withdrawn
    ip_static_nhdb_node_td *record(const ip_static_addr_td &a, const std::string &letters)
    {
        release();
        EXPECT_EQ(ip_static_nhdb_create(t, &a, &n, 0, 0, 0, 0, &ZERO), 0u);
        for (char c : letters) {
            ip_static_path_td &p = paths[used];
            p = ip_static_path_td{};
            bool host = c == 'H';
            ip_static_addr_td prefix = host ? a : addr("2001:db8::", "10.0.0.0");
            if (!host)
                prefix.bytes[IP_STATIC_ADDR_LEN == 4 ? 1 : 5] = (uint8_t)(used + 1);
            p.route = route(t, prefix, host ? IP_STATIC_HOST_LEN : (IP_STATIC_ADDR_LEN == 4 ? 16 : 48));
            p.nhdb = n;
            if (c == 'B' || c == 'D' || c == 'F' || c == 'H')
                p.idb = if_a;
            if (c == 'C')
                p.idb = if_b;
            if (p.idb != nullptr)
                p.status |= IP_STATIC_PATH_IF_COUNTED;
            if (c == 'D')
                p.path_flags |= IP_STATIC_PATH_FLAG_PERMANENT;
            if (c == 'E' || c == 'F' || c == 'H')
                p.status |= IP_STATIC_PATH_BFD_ENABLE;
            if (c == 'T') {
                p.path_tag = 5;
                ip_static_path_rib_hold_out(&p, true);
            }
            g_names[&p] = std::string(1, c);
            EXPECT_EQ(ip_static_nhdb_path_add(t, n, &p, p.idb), 0u);
            used++;
        }
        g_calls.clear();
        return n;
    }

    void release()
    {
        for (size_t i = 0; i < used; i++)
            ip_static_nhdb_path_delete(t, n, &paths[i]);
        used = 0;
        n = nullptr;
    }

    void set(const Prior &p)
    {
        for (ip_static_nhdb_source_td source : {IP_STATIC_NHDB_SRC_RIB, IP_STATIC_NHDB_SRC_CONN}) {
            if ((source == IP_STATIC_NHDB_SRC_RIB ? p.state : p.conn_state) != 0)
                ip_static_nhdb_set_resolved(n, source);
            else
                ip_static_nhdb_set_unresolved(n, source);
        }
        n->ifh = p.ifh;
        n->conn_ifh = p.conn_ifh;
        n->flags = (n->flags & IP_STATIC_NHDB_FLAG_RIB_REGISTERED) | p.flags;
        n->multihop = p.multihop;
    }

    ekkono report(const Report &r)
    {
        return ip_static_nhdb_state_event(t, n, nullptr, r.ifh, r.code, r.proto, (uint32_t)strlen(r.proto),
                                          r.rib_nfn);
    }
};

// After a report: the reported source's state and handle and the flags
// that the report decides.
struct After {
    uint32_t state, ifh, flags;
};

struct Case {
    const char *what;
    const char *paths;
    Prior prior;
    Report report;
    Calls calls;
    After after;
};

constexpr uint32_t DECIDED = CONNECTED | LOCAL | MARKED | SESSION;

void run(ResolveTest &f, const Case &c)
{
    SCOPED_TRACE(c.what);
    f.record(NH, c.paths);
    f.set(c.prior);
    f.report(c.report);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(ip_static_nhdb_nhdb_resolved(f.n, c.report.rib_nfn), (int)c.after.state);
    EXPECT_EQ(ip_static_nhdb_get_ifh(f.n, c.report.rib_nfn), c.after.ifh);
    EXPECT_EQ(f.n->flags & DECIDED, c.after.flags);
}

TEST_F(ResolveTest, ReportsWalkThePathsInOrder)
{
    const Case cases[] = {
        {"a resolving report offers every path but the permanent one, and clears the mark", "ABCD",
         {.flags = MARKED}, {.code = 20, .proto = "ospf", .ifh = IF_A},
         {"new A", "new B", "new C"}, {1, IF_A, 0}},
        {"a new metric alone changes nothing", "ABCD",
         {.state = 1, .ifh = IF_A}, {.code = 30, .proto = "ospf", .ifh = IF_A},
         {}, {1, IF_A, 0}},
        {"another interface: a path on neither of the record's interfaces is withdrawn", "ABCD",
         {.state = 1, .ifh = IF_A}, {.code = 20, .proto = "ospf", .ifh = IF_B},
         {"old! B", "new C"}, {1, IF_B, 0}},
        {"another interface: the covering interface keeps its paths", "ABCD",
         {.state = 1, .ifh = IF_A, .conn_state = 1, .conn_ifh = IF_A}, {.code = 20, .proto = "ospf", .ifh = IF_B},
         {"new B", "new C"}, {1, IF_B, 0}},
        {"a move to a connected route on the same interface is a change", "ABCD",
         {.state = 1, .ifh = IF_A}, {.code = 0, .proto = "connected", .ifh = IF_A},
         {"new B", "old! C"}, {1, IF_A, CONNECTED}},
        {"a protocol name of length 0 counts as connected", "ABC",
         {.state = 1, .ifh = IF_A}, {.code = 5, .proto = "", .ifh = IF_A},
         {"new B", "old! C"}, {1, IF_A, CONNECTED}},
        {"going unresolved withdraws every path but the permanent one", "ABCD",
         {.state = 1, .ifh = IF_A, .flags = CONNECTED}, {.code = UNRESOLVED},
         {"old A", "old B", "old C"}, {0, 0, 0}},
        {"staying unresolved walks nothing", "ABCD",
         {}, {.code = UNRESOLVED},
         {}, {0, 0, 0}},
        {"a local report marks the next hop as one of the router's own addresses", "AB",
         {}, {.code = UNRESOLVED, .proto = "local"},
         {}, {0, 0, LOCAL}},
        {"the next resolving report clears the local mark", "AB",
         {.flags = LOCAL}, {.code = 0, .proto = "connected", .ifh = IF_A},
         {"new A", "new B"}, {1, IF_A, CONNECTED}},
        {"covered by an interface address: only paths with next hop and interface", "ABCD",
         {}, {.rib_nfn = CONN, .code = COVERED, .proto = "connected", .ifh = IF_A},
         {"new B", "new C"}, {1, IF_A, CONNECTED}},
        {"no longer covered: only paths with next hop and interface", "ABCD",
         {.conn_state = 1, .conn_ifh = IF_A}, {.rib_nfn = CONN, .code = UNRESOLVED},
         {"old B", "old C"}, {0, 0, 0}},
        {"a tagged withdrawn path is offered with the withdraw mark lifted", "T",
         {}, {.code = 1, .proto = "ospf", .ifh = IF_A},
         {"new T"}, {1, IF_A, 0}},
    };
    for (const Case &c : cases)
        run(*this, c);
    // The mark came back after the offer.
    record(NH, "T");
    report({.code = 1, .proto = "ospf", .ifh = IF_A});
    EXPECT_TRUE(paths[0].status & IP_STATIC_PATH_WITHDRAW);
}

TEST_F(ResolveTest, ReportsDecideTheBfdSession)
{
    const Case cases[] = {
        {"connected, a BFD path without interface: a session at once", "AEF",
         {}, {.code = 0, .proto = "connected", .ifh = IF_A},
         {"new A", "new E", "new F", "bfd 1 0x41"}, {1, IF_A, CONNECTED}},
        {"connected, a BFD path on the interface the other source does not share: no session", "AF",
         {}, {.code = 0, .proto = "connected", .ifh = IF_A},
         {"new A", "new F"}, {1, IF_A, CONNECTED}},
        {"connected, a BFD path on the interface the other source shares: a session", "AF",
         {.conn_state = 1, .conn_ifh = IF_A}, {.code = 0, .proto = "connected", .ifh = IF_A},
         {"new A", "new F", "bfd 1 0x41"}, {1, IF_A, CONNECTED}},
        {"another protocol, single hop: no session", "AE",
         {}, {.code = 10, .proto = "ospf", .ifh = IF_A},
         {"new A", "new E"}, {1, IF_A, 0}},
        {"another protocol, multihop: a session", "AE",
         {.multihop = 1}, {.code = 10, .proto = "ospf", .ifh = IF_A},
         {"new A", "new E", "bfd 1 0x41"}, {1, IF_A, 0}},
        {"the next hop's own static host route carries a session", "AH",
         {.flags = WITH_STATIC}, {.code = 0, .proto = "static", .ifh = IF_A},
         {"new A", "new H", "bfd 1 0x41"}, {1, IF_A, 0}},
        {"going unresolved with a session: withdrawn, BFD paths down, session deleted", "AEF",
         {.state = 1, .ifh = IF_A, .flags = SESSION | CONNECTED}, {.code = UNRESOLVED},
         {"old A", "old E", "old F", "old E", "old F", "bfd 3 0x0"}, {0, 0, SESSION}},
        {"moved while the session still fits: the session follows, then the interface walk", "AEF",
         {.state = 1, .ifh = IF_A, .flags = SESSION | CONNECTED}, {.code = 0, .proto = "connected", .ifh = IF_B},
         {"bfd 2 0x42", "old! F"}, {1, IF_B, SESSION | CONNECTED}},
        {"moved where no session fits: BFD paths down, session deleted, then the interface walk", "AF",
         {.state = 1, .ifh = IF_A, .flags = SESSION}, {.code = 10, .proto = "ospf", .ifh = IF_B},
         {"old F", "bfd 3 0x42", "old! F"}, {1, IF_B, SESSION}},
        {"moved, static with BFD and no host route: the session stays", "AF",
         {.state = 1, .ifh = IF_A, .flags = SESSION | WITH_STATIC}, {.code = 0, .proto = "static", .ifh = IF_B},
         {"old! F"}, {1, IF_B, SESSION}},
        {"covered on another interface than the RIB's while a session exists: the session moves", "AE",
         {.state = 1, .ifh = IF_B, .flags = SESSION | CONNECTED},
         {.rib_nfn = CONN, .code = COVERED, .proto = "connected", .ifh = IF_A},
         {"bfd 2 0x41"}, {1, IF_A, SESSION | CONNECTED}},
    };
    for (const Case &c : cases)
        run(*this, c);
}

// A link-local next hop is resolved through its interface: a RIB that
// cannot resolve it takes nothing away, and its paths are not held to the
// RIB's interface. The IPv4 build has no such next hops: the same address
// space is an ordinary one there.
TEST_F(ResolveTest, LinkLocalNextHopsStayWithTheirInterfaces)
{
    const bool v6 = IP_STATIC_ADDR_LEN == 16;

    record(LL, "BCF");
    set({.state = 1, .ifh = IF_A, .flags = SESSION | CONNECTED});
    report({.code = UNRESOLVED});
    if (v6) {
        EXPECT_EQ(g_calls, Calls{});
        EXPECT_EQ(n->ifh, IF_A);
        EXPECT_EQ(n->flags & DECIDED, SESSION | CONNECTED);
    } else {
        EXPECT_EQ(g_calls, (Calls{"old B", "old C", "old F", "old F", "bfd 3 0x0"}));
        EXPECT_EQ(n->ifh, 0u);
    }
    EXPECT_EQ(n->last_rib_state, 0u);

    record(LL, "BC");
    set({.state = 1, .ifh = IF_B});
    report({.code = 0, .proto = "connected", .ifh = IF_A});
    EXPECT_EQ(g_calls, (v6 ? Calls{"new B", "new C"} : Calls{"new B", "old! C"}));
    EXPECT_EQ(n->ifh, IF_A);

    // A BFD down withdraws the BFD paths, whatever the next hop.
    record(LL, "BF");
    ip_static_nhdb_paths_walk(t, n, 0, 1, RIB);
    EXPECT_EQ(g_calls, Calls{"old F"});
}

TEST_F(ResolveTest, AFailedPathIsLoggedAndTheWalkGoesOn)
{
    record(NH, "ABC");
    g_path_result["A"] = IP_STATIC_ERR_RIB_CONNECTION;
    EXPECT_EQ(ip_static_nhdb_paths_walk(t, n, 1, 0, RIB), IP_STATIC_ERR_RIB_CONNECTION);
    EXPECT_EQ(g_calls, (Calls{"new A", "new B", "new C"}));
    EXPECT_EQ(g_messages, Calls{"RIB_NEXTHOP"});
    // The report records the RIB's word and its time whatever it does.
    g_calls.clear();
    uint64_t before = n->last_rib_time;
    report({.code = 7, .proto = "ospf", .ifh = IF_A});
    EXPECT_EQ(n->last_rib_state, 1u);
    EXPECT_GT(n->last_rib_time, before);
    EXPECT_EQ(g_calls, (Calls{"new A", "new B", "new C"}));
}

}  // namespace
