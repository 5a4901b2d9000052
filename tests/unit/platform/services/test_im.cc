// The interface manager and its client library, through a platformd running
// in a thread of the test: a process binds with the event-connection
// pattern, registers, and sees interface changes as bulk notifications.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adrp_al.h"
#include "imc.h"
#include "im/im_service.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "registry/registry_service.h"
#include "sr_clock.h"
#include "vtr.h"

namespace {

// Drives the interface manager from both ends and compares what a client hears with expected text.
// A change goes in through the service inside platformd, pump() then runs the test's own event
// manager until it is idle, and the client's callback turns each record it is given into one line.
// The test takes those lines and compares them whole, so the wording built here is part of every
// such expectation. The client binds and registers in its open handler, so a reconnect repeats the
// whole sequence without help from the test. Queries and the handle file are checked directly,
// without the callback.
const uint16_t k_v6_attrs[] = {IMC_ATTR_ADDRESSES, IMC_ATTR_STATE};
const uint16_t k_state_attr[] = {IMC_ATTR_STATE};
const uint32_t k_v4_dflt = VTR_TBL_ID(VTR_AFI_IPV4, VTR_SAFI_UCAST, 0);
const uint32_t k_v6_dflt = VTR_TBL_ID(VTR_AFI_IPV6, VTR_SAFI_UCAST, 0);

// Gives no 0x prefix, so the handle 0x100 appears as "100" in the expected lines.
std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return buf;
}

// "table: addr/len[ tag T][ inactive]; ..." of a TLV, "-" for none.
std::string list_text(const void *tlv, uint32_t len, int af)
{
    // The pointer stays null when the TLV decodes well but holds no list. That is why a failed
    // decode and an absent list give different texts.
    adrp_al_t *list = nullptr;
    ekkono rc = adrp_al_c_tlv2addr(tlv, len, af, &list);
    if (rc != 0)
        return "decode failed";
    if (list == nullptr)
        return "-";
    std::string out = hex(list->tableid) + ":";
    // Appends one address with a leading blank, so entries need no separator of their own. A zero
    // tag and an active address add nothing: a /64 with tag 7 gives " 2001:db8::1/64 tag 7", and
    // without the tag it ends at "/64".
    auto add = [&](const adrp_al_entry_t &e, const char *what) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(af, e.addr, text, sizeof(text));
        out += std::string(" ") + what + text + "/" + std::to_string(e.prefix_len);
        if (e.tag != 0)
            out += " tag " + std::to_string(e.tag);
        if (e.flags & ADRP_AL_ADDR_INACTIVE)
            out += " inactive";
    };
    // The primary is held beside the linked list, not in it. The walk below would miss it, and the
    // flag says whether the field is filled.
    if (list->flags & ADRP_AL_HAS_PRIMARY)
        add(list->primary, "p ");
    for (const adrp_al_entry_t *e = list->head; e != nullptr; e = e->next)
        add(*e, "");
    // The decoded list belongs to this function. Freeing it here is possible because the text is
    // already copied into the string.
    adrp_al_c_free(list);
    return out;
}

// A colon in the text selects IPv6, anything else is read as IPv4. The result of the conversion is
// not checked, so callers must pass a well-formed literal. An IPv4 address fills only the first
// four bytes of the field.
sr_im_addr addr(const char *text, uint8_t len, uint32_t flags = 0, uint32_t tag = 0)
{
    sr_im_addr a;
    inet_pton(strchr(text, ':') != nullptr ? AF_INET6 : AF_INET, text, a.addr);
    a.prefix_len = len;
    a.flags = flags;
    a.tag = tag;
    return a;
}

// A process of the interface manager: it binds through an event connection
// and, from its open handler, names its callback and registers.
struct im_process {
    // Must be set before start(), which creates the connection on this manager.
    event_manager_t *evm;
    event_conn_t *conn = nullptr;
    // Filled by the bind in the open handler and handed to the unbind when the connection goes
    // down, so it changes across a reconnect.
    imc_conn_ctx_t *ctx = nullptr;
    uint32_t cb = 0;
    int opens = 0;
    int downs = 0;
    // The entries hold bare pointers to their attribute arrays and filters. These must outlive the
    // process, because a reopened connection registers the same entries again.
    std::vector<imc_attr_reg_entry_t> entries;  // registered by the open handler
    uint32_t kind = IMC_REG_WILDCARD;
    int callbacks_before = 0;  // callbacks named before the one registered, which never hear anything
    std::vector<uint32_t> bulk_sizes;
    std::vector<std::string> records;  // one line per record

