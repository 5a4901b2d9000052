// The store's messages written in place, where a count or a length is
// known only at the end (see sr_store_proto.h).
#include "sr_store_proto.h"

size_t sr_store_commit_head::place(sr_writer &w)
{
    size_t mark = w.mark_u32();
    w.mark_u32();
    return mark;
}

void sr_store_commit_head::patch(sr_writer &w, size_t mark) const
{
    w.patch_u32(mark, timeout_ms);
    w.patch_u32(mark + 4, count);
}

size_t sr_store_fetch_reply::begin(sr_writer &w, uint32_t count)
{
    w.u32(count);
    return w.mark_u32();
}

void sr_store_fetch_reply::end(sr_writer &w, size_t mark)
{
    // A mark is where the length lies in the frame; the items follow it.
    size_t items_at = mark + 4 - SR_FRAME_HEADER_SIZE;
    w.patch_u32(mark, (uint32_t)(w.payload_size() - items_at));
}
