// Static paths with BFD on their next hops, against platformd's BFD server:
// the bind and the roles, a session's life (created once the next hop is
// covered, moved, retimed, deleted), the state callbacks that withdraw and
// reinstall the BFD paths, the configuration check and the operational
// records of the sessions.
#include <string.h>
#include <unistd.h>

#include "adrp_al.h"
#include "bag.h"
#include "bfd/bfd_service.h"
#include "bfd_sessmgr.h"
#include "im/im_service.h"
#include "imc.h"
#include "ip_static_bags.h"
#include "ip_static_oper.h"
#include "ip_static_trace_catalogue.h"
#include "kestore.h"
#include "rib_scenario.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

const char *PROCESS = "static_rib_scn";
constexpr uint32_t IFH_A = 5, IFH_B = 6;

struct BfdScenario : RibScenario {
    bfd_service &bfd() { return *fx.server().service<bfd_service>(); }
    im_service &im() { return *fx.server().service<im_service>(); }
    // The process is never stopped: its session manager goes with the test.
    void TearDown() override
    {
        bfd_sessmgr_close();
        RibScenario::TearDown();
    }

    // The server's sessions as "<ifh> <dest> <state> <interval>x<multiplier>".
    std::vector<std::string> sessions()
    {
        std::vector<std::string> out;
        fx.call([&] {
            for (auto &[key, s] : bfd().sessions()) {
                char dest[64];
                ip_addr_ntop(&key.dest, dest, sizeof dest);
                out.push_back(std::to_string(key.ifh) + " " + dest + " " + std::to_string(s.state) + " " +
                              std::to_string(s.interval) + "x" + std::to_string(s.multiplier));
            }
        });
        return out;
    }
    std::string session(uint32_t ifh, const ip_static_addr_td &dest, uint32_t state, uint32_t interval = 300,
                        uint32_t multiplier = 3)
    {
        return std::to_string(ifh) + " " + route_fixture::text(dest) + " " + std::to_string(state) + " " +
               std::to_string(interval) + "x" + std::to_string(multiplier);
    }
    // Every session of the server (or those to one destination) goes to a state.
    void bfd_state(uint32_t state, const ip_static_addr_td *dest = nullptr)
    {
        sr_bfd_set_state_msg m;
        if (dest != nullptr)
            (void)ip_addr_set(&m.dest, ALEN == 4 ? IP_ADDR_FAMILY_IPV4 : IP_ADDR_FAMILY_IPV6, dest->bytes);
        m.state = state;
        fx.call([&] { (void)bfd().set_state(m); });
        pump->run_until_idle();
    }
    // The server sees a connection go on its own thread: wait for it.
    void wait_bound(bool bound)
    {
        for (int i = 0; i < 200 && client().bound != bound; i++) {
            pump->run_until_idle();
            usleep(10000);
        }
    }
    bfd_client client()
    {
        return fx.get([&] {
            const bfd_client *c = bfd().client(PROCESS);
            return c != nullptr ? *c : bfd_client{};
        });
    }

    ip_static_topology_event_args_td bfd_args(const ip_static_addr_td &prefix, const ip_static_addr_td &nh,
                                              uint16_t distance, uint32_t interval = 300, uint32_t multiplier = 3)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, distance);
        a.bfd_enable = 1;
        a.bfd_interval = interval;
        a.bfd_multiplier = multiplier;
        return a;
    }
    void event(ip_static_topology_event_args_td a, bool add = true)
    {
        if (!add) {
            a.create = 0;
            a.delete_ = 1;
        }
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    void bfd_route(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, uint16_t distance, bool add = true)
    {
        event(bfd_args(prefix, nh, distance), add);
    }
    // Next hops of the prefix's selected static paths.
    std::vector<std::string> selected(const ip_static_addr_td &prefix)
    {
        std::vector<std::string> out;
        for (const Row &r : rows())
            if (r.prefix == pfx(prefix) && r.selected)
                out.push_back(r.nh);
        return out;
    }
    // A BFD route through NH_A (covered by a connected route on IFH_A) with a
    // backup through NH_B, its session up.
    void primary_and_backup()
    {
        connected(NET_A, IFH_A);
        connected(NET_B, IFH_B);
        bfd_route(P1, NH_A, 1);
        route(P1, NH_B, 5);
        ASSERT_EQ(sessions(), std::vector<std::string>{session(IFH_A, NH_A, SR_BFD_SESSION_INIT)});
        ASSERT_EQ(selected(P1), std::vector<std::string>{route_fixture::text(NH_B)}) << "installed only while up";
        bfd_state(SR_BFD_SESSION_UP);
        ASSERT_EQ(selected(P1), std::vector<std::string>{route_fixture::text(NH_A)});
    }
    static uint32_t counter(uint32_t index)
    {
        ship_slot_t *slots = ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS];
        return slots != nullptr ? slots[index].value : 0;
    }
};

