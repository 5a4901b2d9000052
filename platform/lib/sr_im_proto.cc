// Codecs of the interface-manager service's messages (see sr_im_proto.h).
#include "sr_im_proto.h"

#include <sys/socket.h>

namespace {

// Whatever is not IPv4 is taken as 16 bytes long, so an afi read from the wire must be checked
// before it gets here.
size_t addr_bytes(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? 4 : 16;
}

// Has the same fallback as addr_bytes, so the family sent and the address length written agree
// even for an unexpected afi.
int afi_to_af(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? AF_INET : AF_INET6;
}

// The afi is not part of what is written. The reader has to know it beforehand, from the TLV
// header or from the afi field in front of a show address.
void write_addr(sr_writer &w, uint32_t afi, const sr_im_addr &a)
{
    w.raw(a.addr, addr_bytes(afi));
    w.u8(a.prefix_len);
    w.u32(a.tag);
    w.u32(a.flags);
    w.u32(a.prefix_sid);
}

// Resets the whole address first: an IPv4 read fills just 4 bytes, and operator== compares the
// full array, so bytes left from an earlier value would make equal addresses differ.
void read_addr(sr_reader &r, uint32_t afi, sr_im_addr *a)
{
    *a = sr_im_addr{};
    r.raw(a->addr, addr_bytes(afi));
    a->prefix_len = r.u8();
    a->tag = r.u32();
    a->flags = r.u32();
    a->prefix_sid = r.u32();
}

// Writes a TLV as a blob: its length is patched once it is written.
void write_tlv_blob(sr_writer &w, const sr_im_addr_list *list)
{
    // Reserves the length field, as the size of the TLV is unknown until it has been written.
    size_t mark = w.mark_u32();
    // Taken after the placeholder, so the length leaves out its own 4 bytes. A null list gives
    // length 0, while a list without addresses still gives the 10 bytes of the TLV header, which
    // keeps "no list" and "empty list" apart.
    size_t start = w.payload_size();
    if (list != nullptr)
        sr_im_addr_tlv_write(w, list->afi, list->tableid, list->addrs);
    w.patch_u32(mark, (uint32_t)(w.payload_size() - start));
}

void write_entry(sr_writer &w, const sr_im_reg_entry &e)
{
    // Handle and flags are 64 bits wide in a registration entry, while queries and records carry a
    // 32-bit ifhandle.
    w.u64(e.ifhandle);
    w.str(e.ifname);
    w.u16(e.iftype);
    w.u8(e.node);
    w.u64(e.flags);
    w.u16(e.caps_a);
    w.u16(e.caps_b);
    w.u32((uint32_t)e.attrs.size());
    for (uint16_t a : e.attrs)
        w.u16(a);
    w.u32((uint32_t)e.filters.size());
    for (const sr_im_filter &f : e.filters) {
        w.u16(f.type);
        w.u32(f.value);
    }
}

// Must follow write_entry field by field. It has no result of its own; sr_im_reg_request_read
// checks the reader once all entries are through.
void read_entry(sr_reader &r, sr_im_reg_entry *e)
{
    e->ifhandle = r.u64();
    e->ifname = std::string(r.str());
    e->iftype = r.u16();
    e->node = r.u8();
    e->flags = r.u64();
    e->caps_a = r.u16();
    e->caps_b = r.u16();
    uint32_t n = r.count(2);
    // Sized up front and filled in place, so after a failed read the list still has n elements.
    e->attrs.resize(n);
    for (uint16_t &a : e->attrs)
        a = r.u16();
    // A filter is a u16 type and a u32 value, 6 bytes with no padding between them.
    n = r.count(6);
    e->filters.resize(n);
    for (sr_im_filter &f : e->filters) {
        f.type = r.u16();
        f.value = r.u32();
    }
}

// An entry with an empty name and two empty lists, 35 bytes; the last two fours are the list
// counts. A field added to write_entry has to be added here too.
constexpr size_t ENTRY_MIN_BYTES = 8 + 4 + 2 + 1 + 8 + 2 + 2 + 4 + 4;

}  // namespace

// Compares all bytes of addr whatever the family, so the unused tail of an IPv4 address has to be
// the same on both sides, normally zero.
bool sr_im_addr::operator==(const sr_im_addr &o) const
{
    return memcmp(addr, o.addr, sizeof(addr)) == 0 && prefix_len == o.prefix_len && tag == o.tag &&
           flags == o.flags && prefix_sid == o.prefix_sid;
}

// Gives 17 bytes for IPv4 (4 + 13) and 29 for IPv6 (16 + 13). The 13 are prefix_len, tag, flags
// and prefix_sid, and must match write_addr.
size_t sr_im_addr_wire_size(uint32_t afi)
{
    return addr_bytes(afi) + 1 + 4 + 4 + 4;
}

