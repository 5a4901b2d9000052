// The RIB on its own: selection, batch results, next-hop tracking, mark and
// sweep, clears and lookups, with a sink that records what clients would hear.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ip_rib.h"
#include "rib/rib.h"

using namespace sr_services;

namespace {

constexpr uint32_t T4 = 0x11000000;  // an IPv4 unicast table id
// Two connections, so that a test can act as a second client or as the same protocol coming back
// after its first connection is gone.
constexpr rib_conn_id C1 = 1, C2 = 2;
// Handed to each batch call as the limit of paths one client may have on one route.
// PathsPerClientAreLimited sends one more than this.
constexpr uint32_t MAX_PATHS = 4;

// A null text gives a 4-byte address of zeros, 0.0.0.0. The delete records rely on it: a zero next
// hop together with interface 0 means no particular path.
sr_rib_addr a4(const char *text)
{
    sr_rib_addr a;
    uint8_t b[4] = {};
    if (text != nullptr)
        inet_pton(AF_INET, text, b);
    a.set(b, 4);
    return a;
}

// Only a length of 4 is printed as IPv4; any other length is read as an IPv6 address. The buffer
// holds the longest text of either family.
std::string text(const sr_rib_addr &a)
{
    char buf[64];
    inet_ntop(a.len == 4 ? AF_INET : AF_INET6, a.bytes, buf, sizeof(buf));
    return buf;
}

// Turns the calls of the RIB into text lines in one list, so a test compares what was said, to
// whom and in which order with a single equality. Timers are kept apart in their own list and add
// no line.
struct recorder : rib_sink {
    std::vector<std::string> heard;
    std::vector<std::function<void()>> timers;  // by id - 1; cancelled ones empty

    void next_hops_changed(rib_conn_id conn, const std::vector<sr_rib_nh_answer> &answers) override
    {
        // Writes one line per answer, not per call, so two answers in one call read the same as
        // two calls with one answer each. Tests therefore pin the answers but not how they were
        // grouped.
        for (const sr_rib_nh_answer &a : answers)
            heard.push_back("c" + std::to_string(conn) + " nh " + text(a.address) + " " + describe(a));
    }
    void cleared(rib_conn_id conn, const sr_rib_prefix_sel &w) override
    {
        heard.push_back("c" + std::to_string(conn) + " clear " +
                        (w.has_prefix ? text(w.prefix) + "/" + std::to_string(w.length) : std::string("all")));
    }
    void converged(rib_conn_id conn, uint32_t) override { heard.push_back("c" + std::to_string(conn) + " converge"); }
    void table_changed(rib_conn_id conn, uint32_t, uint32_t type) override
    {
        // The first number of the call is left out of the line, so a test sees which connection
        // was told and the type of the change, but not the table.
        heard.push_back("c" + std::to_string(conn) + " table " + std::to_string(type));
    }
    // The delay is ignored and nothing runs by itself: a test fires a timer by calling its entry
    // in the list. The id is the list size after the push, so ids begin at 1 and 0 is never given
    // out.
    uint64_t add_timer(uint32_t, std::function<void()> fn) override
    {
        timers.push_back(std::move(fn));
        return timers.size();
    }
    // Empties the slot instead of erasing it, because erasing would shift the later entries and
    // break the rule that id n sits at index n - 1. The id must be one that add_timer returned; 0
    // would index before the start.
    void cancel_timer(uint64_t id) override { timers[id - 1] = nullptr; }

    // Static so that the direct answer of a next_hop_register call can be written in the same form
    // as a notification. An unresolved answer shows none of its other fields.
    static std::string describe(const sr_rib_nh_answer &a)
    {
        if (!a.resolved)
            return "unresolved";
        return a.protocol + " " + text(a.match) + "/" + std::to_string(a.match_len) + " via " + text(a.first_hop) +
               " ifh " + std::to_string(a.ifhandle) + " metric " + std::to_string(a.metric);
    }
    std::vector<std::string> take()
    {
        // The swap leaves the list empty, so each call returns only what was heard since the last
        // one. The stepwise tests depend on this to tie lines to the step that caused them.
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
};

// Writes batch records as a client library would.
struct batch_builder {
    // Records are appended in call order with no check that they make sense together. A path
    // belongs to the route before it and a route to the table before it; the test of unreadable
    // batches breaks that order on purpose.
    sr_writer w;
    batch_builder &table(uint32_t id, uint16_t client)
    {
        sr_rib_rec_write(w, sr_rib_rec_table{id, client});
        return *this;
    }
    batch_builder &route(const char *prefix, uint8_t len, uint16_t distance = 1, uint8_t flags = 0)
    {
        sr_rib_rec_route r;
        r.prefix = a4(prefix);
        r.length = len;
        r.distance = distance;
        r.flags = flags;
        // The same label goes on each route built here; no test in these cases looks at it.
        r.local_label = 0x100001;
        sr_rib_rec_write(w, r);
        return *this;
    }
    // nh_table is the table in which the next hop itself is to be looked up, which may differ from
    // the table that holds the route. Only AChainGoesOnInTheNextHopTableAPathNames makes the two
    // differ.
    batch_builder &path(uint8_t op, const char *nh, uint32_t ifh, uint32_t metric = 0, uint32_t nh_table = T4)
    {
        sr_rib_rec_path p;
        p.op = op;
        p.next_hop = a4(nh);
        p.ifhandle = ifh;
        p.nh_table_id = nh_table;
        p.load_metric = metric;
        sr_rib_rec_write(w, p);
        return *this;
    }
    batch_builder &add(const char *nh, uint32_t ifh, uint32_t metric = 0, uint32_t nh_table = T4)
    {
        return path(IP_RIB_PATH_OP_ADD, nh, ifh, metric, nh_table);
    }
    // The metric and the next-hop table keep their defaults. With a null next hop and interface 0
    // the record removes all of the client's paths on the route.
    batch_builder &del(const char *nh, uint32_t ifh) { return path(IP_RIB_PATH_OP_DELETE, nh, ifh); }
};

// The sink is declared before the RIB that keeps a pointer to it: members are built in order and
// destroyed in reverse, so the sink exists for the whole life of the RIB. Each test gets a fresh
// pair.
struct RibTest : ::testing::Test {
    recorder sink;
    rib r{&sink};