    // Turns the records into text while the callback runs, so nothing kept afterwards points into
    // the bulk. The count bounds the walk, and imc_notif_next finds where the following record
    // begins. The size is kept as well, so that a test can tell one bulk of two records from two
    // bulks of one.
    static void on_bulk(void *cookie, const imc_bulk_notif_t *bulk)
    {
        auto *p = static_cast<im_process *>(cookie);
        p->bulk_sizes.push_back(bulk->count);
        const imc_notif_record_t *r = bulk->records;
        for (uint32_t n = 0; n < bulk->count; n++, r = imc_notif_next(r))
            p->records.push_back(describe(*r));
    }
    static std::string describe(const imc_notif_record_t &r)
    {
        // The event value is the index, so the order has to match the constants: 0 delete, 1
        // create, 2 update.
        static const char *events[] = {"delete", "create", "update"};
        std::string s = std::string(events[r.event]) + " " + r.ifname + " " + hex(r.ifhandle);
        for (uint16_t a = 0; a < r.attr_count; a++) {
            const imc_notif_attr_t &at = r.attrs[a];
            if (at.attr == IMC_ATTR_STATE) {
                s += std::string(" | state ") + im_state_reverse_lookup(at.state, nullptr);
            } else {
                // Whatever is not a state is taken as an address list. The address capability
                // decides its family, and with it how both TLVs are decoded.
                int af = at.caps == IMC_CAPS_IPV4_ADDR ? AF_INET : AF_INET6;
                s += std::string(af == AF_INET ? " | v4 new " : " | v6 new ") +
                     list_text(at.new_tlv, at.new_len, af) + " old " + list_text(at.old_tlv, at.old_len, af);
            }
        }
        return s;
    }
    // Runs at each open, the first and those after a loss. The order matters: the bind yields the
    // context, naming a callback needs the context, and registering needs the callback handle. The
    // descriptor returned is the one the event connection goes on to watch, and -1 reports that
    // the open failed.
    static int open_handler(void *cookie)
    {
        auto *p = static_cast<im_process *>(cookie);
        p->opens++;
        imc_server_params_t params = {-1, 12};
        if (imc_control_server_bind(&params, IMC_BIND_NOTIFY, &p->ctx) != 0)
            return -1;
        imc_callback_spec_t spec = {};
        snprintf(spec.name, sizeof(spec.name), "im_test");
        // Comes back as the first argument of on_bulk, which is how a static function finds its
        // process.
        spec.cookie = p;
        spec.callback = on_bulk;
        int fd = -1;
        // Naming these first gives the real callback a later handle. A notification delivered to
        // the first callback instead of the registered one then fails the test.
        for (int n = 0; n < p->callbacks_before; n++) {
            imc_callback_spec_t silent = spec;
            silent.callback = [](void *, const imc_bulk_notif_t *) { ADD_FAILURE() << "a silent callback heard"; };
            uint32_t unused = 0;
            if (imc_specify_callback(p->ctx, &silent, 4, &unused) != 0)
                return -1;
        }
        if (imc_conn_ctx_to_connid(p->ctx, 0, &fd) != 0 || imc_specify_callback(p->ctx, &spec, 4, &p->cb) != 0)
            return -1;
        // With no entries the process binds and names its callback but registers nothing. Tests
        // that register by hand or only query depend on this.
        if (!p->entries.empty()) {
            // One result slot is needed for each entry of the request.
            std::vector<ekkono> results(p->entries.size());
            imc_attr_reg_req_t req = {p->cb, p->entries.data(), results.data()};
            imc_attr_register(p->ctx, (uint32_t)p->entries.size(), &req, p->kind, nullptr);
        }
        return fd;
    }
    // Gives up the binding of the lost connection, so the next open starts with a new one. The
    // entries and the records already heard stay.
    static void notify_handler(event_conn_t *, int, void *cookie)
    {
        auto *p = static_cast<im_process *>(cookie);
        p->downs++;
        imc_control_server_unbind(&p->ctx, 0);
    }
    // Sets the down handler and the retry interval before opening, so they are in place for the
    // first connection. Running the manager until idle lets the open finish and the records of the
    // initial registration arrive, so a caller can take them straight afterwards. A failed
    // assertion here leaves only this function, not the test that called it.
    void start()
    {
        ASSERT_EQ(event_conn_create(&conn, evm, open_handler, this, 0), 0);
        event_conn_notify(conn, EVENT_CONN_MASK_DOWN, notify_handler);
        event_conn_setretry(conn, 1200, 0);
        ASSERT_EQ(event_conn_open(conn), 0);
        event_run_until_idle(evm, nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
    }
    // Hands over the lines and leaves the store empty, so each check sees only what arrived since
    // the one before. The bulk sizes are not reset.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(records);
        return out;
    }
};

