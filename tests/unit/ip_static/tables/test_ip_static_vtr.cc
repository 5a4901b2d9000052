// The table-registry client and producer of a route process against the
// registry in a platformd running in a thread of the test, with the
// process loop pumped by the test: what a connected process learns, what a
// static process registers, the 511-row batches, the order in which a pass
// sends its batches, reconnection after a registry restart and the producer
// started once.
//
// The registry library's batch calls are recorded on their way through
// the client's seam, which passes them on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "control/control_service.h"
#include "event_manager.h"
#include "ip_static_im.h"
#include "ip_static_main.h"
#include "ip_static_notif_utils.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_vtr.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "sr_clock.h"
#include "sysmgr.h"
#include "vtr.h"

namespace {

std::vector<std::string> g_sent;      // "reg N" / "unreg N", in order
int g_im_calls;                        // calls of ip_static_im_init
std::vector<std::string> g_if_events;  // type 7 requests handled

ekkono notif_reg_recorded(vtr_c_mdb_t *ctx, uint32_t flags, uint32_t *count, vtr_c_reg_result_t **results)
{
    ekkono rc = vtr_c_notif_reg(ctx, flags, count, results);
    g_sent.push_back("reg " + std::to_string(*count));
    return rc;
}

ekkono notif_unreg_recorded(vtr_c_handle_t *h, uint32_t count, const uint64_t *handles)
{
    g_sent.push_back("unreg " + std::to_string(count));
    return vtr_c_notif_unreg(h, count, handles);
}

ekkono im_started(void)
{
    g_im_calls++;
    return 0;
}

ekkono if_table_event_recorded(uint32_t afi, uint32_t ifh, uint32_t tableid, uint32_t safi, uint32_t change)
{
    char buf[96];
    snprintf(buf, sizeof(buf), "afi %u ifh 0x%x table 0x%x safi %u change %u", afi, ifh, tableid, safi, change);
    g_if_events.push_back(buf);
    return 0;
}

// The recorders stand in the seams from the start.
[[maybe_unused]] const bool g_recorders_set =
    (ip_static_vtr_calls.notif_reg = notif_reg_recorded, ip_static_vtr_calls.notif_unreg = notif_unreg_recorded,
     ip_static_tdb_parts.im_start = im_started,
     ip_static_req_handlers.if_table_event = if_table_event_recorded, true);

}  // namespace

namespace {

constexpr uint64_t SEC = 1000000000ull;
const uint32_t AFI = IP_STATIC_AFI;
const uint32_t OTHER_AFI = IP_STATIC_AFI == 2 ? 1 : 2;
const uint32_t T_DFLT = AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();

struct VtrTest : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    void SetUp() override { sr_clock_use_virtual(1000 * SEC); }
    void TearDown() override { event_destroy_manager(evm); }

    void start(uint32_t protocol, bool connect = true)
    {
        ctx.protocol = protocol;
        ctx.process_name = protocol == 0 ? "sr_static_test" : "sr_conn_test";
        ctx.name_prefix = "test/";
        ctx.afi = AFI;
        ip_static_main_context = &ctx;
        evm = event_create_manager(0, 0, 8);
        ASSERT_EQ(ip_static_tdb_init(), 0u);
        ASSERT_EQ(ip_static_notif_init(evm), 0u);
        if (connect) {
            ASSERT_EQ(ip_static_vtr_c_init(evm, &ctx), 0u);
            pump();
            ASSERT_EQ(ip_static_vtr_client_connected, 1u);
        }
    }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
    int advance(uint64_t ns) { return event_advance(evm, ns, nullptr, nullptr); }