    // Returns the client id that the table record of a batch must carry. The id starts as the none
    // value, so a failed registration does not leave it uninitialised.
    uint16_t reg(rib_conn_id conn, const char *protocol = "static", uint32_t table = T4, uint32_t purge = 900)
    {
        sr_rib_register_req req;
        req.protocol = protocol;
        req.table_id = table;
        req.purge_seconds = purge;
        uint16_t id = IP_RIB_CLIENT_ID_NONE;
        EXPECT_EQ(r.register_protocol(conn, IP_RIB_AFI_IPV4, req, &id), 0u);
        return id;
    }
    // The expected value is the return code of the call, which is separate from the send result
    // inside the reply. A batch with refused routes still returns 0 and reports the refusal in
    // send_result; a batch that cannot be read returns an error.
    sr_rib_batch_rep send(rib_conn_id conn, batch_builder &b, ekkono expect = 0)
    {
        sr_reader in(b.w.payload(), b.w.payload_size());
        sr_rib_batch_rep rep;
        EXPECT_EQ(r.batch(conn, in, MAX_PATHS, &rep), expect);
        return rep;
    }
    // Adds a route the way an operator would, without registration, client id or batch. Adding the
    // same path again with another metric updates it, which the next-hop tests use. The assertion
    // ends only this helper, not the calling test.
    void op_add(const char *protocol, const char *prefix, uint32_t len, const char *nh, uint32_t ifh = 0,
                uint32_t distance = 0, uint32_t metric = 0, uint32_t table = T4)
    {
        sr_rib_route_ctl c;
        c.table_id = table;
        c.protocol = protocol;
        c.prefix = a4(prefix);
        c.length = len;
        if (nh != nullptr)
            c.next_hop = a4(nh);
        c.ifhandle = ifh;
        c.distance = distance;
        c.metric = metric;
        ASSERT_EQ(r.route_add(c), 0u);
    }
    // No next hop is named, so one call takes all paths the protocol has on the prefix. The
    // equal-cost case adds two static paths and needs just one delete.
    void op_del(const char *protocol, const char *prefix, uint32_t len, uint32_t table = T4)
    {
        sr_rib_route_ctl c;
        c.table_id = table;
        c.protocol = protocol;
        c.prefix = a4(prefix);
        c.length = len;
        ASSERT_EQ(r.route_del(c), 0u);
    }
    // One line per path of the table: "prefix/len protocol nh selected|backup".
    sr_rib_nh_answer nh_register(rib_conn_id conn, const char *addr, uint32_t table = T4)
    {
        // Registers a host address, all 32 bits. The returned answer is the state at this moment;
        // later changes arrive through the sink, on the connection given here.
        sr_rib_nh_req q;
        q.table_id = table;
        q.address = a4(addr);
        q.length = 32;
        sr_rib_nh_answer a;
        EXPECT_EQ(r.next_hop_register(conn, IP_RIB_AFI_IPV4, q, &a), 0u);
        return a;
    }
    std::vector<std::string> show(uint32_t table = T4)
    {
        sr_rib_prefix_sel sel;
        sel.table_id = table;
        sr_rib_show_rep rep;
        std::vector<std::string> out;
        // A failed call and a table without rows both give an empty list, so an empty result alone
        // does not tell whether the table exists.
        if (r.show(sel, &rep) != 0)
            return out;
        for (auto &row : rep.rows)
            out.push_back(text(row.prefix) + "/" + std::to_string(row.length) + " " + row.protocol + " " +
                          text(row.next_hop) + (row.selected ? " selected" : " backup"));
        return out;
    }
};

using lines = std::vector<std::string>;

// --- Selection ------------------------------------------------------------------------

struct selection_case {
    const char *name;
    struct step {
        const char *protocol;
        uint32_t distance;
        const char *nh;
    };
    std::vector<step> steps;
    // Rows are expected in the order the paths were added, not with the selected one first: the
    // connected path with distance 0 comes second although it wins over static with distance 1.
    lines expect;
};

// The cases share one RIB, so each must remove what it added before the next begins. The check
// that no table is left proves the cleanup and also that a table does not outlive its last route.
TEST_F(RibTest, SelectionTakesTheLowestDistanceOfOneProtocol)
{
    const std::vector<selection_case> cases = {
        {"one path", {{"static", 1, "10.0.0.1"}}, {"10.1.0.0/16 static 10.0.0.1 selected"}},
        {"lower distance wins",
         {{"static", 1, "10.0.0.1"}, {"connected", 0, "10.0.0.9"}},
         {"10.1.0.0/16 static 10.0.0.1 backup", "10.1.0.0/16 connected 10.0.0.9 selected"}},
        {"equal cost of one protocol",
         {{"static", 1, "10.0.0.1"}, {"static", 1, "10.0.0.2"}},
         {"10.1.0.0/16 static 10.0.0.1 selected", "10.1.0.0/16 static 10.0.0.2 selected"}},
        {"a tie between protocols goes to the first",
         {{"bgp", 5, "10.0.0.1"}, {"ospf", 5, "10.0.0.2"}},
         {"10.1.0.0/16 bgp 10.0.0.1 selected", "10.1.0.0/16 ospf 10.0.0.2 backup"}},
    };
    for (const selection_case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &s : c.steps)
            op_add(s.protocol, "10.1.0.0", 16, s.nh, 0, s.distance);
        EXPECT_EQ(show(), c.expect);
        // Each protocol is deleted once. The equal-cost case names static twice, and a second
        // delete would find no route, since the first took both paths.
        std::set<std::string> protocols;
        for (const auto &s : c.steps)
            if (protocols.insert(s.protocol).second)
                op_del(s.protocol, "10.1.0.0", 16);
        EXPECT_TRUE(r.tables().empty()) << "the table goes with its last route";
    }
}

TEST_F(RibTest, ABackupIsSelectedWhenTheBestGoes)
{
    op_add("static", "10.1.0.0", 16, "10.0.0.1", 0, 1);
    op_add("connected", "10.1.0.0", 16, "10.0.0.9", 0, 0);
    // Deletes the winner with distance 0. The static path with distance 1 was kept as a backup all
    // along, so it is selected without being added again.
    op_del("connected", "10.1.0.0", 16);
    EXPECT_EQ(show(), lines{"10.1.0.0/16 static 10.0.0.1 selected"});
}

// --- Batch results ------------------------------------------------------------------------

TEST_F(RibTest, BatchAnswersEveryTableRoutePathInOrder)
{
    uint16_t id = reg(C1);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5).add("10.0.0.2", 5).route("10.2.0.0", 16).add("10.0.0.1", 5);
    sr_rib_batch_rep rep = send(C1, b);
    EXPECT_EQ(rep.send_result, IP_RIB_SEND_OK);
    // Results form one flat list with a number for each record in the order sent: table, route,
    // path, path, route, path makes six. Later tests use this to pick a slot, such as results[2]
    // for the first path.
    EXPECT_EQ(rep.results, (std::vector<int32_t>{IP_RIB_TBL_RES_OK, IP_RIB_ROUTE_RES_NEW, IP_RIB_PATH_RES_OK,
                                                 IP_RIB_PATH_RES_OK, IP_RIB_ROUTE_RES_NEW, IP_RIB_PATH_RES_OK}));

