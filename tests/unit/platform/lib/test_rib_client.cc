// The RIB client library against the RIB service, through a platformd
// running in a thread of the test: binding through an event connection,
// registration, batches and their results, next hops, fetched events, and
// routes kept across a RIB restart.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "ip_rib.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"

using namespace sr_services;

namespace {

// Calls the client library on the test thread while the service answers from the fixture's
// platformd. connect() opens an event connection whose handler binds conn, then allocates the
// batch buffer and the results object. A batch is built in a fixed order, table header, route,
// then its paths, and after the send the results are walked with cursors. Changes made on the
// service side reach the client when pump() runs the event loop: on_event fetches them and the
// handlers append one line each to g_heard, which heard() empties.
constexpr uint32_t T4 = 0x11000000;

// File scope, because the next hop, clear and converge handlers get no cookie that could lead them
// to the fixture. SetUp clears it so that one test's events don't show up in the next.
std::vector<std::string> g_heard;

std::string text(const void *addr)
{
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, addr, buf, sizeof(buf));
    return buf;
}

struct a4 {
    uint8_t b[4];
    explicit a4(const char *t) { inet_pton(AF_INET, t, b); }
};

void on_nh(uint32_t, const ip_rib_nh_event_t *e)
{
    // The protocol comes with a length, so the string is built from both and needs no terminator.
    // A next hop that lost its route has length 0, which leaves two spaces in a row in the line:
    // "flags 1  ifh 0".
    g_heard.push_back("nh " + text(e->prefix) + "/" + std::to_string(e->prefix_len) + " flags " +
                      std::to_string(e->flags) + " " + std::string(e->protocol, e->protocol_len) + " ifh " +
                      std::to_string(e->ifhandle) + " via " + text(e->first_hop));
}
// A null prefix stands for a clear of the whole table, so it is tested before text() would read
// it, and len is ignored in that case.
ekkono on_clear(uint32_t, const void *prefix, uint32_t len)
{
    g_heard.push_back("clear " + (prefix != nullptr ? text(prefix) + "/" + std::to_string(len) : std::string("all")));
    return 0;
}
// Records whether the table was T4 rather than its number: "converge 1" is the expected table,
// "converge 0" another one.
ekkono on_converge(uint32_t table)
{
    g_heard.push_back("converge " + std::to_string(table == T4));
    return 0;
}
void on_table(const ip_rib_table_event_t *e, void *)
{
    g_heard.push_back("table " + std::to_string(e->type));
}
// Called from the event loop with the event connection, which has to be turned into the RIB
// connection before anything can be fetched. The fetch takes pairs of an event kind and its
// handler, closed by IP_RIB_FETCH_END, so a new kind goes in as a pair before the end mark.
void on_event(ip_rib_evc_t *evc)
{
    ip_rib_conn_t *conn = nullptr;
    if (ip_rib_evc_to_conn(evc, &conn) != 0 || conn == nullptr)
        return;
    ip_rib_fetch_update(conn, 0, IP_RIB_FETCH_NEXT_HOP, on_nh, IP_RIB_FETCH_CLEAR, on_clear, IP_RIB_FETCH_CONVERGE,
                        on_converge, IP_RIB_FETCH_TABLE, on_table, IP_RIB_FETCH_END);
}

