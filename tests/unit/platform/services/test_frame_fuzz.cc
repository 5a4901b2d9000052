// Random and structure-aware frames against platformd, for every service and
// operation it hosts: platformd may log and close connections, but it must
// neither crash nor stall, and a fresh client is served afterwards.
//
// A run lasts SR_FUZZ_SECONDS (default 3) and starts from SR_FUZZ_SEED (a
// fixed default, so that a failure comes back the same way). A new service
// adds its operations to k_ops: a shape of fields, or a builder that fills one
// of its messages with random values (written with sr_write).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platformd_fixture.h"
#include "sr_bfd_proto.h"
#include "sr_labels_proto.h"
#include "sr_objtrack_proto.h"
#include "sr_srpce_proto.h"
#include "sr_te_proto.h"
#include "sr_telemetry_proto.h"
#include "sr_control_proto.h"
#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "sr_im_proto.h"
#include "sr_registry_proto.h"
#include "sr_rib_proto.h"
#include "sr_store_proto.h"
#include "sr_sysmgr_proto.h"
#include "sr_procmgr_proto.h"
#include "sr_cfgmgr_proto.h"
#include "sr_transport.h"

namespace {

uint64_t now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

uint64_t env_or(const char *name, uint64_t fallback)
{
    const char *v = getenv(name);
    return v != nullptr && v[0] != '\0' ? strtoull(v, nullptr, 0) : fallback;
}

// --- Random values ------------------------------------------------------------------

class fuzz_rng {
public:
    explicit fuzz_rng(uint64_t seed) : gen_(seed) {}

