// platformctl rib as an operator runs it, against a platformd in a thread of
// the test: the listing lines, the summary, and the control verbs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platformd_fixture.h"
#include "rib/rib_service.h"

namespace {

// status is the program's exit code, or -1 when it could not be started or did not end by a normal
// exit; out holds its standard output only.
struct run_result {
    int status;
    std::string out;
};

struct PlatformctlRibTest : ::testing::Test {
    sr_platformd_fixture fx;

    // args goes through a shell, which splits it into words, and standard error is dropped, so
    // tests can check error cases by exit status only.
    run_result ctl(const std::string &args)
    {
        const char *bin = getenv("SR_BIN");
        // An ASSERT cannot be used in a method that returns a value, so an unset SR_BIN is
        // reported here and the run goes on with the current folder.
        EXPECT_NE(bin, nullptr) << "SR_BIN names the folder of the programs";
        std::string cmd = std::string(bin != nullptr ? bin : ".") + "/platformctl " + args + " 2>/dev/null";
        // Exit codes are never negative, so this -1 matches none of the statuses the tests expect.
        run_result r{-1, ""};
        FILE *p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return r;
        char buf[512];
        // Output is drained to its end before pclose waits for the program. A line longer than the
        // buffer arrives in pieces that are joined again here.
        while (fgets(buf, sizeof(buf), p) != nullptr)
            r.out += buf;
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
};

TEST_F(PlatformctlRibTest, ListsRoutesInPrefixOrderOneLinePerPath)
{
    struct step {
        const char *args;
        int status;
    };
    // The steps share one service and build on each other. The two failures differ: a /33 is no
    // IPv4 length and exits with 2, while a well-formed IPv4 prefix for the table that takes the
    // IPv6 route exits with 1.
    for (const step &s : std::vector<step>{
             {"rib add 0x11000000 10.2.0.0/16 static via 10.1.1.1 dev 5 distance 1 metric 2", 0},
             {"rib add 0x11000000 10.1.1.0/24 connected dev 5", 0},
             {"rib add 0x11000000 10.2.0.0/16 ospf via 10.1.1.9 distance 110 metric 20", 0},
             {"rib add 0x21000000 2001:db8::/32 static via fe80::1 dev 0x21", 0},
             {"rib add 0x11000000 10.3.0.0/33 static", 2},
             {"rib add 0x21000000 10.3.0.0/16 static", 1},
         }) {
        SCOPED_TRACE(s.args);
        EXPECT_EQ(ctl(s.args).status, s.status);
    }
    run_result r = ctl("rib 0x11000000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "10.1.1.0/24 connected distance 0 metric 0 via - dev 0x5 selected\n"
              "10.2.0.0/16 static distance 1 metric 2 via 10.1.1.1 dev 0x5 selected\n"
              "10.2.0.0/16 ospf distance 110 metric 20 via 10.1.1.9 dev - backup\n");
    EXPECT_EQ(ctl("rib 0x11000000 10.1.1.0/24").out, "10.1.1.0/24 connected distance 0 metric 0 via - dev 0x5 selected\n");
    EXPECT_EQ(ctl("rib 0x11000000 10.9.0.0/16").out, "");
    EXPECT_EQ(ctl("rib 0x21000000").out, "2001:db8::/32 static distance 0 metric 0 via fe80::1 dev 0x21 selected\n");
    EXPECT_EQ(ctl("rib summary").out,
              "0x11000000 routes 2 paths 3 connected 1 ospf 1 static 1\n"
              "0x21000000 routes 1 paths 1 static 1\n");

    // Removing the selected path turns the remaining ospf path from backup to selected.
    EXPECT_EQ(ctl("rib del 0x11000000 10.2.0.0/16 static").status, 0);
    EXPECT_EQ(ctl("rib 0x11000000 10.2.0.0/16").out,
              "10.2.0.0/16 ospf distance 110 metric 20 via 10.1.1.9 dev - selected\n");
    EXPECT_EQ(ctl("rib del 0x11000000 10.2.0.0/16 static").status, 1) << "nothing left to delete";
    EXPECT_EQ(ctl("rib 0x12345678").status, 1) << "a table the RIB does not hold";
}

TEST_F(PlatformctlRibTest, ControlVerbsReachTheService)
{
    struct step {
        const char *args;
        int status;
    };
    // The clear and restart come last, so the checks below also show that refusals, limit and
    // absent flag outlast both.
    for (const step &s : std::vector<step>{
             {"rib collocated off", 0},
             {"rib collocated maybe", 2},
             {"rib refuse 0x11000000 10.1.0.0/16 via 10.0.0.1 -1 always", 0},
             {"rib refuse 0x11000000 10.2.0.0/16 -2 3", 0},
             {"rib refuse 0x11000000 2 once", 0},
             {"rib refuse 0x11000000 10.1.0.0/16 code", 2},
             {"rib table 0x11000000 limit 100", 0},
             {"rib table 0x11000000 absent", 0},
             {"rib table 0x11000000 sideways", 2},
             {"rib clear 0x11000000", 0},
             {"rib restart", 0},
         }) {
        SCOPED_TRACE(s.args);
        EXPECT_EQ(ctl(s.args).status, s.status);
    }
    fx.with<rib_service>([](rib_service &s) {
        EXPECT_FALSE(s.collocated());
        const sr_services::rib_table *t = s.state().table(0x11000000);
        // A failed ASSERT in the lambda leaves the lambda only; the test itself goes on after it.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->path_refusals.size(), 1u);
        // What the command names decides where a refusal is kept: prefix with "via" per path,
        // prefix alone per route, neither for the table. "always" is stored as count -1.
        EXPECT_EQ(t->path_refusals.begin()->second.count, -1);
        EXPECT_EQ(t->route_refusals.begin()->second.count, 3);
        EXPECT_EQ(t->route_refusals.begin()->second.code, -2);
        ASSERT_EQ(t->table_refusal.size(), 1u);
        EXPECT_EQ(t->table_refusal[0].code, 2);
        EXPECT_EQ(t->limit, 100u);
        EXPECT_TRUE(t->absent);
    });
    // Code 0 with "off" removes the stored path refusal instead of adding one.
    EXPECT_EQ(ctl("rib refuse 0x11000000 10.1.0.0/16 via 10.0.0.1 0 off").status, 0);
    fx.with<rib_service>([](rib_service &s) { EXPECT_TRUE(s.state().table(0x11000000)->path_refusals.empty()); });
}

}  // namespace
