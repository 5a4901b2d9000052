// Node roles and activation of a route process: what the process does on
// each role (its report to the system manager, its traces and messages,
// what it tells the TE, SR-policy and BFD clients), and how it keeps trying
// to become available when an attempt fails.
//
// The system manager, the producer library's start and the clients the role
// is handed to are replaced by the test's own functions, put in the role's
// and the registry client's seams; the process loop runs on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "event_manager.h"
#include "ip_static_main.h"
#include "ip_static_nhdb.h"
#include "ip_static_ptv.h"
#include "ip_static_rib.h"
#include "ip_static_stats.h"
#include "ip_static_te.h"
#include "ip_static_trace.h"
#include "ip_static_vtr.h"
#include "platform_query.h"
#include "private_rundir.h"
#include "sr_clock.h"
#include "sysmgr.h"
#include "vtr.h"

namespace {

constexpr uint64_t SEC = 1000000000ull;
const ekkono REFUSED = VTR_ERR_CONNECT;

int g_available_fails;       // sysmgr_proc_available fails this many more times
int g_available_calls;
int g_producer_fails;        // vtr_p_lib_init fails this many more times
bool g_qdl;                  // the platform downloads tables selectively
std::vector<uint32_t> g_traces;
std::vector<std::string> g_internal;
std::map<uint32_t, uint32_t> g_counters;
std::vector<std::string> g_told;  // "te 1", "ptv 2", "bfd bind", "bfd go-active"

ekkono proc_available(void)
{
    g_available_calls++;
    if (g_available_fails > 0) {
        g_available_fails--;
        return REFUSED;
    }
    return 0;
}

int qdl_supported(event_manager_t *)
{
    return g_qdl ? 1 : 0;
}

ekkono producer_init(uint32_t flags, const char *name, event_manager_t *evm, vtr_p_handle_t **handle)
{
    if (g_producer_fails > 0) {
        g_producer_fails--;
        return REFUSED;
    }
    return vtr_p_lib_init(flags, name, evm, handle);
}

void traced(uint32_t msgno, const ip_static_trace_arg *, size_t)
{
    g_traces.push_back(msgno);
}

void internal_msg(const char *place, const char *reason)
{
    g_internal.push_back(std::string(place) + ": " + reason);
}

void count_error(uint32_t index, uint32_t n)
{
    g_counters[index] += n;
}

int collocated(void)
{
    return 1;
}

ekkono te_ha_role(event_manager_t *, uint32_t role)
{
    g_told.push_back("te " + std::to_string(role));
    return 0;
}

ekkono ptv_ha_role(event_manager_t *, uint32_t role)
{
    g_told.push_back("ptv " + std::to_string(role));
    return 0;
}

ekkono bfd_check_and_bind(void)
{
    g_told.push_back("bfd bind");
    return 0;
}

ekkono bfd_go_active(void)
{
    g_told.push_back("bfd go-active");
    return 0;
}

// The recorders stand in the seams from the program's start; every error
// counter increment and every trace record is recorded.
[[maybe_unused]] const bool g_recorders_set =
    (ip_static_main_role_calls = {proc_available, qdl_supported, collocated, te_ha_role, ptv_ha_role,
                                  bfd_check_and_bind, bfd_go_active, internal_msg},
     ip_static_vtr_calls.producer_init = producer_init, ip_static_trace_observer = traced,
     ip_static_stats_error_observer = count_error, true);

}  // namespace

namespace {

struct RoleTest : ::testing::Test {
    private_rundir rundir;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "sr_static_role";
        ctx.afi = IP_STATIC_AFI;
        ip_static_main_context = &ctx;
        evm = event_create_manager(0, 0, 8);
    }
    void TearDown() override { event_destroy_manager(evm); }

    void role(uint32_t r)
    {
        ip_static_main_role_change(r, evm);
        event_run_until_idle(evm, nullptr, nullptr);
    }
    void advance(uint64_t ns) { event_advance(evm, ns, nullptr, nullptr); }
    size_t traced(uint32_t msgno)
    {
        return (size_t)std::count(g_traces.begin(), g_traces.end(), msgno);
    }
};

TEST_F(RoleTest, AFailedReportIsRetriedUntilTheProcessIsAvailable)
{
    g_available_fails = 2;
    role(SYSMGR_ROLE_ACTIVE);
    EXPECT_EQ(g_available_calls, 1);
    EXPECT_EQ(g_internal, std::vector<std::string>{"Failed to transition to active: " + std::string(ekko_strerror(REFUSED))});
    EXPECT_TRUE(g_told.empty()) << "nobody hears of the role before the process is available";

    // The system manager does not repeat the role; a repeat changes nothing.
    role(SYSMGR_ROLE_ACTIVE);
    EXPECT_EQ(g_available_calls, 1);

    advance(4 * SEC);
    EXPECT_EQ(g_available_calls, 1);
    advance(1 * SEC);
    EXPECT_EQ(g_available_calls, 2);
    EXPECT_EQ(g_internal.size(), 1u) << "a later failure is only debugged";
    advance(5 * SEC);
    EXPECT_EQ(g_available_calls, 3);
    EXPECT_EQ(traced(IP_STATIC_TRC_MAIN_AVAILABLE), 3u);
    EXPECT_EQ(g_told, (std::vector<std::string>{"te 1", "ptv 1", "bfd bind"}));
    EXPECT_EQ(ip_static_get_redundancy_state(), (uint32_t)SYSMGR_ROLE_ACTIVE);

    // Available: no further attempt.
    advance(60 * SEC);
    EXPECT_EQ(g_available_calls, 3);
}

