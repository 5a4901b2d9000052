// Static paths that follow tracked objects, against platformd's object
// tracking: a report of up installs, of down withdraws and lets the backup
// in; a connection loss keeps states for 5 s, then makes every object
// unknown; registrations that fail or wait for the connection are made
// later; the start of day registers everything anew; operational data.
#include <string.h>

#include <map>

#include "bag.h"
#include "ip_static_bags.h"
#include "ip_static_oper.h"
#include "ip_static_ot.h"
#include "ip_static_otdb.h"
#include "ip_static_trace_catalogue.h"
#include "objtrack/objtrack_service.h"
#include "ot_client.h"
#include "rib_scenario.h"
#include "tlog.h"

using namespace rib_scenario;
using route_fixture::addr;

namespace {

const ip_static_addr_td NET_C = addr("2001:db8:c::", "203.0.113.0");
const ip_static_addr_td NH_C = addr("2001:db8:c::1", "203.0.113.1");

struct TrackScenario : RibScenario {
    objtrack_service &ot() { return *fx.server().service<objtrack_service>(); }

    void define(const char *name, uint32_t state)
    {
        sr_ot_define_msg m;
        m.name = name;
        m.state = state;
        std::string why;
        ASSERT_EQ(fx.get([&] { return ot().define(m, &why); }), 0u) << why;
        pump->run_until_idle();
    }
    void set_state(uint32_t state, const std::vector<std::string> &names)
    {
        std::string why;
        uint32_t changed = 0;
        ASSERT_EQ(fx.get([&] { return ot().set_state(state, names, &changed, &why); }), 0u) << why;
        pump->run_until_idle();
    }
    // A path that follows `object`, made as a configuration batch makes it:
    // the topology event, then the batch end's registration.
    ekkono tracked(const ip_static_addr_td &prefix, const ip_static_addr_td &nh, uint16_t distance, const char *object)
    {
        ip_static_topology_event_args_td a = args(prefix, nh, distance);
        a.track = 1;
        a.object_name = object;
        EXPECT_EQ(ip_static_topology_event(&a), 0u);
        ekkono rc = ip_static_ot_object_batch_register();
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
        return rc;
    }
    // A report as the client library hands it to the process.
    void report(const char *name, uint32_t state)
    {
        ip_static_ot_callback(name, state);
        ip_static_main_after_event(nullptr);
        pump->run_until_idle();
    }
    ip_static_otdb_td *object(const char *name)
    {
        for (ip_static_otdb_td *o = ip_static_otdb_get_first(); o != nullptr; o = ip_static_otdb_get_next(o))
            if (strncmp(o->name, name, IP_STATIC_DEP_NAME_MAX) == 0)
                return o;
        return nullptr;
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
    static uint32_t counter(uint32_t index)
    {
        ship_slot_t *slots = ip_static_ship_hdls[IP_STATIC_SHIP_GROUP_ERRORS];
        return slots != nullptr ? slots[index].value : 0;
    }
    void advance(uint64_t ns) { pump->advance(ns); }
    // The connection drops and cannot come back until `allow_bind()`.
    void lose_connection()
    {
        fail("objtrack", "bind", sr_fault_face::ALWAYS, SR_ERR_INJECTED);
        fx.call([&] { ot().restart(); });
        pump->run_until_idle();
    }
    void allow_bind() { fail("objtrack", "bind", 0, 0); }
    std::vector<std::string> registered()
    {
        std::vector<std::string> out;
        fx.call([&] {
            for (const sr_ot_client_row &c : ot().clients().clients)
                out.insert(out.end(), c.objects.begin(), c.objects.end());
        });
        return out;
    }
};

const std::string text(const ip_static_addr_td &a)
{
    return route_fixture::text(a);
}

TEST_F(TrackScenario, UpInstallsAndDownSelectsTheBackup)
{
    start();
    ASSERT_TRUE(ip_static_ot_connected());
    connected(NET_A, 5);
    connected(NET_B, 6);
    // Not defined yet: the registration answers down.
    EXPECT_EQ(tracked(P1, NH_A, 1, "t1"), 0u);
    route(P1, NH_B, 5);
    ASSERT_NE(object("t1"), nullptr);
    EXPECT_TRUE(object("t1")->test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_DOWN);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_B)});

    define("t1", SR_OT_STATE_UP);
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});
    EXPECT_EQ(rows().size(), 1u) << "the backup leaves with the better path's flush";

    // Up after up, and down after down, change nothing.
    ip_static_path_td *p = path(P1, 1);
    uint32_t version = p->version;
    report("t1", 1);
    EXPECT_EQ(p->version, version);
    EXPECT_FALSE(ip_static_topology_is_path_add_in_buffer(p));

    set_state(SR_OT_STATE_DOWN, {"t1"});
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_B)});
    EXPECT_EQ(object("t1")->last_state, 2u);
    EXPECT_NE(object("t1")->last_time, 0u);
    version = path(P1, 5)->version;
    report("t1", 2);
    EXPECT_EQ(path(P1, 5)->version, version);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_B)});
}

