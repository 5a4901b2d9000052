// platformctl: the process manager and the configuration manager.
//
//   procmgr                              one line per process: pid, readiness, registration, upgrade role
//   procmgr restart                      every process-manager connection closed
//   upgrade-role <process> <1|2|n>       set a process's upgrade role and notify it
//   cfgmgr                               one line per end-of-configuration registration
#include "platformctl_upgrade.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "platformctl_verb.h"
#include "sr_cfgmgr_proto.h"
#include "sr_procmgr_proto.h"

namespace {

using namespace platformctl_verb;

// The last path component of a process name, made safe to print.
std::string short_name(std::string_view name)
{
    size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos && slash + 1 < name.size())
        name.remove_prefix(slash + 1);
    return sr_escape_controls(name);
}

int list_processes(const ctx &c)
{
    sr_procmgr_list_reply list;
    if (int rc = ask(c, SR_SVC_PROCMGR, SR_PROCMGR_OP_LIST, nothing{}, &list))
        return rc;
    std::vector<std::string> names;
    int width = 24;  // wider when a name is longer
    for (const sr_procmgr_process_row &p : list.processes) {
        names.push_back(short_name(p.name));
        width = std::max(width, (int)names.back().size());
    }
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    printf("%-*s %8s %-5s %-10s %s\n", width, "PROCESS", "PID", "READY", "REGISTERED", "UPGRADE-ROLE");
    for (size_t i = 0; i < list.processes.size(); i++) {
        const sr_procmgr_process_row &p = list.processes[i];
        printf("%-*s %8u %-5s %-10s %u\n", width, names[i].c_str(), p.pid, yes(p.ready), yes(p.registered), p.role);
    }
    return EXIT_OK;
}

}  // namespace

int platformctl_procmgr(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    ctx c{verb, args, conn};
    if (args.empty())
        return list_processes(c);
    if (args.size() != 1 || args[0] != "restart")
        return say(c, EXIT_USAGE, "usage: procmgr [restart]");
    return ask(c, SR_SVC_PROCMGR, SR_PROCMGR_OP_RESTART, nothing{});
}

int platformctl_upgrade_role(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    ctx c{verb, args, conn};
    uint32_t role;
    if (!parse_u32(args[1], &role))
        return say(c, EXIT_USAGE, "role must be a number (1 primary, 2 secondary), not '%.*s'", (int)args[1].size(),
                   args[1].data());
    return ask(c, SR_SVC_PROCMGR, SR_PROCMGR_OP_SET_ROLE, sr_procmgr_set_role_msg{args[0], role});
}

int platformctl_cfgmgr(const char *verb, const std::vector<std::string_view> &args, sr_connection &conn)
{
    ctx c{verb, args, conn};
    sr_cfgmgr_list_reply list;
    if (int rc = ask(c, SR_SVC_CFGMGR, SR_CFGMGR_OP_LIST, nothing{}, &list))
        return rc;
    for (const sr_cfgmgr_row &r : list.rows)
        printf("client %s[%u] partition %s done %s status 0x%08x\n", short_name(r.name).c_str(), r.pid,
               sr_escape_controls(r.partition).c_str(), r.done ? "yes" : "no", r.code);
    return EXIT_OK;
}
