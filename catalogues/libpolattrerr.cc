// libpolattrerr: the error catalogue of the policy attribute library
// (libpolattr), data only.
//
// The error-code registry loads this library and reads the exported header
// `ekko_data`: group 1801, 20 rows. The code of row i is 0x43848000 + i * 512.
#include "ekko.h"

extern "C" {

extern const ekko_row_t ora_shared_error_info[];
extern const ekko_data_t ekko_data;

const ekko_row_t ora_shared_error_info[] = {
    {0, "Success"},
    {1, "The given address family is not supported by the shared ora library"},
    {2, "The data context was NULL in shared_oraa_ipv4_base_init"},
    {3, "PENG engine passed invalid data to callback"},
    {4, "Incorrect number of parameters from front end"},
    {5, "No constructor strings where found"},
    {6, "The constructor string did not contain valid information"},
    {7, "PENG engine failed to pass in built parameters"},
    {8, "Part of the address specification was the wrong size"},
    {9, "Parameter value is greater than maximum specified value"},
    {10, "Parameter value is smaller than minimum specified value"},
    {11, "Low memory condition"},
    {12, "Retrievers are not implemented for this item"},
    {13, "Variables are not implemented for this item"},
    {14, "At least one location string must exist for init"},
    {15, "Bits set in prefix outside of the prefix mask"},
    {16, "Prefix not available with client"},
    {17, "Failed to add/retrieve information from prefix tree"},
    {18, "Unsupported operand argument received"},
    {19, "Attribute value not present"},
};

const ekko_data_t ekko_data = {
    EKKO_FORMAT_VERSION,
    "ora_shared",
    1801,
    sizeof(ora_shared_error_info) / sizeof(ora_shared_error_info[0]),
    ora_shared_error_info,
    1,
    0,
    0,
};
}  // extern "C"

static_assert(sizeof(ora_shared_error_info) == 20 * 16, "20 rows of 16 bytes");