struct RibClientTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    event_conn_t *evc = nullptr;
    // Set by open_handler and released by notify_handler, so it can change during pump(). Read it
    // again after pumping instead of keeping a copy.
    ip_rib_conn_t *conn = nullptr;
    // Codes passed to notify_handler, in order of arrival. Tests that expect the connection to
    // stay up check that it is empty.
    std::vector<int> downs;
    ip_rib_batch_buffer_t *bb = nullptr;
    ip_rib_batch_args_out_t *out = nullptr;

    void SetUp() override
    {
        g_heard.clear();
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
        // Registered on the manager before a connection exists, so on_event is in place by the
        // time connect() binds.
        ASSERT_EQ(ip_rib_notify(evm, 128, on_event, IP_RIB_NOTIFY_PULSE), 0u);
    }
    // Goes from the dependent objects to what they were made from: buffer and results before the
    // connection they were allocated on, the event connection before its manager. The checks cover
    // a test that stopped before connect() had set conn or evc.
    void TearDown() override
    {
        ip_rib_batch_buffer_free(bb);
        ip_rib_batch_args_out_free(out);
        if (conn != nullptr)
            ip_rib_unbind(&conn);
        if (evc != nullptr)
            event_conn_destroy(evc);
        event_destroy_manager(evm);
    }
    // Fetched events reach g_heard during this call, since nothing else in the fixture runs the
    // loop. A test can therefore change the service first and choose when the client notices.
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
    // The swap empties g_heard in the same step, so a call returns just what has arrived since the
    // previous one.
    std::vector<std::string> heard()
    {
        std::vector<std::string> h;
        h.swap(g_heard);
        return h;
    }

    // Binds through an event connection, as a route process does.
    static int open_handler(void *cookie)
    {
        auto *t = static_cast<RibClientTest *>(cookie);
        // The result goes straight back to the event connection. It is -1 when the bind fails, as
        // with the unknown family in the last test.
        return ip_rib_bind(IP_RIB_AFI_IPV4, &t->conn);
    }
    // Unbinds the old connection when the service goes down, so that open_handler can bind a new
    // one into the same field. The restart test sees both steps within one pump().
    static void notify_handler(event_conn_t *, int code, void *cookie)
    {
        auto *t = static_cast<RibClientTest *>(cookie);
        t->downs.push_back(code);
        ip_rib_unbind(&t->conn);
    }
    void connect()
    {
        ASSERT_EQ(event_conn_create(&evc, evm, open_handler, this, 0), 0);
        event_conn_notify(evc, EVENT_CONN_MASK_DOWN, notify_handler);
        event_conn_open(evc);
        // Runs the loop so that conn is set before the allocations below, which take it as an
        // argument.
        pump();
        ASSERT_NE(conn, nullptr);
        ASSERT_GE(event_conn_fd(evc), 0);
        bb = ip_rib_batch_buffer_allocate(conn);
        out = ip_rib_batch_args_out_allocate(conn);
        ASSERT_NE(bb, nullptr);
        ASSERT_NE(out, nullptr);
    }
    // Uses EXPECT because it returns a value, and gtest's ASSERT macros work only in functions
    // returning void. id starts as IP_RIB_CLIENT_ID_NONE, so a caller can tell when no id was
    // given. Registering the same protocol again yields the same id.
    uint16_t reg(const char *protocol = "static")
    {
        uint16_t id = IP_RIB_CLIENT_ID_NONE;
        ip_rib_register_args_t args = {protocol, "", 0, T4, 1, 255, 900, &id, 156};
        EXPECT_EQ(ip_rib_register_protocol_2(conn, &args), 0u);
        return id;
    }
    // Opens a route in the current table. The fields of route_in are filled between init and
    // add_route3, and the paths added afterwards belong to this route until the next one is
    // opened.
    void route(const char *prefix, uint32_t len, uint16_t distance)
    {
        a4 p(prefix);
        ASSERT_EQ(ip_rib_batch_buffer_init_route(conn, bb, p.b, len), IP_RIB_BATCH_OK);
        bb->route_in->distance = distance;
        bb->route_in->tag = 7;
        bb->route_in->local_label = 0x100001;
        ASSERT_EQ(ip_rib_batch_buffer_add_route3(conn, bb), IP_RIB_BATCH_OK);
    }
    // Each path gets the next cookie, from 1.
    uint64_t cookies = 0;
    // Builds one path in three stages: init, then the fields and communities, then done. Needs an
    // open route. The cookie is raised before it is stored, so the first path of a test carries 1.
    void add(const char *nh, uint32_t ifh)
    {
        a4 n(nh);
        ip_rib_addr_desc_t src = {IP_RIB_AFI_IPV4, {}};
        ASSERT_EQ(ip_rib_batch_buffer_add_path_init(conn, bb, ifh, n.b, T4, 0, &src, 0), IP_RIB_BATCH_OK);
        bb->path_in->path_flags = 0x800;
        bb->path_in->weight = 1;
        bb->path_in->load_metric = 2;
        bb->path_in->label = 0x100001;
        bb->path_in->cookie = ++cookies;
        ASSERT_EQ(ip_rib_batch_buffer_path_set_ecomms_array(conn, bb, nullptr), IP_RIB_BATCH_OK);
        ASSERT_EQ(ip_rib_batch_buffer_add_path_done(conn, bb), IP_RIB_BATCH_OK);
    }
    void del(const char *nh, uint32_t ifh)
    {
        a4 n(nh);
        ASSERT_EQ(ip_rib_batch_buffer_del_path_init(conn, bb, ifh, n.b, T4, 0), IP_RIB_BATCH_OK);
        // Deletes draw from the same counter as adds, so a cookie is not repeated within a test:
        // two adds and then a delete carry 1, 2 and 3.
        bb->path_in->cookie = ++cookies;
        ASSERT_EQ(ip_rib_batch_buffer_path_set_reflect(conn, bb, 0), IP_RIB_BATCH_OK);
        ASSERT_EQ(ip_rib_batch_buffer_del_path_done(conn, bb), IP_RIB_BATCH_OK);
    }
    // "prefix/len protocol selected|backup", one per path of the table.
    std::vector<std::string> show()
    {
        return fx.get([&] {
            sr_rib_show_rep rep;
            sr_rib_prefix_sel sel;
            sel.table_id = T4;
            std::vector<std::string> lines;
            // A failed query gives an empty list, the same as a table without routes, so an
            // expectation has to name rows to prove that the query worked.
            if (fx.server().service<rib_service>()->state().show(sel, &rep) != 0)
                return lines;
            for (auto &row : rep.rows)
                lines.push_back(text(row.prefix.bytes) + "/" + std::to_string(row.length) + " " + row.protocol +
                                (row.selected ? " selected" : " backup"));
            return lines;
        });
    }
    // Changes the table directly in the service, not through conn, so the client hears of the
    // effect from the loop. With add false the same description is used to withdraw the route.
    void operator_route(const char *protocol, const char *prefix, uint32_t len, uint32_t ifh, bool add = true)
    {
        fx.with<rib_service>([&](rib_service &s) {
            sr_rib_route_ctl c;
            c.table_id = T4;
            c.protocol = protocol;
            a4 p(prefix);
            c.prefix.set(p.b, 4);
            c.length = len;
            c.ifhandle = ifh;
            EXPECT_EQ(add ? s.state().route_add(c) : s.state().route_del(c), 0u);
        });
    }
};