// Builds an entry for any interface type and any node, delivered in bulk. A null name suits a
// wildcard, or an entry whose handle the caller fills in afterwards. The attribute array is
// referenced, not copied, and n must be its length.
imc_attr_reg_entry_t entry(const char *name, uint16_t caps_a, uint16_t caps_b, const uint16_t *attrs, uint32_t n)
{
    imc_attr_reg_entry_t e = {};
    e.ifname = name;
    e.iftype = IMC_IFTYPE_ANY;
    e.node = IMC_NODE_ANY;
    e.flags = IMC_REG_FLAG_BULK;
    e.caps_a = caps_a;
    e.caps_b = caps_b;
    e.attr_count = n;
    e.attrs = attrs;
    return e;
}

// Lives at namespace scope because entries keep a pointer to it.
const imc_filter_t k_all_nodes = {IMC_FILTER_NODE_CLASS, 0};

imc_attr_reg_entry_t wildcard_v6()
{
    imc_attr_reg_entry_t e = entry(nullptr, IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, k_v6_attrs, 2);
    e.filters = &k_all_nodes;
    e.filter_count = 1;
    return e;
}

struct ImTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    im_process proc;

    void SetUp() override
    {
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
        // Comes before any test decodes an address list with list_text.
        ASSERT_EQ(adrp_al_c_init(evm), 0u);
        proc.evm = evm;
    }
    // The connection was created on the manager, so it is destroyed first and the manager last. A
    // test that never starts the process, such as the one for daemon restarts, arrives here with
    // context and connection still null.
    void TearDown() override
    {
        imc_control_server_unbind(&proc.ctx, 0);
        if (proc.conn != nullptr)
            event_conn_destroy(proc.conn);
        event_destroy_manager(evm);
    }
    // Runs only the client side, in the test's thread. Without it, notifications already sent by
    // the daemon stay unread and take() finds nothing new.
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
    // Runs fn on the interface manager inside the daemon. Callers capture locals by reference and
    // read them on the next line, so the call has to be complete when this returns.
    template <class F> void im(F fn)
    {
        fx.with<im_service>(fn);
    }
    // The handle stays 0 if the service does not set it. The failed expectation is recorded, but
    // the test goes on.
    uint32_t create(const std::string &name)
    {
        uint32_t ifh = 0;
        im([&](im_service &s) { EXPECT_EQ(s.create(name, 1, IMC_NODE_NONE, &ifh), 0u); });
        return ifh;
    }
};

