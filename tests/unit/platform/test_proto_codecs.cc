// The codecs of the platform's small services and of the hello: every
// message reads back as it was written, uses every byte it wrote, and
// refuses every payload cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sr_bfd_proto.h"
#include "sr_telemetry_proto.h"
#include "sr_control_proto.h"
#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "sr_sysmgr_proto.h"
#include "sr_transport.h"

namespace {

// A message with every field set to something a missing or misplaced field
// would spoil.
template <class M> M sample();

// Braces fill the fields in the order they are declared. A field added at the end of a message
// keeps its default until it gets a value here, and a codec that forgets it could still pass.
template <> sr_hello_msg sample() { return {0x1234, "sr_conn6", 4242}; }
template <> sr_sysmgr_role_msg sample() { return {2}; }
template <> sr_sysmgr_cleanup_msg sample() { return {0xdeadbeef}; }
template <> sr_sysmgr_list_reply sample()
{
    // The four flags of the second entry are the opposite of the first's, so a flag that is
    // dropped, stuck or swapped with its neighbour changes at least one entry.
    return {{{"sr_conn6", 100, true, false, true, false, 1}, {"/usr/bin/sr_local6", 200, false, true, false, true, 2}}};
}
template <> sr_sysmgr_set_role_msg sample() { return {"sr_conn6", 2}; }
// The target is a string even when it holds a pid, so the digits must come back as text.
template <> sr_sysmgr_send_cleanup_msg sample() { return {"4242", 0x12345678}; }
template <> sr_debug_register_msg sample() { return {"/debug/connected/ipv6/", {{"main/events", true}, {"rib", false}}}; }
template <> sr_debug_unregister_msg sample() { return {"/debug/connected/ipv6/"}; }
template <> sr_debug_option_msg sample() { return {{"/debug/connected/ipv6/main/events", true}}; }
template <> sr_debug_list_msg sample() { return {"sr_local4"}; }
template <> sr_debug_list_reply sample() { return {{{"/debug/a/x", true}, {"/debug/a/y", false}}}; }
template <> sr_debug_set_msg sample() { return {"sr_conn6", "main/events", true}; }
template <> sr_faults_register_msg sample() { return {"sr_conn6", {"tdb_alloc", "rib_bind", "nh_create"}}; }
// 513 is 0x0201, two different bytes, so losing or swapping one of them changes the value.
template <> sr_faults_arm_notice sample() { return {"sr_conn6", 7, true, 513, 0x3}; }
// 65535 needs 16 unsigned bits; a narrower or signed 16-bit read would bring back another number.
template <> sr_faults_arm_msg sample() { return {"sr_conn6", "rib_bind", true, 65535, 0x2}; }
template <> sr_faults_arm_reply sample() { return {"sr_conn6", 9}; }
template <> sr_control_log_msg sample() { return {3, "sr_conn6", "table 0xe0000000 went down"}; }
template <> sr_control_get_msg sample() { return {"node_name"}; }
template <> sr_control_settings_reply sample() { return {{{"node_id", "0"}, {"node_name", "0/RP0/CPU0"}}}; }
template <> sr_control_set_msg sample() { return {"max_lb_paths", "32"}; }
template <> sr_control_log_reply sample() { return {{"a[1] info: one", "b[2] err: two"}}; }
// The -1 must keep its sign through the codec.
template <> sr_control_fail_msg sample() { return {"rib", "bind", -1, 0x43758400}; }

sr_bfd_key bfd_key(uint32_t kind, uint32_t ifh, const char *dest, const char *src)
{
    // The addresses start empty and are parsed in afterwards, because ip_addr_pton writes through
    // a pointer and cannot stand inside the braces.
    sr_bfd_key k{kind, ifh, 0x60000001, {}, {}};
    ip_addr_pton(dest, &k.dest);
    ip_addr_pton(src, &k.src);
    return k;
}
template <> sr_bfd_bind_msg sample() { return {"sr_static6", 0x9}; }
template <> sr_bfd_batch_msg sample()
{
    // One IPv6 and one IPv4 entry, so both address families pass through the key's codec in the
    // same message.
    return {{{bfd_key(2, 0x100, "2001:db8::2", "::"), 300, 3}, {bfd_key(3, 0, "10.0.0.2", "10.0.0.1"), 50, 7}}};
}
template <> sr_bfd_batch_reply sample() { return {{0, 2, 0xa42c8c00}}; }
template <> sr_bfd_value_msg sample() { return {0x11}; }
template <> sr_bfd_state_msg sample()
{
    // The second entry has an empty key, which must be written and read like a filled one or the
    // values after it would shift.
    return {{{1, bfd_key(2, 0x100, "2001:db8::2", "::"), 1, 0}, {8, {}, 0, 0xabcd}}};
}
template <> sr_bfd_list_reply sample()
{
    return {{{bfd_key(4, 0, "2001:db8::9", "2001:db8::1"), 1, 300, 3, "sr_static6"},
             {bfd_key(1, 0x20, "10.1.1.1", "0.0.0.0"), 3, 100, 5, "sr_static4"}}};
}
template <> sr_bfd_set_state_msg sample()
{
    sr_bfd_set_state_msg m;
    ip_addr_pton("2001:db8::7", &m.dest);
    m.ifh = 0x300;
    m.vrf_id = 0x60000002;
    m.state = 3;
    return m;
}
template <> sr_bfd_unsupported_msg sample() { return {0x400, 1}; }
template <> sr_bfd_inject_msg sample() { return {3, 0xdead, 4}; }
template <> sr_bfd_rebind_msg sample() { return {"sr_static6", 512}; }
template <> sr_telemetry_register_msg sample() { return {"IPV6_STATIC", 3, {"/a/<>/b", "/c/<>,<>"}}; }
template <> sr_telemetry_event sample() { return {3, 1, {"default", "STATIC", "DEFAULT"}}; }
template <> sr_telemetry_publish_msg sample() { return {{{1, 0, {"red"}}, {2, 1, {"a", "b"}}}}; }
// The last value needs 33 bits; cut to 32 it would come back as 0x23456789.
template <> sr_telemetry_list_reply sample() { return {{{"IPV6_STATIC", 4242, 4, 0x123456789ull}}}; }
template <> sr_telemetry_events_msg sample() { return {"IPV4_STATIC[17]", 20}; }
template <> sr_telemetry_events_reply sample() { return {{{7, 1, "/oper/x/red"}, {8, 0, "/oper/y"}}}; }

// Empty because the test needs no set-up; it exists to carry the message type as its parameter.
template <class M> struct CodecTest : ::testing::Test {};

using messages = ::testing::Types<sr_hello_msg, sr_sysmgr_role_msg, sr_sysmgr_cleanup_msg, sr_sysmgr_list_reply,
                                  sr_sysmgr_set_role_msg, sr_sysmgr_send_cleanup_msg, sr_debug_register_msg,
                                  sr_debug_unregister_msg, sr_debug_option_msg, sr_debug_list_msg, sr_debug_list_reply,
                                  sr_debug_set_msg, sr_faults_register_msg, sr_faults_arm_notice, sr_faults_arm_msg,
                                  sr_faults_arm_reply, sr_control_log_msg, sr_control_get_msg,
                                  sr_control_settings_reply, sr_control_set_msg, sr_control_log_reply,
                                  sr_control_fail_msg, sr_bfd_bind_msg, sr_bfd_batch_msg, sr_bfd_batch_reply,
                                  sr_bfd_value_msg, sr_bfd_state_msg, sr_bfd_list_reply, sr_bfd_set_state_msg,
                                  sr_bfd_unsupported_msg, sr_bfd_inject_msg, sr_bfd_rebind_msg,
                                  sr_telemetry_register_msg, sr_telemetry_event, sr_telemetry_publish_msg,
                                  sr_telemetry_list_reply, sr_telemetry_events_msg, sr_telemetry_events_reply>;

struct message_names {
    // Puts the message type in the test's name, where gtest would otherwise show an index.
    // GetTypeName comes from gtest's internal namespace, so a gtest upgrade may require a change
    // here.
    template <class M> static std::string GetName(int) { return ::testing::internal::GetTypeName<M>(); }
};

// A new message needs two additions: a type in the list above and a sample(). A listed type
// without a sample does not build, while a sample whose type is not listed is simply not tested.
TYPED_TEST_SUITE(CodecTest, messages, message_names);

TYPED_TEST(CodecTest, ReadsBackWhatWasWrittenAndRefusesItCutShort)
{
    const TypeParam sent = sample<TypeParam>();
    sr_writer w;
    sent.write(w);

    sr_reader r(w.payload(), w.payload_size());
    TypeParam got;
    ASSERT_TRUE(got.read(r));
    EXPECT_TRUE(got == sent) << "a field came back changed";
    // Catches a field that write() sends and read() skips at the end, which the comparison misses
    // if operator== leaves the field out too.
    EXPECT_TRUE(r.at_end()) << r.remaining() << " bytes written and never read";

    // Tries the lengths from 0 up to one byte short, so a 4-byte payload is cut to 0, 1, 2 and 3
    // bytes. The full length is left out because it has to succeed.
    for (size_t cut = 0; cut < w.payload_size(); cut++) {
        sr_reader shorter(w.payload(), cut);
        TypeParam partial;
        // The rule this sets for read(): it must report failure at the first missing byte, also
        // inside a string or a list. A trailing field that read() accepts as absent would fail
        // here.
        EXPECT_FALSE(partial.read(shorter)) << "read from " << cut << " of " << w.payload_size() << " bytes";
    }
}

}  // namespace