using Strings = std::vector<std::string>;
const std::string text(const ip_static_addr_td &a)
{
    return route_fixture::text(a);
}

// The process binds with one bit of each role pair and refuses to without.
TEST_F(BfdScenario, BindsOnlyWithBothRolesKnown)
{
    start();
    ASSERT_TRUE(client().bound);
    EXPECT_EQ(client().bind_flags, 0x9u) << "active and upgrade primary at start";
    const struct {
        uint32_t word;
        ekkono rc;
    } cases[] = {{0x1, 22}, {0x10, 22}, {0x0, 22}, {0x11, 0}, {0xa, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(ip_static_nhdb_bfd_unbind(), 0u);
        wait_bound(false);
        ip_static_nhdb_reset_bfd_bind_flag(0x1b);
        ip_static_nhdb_set_bfd_bind_flag(c.word);
        EXPECT_EQ(ip_static_nhdb_bfd_check_and_bind(), c.rc);
        pump->run_until_idle();
        if (c.rc == 0)
            wait_bound(true);
        EXPECT_EQ(client().bound, c.rc == 0);
        if (c.rc == 0) {
            EXPECT_EQ(client().bind_flags, c.word);
        }
    }
}

// A standby that becomes active sends go-active with the new word and does
// not bind a second time; a rebind request binds again with the word.
TEST_F(BfdScenario, StandbyThenActiveGoesActiveAndRebindBindsAgain)
{
    setting("node_role", "2");
    start();
    ASSERT_TRUE(client().bound);
    EXPECT_EQ(client().bind_flags, 0xau);
    set_role(1);
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), 0x9u);
    EXPECT_EQ(client().active_flags, 0x9u);
    EXPECT_EQ(client().bind_flags, 0xau) << "no second bind";

    std::string why;
    ASSERT_EQ(fx.get([&] { return bfd().rebind(PROCESS, 7, &why); }), 0u) << why;
    pump->run_until_idle();
    EXPECT_TRUE(client().bound);
    EXPECT_EQ(client().bind_flags, 0x9u);
}

// Up installs the BFD path, down and unconfigured withdraw only it and let
// the backup in; the operational record follows the session.
TEST_F(BfdScenario, DownWithdrawsOnlyTheBfdPathsAndUpReinstallsThem)
{
    start();
    primary_and_backup();
    // A path without BFD through the same next hop stays in across a down.
    route(P2, NH_A, 1);
    ASSERT_EQ(selected(P2), Strings{text(NH_A)});
    for (uint32_t down : {(uint32_t)SR_BFD_SESSION_DOWN, (uint32_t)SR_BFD_SESSION_ADMIN_DOWN}) {
        SCOPED_TRACE(down);
        bfd_state(down);
        EXPECT_EQ(selected(P1), Strings{text(NH_B)});
        EXPECT_EQ(selected(P2), Strings{text(NH_A)});
        EXPECT_EQ(nh(NH_A)->bfd_state, IP_STATIC_NHDB_BFD_DOWN);
        EXPECT_EQ(nh(NH_A)->last_bfd_state, 1u);
        bfd_state(SR_BFD_SESSION_UP);
        EXPECT_EQ(selected(P1), Strings{text(NH_A)});
        EXPECT_EQ(nh(NH_A)->last_bfd_state, 2u);
    }
}

