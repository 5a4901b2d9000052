// The store's messages, field by field. See sr_store_proto.h.
#include "sr_store_proto.h"

// Turns the store's messages into payload bytes and back. Each write() lays its fields down in a
// fixed order without names or tags, and the matching read() has to take them in the same order
// and widths, so the two must change together. Reads generally take all fields before testing the
// reader, and a message is usable only when read() returns true. The commit head and the fetch
// reply can also be built in place: space is reserved first and patched once what follows has been
// written.
void sr_store_bind::write(sr_writer &w) const
{
    w.u32(mode);
    w.str(root);
}

bool sr_store_bind::read(sr_reader &r)
{
    mode = r.u32();
    root = r.str();
    return r.ok();
}

void sr_store_reg_verify::write(sr_writer &w) const
{
    w.u32(reg_id);
    w.str(pattern);
    w.i32(kind);
    w.i32(flag);
    w.i32(depth);
}

bool sr_store_reg_verify::read(sr_reader &r)
{
    reg_id = r.u32();
    pattern = r.str();
    kind = r.i32();
    flag = r.i32();
    depth = r.i32();
    return r.ok();
}

void sr_store_reg_dpx::write(sr_writer &w) const
{
    w.u32(reg_id);
    w.str(path);
    w.u32(flags);
}

bool sr_store_reg_dpx::read(sr_reader &r)
{
    reg_id = r.u32();
    path = r.str();
    flags = r.u32();
    return r.ok();
}

void sr_store_reg_ref::write(sr_writer &w) const
{
    w.u32(reg_id);
}

bool sr_store_reg_ref::read(sr_reader &r)
{
    reg_id = r.u32();
    return r.ok();
}

void sr_store_read_req::write(sr_writer &w) const
{
    w.u32(op);
    w.str(path);
    w.str(filter);
    w.u32(flags);
    w.u32(timeout_ms);
    w.u32(max_reply);
}

bool sr_store_read_req::read(sr_reader &r)
{
    op = r.u32();
    path = r.str();
    filter = r.str();
    flags = r.u32();
    timeout_ms = r.u32();
    max_reply = r.u32();
    return r.ok();
}

void sr_store_read_reply::write(sr_writer &w) const
{
    w.u8(form);
    w.i32(kind);
    w.str(data);
    w.u32(count);
    w.str(entries);
}

bool sr_store_read_reply::read(sr_reader &r)
{
    form = r.u8();
    kind = r.i32();
    data = r.str();
    count = r.u32();
    entries = r.str();
    // A form above SR_STORE_FORM_LIST fails the read even when all bytes were there. A form added
    // with a higher value needs this bound moved.
    return r.ok() && form <= SR_STORE_FORM_LIST;
}

void sr_store_commit_head::write(sr_writer &w) const
{
    w.u32(timeout_ms);
    w.u32(count);
}

bool sr_store_commit_head::read(sr_reader &r)
{
    timeout_ms = r.u32();
    count = r.u32();
    return r.ok();
}

// Reserves the head's two u32 slots before the items are written and returns the mark of the
// first. patch() counts on the slots being adjacent, so nothing may be written between them.
size_t sr_store_commit_head::place(sr_writer &w)
{
    size_t mark = w.mark_u32();
    w.mark_u32();
    return mark;
}

void sr_store_commit_head::patch(sr_writer &w, size_t mark) const
{
    w.patch_u32(mark, timeout_ms);
    // count lies directly behind the 4-byte timeout_ms, the same order as in write().
    w.patch_u32(mark + 4, count);
}

void sr_store_commit_reply::write(sr_writer &w) const
{
    w.str(text);
    w.u32(item);
    w.u32(apply_failures);
    w.str(path);
    w.str(verifier);
}

// A reply may end after its text. It is then accepted with the other fields at their defaults,
// which is why the object is reset first: a reused one would otherwise show the item and path of
// an earlier reply.
bool sr_store_commit_reply::read(sr_reader &r)
{
    *this = sr_store_commit_reply{};
    text = r.str();
    if (r.at_end())
        return true;
    item = r.u32();
    apply_failures = r.u32();
    path = r.str();
    verifier = r.str();
    return r.ok();
}