    batch_builder again;
    again.table(T4, id)
        .route("10.1.0.0", 16)
        .add("10.0.0.1", 5)        // had it: replaced
        .del("10.0.0.7", 5)        // never had it
        .route("10.2.0.0", 16)
        .del("10.0.0.1", 5)        // its last path
        .route("10.3.0.0", 16)     // a header alone
        .route("10.1.0.0", 16, 1, IP_RIB_ROUTE_FLAG_FLUSH)
        .add("10.0.0.3", 6);       // replaces both paths
    rep = send(C1, again);
    EXPECT_EQ(rep.results,
              (std::vector<int32_t>{IP_RIB_TBL_RES_OK, IP_RIB_ROUTE_RES_CHANGED, IP_RIB_PATH_RES_REPLACED,
                                    IP_RIB_PATH_RES_ABSENT, IP_RIB_ROUTE_RES_REMOVED, IP_RIB_PATH_RES_OK,
                                    IP_RIB_ROUTE_RES_UNCHANGED, IP_RIB_ROUTE_RES_CHANGED, IP_RIB_PATH_RES_OK}));
    EXPECT_EQ(show(), lines{"10.1.0.0/16 static 10.0.0.3 selected"});
}

TEST_F(RibTest, ADeleteWithoutNextHopOrInterfaceTakesEveryPathOfTheClient)
{
    uint16_t id = reg(C1, "connected");
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16, 0).add("10.1.0.1", 5).add("10.1.0.2", 6);
    send(C1, b);
    batch_builder d;
    d.table(T4, id).route("10.1.0.0", 16, 0).del(nullptr, 0);
    // Slot 2 is the path record, after table and route. One OK covers both paths, though they
    // differ in next hop and in interface.
    EXPECT_EQ(send(C1, d).results[2], IP_RIB_PATH_RES_OK);
    EXPECT_TRUE(show().empty());
}

struct refusal_case {
    const char *name;
    // Puts the RIB into the state that makes the next batch fail. It runs just before that batch,
    // and the loop undoes the table state afterwards.
    std::function<void(RibTest &)> arm;
    int32_t send_result;
    std::vector<int32_t> results;  // table, route, path
};

