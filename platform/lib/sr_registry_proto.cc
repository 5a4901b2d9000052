// The registry's messages, field by field (see sr_registry_proto.h).
//
// Each part has a put (write) and a get (read); a list is a u32 count and
// its items, the count refused before anything is reserved when the payload
// cannot hold that many items of the part's smallest size.
#include "sr_registry_proto.h"

namespace {

// Smallest encodings, for the count checks: a string is at least its length.
enum : size_t {
    // Six u32 fields and the lengths of two strings, 32 bytes. Each of these sums must follow its
    // put function: too large a value would refuse valid short lists, too small a one would weaken
    // the check.
    ROW_MIN = 6 * 4 + 2 * 4,
    RESULT_MIN = 4 + 8,
    VRF_MIN = 4 + 4,
    TABLE_MIN = 6 * 4,
    BINDING_MIN = 3 * 4,
    // A handle in front of a whole row, 40 bytes.
    REGISTRATION_MIN = 8 + ROW_MIN,
    CHANGE_MIN = 3 * 4,
    // Number, kind, the open byte and the count of changes: 17 bytes for an empty burst.
    BURST_MIN = 8 + 4 + 1 + 4,
    COLOCATION_MIN = 2 * 4,
    CLIENT_MIN = 8 + 3 * 4,
    // The connection, then name length, pid and two list counts, 24 bytes.
    PRODUCER_MIN = 8 + 4 * 4,
};

// Writes any list, with put encoding one item. Nested lists work the same way, as an item's put
// may call put_list again.
template <typename T, typename Put>
void put_list(sr_writer &w, const std::vector<T> &items, Put put)
{
    w.u32((uint32_t)items.size());
    for (const T &item : items)
        put(w, item);
}

// Counterpart of put_list: min_bytes must be the minimum for the item that get decodes. The old
// contents are dropped, and the caller has to check r.ok() because nothing is returned.
template <typename T, typename Get>
void get_list(sr_reader &r, size_t min_bytes, std::vector<T> *items, Get get)
{
    uint32_t n = r.count(min_bytes);
    items->clear();
    // With room for all n items, emplace_back never moves the elements while they are being
    // filled. An item is added before it is decoded, so a failed list can end in a half-read one.
    items->reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        get(r, &items->emplace_back());
}

// Wraps the writer's call so that a list of bare ids can go through put_list like any other part.
void put_u32(sr_writer &w, const uint32_t &v)
{
    w.u32(v);
}

void get_u32(sr_reader &r, uint32_t *v)
{
    *v = r.u32();
}

void put_u64(sr_writer &w, const uint64_t &v)
{
    w.u64(v);
}

void get_u64(sr_reader &r, uint64_t *v)
{
    *v = r.u64();
}

// The two strings sit in the middle of the row, so the fields after them have no fixed offset and
// can be reached only by reading in order.
void put_row(sr_writer &w, const sr_registry_row &row)
{
    w.u32(row.kind);
    w.u32(row.flags);
    w.u32(row.vr_id);
    w.str(row.vrf);
    w.str(row.table);
    w.u32(row.afi_filter);
    w.u32(row.safi_filter);
    w.u32(row.ifhandle);
}

void get_row(sr_reader &r, sr_registry_row *row)
{
    row->kind = r.u32();
    row->flags = r.u32();
    row->vr_id = r.u32();
    row->vrf = r.str();
    row->table = r.str();
    row->afi_filter = r.u32();
    row->safi_filter = r.u32();
    row->ifhandle = r.u32();
}

// A result has no strings, so its size is always RESULT_MIN, 12 bytes.
void put_result(sr_writer &w, const sr_registry_reg_result &res)
{
    w.u32(res.result);
    w.u64(res.handle);
}

void get_result(sr_reader &r, sr_registry_reg_result *res)
{
    res->result = r.u32();
    res->handle = r.u64();
}

void put_vrf(sr_writer &w, const sr_registry_vrf &v)
{
    w.str(v.name);
    w.u32(v.vrfid);
}

void get_vrf(sr_reader &r, sr_registry_vrf *v)
{
    v->name = r.str();
    v->vrfid = r.u32();
}

void put_table(sr_writer &w, const sr_registry_table &t)
{
    w.u32(t.tableid);
    w.u32(t.vrfid);
    w.str(t.vrf);
    w.str(t.table);
    w.u32(t.afi);
    w.u32(t.safi);
}

void get_table(sr_reader &r, sr_registry_table *t)
{
    t->tableid = r.u32();
    t->vrfid = r.u32();
    t->vrf = r.str();
    t->table = r.str();
    t->afi = r.u32();
    t->safi = r.u32();
}

// The name comes between the two ids here, whereas sr_registry_intf_bind sends it last; the two
// layouts are not interchangeable.
void put_binding(sr_writer &w, const sr_registry_binding &b)
{
    w.u32(b.ifhandle);
    w.str(b.ifname);
    w.u32(b.tableid);
}

void get_binding(sr_reader &r, sr_registry_binding *b)
{
    b->ifhandle = r.u32();
    b->ifname = r.str();
    b->tableid = r.u32();
}

// Puts the handle before the same row layout that a register request uses, so a change to put_row
// affects both.
void put_registration(sr_writer &w, const sr_registry_registration &reg)
{
    w.u64(reg.handle);
    put_row(w, reg.row);
}

void get_registration(sr_reader &r, sr_registry_registration *reg)
{
    reg->handle = r.u64();
    get_row(r, &reg->row);
}

void put_change(sr_writer &w, const sr_registry_tdl_change &c)
{
    w.u32(c.op);
    w.u32(c.tableid);
    put_list(w, c.tableids, put_u32);
}

void get_change(sr_reader &r, sr_registry_tdl_change *c)
{
    c->op = r.u32();
    c->tableid = r.u32();
    // Table ids are plain u32 values, hence the 4 bytes an item. The list may be empty.
    get_list(r, 4, &c->tableids, get_u32);
}

// Nests two levels of lists. A burst with two changes, one of three table ids and one of none,
// takes 17 + 24 + 12 = 53 bytes.
void put_burst(sr_writer &w, const sr_registry_burst &b)
{
    w.u64(b.number);
    w.u32(b.kind);
    w.u8(b.open ? 1 : 0);
    put_list(w, b.changes, put_change);
}

void get_burst(sr_reader &r, sr_registry_burst *b)
{
    b->number = r.u64();
    b->kind = r.u32();
    b->open = r.u8() != 0;
    // Each change checks its own id count in turn, as CHANGE_MIN allows only for the count field.
    get_list(r, CHANGE_MIN, &b->changes, get_change);
}

void put_colocation(sr_writer &w, const sr_registry_colocation &c)
{
    w.u32(c.tableid);
    put_list(w, c.tableids, put_u32);
}

// Same shape as a change without the op, which is why its minimum is 8 bytes and not 12.
void get_colocation(sr_reader &r, sr_registry_colocation *c)
{
    c->tableid = r.u32();
    get_list(r, 4, &c->tableids, get_u32);
}

void put_client(sr_writer &w, const sr_registry_client &c)
{
    w.u64(c.connection);
    w.str(c.name);
    w.u32(c.pid);
    put_list(w, c.registrations, put_registration);
}

void get_client(sr_reader &r, sr_registry_client *c)
{
    c->connection = r.u64();
    c->name = r.str();
    c->pid = r.u32();
    // REGISTRATION_MIN already includes the row, so two registrations need at least 80 bytes.
    get_list(r, REGISTRATION_MIN, &c->registrations, get_registration);
}

void put_producer(sr_writer &w, const sr_registry_producer &p)
{
    w.u64(p.connection);
    w.str(p.name);
    w.u32(p.pid);
    put_list(w, p.bursts, put_burst);
    put_list(w, p.colocation, put_colocation);
}

void get_producer(sr_reader &r, sr_registry_producer *p)
{
    p->connection = r.u64();
    p->name = r.str();
    p->pid = r.u32();
    // Bursts must be read before the colocation list: the second count starts wherever the last
    // burst ended.
    get_list(r, BURST_MIN, &p->bursts, get_burst);
    get_list(r, COLOCATION_MIN, &p->colocation, get_colocation);
}

}  // namespace

