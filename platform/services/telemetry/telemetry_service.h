// The telemetry service: event producers and the events they publish.
//
// A process registers one producer on its telemetry connection: a name and
// the path templates its events fill in ("<>" stands for one key). The same
// name with the same templates again is accepted; anything else on a
// connection that has a producer is refused. Events come in one-way batches;
// an event of a connection without a producer, or one that names no template
// or brings another number of keys than its template has placeholders, is
// dropped and counted as refused.
//
// Per producer the service keeps how many events it received since the last
// clear and the last SR_TELEMETRY_KEEP of them: the path with its keys filled
// in, the operation and a sequence number (from 1, never reused, not reset
// by a clear). A producer outlives its connection so that its events can
// still be read; the oldest of the producers whose process went is dropped
// once more than SR_TELEMETRY_GONE_KEEP of them are kept.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/sr_service.h"
#include "sr_telemetry_proto.h"

inline constexpr size_t SR_TELEMETRY_KEEP = 100000;
inline constexpr size_t SR_TELEMETRY_GONE_KEEP = 64;
inline constexpr size_t SR_TELEMETRY_TEMPLATES_MAX = 64;
// The largest events reply: the newest events that fit are sent.
inline constexpr size_t SR_TELEMETRY_REPLY_MAX = 32u << 20;

struct telemetry_event {
    uint64_t seq;
    uint32_t operation;
    std::string path;
};

struct telemetry_producer {
    uint64_t peer = 0;
    bool connected = true;
    std::string name;
    uint32_t pid = 0;
    uint32_t flags = 0;
    std::vector<std::string> templates;
    // Each template cut at its placeholders: pieces[t].size() - 1 keys.
    std::vector<std::vector<std::string>> pieces;
    uint64_t received = 0;
    uint64_t next_seq = 1;
    std::deque<telemetry_event> kept;
};

class telemetry_service : public sr_service {
public:
    telemetry_service();

    // Control face, for in-process fixtures.
    std::vector<const telemetry_producer *> producers() const;
    // The last `count` events (0: all kept) of the producers that `producer`
    // names ("" every one), producer by producer in registration order.
    std::vector<const telemetry_event *> events(std::string_view producer, uint32_t count) const;
    void clear();
    uint64_t refused() const { return refused_; }

    void client_disconnected(const sr_peer &peer) override;

private:
    ekkono op_register(sr_request &req, const sr_telemetry_register_msg &m, sr_writer &reply);
    ekkono op_publish(sr_request &req, const sr_telemetry_publish_msg &m, sr_writer &reply);
    ekkono op_list(sr_request &req, sr_writer &reply);
    ekkono op_events(sr_request &req, const sr_telemetry_events_msg &m, sr_writer &reply);
    ekkono op_clear(sr_request &req, sr_writer &reply);
    bool take(telemetry_producer &p, const sr_telemetry_event &e);
    void drop_gone_beyond_keep();

    std::vector<std::unique_ptr<telemetry_producer>> producers_;  // registration order
    std::map<uint64_t, telemetry_producer *> by_peer_;
    std::set<uint64_t> refused_peers_;  // told once in the log
    uint64_t refused_ = 0;
};
