// The 33 message records of facility "IP_STATIC": ids, severities, flags,
// formats and rate limits, record by record, and how they are sent.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_main.h"
#include "ip_static_msg.h"

namespace {

// Compares the message records with a table written out by hand, then sends two kinds of message
// and looks at what arrives. Each row holds the expected values together with two accessor
// functions, one for the record and one for its rate-limit object, and the first test walks the
// rows and checks the record field by field. The second test puts a capturing sink in front of the
// message service and calls the senders of the main module. It depends on the limit of 1 that the
// table gives to INTERNAL and SHUTDOWN.
struct expected_msg {
    // Forms the low 16 bits of the message id, so it has to stay unique and must not be renumbered
    // when a row is moved.
    uint32_t n;
    const char *mnemonic;
    uint16_t severity;
    // Rows with 1 let a single message through per rate window, which the sending test below makes
    // visible for two of them. One row, RIB_TOO_MANY_PATHS, has 0.
    uint32_t limit;
    // Compared character by character, so spacing and punctuation are part of the expected text.
    // The conversions also fix the number and types of the arguments a sender has to pass.
    const char *format;
    const qel_msg_rec_t *(*record)(void);
    // Returns the object itself and not a copy, which lets the test compare its address with the
    // pointer held in the record.
    qel_msg_limit_t *(*limit_record)(void);
};

// The two accessors of a row must belong to the same message as its mnemonic. A mixed-up pair
// shows either as a wrong mnemonic or as a limit pointer that differs from the one in the record.
const expected_msg messages[] = {
    {1, "CONFIG_MAXIMUM_CHANGE", 6, 10, "The maximum number of configurations for static routes has been changed from %u to %u", qel_msg_rec_ip_static_config_maximum_change_getfn, qel_msg_limit_ip_static_config_maximum_change_getfn},
    {2, "CONFIG_NEXTHOP_ETHER_INTERFACE", 4, 10, "Route for %s is configured via ethernet interface without nexthop, Please check if this is intended", qel_msg_rec_ip_static_config_nexthop_ether_interface_getfn, qel_msg_limit_ip_static_config_nexthop_ether_interface_getfn},
    {3, "EVENT", 3, 10, "Error processing %s event for %s from IM/VTR, table 0x%x : %s", qel_msg_rec_ip_static_event_getfn, qel_msg_limit_ip_static_event_getfn},
    {4, "IDB_DELETE", 3, 10, "Failed to delete idb for interface %s from '%s' thread", qel_msg_rec_ip_static_idb_delete_getfn, qel_msg_limit_ip_static_idb_delete_getfn},
    {5, "INTERFACE_CREATE", 3, 10, "Error handling create event for interface %s: %s", qel_msg_rec_ip_static_interface_create_getfn, qel_msg_limit_ip_static_interface_create_getfn},
    {6, "INTERFACE_EVENT", 7, 10, "Received a %s event for unknown interface %s", qel_msg_rec_ip_static_interface_event_getfn, qel_msg_limit_ip_static_interface_event_getfn},
    {7, "INTERNAL", 3, 1, "The static routing process has failed at %s with error %s", qel_msg_rec_ip_static_internal_getfn, qel_msg_limit_ip_static_internal_getfn},
    {8, "NHDB_DELETE", 3, 10, "Failed to delete nhdb for next-hop %s for table 0x%x", qel_msg_rec_ip_static_nhdb_delete_getfn, qel_msg_limit_ip_static_nhdb_delete_getfn},
    {9, "NHDB_LOCAL", 6, 10, "The next-hop %s for table 0x%x is a local route. The static route(s) that has the matching next-hop will not be installed.", qel_msg_rec_ip_static_nhdb_local_getfn, qel_msg_limit_ip_static_nhdb_local_getfn},
    {10, "NHDB_OUT_OF_SUBNET", 6, 1, "The next-hop %s for route %s in vrf %s is outside of the subnet for %s and will not be installed in the routing table.", qel_msg_rec_ip_static_nhdb_out_of_subnet_getfn, qel_msg_limit_ip_static_nhdb_out_of_subnet_getfn},
    {11, "NHDB_WITHIN_SUBNET", 6, 1, "The next-hop %s for route %s in vrf %s which was previously outside of the subnet for %s, is now within the subnet and will be installed in the routing table.", qel_msg_rec_ip_static_nhdb_within_subnet_getfn, qel_msg_limit_ip_static_nhdb_within_subnet_getfn},
    {12, "OTDB_DELETE", 3, 10, "Failed to delete otdb for object %s", qel_msg_rec_ip_static_otdb_delete_getfn, qel_msg_limit_ip_static_otdb_delete_getfn},
    {13, "PATH_BP_DELETE", 3, 10, "Failed to delete backpointer to path %s/%u from %s %s", qel_msg_rec_ip_static_path_bp_delete_getfn, qel_msg_limit_ip_static_path_bp_delete_getfn},
    {14, "RIB_BATCH", 3, 10, "%s: Failed to send RIB batch buffer re-populating RIBfor table 0x%x: %s", qel_msg_rec_ip_static_rib_batch_getfn, qel_msg_limit_ip_static_rib_batch_getfn},
    {15, "RIB_CLEAR_PREFIX", 3, 10, "Error re-installing route after a clear table event for prefix %s/%u in table 0x%x: %s", qel_msg_rec_ip_static_rib_clear_prefix_getfn, qel_msg_limit_ip_static_rib_clear_prefix_getfn},
    {16, "RIB_CLEAR_TABLE", 3, 10, "Error re-installing routes after a clear table event for table 0x%x: %s", qel_msg_rec_ip_static_rib_clear_table_getfn, qel_msg_limit_ip_static_rib_clear_table_getfn},
    {17, "RIB_CLEAR_UNKNOWN_PREFIX", 3, 10, "Received a clear event for unknown prefix %s/%u in table 0x%x", qel_msg_rec_ip_static_rib_clear_unknown_prefix_getfn, qel_msg_limit_ip_static_rib_clear_unknown_prefix_getfn},
    {18, "RIB_CLEAR_UNKNOWN_TABLE", 3, 10, "Received a clear event for unknown table 0x%x (Prefix %s)", qel_msg_rec_ip_static_rib_clear_unknown_table_getfn, qel_msg_limit_ip_static_rib_clear_unknown_table_getfn},
    {19, "RIB_ECMP", 3, 10, "Failed to update RIB after ECMP recalculation for table 0x%x, prefix %s/%u: %s", qel_msg_rec_ip_static_rib_ecmp_getfn, qel_msg_limit_ip_static_rib_ecmp_getfn},
    {20, "RIB_FETCH", 3, 10, "Error fetching event from RIB: %s", qel_msg_rec_ip_static_rib_fetch_getfn, qel_msg_limit_ip_static_rib_fetch_getfn},
    {21, "RIB_FULL", 3, 10, "Failed to update RIB during full topology download for table 0x%x, prefix %s/%u: %s", qel_msg_rec_ip_static_rib_full_getfn, qel_msg_limit_ip_static_rib_full_getfn},
    {22, "RIB_INTERFACE", 3, 10, "Failed to update RIB for table 0x%x, prefix %s/%u, after receiving interface state event for %s: %s", qel_msg_rec_ip_static_rib_interface_getfn, qel_msg_limit_ip_static_rib_interface_getfn},
    {23, "RIB_NEXTHOP", 3, 10, "Failed to update RIB for table 0x%x, prefix %s/%u after receiving next-hop resolution event for %s: %s", qel_msg_rec_ip_static_rib_nexthop_getfn, qel_msg_limit_ip_static_rib_nexthop_getfn},
    {24, "RIB_NEXTHOP_REGISTER", 3, 10, "Failed to register next-hop notification with RIB for table 0x%x, prefix %s: %s", qel_msg_rec_ip_static_rib_nexthop_register_getfn, qel_msg_limit_ip_static_rib_nexthop_register_getfn},
    {25, "RIB_NEXTHOP_UNREGISTER", 3, 10, "Failed to unregister next-hop notification with RIB for table 0x%x, prefix %s: %s", qel_msg_rec_ip_static_rib_nexthop_unregister_getfn, qel_msg_limit_ip_static_rib_nexthop_unregister_getfn},
    {26, "RIB_OBJECT", 3, 10, "Failed to update RIB for table 0x%x, prefix %s/%u after receiving object state up event for %s: %s", qel_msg_rec_ip_static_rib_object_getfn, qel_msg_limit_ip_static_rib_object_getfn},
    {27, "RIB_TOO_MANY_PATHS", 3, 0, "Prefix %s/%d: Maximum path count exceeded. Please remove(next-hop %s, interface %s) from the runningconfiguration.", qel_msg_rec_ip_static_rib_too_many_paths_getfn, qel_msg_limit_ip_static_rib_too_many_paths_getfn},
    {28, "SHUTDOWN", 3, 1, "Process is shutting down: %s", qel_msg_rec_ip_static_shutdown_getfn, qel_msg_limit_ip_static_shutdown_getfn},
    {29, "TDB_DELETE", 3, 10, "Failed to delete tdb for table 0x%x'", qel_msg_rec_ip_static_tdb_delete_getfn, qel_msg_limit_ip_static_tdb_delete_getfn},
    {30, "TDB_REGISTER_FAILED", 3, 10, "A static routing process failed function ip_rib_protocol_register for table 0x%x: %s", qel_msg_rec_ip_static_tdb_register_failed_getfn, qel_msg_limit_ip_static_tdb_register_failed_getfn},
    {31, "TEDB_DELETE", 3, 10, "Failed to delete tedb for explicit path %s", qel_msg_rec_ip_static_tedb_delete_getfn, qel_msg_limit_ip_static_tedb_delete_getfn},
    {32, "UPDATE_COMPLETE", 3, 10, "Failed to send 'update complete' notification to RIB for table 0x%x: %s", qel_msg_rec_ip_static_update_complete_getfn, qel_msg_limit_ip_static_update_complete_getfn},
    {33, "PTV_DB_DELETE", 3, 10, "Failed to delete backpointer to policy name %s from static PTV DB", qel_msg_rec_ip_static_ptv_db_delete_getfn, qel_msg_limit_ip_static_ptv_db_delete_getfn},
};

TEST(IpStaticMsg, EveryRecordAsDefined)
{
    // The loop checks just the rows that are present, so a row removed by mistake would go
    // unnoticed without this count.
    ASSERT_EQ(sizeof(messages) / sizeof(messages[0]), 33u);
    // Serves as the comparison block for both reserved areas. The compared length comes from the
    // record, so this array has to be at least as long as the larger of the two.
    const uint8_t zeros[32] = {};
    for (const expected_msg &m : messages) {
        // Adds the mnemonic to a failure inside the loop, since the checks below are the same
        // source lines for all rows.
        SCOPED_TRACE(m.mnemonic);
        const qel_msg_rec_t *rec = m.record();
        // An assertion and not an expectation, because the following lines read through the
        // pointer.
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->reserved0, 0u);
        EXPECT_STREQ(rec->format, m.format);
        EXPECT_STREQ(rec->facility, "IP_STATIC");
        EXPECT_STREQ(rec->category, "ROUTING");
        EXPECT_STREQ(rec->mnemonic, m.mnemonic);
        // strcmp gives 0 on a match, so INTERNAL is the one record expected to have flags 1, and
        // the others have 0.
        EXPECT_EQ(rec->flags, strcmp(m.mnemonic, "INTERNAL") == 0 ? 1u : 0u);
        EXPECT_EQ(rec->severity, m.severity);
        EXPECT_EQ(memcmp(rec->reserved52, zeros, sizeof(rec->reserved52)), 0);
        // The facility's number sits in the upper 16 bits and the row's number in the lower ones.
        // 1771 is 0x6EB, so message 7 has the id 0x06EB0007 and message 33 has 0x06EB0021.
        EXPECT_EQ(rec->msg_id, (1771u << 16) + m.n);
        EXPECT_EQ(rec->reserved68, 0u);
        // This compares addresses, not contents: a record pointing at another limit object with
        // equal values would fail here.
        ASSERT_EQ(rec->limit, m.limit_record());
        EXPECT_EQ(rec->limit->limit, m.limit);
        EXPECT_EQ(memcmp(rec->limit->reserved, zeros, sizeof(rec->limit->reserved)), 0);
    }
}

