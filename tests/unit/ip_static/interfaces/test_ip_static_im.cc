// Interface-manager client against the interface manager of platformd in a
// thread of the test: the notifications it queues, the address differences
// it computes for a notification, and a registry removal for an interface
// the process has no record of.
//
// The queued notifications and the registrations sent are observed through
// recorders put in the client's seams.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "adrp_al.h"
#include "im/im_service.h"
#include "imc.h"
#include "ip_static_im.h"
#include "ip_static_notif_utils.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "route_fixture.h"
#include "sr_clock.h"

using namespace route_fixture;

namespace {
// What is kept of a queued request. The address lists are reduced to whether they were given,
// because the recorder frees them right away.
struct Queued {
    std::string name;
    uint32_t tableid;
    uint32_t event;
    bool prev, curr;
};
std::vector<Queued> g_queued;
std::vector<std::string> g_sent;  // "<kind>:<name>[/state]" per entry sent
}  // namespace

namespace {

ekkono attr_register_recorded(imc_conn_ctx_t *ctx, uint32_t count, imc_attr_reg_req_t *request, uint32_t kind,
                              ekkono *status)
{
    // Notes every entry and then passes the request on to the real function, so the interface
    // manager still receives it and answers. An entry without name is written as "*", and one that
    // asks for a single attribute gets "/state".
    for (uint32_t n = 0; n < count; n++) {
        const imc_attr_reg_entry_t &e = request->entries[n];
        g_sent.push_back(std::to_string(kind) + ":" + (e.ifname != nullptr ? e.ifname : "*") +
                         (e.attr_count == 1 ? "/state" : ""));
    }
    return imc_attr_register(ctx, count, request, kind, status);
}

// Records what the pass would handle; the lists are freed as the handling would.
ekkono notify_update_recorded(ip_static_if_notify_req_td *p)
{
    g_queued.push_back({p->ifname, p->tableid, p->event, p->prev_addr != nullptr, p->curr_addr != nullptr});
    // With change type 2 the lists are left alone: the table event that fetched such a list frees
    // it after the handler returns, and freeing it here as well would be a double free.
    if (p->change_type != 2) {
        adrp_al_c_free(static_cast<adrp_al_t *>(p->prev_addr));
        adrp_al_c_free(static_cast<adrp_al_t *>(p->curr_addr));
    }
    return 0;
}

// The recorders stand in the client's seams from the start.
[[maybe_unused]] const bool g_recorders_set = (ip_static_im_attr_register_fn = attr_register_recorded,
                                               ip_static_req_handlers.if_notify_update = notify_update_recorded, true);

}  // namespace

namespace {

// Nanoseconds in a second, the unit of the virtual clock.
constexpr uint64_t SEC = 1000000000ull;
const bool V4 = IP_STATIC_AFI == 1;

struct ImTest : ::testing::Test, Process {
    sr_platformd_fixture fx;
    std::unique_ptr<sr_loop_pump> pump;