TEST_F(RibClientTest, BatchResultsEchoWhatWasSentPathByPath)
{
    connect();
    EXPECT_EQ(ip_rib_client_get_afi(conn), (uint32_t)IP_RIB_AFI_IPV4);
    EXPECT_EQ(ip_rib_collocated(conn), 1);
    uint16_t id = reg();
    ASSERT_NE(id, IP_RIB_CLIENT_ID_NONE);
    EXPECT_EQ(reg(), id) << "registering again gives the same client id";

    // The refusal does no harm to the buffer: the table header and routes that follow are accepted
    // without a new init.
    EXPECT_EQ(ip_rib_batch_buffer_init_route(conn, bb, a4("10.1.0.0").b, 16), IP_RIB_BATCH_ERR_ORDER)
        << "a route needs its table first";
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    add("10.0.0.1", 5);
    add("10.0.0.2", 6);
    route("10.2.0.0", 16, 1);
    // This path was never added, so the route and the path come back with nonzero results, 4 and
    // 3. The send itself still returns IP_RIB_SEND_OK, so a caller must read the results to notice
    // a missed delete.
    del("10.0.0.1", 5);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);
    EXPECT_TRUE(ip_rib_batch_buffer_is_empty(bb));

    std::vector<std::string> seen;
    // Three nested cursors, each starting from null: a call with null yields the first entry,
    // later calls the one after it, and a null return ends that level.
    for (ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr); t != nullptr;
         t = ip_rib_batch_args_out_next_table(out, t)) {
        seen.push_back("table " + std::to_string(t->table_id == T4) + " result " + std::to_string(t->result));
        ip_rib_batch_route_out_t *r = nullptr;
        while (ip_rib_batch_tbl_out_next_route(out, t, &r) != nullptr) {
            seen.push_back(" route " + text(r->prefix) + "/" + std::to_string(r->prefix_len) + " result " +
                           std::to_string(r->result));
            ip_rib_batch_path_out_t *p = nullptr;
            while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr) {
                // Add and delete results sit in different members of u, so op decides which one
                // may be read.
                bool is_add = p->op == IP_RIB_PATH_OP_ADD;
                seen.push_back("  " + std::string(is_add ? "add " : "del ") + text(p->next_hop) + " ifh " +
                               std::to_string(p->ifhandle) + " table " +
                               std::to_string((is_add ? p->u.add.nh_table_id : p->u.del.nh_table_id) == T4) +
                               " result " + std::to_string(is_add ? p->u.add.result : p->u.del.result) +
                               " cookie " + std::to_string(p->cookie));
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"table 1 result 0", " route 10.1.0.0/16 result 1",
                                              "  add 10.0.0.1 ifh 5 table 1 result 0 cookie 1",
                                              "  add 10.0.0.2 ifh 6 table 1 result 0 cookie 2",
                                              " route 10.2.0.0/16 result 4",
                                              "  del 10.0.0.1 ifh 5 table 1 result 3 cookie 3"}));
    EXPECT_EQ(show(), (std::vector<std::string>{"10.1.0.0/16 static selected", "10.1.0.0/16 static selected"}));

    // A refusal made on the control face comes back in the path's result.
    fx.with<rib_service>([](rib_service &s) {
        sr_rib_refuse_req q;
        q.table_id = T4;
        q.has_prefix = 1;
        q.prefix.set(a4("10.3.0.0").b, 4);
        q.length = 16;
        q.next_hop.set(a4("10.0.0.1").b, 4);
        // Prefix and next hop match the path sent below, and this code is what that path reports
        // as its result.
        q.code = IP_RIB_PATH_RES_TOO_MANY;
        q.count = 1;
        EXPECT_EQ(s.state().refuse(q), 0u);
    });
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.3.0.0", 16, 1);
    add("10.0.0.1", 5);
    // Unlike the missed delete above, a refused path shows in the send's own return value. The
    // results are filled all the same, so the walk below can find the path.
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_TOO_MANY_PATHS);
    ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr);
    ip_rib_batch_route_out_t *r = nullptr;
    ip_rib_batch_path_out_t *p = nullptr;
    ASSERT_NE(ip_rib_batch_tbl_out_next_route(out, t, &r), nullptr);
    ASSERT_NE(ip_rib_batch_route_out_next_path2(out, &r, &p), nullptr);
    EXPECT_EQ(p->u.add.result, IP_RIB_PATH_RES_TOO_MANY);
}

