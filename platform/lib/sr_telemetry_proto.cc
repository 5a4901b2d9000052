// Codecs of the telemetry messages.
#include "sr_telemetry_proto.h"

namespace {

// Encodes and decodes the telemetry messages. Registrations and events share a string-list format,
// a u32 count and then the strings, handled by this function and read_strings(). Decoded lists
// hold string views, not copies, so they are valid only as long as the bytes behind the reader. A
// publish message is a count followed by events, and can be written from a vector or streamed
// between begin() and finish().
void write_strings(sr_writer &w, const std::vector<std::string_view> &v)
{
    w.u32((uint32_t)v.size());
    for (std::string_view s : v)
        w.str(s);
}

void read_strings(sr_reader &r, std::vector<std::string_view> *v)
{
    // An empty string still takes its 4-byte length, the least an element can occupy.
    uint32_t n = r.count(4);
    v->clear();
    v->reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        v->push_back(r.str());
}

}  // namespace

void sr_telemetry_register_msg::write(sr_writer &w) const
{
    w.str(name);
    w.u32(flags);
    write_strings(w, templates);
}

bool sr_telemetry_register_msg::read(sr_reader &r)
{
    name = r.str();
    flags = r.u32();
    read_strings(r, &templates);
    return r.ok();
}

void sr_telemetry_event::write(sr_writer &w) const
{
    w.u32(template_number);
    w.u32(operation);
    write_strings(w, keys);
}

bool sr_telemetry_event::read(sr_reader &r)
{
    template_number = r.u32();
    operation = r.u32();
    read_strings(r, &keys);
    return r.ok();
}

// Reserves the event count, so that a caller can write events one by one without knowing their
// number. The returned mark goes to finish().
size_t sr_telemetry_publish_msg::begin(sr_writer &w)
{
    return w.mark_u32();
}

// count must equal the number of events written since begin(), because the reader relies on it to
// find the end of the list.
void sr_telemetry_publish_msg::finish(sr_writer &w, size_t mark, uint32_t count)
{
    w.patch_u32(mark, count);
}

void sr_telemetry_publish_msg::write(sr_writer &w) const
{
    size_t mark = begin(w);
    for (const sr_telemetry_event &e : events)
        e.write(w);
    finish(w, mark, (uint32_t)events.size());
}

bool sr_telemetry_publish_msg::read(sr_reader &r)
{
    // An event without keys takes 12 bytes: template number, operation and a key count of 0.
    uint32_t n = r.count(4 + 4 + 4);
    events.clear();
    events.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_telemetry_event e;
        // An event that fails to decode is left out, and the failed reader then ends the loop.
        if (e.read(r))
            events.push_back(std::move(e));
    }
    return r.ok();
}

void sr_telemetry_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)producers.size());
    for (const sr_telemetry_producer_row &p : producers) {
        w.str(p.name);
        w.u32(p.pid);
        w.u32(p.templates);
        w.u64(p.events);
    }
}

bool sr_telemetry_list_reply::read(sr_reader &r)
{
    // 20 bytes for a producer with an empty name: its length, two u32 fields and the u64 event
    // counter.
    uint32_t n = r.count(4 + 4 + 4 + 8);
    producers.clear();
    producers.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_telemetry_producer_row p;
        p.name = r.str();
        p.pid = r.u32();
        p.templates = r.u32();
        p.events = r.u64();
        producers.push_back(p);
    }
    return r.ok();
}

void sr_telemetry_events_msg::write(sr_writer &w) const
{
    w.str(producer);
    w.u32(count);
}

bool sr_telemetry_events_msg::read(sr_reader &r)
{
    producer = r.str();
    count = r.u32();
    return r.ok();
}

void sr_telemetry_events_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)events.size());
    for (const sr_telemetry_event_row &e : events) {
        w.u64(e.seq);
        w.u32(e.operation);
        w.str(e.path);
    }
}

bool sr_telemetry_events_reply::read(sr_reader &r)
{
    // 16 bytes for an event with an empty path: the u64 seq, the operation and the path's length.
    uint32_t n = r.count(8 + 4 + 4);
    events.clear();
    events.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_telemetry_event_row e;
        e.seq = r.u64();
        e.operation = r.u32();
        e.path = r.str();
        events.push_back(e);
    }
    return r.ok();
}
