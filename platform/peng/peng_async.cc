// The policy engine's asynchronous services, kept in the process (see
// peng_async.h); peng_ctl.h drives them.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "peng_async.h"
#include "peng_ctl.h"

namespace {

// Emulates has-route registrations and object tracking inside the process, with all state in one
// object reached through st(). The extern "C" functions record what callers register, search for
// or report; the peng_ctl functions read those records, set answers and states, and inject
// failures. Callbacks run synchronously, on the caller's thread, from rhr_answer and ot_set_state.
// Nothing here takes a lock.
struct rhr_entry {
    peng_ctl::rhr_registration reg;
    peng_rhr_callback_fn callback = nullptr;
    uint8_t answer = 0;
};

struct state {
    uint32_t next_id = 1;
    // A flag apart from the value, so that every id, 0 included, can be forced.
    bool forced_id = false;
    uint32_t forced = 0;
    // The code the next registration returns instead of registering; 0 means none. fail_search
    // does the same for the next name search.
    ekkono fail_register = 0;
    ekkono fail_search = 0;
    // Unregistered entries stay here marked inactive, so the list is a history in registration
    // order.
    std::vector<rhr_entry> rhr;
    std::map<uint64_t, void *> contexts;
    std::vector<peng_ctl::rhr_heard> rhr_heard;
    std::map<std::string, peng_ctl::ot_name> names;
    std::vector<peng_ctl::ot_heard> ot_heard;
    std::vector<std::string> updates;
};

state &st()
{
    static state s;
    return s;
}

// A forced id can repeat one already given out; the first active entry with the id is then the one
// found.
rhr_entry *active_entry(uint32_t id)
{
    for (rhr_entry &e : st().rhr)
        if (e.reg.id == id && e.reg.active)
            return &e;
    return nullptr;
}

std::string prefix_text(int family, const uint8_t *address, uint8_t length)
{
    // The IPv6 text length is the larger of the two, so either family fits.
    char buf[INET6_ADDRSTRLEN];
    if (inet_ntop(family, address, buf, sizeof(buf)) == nullptr)
        return "?";
    return std::string(buf) + "/" + std::to_string(length);
}

}  // namespace

extern "C" ekkono peng_async_rib_has_route_register(const peng_rhr_reg_t *reg, uint32_t *reg_id,
                                                    peng_rhr_callback_fn callback)
{
    state &s = st();
    // A null prefix array is accepted as long as its count is 0.
    if (reg == nullptr || reg_id == nullptr || (reg->v4_count != 0 && reg->v4 == nullptr) ||
        (reg->v6_count != 0 && reg->v6 == nullptr))
        return PENG_ERR_INVALID_ARG;
    // Checked after the arguments, so an invalid call does not use up the injected failure.
    if (s.fail_register != 0) {
        ekkono rc = s.fail_register;
        s.fail_register = 0;
        return rc;
    }
    rhr_entry e;
    // A forced id leaves the counter alone: with next_id at 3 and 9 forced, this registration gets
    // 9 and the following one gets 3.
    e.reg.id = s.forced_id ? s.forced : s.next_id++;
    s.forced_id = false;
    e.reg.h = reg->h;
    e.reg.b = reg->b;
    e.reg.w = reg->w;
    e.reg.request_key = reg->request_key;
    // Prefixes are kept as text, IPv4 before IPv6, so the caller's arrays are not needed after the
    // call.
    for (uint32_t i = 0; i < reg->v4_count; i++)
        e.reg.prefixes.push_back(prefix_text(AF_INET, reg->v4[i].address, reg->v4[i].length));
    for (uint32_t i = 0; i < reg->v6_count; i++)
        e.reg.prefixes.push_back(prefix_text(AF_INET6, reg->v6[i].address, reg->v6[i].length));
    e.callback = callback;
    *reg_id = e.reg.id;
    s.rhr.push_back(std::move(e));
    return 0;
}

extern "C" ekkono peng_async_rib_has_route_unregister(uint32_t reg_id)
{
    rhr_entry *e = active_entry(reg_id);
    if (e == nullptr)
        return PENG_ERR_NOT_FOUND;
    e->reg.active = false;
    // The engine forgets the context of a key that no registration serves.
    uint64_t key = e->reg.request_key;
    // Registrations can share a key. With two active on key 7, ending the first returns here and
    // keeps the context; ending the second erases it.
    for (const rhr_entry &o : st().rhr)
        if (o.reg.active && o.reg.request_key == key)
            return 0;
    st().contexts.erase(key);
    return 0;
}

extern "C" ekkono peng_async_fetch_rib_has_route_result(uint32_t reg_id, uint8_t *answer)
{
    if (answer == nullptr)
        return PENG_ERR_INVALID_ARG;
    rhr_entry *e = active_entry(reg_id);
    if (e == nullptr)
        return PENG_ERR_NOT_FOUND;
    *answer = e->answer;
    return 0;
}

extern "C" void pengi_rhr_async_set_ctx(uint64_t request_key, void *context)
{
    st().contexts[request_key] = context;
}