// --- Address TLV ---------------------------------------------------------------------

void sr_im_addr_tlv_write(sr_writer &w, uint32_t afi, uint32_t tableid, const std::vector<sr_im_addr> &addrs)
{
    // The system's AF_ number goes on the wire, not the SR_IM_AFI_ one. AF_INET6 differs between
    // operating systems, so both ends need the same value.
    w.u16((uint16_t)afi_to_af(afi));
    w.u32(tableid);
    w.u32((uint32_t)addrs.size());
    for (const sr_im_addr &a : addrs)
        write_addr(w, afi, a);
}

// Decodes a blob that a query answer or a record handed over unparsed. On false, out may already
// be partly overwritten.
bool sr_im_addr_tlv_read(std::string_view tlv, sr_im_addr_list *out)
{
    sr_reader r(reinterpret_cast<const uint8_t *>(tlv.data()), tlv.size());
    uint16_t af = r.u16();
    // The family has to be settled first, because it fixes the size of every address that follows.
    if (af == AF_INET)
        out->afi = SR_IM_AFI_IPV4;
    else if (af == AF_INET6)
        out->afi = SR_IM_AFI_IPV6;
    else
        return false;
    out->tableid = r.u32();
    // Addresses in one TLV share a family, so this minimum is also the exact size: two IPv4
    // addresses take 34 bytes after the 10-byte header.
    uint32_t n = r.count(sr_im_addr_wire_size(out->afi));
    out->addrs.resize(n);
    for (sr_im_addr &a : out->addrs)
        read_addr(r, out->afi, &a);
    // Stricter than the other reads: the TLV must be used up exactly, so leftover bytes after the
    // last address are refused too.
    return r.at_end();
}

// --- Bind ------------------------------------------------------------------------------

void sr_im_bind_write(sr_writer &w, const sr_im_bind &m)
{
    w.str(m.name);
    w.u32(m.flags);
}

bool sr_im_bind_read(sr_reader &r, sr_im_bind *m)
{
    m->name = std::string(r.str());
    m->flags = r.u32();
    return r.ok();
}

// --- Registration ----------------------------------------------------------------------

void sr_im_reg_request_write(sr_writer &w, const sr_im_reg_request &m)
{
    w.u32(m.cb_handle);
    w.u32(m.kind);
    w.u32((uint32_t)m.entries.size());
    for (const sr_im_reg_entry &e : m.entries)
        write_entry(w, e);
}

bool sr_im_reg_request_read(sr_reader &r, sr_im_reg_request *m)
{
    m->cb_handle = r.u32();
    m->kind = r.u32();
    // The count is held against the smallest entry before resize, so a bogus number cannot ask for
    // a huge vector.
    uint32_t n = r.count(ENTRY_MIN_BYTES);
    m->entries.resize(n);
    for (sr_im_reg_entry &e : m->entries)
        read_entry(r, &e);
    return r.ok();
}

void sr_im_reg_reply_write(sr_writer &w, const sr_im_reg_reply &m)
{
    w.u32((uint32_t)m.results.size());
    for (uint32_t v : m.results)
        w.u32(v);
}

bool sr_im_reg_reply_read(sr_reader &r, sr_im_reg_reply *m)
{
    uint32_t n = r.count(4);
    m->results.resize(n);
    for (uint32_t &v : m->results)
        v = r.u32();
    return r.ok();
}

// --- Queries ------------------------------------------------------------------------------

void sr_im_query_request_write(sr_writer &w, const sr_im_query_request &m)
{
    w.u32((uint32_t)m.items.size());
    for (const sr_im_query_item &q : m.items) {
        w.u32(q.ifhandle);
        w.u16(q.attr);
        w.u16(q.caps_b);
    }
}

bool sr_im_query_request_read(sr_reader &r, sr_im_query_request *m)
{
    // A query item is fixed at 8 bytes: a u32 handle and two u16 fields.
    uint32_t n = r.count(8);
    m->items.resize(n);
    for (sr_im_query_item &q : m->items) {
        q.ifhandle = r.u32();
        q.attr = r.u16();
        q.caps_b = r.u16();
    }
    return r.ok();
}

void sr_im_query_reply_write(sr_writer &w, const sr_im_query_reply &m)
{
    w.u32((uint32_t)m.answers.size());
    for (const sr_im_query_answer &a : m.answers) {
        w.u32(a.status);
        w.u32(a.state);
        // The has_list flag is not sent; a missing list shows up as a zero-length blob.
        write_tlv_blob(w, a.has_list ? &a.list : nullptr);
    }
}

