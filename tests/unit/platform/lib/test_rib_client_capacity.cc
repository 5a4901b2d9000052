// The RIB client's batch buffer at its capacity, against platformd's RIB:
// a buffer filled to the byte, a table header that fills it, and a route
// whose paths alone pass it. Every record sent gets its result back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_rib.h"
#include "platformd_fixture.h"
#include "rib/rib_service.h"

using namespace sr_services;

namespace {

// Pushes one batch buffer to its limit and past it, then compares what was added with what comes
// back. The fixture binds directly, without an event loop, and registers the protocol in two
// tables, since each batch header needs the id for its own table. route() and add() turn a counter
// into distinct addresses and hand back the library's return code, which tells the tests when the
// buffer is full. After the send, results() counts the answers and held() asks the service how
// many routes it stored.
constexpr uint32_t T4 = 0x11000000, T4B = 0x11000001;

struct RibCapacityTest : ::testing::Test {
    sr_platformd_fixture fx;
    ip_rib_conn_t *conn = nullptr;
    ip_rib_batch_buffer_t *bb = nullptr;
    ip_rib_batch_args_out_t *out = nullptr;
    uint16_t id = IP_RIB_CLIENT_ID_NONE, id_b = IP_RIB_CLIENT_ID_NONE;

    void SetUp() override
    {
        ASSERT_GE(ip_rib_bind(IP_RIB_AFI_IPV4, &conn), 0);
        bb = ip_rib_batch_buffer_allocate(conn);
        out = ip_rib_batch_args_out_allocate(conn);
        // Pairs each table with the field that receives its client id, which the registration
        // writes through the pointer.
        for (auto [table, where] : {std::pair{T4, &id}, std::pair{T4B, &id_b}}) {
            ip_rib_register_args_t args = {"static", "", 0, table, 1, 255, 900, where, 0};
            ASSERT_EQ(ip_rib_register_protocol_2(conn, &args), 0u);
        }
    }
    void TearDown() override
    {
        ip_rib_batch_buffer_free(bb);
        ip_rib_batch_args_out_free(out);
        ip_rib_unbind(&conn);
    }
    // Spreads n over the last three bytes of a /32, so prefixes stay distinct below 2^24: 3000
    // becomes 10.0.11.184.
    int route(uint32_t n)
    {
        uint8_t p[4] = {10, (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
        EXPECT_EQ(ip_rib_batch_buffer_init_route(conn, bb, p, 32), IP_RIB_BATCH_OK);
        bb->route_in->distance = 1;
        return ip_rib_batch_buffer_add_route3(conn, bb);
    }
    // Distinct next hops keep the paths of one route apart: 19999 becomes 192.0.78.31. Needs an
    // open route, and returns the code of the done step, where a full buffer shows.
    int add(uint32_t n)
    {
        uint8_t nh[4] = {192, (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
        ip_rib_addr_desc_t src = {IP_RIB_AFI_IPV4, {}};
        EXPECT_EQ(ip_rib_batch_buffer_add_path_init(conn, bb, 5, nh, T4, 0, &src, 0), IP_RIB_BATCH_OK);
        return ip_rib_batch_buffer_add_path_done(conn, bb);
    }
    // Tables, routes and paths read back, and the paths the RIB took.
    struct walk {
        uint32_t tables = 0, routes = 0, paths = 0, done = 0;
    };
    walk results()
    {
        walk w;
        for (ip_rib_batch_tbl_out_t *t = ip_rib_batch_args_out_next_table(out, nullptr); t != nullptr;
             t = ip_rib_batch_args_out_next_table(out, t)) {
            w.tables++;
            ip_rib_batch_route_out_t *r = nullptr;
            while (ip_rib_batch_tbl_out_next_route(out, t, &r) != nullptr) {
                w.routes++;
                ip_rib_batch_path_out_t *p = nullptr;
                while (ip_rib_batch_route_out_next_path2(out, &r, &p) != nullptr) {
                    w.paths++;
                    // Counted apart from paths, because a path can have an answer without having
                    // been accepted.
                    w.done += p->u.add.result == IP_RIB_PATH_RES_OK;
                }
            }
        }
        return w;
    }
    size_t held(uint32_t table)
    {
        return fx.get([&] {
            const rib_table *t = fx.server().service<rib_service>()->state().table(table);
            return t != nullptr ? t->routes() : 0;
        });
    }
};

TEST_F(RibCapacityTest, AFullBufferIsSentWholeAndAnsweredWhole)
{
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    uint32_t n = 0;
    int rc = IP_RIB_BATCH_OK;
    while (rc == IP_RIB_BATCH_OK) {
        ASSERT_EQ(route(n), IP_RIB_BATCH_OK);
        // IP_RIB_BATCH_FULL means that this path was still taken, so n is raised for it as well
        // and equals the number of routes to expect back.
        rc = add(n);
        n++;
    }
    EXPECT_EQ(rc, IP_RIB_BATCH_FULL);
    EXPECT_FALSE(ip_rib_batch_buffer_route_fits(conn, bb, 1));
    // A table header after it: taken, still full.
    EXPECT_EQ(ip_rib_batch_table_init(conn, bb, T4B, id_b), IP_RIB_BATCH_FULL);
    ASSERT_EQ(ip_rib_batch_buffer_send(conn, bb, out), IP_RIB_SEND_OK);
    walk w = results();
    // The second table holds no routes but still gets its own result entry.
    EXPECT_EQ(w.tables, 2u);
    EXPECT_EQ(w.routes, n);
    EXPECT_EQ(w.done, n);
    EXPECT_EQ(held(T4), n);
    EXPECT_GT(n, 3000u);
}

TEST_F(RibCapacityTest, ARouteWhosePathsPassTheCapacityGetsEveryResult)
{
    ASSERT_EQ(ip_rib_batch_table_init(conn, bb, T4, id), IP_RIB_BATCH_OK);
    ASSERT_EQ(route(1), IP_RIB_BATCH_OK);
    uint32_t paths = 0, full_at = 0;
    for (; paths < 20000; paths++) {
        // Adding goes on after the buffer reports full: a route already begun may grow past the
        // capacity, and its paths are still taken.
        int rc = add(paths);
        ASSERT_TRUE(rc == IP_RIB_BATCH_OK || rc == IP_RIB_BATCH_FULL) << rc;
        if (rc == IP_RIB_BATCH_FULL && full_at == 0)
            full_at = paths + 1;
    }
    EXPECT_GT(full_at, 0u);
    int sent = ip_rib_batch_buffer_send(conn, bb, out);
    // The return value reports too many paths, but the batch was sent and answered. The check
    // below therefore compares paths and not done.
    EXPECT_EQ(sent, IP_RIB_SEND_TOO_MANY_PATHS);
    walk w = results();
    EXPECT_EQ(w.routes, 1u);
    EXPECT_EQ(w.paths, paths);
    EXPECT_EQ(held(T4), 1u);
}

}  // namespace
