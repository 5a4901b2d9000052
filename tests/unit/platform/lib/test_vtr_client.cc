// The registry client and producer libraries against the registry service,
// through a platformd running in a thread of the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "sr_registry_proto.h"
#include "vtr.h"

namespace {

// Library handles live as long as the process, as in a route process.
vtr_c_handle_t *g_client;
// Filled by ProducerBurstsAreRecorded alone; every other test here works through g_client.
vtr_p_handle_t *g_producer;

// Lower case, with no prefix or padding, so 0x300 becomes "300" and 0 becomes "0". A 32-bit value
// needs at most eight digits, which the buffer holds with room to spare.
std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return buf;
}

// Each callback gets the fixture as its cookie and appends to seen, lost or downs. A test changes
// the registry, calls pump() and then compares those members with what it expects.
struct VtrClientTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    vtr_c_handle_t *h = nullptr;
    // One text per table or interface callback, in the order of arrival, so comparing the whole
    // vector checks order and number as well as content.
    std::vector<std::string> seen;
    int lost = 0;
    event_conn_t *conn = nullptr;
    // The code of each notify_handler call, so one down and one rebind leave exactly one entry.
    std::vector<int> downs;

    void SetUp() override
    {
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
        // The library writes its handle to the global, and h is only this fixture's copy of it.
        // Passing `this` again for every test points on_lib at the current fixture.
        ASSERT_EQ(vtr_c_lib_init(0, "vtr_test", evm, this, on_lib, &g_client), 0u);
        h = g_client;
    }
    void TearDown() override { event_destroy_manager(evm); }
    // Runs what the loop has ready and returns once it is idle. Callbacks made from the loop
    // happen inside this call, which is why the tests look at seen only after it.
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }

    // Counts lost connections and ignores other library events; the return value is 1 in either
    // case.
    static int on_lib(vtr_c_handle_t *, uint32_t event, void *cookie)
    {
        if (event == VTR_C_LIB_EVT_CONN_LOST)
            static_cast<VtrClientTest *>(cookie)->lost++;
        return 1;
    }
    // Event 0 is written as "upd" and any other as "del", followed by VRF, table and id in hex:
    // "upd default/default 21000000".
    static void on_table(void *cookie, uint64_t, uint32_t event, const vtr_c_tbl_info_t *info)
    {
        static_cast<VtrClientTest *>(cookie)->seen.push_back(std::string(event ? "del " : "upd ") + info->vrf_name +
                                                            "/" + info->table_name + " " + hex(info->tableid));
    }
    // Same scheme as on_table with its own prefixes, so "iupd 300 0" is an update that leaves
    // interface 0x300 with table id 0.
    static void on_intf(void *cookie, uint64_t, uint32_t event, const vtr_c_intf_tbl_info_t *info)
    {
        static_cast<VtrClientTest *>(cookie)->seen.push_back(std::string(event ? "idel " : "iupd ") +
                                                            hex(info->ifhandle) + " " + hex(info->tableid));
    }

    // Binds through an event connection, as a route process does.
    static int open_handler(void *cookie)
    {
        auto *t = static_cast<VtrClientTest *>(cookie);
        int fd = -1;
        // The event connection takes over the descriptor of the bind; a failed bind becomes -1,
        // whatever its error code was.
        return vtr_c_bind(t->h, 0, &fd) == 0 ? fd : -1;
    }
    static void notify_handler(event_conn_t *, int code, void *cookie)
    {
        auto *t = static_cast<VtrClientTest *>(cookie);
        t->downs.push_back(code);
        // Gives up the broken binding, so that the next open_handler call starts from an unbound
        // handle.
        vtr_c_unbind(t->h);
    }
    // Must come before reg() in a test that expects its registration to succeed: an unbound handle
    // gets VTR_ERR_NOT_BOUND.
    void connect()
    {
        ASSERT_EQ(event_conn_create(&conn, evm, open_handler, this, 0), 0);
        // The handler and the retry setting go in before the open, so they are in place when the
        // first bind is tried.
        event_conn_notify(conn, EVENT_CONN_MASK_DOWN, notify_handler);
        event_conn_setretry(conn, 1200, 0);
        event_conn_open(conn);
        pump();
        ASSERT_GE(event_conn_fd(conn), 0);
    }

    // Consumes ctx: it is freed here with the result array, so a caller needs a new mdb() for its
    // next registration. Without rc_out the call must return 0; with it the caller judges the
    // code.
    std::vector<vtr_c_reg_result_t> reg(vtr_c_mdb_t *ctx, ekkono *rc_out = nullptr)
    {
        uint32_t n = 0;
        vtr_c_reg_result_t *res = nullptr;
        ekkono rc = vtr_c_notif_reg(ctx, 0, &n, &res);
        if (rc_out != nullptr)
            *rc_out = rc;
        else
            EXPECT_EQ(rc, 0u);
        // If the call fails and leaves n at 0 and res null, this range is empty and so is the
        // returned vector.
        std::vector<vtr_c_reg_result_t> out(res, res + n);
        vtr_c_reg_results_free(res);
        vtr_c_mdb_free(ctx);
        return out;
    }
    vtr_c_mdb_t *mdb()
    {
        vtr_c_mdb_t *ctx = nullptr;
        // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_EQ(vtr_c_mdb_init(h, 2, &ctx), 0u);
        return ctx;
    }
    // Works on the service directly through fx.get, not through the client library. Only
    // table_define's code is checked; the result of vrf_define is dropped.
    uint32_t define(const char *vrf, const char *table, uint32_t afi, uint32_t safi = 1)
    {
        uint32_t id = 0;
        ekkono rc = fx.get([&] {
            auto *s = fx.server().service<registry_service>();
            s->vrf_define(vrf, nullptr);
            return s->table_define(vrf, table, afi, safi, &id);
        });
        EXPECT_EQ(rc, 0u);
        return id;
    }
    // Returns a copy, so a test can look through it while platformd goes on running.
    std::vector<sr_services::registry_client_view> clients()
    {
        return fx.get([&] { return fx.server().service<registry_service>()->state().clients(); });
    }
};

