// The VRF and table registry's logic: ids, definitions, registrations with
// their replay, notifications, bindings, restart and producer bursts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry/registry.h"
#include "vtr.h"

using namespace sr_services;

namespace {

// Writes each notification as one line of text, so a single vector comparison checks content,
// recipient and order together. Client 7 with handle 3 told of a new table reads "c7 h3 tupd
// red/default 21000001".
struct sink_log : registry_sink {
    std::vector<std::string> events;
    void table_event(registry_client_id c, const registry_table_event &e) override
    {
        // A nonzero event is a deletion and zero an update. Handles are printed in decimal, table
        // ids in hex without leading zeros.
        events.push_back("c" + std::to_string(c) + " h" + std::to_string(e.handle) + (e.event ? " tdel " : " tupd ") +
                         e.vrf + "/" + e.table + " " + hex(e.tableid));
    }
    void intf_table_event(registry_client_id c, const registry_intf_event &e) override
    {
        // The interface handle and then the table id, both in hex; a table id of 0 stands for no
        // table and prints as "0".
        events.push_back("c" + std::to_string(c) + " h" + std::to_string(e.handle) + (e.event ? " idel " : " iupd ") +
                         hex(e.ifhandle) + " " + hex(e.tableid));
    }
    static std::string hex(uint32_t v)
    {
        char buf[16];
        snprintf(buf, sizeof(buf), "%x", v);
        return buf;
    }
    // Returns the lines since the last call and empties the log. Call it once before a step to
    // drop earlier lines, as a leftover replay would fail the next comparison.
    std::vector<std::string> take()
    {
        auto out = events;
        events.clear();
        return out;
    }
};

// The filters are bit masks, not family numbers: bit 1 is IPv4 or unicast, bit 2 is IPv6 or
// multicast. So by_vr(2, 3) asks for IPv6 tables, both unicast and multicast.
registry_row by_vr(uint32_t afi_f, uint32_t safi_f)
{
    registry_row r;
    r.kind = REGISTRY_ROW_TBL_BY_VR;
    r.vr_id = vtr_c_vr_id_dflt();
    r.afi_filter = afi_f;
    r.safi_filter = safi_f;
    return r;
}

registry_row by_name(const std::string &vrf, const std::string &table, uint32_t afi_f, uint32_t safi_f)
{
    // Built on by_vr so that the virtual router id and the filters are filled in the same way;
    // only the kind and the names differ.
    registry_row r = by_vr(afi_f, safi_f);
    r.kind = REGISTRY_ROW_TBL_BY_VRF_NAME;
    r.vrf = vrf;
    r.table = table;
    return r;
}

registry_row intf_all(uint32_t afi_f, uint32_t safi_f)
{
    registry_row r;
    r.kind = REGISTRY_ROW_INTF_TBL_ALL;
    r.afi_filter = afi_f;
    r.safi_filter = safi_f;
    return r;
}

// The afi and safi here are passed on as filter masks. For the values 1 and 2 mask and family
// number are the same, which is why tests can use either.
registry_row intf_ifh(uint32_t ifh, const std::string &table, uint32_t afi, uint32_t safi)
{
    registry_row r = intf_all(afi, safi);
    r.kind = REGISTRY_ROW_INTF_TBL_BY_IFH;
    r.ifhandle = ifh;
    r.table = table;
    return r;
}

struct RegistryTest : ::testing::Test {
    // Declared before reg, which keeps its address; members are destroyed in reverse order, so the
    // log outlives the registry.
    sink_log log;
    registry reg{&log};

