// Platform queries: answered from the settings platformd holds.
//
// The settings are read in one request and kept; platformd tells the reading
// connection of every change before it acknowledges the change, so a query
// only has to look for such a notice (a non-blocking poll) to know whether
// its copy still holds. It looks once per event handled: a change made while
// a handler runs is concurrent with that event, and the next event's first
// query looks again (outside a handler every query looks). Without platformd
// the node id and node name cannot be read (an error); the other queries
// answer their defaults.
#include "platform_query.h"

#include <stdio.h>

#include <map>
#include <mutex>
#include <string>

#include "event_dispatch.h"
#include "sr_control_proto.h"
#include "sr_transport.h"

namespace {

std::mutex g_lock;
std::shared_ptr<sr_connection> g_conn;
std::map<std::string, std::string, std::less<>> g_settings;
bool g_valid;
uint64_t g_looked_in;  // the dispatch during which the copy was last checked

// A change notice on the connection makes the copy stale.
void look_for_changes()
{
    uint64_t dispatch = sr_event_dispatch_serial();
    if (g_valid && dispatch != 0 && dispatch == g_looked_in)
        return;
    g_looked_in = dispatch;
    if (g_conn == nullptr || !g_conn->is_open()) {
        g_valid = false;
        return;
    }
    if (g_conn->poll(0) < 0 || g_conn->queued() > 0)
        g_valid = false;
    g_conn->dispatch();
}

ekkono load_settings()
{
    look_for_changes();
    if (g_valid)
        return 0;
    if (g_conn == nullptr || !g_conn->is_open()) {
        ekkono rc;
        g_conn = sr_connection::open(SR_SVC_CONTROL, &rc);
        if (g_conn == nullptr)
            return rc;
    }
    sr_writer w;
    sr_write(w, sr_control_get_msg{""});
    sr_reply reply;
    ekkono rc = g_conn->request(SR_CONTROL_OP_GET, w, &reply);
    if (rc != 0)
        return rc;
    sr_control_settings_reply all;
    if (!sr_read(reply.body, all))
        return SR_ERR_PROTOCOL;
    std::map<std::string, std::string, std::less<>> settings;
    for (const sr_control_setting &s : all.settings)
        settings.emplace(std::string(s.name), std::string(s.value));
    g_settings = std::move(settings);
    g_valid = true;
    return 0;
}

// A number setting; fallback when platformd cannot be asked.
ekkono number_setting(const char *name, uint32_t *out)
{
    std::lock_guard<std::mutex> hold(g_lock);
    ekkono rc = load_settings();
    if (rc != 0)
        return rc;
    auto it = g_settings.find(name);
    if (it == g_settings.end())
        return SR_ERR_NOT_FOUND;
    *out = (uint32_t)strtoul(it->second.c_str(), nullptr, 0);
    return 0;
}

uint32_t number_or(const char *name, uint32_t fallback)
{
    uint32_t v;
    return number_setting(name, &v) == 0 ? v : fallback;
}

}  // namespace

// Seam: test_ip_static_main replaces this with its own definition.
ekkono platform_get_my_nodeid(uint32_t *nodeid)
{
    if (nodeid == nullptr)
        return SR_ERR_BAD_ARGUMENT;
    return number_setting("node_id", nodeid);
}

ekkono platform_get_node_name_from_nodeid(uint32_t nodeid, char *name, size_t len)
{
    if (name == nullptr || len == 0)
        return SR_ERR_BAD_ARGUMENT;
    uint32_t mine;
    ekkono rc = number_setting("node_id", &mine);
    if (rc != 0)
        return rc;
    if (nodeid != mine)
        return SR_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_settings.find("node_name");
    if (it == g_settings.end())
        return SR_ERR_NOT_FOUND;
    snprintf(name, len, "%s", it->second.c_str());
    return 0;
}

int platform_is_qdl_supported(event_manager_t *)
{
    return number_or("qdl_supported", SR_DEFAULT_QDL_SUPPORTED) != 0;
}

uint32_t platform_get_max_loadbalance_paths(void)
{
    return number_or("max_lb_paths", SR_DEFAULT_MAX_LB_PATHS);
}

int tavix_mode_is_in_satellite_mode(void)
{
    return number_or("satellite_mode", SR_DEFAULT_SATELLITE_MODE) != 0;
}

int bfd_v6_supported_on_platform(void)
{
    return number_or("bfd_v6_supported", SR_DEFAULT_BFD_V6_SUPPORTED) != 0;
}
