// Codecs of the RIB service's messages (see sr_rib_proto.h).
#include "sr_rib_proto.h"

namespace {

// Smallest encodings, for reading counts safely.
constexpr size_t ADDR_MIN = 1;
// A row with two empty addresses and an empty protocol takes 1 + 16 + 1 + 4 + 1 + 4 = 27 bytes, as
// an empty string still costs its 4-byte length. A field added to the row codec has to be added
// here too.
constexpr size_t ROW_MIN = ADDR_MIN + 4 + 4 + 4 + 4 + ADDR_MIN + 4 + 1 + 4;
// Table id, route count, path count, and the count of a per-protocol list that may be empty.
constexpr size_t TABLE_MIN = 4 * 4;
constexpr size_t PROTO_MIN = 4 + 4;
// The terms follow the order of sr_rib_nh_answer::write; three empty addresses and an empty
// protocol give 32 bytes.
constexpr size_t NH_ANSWER_MIN = 4 + ADDR_MIN + 4 + 1 + ADDR_MIN + 4 + ADDR_MIN + 4 * 3 + 4;

}  // namespace

bool sr_rib_addr::is_zero() const
{
    for (uint8_t i = 0; i < len; i++)
        if (bytes[i] != 0)
            return false;
    return true;
}

// len goes out unchecked. It must be 0, 4 or 16, since read() refuses the rest. An empty address
// takes one byte, an IPv4 one takes 5.
void sr_rib_addr::write(sr_writer &w) const
{
    w.u8(len);
    w.raw(bytes, len);
}

// Marks the reader itself as failed on a bad length, which lets the enclosing messages ignore this
// result and test r.ok() once at their end.
bool sr_rib_addr::read(sr_reader &r)
{
    len = r.u8();
    // Clears the whole array, so that a 4-byte address read into an object that held a 16-byte one
    // leaves no old bytes behind it.
    memset(bytes, 0, sizeof(bytes));
    // Must come before raw(), which copies len bytes into a fixed array: a length of 200 from the
    // wire stops here.
    if (len != 0 && len != 4 && len != 16) {
        r.fail();
        return false;
    }
    return r.raw(bytes, len);
}

void sr_rib_bind_req::write(sr_writer &w) const
{
    w.u32(family);
    w.u8(standby);
}

bool sr_rib_bind_req::read(sr_reader &r)
{
    family = r.u32();
    standby = r.u8();
    return r.ok();
}

void sr_rib_collocated_msg::write(sr_writer &w) const
{
    w.u8(collocated);
}

bool sr_rib_collocated_msg::read(sr_reader &r)
{
    collocated = r.u8();
    return r.ok();
}

void sr_rib_register_req::write(sr_writer &w) const
{
    w.str(protocol);
    w.str(instance);
    w.u32(flags);
    w.u32(table_id);
    // Travels as a full u32, unlike standby or collocated, which take one byte; read() has to use
    // the same width or all later fields shift.
    w.u32(is_static);
    w.u32(max_distance);
    w.u32(purge_seconds);
    w.u64(capabilities);
}

bool sr_rib_register_req::read(sr_reader &r)
{
    // The explicit std::string makes a copy, so the name does not depend on the payload staying in
    // memory.
    protocol = std::string(r.str());
    instance = std::string(r.str());
    flags = r.u32();
    table_id = r.u32();
    is_static = r.u32();
    max_distance = r.u32();
    purge_seconds = r.u32();
    capabilities = r.u64();
    return r.ok();
}

// The id has the same 16-bit width in sr_rib_client_req and sr_rib_rec_table; widening it means
// changing all three.
void sr_rib_register_rep::write(sr_writer &w) const
{
    w.u16(client_id);
}

bool sr_rib_register_rep::read(sr_reader &r)
{
    client_id = r.u16();
    return r.ok();
}

void sr_rib_client_req::write(sr_writer &w) const
{
    w.u16(client_id);
    w.u32(table_id);
}