// Created when the next hop is covered, moved with its handle, retimed
// without a RIB operation, deleted with the last BFD path and on a RIB clear.
TEST_F(BfdScenario, SessionLifecycle)
{
    start();
    bfd_route(P1, NH_A, 1);
    EXPECT_EQ(sessions(), Strings{}) << "not covered yet";
    connected(NET_A, IFH_A);
    EXPECT_EQ(sessions(), Strings{session(IFH_A, NH_A, SR_BFD_SESSION_INIT)});
    bfd_state(SR_BFD_SESSION_UP);
    ASSERT_EQ(selected(P1), Strings{text(NH_A)});

    // Timers only: the session is updated with handle 0, the RIB sees nothing.
    uint32_t version = path(P1, 1)->version;
    ASSERT_EQ(ip_static_nhdb_bfd_modify_param(dflt(), &NH_A, 300, 3, 0, 500, 4, 0, nullptr, nullptr), 0u);
    pump->run_until_idle();
    EXPECT_EQ(sessions(), Strings{session(IFH_A, NH_A, SR_BFD_SESSION_UP, 500, 4)});
    EXPECT_EQ(path(P1, 1)->version, version);
    EXPECT_EQ(nh(NH_A)->bfd_interval, 500u);

    // A second BFD path shares the session; the last one deletes it.
    event(bfd_args(P2, NH_A, 1, 500, 4));
    EXPECT_EQ(sessions().size(), 1u);
    event(bfd_args(P2, NH_A, 1, 500, 4), false);
    EXPECT_EQ(sessions().size(), 1u);
    event(bfd_args(P1, NH_A, 1, 500, 4), false);
    EXPECT_EQ(sessions(), Strings{});
    EXPECT_EQ(fx.get([&] { return bfd().client_count(); }), 1u);

    // A RIB clear deletes the session; the next hop resolves again and
    // makes a new one.
    bfd_route(P1, NH_A, 1);
    ASSERT_EQ(sessions().size(), 1u);
    fail("rib", "nh_register", 1, 0x409b0800);
    sr_rib_prefix_sel sel;
    sel.table_id = T_DFLT;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(sessions(), Strings{});
    EXPECT_EQ(nh(NH_A)->flags & IP_STATIC_NHDB_FLAG_BFD_SESSION, 0u);
}

