// The route process's trace writer and the show program's decoder agree on
// every slot layout: records written through the writer read back as their
// lines, string slots included where an id's address mask overlaps them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_show.h"
#include "ip_static_trace.h"
#include "private_rundir.h"

namespace {

#ifdef IP_STATIC_IPV4
const char kAddr[] = "192.0.2.7";
const int kFamily = AF_INET;
#else
const char kAddr[] = "2001:db8::7";
const int kFamily = AF_INET6;
#endif

int collect(const tlog_record_t *rec, void *ctx)
{
    char buf[512] = "";
    int rc = ip_static_show_trace_decode(rec, nullptr, buf, sizeof(buf));
    static_cast<std::vector<std::string> *>(ctx)->push_back(rc == 0 ? buf : "refused");
    return 0;
}

TEST(ShowTraceRoundTrip, WriterAndDecoderAgree)
{
    private_rundir dir;
    ASSERT_EQ(tlog_init2("static/" IP_STATIC_AFI_NAME, 0, 0, 100, 0, 0, &ip_static_tlog), 0);
    ip_static_addr_td a{};
    ASSERT_EQ(inet_pton(kFamily, kAddr, a.bytes), 1);
    ip_static_trace(IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR, "Gi0/0/0/1", 1, &a, 64);
    ip_static_trace(IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR, "Gi0/0/0/1", 0);
    ip_static_trace(IP_STATIC_TRC_NHDB_NEXT_HOP_RESOLVED, 0x21000000u, &a, 0x40u, 1);
    ip_static_trace(IP_STATIC_TRC_RIB_STARTING_ROUTE_DIST, 0x21000000u, &a, 48, 1);
    // Slot 0 is a handle shown by its name; without an interface manager, the handle.
    ip_static_trace(IP_STATIC_TRC_IFDB_INTERFACE_HANDLE, 0x40u, 0x40u);
    ip_static_trace(IP_STATIC_TRC_MAIN_PM_CALLBACK, 1, 0, 0x1234u);
    tlog_close(ip_static_tlog);
    ip_static_tlog = nullptr;

    tlog_reader_t *r = nullptr;
    ASSERT_EQ(tlog_reader_open("static/" IP_STATIC_AFI_NAME, &r), 0);
    std::vector<std::string> lines;
    tlog_reader_walk(r, collect, &lines, nullptr);
    tlog_reader_close(r);
    const std::string addr = kAddr;
    std::vector<std::string> want = {
        "IFDB: Primary address is " + addr + "/64 for interface Gi0/0/0/1",
        "IFDB: Primary address not found for interface Gi0/0/0/1",
        "NHDB: Tbl:0x21000000; Next-hop " + addr + " now resolved to 0x40 by RIB",
        "RIB: Tbl:0x21000000; Starting route " + addr + "/48; Dist:1",
        "IFDB: Interface handle for 0x40 is 0x40",
        std::string("MAIN: PM disconnect cb status:") + ekko_strerror(0) + ", context:0x1234",
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
