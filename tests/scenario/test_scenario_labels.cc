// Local labels of routes through explicit paths, against platformd's label
// database: requests go in batches of at most 100 items behind one pulse;
// each route has one allocation outstanding; a refused allocation waits for
// a back-off rather than being asked again at once; a reconnection asks for
// every label again and then completes the recovery; a platformd restart
// gives the labels back.
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_lblm.h"
#include "labels/labels_service.h"
#include "lblm_c.h"
#include "rib_scenario.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

struct LabelScenario : RibScenario {
    labels_service &lbl() { return *fx.server().service<labels_service>(); }

    // The i-th prefix of a run of routes.
    static ip_static_addr_td nth(uint32_t i)
    {
        ip_static_addr_td p = P1;
        p.bytes[ALEN == 4 ? 1 : 4] = (uint8_t)(i >> 8);
        p.bytes[ALEN == 4 ? 2 : 5] = (uint8_t)i;
        return p;
    }
    // A path through an explicit path, as one topology event (no flush).
    void te_path(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, const char *ep)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, 1);
        a.explicit_path_name = ep;
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
    }
    void end_event()
    {
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    void delete_path(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, const char *ep)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, 1);
        a.create = 0;
        a.delete_ = 1;
        a.explicit_path_name = ep;
        ASSERT_EQ(ip_static_topology_event(&a), 0u);
        end_event();
    }
    uint32_t label_of(const ip_static_addr_td &prefix)
    {
        ip_static_route_td *r = ip_static_topology_route_search(dflt()->topology, &prefix, PLEN, true);
        return r != nullptr ? r->local_label : 0;
    }
    sr_lbl_list_reply held() { return fx.get([&] { return lbl().list(); }); }
    uint64_t requests() { return fx.get([&] { return lbl().requests(); }); }
    void range(uint32_t min, uint32_t max)
    {
        std::string why;
        ASSERT_EQ(fx.get([&] { return lbl().set_range(min, max, &why); }), 0u) << why;
    }
    // At most `most` events, one at a time; the number left pending after.
    int turns(int most)
    {
        for (int i = 0; i < most && event_pending(evm); i++) {
            event_block_t b = {};
            b.evm = evm;
            if (event_block(&b) != 0)
                break;
            uint32_t stop = 0;
            yq_event_dispatch(&b, &stop);
            ip_static_main_after_event(nullptr);
        }
        return event_pending(evm);
    }
};

TEST_F(LabelScenario, ARouteThroughAnExplicitPathGetsALabelThatTheRibCarries)
{
    start();
    ASSERT_TRUE(ip_static_lblm_registered());
    connected(NET_A, 5);
    te_path(P1, NH_A, "ep1");
    end_event();
    uint32_t label = label_of(P1);
    ASSERT_EQ(label, SR_LBL_RANGE_MIN);
    sr_lbl_list_reply l = held();
    ASSERT_EQ(l.labels.size(), 1u);
    EXPECT_EQ(l.labels[0].state, SR_LBL_ACTIVE);
    EXPECT_EQ(l.labels[0].owner, "static_rib_scn");
    EXPECT_EQ(l.labels[0].table_id, T_DFLT);
    EXPECT_EQ(l.labels[0].prefix + "/" + std::to_string(l.labels[0].prefix_len), pfx(P1));
    EXPECT_EQ(l.labels[0].vrf, "default");

    // The route's last path goes: its label is released.
    delete_path(P1, NH_A, "ep1");
    EXPECT_TRUE(held().labels.empty());
}

TEST_F(LabelScenario, OneEventsAllocationsGoInRequestsOfAHundred)
{
    start();
    connected(NET_A, 5);
    uint64_t before = requests();
    for (uint32_t i = 0; i < IP_STATIC_LBLM_BATCH_MAX; i++)
        te_path(nth(i), NH_A, "ep1");
    EXPECT_EQ(requests(), before) << "100 items wait for the pulse";
    te_path(nth(IP_STATIC_LBLM_BATCH_MAX), NH_A, "ep1");
    EXPECT_EQ(requests(), before + 1) << "the 101st sends the first 100 before it is queued";
    end_event();
    EXPECT_EQ(requests(), before + 2);
    EXPECT_EQ(held().labels.size(), IP_STATIC_LBLM_BATCH_MAX + 1);
    for (uint32_t i = 0; i <= IP_STATIC_LBLM_BATCH_MAX; i++)
        ASSERT_NE(label_of(nth(i)), IP_STATIC_NO_LABEL) << route_fixture::text(nth(i));
}

// An allocation and then a release in one event: two requests, in that order.
TEST_F(LabelScenario, AReleaseAfterAnAllocationSendsTheAllocationFirst)
{
    start();
    connected(NET_A, 5);
    te_path(P1, NH_A, "ep1");
    end_event();
    uint32_t first = label_of(P1);
    uint64_t before = requests();
    te_path(P2, NH_A, "ep1");
    delete_path(P1, NH_A, "ep1");
    EXPECT_EQ(requests(), before + 2);
    sr_lbl_list_reply l = held();
    ASSERT_EQ(l.labels.size(), 1u);
    EXPECT_NE(l.labels[0].label, first);
    EXPECT_EQ(l.labels[0].label, label_of(P2));
}

