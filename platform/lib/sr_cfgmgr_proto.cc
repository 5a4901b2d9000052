// Codecs of the configuration-manager messages.
#include "sr_cfgmgr_proto.h"

// Turns four messages into a flat run of fields and back again. No field names or tags are
// written, so each read must take the fields in the order and width its write put them. A list
// goes out as a u32 count and then its items, and read clears the old list before filling it. What
// read returns is the reader's state after the last field, so a false result can leave the message
// partly filled.
void sr_cfgmgr_register_msg::write(sr_writer &w) const
{
    w.u32(id);
    w.u32(flags);
    w.u32((uint32_t)partitions.size());
    for (std::string_view p : partitions)
        w.str(p);
}

bool sr_cfgmgr_register_msg::read(sr_reader &r)
{
    id = r.u32();
    flags = r.u32();
    uint32_t n = r.count(4);
    partitions.clear();
    for (uint32_t i = 0; i < n && r.ok(); i++)
        partitions.push_back(r.str());
    return r.ok();
}

void sr_cfgmgr_status_msg::write(sr_writer &w) const
{
    w.u32(id);
    w.u32((uint32_t)codes.size());
    for (uint32_t c : codes)
        w.u32(c);
}

bool sr_cfgmgr_status_msg::read(sr_reader &r)
{
    id = r.u32();
    uint32_t n = r.count(4);
    codes.clear();
    for (uint32_t i = 0; i < n && r.ok(); i++)
        codes.push_back(r.u32());
    return r.ok();
}

void sr_cfgmgr_eoc_msg::write(sr_writer &w) const
{
    w.str(partition);
    w.u32(code);
}

bool sr_cfgmgr_eoc_msg::read(sr_reader &r)
{
    partition = r.str();
    code = r.u32();
    return r.ok();
}

void sr_cfgmgr_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)rows.size());
    for (const sr_cfgmgr_row &row : rows) {
        w.str(row.name);
        w.u32(row.pid);
        w.str(row.partition);
        w.u8(row.done);
        w.u32(row.code);
    }
}

bool sr_cfgmgr_list_reply::read(sr_reader &r)
{
    // The smallest row is 17 bytes: 4 for the length of each of the two strings, 4 for each of the
    // two u32 fields and 1 for done.
    uint32_t n = r.count(4 + 4 + 4 + 1 + 4);
    rows.clear();
    rows.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_cfgmgr_row row;
        row.name = r.str();
        row.pid = r.u32();
        row.partition = r.str();
        row.done = r.u8() != 0;
        row.code = r.u32();
        rows.push_back(row);
    }
    return r.ok();
}