    // Defines a table that must not exist yet, in a VRF that must. On failure the test is marked
    // failed but runs on with whatever id was left, 0 if none was written.
    uint32_t define(const std::string &vrf, const std::string &table, uint32_t afi, uint32_t safi = 1)
    {
        uint32_t id = 0;
        EXPECT_EQ(reg.table_define(vrf, table, afi, safi, &id), 0u) << vrf << "/" << table;
        return id;
    }
};

TEST(VtrIds, TableIdsCarryTheirFamilyAndDefaultsAreFixed)
{
    // The first hex digit of an id is the address family and the second the subfamily; the default
    // table has index 0. IPv6 unicast default is therefore 0x21000000, the value the later tests
    // expect in the log.
    EXPECT_EQ(vtr_c_tbl_id_ipv4_ucast_dflt(), VTR_TBL_ID(1, 1, 0));
    EXPECT_EQ(vtr_c_tbl_id_ipv6_ucast_dflt(), VTR_TBL_ID(2, 1, 0));
    EXPECT_NE(vtr_c_tbl_id_ipv4_ucast_dflt(), vtr_c_tbl_id_ipv6_ucast_dflt());
    uint32_t afi = 0, safi = 0, index = 0;
    EXPECT_EQ(vtr_c_tbl_id_decode2(VTR_TBL_ID(2, 2, 77), &afi, &safi, &index), 0u);
    EXPECT_EQ(afi, 2u);
    EXPECT_EQ(safi, 2u);
    EXPECT_EQ(index, 77u);
    // In turn: no family at all, family 3, subfamily 3, subfamily 0 and family 15. Only 1 and 2
    // are accepted in either digit.
    for (uint32_t bad : {0u, 0x31000001u, 0x13000001u, 0x10000001u, 0xF1000000u})
        EXPECT_EQ(vtr_c_tbl_id_decode2(bad, &afi, &safi, nullptr), VTR_ERR_BAD_TABLE_ID) << std::hex << bad;

    EXPECT_EQ(vtr_c_afi_to_afi_filter(1), 1u);
    EXPECT_EQ(vtr_c_afi_to_afi_filter(2), 2u);
    // An unknown family gives an empty mask, which matches nothing, rather than an error.
    EXPECT_EQ(vtr_c_afi_to_afi_filter(3), 0u);
    EXPECT_EQ(vtr_c_safi_to_safi_filter(1) | vtr_c_safi_to_safi_filter(2), 3u);
    // Nonzero marks the names that are reserved; an ordinary name and a null pointer both give 0.
    EXPECT_NE(vtr_c_check_name_vrf("default"), 0);
    EXPECT_NE(vtr_c_check_name_vrf("all"), 0);
    EXPECT_EQ(vtr_c_check_name_vrf("red"), 0);
    EXPECT_EQ(vtr_c_check_name_vrf(nullptr), 0);
}

TEST_F(RegistryTest, DefinitionsGiveIdsOfTheirFamilyAndTheSameIdAgain)
{
    // A new registry already holds the two default tables, IPv4 first. Every table count in these
    // tests includes them.
    auto tables = reg.tables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].tableid, vtr_c_tbl_id_ipv4_ucast_dflt());
    EXPECT_EQ(tables[1].tableid, vtr_c_tbl_id_ipv6_ucast_dflt());
    EXPECT_EQ(tables[0].vrfid, VTR_VRF_ID_DFLT);

    // The VRF has to be defined before its tables. The id pointer may be null when the caller does
    // not need the id.
    EXPECT_EQ(reg.table_define("red", "default", 2, 1, nullptr), VTR_ERR_NO_VRF);
    uint32_t vrfid = 0;
    ASSERT_EQ(reg.vrf_define("red", &vrfid), 0u);
    EXPECT_NE(vrfid, VTR_VRF_ID_DFLT);
    EXPECT_EQ(reg.vrf_define("red", nullptr), VTR_ERR_EXISTS);
    uint32_t red6 = define("red", "default", 2);
    // Same names but another subfamily, so this is a separate table and not a duplicate.
    uint32_t red6m = define("red", "default", 2, 2);
    uint32_t red4 = define("red", "default", 1);
    uint32_t afi, safi;
    ASSERT_EQ(vtr_c_tbl_id_decode2(red6m, &afi, &safi, nullptr), 0u);
    EXPECT_EQ(afi, 2u);
    EXPECT_EQ(safi, 2u);
    ASSERT_EQ(vtr_c_tbl_id_decode2(red4, &afi, &safi, nullptr), 0u);
    EXPECT_EQ(afi, 1u);
    EXPECT_NE(red6, red6m);
    EXPECT_EQ(reg.table_define("red", "default", 2, 1, nullptr), VTR_ERR_EXISTS);

    ASSERT_EQ(reg.table_delete("red", "default", 2, 1), 0u);
    EXPECT_EQ(reg.table_delete("red", "default", 2, 1), VTR_ERR_NO_TABLE);
    // Defined while the IPv6 unicast default table of red is deleted. Its id must not be handed to
    // another table, since the next line expects it back when the same name returns.
    uint32_t other = define("red", "other", 2);
    EXPECT_NE(other, red6);
    EXPECT_EQ(define("red", "default", 2), red6);

    // Bad names and families.
    for (auto [vrf, table] : std::vector<std::pair<std::string, std::string>>{
             {"", "t"}, {"red", ""}, {std::string(33, 'x'), "t"}, {"re d", "t"}, {"red", "t\n"}})
        EXPECT_EQ(reg.table_define(vrf, table, 2, 1, nullptr), VTR_ERR_INVALID_ARG) << vrf << "/" << table;
    // Family 3 and subfamily 0 are refused here just as the id decoder refuses them.
    EXPECT_EQ(reg.table_define("red", "t", 3, 1, nullptr), VTR_ERR_INVALID_ARG);
    EXPECT_EQ(reg.table_define("red", "t", 2, 0, nullptr), VTR_ERR_INVALID_ARG);
    // Exactly 32 characters is still allowed, where 33 was refused above. This VRF has no tables,
    // so it does not affect the count below.
    EXPECT_EQ(reg.vrf_define(std::string(32, 'v'), nullptr), 0u);

    // The default VRF stays; another takes its tables with it.
    EXPECT_EQ(reg.vrf_delete("default"), VTR_ERR_IN_USE);
    // Four tables of red go with it, the unicast and multicast IPv6 defaults, the IPv4 default and
    // "other", leaving the two built in.
    EXPECT_EQ(reg.vrf_delete("red"), 0u);
    EXPECT_EQ(reg.tables().size(), 2u);
    EXPECT_EQ(reg.vrf_delete("red"), VTR_ERR_NO_VRF);
}

