// The diagnostics channel to platformd.
//
// The process keeps one connection to the debug service and one to the
// faults service, opened by the first registration of each kind. Both are
// watched by the process's event loop: the manager given with the debug
// registration, or the process's default manager. Fault points are
// registered before the route process has an event manager, so the faults
// connection is attached when the debug registration names the loop.
//
// Without platformd every registration stays local. A connection that went
// down is opened again, and the new daemon told every registration of the
// process again, by the next registration or, once the connection is
// watched by the loop, by an event connection on that loop: at once after
// the down, then when platformd comes back or every DIAG_RETRY_SEC seconds.
#include "diag_client.h"

#include <map>
#include <memory>
#include <mutex>

#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "sr_transport.h"

namespace {

// Between two attempts at a new connection when platformd is there but it
// could not be made.
constexpr uint32_t DIAG_RETRY_SEC = 5;

struct diag_link {
    uint16_t service;
    std::shared_ptr<sr_connection> conn;
    // A connection found down before the loop saw its end, kept until the
    // loop has (its socket then closes through the loop).
    std::shared_ptr<sr_connection> gone;
    event_conn_t *reopen = nullptr;
};

struct diag_state {
    std::mutex lock;
    event_manager_t *evm = nullptr;
    diag_link debug{SR_SVC_DEBUG, {}, {}, nullptr};
    diag_link faults{SR_SVC_FAULTS, {}, {}, nullptr};
    std::map<std::string, std::vector<std::pair<std::string, bool>>> debug_regs;
    std::map<std::string, std::vector<std::string>> fault_regs;
};

// Never freed: a connection must not outlive the event manager it watches
// into the process's exit, where it would unwatch a manager already gone.
diag_state &state()
{
    static diag_state *s = new diag_state;
    return *s;
}

// Failures that mean platformd is not (or no longer) there.
bool platformd_absent(ekkono rc)
{
    return rc == SR_ERR_NO_PLATFORMD || rc == SR_ERR_CONN_CLOSED || rc == SR_ERR_TIMEOUT ||
           rc == SR_ERR_PERMISSION;
}

// Keeps what a replay would tell a fresh daemon in step with the options.
void note_debug_state_locked(diag_state &s, const std::string &option_path, bool on)
{
    for (auto &[path, options] : s.debug_regs)
        for (auto &[name, was_on] : options)
            if (path + name == option_path)
                was_on = on;
}

void on_debug_notification(uint16_t operation, sr_reader &in)
{
    sr_debug_option_msg m;
    if (operation != SR_DEBUG_NOTIFY_SWITCH || !sr_read(in, m))
        return;
    std::string path(m.option.name);
    {
        diag_state &s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        note_debug_state_locked(s, path, m.option.on);
    }
    debug_apply_switch(path, m.option.on);
}

void on_faults_notification(uint16_t operation, sr_reader &in)
{
    sr_faults_arm_notice m;
    if (operation == SR_FAULTS_NOTIFY_ARM && sr_read(in, m))
        zap_apply_arm(std::string(m.registration), m.index, m.armed, m.count, m.mode);
}

event_manager_t *loop_locked(diag_state &s)
{
    return s.evm != nullptr ? s.evm : event_manager_default();
}

int reopen_link(void *cookie);

void on_evm_destroyed(event_manager_t *evm, void *)
{
    diag_state &s = state();
    if (s.evm == evm)
        s.evm = nullptr;
    s.debug.reopen = nullptr;  // destroyed with their manager
    s.faults.reopen = nullptr;
}

void attach_locked(diag_state &s, diag_link &link)
{
    event_manager_t *evm = loop_locked(s);
    if (link.conn == nullptr || evm == nullptr)
        return;
    if (link.conn->attached() == nullptr)
        link.conn->attach(evm);
    if (link.reopen != nullptr || link.conn->attached() != evm)
        return;
    if (event_conn_create(&link.reopen, evm, reopen_link, &link, 0) != 0) {
        link.reopen = nullptr;
        return;
    }
    event_manager_add_destroy_hook(evm, on_evm_destroyed, nullptr);
    event_conn_setretry(link.reopen, DIAG_RETRY_SEC, 0);
    event_conn_open(link.reopen);
}

ekkono send_debug_registration(sr_connection &conn, const std::string &path,
                               const std::vector<std::pair<std::string, bool>> &options)
{
    sr_debug_register_msg m;
    m.path = path;
    m.options.reserve(options.size());
    for (const auto &[name, on] : options)
        m.options.push_back({name, on});
    sr_writer w;
    sr_write(w, m);
    sr_reply reply;
    return conn.request(SR_DEBUG_OP_REGISTER, w, &reply);
}

ekkono send_fault_registration(sr_connection &conn, const std::string &name, const std::vector<std::string> &points)
{
    sr_faults_register_msg m;
    m.name = name;
    m.points.assign(points.begin(), points.end());
    sr_writer w;
    sr_write(w, m);
    sr_reply reply;
    return conn.request(SR_FAULTS_OP_REGISTER, w, &reply);
}

// Tells a fresh daemon what the process registered before (all but `skip`).
void replay_locked(diag_state &s, diag_link &link, const std::string &skip)
{
    if (link.service == SR_SVC_DEBUG) {
        for (const auto &[path, options] : s.debug_regs)
            if (path != skip)
                send_debug_registration(*link.conn, path, options);
    } else {
        for (const auto &[name, points] : s.fault_regs)
            if (name != skip)
                send_fault_registration(*link.conn, name, points);
    }
}

// The link's connection, opened (and the earlier registrations replayed)
// when needed; null without platformd.
sr_connection *open_locked(diag_state &s, diag_link &link, const std::string &registering)
{
    if (link.conn != nullptr && link.conn->is_open())
        return link.conn.get();
    if (sr_transport_is_server_thread())
        return nullptr;
    if (link.conn != nullptr && link.conn->attached() != nullptr)
        link.gone = std::move(link.conn);
    ekkono rc;
    auto conn = sr_connection::open(link.service, &rc);
    if (conn == nullptr)
        return nullptr;
    conn->on_notification(link.service == SR_SVC_DEBUG ? on_debug_notification : on_faults_notification);
    link.conn = std::move(conn);
    attach_locked(s, link);
    replay_locked(s, link, registering);
    return link.conn.get();
}

// The loop has seen the end of the link's old connection when it calls this.
int reopen_link(void *cookie)
{
    auto &link = *static_cast<diag_link *>(cookie);
    diag_state &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    link.gone.reset();
    sr_connection *conn = open_locked(s, link, "");
    return conn != nullptr ? conn->fd() : -1;
}

ekkono refused_or_ok(ekkono rc)
{
    return rc == 0 || platformd_absent(rc) ? 0 : rc;
}

}  // namespace