// Two routes, each with two paths that follow one object at distance 1 and
// a backup at 5 that follows nothing. Whichever of the object's paths the
// down walk meets last, each route's backup goes in once the route's own
// tracked paths are out, whatever value the down report carried.
TEST_F(TrackScenario, DownInstallsEveryRoutesBackupWhateverTheValue)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    connected(NET_C, 7);
    struct value_case {
        uint32_t down;
        const char *object;
        ip_static_addr_td prefixes[2];
    } cases[] = {
        {2, "d2", {addr("2001:db8:21::", "10.21.0.0"), addr("2001:db8:22::", "10.22.0.0")}},
        {0, "d0", {addr("2001:db8:1::", "10.1.0.0"), addr("2001:db8:2::", "10.2.0.0")}},
        {7, "d7", {addr("2001:db8:71::", "10.71.0.0"), addr("2001:db8:72::", "10.72.0.0")}},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE("down value " + std::to_string(c.down));
        define(c.object, SR_OT_STATE_UP);
        for (const ip_static_addr_td &prefix : c.prefixes) {
            tracked(prefix, NH_A, 1, c.object);
            tracked(prefix, NH_B, 1, c.object);
            route(prefix, NH_C, 5);
            ASSERT_EQ(selected(prefix).size(), 2u);
        }
        report(c.object, c.down);
        for (const ip_static_addr_td &prefix : c.prefixes)
            EXPECT_EQ(selected(prefix), std::vector<std::string>{text(NH_C)}) << text(prefix);
        EXPECT_FALSE(object(c.object)->test_flag(IP_STATIC_DEP_LAST_WITHDRAW));

        report(c.object, 1);
        for (const ip_static_addr_td &prefix : c.prefixes)
            EXPECT_EQ(selected(prefix).size(), 2u) << text(prefix);
    }
}

TEST_F(TrackScenario, ConnectionLossKeepsStatesForFiveSeconds)
{
    start();
    connected(NET_A, 5);
    connected(NET_B, 6);
    define("t1", SR_OT_STATE_UP);
    tracked(P1, NH_A, 1, "t1");
    route(P1, NH_B, 5);
    ASSERT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});

    // Back at once: nothing changes, and the start of day registers anew.
    fx.call([&] { ot().restart(); });
    pump->run_until_idle();
    EXPECT_TRUE(ip_static_ot_connected());
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});
    EXPECT_EQ(registered(), std::vector<std::string>{"t1"});

    // Away: stale, still registered in our books, still up for 5 s.
    lose_connection();
    EXPECT_FALSE(ip_static_ot_connected());
    EXPECT_TRUE(object("t1")->test_flag(IP_STATIC_DEP_STALE));
    EXPECT_TRUE(object("t1")->test_flag(IP_STATIC_DEP_REGISTERED));
    advance(4 * SEC);
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});

    // A path made meanwhile cannot register: index 57, counter 70.
    uint32_t before = counter(IP_STATIC_ERRCNT_OT_CONNECTION);
    EXPECT_EQ(tracked(P2, NH_A, 1, "t2"), IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OT));
    EXPECT_EQ(counter(IP_STATIC_ERRCNT_OT_CONNECTION), before + 1);

    // Past 5 s: every object unknown, its paths withdrawn.
    advance(1 * SEC);
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_UNKNOWN);
    EXPECT_FALSE(object("t1")->test_flag(IP_STATIC_DEP_STALE));
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_B)});

    // The service back: the retry binds, everything registers with its state.
    define("t2", SR_OT_STATE_UP);
    allow_bind();
    advance(60 * SEC);
    EXPECT_TRUE(ip_static_ot_connected());
    EXPECT_EQ(registered(), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(object("t1")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(object("t2")->state, (uint32_t)IP_STATIC_DEP_STATE_UP);
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});
    EXPECT_EQ(selected(P2), std::vector<std::string>{text(NH_A)});
}

