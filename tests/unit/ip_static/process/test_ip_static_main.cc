// Process start-up, the event loop and shutdown.
//
// The module initialisations and the platform calls start-up makes are
// replaced by recorders put in start-up's table of steps, so each test sees
// the exact order of calls and can make any one of them fail.
#include <gtest/gtest.h>
#include <algorithm>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "ip_static_config.h"
#include "ip_static_debug.h"
#include "ip_static_dpx.h"
#include "ip_static_ifdb.h"
#include "ip_static_im.h"
#include "ip_static_lblm.h"
#include "ip_static_main.h"
#include "ip_static_main_steps.h"
#include "ip_static_nhdb.h"
#include "ip_static_notif_utils.h"
#include "ip_static_ot.h"
#include "ip_static_otdb.h"
#include "ip_static_pm.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_tdb.h"
#include "ip_static_time.h"
#include "ip_static_topology.h"
#include "ip_static_vtr.h"
#include "platform_query.h"
#include "qel_errmsg.h"
#include "sr_paths.h"
#include "sysmgr.h"
#include "tlog.h"

namespace {

// The fixture's SetUp and TearDown do not clear these recorders, except that TearDown drops g_evm.
// A test that runs several cases therefore clears the ones it compares before each case.
std::vector<std::string> g_calls;
std::map<std::string, ekkono> g_fail;
// Functions to run inside a named step, for work that has to happen at that exact point of
// start-up.
std::map<std::string, void (*)()> g_on_step;
std::vector<std::string> g_messages;
std::vector<uint32_t> g_counters;
std::vector<int> g_exits;
int g_flushes;
sysmgr_cleanup_fn g_cleanup_fn;
void *g_cleanup_ctx;
event_manager_t *g_evm;

// Shared body of the recorders. The name is logged before the hook runs and before the result is
// looked up, so a step told to fail still shows in g_calls and still runs its hook. A step with no
// entry in g_fail succeeds with 0.
ekkono step(const char *name)
{
    g_calls.push_back(name);
    auto hook = g_on_step.find(name);
    if (hook != g_on_step.end())
        hook->second();
    auto it = g_fail.find(name);
    return it == g_fail.end() ? 0 : it->second;
}

// Replaces the process exit and returns to its caller, so the test survives the exit and can check
// the status afterwards.
void record_exit(int status)
{
    g_exits.push_back(status);
}

// --- Recorders ------------------------------------------------------------------

void rec_set_initial_time(void)
{
    // This step has no result, so an entry for it in g_fail would have no effect. The same holds
    // for dpx_shutdown.
    step("time");
}
ekkono rec_debug_init(event_manager_t *, const char *)
{
    return step("debug");
}
ekkono rec_tdb_init(void)
{
    return step("tdb");
}
ekkono rec_ifdb_init(void)
{
    return step("ifdb");
}
ekkono rec_notif_init(event_manager_t *)
{
    return step("notif");
}
ekkono rec_topology_init(uint32_t, uint32_t)
{
    return step("topology");
}
ekkono rec_nhdb_init(event_manager_t *, ip_static_main_context_td *)
{
    return step("nhdb");
}
ekkono rec_rib_init(event_manager_t *, uint32_t)
{
    return step("rib");
}
ekkono rec_otdb_init(void)
{
    return step("otdb");
}
ekkono rec_config_init(const char *, event_manager_t *)
{
    return step("config");
}
ekkono rec_ot_init(event_manager_t *, ip_static_main_context_td *)
{
    return step("ot");
}
ekkono rec_lblm_init(event_manager_t *)
{
    return step("lblm");
}
ekkono rec_dpx_init(event_manager_t *, const char *, ip_static_main_context_td *)
{
    return step("dpx");
}
void rec_dpx_shutdown(void)
{
    step("dpx_shutdown");
}
ekkono rec_pm_init(event_manager_t *)
{
    return step("pm");
}
ekkono rec_vtr_c_init(event_manager_t *, ip_static_main_context_td *)
{
    return step("vtr_c");
}
ekkono rec_im_init(void)
{
    return step("im");
}
ekkono rec_stats_init(void)
{
    return step("stats");
}
// Keeps the index and drops the amount: one entry stands for one call, whatever it added.
static void count_error(uint32_t index, uint32_t)
{
    g_counters.push_back(index);
}
// Every error counter increment is recorded from the program's start.
[[maybe_unused]] const bool g_errors_observed = (ip_static_stats_error_observer = count_error, true);
// Counted apart from step(), so that flushes do not appear in the call orders the tests compare.
ekkono rec_flush_rib_buffer(void)
{
    g_flushes++;
    return 0;
}

ekkono rec_trace_init(const char *, int, int, uint32_t, uint32_t, int, tlog_t **handle)
{
    *handle = nullptr;
    return step("tlog");
}
// Any non-zero value set for "evm" turns into a null manager; the value itself goes no further.
// Otherwise a real manager is created, since the loop test needs one that delivers events, and it
// is kept in g_evm for the tests to compare, use and destroy.
event_manager_t *rec_create_manager(int a, int b, int c)
{
    if (step("evm") != 0)
        return nullptr;
    g_evm = event_create_manager(a, b, c);
    return g_evm;
}
ekkono rec_role_change_register(event_manager_t *, sysmgr_role_change_fn, void *)
{
    return step("sysmgr_role");
}
ekkono rec_proc_ready(void)
{
    return step("sysmgr_ready");
}
ekkono rec_cleanup_register(event_manager_t *, sysmgr_cleanup_fn fn, void *ctx)
{
    // Kept so that a test can call the handler itself, with the context start-up registered for
    // it.
    g_cleanup_fn = fn;
    g_cleanup_ctx = ctx;
    return step("cleanup_reg");
}
ekkono rec_get_nodeid(uint32_t *node)
{
    *node = 0x11;
    // The node is written even when the step is told to fail. The order test looks for the same
    // 0x11 in static_my_node.
    return step("nodeid");
}
// Keeps the mnemonic alone; the severity of a message and its arguments are not checked here.
int rec_errmsg(const qel_msg_rec_t *rec, int, ...)
{
    g_messages.push_back(rec->mnemonic);
    return 0;
}

// C++ wants designated initialisers in the order the members are declared, so a new step goes at
// the place it has in the structure.
ip_static_main_steps_td recorders = {
    .set_initial_time = rec_set_initial_time,
    .create_manager = rec_create_manager,
    .trace_init = rec_trace_init,
    .debug_init = rec_debug_init,
    .tdb_init = rec_tdb_init,
    .ifdb_init = rec_ifdb_init,
    .notif_init = rec_notif_init,
    .topology_init = rec_topology_init,
    .nhdb_init = rec_nhdb_init,
    .rib_init = rec_rib_init,
    .otdb_init = rec_otdb_init,
    .config_init = rec_config_init,
    .ot_init = rec_ot_init,
    .lblm_init = rec_lblm_init,
    .dpx_init = rec_dpx_init,
    .role_change_register = rec_role_change_register,
    .proc_ready = rec_proc_ready,
    .pm_init = rec_pm_init,
    .vtr_c_init = rec_vtr_c_init,
    .im_init = rec_im_init,
    .get_nodeid = rec_get_nodeid,
    .stats_init = rec_stats_init,
    .cleanup_register = rec_cleanup_register,
    .dpx_shutdown = rec_dpx_shutdown,
    .flush_rib_buffer = rec_flush_rib_buffer,
    .errmsg = rec_errmsg,
};
// The recorders stand in start-up's steps from the program's start.
[[maybe_unused]] const bool g_steps_set = (ip_static_main_steps = recorders, true);

}  // namespace