TEST_F(ImTest, ABatchReachesAWildcardClientAsOneBulkWithStateAndAddresses)
{
    proc.entries = {wildcard_v6()};
    proc.start();
    std::vector<sr_im_change> batch;
    for (const char *name : {"Gi0", "Gi1"}) {
        sr_im_change c;
        c.op = SR_IM_CHANGE_CREATE;
        c.name = name;
        c.location = IMC_NODE_NONE;
        batch.push_back(c);
        // The change is pushed by copy and then reused, so the name set for the create also serves
        // the address changes that follow.
        c.op = SR_IM_CHANGE_ADDR_ADD;
        c.afi = SR_IM_AFI_IPV6;
        sr_im_addr a = addr("2001:db8::1", 64, 0, 7);
        memcpy(c.addr, a.addr, 16);
        c.prefix_len = 64;
        c.tag = 7;
        batch.push_back(c);
        c.afi = SR_IM_AFI_IPV4;  // not registered for: not reported
        memcpy(c.addr, addr("10.0.0.1", 24).addr, 16);
        c.prefix_len = 24;
        batch.push_back(c);
    }
    im([&](im_service &s) {
        // The service answers per change, here six: a create, an IPv6 and an IPv4 address for each
        // of two interfaces.
        for (const sr_im_apply_result &r : s.apply(batch))
            EXPECT_EQ(r.result, 0u);
    });
    pump();
    // Six changes arrive as one callback with two records. The create and the IPv6 address of an
    // interface are merged into a single record, and the IPv4 address leaves no trace.
    EXPECT_EQ(proc.bulk_sizes, std::vector<uint32_t>{2});
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "create Gi0 100 | state down | v6 new 21000000: 2001:db8::1/64 tag 7 old -",
                               "create Gi1 101 | state down | v6 new 21000000: 2001:db8::1/64 tag 7 old -",
                           }));
}

// Wildcard clients registered for the same attributes hear the same records,
// each under its own callback handle; a client of the other family hears its own.
TEST_F(ImTest, WildcardClientsOfOneFamilyHearTheSameBulkUnderTheirOwnCallbacks)
{
    // These two are not the fixture's, so the test has to unbind and destroy them itself.
    im_process v6b, v4;
    v6b.evm = v4.evm = evm;
    proc.entries = {wildcard_v6()};
    v6b.entries = {wildcard_v6()};
    v6b.callbacks_before = 2;
    // The array only names attributes, addresses and state. The capabilities choose the family, so
    // the same array serves an IPv4 client.
    imc_attr_reg_entry_t e4 = entry(nullptr, IMC_CAPS_IPV4, IMC_CAPS_IPV4_ADDR, k_v6_attrs, 2);
    e4.filters = &k_all_nodes;
    e4.filter_count = 1;
    v4.entries = {e4};
    for (im_process *p : {&proc, &v6b, &v4})
        p->start();
    // Two silent callbacks took the handles 1 and 2, so the registered one is 3.
    ASSERT_EQ(v6b.cb, 3u);
    std::vector<sr_im_change> batch;
    sr_im_change c;
    c.op = SR_IM_CHANGE_CREATE;
    c.name = "Gi0";
    c.location = IMC_NODE_NONE;
    batch.push_back(c);
    c.op = SR_IM_CHANGE_ADDR_ADD;
    c.afi = SR_IM_AFI_IPV6;
    memcpy(c.addr, addr("2001:db8::1", 64).addr, 16);
    c.prefix_len = 64;
    batch.push_back(c);
    c.afi = SR_IM_AFI_IPV4;
    memcpy(c.addr, addr("10.0.0.1", 24).addr, 16);
    c.prefix_len = 24;
    // Marks the address as primary, which is why the IPv4 client's line shows it with "p ".
    c.flags = ADRP_AL_ADDR_PRIMARY;
    batch.push_back(c);
    im([&](im_service &s) {
        for (const sr_im_apply_result &r : s.apply(batch))
            EXPECT_EQ(r.result, 0u);
    });
    pump();
    const std::vector<std::string> v6_heard = {"create Gi0 100 | state down | v6 new 21000000: 2001:db8::1/64 old -"};
    EXPECT_EQ(proc.take(), v6_heard);
    EXPECT_EQ(v6b.take(), v6_heard);
    EXPECT_EQ(v4.take(),
              (std::vector<std::string>{"create Gi0 100 | state down | v4 new 11000000: p 10.0.0.1/24 old -"}));
    // Must happen before TearDown destroys the manager these connections run on, and while the two
    // objects, which are the callback cookies, still exist.
    for (im_process *p : {&v6b, &v4}) {
        imc_control_server_unbind(&p->ctx, 0);
        event_conn_destroy(p->conn);
    }
}