// A producer that cannot start fails the activation: counter 6 once for
// that failure, nothing reported; the next attempt starts it and reports.
TEST_F(RoleTest, AProducerThatCannotStartIsCountedOnceAndActivationIsRetried)
{
    g_qdl = true;
    g_producer_fails = 1;
    role(SYSMGR_ROLE_ACTIVE);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_FAIL_VTR_INIT], 1u);
    EXPECT_EQ(g_available_calls, 0);
    EXPECT_EQ(traced(IP_STATIC_TRC_VTR_PRODUCER), 1u);
    EXPECT_EQ(g_internal.size(), 1u);
    EXPECT_EQ(ip_static_vtr_handle, nullptr);

    advance(5 * SEC);
    EXPECT_NE(ip_static_vtr_handle, nullptr);
    EXPECT_EQ(g_available_calls, 1);
    EXPECT_EQ(g_counters[IP_STATIC_ERRCNT_FAIL_VTR_INIT], 1u);
    EXPECT_EQ(g_told, (std::vector<std::string>{"te 1", "ptv 1", "bfd bind"}));
}

TEST_F(RoleTest, LeavingTheActiveRoleStopsTheAttempts)
{
    g_available_fails = 100;
    role(SYSMGR_ROLE_ACTIVE);
    EXPECT_EQ(g_available_calls, 1);
    role(SYSMGR_ROLE_STANDBY);
    advance(30 * SEC);
    EXPECT_EQ(g_available_calls, 1);
    EXPECT_EQ(g_told, (std::vector<std::string>{"te 2", "ptv 2"})) << "not the first role: no bind";

    // Active again from standby: a fresh run, its first failure messaged,
    // and on success the sessions go active instead of binding again.
    g_available_fails = 1;
    g_told.clear();
    role(SYSMGR_ROLE_ACTIVE);
    EXPECT_EQ(g_internal.size(), 2u);
    advance(5 * SEC);
    EXPECT_EQ(g_available_calls, 3);
    EXPECT_EQ(g_told, (std::vector<std::string>{"te 1", "ptv 1", "bfd go-active"}));
}

// The BFD bind-flag bits and what the clients hear, for sequences of roles
// from a process that has none yet: a first standby binds, a standby that
// becomes active goes active instead of binding again, an active process
// that becomes standby does not bind again, and a role the process does not
// know clears both bits and is kept as the current role.
TEST_F(RoleTest, EachRoleSetsItsBindBitAndTellsTheClients)
{
    constexpr uint32_t BIND_ACTIVE = 0x1, BIND_STANDBY = 0x2, UNKNOWN = 7;
    const uint32_t A = SYSMGR_ROLE_ACTIVE, S = SYSMGR_ROLE_STANDBY;
    using told = std::vector<std::string>;
    struct Case {
        std::vector<uint32_t> roles;
        uint32_t bind_flags;
        told heard;
    } cases[] = {
        {{S}, BIND_STANDBY, {"te 2", "ptv 2", "bfd bind"}},
        {{S, A}, BIND_ACTIVE, {"te 2", "ptv 2", "bfd bind", "te 1", "ptv 1", "bfd go-active"}},
        {{A, S}, BIND_STANDBY, {"te 1", "ptv 1", "bfd bind", "te 2", "ptv 2"}},
        {{A, UNKNOWN}, 0, {"te 1", "ptv 1", "bfd bind"}},
        {{S, UNKNOWN}, 0, {"te 2", "ptv 2", "bfd bind"}},
    };
    for (const Case &c : cases) {
        std::string name;
        for (uint32_t r : c.roles)
            name += std::to_string(r) + " ";
        SCOPED_TRACE(name);
        ip_static_main_role = ip_static_main_prev_role = 0;
        ip_static_nhdb_reset_bfd_bind_flag(BIND_ACTIVE | BIND_STANDBY);
        g_told.clear();
        g_traces.clear();
        for (uint32_t r : c.roles)
            role(r);
        EXPECT_EQ(ip_static_nhdb_bfd_bind_flag_get(), c.bind_flags);
        EXPECT_EQ(g_told, c.heard);
        EXPECT_EQ(ip_static_get_redundancy_state(), c.roles.back());
        EXPECT_EQ(traced(IP_STATIC_TRC_MAIN_ROLE_UNKNOWN), c.roles.back() == UNKNOWN ? 1u : 0u);
    }
}

TEST_F(RoleTest, AConnectedProcessOnlyReportsAndNeverTellsTheClients)
{
    ctx.protocol = IP_STATIC_PROTO_CONNECTED;
    g_available_fails = 1;
    role(SYSMGR_ROLE_ACTIVE);
    advance(5 * SEC);
    EXPECT_EQ(g_available_calls, 2);
    EXPECT_TRUE(g_told.empty());
}

}  // namespace