bool sr_rib_client_req::read(sr_reader &r)
{
    client_id = r.u16();
    table_id = r.u32();
    return r.ok();
}

void sr_rib_nh_req::write(sr_writer &w) const
{
    w.u32(table_id);
    address.write(w);
    w.u32(length);
    w.u32(flags);
}

bool sr_rib_nh_req::read(sr_reader &r)
{
    table_id = r.u32();
    address.read(r);
    length = r.u32();
    flags = r.u32();
    return r.ok();
}

// All fields are written even when resolved is 0, so the layout does not depend on the flag and
// read() needs no branch.
void sr_rib_nh_answer::write(sr_writer &w) const
{
    w.u32(table_id);
    address.write(w);
    w.u32(length);
    w.u8(resolved);
    match.write(w);
    w.u32(match_len);
    first_hop.write(w);
    w.u32(ifhandle);
    w.u32(metric);
    w.u32(distance);
    w.str(protocol);
}

bool sr_rib_nh_answer::read(sr_reader &r)
{
    table_id = r.u32();
    address.read(r);
    length = r.u32();
    resolved = r.u8();
    match.read(r);
    match_len = r.u32();
    first_hop.read(r);
    ifhandle = r.u32();
    metric = r.u32();
    distance = r.u32();
    protocol = std::string(r.str());
    return r.ok();
}

void sr_rib_nh_list::write(sr_writer &w) const
{
    w.u32((uint32_t)answers.size());
    for (const sr_rib_nh_answer &a : answers)
        a.write(w);
}

// Sizes the list first, then fills it in place and stops at the first bad answer. The answers
// after that one are left unread, so the list is of use only when this returns true.
bool sr_rib_nh_list::read(sr_reader &r)
{
    // The number comes from the wire and sizes the allocation below, so it is read through count()
    // with the least size of an answer, not with u32().
    uint32_t n = r.count(NH_ANSWER_MIN);
    answers.resize(n);
    for (sr_rib_nh_answer &a : answers)
        if (!a.read(r))
            return false;
    return r.ok();
}

// prefix and length follow even when has_prefix is 0. With an empty prefix the message is 4 + 1 +
// 1 + 4 = 10 bytes.
void sr_rib_prefix_sel::write(sr_writer &w) const
{
    w.u32(table_id);
    w.u8(has_prefix);
    prefix.write(w);
    w.u32(length);
}

bool sr_rib_prefix_sel::read(sr_reader &r)
{
    table_id = r.u32();
    has_prefix = r.u8();
    prefix.read(r);
    length = r.u32();
    return r.ok();
}

void sr_rib_table_evt::write(sr_writer &w) const
{
    w.u32(table_id);
    w.u32(type);
}

bool sr_rib_table_evt::read(sr_reader &r)
{
    table_id = r.u32();
    type = r.u32();
    return r.ok();
}

void sr_rib_lookup_req::write(sr_writer &w) const
{
    w.u32(table_id);
    address.write(w);
    w.u32(length);
    w.u32(kind);
    w.u32(le);
}

bool sr_rib_lookup_req::read(sr_reader &r)
{
    table_id = r.u32();
    address.read(r);
    length = r.u32();
    kind = r.u32();
    le = r.u32();
    return r.ok();
}

void sr_rib_route_view::write(sr_writer &w) const
{
    prefix.write(w);
    w.u32(length);
    w.str(protocol);
    w.u32(distance);
    w.u32(metric);
    w.u32(ifhandle);
    next_hop.write(w);
    w.u32(paths);
}

bool sr_rib_route_view::read(sr_reader &r)
{
    prefix.read(r);
    length = r.u32();
    protocol = std::string(r.str());
    distance = r.u32();
    metric = r.u32();
    ifhandle = r.u32();
    next_hop.read(r);
    paths = r.u32();
    return r.ok();
}

// The route goes out even when found is 0, so its addresses need a valid len in a miss too.
void sr_rib_lookup_rep::write(sr_writer &w) const
{
    w.u8(found);
    route.write(w);
}