TEST_F(ImTest, ChangesCarryOldAndNewAddressesStateAndTableIds)
{
    uint32_t ifh = create("Gi0");
    // Added before the client starts, so the address can reach it only through the records that
    // answer its registration.
    im([&](im_service &s) { s.addr_add("Gi0", SR_IM_AFI_IPV6, addr("2001:db8::1", 64)); });
    proc.entries = {wildcard_v6()};
    proc.start();
    // Registration is first told what exists.
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "create Gi0 100 | state down | v6 new 21000000: 2001:db8::1/64 old -"}));

    // Only the state changes, so the update carries no address part, although the interface has an
    // address.
    im([&](im_service &s) { s.set_state("Gi0", IMC_STATE_UP); });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{"update Gi0 100 | state up"}));

    // An address change reports the full lists before and after, not the difference, and repeats
    // the current state.
    im([&](im_service &s) { s.addr_add("Gi0", SR_IM_AFI_IPV6, addr("2001:db8:1::1", 64, ADRP_AL_ADDR_INACTIVE)); });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "update Gi0 100 | state up | v6 new 21000000: 2001:db8::1/64 2001:db8:1::1/64 "
                               "inactive old 21000000: 2001:db8::1/64"}));

    // A binding in the registry moves the addresses to the other table.
    uint32_t t2 = 0;
    // The interface manager is not called here. The update comes from the registry's binding
    // alone: the same two addresses move from the old table id to the new one.
    fx.with<registry_service>([&](registry_service &r) {
        ASSERT_EQ(r.table_define("default", "t2", VTR_AFI_IPV6, VTR_SAFI_UCAST, &t2), 0u);
        ASSERT_EQ(r.intf_bind(ifh, t2, "Gi0"), 0u);
    });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "update Gi0 100 | state up | v6 new " + hex(t2) +
                               ": 2001:db8::1/64 2001:db8:1::1/64 inactive old 21000000: 2001:db8::1/64 "
                               "2001:db8:1::1/64 inactive"}));
    // An IPv4 binding changes nothing this client asked for.
    fx.with<registry_service>([&](registry_service &r) { ASSERT_EQ(r.intf_bind(ifh, k_v4_dflt, "Gi0"), 0u); });
    pump();
    EXPECT_TRUE(proc.take().empty());

    im([&](im_service &s) { s.addr_del("Gi0", SR_IM_AFI_IPV6, addr("2001:db8::1", 0).addr, 0); });
    // Both calls precede one pump but stay two records. The removal then reports the state as
    // down, although it was up, with no new list and the remaining address as the old one.
    im([&](im_service &s) { s.remove("Gi0"); });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "update Gi0 100 | state up | v6 new " + hex(t2) + ": 2001:db8:1::1/64 inactive old " +
                                   hex(t2) + ": 2001:db8::1/64 2001:db8:1::1/64 inactive",
                               "delete Gi0 100 | state down | v6 new - old " + hex(t2) + ": 2001:db8:1::1/64 inactive",
                           }));

    // The name keeps its handle, and its binding.
    EXPECT_EQ(create("Gi0"), ifh);
    // Create and address are separate calls here, so they give two records where a batch gives
    // one. The table id in the second shows that the earlier binding still holds, though the
    // interface was removed in between.
    im([&](im_service &s) { s.addr_add("Gi0", SR_IM_AFI_IPV6, addr("2001:db8::2", 64)); });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "create Gi0 100 | state down",
                               "update Gi0 100 | state down | v6 new " + hex(t2) + ": 2001:db8::2/64 old -"}));
}

TEST_F(ImTest, Ipv4ListsKeepThePrimaryApartAndANewPrimaryReplacesIt)
{
    const uint16_t v4_attrs[] = {IMC_ATTR_ADDRESSES, IMC_ATTR_STATE};
    // Names an interface that does not exist yet. The registration waits for it, so the create
    // below is reported.
    proc.entries = {entry("Gi0", IMC_CAPS_IPV4, IMC_CAPS_IPV4_ADDR, v4_attrs, 2)};
    proc.kind = IMC_REG_REGISTER;
    proc.start();
    create("Gi0");
    im([&](im_service &s) {
        s.addr_add("Gi0", SR_IM_AFI_IPV4, addr("10.0.0.1", 24, ADRP_AL_ADDR_PRIMARY, 3));
        s.addr_add("Gi0", SR_IM_AFI_IPV4, addr("10.1.0.1", 24));
        // A second primary takes the place of the first.
        s.addr_add("Gi0", SR_IM_AFI_IPV4, addr("10.2.0.1", 16, ADRP_AL_ADDR_PRIMARY));
    });
    pump();
    std::vector<std::string> seen = proc.take();
    // One create and three address updates.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], "update Gi0 100 | state down | v4 new 11000000: p 10.2.0.1/16 10.1.0.1/24 old 11000000: "
                       "p 10.0.0.1/24 tag 3 10.1.0.1/24");
}