// Leaves each address list as raw bytes in tlv and does not fill list or has_list. The caller runs
// sr_im_addr_tlv_read on the blobs it needs.
bool sr_im_query_reply_read(sr_reader &r, sr_im_query_reply *m)
{
    // Status, state and the blob's length, 4 bytes each.
    uint32_t n = r.count(12);
    m->answers.resize(n);
    for (sr_im_query_answer &a : m->answers) {
        a.status = r.u32();
        a.state = r.u32();
        a.tlv = r.blob();
    }
    return r.ok();
}

void sr_im_info_request_write(sr_writer &w, const sr_im_info_request &m)
{
    w.u32(m.ifhandle);
}

bool sr_im_info_request_read(sr_reader &r, sr_im_info_request *m)
{
    m->ifhandle = r.u32();
    return r.ok();
}

void sr_im_info_reply_write(sr_writer &w, const sr_im_info_reply &m)
{
    w.u32(m.status);
    w.str(m.name);
    w.u16(m.iftype);
    w.u32(m.location);
    w.u32(m.state);
}

bool sr_im_info_reply_read(sr_reader &r, sr_im_info_reply *m)
{
    m->status = r.u32();
    m->name = std::string(r.str());
    m->iftype = r.u16();
    m->location = r.u32();
    m->state = r.u32();
    return r.ok();
}

void sr_im_find_request_write(sr_writer &w, const sr_im_find_request &m)
{
    w.str(m.name);
}

bool sr_im_find_request_read(sr_reader &r, sr_im_find_request *m)
{
    m->name = std::string(r.str());
    return r.ok();
}

void sr_im_find_reply_write(sr_writer &w, const sr_im_find_reply &m)
{
    w.u32(m.status);
    w.u32(m.ifhandle);
}

bool sr_im_find_reply_read(sr_reader &r, sr_im_find_reply *m)
{
    m->status = r.u32();
    m->ifhandle = r.u32();
    return r.ok();
}

// --- Bulk notification ------------------------------------------------------------------

sr_im_bulk_writer::sr_im_bulk_writer(sr_writer &writer, uint32_t cb_handle) : w(writer)
{
    // The handle has to be the first field written, since readdress patches it at a fixed place.
    w.u32(cb_handle);
    // Records are added one at a time, so their number is filled in later by finish.
    count_mark = w.mark_u32();
}

// Gives an already encoded bulk to another cb_handle without encoding its records again. It works
// only if the bulk is the first thing in the writer's payload, right behind the frame header.
void sr_im_bulk_writer::readdress(sr_writer &writer, uint32_t cb_handle)
{
    writer.patch_u32(SR_FRAME_HEADER_SIZE, cb_handle);  // the bulk's first field
}

// Appends one record and counts it. Lists are taken from the new_list and old_list pointers,
// either of which may be null.
void sr_im_bulk_writer::add(const sr_im_record &m)
{
    w.u16(m.kind);
    w.u16(m.iftype);
    w.u32(m.ifhandle);
    w.u8(m.event);
    w.u8(m.flags);
    w.str(m.name);
    w.u32((uint32_t)m.attrs.size());
    for (const sr_im_record_attr &a : m.attrs) {
        w.u16(a.attr);
        w.u16(a.caps);
        w.u32(a.state);
        write_tlv_blob(w, a.new_list);
        write_tlv_blob(w, a.old_list);
    }
    count++;
}

// Must be called after the last add; records added later would be missing from the count the
// receiver reads.
void sr_im_bulk_writer::finish()
{
    w.patch_u32(count_mark, count);
}

// First step in reading a bulk: the caller then calls sr_im_record_read count times on the same
// reader, so records can be handled one by one.
bool sr_im_bulk_read_header(sr_reader &r, uint32_t *cb_handle, uint32_t *count)
{
    *cb_handle = r.u32();
    *count = r.count(SR_IM_RECORD_MIN_BYTES);
    return r.ok();
}

bool sr_im_record_read(sr_reader &r, sr_im_record *m)
{
    m->kind = r.u16();
    m->iftype = r.u16();
    m->ifhandle = r.u32();
    m->event = r.u8();
    m->flags = r.u8();
    m->name = r.str();
    // An attribute is at least 16 bytes: attr, caps, state and the lengths of two blobs.
    uint32_t n = r.count(2 + 2 + 4 + 4 + 4);
    m->attrs.resize(n);
    for (sr_im_record_attr &a : m->attrs) {
        // Elements survive resize when m is reused for the next record, so list pointers from the
        // previous one are cleared here. The decoded side uses new_tlv and old_tlv instead.
        a = sr_im_record_attr{};
        a.attr = r.u16();
        a.caps = r.u16();
        a.state = r.u32();
        a.new_tlv = r.blob();
        a.old_tlv = r.blob();
    }
    return r.ok();
}

// --- Control face ---------------------------------------------------------------------------