    registry_service &reg() { return *fx.server().service<registry_service>(); }
    uint32_t define(const char *vrf, const char *table, uint32_t afi = AFI, uint32_t safi = 1)
    {
        uint32_t id = 0;
        ekkono rc = fx.get([&] {
            reg().vrf_define(vrf, nullptr);
            return reg().table_define(vrf, table, afi, safi, &id);
        });
        EXPECT_EQ(rc, 0u) << vrf << "/" << table;
        return id;
    }
    void undefine(const char *vrf, const char *table, uint32_t afi = AFI, uint32_t safi = 1)
    {
        EXPECT_EQ(fx.get([&] { return reg().table_delete(vrf, table, afi, safi); }), 0u);
    }
    void select_download()
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting("qdl_supported", "1", &why); }),
                  0u)
            << why;
    }
    std::vector<sr_services::registry_client_view> clients()
    {
        return fx.get([&] { return reg().state().clients(); });
    }
    size_t registrations()
    {
        size_t n = 0;
        for (auto &c : clients())
            n += c.registrations.size();
        return n;
    }
    ip_static_tdb_td *defined(uint32_t tableid)
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(tableid, &tdb) == 0 ? tdb : nullptr;
    }
    ip_static_tdb_td *undefined_named(const char *vrf)
    {
        for (ip_static_tdb_td *t = ip_static_tdb_get_first_undefined_tdb_list(); t != nullptr; t = t->next)
            if (std::string(t->vrf_name) == vrf)
                return t;
        return nullptr;
    }
    ip_static_tdb_td *static_table(const char *vrf)
    {
        ip_static_tdb_td *tdb = nullptr;
        EXPECT_EQ(ip_static_tdb_create(vrf, 0, "default", 0, AFI, 1, &tdb), 0u);
        return tdb;
    }
};

// --- Connected and local processes ----------------------------------------------------

TEST_F(VtrTest, ConnectedProcessLearnsTheTablesOfItsFamilyAndStartsTheInterfaceClientOnce)
{
    start(IP_STATIC_PROTO_CONNECTED);
    // One wildcard, in one message: the tables of the family and both
    // interface-table wildcards.
    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "sr_conn_test");
    ASSERT_EQ(c[0].registrations.size(), 3u);
    EXPECT_EQ(c[0].registrations[0].row.kind, (uint32_t)sr_services::REGISTRY_ROW_TBL_BY_VR);
    EXPECT_EQ(c[0].registrations[0].row.afi_filter, vtr_c_afi_to_afi_filter(AFI));
    EXPECT_EQ(c[0].registrations[0].row.safi_filter, 3u);
    EXPECT_EQ(c[0].registrations[1].row.kind, (uint32_t)sr_services::REGISTRY_ROW_INTF_TBL_ALL);
    EXPECT_EQ(c[0].registrations[1].row.safi_filter, 1u);
    EXPECT_EQ(c[0].registrations[2].row.safi_filter, 2u);
    EXPECT_EQ(g_sent, std::vector<std::string>{"reg 3"});

    // The default table existed: it is known and the interface client started.
    ASSERT_NE(defined(T_DFLT), nullptr);
    EXPECT_EQ(defined(T_DFLT)->vtr_handle, c[0].registrations[0].handle);
    EXPECT_EQ(g_im_calls, 1);

    uint32_t red = define("red", "default");
    uint32_t red_m = define("red", "default", AFI, 2);
    uint32_t other = define("red", "default", OTHER_AFI);
    pump();
    ASSERT_NE(defined(red), nullptr);
    EXPECT_EQ(std::string(defined(red)->vrf_name), "red");
    EXPECT_EQ(defined(red)->vrfid, defined(red_m)->vrfid);
    EXPECT_NE(defined(red_m), nullptr);
    EXPECT_EQ(defined(other), nullptr);
    EXPECT_EQ(g_im_calls, 1);

    // Deleted: gone at once without routes; kept, without an id, with routes.
    defined(red_m)->topology->total_routes = 4;
    undefine("red", "default");
    undefine("red", "default", AFI, 2);
    pump();
    EXPECT_EQ(defined(red), nullptr);
    EXPECT_EQ(defined(red_m), nullptr);
    ip_static_tdb_td *kept = undefined_named("red");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->safi, 2u);
    EXPECT_EQ(kept->tableid, 0u);

    // Defined again: the same record gets its id back.
    EXPECT_EQ(define("red", "default", AFI, 2), red_m);
    pump();
    EXPECT_EQ(defined(red_m), kept);
    EXPECT_EQ(undefined_named("red"), nullptr);

    // The default table going and coming again asks for the client again;
    // starting it once is the client's own business.
    undefine("default", "default");
    pump();
    EXPECT_EQ(defined(T_DFLT), nullptr);
    define("default", "default");
    pump();
    EXPECT_NE(defined(T_DFLT), nullptr);
    EXPECT_EQ(g_im_calls, 2);
}

