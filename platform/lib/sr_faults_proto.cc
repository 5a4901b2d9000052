// Codecs of the fault-injection service's messages.
#include "sr_faults_proto.h"

// Encodes and decodes the messages that register named points and arm them. The arm notice and the
// arm message end in the same three fields, armed, count and mode, but the notice addresses its
// target by registration and index, the message by process and point. Each read mirrors its write,
// as the wire carries no field tags.
void sr_faults_register_msg::write(sr_writer &w) const
{
    w.str(name);
    w.u32((uint32_t)points.size());
    for (std::string_view p : points)
        w.str(p);
}

bool sr_faults_register_msg::read(sr_reader &r)
{
    name = r.str();
    uint32_t n = r.count(4);
    points.clear();
    points.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        points.push_back(r.str());
    return r.ok();
}

void sr_faults_arm_notice::write(sr_writer &w) const
{
    w.str(registration);
    w.u32(index);
    w.u8(armed ? 1 : 0);
    // Sixteen bits on the wire, so 65535 is the largest count that arrives intact.
    w.u16(count);
    w.u32(mode);
}

bool sr_faults_arm_notice::read(sr_reader &r)
{
    registration = r.str();
    index = r.u32();
    armed = r.u8() != 0;
    count = r.u16();
    mode = r.u32();
    return r.ok();
}

void sr_faults_arm_msg::write(sr_writer &w) const
{
    w.str(process);
    w.str(point);
    w.u8(armed ? 1 : 0);
    w.u16(count);
    w.u32(mode);
}

bool sr_faults_arm_msg::read(sr_reader &r)
{
    process = r.str();
    point = r.str();
    armed = r.u8() != 0;
    count = r.u16();
    mode = r.u32();
    return r.ok();
}

void sr_faults_arm_reply::write(sr_writer &w) const
{
    w.str(registration);
    w.u32(index);
}

bool sr_faults_arm_reply::read(sr_reader &r)
{
    registration = r.str();
    index = r.u32();
    return r.ok();
}