TEST_F(ImTest, PerInterfaceRegistrationGivesAResultPerEntryAndReportsOnlyItsInterfaces)
{
    create("Gi0");
    create("Gi1");
    // Started without entries, so the process has a callback handle but no registration until the
    // test makes its own.
    proc.start();
    const uint16_t bad_attr[] = {99};
    const uint16_t v4_attrs[] = {IMC_ATTR_ADDRESSES, IMC_ATTR_STATE};
    imc_attr_reg_entry_t entries[] = {
        entry("Gi0", IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, k_v6_attrs, 2),
        entry("Null0", 0, 0, k_state_attr, 1),                              // state only; does not exist yet
        entry("Gi1", IMC_CAPS_IPV6, IMC_CAPS_IPV4_ADDR, k_v6_attrs, 2),     // capabilities of no family
        entry("Gi1", IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, bad_attr, 1),       // unknown attribute
        entry("Gi1", 0, 0, v4_attrs, 2),                                     // addresses without a family
        entry(nullptr, IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, k_v6_attrs, 2),   // no name in a per-interface entry
        entry(nullptr, 0, 0, k_state_attr, 1),                              // Gi1 by its handle
    };
    // 0x101 is the handle of Gi1, the second interface created. The nameless entry before it has
    // no handle either, and is refused.
    entries[6].ifhandle = 0x101;
    ekkono results[7];
    imc_attr_reg_req_t req = {proc.cb, entries, results};
    // Starts as a value other than the expected one, so the check fails if the call does not write
    // it.
    ekkono status = 1;
    // The return value tells only that the request was carried out. Refused entries show in their
    // results, and the status equals the result of the first one refused, entry 2.
    ASSERT_EQ(imc_attr_register(proc.ctx, 7, &req, IMC_REG_REGISTER, &status), 0u);
    EXPECT_EQ(status, IMC_ERR_BAD_CAPS);
    const ekkono want[] = {0, 0, IMC_ERR_BAD_CAPS, IMC_ERR_BAD_ATTR, IMC_ERR_BAD_CAPS, IMC_ERR_INVALID_ARG, 0};
    for (int n = 0; n < 7; n++)
        EXPECT_EQ(results[n], want[n]) << "entry " << n;
    pump();
    // Each existing interface is told once. Gi1 is heard through its handle entry, since the three
    // entries that name it are refused, and Null0 has to wait until it exists.
    EXPECT_EQ(proc.take(), (std::vector<std::string>{"create Gi0 100 | state down", "create Gi1 101 | state down"}));

    create("Null0");
    im([&](im_service &s) {
        s.set_state("Gi1", IMC_STATE_UP);
        // Null0 is registered for state only, so this address must not be reported.
        s.addr_add("Null0", SR_IM_AFI_IPV6, addr("2001:db8::1", 64));
    });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{"create Null0 102 | state down", "update Gi1 101 | state up"}));

    // Unregistering: per entry, refused for what was never registered.
    imc_attr_reg_entry_t unreg[] = {entry("Gi0", IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, k_v6_attrs, 2),
                                    entry("Gi1", IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, k_v6_attrs, 2)};
    // The request keeps its callback handle and its result array. Two entries are sent, so only
    // the first two results are new.
    req.entries = unreg;
    ASSERT_EQ(imc_attr_register(proc.ctx, 2, &req, IMC_REG_UNREGISTER, &status), 0u);
    EXPECT_EQ(results[0], 0u);
    // Gi1 was accepted for state alone, through its handle. The IPv6 addresses named here were
    // refused earlier, so there is nothing to unregister.
    EXPECT_EQ(results[1], IMC_ERR_NOT_REGISTERED);
    im([&](im_service &s) { s.set_state("Gi0", IMC_STATE_UP); });
    pump();
    EXPECT_TRUE(proc.take().empty());

    // Registration without a known callback handle is refused by the library.
    req.cb_handle = 77;
    // Here the error is the return value itself, unlike refused entries, where the call returns 0.
    EXPECT_EQ(imc_attr_register(proc.ctx, 1, &req, IMC_REG_REGISTER, &status), IMC_ERR_BAD_CALLBACK);
}