// Two explicit paths added to one route in one batch: one allocation, and
// no label left behind at the database.
TEST_F(LabelScenario, TwoExplicitPathsOfOneRouteInOneBatchAskOnce)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    te_path(P1, NH_A, "ep1");
    te_path(P1, NH_B, "ep2");
    end_event();
    sr_lbl_list_reply l = held();
    ASSERT_EQ(l.labels.size(), 1u) << "a second label was allocated and is held by nobody's route";
    EXPECT_EQ(l.labels[0].label, label_of(P1));
}

// While the range is full each refusal waits for the back-off (1 s,
// doubling) instead of asking again at once; once a label is free the
// waiting route gets it.
TEST_F(LabelScenario, ARefusedAllocationWaitsForTheBackOff)
{
    start();
    connected(NET_A, 5);
    range(SR_LBL_RANGE_MIN, SR_LBL_RANGE_MIN);
    te_path(P1, NH_A, "ep1");
    end_event();
    ASSERT_EQ(label_of(P1), SR_LBL_RANGE_MIN);
    uint64_t before = requests();
    te_path(P2, NH_A, "ep1");
    ip_static_main_after_event(nullptr);
    EXPECT_EQ(turns(50), 0) << "a refused allocation must not be asked again at once";
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(label_of(P2), IP_STATIC_NO_LABEL);
    EXPECT_EQ(ip_static_lblm_backoff_count(), 1u);

    pump->advance(1 * SEC);
    EXPECT_EQ(requests(), before + 2) << "asked again after 1 s";
    pump->advance(1 * SEC);
    EXPECT_EQ(requests(), before + 2) << "refused again: the next wait is 2 s";
    pump->advance(1 * SEC);
    EXPECT_EQ(requests(), before + 3);

    delete_path(P1, NH_A, "ep1");
    pump->advance(4 * SEC);
    EXPECT_EQ(label_of(P2), SR_LBL_RANGE_MIN);
    EXPECT_EQ(ip_static_lblm_backoff_count(), 0u);
}

// A route whose label is "none" asks for any label; one that has a label
// asks for that one, and a label database restart keeps it.
TEST_F(LabelScenario, ALabelDatabaseRestartKeepsEveryLabel)
{
    start();
    connected(NET_A, 5);
    te_path(P1, NH_A, "ep1");
    te_path(P2, NH_A, "ep1");
    end_event();
    uint32_t l1 = label_of(P1), l2 = label_of(P2);
    ASSERT_NE(l1, l2);
    fx.call([&] { lbl().restart(); });
    pump->run_until_idle();
    ASSERT_TRUE(ip_static_lblm_registered());
    EXPECT_EQ(label_of(P1), l1);
    EXPECT_EQ(label_of(P2), l2);
    sr_lbl_list_reply after = held();
    ASSERT_EQ(after.labels.size(), 2u);
    for (const sr_lbl_row &r : after.labels)
        EXPECT_EQ(r.state, SR_LBL_ACTIVE) << r.label;
}

// The open handler succeeds only when the recovery is accepted; a
// platformd that comes back gets every label asked for again.
TEST_F(LabelScenario, APlatformdRestartGivesTheLabelBack)
{
    start();
    connected(NET_A, 5);
    te_path(P1, NH_A, "ep1");
    end_event();
    uint32_t label = label_of(P1);
    fail("labels", "request", sr_fault_face::ALWAYS, SR_ERR_INJECTED);
    fx.call([&] { lbl().restart(); });
    pump->run_until_idle();
    EXPECT_FALSE(ip_static_lblm_registered()) << "recovery refused: the open handler must fail";

    fx.restart();
    pump->run_until([&] { return ip_static_lblm_registered() && !held().labels.empty(); });
    connected(NET_A, 5);
    sr_lbl_list_reply l = held();
    ASSERT_EQ(l.labels.size(), 1u);
    EXPECT_EQ(l.labels[0].label, label);
    EXPECT_EQ(label_of(P1), label);
}

TEST(LabelContext, EachFamilyHasItsLayout)
{
    ip_static_tdb_td tdb{};
    ip_static_route_td route{};
    tdb.tableid = 0xe0800010;
    strcpy(tdb.vrf_name, "blue");
    route.prefix = addr("2001:db8:1::", "10.1.0.0");
    route.prefix_len = 48;
    ip_static_lblm_label_ctx ctx;

    struct {
        uint32_t afi;
        uint8_t type;
        size_t prefix, len, vrf;
    } cases[] = {{2, 2, 16, 32, 40}, {1, 1, 12, 16, 24}};
    for (const auto &c : cases) {
        tdb.afi = c.afi;
        memset(&ctx, 0xa5, sizeof(ctx));
        ip_static_lblm_label_ctx_fill(&tdb, &route, &ctx);
        uint8_t want[IP_STATIC_LBLM_CTX_SIZE] = {};
        want[1] = c.type;
        memcpy(want + 8, &tdb.tableid, 4);
        memcpy(want + c.prefix, route.prefix.bytes, c.afi == 2 ? std::min<size_t>(16, IP_STATIC_ADDR_LEN) : 4);
        want[c.len] = 48;
        memcpy(want + c.vrf, "blue", 4);
        EXPECT_EQ(memcmp(ctx.bytes, want, sizeof(want)), 0) << "afi " << c.afi;
    }
}

}  // namespace