    uint32_t below(uint32_t n) { return n == 0 ? 0 : (uint32_t)(gen_() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }

    // Integers that reach edges: small, boundary, or anything.
    uint64_t number()
    {
        static const uint64_t edges[] = {0, 1, 2, 3, 7, 255, 256, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff,
                                         0xe0000000, 0x43758400, 0xffffffffffffffffull};
        switch (below(3)) {
        case 0:
            return below(8);
        case 1:
            return edges[below(sizeof(edges) / sizeof(edges[0]))];
        default:
            return gen_();
        }
    }

    // Texts the services look for, and texts nobody expects. The view stays
    // valid until clear().
    std::string_view text()
    {
        static const char *const words[] = {
            "", "/", "*", "default", "sr_conn6", "fuzz", "main/events", "/debug/fuzz/", "/cfg/gl/static/",
            "/cfg/gl/static/vrf/default/address-family/ipv6/unicast/prefix/2001:db8::/32",
            "/oper/ip/static/", "node_id", "node_name", "rib", "bind", "register", "0", "65535", "1,2",
            "..", "%2F", "a/b/c/d/e/f/g/h",
        };
        std::string s;
        switch (below(20)) {
        case 0:  // long
            s.assign(below(3) == 0 ? 70000 : 300 + below(5000), (char)('a' + below(26)));
            break;
        case 1:
        case 2:
        case 3:
        case 4:  // bytes of every kind, control characters and zeros among them
            for (uint32_t i = below(40); i > 0; i--)
                s += (char)below(256);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            s = std::string(words[below(sizeof(words) / sizeof(words[0]))]) + "/" + std::to_string(below(100));
            break;
        default:
            s = words[below(sizeof(words) / sizeof(words[0]))];
            break;
        }
        pool_.push_back(std::move(s));
        return pool_.back();
    }
    void clear() { pool_.clear(); }

private:
    std::mt19937_64 gen_;
    std::deque<std::string> pool_;
};

// --- What to send -------------------------------------------------------------------

// A payload from a shape: one token per field (u8 u16 u32 i32 u64 str, and
// path: a path sharing its beginning with the path before it, {u16 shared,
// str rest}), `[ ... ]` a counted list of the fields inside. Counts are
// mostly true, sometimes a lie; a list is now and then long.
//
// Now and then a list is long; one marked `*[` is now and then very long: a
// commit of tens of thousands of items that all claim to share a 64 kB path
// is how a sender would ask the store for GBs. (Longer commits find nothing
// more: a commit the store keeps is written to its state file whole, so a
// few of them only make the run slow.) Other lists stay short
// enough that the work they ask for is done well within the check's timeout.
//
// Writes the fields up to the shape's end or the `]` that closes it, and
// returns what follows; with no writer it only skips them.
const char *write_shape(fuzz_rng &g, sr_writer *w, const char *p, size_t *prev_path)
{
    for (;;) {
        while (*p == ' ')
            p++;
        if (*p == '\0')
            return p;
        if (*p == ']')
            return p + 1;
        bool may_be_huge = *p == '*';
        if (may_be_huge)
            p++;
        if (*p == '[') {
            uint32_t most = may_be_huge && g.chance(10) ? 60000 : 2000;
            uint32_t n = w == nullptr ? 0 : g.chance(1) ? g.below(most) : g.below(5);
            if (w != nullptr)
                w->u32(g.chance(5) ? (uint32_t)g.number() : n);
            for (uint32_t i = 0; i < n; i++)
                write_shape(g, w, p + 1, prev_path);
            p = write_shape(g, nullptr, p + 1, prev_path);
            continue;
        }
        const char *end = p;
        while (*end != '\0' && *end != ' ' && *end != ']' && *end != '[')
            end++;
        std::string_view tok(p, (size_t)(end - p));
        p = end;
        if (w == nullptr)
            continue;
        uint64_t v = g.number();
        if (tok == "u8")
            w->u8((uint8_t)v);
        else if (tok == "u16")
            w->u16((uint16_t)v);
        else if (tok == "u32" || tok == "i32")
            w->u32((uint32_t)v);
        else if (tok == "u64")
            w->u64(v);
        else if (tok == "str")
            w->str(g.text());
        else if (tok == "path") {
            size_t shared = g.chance(80) ? g.below((uint32_t)*prev_path + 1) : (uint16_t)v;
            std::string_view rest = g.text();
            w->u16((uint16_t)shared);
            w->str(rest);
            *prev_path = std::min<size_t>(shared + rest.size(), 0xffff);
        } else
            ADD_FAILURE() << "unknown shape token '" << tok << "'";
    }
}

struct fuzz_op {
    uint16_t service;
    uint16_t operation;
    const char *shape;                          // field shapes, or null when `build` writes the payload
    void (*build)(fuzz_rng &g, sr_writer &w);  // the service's codec with random values
};

// A message through its field list.
#define CODEC(expr) [](fuzz_rng &g, sr_writer &w) { (void)g; sr_write(w, expr); }

bool flag(fuzz_rng &g)
{
    return g.chance(50);
}

// An SR policy end-point: an IPv4 or IPv6 address's bytes, or any text.
std::string_view pce_endpoint(fuzz_rng &g)
{
    switch (g.below(3)) {
    case 0:
        return std::string_view("\xc0\x00\x02\x09", 4);
    case 1:
        return std::string_view("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x09", 16);
    default:
        return g.text();
    }
}

// A BFD address: of a family the server knows, or any bytes.
struct ip_addr bfd_addr(fuzz_rng &g)
{
    struct ip_addr a = {};
    uint8_t known = g.chance(50) ? (uint8_t)IP_ADDR_FAMILY_IPV4 : (uint8_t)IP_ADDR_FAMILY_IPV6;
    a.family = g.chance(80) ? known : (uint8_t)g.number();
    a.length = a.family == IP_ADDR_FAMILY_IPV4   ? (uint8_t)IP_ADDR_LEN_IPV4
               : a.family == IP_ADDR_FAMILY_IPV6 ? (uint8_t)IP_ADDR_LEN_IPV6
                                                 : (uint8_t)g.number();
    for (uint8_t &b : a.addr)
        b = (uint8_t)g.below(4);
    return a;
}

sr_bfd_batch_msg bfd_batch(fuzz_rng &g)
{
    sr_bfd_batch_msg m;
    for (uint32_t i = g.below(4); i > 0; i--)
        m.entries.push_back(sr_bfd_entry{sr_bfd_key{(uint32_t)g.below(6), (uint32_t)g.below(4), (uint32_t)g.below(3),
                                                    bfd_addr(g), bfd_addr(g)},
                                         (uint32_t)g.number(), (uint32_t)g.number()});
    return m;
}

// Every operation of every service platformd hosts.
const fuzz_op k_ops[] = {
    // platformd's own service
    {SR_SVC_CONTROL, SR_CONTROL_OP_LOG, nullptr, CODEC((sr_control_log_msg{(uint32_t)g.number(), g.text(), g.text()}))},
    {SR_SVC_CONTROL, SR_CONTROL_OP_GET, nullptr, CODEC((sr_control_get_msg{g.text()}))},
    {SR_SVC_CONTROL, SR_CONTROL_OP_SET, nullptr, CODEC((sr_control_set_msg{g.text(), g.text()}))},
    {SR_SVC_CONTROL, SR_CONTROL_OP_LOG_READ, "", nullptr},
    {SR_SVC_CONTROL, SR_CONTROL_OP_FAIL, nullptr,
     CODEC((sr_control_fail_msg{g.text(), g.text(), (int32_t)g.number(), (uint32_t)g.number()}))},
    // system manager
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_REGISTER_ROLE, "", nullptr},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_READY, "", nullptr},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_AVAILABLE, "", nullptr},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_REGISTER_CLEANUP, "", nullptr},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_LIST, "", nullptr},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_SET_ROLE, nullptr, CODEC((sr_sysmgr_set_role_msg{g.text(), (uint32_t)g.number()}))},
    {SR_SVC_SYSMGR, SR_SYSMGR_OP_CLEANUP, nullptr,
     CODEC((sr_sysmgr_send_cleanup_msg{g.text(), (uint32_t)g.number()}))},
    // process manager
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_CONNECT, "", nullptr},
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_READY, nullptr,
     CODEC((sr_procmgr_ready_msg{(uint8_t)g.number(), (uint32_t)g.number(), (uint32_t)g.number()}))},
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_REGISTER, nullptr,
     CODEC((sr_procmgr_register_msg{(uint8_t)g.number(), {(uint8_t)g.number(), 0, (uint32_t)g.number()},
                                    (uint32_t)g.below(9), g.number()}))},
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_LIST, "", nullptr},
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_SET_ROLE, nullptr, CODEC((sr_procmgr_set_role_msg{g.text(), (uint32_t)g.number()}))},
    {SR_SVC_PROCMGR, SR_PROCMGR_OP_RESTART, "", nullptr},
    // configuration manager
    {SR_SVC_CFGMGR, SR_CFGMGR_OP_REGISTER, nullptr,
     CODEC((sr_cfgmgr_register_msg{(uint32_t)g.number(), (uint32_t)g.below(2), {g.text(), g.text()}}))},
    {SR_SVC_CFGMGR, SR_CFGMGR_OP_LIST, "", nullptr},
    // debug options
    {SR_SVC_DEBUG, SR_DEBUG_OP_REGISTER, nullptr,
     CODEC((sr_debug_register_msg{g.text(), {{g.text(), flag(g)}, {g.text(), flag(g)}}}))},
    {SR_SVC_DEBUG, SR_DEBUG_OP_UNREGISTER, nullptr, CODEC((sr_debug_unregister_msg{g.text()}))},
    {SR_SVC_DEBUG, SR_DEBUG_OP_STATE, nullptr, CODEC((sr_debug_option_msg{{g.text(), flag(g)}}))},
    {SR_SVC_DEBUG, SR_DEBUG_OP_LIST, nullptr, CODEC((sr_debug_list_msg{g.text()}))},
    {SR_SVC_DEBUG, SR_DEBUG_OP_SET, nullptr, CODEC((sr_debug_set_msg{g.text(), g.text(), flag(g)}))},
    // fault points
    {SR_SVC_FAULTS, SR_FAULTS_OP_REGISTER, nullptr, CODEC((sr_faults_register_msg{g.text(), {g.text(), g.text()}}))},
    {SR_SVC_FAULTS, SR_FAULTS_OP_ARM, nullptr,
     CODEC((sr_faults_arm_msg{g.text(), g.text(), flag(g), (uint16_t)g.number(), (uint32_t)g.number()}))},
    // data store
    {SR_SVC_STORE, SR_STORE_OP_BIND, nullptr, CODEC((sr_store_bind{(uint32_t)g.number(), g.text()}))},
    {SR_SVC_STORE, SR_STORE_OP_REG_VERIFY, nullptr,
     CODEC((sr_store_reg_verify{(uint32_t)g.number(), g.text(), (int32_t)g.number(), (int32_t)g.number(),
                                (int32_t)g.number()}))},
    // The parse tree after the head is bytes of any kind.
    {SR_SVC_STORE, SR_STORE_OP_REG_DPX, nullptr,
     [](fuzz_rng &g, sr_writer &w) {
         sr_write(w, sr_store_reg_dpx{(uint32_t)g.number(), g.text(), (uint32_t)g.number()});
         w.str(g.text());
     }},
    {SR_SVC_STORE, SR_STORE_OP_UNREG_DPX, nullptr, CODEC((sr_store_reg_ref{(uint32_t)g.number()}))},
    {SR_SVC_STORE, SR_STORE_OP_READ, nullptr,
     CODEC((sr_store_read_req{(uint32_t)g.number(), g.text(), g.text(), (uint32_t)g.number(), (uint32_t)g.number(),
                              (uint32_t)g.number()}))},
    // Commits keep their shape: item paths that claim more than they share
    // are what the store must bound.
    {SR_SVC_STORE, SR_STORE_OP_COMMIT, "u32 *[u8 path str]", nullptr},
    {SR_SVC_STORE, SR_STORE_OP_FETCH, nullptr, CODEC((sr_store_batch_ref{(uint32_t)g.number()}))},
    {SR_SVC_STORE, SR_STORE_OP_VERIFY_DONE, nullptr,
     CODEC((sr_store_verify_done{(uint32_t)g.number(), (uint32_t)g.number(), (uint32_t)g.number()}))},
    {SR_SVC_STORE, SR_STORE_OP_APPLY_DONE, nullptr,
     CODEC((sr_store_apply_done{(uint32_t)g.number(), (uint32_t)g.number(), (uint32_t)g.number(),
                                (uint32_t)g.number()}))},
    {SR_SVC_STORE, SR_STORE_OP_DPX_REPLY, nullptr,
     [](fuzz_rng &g, sr_writer &w) {
         sr_write(w, sr_store_dpx_reply_head{(uint32_t)g.number(), (uint32_t)g.number()});
         sr_write(w, sr_store_read_reply{(uint8_t)g.number(), (int32_t)g.number(), g.text(), (uint32_t)g.number(),
                                         g.text()});
     }},
    {SR_SVC_STORE, SR_STORE_OP_CONTROL_COMMIT, "u32 *[u8 path str]", nullptr},
    {SR_SVC_STORE, SR_STORE_OP_CONTROL_CONFIG, nullptr, CODEC((sr_store_config_req{g.text(), g.text()}))},
    {SR_SVC_STORE, SR_STORE_OP_CONTROL_READ, nullptr,
     CODEC((sr_store_read_req{(uint32_t)g.number(), g.text(), g.text(), (uint32_t)g.number(), (uint32_t)g.number(),
                              (uint32_t)g.number()}))},
    // VRF and table registry
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_BIND, "u32 u32 str", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_REGISTER, "u32 u32 [u32 u32 u32 str str u32 u32 u32]", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_UNREGISTER, "[u64]", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_TDL_OP, "u32 u32", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_MODIFY_TDL, "u32 u32 u32 [u32]", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_VRF_DEFINE, "str", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_VRF_DELETE, "str", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_TABLE_DEFINE, "str str u32 u32", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_TABLE_DELETE, "str str u32 u32", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_INTF_BIND, "u32 u32 str", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_INTF_UNBIND, "u32 u32", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST, "", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST_CLIENTS, "", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST_PRODUCERS, "", nullptr},
    {SR_SVC_REGISTRY, SR_REGISTRY_OP_RESTART, "", nullptr},
    // Interface manager
    {SR_SVC_IMGR, SR_IM_OP_BIND, "str u32", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_ATTR_REGISTER, "u32 u32 [u64 str u16 u8 u64 u16 u16 [u16] [u16 u32]]", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_ATTR_QUERY, "[u32 u16 u16]", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_INTF_INFO, "u32", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_INTF_FIND, "str", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_APPLY, "[u32 str u32 u32 u32 u64 u64 u8 u32 u32]", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_SHOW, "str", nullptr},
    {SR_SVC_IMGR, SR_IM_OP_RESTART, "", nullptr},
    // RIB (addresses are a u8 length and their bytes)
    {SR_SVC_RIB, SR_RIB_OP_BIND, "u32 u8", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_COLLOCATED, "", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_REGISTER, "str str u32 u32 u32 u32 u32 u64", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_UNREGISTER, "u16 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_UPDATE_COMPLETE, "u16 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_BATCH, "u8 u32 u16 [u8 u8 u32 u8 u8 u16 u32 u32 u64 u8 u8 u8 u8 u8 u16 u16 u32 u32]", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_NH_REGISTER, "u32 u8 u32 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_NH_UNREGISTER, "u32 u8 u32 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_LOOKUP, "u32 u8 u32 u32 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_SHOW, "u32 u8 u8 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_SUMMARY, "", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_ROUTE_ADD, "u32 u8 u32 u32 str u32 u32 u8 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_ROUTE_DEL, "u32 u8 u32 u32 str u32 u32 u8 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_SET_COLLOCATED, "u8", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_REFUSE, "u32 u8 u32 u32 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_RESTART, "", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_CLEAR, "u32 u8 u8 u32 u32", nullptr},
    {SR_SVC_RIB, SR_RIB_OP_TABLE_STATE, "u32 u32", nullptr},
    // BFD server (addresses are a u8 family, a u8 length and 16 bytes)
    {SR_SVC_BFD, SR_BFD_OP_BIND, nullptr, CODEC((sr_bfd_bind_msg{g.text(), (uint32_t)g.number()}))},
    {SR_SVC_BFD, SR_BFD_OP_CREATE, nullptr, [](fuzz_rng &g, sr_writer &w) { sr_write(w, bfd_batch(g)); }},
    {SR_SVC_BFD, SR_BFD_OP_DELETE, nullptr, [](fuzz_rng &g, sr_writer &w) { sr_write(w, bfd_batch(g)); }},
    {SR_SVC_BFD, SR_BFD_OP_DELETE_UNCONFIG, nullptr, [](fuzz_rng &g, sr_writer &w) { sr_write(w, bfd_batch(g)); }},
    {SR_SVC_BFD, SR_BFD_OP_GO_ACTIVE, nullptr, CODEC((sr_bfd_value_msg{(uint32_t)g.number()}))},
    {SR_SVC_BFD, SR_BFD_OP_NSR_CAPABLE, nullptr, CODEC((sr_bfd_value_msg{(uint32_t)g.number()}))},
    {SR_SVC_BFD, SR_BFD_OP_END_OF_REPLAY, "", nullptr},
    {SR_SVC_BFD, SR_BFD_OP_LIST, "", nullptr},
    {SR_SVC_BFD, SR_BFD_OP_SET_STATE, nullptr,
     [](fuzz_rng &g, sr_writer &w) {
         sr_bfd_set_state_msg m;
         m.dest = bfd_addr(g);
         m.ifh = (uint32_t)g.number();
         m.vrf_id = (uint32_t)g.number();
         m.state = (uint32_t)g.below(5);
         sr_write(w, m);
     }},
    {SR_SVC_BFD, SR_BFD_OP_UNSUPPORTED, nullptr, CODEC((sr_bfd_unsupported_msg{(uint32_t)g.number(), flag(g)}))},
    {SR_SVC_BFD, SR_BFD_OP_RESTART, "", nullptr},
    {SR_SVC_BFD, SR_BFD_OP_AUTO_UP, nullptr, CODEC((sr_bfd_value_msg{(uint32_t)g.below(2)}))},
    {SR_SVC_BFD, SR_BFD_OP_INJECT, nullptr,
     CODEC((sr_bfd_inject_msg{(uint16_t)(SR_BFD_OP_CREATE + g.below(2)), (uint32_t)g.number(), (uint32_t)g.below(4)}))},
    {SR_SVC_BFD, SR_BFD_OP_REBIND, nullptr, CODEC((sr_bfd_rebind_msg{g.text(), (uint32_t)g.number()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_BIND, nullptr, CODEC((sr_ot_bind_msg{(uint32_t)g.below(4), g.text()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_REGISTER, nullptr, CODEC((sr_ot_name_msg{(uint32_t)g.below(4), g.text()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_UNREGISTER, nullptr, CODEC((sr_ot_name_msg{(uint32_t)g.below(4), g.text()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_LIST, "", nullptr},
    {SR_SVC_OBJTRACK, SR_OT_OP_DEFINE, nullptr,
     CODEC((sr_ot_define_msg{g.text(), (uint32_t)g.below(4), (uint32_t)g.below(3), g.text()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_DELETE, nullptr, CODEC((sr_ot_name_msg{0, g.text()}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_SET_STATE, nullptr, CODEC((sr_ot_set_state_msg{(uint32_t)g.below(4), {g.text(), g.text()}}))},
    {SR_SVC_OBJTRACK, SR_OT_OP_CLIENTS, "", nullptr},
    {SR_SVC_OBJTRACK, SR_OT_OP_SOD, "", nullptr},
    {SR_SVC_OBJTRACK, SR_OT_OP_RESTART, "", nullptr},
    // SR path computation
    {SR_SVC_SRPCE, SR_PCE_OP_CONNECT, nullptr,
     CODEC((sr_pce_connect_msg{(uint32_t)g.below(8), g.text(), (uint32_t)g.below(4), (uint32_t)g.below(4)}))},
    {SR_SVC_SRPCE, SR_PCE_OP_REGISTER, nullptr,
     CODEC((sr_pce_reg_msg{(uint8_t)g.below(2), (uint8_t)g.below(8), (uint32_t)g.number(), pce_endpoint(g), g.text()}))},
    {SR_SVC_SRPCE, SR_PCE_OP_IGP_EOC, "", nullptr},
    {SR_SVC_SRPCE, SR_PCE_OP_EOD, "", nullptr},
    {SR_SVC_SRPCE, SR_PCE_OP_ROLE, nullptr, CODEC((sr_pce_role_msg{(uint32_t)g.below(4), (uint32_t)g.below(4)}))},
    {SR_SVC_SRPCE, SR_PCE_OP_CLIENTS, "", nullptr},
    {SR_SVC_SRPCE, SR_PCE_OP_POLICIES, "", nullptr},
    {SR_SVC_SRPCE, SR_PCE_OP_POLICY, nullptr,
     CODEC((sr_pce_policy_ctl{(uint32_t)g.below(4), pce_endpoint(g), (uint8_t)g.below(2), g.text(), (uint32_t)g.below(5),
                              (uint32_t)g.number(), (uint32_t)g.number()}))},
    {SR_SVC_SRPCE, SR_PCE_OP_SET, nullptr,
     CODEC((sr_pce_set_msg{(uint8_t)g.below(3), {{(uint32_t)g.below(4), pce_endpoint(g)}}}))},
    {SR_SVC_SRPCE, SR_PCE_OP_NAMES, nullptr, CODEC((sr_pce_value_msg{(uint32_t)g.below(3)}))},
    {SR_SVC_SRPCE, SR_PCE_OP_REPLAY, "", nullptr},
    {SR_SVC_SRPCE, SR_PCE_OP_RESTART, "", nullptr},
    // TE
    {SR_SVC_TE, SR_TE_OP_INIT, nullptr,
     CODEC((sr_te_init_msg{(uint32_t)(4 + g.below(4)), (uint32_t)g.below(4), (uint32_t)g.below(4)}))},
    {SR_SVC_TE, SR_TE_OP_TUN_ADD, nullptr, CODEC((sr_te_tun_msg{g.text(), (uint32_t)g.below(3), flag(g)}))},
    {SR_SVC_TE, SR_TE_OP_TUN_DEL, nullptr, CODEC((sr_te_tun_msg{g.text(), (uint32_t)g.below(3), flag(g)}))},
    {SR_SVC_TE, SR_TE_OP_EOD, "", nullptr},
    {SR_SVC_TE, SR_TE_OP_HA_ROLE, nullptr, CODEC((sr_te_value_msg{(uint32_t)g.below(4)}))},
    {SR_SVC_TE, SR_TE_OP_ISSU_ROLE, nullptr, CODEC((sr_te_value_msg{(uint32_t)g.below(4)}))},
    {SR_SVC_TE, SR_TE_OP_CLIENTS, "", nullptr},
    {SR_SVC_TE, SR_TE_OP_TUNNEL, nullptr,
     CODEC((sr_te_tunnel_set_msg{g.text(), flag(g), (uint32_t)g.number(), (uint32_t)g.number()}))},
    {SR_SVC_TE, SR_TE_OP_AUTO, nullptr, CODEC((sr_te_value_msg{(uint32_t)g.below(3)}))},
    {SR_SVC_TE, SR_TE_OP_ENABLE, nullptr, CODEC((sr_te_value_msg{(uint32_t)g.below(3)}))},
    {SR_SVC_TE, SR_TE_OP_REPLAY, "", nullptr},
    {SR_SVC_TE, SR_TE_OP_RESTART, "", nullptr},
    // Label database
    {SR_SVC_LABELS, SR_LBL_OP_APP_REG, nullptr,
     CODEC((sr_lbl_app_reg_msg{(uint32_t)g.number(), (uint32_t)g.number(), g.text(), (uint32_t)g.below(3)}))},
    {SR_SVC_LABELS, SR_LBL_OP_REQUEST, nullptr,
     [](fuzz_rng &g, sr_writer &w) {
         sr_lbl_request_msg m;
         for (uint32_t i = g.below(6); i > 0; i--) {
             sr_lbl_item it;
             it.kind = g.below(9);
             it.label = g.chance(50) ? SR_LBL_ANY : (uint32_t)g.number();
             for (uint8_t &b : it.ctx)
                 b = (uint8_t)g.below(256);
             m.items.push_back(it);
         }
         sr_write(w, m);
     }},
    {SR_SVC_LABELS, SR_LBL_OP_LIST, "", nullptr},
    {SR_SVC_LABELS, SR_LBL_OP_RANGE, nullptr, CODEC((sr_lbl_range_msg{(uint32_t)g.number(), (uint32_t)g.number()}))},
    {SR_SVC_LABELS, SR_LBL_OP_RESTART, "", nullptr},
    // telemetry
    {SR_SVC_TELEMETRY, SR_TELEMETRY_OP_REGISTER, nullptr,
     CODEC((sr_telemetry_register_msg{g.text(), (uint32_t)g.number(), {"/p/<>/q", g.text()}}))},
    {SR_SVC_TELEMETRY, SR_TELEMETRY_OP_PUBLISH, nullptr,
     CODEC((sr_telemetry_publish_msg{{{(uint32_t)g.below(4), (uint32_t)g.below(3), {g.text()}}}}))},
    {SR_SVC_TELEMETRY, SR_TELEMETRY_OP_LIST, "", nullptr},
    {SR_SVC_TELEMETRY, SR_TELEMETRY_OP_EVENTS, nullptr,
     CODEC((sr_telemetry_events_msg{g.text(), (uint32_t)g.below(5)}))},
    {SR_SVC_TELEMETRY, SR_TELEMETRY_OP_CLEAR, "", nullptr},
};

#undef CODEC

// A payload for op: its structure, then sometimes spoilt.
void write_payload(fuzz_rng &g, const fuzz_op &op, sr_writer &w)
{
    if (g.chance(10)) {  // bytes with no structure at all
        for (uint32_t i = g.below(64); i > 0; i--)
            w.u8((uint8_t)g.below(256));
        return;
    }
    if (op.build != nullptr) {
        op.build(g, w);
    } else {
        size_t prev_path = 0;
        write_shape(g, &w, op.shape, &prev_path);
    }
    size_t size = w.payload_size();
    switch (g.below(8)) {
    case 0:  // cut short
        w.truncate(g.below((uint32_t)size + 1));
        break;
    case 1:  // a byte changed
        if (size > 0) {
            std::vector<uint8_t> bytes(w.payload(), w.payload() + size);
            bytes[g.below((uint32_t)size)] ^= (uint8_t)(1u << g.below(8));
            w.clear();
            w.raw(bytes.data(), bytes.size());
        }
        break;
    case 2:  // something behind it
        w.u32((uint32_t)g.number());
        break;
    default:
        break;
    }
}

// --- Connections ------------------------------------------------------------------

// A raw client: writes without blocking (a peer that does not read gets
// less, not a stuck fuzzer) and reads back whatever comes, unread.
struct fuzz_conn {
    int fd = -1;
    bool reads = true;  // some never read their replies

    fuzz_conn(const std::string &path, fuzz_rng &g)
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        if (connect(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0) {
            close(fd);
            fd = -1;
        }
        reads = !g.chance(10);
    }
    ~fuzz_conn()
    {
        if (fd >= 0)
            close(fd);
    }
    // False once the server closed the connection.
    bool put(const uint8_t *p, size_t n)
    {
        while (n > 0 && fd >= 0) {
            ssize_t k = send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (k > 0) {
                p += k;
                n -= (size_t)k;
            } else if (k < 0 && errno == EINTR) {
                continue;
            } else {
                return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        return fd >= 0;
    }
    bool drain()
    {
        if (!reads)
            return true;
        char buf[65536];
        for (;;) {
            ssize_t k = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (k > 0)
                continue;
            return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }
};

void put_frame(fuzz_conn &c, sr_writer &w, uint16_t service, uint16_t operation, uint32_t id)
{
    const uint8_t *p = w.seal(service, operation, id);
    c.put(p, w.frame_size());
}

void say_hello(fuzz_rng &g, fuzz_conn &c, uint16_t service)
{
    sr_writer w;
    if (g.chance(90))
        sr_write(w, sr_hello_msg{service, g.chance(80) ? std::string_view("fuzz") : g.text(), (uint32_t)g.number()});
    else {
        size_t prev_path = 0;
        write_shape(g, &w, "u16 str", &prev_path);
    }
    uint16_t service_id = g.chance(95) ? (uint16_t)SR_SVC_TRANSPORT : (uint16_t)g.number();
    uint16_t operation = g.chance(95) ? (uint16_t)SR_OP_HELLO : (uint16_t)g.number();
    put_frame(c, w, service_id, operation, g.chance(95) ? 1 : 0);
}

// One frame, mostly a well-formed request of an operation of the
// connection's service; sometimes a frame the transport must refuse.
void send_one(fuzz_rng &g, fuzz_conn &c, const fuzz_op &op)
{
    sr_writer w;
    uint32_t id = g.chance(80) ? 1 + g.below(1000) : 0;
    switch (g.below(40)) {
    case 0: {  // a length outside its bounds
        uint8_t header[SR_FRAME_HEADER_SIZE] = {};
        uint32_t lengths[] = {0, 3, 7, SR_FRAME_MAX_LENGTH + 1, 0xffffffff};
        uint32_t len = lengths[g.below(5)];
        memcpy(header, &len, 4);
        c.put(header, sizeof(header));
        return;
    }
    case 1: {  // a frame cut off, the rest never sent
        write_payload(g, op, w);
        const uint8_t *p = w.seal(op.service, op.operation, id);
        c.put(p, g.below((uint32_t)w.frame_size()));
        return;
    }
    case 2:  // a header announcing a big frame, then little of it
    {
        uint8_t header[SR_FRAME_HEADER_SIZE] = {};
        uint32_t len = 1 + g.below(SR_FRAME_MAX_LENGTH);
        memcpy(header, &len, 4);
        c.put(header, sizeof(header));
        return;
    }
    case 3:  // an operation nobody has
        put_frame(c, w, op.service, (uint16_t)g.number(), id);
        return;
    case 4:  // another service's operation on this connection
        write_payload(g, k_ops[g.below(sizeof(k_ops) / sizeof(k_ops[0]))], w);
        put_frame(c, w, (uint16_t)g.number(), op.operation, id);
        return;
    default:
        write_payload(g, op, w);
        put_frame(c, w, op.service, op.operation, id);
        return;
    }
}

// Whether platformd answers a request on a fresh connection (any result: a
// fuzzed fault face may make the operation itself fail).
bool serves(std::string *why)
{
    ekkono rc;
    auto conn = sr_connection::open(SR_SVC_CONTROL, &rc);
    if (conn == nullptr) {
        *why = std::string("no connection: ") + sr_strerror(rc);
        return false;
    }
    conn->set_timeout_ms(5000);
    sr_writer w;
    sr_write(w, sr_control_get_msg{"node_id"});
    rc = conn->request(SR_CONTROL_OP_GET, w);
    if (rc == SR_ERR_TIMEOUT || rc == SR_ERR_CONN_CLOSED || rc == SR_ERR_PROTOCOL) {
        *why = std::string("no answer: ") + sr_strerror(rc);
        return false;
    }
    return true;
}

TEST(FrameFuzzTest, PlatformdSurvivesRandomAndMalformedFramesOnEveryOperation)
{
    uint64_t seed = env_or("SR_FUZZ_SEED", 20261217);
    uint64_t seconds = env_or("SR_FUZZ_SECONDS", 3);
    SCOPED_TRACE("SR_FUZZ_SEED=" + std::to_string(seed));

    sr_server_options options;
    options.output_max = 1 << 20;  // clients that do not read are cut early
    options.hello_timeout_ms = 300;
    options.frame_timeout_ms = 300;
    options.log_to_stderr = false;
    sr_platformd_fixture fx(options);
    const std::string path = fx.server().socket_path();
    fuzz_rng g(seed);

    const size_t n_ops = sizeof(k_ops) / sizeof(k_ops[0]);
    // An operation of `service` (its first one opens it: bind), or of any.
    auto pick = [&](uint16_t service) {
        const fuzz_op *op;
        do
            op = &k_ops[g.below((uint32_t)n_ops)];
        while (op->service != service && !g.chance(5));
        return op;
    };
    auto opening = [&](uint16_t service) {
        for (const fuzz_op &op : k_ops)
            if (op.service == service)
                return &op;
        return &k_ops[0];
    };
    std::vector<std::unique_ptr<fuzz_conn>> conns(12);
    std::vector<uint16_t> conn_service(conns.size());
    uint64_t frames = 0, reconnects = 0;
    // The run lasts its time and then, on a slow machine, until every
    // operation has had its frames, within a bound that keeps a stuck run
    // from hanging.
    uint64_t end = now_ms() + seconds * 1000;
    uint64_t give_up = end + 60 * 1000;
    uint64_t next_check = now_ms() + 500;
    std::vector<bool> covered(n_ops);
    size_t n_covered = 0;
    for (uint64_t t = now_ms(); t < end || (n_covered < n_ops && t < give_up); t = now_ms()) {
        size_t i = g.below((uint32_t)conns.size());
        auto &c = conns[i];
        if (c == nullptr || c->fd < 0 || g.chance(2)) {
            // A new connection for one service: hello first and its opening
            // operation, well formed, most of the time.
            c = std::make_unique<fuzz_conn>(path, g);
            reconnects++;
            conn_service[i] = k_ops[g.below((uint32_t)n_ops)].service;
            if (!g.chance(3))
                say_hello(g, *c, conn_service[i]);
            if (g.chance(60)) {
                const fuzz_op *op = opening(conn_service[i]);
                sr_writer w;
                if (op->build != nullptr)
                    op->build(g, w);
                else {
                    size_t prev_path = 0;
                    write_shape(g, &w, op->shape, &prev_path);
                }
                put_frame(*c, w, op->service, op->operation, 1);
            }
        }
        const fuzz_op *op = pick(conn_service[i]);
        if (!covered[(size_t)(op - k_ops)]) {
            covered[(size_t)(op - k_ops)] = true;
            n_covered++;
        }
        for (uint32_t k = 1 + g.below(4); k > 0; k--, frames++)
            send_one(g, *c, *op);
        if (!c->drain())
            c.reset();
        g.clear();
        if (now_ms() >= next_check) {
            std::string why;
            ASSERT_TRUE(serves(&why)) << "platformd stalled after " << frames << " frames: " << why;
            next_check = now_ms() + 500;
        }
    }
    conns.clear();
    std::string why;
    EXPECT_TRUE(serves(&why)) << "after " << frames << " frames: " << why;
    for (size_t k = 0; k < n_ops; k++)
        EXPECT_TRUE(covered[k]) << "service " << k_ops[k].service << " operation " << k_ops[k].operation
                                << " never fuzzed";
    printf("fuzzed %llu frames on %llu connections\n", (unsigned long long)frames, (unsigned long long)reconnects);
}

}  // namespace
