// Codecs of the process-manager messages.
#include "sr_procmgr_proto.h"

// Carries process readiness, registration, notification and role messages as plain fields in a
// fixed order. The present byte leads three of them but does not gate the rest: the other fields
// are written and read whatever it holds. It is kept as the raw byte, while the flags in the list
// reply become true for any non-zero value. Each read must match its write, and its result covers
// the whole message.
void sr_procmgr_ready_msg::write(sr_writer &w) const
{
    w.u8(present);
    w.u32(word0);
    w.u32(pid);
}

bool sr_procmgr_ready_msg::read(sr_reader &r)
{
    present = r.u8();
    word0 = r.u32();
    pid = r.u32();
    return r.ok();
}

void sr_procmgr_register_msg::write(sr_writer &w) const
{
    w.u8(present);
    proc.write(w);
    w.u32(type);
    w.u64(context);
}

bool sr_procmgr_register_msg::read(sr_reader &r)
{
    present = r.u8();
    // proc is a nested message with its own codec. If it fails, type and context keep their old
    // values.
    if (!proc.read(r))
        return false;
    type = r.u32();
    context = r.u64();
    return r.ok();
}

void sr_procmgr_notify_msg::write(sr_writer &w) const
{
    w.u8(present);
    w.u32(role);
    w.u32(type);
    w.u64(status);
}

bool sr_procmgr_notify_msg::read(sr_reader &r)
{
    present = r.u8();
    role = r.u32();
    type = r.u32();
    status = r.u64();
    return r.ok();
}

void sr_procmgr_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)processes.size());
    for (const sr_procmgr_process_row &p : processes) {
        w.str(p.name);
        w.u32(p.pid);
        w.u8(p.ready);
        w.u8(p.registered);
        w.u32(p.role);
    }
}

bool sr_procmgr_list_reply::read(sr_reader &r)
{
    // Name length, pid, two flag bytes and role: at least 14 bytes a row.
    uint32_t n = r.count(4 + 4 + 1 + 1 + 4);
    processes.clear();
    processes.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_procmgr_process_row p;
        p.name = r.str();
        p.pid = r.u32();
        p.ready = r.u8() != 0;
        p.registered = r.u8() != 0;
        p.role = r.u32();
        processes.push_back(p);
    }
    return r.ok();
}

void sr_procmgr_set_role_msg::write(sr_writer &w) const
{
    w.str(process);
    w.u32(role);
}

bool sr_procmgr_set_role_msg::read(sr_reader &r)
{
    process = r.str();
    role = r.u32();
    return r.ok();
}