namespace {

struct StartupTest : ::testing::Test {
    ip_static_main_context_td ctx = {};

    void SetUp() override
    {
        // Set before any test body runs, because the loop's end and the cleanup handler both exit
        // through this pointer.
        ip_static_main_exit_fn = record_exit;
        // An empty platform root: no capability plug-in unless a test adds one.
        char tmpl[] = "/tmp/sr-root-XXXXXX";
        // mkdtemp writes the generated name into its argument, which is why the template is a
        // local array and not a string literal.
        root = mkdtemp(tmpl);
        setenv("SR_ROOT", root.c_str(), 1);
        sr_paths_reset();
        // The default for tests that do not choose a protocol; a later call to use_protocol
        // overrides it.
        use_protocol(IP_STATIC_PROTO_CONNECTED);
    }
    void TearDown() override
    {
        // rmdir removes empty directories only, so the link goes first and then the directories
        // from the innermost out. In a test without a plug-in the calls for the link and the inner
        // directories fail, and their results are ignored.
        drop_manager();
        unlink((root + "/pkg/lib/libip_static_pd_capabilities.so").c_str());
        rmdir((root + "/pkg/lib").c_str());
        rmdir((root + "/pkg").c_str());
        rmdir(root.c_str());
    }
    // A started process never frees its manager; the test does, between runs.
    static void drop_manager()
    {
        if (g_evm != nullptr)
            event_destroy_manager(g_evm);
        // Cleared so that a second call, such as TearDown's after a test's own, does not destroy
        // the manager twice.
        g_evm = nullptr;
    }
    // The protocol indexes the prefix table directly, so it must be 0 (static), 1 (connected) or 2
    // (local).
    void use_protocol(uint32_t protocol)
    {
        static const char *prefixes[] = {"static/", "connected/", "local/"};
        ctx.protocol = protocol;
        ctx.process_name = "sr_test";
        ctx.name_prefix = prefixes[protocol];
        ctx.trace_name = "test/trace";
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = IP_STATIC_AFI;
    }
    // The mkdir results are ignored because the directories remain from an earlier call in the
    // same test. symlink fails on an existing name, so the previous link must be removed before
    // the next install.
    void install_plugin(const char *path)
    {
        mkdir((root + "/pkg").c_str(), 0700);
        mkdir((root + "/pkg/lib").c_str(), 0700);
        ASSERT_EQ(symlink(path, (root + "/pkg/lib/libip_static_pd_capabilities.so").c_str()), 0);
    }
    std::string root;
};

// Compared with the static order below, this one lacks otdb, config, ot, lblm and im: 18 steps
// against 23.
const std::vector<std::string> kConnectedOrder = {
    "time", "evm", "tlog", "debug", "tdb", "ifdb", "notif", "topology", "nhdb", "rib", "dpx", "sysmgr_role",
    "sysmgr_ready", "pm", "vtr_c", "nodeid", "stats", "cleanup_reg"};
const std::vector<std::string> kStaticOrder = {
    "time", "evm", "tlog", "debug", "tdb", "ifdb", "notif", "topology", "nhdb", "rib", "otdb", "config", "ot",
    "lblm", "dpx", "sysmgr_role", "sysmgr_ready", "pm", "vtr_c", "im", "nodeid", "stats", "cleanup_reg"};

TEST_F(StartupTest, InitialisationOrderPerProtocol)
{
    struct {
        uint32_t protocol;
        const std::vector<std::string> *order;
    } cases[] = {{0, &kStaticOrder}, {1, &kConnectedOrder}, {2, &kConnectedOrder}};
    for (auto &c : cases) {
        // Each start creates a new manager and overwrites g_evm, so the previous one has to be
        // destroyed first.
        drop_manager();
        g_calls.clear();
        use_protocol(c.protocol);
        event_manager_t *evm = nullptr;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u) << "protocol " << c.protocol;
        EXPECT_EQ(g_calls, *c.order) << "protocol " << c.protocol;
        EXPECT_EQ(evm, g_evm);
        EXPECT_EQ(ip_static_main_context, &ctx);
        EXPECT_EQ(static_my_node, 0x11u);
    }
    EXPECT_TRUE(g_messages.empty());
}

