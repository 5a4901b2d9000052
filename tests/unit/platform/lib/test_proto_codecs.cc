// Every message of every platform service, and the hello: each reads back
// as it was written, uses every byte it wrote, and refuses every payload
// cut short (but for a message whose rest may be missing, cut right there).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>

#include <string>
#include <type_traits>
#include <vector>

#include "sr_bfd_proto.h"
#include "sr_objtrack_proto.h"
#include "sr_srpce_proto.h"
#include "sr_te_proto.h"
#include "sr_telemetry_proto.h"
#include "sr_control_proto.h"
#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "sr_im_proto.h"
#include "sr_labels_proto.h"
#include "sr_registry_proto.h"
#include "sr_rib_proto.h"
#include "sr_store_proto.h"
#include "sr_sysmgr_proto.h"
#include "sr_procmgr_proto.h"
#include "sr_cfgmgr_proto.h"
#include "sr_transport.h"

namespace {

// A message with every field set to something a missing or misplaced field
// would spoil.
template <class M> M sample();

// The samples fill fields by position, so their values must follow the order in which a message
// declares its members. The template has no general definition: a message type listed for the
// codec test without a sample of its own does not build. To cover a new message, add both a sample
// here and an entry in the messages list below.
template <> sr_hello_msg sample() { return {0x1234, "sr_conn6", 4242}; }
template <> sr_sysmgr_role_msg sample() { return {2}; }
template <> sr_sysmgr_cleanup_msg sample() { return {0xdeadbeef}; }
template <> sr_sysmgr_list_reply sample()
{
    // The four flags alternate, and the second entry has them the other way round, so a flag that
    // is dropped, swapped with its neighbour or stuck at one value changes the result.
    return {{{"sr_conn6", 100, true, false, true, false, 1}, {"/usr/bin/sr_local6", 200, false, true, false, true, 2}}};
}
template <> sr_sysmgr_set_role_msg sample() { return {"sr_conn6", 2}; }
template <> sr_sysmgr_send_cleanup_msg sample() { return {"4242", 0x12345678}; }
// A list of name and flag pairs behind a plain string: the count of the list has to be read from
// the right place, just after the string.
template <> sr_debug_register_msg sample() { return {"/debug/connected/ipv6/", {{"main/events", true}, {"rib", false}}}; }
template <> sr_debug_unregister_msg sample() { return {"/debug/connected/ipv6/"}; }
template <> sr_debug_option_msg sample() { return {{"/debug/connected/ipv6/main/events", true}}; }
template <> sr_debug_list_msg sample() { return {"sr_local4"}; }
template <> sr_debug_list_reply sample() { return {{{"/debug/a/x", true}, {"/debug/a/y", false}}}; }
template <> sr_debug_set_msg sample() { return {"sr_conn6", "main/events", true}; }
template <> sr_faults_register_msg sample() { return {"sr_conn6", {"tdb_alloc", "rib_bind", "nh_create"}}; }
// 513 is 0x201, with two different low bytes, so a number read with its bytes swapped or cut to
// one byte would not compare equal.
template <> sr_faults_arm_notice sample() { return {"sr_conn6", 7, true, 513, 0x3}; }
template <> sr_faults_arm_msg sample() { return {"sr_conn6", "rib_bind", true, 65535, 0x2}; }
template <> sr_faults_arm_reply sample() { return {"sr_conn6", 9}; }
template <> sr_control_log_msg sample() { return {3, "sr_conn6", "table 0xe0000000 went down"}; }
template <> sr_control_get_msg sample() { return {"node_name"}; }
template <> sr_control_settings_reply sample() { return {{{"node_id", "0"}, {"node_name", "0/RP0/CPU0"}}}; }
template <> sr_control_set_msg sample() { return {"max_lb_paths", "32"}; }
template <> sr_control_log_reply sample() { return {{"a[1] info: one", "b[2] err: two"}}; }
// A negative number next to one that uses the upper bits of 32: the sign of the first has to
// survive the trip.
template <> sr_control_fail_msg sample() { return {"rib", "bind", -1, 0x43758400}; }

sr_bfd_key bfd_key(uint32_t kind, uint32_t ifh, const char *dest, const char *src)
{
    // The first three members are set by position and the two addresses from text, so a caller can
    // build a key of either address family. The third member is the same for all keys made here.
    sr_bfd_key k{kind, ifh, 0x60000001, {}, {}};
    ip_addr_pton(dest, &k.dest);
    ip_addr_pton(src, &k.src);
    return k;
}
template <> sr_bfd_bind_msg sample() { return {"sr_static6", 0x9}; }
template <> sr_bfd_batch_msg sample()
{
    // One batch carries an IPv6 key and an IPv4 key, so the second entry is read correctly only if
    // the first used exactly its own bytes.
    return {{{bfd_key(2, 0x100, "2001:db8::2", "::"), 300, 3}, {bfd_key(3, 0, "10.0.0.2", "10.0.0.1"), 50, 7}}};
}
template <> sr_bfd_batch_reply sample() { return {{0, 2, 0xa42c8c00}}; }
template <> sr_bfd_value_msg sample() { return {0x11}; }
template <> sr_bfd_state_msg sample()
{
    // The second event has an empty key between values that are not zero, which checks that an
    // address never set is written and read back as such.
    return {{{1, bfd_key(2, 0x100, "2001:db8::2", "::"), 1, 0}, {8, {}, 0, 0xabcd}}};
}
template <> sr_bfd_list_reply sample()
{
    return {{{bfd_key(4, 0, "2001:db8::9", "2001:db8::1"), 1, 300, 3, "sr_static6"},
             {bfd_key(1, 0x20, "10.1.1.1", "0.0.0.0"), 3, 100, 5, "sr_static4"}}};
}
template <> sr_bfd_set_state_msg sample()
{
    // Filled member by member, because the address has to be parsed into the message and cannot
    // stand in an initializer.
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
template <> sr_ot_bind_msg sample() { return {2, "sr_static6_RP0_CPU0"}; }
template <> sr_ot_value_msg sample() { return {3}; }
template <> sr_ot_name_msg sample() { return {7, "t1"}; }
template <> sr_ot_state_msg sample() { return {{{"t1", 1}, {"uplink", 2}}}; }
template <> sr_ot_define_msg sample() { return {"uplink", 2, 1, "Gi0/0/0/1"}; }
template <> sr_ot_set_state_msg sample() { return {2, {"t1", "t2"}}; }
template <> sr_ot_list_reply sample() { return {{{"t1", 1, 0, "", 2}, {"uplink", 2, 1, "Gi0/0/0/1", 0}}}; }
// The second client has an empty list. A zero count must be written all the same, or the fields
// after it would move.
template <> sr_ot_clients_reply sample() { return {{{"sr_static6", 4321, 3, {"t1", "uplink"}}, {"ot_probe", 9, 0, {}}}}; }
// The lengths are given because the bytes contain zeros. Measured as a C string, this one would
// end after its first byte.
const std::string_view EP4("\xc0\x00\x02\x09", 4);
// Without its length this would stop after four bytes, which is the length of the shorter
// endpoint, and the two kinds could no longer be told apart by size.
const std::string_view EP6("\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x09", 16);
template <> sr_pce_value_msg sample() { return {0x1234}; }
template <> sr_pce_connect_msg sample() { return {6, "ipv6_static", 1, 2}; }
template <> sr_pce_role_msg sample() { return {2, 1}; }
template <> sr_pce_reg_msg sample() { return {1, 7, 10, EP4, "pol1"}; }
// The two entries have endpoints of 4 and 16 bytes, and the last string is empty, so neither a
// fixed endpoint size nor a skipped empty string would go unseen.
template <> sr_pce_notify_msg sample() { return {{{7, 10, EP4, 1, 0x2000, 16001, 1, "p1"}, {3, 20, EP6, 0, 0x2100, 24, 2, ""}}}; }
template <> sr_pce_policy_ctl sample() { return {10, EP6, 1, "p1", 2, 0x2000, 16001}; }
template <> sr_pce_set_msg sample() { return {0, {{10, EP4}, {20, EP6}}}; }
template <> sr_pce_policies_reply sample() { return {{{1, "p1", 10, EP4, 1, 0x2000, 16001}, {0, "", 20, EP6, 0, 7, 9}}}; }
template <> sr_pce_clients_reply sample()
{
    // Lists inside a list: the first client has two registrations, one known by name and one by
    // endpoint, and the second client has none.
    return {{{"sr_static6", 4321, "ipv6_static", 6, 1, 0, {{1, "pol1", 0, ""}, {0, "", 10, EP4}}}, {"probe", 9, "", 0, 0, 1, {}}}};
}

template <> sr_te_value_msg sample() { return {1}; }
template <> sr_te_init_msg sample() { return {6, 1, 2}; }
template <> sr_te_tun_msg sample() { return {"ep1", 1, true}; }
// The label is negative here, unlike in the next sample, so a codec that treated it as unsigned
// and widened it would be caught.
template <> sr_te_tunnel_msg sample() { return {"ep1", 7, true, 0x2a0, -24001}; }
template <> sr_te_tunnel_set_msg sample() { return {"ep1", true, 0x2a0, 24001}; }
template <> sr_te_clients_reply sample()
{
    // The trailing list is filled for one client and empty for the other, with the flag before it
    // set differently in each.
    return {true, true, {{"sr_static6", 4321, 6, 1, 2, true, {{"ep1", 1, 0x2a0, 24001}, {"ep2", 0, 0, 0}}}, {"te_probe", 9, 0, 0, 0, false, {}}}};
}

// --- Label database ------------------------------------------------------------------------

sr_lbl_item lbl_item(uint32_t kind, uint32_t label)
{
    sr_lbl_item it{kind, 5, label, {}};
    // Byte i holds i * 7 + kind, cut to 8 bits. For kind 1 the bytes begin 1, 8, 15, so a context
    // that is shifted or filled with one value does not compare equal, and items of different
    // kinds have different contexts.
    for (uint32_t i = 0; i < SR_LBL_CTX_SIZE; i++)
        it.ctx[i] = (uint8_t)(i * 7 + kind);
    return it;
}
template <> sr_lbl_app_reg_msg sample() { return {1, 3, "sr_static6", 60}; }
template <> sr_lbl_request_msg sample()
{
    return {{lbl_item(SR_LBL_ITEM_ALLOC, SR_LBL_ANY), lbl_item(SR_LBL_ITEM_FREE, 24001), lbl_item(SR_LBL_ITEM_CTRL, 1)}};
}
template <> sr_lbl_reply_msg sample()
{
    // Built only for its context bytes, which are copied into the reply; its other members are not
    // used. The second reply item keeps an all-zero context.
    sr_lbl_item a = lbl_item(SR_LBL_ITEM_ALLOC, 0);
    sr_lbl_reply_item r{SR_LBL_REPLY_ALLOC, 0, 24002, {}};
    memcpy(r.ctx, a.ctx, sizeof(r.ctx));
    return {{r, {SR_LBL_REPLY_FREE, SR_LBL_ERR_NOT_HELD, 24001, {}}}};
}
template <> sr_lbl_range_msg sample() { return {24000, 24099}; }
template <> sr_lbl_list_reply sample()
{
    // The second row has empty strings and zeros where the first has values, so both forms go
    // through the same reader in one list.
    return {{24000, 24099},
            {{24000, "sr_static6", 4321, SR_LBL_ACTIVE, 0xe0800000, "2001:db8::", 64, "default"},
             {24001, "te", 17, SR_LBL_STALE, 0, "", 0, ""}}};
}

template <> sr_procmgr_ready_msg sample() { return {0x3, 7, 4242}; }
// All eight bytes of the last number differ, so halves or bytes in the wrong order would show.
template <> sr_procmgr_register_msg sample() { return {0x1f, {0x2, 0, 4242}, 7, 0x1122334455667788ull}; }
template <> sr_procmgr_notify_msg sample() { return {0x70, 2, 7, 0x237d3600}; }
template <> sr_procmgr_list_reply sample()
{
    return {{{"sr_static6", 4242, true, true, 2}, {"sr_conn6", 17, false, false, 0}}};
}
template <> sr_procmgr_set_role_msg sample() { return {"sr_static6", 2}; }
template <> sr_cfgmgr_register_msg sample() { return {3, 0, {"/cfg/gl/static/", "/cfg/gl/other/"}}; }
template <> sr_cfgmgr_status_msg sample() { return {3, {0, 0xa1863000}}; }
template <> sr_cfgmgr_eoc_msg sample() { return {"/cfg/gl/static/", 0x40829200}; }
template <> sr_cfgmgr_list_reply sample()
{
    return {{{"sr_static6", 4242, "/cfg/gl/static/", true, 0}, {"sr_static4", 17, "/cfg/gl/static/", false, 0}}};
}

// --- RIB ---------------------------------------------------------------------------------
sr_rib_addr rib_addr(uint8_t len, uint8_t seed)
{
    // The buffer is filled to 16 bytes whatever the length, as that is the longest address passed
    // in. Bytes count up from seed, 10, 11, 12 and so on, so addresses with different seeds in one
    // message cannot be mistaken for each other.
    uint8_t b[16];
    for (int i = 0; i < 16; i++)
        b[i] = (uint8_t)(seed + i);
    sr_rib_addr a;
    a.set(b, len);
    return a;
}
// Shared by the single answer and the list. The three addresses use seeds 10, 20 and 30, so
// exchanging two of them shows; only the resolved flag and the protocol vary between callers.
sr_rib_nh_answer nh_answer(uint8_t resolved, const char *protocol)
{
    return {0x11000000, rib_addr(4, 10), 32, resolved, rib_addr(4, 20), 24, rib_addr(4, 30), 5, 6, 7, protocol};
}
template <> sr_rib_bind_req sample() { return {2, 1}; }
template <> sr_rib_collocated_msg sample() { return {1}; }
template <> sr_rib_register_req sample() { return {"static", "inst", 3, 0x21000000, 1, 255, 900, 156}; }
template <> sr_rib_register_rep sample() { return {7}; }
template <> sr_rib_client_req sample() { return {7, 0x11000003}; }
template <> sr_rib_nh_req sample() { return {0x21000000, rib_addr(16, 1), 128, 3}; }
template <> sr_rib_nh_answer sample() { return nh_answer(1, "connected"); }
// A resolved answer followed by an unresolved one with an empty protocol name, which is the last
// field of its entry.
template <> sr_rib_nh_list sample() { return {{nh_answer(1, "connected"), nh_answer(0, "")}}; }
template <> sr_rib_prefix_sel sample() { return {0x11000000, 1, rib_addr(4, 3), 16}; }
template <> sr_rib_table_evt sample() { return {0x11000000, 2}; }
template <> sr_rib_lookup_req sample() { return {0x11000000, rib_addr(4, 3), 8, SR_RIB_LOOKUP_RANGE, 24}; }
// This specialization has to stand before the next line, which calls it to fill the route inside
// the lookup reply; C++ does not allow a specialization to follow its first use.
template <> sr_rib_route_view sample() { return {rib_addr(4, 3), 16, "static", 1, 2, 3, rib_addr(4, 9), 2}; }
template <> sr_rib_lookup_rep sample() { return {1, sample<sr_rib_route_view>()}; }
template <> sr_rib_rec_table sample() { return {0x11000000, 3}; }
template <> sr_rib_rec_route sample() { return {rib_addr(16, 40), 64, 0x80, 1, 2, 0x100001, 64}; }
template <> sr_rib_rec_path sample()
{
    // Mostly small numbers, with the two addresses last: a number read with the wrong width moves
    // everything after it and spoils the addresses.
    return {1, 1, 1, 1, 1, 9, 5, 0x21000000, 2, 3, 4, 6, 2, 0x800, rib_addr(16, 50), rib_addr(16, 0)};
}
// The last string is 112 characters long and follows a short one, so the two lengths cannot be
// confused.
template <> sr_rib_rec_opaque sample() { return {1, 4, "key", std::string(112, 'd')}; }
// The result list holds a negative code among zeros and positive numbers, so its entries must be
// read as signed.
template <> sr_rib_batch_rep sample() { return {3, {0, 1, 0, -4, 2, 3}}; }
template <> sr_rib_show_rep sample()
{
    // The second row gives nine values where the first gives twelve. The remaining members take
    // their defaults and must come back so. Its second address has length 0, the form of an
    // address that is not there.
    return {{{rib_addr(4, 1), 16, "static", 1, 2, rib_addr(4, 5), 6, 1, 7, 24001, 1, 16001},
             {rib_addr(4, 1), 16, "connected", 0, 0, rib_addr(0, 0), 0, 0, 0}}};
}
// The second table has no protocols, so its inner list is just a count of zero.
template <> sr_rib_summary_rep sample() { return {{{0x11000000, 2, 3, {{"connected", 1}, {"static", 2}}}, {1, 0, 0, {}}}}; }
template <> sr_rib_route_ctl sample() { return {0x11000000, "connected", rib_addr(4, 1), 24, rib_addr(4, 2), 5, 9, 1}; }
template <> sr_rib_refuse_req sample() { return {0x11000000, 1, rib_addr(4, 1), 24, rib_addr(4, 2), -4, -1}; }
template <> sr_rib_table_state_req sample() { return {0x11000000, SR_RIB_TABLE_LIMIT, 10}; }

// --- Store -------------------------------------------------------------------------------
template <> sr_store_bind sample() { return {1, "/cfg/gl/static/"}; }
template <> sr_store_reg_verify sample() { return {3, "router/max/ipv6", 7, -1, 20}; }
template <> sr_store_reg_dpx sample() { return {4, "sub/", 9}; }
template <> sr_store_reg_ref sample() { return {5}; }
template <> sr_store_read_req sample() { return {2, "table/0", "a*", 1, 500, 4096}; }
template <> sr_store_read_reply sample() { return {SR_STORE_FORM_LIST, 7, "rec", 2, "entries"}; }
template <> sr_store_commit_head sample() { return {300, 140000}; }
template <> sr_store_commit_reply sample() { return {"why", 2, 1, "/cfg/a", "proc[12]"}; }
template <> sr_store_batch_ref sample() { return {8}; }
template <> sr_store_batch_note sample() { return {8, 3}; }
template <> sr_store_fetch_reply sample() { return {3, "items"}; }
template <> sr_store_verify_done sample() { return {8, 2, 0x40829a00u}; }
template <> sr_store_apply_done sample() { return {8, 2, 5, 0x40829e00u}; }
template <> sr_store_dpx_request sample() { return {11, 1, 3, "vrf/red/", "x*", 6}; }
template <> sr_store_dpx_reply_head sample() { return {11, 0x40829400u}; }
template <> sr_store_config_req sample() { return {"/cfg/gl", "/cfg/gl/a"}; }
// A flag follows the list, so a list that reads too few or too many bytes spoils the flag even if
// its own rows look right.
template <> sr_store_config_reply sample() { return {{{"/cfg/a", "t1"}, {"/cfg/b", ""}}, true}; }

// --- Registry ----------------------------------------------------------------------------
sr_registry_row row(uint32_t kind, const char *vrf, const char *table, uint32_t ifh)
{
    // The numbers around the strings are fixed and differ from each other; callers vary only what
    // tells one row kind from another.
    return sr_registry_row{kind, 0x10, 1, vrf, table, 2, 3, ifh};
}
template <> sr_registry_bind sample() { return {SR_REGISTRY_BIND_PRODUCER, 7, "sr_static"}; }
template <> sr_registry_register sample()
{
    return {2, 1, {row(SR_REGISTRY_ROW_TBL_BY_VRF_NAME, "red", "default", 0), row(SR_REGISTRY_ROW_INTF_TBL_BY_IFH, "", "", 0x300)}};
}
// 0x100000001 has one bit in each 32-bit half; cut to 32 bits it would come back as 1. The failed
// entry has a code and no id.
template <> sr_registry_register_reply sample() { return {{{0, 0x100000001ull}, {0x4b9a0200, 0}}}; }
// The middle id needs 40 bits and stands between two small ones, so ids must take their full width
// in a list too.
template <> sr_registry_unregister sample() { return {{5, 0xffffffffffull, 9}}; }
template <> sr_registry_tdl_op sample() { return {2, 1}; }
template <> sr_registry_modify_tdl sample() { return {1, 2, 0x21000005, {0x21000006, 0x21000007}}; }
template <> sr_registry_table_event sample() { return {0x1234567890ull, 1, 0x21000005, 0x60000002, "blue", "default"}; }
template <> sr_registry_intf_event sample() { return {42, 1, 0x300, 4, 2, 1}; }
// The name is exactly 32 characters long and must come back whole.
template <> sr_registry_vrf_name sample() { return {"vrf-with-a-name-of-thirty-two-ch"}; }
template <> sr_registry_id sample() { return {0x12000003}; }
template <> sr_registry_table_names sample() { return {"red", "mcast", 1, 2}; }
template <> sr_registry_intf_bind sample() { return {0x300, 0x21000005, "Gi0/0/0/3"}; }
template <> sr_registry_intf_unbind sample() { return {0x300, 7}; }
template <> sr_registry_list sample()
{
    // Three lists in a row with 2, 1 and 2 entries, each entry of another shape; the start of a
    // list depends on the one before it having been read to its exact end.
    return {{{"default", 0x60000000}, {"red", 0x60000001}},
            {{0x21000000, 0x60000000, "default", "default", 2, 1}},
            {{0x300, "Gi0/0/0/3", 0x21000000}, {0x301, "", 0x11000000}}};
}
template <> sr_registry_clients sample()
{
    return {{{3, "sr_conn6", 812, {{1, row(SR_REGISTRY_ROW_TBL_BY_VR, "", "", 0)}, {2, row(4, "", "x", 5)}}},
             {9, "sr_static", 813, {}}}};
}
template <> sr_registry_producers sample()
{
    // Lists nested four deep: producers, their registrations, the entries of those and the ids of
    // an entry. Empty id lists occur at an inner level and at the very end, where a missing count
    // would be easiest to overlook.
    return {{{4, "sr_static", 813,
              {{0, 2, false, {{4, 0x21000001, {}}}}, {1, 2, true, {{1, 0x21000002, {0x21000003}}, {2, 0x21000002, {1, 2}}}}},
              {{0x21000002, {1, 2}}, {0x21000009, {}}}}}};
}

// --- Interface manager -------------------------------------------------------------------
sr_im_addr im_addr(const char *text, uint8_t len, uint32_t flags, uint32_t tag)
{
    sr_im_addr a;
    // A colon in the text selects IPv6, otherwise the text is parsed as IPv4. The result is not
    // checked, so a misspelt address in a sample would not be reported here.
    inet_pton(strchr(text, ':') != nullptr ? AF_INET6 : AF_INET, text, a.addr);
    a.prefix_len = len;
    a.flags = flags;
    a.tag = tag;
    // The same for all addresses made here; tests that need to tell them apart use the address,
    // flags or tag.
    a.prefix_sid = 16001;
    return a;
}
template <> sr_im_addr_list sample()
{
    return {SR_IM_AFI_IPV6, 0x21000001, {im_addr("2001:db8::1", 64, 1, 9), im_addr("2001:db8::2", 128, 2, 0)}};
}
template <> sr_im_bind sample() { return {"sr_static6", 3}; }
template <> sr_im_reg_request sample()
{
    // A full entry followed by one with zeros and empty lists, so that reading the second depends
    // on both lists of the first ending where they should.
    return {7, 2, {{0x100, "Gi0/0/0/1", 15, 3, 0x55, 1, 2, {1, 75}, {{1, 9}, {2, 10}}}, {0, "", 0, 0, 0, 0, 0, {}, {}}}};
}
template <> sr_im_reg_reply sample() { return {{0, 0x1234}}; }
template <> sr_im_query_request sample() { return {{{0x100, 75, 82}, {0x101, 1, 0}}}; }
template <> sr_im_query_reply sample() { return {{{0, 3, {nullptr, "tlv bytes"}}, {5, 0, {}}}}; }
template <> sr_im_info_request sample() { return {0x100}; }
template <> sr_im_info_reply sample() { return {2, "Gi0", 15, 2, 3}; }
template <> sr_im_find_request sample() { return {"Gi1"}; }
template <> sr_im_find_reply sample() { return {1, 0x101}; }
template <> sr_im_bulk sample()
{
    // The first interface has an attribute with different new and old values, which shows whether
    // the two are exchanged, and one with neither. The second interface has no attributes.
    return {5,
            {{1, 15, 0x100, 2, 1, "Gi0", {{75, 82, 1, {nullptr, "new"}, {nullptr, "old"}}, {1, 0, 2, {}, {}}}},
             {1, 15, 0x101, 3, 0, "Gi1", {}}}};
}
template <> sr_im_apply_request sample()
{
    sr_im_change c{SR_IM_CHANGE_ADDR_ADD, "Gi0", 4, 7, SR_IM_AFI_IPV6, {}, 64, 9, 1};
    // Only the 16 address bytes of the helper's result are used. The prefix length, flags and tag
    // of the change come from the initializer above.
    memcpy(c.addr, im_addr("2001:db8::1", 64, 0, 0).addr, 16);
    return {{c, {SR_IM_CHANGE_DELETE, "Gi1", 0, 0, 0, {}, 0, 0, 0}}};
}
template <> sr_im_apply_reply sample() { return {{{0, 0x100}, {5, 0}}}; }
template <> sr_im_show_request sample() { return {"Gi0"}; }
template <> sr_im_show_reply sample()
{
    // The first interface has an address of each family, each entry with its family stored beside
    // it; the second has empty lists and zeros.
    return {{{"Gi0",
              0x100,
              15,
              2,
              3,
              {0x11000000, 0x21000000},
              {{SR_IM_AFI_IPV4, im_addr("10.0.0.1", 24, 1, 2)}, {SR_IM_AFI_IPV6, im_addr("2001:db8::1", 64, 0, 0)}}},
             {"Gi1", 0x101, 0, 0, 0, {}, {}}}};
}

// --- Telemetry ---------------------------------------------------------------------------
template <> sr_telemetry_register_msg sample() { return {"IPV6_STATIC", 3, {"/a/<>/b", "/c/<>,<>"}}; }
template <> sr_telemetry_event sample() { return {3, 1, {"default", "STATIC", "DEFAULT"}}; }
// The inner lists have one and two names, so the length of one entry cannot serve for the next.
template <> sr_telemetry_publish_msg sample() { return {{{1, 0, {"red"}}, {2, 1, {"a", "b"}}}}; }
// The last number needs more than 32 bits and would lose its top digit if cut.
template <> sr_telemetry_list_reply sample() { return {{{"IPV6_STATIC", 4242, 4, 0x123456789ull}}}; }
template <> sr_telemetry_events_msg sample() { return {"IPV4_STATIC[17]", 20}; }
template <> sr_telemetry_events_reply sample() { return {{{7, 1, "/oper/x/red"}, {8, 0, "/oper/y"}}}; }

// Whether a message's field list marks where its payload may end early.
template <class M> bool may_end_early()
{
    // Exists only so that there is an object to list the fields of; its values are not looked at.
    M m{};
    bool marked = false;
    // The lambda receives all fields as one pack, and the fold over || is true if the type of at
    // least one, without reference and const, is sr_wire_rest. For a message with no fields it
    // gives false.
    M::fields(m, [&marked](auto &...f) { marked = (std::is_same_v<std::remove_cvref_t<decltype(f)>, sr_wire_rest> || ...); });
    return marked;
}

// Holds nothing; it is there so that googletest can make one test per message type.
template <class M> struct CodecTest : ::testing::Test {};

using messages = ::testing::Types<
    sr_hello_msg, sr_sysmgr_role_msg, sr_sysmgr_cleanup_msg, sr_sysmgr_list_reply, sr_sysmgr_set_role_msg,
    sr_sysmgr_send_cleanup_msg, sr_debug_register_msg, sr_debug_unregister_msg, sr_debug_option_msg,
    sr_debug_list_msg, sr_debug_list_reply, sr_debug_set_msg, sr_faults_register_msg, sr_faults_arm_notice,
    sr_faults_arm_msg, sr_faults_arm_reply, sr_control_log_msg, sr_control_get_msg, sr_control_settings_reply,
    sr_control_set_msg, sr_control_log_reply, sr_control_fail_msg, sr_bfd_bind_msg, sr_bfd_batch_msg,
    sr_bfd_batch_reply, sr_bfd_value_msg, sr_bfd_state_msg, sr_bfd_list_reply, sr_bfd_set_state_msg,
    sr_bfd_unsupported_msg, sr_bfd_inject_msg, sr_bfd_rebind_msg, sr_rib_bind_req, sr_rib_collocated_msg,
    sr_rib_register_req, sr_rib_register_rep, sr_rib_client_req, sr_rib_nh_req, sr_rib_nh_answer, sr_rib_nh_list,
    sr_rib_prefix_sel, sr_rib_table_evt, sr_rib_lookup_req, sr_rib_route_view, sr_rib_lookup_rep, sr_rib_rec_table,
    sr_rib_rec_route, sr_rib_rec_path, sr_rib_rec_opaque, sr_rib_batch_rep, sr_rib_show_rep, sr_rib_summary_rep,
    sr_rib_route_ctl, sr_rib_refuse_req, sr_rib_table_state_req, sr_store_bind, sr_store_reg_verify,
    sr_store_reg_dpx, sr_store_reg_ref, sr_store_read_req, sr_store_read_reply, sr_store_commit_head,
    sr_store_commit_reply, sr_store_batch_ref, sr_store_batch_note, sr_store_fetch_reply, sr_store_verify_done,
    sr_store_apply_done, sr_store_dpx_request, sr_store_dpx_reply_head, sr_store_config_req, sr_store_config_reply,
    sr_registry_bind, sr_registry_register, sr_registry_register_reply, sr_registry_unregister, sr_registry_tdl_op,
    sr_registry_modify_tdl, sr_registry_table_event, sr_registry_intf_event, sr_registry_vrf_name, sr_registry_id,
    sr_registry_table_names, sr_registry_intf_bind, sr_registry_intf_unbind, sr_registry_list,
    sr_registry_clients, sr_registry_producers, sr_im_bind, sr_im_reg_request, sr_im_reg_reply,
    sr_im_query_request, sr_im_query_reply, sr_im_info_request, sr_im_info_reply, sr_im_find_request,
    sr_im_find_reply, sr_im_bulk, sr_im_apply_request, sr_im_apply_reply, sr_im_show_request, sr_im_show_reply,
    sr_procmgr_ready_msg, sr_procmgr_register_msg, sr_procmgr_notify_msg, sr_procmgr_list_reply,
    sr_procmgr_set_role_msg, sr_cfgmgr_register_msg, sr_cfgmgr_status_msg, sr_cfgmgr_eoc_msg,
    sr_cfgmgr_list_reply, sr_telemetry_register_msg, sr_telemetry_event, sr_telemetry_publish_msg,
    sr_telemetry_list_reply, sr_telemetry_events_msg, sr_telemetry_events_reply, sr_ot_bind_msg, sr_ot_value_msg,
    sr_ot_name_msg, sr_ot_state_msg, sr_ot_define_msg, sr_ot_set_state_msg, sr_ot_list_reply, sr_ot_clients_reply,
    sr_pce_value_msg, sr_pce_connect_msg, sr_pce_role_msg, sr_pce_reg_msg, sr_pce_notify_msg, sr_pce_policy_ctl,
    sr_pce_set_msg, sr_pce_policies_reply, sr_pce_clients_reply,
    sr_te_value_msg, sr_te_init_msg, sr_te_tun_msg, sr_te_tunnel_msg, sr_te_tunnel_set_msg, sr_te_clients_reply,

    sr_lbl_app_reg_msg, sr_lbl_request_msg, sr_lbl_reply_msg, sr_lbl_range_msg, sr_lbl_list_reply>;

// Passed to the suite below so that a test is named after its message type. By default the name
// would be an index, which changes when the list does.
struct message_names {
    template <class M> static std::string GetName(int) { return ::testing::internal::GetTypeName<M>(); }
};

// A type is tested only if it is in the list; having a sample is not enough. The address list has
// a sample but is tested on its own further down, through its TLV reader.
TYPED_TEST_SUITE(CodecTest, messages, message_names);

TYPED_TEST(CodecTest, ReadsBackWhatWasWrittenAndRefusesItCutShort)
{
    const TypeParam sent = sample<TypeParam>();
    sr_writer w;
    sr_write(w, sent);

    // The reader works on the writer's own buffer, so the writer has to live as long as the
    // readers below.
    sr_reader r(w.payload(), w.payload_size());
    TypeParam got;
    // Stops the test on failure, since the comparisons after it would say nothing about a message
    // that was not read.
    ASSERT_TRUE(sr_read(r, got));
    EXPECT_TRUE(got == sent) << "a field came back changed";
    // Equality alone would miss bytes that were written and that no field takes in; the reader
    // must also stand at the end.
    EXPECT_TRUE(r.at_end()) << r.remaining() << " bytes written and never read";

    // Counts cuts accepted as a lawful early end. The condition below tests from left to right, so
    // the counter rises only if the message has such a mark and the reader used up all its bytes.
    // The first such cut gives 1 and passes, a second gives 2 and fails.
    int early = 0;
    // Tries lengths from 0 to one byte less than the whole; the whole was read above.
    for (size_t cut = 0; cut < w.payload_size(); cut++) {
        sr_reader shorter(w.payload(), cut);
        TypeParam partial;
        // Being refused is the expected outcome, so nothing more is checked for this length.
        if (!sr_read(shorter, partial))
            continue;
        // Only where a message may end early, and only there.
        EXPECT_TRUE(may_end_early<TypeParam>() && shorter.at_end() && ++early == 1)
            << "read from " << cut << " of " << w.payload_size() << " bytes";
    }
}

// The address TLV the interface manager carries inside its messages.
TEST(CodecTlv, AnAddressListReadsBackAndRefusesItCutShortOrOfNoFamily)
{
    const sr_im_addr_list sent = sample<sr_im_addr_list>();
    sr_writer w;
    sr_write(w, sent);
    // The TLV reader takes a string, so the bytes are copied with an explicit size; zeros inside
    // the addresses would otherwise end it.
    std::string tlv(reinterpret_cast<const char *>(w.payload()), w.payload_size());
    sr_im_addr_list got;
    ASSERT_TRUE(sr_im_addr_tlv_read(tlv, &got));
    EXPECT_TRUE(got == sent);
    // Unlike some messages above, an address list has no point at which it may end early, so even
    // a cut between two whole addresses is refused. The count in front still announces both.
    for (size_t cut = 0; cut < tlv.size(); cut++)
        EXPECT_FALSE(sr_im_addr_tlv_read(tlv.substr(0, cut), &got)) << "cut at " << cut;
    // The same value in both bytes makes the result independent of byte order. Nothing else is
    // changed and the list is complete again, so the refusal can only come from the family.
    tlv[0] = tlv[1] = 0x7f;  // a family that is neither
    EXPECT_FALSE(sr_im_addr_tlv_read(tlv, &got));
}

// A RIB address is 0, 4 or 16 bytes long; another length is malformed.
TEST(CodecLeaf, ARibAddressOfNoFamilyDoesNotRead)
{
    // The first byte is the length, and five bytes do follow it. The data is therefore not too
    // short, and it is the length itself that must be refused.
    uint8_t wire[] = {5, 1, 2, 3, 4, 5};
    sr_reader r(wire, sizeof(wire));
    sr_rib_addr a;
    EXPECT_FALSE(sr_read(r, a));
}

// A list's count is checked against what the payload can hold before
// anything is made for it.
TEST(CodecList, ACountLargerThanThePayloadIsRefusedBeforeAnythingIsReserved)
{
    sr_writer w;
    // This and the next number are the two fields ahead of the rows, the same places that hold 2
    // and 1 in the sample. They have to be there for the reader to reach the count.
    w.u32(2);
    w.u32(0);
    // About 268 million rows with no bytes left in the payload. Reserving space for them on the
    // strength of the count alone would ask for gigabytes.
    w.u32(0x10000000);  // rows announced, none there
    sr_reader r(w.payload(), w.payload_size());
    sr_registry_register m;
    EXPECT_FALSE(sr_read(r, m));
    // The failed read must leave no rows behind, not even blank ones made in advance for the
    // announced count.
    EXPECT_TRUE(m.rows.empty());
}

}  // namespace
