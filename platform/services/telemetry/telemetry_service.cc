// The telemetry service.
#include "telemetry/telemetry_service.h"

#include <syslog.h>

#include <algorithm>

#include "common/sr_server.h"
#include "sr_telemetry_proto.h"
#include "sr_transport.h"

// Keeps published events in memory so that they can be listed and read back. op_register ties a
// producer to a connection; op_publish finds it through by_peer_ and passes its events to take(),
// which checks them against the templates and builds full paths. producers_ owns the producers,
// while by_peer_ only points at those whose connection is open, so an entry must leave by_peer_
// before its producer is freed.
std::unique_ptr<sr_service> sr_service_make_telemetry()
{
    return std::make_unique<telemetry_service>();
}

namespace {

// Empty pieces are kept, so n placeholders give n + 1 pieces: "/a/<>/b/<>" becomes "/a/", "/b/"
// and "". take() relies on that count to check the number of keys.
std::vector<std::string> cut_at_placeholders(std::string_view text)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t hit; (hit = text.find(SR_TELEMETRY_PLACEHOLDER, at)) != std::string_view::npos;
         at = hit + SR_TELEMETRY_PLACEHOLDER.size())
        pieces.emplace_back(text.substr(at, hit - at));
    pieces.emplace_back(text.substr(at));
    return pieces;
}

bool same_templates(const telemetry_producer &p, const std::vector<std::string_view> &templates)
{
    return std::equal(p.templates.begin(), p.templates.end(), templates.begin(), templates.end());
}

bool names(const telemetry_producer &p, std::string_view producer)
{
    if (producer.empty() || producer == p.name)
        return true;
    // Processes can share a name, so a query may add the pid: "foo[12]" picks one process, "foo"
    // every producer of that name.
    return producer == p.name + "[" + std::to_string(p.pid) + "]";
}

}  // namespace

telemetry_service::telemetry_service() : sr_service(SR_SVC_TELEMETRY, "telemetry")
{
    add_operation(SR_TELEMETRY_OP_REGISTER, "register", &telemetry_service::op_register);
    add_operation(SR_TELEMETRY_OP_PUBLISH, "publish", &telemetry_service::op_publish);
    add_operation(SR_TELEMETRY_OP_LIST, "list", &telemetry_service::op_list);
    add_operation(SR_TELEMETRY_OP_EVENTS, "events", &telemetry_service::op_events);
    add_operation(SR_TELEMETRY_OP_CLEAR, "clear", &telemetry_service::op_clear);
}

void telemetry_service::client_disconnected(const sr_peer &peer)
{
    refused_peers_.erase(peer.id);
    auto it = by_peer_.find(peer.id);
    if (it == by_peer_.end())
        return;
    // The by_peer_ entry has to go before drop_gone_beyond_keep() runs, since that call may free
    // this very producer and leave the pointer dangling.
    it->second->connected = false;
    by_peer_.erase(it);
    drop_gone_beyond_keep();
}

void telemetry_service::drop_gone_beyond_keep()
{
    // producers_ is in registration order, so the earliest registered go first. With 66
    // disconnected and a limit of 64, the loop erases the first two it meets.
    size_t gone = std::count_if(producers_.begin(), producers_.end(), [](auto &p) { return !p->connected; });
    for (auto it = producers_.begin(); gone > SR_TELEMETRY_GONE_KEEP && it != producers_.end();) {
        if ((*it)->connected) {
            ++it;
            continue;
        }
        it = producers_.erase(it);
        gone--;
    }
}

ekkono telemetry_service::op_register(sr_request &req, const sr_telemetry_register_msg &m, sr_writer &reply)
{
    if (m.name.empty() || m.templates.empty() || m.templates.size() > SR_TELEMETRY_TEMPLATES_MAX)
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "a producer needs a name and 1 to %zu templates",
                       SR_TELEMETRY_TEMPLATES_MAX);
    for (std::string_view t : m.templates)
        if (t.empty())
            return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "empty path template");
    auto it = by_peer_.find(req.peer.id);
    if (it != by_peer_.end()) {
        // Repeating the same registration succeeds and changes nothing, so the kept events and
        // their numbering survive.
        const telemetry_producer &p = *it->second;
        if (p.name == m.name && same_templates(p, m.templates))
            return 0;
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "producer %s is registered on this connection with %s",
                       p.name.c_str(), p.name == m.name ? "other templates" : "another name");
    }
    auto p = std::make_unique<telemetry_producer>();
    p->peer = req.peer.id;
    p->name = m.name;
    p->pid = req.peer.pid;
    p->flags = m.flags;
    for (std::string_view t : m.templates) {
        p->templates.emplace_back(t);
        p->pieces.push_back(cut_at_placeholders(t));
    }
    by_peer_[req.peer.id] = p.get();
    producers_.push_back(std::move(p));
    return 0;
}