    void SetUp() override
    {
        sr_clock_use_virtual(1000 * SEC);
        g_queued.clear();
        g_sent.clear();
    }
    void TearDown() override
    {
        // The connection state is a global that connect() waits on, so it is brought down before
        // the process stops; otherwise the next test could take itself for connected.
        ip_static_im_notify_handler(nullptr, EVENT_CONN_DOWN, nullptr);
        stop();
    }
    void connect(uint32_t protocol)
    {
        // The process comes first because the pump drives its event loop, and the loop has to turn
        // for the connection to come up.
        start(protocol);
        pump = std::make_unique<sr_loop_pump>(evm);
        ASSERT_EQ(ip_static_im_init(), 0u);
        ASSERT_TRUE(pump->run_until([] { return ip_static_im_connected == 1; }));
        // Lets the traffic that follows the connect settle, so that a test starts with nothing
        // under way.
        pump->run_until_idle();
    }
    // The service belongs to the server's thread, so the helpers call it inside fx.get(), which
    // runs the lambda there and hands back the result.
    im_service &im() { return *fx.server().service<im_service>(); }
    uint32_t create(const char *name, uint16_t iftype = 0)
    {
        uint32_t ifh = 0;
        EXPECT_EQ(fx.get([&] { return im().create(name, iftype, IMC_NODE_NONE, &ifh); }), 0u);
        return ifh;
    }
    void add(const char *name, const char *v6, const char *v4, uint8_t len)
    {
        sr_im_addr x;
        ip_static_addr_td a = addr(v6, v4);
        memcpy(x.addr, a.bytes, IP_STATIC_ADDR_LEN);
        x.prefix_len = len;
        // Just the IPv4 build tells a primary address from the others; in the IPv6 build the flag
        // stays clear.
        x.flags = V4 ? ADRP_AL_ADDR_PRIMARY : 0;
        EXPECT_EQ(fx.get([&] { return im().addr_add(name, IP_STATIC_AFI, x); }), 0u);
    }
};

TEST_F(ImTest, NotificationsBecomeOneRequestPerInterfaceAndTable)
{
    connect(IP_STATIC_PROTO_CONNECTED);
    uint32_t ifh = create("Gi0");
    create("Tu0", 206);  // a type the process ignores
    add("Gi0", "2001:db8::1", "10.0.0.1", 24);
    add("Tu0", "2001:db9::1", "10.9.0.1", 24);
    pump->run_until_idle();
    const uint32_t dflt = V4 ? vtr_c_tbl_id_ipv4_ucast_dflt() : vtr_c_tbl_id_ipv6_ucast_dflt();
    // The create (state only), then the address: a create for the table.
    ASSERT_EQ(g_queued.size(), 2u);
    // The event codes checked in this test are 1 for a create, 2 for a change of state alone and 3
    // for a delete. Tu0 adds no entry, which keeps the count at 2.
    EXPECT_EQ(g_queued[0].event, 2u);
    EXPECT_EQ(g_queued[1].name, "Gi0");
    EXPECT_EQ(g_queued[1].tableid, dflt);
    EXPECT_EQ(g_queued[1].event, 1u);
    EXPECT_TRUE(g_queued[1].curr);

    // Bound to another table: out of the old one, then into the new one.
    g_queued.clear();
    uint32_t red = 0;
    // Runs on the server's thread, in the order the registry needs: the VRF, its table, then the
    // binding. red is filled in through the reference before get() returns, so reading it
    // afterwards is in order.
    ASSERT_EQ(fx.get([&] {
        auto *reg = fx.server().service<registry_service>();
        reg->vrf_define("red", nullptr);
        ekkono rc = reg->table_define("red", "default", IP_STATIC_AFI, 1, &red);
        return rc != 0 ? rc : reg->intf_bind(ifh, red, "Gi0");
    }),
              0u);
    pump->run_until_idle();
    ASSERT_EQ(g_queued.size(), 2u);
    // The move is split by table: the old table gets a delete with the previous addresses and no
    // current ones, the new table a create without previous ones.
    EXPECT_EQ(g_queued[0].tableid, dflt);
    EXPECT_EQ(g_queued[0].event, 3u);
    EXPECT_TRUE(g_queued[0].prev);
    EXPECT_FALSE(g_queued[0].curr);
    EXPECT_EQ(g_queued[1].tableid, red);
    EXPECT_EQ(g_queued[1].event, 1u);
    EXPECT_FALSE(g_queued[1].prev);

    // Deleted: its last addresses as the old ones.
    g_queued.clear();
    EXPECT_EQ(fx.get([&] { return im().remove("Gi0"); }), 0u);
    pump->run_until_idle();
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].event, 3u);
    EXPECT_TRUE(g_queued[0].prev);
}

// A registry removal for an interface without record asks the interface
// manager for the addresses; the list goes once the removal is handled.
TEST_F(ImTest, ARemovalForAnInterfaceWithoutRecordFreesTheListItAskedFor)
{
    connect(IP_STATIC_PROTO_CONNECTED);
    uint32_t ifh = create("Gi0");
    add("Gi0", "2001:db8::1", "10.0.0.1", 24);
    pump->run_until_idle();
    g_queued.clear();
    // Change 2 unbinds the interface from table 5. There is no record to take the addresses from,
    // so the previous list in the request comes from the interface manager.
    EXPECT_EQ(ip_static_process_if_table_event(IP_STATIC_AFI, ifh, table_id(5), 1, 2), 0u);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_TRUE(g_queued[0].prev);
    // The leak check at exit finds the list if it stayed.
}

