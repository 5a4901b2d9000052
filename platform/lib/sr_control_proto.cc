// Codecs of platformd's own service's messages.
#include "sr_control_proto.h"

// Flattens log, settings and failure messages into a payload and rebuilds them from one. Nothing
// on the wire tells which message or field comes next, so the caller must choose the right class
// before read, and each read has to follow its write field by field. Lists travel as a u32 count
// and their items. The result of read is checked once at the end, so fields are assigned even when
// it returns false.
void sr_control_log_msg::write(sr_writer &w) const
{
    w.u32(priority);
    w.str(ident);
    w.str(text);
}

bool sr_control_log_msg::read(sr_reader &r)
{
    priority = r.u32();
    ident = r.str();
    text = r.str();
    return r.ok();
}

void sr_control_get_msg::write(sr_writer &w) const
{
    w.str(name);
}

bool sr_control_get_msg::read(sr_reader &r)
{
    name = r.str();
    return r.ok();
}

void sr_control_settings_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)settings.size());
    for (const sr_control_setting &s : settings) {
        w.str(s.name);
        w.str(s.value);
    }
}

bool sr_control_settings_reply::read(sr_reader &r)
{
    // A setting needs at least 8 bytes, the lengths of two empty strings, so a count of 5 calls
    // for 40.
    uint32_t n = r.count(4 + 4);
    settings.clear();
    settings.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_control_setting s;
        s.name = r.str();
        s.value = r.str();
        settings.push_back(s);
    }
    return r.ok();
}

void sr_control_set_msg::write(sr_writer &w) const
{
    w.str(name);
    w.str(value);
}

bool sr_control_set_msg::read(sr_reader &r)
{
    name = r.str();
    value = r.str();
    return r.ok();
}

void sr_control_log_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)lines.size());
    for (std::string_view line : lines)
        w.str(line);
}

bool sr_control_log_reply::read(sr_reader &r)
{
    uint32_t n = r.count(4);
    lines.clear();
    lines.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        lines.push_back(r.str());
    return r.ok();
}

void sr_control_fail_msg::write(sr_writer &w) const
{
    w.str(service);
    w.str(operation);
    // Sent signed, unlike the code after it, so a negative count survives the trip.
    w.i32(count);
    w.u32(code);
}

bool sr_control_fail_msg::read(sr_reader &r)
{
    service = r.str();
    operation = r.str();
    count = r.i32();
    code = r.u32();
    return r.ok();
}