extern "C" void pengi_rhr_async_client_callback(uint64_t service, uint64_t request_key, uint32_t reg_id,
                                                uint32_t answer)
{
    st().rhr_heard.push_back({service, request_key, reg_id, answer});
}

extern "C" ekkono pengi_aysnc_ot_update_track_names(void *, int count, char **params)
{
    std::string joined;
    // A null array is recorded as an empty update, whatever the count says.
    for (int i = 0; params != nullptr && i < count; i++) {
        if (i != 0)
            joined += ' ';
        joined += params[i] != nullptr ? params[i] : "(null)";
    }
    st().updates.push_back(joined);
    return 0;
}

extern "C" ekkono peng_async_search_track_name(const char *name, uint32_t *known)
{
    state &s = st();
    if (name == nullptr || known == nullptr)
        return PENG_ERR_INVALID_ARG;
    if (s.fail_search != 0) {
        ekkono rc = s.fail_search;
        s.fail_search = 0;
        return rc;
    }
    *known = s.names.count(name) != 0 ? 1 : 0;
    return 0;
}

extern "C" ekkono peng_async_insert_track_name(const char *name, void *request, uint32_t state,
                                               peng_ot_callback_fn callback)
{
    if (name == nullptr)
        return PENG_ERR_INVALID_ARG;
    // The first insertion of a name creates its entry; later ones add their request to the same
    // entry.
    peng_ctl::ot_name &n = st().names[name];
    n.requests.push_back({request, state});
    // The first non-null callback stays; later ones are ignored.
    if (n.callback == nullptr)
        n.callback = callback;
    return 0;
}

extern "C" ekkono peng_async_ot_register(const char *name)
{
    if (name == nullptr)
        return PENG_ERR_INVALID_ARG;
    auto it = st().names.find(name);
    // Registering does not create a name: it must have been inserted, or given a state through
    // ot_set_state, beforehand.
    if (it == st().names.end())
        return PENG_ERR_NOT_FOUND;
    it->second.registrations++;
    return 0;
}

extern "C" uint32_t peng_aysnc_ot_compute_state(const char *name, uint32_t state)
{
    if (name == nullptr)
        return 0;
    auto it = st().names.find(name);
    // Asking about PENG_OT_STATE_NONE gives 0 even for a name in that state.
    return it != st().names.end() && state != PENG_OT_STATE_NONE && it->second.state == state ? 1 : 0;
}

extern "C" void pengi_async_object_track_callback(const char *name, uint32_t state, void *request)
{
    st().ot_heard.push_back({name != nullptr ? name : "", state, request});
}

namespace peng_ctl {

void reset()
{
    // Replaces everything at once, so ids start from 1 again and pending failures are dropped.
    st() = state{};
}

std::vector<rhr_registration> rhr_registrations()
{
    std::vector<rhr_registration> out;
    for (const rhr_entry &e : st().rhr)
        out.push_back(e.reg);
    return out;
}

size_t rhr_active()
{
    size_t n = 0;
    for (const rhr_entry &e : st().rhr)
        n += e.reg.active ? 1 : 0;
    return n;
}

void rhr_fail_next_register(ekkono code)
{
    st().fail_register = code;
}

void rhr_next_id(uint32_t id)
{
    st().forced_id = true;
    st().forced = id;
}

bool rhr_answer(uint32_t reg_id, uint8_t answer)
{
    rhr_entry *e = active_entry(reg_id);
    if (e == nullptr)
        return false;
    // An entry starts with answer 0, so a first answer of 0 counts as no change and runs no
    // callback.
    bool changed = e->answer != answer;
    // Stored before the callback runs, so a fetch made from inside it gets the new answer.
    e->answer = answer;
    // The callback may register again, which can move the vector's entries, so e must not be used
    // after this call.
    if (changed && e->callback != nullptr)
        e->callback(0, e->reg.request_key, reg_id, answer);
    return true;
}

void *rhr_context(uint64_t request_key)
{
    auto it = st().contexts.find(request_key);
    return it != st().contexts.end() ? it->second : nullptr;
}

std::vector<rhr_heard> rhr_heard_callbacks()
{
    return st().rhr_heard;
}

std::map<std::string, ot_name> ot_names()
{
    return st().names;
}

void ot_set_state(const std::string &name, uint32_t state)
{
    // Creates the name if it is not known yet, so a state can be set before the first insertion.
    ot_name &n = st().names[name];
    n.state = state;
    // Unlike rhr_answer, this runs the callback even when the state stays the same. It passes only
    // the oldest request, or null if there is none.
    if (n.callback != nullptr)
        n.callback(name.c_str(), state, n.requests.empty() ? nullptr : n.requests.front().request);
}

void ot_fail_next_search(ekkono code)
{
    st().fail_search = code;
}

std::vector<ot_heard> ot_heard_callbacks()
{
    return st().ot_heard;
}

std::vector<std::string> ot_updates()
{
    return st().updates;
}

}  // namespace peng_ctl
