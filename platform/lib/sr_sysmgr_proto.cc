// Codecs of the system-manager messages.
#include "sr_sysmgr_proto.h"

// Encodes and decodes the system-manager messages, each a fixed sequence of fields that read()
// takes in the order write() laid them down. The process list is the one reply with a repeated
// part, a count followed by the rows.
void sr_sysmgr_role_msg::write(sr_writer &w) const
{
    w.u32(role);
}

bool sr_sysmgr_role_msg::read(sr_reader &r)
{
    role = r.u32();
    return r.ok();
}

void sr_sysmgr_cleanup_msg::write(sr_writer &w) const
{
    w.u32(value);
}

bool sr_sysmgr_cleanup_msg::read(sr_reader &r)
{
    value = r.u32();
    return r.ok();
}

void sr_sysmgr_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)processes.size());
    for (const sr_sysmgr_process_row &p : processes) {
        w.str(p.name);
        w.u32(p.pid);
        w.u8(p.registered);
        w.u8(p.ready);
        w.u8(p.available);
        w.u8(p.cleanup_registered);
        w.u32(p.role);
    }
}

bool sr_sysmgr_list_reply::read(sr_reader &r)
{
    // The least a row can take is 16 bytes: the name's length, the pid, four one-byte flags and
    // the role.
    uint32_t n = r.count(4 + 4 + 4 + 4);
    processes.clear();
    processes.reserve(n);
    // Stops once the reader has failed. The row being read at that moment is still appended, so
    // the list must be dropped when this returns false.
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_sysmgr_process_row p;
        p.name = r.str();
        p.pid = r.u32();
        p.registered = r.u8() != 0;
        p.ready = r.u8() != 0;
        p.available = r.u8() != 0;
        p.cleanup_registered = r.u8() != 0;
        p.role = r.u32();
        processes.push_back(p);
    }
    return r.ok();
}

void sr_sysmgr_set_role_msg::write(sr_writer &w) const
{
    w.str(process);
    w.u32(role);
}

bool sr_sysmgr_set_role_msg::read(sr_reader &r)
{
    process = r.str();
    role = r.u32();
    return r.ok();
}

void sr_sysmgr_send_cleanup_msg::write(sr_writer &w) const
{
    w.str(process);
    w.u32(value);
}

bool sr_sysmgr_send_cleanup_msg::read(sr_reader &r)
{
    process = r.str();
    value = r.u32();
    return r.ok();
}