TEST_F(RegistryTest, TableIdsKeptInAFileHoldForTheNextRegistry)
{
    // mkstemp is used only to get a unique name; the file is then removed so that the first
    // registry has to cope without one.
    char path[] = "/tmp/sr-table-ids-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    remove(path);  // the first run finds no file
    const std::string file = path;
    std::string why;
    ASSERT_EQ(reg.keep_ids_in(file, &why), 0u) << why;
    ASSERT_EQ(reg.vrf_define("blue", nullptr), 0u);
    ASSERT_EQ(reg.vrf_define("red", nullptr), 0u);
    // The first registry is still alive when the next one reads the file, so ids must be written
    // as tables are defined, not when the registry is destroyed.
    uint32_t blue6 = define("blue", "default", 2), red6 = define("red", "default", 2), red4 = define("red", "default", 1);

    // The next registry (after a restart): defined in another order, or
    // without the others, a table gets its id back; a new table a new id.
    sink_log log2;
    registry next{&log2};
    ASSERT_EQ(next.keep_ids_in(file, &why), 0u) << why;
    ASSERT_EQ(next.vrf_define("red", nullptr), 0u);
    ASSERT_EQ(next.vrf_define("blue", nullptr), 0u);
    uint32_t id = 0;
    ASSERT_EQ(next.table_define("red", "default", 2, 1, &id), 0u);
    EXPECT_EQ(id, red6);
    // The table of blue has not been defined in this registry, yet its id is already taken because
    // the file lists it. A new table must avoid every id in the file, not only those in use.
    ASSERT_EQ(next.table_define("red", "other", 2, 1, &id), 0u);
    EXPECT_NE(id, red6);
    EXPECT_NE(id, blue6);
    // Kept because id is overwritten next and the rebuilt file below needs this value.
    uint32_t other6 = id;
    ASSERT_EQ(next.table_define("red", "default", 1, 1, &id), 0u);
    EXPECT_EQ(id, red4);

    // A last line cut short by a crash is dropped; other damage is refused
    // with the file and the line.
    FILE *f = fopen(path, "a");
    ASSERT_NE(f, nullptr);
    // No newline and one field short, as if the write had stopped midway. Only a last line without
    // its newline is forgiven.
    fputs("0x21000009 red", f);
    fclose(f);
    {
        sink_log l;
        registry r{&l};
        EXPECT_EQ(r.keep_ids_in(file, &why), 0u) << why;
    }
    char good[128];
    snprintf(good, sizeof(good), "0x%08x blue default\n0x%08x red default\n0x%08x red default\n0x%08x red other\n",
             blue6, red6, red4, other6);
    // The first two cases repeat a table under a new id and an id under a new name; the second
    // relies on index 2 being among the ids handed out above. The others have a family that does
    // not exist, index 0, which belongs to the default table, a missing field and an extra one.
    struct {
        const char *line;
        const char *why;
    } damaged[] = {
        {"0x21000009 blue default\n", "line 5 gives a table or an id again"},
        {"0x21000002 green default\n", "line 5 gives a table or an id again"},
        {"0x31000009 green default\n", "line 5 is not"},
        {"0x21000000 green default\n", "line 5 is not"},
        {"0x21000009 green\n", "line 5 is not"},
        {"0x21000009 green default x\n", "line 5 is not"},
    };
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.line);
        // Opened for writing, so each case starts from the good lines alone and damage does not
        // pile up.
        f = fopen(path, "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, "%s%s", good, d.line);
        fclose(f);
        sink_log l;
        registry r{&l};
        // Emptied so that the text found below must come from this call.
        why.clear();
        EXPECT_NE(r.keep_ids_in(file, &why), 0u);
        EXPECT_NE(why.find(file + " is damaged: " + d.why), std::string::npos) << why;
    }
    remove(path);
}