bool sr_rib_lookup_rep::read(sr_reader &r)
{
    found = r.u8();
    route.read(r);
    return r.ok();
}

// --- Batch records ------------------------------------------------------------------

void sr_rib_rec_table::write(sr_writer &w) const
{
    // The record type leads, and read() does not consume it: the caller has to take this byte
    // first to choose which record to read. The other three record types work the same way.
    w.u8(SR_RIB_REC_TABLE);
    w.u32(table_id);
    w.u16(client_id);
}

bool sr_rib_rec_table::read(sr_reader &r)
{
    table_id = r.u32();
    client_id = r.u16();
    return r.ok();
}

// An IPv4 route takes 1 + 5 + 1 + 1 + 2 + 4 + 4 + 8 = 26 bytes. length and distance are narrower
// here than the u32 fields of sr_rib_route_view, so the two layouts are not interchangeable.
void sr_rib_rec_route::write(sr_writer &w) const
{
    w.u8(SR_RIB_REC_ROUTE);
    prefix.write(w);
    w.u8(length);
    w.u8(flags);
    w.u16(distance);
    w.u32(tag);
    w.u32(local_label);
    w.u64(ext_flags);
}

bool sr_rib_rec_route::read(sr_reader &r)
{
    prefix.read(r);
    length = r.u8();
    flags = r.u8();
    distance = r.u16();
    tag = r.u32();
    local_label = r.u32();
    ext_flags = r.u64();
    return r.ok();
}

// The fixed fields take 45 bytes with the type byte, and two addresses of varying size close the
// record: an IPv4 next hop and an empty source make it 51. Both labels are sent whether or not
// their presence flags are set.
void sr_rib_rec_path::write(sr_writer &w) const
{
    w.u8(SR_RIB_REC_PATH);
    w.u8(op);
    w.u8(label_present);
    w.u8(reflect);
    w.u8(has_binding_label);
    w.u16(weight);
    w.u16(rib_path_arg);
    w.u32(ifhandle);
    w.u32(nh_table_id);
    w.u32(load_metric);
    w.u32(label);
    w.u32(binding_label);
    w.u32(init_flags);
    w.u32(source_family);
    w.u64(path_flags);
    next_hop.write(w);
    source.write(w);
}

bool sr_rib_rec_path::read(sr_reader &r)
{
    op = r.u8();
    label_present = r.u8();
    reflect = r.u8();
    has_binding_label = r.u8();
    weight = r.u16();
    rib_path_arg = r.u16();
    ifhandle = r.u32();
    nh_table_id = r.u32();
    load_metric = r.u32();
    label = r.u32();
    binding_label = r.u32();
    init_flags = r.u32();
    source_family = r.u32();
    path_flags = r.u64();
    next_hop.read(r);
    source.read(r);
    return r.ok();
}

// key and data each carry their own length, so either may be empty and no separator is needed
// between them.
void sr_rib_rec_opaque::write(sr_writer &w) const
{
    w.u8(SR_RIB_REC_OPAQUE);
    w.u8(op);
    w.u32(type);
    w.str(key);
    w.str(data);
}

bool sr_rib_rec_opaque::read(sr_reader &r)
{
    op = r.u8();
    type = r.u32();
    key = std::string(r.str());
    data = std::string(r.str());
    return r.ok();
}

void sr_rib_batch_rep::write(sr_writer &w) const
{
    // Makes room for the whole reply at once: 4 bytes for send_result, 4 for the count and 4 for
    // each result, so three results need 20.
    w.reserve(8 + results.size() * 4);
    w.i32(send_result);
    w.u32((uint32_t)results.size());
    for (int32_t v : results)
        w.i32(v);
}

bool sr_rib_batch_rep::read(sr_reader &r)
{
    send_result = r.i32();
    uint32_t n = r.count(4);
    results.resize(n);
    for (uint32_t i = 0; i < n; i++)
        results[i] = r.i32();
    return r.ok();
}

// --- Control face ------------------------------------------------------------------

