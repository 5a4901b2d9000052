// The registry's messages: each one read back as it was written, and a
// payload cut short anywhere refused rather than read as something else.
#include <gtest/gtest.h>

#include "sr_registry_proto.h"

namespace {

// Each message type has a sample() overload that returns one filled-in value, and the typed test
// runs once for each type in the messages list. It writes the sample, reads the bytes into a fresh
// message, compares the two with ==, and then tries each shorter prefix of the same bytes. A
// separate test writes a register payload by hand, because a sample cannot announce more rows than
// it holds. A new message needs both a sample() overload and an entry in the list.
sr_registry_row row(uint32_t kind, const char *vrf, const char *table, uint32_t ifh)
{
    return sr_registry_row{kind, 0x10, 1, vrf, table, 2, 3, ifh};
}

// The pointer only selects the overload, since C++ cannot overload on the return type alone; it is
// null and is not read.
sr_registry_bind sample(sr_registry_bind *)
{
    return {SR_REGISTRY_BIND_PRODUCER, 7, "sr_static"};
}
sr_registry_register sample(sr_registry_register *)
{
    return {2, 0, {row(SR_REGISTRY_ROW_TBL_BY_VRF_NAME, "red", "default", 0), row(SR_REGISTRY_ROW_INTF_TBL_BY_IFH, "", "", 0x300)}};
}
sr_registry_register_reply sample(sr_registry_register_reply *)
{
    // 0x100000001 needs 33 bits: a codec that kept only the low 32 would read back 1 and fail the
    // comparison.
    return {{{0, 0x100000001ull}, {0x4b9a0200, 0}}};
}
sr_registry_unregister sample(sr_registry_unregister *)
{
    return {{5, 0xffffffffffull, 9}};
}
sr_registry_tdl_op sample(sr_registry_tdl_op *)
{
    return {2, 1};
}
sr_registry_modify_tdl sample(sr_registry_modify_tdl *)
{
    return {0, 2, 0x21000005, {0x21000006, 0x21000007}};
}
sr_registry_table_event sample(sr_registry_table_event *)
{
    return {0x1234567890ull, 1, 0x21000005, 0x60000002, "blue", "default"};
}
sr_registry_intf_event sample(sr_registry_intf_event *)
{
    return {42, 0, 0x300, 0, 2, 1};
}
sr_registry_vrf_name sample(sr_registry_vrf_name *)
{
    // The name is exactly 32 characters long, so a codec that stops at 31 shows up.
    return {"vrf-with-a-name-of-thirty-two-ch"};
}
sr_registry_id sample(sr_registry_id *)
{
    return {0x12000003};
}
sr_registry_table_names sample(sr_registry_table_names *)
{
    return {"red", "mcast", 1, 2};
}
sr_registry_intf_bind sample(sr_registry_intf_bind *)
{
    return {0x300, 0x21000005, "Gi0/0/0/3"};
}
sr_registry_intf_unbind sample(sr_registry_intf_unbind *)
{
    return {0x300, 0};
}
sr_registry_list sample(sr_registry_list *)
{
    return {{{"default", 0x60000000}, {"red", 0x60000001}},
            {{0x21000000, 0x60000000, "default", "default", 2, 1}},
            {{0x300, "Gi0/0/0/3", 0x21000000}, {0x301, "", 0x11000000}}};
}
sr_registry_clients sample(sr_registry_clients *)
{
    // The second client has no rows, so an empty inner list is read back next to a filled one.
    return {{{3, "sr_conn6", 812, {{1, row(SR_REGISTRY_ROW_TBL_BY_VR, "", "", 0)}, {2, row(SR_REGISTRY_ROW_INTF_TBL_ALL, "", "x", 0)}}},
             {9, "sr_static", 813, {}}}};
}
sr_registry_producers sample(sr_registry_producers *)
{
    return {{{4, "sr_static", 813,
              {{0, 2, false, {{4, 0x21000001, {}}}}, {1, 2, true, {{1, 0x21000002, {0x21000003}}, {2, 0x21000002, {1, 2}}}}},
              {{0x21000002, {1, 2}}, {0x21000009, {}}}}}};
}

template <typename T>
struct RegistryProto : ::testing::Test {};

using messages = ::testing::Types<sr_registry_bind, sr_registry_register, sr_registry_register_reply,
                                  sr_registry_unregister, sr_registry_tdl_op, sr_registry_modify_tdl,
                                  sr_registry_table_event, sr_registry_intf_event, sr_registry_vrf_name, sr_registry_id,
                                  sr_registry_table_names, sr_registry_intf_bind, sr_registry_intf_unbind,
                                  sr_registry_list, sr_registry_clients, sr_registry_producers>;
TYPED_TEST_SUITE(RegistryProto, messages);

TYPED_TEST(RegistryProto, ReadsBackWhatWasWrittenAndRefusesAShortPayload)
{
    const TypeParam sent = sample(static_cast<TypeParam *>(nullptr));
    sr_writer w;
    sr_registry_write(w, sent);
    sr_reader r(w.payload(), w.payload_size());
    TypeParam got{};
    ASSERT_TRUE(sr_registry_read(r, &got));
    EXPECT_TRUE(r.at_end()) << "every byte written is read";
    EXPECT_TRUE(got == sent);

    // Length 0 is tried too, so even the smallest message must refuse an empty payload. The writer
    // is left alone here, as the readers look straight into its buffer.
    for (size_t len = 0; len < w.payload_size(); len++) {
        sr_reader cut(w.payload(), len);
        TypeParam partial{};
        EXPECT_FALSE(sr_registry_read(cut, &partial)) << "cut at " << len << " of " << w.payload_size();
    }
}

// A count larger than the payload can hold is refused before anything is
// reserved for it.
TEST(RegistryProtoCounts, AnImpossibleCountIsRefused)
{
    sr_writer w;
    w.u32(2);
    w.u32(0);
    // The payload ends right after this count: 268435456 rows are announced and 0 bytes follow.
    w.u32(0x10000000);  // rows
    sr_reader r(w.payload(), w.payload_size());
    sr_registry_register m;
    EXPECT_FALSE(sr_registry_read(r, &m));
    EXPECT_TRUE(m.rows.empty());
}

}  // namespace