// One message as the sink received it. The record is kept as a pointer so that it can be compared
// with the accessor's result, while the text is copied.
struct captured {
    const qel_msg_rec_t *rec;
    int severity;
    std::string text;
};

void capture(const qel_msg_rec_t *rec, int severity, const char *text, void *ctx)
{
    // Building the std::string copies the text, so the stored message does not depend on the
    // caller's buffer after the sink returns.
    static_cast<std::vector<captured> *>(ctx)->push_back({rec, severity, text});
}

// INTERNAL and SHUTDOWN, as start-up and the loop send them: one each per
// rate window.
TEST(IpStaticMsg, InternalAndShutdownMessages)
{
    std::vector<captured> got;
    // The sink is given the address of a local vector, so it must not stay installed beyond this
    // function.
    qel_errmsg_set_sink(capture, &got);
    ip_static_main_internal_msg("Error receiving events", "Interrupted system call");
    // Has the same record as the call before it but other arguments. It is held back all the same,
    // because the limit counts messages by record and not by their text.
    ip_static_main_internal_msg("Error receiving events", "again");
    // SHUTDOWN has a limit object of its own, so the used-up window of INTERNAL does not hold this
    // message back.
    ip_static_main_shutdown_msg("Success");
    // Removed before the first assertion, since a failing ASSERT leaves the function at once and
    // would leave the sink with the address of a destroyed vector.
    qel_errmsg_set_sink(nullptr, nullptr);

    // Three messages are sent and two arrive, the second INTERNAL being the one dropped.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rec, qel_msg_rec_ip_static_internal_getfn());
    EXPECT_EQ(got[0].severity, 3);
    // The reason "Interrupted system call" shows that the first of the two INTERNAL messages got
    // through, and that the arguments fill the format as place first, then error.
    EXPECT_EQ(got[0].text,
              "The static routing process has failed at Error receiving events with error Interrupted system call");
    EXPECT_EQ(got[1].rec, qel_msg_rec_ip_static_shutdown_getfn());
    EXPECT_EQ(got[1].text, "Process is shutting down: Success");
}

}  // namespace