TEST_F(RegistryTest, AWildcardIsToldWhatExistsThenEveryChangeOfItsFamily)
{
    reg.vrf_define("red", nullptr);
    uint32_t red6 = define("red", "default", 2);
    // An IPv4 table that the IPv6 wildcard has to leave out of its replay.
    define("red", "default", 1);
    // A client must be connected before it registers; without this the registration is answered
    // with VTR_ERR_NOT_BOUND.
    reg.client_connect(7, "sr_conn6");
    auto res = reg.notif_reg(7, {by_vr(2, 3)});
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].result, 0u);
    uint64_t h = res[0].handle;
    std::string hs = " h" + std::to_string(h);
    // The replay is sent during notif_reg itself, so the log is complete as soon as the call
    // returns.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c7" + hs + " tupd default/default 21000000",
                                                    "c7" + hs + " tupd red/default " + sink_log::hex(red6)}));

    uint32_t mc = define("red", "default", 2, 2);
    define("red", "v4only", 1);
    ASSERT_EQ(reg.table_delete("red", "default", 2, 1), 0u);
    // The multicast table matches through bit 2 of the subfamily mask, while "v4only" has the
    // wrong family and is not told.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c7" + hs + " tupd red/default " + sink_log::hex(mc),
                                                    "c7" + hs + " tdel red/default " + sink_log::hex(red6)}));

    // Unregistered, or disconnected: nothing more.
    EXPECT_EQ(reg.notif_unreg(7, {h}), 0u);
    EXPECT_EQ(reg.notif_unreg(7, {h}), VTR_ERR_NO_HANDLE);
    // Would match the wildcard if it were still registered.
    define("red", "default", 2);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(RegistryTest, NamedRegistrationsWaitForTheirTableAndRowsStandAlone)
{
    reg.client_connect(3, "static");
    // Results come back by position, one per row. Row 1 has an empty VRF name, row 2 an empty
    // family mask and row 3 a subfamily bit that does not exist. They fail without harming rows 0
    // and 4.
    auto res = reg.notif_reg(3, {by_name("blue", "default", 2, 1), by_name("", "x", 2, 1),
                                 by_name("blue", "default", 0, 1), by_name("blue", "default", 2, 4),
                                 by_name("blue", "default", 2, 2)});
    ASSERT_EQ(res.size(), 5u);
    EXPECT_EQ(res[0].result, 0u);
    EXPECT_EQ(res[1].result, VTR_ERR_INVALID_ARG);
    EXPECT_EQ(res[1].handle, 0u);
    EXPECT_EQ(res[2].result, VTR_ERR_INVALID_ARG);
    EXPECT_EQ(res[3].result, VTR_ERR_INVALID_ARG);
    EXPECT_EQ(res[4].result, 0u);
    EXPECT_NE(res[0].handle, res[4].handle);
    // Neither the VRF nor the table exists so far; the registration is accepted and says nothing
    // until they do.
    EXPECT_TRUE(log.take().empty());

    reg.vrf_define("blue", nullptr);
    uint32_t id = define("blue", "default", 2);
    // Only row 0 is told. Row 4 asked for multicast and this table is unicast.
    EXPECT_EQ(log.take(), std::vector<std::string>{"c3 h" + std::to_string(res[0].handle) + " tupd blue/default " +
                                                   sink_log::hex(id)});
    // The three refused rows leave nothing behind.
    EXPECT_EQ(reg.clients()[0].registrations.size(), 2u);
}