TEST_F(RibClientTest, OpaqueRecordsAreKeptPerTableAndGetNoResult)
{
    connect();
    uint16_t id = reg();
    const uint8_t key[4] = {1, 2, 3, 4};
    const uint8_t data[3] = {9, 9, 9};
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    add("10.0.0.1", 5);
    ASSERT_TRUE(ip_rib_batch_opaque_add_fits(bb, sizeof(key), sizeof(data)));
    ASSERT_EQ(ip_rib_batch_buffer_opaque_add_init(conn, bb, 4, sizeof(key), sizeof(data)), IP_RIB_BATCH_OK);
    // Done is refused until key and data are set, but the record stays open: the calls after this
    // one complete it.
    EXPECT_EQ(ip_rib_batch_buffer_opaque_set_done(bb), IP_RIB_BATCH_ERR_ORDER) << "key and data first";
    ASSERT_EQ(ip_rib_batch_buffer_opaque_set_key(bb, sizeof(key), key), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_buffer_opaque_set_data(bb, sizeof(data), data), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_buffer_opaque_set_done(bb), IP_RIB_BATCH_OK);
    route("10.2.0.0", 16, 1);
    add("10.0.0.1", 5);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);
    ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr);
    ip_rib_batch_route_out_t *r = nullptr;
    ip_rib_batch_path_out_t *p = nullptr;
    int routes = 0, paths = 0;
    std::vector<uint64_t> cookies_back;
    while (ip_rib_batch_tbl_out_next_route(out, t, &r) != nullptr) {
        routes++;
        while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr) {
            // The comparison adds 1 or 0, so paths counts the accepted ones. Both routes hold
            // adds, which makes u.add the right member to read.
            paths += p->u.add.result == IP_RIB_PATH_RES_OK;
            cookies_back.push_back(p->cookie);
        }
    }
    EXPECT_EQ(routes, 2);
    EXPECT_EQ(paths, 2);
    EXPECT_EQ(cookies_back, (std::vector<uint64_t>{1, 2})) << "an opaque record between them moves no cookie";
    // A lambda, so the count is read afresh at each call: 1 after the add and 0 after the delete.
    // T4 must already exist in the service, as the table pointer is used unchecked.
    auto opaques = [&] { return fx.get([&] { return fx.server().service<rib_service>()->state().table(T4)->opaques.size(); }); };
    EXPECT_EQ(opaques(), 1u);

    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    // A delete names the record by the same 4 and the same key as the add. No data is set before
    // done, unlike for an add.
    ASSERT_EQ(ip_rib_batch_buffer_opaque_del_init(conn, bb, 4, sizeof(key)), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_buffer_opaque_set_key(bb, sizeof(key), key), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_buffer_opaque_set_done(bb), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);
    EXPECT_EQ(opaques(), 0u);
}