TEST_F(TrackScenario, FailedRegistrationIsRetriedByTheNextBatch)
{
    start();
    connected(NET_A, 5);
    define("t1", SR_OT_STATE_UP);
    fail("objtrack", "register", 1, SR_ERR_INJECTED);
    EXPECT_EQ(tracked(P1, NH_A, 1, "t1"), 0u) << "the batch succeeds whatever one registration gave";
    EXPECT_FALSE(object("t1")->test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_TRUE(selected(P1).empty());

    tracked(P2, NH_A, 1, "t2");
    EXPECT_TRUE(object("t1")->test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_EQ(selected(P1), std::vector<std::string>{text(NH_A)});
}

// Trace records with these message numbers written after `from`, in order,
// with their first slot.
std::vector<std::pair<uint32_t, uint64_t>> traces_since(uint64_t from, std::initializer_list<uint32_t> numbers)
{
    std::map<uint64_t, uint32_t> by_id;
    for (uint32_t n : numbers)
        by_id[ip_static_trace_catalogue_find(n)->id] = n;
    struct walk {
        uint64_t from;
        const std::map<uint64_t, uint32_t> *ids;
        std::vector<std::pair<uint32_t, uint64_t>> out;
    } seen{from, &by_id, {}};
    tlog_reader_t *r = nullptr;
    if (tlog_reader_open((std::string("static/") + IP_STATIC_AFI_NAME).c_str(), &r) != 0)
        return {};
    (void)tlog_reader_walk(
        r,
        [](const tlog_record_t *rec, void *ctx) {
            auto *w = static_cast<walk *>(ctx);
            auto it = w->ids->find(rec->id);
            if (rec->seq > w->from && it != w->ids->end())
                w->out.emplace_back(it->second, rec->slots[0]);
            return 0;
        },
        &seen, nullptr);
    tlog_reader_close(r);
    return seen.out;
}

TEST_F(TrackScenario, StartOfDayWithoutObjectsTracesIndex58)
{
    start();
    fx.call([&] { (void)ot().start_of_day(); });
    pump->run_until_idle();
    auto seen = traces_since(0, {IP_STATIC_TRC_OT_IP_STATIC_OT_EVENT_CALLBACK_ERROR});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().second, (uint64_t)IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OTDB));
    EXPECT_TRUE(registered().empty());
}

// The record of a name as a reader gets it.
struct object_record {
    IP_STATIC_BD(otdb_bd) rec{};
    ekkono rc = 0;
    explicit object_record(const char *name)
    {
        kestore_dpx_req_t req{};
        req.keys.count = IP_STATIC_OPER_KEY_VRF + 1;
        req.keys.value[IP_STATIC_OPER_KEY_VRF].type = KESTORE_VALUE_TEXT;
        req.keys.value[IP_STATIC_OPER_KEY_VRF].text = name;
        kestore_item_t item{};
        rc = ip_static_otdb_dpx_get(&item, &req);
        if (rc == 0) {
            EXPECT_EQ(bag_decode(item.data, item.length, &rec, IP_STATIC_BD(otdb_bd_bag_getfn)()), 0u);
        }
        free(item.data);
    }
    ~object_record() { bag_free_indirections(&rec, IP_STATIC_BD(otdb_bd_bag_getfn)()); }
};

TEST_F(TrackScenario, NamesAreCutAt32AndServedAsRecords)
{
    start();
    connected(NET_A, 5);
    const std::string name32(32, 'o');
    tracked(P1, NH_A, 1, (name32 + "-one").c_str());
    tracked(P2, NH_A, 1, (name32 + "-two").c_str());
    ASSERT_NE(object(name32.c_str()), nullptr);
    EXPECT_EQ(strlen(object(name32.c_str())->name), 32u);
    EXPECT_EQ(object(name32.c_str())->ref_count, 2u) << "both names share one record";
    EXPECT_EQ(registered(), std::vector<std::string>{name32});

    define(name32.c_str(), SR_OT_STATE_UP);
    {
        object_record r(name32.c_str());
        ASSERT_EQ(r.rc, 0u);
        EXPECT_EQ(r.rec.state, 2u) << "OBJECT_STATE_UP";
        EXPECT_EQ(r.rec.last_ot_state, 2u);
        EXPECT_NE(r.rec.last_ot_time, 0u);
        ASSERT_EQ(r.rec.paths.paths_len, 2u);
        EXPECT_STREQ(r.rec.paths.paths_val[0].vrf_name, "default");
        EXPECT_EQ(r.rec.paths.paths_val[0].prefix_len, PLEN);
    }
    report(name32.c_str(), 5);
    {
        object_record r(name32.c_str());
        EXPECT_EQ(r.rec.state, 0u) << "a value outside 0 to 2 shows unknown";
        EXPECT_EQ(r.rec.last_ot_state, 0u);
    }
    EXPECT_EQ(object_record("no-such-object").rc, IP_STATIC_ERR(IP_STATIC_ERR_ROW_NO_OTDB));
}

}  // namespace