// An event that fits its producer's templates is kept; false otherwise.
bool telemetry_service::take(telemetry_producer &p, const sr_telemetry_event &e)
{
    // Template numbers start at 1: 0 is refused and n uses pieces[n - 1]. Every check comes before
    // next_seq is used, so a refused event leaves no gap in the numbering.
    if (e.template_number == 0 || e.template_number > p.pieces.size() || e.operation > SR_TELEMETRY_DELETE)
        return false;
    const std::vector<std::string> &pieces = p.pieces[e.template_number - 1];
    if (e.keys.size() + 1 != pieces.size())
        return false;
    telemetry_event ev{p.next_seq++, e.operation, pieces[0]};
    for (size_t i = 0; i < e.keys.size(); i++) {
        ev.path += e.keys[i];
        ev.path += pieces[i + 1];
    }
    p.received++;
    if (p.kept.size() == SR_TELEMETRY_KEEP)
        p.kept.pop_front();
    p.kept.push_back(std::move(ev));
    return true;
}

ekkono telemetry_service::op_publish(sr_request &req, const sr_telemetry_publish_msg &m, sr_writer &)
{
    auto it = by_peer_.find(req.peer.id);
    // Without a producer the whole batch counts as refused. With one, count_if also does the
    // storing: take() runs once per event and returns false for those it drops.
    size_t refused = m.events.size();
    if (it != by_peer_.end())
        refused = std::count_if(m.events.begin(), m.events.end(), [&](auto &e) { return !take(*it->second, e); });
    refused_ += refused;
    // insert() reports a new entry only at a connection's first refusal; later ones are just
    // counted.
    if (refused != 0 && refused_peers_.insert(req.peer.id).second)
        server().log(LOG_WARNING, "telemetry", req.peer.pid,
                     it == by_peer_.end() ? "events of a process without a producer refused"
                                          : "events that fit no template of the producer refused");
    return it == by_peer_.end() ? SR_ERR_NOT_REGISTERED : 0;
}

std::vector<const telemetry_producer *> telemetry_service::producers() const
{
    std::vector<const telemetry_producer *> out;
    for (auto &p : producers_)
        out.push_back(p.get());
    return out;
}

std::vector<const telemetry_event *> telemetry_service::events(std::string_view producer, uint32_t count) const
{
    std::vector<const telemetry_event *> out;
    for (auto &p : producers_) {
        if (!names(*p, producer))
            continue;
        // The count applies to each producer: with 10 events kept and count 3, skip is 7. The
        // pointers returned lead into the deques and last only until an event is displaced or
        // cleared.
        size_t skip = count == 0 || count >= p->kept.size() ? 0 : p->kept.size() - count;
        for (auto e = p->kept.begin() + (ptrdiff_t)skip; e != p->kept.end(); ++e)
            out.push_back(&*e);
    }
    return out;
}

void telemetry_service::clear()
{
    for (auto &p : producers_) {
        p->kept.clear();
        p->received = 0;
    }
    // Only disconnected producers are freed, because by_peer_ still points at the others, which
    // stay registered with their numbering.
    std::erase_if(producers_, [](auto &p) { return !p->connected; });
    refused_ = 0;
}

ekkono telemetry_service::op_list(sr_request &, sr_writer &reply)
{
    sr_telemetry_list_reply list;
    for (auto &p : producers_)
        list.producers.push_back({p->name, p->pid, (uint32_t)p->templates.size(), p->received});
    sr_write(reply, list);
    return 0;
}

ekkono telemetry_service::op_events(sr_request &, const sr_telemetry_events_msg &m, sr_writer &reply)
{
    std::vector<const telemetry_event *> found = events(m.producer, m.count);
    // The newest events that fit one reply.
    size_t bytes = 0, first = found.size();
    // Walks back from the end and stops at the first event that would pass the limit, counting 16
    // bytes per event besides its path. With several producers the list runs producer by producer,
    // so those registered first lose events first.
    while (first > 0 && bytes + found[first - 1]->path.size() + 16 <= SR_TELEMETRY_REPLY_MAX)
        bytes += found[--first]->path.size() + 16;
    sr_telemetry_events_reply out;
    out.events.reserve(found.size() - first);
    for (size_t i = first; i < found.size(); i++)
        out.events.push_back({found[i]->seq, found[i]->operation, found[i]->path});
    sr_write(reply, out);
    return 0;
}

ekkono telemetry_service::op_clear(sr_request &, sr_writer &)
{
    clear();
    return 0;
}