TEST_F(RibTest, RefusedResultsAndTheSendResultTheyMake)
{
    // What is filled in decides which record is refused: neither prefix nor next hop hits the
    // table record, a prefix alone hits the route, and both hit the path. The code given becomes
    // that record's result.
    auto refuse = [](RibTest &t, const char *prefix, const char *nh, int32_t code) {
        sr_rib_refuse_req q;
        q.table_id = T4;
        if (prefix != nullptr) {
            q.has_prefix = 1;
            q.prefix = a4(prefix);
            q.length = 16;
        }
        if (nh != nullptr)
            q.next_hop = a4(nh);
        q.code = code;
        // The refusal counts for one match only, so the second batch of the same case goes through
        // without any disarming.
        q.count = 1;
        ASSERT_EQ(t.r.refuse(q), 0u);
    };
    auto table_state = [](RibTest &t, uint32_t what, uint32_t limit) {
        ASSERT_EQ(t.r.table_state(sr_rib_table_state_req{T4, what, limit}), 0u);
    };
    // A refusal at one level shows in the others. When the table or the route is refused, the
    // records below it are skipped; when the path is refused, its route is reported unchanged. The
    // send result sums up the batch: path code -1 gives no memory, while -7 gives the general
    // refusal.
    const std::vector<refusal_case> cases = {
        {"table not created", [&](RibTest &t) { table_state(t, SR_RIB_TABLE_ABSENT, 0); }, IP_RIB_SEND_NOT_CREATED,
         {IP_RIB_TBL_RES_NOT_CREATED, IP_RIB_ROUTE_RES_SKIPPED, IP_RIB_PATH_RES_SKIPPED}},
        {"table full", [&](RibTest &t) { table_state(t, SR_RIB_TABLE_LIMIT, 1); }, IP_RIB_SEND_TABLE_LIMIT,
         {IP_RIB_TBL_RES_FULL, IP_RIB_ROUTE_RES_UNCHANGED, IP_RIB_PATH_RES_TABLE_LIMIT}},
        {"route refused", [&](RibTest &t) { refuse(t, "10.9.0.0", nullptr, -2); }, IP_RIB_SEND_REFUSED,
         {IP_RIB_TBL_RES_OK, -2, IP_RIB_PATH_RES_SKIPPED}},
        {"path out of memory", [&](RibTest &t) { refuse(t, "10.9.0.0", "10.0.0.1", -1); }, IP_RIB_SEND_NO_MEMORY,
         {IP_RIB_TBL_RES_OK, IP_RIB_ROUTE_RES_UNCHANGED, IP_RIB_PATH_RES_NO_MEMORY}},
        {"path other code", [&](RibTest &t) { refuse(t, "10.9.0.0", "10.0.0.1", -7); }, IP_RIB_SEND_REFUSED,
         {IP_RIB_TBL_RES_OK, IP_RIB_ROUTE_RES_UNCHANGED, -7}},
        {"injected table result", [&](RibTest &t) { refuse(t, nullptr, nullptr, IP_RIB_TBL_RES_NOT_CREATED); },
         IP_RIB_SEND_NOT_CREATED, {IP_RIB_TBL_RES_NOT_CREATED, IP_RIB_ROUTE_RES_SKIPPED, IP_RIB_PATH_RES_SKIPPED}},
    };
    uint16_t id = reg(C1);
    batch_builder first;
    // This route stays through all cases. With it in place a limit of 1 is already reached, and
    // one row in the table afterwards means the refused route left nothing behind.
    first.table(T4, id).route("10.8.0.0", 16).add("10.0.0.1", 5);
    send(C1, first);  // one route already, for the limit
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arm(*this);
        batch_builder b;
        b.table(T4, id).route("10.9.0.0", 16).add("10.0.0.1", 5);
        sr_rib_batch_rep rep = send(C1, b);
        EXPECT_EQ(rep.send_result, c.send_result);
        EXPECT_EQ(rep.results, c.results);
        EXPECT_EQ(show().size(), 1u) << "nothing refused was kept";
        // Both settings would otherwise last into the next case. A limit of 0 means no limit, as
        // the batch that follows shows by adding a second route.
        table_state(*this, SR_RIB_TABLE_CREATED, 0);
        table_state(*this, SR_RIB_TABLE_LIMIT, 0);
        // A refusal armed once is used up.
        batch_builder again;
        // Adds and deletes the route in one batch, so the table is back to its single route when
        // the next case starts.
        again.table(T4, id).route("10.7.0.0", 16).add("10.0.0.1", 5).del("10.0.0.1", 5);
        EXPECT_EQ(send(C1, again).send_result, IP_RIB_SEND_OK);
    }
    // The loop sets the table state fourteen times, yet three events are heard. The resets after
    // the later cases repeat what is already in force, and a repeat is not announced.
    EXPECT_EQ(sink.take(), (lines{"c1 table 1", "c1 table 2", "c1 table 3"}));
}

TEST_F(RibTest, PathsPerClientAreLimited)
{
    uint16_t id = reg(C1);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16);
    // Five adds against a limit of four. The fifth is refused in its own slot and the first four
    // stay, so going over the limit does not undo the batch.
    for (int i = 0; i < (int)MAX_PATHS + 1; i++)
        b.add(("10.0.0." + std::to_string(i + 1)).c_str(), 5);
    sr_rib_batch_rep rep = send(C1, b);
    EXPECT_EQ(rep.send_result, IP_RIB_SEND_TOO_MANY_PATHS);
    EXPECT_EQ(rep.results.back(), IP_RIB_PATH_RES_TOO_MANY);
    EXPECT_EQ(show().size(), MAX_PATHS);
}

TEST_F(RibTest, ABatchThatDoesNotReadIsRefusedWhole)
{
    uint16_t id = reg(C1);
    batch_builder orphan_path;
    // A path straight after the table record has no route to belong to, which makes the batch
    // unreadable rather than refused.
    orphan_path.table(T4, id).add("10.0.0.1", 5);
    EXPECT_EQ(send(C1, orphan_path, IP_RIB_ERR_BATCH_MSG).send_result, IP_RIB_SEND_MSG_ERROR);
    batch_builder cut;
    cut.table(T4, id).route("10.1.0.0", 16);
    // Ends the reader three bytes early, inside the route record. The table record before it is
    // whole, yet the reply has no results at all: an unreadable batch is not answered in part.
    sr_reader in(cut.w.payload(), cut.w.payload_size() - 3);
    sr_rib_batch_rep rep;
    EXPECT_EQ(r.batch(C1, in, MAX_PATHS, &rep), IP_RIB_ERR_BATCH_MSG);
    EXPECT_TRUE(rep.results.empty());
}