// A change is told to the named and wildcard registrations it concerns in
// one order, connection then handle, and to none that went.
TEST_F(RegistryTest, AChangeReachesNamedAndWildcardRowsInConnectionThenHandleOrder)
{
    reg.vrf_define("red", nullptr);
    // Connected in the order 9, 4 and registered alternately, so neither the order of connecting
    // nor that of registering would give the expected result by chance.
    reg.client_connect(9, "b");
    reg.client_connect(4, "a");
    uint64_t b1 = reg.notif_reg(9, {by_name("red", "default", 2, 1)})[0].handle;
    uint64_t a1 = reg.notif_reg(4, {by_vr(2, 1)})[0].handle;
    uint64_t b2 = reg.notif_reg(9, {by_vr(2, 3)})[0].handle;
    uint64_t a2 = reg.notif_reg(4, {by_name("red", "default", 2, 3), by_name("blue", "default", 2, 1),
                                    by_name("red", "other", 2, 1)})[0].handle;
    // Drops the replay of the default table that the wildcards received.
    log.take();
    uint32_t id = define("red", "default", 2);
    // Reads id by reference, so it may only be called once id holds the new table's id.
    auto line = [&](int c, uint64_t h, const char *what) {
        return "c" + std::to_string(c) + " h" + std::to_string(h) + what + sink_log::hex(id);
    };
    EXPECT_EQ(log.take(), (std::vector<std::string>{line(4, a1, " tupd red/default "), line(4, a2, " tupd red/default "),
                                                    line(9, b1, " tupd red/default "), line(9, b2, " tupd red/default ")}));

    ASSERT_EQ(reg.notif_unreg(9, {b1}), 0u);
    reg.client_disconnect(4);
    ASSERT_EQ(reg.table_delete("red", "default", 2, 1), 0u);
    // Of the four registrations told before, b1 was unregistered and both of client 4 went with
    // its connection.
    EXPECT_EQ(log.take(), std::vector<std::string>{line(9, b2, " tdel red/default ")});
}

