// Codecs of the BFD service's messages.
#include <string.h>

#include <tuple>

#include "sr_bfd_proto.h"

// Puts the BFD messages on the wire and reads them back, field by field through sr_writer and
// sr_reader. Nothing in the encoding names a field, so each read must take the same fields, in the
// same widths and order, as its write. Lists start with a 32-bit count followed by their entries.
// The reads return the reader's state at the end, and a message is to be used only when that is
// true.
static void write_addr(sr_writer &w, const struct ip_addr &a)
{
    w.u8(a.family);
    w.u8(a.length);
    w.raw(a.addr, sizeof(a.addr));
}

// Clears the whole structure first, so that any padding is zero and same_addr can compare raw
// bytes. A short address marks the reader failed, which the caller sees through r.ok().
static void read_addr(sr_reader &r, struct ip_addr *a)
{
    memset(a, 0, sizeof(*a));
    a->family = r.u8();
    a->length = r.u8();
    if (!r.raw(a->addr, sizeof(a->addr)))
        r.fail();
}

// Compares every byte, including padding and address bytes beyond the length, so both sides must
// have been zeroed before they were filled.
static bool same_addr(const struct ip_addr &a, const struct ip_addr &b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

bool sr_bfd_key::operator==(const sr_bfd_key &o) const
{
    return kind == o.kind && ifh == o.ifh && vrf_id == o.vrf_id && same_addr(dest, o.dest) && same_addr(src, o.src);
}

// Orders by kind, vrf_id and ifh, then by the raw bytes of dest and src. Two keys are equivalent
// here exactly when operator== holds, as both look at the same fields and bytes.
bool sr_bfd_key::operator<(const sr_bfd_key &o) const
{
    if (std::tie(kind, vrf_id, ifh) != std::tie(o.kind, o.vrf_id, o.ifh))
        return std::tie(kind, vrf_id, ifh) < std::tie(o.kind, o.vrf_id, o.ifh);
    int c = memcmp(&dest, &o.dest, sizeof(dest));
    if (c != 0)
        return c < 0;
    return memcmp(&src, &o.src, sizeof(src)) < 0;
}

void sr_bfd_key::write(sr_writer &w) const
{
    w.u32(kind);
    w.u32(ifh);
    w.u32(vrf_id);
    write_addr(w, dest);
    write_addr(w, src);
}

bool sr_bfd_key::read(sr_reader &r)
{
    kind = r.u32();
    ifh = r.u32();
    vrf_id = r.u32();
    read_addr(r, &dest);
    read_addr(r, &src);
    return r.ok();
}

// Bytes of a key on the wire, for count checks.
static constexpr size_t KEY_WIRE = 12 + 2 * 18;

void sr_bfd_bind_msg::write(sr_writer &w) const
{
    w.str(name);
    w.u32(flags);
}

bool sr_bfd_bind_msg::read(sr_reader &r)
{
    name = r.str();
    flags = r.u32();
    return r.ok();
}

void sr_bfd_batch_msg::write(sr_writer &w) const
{
    // An entry takes 48 bytes of key and 8 of values, so three entries reserve 4 + 3 * 56 = 172
    // bytes.
    w.reserve(4 + entries.size() * (KEY_WIRE + 8));
    w.u32((uint32_t)entries.size());
    for (const sr_bfd_entry &e : entries) {
        e.key.write(w);
        w.u32(e.interval);
        w.u32(e.multiplier);
    }
}

bool sr_bfd_batch_msg::read(sr_reader &r)
{
    uint32_t n = r.count(KEY_WIRE + 8);
    entries.clear();
    // After clear(), resize() gives fresh entries, so nothing from an earlier read survives. If
    // the reader fails midway the vector still has n entries, the later ones unread.
    entries.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        entries[i].key.read(r);
        entries[i].interval = r.u32();
        entries[i].multiplier = r.u32();
    }
    return r.ok();
}

void sr_bfd_batch_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)status.size());
    for (uint32_t s : status)
        w.u32(s);
}

bool sr_bfd_batch_reply::read(sr_reader &r)
{
    uint32_t n = r.count(4);
    status.clear();
    status.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        status[i] = r.u32();
    return r.ok();
}

void sr_bfd_value_msg::write(sr_writer &w) const
{
    w.u32(value);
}

bool sr_bfd_value_msg::read(sr_reader &r)
{
    value = r.u32();
    return r.ok();
}

void sr_bfd_state_msg::write(sr_writer &w) const
{
    w.reserve(4 + changes.size() * (KEY_WIRE + 12));
    w.u32((uint32_t)changes.size());
    for (const sr_bfd_change &c : changes) {
        // The change's own kind goes before the key, which carries a separate kind of its own.
        w.u32(c.kind);
        c.key.write(w);
        w.u32(c.state);
        w.u32(c.event);
    }
}

bool sr_bfd_state_msg::read(sr_reader &r)
{
    uint32_t n = r.count(KEY_WIRE + 12);
    changes.clear();
    changes.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        changes[i].kind = r.u32();
        changes[i].key.read(r);
        changes[i].state = r.u32();
        changes[i].event = r.u32();
    }
    return r.ok();
}

void sr_bfd_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)sessions.size());
    for (const sr_bfd_session_row &s : sessions) {
        s.key.write(w);
        w.u32(s.state);
        w.u32(s.interval);
        w.u32(s.multiplier);
        w.str(s.client);
    }
}

bool sr_bfd_list_reply::read(sr_reader &r)
{
    // The key and three numbers make 60 of these 64 bytes, leaving 4 for the client string, whose
    // text can make a row longer.
    uint32_t n = r.count(KEY_WIRE + 16);
    sessions.clear();
    sessions.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_bfd_session_row &s = sessions[i];
        s.key.read(r);
        s.state = r.u32();
        s.interval = r.u32();
        s.multiplier = r.u32();
        s.client = r.str();
    }
    return r.ok();
}

void sr_bfd_set_state_msg::write(sr_writer &w) const
{
    // The address comes first here, unlike in a key, so the two encodings are not interchangeable.
    write_addr(w, dest);
    w.u32(ifh);
    w.u32(vrf_id);
    w.u32(state);
}

bool sr_bfd_set_state_msg::read(sr_reader &r)
{
    read_addr(r, &dest);
    ifh = r.u32();
    vrf_id = r.u32();
    state = r.u32();
    return r.ok();
}

bool sr_bfd_set_state_msg::operator==(const sr_bfd_set_state_msg &o) const
{
    return same_addr(dest, o.dest) && ifh == o.ifh && vrf_id == o.vrf_id && state == o.state;
}

void sr_bfd_unsupported_msg::write(sr_writer &w) const
{
    w.u32(ifh);
    w.u8(on);
}

bool sr_bfd_unsupported_msg::read(sr_reader &r)
{
    ifh = r.u32();
    on = r.u8();
    return r.ok();
}

void sr_bfd_inject_msg::write(sr_writer &w) const
{
    // The operation is 16 bits wide and the other two are 32; reading it at another width would
    // shift both.
    w.u16(operation);
    w.u32(status);
    w.u32(count);
}

bool sr_bfd_inject_msg::read(sr_reader &r)
{
    operation = r.u16();
    status = r.u32();
    count = r.u32();
    return r.ok();
}

void sr_bfd_rebind_msg::write(sr_writer &w) const
{
    w.str(process);
    w.u32(event);
}

bool sr_bfd_rebind_msg::read(sr_reader &r)
{
    process = r.str();
    event = r.u32();
    return r.ok();
}