TEST_F(ImTest, RegistrationsLeaveInTheOrderTheyWereMade)
{
    // Not connected yet: nothing is asked for.
    start(IP_STATIC_PROTO_STATIC);
    EXPECT_EQ(ip_static_interface_table_register(IP_STATIC_AFI, "Gi0", 0, 0, 1, 1), 0u);
    EXPECT_EQ(ip_static_req_queue_count(), 0u);
    stop();

    connect(IP_STATIC_PROTO_STATIC);
    EXPECT_TRUE(g_sent.empty());  // a static process names its interfaces one by one
    EXPECT_EQ(ip_static_interface_table_register(IP_STATIC_AFI, "Gi0", 0, 0, 1, 1), 0u);
    EXPECT_EQ(ip_static_req_queue_count(), 1u);

    // The last field chooses the direction: 0 unregisters, 1 registers.
    ip_static_intf_reg_req_td un{"Gi0", IP_STATIC_AFI, 0};
    ip_static_intf_reg_req_td gi1{"Gi1", IP_STATIC_AFI, 1};
    ip_static_intf_reg_req_td null0{"Null0", IP_STATIC_AFI, 1};
    ASSERT_EQ(ip_static_interface_register(&un), 0u);
    // Requests of one direction are collected, so the unregistration is held back until one of the
    // other direction or the end of the batch pushes it out.
    EXPECT_TRUE(g_sent.empty());
    // A registration sends the waiting unregistration first.
    ASSERT_EQ(ip_static_interface_register(&gi1), 0u);
    ASSERT_EQ(ip_static_interface_register(&null0), 0u);
    // Gi1 and Null0 go in the same direction, so they share a batch that is still waiting; so far
    // just the earlier unregistration has left.
    EXPECT_EQ(g_sent, (std::vector<std::string>{"50:Gi0"}));
    (void)ip_static_interface_reg_batch_finish();
    // Kind 50 is the unregistration and 49 the registration. For Null0 one attribute is asked for
    // instead of the full set.
    EXPECT_EQ(g_sent, (std::vector<std::string>{"50:Gi0", "49:Gi1", "49:Null0/state"}));
}

// --- Address differences ---------------------------------------------------------

adrp_al_t *list(std::initializer_list<std::tuple<const char *, const char *, uint8_t, uint32_t, uint32_t>> addrs,
                bool primary_first = true)
{
    // Built on the heap because the caller releases it with adrp_al_c_free.
    auto *l = static_cast<adrp_al_t *>(calloc(1, sizeof(adrp_al_t)));
    l->af = V4 ? AF_INET : AF_INET6;
    bool first = true;
    for (auto &[v6, v4, len, tag, flags] : addrs) {
        ip_static_addr_td a = addr(v6, v4);
        // In the IPv4 build the first address fills the primary slot and is neither chained nor
        // counted, so two addresses give a count of 1, against 2 in the IPv6 build. With
        // primary_first false the first one is chained like the rest, giving a list without
        // primary.
        if (V4 && first && primary_first) {
            memcpy(l->primary.addr, a.bytes, IP_STATIC_ADDR_LEN);
            l->primary.prefix_len = len;
            l->primary.tag = tag;
            l->primary.flags = ADRP_AL_ADDR_PRIMARY | flags;
            l->flags = ADRP_AL_HAS_PRIMARY;
            first = false;
            continue;
        }
        first = false;
        auto *e = static_cast<adrp_al_entry_t *>(calloc(1, sizeof(adrp_al_entry_t)));
        memcpy(e->addr, a.bytes, IP_STATIC_ADDR_LEN);
        e->prefix_len = len;
        e->tag = tag;
        e->flags = flags;
        // Appended at the tail, so the list keeps the order in which the test wrote the addresses.
        if (l->tail != nullptr)
            l->tail->next = e;
        else
            l->head = e;
        l->tail = e;
        l->count++;
    }
    return l;
}

