// The upgrade role of a whole static process, started as a launcher starts
// it, against platformd in a thread of the test, on the virtual clock: what
// the process manager's role does to the TE and SR path-computation
// clients, the BFD bind-flag word and the bind, the configuration
// manager's registration and its end of configuration; the notifications
// it drops; failures at start; and a platformd restart.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cfgmgr.h"
#include "cfgmgr/cfgmgr_service.h"
#include "control/control_service.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_pm.h"
#include "ip_static_ptv.h"
#include "ip_static_te.h"
#include "ip_static_trace_catalogue.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "procmgr.h"
#include "procmgr/procmgr_service.h"
#include "sr_clock.h"
#include "tlog.h"

namespace {

constexpr uint64_t SEC = 1000000000ull;
constexpr uint32_t ACTIVE = 0x1, PRIMARY = IP_STATIC_BFD_BIND_PRIMARY, SECONDARY = IP_STATIC_BFD_BIND_SECONDARY;
constexpr ekkono BIND_REFUSED = 22;
const char *PROCESS = "upgrade_scn";

// What the BFD client was asked, as "bind 0x11", "bind 0x10 refused", "end of replay 0x11".
std::vector<std::string> g_bfd;

std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Binds as the session manager's client does: only with a node-role bit and
// an upgrade-role bit.
ekkono record_bind(uint32_t flags)
{
    bool proper = (flags & 0x3) != 0 && (flags & (PRIMARY | SECONDARY)) != 0;
    g_bfd.push_back("bind " + hex(flags) + (proper ? "" : " refused"));
    return proper ? 0 : BIND_REFUSED;
}

ekkono record_end_of_replay(uint32_t flags)
{
    g_bfd.push_back("end of replay " + hex(flags));
    return 0;
}

const ip_static_nhdb_bfd_bind_ops_td k_bind_ops = {record_bind, record_end_of_replay};

struct trace_rec {
    uint32_t msg;
    std::vector<uint64_t> slots;
    bool operator==(const trace_rec &) const = default;
};

std::ostream &operator<<(std::ostream &os, const trace_rec &t)
{
    os << t.msg << "(";
    for (size_t i = 0; i < t.slots.size(); i++)
        os << (i ? ", " : "") << hex((uint32_t)t.slots[i]);
    return os << ")";
}

// The upgrade traces and how many slots each carries.
const std::map<uint32_t, unsigned> k_traced = {
    {IP_STATIC_TRC_MAIN_BFD_BIND, 2},
    {IP_STATIC_TRC_MAIN_PM_INIT_FAILED, 2},
    {IP_STATIC_TRC_MAIN_PM_CALLBACK, 3},
    {IP_STATIC_TRC_MAIN_PM_READY_FAILED, 2},
    {IP_STATIC_TRC_MAIN_PM_NOTIFY_FAILED_REG_TYPE, 1},
    {IP_STATIC_TRC_NG_PM_NOTIFY_CURRNET_ROLE_OLD_ROLE, 2},
    {IP_STATIC_TRC_NG_CFGMGR_STATUS, 2},
    {IP_STATIC_TRC_NG_RCVD_CFGMGR_EOC_STATUS, 1},
    {IP_STATIC_TRC_MAIN_TE_ISSU_ROLE_FAILED, 2},
    {IP_STATIC_TRC_NG_SKIPPING_BIND_BFD_UPDATING, 1},
    {IP_STATIC_TRC_MAIN_PTV_ISSU_ROLE_FAILED, 2},
};

struct UpgradeScenario : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    uint64_t mark = 0;  // traces before it are not looked at

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        g_bfd.clear();
        ip_static_nhdb_set_bfd_bind_ops(&k_bind_ops);
    }
    void TearDown() override { ip_static_nhdb_set_bfd_bind_ops(nullptr); }

    ekkono start_process()
    {
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = PROCESS;
        ctx.name_prefix = "static/";
        ctx.trace_name = "static/" IP_STATIC_AFI_NAME;
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = IP_STATIC_AFI;
        ekkono rc = ip_static_main_start(&ctx, &evm);
        if (rc == 0) {
            pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
            pump->run_until_idle();
        }
        return rc;
    }

    // Starts with the platform's upgrade_role setting, once the node role is known.
    void start(uint32_t upgrade_role)
    {
        fx.call([&] { fx.server().settings().upgrade_role = upgrade_role; });
        ASSERT_EQ(start_process(), 0u);
        ASSERT_TRUE(pump->run_until([] { return ip_static_pm_issu_role() != IP_STATIC_PM_ROLE_UNKNOWN; }));
        pump->run_until_idle();
    }

    void set_role(uint32_t role)
    {
        mark_traces();
        fx.with<procmgr_service>([&](procmgr_service &s) {
            std::string why;
            EXPECT_EQ(s.set_role(PROCESS, role, &why), 0u) << why;
        });
        pump->run_until_idle();
    }

    void send(const sr_procmgr_notify_msg &m)
    {
        mark_traces();
        fx.with<procmgr_service>([&](procmgr_service &s) {
            std::string why;
            EXPECT_EQ(s.send(PROCESS, m, &why), 0u) << why;
        });
        pump->run_until_idle();
    }

    // The upgrade traces written since the mark, oldest first.
    std::vector<trace_rec> traces() const
    {
        struct walk {
            uint64_t from;
            std::map<uint64_t, uint32_t> by_id;
            std::vector<trace_rec> out;
        } w{mark, {}, {}};
        for (auto &[n, slots] : k_traced)
            w.by_id[ip_static_trace_catalogue_find(n)->id] = n;
        tlog_reader_t *r = nullptr;
        if (tlog_reader_open("static/" IP_STATIC_AFI_NAME, &r) != 0)
            return {};
        (void)tlog_reader_walk(
            r,
            [](const tlog_record_t *rec, void *arg) {
                auto *seen = static_cast<walk *>(arg);
                auto it = seen->by_id.find(rec->id);
                if (rec->seq > seen->from && it != seen->by_id.end())
                    seen->out.push_back(
                        {it->second, std::vector<uint64_t>(rec->slots, rec->slots + k_traced.at(it->second))});
                return 0;
            },
            &w, nullptr);
        tlog_reader_close(r);
        return w.out;
    }

    void mark_traces()
    {
        tlog_reader_t *r = nullptr;
        if (tlog_reader_open("static/" IP_STATIC_AFI_NAME, &r) != 0)
            return;
        (void)tlog_reader_walk(
            r,
            [](const tlog_record_t *rec, void *arg) {
                *static_cast<uint64_t *>(arg) = rec->seq;
                return 0;
            },
            &mark, nullptr);
        tlog_reader_close(r);
    }

    // A ready report or registration refused once: traced, start-up goes on,
    // and no role comes.
    void expect_only_traced(uint16_t op, uint64_t step)
    {
        fx.with<procmgr_service>([&](procmgr_service &s) { s.faults().arm(op, 1, SR_ERR_INJECTED); });
        ASSERT_EQ(start_process(), 0u);
        // The node role's bind without an upgrade role (114) is not this one's.
        std::vector<trace_rec> t;
        for (const trace_rec &r : traces())
            if (r.msg != IP_STATIC_TRC_MAIN_BFD_BIND)
                t.push_back(r);
        EXPECT_EQ(t, (std::vector<trace_rec>{{116, {0, 0, 1}}, {117, {step, SR_ERR_INJECTED}}}));
        EXPECT_EQ(ip_static_pm_issu_role(), (uint32_t)IP_STATIC_PM_ROLE_UNKNOWN);
    }

    size_t cfgmgr_registrations()
    {
        return fx.get([&] {
            size_t n = 0;
            for (auto &[id, c] : fx.server().service<cfgmgr_service>()->clients())
                n += c.regs.size();
            return n;
        });
    }
};