// The session moves with the handle the next hop resolves through.
TEST_F(BfdScenario, SessionMovesWithItsInterface)
{
    start();
    connected(NET_A, IFH_A);
    bfd_route(P1, NH_A, 1);
    ASSERT_EQ(sessions(), Strings{session(IFH_A, NH_A, SR_BFD_SESSION_INIT)});
    // A longer covering route on another interface.
    sr_rib_route_ctl c;
    c.table_id = T_DFLT;
    c.protocol = "connected";
    c.prefix = raddr(NH_A);
    c.length = HOST;
    c.ifhandle = IFH_B;
    EXPECT_EQ(fx.get([&] { return rib().state().route_add(c); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(sessions(), Strings{session(IFH_B, NH_A, SR_BFD_SESSION_INIT)});
    EXPECT_EQ(nh(NH_A)->bfd_ifh, IFH_B);
    event(bfd_args(P1, NH_A, 1), false);
    EXPECT_EQ(sessions(), Strings{});
}

// The check: a second BFD path with other timers is refused unless it
// replaces the item's own BFD path; IPv6 BFD is refused where the platform
// does not run it.
TEST_F(BfdScenario, CheckRefusesOtherTimersAndUnsupportedIpv6)
{
    start();
    connected(NET_A, IFH_A);
    bfd_route(P1, NH_A, 1);
    const ekkono CONFLICT = 0x4375A000;
    auto check = [&](uint32_t new_present, uint32_t old_present, uint32_t old_bfd, uint32_t interval) {
        return ip_static_nhdb_bfd_check("default", "default", T_DFLT, AFI, 1, new_present, old_present, old_bfd, &NH_A,
                                        interval, 3, 0, nullptr);
    };
    uint32_t before = counter(IP_STATIC_ERRCNT_BFD_ATTR_CONF);
    EXPECT_EQ(check(1, 0, 0, 300), 0u) << "same timers";
    EXPECT_EQ(check(1, 0, 0, 500), CONFLICT) << "a new path";
    EXPECT_EQ(check(1, 1, 1, 500), 0u) << "the only BFD path changed";
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_BFD_ATTR_CONF), before + 1);
    EXPECT_EQ(ip_static_nhdb_bfd_check("default", "default", T_DFLT, AFI, 1, 1, 0, 0, &NH_B, 500, 3, 0, nullptr), 0u)
        << "no record";

    setting("bfd_v6_supported", "0");
    ekkono v6 = check(1, 0, 0, 300);
    EXPECT_EQ(v6, AFI == 2 ? (ekkono)0x4375A400 : 0u);
}

// Fault: an item that had no BFD path passed the check while another
// route's BFD path held the record with other timers, and the apply then
// changed the record's timers behind the session manager's back.
TEST_F(BfdScenario, ChangeOfAPathWithoutBfdDoesNotReplaceAnotherRoutesBfdPath)
{
    start();
    connected(NET_A, IFH_A);
    bfd_route(P1, NH_A, 1);
    route(P2, NH_A, 1);
    // P2's path gains BFD with other timers: its old value had none.
    EXPECT_EQ(ip_static_nhdb_bfd_check("default", "default", T_DFLT, AFI, 1, 1, 1, 0, &NH_A, 500, 3, 0, nullptr),
              (ekkono)0x4375A000);
}

// Operational data: the session's state mapped, a next hop without BFD
// paths answers nothing, the source is the family's length.
TEST_F(BfdScenario, OperationalRecordsOfTheSessions)
{
    start();
    connected(NET_A, IFH_A);
    route(P2, NH_B, 1);
    bfd_route(P1, NH_A, 1);
    auto request = [](kestore_dpx_req_t &req, const ip_static_addr_td *nh) {
        req.keys.count = (nh != nullptr ? IP_STATIC_OPER_KEY_ITEM : IP_STATIC_OPER_KEY_SAFI) + 1;
        kestore_value_t *v = req.keys.value;
        v[IP_STATIC_OPER_KEY_VRF].type = v[IP_STATIC_OPER_KEY_TABLE].type = KESTORE_VALUE_TEXT;
        v[IP_STATIC_OPER_KEY_VRF].text = v[IP_STATIC_OPER_KEY_TABLE].text = "default";
        v[IP_STATIC_OPER_KEY_AFI].type = v[IP_STATIC_OPER_KEY_SAFI].type = KESTORE_VALUE_NUMBER;
        v[IP_STATIC_OPER_KEY_AFI].number = AFI;
        v[IP_STATIC_OPER_KEY_SAFI].number = 1;
        if (nh != nullptr) {
            v[IP_STATIC_OPER_KEY_ITEM].type = KESTORE_VALUE_ADDRESS;
            v[IP_STATIC_OPER_KEY_ITEM].family = ALEN == 4 ? AF_INET : AF_INET6;
            memcpy(v[IP_STATIC_OPER_KEY_ITEM].address, nh->bytes, ALEN);
        }
    };
    auto get = [&](const ip_static_addr_td &nh, IP_STATIC_BD(nhdb_bfd_bd) * out) {
        kestore_dpx_req_t req{};
        request(req, &nh);
        kestore_item_t item{};
        ekkono rc = ip_static_nhdb_bfd_dpx_get(&item, &req);
        bool data = item.data != nullptr;
        if (data) {
            EXPECT_EQ(bag_decode(item.data, item.length, out, IP_STATIC_BD(nhdb_bfd_bd_bag_getfn)()), 0u);
            free(item.data);
        }
        return std::make_pair(rc, data);
    };
    IP_STATIC_BD(nhdb_bfd_bd) rec{};
    EXPECT_EQ(get(NH_B, &rec), std::make_pair((ekkono)0, false)) << "no BFD path";

    const struct {
        uint32_t server_state;
        uint32_t bfd_state;
    } cases[] = {{SR_BFD_SESSION_INIT, 1}, {SR_BFD_SESSION_UP, 2}, {SR_BFD_SESSION_DOWN, 1},
                 {SR_BFD_SESSION_ADMIN_DOWN, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.server_state);
        if (c.server_state != SR_BFD_SESSION_INIT)
            bfd_state(c.server_state);
        rec = {};
        ASSERT_EQ(get(NH_A, &rec), std::make_pair((ekkono)0, true));
        EXPECT_EQ(rec.bfd_state, c.bfd_state);
        EXPECT_EQ(rec.ifh, IFH_A);
        EXPECT_EQ(rec.bfd_interval, 300u);
        EXPECT_EQ(rec.bfd_multiplier, 3u);
        EXPECT_EQ(rec.table_id, T_DFLT);
        bag_free_indirections(&rec, IP_STATIC_BD(nhdb_bfd_bd_bag_getfn)());
    }
    EXPECT_EQ(rec.bfd_stat.session_up_cnt, 1u);

    kestore_dpx_req_t req{};
    request(req, nullptr);
    kestore_dpx_list_t *list = nullptr;
    ASSERT_EQ(ip_static_nhdb_bfd_dpx_list(&list, &req), 0u);
    ASSERT_NE(list, nullptr);
    kestore_dpx_list_free(list);
}

// A BFD host route of the next hop itself through its interface: the next
// hop is BFD-with-static; its interface going down withdraws the BFD paths
// and deletes the session, coming up creates it again.
TEST_F(BfdScenario, WithStaticSessionFollowsItsInterface)
{
    start();
    const char *IF = "Gi0/0/0/1";
    uint32_t ifh = 0;
    ASSERT_EQ(fx.get([&] { return im().create(IF, 0, IMC_NODE_NONE, &ifh); }), 0u);
    ASSERT_EQ(fx.get([&] { return im().set_state(IF, IMC_STATE_UP); }), 0u);
    sr_im_addr x;
    ip_static_addr_td own = addr("2001:db8:a::2", "192.0.2.2");
    memcpy(x.addr, own.bytes, ALEN);
    x.prefix_len = (uint8_t)PLEN;
    x.flags = ALEN == 4 ? ADRP_AL_ADDR_PRIMARY : 0;
    ASSERT_EQ(fx.get([&] { return im().addr_add(IF, AFI, x); }), 0u);
    pump->run_until_idle();
    connected(NET_A, ifh);
    ip_static_topology_event_args_td a = bfd_args(NH_A, NH_A, 1);
    a.prefix_len = HOST;
    a.if_name = IF;
    event(a);
    ASSERT_TRUE(ip_static_nhdb_bfd_test_with_static(nh(NH_A)));
    ASSERT_EQ(sessions(), Strings{session(ifh, NH_A, SR_BFD_SESSION_INIT)});

    ASSERT_EQ(fx.get([&] { return im().set_state(IF, IMC_STATE_DOWN); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(sessions(), Strings{});
    ASSERT_EQ(fx.get([&] { return im().set_state(IF, IMC_STATE_UP); }), 0u);
    pump->run_until_idle();
    // The IPv6 interface's addresses come back after its up walk: the walk
    // finds the next hop not covered by the interface and creates nothing.
    EXPECT_EQ(sessions(), ALEN == 4 ? Strings{session(ifh, NH_A, SR_BFD_SESSION_INIT)} : Strings{});
    event(a, false);
    EXPECT_EQ(sessions(), Strings{});
}

// Fault: after a RIB clear the session was deleted with the RIB's handle,
// 0 by then: a link-local session stayed at the manager and the server, and
// its next state change called back with the freed record.
TEST_F(BfdScenario, LinkLocalSessionGoesWithARibClear)
{
    if (ALEN == 4)
        GTEST_SKIP() << "no link-local next hops in IPv4";
    start();
    const ip_static_addr_td LL = addr("fe80::1", "0.0.0.0");
    const ip_static_addr_td LL_NET = addr("fe80::", "0.0.0.0");
    uint32_t ifh = 0;
    ASSERT_EQ(fx.get([&] { return im().create("Gi0/0/0/0", 0, IMC_NODE_NONE, &ifh); }), 0u);
    ASSERT_EQ(fx.get([&] { return im().set_state("Gi0/0/0/0", IMC_STATE_UP); }), 0u);
    pump->run_until_idle();
    connected(LL_NET, ifh);
    ip_static_topology_event_args_td a = bfd_args(P1, LL, 1);
    a.if_name = "Gi0/0/0/0";
    event(a);
    ASSERT_EQ(sessions(), Strings{session(ifh, LL, SR_BFD_SESSION_INIT)});

    // The clear; the next hop's registration fails, so it stays unresolved.
    fail("rib", "nh_register", 1, 0x409b0800);
    sr_rib_prefix_sel sel;
    sel.table_id = T_DFLT;
    EXPECT_EQ(fx.get([&] { return rib().state().clear(sel); }), 0u);
    pump->run_until_idle();
    EXPECT_EQ(sessions(), Strings{});
    event(a, false);
    EXPECT_EQ(nh(LL), nullptr);
    EXPECT_EQ(sessions(), Strings{});
    // A state change now reaches no freed record.
    bfd_state(SR_BFD_SESSION_UP);
    bfd_state(SR_BFD_SESSION_DOWN);
}

}  // namespace
