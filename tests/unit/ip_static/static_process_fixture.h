// A static route process run in-process, as its launcher starts it, against
// platformd in a thread of the test; batches are committed through the store
// in the commit file's text form, the process loop pumped until the store
// says the commit ended. The routes the process holds are read from its
// tables.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ip_static_main.h"
#include "ip_static_tdb.h"
#include "ip_static_topology.h"
#include "ip_static_trace.h"
#include "kestore_text.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "store/store_service.h"

namespace static_process {

// The text of the build's family.
inline std::string fam(const char *v6, const char *v4)
{
    return IP_STATIC_ADDR_LEN == 4 ? v4 : v6;
}

// The path of a route item: `prefix` is "address/length"; the elements
// after the next-hop VRF are left out from the first of the trailing empty
// ones.
struct route_path {
    std::string vrf = "default";
    std::string prefix;
    std::string nh_vrf;
    std::string ifname;
    std::string nexthop;
    std::string explicit_path;
    std::string sr_policy;
    std::string table = "default";
    std::string table_form = "ord_c";
    std::string safi = "unicast";

    std::string text() const
    {
        std::string p = "/cfg/gl/static/router/" + std::string(vrf == "default" ? "ord_d/" : "ord_v/") + vrf +
                        "/address/" IP_STATIC_AFI_NAME "/" + safi + "/" + table_form + "/" + table + "/route/" +
                        prefix + "/," + nh_vrf;
        std::vector<std::string> tail = {ifname, nexthop, explicit_path, sr_policy};
        while (!tail.empty() && tail.back().empty())
            tail.pop_back();
        if (!tail.empty()) {
            p += "/nexthop";
            for (const std::string &t : tail)
                p += "/" + t;
        }
        return p;
    }
};

// A commit file's line that sets a route item (`fields`: its value's
// fields by name), and one that deletes it.
inline std::string set(const route_path &r, const std::string &fields = "")
{
    return "set " + r.text() + " " + fields + "\n";
}

inline std::string del(const route_path &r)
{
    return "delete " + r.text() + "\n";
}

// The path of a fallback item.
inline std::string fallback_path(const std::string &vrf, const std::string &prefix, const std::string &fallback_vrf)
{
    return "/cfg/gl/static/router/" + std::string(vrf == "default" ? "ord_d/" : "ord_v/") + vrf +
           "/address/" IP_STATIC_AFI_NAME "/unicast/ord_c/default/route/" + prefix + "/ord_z/" + fallback_vrf;
}

inline std::string max_path()
{
    return "/cfg/gl/static/router/max/" IP_STATIC_AFI_NAME;
}

inline ip_static_addr_td addr(const std::string &text)
{
    ip_static_addr_td a{};
    EXPECT_EQ(inet_pton(IP_STATIC_ADDR_LEN == 4 ? AF_INET : AF_INET6, text.c_str(), a.bytes), 1) << text;
    return a;
}

struct Fixture : ::testing::Test {
    sr_platformd_fixture fx;
    ip_static_main_context_td ctx = {};
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;

    // Every trace record the test made carried each value in its kind.
    void TearDown() override
    {
        EXPECT_EQ(ip_static_trace_mismatch_count(), 0u) << "a text or an address was traced as a number";
    }

    void start()
    {
        ctx.protocol = IP_STATIC_PROTO_STATIC;
        ctx.process_name = "static_test";
        ctx.name_prefix = "static/";
        ctx.trace_name = "static/" IP_STATIC_AFI_NAME;
        ctx.afi_path = IP_STATIC_AFI_NAME "/";
        ctx.afi = IP_STATIC_AFI;
        ASSERT_EQ(ip_static_main_start(&ctx, &evm), 0u);
        pump = std::make_unique<sr_loop_pump>(evm, ip_static_main_after_event, nullptr);
        pump->run_until_idle();
    }

    // Commits the batch written in the commit file's form and waits for its end.
    store_commit_outcome commit(const std::string &text)
    {
        std::vector<kestore::commit_line> lines;
        std::string err = kestore::parse_commit_text(text, lines);
        EXPECT_EQ(err, "");
        std::vector<store_commit_item> items;
        for (const kestore::commit_line &l : lines)
            items.push_back(store_commit_item{l.del, l.path, l.tuple});
        auto out = std::make_shared<store_commit_outcome>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        fx.call([&] {
            ekkono rc = fx.server().service<store_service>()->commit(items, 10000, [out, done](const store_commit_outcome &o) {
                *out = o;
                done->store(true);
            });
            if (rc != 0 && !done->load()) {
                out->code = rc;
                done->store(true);
            }
        });
        EXPECT_TRUE(pump->run_until([&] { return done->load(); }, 20000)) << "commit did not end";
        pump->run_until_idle();
        return *out;
    }

    static ip_static_tdb_td *table(const std::string &vrf, const std::string &table = "default")
    {
        ip_static_tdb_td *tdb = nullptr;
        return ip_static_tdb_lookup_by_table_name(vrf.c_str(), table.c_str(), IP_STATIC_AFI, 1, &tdb) == 0 ? tdb
                                                                                                          : nullptr;
    }

    // The route of "address/length" in the table's own topology, or none.
    static ip_static_route_td *route(const std::string &vrf, const std::string &prefix,
                                     const std::string &table_name = "default")
    {
        ip_static_tdb_td *tdb = table(vrf, table_name);
        if (tdb == nullptr)
            return nullptr;
        size_t slash = prefix.find('/');
        ip_static_addr_td a = addr(prefix.substr(0, slash));
        return ip_static_topology_route_search(tdb->topology, &a, (uint32_t)std::stoul(prefix.substr(slash + 1)));
    }

    // The route's one path, or none.
    static ip_static_path_td *path(const std::string &vrf, const std::string &prefix,
                                   const std::string &table_name = "default")
    {
        ip_static_route_td *r = route(vrf, prefix, table_name);
        return r != nullptr && r->paths.count == 1 ? r->paths.head : nullptr;
    }
};

}  // namespace static_process