ekkono diag_debug_announce(const std::string &path, const std::vector<std::pair<std::string, bool>> &options,
                           event_manager_t *evm)
{
    diag_state &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (evm != nullptr && s.evm == nullptr) {
        s.evm = evm;
        attach_locked(s, s.faults);
    }
    sr_connection *conn = open_locked(s, s.debug, path);
    ekkono rc = conn != nullptr ? refused_or_ok(send_debug_registration(*conn, path, options)) : 0;
    if (rc == 0)
        s.debug_regs[path] = options;
    return rc;
}

void diag_debug_withdraw(const std::string &path)
{
    diag_state &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.debug_regs.erase(path) == 0 || s.debug.conn == nullptr || !s.debug.conn->is_open())
        return;
    sr_writer w;
    sr_write(w, sr_debug_unregister_msg{path});
    sr_reply reply;
    s.debug.conn->request(SR_DEBUG_OP_UNREGISTER, w, &reply);
}

void diag_debug_state(const std::string &option_path, bool on)
{
    diag_state &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    note_debug_state_locked(s, option_path, on);
    if (s.debug.conn == nullptr || !s.debug.conn->is_open())
        return;
    sr_writer w;
    sr_write(w, sr_debug_option_msg{{option_path, on}});
    s.debug.conn->send(SR_DEBUG_OP_STATE, w);
}

ekkono diag_faults_announce(const std::string &name, const std::vector<std::string> &points)
{
    diag_state &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    sr_connection *conn = open_locked(s, s.faults, name);
    ekkono rc = conn != nullptr ? refused_or_ok(send_fault_registration(*conn, name, points)) : 0;
    if (rc == 0)
        s.fault_regs[name] = points;
    return rc;
}