TEST_F(VtrClientTest, RegistrationsAreToldFromTheLoopAndFollowDefinitions)
{
    // Defined before the registration exists, so it must be reported by the first pump as a table
    // already there.
    uint32_t red = define("red", "default", 2);
    connect();
    vtr_c_mdb_t *ctx = mdb();
    ASSERT_EQ(vtr_c_mdb_add_tbl_by_vr(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", 2, 3), 0u);
    // Adding this row succeeds; it is refused only in its own result, while the registration call
    // as a whole returns 0 and the first row gets a handle.
    ASSERT_EQ(vtr_c_mdb_add_tbl_by_vrf_name(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", "x", 2, 1), 0u);
    auto res = reg(ctx);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].result, 0u);
    EXPECT_NE(res[0].handle, 0u);
    EXPECT_EQ(res[1].result, VTR_ERR_INVALID_ARG);
    EXPECT_TRUE(seen.empty());  // never inside the call

    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"upd default/default 21000000", "upd red/default " + hex(red)}));
    seen.clear();

    // Both changes are made before a single pump, so the expected vector also checks that they are
    // told in the order they happened.
    uint32_t blue = define("blue", "default", 2);
    fx.with<registry_service>([](registry_service &s) { s.table_delete("red", "default", 2, 1); });
    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"upd blue/default " + hex(blue), "del red/default " + hex(red)}));

    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "vtr_test");
    // Two rows were sent, but the refused one left no registration behind.
    ASSERT_EQ(c[0].registrations.size(), 1u);
    EXPECT_EQ(c[0].registrations[0].handle, res[0].handle);

    // Unregistered: no more calls.
    ASSERT_EQ(vtr_c_notif_unreg(h, 1, &res[0].handle), 0u);
    seen.clear();
    // Like blue above, green would have matched the registration, so silence here shows that the
    // unregister took effect.
    define("green", "default", 2);
    pump();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(clients()[0].registrations.empty());
}

TEST_F(VtrClientTest, InterfaceBindingsReachTheRowsThatAskedWithTheirCookie)
{
    uint32_t red = define("red", "default", 2);
    connect();
    vtr_c_mdb_t *ctx = mdb();
    vtr_c_mdb_add_intf_tbl_all(ctx, on_intf, this, 40, "", 2, 1);
    vtr_c_mdb_add_intf_tbl_by_ifh(ctx, on_intf, this, 8, 0x300, "default", 2, 1);
    auto res = reg(ctx);
    ASSERT_EQ(res.size(), 2u);
    fx.with<registry_service>([&](registry_service &s) {
        s.intf_bind(0x300, red, "Gi0/0/0/3");
        s.intf_bind(0x400, red, "Gi0/0/0/4");
        s.intf_unbind(0x300, 0);
    });
    pump();
    // 0x300 matches both rows and is told twice, 0x400 matches only the row for all interfaces,
    // and the unbind of 0x300 again reaches both with table 0: 2 + 1 + 2 = 5 entries.
    EXPECT_EQ(seen, (std::vector<std::string>{"iupd 300 " + hex(red), "iupd 300 " + hex(red),
                                              "iupd 400 " + hex(red), "iupd 300 0", "iupd 300 0"}));
}

