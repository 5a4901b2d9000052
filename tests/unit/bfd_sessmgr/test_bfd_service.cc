// The BFD client library against the BFD service: per-entry statuses, state
// changes and their messages, sessions offered again after a bind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bfd/bfd_service.h"
#include "bfd_api.h"
#include "platformd_fixture.h"
#include "yq_syslog.h"

namespace {

// Drives the BFD client library directly against the BFD service of a platformd in a thread. The
// tests bind, send batches of entries, and compare the per-entry statuses, the sessions the
// service holds and the state changes reported. Changes reach on_change only when pump runs the
// event loop, and they collect as text in g_changes, which SetUp empties because the tests share
// it.
std::vector<std::string> g_changes;

// Turns a state change into one line of kind, interface, destination and state, so that a test
// compares a whole sequence, order included, with a vector of strings.
int on_change(bfd_api_event_info_t *info)
{
    char d[64];
    ip_addr_ntop(&info->dest, d, sizeof(d));
    g_changes.push_back(std::to_string(info->kind) + " 0x" + std::to_string(info->key.ifh) + " " + d + " " +
                        std::to_string(info->state));
    return 0;
}

struct BfdServiceTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;

    void SetUp() override
    {
        yq_openlog("bfd_client", 0, 0);
        evm = event_create_manager(0, 0, 8);
        g_changes.clear();
    }
    void TearDown() override
    {
        // The bind was given evm to deliver its events from, so it ends before the manager is
        // destroyed.
        bfd_api_unbind();
        event_destroy_manager(evm);
    }
    void bind()
    {
        bfd_api_bind_info_t info;
        memset(&info, 0, sizeof(info));
        info.evm = evm;
        snprintf(info.name, sizeof(info.name), "bfd_client");
        // A node-role bit (0x1) together with the primary upgrade-role bit (0x8).
        info.flags = 0x9;
        info.callback = on_change;
        int fd = -1;
        ASSERT_EQ(bfd_api_bind(&info, &fd), 0u);
        EXPECT_GE(fd, 0);
    }
    void pump() { event_run_until_idle(evm, nullptr, nullptr); }
    size_t held()
    {
        return fx.get([&] { return fx.server().service<bfd_service>()->sessions().size(); });
    }
};

// Takes af from the parsed address and not from kind, so a caller can build an entry whose kind
// and family disagree. VRF and source stay zero unless the test sets them.
bfd_api_session_entry_t entry(uint32_t kind, uint32_t ifh, const char *dest)
{
    bfd_api_session_entry_t e;
    memset(&e, 0, sizeof(e));
    e.kind = kind;
    e.ifh = ifh;
    EXPECT_EQ(ip_addr_pton(dest, &e.dest), 0);
    e.af = e.dest.family;
    e.interval = 300;
    e.multiplier = 3;
    return e;
}

TEST_F(BfdServiceTest, EveryEntryIsAnsweredWithItsOwnStatus)
{
    uint32_t status[4];
    bfd_api_session_entry_t e[4] = {entry(BFD_API_KIND_IPV6_SINGLEHOP, 0x1, "2001:db8::1"),
                                    entry(BFD_API_KIND_IPV6_SINGLEHOP, 0x2, "2001:db8::2"),
                                    entry(BFD_API_KIND_IPV4_SINGLEHOP, 0x3, "2001:db8::3"),  // family of another kind
                                    entry(9, 0x4, "10.0.0.4")};
    // Unbound, the call fails as a whole; the same entry is taken once bound.
    EXPECT_EQ(bfd_api_session_create_v3(1, e, status), BFD_API_ERR_NOT_BOUND);
    bind();
    fx.with<bfd_service>([](bfd_service &s) { s.set_unsupported(0x2, true); });
    ASSERT_EQ(bfd_api_session_create_v3(4, e, status), 0u);
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], BFD_API_ERR_UNSUPPORTED_INTERFACE);
    EXPECT_EQ(status[2], SR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(status[3], SR_ERR_BAD_ARGUMENT);
    EXPECT_EQ(held(), 1u);

    // e[1] was refused above, so its delete finds no session, yet the call returns 0 and e[0] is
    // removed.
    ASSERT_EQ(bfd_api_session_delete_v3(2, e, status), 0u);
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], (uint32_t)BFD_API_STATUS_NO_SESSION);
    EXPECT_EQ(held(), 0u);

    // An armed fault fails the whole request: the error is the return value and not an entry's
    // status.
    fx.with<bfd_service>([](bfd_service &s) { s.faults().arm(SR_BFD_OP_DELETE_UNCONFIG, 1, SR_ERR_INJECTED); });
    EXPECT_EQ(bfd_api_session_delete_unconfig_v3(1, e, status), SR_ERR_INJECTED);
}

TEST_F(BfdServiceTest, StateChangesArriveFromTheLoopAndACreateLearnsTheCurrentState)
{
    bind();
    uint32_t status[2];
    bfd_api_session_entry_t e[2] = {entry(BFD_API_KIND_IPV6_SINGLEHOP, 0x1, "2001:db8::1"),
                                    entry(BFD_API_KIND_IPV4_MULTIHOP, 0, "10.0.0.2")};
    e[1].vrf_id = 0x60000000;
    ip_addr_pton("10.0.0.1", &e[1].src);
    ASSERT_EQ(bfd_api_session_create_v3(2, e, status), 0u);
    sr_bfd_set_state_msg all;
    all.state = SR_BFD_SESSION_UP;
    EXPECT_EQ(fx.get([&] { return fx.server().service<bfd_service>()->set_state(all); }), 2u);
    EXPECT_TRUE(g_changes.empty()) << "never inside a call";
    pump();
    // The leading 1 and 3 are the kinds of the two entries; the trailing 0 is how the library
    // reports up.
    EXPECT_EQ(g_changes, (std::vector<std::string>{"1 0x1 2001:db8::1 0", "3 0x0 10.0.0.2 0"}));

    // Bound again, the client offers its sessions again and learns where
    // they stand; what it does not offer goes with its end of replay.
    g_changes.clear();
    bind();
    // Nothing calls set_state after this bind: the create itself brings the line, because the
    // service already has the session up.
    ASSERT_EQ(bfd_api_session_create_v3(1, e, status), 0u);
    pump();
    EXPECT_EQ(g_changes, (std::vector<std::string>{"1 0x1 2001:db8::1 0"}));
    ASSERT_EQ(bfd_api_send_end_of_replay(), 0u);
    EXPECT_EQ(held(), 1u);
}

}  // namespace