// A client id is valid only on the connection that registered it. The second connection uses the
// id of the first and is turned down in a batch, in update_complete and in unregister_protocol; in
// the batch this shows in the table's slot while the call itself returns 0.
TEST_F(RibTest, AnotherConnectionsClientIdIsNotRegistered)
{
    uint16_t id = reg(C1);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5);
    EXPECT_EQ(send(C2, b).results[0], IP_RIB_TBL_RES_NOT_REGISTERED);
    EXPECT_TRUE(show().empty());
    EXPECT_EQ(r.update_complete(C2, id, T4), IP_RIB_ERR_NOT_REGISTERED);
    EXPECT_EQ(r.unregister_protocol(C2, id, T4), IP_RIB_ERR_NOT_REGISTERED);
}

// --- Next hops ----------------------------------------------------------------------------

TEST_F(RibTest, ANextHopHearsOnlyWhenItsLongestMatchChanges)
{
    // The same request is used to register and later to unregister, so the fields that identify
    // the next hop are sure to agree.
    sr_rib_nh_req q;
    q.table_id = T4;
    q.address = a4("10.1.1.1");
    q.length = 32;
    sr_rib_nh_answer first;
    ASSERT_EQ(r.next_hop_register(C1, IP_RIB_AFI_IPV4, q, &first), 0u);
    EXPECT_EQ(recorder::describe(first), "unresolved");

    struct step {
        const char *name;
        std::function<void()> act;
        lines heard;
    };
    const std::vector<step> steps = {
        {"a covering route resolves it", [&] { op_add("connected", "10.1.1.0", 24, nullptr, 5); },
         {"c1 nh 10.1.1.1 connected 10.1.1.0/24 via 10.1.1.1 ifh 5 metric 0"}},
        {"a shorter route changes nothing", [&] { op_add("static", "10.1.0.0", 16, "10.0.0.1", 3, 1); }, {}},
        {"a route through the next hop itself does not count",
         [&] { op_add("static", "10.1.1.1", 32, "10.1.1.1", 3, 1); }, {}},
        {"a longer route takes over", [&] { op_add("static", "10.1.1.0", 25, "10.9.9.9", 7, 1, 3); },
         {"c1 nh 10.1.1.1 static 10.1.1.0/25 via 10.9.9.9 ifh 7 metric 3"}},
        {"its metric changes", [&] { op_add("static", "10.1.1.0", 25, "10.9.9.9", 7, 1, 4); },
         {"c1 nh 10.1.1.1 static 10.1.1.0/25 via 10.9.9.9 ifh 7 metric 4"}},
        {"a route elsewhere changes nothing", [&] { op_add("static", "10.2.0.0", 16, "10.0.0.1", 3, 1); }, {}},
        {"the longer route goes", [&] { op_del("static", "10.1.1.0", 25); },
         {"c1 nh 10.1.1.1 connected 10.1.1.0/24 via 10.1.1.1 ifh 5 metric 0"}},
        {"the covering route goes", [&] { op_del("connected", "10.1.1.0", 24); },
         {"c1 nh 10.1.1.1 static 10.1.0.0/16 via 10.0.0.1 ifh 3 metric 0"}},
        {"the last covering route goes", [&] { op_del("static", "10.1.0.0", 16); }, {"c1 nh 10.1.1.1 unresolved"}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(sink.take(), s.heard);
    }
    ASSERT_EQ(r.next_hop_unregister(C1, q), 0u);
    // This same route resolved the next hop in the first step, so silence now can only come from
    // the unregistration.
    op_add("connected", "10.1.1.0", 24, nullptr, 5);
    EXPECT_TRUE(sink.take().empty()) << "an unregistered next hop hears nothing";
    EXPECT_EQ(r.next_hop_unregister(C1, q), IP_RIB_ERR_NOT_FOUND);
}

TEST_F(RibTest, AClientBatchChangingTheMatchNotifiesOncePerNextHop)
{
    uint16_t id = reg(C1);
    sr_rib_nh_req q;
    q.table_id = T4;
    q.length = 32;
    sr_rib_nh_answer a;
    for (const char *nh : {"10.1.1.1", "10.1.1.2", "10.2.0.1"}) {
        q.address = a4(nh);
        ASSERT_EQ(r.next_hop_register(C2, IP_RIB_AFI_IPV4, q, &a), 0u);
    }
    batch_builder b;
    // The route appears twice and gains three paths, but each covered next hop gets a single line.
    // Of the equal-cost paths the answer names the first, 10.0.0.1.
    b.table(T4, id).route("10.1.1.0", 24).add("10.0.0.1", 5).add("10.0.0.2", 5).route("10.1.1.0", 24).add("10.0.0.3", 5);
    send(C1, b);
    EXPECT_EQ(sink.take(), (lines{"c2 nh 10.1.1.1 static 10.1.1.0/24 via 10.0.0.1 ifh 5 metric 0",
                                  "c2 nh 10.1.1.2 static 10.1.1.0/24 via 10.0.0.1 ifh 5 metric 0"}));
}

TEST_F(RibTest, IPv6PrefixesMatchOnBitsNotBytes)
{
    constexpr uint32_t T6 = 0x21000000;
    auto a6 = [](const char *t) {
        sr_rib_addr a;
        uint8_t b[16] = {};
        inet_pton(AF_INET6, t, b);
        a.set(b, 16);
        return a;
    };
    auto add6 = [&](const char *prefix, uint32_t len, uint32_t ifh) {
        sr_rib_route_ctl c;
        c.table_id = T6;
        c.protocol = "connected";
        c.prefix = a6(prefix);
        c.length = len;
        c.ifhandle = ifh;
        ASSERT_EQ(r.route_add(c), 0u);
    };
    sr_rib_nh_req q;
    q.table_id = T6;
    q.address = a6("2001:db8:0:7::1");
    q.length = 128;
    sr_rib_nh_answer a;
    ASSERT_EQ(r.next_hop_register(C1, IP_RIB_AFI_IPV6, q, &a), 0u);
    // 61 bits are seven whole bytes and five bits of the eighth. That byte is 07 in the address
    // and 08 in the prefix, 00000 against 00001 in the top five bits. Comparing only the whole
    // bytes would take this for a match.
    add6("2001:db8:0:8::", 61, 5);  // 2001:db8:0:8::/61 does not hold ...:7::1
    EXPECT_TRUE(sink.take().empty());
    add6("2001:db8::", 61, 6);  // 2001:db8::/61 holds ...:0:0 to ...:0:7
    ASSERT_EQ(sink.heard.size(), 1u);
    EXPECT_NE(sink.take()[0].find("ifh 6"), std::string::npos);
    // This request is wrong twice, in length and in family, and the length is reported. Only after
    // the length is brought down to 32 does the family error show.
    q.address = a6("10::1");
    EXPECT_EQ(r.next_hop_register(C1, IP_RIB_AFI_IPV4, q, &a), IP_RIB_ERR_BAD_ARG) << "length 128 in IPv4";
    q.length = 32;
    EXPECT_EQ(r.next_hop_register(C1, IP_RIB_AFI_IPV4, q, &a), IP_RIB_ERR_FAMILY) << "a 16-byte address in IPv4";
}

// A route whose path has a next hop but no interface is resolved through
// the route of that next hop, down to an interface; a change anywhere in the
// chain is heard, a loop resolves nothing.
TEST_F(RibTest, ANextHopIsResolvedDownToAnInterfaceThroughEveryRouteOfItsChain)
{
    op_add("connected", "10.1.0.0", 24, nullptr, 5);
    op_add("static", "10.50.0.0", 16, "10.1.0.9", 0, 1, 7);
    EXPECT_EQ(recorder::describe(nh_register(C1, "10.60.0.1")), "unresolved");
    EXPECT_EQ(recorder::describe(nh_register(C1, "10.50.0.1")), "static 10.50.0.0/16 via 10.1.0.9 ifh 5 metric 7")
        << "one step down";

    struct step {
        const char *name;
        std::function<void()> act;
        lines heard;
    };
    const std::vector<step> steps = {
        {"a route through the first resolves through both",
         [&] { op_add("static", "10.60.0.0", 16, "10.50.0.1", 0, 1, 3); },
         {"c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 5 metric 3"}},
        {"a longer route at the bottom of the chain takes over",
         [&] { op_add("connected", "10.1.0.8", 29, nullptr, 6); },
         {"c1 nh 10.50.0.1 static 10.50.0.0/16 via 10.1.0.9 ifh 6 metric 7",
          "c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 6 metric 3"}},
        {"it goes again", [&] { op_del("connected", "10.1.0.8", 29); },
         {"c1 nh 10.50.0.1 static 10.50.0.0/16 via 10.1.0.9 ifh 5 metric 7",
          "c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 5 metric 3"}},
        {"a route elsewhere changes nothing", [&] { op_add("static", "10.70.0.0", 16, "10.1.0.9", 0, 1); }, {}},
        {"the middle of the chain goes", [&] { op_del("static", "10.50.0.0", 16); },
         {"c1 nh 10.50.0.1 unresolved", "c1 nh 10.60.0.1 unresolved"}},
        {"it comes back through an interface of its own", [&] { op_add("static", "10.50.0.0", 16, "10.1.0.9", 8, 1); },
         {"c1 nh 10.50.0.1 static 10.50.0.0/16 via 10.1.0.9 ifh 8 metric 0",
          "c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 8 metric 3"}},
        {"and without it again", [&] {
             // Two separate operations, so this step hears two rounds: both next hops unresolved
             // after the delete, then both resolved again after the add.
             op_del("static", "10.50.0.0", 16);
             op_add("static", "10.50.0.0", 16, "10.1.0.9", 0, 1);
         },
         {"c1 nh 10.50.0.1 unresolved", "c1 nh 10.60.0.1 unresolved",
          "c1 nh 10.50.0.1 static 10.50.0.0/16 via 10.1.0.9 ifh 5 metric 0",
          "c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 5 metric 3"}},
        {"a route that closes a loop resolves nothing of it",
         [&] { op_add("static", "10.1.0.9", 32, "10.60.0.2", 0, 1); },
         {"c1 nh 10.50.0.1 unresolved", "c1 nh 10.60.0.1 unresolved"}},
        {"the loop opened again", [&] { op_del("static", "10.1.0.9", 32); },
         {"c1 nh 10.50.0.1 static 10.50.0.0/16 via 10.1.0.9 ifh 5 metric 0",
          "c1 nh 10.60.0.1 static 10.60.0.0/16 via 10.1.0.9 ifh 5 metric 3"}},
        {"the bottom of the chain goes", [&] { op_del("connected", "10.1.0.0", 24); },
         {"c1 nh 10.50.0.1 unresolved", "c1 nh 10.60.0.1 unresolved"}},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        std::vector<std::string> heard = sink.take();
        // Both sides are sorted, so the order in which the next hops of one step are told is left
        // open. Which lines come, and how many, is still checked.
        std::sort(heard.begin(), heard.end());
        lines expect = s.heard;
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(heard, expect);
    }
}

TEST_F(RibTest, AChainLongerThanTheDepthResolvesNothing)
{
    // 10.<k>.0.0/16 via 10.<k+1>.0.1, down to an interface at 10.<last>.0.0/16.
    const int first = 100, last = first + (int)rib::RESOLVE_DEPTH;
    auto net = [](int k) { return "10." + std::to_string(k) + ".0.0"; };
    // Makes as many static routes as the depth, and the connected route is one more. Starting at
    // first + 1 the walk uses exactly the depth in routes; starting at first it needs one too
    // many. The numbers are second octets, so the last must not pass 255.
    for (int k = first; k < last; k++)
        op_add("static", net(k).c_str(), 16, ("10." + std::to_string(k + 1) + ".0.1").c_str(), 0, 1);
    op_add("connected", net(last).c_str(), 16, nullptr, 9);
    EXPECT_EQ(recorder::describe(nh_register(C1, ("10." + std::to_string(first + 1) + ".0.1").c_str())),
              "static 10." + std::to_string(first + 1) + ".0.0/16 via 10." + std::to_string(last) +
                  ".0.1 ifh 9 metric 0")
        << "as many routes as the depth";
    EXPECT_EQ(recorder::describe(nh_register(C1, ("10." + std::to_string(first) + ".0.1").c_str())), "unresolved")
        << "one more";
}

TEST_F(RibTest, AChainGoesOnInTheNextHopTableAPathNames)
{
    // A second IPv4 table. The route lives here while its next hop is looked up in the default
    // table.
    constexpr uint32_t BLUE = 0x11000001;
    uint16_t id = reg(C1, "static", BLUE);
    batch_builder b;
    b.table(BLUE, id).route("10.80.0.0", 16).add("10.1.0.9", 0, 0, T4);  // next hop in the default table
    send(C1, b);
    EXPECT_EQ(recorder::describe(nh_register(C2, "10.80.0.1", BLUE)), "unresolved");
    // No route was put into the default table yet. It exists because a tracked next hop's chain
    // leads into it, so that a route added there later can be noticed.
    EXPECT_EQ(r.table(T4) != nullptr, true) << "the table the chain goes into is held for it";
    op_add("connected", "10.1.0.0", 24, nullptr, 5);
    EXPECT_EQ(sink.take(), lines{"c2 nh 10.80.0.1 static 10.80.0.0/16 via 10.1.0.9 ifh 5 metric 0"});
    op_del("connected", "10.1.0.0", 24);
    EXPECT_EQ(sink.take(), lines{"c2 nh 10.80.0.1 unresolved"});

    sr_rib_nh_req q;
    q.table_id = BLUE;
    q.address = a4("10.80.0.1");
    q.length = 32;
    ASSERT_EQ(r.next_hop_unregister(C2, q), 0u);
    // Two things kept this table: its route, deleted above, and the tracked next hop, now
    // unregistered. With both gone the table goes too.
    EXPECT_EQ(r.table(T4), nullptr) << "nothing holds the default table any more";
    op_add("connected", "10.1.0.0", 24, nullptr, 5);
    EXPECT_TRUE(sink.take().empty());
}

// --- Mark and sweep --------------------------------------------------------------------------

TEST_F(RibTest, RoutesOutliveTheirConnectionUntilTheUpdateAfterReconnect)
{
    uint16_t id = reg(C1);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5).route("10.2.0.0", 16).add("10.0.0.1", 5);
    send(C1, b);
    sr_rib_nh_req q;
    q.table_id = T4;
    q.address = a4("10.2.0.1");
    q.length = 32;
    sr_rib_nh_answer a;
    ASSERT_EQ(r.next_hop_register(C1, IP_RIB_AFI_IPV4, q, &a), 0u);

    // The connection's routes are kept for a later return, but its tracked next hops are dropped
    // at once, as nobody is left to tell.
    r.connection_gone(C1);
    EXPECT_EQ(show().size(), 2u) << "routes stay while their protocol is away";
    EXPECT_EQ(reg(C2), id) << "the protocol takes its registration back";
    batch_builder again;
    again.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5);
    send(C2, again);
    EXPECT_EQ(show().size(), 2u) << "nothing goes before the update is complete";
    ASSERT_EQ(r.update_complete(C2, id, T4), 0u);
    EXPECT_EQ(show(), lines{"10.1.0.0/16 static 10.0.0.1 selected"});
    EXPECT_EQ(sink.take(), lines{"c2 converge"}) << "the next hop went with its connection";
    ASSERT_EQ(r.update_complete(C2, id, T4), 0u);
    EXPECT_EQ(show().size(), 1u);
}