// The list of fatal steps leaves out time, which returns nothing, evm, which has its own test and
// result, and the four failures that are tolerated.
TEST_F(StartupTest, EachFatalStepEndsStartUpWithItsCode)
{
    const ekkono code = IP_STATIC_ERR_INVALID_ARGS;
    for (uint32_t protocol : {0u, 1u}) {
        use_protocol(protocol);
        const auto &order = protocol == 0 ? kStaticOrder : kConnectedOrder;
        for (const char *fatal : {"tlog", "debug", "tdb", "ifdb", "notif", "topology", "nhdb", "rib", "otdb",
                                  "config", "ot", "lblm", "dpx", "sysmgr_role", "sysmgr_ready", "pm"}) {
            auto at = std::find(order.begin(), order.end(), fatal);
            if (at == order.end())
                continue;  // a step this protocol does not run
            drop_manager();
            g_calls.clear();
            g_messages.clear();
            // Assigning the whole map drops the previous case's entry, so exactly one step fails
            // in each round.
            g_fail = {{fatal, code}};
            EXPECT_EQ(ip_static_main(&ctx), code) << fatal;
            // The expected calls run up to and including the failing step: for "debug" they are
            // time, evm, tlog, debug.
            std::vector<std::string> want(order.begin(), at + 1);
            EXPECT_EQ(g_calls, want) << "nothing runs after the failing step " << fatal;
            EXPECT_EQ(g_messages, std::vector<std::string>{"SHUTDOWN"}) << fatal;
            // g_exits is not cleared in the loop, so an exit in any earlier round would show here
            // too.
            EXPECT_TRUE(g_exits.empty()) << "a failed start-up returns to the launcher";
        }
    }
}