void sr_rib_show_rep::write(sr_writer &w) const
{
    w.u32((uint32_t)rows.size());
    for (const sr_rib_show_row &row : rows) {
        row.prefix.write(w);
        w.u32(row.length);
        w.str(row.protocol);
        w.u32(row.distance);
        w.u32(row.metric);
        row.next_hop.write(w);
        w.u32(row.ifhandle);
        w.u8(row.selected);
        w.u32(row.tag);
    }
}

// Unlike sr_rib_nh_list::read, this goes through all n rows and reports a failure only at the end;
// on false the rows must not be used.
bool sr_rib_show_rep::read(sr_reader &r)
{
    uint32_t n = r.count(ROW_MIN);
    rows.resize(n);
    for (sr_rib_show_row &row : rows) {
        row.prefix.read(r);
        row.length = r.u32();
        row.protocol = std::string(r.str());
        row.distance = r.u32();
        row.metric = r.u32();
        row.next_hop.read(r);
        row.ifhandle = r.u32();
        row.selected = r.u8();
        row.tag = r.u32();
    }
    return r.ok();
}

// Writes a list within a list: each table states its own number of protocols before the pairs. A
// table with the single protocol "static" takes 16 + 4 + 6 + 4 = 30 bytes.
void sr_rib_summary_rep::write(sr_writer &w) const
{
    w.u32((uint32_t)tables.size());
    for (const sr_rib_summary_table &t : tables) {
        w.u32(t.table_id);
        w.u32(t.routes);
        w.u32(t.paths);
        w.u32((uint32_t)t.per_protocol.size());
        for (const auto &[name, n] : t.per_protocol) {
            w.str(name);
            w.u32(n);
        }
    }
}

bool sr_rib_summary_rep::read(sr_reader &r)
{
    uint32_t n = r.count(TABLE_MIN);
    tables.resize(n);
    for (sr_rib_summary_table &t : tables) {
        t.table_id = r.u32();
        t.routes = r.u32();
        t.paths = r.u32();
        // This count sizes a second allocation for each table, so it gets its own minimum: an
        // empty name's length and a u32.
        uint32_t m = r.count(PROTO_MIN);
        t.per_protocol.resize(m);
        // Bound by reference, so the assignments fill the resized elements; bound by value they
        // would be lost.
        for (auto &[name, count] : t.per_protocol) {
            name = std::string(r.str());
            count = r.u32();
        }
    }
    return r.ok();
}

void sr_rib_route_ctl::write(sr_writer &w) const
{
    w.u32(table_id);
    w.str(protocol);
    prefix.write(w);
    w.u32(length);
    next_hop.write(w);
    w.u32(ifhandle);
    w.u32(distance);
    w.u32(metric);
}

bool sr_rib_route_ctl::read(sr_reader &r)
{
    table_id = r.u32();
    protocol = std::string(r.str());
    prefix.read(r);
    length = r.u32();
    next_hop.read(r);
    ifhandle = r.u32();
    distance = r.u32();
    metric = r.u32();
    return r.ok();
}

void sr_rib_refuse_req::write(sr_writer &w) const
{
    w.u32(table_id);
    w.u8(has_prefix);
    prefix.write(w);
    w.u32(length);
    next_hop.write(w);
    // code and count are signed, so read() takes them with i32() and negative values survive the
    // trip.
    w.i32(code);
    w.i32(count);
}

bool sr_rib_refuse_req::read(sr_reader &r)
{
    table_id = r.u32();
    has_prefix = r.u8();
    prefix.read(r);
    length = r.u32();
    next_hop.read(r);
    code = r.i32();
    count = r.i32();
    return r.ok();
}

// limit is sent whatever the value of what, so the request is always 12 bytes.
void sr_rib_table_state_req::write(sr_writer &w) const
{
    w.u32(table_id);
    w.u32(what);
    w.u32(limit);
}

bool sr_rib_table_state_req::read(sr_reader &r)
{
    table_id = r.u32();
    what = r.u32();
    limit = r.u32();
    return r.ok();
}