TEST_F(RibClientTest, ASendThePlatformRefusesLeavesNoResults)
{
    connect();
    uint16_t id = reg();
    // Armed before the send, so the service answers the batch with this error, which the client
    // reports as IP_RIB_SEND_MSG_ERROR.
    fx.with<rib_service>([](rib_service &s) { s.faults().arm(SR_RIB_OP_BATCH, 1, IP_RIB_ERR_BATCH_MSG); });
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    add("10.0.0.1", 5);
    EXPECT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_MSG_ERROR);
    EXPECT_EQ(ip_rib_batch_args_out_next_table(out, nullptr), nullptr);
    // The buffer is emptied on failure too, so a caller that wants to retry has to build the batch
    // again.
    EXPECT_TRUE(ip_rib_batch_buffer_is_empty(bb));
}

// A batch sent ahead: the buffer is free at once, one batch at most is in
// flight, and its answer survives the event loop reading it and another
// request taking it first.
TEST_F(RibClientTest, ABatchSentAheadKeepsItsAnswerUntilItIsTaken)
{
    connect();
    uint16_t id = reg();
    auto fill = [&](const char *prefix) {
        ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
        route(prefix, 16, 1);
        add("10.0.0.1", 5);
    };
    ip_rib_batch_args_out_t *second = ip_rib_batch_args_out_allocate(conn);
    ASSERT_NE(second, nullptr);
    auto added = [&](ip_rib_batch_args_out_t *o) {
        ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(o, nullptr);
        ip_rib_batch_route_out_t *r = nullptr;
        ip_rib_batch_path_out_t *p = nullptr;
        if (t == nullptr || ip_rib_batch_tbl_out_next_route(o, t, &r) == nullptr ||
            ip_rib_batch_route_out_next_path2(o, &r, &p) == nullptr)
            return std::string("none");
        return text(r->prefix) + " " + std::to_string(p->u.add.result);
    };

    // The answer is read by the event loop before it is asked for.
    fill("10.1.0.0");
    ASSERT_EQ(ip_rib_batch_buffer_send_start(conn, bb, out), IP_RIB_SEND_OK);
    EXPECT_TRUE(ip_rib_batch_buffer_is_empty(bb));
    fill("10.2.0.0");
    // Neither this failed start nor the finish with the wrong results object disturbs the batch in
    // flight, whose answer is still collected from out further down.
    EXPECT_EQ(ip_rib_batch_buffer_send_start(conn, bb, second), IP_RIB_SEND_FAILED) << "one batch in flight";
    EXPECT_EQ(ip_rib_batch_buffer_send_finish(conn, second), IP_RIB_SEND_FAILED) << "not the one in flight";
    // Waits for the service thread to apply the batch, in up to 50 sleeps of 1 ms. The 20 ms after
    // it give the answer time to arrive, so that pump() reads it and not the finish.
    for (int i = 0; i < 50 && show().empty(); i++)
        usleep(1000);
    usleep(20000);
    pump();
    EXPECT_TRUE(downs.empty()) << "the answer read by the loop is kept, not taken for a stray reply";
    EXPECT_EQ(ip_rib_batch_buffer_send_finish(conn, out), IP_RIB_SEND_OK);
    EXPECT_EQ(added(out), "10.1.0.0 0");
    EXPECT_EQ(ip_rib_batch_buffer_send_finish(conn, out), IP_RIB_SEND_FAILED) << "taken once";

    // Another request takes the answer first; the finish still returns it.
    ip_rib_batch_buffer_init2(conn, bb);
    fill("10.2.0.0");
    ASSERT_EQ(ip_rib_batch_buffer_send_start(conn, bb, second), IP_RIB_SEND_OK);
    a4 nh("10.9.9.9");
    ip_rib_first_hop_t first = {};
    uint32_t ifh = 0;
    // This request waits for its own reply on the same connection, where the batch's answer may
    // come in first. That answer has to be set aside for the finish below.
    EXPECT_EQ(ip_rib_next_hop_register(conn, T4, nh.b, 32, 0, 0, &first, &ifh), 0u);
    EXPECT_EQ(ip_rib_batch_buffer_send_finish(conn, second), IP_RIB_SEND_OK);
    EXPECT_EQ(added(second), "10.2.0.0 0");
    EXPECT_EQ(show(), (std::vector<std::string>{"10.1.0.0/16 static selected", "10.2.0.0/16 static selected"}));
    EXPECT_TRUE(downs.empty());
    ip_rib_batch_args_out_free(second);
}