TEST_F(StartupTest, NoEventManagerCountsEventmgrAndReturnsIndex33)
{
    g_fail = {{"evm", 1}};
    EXPECT_EQ(ip_static_main(&ctx), IP_STATIC_ERR_EVENTS);
    EXPECT_EQ(g_counters, std::vector<uint32_t>{IP_STATIC_ERRCNT_EVENTMGR});
    EXPECT_EQ(g_calls, (std::vector<std::string>{"time", "evm"}));
}

TEST_F(StartupTest, ToleratedFailuresDoNotEndStartUp)
{
    // The static protocol is needed because im is not a step of the other two.
    use_protocol(IP_STATIC_PROTO_STATIC);
    g_fail = {{"vtr_c", IP_STATIC_ERR_RIB_CONNECTION},
              {"im", IP_STATIC_ERR_RIB_CONNECTION},
              {"nodeid", IP_STATIC_ERR_INVALID_ARGS},
              {"stats", IP_STATIC_ERR_NO_MEMORY}};
    event_manager_t *evm = nullptr;
    EXPECT_EQ(ip_static_main_start(&ctx, &evm), 0u);
    // All 23 steps are still expected, although four of them return errors.
    EXPECT_EQ(g_calls, kStaticOrder);
    EXPECT_NE(evm, nullptr);
}

TEST_F(StartupTest, CapabilityPluginPresentAbsentOrWithoutItsSymbol)
{
    struct {
        const char *plugin;
        uint32_t want;
    } cases[] = {{nullptr, 0}, {CAPS_WITHOUT, 0}, {CAPS_WITH, 1}};
    for (auto &c : cases) {
        if (c.plugin != nullptr)
            install_plugin(c.plugin);
        // 7 is a value no case expects, so a 0 afterwards proves that the call wrote the flag and
        // did not just leave it alone.
        ip_static_rp_and_lc_combined_ha = 7;
        ip_static_platform_cap_init();
        EXPECT_EQ(ip_static_rp_and_lc_combined_ha, c.want) << (c.plugin ? c.plugin : "no plug-in");
        EXPECT_EQ(ip_static_pd_caps_get()->valid, 1u);
        // Makes room for the next case's link; with no plug-in installed the call fails and
        // changes nothing.
        unlink((root + "/pkg/lib/libip_static_pd_capabilities.so").c_str());
    }
}

TEST_F(StartupTest, CleanupWithValueOneShutsTheOperationalDataDownFirst)
{
    for (uint32_t value : {1u, 0u}) {
        drop_manager();
        g_calls.clear();
        g_exits.clear();
        event_manager_t *evm = nullptr;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        ASSERT_NE(g_cleanup_fn, nullptr);
        // Drops the calls of start-up, so that what remains comes from the cleanup handler alone.
        g_calls.clear();
        g_cleanup_fn(value, g_cleanup_ctx);
        // Value 1 expects dpx_shutdown and value 0 expects no step at all; both expect one exit
        // with status 0.
        std::vector<std::string> want;
        if (value == 1)
            want.push_back("dpx_shutdown");
        EXPECT_EQ(g_calls, want) << "value " << value;
        EXPECT_EQ(g_exits, std::vector<int>{0}) << "value " << value;
    }
}

int g_pulses;
// Value 99 is this test's own signal to stop the loop; other values are just counted.
void count_pulse(event_manager_t *evm, int, int value, void *)
{
    g_pulses++;
    if (value == 99)
        event_manager_stop(evm);
}

// Runs as a hook inside start-up, after rec_create_manager has set g_evm. The pulses wait in the
// manager until the loop starts.
void queue_three_pulses()
{
    int code = event_async_attach(g_evm, 128, count_pulse, nullptr);
    event_send_async(g_evm, code, 1);
    event_send_async(g_evm, code, 2);
    event_send_async(g_evm, code, 99);
}

TEST_F(StartupTest, TheLoopFlushesAfterEveryEventAndExitsOneWhenItEnds)
{
    // The process-manager step runs with the manager created: queue three
    // pulses there (two that change nothing, one that stops the loop).
    g_on_step["pm"] = queue_three_pulses;
    // The call can return here because record_exit does not end the process; the status passed to
    // it is checked below.
    EXPECT_EQ(ip_static_main(&ctx), 0u);
    EXPECT_EQ(g_pulses, 3);
    // Three flushes for three pulses: the events that change nothing get one each, and so does the
    // one that stops the loop.
    EXPECT_EQ(g_flushes, 3);
    EXPECT_EQ(g_messages, std::vector<std::string>{"SHUTDOWN"});
    EXPECT_EQ(g_exits, std::vector<int>{1});
}

}  // namespace