TEST_F(VtrTest, DefaultTableDefinedLaterStartsTheInterfaceClientThen)
{
    fx.with<registry_service>([](registry_service &s) { s.table_delete("default", "default", AFI, 1); });
    start(IP_STATIC_PROTO_LOCAL);
    define("red", "default");
    pump();
    EXPECT_EQ(g_im_calls, 0);
    define("default", "default");
    pump();
    EXPECT_EQ(g_im_calls, 1);
    EXPECT_NE(defined(T_DFLT), nullptr);
}

TEST_F(VtrTest, InterfaceBindingsAreQueuedAsInterfaceTableEvents)
{
    start(IP_STATIC_PROTO_CONNECTED);
    uint32_t red = define("red", "default");
    uint32_t red_m = define("red", "default", AFI, 2);
    fx.with<registry_service>([&](registry_service &s) {
        s.intf_bind(0x300, red, "Gi0/0/0/3");
        s.intf_bind(0x300, red_m, "Gi0/0/0/3");
        s.intf_unbind(0x300, red);
        s.intf_unbind(0x300, 0);
    });
    EXPECT_TRUE(g_if_events.empty());
    pump();
    char want[4][96];
    snprintf(want[0], 96, "afi %u ifh 0x300 table 0x%x safi 1 change 1", AFI, red);
    snprintf(want[1], 96, "afi %u ifh 0x300 table 0x%x safi 2 change 1", AFI, red_m);
    snprintf(want[2], 96, "afi %u ifh 0x300 table 0x%x safi 1 change 2", AFI, red);
    snprintf(want[3], 96, "afi %u ifh 0x300 table 0x0 safi 2 change 2", AFI);
    EXPECT_EQ(g_if_events, (std::vector<std::string>{want[0], want[1], want[2], want[3]}));
}

// A registry restart drops the connection; the process binds again at once
// and registers again, and knows its tables as before.
TEST_F(VtrTest, ConnectedProcessRegistersAgainAfterARegistryRestart)
{
    start(IP_STATIC_PROTO_CONNECTED);
    uint32_t red = define("red", "default");
    pump();
    ip_static_tdb_td *rec = defined(red);
    uint64_t old_handle = clients()[0].registrations[0].handle;

    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    pump();
    EXPECT_EQ(ip_static_vtr_client_connected, 1u);
    ASSERT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0].registrations.size(), 3u);
    EXPECT_NE(clients()[0].registrations[0].handle, old_handle);
    EXPECT_EQ(defined(red), rec);
    EXPECT_NE(defined(T_DFLT), nullptr);
    EXPECT_EQ(g_im_calls, 1);
}

// Without platformd the client waits; platformd's start opens it without
// waiting for the interval.
TEST_F(VtrTest, WithoutPlatformdTheClientBindsWhenPlatformdStarts)
{
    fx.stop();
    start(IP_STATIC_PROTO_CONNECTED, false);
    ASSERT_EQ(ip_static_vtr_c_init(evm, &ctx), 0u);
    pump();
    EXPECT_EQ(ip_static_vtr_client_connected, 0u);
    fx.restart();
    pump();
    EXPECT_EQ(ip_static_vtr_client_connected, 1u);
    EXPECT_NE(defined(T_DFLT), nullptr);
}

// --- Static processes ------------------------------------------------------------------

TEST_F(VtrTest, StaticTableIsRegisteredGetsItsIdAndIsUnregisteredWhenDeleted)
{
    start(IP_STATIC_PROTO_STATIC);
    EXPECT_EQ(registrations(), 0u);
    ip_static_tdb_td *blue = static_table("blue");
    pump();
    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].registrations.size(), 1u);
    const auto &row = c[0].registrations[0].row;
    EXPECT_EQ(row.kind, (uint32_t)sr_services::REGISTRY_ROW_TBL_BY_VRF_NAME);
    EXPECT_EQ(row.vrf, "blue");
    EXPECT_EQ(row.table, "default");
    EXPECT_EQ(blue->vtr_handle, c[0].registrations[0].handle);
    EXPECT_EQ(blue->tableid, 0u);

    uint32_t id = define("blue", "default");
    define("green", "default");
    pump();
    EXPECT_EQ(defined(id), blue);
    EXPECT_NE(blue->vrfid, 0u);
    EXPECT_EQ(blue->vtr_handle, c[0].registrations[0].handle);
    EXPECT_EQ(ip_static_tdb_get_first_undefined_tdb_list(), nullptr);

    // Withdrawn by the registry with routes: undefined, still registered.
    blue->topology->total_routes = 1;
    undefine("blue", "default");
    pump();
    EXPECT_EQ(defined(id), nullptr);
    EXPECT_EQ(undefined_named("blue"), blue);
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(define("blue", "default"), id);
    pump();
    EXPECT_EQ(defined(id), blue);

    // The last route goes: freed and unregistered.
    blue->topology->total_routes = 0;
    ASSERT_EQ(ip_static_tdb_down("blue", "default", id, AFI, 1, 0), 0u);
    pump();
    EXPECT_EQ(defined(id), nullptr);
    EXPECT_EQ(registrations(), 0u);
}

