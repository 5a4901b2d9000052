// The interface manager's message codecs (each message written and read
// back) and the address-list object decoded from their TLVs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "adrp_al.h"
#include "imc.h"
#include "sr_im_proto.h"

namespace {

// Writes interface manager messages into a buffer, reads them back and compares the fields, then
// decodes address-list TLVs into the linked list that clients use. The helpers here supply a
// reader over a writer's payload, an address built from text, and the encoded form of an address
// list for comparison. Writing takes an address list by pointer, while reading hands back its
// encoded bytes, which need a further decoding step. Readers work on the writer's own buffer, so
// the writer has to outlive them. The later cases cover lookups in a decoded list, removal of
// inactive addresses, and display texts.
sr_reader reader_of(const sr_writer &w)
{
    return sr_reader(w.payload(), w.payload_size());
}

// A colon in the text selects IPv6. An IPv4 address fills just the first 4 bytes of addr, and its
// prefix_sid is 0, so a nonzero prefix_sid is carried by IPv6 addresses alone. The result of
// inet_pton isn't checked, so callers must pass valid text.
sr_im_addr addr(const char *text, uint8_t len, uint32_t flags = 0, uint32_t tag = 0)
{
    sr_im_addr a;
    inet_pton(strchr(text, ':') != nullptr ? AF_INET6 : AF_INET, text, a.addr);
    a.prefix_len = len;
    a.flags = flags;
    a.tag = tag;
    a.prefix_sid = strchr(text, ':') != nullptr ? 16001 : 0;
    return a;
}

// Encodes with the same writer as the messages do, so equal bytes mean that a message carried the
// list unchanged, not that the format itself is right.
std::string tlv_of(uint32_t afi, uint32_t tableid, const std::vector<sr_im_addr> &addrs)
{
    sr_writer w;
    sr_write(w, sr_im_addr_list{afi, tableid, addrs});
    return std::string(reinterpret_cast<const char *>(w.payload()), w.payload_size());
}

TEST(ImProto, RequestsAndRepliesReadBackAsWritten)
{
    {
        sr_writer w;
        sr_write(w, sr_im_bind{"sr_conn6", 2});
        sr_reader r = reader_of(w);
        sr_im_bind m;
        ASSERT_TRUE(sr_read(r, m));
        EXPECT_EQ(m.name, "sr_conn6");
        EXPECT_EQ(m.flags, 2u);
        // Reaching the end shows that the reader consumed exactly what the writer produced.
        EXPECT_TRUE(r.at_end());
    }
    {
        sr_im_reg_request in;
        in.cb_handle = 3;
        in.kind = 49;
        sr_im_reg_entry e;
        e.ifhandle = 0x100;
        e.ifname = "Gi0";
        // 65535 and 255 are the largest 16-bit and 8-bit values, so an encoding with fewer bits
        // would change them.
        e.iftype = 65535;
        e.node = 255;
        e.flags = 0x200000;
        e.caps_a = 19;
        e.caps_b = 82;
        e.attrs = {75, 1};
        e.filters = {{76, 0}};
        // The second entry keeps its defaults, so an entry with nothing set has to survive next to
        // a filled one.
        in.entries = {e, sr_im_reg_entry{}};
        sr_writer w;
        sr_write(w, in);
        sr_reader r = reader_of(w);
        sr_im_reg_request out;
        ASSERT_TRUE(sr_read(r, out));
        EXPECT_TRUE(r.at_end());
        ASSERT_EQ(out.entries.size(), 2u);
        const sr_im_reg_entry &o = out.entries[0];
        EXPECT_EQ(out.cb_handle, 3u);
        EXPECT_EQ(out.kind, 49u);
        EXPECT_EQ(o.ifhandle, 0x100u);
        EXPECT_EQ(o.ifname, "Gi0");
        EXPECT_EQ(o.iftype, 65535);
        EXPECT_EQ(o.node, 255);
        EXPECT_EQ(o.flags, 0x200000u);
        EXPECT_EQ(o.caps_a, 19);
        EXPECT_EQ(o.caps_b, 82);
        EXPECT_EQ(o.attrs, (std::vector<uint16_t>{75, 1}));
        ASSERT_EQ(o.filters.size(), 1u);
        EXPECT_EQ(o.filters[0].type, 76);
    }
    {
        sr_writer w;
        sr_write(w, sr_im_reg_reply{{0, IMC_ERR_BAD_CAPS}});
        sr_reader r = reader_of(w);
        sr_im_reg_reply m;
        ASSERT_TRUE(sr_read(r, m));
        EXPECT_EQ(m.results, (std::vector<uint32_t>{0, IMC_ERR_BAD_CAPS}));
    }
    {
        sr_writer w;
        sr_write(w, sr_im_query_request{{{0x100, 75, 82}, {0x101, 1, 0}}});
        sr_reader r = reader_of(w);
        sr_im_query_request m;
        ASSERT_TRUE(sr_read(r, m));
        ASSERT_EQ(m.items.size(), 2u);
        EXPECT_EQ(m.items[0].ifhandle, 0x100u);
        EXPECT_EQ(m.items[0].attr, 75);
        EXPECT_EQ(m.items[0].caps_b, 82);
        EXPECT_EQ(m.items[1].attr, 1);
    }
    {
        sr_im_query_reply in;
        in.answers.resize(2);
        sr_im_addr_list list{SR_IM_AFI_IPV6, 0x21000000, {addr("2001:db8::1", 64)}};
        // Only the address of the list is stored, so list must stay alive until sr_write has
        // encoded it.
        in.answers[0].tlv.list = &list;
        in.answers[1].status = IMC_ERR_NO_INTERFACE;
        // This answer has no list. It must read back with empty TLV bytes and still keep its
        // status and state.
        in.answers[1].state = 3;
        sr_writer w;
        sr_write(w, in);
        sr_reader r = reader_of(w);
        sr_im_query_reply out;
        ASSERT_TRUE(sr_read(r, out));
        ASSERT_EQ(out.answers.size(), 2u);
        EXPECT_EQ(out.answers[0].tlv.bytes, tlv_of(SR_IM_AFI_IPV6, 0x21000000, {addr("2001:db8::1", 64)}));
        EXPECT_EQ(out.answers[1].status, IMC_ERR_NO_INTERFACE);
        EXPECT_EQ(out.answers[1].state, 3u);
        EXPECT_TRUE(out.answers[1].tlv.bytes.empty());
    }
    {
        // Four messages share one buffer and must be read in the order they were written. A reader
        // that took a byte too many or too few would spoil the message after it.
        sr_writer w;
        sr_write(w, sr_im_info_request{0x100});
        sr_write(w, sr_im_info_reply{IMC_ERR_NO_INTERFACE, "Gi0", 15, 2, 3});
        sr_write(w, sr_im_find_request{"Gi1"});
        sr_write(w, sr_im_find_reply{0, 0x101});
        sr_reader r = reader_of(w);
        sr_im_info_request a;
        sr_im_info_reply b;
        sr_im_find_request c;
        sr_im_find_reply d;
        // && evaluates from left to right and stops at the first failure, which keeps the reads in
        // order.
        ASSERT_TRUE(sr_read(r, a) && sr_read(r, b) && sr_read(r, c) &&
                    sr_read(r, d));
        EXPECT_TRUE(r.at_end());
        EXPECT_EQ(a.ifhandle, 0x100u);
        EXPECT_EQ(b.status, IMC_ERR_NO_INTERFACE);
        EXPECT_EQ(b.name, "Gi0");
        EXPECT_EQ(b.iftype, 15);
        EXPECT_EQ(b.location, 2u);
        EXPECT_EQ(b.state, 3u);
        EXPECT_EQ(c.name, "Gi1");
        EXPECT_EQ(d.ifhandle, 0x101u);
    }
}

TEST(ImProto, ABulkReadsBackRecordByRecordWithItsTlvs)
{
    sr_im_addr_list v6_new{SR_IM_AFI_IPV6, 0x21000001, {addr("2001:db8::1", 64, 0, 9)}};
    sr_im_addr_list v4_old{SR_IM_AFI_IPV4, 0x11000000, {addr("10.0.0.1", 24, ADRP_AL_ADDR_PRIMARY)}};
    sr_writer w;
    // The writer is given the callback handle alone. The count of 2 in the header has to come from
    // the add calls, and finish must run before the payload is read.
    sr_im_bulk_writer bulk(w, 5);
    sr_im_record rec;
    rec.kind = IMC_RECORD_INTF;
    rec.iftype = 15;
    rec.ifhandle = 0x100;
    rec.event = IMC_EVENT_UPDATE;
    rec.flags = IMC_RECORD_FLAG_LOCATION;
    rec.name = "Gi0";
    sr_im_record_attr state;
    state.attr = IMC_ATTR_STATE;
    state.state = IMC_STATE_UP;
    sr_im_record_attr v6;
    v6.attr = IMC_ATTR_ADDRESSES;
    v6.caps = IMC_CAPS_IPV6_ADDR;
    // The IPv6 attribute carries just a new list and the IPv4 one just an old list, so mixing up
    // the two sides, or inventing the absent one, would show below.
    v6.new_tlv.list = &v6_new;
    sr_im_record_attr v4;
    v4.attr = IMC_ATTR_ADDRESSES;
    v4.caps = IMC_CAPS_IPV4_ADDR;
    v4.old_tlv.list = &v4_old;
    rec.attrs = {state, v6, v4};
    bulk.add(rec);
    // The same record object is changed and added again. That works because add has already
    // encoded the first version, which is read back below with its own name and three attributes.
    rec.name = "Gi1";
    rec.attrs.clear();
    bulk.add(rec);
    bulk.finish();

    sr_reader r = reader_of(w);
    uint32_t cb = 0, count = 0;
    ASSERT_TRUE(sr_im_bulk_read_header(r, &cb, &count));
    EXPECT_EQ(cb, 5u);
    ASSERT_EQ(count, 2u);
    sr_im_record out;
    ASSERT_TRUE(sr_read(r, out));
    EXPECT_EQ(out.kind, IMC_RECORD_INTF);
    EXPECT_EQ(out.iftype, 15);
    EXPECT_EQ(out.ifhandle, 0x100u);
    EXPECT_EQ(out.event, IMC_EVENT_UPDATE);
    EXPECT_EQ(out.flags, IMC_RECORD_FLAG_LOCATION);
    EXPECT_EQ(out.name, "Gi0");
    ASSERT_EQ(out.attrs.size(), 3u);
    EXPECT_EQ(out.attrs[0].state, (uint32_t)IMC_STATE_UP);
    // A state attribute carries a number and no address list, so both TLVs read back empty.
    EXPECT_TRUE(out.attrs[0].new_tlv.bytes.empty() && out.attrs[0].old_tlv.bytes.empty());
    EXPECT_EQ(out.attrs[1].caps, IMC_CAPS_IPV6_ADDR);
    EXPECT_EQ(out.attrs[1].new_tlv.bytes, tlv_of(SR_IM_AFI_IPV6, 0x21000001, v6_new.addrs));
    EXPECT_TRUE(out.attrs[1].old_tlv.bytes.empty());
    EXPECT_EQ(out.attrs[2].old_tlv.bytes, tlv_of(SR_IM_AFI_IPV4, 0x11000000, v4_old.addrs));
    // Reads into the object that still holds the first record. The empty attribute list afterwards
    // shows that reading replaces old contents instead of appending to them.
    ASSERT_TRUE(sr_read(r, out));
    EXPECT_EQ(out.name, "Gi1");
    EXPECT_TRUE(out.attrs.empty());
    EXPECT_TRUE(r.at_end());

    // Sent again to another callback: the same records.
    sr_im_bulk_writer::readdress(w, 9);
    // The earlier reader has reached its end, so a new one starts again at the header. The handle
    // changes from 5 to 9 while the count stays at 2.
    r = reader_of(w);
    ASSERT_TRUE(sr_im_bulk_read_header(r, &cb, &count));
    EXPECT_EQ(cb, 9u);
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(sr_read(r, out));
    EXPECT_EQ(out.name, "Gi0");

    sr_im_addr_list list;
    // Goes the whole way from encoded bytes back to addresses, including the tag of 9 set on
    // v6_new.
    ASSERT_TRUE(sr_im_addr_tlv_read(tlv_of(SR_IM_AFI_IPV6, 0x21000001, v6_new.addrs), &list));
    EXPECT_EQ(list.afi, SR_IM_AFI_IPV6);
    EXPECT_EQ(list.tableid, 0x21000001u);
    EXPECT_EQ(list.addrs, v6_new.addrs);
}

TEST(ImProto, ControlFaceMessagesReadBackAsWritten)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_ADDR_ADD;
    c.name = "Gi0";
    c.value = 4;
    c.location = 7;
    c.afi = SR_IM_AFI_IPV4;
    // Copies all 16 bytes even though the address is IPv4, because the comparison after reading
    // covers the whole field.
    memcpy(c.addr, addr("10.0.0.1", 24).addr, 16);
    c.prefix_len = 24;
    c.tag = 8;
    c.flags = ADRP_AL_ADDR_INACTIVE;
    sr_im_show_intf i;
    i.name = "Gi0";
    i.ifhandle = 0x100;
    i.iftype = 15;
    i.location = 7;
    i.state = 3;
    i.tableids = {0x11000000, 0x21000000};
    // The two addresses are of different families, so the family has to travel with each address
    // and not once for the interface.
    i.addrs = {{SR_IM_AFI_IPV4, addr("10.0.0.1", 24, 1)}, {SR_IM_AFI_IPV6, addr("2001:db8::1", 64)}};