TEST_F(RegistryTest, BindingsReachTheRegistrationsThatAskedAndGoWithTheirTable)
{
    reg.vrf_define("red", nullptr);
    uint32_t red = define("red", "default", 2);
    uint32_t dflt = vtr_c_tbl_id_ipv6_ucast_dflt();
    // Bound before anyone registers, so it can reach a client only through the replay.
    ASSERT_EQ(reg.intf_bind(0x100, dflt, "Gi0/0/0/0"), 0u);

    reg.client_connect(1, "sr_conn6");
    reg.client_connect(2, "static");
    // The second row asks for multicast bindings. All tables bound here are unicast, so its handle
    // must not appear in the log.
    auto all = reg.notif_reg(1, {intf_all(2, 1), intf_all(2, 2)});
    auto one = reg.notif_reg(2, {intf_ifh(0x200, "default", 2, 1)});
    std::string a = "c1 h" + std::to_string(all[0].handle);
    std::string o = "c2 h" + std::to_string(one[0].handle);
    // Client 2 asked for interface 0x200 only, which is not bound so far, and gets no replay.
    EXPECT_EQ(log.take(), std::vector<std::string>{a + " iupd 100 21000000"});

    ASSERT_EQ(reg.intf_bind(0x200, red, ""), 0u);
    EXPECT_EQ(log.take(), (std::vector<std::string>{a + " iupd 200 " + sink_log::hex(red),
                                                    o + " iupd 200 " + sink_log::hex(red)}));
    // Rebinding within the family moves the interface; the same binding again says nothing.
    ASSERT_EQ(reg.intf_bind(0x200, dflt, ""), 0u);
    // A move is a deletion from the old table followed by an update to the new one. All
    // registrations get the deletion before any gets the update.
    EXPECT_EQ(log.take(), (std::vector<std::string>{a + " idel 200 " + sink_log::hex(red),
                                                    o + " idel 200 " + sink_log::hex(red), a + " iupd 200 21000000",
                                                    o + " iupd 200 21000000"}));
    ASSERT_EQ(reg.intf_bind(0x200, dflt, ""), 0u);
    EXPECT_TRUE(log.take().empty());

    ASSERT_EQ(reg.intf_bind(0x300, red, ""), 0u);
    log.take();
    // Deleting a table also removes its bindings, here that of 0x300. Client 2 follows 0x200 and
    // hears nothing.
    EXPECT_EQ(reg.table_delete("red", "default", 2, 1), 0u);
    EXPECT_EQ(log.take(), std::vector<std::string>{a + " idel 300 " + sink_log::hex(red)});
    // What remains is 0x100 and 0x200, both in the default table.
    EXPECT_EQ(reg.bindings().size(), 2u);

    // Unbinding everything of an interface: one update to no table per family.
    EXPECT_EQ(reg.intf_unbind(0x200, 0), 0u);
    // Table id 0 in the call means whatever the interface is bound to, and the client sees an
    // update to table 0, not a deletion.
    EXPECT_EQ(log.take(), (std::vector<std::string>{a + " iupd 200 0", o + " iupd 200 0"}));
    EXPECT_EQ(reg.intf_unbind(0x200, 0), VTR_ERR_NOT_BOUND_INTF);
    // The table was deleted above, so its id is unknown; that is reported ahead of any question of
    // whether the interface is bound to it.
    EXPECT_EQ(reg.intf_unbind(0x100, red), VTR_ERR_NO_TABLE);
    EXPECT_EQ(reg.intf_unbind(0x100, dflt), 0u);
    // Naming the table gives a deletion with its id, unlike the update to 0 above.
    EXPECT_EQ(log.take(), std::vector<std::string>{a + " idel 100 21000000"});
    // Interface handle 0 is not valid, and a well-formed id is not enough either: the table has to
    // be defined.
    EXPECT_EQ(reg.intf_bind(0, dflt, ""), VTR_ERR_INVALID_ARG);
    EXPECT_EQ(reg.intf_bind(0x400, 0x21000999, ""), VTR_ERR_NO_TABLE);
}

TEST_F(RegistryTest, RestartDropsConnectionsKeepsDefinitionsAndNeverReusesHandles)
{
    reg.vrf_define("red", nullptr);
    uint32_t red = define("red", "default", 2);
    reg.client_connect(1, "sr_conn6");
    reg.producer_connect(2, "static");
    uint64_t h1 = reg.notif_reg(1, {by_vr(2, 1)})[0].handle;

    auto dropped = reg.restart();
    // Consumers and producers are returned in one list, so the caller can drop both kinds of
    // connection.
    EXPECT_EQ(dropped, (std::vector<registry_client_id>{1, 2}));
    EXPECT_TRUE(reg.clients().empty());
    EXPECT_TRUE(reg.producers().empty());
    // The two defaults and the table of red.
    EXPECT_EQ(reg.tables().size(), 3u);
    // The old client id is unknown until it connects again.
    EXPECT_EQ(reg.notif_reg(1, {by_vr(2, 1)})[0].result, VTR_ERR_NOT_BOUND);

    reg.client_connect(3, "sr_conn6");
    log.take();
    uint64_t h2 = reg.notif_reg(3, {by_vr(2, 1)})[0].handle;
    // Handles go on counting over a restart, so a client still holding an old one cannot hit a new
    // registration with it.
    EXPECT_NE(h1, h2);
    // The new registration gets a full replay, the IPv6 defaults of both VRFs.
    EXPECT_EQ(log.take().size(), 2u);
    EXPECT_EQ(reg.notif_unreg(3, {h1}), VTR_ERR_NO_HANDLE);
    (void)red;
}