TEST_F(UpgradeScenario, ASecondaryTellsItsClientsBindsAndEndsTheReplayAtTheEndOfConfiguration)
{
    start(PROCESSMGR_ROLE_SECONDARY);
    ASSERT_EQ(ip_static_main_role, 1u) << "the node role is known";
    EXPECT_EQ(ip_static_te_issu_role_get(), 2u);
    EXPECT_EQ(ip_static_ptv_issu_role_get(), 2u);
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE | SECONDARY);
    EXPECT_TRUE(ip_static_nhdb_bfd_bind_done());
    // Whichever of the two roles came second binds; nothing was left to
    // replay, so the end of configuration came with the registration.
    ASSERT_FALSE(g_bfd.empty());
    EXPECT_EQ(g_bfd.back(), "end of replay 0x11");
    EXPECT_EQ(std::count(g_bfd.begin(), g_bfd.end(), "bind 0x11"), 1);
    mark = 0;
    std::vector<trace_rec> t = traces();
    std::vector<trace_rec> tail(t.end() - 4, t.end());
    EXPECT_EQ(tail, (std::vector<trace_rec>{{119, {2, 255}},
                                            {120, {0, 0}},
                                            {120, {1, CFGMGR_EOC_ALREADY_DONE}},
                                            {121, {0}}}));
    EXPECT_EQ(cfgmgr_registrations(), 1u);

    // Back to primary: the word changes in the session manager, no bind and
    // no registration.
    set_role(PROCESSMGR_ROLE_PRIMARY);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{119, {1, 2}}, {186, {ACTIVE | PRIMARY}}}));
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE | PRIMARY);
    EXPECT_EQ(ip_static_te_issu_role_get(), 1u);
    EXPECT_EQ(ip_static_ptv_issu_role_get(), 1u);
    EXPECT_EQ(std::count(g_bfd.begin(), g_bfd.end(), "bind 0x11"), 1);

    // Secondary again: registered again, the replay ended again.
    size_t told = g_bfd.size();
    set_role(PROCESSMGR_ROLE_SECONDARY);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{119, {2, 1}},
                                                {186, {ACTIVE | SECONDARY}},
                                                {120, {0, 0}},
                                                {120, {1, CFGMGR_EOC_ALREADY_DONE}},
                                                {121, {0}}}));
    EXPECT_EQ(std::vector<std::string>(g_bfd.begin() + told, g_bfd.end()), std::vector<std::string>{"end of replay 0x11"});
}