    sr_writer w;
    sr_write(w, sr_im_apply_request{{c}});
    sr_write(w, sr_im_apply_reply{{{IMC_ERR_EXISTS, 0x100}}});
    sr_write(w, sr_im_show_request{"Gi0"});
    sr_write(w, sr_im_show_reply{{i}});
    sr_reader r = reader_of(w);
    sr_im_apply_request a;
    sr_im_apply_reply b;
    sr_im_show_request s;
    sr_im_show_reply t;
    ASSERT_TRUE(sr_read(r, a) && sr_read(r, b) && sr_read(r, s) &&
                sr_read(r, t));
    EXPECT_TRUE(r.at_end());
    ASSERT_EQ(a.changes.size(), 1u);
    const sr_im_change &o = a.changes[0];
    EXPECT_EQ(o.op, c.op);
    EXPECT_EQ(o.name, "Gi0");
    EXPECT_EQ(o.value, 4u);
    EXPECT_EQ(o.location, 7u);
    EXPECT_EQ(o.afi, c.afi);
    EXPECT_EQ(memcmp(o.addr, c.addr, 16), 0);
    EXPECT_EQ(o.prefix_len, 24);
    EXPECT_EQ(o.tag, 8u);
    EXPECT_EQ(o.flags, c.flags);
    ASSERT_EQ(b.results.size(), 1u);
    EXPECT_EQ(b.results[0].result, IMC_ERR_EXISTS);
    EXPECT_EQ(b.results[0].ifhandle, 0x100u);
    EXPECT_EQ(s.name, "Gi0");
    ASSERT_EQ(t.intfs.size(), 1u);
    EXPECT_EQ(t.intfs[0].name, "Gi0");
    EXPECT_EQ(t.intfs[0].ifhandle, 0x100u);
    EXPECT_EQ(t.intfs[0].iftype, 15);
    EXPECT_EQ(t.intfs[0].location, 7u);
    EXPECT_EQ(t.intfs[0].state, 3u);
    EXPECT_EQ(t.intfs[0].tableids, i.tableids);
    ASSERT_EQ(t.intfs[0].addrs.size(), 2u);
    EXPECT_EQ(t.intfs[0].addrs[1].afi, SR_IM_AFI_IPV6);
    EXPECT_EQ(t.intfs[0].addrs[1].addr, i.addrs[1].addr);
}