TEST_F(RibTest, RoutesNobodyTakesBackGoWhenTheirPurgeTimeIsUp)
{
    uint16_t id = reg(C1);
    // A second registration with a purge time of 0, in a table of its own, so its end can be told
    // apart from that of the one that waits.
    reg(C1, "static", 0x11000005, 0);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5);
    send(C1, b);
    r.connection_gone(C1);
    EXPECT_EQ(r.table(0x11000005), nullptr) << "no purge time: the registration goes at once";
    ASSERT_EQ(sink.timers.size(), 1u);
    // Stands in for the purge time running out. Only the registration with a purge time asked for
    // a timer, so there is one entry. Firing it removes the route, and the table goes with it.
    sink.timers[0]();
    EXPECT_TRUE(r.tables().empty());
}

// --- Clear and lookups ------------------------------------------------------------------------

TEST_F(RibTest, AClearTakesTheClientsRoutesAndTellsThem)
{
    uint16_t id = reg(C1);
    // An operator's route on a prefix the client also uses. It must survive both clears, which
    // take only client routes.
    op_add("connected", "10.1.0.0", 16, nullptr, 5);
    batch_builder b;
    b.table(T4, id).route("10.1.0.0", 16).add("10.0.0.1", 5).route("10.2.0.0", 16).add("10.0.0.1", 5);
    send(C1, b);
    sr_rib_prefix_sel one;
    one.table_id = T4;
    one.has_prefix = 1;
    one.prefix = a4("10.2.0.0");
    one.length = 16;
    ASSERT_EQ(r.clear(one), 0u);
    EXPECT_EQ(show().size(), 2u);
    // With has_prefix at 0 the clear covers the whole table, and the client is told "all" instead
    // of a prefix.
    ASSERT_EQ(r.clear(sr_rib_prefix_sel{T4, 0, {}, 0}), 0u);
    EXPECT_EQ(show(), lines{"10.1.0.0/16 connected 0.0.0.0 selected"});
    EXPECT_EQ(sink.take(), (lines{"c1 clear 10.2.0.0/16", "c1 clear all"}));
}

