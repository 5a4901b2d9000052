// libsrerr_more: the rows of the route process's error catalogue that come
// after its first 64, data only.
//
// A code keeps its row in six bits, so one group holds 64 rows and
// libsrerr's are all taken. The process's codes go on as they began: the
// code of row i is 0x43758000 + i * 512, and row 64 onwards fall into the
// next group, 1772, at row i - 64. This library is that group's catalogue;
// the registry finds it like any other.
#include "ekko.h"

extern "C" {

extern const ekko_row_t ip_static_error_info_more[];
extern const ekko_data_t ekko_data;

// Row 0 here is the process's row 64.
const ekko_row_t ip_static_error_info_more[] = {
    {0, "Another configuration item configures the same static path; delete that item first"},
};

const ekko_data_t ekko_data = {
    EKKO_FORMAT_VERSION,
    "ip-static",
    1772,
    sizeof(ip_static_error_info_more) / sizeof(ip_static_error_info_more[0]),
    ip_static_error_info_more,
    1,
    1,
    0,
};

}  // extern "C"