// Every table, defined or not, is registered again after a restart, and the
// new handles replace the old ones (an old one would leave the new
// registration behind when the table goes).
TEST_F(VtrTest, StaticProcessRegistersEveryTableAgainAfterARegistryRestart)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = static_table("red");
    ip_static_tdb_td *blue = static_table("blue");
    uint32_t red_id = define("red", "default");
    pump();
    ASSERT_EQ(defined(red_id), red);
    uint64_t red_old = red->vtr_handle, blue_old = blue->vtr_handle;

    g_sent.clear();
    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    pump();
    EXPECT_EQ(ip_static_vtr_client_connected, 1u);
    EXPECT_EQ(g_sent, std::vector<std::string>{"reg 2"});
    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].registrations.size(), 2u);
    // Defined tables first.
    EXPECT_EQ(c[0].registrations[0].row.vrf, "red");
    EXPECT_EQ(c[0].registrations[1].row.vrf, "blue");
    EXPECT_NE(red->vtr_handle, red_old);
    EXPECT_NE(blue->vtr_handle, blue_old);
    EXPECT_EQ(red->vtr_handle, c[0].registrations[0].handle);
    EXPECT_EQ(blue->vtr_handle, c[0].registrations[1].handle);
    EXPECT_EQ(defined(red_id), red);

    ASSERT_EQ(ip_static_tdb_down("red", "default", red_id, AFI, 1, 0), 0u);
    ASSERT_EQ(ip_static_tdb_down("blue", "default", 0, AFI, 1, 0), 0u);
    pump();
    EXPECT_EQ(registrations(), 0u);
}

// A table deleted before its registration was answered has no handle to
// withdraw; the row the registry accepts for it is withdrawn in the same
// pass, so the registry keeps nothing and reports nothing for it.
TEST_F(VtrTest, ATableGoneBeforeItsRegistrationIsAnsweredLeavesNoRegistration)
{
    start(IP_STATIC_PROTO_STATIC);
    static_table("red");
    ip_static_tdb_td *blue = static_table("blue");
    ASSERT_EQ(ip_static_tdb_down("red", "default", 0, AFI, 1, 0), 0u);
    g_sent.clear();
    pump();
    EXPECT_EQ(g_sent, (std::vector<std::string>{"reg 2", "unreg 1"}));
    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].registrations.size(), 1u);
    EXPECT_EQ(c[0].registrations[0].row.vrf, "blue");
    EXPECT_EQ(c[0].registrations[0].handle, blue->vtr_handle);

    define("red", "default");
    pump();
    EXPECT_EQ(undefined_named("red"), nullptr);
    EXPECT_EQ(ip_static_tdb_get_first_undefined_tdb_list(), blue);
}

TEST_F(VtrTest, RegistrationWhileDisconnectedIsDroppedAndMadeOnBind)
{
    start(IP_STATIC_PROTO_STATIC, false);
    EXPECT_EQ(ip_static_table_register("red", "default", AFI, 1), 0u);
    EXPECT_EQ(ip_static_table_reg_finish(), 0u);
    EXPECT_TRUE(g_sent.empty());

    static_table("red");
    pump();
    EXPECT_TRUE(g_sent.empty());
    ASSERT_EQ(ip_static_vtr_c_init(evm, &ctx), 0u);
    pump();
    EXPECT_EQ(g_sent, std::vector<std::string>{"reg 1"});
    EXPECT_EQ(registrations(), 1u);
}

// --- Batches --------------------------------------------------------------------------

