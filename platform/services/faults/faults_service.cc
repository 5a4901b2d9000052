// The fault-injection service.
#include "faults/faults_service.h"

#include <unistd.h>

#include <algorithm>

#include "common/sr_server.h"
#include "common/sr_process_lookup.h"

// Keeps the fault points that connected processes register and arms them on request. Connecting
// makes an entry in procs_, op_register() adds named lists of points, and disconnecting erases
// them all. arm() finds the process, resolves the point to one registration and index, and
// notifies the process. Requests that name platformd itself branch off to arm_own(), which sets a
// stop point in the server directly.
std::unique_ptr<sr_service> sr_service_make_faults()
{
    return std::make_unique<faults_service>();
}

faults_service::faults_service() : sr_service(SR_SVC_FAULTS, "faults")
{
    add_operation(SR_FAULTS_OP_REGISTER, "register", &faults_service::op_register);
    add_operation(SR_FAULTS_OP_ARM, "arm", &faults_service::op_arm);
}

void faults_service::client_connected(const sr_peer &peer)
{
    procs_[peer.id] = faults_process{peer.id, peer.name, peer.pid, {}};
}

void faults_service::client_disconnected(const sr_peer &peer)
{
    procs_.erase(peer.id);
}

// A process by pid or name, else by the name of one of its registrations.
ekkono faults_service::find(std::string_view process, faults_process **out, std::string *why)
{
    // Falls through to registration names on "not found" alone; any other result, success
    // included, is final.
    ekkono rc = sr_find_process(procs_, process, out, why);
    if (rc != SR_ERR_NOT_FOUND)
        return rc;
    // When several processes use the same registration name, the one with the lowest connection id
    // is taken.
    for (auto &[id, p] : procs_)
        for (const faults_registration &r : p.registrations)
            if (r.name == process) {
                *out = &p;
                return 0;
            }
    return rc;
}

namespace {

// Points into the process's registrations, so it must be used before they change.
struct point_ref {
    const faults_registration *registration;
    uint32_t index;
};

bool is_index(std::string_view point)
{
    // At most five digits keep the later std::stoul() away from overflow, where it would throw:
    // the largest index is 99999.
    return !point.empty() && point.size() <= 5 && point.find_first_not_of("0123456789") == std::string_view::npos;
}

// The points a name or index may mean, across the process's registrations.
std::vector<point_ref> resolve_point(const faults_process &p, std::string_view point)
{
    std::vector<point_ref> found;
    for (const faults_registration &r : p.registrations) {
        // Digits are read as an index and not tried as a name. With registrations of 2 and 4
        // points, "2" is out of range in the first and matches the second alone; "1" matches both.
        if (is_index(point)) {
            uint32_t index = static_cast<uint32_t>(std::stoul(std::string(point)));
            if (index < r.points.size())
                found.push_back({&r, index});
            continue;
        }
        for (uint32_t i = 0; i < r.points.size(); i++)
            if (r.points[i] == point)
                found.push_back({&r, i});
    }
    return found;
}

}  // namespace

ekkono faults_service::arm(std::string_view process, std::string_view point, bool armed, uint16_t count,
                           uint32_t mode, std::string *registration, uint32_t *index, std::string *why)
{
    // Checked first because platformd's stop points live in the server, not in procs_. They take a
    // count but no mode, so mode is not handed on.
    if (process == PLATFORMD || process == std::to_string(getpid()))
        return arm_own(point, armed, count, registration, index, why);
    faults_process *p = nullptr;
    ekkono rc = find(process, &p, why);
    if (rc != 0)
        return rc;
    std::vector<point_ref> found = resolve_point(*p, point);
    if (found.empty()) {
        *why = "process '" + p->name + "' has no fault point '" + std::string(point) + "'";
        return SR_ERR_NOT_FOUND;
    }
    if (found.size() > 1) {
        *why = "fault point '" + std::string(point) + "' is in several registrations of '" + p->name + "'";
        return SR_ERR_AMBIGUOUS;
    }
    *registration = found[0].registration->name;
    *index = found[0].index;
    // The notice names the registration and index found, not the text the caller used.
    sr_writer w;
    sr_write(w, sr_faults_arm_notice{*registration, *index, armed, count, mode});
    server().notify(p->peer, SR_SVC_FAULTS, SR_FAULTS_NOTIFY_ARM, w);
    return 0;
}

// platformd's own points are the server's stop points: reached, they stop
// platformd at once.
ekkono faults_service::arm_own(std::string_view point, bool armed, uint16_t count, std::string *registration,
                               uint32_t *index, std::string *why)
{
    const std::vector<std::string> &points = server().stop_points();
    uint32_t i = 0;
    // A number must be written as std::to_string() writes it: "2" selects point 2 but "02" does
    // not, whereas resolve_point() reads both as 2.
    while (i < points.size() && points[i] != point && !(is_index(point) && std::to_string(i) == point))
        i++;
    if (i == points.size()) {
        std::string known;
        for (const std::string &p : points)
            known += (known.empty() ? "" : ", ") + p;
        *why = "platformd has no stop point '" + std::string(point) + "' (it has " + known + ")";
        return SR_ERR_NOT_FOUND;
    }
    // Disarming passes 0, so arming with count 0 is raised to 1 to stay distinct: armed with 0
    // gives 1, armed with 3 gives 3, disarmed gives 0 whatever the count.
    server().arm_stop_point(points[i], armed ? std::max<uint16_t>(count, 1) : 0);
    *registration = PLATFORMD;
    *index = i;
    return 0;
}

// --- Client face ----------------------------------------------------------------

ekkono faults_service::op_register(sr_request &req, const sr_faults_register_msg &m, sr_writer &reply)
{
    faults_registration reg;
    reg.name = std::string(m.name);
    reg.points.assign(m.points.begin(), m.points.end());
    auto it = procs_.find(req.peer.id);
    if (it == procs_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not a faults connection");
    if (reg.name.empty())
        return sr_fail(reply, SR_ERR_BAD_ARGUMENT, "empty registration name");
    // A registration name is unique within a connection; sending it again replaces its whole list
    // of points.
    for (faults_registration &r : it->second.registrations)
        if (r.name == reg.name) {
            r = std::move(reg);
            return 0;
        }
    it->second.registrations.push_back(std::move(reg));
    return 0;
}

// --- Control face over the socket ------------------------------------------------

ekkono faults_service::op_arm(sr_request &, const sr_faults_arm_msg &m, sr_writer &reply)
{
    std::string registration, why;
    uint32_t index = 0;
    ekkono rc = arm(m.process, m.point, m.armed, m.count, m.mode, &registration, &index, &why);
    if (rc != 0)
        return sr_fail(reply, rc, "%s", why.c_str());
    sr_write(reply, sr_faults_arm_reply{registration, index});
    return 0;
}
