// Control of the policy engine's asynchronous services (peng_async.h) for
// tests and tools: what was registered, the answers the service gives, the
// failures it reports, and the callbacks it makes and hears (C++ only).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "peng_async.h"

namespace peng_ctl {

struct rhr_registration {
    uint32_t id = 0;
    uint16_t h = 0;
    uint32_t b = 0;
    uint64_t w = 0;
    uint64_t request_key = 0;
    std::vector<std::string> prefixes;  // "10.0.0.0/8", IPv4 first
    bool active = true;
};

struct rhr_heard {
    uint64_t service, request_key;
    uint32_t reg_id, answer;
};

struct ot_request {
    void *request;
    uint32_t state;
};

struct ot_name {
    std::vector<ot_request> requests;
    peng_ot_callback_fn callback = nullptr;  // from the first request that gave one
    unsigned registrations = 0;              // peng_async_ot_register calls
    uint32_t state = PENG_OT_STATE_NONE;
};

struct ot_heard {
    std::string name;
    uint32_t state;
    void *request;
};

// Forgets everything; ids start again at 1.
void reset();

// Rib-has-route.
std::vector<rhr_registration> rhr_registrations();  // in order, active or not
size_t rhr_active();
// The next registration fails with the code (once).
void rhr_fail_next_register(ekkono code);
// The next registration succeeds with this id (once; 0 included).
void rhr_next_id(uint32_t id);
// The service's answer for a registration changes: cached, and called back
// when it differs from the cached one. False for an unknown or ended id.
bool rhr_answer(uint32_t reg_id, uint8_t answer);
void *rhr_context(uint64_t request_key);  // from pengi_rhr_async_set_ctx
std::vector<rhr_heard> rhr_heard_callbacks();

// Object tracking.
std::map<std::string, ot_name> ot_names();
// The object's state changes; the name's callback is called.
void ot_set_state(const std::string &name, uint32_t state);
void ot_fail_next_search(ekkono code);
std::vector<ot_heard> ot_heard_callbacks();
// The parameters of each pengi_aysnc_ot_update_track_names call, joined by
// spaces.
std::vector<std::string> ot_updates();

}  // namespace peng_ctl