// --- Client face ----------------------------------------------------------------------

void sr_registry_write(sr_writer &w, const sr_registry_bind &m)
{
    // The write and read overloads are picked by the message type alone, and nothing on the wire
    // names it, so both ends have to agree on the type beforehand.
    w.u32(m.as);
    w.u32(m.flags);
    w.str(m.name);
}

bool sr_registry_read(sr_reader &r, sr_registry_bind *m)
{
    m->as = r.u32();
    m->flags = r.u32();
    m->name = r.str();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_register &m)
{
    // Grows the buffer once for the whole request: 12 bytes for mode, flags and the count, and 32
    // spare bytes a row for the two names. Ten rows ask for 652 bytes beyond what is already
    // there. This is an estimate, not a limit on name length.
    w.reserve(w.payload_size() + 12 + m.rows.size() * (ROW_MIN + 32));
    w.u32(m.mode);
    w.u32(m.flags);
    put_list(w, m.rows, put_row);
}

bool sr_registry_read(sr_reader &r, sr_registry_register *m)
{
    m->mode = r.u32();
    m->flags = r.u32();
    get_list(r, ROW_MIN, &m->rows, get_row);
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_register_reply &m)
{
    // Exact, as results have a fixed size: the count and 12 bytes for each.
    w.reserve(w.payload_size() + 4 + m.results.size() * RESULT_MIN);
    put_list(w, m.results, put_result);
}

bool sr_registry_read(sr_reader &r, sr_registry_register_reply *m)
{
    get_list(r, RESULT_MIN, &m->results, get_result);
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_unregister &m)
{
    w.reserve(w.payload_size() + 4 + m.handles.size() * 8);
    put_list(w, m.handles, put_u64);
}

bool sr_registry_read(sr_reader &r, sr_registry_unregister *m)
{
    // Handles are u64, so the minimum is 8 bytes, not the 4 used for table ids.
    get_list(r, 8, &m->handles, get_u64);
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_tdl_op &m)
{
    w.u32(m.kind);
    w.u32(m.op);
}

