// The interface manager's address encodings and the bulk written a record
// at a time (see sr_im_proto.h); every message's fields are its field list.
#include "sr_im_proto.h"

#include <sys/socket.h>

namespace {

size_t addr_bytes(uint32_t afi)
{
    // Any family other than IPv4 takes the 16-byte size, so the writer, the reader and the count
    // checks must all be given the same afi.
    return afi == SR_IM_AFI_IPV4 ? 4 : 16;
}

int afi_to_af(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? AF_INET : AF_INET6;
}

}  // namespace

bool sr_im_addr::operator==(const sr_im_addr &o) const
{
    // All 16 bytes are compared whatever the family, so an IPv4 address must keep its 12 unused
    // bytes zero to equal another.
    return memcmp(addr, o.addr, sizeof(addr)) == 0 && prefix_len == o.prefix_len && tag == o.tag &&
           flags == o.flags && prefix_sid == o.prefix_sid;
}

size_t sr_im_addr_wire_size(uint32_t afi)
{
    // Must match what sr_im_addr_put writes: 4 + 1 + 4 + 4 + 4 = 17 bytes for IPv4, 29 for IPv6.
    return addr_bytes(afi) + 1 + 4 + 4 + 4;
}

void sr_im_addr_put(sr_writer &w, uint32_t afi, const sr_im_addr &a)
{
    w.raw(a.addr, addr_bytes(afi));
    w.u8(a.prefix_len);
    w.u32(a.tag);
    w.u32(a.flags);
    w.u32(a.prefix_sid);
}

void sr_im_addr_get(sr_reader &r, uint32_t afi, sr_im_addr *a)
{
    *a = sr_im_addr{};
    // For IPv4 this fills only the first 4 bytes; the reset above leaves the rest zero, as
    // operator== needs.
    r.raw(a->addr, addr_bytes(afi));
    a->prefix_len = r.u8();
    a->tag = r.u32();
    a->flags = r.u32();
    a->prefix_sid = r.u32();
}

// --- Address TLV ---------------------------------------------------------------------

void sr_wire_leaf<sr_im_addr_list>::put(sr_writer &w, const sr_im_addr_list &l)
{
    w.u16((uint16_t)afi_to_af(l.afi));
    w.u32(l.tableid);
    w.u32((uint32_t)l.addrs.size());
    for (const sr_im_addr &a : l.addrs)
        sr_im_addr_put(w, l.afi, a);
}

void sr_wire_leaf<sr_im_addr_list>::get(sr_reader &r, sr_im_addr_list &l)
{
    uint16_t af = r.u16();
    if (af == AF_INET)
        l.afi = SR_IM_AFI_IPV4;
    else if (af == AF_INET6)
        l.afi = SR_IM_AFI_IPV6;
    else
        r.fail();
    l.tableid = r.u32();
    // The entry size depends on the family, so afi has to be settled before the count is checked
    // and the vector sized.
    l.addrs.resize(r.count(sr_im_addr_wire_size(l.afi)));
    for (sr_im_addr &a : l.addrs)
        sr_im_addr_get(r, l.afi, &a);
}

bool sr_im_addr_tlv_read(std::string_view tlv, sr_im_addr_list *out)
{
    sr_reader r(reinterpret_cast<const uint8_t *>(tlv.data()), tlv.size());
    return sr_read(r, *out) && r.at_end();
}

// A TLV from a list is written in place as a blob: its length is patched
// once it is written.
void sr_wire_leaf<sr_im_tlv>::put(sr_writer &w, const sr_im_tlv &t)
{
    // A list takes precedence over bytes; with neither set, this writes an empty blob.
    if (t.list == nullptr) {
        w.blob(t.bytes.data(), t.bytes.size());
        return;
    }
    size_t mark = w.mark_u32();
    // Taken after the length field, so the patched length covers the TLV alone: two IPv4 addresses
    // give 10 + 2 * 17 = 44.
    size_t start = w.payload_size();
    sr_write(w, *t.list);
    w.patch_u32(mark, (uint32_t)(w.payload_size() - start));
}

// --- Bulk notification ------------------------------------------------------------------

sr_im_bulk_writer::sr_im_bulk_writer(sr_writer &writer, uint32_t cb_handle) : w(writer)
{
    // The handle has to stay the first field, since readdress patches it at a fixed offset.
    w.u32(cb_handle);
    count_mark = w.mark_u32();
}

void sr_im_bulk_writer::readdress(sr_writer &writer, uint32_t cb_handle)
{
    writer.patch_u32(SR_FRAME_HEADER_SIZE, cb_handle);  // the bulk's first field
}

void sr_im_bulk_writer::add(const sr_im_record &m)
{
    sr_write(w, m);
    count++;
}

void sr_im_bulk_writer::finish()
{
    // Until this runs the count field does not hold the number of records added, so call it after
    // the last add and before sending.
    w.patch_u32(count_mark, count);
}

bool sr_im_bulk_read_header(sr_reader &r, uint32_t *cb_handle, uint32_t *count)
{
    *cb_handle = r.u32();
    *count = r.count(SR_IM_RECORD_MIN_BYTES);
    return r.ok();
}

// --- Control face ---------------------------------------------------------------------------

bool sr_im_apply_request_read_count(sr_reader &r, uint32_t *count)
{
    *count = r.count(sr_wire_min<sr_im_change>());
    return r.ok();
}