std::string changes(const notif_if_record_t &r)
{
    // Every change ends in a space, also the last one, which is why the expected strings do too.
    std::string s;
    for (const notif_addr_t *a = r.addr_head; a != nullptr; a = a->next)
        s += (a->change == 1 ? "+" : "-") + text(a->addr) + " ";
    return s;
}

void free_changes(notif_if_record_t &r)
{
    while (r.addr_head != nullptr) {
        // The next pointer is read before its node is freed; the head ends up null.
        notif_addr_t *next = r.addr_head->next;
        free(r.addr_head);
        r.addr_head = next;
    }
}

// A changed tag counts as a removal followed by an addition of the same address, and an inactive
// address as absent. The IPv4 build reports the primary apart from the list of changes, while the
// IPv6 build has every address in the list.
TEST(ImAddrDiff, ChangesOfAddressesAndOfThePrimary)
{
    Process p;
    p.start(IP_STATIC_PROTO_CONNECTED);
    const uint32_t IN = ADRP_AL_ADDR_INACTIVE;
    // The expected primary_change is 1 for a new primary, 2 for one that went, 3 for a changed one
    // and 0 for none. In attr4, bit 0x1 marks the primary and 0x2 the other addresses, so a new
    // interface with two addresses gives 0x3. In attr6, 0x4 means changed and 0x8 that addresses
    // exist but are the same.
    struct Case {
        const char *what;
        adrp_al_t *prev, *curr;
        uint32_t primary_change;  // IPv4
        std::string v4, v6;       // the changed addresses of each build
        uint8_t attr4, attr6;
    } cases[] = {
        {"new interface", nullptr, list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 2, 0}}),
         1, "+10.9.0.1 ", "+2001:db8::1 +2001:db9::1 ", 0x3, 0x4},
        {"same addresses", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}}), list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}}),
         0, "", "", 0x0, 0x8},
        {"primary tag", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}}), list({{"2001:db8::1", "10.0.0.1", 24, 5, 0}}), 3,
         "", "-2001:db8::1 +2001:db8::1 ", 0x1, 0x4},
        {"secondary tag", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 2, 0}}),
         list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 3, 0}}), 0,
         "-10.9.0.1 +10.9.0.1 ", "-2001:db9::1 +2001:db9::1 ", 0x2, 0x4},
        {"state only: no address attribute", nullptr, nullptr, 0, "", "", 0x0, 0x0},
        {"primary gone", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 2, 0}}),
         list({{"2001:db9::1", "10.9.0.1", 24, 2, 0}}, false), 2, "", "-2001:db8::1 ", 0x1, 0x4},
        {"secondary swapped",
         list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 2, 0}}),
         list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:dba::1", "10.10.0.1", 24, 2, 0}}), 0,
         "-10.9.0.1 +10.10.0.1 ", "-2001:db9::1 +2001:dba::1 ", 0x2, 0x4},
        {"inactive ignored", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}}),
         list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:dbb::1", "10.11.0.1", 24, 1, IN}}), 0, "", "", 0x0,
         0x8},
        {"removal", list({{"2001:db8::1", "10.0.0.1", 24, 1, 0}, {"2001:db9::1", "10.9.0.1", 24, 2, 0}}), nullptr, 2,
         "-10.9.0.1 ", "-2001:db8::1 -2001:db9::1 ", 0x3, 0x4},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        notif_if_record_t r{};
        r.change_type = 1;
        ip_static_process_addr_attr_info(IP_STATIC_AFI, c.prev, c.curr, &r);
        EXPECT_EQ(changes(r), V4 ? c.v4 : c.v6);
        EXPECT_EQ(r.attr, V4 ? c.attr4 : c.attr6);
        // The IPv6 build keeps no primary, so the field has no expected value there.
        if (V4) {
            EXPECT_EQ(r.primary_change, c.primary_change);
        }
        // The differences are nodes of their own, separate from the two lists, so all three are
        // released.
        free_changes(r);
        adrp_al_c_free(c.prev);
        adrp_al_c_free(c.curr);
    }
}

}  // namespace
