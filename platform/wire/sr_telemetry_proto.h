// Messages of the telemetry service (SR_SVC_TELEMETRY).
//
// A process registers one event producer (a name and its path templates) and
// then sends its events in batches, one-way: nobody waits for a batch to be
// taken. Each message names its fields once, in wire order (sr_codec.h); the
// service, the client library (mdt_evt.h) and platformctl use nothing else.
#pragma once
#include <stdint.h>

#include <string_view>
#include <vector>

#include "sr_codec.h"
#include "sr_service_ids.h"

enum : uint16_t {
    // Client face.
    SR_TELEMETRY_OP_REGISTER = 1,  // sr_telemetry_register_msg -> result only
    SR_TELEMETRY_OP_PUBLISH = 2,   // sr_telemetry_publish_msg, one-way (request id 0)

    // Control face.
    SR_TELEMETRY_OP_LIST = SR_OP_CONTROL_BASE + 1,    // no fields -> sr_telemetry_list_reply
    SR_TELEMETRY_OP_EVENTS = SR_OP_CONTROL_BASE + 2,  // sr_telemetry_events_msg -> sr_telemetry_events_reply
    SR_TELEMETRY_OP_CLEAR = SR_OP_CONTROL_BASE + 3,   // no fields -> result only
};

// Operations of an event.
enum : uint32_t { SR_TELEMETRY_UPDATE = 0, SR_TELEMETRY_DELETE = 1 };

// What a placeholder looks like in a path template; each is filled by one key.
inline constexpr std::string_view SR_TELEMETRY_PLACEHOLDER = "<>";

struct sr_telemetry_register_msg {
    std::string_view name;
    uint32_t flags = 0;
    std::vector<std::string_view> templates;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.flags, m.templates); }
    bool operator==(const sr_telemetry_register_msg &) const = default;
};

// One event: its template (numbered from 1), its operation and the texts
// that fill the template's placeholders in order.
struct sr_telemetry_event {
    uint32_t template_number = 0;
    uint32_t operation = 0;
    std::vector<std::string_view> keys;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.template_number, m.operation, m.keys); }
    bool operator==(const sr_telemetry_event &) const = default;
};

// A batch of events: a count, then the events. A sender that gathers events
// as they come writes begin(), each event with sr_write, and finish().
struct sr_telemetry_publish_msg {
    std::vector<sr_telemetry_event> events;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.events); }
    bool operator==(const sr_telemetry_publish_msg &) const = default;
    static size_t begin(sr_writer &w) { return w.mark_u32(); }
    static void finish(sr_writer &w, size_t mark, uint32_t count) { w.patch_u32(mark, count); }
};

struct sr_telemetry_producer_row {
    std::string_view name;
    uint32_t pid = 0;
    uint32_t templates = 0;
    uint64_t events = 0;  // received since the last clear
    template <class M, class F> static auto fields(M &m, F f) { return f(m.name, m.pid, m.templates, m.events); }
    bool operator==(const sr_telemetry_producer_row &) const = default;
};

// Every producer, in registration order.
struct sr_telemetry_list_reply {
    std::vector<sr_telemetry_producer_row> producers;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.producers); }
    bool operator==(const sr_telemetry_list_reply &) const = default;
};

// The events kept: of one producer ("" every producer; a name, or
// "name[pid]"), the last `count` of each (0: all kept).
struct sr_telemetry_events_msg {
    std::string_view producer;
    uint32_t count = 0;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.producer, m.count); }
    bool operator==(const sr_telemetry_events_msg &) const = default;
};

struct sr_telemetry_event_row {
    uint64_t seq = 0;
    uint32_t operation = 0;
    std::string_view path;  // the template with its keys filled in
    template <class M, class F> static auto fields(M &m, F f) { return f(m.seq, m.operation, m.path); }
    bool operator==(const sr_telemetry_event_row &) const = default;
};

struct sr_telemetry_events_reply {
    std::vector<sr_telemetry_event_row> events;
    template <class M, class F> static auto fields(M &m, F f) { return f(m.events); }
    bool operator==(const sr_telemetry_events_reply &) const = default;
};
