// The RIB service's codecs: every message reads back what was written, field
// for field, and refuses to read from a payload cut short.
#include <gtest/gtest.h>

#include <string>

#include "sr_rib_proto.h"

namespace {

// Each test value goes through round_trip(), which writes it, reads it into a second object and
// compares the bytes of both writes, so the messages need no operator== here. The values are built
// by hand with addr() supplying recognisable addresses, and fields of one message mostly get
// different numbers so that swapped fields change the bytes. Two further tests feed hand-made
// bytes to the readers, an address with a bad length and a count with nothing behind it. bytes()
// turns a payload into a string so that gtest can compare it.
std::string bytes(const sr_writer &w)
{
    return std::string(reinterpret_cast<const char *>(w.payload()), w.payload_size());
}

sr_rib_addr addr(uint8_t len, uint8_t seed)
{
    // The bytes count up from seed: addr(4, 10) starts 10, 11, 12, 13. Different seeds keep the
    // addresses within one message apart.
    uint8_t b[16];
    for (int i = 0; i < 16; i++)
        b[i] = (uint8_t)(seed + i);
    sr_rib_addr a;
    a.set(b, len);
    return a;
}

// Writes m, reads it back (after the kind byte of a batch record), writes
// the copy again: a field the reader drops or misplaces changes the bytes.
template <class M> void round_trip(const char *name, const M &m, size_t kind_bytes = 0)
{
    SCOPED_TRACE(name);
    sr_writer a;
    m.write(a);
    sr_reader r(a.payload() + kind_bytes, a.payload_size() - kind_bytes);
    M back;
    ASSERT_TRUE(back.read(r));
    EXPECT_TRUE(r.at_end());
    sr_writer b;
    back.write(b);
    EXPECT_EQ(bytes(a), bytes(b));
    // Only the last byte is missing, so all fields but the end of the last one can still be read;
    // the reader must notice the shortage there. The subtraction needs a payload of at least
    // kind_bytes + 1 bytes, since size_t would wrap below zero.
    sr_reader cut(a.payload() + kind_bytes, a.payload_size() - kind_bytes - 1);
    M partial;
    EXPECT_FALSE(partial.read(cut));
}

TEST(RibProto, EveryMessageRoundTrips)
{
    round_trip("bind", sr_rib_bind_req{2, 1});
    round_trip("collocated", sr_rib_collocated_msg{1});
    round_trip("register", sr_rib_register_req{"static", "inst", 3, 0x21000000, 1, 255, 900, 156});
    round_trip("register reply", sr_rib_register_rep{7});
    round_trip("client", sr_rib_client_req{7, 0x11000003});
    round_trip("next hop", sr_rib_nh_req{0x21000000, addr(16, 1), 128, 0});
    sr_rib_nh_answer nh;
    nh.table_id = 0x11000000;
    nh.address = addr(4, 10);
    nh.length = 32;
    nh.resolved = 1;
    nh.match = addr(4, 20);
    nh.match_len = 24;
    nh.first_hop = addr(4, 30);
    nh.ifhandle = 5;
    nh.metric = 6;
    nh.distance = 7;
    nh.protocol = "connected";
    round_trip("next-hop answer", nh);
    sr_rib_nh_list list;
    // The second answer differs from the first and has an empty protocol, so a zero-length string
    // is read back from inside a list.
    list.answers = {nh, nh};
    list.answers[1].resolved = 0;
    list.answers[1].protocol = "";
    round_trip("next-hop list", list);
    round_trip("prefix", sr_rib_prefix_sel{0x11000000, 1, addr(4, 3), 16});
    round_trip("table event", sr_rib_table_evt{0x11000000, 2});
    round_trip("lookup", sr_rib_lookup_req{0x11000000, addr(4, 3), 8, SR_RIB_LOOKUP_RANGE, 24});
    sr_rib_lookup_rep found;
    found.found = 1;
    found.route = sr_rib_route_view{addr(4, 3), 16, "static", 1, 2, 3, addr(4, 9), 2};
    round_trip("lookup reply", found);

    // Batch records pass 1 as kind_bytes: their write() puts the kind in front, while their read()
    // starts behind it.
    round_trip("table record", sr_rib_rec_table{0x11000000, 3}, 1);
    sr_rib_rec_route route;
    route.prefix = addr(16, 40);
    route.length = 64;
    route.flags = 0x80;
    route.distance = 1;
    route.tag = 2;
    // This value needs 21 bits; cut to 16 it would come back as 1.
    route.local_label = 0x100001;
    route.ext_flags = 64;
    round_trip("route record", route, 1);
    sr_rib_rec_path path;
    path.op = 1;
    path.label_present = 1;
    path.reflect = 1;
    path.has_binding_label = 1;
    path.weight = 1;
    path.rib_path_arg = 9;
    path.ifhandle = 5;
    path.nh_table_id = 0x21000000;
    path.load_metric = 2;
    path.label = 3;
    path.binding_label = 4;
    path.init_flags = 6;
    path.source_family = 2;
    // 0x800 does not fit in one byte, so a codec that narrowed the flags would write 0.
    path.path_flags = 0x800;
    path.next_hop = addr(16, 50);
    path.source = addr(16, 0);
    round_trip("path record", path, 1);
    round_trip("opaque record", sr_rib_rec_opaque{1, 4, "key", std::string(112, 'd')}, 1);
    // The -4 checks that a negative result keeps its sign.
    round_trip("batch reply", sr_rib_batch_rep{3, {0, 1, 0, -4, 2, 3}});

    sr_rib_show_rep show;
    show.rows.push_back(sr_rib_show_row{addr(4, 1), 16, "static", 1, 2, addr(4, 5), 6, 1, 7});
    // The last member is left out here, so this row carries its default where the row above has 7.
    show.rows.push_back(sr_rib_show_row{addr(4, 1), 16, "connected", 0, 0, addr(4, 0), 0, 0});
    round_trip("show", show);
    sr_rib_summary_rep summary;
    summary.tables.push_back(sr_rib_summary_table{0x11000000, 2, 3, {{"connected", 1}, {"static", 2}}});
    round_trip("summary", summary);
    round_trip("route control", sr_rib_route_ctl{0x11000000, "connected", addr(4, 1), 24, addr(4, 2), 5, 0, 1});
    round_trip("refuse", sr_rib_refuse_req{0x11000000, 1, addr(4, 1), 24, addr(4, 2), -4, -1});
    round_trip("table state", sr_rib_table_state_req{0x11000000, SR_RIB_TABLE_LIMIT, 10});
}

TEST(RibProto, AnAddressOfNoFamilyDoesNotRead)
{
    // The leading 5 is the address length and exactly five bytes follow, so the refusal comes from
    // the length itself and not from running out of data. The reader must also be left in its
    // failed state.
    uint8_t wire[] = {5, 1, 2, 3, 4, 5};
    sr_reader r(wire, sizeof(wire));
    sr_rib_addr a;
    EXPECT_FALSE(a.read(r));
    EXPECT_FALSE(r.ok());
}

TEST(RibProto, ACountLargerThanThePayloadIsRefused)
{
    sr_writer w;
    w.i32(1);
    w.u32(1000);  // results announced, none there
    sr_reader r(w.payload(), w.payload_size());
    sr_rib_batch_rep rep;
    EXPECT_FALSE(rep.read(r));
    EXPECT_TRUE(rep.results.empty());
}

}  // namespace