TEST_F(RegistryTest, ProducerBurstsAndCoLocationLists)
{
    EXPECT_EQ(reg.tdl_op(9, 2, 1), VTR_ERR_NOT_BOUND);
    reg.producer_connect(9, "static");
    // None of these tables is defined in the registry; co-location lists accept ids that are well
    // formed.
    uint32_t a = VTR_TBL_ID(2, 1, 5), b = VTR_TBL_ID(2, 1, 6), c = VTR_TBL_ID(2, 1, 7);

    // An end needs an open burst, and below a second begin is refused while one is open. Neither
    // refusal uses up a burst number.
    EXPECT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_END), VTR_ERR_BURST);
    EXPECT_EQ(reg.tdl_op(9, 3, VTR_P_TDL_OP_BEGIN), VTR_ERR_INVALID_ARG);
    ASSERT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_BEGIN), 0u);
    EXPECT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_BEGIN), VTR_ERR_BURST);
    // The list of a starts as {b} and the change replaces it with {b, c}. The list of b is {c}
    // until the second burst empties it.
    EXPECT_EQ(reg.modify_tdl(9, 0, VTR_P_TDL_MOD_FIRST, a, {b}), 0u);
    EXPECT_EQ(reg.modify_tdl(9, 0, VTR_P_TDL_MOD_CHANGE, a, {b, c}), 0u);
    EXPECT_EQ(reg.modify_tdl(9, 0, VTR_P_TDL_MOD_FIRST, b, {c}), 0u);
    EXPECT_EQ(reg.modify_tdl(9, 0, 3, b, {}), VTR_ERR_INVALID_ARG);
    EXPECT_EQ(reg.modify_tdl(9, 0, VTR_P_TDL_MOD_FIRST, 0, {c}), VTR_ERR_BAD_TABLE_ID);
    ASSERT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_END), 0u);
    ASSERT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_BEGIN), 0u);
    EXPECT_EQ(reg.modify_tdl(9, 0, VTR_P_TDL_MOD_EMPTY, b, {}), 0u);
    ASSERT_EQ(reg.tdl_op(9, 2, VTR_P_TDL_OP_END), 0u);

    auto p = reg.producers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "static");
    ASSERT_EQ(p[0].bursts.size(), 2u);
    EXPECT_EQ(p[0].bursts[0].number, 1u);
    EXPECT_FALSE(p[0].bursts[0].open);
    // The two refused changes, with operation 3 and with table id 0, are not recorded.
    EXPECT_EQ(p[0].bursts[0].changes.size(), 3u);
    EXPECT_EQ(p[0].bursts[1].number, 2u);
    EXPECT_EQ(p[0].bursts[1].changes[0].op, VTR_P_TDL_MOD_EMPTY);
    // An emptied list is removed altogether, so b has no entry left, not even an empty one.
    EXPECT_EQ(p[0].colocation, (std::map<uint32_t, std::vector<uint32_t>>{{a, {b, c}}}));

    // Old bursts give way to new ones.
    for (int i = 0; i < 40; i++) {
        // 1 begins a burst and 2 ends it. The results are not checked here; the last number below
        // shows that every round opened one.
        reg.tdl_op(9, 2, 1);
        reg.tdl_op(9, 2, 2);
    }
    p = reg.producers();
    EXPECT_EQ(p[0].bursts.size(), registry::BURSTS_KEPT);
    // 2 bursts from before and 40 from the loop. Numbers keep counting when old bursts are
    // dropped.
    EXPECT_EQ(p[0].bursts.back().number, 42u);

    reg.producer_disconnect(9);
    EXPECT_TRUE(reg.producers().empty());
}

}  // namespace