TEST_F(UpgradeScenario, ARepeatedRoleIsOnlyTracedAndAnotherRoleClearsTheUpgradeBits)
{
    start(PROCESSMGR_ROLE_PRIMARY);
    ASSERT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE | PRIMARY);
    set_role(PROCESSMGR_ROLE_PRIMARY);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{119, {1, 1}}}));

    size_t told = g_bfd.size();
    set_role(3);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{119, {3, 1}}}));
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE);
    EXPECT_EQ(ip_static_te_issu_role_get(), 1u) << "the clients are not told another role";
    EXPECT_EQ(ip_static_ptv_issu_role_get(), 1u);
    EXPECT_EQ(g_bfd.size(), told);
    EXPECT_EQ(cfgmgr_registrations(), 0u);
}

TEST_F(UpgradeScenario, NotificationsThatAreNotAnUpgradeRoleAreDropped)
{
    start(PROCESSMGR_ROLE_PRIMARY);
    const uint8_t all = PROCESSMGR_NOTIFY_TYPE | PROCESSMGR_NOTIFY_STATUS | PROCESSMGR_NOTIFY_ROLE;
    const struct {
        const char *what;
        sr_procmgr_notify_msg msg;
        std::vector<trace_rec> traced;
    } cases[] = {
        {"another status", {all, 2, PROCESSMGR_TYPE_UPGRADE_ROLE, 0x237d3601}, {}},
        {"no role", {all & ~PROCESSMGR_NOTIFY_ROLE, 2, PROCESSMGR_TYPE_UPGRADE_ROLE, PROCESSMGR_STATUS_NOTIFY}, {{118, {0}}}},
        {"another type", {all, 2, 6, PROCESSMGR_STATUS_NOTIFY}, {{118, {1}}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        send(c.msg);
        EXPECT_EQ(traces(), c.traced);
        EXPECT_EQ(ip_static_pm_issu_role(), 1u);
        EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE | PRIMARY);
    }
}

// Binding follows whether a bind has succeeded, not whether a role was
// known before: a first role of neither kind must not leave the process
// without BFD for good.
TEST_F(UpgradeScenario, AnotherFirstRoleThenPrimaryStillBinds)
{
    start(3);
    ASSERT_EQ(ip_static_main_role, 1u) << "the node role is known";
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE);
    EXPECT_FALSE(ip_static_nhdb_bfd_bind_done());
    set_role(PROCESSMGR_ROLE_PRIMARY);
    EXPECT_EQ(g_bfd.back(), "bind 0x9");
    EXPECT_TRUE(ip_static_nhdb_bfd_bind_done());
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{119, {1, 3}}}));
}

TEST_F(UpgradeScenario, AFailedConnectEndsStartUp)
{
    fx.with<procmgr_service>([](procmgr_service &s) { s.faults().arm(SR_PROCMGR_OP_CONNECT, 1, SR_ERR_INJECTED); });
    EXPECT_EQ(start_process(), SR_ERR_INJECTED);
    EXPECT_EQ(traces(), (std::vector<trace_rec>{{115, {1, SR_ERR_INJECTED}}}));
}

TEST_F(UpgradeScenario, AFailedReadyReportIsOnlyTraced)
{
    expect_only_traced(SR_PROCMGR_OP_READY, 0);
}

TEST_F(UpgradeScenario, AFailedRegistrationIsOnlyTraced)
{
    expect_only_traced(SR_PROCMGR_OP_REGISTER, 1);
}

TEST_F(UpgradeScenario, APlatformdRestartConnectsAgainToTheSameRole)
{
    start(PROCESSMGR_ROLE_PRIMARY);
    size_t told = g_bfd.size();
    mark_traces();
    fx.restart();
    ASSERT_TRUE(pump->run_until([&] {
        pump->advance(SEC);
        for (const trace_rec &t : traces())
            if (t.msg == IP_STATIC_TRC_NG_PM_NOTIFY_CURRNET_ROLE_OLD_ROLE)
                return true;
        return false;
    }, 20000));
    std::vector<trace_rec> t = traces();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], (trace_rec{116, {1, SR_ERR_CONN_CLOSED, 1}}));
    EXPECT_EQ(t[1], (trace_rec{116, {0, 0, 2}}));
    EXPECT_EQ(t[2], (trace_rec{119, {1, 1}}));
    EXPECT_EQ(g_bfd.size(), told);
    EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), ACTIVE | PRIMARY);
}

}  // namespace
