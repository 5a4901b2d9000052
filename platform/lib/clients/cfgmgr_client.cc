// Configuration-manager client library (see cfgmgr.h).
//
// One connection per process, opened by the first registration on the
// event loop it names and opened anew by a registration that finds it down
// or on another loop. The status callback of each registration and the
// end-of-configuration callback of each partition are kept until their
// notification comes; a later registration for a partition takes its
// callback over.
#include <string.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cfgmgr.h"
#include "sr_cfgmgr_proto.h"
#include "sr_transport.h"

namespace {

std::mutex g_lock;
std::shared_ptr<sr_connection> g_conn;
uint32_t g_next_id = 1;
std::map<uint32_t, cfgmgr_status_fn> g_status;
std::map<std::string, cfgmgr_eoc_fn, std::less<>> g_eoc;

void on_status(sr_reader &payload)
{
    sr_cfgmgr_status_msg m;
    if (!sr_read(payload, m))
        return;
    cfgmgr_status_fn fn = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_status.find(m.id);
        if (it == g_status.end())
            return;
        fn = it->second;
        g_status.erase(it);
    }
    if (fn != nullptr)
        fn(m.codes.data(), (uint32_t)m.codes.size());
}

void on_eoc(sr_reader &payload)
{
    sr_cfgmgr_eoc_msg m;
    if (!sr_read(payload, m))
        return;
    cfgmgr_eoc_fn fn = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_eoc.find(m.partition);
        if (it == g_eoc.end())
            return;
        fn = it->second;
        g_eoc.erase(it);
    }
    ekkono code = m.code;
    if (fn != nullptr)
        fn(&code);
}

void on_notification(uint16_t operation, sr_reader &payload)
{
    if (operation == SR_CFGMGR_NOTIFY_STATUS)
        on_status(payload);
    else if (operation == SR_CFGMGR_NOTIFY_EOC)
        on_eoc(payload);
}

ekkono open_connection(event_manager_t *evm)
{
    if (g_conn != nullptr)
        g_conn->close();
    g_conn.reset();
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_CFGMGR, &rc);
    if (conn == nullptr)
        return rc;
    conn->on_notification(on_notification);
    if (conn->attach(evm) != 0) {
        conn->close();
        return SR_ERR_BAD_ARGUMENT;
    }
    g_conn = conn;
    return 0;
}

ekkono send_registration(const sr_cfgmgr_register_msg &m)
{
    sr_writer w;
    sr_write(w, m);
    return g_conn->request(SR_CFGMGR_OP_REGISTER, w);
}

}  // namespace

ekkono cfgmgr_register_partition_done_notification(event_manager_t *evm, uint32_t flags, cfgmgr_status_fn status_fn,
                                                   cfgmgr_eoc_fn eoc_fn, const cfgmgr_partition_t *partitions,
                                                   uint32_t count)
{
    if (evm == nullptr || (count != 0 && partitions == nullptr))
        return SR_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(g_lock);
    sr_cfgmgr_register_msg m;
    m.id = g_next_id++;
    m.flags = flags;
    for (uint32_t i = 0; i < count; i++)
        m.partitions.emplace_back(partitions[i], strnlen(partitions[i], CFGMGR_PARTITION_SIZE));
    bool fresh = g_conn == nullptr || !g_conn->is_open() || g_conn->attached() != evm;
    if (fresh)
        if (ekkono rc = open_connection(evm))
            return rc;
    ekkono rc = send_registration(m);
    // A connection whose platformd went away is found so only by using it.
    if (rc == SR_ERR_CONN_CLOSED && !fresh && (rc = open_connection(evm)) == 0)
        rc = send_registration(m);
    if (rc != 0)
        return rc;
    g_status[m.id] = status_fn;
    for (std::string_view p : m.partitions)
        g_eoc[std::string(p)] = eoc_fn;
    return 0;
}