TEST(ImProto, ATruncatedMessageIsRefused)
{
    sr_writer w;
    sr_im_show_intf i;
    i.name = "Gi0";
    i.addrs = {{SR_IM_AFI_IPV6, addr("2001:db8::1", 64)}};
    sr_write(w, sr_im_show_reply{{i}});
    // Tries each proper prefix of the message, from no bytes up to one byte short. The reader must
    // report failure wherever the cut falls, be it inside a number, a string or the address list.
    for (size_t cut = 0; cut < w.payload_size(); cut++) {
        sr_reader r(w.payload(), cut);
        sr_im_show_reply m;
        EXPECT_FALSE(sr_read(r, m)) << "cut at " << cut;
    }
    sr_im_addr_list list;
    std::string tlv = tlv_of(SR_IM_AFI_IPV4, 1, {addr("10.0.0.1", 24)});
    // A TLV must match its length exactly: one byte missing and one byte extra are both refused.
    EXPECT_FALSE(sr_im_addr_tlv_read(tlv.substr(0, tlv.size() - 1), &list));
    EXPECT_FALSE(sr_im_addr_tlv_read(tlv + "x", &list));
}

// --- Address lists -------------------------------------------------------------------------

TEST(AdrpAl, DecodingKeepsTheIpv4PrimaryApartAndChecksFamilyAndForm)
{
    // The address flagged as primary goes into list->primary and is left out of the linked
    // entries, so two encoded addresses give a count of 1.
    std::string tlv = tlv_of(SR_IM_AFI_IPV4, 0x11000000,
                             {addr("10.0.0.1", 24, ADRP_AL_ADDR_PRIMARY, 4), addr("10.1.0.1", 16)});
    adrp_al_t *list = nullptr;
    ASSERT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size(), AF_INET, &list), 0u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->tableid, 0x11000000u);
    EXPECT_TRUE(list->flags & ADRP_AL_HAS_PRIMARY);
    EXPECT_EQ(list->primary.prefix_len, 24);
    EXPECT_EQ(list->primary.tag, 4u);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->head->prefix_len, 16);
    EXPECT_EQ(list->head, list->tail);
    adrp_al_c_free(list);

    // The family asked for has to match the one in the TLV. A mismatch also sets the output to
    // null, so the pointer to the freed list doesn't remain.
    EXPECT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size(), AF_INET6, &list), ADRP_AL_ERR_FAMILY);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size() - 2, AF_INET, &list), ADRP_AL_ERR_DECODE);
    // 99 is neither AF_INET nor AF_INET6, which is reported as a bad argument and not as a family
    // mismatch, although the TLV itself is well formed.
    EXPECT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size(), 99, &list), ADRP_AL_ERR_INVALID_ARG);
    // Empty input succeeds with a null list, so a caller must test the pointer as well as the
    // return code.
    ASSERT_EQ(adrp_al_c_tlv2addr(nullptr, 0, AF_INET6, &list), 0u);
    EXPECT_EQ(list, nullptr);  // no addresses: no list
}