void sr_im_apply_request_write(sr_writer &w, const sr_im_apply_request &m)
{
    w.u32((uint32_t)m.changes.size());
    for (const sr_im_change &c : m.changes) {
        w.u32(c.op);
        w.str(c.name);
        w.u32(c.value);
        w.u32(c.location);
        w.u32(c.afi);
        // The full array is sent for both families, unlike write_addr, so every change has the
        // same size apart from its name.
        w.raw(c.addr, sizeof(c.addr));
        w.u8(c.prefix_len);
        w.u32(c.tag);
        w.u32(c.flags);
    }
}

// Split from the full read so that a caller can take changes one at a time with sr_im_change_read.
// The smallest change is 45 bytes, one with an empty name.
bool sr_im_apply_request_read_count(sr_reader &r, uint32_t *count)
{
    *count = r.count(4 + 4 + 4 + 4 + 4 + 16 + 1 + 4 + 4);
    return r.ok();
}

bool sr_im_change_read(sr_reader &r, sr_im_change *c)
{
    c->op = r.u32();
    // Copies the characters into the string c already owns, which lets a reused change keep its
    // buffer.
    c->name.assign(r.str());
    c->value = r.u32();
    c->location = r.u32();
    c->afi = r.u32();
    r.raw(c->addr, sizeof(c->addr));
    c->prefix_len = r.u8();
    c->tag = r.u32();
    c->flags = r.u32();
    return r.ok();
}

// Stops at the first change that fails, yet changes already has its full size by then, so its
// contents count only when the result is true.
bool sr_im_apply_request_read(sr_reader &r, sr_im_apply_request *m)
{
    uint32_t n = 0;
    if (!sr_im_apply_request_read_count(r, &n))
        return false;
    m->changes.resize(n);
    for (sr_im_change &c : m->changes)
        if (!sr_im_change_read(r, &c))
            return false;
    return r.ok();
}

void sr_im_apply_reply_write(sr_writer &w, const sr_im_apply_reply &m)
{
    w.u32((uint32_t)m.results.size());
    for (const sr_im_apply_result &res : m.results) {
        w.u32(res.result);
        w.u32(res.ifhandle);
    }
}

bool sr_im_apply_reply_read(sr_reader &r, sr_im_apply_reply *m)
{
    uint32_t n = r.count(8);
    m->results.resize(n);
    for (sr_im_apply_result &res : m->results) {
        res.result = r.u32();
        res.ifhandle = r.u32();
    }
    return r.ok();
}

void sr_im_show_request_write(sr_writer &w, const sr_im_show_request &m)
{
    w.str(m.name);
}

bool sr_im_show_request_read(sr_reader &r, sr_im_show_request *m)
{
    m->name = std::string(r.str());
    return r.ok();
}

void sr_im_show_reply_write(sr_writer &w, const sr_im_show_reply &m)
{
    w.u32((uint32_t)m.intfs.size());
    for (const sr_im_show_intf &i : m.intfs) {
        w.str(i.name);
        w.u32(i.ifhandle);
        w.u16(i.iftype);
        w.u32(i.location);
        w.u32(i.state);
        w.u32((uint32_t)i.tableids.size());
        for (uint32_t t : i.tableids)
            w.u32(t);
        w.u32((uint32_t)i.addrs.size());
        for (const sr_im_show_addr &a : i.addrs) {
            // Each address names its own family here, as one interface can list IPv4 and IPv6 side
            // by side.
            w.u32(a.afi);
            write_addr(w, a.afi, a.addr);
        }
    }
}

bool sr_im_show_reply_read(sr_reader &r, sr_im_show_reply *m)
{
    // Name length, ifhandle, iftype, location, state and two list counts: 26 bytes for an
    // interface with no tables or addresses.
    uint32_t n = r.count(4 + 4 + 2 + 4 + 4 + 4 + 4);
    m->intfs.resize(n);
    for (sr_im_show_intf &i : m->intfs) {
        i.name = std::string(r.str());
        i.ifhandle = r.u32();
        i.iftype = r.u16();
        i.location = r.u32();
        i.state = r.u32();
        uint32_t t = r.count(4);
        i.tableids.resize(t);
        for (uint32_t &id : i.tableids)
            id = r.u32();
        // Uses the IPv4 size, the smaller one, as families may be mixed: 4 + 17 = 21 bytes,
        // against 33 for IPv6.
        uint32_t a = r.count(4 + sr_im_addr_wire_size(SR_IM_AFI_IPV4));
        i.addrs.resize(a);
        for (sr_im_show_addr &sa : i.addrs) {
            sa.afi = r.u32();
            // An unknown afi fails the reader but does not leave the loop; the refusal reaches the
            // caller through r.ok() at the end.
            if (sa.afi != SR_IM_AFI_IPV4 && sa.afi != SR_IM_AFI_IPV6)
                r.fail();
            read_addr(r, sa.afi, &sa.addr);
        }
    }
    return r.ok();
}