bool sr_registry_read(sr_reader &r, sr_registry_tdl_op *m)
{
    m->kind = r.u32();
    m->op = r.u32();
    return r.ok();
}

// After the flags come the same op, tableid and id list that put_change writes, but spelled out
// here, so the two can change apart.
void sr_registry_write(sr_writer &w, const sr_registry_modify_tdl &m)
{
    w.u32(m.flags);
    w.u32(m.op);
    w.u32(m.tableid);
    put_list(w, m.tableids, put_u32);
}

bool sr_registry_read(sr_reader &r, sr_registry_modify_tdl *m)
{
    m->flags = r.u32();
    m->op = r.u32();
    m->tableid = r.u32();
    get_list(r, 4, &m->tableids, get_u32);
    return r.ok();
}

// --- Notifications -------------------------------------------------------------------------

void sr_registry_write(sr_writer &w, const sr_registry_table_event &m)
{
    // The handle leads both kinds of event, ahead of the event code.
    w.u64(m.handle);
    w.u32(m.event);
    w.u32(m.tableid);
    w.u32(m.vrfid);
    // The names go along with the ids, so a receiver needs no second lookup to learn them.
    w.str(m.vrf);
    w.str(m.table);
}

bool sr_registry_read(sr_reader &r, sr_registry_table_event *m)
{
    m->handle = r.u64();
    m->event = r.u32();
    m->tableid = r.u32();
    m->vrfid = r.u32();
    m->vrf = r.str();
    m->table = r.str();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_intf_event &m)
{
    w.u64(m.handle);
    w.u32(m.event);
    w.u32(m.ifhandle);
    w.u32(m.tableid);
    w.u32(m.afi);
    w.u32(m.safi);
}

bool sr_registry_read(sr_reader &r, sr_registry_intf_event *m)
{
    m->handle = r.u64();
    m->event = r.u32();
    m->ifhandle = r.u32();
    m->tableid = r.u32();
    m->afi = r.u32();
    m->safi = r.u32();
    return r.ok();
}

// --- Control face ------------------------------------------------------------------------------

void sr_registry_write(sr_writer &w, const sr_registry_vrf_name &m)
{
    w.str(m.name);
}

bool sr_registry_read(sr_reader &r, sr_registry_vrf_name *m)
{
    m->name = r.str();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_id &m)
{
    w.u32(m.id);
}

bool sr_registry_read(sr_reader &r, sr_registry_id *m)
{
    m->id = r.u32();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_table_names &m)
{
    // Names a table by its strings plus afi and safi, with no numeric id.
    w.str(m.vrf);
    w.str(m.table);
    w.u32(m.afi);
    w.u32(m.safi);
}

bool sr_registry_read(sr_reader &r, sr_registry_table_names *m)
{
    m->vrf = r.str();
    m->table = r.str();
    m->afi = r.u32();
    m->safi = r.u32();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_intf_bind &m)
{
    w.u32(m.ifhandle);
    w.u32(m.tableid);
    // The name is last, after both ids; compare put_binding, which places it between them.
    w.str(m.ifname);
}

bool sr_registry_read(sr_reader &r, sr_registry_intf_bind *m)
{
    m->ifhandle = r.u32();
    m->tableid = r.u32();
    m->ifname = r.str();
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_intf_unbind &m)
{
    w.u32(m.ifhandle);
    w.u32(m.tableid);
}

bool sr_registry_read(sr_reader &r, sr_registry_intf_unbind *m)
{
    m->ifhandle = r.u32();
    m->tableid = r.u32();
    return r.ok();
}

// Three lists back to back with no marker between them. An empty one still sends its count, so the
// smallest reply is 12 bytes.
void sr_registry_write(sr_writer &w, const sr_registry_list &m)
{
    put_list(w, m.vrfs, put_vrf);
    put_list(w, m.tables, put_table);
    put_list(w, m.bindings, put_binding);
}

bool sr_registry_read(sr_reader &r, sr_registry_list *m)
{
    // Once one list fails, the loops of the later ones stop before their first item, and the final
    // check reports the failure for all three.
    get_list(r, VRF_MIN, &m->vrfs, get_vrf);
    get_list(r, TABLE_MIN, &m->tables, get_table);
    get_list(r, BINDING_MIN, &m->bindings, get_binding);
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_clients &m)
{
    put_list(w, m.clients, put_client);
}

bool sr_registry_read(sr_reader &r, sr_registry_clients *m)
{
    // A client with a three-letter name and one registration with empty names takes 20 + 3 + 40 =
    // 63 bytes.
    get_list(r, CLIENT_MIN, &m->clients, get_client);
    return r.ok();
}

void sr_registry_write(sr_writer &w, const sr_registry_producers &m)
{
    put_list(w, m.producers, put_producer);
}

bool sr_registry_read(sr_reader &r, sr_registry_producers *m)
{
    // The deepest message: producers hold bursts, bursts hold changes and changes hold table ids,
    // each level with its own count check.
    get_list(r, PRODUCER_MIN, &m->producers, get_producer);
    return r.ok();
}
