// Tables of whole route processes, started as a launcher starts them, against
// platformd in a thread of the test, the process loop pumped by the test: a
// connected process learns and drops tables and comes back after a registry
// restart; a static process registers the tables it creates and runs its
// table-registry producer once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/control_service.h"
#include "ip_static_im.h"
#include "ip_static_main.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_vtr.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "sr_clock.h"
#include "sysmgr/sysmgr_service.h"
#include "vtr.h"

namespace {

constexpr uint64_t SEC = 1000000000ull;
const uint32_t AFI = IP_STATIC_AFI;
// The address family is fixed when the program is built, so one build runs these tests for one
// family only: 2 picks the IPv6 default unicast table, any other value the IPv4 one.
const uint32_t T_DFLT = AFI == 2 ? vtr_c_tbl_id_ipv6_ucast_dflt() : vtr_c_tbl_id_ipv4_ucast_dflt();

// A test calls start() first: it fills ctx, creates evm and builds the pump that the later steps
// run. The helpers reach the services through fx, and changes made there show in the process's own
// records only after the pump has run.
struct TablesScenario : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;

    void SetUp() override { sr_clock_use_virtual(1000 * SEC); }

    void start(uint32_t protocol)
    {
        // Indexed by protocol, so the order matters and only 0 to 2 are valid: 1 gives
        // "connected/".
        static const char *prefix[] = {"static/", "connected/", "local/"};
        static std::string trace;
        // ctx receives a bare pointer into this string, so the string is static and outlives the
        // call. It is assigned anew on each start, which drops the previous text.
        trace = std::string(prefix[protocol]) + IP_STATIC_AFI_NAME;
        ctx.protocol = protocol;
        ctx.process_name = protocol == 0 ? "static_scn" : "conn_scn";
        ctx.name_prefix = prefix[protocol];
        ctx.trace_name = trace.c_str();
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        pump->run_until_idle();
    }

    registry_service &reg() { return *fx.server().service<registry_service>(); }
    // Only the table's result is checked. The VRF's is ignored, so a test can define a table again
    // in a VRF it has already named, as the first test does with blue.
    uint32_t define(const char *vrf, const char *table, uint32_t safi = 1)
    {
        uint32_t id = 0;
        EXPECT_EQ(fx.get([&] {
            reg().vrf_define(vrf, nullptr);
            return reg().table_define(vrf, table, AFI, safi, &id);
        }),
                  0u);
        return id;
    }
    // Deletes with subsequent family 1, the default of define(), and leaves the VRF in place.
    void undefine(const char *vrf, const char *table)
    {
        EXPECT_EQ(fx.get([&] { return reg().table_delete(vrf, table, AFI, 1); }), 0u);
    }
    std::vector<sr_services::registry_client_view> clients()
    {
        return fx.get([&] { return reg().state().clients(); });
    }
    std::vector<sr_services::registry_producer_view> producers()
    {
        return fx.get([&] { return reg().state().producers(); });
    }
    ip_static_tdb_td *defined(uint32_t tableid)
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_table(tableid, &tdb) == 0 ? tdb : nullptr;
    }
    // The role is addressed by ctx.process_name, so start() must have run before. Pumping until
    // idle lets the process act on the role before the caller checks anything.
    void set_role(uint32_t role)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return fx.server().service<sysmgr_service>()->set_role(ctx.process_name, role, &why); }),
                  0u)
            << why;
        pump->run_until_idle();
    }
};

TEST_F(TablesScenario, ConnectedProcessFollowsTheRegistry)
{
    start(IP_STATIC_PROTO_CONNECTED);
    EXPECT_EQ(ip_static_main_role, 1u);
    ASSERT_NE(defined(T_DFLT), nullptr);
    EXPECT_EQ(ip_static_im_init_done, 1u);
    auto c = clients();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "conn_scn");
    EXPECT_EQ(c[0].registrations.size(), 3u);

    uint32_t red = define("red", "default");
    uint32_t blue = define("blue", "default");
    pump->run_until_idle();
    ASSERT_NE(defined(red), nullptr);
    ip_static_tdb_td *blue_rec = defined(blue);
    ASSERT_NE(blue_rec, nullptr);
    // A nonzero route count makes blue differ from red: once undefined, its record must stay on
    // the undefined list with table id 0. The pointer is kept to recognise the record later.
    blue_rec->topology->total_routes = 2;

    undefine("red", "default");
    undefine("blue", "default");
    pump->run_until_idle();
    EXPECT_EQ(defined(red), nullptr);
    EXPECT_EQ(defined(blue), nullptr);
    EXPECT_EQ(ip_static_tdb_get_first_undefined_tdb_list(), blue_rec);
    EXPECT_EQ(blue_rec->tableid, 0u);

    // Defined again while the process is away: learnt on its new bind.
    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    // The pump has not run since the restart, so the definition is in the registry before the
    // process can bind again. The table must get its former id back.
    EXPECT_EQ(define("blue", "default"), blue);
    pump->run_until_idle();
    ASSERT_EQ(clients().size(), 1u);
    EXPECT_EQ(clients()[0].registrations.size(), 3u);
    // The same pointer shows that the parked record was taken up again, not replaced by a new one,
    // and the undefined list is empty as a result.
    EXPECT_EQ(defined(blue), blue_rec);
    EXPECT_EQ(ip_static_tdb_get_first_undefined_tdb_list(), nullptr);
}

TEST_F(TablesScenario, StaticProcessRegistersItsTablesAndStartsItsProducerOnce)
{
    std::string why;
    ASSERT_EQ(fx.get([&] { return fx.server().service<control_service>()->set_setting("qdl_supported", "1", &why); }),
              0u);
    start(IP_STATIC_PROTO_STATIC);
    EXPECT_EQ(ip_static_main_role, 1u);
    auto p = producers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "static_scn");
    EXPECT_TRUE(clients()[0].registrations.empty());

    ip_static_tdb_td *green = nullptr;
    // The table is created by name with id 0 before the registry defines it. The registration must
    // therefore appear first, and the later definition must give its id to this same record.
    ASSERT_EQ(ip_static_tdb_create("green", 0, "default", 0, AFI, 1, &green), 0u);
    pump->run_until_idle();
    auto c = clients();
    ASSERT_EQ(c[0].registrations.size(), 1u);
    EXPECT_EQ(c[0].registrations[0].row.vrf, "green");
    uint32_t id = define("green", "default");
    pump->run_until_idle();
    EXPECT_EQ(defined(id), green);

    // Standby and active again: the same producer, no second connection.
    vtr_p_handle_t *handle = ip_static_vtr_handle;
    set_role(2);
    set_role(1);
    // A second start of the producer would show as a changed handle or as a second row in the
    // registry.
    EXPECT_EQ(ip_static_vtr_handle, handle);
    EXPECT_EQ(producers().size(), 1u);

    // After a registry restart every table registers again at once, and
    // the producer comes back.
    fx.with<registry_service>([](registry_service &s) { s.restart(); });
    pump->run_until_idle();
    c = clients();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].registrations.size(), 1u);
    // The record must hold the handle of the registration made after the restart, so it is
    // compared with the registry's current row.
    EXPECT_EQ(green->vtr_handle, c[0].registrations[0].handle);
    EXPECT_EQ(producers().size(), 1u);

    ASSERT_EQ(ip_static_tdb_down("green", "default", id, AFI, 1, 0), 0u);
    pump->run_until_idle();
    EXPECT_TRUE(clients()[0].registrations.empty());
}

}  // namespace