TEST_F(RibClientTest, ANextHopGetsItsFirstAnswerAtOnceAndChangesFromTheLoop)
{
    connect();
    a4 nh("10.1.1.1");
    ip_rib_first_hop_t first = {};
    // Starts at 99 so that the 0 expected below proves the call wrote it, even for an unresolved
    // next hop.
    uint32_t ifh = 99;
    ASSERT_EQ(ip_rib_next_hop_register(conn, T4, nh.b, 32, 0, 0, &first, &ifh), 0u);
    EXPECT_EQ(first.flags & IP_RIB_NH_FLAG_UNRESOLVED, (uint32_t)IP_RIB_NH_FLAG_UNRESOLVED);
    EXPECT_EQ(ifh, 0u);

    operator_route("connected", "10.1.1.0", 24, 5);
    EXPECT_TRUE(g_heard.empty()) << "nothing runs before the loop";
    pump();
    EXPECT_EQ(heard(), std::vector<std::string>{"nh 10.1.1.1/32 flags 0 connected ifh 5 via 10.1.1.1"});

    a4 other("10.1.1.2");
    ASSERT_EQ(ip_rib_next_hop_register(conn, T4, other.b, 32, 0, 0, &first, &ifh), 0u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(std::string(first.protocol, first.protocol_len), "connected");
    EXPECT_EQ(first.match_len, 24u);
    EXPECT_EQ(ifh, 5u);

    ASSERT_EQ(ip_rib_next_hop_unregister(conn, T4, other.b, 32, 0, 0), 0u);
    operator_route("connected", "10.1.1.0", 24, 5, false);
    pump();
    EXPECT_EQ(heard(), std::vector<std::string>{"nh 10.1.1.1/32 flags 1  ifh 0 via 0.0.0.0"});
}

TEST_F(RibClientTest, ClearConvergeAndTableEventsAreFetched)
{
    connect();
    uint16_t id = reg();
    ASSERT_EQ(ip_rib_update_complete(conn, id, T4), 0u);
    fx.with<rib_service>([](rib_service &s) {
        sr_rib_prefix_sel one;
        one.table_id = T4;
        one.has_prefix = 1;
        one.prefix.set(a4("10.1.2.3").b, 4);
        one.length = 16;
        EXPECT_EQ(s.state().clear(one), 0u);
        // has_prefix is 0 here, which reaches on_clear as a null prefix and is recorded as "clear
        // all".
        EXPECT_EQ(s.state().clear(sr_rib_prefix_sel{T4, 0, {}, 0}), 0u);
        EXPECT_EQ(s.state().table_state(sr_rib_table_state_req{T4, SR_RIB_TABLE_ABSENT, 0}), 0u);
        EXPECT_EQ(s.state().table_state(sr_rib_table_state_req{T4, SR_RIB_TABLE_CREATED, 0}), 0u);
        EXPECT_EQ(s.state().table_state(sr_rib_table_state_req{T4, SR_RIB_TABLE_LIMIT, 0}), 0u);
    });
    pump();
    // Events come in the order they were caused. The three table states requested above lead to
    // one table event.
    EXPECT_EQ(heard(), (std::vector<std::string>{"converge 1", "clear 10.1.0.0/16", "clear all", "table 1"}));

    fx.with<rib_service>([](rib_service &s) { s.set_collocated(false); });
    // The connection's own answer is checked after the loop has run. A null connection asks
    // platformd each time, so the last check needs no pump().
    pump();
    EXPECT_EQ(ip_rib_collocated(conn), 0);
    EXPECT_EQ(ip_rib_collocated(nullptr), 0) << "asked of platformd without a connection";
    fx.with<rib_service>([](rib_service &s) { s.set_collocated(true); });
    EXPECT_EQ(ip_rib_collocated(nullptr), 1);
}

TEST_F(RibClientTest, RoutesOutliveARibRestartUntilTheUpdateIsComplete)
{
    connect();
    uint16_t id = reg();
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    add("10.0.0.1", 5);
    route("10.2.0.0", 16, 1);
    add("10.0.0.1", 5);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);

    fx.with<rib_service>([](rib_service &s) { s.restart(); });
    pump();
    EXPECT_EQ(downs, std::vector<int>{EVENT_CONN_DOWN});
    ASSERT_NE(conn, nullptr) << "the connection opens again at once";
    EXPECT_EQ(show().size(), 2u);

    EXPECT_EQ(reg(), id) << "the protocol takes its routes back";
    // The buffer was allocated on the connection that went down, so it is reset before it is
    // filled for the new one.
    ASSERT_EQ(ip_rib_batch_buffer_init2(conn, bb), IP_RIB_BATCH_OK);
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    route("10.1.0.0", 16, 1);
    add("10.0.0.1", 5);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);
    EXPECT_EQ(show().size(), 2u);
    ASSERT_EQ(ip_rib_update_complete(conn, id, T4), 0u);
    EXPECT_EQ(show(), std::vector<std::string>{"10.1.0.0/16 static selected"});
    pump();
    EXPECT_EQ(heard(), std::vector<std::string>{"converge 1"});
}