TEST_F(VtrTest, TheFiveHundredEleventhRowSendsTheBatchAtOnce)
{
    start(IP_STATIC_PROTO_STATIC);
    // The tables exist (their own queued registrations are never drained
    // here): a row accepted for names without a table is withdrawn at once.
    for (int i = 0; i < 512; i++)
        static_table(("v" + std::to_string(i)).c_str());
    for (int i = 0; i < 510; i++)
        ASSERT_EQ(ip_static_table_register(("v" + std::to_string(i)).c_str(), "default", AFI, 1), 0u);
    EXPECT_TRUE(g_sent.empty());
    ASSERT_EQ(ip_static_table_register("v510", "default", AFI, 1), 0u);
    EXPECT_EQ(g_sent, std::vector<std::string>{"reg 511"});
    EXPECT_EQ(registrations(), 511u);
    ASSERT_EQ(ip_static_table_register("v511", "default", AFI, 1), 0u);
    EXPECT_EQ(g_sent.size(), 1u);
    ASSERT_EQ(ip_static_table_reg_finish(), 0u);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"reg 511", "reg 1"}));
    EXPECT_EQ(ip_static_table_reg_finish(), 0u);
    EXPECT_EQ(g_sent.size(), 2u);

    std::vector<uint64_t> handles;
    auto c = clients();
    for (auto &r : c[0].registrations)
        handles.push_back(r.handle);
    for (int i = 0; i < 511; i++)
        ASSERT_EQ(ip_static_table_unregister(handles[i]), 0u);
    EXPECT_EQ(g_sent.back(), "unreg 511");
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(ip_static_table_unreg_finish(), 0u);
    EXPECT_EQ(g_sent.size(), 3u);
}

TEST_F(VtrTest, InterfaceTableBatchesFollowTheSameRule)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = static_table("red");
    uint32_t id = define("red", "default");
    pump();
    ASSERT_EQ(defined(id), red);
    g_sent.clear();

    EXPECT_EQ(ip_static_if_table_register(0x10, "Gi0/0/0/0", 0x7777), IP_STATIC_ERR_NO_TDB);
    for (uint32_t i = 1; i <= 510; i++)
        ASSERT_EQ(ip_static_if_table_register(0x100 + i, "Gi0/0/0/1", id), 0u);
    EXPECT_TRUE(g_sent.empty());
    ASSERT_EQ(ip_static_if_table_register(0x100 + 511, "Gi0/0/0/1", id), 0u);
    EXPECT_EQ(g_sent, std::vector<std::string>{"reg 511"});
    auto c = clients();
    ASSERT_EQ(c[0].registrations.size(), 512u);
    const auto &row = c[0].registrations[1].row;
    EXPECT_EQ(row.kind, (uint32_t)sr_services::REGISTRY_ROW_INTF_TBL_BY_IFH);
    EXPECT_EQ(row.ifhandle, 0x101u);
    EXPECT_EQ(row.table, "default");

    // A missing handle is not sent.
    EXPECT_EQ(ip_static_if_table_unregister(0), 0u);
    for (int i = 1; i <= 511; i++)
        ASSERT_EQ(ip_static_if_table_unregister(c[0].registrations[i].handle), 0u);
    EXPECT_EQ(g_sent.back(), "unreg 511");
    EXPECT_EQ(registrations(), 1u);
}

// One pass sends its batches in a fixed order whatever the order of its
// requests: table registrations, table unregistrations, interface
// attributes, interface-table registrations, interface-table
// unregistrations.
TEST_F(VtrTest, APassSendsItsBatchesInTheFixedOrder)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *red = static_table("red");
    uint32_t id = define("red", "default");
    pump();
    ASSERT_EQ(defined(id), red);
    ASSERT_EQ(ip_static_if_table_register(0x200, "Gi0/0/0/2", id), 0u);
    ASSERT_EQ(ip_static_if_table_reg_finish(), 0u);
    uint64_t if_handle = clients()[0].registrations.back().handle;
    g_sent.clear();

    ip_static_if_table_unreg_enqueue(if_handle);
    ip_static_if_table_reg_enqueue(0x201, "Gi0/0/0/2", id);
    ip_static_table_unreg_enqueue(red->vtr_handle);
    static_table("blue");
    pump();
    EXPECT_EQ(g_sent, (std::vector<std::string>{"reg 1", "unreg 1", "reg 1", "unreg 1"}));
    auto c = clients();
    ASSERT_EQ(c[0].registrations.size(), 2u);
    EXPECT_EQ(c[0].registrations[0].row.vrf, "blue");
    EXPECT_EQ(c[0].registrations[1].row.ifhandle, 0x201u);
}

