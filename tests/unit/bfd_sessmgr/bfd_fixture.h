// A BFD session manager against the BFD server of a platformd running in a
// thread, with the process loop pumped by the test on the virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bfd/bfd_service.h"
#include "bfd_sessmgr.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_clock.h"
#include "yq_syslog.h"

inline constexpr uint64_t BFD_TEST_SEC = 1000000000ull;

// Session requests built the way a client builds them: each record with its
// own interface list, elements owned here.
class bfd_requests {
public:
    // `dest` and `src` are address texts; src empty: single-hop (an address
    // of the destination's family without a value).
    bfd_requests &add(uint32_t tblid, uint32_t vrf, const char *dest, std::vector<uint32_t> ifhs, void *cookie,
                      const char *src = "", uint32_t interval = 300, uint32_t multiplier = 3)
    {
        bfd_sessmgr_addup_info_t r;
        memset(&r, 0, sizeof(r));
        r.tableid = tblid;
        r.vrf_id = vrf;
        EXPECT_EQ(ip_addr_pton(dest, &r.dest), 0) << dest;
        if (src[0] != '\0') {
            EXPECT_EQ(ip_addr_pton(src, &r.src), 0) << src;
            r.multihop = 1;
        } else {
            ip_addr_set(&r.src, r.dest.family, nullptr);
        }
        r.interval = interval;
        r.multiplier = multiplier;
        r.cookie = cookie;
        yq_list_init(&r.ifh_list, "interface list");
        recs_.push_back(r);
        for (uint32_t ifh : ifhs) {
            elems_.push_back(bfd_sessmgr_ifh_elem_t{});
            elems_.back().ifh = ifh;
            yq_list_insert_ordered(&recs_.back().ifh_list, &elems_.back(), bfd_sessmgr_ifh_compare);
        }
        return *this;
    }
    uint32_t size() const { return (uint32_t)recs_.size(); }
    bfd_sessmgr_addup_info_t &operator[](size_t i) { return recs_[i]; }

private:
    // A deque: records and elements stay where they are as more are added.
    std::deque<bfd_sessmgr_addup_info_t> recs_;
    std::deque<bfd_sessmgr_ifh_elem_t> elems_;

public:
    // Records are handed over as one array.
    std::vector<bfd_sessmgr_addup_info_t> array() const { return {recs_.begin(), recs_.end()}; }
};

// One client event as the tests compare it: "<event> <cookie> <ifh> <dest>".
struct bfd_event_log {
    std::vector<std::string> events;
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
};

class BfdTest : public ::testing::Test {
public:
    static BfdTest *current;
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    bfd_event_log log;
    // What the callback does on a rebind request, if anything.
    std::function<void()> on_rebind;

    void SetUp() override
    {
        current = this;
        sr_clock_use_virtual(1000 * BFD_TEST_SEC);
        yq_openlog("bfd_test", 0, 0);
        evm = event_create_manager(0, 0, 8);
        ASSERT_NE(evm, nullptr);
    }
    void TearDown() override
    {
        bfd_sessmgr_close();
        event_destroy_manager(evm);
        current = nullptr;
    }

    static const char *event_name(uint32_t event)
    {
        switch (event) {
        case BFD_SESSMGR_EVENT_UP:
            return "up";
        case BFD_SESSMGR_EVENT_DOWN:
            return "down";
        case BFD_SESSMGR_EVENT_UNCONFIG:
            return "unconfig";
        case BFD_SESSMGR_EVENT_REBIND:
            return "rebind";
        default:
            return "?";
        }
    }
    static void callback(ifhtype ifh, struct ip_addr dest, void *cookie, uint32_t event)
    {
        char text[64];
        ip_addr_ntop(&dest, text, sizeof(text));
        char line[160];
        if (event == BFD_SESSMGR_EVENT_REBIND)
            snprintf(line, sizeof(line), "rebind 0x%x %s word %u", ifh, text, *static_cast<uint32_t *>(cookie));
        else
            snprintf(line, sizeof(line), "%s %s 0x%x %s", event_name(event), static_cast<const char *>(cookie), ifh,
                     text);
        current->log.events.push_back(line);
        if (event == BFD_SESSMGR_EVENT_REBIND && current->on_rebind)
            current->on_rebind();
    }

    // Initialised with `flags` and, with bind-later, bound with `bind`.
    void start(uint32_t flags = 3, uint32_t bind = BFD_SESSMGR_BIND_ACTIVE | BFD_SESSMGR_BIND_PRIMARY)
    {
        ASSERT_EQ(bfd_sessmgr_init("bfd_test", evm, callback, flags), 0u);
        if (flags & BFD_SESSMGR_INIT_BIND_LATER) {
            ASSERT_EQ(bfd_sessmgr_bind(bind), 0u);
        }
        pump();
    }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
    int advance(uint64_t seconds) { return event_advance(evm, seconds * BFD_TEST_SEC, nullptr, nullptr); }

    template <class F> auto bfd(F fn) -> decltype(fn(std::declval<bfd_service &>()))
    {
        return fx.get([&] { return fn(*fx.server().service<bfd_service>()); });
    }
    // The server's sessions, one line each: "<ifh> <vrf> <dest> <state> <interval>/<multiplier>".
    std::vector<std::string> server_sessions()
    {
        return bfd([](bfd_service &s) {
            std::vector<std::string> out;
            for (const auto &[key, sess] : s.sessions()) {
                char d[64], line[160];
                ip_addr_ntop(&key.dest, d, sizeof(d));
                snprintf(line, sizeof(line), "0x%x %u %s %u %u/%u", key.ifh, key.vrf_id, d, sess.state, sess.interval,
                         sess.multiplier);
                out.push_back(line);
            }
            return out;
        });
    }
    size_t server_count()
    {
        return bfd([](bfd_service &s) { return s.sessions().size(); });
    }
    // Sets the state of the server's sessions to `dest` (on `ifh`, any when
    // SR_BFD_ANY), and pumps the loop.
    uint32_t set_state(const char *dest, uint32_t state, uint32_t ifh = SR_BFD_ANY)
    {
        sr_bfd_set_state_msg m;
        if (dest[0] != '\0') {
            EXPECT_EQ(ip_addr_pton(dest, &m.dest), 0);
        }
        m.ifh = ifh;
        m.state = state;
        uint32_t n = bfd([&](bfd_service &s) { return s.set_state(m); });
        pump();
        return n;
    }
    uint32_t get_state(bfd_sessmgr_addup_info_t rec, bfd_sessmgr_stats *stats = nullptr)
    {
        bfd_sessmgr_stats ignored;
        uint32_t state = 0;
        if (!bfd_sessmgr_session_get(&rec, stats != nullptr ? stats : &ignored, &state))
            return 0;
        return state;
    }
    void create(bfd_requests &r)
    {
        auto a = r.array();
        bfd_sessmgr_sessions_create((uint32_t)a.size(), a.data());
        pump();
    }
    void remove(bfd_requests &r, bool unconfig = false)
    {
        auto a = r.array();
        if (unconfig)
            bfd_sessmgr_sessions_delete_unconfig((uint32_t)a.size(), a.data());
        else
            bfd_sessmgr_sessions_delete((uint32_t)a.size(), a.data());
        pump();
    }
};

inline BfdTest *BfdTest::current;

// Cookies that name the session in the event lines.
inline char A[] = "A", B[] = "B", C[] = "C";
