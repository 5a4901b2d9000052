// The route process's error catalogue as the registry sees it: the built
// library under the platform root, its exported header and its 64 rows.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "ekko.h"

namespace {

// Checks the same table by two routes: one test opens the library itself and compares the exported
// header and rows, the other registers it under its group number and asks for texts by error code.
// Both subscript the expected table by row number, so an entry's position, not its index member,
// decides which row it is compared with.
struct expected_row {
    uint64_t index;
    const char *text;
};

// Entries must stay in ascending order without gaps, because srerr_rows[33] is taken to be row 33.
// Texts are compared byte for byte, so spelling, case and blanks have to match the library
// exactly. Rows 29, 30, 31 and 38 share one text, so a mix-up among them can show only in the
// index check.
const expected_row srerr_rows[] = {
    {0, "Success"},
    {1, "Internal error - Unable to unpack data"},
    {2, "Invalid destination prefix (multicast)"},
    {3, "Invalid destination prefix"},
    {4, "Invalid next hop address"},
    {5, "Maximum number of routes is already configured"},
    {6, "No matching route to delete"},
    {7, "Invalid next hop address (configured on this router)"},
    {8, "Invalid distance (must be less than 255)"},
    {9, "Inconsistent address and mask: Destination network address may not have host bits set"},
    {10, "An invalid prefix length was specified"},
    {11, "Invalid Address Family"},
    {12, "Invalid maximum limit (outside allowable range)"},
    {13, "Invalid maximum limit (below existing number of routes)"},
    {14, "Routes must be configured with a valid nexthop or interface"},
    {15, "Routes cannot be configured with the same source and destination vrf"},
    {16, "Nexthop is already configured with different interval or multiplier or multihop"},
    {17, "The specified VRF name is reserved"},
    {18, "BFD over IPv6 is not supported on this platform"},
    {19, "Internal error accessing non-existent table id in IDB"},
    {20, "Internal error accessing non-existent IDB in FR DB"},
    {21, "Internal error accessing non-existent IDB in global DB"},
    {22, "Internal error creating IDB in FR DB"},
    {23, "Internal error dealing with duplicate IF Table request"},
    {24, "Internal error dealing with non FR IF Table request"},
    {25, "Attempted to create BFD multihop session with interface"},
    {26, "BFD Multihop enabled without source IP"},
    {27, "Invalid arguments passed"},
    {28, "The interface ifhandle maybe got deleted and the entry is stale in FRIDB."},
    {29, "Unused error code"},
    {30, "Unused error code"},
    {31, "Unused error code"},
    {32, "System out of memory"},
    {33, "An unexpected error handling events"},
    {34, "The static routing process was shut down due to an interrupt signal"},
    {35, "Problem creating connection with RIB"},
    {36, "Internal error accessing non-existent idb"},
    {37, "No connection with LBLM"},
    {38, "Unused error code"},
    {39, "Attempted to add a static path which already exists"},
    {40, "Error constructing a RIB batch buffer"},
    {41, "Error committing a RIB batch buffer"},
    {42, "Attempted to access non-existent next-hop descriptor"},
    {43, "Attempted to add a next-hop descriptor block which already exists"},
    {44, "An interface handle changed without receiving an IM delete event"},
    {45, "Tuple parameter and format string mismatch"},
    {46, "Attempted to access non-existent table descriptor block"},
    {47, "TDB is not regiter with ORVO"},
    {48, "Received unexpected data from Kestore"},
    {49, "Error creating new timer tree or leaf"},
    {50, "The configured static route will cause a loop"},
    {51, "There are no VRF configure on the system"},
    {52, "Interface is already configured on another VRF"},
    {53, "Routes are still defined in table "},
    {54, "BFD session is not found"},
    {55, "Table not found"},
    {56, "Invalid configuration has been provided"},
    {57, "No connection made with OT"},
    {58, "Attempted to access non-existent object descriptor"},
    {59, "Bfd should only be enabled for next-hop ip address"},
    {60, "Interface has to be specified for a link-local nexthop"},
    {61, "Attempted to access non-existent explicit path"},
    {62, "No connection made with TE"},
    {63, "Attempted to add a SR TE descriptor block which already exists"},
};

std::string catalogue_file()
{
    // An SR_ROOT that is set but empty is still used and gives a path starting at /pkg; only an
    // unset variable falls back to SR_DEFAULT_ROOT.
    const char *root = getenv("SR_ROOT");
    return std::string(root != nullptr ? root : SR_DEFAULT_ROOT) + "/pkg/lib/ekkono/libsrerr.dll";
}

TEST(LibSrErr, ExportsItsHeaderAndEveryRowAsWritten)
{
    // RTLD_NOW resolves undefined functions at load, so a missing one fails here, with dlerror
    // giving the reason. The pointer assertions are fatal because the checks below dereference
    // both data and rows.
    void *lib = dlopen(catalogue_file().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto data = static_cast<const ekko_data_t *>(dlsym(lib, "ekko_data"));
    auto rows = static_cast<const ekko_row_t *>(dlsym(lib, "ip_static_error_info"));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(rows, nullptr);

    EXPECT_EQ(data->version, 2u);
    EXPECT_STREQ(data->component, "ip-static");
    EXPECT_EQ(data->group, 1771u);
    EXPECT_EQ(data->rows, 64u);
    // Compares addresses, not contents: the header has to point at the very array exported as
    // ip_static_error_info.
    EXPECT_EQ(data->table, rows);
    EXPECT_EQ(data->fixed1, 1u);
    EXPECT_EQ(data->fixed2, 1u);
    EXPECT_EQ(data->reserved, 0u);

    // Guards the loop below: with fewer than 64 expected rows, srerr_rows[i] would read past the
    // array.
    ASSERT_EQ(sizeof(srerr_rows) / sizeof(srerr_rows[0]), 64u);
    for (uint32_t i = 0; i < 64; i++) {
        EXPECT_EQ(rows[i].index, i) << "row " << i << " index";
        EXPECT_STREQ(rows[i].text, srerr_rows[i].text) << "row " << i << " text";
    }
    // Comes after the last use of data and rows, which point into the loaded library.
    dlclose(lib);
}

// Row 53 keeps its trailing blank; row 33's code is the one the layout gives.
TEST(LibSrErr, RegistryAnswersWithTheRowsTexts)
{
    // Fatal, since the lookups below rely on this registration. The path is the part of
    // catalogue_file() that follows /pkg/lib/.
    ASSERT_EQ(ekko_register_dll(1771, "ekkono/libsrerr.dll"), 0u);
    // Row 33 adds 33 * 512 = 0x4200 to the base 0x43758000, which gives 0x4375C200.
    EXPECT_STREQ(ekko_strerror(0x4375C200u), srerr_rows[33].text);
    EXPECT_STREQ(ekko_strerror(EKKO_CODE(1771, 53)), "Routes are still defined in table ");
    // The base equals 0x40000000 + (1771 << 15) and each row adds 512. Row 63 lands on 0x4375FE00,
    // so 64 rows fit exactly before the bits holding 1771 would change.
    for (uint32_t i = 0; i < 64; i++)
        EXPECT_STREQ(ekko_strerror(0x43758000u + i * 512u), srerr_rows[i].text) << "row " << i;
}

}  // namespace