// A refused row, the first included, does not cost the other rows their handles.
TEST_F(VtrTest, ARefusedRowLeavesTheOtherRowsTheirHandles)
{
    start(IP_STATIC_PROTO_STATIC);
    ip_static_tdb_td *bad = static_table("bad name");
    ip_static_tdb_td *red = static_table("red");
    pump();
    EXPECT_EQ(bad->vtr_handle, 0u);
    EXPECT_NE(red->vtr_handle, 0u);
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(clients()[0].registrations[0].handle, red->vtr_handle);
}

// --- Producer ------------------------------------------------------------------------------

TEST_F(VtrTest, TheProducerStartsOnActivationOnceAndOnlyWithSelectiveDownload)
{
    start(IP_STATIC_PROTO_STATIC);
    auto producers = [&] { return fx.get([&] { return reg().state().producers(); }); };

    ip_static_main_role_change(SYSMGR_ROLE_ACTIVE, evm);
    pump();
    EXPECT_TRUE(producers().empty());
    EXPECT_EQ(ip_static_vtr_handle, nullptr);

    select_download();
    ip_static_main_role_change(SYSMGR_ROLE_STANDBY, evm);
    ip_static_main_role_change(SYSMGR_ROLE_ACTIVE, evm);
    pump();
    auto p = producers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "sr_static_test");
    EXPECT_EQ(ip_static_vtr_prod_connected, 1u);
    // The connection came up: every list sent inside one burst.
    ASSERT_EQ(p[0].bursts.size(), 1u);
    EXPECT_FALSE(p[0].bursts[0].open);
    vtr_p_handle_t *handle = ip_static_vtr_handle;

    ip_static_main_role_change(SYSMGR_ROLE_STANDBY, evm);
    ip_static_main_role_change(SYSMGR_ROLE_ACTIVE, evm);
    pump();
    EXPECT_EQ(ip_static_vtr_handle, handle);
    p = producers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bursts.size(), 1u);

    // A registry restart: the producer comes back at once and sends its
    // lists again.
    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    pump();
    EXPECT_EQ(ip_static_vtr_prod_connected, 1u);
    p = producers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bursts.size(), 1u);
}

TEST_F(VtrTest, ColocationOperationsReachTheProducer)
{
    start(IP_STATIC_PROTO_STATIC);
    select_download();
    ASSERT_EQ(ip_static_vtr_init(evm, &ctx), 0u);
    pump();
    uint32_t a = VTR_TBL_ID(AFI, 1, 5), ids[2] = {VTR_TBL_ID(AFI, 1, 6), VTR_TBL_ID(AFI, 1, 7)};
    EXPECT_EQ(ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_FIRST, a, 2, nullptr), IP_STATIC_ERR_INVALID_ARGS);
    EXPECT_EQ(ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN), 0u);
    EXPECT_EQ(ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_CHANGE, a, 2, ids), 0u);
    EXPECT_EQ(ip_static_vtr_colocation_op(VTR_P_TDL_OP_END), 0u);
    auto p = fx.get([&] { return reg().state().producers(); });
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].colocation.at(a), std::vector<uint32_t>(ids, ids + 2));

    // The last route of a table whose list is pending empty withdraws it in
    // a burst of its own.
    ip_static_tdb_td *red = static_table("red");
    uint32_t id = define("red", "default");
    pump();
    ASSERT_EQ(defined(id), red);
    ip_static_vtr_colocation_op(VTR_P_TDL_OP_BEGIN);
    ip_static_vtr_colocation_modify(VTR_P_TDL_MOD_FIRST, id, 1, ids);
    ip_static_vtr_colocation_op(VTR_P_TDL_OP_END);
    red->colocation_op = VTR_P_TDL_MOD_EMPTY;
    ASSERT_EQ(ip_static_tdb_down("red", "default", id, AFI, 1, 0), 0u);
    p = fx.get([&] { return reg().state().producers(); });
    EXPECT_EQ(p[0].colocation.count(id), 0u);
    EXPECT_EQ(p[0].bursts.back().changes.size(), 1u);
    EXPECT_EQ(p[0].bursts.back().changes[0].op, (uint32_t)VTR_P_TDL_MOD_EMPTY);
}

}  // namespace
