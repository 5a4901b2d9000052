// Finding a process among a service's clients by what an operator types:
// its pid, its name as given, or the last component of that name. A name
// several processes share must be given as a pid.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <string_view>

#include "sr_transport.h"

inline std::string_view sr_last_component(std::string_view name)
{
    size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// P has `name` and `pid`. 0 with *out set, SR_ERR_NOT_FOUND or SR_ERR_AMBIGUOUS
// with *why set.
template <class P>
ekkono sr_find_process(std::map<uint64_t, P> &procs, std::string_view process, P **out, std::string *why)
{
    bool numeric = !process.empty() && process.size() <= 10 &&
                   process.find_first_not_of("0123456789") == std::string_view::npos;
    uint64_t pid = numeric ? std::stoull(std::string(process)) : 0;
    P *match = nullptr;
    int matches = 0;
    for (auto &[id, p] : procs) {
        if (numeric && p.pid == pid) {
            *out = &p;
            return 0;
        }
        if (p.name == process || sr_last_component(p.name) == process) {
            match = &p;
            matches++;
        }
    }
    if (matches == 1) {
        *out = match;
        return 0;
    }
    if (matches > 1) {
        *why = "process name '" + std::string(process) + "' matches " + std::to_string(matches) +
               " processes; give a pid";
        return SR_ERR_AMBIGUOUS;
    }
    *why = "unknown process '" + std::string(process) + "'";
    return SR_ERR_NOT_FOUND;
}