TEST_F(RibTest, Lookups)
{
    op_add("static", "10.1.0.0", 16, "10.0.0.1", 3, 1);
    op_add("static", "10.1.2.0", 24, "10.0.0.2", 3, 1);
    op_add("static", "0.0.0.0", 0, "10.0.0.9", 3, 1);
    struct lookup_case {
        const char *addr;
        // The length means different things by kind: an exact length to find, the longest allowed
        // for a longest match, or the shortest allowed for a range. The field le is the upper end
        // of a range.
        uint32_t len, kind, le;
        int found;
        const char *match;
    };
    const std::vector<lookup_case> cases = {
        {"10.1.0.0", 16, IP_RIB_LOOKUP_EXACT_HOST, 0, 1, "10.1.0.0/16"},
        {"10.1.0.0", 8, IP_RIB_LOOKUP_EXACT_HOST, 0, 0, nullptr},
        {"0.0.0.0", 0, IP_RIB_LOOKUP_EXACT, 0, 1, "0.0.0.0/0"},
        {"10.1.2.3", 32, IP_RIB_LOOKUP_LONGEST, 0, 1, "10.1.2.0/24"},
        {"10.1.2.3", 20, IP_RIB_LOOKUP_LONGEST, 0, 1, "10.1.0.0/16"},
        {"10.0.0.0", 8, SR_RIB_LOOKUP_RANGE, 24, 1, "10.1.0.0/16"},
        {"10.1.0.0", 17, SR_RIB_LOOKUP_RANGE, 32, 1, "10.1.2.0/24"},
        {"10.1.0.0", 17, SR_RIB_LOOKUP_RANGE, 20, 0, nullptr},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(std::string(c.addr) + "/" + std::to_string(c.len) + " kind " + std::to_string(c.kind));
        sr_rib_lookup_req q;
        q.table_id = T4;
        q.address = a4(c.addr);
        q.length = c.len;
        q.kind = c.kind;
        q.le = c.le;
        sr_rib_lookup_rep rep;
        // Finding nothing is not an error: the call returns 0 and the reply says so in found.
        ASSERT_EQ(r.lookup(q, &rep), 0u);
        EXPECT_EQ(rep.found, c.found);
        if (c.match != nullptr) {
            EXPECT_EQ(text(rep.route.prefix) + "/" + std::to_string(rep.route.length), c.match);
        }
    }
    sr_rib_lookup_req zero;
    zero.table_id = T4;
    zero.address = a4("0.0.0.0");
    zero.kind = IP_RIB_LOOKUP_EXACT_HOST;
    sr_rib_lookup_rep rep;
    EXPECT_EQ(r.lookup(zero, &rep), IP_RIB_ERR_BAD_ARG);
}

TEST_F(RibTest, ARouteIndexKeepsEveryRouteThroughGrowthAndRemoval)
{
    uint16_t id = reg(C1);
    const int n = 5000;
    batch_builder b;
    b.table(T4, id);
    for (int i = 0; i < n; i++) {
        std::string p = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0";
        b.route(p.c_str(), 24).add("10.255.0.1", 5);
    }
    send(C1, b);
    batch_builder d;
    d.table(T4, id);
    // Removes the even numbers only, so removed routes lie between kept ones and 2500 are left.
    for (int i = 0; i < n; i += 2) {
        std::string p = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0";
        d.route(p.c_str(), 24).del("10.255.0.1", 5);
    }
    send(C1, d);
    const rib_table *t = r.table(T4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->routes(), (size_t)n / 2);
    for (int i = 0; i < n; i++) {
        std::string p = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0";
        // Looks in the index itself instead of going through a lookup call. Testing absent keys as
        // well as present ones catches both a route lost by a removal and one left behind.
        rib_key k;
        memcpy(k.addr, a4(p.c_str()).bytes, 4);
        k.len = 24;
        EXPECT_EQ(t->index.find(k) != nullptr, i % 2 == 1) << p;
    }
}

}  // namespace