TEST_F(RibClientTest, LookupsAndArgumentChecks)
{
    connect();
    operator_route("connected", "10.1.0.0", 16, 5);
    ip_rib_route_info_t info;
    int found = -1;
    ASSERT_EQ(ip_rib_route_lookup2(conn, T4, a4("10.1.0.0").b, 16, IP_RIB_LOOKUP_EXACT_HOST, 0, &info, &found), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(info.protocol, "connected");
    EXPECT_EQ(info.ifhandle, 5u);
    // The two numbers bound the prefix length: 16 lies within 8 to 24, so the route is found, but
    // not within 8 to 12. A null info is accepted when just the found flag is wanted.
    ASSERT_EQ(ip_rib_route_lookup_longer_range2(conn, T4, a4("10.0.0.0").b, 8, 24, nullptr, &found), 0u);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(ip_rib_route_lookup_longer_range2(conn, T4, a4("10.0.0.0").b, 8, 12, nullptr, &found), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ip_rib_route_lookup2(conn, T4, a4("10.1.0.0").b, 16, 9, 0, &info, &found), IP_RIB_ERR_BAD_ARG);

    EXPECT_EQ(ip_rib_bind(7, &conn), -1);
    ip_rib_conn_t *none = nullptr;
    EXPECT_EQ(ip_rib_unbind(&none), IP_RIB_ERR_BAD_ARG);
    uint16_t id = 0xFFFF;
    ip_rib_register_args_t bad = {"", "", 0, T4, 0, 0, 0, &id, 0};
    EXPECT_EQ(ip_rib_register_protocol_2(conn, &bad), IP_RIB_ERR_BAD_ARG);
    EXPECT_EQ(id, IP_RIB_CLIENT_ID_NONE);
    // With a protocol name given, the check gets as far as the table, which does not belong to the
    // IPv4 family of the connection.
    ip_rib_register_args_t v6 = {"static", "", 0, 0x21000000, 0, 0, 0, &id, 0};
    EXPECT_EQ(ip_rib_register_protocol_2(conn, &v6), IP_RIB_ERR_FAMILY);
}

}  // namespace