void sr_store_batch_ref::write(sr_writer &w) const
{
    w.u32(batch);
}

bool sr_store_batch_ref::read(sr_reader &r)
{
    batch = r.u32();
    return r.ok();
}

void sr_store_batch_note::write(sr_writer &w) const
{
    w.u32(batch);
    w.u32(count);
}

bool sr_store_batch_note::read(sr_reader &r)
{
    batch = r.u32();
    count = r.u32();
    return r.ok();
}

void sr_store_fetch_reply::write(sr_writer &w) const
{
    w.u32(count);
    w.str(items);
}

bool sr_store_fetch_reply::read(sr_reader &r)
{
    count = r.u32();
    items = r.str();
    return r.ok();
}

// Writes the count and reserves the length of the items string, so that items can be appended
// straight to the writer instead of being gathered first. The count must be known by now; only the
// length is filled in later, by end(). The result reads back through the ordinary read().
size_t sr_store_fetch_reply::begin(sr_writer &w, uint32_t count)
{
    w.u32(count);
    return w.mark_u32();
}

void sr_store_fetch_reply::end(sr_writer &w, size_t mark)
{
    // A mark is where the length lies in the frame; the items follow it.
    size_t items_at = mark + 4 - SR_FRAME_HEADER_SIZE;
    // If the reply starts the payload, the mark is the header size plus 4 and items_at is 8; a
    // payload of 28 bytes then gives a length of 20. All that was written since begin() counts as
    // items, so call this before adding anything else.
    w.patch_u32(mark, (uint32_t)(w.payload_size() - items_at));
}

void sr_store_verify_done::write(sr_writer &w) const
{
    w.u32(batch);
    w.u32(item);
    w.u32(code);
}

bool sr_store_verify_done::read(sr_reader &r)
{
    batch = r.u32();
    item = r.u32();
    code = r.u32();
    return r.ok();
}

void sr_store_apply_done::write(sr_writer &w) const
{
    w.u32(batch);
    w.u32(failures);
    w.u32(first);
    w.u32(code);
}

bool sr_store_apply_done::read(sr_reader &r)
{
    batch = r.u32();
    failures = r.u32();
    first = r.u32();
    code = r.u32();
    return r.ok();
}

void sr_store_dpx_request::write(sr_writer &w) const
{
    w.u32(token);
    w.u32(reg_id);
    w.u32(op);
    w.str(path);
    w.str(filter);
    w.u32(flags);
}

bool sr_store_dpx_request::read(sr_reader &r)
{
    token = r.u32();
    reg_id = r.u32();
    op = r.u32();
    path = r.str();
    filter = r.str();
    flags = r.u32();
    return r.ok();
}

void sr_store_dpx_reply_head::write(sr_writer &w) const
{
    w.u32(token);
    w.u32(code);
}

bool sr_store_dpx_reply_head::read(sr_reader &r)
{
    token = r.u32();
    code = r.u32();
    return r.ok();
}

void sr_store_config_req::write(sr_writer &w) const
{
    w.str(below);
    w.str(after);
}

bool sr_store_config_req::read(sr_reader &r)
{
    below = r.str();
    after = r.str();
    return r.ok();
}

void sr_store_config_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)items.size());
    for (auto &[path, tuple] : items) {
        w.str(path);
        w.str(tuple);
    }
    w.u8(more ? 1 : 0);
}

bool sr_store_config_reply::read(sr_reader &r)
{
    items.clear();
    // An item is two strings, and each takes at least its 4-byte length.
    uint32_t n = r.count(4 + 4);
    items.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        std::string_view path = r.str();
        std::string_view tuple = r.str();
        items.emplace_back(path, tuple);
    }
    // Any byte other than 0 reads as true, though write() sends only 0 or 1.
    more = r.u8() != 0;
    return r.ok();
}