TEST_F(VtrClientTest, WithoutBindNothingIsSent)
{
    // connect() is left out on purpose: building the context works without a bind, and only the
    // calls that need the registry fail.
    vtr_c_mdb_t *ctx = mdb();
    vtr_c_mdb_add_tbl_by_vr(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", 2, 1);
    ekkono rc = 0;
    auto res = reg(ctx, &rc);
    EXPECT_EQ(rc, VTR_ERR_NOT_BOUND);
    EXPECT_TRUE(res.empty());
    uint64_t handle = 1;
    EXPECT_EQ(vtr_c_notif_unreg(h, 1, &handle), VTR_ERR_NOT_BOUND);
    // A null callback is refused when the row is added, bound or not. The new context is needed
    // because reg() freed the one before.
    EXPECT_EQ(vtr_c_mdb_add_tbl_by_vr(ctx = mdb(), nullptr, this, 0, 1, "", 2, 1), VTR_ERR_INVALID_ARG);
    vtr_c_mdb_free(ctx);
}

TEST_F(VtrClientTest, AFailedRegistrationCallReturnsItsCode)
{
    connect();
    fx.with<registry_service>(
        [](registry_service &s) { s.faults().arm(SR_REGISTRY_OP_REGISTER, 1, VTR_ERR_NO_MEMORY); });
    vtr_c_mdb_t *ctx = mdb();
    vtr_c_mdb_add_tbl_by_vr(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", 2, 1);
    ekkono rc = 0;
    // The injected code comes back from the call itself, not in a row's result as for a refused
    // row.
    reg(ctx, &rc);
    EXPECT_EQ(rc, VTR_ERR_NO_MEMORY);
    // The client is still listed, so the failed call cost it the registration but not its binding.
    EXPECT_TRUE(clients()[0].registrations.empty());
}

// A restart of the registry closes every registry connection: the process
// sees its connection go down, and what it registered is gone. Its event
// connection binds again at once, with nothing registered.
TEST_F(VtrClientTest, RestartDropsTheConnectionAndItsRegistrations)
{
    connect();
    vtr_c_mdb_t *ctx = mdb();
    vtr_c_mdb_add_tbl_by_vr(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", 2, 1);
    auto first = reg(ctx);
    // Takes delivery of the first table report, so that seen later holds only what follows the
    // restart.
    pump();
    seen.clear();

    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    // This one pump carries the loss, the down notification and the new bind.
    pump();
    EXPECT_EQ(downs, std::vector<int>{EVENT_CONN_DOWN});
    EXPECT_EQ(lost, 1);
    ASSERT_EQ(clients().size(), 1u);
    EXPECT_TRUE(clients()[0].registrations.empty());
    EXPECT_GE(event_conn_fd(conn), 0);
    uint32_t count = fx.get([&] { return (uint32_t)fx.server().service<registry_service>()->state().tables().size(); });
    // This test defines no table, so these two are the registry's own; the registration below
    // matches one of them.
    EXPECT_EQ(count, 2u);

    // Registering again gets new handles; the old one means nothing.
    ctx = mdb();
    vtr_c_mdb_add_tbl_by_vr(ctx, on_table, this, 0, vtr_c_vr_id_dflt(), "", 2, 1);
    auto second = reg(ctx);
    EXPECT_NE(second[0].handle, first[0].handle);
    pump();
    // A new registration is told the existing tables afresh, although the process had heard of
    // this one before the restart.
    EXPECT_EQ(seen, std::vector<std::string>{"upd default/default 21000000"});
}

TEST_F(VtrClientTest, ProducerBurstsAreRecorded)
{
    ASSERT_EQ(vtr_p_lib_init(0, "static6", evm, &g_producer), 0u);
    vtr_p_handle_t *p = g_producer;
    // The producer has a bind of its own, and before it even the start of a burst is refused.
    EXPECT_EQ(vtr_p_qdl_tdl_op(p, 2, 1), VTR_ERR_NOT_BOUND);
    int fd = -1;
    ASSERT_EQ(vtr_p_bind(p, 0, &fd), 0u);
    EXPECT_GE(fd, 0);
    uint32_t a = VTR_TBL_ID(2, 1, 5);
    uint32_t ids[2] = {VTR_TBL_ID(2, 1, 6), VTR_TBL_ID(2, 1, 7)};
    EXPECT_EQ(vtr_p_qdl_tdl_op(p, 2, 1), 0u);
    EXPECT_EQ(vtr_p_qdl_modify_tdl(p, 0, 1, a, 2, ids), 0u);
    // The unknown operation is refused without ending the burst: the close on the next line still
    // succeeds.
    EXPECT_EQ(vtr_p_qdl_modify_tdl(p, 0, 9, a, 0, ids), VTR_ERR_INVALID_ARG);
    EXPECT_EQ(vtr_p_qdl_tdl_op(p, 2, 2), 0u);
    // The burst is already closed, so closing it a second time has nothing to act on.
    EXPECT_EQ(vtr_p_qdl_tdl_op(p, 2, 2), VTR_ERR_BURST);

    auto prods = fx.get([&] { return fx.server().service<registry_service>()->state().producers(); });
    ASSERT_EQ(prods.size(), 1u);
    EXPECT_EQ(prods[0].name, "static6");
    ASSERT_EQ(prods[0].bursts.size(), 1u);
    EXPECT_FALSE(prods[0].bursts[0].open);
    // Both ids are still there, so the refused call with a count of 0 did not empty the set.
    EXPECT_EQ(prods[0].colocation.at(a), std::vector<uint32_t>(ids, ids + 2));

    // platformd sees the end of the socket in its own time.
    ASSERT_EQ(vtr_p_unbind(p), 0u);
    // Polls, since one pass of the loop may end before platformd has noticed. This local variable
    // hides the fixture's pump() for the rest of the test.
    sr_loop_pump pump(evm);
    EXPECT_TRUE(pump.run_until(
        [&] { return fx.get([&] { return fx.server().service<registry_service>()->state().producers().empty(); }); }));
}

}  // namespace