TEST(AdrpAl, InactiveAddressesAreRemovedAndNotPresentInIpv6)
{
    // The inactive addresses stand first and last around an active one, so removing them has to
    // move both head and tail.
    std::string tlv = tlv_of(SR_IM_AFI_IPV6, 0x21000000,
                             {addr("2001:db8::1", 64, ADRP_AL_ADDR_INACTIVE), addr("2001:db8::2", 64),
                              addr("2001:db8::3", 64, ADRP_AL_ADDR_INACTIVE)});
    adrp_al_t *list = nullptr;
    ASSERT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size(), AF_INET6, &list), 0u);
    EXPECT_EQ(list->head->prefix_sid, 16001u);

    adrp_al_entry_t probe = {};
    probe.prefix_len = 64;
    memcpy(probe.addr, addr("2001:db8::1", 64).addr, 16);
    EXPECT_EQ(ip_addr_c_ipv6_addr_present(list, &probe), 0);  // there, but inactive
    memcpy(probe.addr, addr("2001:db8::2", 64).addr, 16);
    EXPECT_EQ(ip_addr_c_ipv6_addr_present(list, &probe), 1);
    probe.tag = 7;  // the same address with another tag is another one
    EXPECT_EQ(ip_addr_c_ipv6_addr_present(list, &probe), 0);
    probe.tag = 0;
    // The prefix length is part of the match too: the active address with 48 in place of 64 isn't
    // found.
    probe.prefix_len = 48;
    EXPECT_EQ(ip_addr_c_ipv6_addr_present(list, &probe), 0);

    ASSERT_EQ(ip_addr_c_remove_inactive_addr(list), 0u);
    ASSERT_EQ(list->count, 1u);
    EXPECT_EQ(list->head, list->tail);
    // A last byte of 2 means that 2001:db8::2 is the entry left.
    EXPECT_EQ(list->head->addr[15], 2);
    EXPECT_FALSE(adrp_al_c_is_empty(list));
    adrp_al_c_free(list);

    // Here the primary is the inactive one. Removing it clears ADRP_AL_HAS_PRIMARY, while the
    // count stays at 1 because it covers the secondary addresses only.
    tlv = tlv_of(SR_IM_AFI_IPV4, 1, {addr("10.0.0.1", 24, ADRP_AL_ADDR_PRIMARY | ADRP_AL_ADDR_INACTIVE),
                                     addr("10.1.0.1", 24)});
    ASSERT_EQ(adrp_al_c_tlv2addr(tlv.data(), (uint32_t)tlv.size(), AF_INET, &list), 0u);
    adrp_al_entry_t sec = {};
    sec.prefix_len = 24;
    // Four bytes are enough for IPv4. The rest of the probe's address stays zero from its
    // initialiser.
    memcpy(sec.addr, addr("10.1.0.1", 24).addr, 4);
    EXPECT_EQ(ip_addr_c_ipv4_sec_addr_present(list, &sec), 1);
    sec.tag = 7;
    EXPECT_EQ(ip_addr_c_ipv4_sec_addr_present(list, &sec), 0);
    sec.tag = 0;
    EXPECT_EQ(ip_addr_c_ipv4_sec_addr_present(list, &list->primary), 0);  // the primary is not a secondary
    ASSERT_EQ(ip_addr_c_remove_inactive_addr(list), 0u);
    EXPECT_FALSE(list->flags & ADRP_AL_HAS_PRIMARY);
    EXPECT_EQ(list->count, 1u);
    adrp_al_c_free(list);
}

TEST(AdrpAl, StateTextsAndDisplayNames)
{
    // Starts nonzero, so the check for 0 shows that a successful lookup writes the error code.
    ekkono err = 1;
    EXPECT_STREQ(im_state_reverse_lookup(IMC_STATE_UP, &err), "up");
    EXPECT_EQ(err, 0u);
    EXPECT_STREQ(im_state_reverse_lookup(IMC_STATE_DOWN, &err), "down");
    EXPECT_STREQ(im_state_reverse_lookup(IMC_STATE_ADMIN_DOWN, &err), "admin-down");
    // An unknown state gives an empty string, not a null pointer, and the failure is reported
    // through err.
    EXPECT_STREQ(im_state_reverse_lookup(9, &err), "");
    EXPECT_EQ(err, IMC_ERR_INVALID_ARG);
    // Eight bytes hold seven characters and the terminator, so "GigabitEthernet0" is cut to
    // "Gigabit". The cut still counts as success, so the return code doesn't tell the caller about
    // it.
    char buf[8];
    EXPECT_EQ(imc_display_namestring("GigabitEthernet0", buf, sizeof(buf), 0), 0u);
    EXPECT_STREQ(buf, "Gigabit");
}

}  // namespace