TEST_F(ImTest, QueriesAnswerStateAddressesNamesTypesLocationsAndHandles)
{
    uint32_t ifh = 0;
    im([&](im_service &s) {
        // Type 15 and node 2 are chosen to be recognised again in the type and location queries
        // below.
        ASSERT_EQ(s.create("Gi0/0/0/1", 15, 2, &ifh), 0u);
        s.set_state("Gi0/0/0/1", IMC_STATE_UP);
        s.addr_add("Gi0/0/0/1", SR_IM_AFI_IPV6, addr("2001:db8::1", 64));
    });
    proc.start();

    uint32_t state = 0;
    uint8_t buf[1024];
    imc_query_t q[3] = {};
    q[0] = {ifh, IMC_ATTR_ADDRESSES, IMC_CAPS_IPV6, IMC_CAPS_IPV6_ADDR, buf, sizeof(buf), 0, 0};
    q[1] = {ifh, IMC_ATTR_STATE, 0, 0, &state, sizeof(state), 0, 0};
    // An unknown handle that writes to the same variable as the query before it. The check for UP
    // therefore also needs the failed query to leave the value alone.
    q[2] = {ifh + 50, IMC_ATTR_STATE, 0, 0, &state, sizeof(state), 0, 0};
    ekkono status = 0;
    // One failed query does not fail the call. The others are still answered, and the overall
    // status carries the failure.
    ASSERT_EQ(imc_attr_query(proc.ctx, 3, q, 0, &status), 0u);
    EXPECT_EQ(q[0].status, 0u);
    EXPECT_EQ(list_text(buf, q[0].value_len, AF_INET6), "21000000: 2001:db8::1/64");
    EXPECT_EQ(state, (uint32_t)IMC_STATE_UP);
    EXPECT_EQ(q[2].status, IMC_ERR_NO_INTERFACE);
    EXPECT_EQ(status, IMC_ERR_NO_INTERFACE);

    q[0].value_size = 8;  // too small for the list
    // A null context is accepted: the library then uses its own connection instead of the
    // process's.
    ASSERT_EQ(imc_attr_query(nullptr, 1, q, 0, &status), 0u);
    EXPECT_EQ(status, IMC_ERR_BUFFER_TOO_SMALL);

    char name[IMC_IFNAME_MAX];
    uint16_t type = 0;
    uint32_t node = 0, found = 0;
    ASSERT_EQ(imc_interface_name(proc.ctx, ifh, name, sizeof(name), &status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_STREQ(name, "Gi0/0/0/1");
    ASSERT_EQ(imc_interface_get_type(nullptr, ifh, &type, &status), 0u);
    EXPECT_EQ(type, 15);
    ASSERT_EQ(imc_interface_get_location(proc.ctx, ifh, &node, &status), 0u);
    EXPECT_EQ(node, 2u);
    // The lookup by name has no status argument, so a missing name comes back as the return value.
    // The lookups by handle return 0 and put the error in the status.
    EXPECT_EQ(imc_s_interface_find(proc.ctx, &found, 0, "Gi0/0/0/1"), 0u);
    EXPECT_EQ(found, ifh);
    EXPECT_EQ(imc_s_interface_find(nullptr, &found, 0, "nosuch"), IMC_ERR_NO_INTERFACE);
    ASSERT_EQ(imc_interface_name(nullptr, 0x999, name, sizeof(name), &status), 0u);
    EXPECT_EQ(status, 0x409a0600u);  // what a route process tests for a handle gone stale

    EXPECT_STREQ(interface_name(ifh, IMC_NAME_OR_HANDLE), "Gi0/0/0/1");
    // The mode decides what an unknown handle gives: its text in hex with 0x, or an empty string.
    EXPECT_STREQ(interface_name(0x999, IMC_NAME_OR_HANDLE), "0x999");
    EXPECT_STREQ(interface_name(0x999, IMC_NAME_ONLY), "");
}

TEST_F(ImTest, ARestartDropsTheConnectionAndTheProcessRegistersAgain)
{
    // Set before the process starts, so its connection lives under the virtual clock from the
    // beginning.
    sr_clock_use_virtual(1000ull * 1000000000ull);  // the retry interval passes when the test says
    proc.entries = {wildcard_v6()};
    proc.start();
    uint32_t ifh = create("Gi0");
    pump();
    EXPECT_EQ(proc.take().size(), 1u);
    EXPECT_STREQ(interface_name(ifh, IMC_NAME_ONLY), "Gi0");  // over the library's own connection

    im([&](im_service &s) { s.restart(); });
    pump();
    EXPECT_EQ(proc.downs, 1);
    // The test never moves the clock forward, so the second open cannot have waited for the retry
    // interval.
    EXPECT_EQ(proc.opens, 2) << "the connection opens again at once";
    ASSERT_NE(proc.ctx, nullptr);
    // Only the new binding is left; the one from before the restart is no longer counted.
    EXPECT_EQ(fx.get([&] { return fx.server().service<im_service>()->bound_client_count(); }), 1u);
    EXPECT_STREQ(interface_name(ifh, IMC_NAME_ONLY), "Gi0");  // its connection went too, and came back
    // The registration that follows tells what exists then.
    EXPECT_EQ(proc.take(), (std::vector<std::string>{"create Gi0 100 | state down"}));
    im([&](im_service &s) { s.addr_add("Gi0", SR_IM_AFI_IPV6, addr("2001:db8::1", 64)); });
    pump();
    EXPECT_EQ(proc.take(), (std::vector<std::string>{
                               "update Gi0 100 | state down | v6 new 21000000: 2001:db8::1/64 old -"}));
}

TEST_F(ImTest, ANameKeepsItsHandleAcrossDaemonRestarts)
{
    // The initialisers run from left to right, so Gi0 is created first.
    uint32_t gi0 = create("Gi0"), gi1 = create("Gi1");
    // Restarts the whole daemon, after which the interfaces have to be created again. Restarting
    // only the service, as in the test before, keeps them.
    fx.restart();
    // Created again in another order, each name gets its handle back; a new
    // name gets one no name had.
    EXPECT_EQ(create("Gi1"), gi1);
    // Gi0 does not exist at this moment, yet its handle must not be given to Gi2. Handles are
    // reserved by name, not by living interfaces.
    uint32_t gi2 = create("Gi2");
    EXPECT_EQ(create("Gi0"), gi0);
    EXPECT_GT(gi2, std::max(gi0, gi1));
    fx.restart();
    EXPECT_EQ(create("Gi2"), gi2);

    // A last line cut short by a crash is dropped; other damage keeps the
    // daemon from starting, naming the file and the line.
    const std::string file = fx.rundir() + "/state/intf-handles";
    // The daemon is stopped before its file is edited, and separate service objects then read the
    // file directly.
    fx.stop();
    FILE *f = fopen(file.c_str(), "a");
    ASSERT_NE(f, nullptr);
    // The missing newline is what marks the line as cut short.
    fputs("0x1ff Gi9", f);
    fclose(f);
    {
        im_service fresh;
        std::string why;
        EXPECT_EQ(fresh.start(&why), 0u) << why;
    }
    struct {
        const char *line;
        // The text expected straight after "is damaged: ". It need only be the beginning of the
        // reason.
        const char *why;
    } damaged[] = {
        {"0x300 Gi0\n", "line 4 names Gi0 again"},
        {"Gi5 0x300\n", "line 4 is not"},
        {"0x300 Gi5 extra\n", "line 4 is not"},
        {"0x5 Gi5\n", "line 4 is not"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.line);
        f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "0x%x Gi0\n0x%x Gi1\n0x%x Gi2\n%s", gi0, gi1, gi2, d.line);
        fclose(f);
        im_service fresh;
        std::string why;
        EXPECT_NE(fresh.start(&why), 0u);
        EXPECT_NE(why.find(file + " is damaged: " + d.why), std::string::npos) << why;
    }
}

}  // namespace
